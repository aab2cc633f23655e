// The service context on its own: clock choice, environments, periodic-event thread, Java.
#include "router/service/ServiceContext.h"

#include "LogCapture.hpp"
#include "router/common/ServiceEventThread.h"
#include "router/config/CfgFileService.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Only the clock text of a service configuration is read by the context.
ROUTERCfgFileService serviceWithClock(const char *clock) {
    ROUTERCfgFileService cfg{};
    cfg.internalClock = clock;
    return cfg;
}

// gtest runs TearDown even when SetUp or a test body stops on a failed ASSERT, so finalize has to
// cope with a context that is only partly set up. It also has to cope with one that the test has
// already finalized. log_ is declared before context_ and outlives TearDown, so messages from
// finalization are still captured.
class ServiceContextTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ROUTERServiceContext_initialize(&context_, 1, nullptr)); }
    void TearDown() override { ROUTERServiceContext_finalize(&context_); }

    qel::testing::LogCapture log_{0xFF};
    ROUTERServiceContext context_{};
};

// The first known name in the comma-separated text wins. In " realtime , monotonic " the blanks
// are trimmed and realtime is taken. In "unknown,,system" the unknown name and the gap are passed
// over until system matches. Names are case-sensitive, so "Monotonic" matches nothing and the
// clock is invalid.
TEST_F(ServiceContextTest, ClockTextIsAPreferenceList) {
    struct Case {
        const char *text;
        ROUTERInternalClockKind kind;
        bool invalidMessage;
    };
    const Case cases[] = {
        {" realtime , monotonic ", ROUTER_REALTIME_CLOCK, false},
        {"monotonic", ROUTER_MONOTONIC_CLOCK, false},
        {"unknown,,system", ROUTER_SYSTEM_CLOCK, false},
        {"Monotonic", ROUTER_INVALID_CLOCK, true},
        {"", ROUTER_INVALID_CLOCK, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        log_.clear();
        QEL_RoutingServiceProperty property = QEL_ROUTING_SERVICE_PROPERTY_DEFAULT;
        property.internal_clock = const_cast<char *>(c.text);
        // The configuration names a valid clock in every case. A bad property text must therefore
        // fail by itself and not fall back to "system".
        const ROUTERCfgFileService cfg = serviceWithClock("system");
        const int ok = ROUTERServiceContext_initializeClock(&context_, &property, &cfg);
        EXPECT_EQ(context_.clockKind, c.kind);
        EXPECT_EQ(ok, c.kind != ROUTER_INVALID_CLOCK ? 1 : 0);
        EXPECT_EQ(log_.contains("invalid property value"), c.invalidMessage) << log_.text();
        if (!ok) {
            EXPECT_TRUE(log_.contains("internal clock"));
        }
        // Runs after the failed cases too, so that each case starts without a clock from the one
        // before.
        ROUTERServiceContext_finalizeClock(&context_);
    }
}

// The order of choice is property, then configuration, then a built-in default. The default
// property leaves its clock text unset, so "system" comes from the configuration. With no
// configuration either, the result is monotonic.
TEST_F(ServiceContextTest, ConfigurationClockIsUsedWithoutPropertyClock) {
    QEL_RoutingServiceProperty property = QEL_ROUTING_SERVICE_PROPERTY_DEFAULT;
    const ROUTERCfgFileService cfg = serviceWithClock("system");
    ASSERT_TRUE(ROUTERServiceContext_initializeClock(&context_, &property, &cfg));
    EXPECT_EQ(context_.clockKind, ROUTER_SYSTEM_CLOCK);
    QELNtpTime now{};
    EXPECT_TRUE(ROUTERServiceContext_getTime(&context_, &now));
    // Called while the system clock is still in place, without a finalizeClock between, so
    // initializing again has to replace the clock.
    ASSERT_TRUE(ROUTERServiceContext_initializeClock(&context_, &property, nullptr));
    EXPECT_EQ(context_.clockKind, ROUTER_MONOTONIC_CLOCK);
}

// A clock failure is local: what initialize made earlier stays, and a later call with a good name
// succeeds on the same context. Monitoring depends on the clock, so it is refused after "bogus"
// and accepted after "realtime".
TEST_F(ServiceContextTest, FailedClockLeavesTheRestOfTheContextUsable) {
    QEL_RoutingServiceProperty property = QEL_ROUTING_SERVICE_PROPERTY_DEFAULT;
    property.internal_clock = const_cast<char *>("bogus");
    EXPECT_FALSE(ROUTERServiceContext_initializeClock(&context_, &property, nullptr));
    EXPECT_NE(context_._concurrency, nullptr);
    EXPECT_NE(context_._serviceEA, nullptr);
    EXPECT_FALSE(ROUTERServiceContext_initializeMonitoring(&context_, "app"));
    property.internal_clock = const_cast<char *>("realtime");
    ASSERT_TRUE(ROUTERServiceContext_initializeClock(&context_, &property, nullptr));
    EXPECT_TRUE(ROUTERServiceContext_initializeMonitoring(&context_, "app"));
    // The lock and unlock are tried only once monitoring is initialized. The proof that they
    // worked is the absence of "Monitorable EA." messages, as the calls are not checked for a
    // result here.
    ROUTERServiceContext_lockMonitorables(&context_);
    ROUTERServiceContext_unlockMonitorables(&context_);
    EXPECT_FALSE(log_.contains("Monitorable EA.")) << log_.text();
}

TEST_F(ServiceContextTest, EnvironmentVerbosityFollowsTheInstrumentationMask) {
    struct Case {
        unsigned int mask;
        QEL_RoutingServiceVerbosity verbosity;
    };
    // Each step down clears the bits of the level above: going from 0x0F to 0x07 drops one bit and
    // turns INFO into WARN, and 0x03 leaves only EXCEPTION.
    const Case cases[] = {{0xBF, QEL_ROUTING_SERVICE_VERBOSITY_DEBUG},
                          {0x0F, QEL_ROUTING_SERVICE_VERBOSITY_INFO},
                          {0x07, QEL_ROUTING_SERVICE_VERBOSITY_WARN},
                          {0x03, QEL_ROUTING_SERVICE_VERBOSITY_EXCEPTION},
                          {0x00, QEL_ROUTING_SERVICE_VERBOSITY_NONE}};
    for (const Case &c : cases) {
        QELLog_setVerbosity(QEL_LOG_FACILITY_ROUTING_SERVICE, c.mask);
        QEL_RoutingServiceEnvironment env;
        // Filled with a non-zero pattern, so the zero and null values checked below can only come
        // from initializeEnvironment itself and not from memory that happened to be clear.
        std::memset(&env, 0x5A, sizeof(env));
        ROUTERServiceContext_initializeEnvironment(&context_, &env);
        EXPECT_EQ(env.verbosity, c.verbosity) << c.mask;
        EXPECT_EQ(env.error.error_code, 0);
        EXPECT_EQ(env.error.message[0], '\0');
        EXPECT_EQ(env._reserved, nullptr);
        EXPECT_EQ(env._jniGlobal, nullptr);
    }
}

// Events 5 to 8 each have their own state. 4, just below that range, stands for the values that
// must give the invalid state instead of a neighbour's.
TEST_F(ServiceContextTest, RouteEventsMapToEntityStates) {
    EXPECT_EQ(ROUTERServiceContext_fromRouteEventToEntityStateKind(5),
              QEL_Service_STARTED_ENTITY_STATE);
    EXPECT_EQ(ROUTERServiceContext_fromRouteEventToEntityStateKind(6),
              QEL_Service_STOPPED_ENTITY_STATE);
    EXPECT_EQ(ROUTERServiceContext_fromRouteEventToEntityStateKind(7),
              QEL_Service_RUNNING_ENTITY_STATE);
    EXPECT_EQ(ROUTERServiceContext_fromRouteEventToEntityStateKind(8),
              QEL_Service_PAUSED_ENTITY_STATE);
    EXPECT_EQ(ROUTERServiceContext_fromRouteEventToEntityStateKind(4),
              QEL_Service_INVALID_ENTITY_STATE);
}

TEST_F(ServiceContextTest, FinalizeTwiceReleasesNothingMore) {
    ROUTERServiceContext_finalize(&context_);
    // Cleared after the first finalize, so any line found later was logged by the second call.
    // TearDown then finalizes a third time.
    log_.clear();
    ROUTERServiceContext_finalize(&context_);
    EXPECT_TRUE(log_.lines().empty()) << log_.text();
}

// onEvent runs on the event thread while the test waits on its own, so count is touched only under
// the mutex.
struct Fired {
    QELEventGeneratorListener listener; // first: handed back by the generator
    std::mutex mutex;
    std::condition_variable cv;
    int count = 0;
    static int onEvent(QELEventGeneratorListener *listener, QELNtpTime *, QELNtpTime *,
                       const QELNtpTime *, const QELNtpTime *, const QELNtpTime *,
                       const QELEventGeneratorListenerStorage *, REDAWorker *) {
        // The cast is right only while listener stays the first member, since the generator hands
        // back the address of that member.
        auto *self = reinterpret_cast<Fired *>(listener);
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->count;
        // Notifying with the mutex held keeps the waiter inside waitFor until notify_all has
        // returned, so the test cannot destroy cv too early.
        self->cv.notify_all();
        return 0;
    }
    bool waitFor(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate also covers an event that fired before the wait began, as well as spurious
        // wake-ups. The 30 seconds are an upper limit for slow machines, and on timeout the result
        // is false if count is still below n.
        return cv.wait_for(lock, 30s, [&] { return count >= n; });
    }
};

TEST_F(ServiceContextTest, PeriodicEventThreadIsCreatedOnceAndOutlivesNoClock) {
    QEL_RoutingServiceProperty property = QEL_ROUTING_SERVICE_PROPERTY_DEFAULT;
    ASSERT_TRUE(ROUTERServiceContext_initializeClock(&context_, &property, nullptr));

    // Many first callers at once share one thread.
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes a slot of its own that never moves,
    // and no lock is needed. The slots are read only after the joins.
    std::vector<ROUTERServiceEventThread *> seen(8, nullptr);
    std::atomic<bool> go{false};
    for (size_t i = 0; i < seen.size(); ++i) {
        // i is captured by value because the loop changes it while the threads are running.
        threads.emplace_back([&, i] {
            // The threads spin here until all have been created, which makes their first calls
            // overlap as closely as possible.
            while (!go) {
                std::this_thread::yield();
            }
            seen[i] = ROUTERServiceContext_getSessionPeriodicEventThread(&context_);
        });
    }
    go = true;
    for (std::thread &t : threads) {
        t.join();
    }
    ASSERT_NE(seen[0], nullptr);
    for (ROUTERServiceEventThread *thread : seen) {
        EXPECT_EQ(thread, seen[0]);
    }

    // Dropping the clock (an unload) takes the thread with it; the next clock gets a new one
    // that really runs.
    ROUTERServiceContext_finalizeClock(&context_);
    EXPECT_EQ(context_._periodicEventThread, nullptr);
    // Without a clock the getter returns null and does not start a thread.
    EXPECT_EQ(ROUTERServiceContext_getSessionPeriodicEventThread(&context_), nullptr);
    ASSERT_TRUE(ROUTERServiceContext_initializeClock(&context_, &property, nullptr));
    ROUTERServiceEventThread *thread =
        ROUTERServiceContext_getSessionPeriodicEventThread(&context_);
    ASSERT_NE(thread, nullptr);
    Fired fired;
    fired.listener.onEvent = Fired::onEvent;
    QELEventGeneratorListenerStorage storage{};
    // The new pointer is not compared with the old one, since an address may be reused. A
    // delivered event is what shows that the thread runs.
    ASSERT_TRUE(ROUTERServiceEventThread_postImmediateEvent(thread, &fired.listener, &storage));
    EXPECT_TRUE(fired.waitFor(1));
}

TEST_F(ServiceContextTest, JavaClassPathGetsTheFourDefaultsAndOptionsGetXrs) {
    ROUTERServiceContext_configureJni(&context_, nullptr, nullptr, 3);
    const QEL_RoutingServiceStringSeq &classPath = context_._jniSupport.classPath;
    // Four entries come from two jars under each of two directories relative to the executable.
    // The comparison is textual, so the doubled slash is part of the expected value.
    ASSERT_EQ(classPath.element_count, 4);
    const std::string exe = context_.executablePath;
    EXPECT_EQ(classPath.element_array[0], exe + "/../..//lib/java/qelrsadapterd.jar");
    EXPECT_EQ(classPath.element_array[1], exe + "/../..//lib/java/voxajavad.jar");
    EXPECT_EQ(classPath.element_array[2], exe + "/../../../..//lib/java/qelrsadapterd.jar");
    EXPECT_EQ(classPath.element_array[3], exe + "/../../../..//lib/java/voxajavad.jar");
    EXPECT_EQ(context_._jniSupport.javaOptions.element_count, 0);

    char disable[] = "disableXrs";
    char heap[] = "-Xmx64m";
    char *onlyDisable[] = {disable};
    QEL_RoutingServiceStringSeq options{onlyDisable, 1, 1};
    ROUTERServiceContext_configureJni(&context_, nullptr, &options, 3);
    // The list holds only the given option and no "-Xrs" is added.
    ASSERT_EQ(context_._jniSupport.javaOptions.element_count, 1);
    char *both[] = {disable, heap};
    options = {both, 2, 2};
    ROUTERServiceContext_configureJni(&context_, nullptr, &options, 3);
    // Three is the two given options plus "-Xrs" at the end. The counts 0, 1 and 3 also show that
    // each call replaces the earlier settings and does not add to them.
    ASSERT_EQ(context_._jniSupport.javaOptions.element_count, 3);
    EXPECT_STREQ(context_._jniSupport.javaOptions.element_array[2], "-Xrs");
}

// The library is looked for on first use, here by getJniGlobal. After that failure attaching
// reports false, and detaching a thread that was never attached must do no harm.
TEST_F(ServiceContextTest, JavaWithoutSupportLibraryFailsCleanly) {
    log_.clear();
    EXPECT_EQ(ROUTERServiceContext_getJniGlobal(&context_), nullptr);
    EXPECT_TRUE(log_.contains("load routing service java support")) << log_.text();
    EXPECT_FALSE(ROUTERServiceContext_attachThreadToJava(&context_));
    ROUTERServiceContext_detachThreadFromJava(&context_);
    EXPECT_EQ(context_._jniSupport._libHandle, nullptr);
}

TEST_F(ServiceContextTest, IncompleteJavaSupportLibraryIsClosedAndForgotten) {
    // Loaded first under its file name, the stub is what the engine's look-up by name finds.
    void *stub = dlopen(QEL_TEST_JNI_STUB_PATH, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(stub, nullptr) << dlerror();
    // The second round shows that the first failure left nothing behind that changes the outcome:
    // the library is looked up again and fails with the same message.
    for (int attempt = 0; attempt < 2; ++attempt) {
        log_.clear();
        EXPECT_FALSE(ROUTERServiceContext_startJava(&context_));
        EXPECT_TRUE(log_.contains("load jni support delete function")) << log_.text();
        const ROUTERJniSupport &jni = context_._jniSupport;
        EXPECT_EQ(jni._libHandle, nullptr);
        // These pointers lead into the library, so they must be cleared along with the handle. One
        // left set could be called after the code is unloaded.
        EXPECT_EQ(jni.jniGlobalCreateFnc, nullptr);
        EXPECT_EQ(jni.jniGlobalAttachThreadFnc, nullptr);
        EXPECT_EQ(jni.jniGlobal, nullptr);
        EXPECT_FALSE(ROUTERServiceContext_attachThreadToJava(&context_));
    }
    // The test's own handle is held through both attempts, so the stub stays loaded for the
    // look-up by name.
    dlclose(stub);
}

// Each hook is checked on its own. With only on_after_delete set, the before-delete call has
// nothing to run and calls stays 1. The shutdown hook is likewise invoked once while unset and
// once while set, giving 1.
TEST_F(ServiceContextTest, ListenerForwardersSkipMissingHooks) {
    ROUTERServiceContext_onBeforeCreateEntity(&context_, nullptr);
    int calls = 0;
    context_.entityListener.listener_data = &calls;
    context_.entityListener.on_after_delete = [](void *data,
                                                 const QEL_RoutingServiceEntityListenerContext *) {
        ++*static_cast<int *>(data);
    };
    ROUTERServiceContext_onAfterDeleteEntity(&context_, nullptr);
    ROUTERServiceContext_onBeforeDeleteEntity(&context_, nullptr);
    EXPECT_EQ(calls, 1);
    int shutdowns = 0;
    ROUTERServiceContext_invokeShutdownHook(&context_);
    context_.shutdownHook = {&shutdowns, [](void *data) { ++*static_cast<int *>(data); }};
    ROUTERServiceContext_invokeShutdownHook(&context_);
    EXPECT_EQ(shutdowns, 1);
}

} // namespace
