// The filter tracker's batching and dispatch, with recording output operations and a clock the
// test moves.
#include "router/common/Concurrency.h"
#include "router/config/CfgFileAbstractRoute.h"
#include "router/ddsAdapter/DdsStreamWriter.h"
#include "router/ddsAdapter/FilterPropagation.h"
#include "router/ddsAdapter/SubscriptionFilterTracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Clock the tracker reads in place of real time, so that delays expire when a test says so. nanos
// is atomic because the test advances it while the tracker's thread may be reading. It starts at
// one second.
struct FakeClock {
    QELClock base; // first: the clock's address is the record's
    std::atomic<int64_t> nanos{1'000'000'000};
    static int getTime(QELClock *clock, QELNtpTime *now) {
        auto *self = reinterpret_cast<FakeClock *>(clock);
        int64_t n = self->nanos.load();
        QELNtpTime_packFromNanosec(now, n / 1'000'000'000, n % 1'000'000'000);
        return 1;
    }
    FakeClock() { base.getTime = getTime; }
    void advance(std::chrono::milliseconds by) { nanos += by.count() * 1'000'000; }
};

// What the dispatches did, in order.
struct Call {
    // what names the operation; the fields it does not use keep their defaults, so handles is
    // nonzero only for a join and output is null for "input left".
    std::string what;
    ROUTERDdsStreamWriter *output;
    int handles = 0;
    ROUTERDdsStreamReader *input = nullptr;
};

// gMutex guards gCalls and gBlocked. gChanged serves both directions, a new call for the test and
// the end of blocking for the tracker's thread, hence notify_all on each change.
std::mutex gMutex;
std::condition_variable gChanged;
std::vector<Call> gCalls;
bool gBlocked = false;
// What the join operation reports as changed; 0 plays a match that leaves the output's filter as
// it was.
int gChangeFilter = 1;

// Runs on the tracker's thread, inside an operation. The call is stored before the wait, so a test
// that sees it knows the thread is held here; the wait gives up gMutex, so calls() still works
// meanwhile.
void record(Call call) {
    std::unique_lock<std::mutex> lock(gMutex);
    gCalls.push_back(call);
    gChanged.notify_all();
    gChanged.wait(lock, [] { return !gBlocked; });
}

const ROUTERFilterTrackerOutputOperations kRecordingOperations = {
    [](ROUTERDdsStreamWriter *output) {
        record({"recompute", output});
        return 1;
    },
    [](ROUTERDdsStreamWriter *output, int *changed, const DDS_InstanceHandle_t *, int count) {
        record({"join", output, count});
        *changed = gChangeFilter;
        return 1;
    },
    [](ROUTERDdsStreamWriter *output) {
        record({"provide all", output});
        return 1;
    },
    [](ROUTERDdsStreamWriter *output, ROUTERDdsStreamReader *input) {
        record({"provide one", output, 0, input});
        return 1;
    },
    nullptr,
    [](ROUTERDdsStreamReader *input) { record({"input left", nullptr, 0, input}); },
};

// A valid handle whose key starts with the byte n, so different values of n from 0 to 255 give
// different handles.
DDS_InstanceHandle_t handle(int n) {
    DDS_InstanceHandle_t h = DDS_HANDLE_NIL;
    h.keyHash.value[0] = static_cast<DDS_Octet>(n);
    h.keyHash.length = 16;
    h.isValid = 1;
    return h;
}

// Runs a real tracker and its thread against the fake clock and recording operations. A test
// creates outputs, posts indications, uses barrier() or waitForCalls() to let the thread catch up,
// then reads calls().
class FilterTracker : public ::testing::Test {
  protected:
    void SetUp() override {
        gCalls.clear();
        gBlocked = false;
        gChangeFilter = 1;
        concurrency_ = ROUTERConcurrency_new();
        ASSERT_NE(nullptr, concurrency_);
        ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_initializeWithClock(
                         &tracker_, &clock_.base, concurrency_, &kRecordingOperations));
        ASSERT_EQ(1, ROUTERDdsFilterPropagation_initialize(&propagation_, &tracker_, concurrency_,
                                                           nullptr));
    }
    void TearDown() override {
        {
            // A test that stopped early may have left the tracker's thread waiting in record(); it
            // has to be let go before the tracker is finalized.
            std::lock_guard<std::mutex> lock(gMutex);
            gBlocked = false;
            gChanged.notify_all();
        }
        ROUTERDdsSubscriptionFilterTracker_finalize(&tracker_);
        // Event infos go after the tracker they were registered with, and before propagation_,
        // whose area they were given.
        for (auto &output : outputs_) {
            ROUTERFilterTrackerEventInfo_delete(output->_filterTrackerEventInfo);
        }
        ROUTERDdsFilterPropagation_finalize(&propagation_);
        ROUTERConcurrency_deleteWorker(concurrency_);
        ROUTERConcurrency_delete(concurrency_);
    }

    // Registers an output that batches by count and delay. A count of DDS_LENGTH_UNLIMITED leaves
    // just the delay, an infinite delay just the count, and a count of 1 posts each indication at
    // once.
    ROUTERDdsStreamWriter *output(DDS_Long count, DDS_Duration_t delay) {
        auto cfg = std::make_unique<ROUTERCfgFileFilterPropagation>();
        cfg->enabled = DDS_BOOLEAN_TRUE;
        cfg->maxEventCount = count;
        cfg->maxEventDelay = delay;
        auto writer = std::make_unique<ROUTERDdsStreamWriter>();
        writer->_filterTrackerEventInfo =
            ROUTERFilterTrackerEventInfo_new(cfg.get(), propagation_._area);
        EXPECT_EQ(1, ROUTERDdsSubscriptionFilterTracker_registerOutput(
                         &tracker_, writer.get(), writer->_filterTrackerEventInfo));
        // The tracker and the event info received raw pointers, so the fixture keeps both objects
        // to the end; unique_ptr keeps their addresses when the vectors grow.
        settings_.push_back(std::move(cfg));
        outputs_.push_back(std::move(writer));
        return outputs_.back().get();
    }

    // Returns once every event posted for immediate dispatch before it was dispatched.
    void barrier() {
        // Set before posting, because the tracker's thread clears it on dispatch: set afterwards,
        // it could stay 1 and the wait would not end. Delayed events are not flushed by this.
        propagation_._hasPendingDisableEvent = 1;
        ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postSynchronizationEvent(
                         &tracker_, &propagation_._hasPendingDisableEvent, nullptr, nullptr,
                         nullptr));
        ASSERT_EQ(1, ROUTERDdsFilterPropagation_waitForSynchronization(&propagation_));
    }

    std::vector<Call> calls() {
        std::lock_guard<std::mutex> lock(gMutex);
        return gCalls;
    }

    // The wait ends at n or more calls, so a test that needs an exact number runs barrier() and
    // checks the size as well. The 30 real seconds only bound a failing run.
    bool waitForCalls(size_t n) {
        std::unique_lock<std::mutex> lock(gMutex);
        return gChanged.wait_for(lock, std::chrono::seconds(30), [n] { return gCalls.size() >= n; });
    }

    // Holds the tracker's thread inside a dispatch of a helper output until release().
    void holdTrackerThread() {
        {
            // gBlocked must be set before the post, or the dispatch could run through unheld.
            std::lock_guard<std::mutex> lock(gMutex);
            gBlocked = true;
        }
        ROUTERDdsStreamWriter *holder = output(1, DDS_DURATION_INFINITE);
        ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postSubscriptionChangeEvent(&tracker_,
                                                                                    holder));
        // Counts from an empty record, so call this before anything else is dispatched. Once
        // released, the helper adds a second call, "provide all", which is why tests look for
        // their own calls from index 2.
        ASSERT_TRUE(waitForCalls(1));
    }
    // Lets the thread go on without waiting for it; follow with barrier() before reading calls().
    void release() {
        std::lock_guard<std::mutex> lock(gMutex);
        gBlocked = false;
        gChanged.notify_all();
    }

    FakeClock clock_;
    ROUTERConcurrency *concurrency_ = nullptr;
    ROUTERDdsSubscriptionFilterTracker tracker_{};
    ROUTERDdsFilterPropagation propagation_{};
    std::vector<std::unique_ptr<ROUTERCfgFileFilterPropagation>> settings_;
    std::vector<std::unique_ptr<ROUTERDdsStreamWriter>> outputs_;
};

// With a count of 1 each match is posted at once, but the three pile up behind the held thread and
// merge into one join with three handles.
TEST_F(FilterTracker, DefaultsJoinMatchesThatArriveBeforeTheDispatch) {
    ROUTERDdsStreamWriter *out = output(1, DDS_DURATION_INFINITE);
    holdTrackerThread();
    for (int i = 0; i < 3; ++i) {
        DDS_InstanceHandle_t h = handle(i);
        ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postMatchedSubscriptionEvent(&tracker_, out,
                                                                                     &h));
    }
    release();
    barrier();
    std::vector<Call> seen = calls();
    ASSERT_EQ(4u, seen.size()); // the helper's recomputation, then one join and its provision
    EXPECT_EQ("join", seen[2].what);
    EXPECT_EQ(3, seen[2].handles);
    EXPECT_EQ("provide all", seen[3].what);
}

TEST_F(FilterTracker, CountOfThreePostsOnTheThirdIndication) {
    ROUTERDdsStreamWriter *out = output(3, DDS_DURATION_INFINITE);
    for (int i = 0; i < 2; ++i) {
        DDS_InstanceHandle_t h = handle(i);
        ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postMatchedSubscriptionEvent(&tracker_, out,
                                                                                     &h));
    }
    barrier();
    // Two of three indications: the barrier has passed, so an event posted for them would show
    // here.
    EXPECT_TRUE(calls().empty());
    DDS_InstanceHandle_t h = handle(2);
    ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postMatchedSubscriptionEvent(&tracker_, out, &h));
    barrier();
    std::vector<Call> seen = calls();
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(3, seen[0].handles);
}

TEST_F(FilterTracker, DelayOfOneSecondFollowsTheClock) {
    // The first match arrives at 1.0 s on the clock and sets the due time to 2.0 s. The second, at
    // 1.6 s, joins the batch without moving it.
    ROUTERDdsStreamWriter *out = output(DDS_LENGTH_UNLIMITED, DDS_Duration_t{1, 0});
    DDS_InstanceHandle_t first = handle(1);
    ASSERT_EQ(1,
              ROUTERDdsSubscriptionFilterTracker_postMatchedSubscriptionEvent(&tracker_, out, &first));
    clock_.advance(std::chrono::milliseconds(600));
    DDS_InstanceHandle_t second = handle(2);
    ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postMatchedSubscriptionEvent(&tracker_, out,
                                                                                 &second));
    // Real time passes beyond the delay; the clock has not reached it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    barrier();
    EXPECT_TRUE(calls().empty());
    // 1.6 s plus 0.4 s is exactly 2.0 s, the due time. Had the second match restarted the delay,
    // nothing would come before 2.6 s and the wait would run out.
    clock_.advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(waitForCalls(2));
    std::vector<Call> seen = calls();
    EXPECT_EQ("join", seen[0].what);
    EXPECT_EQ(2, seen[0].handles);
}

TEST_F(FilterTracker, DelayAndCountWhicheverComesFirst) {
    ROUTERDdsStreamWriter *out = output(2, DDS_Duration_t{1, 0});
    for (int i = 0; i < 2; ++i) {
        DDS_InstanceHandle_t h = handle(i);
        ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postMatchedSubscriptionEvent(&tracker_, out,
                                                                                     &h));
    }
    barrier();
    ASSERT_EQ(2u, calls().size());
    EXPECT_EQ(2, calls()[0].handles);
    // The delayed event of the first indication was replaced: nothing more comes.
    clock_.advance(std::chrono::milliseconds(1500));
    barrier();
    EXPECT_EQ(2u, calls().size());
}

TEST_F(FilterTracker, FilterChangeAbsorbsMatches) {
    ROUTERDdsStreamWriter *out = output(1, DDS_DURATION_INFINITE);
    holdTrackerThread();
    DDS_InstanceHandle_t h = handle(1);
    ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postMatchedSubscriptionEvent(&tracker_, out, &h));
    // The match is still pending when the change arrives. A recomputation covers the new reader
    // too, so the merged event makes no join call.
    ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postSubscriptionChangeEvent(&tracker_, out));
    release();
    barrier();
    std::vector<Call> seen = calls();
    ASSERT_EQ(4u, seen.size());
    EXPECT_EQ("recompute", seen[2].what);
    EXPECT_EQ(out, seen[2].output);
    EXPECT_EQ("provide all", seen[3].what);
}

// Every input that asked within one batch gets its filter.
TEST_F(FilterTracker, EveryRequestingInputIsServed) {
    ROUTERDdsStreamWriter *out = output(1, DDS_DURATION_INFINITE);
    // Made-up addresses serve as identities; the recording operations store them and must not
    // dereference them.
    auto *first = reinterpret_cast<ROUTERDdsStreamReader *>(0x1000);
    auto *second = reinterpret_cast<ROUTERDdsStreamReader *>(0x2000);
    holdTrackerThread();
    ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postPeerStreamReaderFilterRequestEvent(
                     &tracker_, out, first));
    ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postPeerStreamReaderFilterRequestEvent(
                     &tracker_, out, second));
    release();
    barrier();
    std::vector<Call> seen = calls();
    // The helper's two calls, then one provision for each input in the order they asked; the
    // second request must not overwrite the first.
    ASSERT_EQ(4u, seen.size());
    EXPECT_EQ("provide one", seen[2].what);
    EXPECT_EQ(first, seen[2].input);
    EXPECT_EQ("provide one", seen[3].what);
    EXPECT_EQ(second, seen[3].input);
}

// A request merged into a match batch whose filters did not change is still served.
TEST_F(FilterTracker, RequestInAnUnchangedMatchBatchIsServed) {
    ROUTERDdsStreamWriter *out = output(1, DDS_DURATION_INFINITE);
    auto *input = reinterpret_cast<ROUTERDdsStreamReader *>(0x1000);
    // Without a filter change the join is not followed by "provide all", so the request has to be
    // served by its own "provide one".
    gChangeFilter = 0;
    holdTrackerThread();
    DDS_InstanceHandle_t h = handle(1);
    ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postPeerStreamReaderFilterRequestEvent(
                     &tracker_, out, input));
    ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postMatchedSubscriptionEvent(&tracker_, out, &h));
    release();
    barrier();
    std::vector<Call> seen = calls();
    ASSERT_EQ(4u, seen.size());
    EXPECT_EQ("join", seen[2].what);
    EXPECT_EQ("provide one", seen[3].what);
}

// An output leaving propagation: its delayed event never comes, later indications are refused.
TEST_F(FilterTracker, NothingIsDispatchedForAnOutputThatLeft) {
    // The match posted here would be due at 2.0 s; the synchronization that names out and its
    // event info withdraws it first.
    ROUTERDdsStreamWriter *out = output(DDS_LENGTH_UNLIMITED, DDS_Duration_t{1, 0});
    DDS_InstanceHandle_t h = handle(1);
    ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postMatchedSubscriptionEvent(&tracker_, out, &h));
    propagation_._hasPendingDisableEvent = 1;
    ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postSynchronizationEvent(
                     &tracker_, &propagation_._hasPendingDisableEvent, out,
                     out->_filterTrackerEventInfo, nullptr));
    ASSERT_EQ(1, ROUTERDdsFilterPropagation_waitForSynchronization(&propagation_));
    // The post still returns 1; that it came to nothing shows in the absence of calls for out.
    ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postSubscriptionChangeEvent(&tracker_, out));
    clock_.advance(std::chrono::milliseconds(2000));
    // Another output's delayed event, due at the same time, shows the thread went past it.
    ROUTERDdsStreamWriter *other = output(DDS_LENGTH_UNLIMITED, DDS_Duration_t{0, 1});
    ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postSubscriptionChangeEvent(&tracker_, other));
    clock_.advance(std::chrono::milliseconds(10));
    ASSERT_TRUE(waitForCalls(2));
    barrier();
    for (const Call &call : calls()) {
        EXPECT_EQ(other, call.output) << call.what;
    }
}

// A pending request of an input that left propagation never reaches it.
TEST_F(FilterTracker, RequestOfAnInputThatLeftIsDropped) {
    ROUTERDdsStreamWriter *out = output(DDS_LENGTH_UNLIMITED, DDS_Duration_t{1, 0});
    auto *input = reinterpret_cast<ROUTERDdsStreamReader *>(0x1000);
    ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postPeerStreamReaderFilterRequestEvent(
                     &tracker_, out, input));
    propagation_._hasPendingDisableEvent = 1;
    ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postSynchronizationEvent(
                     &tracker_, &propagation_._hasPendingDisableEvent, nullptr, nullptr, input));
    ASSERT_EQ(1, ROUTERDdsFilterPropagation_waitForSynchronization(&propagation_));
    clock_.advance(std::chrono::milliseconds(1500));
    ROUTERDdsStreamWriter *other = output(1, DDS_DURATION_INFINITE);
    ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postSubscriptionChangeEvent(&tracker_, other));
    // The leaving input's own "input left" may be one of the two, so the barrier is what makes
    // sure other's dispatch is complete.
    ASSERT_TRUE(waitForCalls(2));
    barrier();
    for (const Call &call : calls()) {
        EXPECT_NE("provide one", call.what);
    }
}

// Two inputs leave while the tracker is busy: each one's synchronization is dispatched (a later
// one never replaces an earlier one still pending), and no request of either is served.
TEST_F(FilterTracker, EveryLeavingInputIsSynchronized) {
    // Both requests wait until 2.0 s on the clock, so the inputs leave before either is due.
    ROUTERDdsStreamWriter *out = output(DDS_LENGTH_UNLIMITED, DDS_Duration_t{1, 0});
    auto *first = reinterpret_cast<ROUTERDdsStreamReader *>(0x1000);
    auto *second = reinterpret_cast<ROUTERDdsStreamReader *>(0x2000);
    for (ROUTERDdsStreamReader *input : {first, second}) {
        ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postPeerStreamReaderFilterRequestEvent(
                         &tracker_, out, input));
    }
    holdTrackerThread();
    for (ROUTERDdsStreamReader *input : {first, second}) {
        ASSERT_EQ(1, ROUTERDdsSubscriptionFilterTracker_postSynchronizationEvent(
                         &tracker_, &propagation_._hasPendingDisableEvent, nullptr, nullptr,
                         input));
    }
    release();
    barrier();
    clock_.advance(std::chrono::milliseconds(1500));
    barrier();
    std::set<ROUTERDdsStreamReader *> left;
    for (const Call &call : calls()) {
        EXPECT_NE("provide one", call.what);
        if (call.what == "input left") {
            left.insert(call.input);
        }
    }
    EXPECT_EQ((std::set<ROUTERDdsStreamReader *>{first, second}), left);
}

TEST_F(FilterTracker, BadIndicationsAreRefused) {
    ROUTERDdsStreamWriter *out = output(1, DDS_DURATION_INFINITE);
    EXPECT_EQ(0, ROUTERDdsSubscriptionFilterTracker_postMatchedSubscriptionEvent(&tracker_, out,
                                                                                 nullptr));
    EXPECT_EQ(0, ROUTERDdsSubscriptionFilterTracker_postSubscriptionChangeEvent(&tracker_, nullptr));
    EXPECT_EQ(0, ROUTERDdsSubscriptionFilterTracker_postPeerStreamReaderFilterRequestEvent(
                     &tracker_, out, nullptr));
    // out posts at a count of 1, so had an indication with a null argument been accepted for it,
    // the barrier would bring it to light.
    barrier();
    EXPECT_TRUE(calls().empty());
}

} // namespace
