// Recording live DDS traffic through the engine: a typed publisher in another process, the
// recorder configuration transformed as the recording service does, the storage adapter writing
// the built-in SQLite recording.
#include "PeerRecording.hpp"
#include "Process.hpp"
#include "RecorderRun.hpp"
#include "TestDomain.hpp"

#include "TypeBuilder.hpp"

#include "dds/DataWriter.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Publisher.h"
#include "dds/Topic.h"
#include "recorder/config/XmlSupport.hpp"
#include "xtypes/DynamicDataCdr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace qel::recording;
using namespace qel::recording::testing;
using namespace qel::xtypes::testing;

namespace {

class RecordTest : public ::testing::Test {
protected:
    void SetUp() override { config::XmlSupport::initialize_globals(); }
    void TearDown() override { config::XmlSupport::finalize_globals(); }

    RecordingDirectory dir_;
    int domain_ = qel::testing::reserveDomainId();
};

TEST_F(RecordTest, KeyedAndUnkeyedTopicsAndTheirDiscoveryAreRecorded) {
    auto run = std::make_unique<RecorderRun>(ApplicationRoleKind::RECORD_APPLICATION,
                                             write_record_config(dir_, domain_), "Rec");
    qel::testing::Process peer(QEL_RECORD_PEER, {"pub", std::to_string(domain_)});
    ASSERT_TRUE(peer.waitForOutput("written")) << peer.output();
    const std::string keyed = table_of("Keyed", domain_);
    const std::string unkeyed = table_of("Unkeyed", domain_);
    // Three samples and the dispose of id 2; five unkeyed samples.
    EXPECT_TRUE(wait_for_rows(dir_, keyed, "4"));
    EXPECT_TRUE(wait_for_rows(dir_, unkeyed, "5"));
    run.reset();
    EXPECT_EQ(peer.waitForExit(), 0) << peer.output();

    const std::string file = user_data_file(dir_);
    EXPECT_EQ(dir_.column(file, "SELECT COUNT(*) FROM " + keyed), std::vector<std::string>{"4"});
    EXPECT_EQ(dir_.column(file, "SELECT COUNT(*) FROM " + keyed + " WHERE SampleInfo_valid_data"),
              std::vector<std::string>{"3"});
    EXPECT_EQ(dir_.column(file, "SELECT COUNT(*) FROM " + unkeyed), std::vector<std::string>{"5"});
    EXPECT_EQ(dir_.column("run/discovery.db",
                          "SELECT COUNT(*) FROM DCPSPublication WHERE PublicationData_topic_name "
                          "IN ('Keyed','Unkeyed') AND length(PublicationData_type) > 0"),
              std::vector<std::string>{"2"});
}

// A writer of "Unkeyed" (type rec::Unkeyed) that sends samples as serialized bytes.
class SerializedPublisher {
public:
    explicit SerializedPublisher(int domain)
        : text_(stringTc(32)),
          type_(StructBuilder("rec::Unkeyed", DDS_EXTENSIBLE_EXTENSIBILITY)
                    .member("seq", prim(DDS_TK_LONG))
                    .member("text", text_.get())
                    .build()) {
        participant_ = DDS_DomainParticipantFactory_create_participant(
            DDS_TheParticipantFactory, domain, DDS_PARTICIPANT_QOS_DEFAULT, nullptr,
            DDS_STATUS_MASK_NONE);
        DDS_DomainParticipant_register_type_code(participant_, "rec::Unkeyed", type_.get());
        DDS_Topic *topic = DDS_DomainParticipant_create_topic(
            participant_, "Unkeyed", "rec::Unkeyed", DDS_TOPIC_QOS_DEFAULT, nullptr, 0);
        DDS_Publisher *publisher =
            DDS_DomainParticipant_create_publisher(participant_, nullptr, nullptr, 0);
        writer_ = DDS_Publisher_create_datawriter(publisher, topic, nullptr, nullptr, 0);
    }
    ~SerializedPublisher() {
        DDS_DomainParticipant_delete_contained_entities(participant_);
        DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant_);
    }

    // The sample {seq, text} in the representation and byte order given.
    std::vector<DDS_Octet> serialize(int seq, const char *text,
                                     DDS_DataRepresentationId_t representation,
                                     bool big_endian) const {
        DDS_DynamicData *sample =
            DDS_DynamicData_new(type_.get(), &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
        DDS_DynamicData_set_long(sample, "seq", DDS_DYNAMIC_DATA_MEMBER_ID_UNSPECIFIED, seq);
        DDS_DynamicData_set_string(sample, "text", DDS_DYNAMIC_DATA_MEMBER_ID_UNSPECIFIED, text);
        std::vector<DDS_Octet> bytes(256);
        auto length = static_cast<DDS_UnsignedLong>(bytes.size());
        DDS_DynamicData_to_cdr_buffer_ex(sample, reinterpret_cast<char *>(bytes.data()), &length,
                                         representation, big_endian);
        DDS_DynamicData_delete(sample);
        bytes.resize(length);
        return bytes;
    }
    bool wait_for_reader() const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        DDS_PublicationMatchedStatus status;
        while (DDS_DataWriter_get_publication_matched_status(writer_, &status) == DDS_RETCODE_OK &&
               status.current_count == 0) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    bool write(const std::vector<DDS_Octet> &bytes) const {
        const DDS_SerializedSample sample{bytes.data(), static_cast<DDS_UnsignedLong>(bytes.size()),
                                          DDS_BOOLEAN_FALSE, nullptr};
        return DDS_DataWriter_write_serialized(writer_, &sample, nullptr) == DDS_RETCODE_OK;
    }

private:
    TypeCodeHandle text_;
    TypeCodeHandle type_;
    DDS_DomainParticipant *participant_ = nullptr;
    DDS_DataWriter *writer_ = nullptr;
};

std::string hex(const std::vector<DDS_Octet> &bytes) {
    std::string text;
    char digits[3];
    for (const DDS_Octet byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text;
}

// Samples routed as serialized bytes are stored as the bytes they arrived in (here big-endian
// XCDR2, which the recorder would never write itself) when the storage format keeps their
// encapsulation, and re-encoded in the format's representation when it does not.
TEST_F(RecordTest, PassThroughSamplesAreStoredAsTheBytesTheyArrivedIn) {
    for (const std::string format : {"XCDR_AUTO", "XCDR2", "XCDR"}) {
        SCOPED_TRACE(format);
        RecordingDirectory dir;
        const int domain = qel::testing::reserveDomainId();
        // Made before the engine, whose participants' default QoS it would otherwise share
        // (and be ignored as one of the service's own).
        SerializedPublisher publisher(domain);
        auto run =
            std::make_unique<RecorderRun>(ApplicationRoleKind::RECORD_APPLICATION,
                                          write_record_config(dir, domain, format, true), "Rec");
        ASSERT_TRUE(publisher.wait_for_reader());
        const std::vector<DDS_Octet> sent =
            publisher.serialize(7, "seven", DDS_XCDR2_DATA_REPRESENTATION, true);
        ASSERT_EQ(sent[1], DDS_ENCAPSULATION_ID_D_CDR2_BE);
        ASSERT_TRUE(publisher.write(sent));
        const std::string unkeyed = table_of("Unkeyed", domain);
        ASSERT_TRUE(wait_for_rows(dir, unkeyed, "1"));
        run.reset();
        const std::vector<std::string> stored =
            dir.column(user_data_file(dir), "SELECT hex(qel_cdr_sample) FROM " + unkeyed);
        const std::vector<DDS_Octet> expected =
            format == "XCDR" ? publisher.serialize(7, "seven", DDS_XCDR_DATA_REPRESENTATION, false)
                             : sent;
        EXPECT_EQ(stored, std::vector<std::string>{hex(expected)});
    }
}

} // namespace
