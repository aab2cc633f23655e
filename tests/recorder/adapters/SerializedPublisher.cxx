/*
 * Sets up a participant, topic and writer from a type built in code, then splits publishing into
 * two steps: values become CDR bytes, and bytes go out through the writer. A caller first waits
 * for a reader, then passes what serialize returns to write. serialize needs only the type, so it
 * touches neither the participant nor the writer.
 */
#include "SerializedPublisher.hpp"

#include "dds/DomainParticipantFactory.h"
#include "dds/Publisher.h"
#include "dds/Topic.h"
#include "xtypes/DynamicDataCdr.h"

#include <chrono>
#include <thread>

namespace qel::recording::testing {

using namespace qel::xtypes::testing;

// text_ is declared before type_ in the class, so it is already built when the struct type takes
// it as the type of its second member.
SerializedPublisher::SerializedPublisher(int domain)
    : text_(stringTc(32)), type_(StructBuilder("rec::Unkeyed", DDS_EXTENSIBLE_EXTENSIBILITY)
                                     .member("seq", prim(DDS_TK_LONG))
                                     .member("text", text_.get())
                                     .build()) {
    participant_ = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, domain, DDS_PARTICIPANT_QOS_DEFAULT, nullptr,
        DDS_STATUS_MASK_NONE);
    // The topic below refers to the type by this registered name, so the registration has to come
    // first and the two strings must match.
    DDS_DomainParticipant_register_type_code(participant_, "rec::Unkeyed", type_.get());
    DDS_Topic *topic = DDS_DomainParticipant_create_topic(participant_, "Unkeyed", "rec::Unkeyed",
                                                         DDS_TOPIC_QOS_DEFAULT, nullptr, 0);
    DDS_Publisher *publisher =
        DDS_DomainParticipant_create_publisher(participant_, nullptr, nullptr, 0);
    writer_ = DDS_Publisher_create_datawriter(publisher, topic, nullptr, nullptr, 0);
}

SerializedPublisher::~SerializedPublisher() {
    // DDS refuses to delete a participant that still contains entities, so the topic, publisher
    // and writer go first.
    DDS_DomainParticipant_delete_contained_entities(participant_);
    DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, participant_);
}

std::vector<DDS_Octet> SerializedPublisher::serialize(int seq, const char *text,
                                                      DDS_DataRepresentationId_t representation,
                                                      bool big_endian) const {
    DDS_DynamicData *sample = DDS_DynamicData_new(type_.get(), &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    DDS_DynamicData_set_long(sample, "seq", DDS_DYNAMIC_DATA_MEMBER_ID_UNSPECIFIED, seq);
    DDS_DynamicData_set_string(sample, "text", DDS_DYNAMIC_DATA_MEMBER_ID_UNSPECIFIED, text);
    std::vector<DDS_Octet> bytes(256);
    // Goes in as the capacity, 256, and comes back as the number of bytes used, to which the
    // vector is then cut.
    auto length = static_cast<DDS_UnsignedLong>(bytes.size());
    DDS_DynamicData_to_cdr_buffer_ex(sample, reinterpret_cast<char *>(bytes.data()), &length,
                                     representation, big_endian);
    DDS_DynamicData_delete(sample);
    bytes.resize(length);
    return bytes;
}

bool SerializedPublisher::wait_for_reader() const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    DDS_PublicationMatchedStatus status;
    while (DDS_DataWriter_get_publication_matched_status(writer_, &status) == DDS_RETCODE_OK &&
           status.current_count == 0) {
        // The status is read before the clock, so a reader that has already matched is seen
        // without any sleep.
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool SerializedPublisher::write(const std::vector<DDS_Octet> &bytes) const {
    // Only points at the caller's bytes, which must stay alive until the write call returns.
    const DDS_SerializedSample sample{bytes.data(), static_cast<DDS_UnsignedLong>(bytes.size()),
                                      DDS_BOOLEAN_FALSE, nullptr};
    return DDS_DataWriter_write_serialized(writer_, &sample, nullptr) == DDS_RETCODE_OK;
}

} // namespace qel::recording::testing
