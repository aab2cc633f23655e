/*
 * Measures the CPU use of each thread in one session's pool. Sampling lists the threads with their
 * running CPU totals in _awsStats and feeds each total to the calculator at the same index of
 * _poolCalculators; a snapshot later turns those calculators into one periodic entry per thread.
 * Initialization reaches the session through its configuration element, and a reset drops the
 * calculators so that the next sampling begins new ones. Sampling, reset and snapshot share both
 * arrays under the monitorables lock, while finalize takes no lock and must run when none of them
 * can.
 */
#include "router/monitoring/MonitorableSession.h"

/* The generated types come before the engine's public header (see RoutingService.h). */
#include "ServiceCommon.h"
#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileService.h"
#include "router/config/CfgFileSession.h"
#include "router/log/RouterLog.h"
#include "router/monitoring/MonitoringSupport.h"
#include "router/service/Service.h"
#include "router/service/Session.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_MONITORING

namespace {

/* Every optional member present, as the observables' samples have them. */
const DDS_TypeAllocationParams_t kAllocateAll = {DDS_BOOLEAN_TRUE, DDS_BOOLEAN_TRUE,
                                                 DDS_BOOLEAN_TRUE};

// Whole milliseconds of a duration, the rest cut off: 2 s and 345678901 ns give 2000 + 345 = 2345.
// The cast comes before the multiplication because a 32-bit product would overflow beyond 2147483
// seconds. As the callers pass running totals, the cut does not add up from one sampling to the
// next.
int64_t cpuMillisec(const DDS_Duration_t &cpuTime) {
    return static_cast<int64_t>(cpuTime.sec) * 1000 + cpuTime.nanosec / 1000000;
}

/* The wait set whose threads run the session's routes; it lives as long as the session. */
DDS_AsyncWaitSet *processingWaitSet(ROUTERSession *session) {
    return session->_sessionProcessingThread._aws;
}

/* Lists the pool's threads into _awsStats, growing it as needed. */
bool refreshThreadStatistics(ROUTERMonitorableSession *self) {
    DDS_AsyncWaitSet *waitSet = processingWaitSet(self->_session);
    if (waitSet == nullptr) {
        // A session without a wait set counts as a pool of no threads rather than as a failure, so
        // sampling goes on with an empty list.
        self->_awsStatsLength = 0;
        return true;
    }
    // The count goes in as the room available and comes back as the number of threads. On the
    // first sampling the capacity is 0; if the pool has 4 threads, count returns as 4, the array
    // grows to 4 and the second pass fills it. It has to ask again after growing, since the larger
    // array is still unfilled and the pool may have grown meanwhile.
    for (;;) {
        DDS_Long count = self->_awsStatsCapacity;
        if (DDS_AsyncWaitSet_get_thread_statistics(waitSet, self->_awsStats, &count) !=
            DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "thread pool statistics");
            return false;
        }
        if (count <= self->_awsStatsCapacity) {
            self->_awsStatsLength = count;
            return true;
        }
        void *grown = QELOsapiHeap_reallocateArray(
            self->_awsStats, static_cast<size_t>(self->_awsStatsCapacity),
            static_cast<size_t>(count), sizeof(DDS_AsyncWaitSetThreadStatistics));
        if (grown == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "thread statistics array");
            return false;
        }
        self->_awsStats = static_cast<DDS_AsyncWaitSetThreadStatistics *>(grown);
        // The capacity follows the pointer only after the allocation succeeded, so the two agree
        // on every way out of the loop.
        self->_awsStatsCapacity = count;
    }
}

/* Room for `count` calculators; false (nothing changed) when out of memory. */
bool reserveCalculators(ROUTERMonitorableSession *self, DDS_Long count) {
    if (count <= self->_poolCalculatorsCapacity) {
        return true;
    }
    void *grown = QELOsapiHeap_reallocateArray(
        self->_poolCalculators, static_cast<size_t>(self->_poolCalculatorsCapacity),
        static_cast<size_t>(count), sizeof(ROUTERMonitorableSessionThread));
    if (grown == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "pool calculators array");
        return false;
    }
    self->_poolCalculators = static_cast<ROUTERMonitorableSessionThread *>(grown);
    // Clears just the added places. startThreadCalculator finalizes an entry before its first use,
    // so a new place must hold zeros and not leftover heap contents. Going from 2 to 5 entries
    // clears places 2 to 4 and leaves the running calculators 0 and 1 alone.
    std::memset(self->_poolCalculators + self->_poolCalculatorsCapacity, 0,
                static_cast<size_t>(count - self->_poolCalculatorsCapacity) *
                    sizeof(ROUTERMonitorableSessionThread));
    self->_poolCalculatorsCapacity = count;
    return true;
}

/* Starts counting a thread's CPU from now: its calculator knows nothing of an earlier thread in
 * the same place, nor of what the thread used before it was first seen. */
bool startThreadCalculator(ROUTERMonitorableSession *self, ROUTERMonitorableSessionThread *entry,
                           const DDS_AsyncWaitSetThreadStatistics &thread, uint64_t nowMs) {
    // Releases what an earlier thread in this place left behind. For a place used for the first
    // time this runs on a zeroed calculator, and after a reset on one already finalized.
    ROUTERStatisticsCalculator_finalize(&entry->calculator);
    if (!ROUTERStatisticsCalculator_initialize(&entry->calculator, &self->_samplingPeriod, nowMs, 1,
                                               nullptr, 0)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "calculator");
        return false;
    }
    ROUTERStatisticsCalculator_setInitialValue(&entry->calculator, cpuMillisec(thread.cpu_time));
    // The id is set only once the calculator is ready. After a failed restart the old id stays, so
    // the next sampling sees a mismatch again and makes another attempt.
    entry->id = thread.id;
    return true;
}

// Ends the calculators but keeps their array for reuse. The caller holds the monitorables lock or
// is the finalizer.
void finalizeCalculators(ROUTERMonitorableSession *self) {
    for (DDS_Long i = 0; i < self->_poolsCalculatorsLength; ++i) {
        ROUTERStatisticsCalculator_finalize(&self->_poolCalculators[i].calculator);
    }
    self->_poolsCalculatorsLength = 0;
}

} // namespace

extern "C" {

int ROUTERMonitorableSession_initialize(ROUTERMonitorableSession *self, ROUTERService *service,
                                        const char *fullName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, service, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, fullName, return 0);
    // Zeroing first makes both arrays null with length and capacity 0, which is what finalize
    // relies on if a later step fails.
    std::memset(self, 0, sizeof(*self));
    self->_context = &service->context;

    DDS_UnsignedLong kind = ROUTER_CFG_ENTITY_KIND_OTHER;
    QELXMLUTILSObject *element =
        service->xmlService != nullptr
            ? ROUTERCfgFileParser_findEntity(service->xmlService->xmlObject, &kind, fullName)
            : nullptr;
    // A name can also resolve to an entity of another kind, whose user data would not be a
    // ROUTERCfgFileSession; the kind is checked before the cast below.
    if (element == nullptr || kind != ROUTER_CFG_ENTITY_KIND_SESSION) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss,
                            "session not found with fully qualified name=", fullName);
        return 0;
    }
    auto *cfgFileSession =
        static_cast<ROUTERCfgFileSession *>(QELXMLUTILSObject_getUserData(element));
    ROUTERLog_preconditionNull(SUBMODULE, cfgFileSession, return 0);
    // The session is borrowed from its configuration object, so it must already exist here and
    // must outlive this monitor.
    self->_session = static_cast<ROUTERSession *>(cfgFileSession->object);
    ROUTERLog_preconditionNull(SUBMODULE, self->_session, return 0);
    // Needs _context, set above, for the clock and the lock. It also stores the configured
    // sampling period that new calculators are given.
    if (!ROUTERMonitorableSession_resetStatistics(
            self, &cfgFileSession->entityMonitoring.statsSamplingPeriod)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "reset MonitorableSession");
        ROUTERMonitorableSession_finalize(self);
        return 0;
    }
    // Filled in last, so a monitor that failed to initialize never offers operations to a
    // scheduler.
    self->_asMonitorable.sampleStatus = ROUTERMonitorableSession_sampleStatus;
    self->_asMonitorable.publishStatus = ROUTERMonitorableSession_publishStatus;
    self->_asMonitorable.monitorableData = self;
    return 1;
}

// The calculators are finalized before the array that holds them is freed. Pointers and sizes
// return to zero, so a repeated call finds nothing to release. The session and the context belong
// to the service and are left alone.
void ROUTERMonitorableSession_finalize(ROUTERMonitorableSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    finalizeCalculators(self);
    QELOsapiHeap_free(self->_poolCalculators);
    self->_poolCalculators = nullptr;
    self->_poolCalculatorsCapacity = 0;
    QELOsapiHeap_free(self->_awsStats);
    self->_awsStats = nullptr;
    self->_awsStatsCapacity = 0;
    self->_awsStatsLength = 0;
}

// The monitor keeps a pointer to the service's context, so the service must outlive it.
ROUTERMonitorableSession *ROUTERMonitorableSession_new(ROUTERService *service,
                                                       const char *fullName) {
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERMonitorableSession",
                                 ROUTERMonitorableSession_initialize, service, fullName);
}

void ROUTERMonitorableSession_delete(ROUTERMonitorableSession *self) {
    qel::osapi::deleteObject(ROUTERLog_path(SUBMODULE), self, ROUTERMonitorableSession_finalize);
}

int ROUTERMonitorableSession_resetStatistics(ROUTERMonitorableSession *self,
                                             const DDS_Duration_t *samplingPeriod) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, samplingPeriod, return 0);
    QELNtpTime now = QEL_NTP_TIME_ZERO;
    // The clock is read before anything is touched: if it fails, the running calculators and the
    // old period remain in use.
    if (!ROUTERServiceContext_getTime(self->_context, &now)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "current time");
        return 0;
    }
    ROUTERAreaGuard area = ROUTERServiceContext_monitorablesArea(self->_context);
    self->_monitoringStartTime = now;
    // With no entry set up, the next sampling starts a calculator for each thread with the period
    // stored below. Until then a snapshot reports no threads.
    finalizeCalculators(self);
    self->_samplingPeriod = *samplingPeriod;
    return 1;
}

void ROUTERMonitorableSession_sampleStatus(void *monitorableData, const QELNtpTime *now) {
    auto *self = static_cast<ROUTERMonitorableSession *>(monitorableData);
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, now, return );
    ROUTERAreaGuard area = ROUTERServiceContext_monitorablesArea(self->_context);
    const uint64_t nowMs = ROUTERMonitoringSupport_toMillisec(now);
    if (refreshThreadStatistics(self) && reserveCalculators(self, self->_awsStatsLength)) {
        for (DDS_Long i = 0; i < self->_awsStatsLength; ++i) {
            const DDS_AsyncWaitSetThreadStatistics &thread = self->_awsStats[i];
            ROUTERMonitorableSessionThread *entry = &self->_poolCalculators[i];
            // A place is restarted when it is new or its thread changed. If the last sampling
            // listed ids 7 and 9 and this one lists 7 and 12, place 0 is updated and place 1
            // restarts for 12. A restart only records a baseline, so usage is counted from the
            // following sampling on.
            if (i >= self->_poolsCalculatorsLength || entry->id != thread.id) {
                if (!startThreadCalculator(self, entry, thread, nowMs)) {
                    break;
                }
                if (i >= self->_poolsCalculatorsLength) {
                    // Raised one place at a time after a successful start, so no place that was
                    // never started is counted when a later one fails.
                    self->_poolsCalculatorsLength = i + 1;
                }
                continue;
            }
            ROUTERStatisticsCalculator_update(&entry->calculator, cpuMillisec(thread.cpu_time),
                                              nowMs);
        }
    }
}

// Empty because the results leave through takeSnapshot; the monitorable still needs an operation
// to call here.
void ROUTERMonitorableSession_publishStatus(void * /*monitorableData*/,
                                            const QELNtpTime * /*now*/) {}

void ROUTERMonitorableSession_takeSnapshot(ROUTERMonitorableSession *self,
                                           QEL_Service_Monitoring_ThreadPoolPeriodic *periodic,
                                           const DDS_Duration_t *snapshotPeriod) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, periodic, return );
    ROUTERLog_preconditionNull(SUBMODULE, periodic->threads, return );
    ROUTERLog_preconditionNull(SUBMODULE, snapshotPeriod, return );
    ROUTERAreaGuard area = ROUTERServiceContext_monitorablesArea(self->_context);
    /* Only threads whose calculator was set up are reported. */
    const DDS_Long length = self->_awsStatsLength < self->_poolsCalculatorsLength
                                ? self->_awsStatsLength
                                : self->_poolsCalculatorsLength;
    if (!QEL_Service_Monitoring_ThreadPeriodicSeq_set_length(periodic->threads, length)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "set thread periodic sequence length");
        return;
    }
    for (DDS_Long i = 0; i < length; ++i) {
        QEL_Service_Monitoring_ThreadPeriodic *thread =
            QEL_Service_Monitoring_ThreadPeriodicSeq_get_reference(periodic->threads, i);
        // An element of the sequence may come without its optional members. It is then finalized
        // and built again with all of them, because the conversion below writes into
        // cpu_usage_percentage. If that fails, only this thread is skipped.
        if (thread->cpu_usage_percentage == nullptr) {
            QEL_Service_Monitoring_ThreadPeriodic_finalize(thread);
            if (!QEL_Service_Monitoring_ThreadPeriodic_initialize_w_params(thread, &kAllocateAll)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "allocate thread periodic");
                continue;
            }
        }
        ROUTERMonitorableSessionThread *entry = &self->_poolCalculators[i];
        thread->id = entry->id;
        ROUTERStatistics statistics;
        ROUTERStatistics_initialize(&statistics);
        ROUTERStatisticsCalculator_takeSnapshot(&entry->calculator, &statistics, 0);
        ROUTERStatistics_toIDLType(&statistics, thread->cpu_usage_percentage, 0, 100.0f, 100.0f, 1,
                                   1, snapshotPeriod);
    }
}

} /* extern "C" */
