// The session's thread pool: routes' conditions dispatched on pool threads, periodic actions at
// their period, period changes at the next tick, and bounded removal of periodic actions.
#include "ServiceTestSupport.hpp"
#include "WaitFor.hpp"

#include "osapi/Sync.h"
#include "router/common/ServiceEventThread.h"
#include "router/service/ServiceContext.h"
#include "router/service/SessionProcessingThread.h"
#include "router/service/TopicRoute.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace qel::router::testing {
namespace {

using Clock = std::chrono::steady_clock;

using qel::testing::waitFor;

// A route reduced to what the pool uses: its queue, its settings and its periodic state. Its
// handler drains the queue and counts what it saw.
struct CountingRoute {
    ROUTERTopicRoute route{};
    std::atomic<int> wakeups{0};
    std::atomic<int> ticks{0};

    // The handler gets this object's address as its data, so a CountingRoute must stay where it
    // was constructed.
    CountingRoute() {
        ROUTERProcessorEventScheduler_initialize(&route._processorEventScheduler);
        route._asConditionEventHandler = {this, onTriggered};
        DDS_Condition_set_handler(
            DDS_GuardCondition_as_condition(ROUTERTopicRoute_getOnEventCondition(&route)),
            &route._asConditionEventHandler);
    }
    // Finalizes the queue that the handler drains, so a test has to detach the route from the pool
    // before the route leaves scope.
    ~CountingRoute() { ROUTERProcessorEventScheduler_finalize(&route._processorEventScheduler); }

    // Runs on a pool thread while the test thread reads the counters, which is why they are
    // atomic.
    static void onTriggered(void *data, DDS_Condition *) {
        CountingRoute *self = static_cast<CountingRoute *>(data);
        ROUTERProcessorEvent *event = nullptr;
        // One dispatch may find several queued events, so the loop goes on until the queue is
        // empty. Events of other kinds are taken and not counted.
        while (ROUTERProcessorEventScheduler_getNextEvent(&self->route._processorEventScheduler,
                                                          &event)) {
            if (event->_eventKind == QEL_ROUTING_SERVICE_ROUTE_EVENT_PERIODIC_ACTION) {
                ++self->ticks;
            } else if (event->_eventKind == QEL_ROUTING_SERVICE_ROUTE_EVENT_WAKEUP) {
                ++self->wakeups;
            }
        }
    }
};

class SessionProcessingThreadTest : public ServiceTest {
protected:
    // The service comes first because the pool is initialized with its context.
    void SetUp() override {
        service_ = create(configXml("<routing_service name=\"S\"/>"), "S");
        ASSERT_NE(service_, nullptr) << log_.text();
        DDS_AsyncWaitSetProperty_t property;
        ASSERT_EQ(DDS_AsyncWaitSetProperty_t_initialize(&property), DDS_RETCODE_OK);
        property.thread_pool_size = 2;
        ASSERT_TRUE(
            ROUTERSessionProcessingThread_initialize(&pool_, &property, &service_->context));
        // Finalized before the start, so the pool must have taken what it needs from the property
        // during initialize.
        DDS_AsyncWaitSetProperty_t_finalize(&property);
        ASSERT_TRUE(ROUTERSessionProcessingThread_start(&pool_));
    }
    // Reverse order of SetUp: the threads stop before the pool is finalized, and both happen
    // before the base class's teardown because the pool was given the service's context.
    void TearDown() override {
        ROUTERSessionProcessingThread_stop(&pool_);
        ROUTERSessionProcessingThread_finalize(&pool_);
        ServiceTest::TearDown();
    }

    ROUTERService *service_ = nullptr;
    ROUTERSessionProcessingThread pool_{};
};

TEST_F(SessionProcessingThreadTest, AttachedRouteIsDispatchedAndDrainedOnceMoreOnDetach) {
    CountingRoute a;
    ASSERT_TRUE(ROUTERSessionProcessingThread_attachTopicRoute(&pool_, &a.route));
    ASSERT_TRUE(ROUTERProcessorEventScheduler_fireEvent(&a.route._processorEventScheduler,
                                                        QEL_ROUTING_SERVICE_ROUTE_EVENT_WAKEUP,
                                                        nullptr, nullptr));
    // The handler runs on another thread, so its effect has to be waited for.
    ASSERT_TRUE(waitFor([&] { return a.wakeups == 1; }));

    // Queued while the pool is suspended: processed by the detach's last dispatch.
    ASSERT_TRUE(ROUTERSessionProcessingThread_suspend(&pool_));
    ASSERT_TRUE(ROUTERProcessorEventScheduler_fireEvent(&a.route._processorEventScheduler,
                                                        QEL_ROUTING_SERVICE_ROUTE_EVENT_WAKEUP,
                                                        nullptr, nullptr));
    // The count is checked right after the call, without waiting: the detach must have finished
    // its last dispatch by the time it returns. With the pool suspended, the second wakeup has no
    // other way to be counted.
    ASSERT_TRUE(ROUTERSessionProcessingThread_detachTopicRoute(&pool_, &a.route));
    EXPECT_EQ(a.wakeups, 2);
    ASSERT_TRUE(ROUTERSessionProcessingThread_resume(&pool_));
}

TEST_F(SessionProcessingThreadTest, PeriodicActionTicksAndANewPeriodTakesEffectAtTheNextTick) {
    CountingRoute a;
    a.route._settings.periodicActionEnabled = 1;
    a.route._settings.periodicActionPeriod = {0, 20000000}; // 20 ms
    // No other call starts the ticks, so attaching must read the periodic settings; they have to
    // be set before it.
    ASSERT_TRUE(ROUTERSessionProcessingThread_attachTopicRoute(&pool_, &a.route));
    const auto start = Clock::now();
    ASSERT_TRUE(waitFor([&] { return a.ticks >= 5; }));
    // Five ticks of 20 ms cannot come sooner than 80 ms after the first was scheduled.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(80));

    const DDS_Duration_t longPeriod = {3600, 0};
    ASSERT_TRUE(ROUTERSessionProcessingThread_setPeriodicEvent(&pool_, &a.route, &longPeriod));
    // The call above returns before the new period is in force; it is adopted at the next tick of
    // the old one, and the route's own period field shows when that has happened.
    ASSERT_TRUE(waitFor([&] { return a.route._eventPeriod.sec == 3600; }));
    const int ticks = a.ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // several old periods
    // One more tick is allowed because the tick that adopted the new period may still be on its
    // way to the handler. At the old period, 200 ms would bring about ten.
    EXPECT_LE(a.ticks, ticks + 1);

    ASSERT_TRUE(ROUTERSessionProcessingThread_detachTopicRoute(&pool_, &a.route));
}

TEST_F(SessionProcessingThreadTest, ZeroAndInfinitePeriodsAreRefused) {
    // This route is not attached: the period is checked by the setter itself, and a refusal must
    // leave the periodic event off.
    CountingRoute a;
    const DDS_Duration_t zero = {0, 0};
    const DDS_Duration_t infinite = DDS_DURATION_INFINITE;
    EXPECT_FALSE(ROUTERSessionProcessingThread_setPeriodicEvent(&pool_, &a.route, &zero));
    EXPECT_TRUE(log_.contains("bad parameter=period. It cannot be zero.")) << log_.text();
    EXPECT_FALSE(ROUTERSessionProcessingThread_setPeriodicEvent(&pool_, &a.route, &infinite));
    EXPECT_TRUE(log_.contains("bad parameter=period. It cannot be infinite."));
    EXPECT_FALSE(a.route._isPeriodicEventEnabled);
}

// Holds the periodic-event thread until released.
struct Blocker {
    // Has to be the first member: onEvent gets a pointer to the listener and casts it back to the
    // whole Blocker.
    QELEventGeneratorListener listener{onEvent};
    QELOsapiSemaphore *release = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_BINARY);
    std::atomic<bool> running{false};
    ~Blocker() { QELOsapiSemaphore_delete(release); }
    static int onEvent(QELEventGeneratorListener *listener, QELNtpTime *, QELNtpTime *,
                       const QELNtpTime *, const QELNtpTime *, const QELNtpTime *,
                       const QELEventGeneratorListenerStorage *, REDAWorker *) {
        Blocker *self = reinterpret_cast<Blocker *>(listener);
        // Set before blocking, so that a test seeing it knows the thread is occupied and will
        // serve nothing else until the semaphore is given.
        self->running = true;
        QELOsapiSemaphore_take(self->release, nullptr);
        return 0;
    }
};

TEST_F(SessionProcessingThreadTest, RemovalWaitsOnItsOwnRequestWithABound) {
    CountingRoute a;
    CountingRoute b;
    for (CountingRoute *r : {&a, &b}) {
        r->route._settings.periodicActionEnabled = 1;
        r->route._settings.periodicActionPeriod = {0, 10000000};
        ASSERT_TRUE(ROUTERSessionProcessingThread_attachTopicRoute(&pool_, &r->route));
    }
    // Both routes have ticked, so each has a live periodic event to remove.
    ASSERT_TRUE(waitFor([&] { return a.ticks > 0 && b.ticks > 0; }));

    // With the periodic-event thread stuck, a removal gives up after its bound and says so.
    Blocker blocker;
    QELEventGeneratorListenerStorage none{};
    ASSERT_TRUE(ROUTERServiceEventThread_postImmediateEvent(
        ROUTERServiceContext_getSessionPeriodicEventThread(&service_->context), &blocker.listener,
        &none));
    // Without this wait the removal below could be served before the blocking event starts, and
    // would then succeed.
    ASSERT_TRUE(waitFor([&] { return blocker.running.load(); }));
    // The fraction counts units of 1/2^32 s, unlike the nanoseconds of the route's period: 0.2 x
    // 4294967296 is about 858993459.
    pool_._removeWaitTimeout = {0, 858993459}; // 0.2 s
    log_.clear();
    EXPECT_FALSE(ROUTERSessionProcessingThread_disablePeriodicEvent(&pool_, &a.route));
    EXPECT_TRUE(log_.contains("wait for event thread notification")) << log_.text();
    QELOsapiSemaphore_give(blocker.release);

    // Each removal is answered by its own request, whatever else the thread completes.
    pool_._removeWaitTimeout = {30, 0};
    std::atomic<int> results{0};
    // The two removals run at the same time on different threads, and the one for a follows an
    // earlier request that timed out. A result meant for another request must not wake either of
    // them wrongly.
    std::thread other(
        [&] { results += ROUTERSessionProcessingThread_disablePeriodicEvent(&pool_, &b.route); });
    results += ROUTERSessionProcessingThread_disablePeriodicEvent(&pool_, &a.route);
    other.join();
    // Each successful removal adds 1, so 2 means that both were answered. The join before this
    // makes the sum final.
    EXPECT_EQ(results, 2);
    // A tick fired just before its removal may still be on its way through the pool.
    for (CountingRoute *r : {&a, &b}) {
        // An event already fired is not taken back by the removal, so the counters are read once
        // both queues have nothing outstanding.
        ASSERT_TRUE(waitFor([&] {
            return ROUTERProcessorEventScheduler_getFiredEventCount(
                       &r->route._processorEventScheduler) == 0;
        }));
    }
    const int ticksA = a.ticks;
    const int ticksB = b.ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // ten periods
    EXPECT_EQ(a.ticks, ticksA);
    EXPECT_EQ(b.ticks, ticksB);
    // The pool still refers to both routes' conditions, so they are detached before a and b are
    // destroyed.
    for (CountingRoute *r : {&a, &b}) {
        ASSERT_TRUE(ROUTERSessionProcessingThread_detachTopicRoute(&pool_, &r->route));
    }
}

TEST(SessionProcessingThreadOrderTest, RoutesGoBySlotThenConfigurationIndexAndThePoolLast) {
    ROUTERTopicRoute a{};
    ROUTERTopicRoute b{};
    // Stands for the pool's own handler. The comparison recognizes it by its address, passed as
    // the third argument.
    int pool = 0;
    a._settings.slot = -1;
    b._settings.slot = 0;
    EXPECT_LT(ROUTERSessionProcessingThread_compareHandlers(&a, &b, &pool), 0);
    // With equal slots the configuration index decides: 3 against 2 puts a after b.
    a._settings.slot = 0;
    a._settings.configurationIndex = 3;
    b._settings.configurationIndex = 2;
    EXPECT_GT(ROUTERSessionProcessingThread_compareHandlers(&a, &b, &pool), 0);
    // The pool's handler sorts last in either argument position.
    EXPECT_GT(ROUTERSessionProcessingThread_compareHandlers(&pool, &b, &pool), 0);
    EXPECT_LT(ROUTERSessionProcessingThread_compareHandlers(&a, &pool, &pool), 0);
}

TEST(TopicRouteDurationTest, DurationsInMicrosecondsAndNegativeOnesCountAsNone) {
    const QELNtpTime start = {10, 0};
    // 4295/2^32 s is just over one microsecond, so the difference from 10 s is 1000000 + 1.
    const QELNtpTime second = {11, 4295};
    EXPECT_EQ(ROUTERTopicRoute_durationInMicroseconds(&start, &second), 1000001u);
    const QELNtpTime earlier = {9, 0};
    EXPECT_EQ(ROUTERTopicRoute_durationInMicroseconds(&start, &earlier), 0u);
    // The end's fraction, 0, is smaller than the start's, so the subtraction borrows a second:
    // 11.0 - 10.5 = 0.5 s. The expected 499996 instead of 500000 shows that the fraction is
    // converted approximately.
    const QELNtpTime borrow = {10, 1u << 31};
    const QELNtpTime end = {11, 0};
    EXPECT_EQ(ROUTERTopicRoute_durationInMicroseconds(&borrow, &end), 499996u);
}

} // namespace
} // namespace qel::router::testing
