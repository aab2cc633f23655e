// Conditions, wait sets, asynchronous wait sets and listeners.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "DdsTestSupport.hpp"
#include "TestDomain.hpp"
#include "dds/AsyncWaitSet.h"
#include "dds/WaitSet.h"
#include "osapi/Thread.h"

using namespace qel::dds::testing;

namespace {

// One wait set holds three conditions, which are triggered one after the other. Each is brought
// back to untriggered before the next one is used, because a condition left set would be reported
// by the later waits too and would break the final timeout.
TEST(DdsWaitSet, WakesOnReadGuardAndCountingConditionsAndTimesOut) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain), b(domain);
    DDS_DataWriter *w = a.writer();
    DDS_DataReader *r = b.reader();
    // The not-read state mask makes the trigger depend on samples nobody has read or taken yet, so
    // taking them is enough to clear it.
    DDS_ReadCondition *rc = DDS_DataReader_create_readcondition(
        r, DDS_NOT_READ_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
    DDS_GuardCondition *guard = DDS_GuardCondition_new();
    DDS_CountingCondition *counting = DDS_CountingCondition_new();
    DDS_WaitSet *ws = DDS_WaitSet_new();
    ASSERT_NE(rc, nullptr);
    ASSERT_NE(ws, nullptr);
    ASSERT_EQ(DDS_WaitSet_attach_condition(ws, DDS_ReadCondition_as_condition(rc)), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_WaitSet_attach_condition(ws, guard), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_WaitSet_attach_condition(ws, counting), DDS_RETCODE_OK);
    struct DDS_ConditionSeq active = DDS_SEQUENCE_INITIALIZER;
    // The duration is in seconds and nanoseconds, so 20000000 is 20 ms. Nothing is triggered yet,
    // and the wait has to run out.
    DDS_Duration_t shortWait = {0, 20000000};
    EXPECT_EQ(DDS_WaitSet_wait(ws, &active, &shortWait), DDS_RETCODE_TIMEOUT);

    // The writer keeps the default durability, so a sample written before the match need not reach
    // this reader. The wait below would then time out.
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));
    DDS_DynamicData *d = a.sample("RED", 1, 1);
    DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL);
    DDS_DynamicData_delete(d);
    // Thirty seconds is only an upper bound, as the wait returns as soon as a condition triggers.
    DDS_Duration_t longWait = {30, 0};
    ASSERT_EQ(DDS_WaitSet_wait(ws, &active, &longWait), DDS_RETCODE_OK);
    // The guard and the counting condition are attached as well but untriggered, so they must not
    // appear among the active ones.
    ASSERT_EQ(DDS_ConditionSeq_get_length(&active), 1);
    EXPECT_EQ(*DDS_ConditionSeq_get_reference(&active, 0), DDS_ReadCondition_as_condition(rc));
    // Taken through the condition, the samples no longer trigger it.
    void **samples = nullptr;
    DDS_Long count = 0;
    struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
    ASSERT_EQ(DDS_DataReader_read_or_take_w_condition_untypedI(r, nullptr, &samples, &count, &infos,
                                                               DDS_LENGTH_UNLIMITED, rc, 1),
              DDS_RETCODE_OK);
    EXPECT_EQ(count, 1);
    // The samples are on loan from the reader and have to be given back with the same sequence of
    // infos.
    DDS_DataReader_return_loan_untypedI(r, samples, count, &infos);
    EXPECT_FALSE(DDS_Condition_get_trigger_value(DDS_ReadCondition_as_condition(rc)));

    DDS_GuardCondition_set_trigger_value(guard, 1);
    ASSERT_EQ(DDS_WaitSet_wait(ws, &active, &longWait), DDS_RETCODE_OK);
    EXPECT_EQ(*DDS_ConditionSeq_get_reference(&active, 0), guard);
    // A guard keeps its value until it is set again. Without this reset the next wait could report
    // the guard in first place instead of the counting condition.
    DDS_GuardCondition_set_trigger_value(guard, 0);

    // A counting condition triggers while its count is above zero and never goes below zero.
    EXPECT_EQ(DDS_CountingCondition_increment(counting, 2), DDS_RETCODE_OK);
    EXPECT_TRUE(DDS_Condition_get_trigger_value(counting));
    ASSERT_EQ(DDS_WaitSet_wait(ws, &active, &longWait), DDS_RETCODE_OK);
    EXPECT_EQ(*DDS_ConditionSeq_get_reference(&active, 0), counting);
    // The count goes from 2 to 1, which is still above zero, so the trigger stays set even after a
    // wait has reported it.
    DDS_CountingCondition_increment(counting, -1);
    EXPECT_TRUE(DDS_Condition_get_trigger_value(counting));
    // Taking 5 from 1 would give -4, but the count stops at 0 and the trigger clears.
    DDS_CountingCondition_increment(counting, -5);
    EXPECT_EQ(DDS_CountingCondition_get_count(counting), 0);
    EXPECT_FALSE(DDS_Condition_get_trigger_value(counting));
    // The sample is taken, the guard is reset and the count is 0, so the wait set is quiet again.
    EXPECT_EQ(DDS_WaitSet_wait(ws, &active, &shortWait), DDS_RETCODE_TIMEOUT);

    EXPECT_EQ(DDS_WaitSet_detach_condition(ws, guard), DDS_RETCODE_OK);
    // Detaching a condition that is no longer attached is refused and not silently accepted.
    EXPECT_EQ(DDS_WaitSet_detach_condition(ws, guard), DDS_RETCODE_PRECONDITION_NOT_MET);
    DDS_ConditionSeq_finalize(&active);
    // The wait set goes before the counting condition, which is still attached to it. The read
    // condition goes later, with its reader, when the node is destroyed.
    DDS_WaitSet_delete(ws);
    DDS_GuardCondition_delete(guard);
    DDS_CountingCondition_delete(counting);
}

// Record of what the handlers did, shared between the dispatching threads and the test. The
// counters are atomic and may be polled without a lock, while seen may be touched only with the
// mutex held.
struct Probe {
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::atomic<int> calls{0};
    int order = 0;
    std::mutex mutex;
    std::vector<int> seen;
};

// Counts itself in, raises the recorded maximum if needed, and counts itself out last. It leaves
// the condition triggered, so the wait set has reason to dispatch it again at once. If two threads
// were inside together, the second would see now as 2 and maxInside would stay at 2.
void busyHandler(void *data, DDS_Condition *) {
    auto *p = static_cast<Probe *>(data);
    int now = ++p->inside;
    int prev = p->maxInside.load();
    // A failed exchange reloads prev with the current maximum, so the loop ends once this thread
    // has stored its value or another has stored one at least as large. A spurious failure only
    // costs another turn.
    while (now > prev && !p->maxInside.compare_exchange_weak(prev, now)) {
    }
    // Yielding while still counted as inside gives another thread the chance to enter, which makes
    // an overlapping dispatch more likely to be noticed.
    std::this_thread::yield();
    ++p->calls;
    --p->inside;
}

// The first guard is left triggered throughout, even after its detach. Only the detach can
// therefore account for its handler no longer being called.
TEST(DdsAsyncWaitSet, OneDispatchPerConditionAndNoneAfterDetach) {
    struct DDS_AsyncWaitSetProperty_t prop;
    DDS_AsyncWaitSetProperty_t_initialize(&prop);
    // With a single thread, two dispatches could never overlap and the check on maxInside would
    // prove nothing.
    prop.thread_pool_size = 4;
    DDS_AsyncWaitSet *aws = DDS_AsyncWaitSet_new(&prop, nullptr);
    DDS_AsyncWaitSetProperty_t_finalize(&prop);
    ASSERT_NE(aws, nullptr);
    Probe first, second;
    DDS_GuardCondition *g1 = DDS_GuardCondition_new();
    DDS_GuardCondition *g2 = DDS_GuardCondition_new();
    DDS_ConditionHandler h1 = {&first, busyHandler}, h2 = {&second, busyHandler};
    DDS_Condition_set_handler(g1, &h1);
    DDS_Condition_set_handler(g2, &h2);
    ASSERT_EQ(DDS_AsyncWaitSet_attach_condition(aws, g1, nullptr), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_AsyncWaitSet_start(aws), DDS_RETCODE_OK);
    // A guard left triggered is dispatched again and again, but never on two threads at once.
    DDS_GuardCondition_set_trigger_value(g1, 1);
    ASSERT_TRUE(waitFor([&] { return first.calls >= 200; }));
    EXPECT_EQ(first.maxInside, 1);
    ASSERT_EQ(DDS_AsyncWaitSet_detach_condition(aws, g1, nullptr), DDS_RETCODE_OK);
    // This is read after the detach has returned, when no handler call may be running any more.
    // The count must therefore be final, and inside must be back at 0.
    int afterDetach = first.calls;
    EXPECT_EQ(first.inside, 0);
    // Other work goes on; the detached condition is never dispatched again.
    ASSERT_EQ(DDS_AsyncWaitSet_attach_condition(aws, g2, nullptr), DDS_RETCODE_OK);
    DDS_GuardCondition_set_trigger_value(g2, 1);
    // Two hundred dispatches of the second condition give a stray dispatch of the first one time
    // to show up before the counts are compared.
    ASSERT_TRUE(waitFor([&] { return second.calls >= 200; }));
    EXPECT_EQ(first.calls, afterDetach);
    EXPECT_EQ(DDS_AsyncWaitSet_detach_condition(aws, g1, nullptr),
              DDS_RETCODE_PRECONDITION_NOT_MET);
    EXPECT_EQ(DDS_AsyncWaitSet_stop(aws), DDS_RETCODE_OK);
    // The wait set is deleted before the guards and before the probes leave scope, as its threads
    // use both.
    EXPECT_EQ(DDS_AsyncWaitSet_delete(aws), DDS_RETCODE_OK);
    DDS_GuardCondition_delete(g1);
    DDS_GuardCondition_delete(g2);
}

// Handler data for one condition: the rank it is sorted by, the guard its handler can reset, and
// the probe that receives the rank.
struct Ordered {
    Probe *probe;
    int rank;
    DDS_GuardCondition *guard;
};

// Clears its own guard before recording the rank, so setting the trigger once leads to one entry
// in seen. By the time the test finds the entry, the guard is already reset.
void orderedHandler(void *data, DDS_Condition *) {
    auto *o = static_cast<Ordered *>(data);
    DDS_GuardCondition_set_trigger_value(o->guard, 0);
    std::lock_guard<std::mutex> lock(o->probe->mutex);
    o->probe->seen.push_back(o->rank);
}

// The arguments are the handler data of two conditions, not the conditions themselves, so every
// condition in such a wait set needs an Ordered as its data. A negative result puts the left one
// first: ranks 1 and 3 give -2, and rank 1 is dispatched earlier.
int byRank(void *l, void *r, void *) {
    return static_cast<Ordered *>(l)->rank - static_cast<Ordered *>(r)->rank;
}

// What the thread callbacks of the wait set report. The name is guarded by the mutex, and the two
// counters can be polled without it.
struct Hooks {
    std::atomic<int> spawned{0}, deleted{0};
    std::mutex mutex;
    std::string name;
};

// Runs on the new thread itself, which is why the current thread's name can be read here. The name
// is stored before the counter goes up, so a test that sees spawned at 1 finds the name filled in.
void onSpawned(void *data, DDS_UnsignedLongLong) {
    auto *h = static_cast<Hooks *>(data);
    std::lock_guard<std::mutex> lock(h->mutex);
    h->name = QELOsapiThread_getName();
    ++h->spawned;
}
void onDeleted(void *data, DDS_UnsignedLongLong) {
    ++static_cast<Hooks *>(data)->deleted;
}

// The pool size is left at its default, and the hooks expect exactly one thread to be spawned and
// deleted. With one thread, the order of entries in seen is the order of dispatch.
TEST(DdsAsyncWaitSet, ComparatorOrdersReadyConditionsAndSuspendHoldsDispatch) {
    struct DDS_AsyncWaitSetProperty_t prop;
    DDS_AsyncWaitSetProperty_t_initialize(&prop);
    // The property owns its prefix string, so the default is freed before a duplicate takes its
    // place. The finalize call below frees the duplicate.
    DDS_String_free(prop.thread_name_prefix);
    prop.thread_name_prefix = DDS_String_dup("qTstAws#");
    Hooks hooks;
    struct DDS_AsyncWaitSetListener listener = {&hooks, onSpawned, onDeleted, nullptr, nullptr};
    DDS_AsyncWaitSet *aws = DDS_AsyncWaitSet_new_with_comparator(&prop, &listener, byRank, nullptr);
    DDS_AsyncWaitSetProperty_t_finalize(&prop);
    ASSERT_NE(aws, nullptr);
    Probe probe;
    std::vector<Ordered> conds;
    // The ranks are deliberately not in ascending order, so dispatching in order of attachment
    // would give 3, 1, 2 and fail.
    for (int rank : {3, 1, 2})
        conds.push_back(Ordered{&probe, rank, DDS_GuardCondition_new()});
    // Each handler's data points at an element of the vector. The vector must be complete before
    // this loop, since growing it later would move the elements and leave those pointers dangling.
    for (auto &o : conds) {
        DDS_ConditionHandler h = {&o, orderedHandler};
        DDS_Condition_set_handler(o.guard, &h);
        ASSERT_EQ(DDS_AsyncWaitSet_attach_condition(aws, o.guard, nullptr), DDS_RETCODE_OK);
    }
    ASSERT_EQ(DDS_AsyncWaitSet_start(aws), DDS_RETCODE_OK);
    ASSERT_TRUE(waitFor([&] { return hooks.spawned == 1; }));
    {
        std::lock_guard<std::mutex> lock(hooks.mutex);
        // The prefix has eight characters including the final #. The name must also have eight and
        // begin with the first seven, so one character has taken the place of the #.
        EXPECT_EQ(hooks.name.size(), 8u);
        EXPECT_EQ(hooks.name.rfind("qTstAws", 0), 0u) << hooks.name;
    }
    // This waits until the suspension is complete. Otherwise a trigger set just below might still
    // be dispatched before the wait set came to rest.
    ASSERT_EQ(
        DDS_AsyncWaitSet_suspend(aws, DDS_ASYNC_WAITSET_COMPLETION_TOKEN_USE_IMPLICIT_AND_WAIT),
        DDS_RETCODE_OK);
    // All three are triggered while nothing is dispatched, so they are waiting together on resume
    // and the comparator alone decides their order.
    for (auto &o : conds)
        DDS_GuardCondition_set_trigger_value(o.guard, 1);
    // While suspended nothing runs: the trigger values stay set.
    for (auto &o : conds)
        EXPECT_TRUE(DDS_Condition_get_trigger_value(o.guard));
    {
        std::lock_guard<std::mutex> lock(probe.mutex);
        EXPECT_TRUE(probe.seen.empty());
    }
    ASSERT_EQ(DDS_AsyncWaitSet_resume(aws, nullptr), DDS_RETCODE_OK);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(probe.mutex);
        return probe.seen.size() >= 3;
    }));
    {
        std::lock_guard<std::mutex> lock(probe.mutex);
        // Every handler resets its own guard, so there are exactly three entries and each rank
        // appears once.
        EXPECT_EQ(probe.seen, (std::vector<int>{1, 2, 3}));
    }
    EXPECT_EQ(DDS_AsyncWaitSet_delete(aws), DDS_RETCODE_OK);
    // The counter is read straight after the delete without polling, so the thread must have ended
    // before the delete returns.
    EXPECT_EQ(hooks.deleted, 1);
    for (auto &o : conds)
        DDS_GuardCondition_delete(o.guard);
}

// Its handler leaves the trigger set, as a route's does when its next period is already due.
void stillDueHandler(void *data, DDS_Condition *) {
    auto *o = static_cast<Ordered *>(data);
    std::lock_guard<std::mutex> lock(o->probe->mutex);
    o->probe->seen.push_back(o->rank);
}

// The comparator orders the conditions that wait together; one that is triggered again by the
// time its handler returns waits behind those already queued, so it cannot keep them out.
TEST(DdsAsyncWaitSet, AConditionTriggeredAgainWaitsBehindTheQueuedOnes) {
    DDS_AsyncWaitSet *aws = DDS_AsyncWaitSet_new_with_comparator(nullptr, nullptr, byRank, nullptr);
    ASSERT_NE(aws, nullptr);
    Probe probe;
    // The busy condition has the lower rank and sorts first. If the comparator were applied afresh
    // after each dispatch, rank 1 would win every time and rank 2 would never run.
    Ordered busy{&probe, 1, DDS_GuardCondition_new()};
    Ordered once{&probe, 2, DDS_GuardCondition_new()};
    DDS_ConditionHandler busyHandling = {&busy, stillDueHandler};
    DDS_ConditionHandler onceHandling = {&once, orderedHandler};
    DDS_Condition_set_handler(busy.guard, &busyHandling);
    DDS_Condition_set_handler(once.guard, &onceHandling);
    ASSERT_EQ(DDS_AsyncWaitSet_attach_condition(aws, busy.guard, nullptr), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_AsyncWaitSet_attach_condition(aws, once.guard, nullptr), DDS_RETCODE_OK);
    DDS_GuardCondition_set_trigger_value(busy.guard, 1);
    ASSERT_EQ(DDS_AsyncWaitSet_start(aws), DDS_RETCODE_OK);
    // Three entries show that the busy condition is already being dispatched over and over before
    // the other one is triggered.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(probe.mutex);
        return probe.seen.size() >= 3;
    }));
    DDS_GuardCondition_set_trigger_value(once.guard, 1);
    // Rank 2 must get its turn while the busy guard is still set. Its handler resets its guard, so
    // it is counted exactly once.
    EXPECT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(probe.mutex);
        return std::count(probe.seen.begin(), probe.seen.end(), 2) == 1;
    }));
    DDS_GuardCondition_set_trigger_value(busy.guard, 0);
    EXPECT_EQ(DDS_AsyncWaitSet_delete(aws), DDS_RETCODE_OK);
    DDS_GuardCondition_delete(busy.guard);
    DDS_GuardCondition_delete(once.guard);
}

// Shared between the listener callbacks and the test. The reader pointer is not atomic and has to
// be set before the listener is installed. The rightReader flag starts true and is only ever
// lowered, so a single call with the wrong reader is remembered.
struct ListenerProbe {
    std::atomic<int> dataAvailable{0};
    std::atomic<int> matchedCount{0};
    DDS_DataReader *reader = nullptr;
    std::atomic<bool> rightReader{true};
};

// The flag is lowered before the counter is raised, so a test that sees the call counted also sees
// its verdict on the reader.
void onDataAvailable(void *data, DDS_DataReader *r) {
    auto *p = static_cast<ListenerProbe *>(data);
    if (r != p->reader)
        p->rightReader = false;
    ++p->dataAvailable;
}
// Stores the current number of matched readers and not the number of calls, so repeated
// notifications do not add up.
void onPublicationMatched(void *data, DDS_DataWriter *,
                          const struct DDS_PublicationMatchedStatus *s) {
    static_cast<ListenerProbe *>(data)->matchedCount = s->current_count;
}

TEST(DdsListeners, DataAvailableAndPublicationMatchedReachOurListeners) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain), b(domain);
    ListenerProbe probe;
    DDS_DataWriter *w = a.writer();
    // The callbacks are given by position. The empty slots belong to events that the mask below
    // does not ask for.
    struct DDS_DataWriterListener wl = {&probe, nullptr, nullptr, nullptr, onPublicationMatched,
                                        nullptr};
    // The listener is installed before the reader exists, so the match comes afterwards and has to
    // arrive through the callback.
    ASSERT_EQ(DDS_DataWriter_set_listener(w, &wl, DDS_PUBLICATION_MATCHED_STATUS), DDS_RETCODE_OK);
    DDS_DataReader *r = b.reader();
    probe.reader = r;
    struct DDS_DataReaderListener rl = {&probe,  nullptr,         nullptr, nullptr,
                                        nullptr, onDataAvailable, nullptr, nullptr};
    ASSERT_EQ(DDS_DataReader_set_listener(r, &rl, DDS_DATA_AVAILABLE_STATUS), DDS_RETCODE_OK);
    ASSERT_TRUE(waitFor([&] { return probe.matchedCount == 1; }));
    DDS_DynamicData *d = a.sample("RED", 1, 1);
    DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL);
    DDS_DynamicData_delete(d);
    ASSERT_TRUE(waitFor([&] { return probe.dataAvailable >= 1; }));
    EXPECT_TRUE(probe.rightReader);

    // The same listener with a mask without data-available is not called for what comes next.
    ASSERT_EQ(DDS_DataReader_set_listener(r, &rl, DDS_SUBSCRIPTION_MATCHED_STATUS), DDS_RETCODE_OK);
    // Taken after the mask has changed and before the second sample is written, so any later
    // increase would come from that sample.
    const int calls = probe.dataAvailable;
    d = a.sample("BLUE", 2, 2);
    DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL);
    DDS_DynamicData_delete(d);
    // The last argument asks for a read and not a take, so samples stay in the reader and every
    // poll sees them all. RED was never taken either, so a count of 2 means that BLUE has arrived
    // too.
    ASSERT_TRUE(waitFor([&] {
        DDS_SerializedSample *samples = nullptr;
        DDS_Long count = 0;
        struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        if (DDS_DataReader_read_or_take_serialized(
                r, &samples, &count, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK)
            return false;
        DDS_DataReader_return_loan_serialized(r, samples, &infos);
        return count == 2;
    }));
    EXPECT_EQ(probe.dataAvailable, calls);
    // The probe is destroyed before the nodes, because it was declared after them. Removing the
    // listeners keeps late callbacks from reaching it while the nodes are torn down.
    DDS_DataReader_set_listener(r, nullptr, 0);
    DDS_DataWriter_set_listener(w, nullptr, 0);
}

} // namespace

namespace {

// A deleted read condition (alone, or with its reader) leaves the wait sets it was attached to:
// they stay valid, keep their other conditions and never report or dispatch it.
TEST(DdsWaitSet, DeletingAnAttachedReadConditionLeavesTheWaitSetsValid) {
    int domain = qel::testing::reserveDomainId();
    Node a(domain), b(domain);
    DDS_DataWriter *w = a.writer();
    DDS_DataReader *r = b.reader();
    // The two read conditions are alike on purpose: one is deleted by itself, the other disappears
    // with the reader.
    DDS_ReadCondition *alone = DDS_DataReader_create_readcondition(
        r, DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
    DDS_ReadCondition *withReader = DDS_DataReader_create_readcondition(
        r, DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
    DDS_GuardCondition *guard = DDS_GuardCondition_new();
    DDS_WaitSet *ws = DDS_WaitSet_new();
    DDS_AsyncWaitSet *aws = DDS_AsyncWaitSet_new(nullptr, nullptr);
    std::atomic<int> dispatched{0};
    // Only the guard gets this handler. It resets the guard that triggered it, so the wait set
    // does not keep dispatching it.
    DDS_ConditionHandler h{&dispatched, [](void *data, DDS_Condition *c) {
                               ++*static_cast<std::atomic<int> *>(data);
                               DDS_GuardCondition_set_trigger_value(c, DDS_BOOLEAN_FALSE);
                           }};
    DDS_Condition_set_handler(guard, &h);
    // Each condition is attached to both kinds of wait set, so one deletion has to be followed by
    // both.
    for (DDS_Condition *c : {alone, withReader, guard}) {
        ASSERT_EQ(DDS_WaitSet_attach_condition(ws, c), DDS_RETCODE_OK);
        ASSERT_EQ(DDS_AsyncWaitSet_attach_condition(aws, c, nullptr), DDS_RETCODE_OK);
    }
    ASSERT_EQ(DDS_AsyncWaitSet_start(aws), DDS_RETCODE_OK);
    ASSERT_TRUE(waitFor([&] { return matched(w, 1); }));

    EXPECT_EQ(DDS_DataReader_delete_readcondition(r, alone), DDS_RETCODE_OK);
    struct DDS_ConditionSeq conditions = DDS_SEQUENCE_INITIALIZER;
    ASSERT_EQ(DDS_WaitSet_get_conditions(ws, &conditions), DDS_RETCODE_OK);
    // Of the three attached conditions, the other read condition and the guard remain.
    EXPECT_EQ(DDS_ConditionSeq_get_length(&conditions), 2);

    // Data triggers the remaining read condition; the deleted one is never reported.
    DDS_DynamicData *d = a.sample("RED", 1, 1);
    DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL);
    DDS_DynamicData_delete(d);
    DDS_Duration_t longWait = {30, 0};
    ASSERT_EQ(DDS_WaitSet_wait(ws, &conditions, &longWait), DDS_RETCODE_OK);
    // The sequence held two conditions from the previous call. The wait replaces its contents with
    // the active ones only.
    ASSERT_EQ(DDS_ConditionSeq_get_length(&conditions), 1);
    EXPECT_EQ(*DDS_ConditionSeq_get_reference(&conditions, 0), withReader);

    // The reader goes with its condition; the guard still works in both wait sets.
    EXPECT_EQ(DDS_Subscriber_delete_datareader(b.subscriber, r), DDS_RETCODE_OK);
    // The sample was never taken, so the second read condition was still triggered when its reader
    // was deleted. It must be gone from the wait set all the same.
    ASSERT_EQ(DDS_WaitSet_get_conditions(ws, &conditions), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_ConditionSeq_get_length(&conditions), 1);
    EXPECT_EQ(*DDS_ConditionSeq_get_reference(&conditions, 0), guard);
    DDS_GuardCondition_set_trigger_value(guard, DDS_BOOLEAN_TRUE);
    EXPECT_TRUE(waitFor([&] { return dispatched.load() >= 1; }));

    // The running wait set goes before the guard and the counter that its handler uses.
    EXPECT_EQ(DDS_AsyncWaitSet_delete(aws), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_WaitSet_delete(ws), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_GuardCondition_delete(guard), DDS_RETCODE_OK);
    DDS_ConditionSeq_finalize(&conditions);
}

} // namespace
