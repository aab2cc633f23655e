// Corners of loans, instance handles, QoS changes and listeners: wrong arguments, recycled
// instances, listeners that read while their entities are deleted.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "DdsTestSupport.hpp"
#include "PeerProcess.hpp"
#include "TestDomain.hpp"
#include "dds/Builtin.h"
#include "dds/Condition.h"

using namespace qel::dds::testing;

namespace {

// Runs fn on a thread of its own; false when it has not returned in time (a deadlock), in which
// case the thread is left behind.
bool returnsInTime(const std::function<void()> &fn) {
    // Owned jointly with the thread, because a thread left behind may still set the flag after
    // this function has returned.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Detached because joining would hang on the very deadlock being looked for, and destroying a
    // joinable std::thread ends the program.
    std::thread([fn, done] {
        fn();
        *done = true;
    }).detach();
    return waitFor([&] { return done->load(); });
}

// Writes one sample with y = 0. The nil handle leaves it to the writer to find the instance from
// the key. A failed ASSERT ends only this helper, and the caller goes on.
void writeShape(Node &n, DDS_DataWriter *w, const char *color, int x) {
    DDS_DynamicData *d = n.sample(color, x, 0);
    ASSERT_EQ(DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL), DDS_RETCODE_OK);
    DDS_DynamicData_delete(d);
}

// Goes through both kinds of loan, serialized and untyped: a return with a foreign pointer must be
// refused, and the proper return must still succeed afterwards.
TEST(DdsRobustness, ReturningALoanWithForeignSamplesIsRefusedAndKeepsTheLoan) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain), b(domain);
    DDS_DataWriter *w = a.writer();
    DDS_DataReader *r = b.reader();
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));
    writeShape(a, w, "RED", 1);

    struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
    struct DDS_SerializedSample *raw = nullptr;
    DDS_Long count = 0;
    // Reads without taking (the final 0), so the sample is still there for the untyped half below.
    ASSERT_TRUE(waitFor([&] {
        return DDS_DataReader_read_or_take_serialized(r, &raw, &count, &infos, 10,
                                                      DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
                                                      DDS_ANY_INSTANCE_STATE, 0) == DDS_RETCODE_OK;
    }));
    struct DDS_SerializedSample foreign {};
    // Starts as OK, so the refusal checked below can only come from the call itself.
    DDS_ReturnCode_t rc = DDS_RETCODE_OK;
    ASSERT_TRUE(
        returnsInTime([&] { rc = DDS_DataReader_return_loan_serialized(r, &foreign, &infos); }));
    EXPECT_EQ(rc, DDS_RETCODE_PRECONDITION_NOT_MET);
    // The refused call must leave the infos as they were, since the proper return on the next line
    // needs them.
    EXPECT_EQ(infos._length, count);
    EXPECT_EQ(DDS_DataReader_return_loan_serialized(r, raw, &infos), DDS_RETCODE_OK);

    void **samples = nullptr;
    // Needs no wait, as the first half left the sample in the reader.
    ASSERT_EQ(DDS_DataReader_read_or_take_untypedI(r, nullptr, &samples, &count, &infos, 10,
                                                   DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
                                                   DDS_ANY_INSTANCE_STATE, 0),
              DDS_RETCODE_OK);
    // The count of 1 is correct for the single sample written, so only the array is wrong.
    void *other[1] = {nullptr};
    ASSERT_TRUE(
        returnsInTime([&] { rc = DDS_DataReader_return_loan_untypedI(r, other, 1, &infos); }));
    EXPECT_EQ(rc, DDS_RETCODE_PRECONDITION_NOT_MET);
    EXPECT_EQ(DDS_DataReader_return_loan_untypedI(r, samples, count, &infos), DDS_RETCODE_OK);
}

// Takes a handle from RED's first life, lets the reader forget the instance, then uses that handle
// to take a sample of RED's second life. It must work by key and not depend on the instance record
// it came from.
TEST(DdsRobustness, InstanceHandleStillReadsItsKeyAfterTheInstanceCameBack) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain), b(domain);
    DDS_DataWriter *w = a.writer(false);
    DDS_DataReader *r = b.reader();
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));
    writeShape(a, w, "RED", 1);

    void **samples = nullptr;
    DDS_Long count = 0;
    struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
    ASSERT_TRUE(waitFor([&] {
        return DDS_DataReader_read_or_take_untypedI(r, nullptr, &samples, &count, &infos, 10,
                                                    DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
                                                    DDS_ANY_INSTANCE_STATE, 1) == DDS_RETCODE_OK;
    }));
    // Copied by value here, because the info it comes from goes back with the loan on the next
    // line.
    DDS_InstanceHandle_t handle = DDS_SampleInfoSeq_get_reference(&infos, 0)->instance_handle;
    DDS_DataReader_return_loan_untypedI(r, samples, count, &infos);

    // The writer goes and the reader takes what is left: the reader forgets the instance.
    ASSERT_EQ(DDS_Publisher_delete_datawriter(a.publisher, w), DDS_RETCODE_OK);
    std::vector<ShapeSample> got;
    // Ends once the last entry reports that no writers are left, which shows that the reader has
    // seen the writer go and that this notice has been taken too.
    ASSERT_TRUE(waitFor([&] {
        takeAll(r, got);
        return !got.empty() && got.back().state == DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE;
    }));

    // A new writer brings the key back; nothing reads it before the per-instance take.
    w = a.writer(false);
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));
    writeShape(a, w, "RED", 2);
    // Its trigger value tells that the sample has arrived without reading it. Polling with a read
    // would let the reader look the instance up beforehand, and the old handle would no longer be
    // put to the test.
    DDS_ReadCondition *any = DDS_DataReader_create_readcondition(
        r, DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
    ASSERT_TRUE(waitFor([&] { return DDS_Condition_get_trigger_value(any) != 0; }));
    ASSERT_EQ(DDS_DataReader_read_or_take_instance_untypedI(
                  r, nullptr, &samples, &count, &infos, 10, &handle, DDS_ANY_SAMPLE_STATE,
                  DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, 1),
              DDS_RETCODE_OK);
    ASSERT_EQ(count, 1);
    DDS_Long x = 0;
    DDS_DynamicData_get_long(static_cast<DDS_DynamicData *>(samples[0]), &x, "x", 0);
    // The first life had x = 1, so 2 shows that the sample belongs to the new one.
    EXPECT_EQ(x, 2);
    DDS_DataReader_return_loan_untypedI(r, samples, count, &infos);
    // A reader cannot be deleted while it still has read conditions, so this one must go before
    // the node does.
    DDS_DataReader_delete_readcondition(r, any);
}

TEST(DdsRobustness, ParticipantUserDataChangesAtRunTime) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain);
    struct DDS_DomainParticipantQos q;
    DDS_DomainParticipantQos_initialize(&q);
    // Starts from the QoS in force so that user_data is the only difference. Policies that cannot
    // change on an enabled participant would otherwise risk a refusal.
    ASSERT_EQ(DDS_DomainParticipant_get_qos(a.participant, &q), DDS_RETCODE_OK);
    ASSERT_TRUE(DDS_OctetSeq_ensure_length(&q.user_data.value, 3, 3));
    for (DDS_Long i = 0; i < 3; ++i)
        q.user_data.value._contiguous_buffer[i] = static_cast<DDS_Octet>(i + 1);
    EXPECT_EQ(DDS_DomainParticipant_set_qos(a.participant, &q), DDS_RETCODE_OK);
    // A second record, so the length compared below comes from the participant and not from the
    // record just edited.
    struct DDS_DomainParticipantQos back;
    DDS_DomainParticipantQos_initialize(&back);
    ASSERT_EQ(DDS_DomainParticipant_get_qos(a.participant, &back), DDS_RETCODE_OK);
    EXPECT_EQ(back.user_data.value._length, 3);
    DDS_DomainParticipantQos_finalize(&back);
    DDS_DomainParticipantQos_finalize(&q);
}

// A reader's listener takes while another thread deletes the participant's entities; a writer's
// deadline listener holds that deletion (which has the participant's lock) until it is under way.
struct DeletionRace {
    // The order is: the test arms the reader and waits for readerIn, arms the writer and waits for
    // writerIn, then starts deleting. The writer's listener sets go once it sees the deletion, and
    // that releases the reader's listener to take.
    std::atomic<bool> readerArmed{false}, writerArmed{false}, readerIn{false}, writerIn{false},
        go{false};
    std::atomic<bool> fed{false}; // the topic writer's thread is done with its node
    // Starts as an error, so the check at the end fails if the listener did not take at all.
    std::atomic<DDS_ReturnCode_t> taken{DDS_RETCODE_ERROR};
};

void takeWhenDeleting(void *data, DDS_DataReader *r) {
    auto *x = static_cast<DeletionRace *>(data);
    // Only one call gets past this: exchange returns false the first time and true afterwards. The
    // armed flag is tested first, so that an early call does not use up the single pass.
    if (!x->readerArmed || x->readerIn.exchange(true))
        return;
    // Holds the callback thread here, so that the take below falls into the deletion. The wait is
    // bounded, and after its time limit the take runs anyway.
    waitFor([&] { return x->go.load(); });
    void **samples = nullptr;
    DDS_Long count = 0;
    struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
    x->taken = DDS_DataReader_read_or_take_untypedI(r, nullptr, &samples, &count, &infos, 10,
                                                    DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
                                                    DDS_ANY_INSTANCE_STATE, 1);
    if (x->taken == DDS_RETCODE_OK)
        DDS_DataReader_return_loan_untypedI(r, samples, count, &infos);
}

void holdDeletion(void *data, DDS_DataWriter *w, const struct DDS_OfferedDeadlineMissedStatus *) {
    auto *x = static_cast<DeletionRace *>(data);
    if (!x->writerArmed || x->writerIn.exchange(true))
        return;
    DDS_PublicationMatchedStatus s;
    // The writer's status call stops returning OK once the deletion has reached this writer, which
    // serves as the sign that it is under way. Only then may the reader's listener go on.
    waitFor([&] { return DDS_DataWriter_get_publication_matched_status(w, &s) != DDS_RETCODE_OK; });
    x->go = true;
}

// builtin: the listener reads the participant's DCPSPublication reader (which resolves types);
// else a reader of the topic, on a participant that ignores another one.
void raceListenerWithDeletion(bool builtin) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain), b(domain);
    DeletionRace race;
    struct DDS_DataReaderListener rl = DDS_DataReaderListener_INITIALIZER;
    rl.listener_data = &race;
    rl.on_data_available = takeWhenDeleting;
    DDS_DataReader *r = nullptr;
    // The built-in reader exists already, so its listener is set afterwards; the topic reader gets
    // its listener at creation.
    if (builtin) {
        r = DDS_Subscriber_lookup_datareader(
            DDS_DomainParticipant_get_builtin_subscriber(b.participant),
            DDS_PUBLICATION_TOPIC_NAME);
        ASSERT_NE(r, nullptr);
        DDS_DataReader_set_listener(r, &rl, DDS_DATA_AVAILABLE_STATUS);
    } else {
        // A made-up participant key of 16 equal octets. No such participant has to exist: the call
        // only makes b one that ignores somebody.
        DDS_InstanceHandle_t someone = DDS_HANDLE_NIL;
        someone.isValid = DDS_BOOLEAN_TRUE;
        someone.keyHash.length = 16;
        std::memset(someone.keyHash.value, 0xee, 16);
        ASSERT_EQ(DDS_DomainParticipant_ignore_participant(b.participant, &someone),
                  DDS_RETCODE_OK);
        struct DDS_DataReaderQos rq;
        Node::reliableKeepAll(rq);
        r = DDS_Subscriber_create_datareader(b.subscriber, DDS_Topic_as_topicdescription(b.topic),
                                             &rq, &rl, DDS_DATA_AVAILABLE_STATUS);
        DDS_DataReaderQos_finalize(&rq);
        ASSERT_NE(r, nullptr);
    }
    struct DDS_DataWriterListener wl = DDS_DataWriterListener_INITIALIZER;
    wl.listener_data = &race;
    wl.on_offered_deadline_missed = holdDeletion;
    struct DDS_DataWriterQos wq;
    Node::reliableKeepAll(wq);
    // 50,000,000 ns, or 50 ms. The writer writes once and then stays silent, so the deadline keeps
    // being missed, and a miss soon follows once writerArmed is set.
    wq.deadline.period = DDS_Duration_t{0, 50000000};
    wq.writer_data_lifecycle.autodispose_unregistered_instances = DDS_BOOLEAN_FALSE;
    DDS_DataWriter *held = DDS_Publisher_create_datawriter(b.publisher, b.topic, &wq, &wl,
                                                           DDS_OFFERED_DEADLINE_MISSED_STATUS);
    DDS_DataWriterQos_finalize(&wq);
    ASSERT_NE(held, nullptr);
    // The deadline is kept for instances a reader has.
    if (builtin) {
        // In the other case the racing reader itself matches the writer; here an ordinary reader
        // has to be added for that.
        ASSERT_NE(b.reader(), nullptr);
    }
    ASSERT_TRUE(waitFor([&] { return matched(held, 1); }));
    writeShape(b, held, "RED", 1); // starts the deadline

    // A publication of another program (with the type to resolve) for the built-in reader, a
    // sample for the other. The deadline listener comes second: it holds the thread that
    // discovery needs.
    race.readerArmed = true;
    // Declared outside the branch so that the peer lives until the function ends and not just
    // until its publication is seen.
    std::unique_ptr<PeerProcess> peer;
    if (builtin)
        peer = std::make_unique<PeerProcess>("pub", domain, "RaceTopic");
    else
        std::thread([&] {
            // A new writer on the other node. Its sample wakes the topic reader's listener after
            // readerArmed has been set.
            DDS_DataWriter *w = a.writer(false);
            if (waitFor([&] { return matched(w, 1); }))
                writeShape(a, w, "BLUE", 2);
            race.fed = true;
        }).detach();
    ASSERT_TRUE(waitFor([&] { return race.readerIn.load(); }));
    // Set only once the reader's listener is inside, so the deadline listener cannot be the first
    // to block.
    race.writerArmed = true;
    ASSERT_TRUE(waitFor([&] { return race.writerIn.load(); }));
    if (!returnsInTime([&] { DDS_DomainParticipant_delete_contained_entities(b.participant); })) {
        ADD_FAILURE() << "deleting the participant's entities deadlocked";
        // Skips all destructors: the stuck thread still uses this function's locals, and tearing
        // down the node would run into the same lock.
        std::_Exit(1); // the participant's lock is never released
    }
    // A take that merely returns is not enough; it must also have delivered the data while the
    // deletion was going on.
    EXPECT_EQ(race.taken, DDS_RETCODE_OK);
    // The feeding thread refers to a and race, so the function must not return before that thread
    // is done. With the built-in reader there is no such thread, and the wait is skipped.
    EXPECT_TRUE(builtin || waitFor([&] { return race.fed.load(); }));
}

// Runs the topic reader first, then the built-in one; the trace names the variant in a failure, as
// both go through the same helper.
TEST(DdsRobustness, ListenerReadingDuringDeletionOfContainedEntitiesDoesNotDeadlock) {
    for (bool builtin : {false, true}) {
        SCOPED_TRACE(builtin ? "built-in publication reader" : "topic reader");
        raceListenerWithDeletion(builtin);
    }
}

TEST(DdsRobustness, NullPartitionNameIsTheDefaultPartition) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain);
    struct DDS_PublisherQos pq;
    DDS_PublisherQos_initialize(&pq);
    const char *names[] = {"red"};
    DDS_StringSeq_from_array(&pq.partition.name, names, 1);
    DDS_Publisher *pub = DDS_DomainParticipant_create_publisher(a.participant, &pq, nullptr, 0);
    ASSERT_NE(pub, nullptr);
    // Gives the publisher an endpoint, so that the partition change below concerns a writer that
    // already exists.
    ASSERT_NE(DDS_Publisher_create_datawriter(pub, a.topic, DDS_DATAWRITER_QOS_DEFAULT, nullptr, 0),
              nullptr);
    // A caller's sequence may hold a null string: it names the default partition, as in copies.
    DDS_String_free(pq.partition.name._contiguous_buffer[0]);
    // Set to null right after the free, because finalizing the record frees each string that is
    // still in the sequence.
    pq.partition.name._contiguous_buffer[0] = nullptr;
    EXPECT_EQ(DDS_Publisher_set_qos(pub, &pq), DDS_RETCODE_OK);
    DDS_PublisherQos_finalize(&pq);
}

} // namespace

namespace {

// A listener that makes, uses and deletes a read condition, reads and takes, and asks for QoS
// (the participant's mutex), on every sample.
void busyListener(void *data, DDS_DataReader *r) {
    auto *calls = static_cast<std::atomic<int> *>(data);
    // Counted on entry, so the test learns that callbacks are arriving whatever the calls below
    // return.
    ++*calls;
    // May come back null once the reader is being deleted, hence the checks before each use.
    DDS_ReadCondition *rc = DDS_DataReader_create_readcondition(
        r, DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
    // Reads first and takes second. The read leaves the samples in place for the take, and the
    // take empties the reader so that the feeder's samples do not pile up.
    for (DDS_Boolean take : {DDS_BOOLEAN_FALSE, DDS_BOOLEAN_TRUE}) {
        void **samples = nullptr;
        DDS_Long count = 0;
        struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        if (rc != nullptr && DDS_DataReader_read_or_take_w_condition_untypedI(
                                 r, nullptr, &samples, &count, &infos, DDS_LENGTH_UNLIMITED, rc,
                                 take) == DDS_RETCODE_OK)
            DDS_DataReader_return_loan_untypedI(r, samples, count, &infos);
    }
    // Must be gone before the callback ends, as a leftover condition would keep the reader from
    // being deleted.
    if (rc != nullptr)
        DDS_DataReader_delete_readcondition(r, rc);
    // The result of the query is ignored, because it may fail during deletion. Initializing first
    // makes the finalize valid either way.
    struct DDS_DataReaderQos q;
    DDS_DataReaderQos_initialize(&q);
    DDS_DataReader_get_qos(r, &q);
    DDS_DataReaderQos_finalize(&q);
}

// One feeder keeps writing through all ten rounds. Each round builds a node whose reader has the
// busy listener, waits until callbacks are coming in, then tears the node down with a time limit.
TEST(DdsRobustness, ListenersRacingDeletionOfReaderSubscriberAndParticipantNeverDeadlock) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain);
    DDS_DataWriter *w = a.writer(false);
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        // Alternates between two instances about every 200 microseconds, so that a callback is
        // likely to be running whenever a deletion starts. Write results are ignored.
        for (int x = 0; !stop; ++x) {
            DDS_DynamicData *d = a.sample(x % 2 ? "RED" : "BLUE", x, 0);
            DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL);
            DDS_DynamicData_delete(d);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // Held by a plain pointer because the node is deleted inside the timed thread, where a
        // deadlock in its destructor is noticed as well.
        auto *b = new Node(domain);
        // The listener counts through a pointer to this local, so the reader must be gone before
        // the round ends.
        std::atomic<int> calls{0};
        struct DDS_DataReaderListener rl = DDS_DataReaderListener_INITIALIZER;
        rl.listener_data = &calls;
        rl.on_data_available = busyListener;
        struct DDS_DataReaderQos rq;
        Node::reliableKeepAll(rq);
        DDS_DataReader *r =
            DDS_Subscriber_create_datareader(b->subscriber, DDS_Topic_as_topicdescription(b->topic),
                                             &rq, &rl, DDS_DATA_AVAILABLE_STATUS);
        DDS_DataReaderQos_finalize(&rq);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(waitFor([&] { return calls.load() >= 3; }));
        // Reader (when no loan is out), subscriber and participant go while listeners run.
        bool inTime = returnsInTime([&] {
            // Rounds 0, 3, 6 and 9 start with the reader, rounds 1, 4 and 7 with the subscriber,
            // and rounds 2, 5 and 8 leave everything to the node's destructor.
            int kind = round % 3;
            if (kind == 0)
                DDS_Subscriber_delete_datareader(b->subscriber, r);
            // Also removes the reader if the call above was refused because of a loan or a
            // condition. A subscriber has to be empty before it can be deleted.
            if (kind <= 1)
                DDS_Subscriber_delete_contained_entities(b->subscriber);
            if (kind <= 1)
                DDS_DomainParticipant_delete_subscriber(b->participant, b->subscriber);
            delete b; // the participant with what it still contains
        });
        if (!inTime) {
            ADD_FAILURE() << "deletion deadlocked against a listener";
            stop = true;
            feeder.detach();
            // Ends without unwinding, since the stuck thread still uses b and calls.
            std::_Exit(1);
        }
    }
    stop = true;
    // Joined before the function returns, because the feeder writes through a and w.
    feeder.join();
}

} // namespace
