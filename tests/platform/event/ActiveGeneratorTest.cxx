// The active event generator: named thread, timing, replacement, re-arming and shutdown.
#include "event/ActiveGenerator.h"

#include "osapi/Clock.h"
#include "osapi/Thread.h"
#include "reda/Worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs one generator per test through a fixture that owns the worker factory, clock, smart timer
// and generator. A test posts events for a TestListener; the generator's thread calls the
// fixture's static callbacks, which record what they saw under one mutex and signal one condition
// variable, and the test thread waits on that before it checks. That an event did not fire, or did
// not fire twice, is shown by a sentinel event posted for a later time. The 60 seconds bound a
// wait that would otherwise hang; a wait ends as soon as its condition holds.
constexpr auto kDeadline = std::chrono::seconds(60);

// Holds copies of the time, clock and storage arguments, so a test can check them after the
// callback has returned. `now` is what the generator passed in, while clockAtCall is read by the
// callback itself.
struct Firing {
    QELEventGeneratorListener *listener;
    QELNtpTime now;
    QELNtpTime time;
    QELEventGeneratorListenerStorage storage;
    QELNtpTime clockAtCall;
    std::string threadName;
    std::thread::id threadId;
    REDAWorker *worker;
};

// A listener whose behaviour a test sets; every call is recorded by the fixture.
struct TestListener {
    QELEventGeneratorListener base; // first: the generator hands this back
    struct GeneratorTest *fixture;
    // May be left empty: the event is then recorded and not rescheduled.
    std::function<int(QELNtpTime *newTime, const QELNtpTime *time)> onEvent;
};

struct GeneratorTest : public ::testing::Test {
    void SetUp() override {
        factory = REDAWorkerFactory_new(2);
        ASSERT_NE(factory, nullptr);
        clock = QELMonotonicClock_new();
        ASSERT_NE(clock, nullptr);
        timer = QELEventSmartTimer_new();
        ASSERT_NE(timer, nullptr);
        // `this` comes back as the callbacks' param. They run on the generator's thread, possibly
        // before SetUp has returned, so what they write is guarded by the mutex.
        QELEventActiveGeneratorListener callbacks{&GeneratorTest::onStarted,
                                                  &GeneratorTest::onStopped, this};
        // Each # stands for one digit of a counter, so the thread gets a name such as tEvt07Gen.
        generator = QELEventActiveGenerator_new("tEvt##Gen", factory, clock, timer, &callbacks);
        ASSERT_NE(generator, nullptr);
    }

    // The generator goes first because it was built on the other three objects. It is null when a
    // test has already deleted it or SetUp stopped early.
    void TearDown() override {
        if (generator != nullptr) {
            EXPECT_EQ(QELEventActiveGenerator_delete(generator), 1);
        }
        QELEventSmartTimer_delete(timer);
        QELMonotonicClock_delete(clock);
        REDAWorkerFactory_delete(factory);
    }

    static void onStarted(void *param, REDAWorker *worker) {
        GeneratorTest *self = static_cast<GeneratorTest *>(param);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->started = true;
        self->startedThreadName = QELOsapiThread_getName();
        self->startedThreadId = std::this_thread::get_id();
        // A missing worker is recorded as an empty name, which the comparison with a real worker's
        // name would then expose.
        self->startedWorkerName = worker != nullptr ? REDAWorker_getName(worker) : "";
        self->changed.notify_all();
    }

    static void onStopped(void *param, REDAWorker *worker) {
        GeneratorTest *self = static_cast<GeneratorTest *>(param);
        // Deleting from the generator's own thread would wait for itself: refused.
        const int deleteResult =
            self->deleteOnStop ? QELEventActiveGenerator_delete(self->generator) : -1;
        std::lock_guard<std::mutex> lock(self->mutex);
        // Set under the same lock as the fields below, so a waiter that sees `stopped` also sees
        // the delete result, thread id and worker.
        self->stopped = true;
        self->deleteFromOwnThread = deleteResult;
        self->stoppedThreadId = std::this_thread::get_id();
        self->stoppedWorker = worker;
        self->changed.notify_all();
    }

    static int onEvent(QELEventGeneratorListener *listener, QELNtpTime *newTime,
                       QELNtpTime * /*newSnooze*/, const QELNtpTime *now, const QELNtpTime *time,
                       const QELNtpTime * /*snooze*/,
                       const QELEventGeneratorListenerStorage *storage, REDAWorker *worker) {
        TestListener *self = reinterpret_cast<TestListener *>(listener);
        Firing firing{listener,
                      *now,
                      *time,
                      *storage,
                      {},
                      QELOsapiThread_getName(),
                      std::this_thread::get_id(),
                      worker};
        self->fixture->clock->getTime(self->fixture->clock, &firing.clockAtCall);
        // Runs without the mutex, so the listener's function may post events itself. The firing is
        // stored after it returns: a test that sees the record knows the function has finished.
        const int again = self->onEvent ? self->onEvent(newTime, time) : 0;
        std::lock_guard<std::mutex> lock(self->fixture->mutex);
        self->fixture->firings.push_back(firing);
        self->fixture->changed.notify_all();
        // Nonzero asks the generator to fire the event again at the time left in newTime; 0 ends
        // it.
        return again;
    }

    // The listener must stay at one address while an event for it is pending, since the generator
    // hands that pointer back and firingsOf compares by it.
    TestListener makeListener() { return TestListener{{&GeneratorTest::onEvent}, this, {}}; }

    // Gives an absolute time on the generator's own clock, counted from this call. For 600000 the
    // delta is 600 s and 0 ms; for 200 it is 0 s and 200 ms.
    QELNtpTime inMillis(int64_t millis) {
        QELNtpTime now;
        QELNtpTime delta;
        QELNtpTime time;
        EXPECT_EQ(clock->getTime(clock, &now), 1);
        QELNtpTime_packFromMillisec(&delta, millis / 1000, millis % 1000);
        QELNtpTime_add(&time, &now, &delta);
        return time;
    }

    // The condition is evaluated with the mutex held, so it must read the members directly;
    // calling firingsOf from it would lock the same mutex twice. The result is false if the
    // condition still fails at the deadline.
    bool waitFor(const std::function<bool()> &condition) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kDeadline, condition);
    }

    // Returns a copy in the order of recording, so the caller can go through it without the lock.
    // The caller must not already hold the mutex.
    std::vector<Firing> firingsOf(const TestListener &listener) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Firing> result;
        for (const Firing &firing : firings) {
            if (firing.listener == &listener.base) {
                result.push_back(firing);
            }
        }
        return result;
    }

    // Posts an event after every other one and waits for it: whatever fires before it has fired.
    void drainUntil(const QELNtpTime &time) {
        // The proof holds for events due before `time`, so callers pass a time later than those
        // they want settled. The sentinel has no function of its own and thus fires once.
        TestListener sentinel = makeListener();
        ASSERT_EQ(QELEventActiveGenerator_postEvent(generator, &time, nullptr, &sentinel.base,
                                                    nullptr, 0, nullptr),
                  1);
        ASSERT_TRUE(waitFor([&] {
            for (const Firing &firing : firings) {
                if (firing.listener == &sentinel.base) {
                    return true;
                }
            }
            return false;
        }));
    }

    REDAWorkerFactory *factory = nullptr;
    QELClock *clock = nullptr;
    QELEventSmartTimer *timer = nullptr;
    QELEventActiveGenerator *generator = nullptr;

    // Guards the results that the generator's thread writes and the test thread reads. Posts,
    // shutdown and delete are called without it.
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    std::string startedThreadName;
    std::string startedWorkerName;
    std::thread::id startedThreadId;
    bool stopped = false;
    bool deleteOnStop = false;
    int deleteFromOwnThread = -1;
    std::thread::id stoppedThreadId;
    REDAWorker *stoppedWorker = nullptr;
    std::vector<Firing> firings;
};

// The numbers serve as markers and are not dereferenced. With 8-byte pointers the first 16 bytes
// are fields 0 and 1, so a key length of 16 makes a and b the key and leaves c as payload.
QELEventGeneratorListenerStorage storageOf(uintptr_t a, uintptr_t b, uintptr_t c) {
    QELEventGeneratorListenerStorage storage{};
    storage.field[0] = reinterpret_cast<void *>(a);
    storage.field[1] = reinterpret_cast<void *>(b);
    storage.field[2] = reinterpret_cast<void *>(c);
    return storage;
}

TEST_F(GeneratorTest, EventFiresOnceAtItsTimeOnTheNamedThread) {
    TestListener listener = makeListener();
    const QELNtpTime time = inMillis(200);
    const QELEventGeneratorListenerStorage storage = storageOf(1, 2, 3);
    ASSERT_EQ(QELEventActiveGenerator_postEvent(generator, &time, nullptr, &listener.base, &storage,
                                                16, nullptr),
              1);
    ASSERT_TRUE(waitFor([&] { return !firings.empty(); }));
    // Counted from after the first firing, this leaves about 300 ms in which a wrong second firing
    // would be recorded and make the size below 2.
    drainUntil(inMillis(300));

    const std::vector<Firing> fired = firingsOf(listener);
    ASSERT_EQ(fired.size(), 1u);
    const Firing &firing = fired[0];
    EXPECT_EQ(QELNtpTime_compare(&firing.time, &time), 0);
    EXPECT_GE(QELNtpTime_compare(&firing.clockAtCall, &time), 0) << "fired early";
    EXPECT_GE(QELNtpTime_compare(&firing.now, &time), 0);
    // Field 2 lies behind the 16 key bytes, so this shows that the payload travels with the event
    // and not just the part that is compared.
    EXPECT_EQ(firing.storage.field[2], storage.field[2]);

    // The thread's name is the prefix with its counters filled; onStarted ran on it first.
    EXPECT_TRUE(std::regex_match(firing.threadName, std::regex("tEvt[0-9]{2}Gen")))
        << firing.threadName;
    // Taken after firingsOf, which locks the same mutex, and needed because the started fields
    // were written on the other thread.
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(started);
    EXPECT_EQ(startedThreadId, firing.threadId);
    EXPECT_EQ(startedThreadName, firing.threadName);
    ASSERT_NE(firing.worker, nullptr);
    EXPECT_EQ(startedWorkerName, REDAWorker_getName(firing.worker));
}

TEST_F(GeneratorTest, RepostWithTheSameKeyReplacesThePendingEvent) {
    TestListener listener = makeListener();
    TestListener otherListener = makeListener();

    // Same key (first 16 bytes), later time and other payload: one event, the second one.
    QELNtpTime first = inMillis(200);
    QELNtpTime second = inMillis(400);
    QELEventGeneratorListenerStorage storage = storageOf(7, 8, 100);
    ASSERT_EQ(QELEventActiveGenerator_postEvent(generator, &first, nullptr, &listener.base,
                                                &storage, 16, nullptr),
              1);
    // Key (7, 8) again with payload 200: this post must displace payload 100 and move the event
    // from 200 ms to 400 ms.
    storage = storageOf(7, 8, 200);
    ASSERT_EQ(QELEventActiveGenerator_postEvent(generator, &second, nullptr, &listener.base,
                                                &storage, 16, nullptr),
              1);
    // Same key moved from far away to sooner.
    QELNtpTime far = inMillis(600000);
    QELNtpTime soon = inMillis(300);
    QELEventGeneratorListenerStorage moved = storageOf(9, 9, 1);
    ASSERT_EQ(QELEventActiveGenerator_postEvent(generator, &far, nullptr, &listener.base, &moved,
                                                16, nullptr),
              1);
    moved.field[2] = reinterpret_cast<void *>(2);
    ASSERT_EQ(QELEventActiveGenerator_postEvent(generator, &soon, nullptr, &listener.base, &moved,
                                                16, nullptr),
              1);
    // A different key, or the same storage with another listener, is another event.
    QELEventGeneratorListenerStorage otherKey = storageOf(7, 9, 300);
    ASSERT_EQ(QELEventActiveGenerator_postEvent(generator, &first, nullptr, &listener.base,
                                                &otherKey, 16, nullptr),
              1);
    ASSERT_EQ(QELEventActiveGenerator_postEvent(generator, &first, nullptr, &otherListener.base,
                                                &storage, 16, nullptr),
              1);
    // Without bytes to compare nothing is replaced.
    ASSERT_EQ(QELEventActiveGenerator_postEvent(generator, &first, nullptr, &otherListener.base,
                                                &storage, 0, nullptr),
              1);
    drainUntil(inMillis(600));

    std::vector<uintptr_t> payloads;
    for (const Firing &firing : firingsOf(listener)) {
        payloads.push_back(reinterpret_cast<uintptr_t>(firing.storage.field[2]));
    }
    // Payload 300 is due at 200 ms, 2 at 300 ms and 200 at 400 ms. The replaced payloads 100 and 1
    // must be absent.
    EXPECT_EQ(payloads, (std::vector<uintptr_t>{300, 2, 200})); // in order of time
    const std::vector<Firing> fired = firingsOf(listener);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(QELNtpTime_compare(&fired[2].time, &second), 0);
    EXPECT_EQ(firingsOf(otherListener).size(), 2u);
}

TEST_F(GeneratorTest, CallbackResultReschedulesTheEvent) {
    TestListener listener = makeListener();
    TestListener followUp = makeListener();
    int calls = 0;
    // Runs on the generator's thread and refers to locals of this test, so the test waits for the
    // last call before it leaves. Calls one to three return 1 and the fourth returns 0, giving
    // events due at 100, 150, 200 and 250 ms.
    listener.onEvent = [&](QELNtpTime *newTime, const QELNtpTime *time) {
        if (++calls < 4) {
            QELNtpTime step;
            QELNtpTime_packFromMillisec(&step, 0, 50);
            // The step is added to the time the event was due, not to the clock, so a late call
            // does not stretch the 50 ms gaps checked below.
            QELNtpTime_add(newTime, time, &step);
            return 1;
        }
        // Posting from a listener, on the generator's thread, works too.
        EXPECT_EQ(QELEventActiveGenerator_postEvent(generator, time, nullptr, &followUp.base,
                                                    nullptr, 0, nullptr),
                  1);
        return 0;
    };
    const QELNtpTime time = inMillis(100);
    // A null storage together with a key length of 16 is accepted.
    ASSERT_EQ(QELEventActiveGenerator_postEvent(generator, &time, nullptr, &listener.base, nullptr,
                                                16, nullptr),
              1);
    ASSERT_TRUE(waitFor([&] {
        for (const Firing &firing : firings) {
            if (firing.listener == &followUp.base) {
                return true;
            }
        }
        return false;
    }));
    // Leaves room for a fifth firing to show up if the returned 0 were ignored.
    drainUntil(inMillis(300));

    const std::vector<Firing> fired = firingsOf(listener);
    ASSERT_EQ(fired.size(), 4u);
    EXPECT_EQ(QELNtpTime_compare(&fired[0].time, &time), 0);
    for (size_t i = 1; i < fired.size(); ++i) {
        QELNtpTime gap;
        QELNtpTime_subtract(&gap, &fired[i].time, &fired[i - 1].time);
        EXPECT_EQ(QELNtpTime_toMillisec(&gap), 50);
        EXPECT_GE(QELNtpTime_compare(&fired[i].clockAtCall, &fired[i].time), 0);
    }
    EXPECT_EQ(firingsOf(followUp).size(), 1u);
}

TEST_F(GeneratorTest, ShutdownRunsTheStopCallbackAndRefusesLaterPosts) {
    {
        // Waiting for the start first ensures startedThreadId is filled in before it is compared
        // with the stopping thread.
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kDeadline, [&] { return started; }));
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        deleteOnStop = true;
    }
    TestListener listener = makeListener();
    // Ten minutes is far beyond the 60 second deadline of the waits, so the event cannot fall due
    // during the test and an empty record means it was dropped.
    const QELNtpTime later = inMillis(600000);
    ASSERT_EQ(QELEventActiveGenerator_postEvent(generator, &later, nullptr, &listener.base, nullptr,
                                                0, nullptr),
              1);

    ASSERT_EQ(QELEventActiveGenerator_shutdown(generator), 1);
    // The stop callback runs on the other thread, so its results are read after it has reported,
    // not straight after shutdown returns.
    ASSERT_TRUE(waitFor([&] { return stopped; }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(stoppedThreadId, startedThreadId);
        EXPECT_NE(stoppedWorker, nullptr);
        EXPECT_EQ(deleteFromOwnThread, 0);
    }
    const QELNtpTime now = inMillis(0);
    EXPECT_EQ(QELEventActiveGenerator_postEvent(generator, &now, nullptr, &listener.base, nullptr,
                                                0, nullptr),
              0);
    // A repeated shutdown succeeds, and so does a delete from this thread, unlike the one tried in
    // the stop callback.
    EXPECT_EQ(QELEventActiveGenerator_shutdown(generator), 1);
    EXPECT_EQ(QELEventActiveGenerator_delete(generator), 1);
    // Keeps TearDown from deleting the generator a second time.
    generator = nullptr;
    EXPECT_TRUE(firingsOf(listener).empty()); // the pending event was dropped
}

TEST_F(GeneratorTest, BadPostsAreRefused) {
    TestListener listener = makeListener();
    const QELNtpTime time = inMillis(0);
    // Key lengths 65 and -1 are both out of range; the other arguments are valid, so the length is
    // what gets refused.
    EXPECT_EQ(QELEventActiveGenerator_postEvent(generator, &time, nullptr, &listener.base, nullptr,
                                                65, nullptr),
              0);
    EXPECT_EQ(QELEventActiveGenerator_postEvent(generator, &time, nullptr, &listener.base, nullptr,
                                                -1, nullptr),
              0);
    EXPECT_EQ(QELEventActiveGenerator_postEvent(generator, nullptr, nullptr, &listener.base,
                                                nullptr, 0, nullptr),
              0);
    EXPECT_EQ(
        QELEventActiveGenerator_postEvent(generator, &time, nullptr, nullptr, nullptr, 0, nullptr),
        0);
    // A listener without a function is turned down when posted, before the generator's thread
    // could call through the null pointer.
    QELEventGeneratorListener noCallback{nullptr};
    EXPECT_EQ(QELEventActiveGenerator_postEvent(generator, &time, nullptr, &noCallback, nullptr, 0,
                                                nullptr),
              0);
    EXPECT_EQ(QELEventActiveGenerator_new("x", nullptr, clock, timer, nullptr), nullptr);
}

TEST_F(GeneratorTest, InfiniteTimeNeverFires) {
    TestListener listener = makeListener();
    const QELNtpTime infinite = QEL_NTP_TIME_MAX;
    // The post itself succeeds; the event simply stays pending. TearDown then also shows that a
    // generator can be deleted with such an event queued.
    ASSERT_EQ(QELEventActiveGenerator_postEvent(generator, &infinite, nullptr, &listener.base,
                                                nullptr, 0, nullptr),
              1);
    drainUntil(inMillis(100));
    EXPECT_TRUE(firingsOf(listener).empty());
}

} // namespace
