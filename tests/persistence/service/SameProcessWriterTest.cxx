// Writers made in the process that runs the service, through our DDS layer and through Cyclone's
// own C API, are persisted as writers of other processes are: a late joiner in another process
// gets their samples and disposes from the service once they are gone.
#include "dds/DataWriter.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Publisher.h"
#include "dds/Topic.h"
#include "persistence/service/ServiceTopic.h"

#include "DdsTestSupport.hpp"
#include "KeyedSample.hpp"
#include "PeerProcess.hpp"
#include "RunningService.hpp"
#include "TestDomain.hpp"
#include "TransientKeyedPublisher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qel::dds::testing::PeerProcess;
using qel::dds::testing::waitFor;
using namespace qel::persistence::testing;
using namespace std::chrono_literals;

constexpr int kIds = 3;

// What KeyedPublisher_publishTransient does, through our DDS layer: a TRANSIENT writer of
// persist::Keyed in a participant of its own writes id=0..n (name "s<id>", value 10*id) once a
// reader matched it, disposes id 0, waits for the acknowledgments and is deleted. 0 when it did.
int publishThroughOurLayer(int domain, const char *topicName, int n) {
    DDS_DomainParticipant *participant = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, domain, DDS_PARTICIPANT_QOS_DEFAULT, nullptr,
        DDS_STATUS_MASK_NONE);
    if (participant == nullptr) {
        return 8;
    }
    std::unique_ptr<DDS_DomainParticipant, void (*)(DDS_DomainParticipant *)> deleteParticipant(
        participant, [](DDS_DomainParticipant *p) {
            DDS_DomainParticipant_delete_contained_entities(p);
            DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, p);
        });
    std::unique_ptr<DDS_TypeCode, void (*)(DDS_TypeCode *)> type(keyedType(), [](DDS_TypeCode *t) {
        DDS_ExceptionCode_t ex;
        DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), t, &ex);
    });
    DDS_DomainParticipant_register_type_code(participant, kKeyedTypeName, type.get());
    DDS_Topic *topic = DDS_DomainParticipant_create_topic(participant, topicName, kKeyedTypeName,
                                                          DDS_TOPIC_QOS_DEFAULT, nullptr, 0);
    DDS_Publisher *publisher =
        DDS_DomainParticipant_create_publisher(participant, DDS_PUBLISHER_QOS_DEFAULT, nullptr, 0);
    DDS_DataWriterQos q;
    qel::dds::testing::Node::reliableKeepAll(q);
    q.durability.kind = DDS_TRANSIENT_DURABILITY_QOS;
    // As the peer's: its deletion leaves what it did not dispose alive.
    q.writer_data_lifecycle.autodispose_unregistered_instances = DDS_BOOLEAN_FALSE;
    DDS_DataWriter *writer = topic != nullptr && publisher != nullptr
                                 ? DDS_Publisher_create_datawriter(publisher, topic, &q, nullptr, 0)
                                 : nullptr;
    DDS_DataWriterQos_finalize(&q);
    if (writer == nullptr) {
        return 2;
    }
    if (!waitFor([&] { return qel::dds::testing::matched(writer, 1); }, 60s)) {
        return 3;
    }
    auto put = [&](int id, bool dispose) {
        std::vector<DDS_Octet> bytes = keyedBytes(id, 10 * id);
        const DDS_SerializedSample sample = {
            bytes.data(), static_cast<DDS_UnsignedLong>(bytes.size()), DDS_BOOLEAN_FALSE, nullptr};
        return (dispose
                    ? DDS_DataWriter_dispose_serialized(writer, &sample, nullptr)
                    : DDS_DataWriter_write_serialized(writer, &sample, nullptr)) == DDS_RETCODE_OK;
    };
    for (int id = 0; id <= n; ++id) {
        if (!put(id, false)) {
            return 4;
        }
    }
    const DDS_Duration_t wait = {30, 0};
    return !put(0, true)                                                              ? 5
           : DDS_DataWriter_wait_for_acknowledgments(writer, &wait) != DDS_RETCODE_OK ? 7
                                                                                      : 0;
}

struct WriterCase {
    const char *name;
    int (*publish)(int domain, const char *topicName, int n);
};

void PrintTo(const WriterCase &c, std::ostream *os) {
    *os << c.name;
}

class SameProcessWriters : public ::testing::TestWithParam<WriterCase> {};

TEST_P(SameProcessWriters, ArePersistedForLateJoinersOfOtherProcesses) {
    const int domain = qel::testing::reserveDomainId();
    RunningService service(domain, "<persistence_group name=\"all\" filter=\"*\"/>");
    ASSERT_NE(service.handle(), nullptr);
    ASSERT_TRUE(QEL_PersistenceService_start(service.handle()));
    // The writer is gone before the late joiner comes: what it gets, the service kept.
    ASSERT_EQ(GetParam().publish(domain, "Local", kIds), 0);
    // The topic joins its group right after its reader matched the writer.
    PERSISTENCEServiceTopic *topic = nullptr;
    ASSERT_TRUE(waitFor([&] { return (topic = service.topic("all", "Local")) != nullptr; }, 60s));
    EXPECT_TRUE(waitFor(
        [&] { return __atomic_load_n(&topic->receivedInvalidSampleCount, __ATOMIC_RELAXED) >= 1; },
        60s));
    PeerProcess late(QEL_PERSIST_PEER,
                     {"sub", std::to_string(domain), "Local", std::to_string(kIds), "dispose"});
    EXPECT_EQ(late.started() ? late.wait() : -1, 0) << late.output();
    ASSERT_TRUE(QEL_PersistenceService_stop(service.handle()));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, SameProcessWriters,
    ::testing::Values(WriterCase{"OurDdsLayer", publishThroughOurLayer},
                      WriterCase{"CycloneCApi", KeyedPublisher_publishTransient}),
    [](const ::testing::TestParamInfo<WriterCase> &info) { return std::string(info.param.name); });

} // namespace
