/*
 * Runs the monitoring service through its C functions and checks when the operations of registered
 * monitorables are called. In the scheduling tests a Probe is the monitorable: its callbacks run
 * on the service's threads, store a time stamp under a mutex and wake the test thread, which waits
 * for a number of calls and then judges counts and gaps. The fixture creates the concurrency
 * object and the clock before the service that uses them, and takes them down in the opposite
 * order. Additions succeed only between start and stop, and a probe has to be removed before it is
 * destroyed, because its address is the callback data.
 */
#include "router/monitoring/MonitoringService.h"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Splits milliseconds into whole seconds and nanoseconds: 1500 becomes {1, 500000000}. The
// remainder is at most 999, so the product stays below one second and fits 32 bits. Pass zero or
// more, as a negative remainder would wrap in the unsigned cast.
DDS_Duration_t millis(int ms) {
    return {ms / 1000, static_cast<DDS_UnsignedLong>(ms % 1000) * 1000000u};
}

// A monitorable that records when its operations run, and can hold one of them until released.
struct Probe {
    // Guards the two vectors and the two flags. The counter inside is atomic because it is also
    // read without this mutex.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Clock::time_point> samples;
    std::vector<Clock::time_point> publications;
    bool holdNext = false; // the next operation waits for release()
    // True from the moment an operation parks until release(). Clearing it is what lets the parked
    // operation go on.
    bool held = false;
    std::atomic<int> inside{0};

    // Gives the same two functions and the same address on every call, so remove() and
    // reschedule() can build an equal triple again instead of keeping the one that was added.
    ROUTERMonitorable monitorable() {
        return {&Probe::onSample, &Probe::onPublish, this};
    }
    // Static because the service calls plain function pointers; the probe comes back through data.
    // The time argument is ignored, since record() stamps the calls with the clock the tests
    // compare against.
    static void onSample(void *data, const QELNtpTime *) {
        static_cast<Probe *>(data)->record(&Probe::samples);
    }
    static void onPublish(void *data, const QELNtpTime *) {
        static_cast<Probe *>(data)->record(&Probe::publications);
    }
    // The member pointer chooses the vector, so samplings and publications share one body, and a
    // hold catches whichever of them comes first.
    void record(std::vector<Clock::time_point> Probe::*calls) {
        // Counted before the mutex is taken, so an operation that is still waiting for the mutex
        // is already seen as running.
        ++inside;
        std::unique_lock<std::mutex> lock(mutex);
        (this->*calls).push_back(Clock::now());
        if (holdNext) {
            // Cleared before the wait so that exactly one operation parks. The wait gives up the
            // mutex, and a call on the other thread passes through meanwhile.
            holdNext = false;
            held = true;
            // Waiters with different conditions share this variable, so all of them are woken and
            // each checks its own.
            changed.notify_all();
            changed.wait(lock, [this] { return !held; });
        }
        changed.notify_all();
        // The lock is released only after this, when the function ends, so a zero alone does not
        // prove that the callback has let go of the probe.
        --inside;
    }
    // Waits until an operation is held, with a generous deadline.
    bool waitHeld() {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is checked before sleeping, so a hold that began earlier returns at once.
        // After 30 seconds without one the result is false.
        return changed.wait_for(lock, 30s, [this] { return held; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        held = false;
        changed.notify_all();
    }
    size_t count(std::vector<Clock::time_point> Probe::*calls) {
        std::lock_guard<std::mutex> lock(mutex);
        return (this->*calls).size();
    }
    // Returns once there are at least n calls; more may have arrived by the time the caller looks,
    // so tests compare with ranges instead of exact counts.
    bool waitFor(std::vector<Clock::time_point> Probe::*calls, size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return (this->*calls).size() >= n; });
    }
    // Throws for an index that has not been recorded yet, so wait for enough calls first.
    Clock::time_point at(std::vector<Clock::time_point> Probe::*calls, size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        return (this->*calls).at(i);
    }
};

class MonitoringService : public ::testing::Test {
protected:
    // The assertions assign and check in one step. The service comes last because it is given the
    // other two objects.
    void SetUp() override {
        ASSERT_NE(concurrency_ = ROUTERConcurrency_new(), nullptr);
        ASSERT_NE(clock_ = QELMonotonicClock_new(), nullptr);
        ASSERT_TRUE(ROUTERMonitoringService_initialize(&service_, clock_, concurrency_, "app"));
    }
    // GoogleTest calls this even after a failed assertion in SetUp, so the members start as null
    // or zeroed and not as garbage.
    void TearDown() override {
        ROUTERMonitoringService_finalize(&service_);
        QELMonotonicClock_delete(clock_);
        ROUTERConcurrency_delete(concurrency_);
    }
    // The triple and the periods are locals whose addresses are good only during the call. The
    // service's result is passed on, non-zero meaning success.
    int add(Probe &probe, int samplingMs, int publicationMs) {
        const ROUTERMonitorable monitorable = probe.monitorable();
        const DDS_Duration_t sampling = millis(samplingMs);
        const DDS_Duration_t publication = millis(publicationMs);
        return ROUTERMonitoringService_addMonitoredEntity(&service_, &monitorable, &sampling,
                                                          &publication);
    }
    int remove(Probe &probe) {
        const ROUTERMonitorable monitorable = probe.monitorable();
        return ROUTERMonitoringService_removeMonitoredEntity(&service_, &monitorable);
    }
    int reschedule(Probe &probe, int publicationMs) {
        const ROUTERMonitorable monitorable = probe.monitorable();
        const DDS_Duration_t publication = millis(publicationMs);
        return ROUTERMonitoringService_updatePublicationPeriod(&service_, &monitorable,
                                                               &publication);
    }

    ROUTERConcurrency *concurrency_ = nullptr;
    QELClock *clock_ = nullptr;
    ROUTERMonitoringService service_{};
};

TEST_F(MonitoringService, NothingIsScheduledWhileStopped) {
    qel::testing::LogCapture log;
    Probe probe;
    EXPECT_FALSE(add(probe, 100, 100));
    EXPECT_FALSE(remove(probe));
    EXPECT_FALSE(reschedule(probe, 100));
    EXPECT_TRUE(log.contains("monitorables cannot be added while stopped"));
    EXPECT_TRUE(log.contains("monitorables cannot be removed while stopped"));
    EXPECT_TRUE(log.contains("update operation is not allowed while stopped"));
    // Stopping a service that was never started counts as success, unlike the three operations
    // above.
    EXPECT_TRUE(ROUTERMonitoringService_stop(&service_));
}

TEST_F(MonitoringService, OperationsRunOncePerPeriodAfterBeingAdded) {
    ASSERT_TRUE(ROUTERMonitoringService_start(&service_));
    // A second start has to succeed without a second set of threads, which would show below as too
    // many calls.
    ASSERT_TRUE(ROUTERMonitoringService_start(&service_));
    Probe probe;
    // Taken before the addition, so the measured gaps can only be longer than the real ones and
    // the lower limits hold.
    const Clock::time_point added = Clock::now();
    ASSERT_TRUE(add(probe, 50, 250));
    ASSERT_TRUE(add(probe, 50, 250)); // the same triple: nothing more is scheduled
    // Three publications take about 750 ms, time for some fifteen samplings, so the three
    // samplings expected further down leave a wide margin.
    ASSERT_TRUE(probe.waitFor(&Probe::publications, 3));

    // Events never come early: the first ones a period after the addition, then about a period
    // apart (the schedule keeps its own rate, so a late event is followed by a slightly shorter
    // gap).
    EXPECT_GE(probe.at(&Probe::samples, 0) - added, 50ms);
    EXPECT_GE(probe.at(&Probe::publications, 0) - added, 250ms);
    // Allows 50 ms less than the period: if the first publication runs at 270 ms instead of 250
    // and the second on time at 500, the gap is 230 ms.
    EXPECT_GE(probe.at(&Probe::publications, 1) - probe.at(&Probe::publications, 0), 200ms);
    // Added twice would mean two chains: at most one call per period.
    const auto elapsed = Clock::now() - added;
    // With 760 ms elapsed the division gives 3 and the limit is 4, while two chains would have
    // made about 6 calls. The extra one covers a call that lands between reading the clock and
    // reading the count.
    EXPECT_LE(probe.count(&Probe::publications), static_cast<size_t>(elapsed / 250ms) + 1);
    EXPECT_LE(probe.count(&Probe::samples), static_cast<size_t>(elapsed / 50ms) + 1);
    EXPECT_GE(probe.count(&Probe::samples), 3u);

    // Stopping is refused while a monitorable is registered, and the threads go on.
    {
        qel::testing::LogCapture log;
        EXPECT_FALSE(ROUTERMonitoringService_stop(&service_));
        EXPECT_TRUE(log.contains("monitoring service cannot stop because it contains one or more "
                                 "monitored entities"));
    }
    // Counted after the refused stop, so one more publication proves that the threads are still
    // working.
    const size_t published = probe.count(&Probe::publications);
    EXPECT_TRUE(probe.waitFor(&Probe::publications, published + 1));

    ASSERT_TRUE(remove(probe));
    EXPECT_TRUE(remove(probe)); // not registered any more: nothing to do
    // Rescheduling something that is not registered is reported as success too, which matters for
    // the period test below.
    EXPECT_TRUE(reschedule(probe, 100));
    EXPECT_TRUE(ROUTERMonitoringService_stop(&service_));
    EXPECT_FALSE(ROUTERMonitoringService_isStarted(&service_));
}

TEST_F(MonitoringService, PeriodsThatAreNotPositiveAreRefused) {
    ASSERT_TRUE(ROUTERMonitoringService_start(&service_));
    qel::testing::LogCapture log;
    Probe probe;
    EXPECT_FALSE(add(probe, 0, 100));
    EXPECT_FALSE(add(probe, 100, 0));
    EXPECT_TRUE(log.contains("bad parameter monitoring period"));
    // The probe must be registered for the next check to mean anything: rescheduling an
    // unregistered one succeeds, so the refusal has to come from the period of zero.
    ASSERT_TRUE(add(probe, 1000, 1000));
    EXPECT_FALSE(reschedule(probe, 0));
    ASSERT_TRUE(remove(probe));
}

TEST_F(MonitoringService, RemovalWaitsForARunningOperationAndEndsAllCalls) {
    ASSERT_TRUE(ROUTERMonitoringService_start(&service_));
    // On the heap so that the test can destroy it at a chosen moment, right after the removal
    // returns.
    auto probe = std::make_unique<Probe>();
    // Written without the mutex, so it has to come before add(), after which a callback may read
    // it.
    probe->holdNext = true;
    ASSERT_TRUE(add(*probe, 20, 20));
    ASSERT_TRUE(probe->waitHeld());

    std::atomic<bool> removed{false};
    // The removal blocks while the operation is held, and the release comes from this thread, so
    // the removal needs a thread of its own.
    std::thread remover([&] {
        EXPECT_TRUE(remove(*probe));
        removed = true;
    });
    std::this_thread::sleep_for(100ms); // give a wrong removal the chance to return early
    EXPECT_FALSE(removed);
    probe->release();
    remover.join();
    EXPECT_EQ(probe->inside, 0);
    // Freed at once: a later call on either thread would be a use after free.
    probe.reset();
    // Five periods of 20 ms, long enough for a chain that survived the removal to call again.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(ROUTERMonitoringService_stop(&service_));
}

TEST_F(MonitoringService, NewPublicationPeriodTakesOverFromTheChange) {
    ASSERT_TRUE(ROUTERMonitoringService_start(&service_));
    Probe probe;
    // With a minute for both periods, a publication seen within this test can only come from the
    // changed period.
    ASSERT_TRUE(add(probe, 60000, 60000));
    const Clock::time_point changed = Clock::now();
    ASSERT_TRUE(reschedule(probe, 200));
    ASSERT_TRUE(probe.waitFor(&Probe::publications, 2));
    EXPECT_GE(probe.at(&Probe::publications, 0) - changed, 200ms);
    // The sampling period was left at a minute, so a sampling here would mean that the change had
    // touched the wrong chain.
    EXPECT_EQ(probe.count(&Probe::samples), 0u);
    ASSERT_TRUE(remove(probe));
}

TEST_F(MonitoringService, PeriodChangeDuringAnOperationKeepsOneChainPerThread) {
    ASSERT_TRUE(ROUTERMonitoringService_start(&service_));
    Probe probe;

    // During a publication: the changed period goes on alone, without the old chain.
    probe.holdNext = true;
    // Sampling is set to a minute so that the hold is taken by a publication.
    ASSERT_TRUE(add(probe, 60000, 100));
    ASSERT_TRUE(probe.waitHeld());
    // Made while the publication is parked, and the release comes later on this same thread, so a
    // reschedule that waited for the operation would never return.
    ASSERT_TRUE(reschedule(probe, 300));
    const Clock::time_point changed = Clock::now();
    probe.release();
    ASSERT_TRUE(probe.waitFor(&Probe::publications, 4));
    const auto elapsed = Clock::now() - changed;
    // One of the two extra calls is the held publication, recorded before the change, the other
    // covers rounding. Had the 100 ms chain gone on, the fourth call would come after about 300
    // ms, where the limit is 3.
    EXPECT_LE(probe.count(&Probe::publications), static_cast<size_t>(elapsed / 300ms) + 2);
    ASSERT_TRUE(remove(probe));

    // During a sampling: a publication-period change does not end the sampling.
    Probe sampled;
    sampled.holdNext = true;
    ASSERT_TRUE(add(sampled, 50, 60000));
    ASSERT_TRUE(sampled.waitHeld());
    ASSERT_TRUE(reschedule(sampled, 30000));
    sampled.release();
    // The held sampling is the first of the four, so three more must follow at 50 ms; a chain
    // ended by the change would stay at one.
    EXPECT_TRUE(sampled.waitFor(&Probe::samples, 4));
    ASSERT_TRUE(remove(sampled));
}

TEST_F(MonitoringService, AFailedStartCanBeTriedAgain) {
    {
        qel::testing::LogCapture log;
        // Kept so that the service gets its clock back before the next start.
        QELClock *clock = service_._eventThreadsClock;
        service_._eventThreadsClock = nullptr; // no thread can be made
        EXPECT_FALSE(ROUTERMonitoringService_start(&service_));
        EXPECT_TRUE(log.contains("status publication event thread initialization failure"));
        EXPECT_FALSE(ROUTERMonitoringService_isStarted(&service_));
        service_._eventThreadsClock = clock;
    }
    // Not reported as started with no threads: the next start makes them.
    ASSERT_TRUE(ROUTERMonitoringService_start(&service_));
    Probe probe;
    ASSERT_TRUE(add(probe, 20, 20));
    EXPECT_TRUE(probe.waitFor(&Probe::publications, 1));
    EXPECT_TRUE(probe.waitFor(&Probe::samples, 1));
    ASSERT_TRUE(remove(probe));
}

TEST_F(MonitoringService, ProcessAndHostMetricsAreAMonitorable) {
    REDAExclusiveArea *ea = ROUTERConcurrency_createExclusiveArea(
        concurrency_, ROUTERConcurrency_MONITORABLE_EA_LEVEL, "RS_MONITORABLE_EA");
    // The area is created by the test, which also has to delete it, after the service has stopped
    // using it.
    ASSERT_NE(ea, nullptr);
    ROUTERMonitorableApplicationHostData host{};
    ROUTERMonitorableApplicationProcessData process{};
    ROUTERMonitorable *application = ROUTERMonitoringService_initializeMonitorableApplication(
        &service_, &host, &process, concurrency_, ea);
    ASSERT_NE(application, nullptr);
    // A second initialization returns the existing monitorable instead of making another one.
    EXPECT_EQ(ROUTERMonitoringService_initializeMonitorableApplication(&service_, &host, &process,
                                                                       concurrency_, ea),
              application);
    const DDS_Duration_t sampling = millis(20);
    ASSERT_TRUE(ROUTERMonitoringService_resetMonitorableApplicationStats(&service_, &sampling,
                                                                         nullptr));
    ASSERT_TRUE(ROUTERMonitoringService_start(&service_));
    const DDS_Duration_t publication = millis(1000);
    ASSERT_TRUE(
        ROUTERMonitoringService_addMonitoredEntity(&service_, application, &sampling, &publication));

    // Sampled on the sampling thread, under the monitorables lock.
    ROUTERStatisticsCalculator *memory = &service_._monitorableApplication
                                              ._calculators[ROUTER_APPLICATION_PROCESS_TOTAL_MEMORY];
    const auto deadline = Clock::now() + 30s;
    bool sampled = false;
    while (!sampled && Clock::now() < deadline) {
        // The sampling thread updates the calculator under this area, so the field is read inside
        // it. The sleep comes after leaving, which gives the sampling thread its turn.
        ASSERT_TRUE(ROUTERConcurrency_enterExclusiveArea(concurrency_, ea));
        // A memory figure adds one unit per sampling, so two units mean that the sampling has
        // repeated.
        sampled = memory->_sinceLastSampling.unit >= 2;
        ASSERT_TRUE(ROUTERConcurrency_leaveExclusiveArea(concurrency_, ea));
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(sampled);
    ASSERT_TRUE(ROUTERMonitoringService_removeMonitoredEntity(&service_, application));
    // Done here because the area must outlive the service. TearDown finalizes the service once
    // more, so finalizing has to remain repeatable.
    ROUTERMonitoringService_finalize(&service_);
    ROUTERConcurrency_deleteExclusiveArea(concurrency_, ea);
}

} // namespace
