// The event thread the engine and the persistence service share: hooks run on the thread as it
// starts and stops, and a stop waits a bounded time for a listener that does not return, says so
// in its owner's words, keeps everything and finishes once the listener has returned.
#include "event/EventThread.h"

#include "BlockingEventListener.hpp"
#include "LogCapture.hpp"
#include "WaitFor.hpp"
#include "log/Messages.h"
#include "reda/Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr QELLogPath kLog = {QEL_LOG_MODULE_PERSISTENCE, 0x6000u, nullptr};
const QELEventThreadFailures kFailures = {
    {&QEL_LOG_CREATION_FAILURE_s, "binary semaphore"},
    {&QEL_LOG_FAILED_TO_DESTROY_TEMPLATE, "event generator"},
    {&QEL_LOG_FAILED_TO_LOCK_TEMPLATE, "stop of the test thread"},
    {&QEL_LOG_FAILED_TO_DELETE_TEMPLATE, "event generator"},
};

using Blocking = qel::testing::BlockingEventListener;

struct Hooks {
    std::atomic<int> started{0};
    std::atomic<int> stopped{0};
    static void onStarted(void *param, REDAWorker *) { ++static_cast<Hooks *>(param)->started; }
    static void onStopped(void *param, REDAWorker *) { ++static_cast<Hooks *>(param)->stopped; }
};

TEST(EventThread, AStopWaitsABoundedTimeForAListenerThatDoesNotReturn) {
    REDAWorkerFactory *factory = REDAWorkerFactory_new(2);
    ASSERT_NE(factory, nullptr);
    Hooks hooks;
    QELEventThreadProperty property = {};
    property.workerFactory = factory;
    property.hooks = {&Hooks::onStarted, &Hooks::onStopped, &hooks};
    property.log = kLog;
    property.failures = &kFailures;
    QELEventThread thread = {};
    ASSERT_EQ(QELEventThread_start(&thread, "tStopEvt", &property), 1);
    EXPECT_EQ(thread._stopWait.sec, QEL_EVENT_THREAD_STOP_WAIT_SEC);
    thread._stopWait = {0, 0x33333333u}; // 200 ms: the test need not wait the full bound

    Blocking blocking;
    const QELNtpTime now = QEL_NTP_TIME_ZERO;
    ASSERT_EQ(QELEventThread_postEvent(&thread, &now, &blocking.listener, nullptr, 0, nullptr), 1);
    ASSERT_TRUE(blocking.waitUntilRunning());
    {
        qel::testing::LogCapture log;
        EXPECT_EQ(QELEventThread_stop(&thread), 0) << "no hang while the listener runs";
        EXPECT_TRUE(log.contains("Failed to lock stop of the test thread")) << log.text();
        EXPECT_TRUE(log.contains("0x170000")) << "logged as the owner's module";
        EXPECT_EQ(QELEventThread_stop(&thread), 0) << "a later stop waits again";
    }
    EXPECT_NE(thread._generator, nullptr) << "everything kept";
    EXPECT_EQ(hooks.stopped.load(), 0);

    blocking.release();
    EXPECT_TRUE(qel::testing::waitFor(
        [&] {
            qel::testing::LogCapture quiet; // a wait that still times out on a slow machine
            return QELEventThread_stop(&thread) == 1;
        },
        60s));
    EXPECT_EQ(thread._generator, nullptr);
    EXPECT_EQ(hooks.started.load(), 1);
    EXPECT_EQ(hooks.stopped.load(), 1);
    EXPECT_EQ(QELEventThread_stop(&thread), 1) << "stopping a stopped thread does nothing";
    REDAWorkerFactory_delete(factory);
}

TEST(EventThread, ANeverStartedThreadStops) {
    QELEventThread thread = {};
    EXPECT_EQ(QELEventThread_stop(&thread), 1);
}

} // namespace
