// The durable subscriptions a service participant knows: records by name whose acknowledgments
// only accumulate, and, when synchronised, their state published on the state topic as one
// element per virtual writer with its intervals in order. When memory runs out at each
// allocation in turn (a throwing new included), a record that cannot be made is refused and said
// so, the records already there stay as they were, and a walk that cannot copy them visits none,
// never a part.
#include "persistence/service/ServiceDurSubManager.h"
#include "persistence/service/ServiceEventThread.h"

#include "DdsTestSupport.hpp"
#include "FailingAllocation.hpp"
#include "LogCapture.hpp"
#include "PersistenceServiceDurableSubscription.h"
#include "TestDomain.hpp"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using qel::dds::testing::waitFor;
using qel::router::testing::failEachAllocationInTurn;

// A manager that synchronises nothing, and so needs no participant.
const PERSISTENCEServiceDurSubManagerProperty kUnsynchronized = {0, 1000};

// A run of sequence numbers, both ends included: {1, 1, 3} stands for samples 1, 2 and 3 of the
// virtual writer whose GUID bytes are all 1.
struct Interval {
    unsigned char writer;
    uint32_t first, last;
};

// The intervals, each of the virtual writer whose GUID is filled with its tag.
DDS_VirtualWriterIntervalSeq intervals(const std::vector<Interval> &runs) {
    // Nothing here finalizes the sequence, so each caller finalizes what it was given after
    // passing it on.
    DDS_VirtualWriterIntervalSeq seq;
    DDS_VirtualWriterIntervalSeq_initialize(&seq);
    const auto n = static_cast<DDS_Long>(runs.size());
    DDS_VirtualWriterIntervalSeq_ensure_length(&seq, n, n);
    for (DDS_Long i = 0; i < n; ++i) {
        DDS_VirtualWriterInterval *run = DDS_VirtualWriterIntervalSeq_get_reference(&seq, i);
        // One repeated byte makes the GUIDs order as their tags do, which the tests need when they
        // expect writer 1 ahead of writer 2.
        std::fill(std::begin(run->virtual_writer.value), std::end(run->virtual_writer.value),
                  runs[static_cast<size_t>(i)].writer);
        run->first_sn = DDS_SequenceNumber_t{0, runs[static_cast<size_t>(i)].first};
        run->last_sn = DDS_SequenceNumber_t{0, runs[static_cast<size_t>(i)].last};
    }
    return seq;
}

// Renders each interval as tag:first..last, so 1 to 4 of writer 1 reads "1:1..4". The tag is the
// first GUID byte and the numbers are the low halves, enough for what intervals() builds with a
// high half of 0.
std::vector<std::string> described(const DDS_VirtualWriterIntervalSeq &seq) {
    std::vector<std::string> out;
    for (DDS_Long i = 0; i < DDS_VirtualWriterIntervalSeq_get_length(&seq); ++i) {
        const DDS_VirtualWriterInterval *run = DDS_VirtualWriterIntervalSeq_get_reference(&seq, i);
        out.push_back(std::to_string(run->virtual_writer.value[0]) + ":" +
                      std::to_string(run->first_sn.low) + ".." + std::to_string(run->last_sn.low));
    }
    return out;
}

// Takes the record "ds" through creation, growth, an identical repeat and a merge, checking the
// updated flag after each call and the accumulated acknowledgments at the end.
TEST(ServiceDurSubManager, AcknowledgmentsAccumulateAndAnUnchangedRecordReportsNoUpdate) {
    PERSISTENCEServiceDurSubManager *manager =
        PERSISTENCEServiceDurSubManager_new(&kUnsynchronized, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(manager, nullptr);
    // Without synchronisation there is no state topic.
    EXPECT_EQ(PERSISTENCEServiceDurSubManager_getStateReader(manager), nullptr);
    int updated = -1;
    // A name alone is enough to make a record: with no topic, a quorum of 0 and no intervals it is
    // still new, hence reported as an update.
    ASSERT_TRUE(PERSISTENCEServiceDurSubManager_assertDurableSubscription(manager, &updated, "ds",
                                                                          nullptr, 0, nullptr));
    EXPECT_EQ(updated, 1);
    PERSISTENCEServiceDurSub record{};
    ASSERT_TRUE(PERSISTENCEServiceDurSubManager_findDurableSubscription(manager, "ds", &record));
    EXPECT_EQ(record.quorum, 0);
    EXPECT_STREQ(record.topicName, "");
    DDS_VirtualWriterIntervalSeq first = intervals({{1, 1, 3}, {2, 5, 5}});
    ASSERT_TRUE(PERSISTENCEServiceDurSubManager_assertDurableSubscription(manager, &updated, "ds",
                                                                          "T", 2, &first));
    EXPECT_EQ(updated, 1);
    // The same again changes nothing; an adjacent run merges.
    ASSERT_TRUE(PERSISTENCEServiceDurSubManager_assertDurableSubscription(manager, &updated, "ds",
                                                                          "T", 2, &first));
    EXPECT_EQ(updated, 0);
    // Writer 1 already has 1..3, so 4..4 touches it and gives 1..4, while 8..9 leaves out 5 to 7
    // and stays a run of its own. Writer 2 is not named and must keep 5..5.
    DDS_VirtualWriterIntervalSeq more = intervals({{1, 4, 4}, {1, 8, 9}});
    ASSERT_TRUE(PERSISTENCEServiceDurSubManager_assertDurableSubscription(manager, &updated, "ds",
                                                                          nullptr, -1, &more));
    EXPECT_EQ(updated, 1);
    DDS_VirtualWriterIntervalSeq acked;
    DDS_VirtualWriterIntervalSeq_initialize(&acked);
    ASSERT_TRUE(PERSISTENCEServiceDurSubManager_getAcknowledgments(manager, "ds", &acked));
    EXPECT_EQ(described(acked), (std::vector<std::string>{"1:1..4", "1:8..9", "2:5..5"}));
    // Names of 255 characters are the longest.
    EXPECT_TRUE(PERSISTENCEServiceDurSubManager_assertDurableSubscription(
        manager, nullptr, std::string(255, 'n').c_str(), nullptr, 0, nullptr));
    // One character over the limit is refused, not cut to fit: cut to 255 it would coincide with
    // the record just made.
    EXPECT_FALSE(PERSISTENCEServiceDurSubManager_assertDurableSubscription(
        manager, nullptr, std::string(256, 'n').c_str(), nullptr, 0, nullptr));
    for (DDS_VirtualWriterIntervalSeq *seq : {&first, &more, &acked}) {
        DDS_VirtualWriterIntervalSeq_finalize(seq);
    }
    PERSISTENCEServiceDurSubManager_delete(manager);
}

// Published on the state topic: each virtual writer with its intervals in ascending order; the
// poll asks the owner to refresh each active record once a period.
TEST(ServiceDurSubManager, ARecordIsPublishedByVirtualWriterAndThePollRefreshesActiveOnes) {
    const int domain = qel::testing::reserveDomainId();
    DDS_DomainParticipant *participant = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, domain, DDS_PARTICIPANT_QOS_DEFAULT, nullptr, 0);
    DDS_DomainParticipant *peer = DDS_DomainParticipantFactory_create_participant(
        DDS_TheParticipantFactory, domain, DDS_PARTICIPANT_QOS_DEFAULT, nullptr, 0);
    ASSERT_TRUE(participant != nullptr && peer != nullptr);
    // The manager is handed this thread, so it is made first and deleted only after the manager.
    PERSISTENCEServiceEventThread *events = PERSISTENCEServiceEventThread_new("qPsTestEvt");
    ASSERT_NE(events, nullptr);
    // Atomic because the test thread reads the count while the manager's callback may be adding to
    // it.
    struct Refreshed {
        std::atomic<int> count{0};
    } refreshed;
    const PERSISTENCEServiceDurSubManagerProperty property = {1, 50};
    // A lambda without captures converts to the C callback pointer, so the counter goes in as the
    // last argument and comes back as arg. Inside it only the EXPECT_ checks fit: an ASSERT_
    // returns without a value, which a function returning int does not allow.
    PERSISTENCEServiceDurSubManager *manager = PERSISTENCEServiceDurSubManager_new(
        &property, events, participant,
        [](PERSISTENCEServiceDurSubManager *, const PERSISTENCEServiceDurSub *durSub, void *arg) {
            EXPECT_STREQ(durSub->name, "ds");
            ++static_cast<Refreshed *>(arg)->count;
            return 1;
        },
        &refreshed);
    ASSERT_NE(manager, nullptr);
    // A reader of the state in another participant.
    const char *typeName = QEL_PersistenceService_DurableSubscriptionTypeSupport_get_type_name();
    ASSERT_EQ(QEL_PersistenceService_DurableSubscriptionTypeSupport_register_type(peer, typeName),
              DDS_RETCODE_OK);
    DDS_Topic *topic = DDS_DomainParticipant_create_topic(
        peer, PERSISTENCE_DURSUB_STATE_TOPIC_NAME, typeName, DDS_TOPIC_QOS_DEFAULT, nullptr, 0);
    DDS_Subscriber *subscriber =
        DDS_DomainParticipant_create_subscriber(peer, DDS_SUBSCRIBER_QOS_DEFAULT, nullptr, 0);
    DDS_DataReaderQos qos;
    DDS_DataReaderQos_initialize(&qos);
    // Reliable and transient-local, so a state published before reader and writer have matched can
    // still be delivered from what the writer retains.
    qos.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    qos.durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
    DDS_DataReader *reader = DDS_Subscriber_create_datareader(
        subscriber, DDS_Topic_as_topicdescription(topic), &qos, nullptr, 0);
    DDS_DataReaderQos_finalize(&qos);
    ASSERT_NE(reader, nullptr);

    // Writers and numbers are shuffled, so the order seen on the topic is the manager's work.
    // Writer 1 lacks 3 and 6 and writer 2's runs lie far apart, so nothing merges and three runs
    // of each must arrive.
    DDS_VirtualWriterIntervalSeq runs =
        intervals({{2, 20, 21}, {1, 7, 7}, {1, 1, 2}, {2, 10, 11}, {1, 4, 5}, {2, 30, 30}});
    ASSERT_TRUE(PERSISTENCEServiceDurSubManager_assertDurableSubscription(manager, nullptr, "ds",
                                                                          "T", 1, &runs));
    // Released before the publication requested below, so the record has to hold the intervals
    // itself.
    DDS_VirtualWriterIntervalSeq_finalize(&runs);
    ASSERT_TRUE(PERSISTENCEServiceDurSubManager_activateDurableSubscription(manager, "ds"));
    // Two calls, not one, show that the poll repeats and is not a single reaction to the
    // activation.
    EXPECT_TRUE(waitFor([&] { return refreshed.count.load() >= 2; }));
    ASSERT_TRUE(PERSISTENCEServiceDurSubManager_publishDurSub(manager, "ds"));
    QEL_PersistenceService_DurableSubscription state;
    QEL_PersistenceService_DurableSubscription_initialize(&state);
    bool got = false;
    // Each round takes what has arrived. A round without samples leaves got false and the wait
    // goes on; with several, the last one decides both got and state.
    ASSERT_TRUE(waitFor([&] {
        qel::dds::testing::forEachTaken(reader, [&](DDS_DynamicData *d, const DDS_SampleInfo &) {
            got = QEL_PersistenceService_DurableSubscription_from_dynamic_data(&state, d) ==
                  DDS_RETCODE_OK;
        });
        return got;
    }));
    EXPECT_STREQ(state.name, "ds");
    EXPECT_STREQ(state.topic, "T");
    // The six runs fold into two elements, one for each writer. The check is fatal because the
    // loop below indexes the buffer up to 1.
    ASSERT_EQ(state.virtual_writers._length, 2);
    const std::vector<std::vector<std::pair<uint32_t, uint32_t>>> expected = {
        {{1, 2}, {4, 5}, {7, 7}}, {{10, 11}, {20, 21}, {30, 30}}};
    for (DDS_Long w = 0; w < 2; ++w) {
        const auto &writer = state.virtual_writers._contiguous_buffer[w];
        EXPECT_EQ(static_cast<unsigned char>(writer.guid.value[0]), w + 1);
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (DDS_Long i = 0; i < writer.ack_interval_list._length; ++i) {
            const auto &run = writer.ack_interval_list._contiguous_buffer[i];
            got.emplace_back(run.firstSn.low, run.lastSn.low);
        }
        EXPECT_EQ(got, expected[static_cast<size_t>(w)]);
    }
    QEL_PersistenceService_DurableSubscription_finalize(&state);
    // The manager goes first, while the event thread and the participant it was given still exist.
    PERSISTENCEServiceDurSubManager_delete(manager);
    EXPECT_TRUE(PERSISTENCEServiceEventThread_delete(events));
    // A participant that still contains entities refuses deletion, so those are removed first.
    for (DDS_DomainParticipant *p : {participant, peer}) {
        DDS_DomainParticipant_delete_contained_entities(p);
        DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory, p);
    }
}

// Lets unique_ptr own the C handle, so a fatal check that returns early from the test still
// deletes the manager.
struct DeleteManager {
    void operator()(PERSISTENCEServiceDurSubManager *manager) const {
        PERSISTENCEServiceDurSubManager_delete(manager);
    }
};

// The names visited for the topic, in the order of the walk. Its vector allocates, which is why
// the walk under failing allocations further down records into fixed buffers instead.
std::vector<std::string> activeNames(PERSISTENCEServiceDurSubManager *manager, const char *topic) {
    std::vector<std::string> names;
    PERSISTENCEServiceDurSubManager_forEachActive(
        manager, topic,
        [](void *arg, const PERSISTENCEServiceDurSub *durSub) {
            static_cast<std::vector<std::string> *>(arg)->push_back(durSub->name);
        },
        &names);
    return names;
}

// Both halves use the same three lambdas: reset the evidence, attempt the operation and tell
// whether it succeeded, then check what a failure at allocation nth left behind. The first half
// makes a record, the second walks two.
TEST(DurableSubscriptions, OutOfMemoryRefusesARecordKeepsTheOthersAndWalksNoneOrAll) {
    std::unique_ptr<PERSISTENCEServiceDurSubManager, DeleteManager> manager(
        PERSISTENCEServiceDurSubManager_new(&kUnsynchronized, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(manager, nullptr);
    // The record that must survive: made and activated before allocations are made to fail, so
    // each failed attempt can be checked against it.
    ASSERT_EQ(PERSISTENCEServiceDurSubManager_assertDurableSubscription(manager.get(), nullptr,
                                                                        "first", "T", 1, nullptr),
              1);
    ASSERT_EQ(PERSISTENCEServiceDurSubManager_activateDurableSubscription(manager.get(), "first"),
              1);
    qel::testing::LogCapture log;
    PERSISTENCEServiceDurSub found{};
    failEachAllocationInTurn(
        [&] { log.clear(); },
        [&] {
            // The name is too long for the buffer std::string usually keeps in place, so a copy
            // into one allocates as well and adds a point of failure.
            return PERSISTENCEServiceDurSubManager_assertDurableSubscription(
                       manager.get(), nullptr, "second-with-a-name-longer-than-short-strings", "T",
                       2, nullptr) == 1;
        },
        [&](int nth) {
            EXPECT_EQ(PERSISTENCEServiceDurSubManager_findDurableSubscription(
                          manager.get(), "second-with-a-name-longer-than-short-strings", &found),
                      0)
                << nth;
            EXPECT_TRUE(log.contains("durable subscription")) << nth << log.text();
            EXPECT_EQ(activeNames(manager.get(), "T"), std::vector<std::string>{"first"}) << nth;
        });
    ASSERT_EQ(PERSISTENCEServiceDurSubManager_activateDurableSubscription(
                  manager.get(), "second-with-a-name-longer-than-short-strings"),
              1);
    // What the walk visits, kept without allocating: the walk's own allocations are counted.
    struct Walked {
        int count = 0;
        // The index wraps at 4, so unexpected extra visits cannot write past the array while count
        // still gives their true number.
        char names[4][PERSISTENCE_DURSUB_NAME_MAX + 1] = {};
    } walked;
    failEachAllocationInTurn(
        [&] {
            log.clear();
            // Without this reset, visits of an earlier attempt would be added to those of the
            // next.
            walked = Walked();
        },
        [&] {
            PERSISTENCEServiceDurSubManager_forEachActive(
                manager.get(), "T",
                [](void *arg, const PERSISTENCEServiceDurSub *durSub) {
                    auto *w = static_cast<Walked *>(arg);
                    std::snprintf(w->names[w->count++ % 4], sizeof w->names[0], "%s", durSub->name);
                },
                &walked);
            return walked.count == 2;
        },
        [&](int nth) {
            // A count of 1 would be the forbidden part: one record visited and the other silently
            // missed.
            EXPECT_EQ(walked.count, 0) << nth;
            EXPECT_TRUE(log.contains("durable subscriptions")) << nth << log.text();
        });
    EXPECT_STREQ(walked.names[0], "first");
    EXPECT_STREQ(walked.names[1], "second-with-a-name-longer-than-short-strings");
}

} // namespace
