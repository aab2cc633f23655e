// The service's event thread: events run at their time, a periodic listener runs until it says
// stop, times saturate, and a thread with nothing (or never-due events) to run is deleted.
#include "persistence/service/ServiceEventThread.h"

#include "LogCapture.hpp"
#include "WaitFor.hpp"
#include "log/ActivityContext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A listener that records each run and re-arms itself `runs` times 10 ms apart.
struct Recorder;
struct RecorderHook {
    QELEventGeneratorListener listener;
    Recorder *owner;
};

struct Recorder {
    RecorderHook hook;
    QELEventGeneratorListener &listener = hook.listener;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<QELNtpTime> times;
    std::vector<std::string> contexts; // the thread's activity context at each run
    int runs = 1;

    static int onEvent(QELEventGeneratorListener *l, QELNtpTime *newTime, QELNtpTime *,
                       const QELNtpTime *now, const QELNtpTime *time, const QELNtpTime *,
                       const QELEventGeneratorListenerStorage *, REDAWorker *) {
        Recorder *self = reinterpret_cast<RecorderHook *>(l)->owner;
        std::lock_guard<std::mutex> lock(self->mutex);
        self->times.push_back(*time);
        char context[128];
        QELOsapiActivityContext_getText(context, sizeof(context));
        self->contexts.push_back(context);
        self->changed.notify_all();
        if (static_cast<int>(self->times.size()) >= self->runs) {
            return 0;
        }
        const QELNtpTime period = {0, 0x028F5C28u}; // 10 ms
        QELNtpTime_add(newTime, now, &period);
        return 1;
    }
    Recorder() : hook{{onEvent}, this} {}
    Recorder(const Recorder &) = delete;
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return times.size() >= count; });
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return times.size();
    }
};

TEST(ServiceEventThread, APeriodicListenerRunsUntilItEndsItsSeries) {
    PERSISTENCEServiceEventThread *thread = PERSISTENCEServiceEventThread_new("qPsTestEvt");
    ASSERT_NE(thread, nullptr);
    Recorder recorder;
    recorder.runs = 5;
    const QELNtpTime zero = QEL_NTP_TIME_ZERO;
    ASSERT_EQ(PERSISTENCEServiceEventThread_postEvent(thread, &zero, &recorder.listener, nullptr, 0,
                                                      nullptr),
              1);
    ASSERT_TRUE(recorder.waitFor(5));
    // A later event runs after anything due before it: the series is over by then.
    Recorder marker;
    const QELNtpTime later = {0, 0x33333333u}; // 200 ms
    ASSERT_EQ(PERSISTENCEServiceEventThread_postEvent(thread, &later, &marker.listener, nullptr, 0,
                                                      nullptr),
              1);
    ASSERT_TRUE(marker.waitFor(1));
    EXPECT_EQ(recorder.count(), 5u);
    EXPECT_EQ(PERSISTENCEServiceEventThread_delete(thread), 1);
}

TEST(ServiceEventThread, EventTimesSaturate) {
    PERSISTENCEServiceEventThread *thread = PERSISTENCEServiceEventThread_new("qPsTestEvt");
    ASSERT_NE(thread, nullptr);
    QELNtpTime now = QEL_NTP_TIME_ZERO;
    ASSERT_TRUE(thread->_thread._clock->getTime(thread->_thread._clock, &now));
    struct Case {
        QELNtpTime delta;
        bool runs;
    } cases[] = {
        {{0, 0}, true},
        {{0, 0xFFFFFFFFu}, true},                       // the fraction carries into the seconds
        {{4294967295LL, 0}, false},                     // never
        {{4294967296LL, 0}, false},                     // beyond never is never
        {{4294967294LL - now.sec, 0xFFFFFFFFu}, false}, // clamped, fraction set to the maximum
    };
    std::vector<std::unique_ptr<Recorder>> recorders;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        recorders.push_back(std::make_unique<Recorder>());
    }
    for (size_t i = 0; i < recorders.size(); ++i) {
        ASSERT_EQ(PERSISTENCEServiceEventThread_postEvent(
                      thread, &cases[i].delta, &recorders[i]->listener, nullptr, 0, nullptr),
                  1);
    }
    // The due ones run; an event due after them (2 s) shows the others are still waiting.
    Recorder marker;
    const QELNtpTime twoSeconds = {2, 0};
    ASSERT_EQ(PERSISTENCEServiceEventThread_postEvent(thread, &twoSeconds, &marker.listener,
                                                      nullptr, 0, nullptr),
              1);
    ASSERT_TRUE(marker.waitFor(1));
    for (size_t i = 0; i < recorders.size(); ++i) {
        EXPECT_EQ(recorders[i]->count(), cases[i].runs ? 1u : 0u) << "case " << i;
    }
    EXPECT_LT(recorders[1]->times.at(0).sec, now.sec + 3);
    // Pending events that never come are dropped with the thread.
    EXPECT_EQ(PERSISTENCEServiceEventThread_delete(thread), 1);
}

TEST(ServiceEventThread, IdleAndNeverInitializedThreadsFinalize) {
    PERSISTENCEServiceEventThread never = {};
    EXPECT_EQ(PERSISTENCEServiceEventThread_finalize(&never), 1);

    PERSISTENCEServiceEventThread *idle = PERSISTENCEServiceEventThread_new("qPsIdleEvt");
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(PERSISTENCEServiceEventThread_delete(idle), 1);

    PERSISTENCEServiceEventThread embedded = {};
    ASSERT_EQ(PERSISTENCEServiceEventThread_initialize(&embedded, "qPsEmbEvt"), 1);
    EXPECT_EQ(PERSISTENCEServiceEventThread_initialize(&embedded, "qPsEmbEvt"), 1);
    EXPECT_EQ(PERSISTENCEServiceEventThread_finalize(&embedded), 1);
    EXPECT_EQ(PERSISTENCEServiceEventThread_finalize(&embedded), 1);
}

// An event runs under the activity context it was posted with, and only that event.
TEST(ServiceEventThread, AnEventRunsUnderItsActivityContext) {
    PERSISTENCEServiceEventThread *thread = PERSISTENCEServiceEventThread_new("qPsTestEvt");
    ASSERT_NE(thread, nullptr);
    Recorder recorder;
    recorder.runs = 2; // the rerun keeps the context
    Recorder plain;
    const QELNtpTime zero = QEL_NTP_TIME_ZERO;
    const QELEventActivityContext context = {"svc", "START"};
    ASSERT_EQ(PERSISTENCEServiceEventThread_postEvent(thread, &zero, &recorder.listener, nullptr, 0,
                                                      &context),
              1);
    ASSERT_TRUE(recorder.waitFor(2));
    ASSERT_EQ(PERSISTENCEServiceEventThread_postEvent(thread, &zero, &plain.listener, nullptr, 0,
                                                      nullptr),
              1);
    ASSERT_TRUE(plain.waitFor(1));
    EXPECT_EQ(recorder.contexts, (std::vector<std::string>{"svc|START", "svc|START"}));
    EXPECT_EQ(plain.contexts, std::vector<std::string>{""});
    EXPECT_EQ(PERSISTENCEServiceEventThread_delete(thread), 1);
}

// A thread whose event does not return does not hang the delete: it fails, logged as the
// service names the wait, keeps the thread, and a delete after the event returned succeeds.
TEST(ServiceEventThread, ADeleteDoesNotWaitForeverForABlockedEvent) {
    PERSISTENCEServiceEventThread *thread = PERSISTENCEServiceEventThread_new("qPsBlockEvt");
    ASSERT_NE(thread, nullptr);
    thread->_thread._stopWait = {0, 0x33333333u}; // 200 ms instead of the full bound
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false;
    bool released = false;
    struct Hook {
        QELEventGeneratorListener listener;
        std::function<void()> run;
    } hook{{}, [&] {
               std::unique_lock<std::mutex> lock(mutex);
               running = true;
               changed.notify_all();
               changed.wait(lock, [&] { return released; });
           }};
    hook.listener.onEvent = [](QELEventGeneratorListener *l, QELNtpTime *, QELNtpTime *,
                               const QELNtpTime *, const QELNtpTime *, const QELNtpTime *,
                               const QELEventGeneratorListenerStorage *, REDAWorker *) {
        reinterpret_cast<Hook *>(l)->run();
        return 0;
    };
    const QELNtpTime zero = QEL_NTP_TIME_ZERO;
    ASSERT_EQ(
        PERSISTENCEServiceEventThread_postEvent(thread, &zero, &hook.listener, nullptr, 0, nullptr),
        1);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return running; }));
    }
    {
        qel::testing::LogCapture log;
        EXPECT_EQ(PERSISTENCEServiceEventThread_delete(thread), 0);
        EXPECT_TRUE(log.contains("semaphore take failure")) << log.text();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    EXPECT_TRUE(qel::testing::waitFor(
        [&] {
            qel::testing::LogCapture quiet; // a wait that still times out on a slow machine
            return PERSISTENCEServiceEventThread_delete(thread) == 1;
        },
        60s));
}

} // namespace
