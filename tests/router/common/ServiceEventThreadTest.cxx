/*
 * Checks the service event thread: posting with a delay or at once, replacing a pending event,
 * rescheduling from the callback, and finalizing while a listener is blocked. Tests post a
 * listener, wait on its condition variable until enough calls have been recorded, then stop the
 * thread and compare the records. The last test checks the time addition by itself, at its upper
 * limit. A thread must be stopped before its recorder, clock and concurrency object go away.
 */
#include "router/common/ServiceEventThread.h"

#include "BlockingEventListener.hpp"
#include "LogCapture.hpp"
#include "WaitFor.hpp"
#include "osapi/Thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Records what the listener saw; reschedules itself while `repeats` is above zero.
struct Recorder {
    QELEventGeneratorListener listener; // first: the generator hands this pointer back
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> threadNames;
    std::vector<void *> firstFields;
    int repeats = 0;

    // Runs on the event thread. Returning 1 asks for another call at the time written to newTime,
    // and returning 0 ends the event.
    static int onEvent(QELEventGeneratorListener *listener, QELNtpTime *newTime, QELNtpTime *,
                       const QELNtpTime *now, const QELNtpTime *, const QELNtpTime *,
                       const QELEventGeneratorListenerStorage *storage, REDAWorker *) {
        auto *self = reinterpret_cast<Recorder *>(listener);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->threadNames.emplace_back(QELOsapiThread_getName());
        // The value is read from the storage handed to the callback, which can be read even when
        // the event was posted with null storage.
        self->firstFields.push_back(storage->field[0]);
        self->changed.notify_all();
        if (self->repeats > 0) {
            --self->repeats;
            // The fraction counts units of 1/2^32 second, so 2^28 is 1/16 second, or 62.5 ms.
            const QELNtpTime step = {0, 1u << 28}; // about 60 ms
            ROUTERServiceEventThread_addTime(newTime, now, &step);
            return 1;
        }
        return 0;
    }

    Recorder() { listener.onEvent = &Recorder::onEvent; }

    // The count is tested under the lock before and after each wake-up, so calls made before the
    // wait began are not missed. After 10 seconds it gives up and returns false.
    bool waitForCalls(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return threadNames.size() >= count; });
    }
    size_t calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return threadNames.size();
    }
};

class ServiceEventThread : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(concurrency_ = ROUTERConcurrency_new(), nullptr);
        ASSERT_NE(clock_ = QELMonotonicClock_new(), nullptr);
    }
    void TearDown() override {
        QELMonotonicClock_delete(clock_);
        ROUTERConcurrency_delete(concurrency_);
    }

    ROUTERConcurrency *concurrency_ = nullptr;
    QELClock *clock_ = nullptr;
};

TEST_F(ServiceEventThread, EventFiresOnceOnTheNamedThread) {
    ROUTERServiceEventThread *thread =
        ROUTERServiceEventThread_new(concurrency_, clock_, 16, "qRsDisc#####Evt");
    ASSERT_NE(thread, nullptr);

    Recorder recorder;
    QELEventGeneratorListenerStorage storage = {};
    const QELNtpTime delay = {0, 858993459u}; // 200 ms
    const auto posted = std::chrono::steady_clock::now();
    ASSERT_TRUE(ROUTERServiceEventThread_postEvent(thread, &delay, &recorder.listener, &storage));
    ASSERT_TRUE(recorder.waitForCalls(1));
    // The bound is 10 ms below the delay, which leaves room for differences between the test's
    // clock and the thread's.
    EXPECT_GE(std::chrono::steady_clock::now() - posted, 190ms);

    const std::string name = recorder.threadNames[0];
    // The name keeps its length and both ends, but no # is left: the five placeholders are
    // replaced by other characters.
    EXPECT_EQ(name.size(), std::string("qRsDisc#####Evt").size());
    EXPECT_EQ(name.rfind("qRsDisc", 0), 0u);
    EXPECT_EQ(name.find('#'), std::string::npos);
    EXPECT_EQ(name.substr(name.size() - 3), "Evt");

    // After the delete no callback can run, so the count that follows is final.
    ASSERT_TRUE(ROUTERServiceEventThread_delete(thread));
    EXPECT_EQ(recorder.calls(), 1u);
}

TEST_F(ServiceEventThread, RepostWithTheSameKeyReplacesThePendingEvent) {
    ROUTERServiceEventThread thread = {};
    ASSERT_TRUE(
        ROUTERServiceEventThread_initialize(&thread, concurrency_, clock_, 16, "qRsFilterTr"));
    // Initializing a thread that is already initialized succeeds, as does finalizing it twice
    // further down.
    ASSERT_TRUE(ROUTERServiceEventThread_initialize(&thread, concurrency_, clock_, 16, "ignored"));

    Recorder recorder;
    int first = 1;
    int second = 2;
    QELEventGeneratorListenerStorage storage = {};
    storage.field[0] = &first;
    const QELNtpTime later = {1, 0};
    ASSERT_TRUE(ROUTERServiceEventThread_postEvent(&thread, &later, &recorder.listener, &storage));
    // Changing the storage here does not alter the first post, which later still delivers the
    // first pointer, so each post keeps its own copy.
    storage.field[0] = &second;
    ASSERT_TRUE(ROUTERServiceEventThread_postEvent(&thread, &later, &recorder.listener, &storage));
    // Same first 16 bytes as the second post: replaces it and fires now.
    ASSERT_TRUE(ROUTERServiceEventThread_postImmediateEvent(&thread, &recorder.listener, &storage));

    // Three posts give two calls, because the immediate post takes the place of the second. The
    // call with the second pointer therefore comes first, and the first post follows when its one
    // second has passed.
    ASSERT_TRUE(recorder.waitForCalls(2));
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        EXPECT_EQ(recorder.firstFields[0], &second);
        EXPECT_EQ(recorder.firstFields[1], &first);
    }
    ASSERT_TRUE(ROUTERServiceEventThread_finalize(&thread));
    ASSERT_TRUE(ROUTERServiceEventThread_finalize(&thread));
    EXPECT_EQ(thread._init, ROUTER_SERVICE_EVENT_THREAD_FINALIZED);
    EXPECT_EQ(recorder.calls(), 2u);
}

TEST_F(ServiceEventThread, CallbackReschedulesItsEvent) {
    ROUTERServiceEventThread *thread =
        ROUTERServiceEventThread_new(concurrency_, clock_, 16, "qRsMoSta####Evt");
    ASSERT_NE(thread, nullptr);
    Recorder recorder;
    // With 2 repeats there are three calls: the first leaves 1 and asks again, the second leaves 0
    // and asks again, and the third ends the event.
    recorder.repeats = 2;
    ASSERT_TRUE(ROUTERServiceEventThread_postImmediateEvent(thread, &recorder.listener, nullptr));
    ASSERT_TRUE(recorder.waitForCalls(3));
    ASSERT_TRUE(ROUTERServiceEventThread_delete(thread));
    EXPECT_EQ(recorder.calls(), 3u);
}

using Blocking = qel::testing::BlockingEventListener;

// A thread whose listener does not return does not hang the finalize: it fails, logged as the
// engine names the wait, keeps the thread, and a finalize after the listener returned succeeds.
TEST_F(ServiceEventThread, AFinalizeDoesNotWaitForeverForABlockedListener) {
    ROUTERServiceEventThread thread = {};
    ASSERT_TRUE(
        ROUTERServiceEventThread_initialize(&thread, concurrency_, clock_, 16, "qRsFilterTr"));
    thread._thread._stopWait = {0, 0x33333333u}; // 200 ms instead of the full bound
    Blocking blocking;
    ASSERT_TRUE(ROUTERServiceEventThread_postImmediateEvent(&thread, &blocking.listener, nullptr));
    // The finalize must meet a listener that is already running; one still pending would not block
    // the thread.
    ASSERT_TRUE(blocking.waitUntilRunning());
    {
        qel::testing::LogCapture log;
        // The failed finalize leaves the state as initialized, which is what allows the later
        // retry.
        EXPECT_FALSE(ROUTERServiceEventThread_finalize(&thread));
        EXPECT_TRUE(log.contains("Failed to lock binary semaphore")) << log.text();
        EXPECT_EQ(thread._init, ROUTER_SERVICE_EVENT_THREAD_INITIALIZED);
    }
    blocking.release();
    // Each try waits only the shortened 200 ms, so it is repeated for up to 60 seconds until the
    // released listener has returned.
    EXPECT_TRUE(qel::testing::waitFor(
        [&] {
            qel::testing::LogCapture quiet; // a wait that still times out on a slow machine
            return ROUTERServiceEventThread_finalize(&thread) == 1;
        },
        60s));
    EXPECT_EQ(thread._init, ROUTER_SERVICE_EVENT_THREAD_FINALIZED);
}

// The sum is held at 4294967295 seconds, the largest 32-bit value, which also stands for infinite.
TEST(ServiceEventThreadTime, FiringTimeSaturates) {
    struct Case {
        QELNtpTime now;
        QELNtpTime delta;
        QELNtpTime expected;
    };
    const uint32_t nine = 3865470566u; // 0.9 s
    const uint32_t two = 858993459u;   // 0.2 s
    // In the first case 0.9 s and 0.2 s make 1.1 s: the fraction wraps to about 0.1 s and the
    // seconds go from 10 to 11. In the last case the seconds reach the limit by themselves,
    // 4294967294 + 1, and the two 0.9 s fractions would carry past it, so the fraction is set to
    // its largest value instead.
    const Case cases[] = {
        {{10, nine}, {0, two}, {11, static_cast<uint32_t>(uint64_t(nine) + two - (1ull << 32))}},
        {{10, 0}, {4294967295LL, 123}, {4294967295LL, 123}},            // infinite delay as given
        {{4294967295LL, 5}, {1, 0}, {4294967295LL, 0xFFFFFFFFu}},       // infinite now
        {{4294967294LL, 0}, {4294967294LL, 0}, {4294967295LL, 0}},      // clamped seconds
        {{4294967294LL, nine}, {1, nine}, {4294967295LL, 0xFFFFFFFFu}}, // no carry past the clamp
    };
    for (const Case &c : cases) {
        QELNtpTime out;
        ROUTERServiceEventThread_addTime(&out, &c.now, &c.delta);
        EXPECT_EQ(out.sec, c.expected.sec);
        EXPECT_EQ(out.frac, c.expected.frac);
    }
}

} // namespace
