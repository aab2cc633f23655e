// Recording live DDS traffic through the engine: a typed publisher in another process, the
// recorder configuration transformed as the recording service does, the storage adapter writing
// the built-in SQLite recording.
#include "PeerRecording.hpp"
#include "Process.hpp"
#include "RecorderRun.hpp"
#include "SerializedPublisher.hpp"
#include "TestDomain.hpp"

#include "recorder/config/XmlSupport.hpp"
#include "xtypes/DynamicDataCdr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace qel::recording;
using namespace qel::recording::testing;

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
