// The public monitoring interface: argument checks, then the engine's monitoring does the work.
/* The generated types come before the engine's public header (see RoutingService.h). */
#include "ServiceCommon.h"
#include "qel/routing/Monitoring.h"

#include "router/config/CfgFileService.h"
#include "router/instrumentation/StatisticsCalculator.h"
#include "router/log/RouterLog.h"
#include "router/monitoring/MonitorableSession.h"
#include "router/monitoring/MonitoringSupport.h"
#include "router/monitoring/StatusPublisher.h"
#include "router/service/Service.h"
#include "router/serviceLib/RoutingServiceHandle.h"

#include <cfloat>
#include <cstring>

namespace {

// Passed to each logging and precondition macro used here, so messages from these functions are
// filed under the service submodule.
constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

// Logs text as the argument of the general failure template. It returns nothing, so each caller
// picks its own failure value: nullptr, -1, or a plain return in the void functions.
void logFailure(const char *text) {
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, text);
}

// asMonitorable and the functions returning a monitorable reinterpret the pointer instead of
// converting the object, so the two structs must agree in memory. Size and the offset of the data
// member are compared at compile time; a member added to one struct only stops the build here.
static_assert(sizeof(QEL_RoutingServiceMonitorable) == sizeof(ROUTERMonitorable) &&
                  offsetof(QEL_RoutingServiceMonitorable, monitorable_data) ==
                      offsetof(ROUTERMonitorable, monitorableData),
              "the public monitorable is the engine's");
// QEL_RoutingService_get_time lets the engine write straight into the caller's struct through a
// cast, which works only while both time types have the same size and keep frac at the same
// offset.
static_assert(sizeof(QEL_RoutingServiceNtpTime) == sizeof(QELNtpTime) &&
                  offsetof(QEL_RoutingServiceNtpTime, frac) == offsetof(QELNtpTime, frac),
              "the public NTP time is the platform's");
// Backs the cast in the topic registration. Only the total size is compared, so swapping two
// members of equal size in one struct would still compile; keep the member order the same in both
// by hand.
static_assert(sizeof(QEL_RoutingServiceMonitoringTypePlugin) == sizeof(ROUTERMonitoringTypePlugin),
              "the public type plug-in is the status publisher's");

// No copy is made: the engine receives the address of the caller's own object. Register and
// unregister therefore both hand the engine the address that the caller passed in.
const ROUTERMonitorable *asMonitorable(const QEL_RoutingServiceMonitorable *monitorable) {
    return reinterpret_cast<const ROUTERMonitorable *>(monitorable);
}

// The monitoring service is embedded in the context, so this is an address computation and not a
// lookup. It dereferences self and needs a wrapped service, which is why callers test self first.
ROUTERMonitoringService *monitoringService(QEL_RoutingService *self) {
    return &self->_impl->context.statusMonitoringService;
}

// Unlike the monitoring service, the publisher is held by pointer. It is read afresh on each call,
// so registration sees the value that is current after ROUTERServiceContext_assertStatusPublisher
// has run.
ROUTERStatusPublisher *statusPublisher(QEL_RoutingService *self) {
    return self->_impl->context.statusPublisher;
}

// Common path of publish and dispose, which differ only in the dispose flag. Returns 0 on success
// and -1 on a null argument or an engine failure; each failure is logged with its cause.
int sendMonitoringData(QEL_RoutingService *self, QEL_RoutingServiceMonitoringTopicHandle *handle,
                       const void *data, bool dispose) {
    // The arguments are tested before the publisher is looked up, because statusPublisher
    // dereferences self.
    if (self == nullptr) {
        logFailure("bad parameter self");
        return -1;
    }
    if (handle == nullptr) {
        logFailure("bad parameter handle");
        return -1;
    }
    if (data == nullptr) {
        logFailure("bad parameter data");
        return -1;
    }
    // The engine reports success as nonzero while the public functions report it as 0, so the
    // result is turned round below: ok = 1 returns 0, ok = 0 logs and returns -1.
    const int ok =
        dispose ? ROUTERStatusPublisher_disposeMonitoringData(statusPublisher(self), handle, data)
                : ROUTERStatusPublisher_publishMonitoringData(statusPublisher(self), handle, data);
    if (!ok) {
        logFailure("publishing monitoring data");
        return -1;
    }
    return 0;
}

} // namespace

extern "C" {

QEL_RoutingServiceMonitoringTopicHandle *QEL_RoutingService_register_monitoring_topic(
    QEL_RoutingService *self, const char *topic_name, const char *type_name,
    const struct QEL_RoutingServiceMonitoringTypePlugin *plugin) try {
    // Returns the handle that the publish, dispose and unregister functions take, or nullptr on
    // failure. The arguments are tested in parameter order and the first null one ends the call,
    // so a single call names at most one bad argument.
    if (self == nullptr) {
        logFailure("bad parameter self");
        return nullptr;
    }
    if (topic_name == nullptr) {
        logFailure("bad parameter topic_name");
        return nullptr;
    }
    if (type_name == nullptr) {
        logFailure("bad parameter type_name");
        return nullptr;
    }
    if (plugin == nullptr) {
        logFailure("bad parameter plugin");
        return nullptr;
    }
    ROUTERService *service = self->_impl;
    // The monitoring settings handed to the status publisher below live inside the loaded
    // configuration, so a topic cannot be registered before a configuration is there.
    if (service->xmlService == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "no configuration loaded");
        return nullptr;
    }
    // A domain given in the service property replaces the one in the loaded configuration, but
    // only with monitoring enabled there. This must come before the publisher is asserted, since
    // that call receives these same settings.
    if (service->property.enable_monitoring) {
        service->xmlService->monitoring.domainId = service->property.monitoring_domain_id;
    }
    // Has to succeed before statusPublisher(self) is read in the return statement, because the
    // registration is made on the publisher found in the context.
    if (!ROUTERServiceContext_assertStatusPublisher(&service->context,
                                                    &service->xmlService->monitoring,
                                                    &service->_serviceParticipantFactory,
                                                    service->serviceKind)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ASSERT_FAILURE_s, "status publisher");
        return nullptr;
    }
    return ROUTERStatusPublisher_registerMonitoringTopic(
        statusPublisher(self), topic_name, type_name,
        reinterpret_cast<const ROUTERMonitoringTypePlugin *>(plugin));
}
// Closes the function-level try block. C callers cannot handle a C++ exception, so it is stopped
// here and the macro's argument becomes the result: the same failure value as in the body, and
// empty for void functions.
ROUTER_C_BOUNDARY(nullptr)

void QEL_RoutingService_unregister_monitoring_topic(
    QEL_RoutingService *self, QEL_RoutingServiceMonitoringTopicHandle *handle) try {
    if (self == nullptr) {
        logFailure("bad parameter self");
        return;
    }
    if (handle == nullptr) {
        logFailure("bad parameter handle");
        return;
    }
    // The handle must be one that the topic registration returned. The function is void, so the
    // caller learns of a null argument from the log alone.
    ROUTERStatusPublisher_unregisterMonitoringTopic(statusPublisher(self), handle);
}
ROUTER_C_BOUNDARY()

int QEL_RoutingService_publish_monitoring_data(QEL_RoutingService *self,
                                               QEL_RoutingServiceMonitoringTopicHandle *handle,
                                               const void *data) try {
    return sendMonitoringData(self, handle, data, false);
}
ROUTER_C_BOUNDARY(-1)

int QEL_RoutingService_dispose_monitoring_data(QEL_RoutingService *self,
                                               QEL_RoutingServiceMonitoringTopicHandle *handle,
                                               const void *data) try {
    return sendMonitoringData(self, handle, data, true);
}
ROUTER_C_BOUNDARY(-1)

int QEL_RoutingService_register_monitorable(QEL_RoutingService *self,
                                            const struct QEL_RoutingServiceMonitorable *monitorable,
                                            const DDS_Duration_t *sampling_period,
                                            const DDS_Duration_t *publication_period) try {
    if (self == nullptr) {
        logFailure("bad parameter self");
        return -1;
    }
    if (monitorable == nullptr) {
        logFailure("bad parameter monitorable");
        return -1;
    }
    // Both periods are required: a null pointer is refused with -1 and does not select a default.
    if (sampling_period == nullptr) {
        logFailure("bad parameter sampling_period");
        return -1;
    }
    if (publication_period == nullptr) {
        logFailure("bad parameter publication_period");
        return -1;
    }
    // The engine returns zero on failure, which is logged and becomes -1; success becomes 0.
    if (!ROUTERMonitoringService_addMonitoredEntity(monitoringService(self),
                                                    asMonitorable(monitorable), sampling_period,
                                                    publication_period)) {
        logFailure("adding monitored entity");
        return -1;
    }
    return 0;
}
ROUTER_C_BOUNDARY(-1)

void QEL_RoutingService_unregister_monitorable(
    QEL_RoutingService *self, const struct QEL_RoutingServiceMonitorable *monitorable) try {
    if (self == nullptr) {
        logFailure("bad parameter self");
        return;
    }
    if (monitorable == nullptr) {
        logFailure("bad parameter monitorable");
        return;
    }
    // A failed removal can only be logged, since the function has no result to carry it.
    if (!ROUTERMonitoringService_removeMonitoredEntity(monitoringService(self),
                                                       asMonitorable(monitorable))) {
        logFailure("removing monitored entity");
    }
}
ROUTER_C_BOUNDARY()

void QEL_RoutingService_begin_monitorable_access(QEL_RoutingService *self) try {
    if (self == nullptr) {
        logFailure("bad parameter self");
        return;
    }
    // Returns with the monitorables still locked. The caller must follow with
    // QEL_RoutingService_end_monitorable_access on the same service, on its error paths too. With
    // a null self nothing is locked.
    ROUTERServiceContext_lockMonitorables(&self->_impl->context);
}
ROUTER_C_BOUNDARY()

void QEL_RoutingService_end_monitorable_access(QEL_RoutingService *self) try {
    if (self == nullptr) {
        logFailure("bad parameter self");
        return;
    }
    // Counterpart of the begin function; call it once for each begin call that took the lock.
    ROUTERServiceContext_unlockMonitorables(&self->_impl->context);
}
ROUTER_C_BOUNDARY()

struct QEL_RoutingServiceMonitorable *QEL_RoutingService_initialize_monitorable_application(
    QEL_RoutingService *self, struct QEL_Service_Monitoring_HostConfig *host,
    struct QEL_Service_Monitoring_ProcessConfig *process) try {
    // The macro's third argument is the statement run when the pointer is null, so the function is
    // left before self is dereferenced. In void functions that argument is a bare return.
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // The engine fills these local structs, and their values are copied to the public ones
    // afterwards. They start zeroed, so a field the engine leaves alone reaches the caller as zero
    // or empty and not as stack garbage.
    ROUTERMonitorableApplicationHostData hostData = {};
    ROUTERMonitorableApplicationProcessData processData = {};
    ROUTERMonitorable *monitorable = ROUTERMonitoringService_initializeMonitorableApplication(
        monitoringService(self), &hostData, &processData, self->_impl->context._concurrency,
        self->_impl->context._monitorableEA);
    // Tested before anything is copied, so on this failure the caller's host and process structs
    // keep their contents.
    if (monitorable == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "MonitorableApplication");
        return nullptr;
    }
    // Both output structs are optional. A null host or process skips its copy, and the monitorable
    // is still returned.
    if (host != nullptr) {
        // Strings go through the helper with a length limit, and the format text lets it report
        // the length concerned; the numeric fields are plain assignments.
        ROUTERMonitoringSupport_copyString(&host->name, hostData.name, ROUTER_MONITORING_NAME_MAX,
                                           "host name (string length = %zu)");
        host->id = hostData.id;
        host->total_memory_kb = hostData.totalMemoryKb;
        host->total_swap_memory_kb = hostData.totalSwapKb;
        ROUTERMonitoringSupport_copyString(&host->target, hostData.target,
                                           ROUTER_MONITORING_NAME_MAX,
                                           "host target (string length = %zu)");
    }
    if (process != nullptr) {
        process->id = processData.id;
    }
    return reinterpret_cast<QEL_RoutingServiceMonitorable *>(monitorable);
}
ROUTER_C_BOUNDARY(nullptr)

void QEL_RoutingService_finalize_monitorable_application(QEL_RoutingService *self) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERMonitoringService_finalizeMonitorableApplication(monitoringService(self));
}
ROUTER_C_BOUNDARY()

DDS_Boolean QEL_RoutingService_reset_monitorable_application_statistics(
    QEL_RoutingService *self, const DDS_Duration_t *sampling_period) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // The result follows the DDS boolean convention, 1 for success and 0 for failure, unlike the
    // int functions here, where 0 is success.
    if (!ROUTERMonitoringService_resetMonitorableApplicationStats(monitoringService(self),
                                                                  sampling_period, nullptr)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "MonitorableApplication");
        return 0;
    }
    return 1;
}
ROUTER_C_BOUNDARY(0)

void QEL_RoutingService_collect_application_stats(
    QEL_RoutingService *self, struct QEL_Service_Monitoring_ProcessPeriodic *processPeriodic,
    struct QEL_Service_Monitoring_HostPeriodic *hostPeriodic, const DDS_Duration_t *snapshotPeriod,
    const DDS_Duration_t *now) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, processPeriodic, return );
    ROUTERLog_preconditionNull(SUBMODULE, hostPeriodic, return );
    ROUTERLog_preconditionNull(SUBMODULE, snapshotPeriod, return );
    ROUTERLog_preconditionNull(SUBMODULE, now, return );
    // The engine gets a bare array, so position alone tells the statistics apart: three process
    // variables, then three host variables. Keep this order in step with the engine's calculators.
    // More entries than the count fail to compile; fewer leave null entries, which the loop below
    // rejects.
    QEL_Service_Monitoring_StatisticVariable *variables[ROUTER_APPLICATION_CALCULATOR_COUNT] = {
        processPeriodic->cpu_usage_percentage, processPeriodic->physical_memory_kb,
        processPeriodic->total_memory_kb,      hostPeriodic->cpu_usage_percentage,
        hostPeriodic->free_memory_kb,          hostPeriodic->free_swap_memory_kb};
    // Every statistic must be present: one null entry ends the call before the engine collects
    // anything.
    for (QEL_Service_Monitoring_StatisticVariable *variable : variables) {
        ROUTERLog_preconditionNull(SUBMODULE, variable, return );
    }
    ROUTERMonitorableApplicationUptimeStats uptimes = {};
    if (!ROUTERMonitoringService_collectApplicationInfo(monitoringService(self), &uptimes,
                                                        variables, snapshotPeriod)) {
        logFailure("collect application statistics");
        return;
    }
    // The uptimes are copied only after a successful collection, so a failed call leaves both
    // uptime fields as they were.
    processPeriodic->uptime_sec = uptimes.processUptime;
    hostPeriodic->uptime_sec = uptimes.hostUptime;
}
ROUTER_C_BOUNDARY()

struct QEL_RoutingServiceMonitorable *
QEL_RoutingService_create_monitorable_session(QEL_RoutingService *self,
                                              const char *sessionName) try {
    // A null argument gives nullptr without a log entry, unlike the checks in most of the other
    // functions.
    if (self == nullptr || sessionName == nullptr) {
        return nullptr;
    }
    // The session travels under the monitorable type, and the delete function casts the pointer
    // back. The caller should treat it as opaque and hand back the same pointer.
    return reinterpret_cast<QEL_RoutingServiceMonitorable *>(
        ROUTERMonitorableSession_new(self->_impl, sessionName));
}
ROUTER_C_BOUNDARY(nullptr)

void QEL_RoutingService_delete_monitorable_session(
    QEL_RoutingService * /*self*/, struct QEL_RoutingServiceMonitorable *monitorable) try {
    // The pointer is taken to be a session without a check, so it must come from
    // QEL_RoutingService_create_monitorable_session. A monitorable of another origin, such as the
    // application's, must not be passed.
    ROUTERMonitorableSession_delete(reinterpret_cast<ROUTERMonitorableSession *>(monitorable));
}
ROUTER_C_BOUNDARY()

void QEL_RoutingService_collect_monitorable_session_stats(
    void *monitorableData, struct QEL_Service_Monitoring_ThreadPoolPeriodic *threadPoolPeriodic,
    const DDS_Duration_t *snapshotPeriod, const DDS_Duration_t *now) try {
    ROUTERLog_preconditionNull(SUBMODULE, monitorableData, return );
    ROUTERLog_preconditionNull(SUBMODULE, threadPoolPeriodic, return );
    ROUTERLog_preconditionNull(SUBMODULE, snapshotPeriod, return );
    ROUTERLog_preconditionNull(SUBMODULE, now, return );
    // The untyped data pointer is taken to be the session object itself, so this function fits
    // only monitorables made by the session functions.
    ROUTERMonitorableSession_takeSnapshot(static_cast<ROUTERMonitorableSession *>(monitorableData),
                                          threadPoolPeriodic, snapshotPeriod);
}
ROUTER_C_BOUNDARY()

QEL_RoutingServiceStatsCalculator *QEL_RoutingServiceStatsCalculator_new(
    const struct QEL_RoutingServiceStatsCalculatorProperty *property) try {
    ROUTERLog_preconditionNull(SUBMODULE, property, return nullptr);
    ROUTERStatisticsCalculator *calculator = ROUTERStatisticsCalculator_new(
        &property->sampling_period, property->initial_unit, property->use_accumulated_values);
    if (calculator == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s,
                            "QEL_RoutingServiceStatsCalculator");
        return nullptr;
    }
    // The start time is set after construction because the constructor does not take it. It is
    // converted from seconds and nanoseconds to NTP form, where the fraction counts units of
    // 1/2^32 second: 500000000 ns is about 2^31.
    QELNtpTime_packFromNanosec(&calculator->startTime, property->start_time.sec,
                               property->start_time.nanosec);
    // Returned without a cast, as the public calculator type is the engine's own. The caller owns
    // it and releases it with QEL_RoutingServiceStatsCalculator_delete.
    return calculator;
}
ROUTER_C_BOUNDARY(nullptr)

void QEL_RoutingServiceStatsCalculator_delete(QEL_RoutingServiceStatsCalculator *self) try {
    // Deleting a null calculator does nothing, so callers need not test first.
    if (self != nullptr) {
        ROUTERStatisticsCalculator_delete(self);
    }
}
ROUTER_C_BOUNDARY()

void QEL_RoutingServiceStatsCalculator_update(QEL_RoutingServiceStatsCalculator *self,
                                              DDS_LongLong value, DDS_UnsignedLongLong unit) try {
    ROUTERStatisticsCalculator_update(self, value, unit);
}
ROUTER_C_BOUNDARY()

void QEL_RoutingServiceStatsCalculator_take_snapshot(
    QEL_RoutingServiceStatsCalculator *self,
    struct QEL_Service_Monitoring_StatisticVariable *variable, DDS_UnsignedLong slot,
    const DDS_Duration_t *snapshotPeriod) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, variable, return );
    // The condition names the bad case: valid slots run from 0 to one below the count. The slot is
    // unsigned, so no lower bound is needed, and the check comes before the casts to int.
    ROUTERLog_precondition(SUBMODULE, slot >= ROUTER_STATISTICS_QUERY_SLOT_COUNT, return );
    ROUTERStatistics statistics;
    ROUTERStatistics_initialize(&statistics);
    // The snapshot goes into a local struct first and is then converted into the public variable.
    // Both steps must get the same slot.
    ROUTERStatisticsCalculator_takeSnapshot(self, &statistics, static_cast<int>(slot));
    ROUTERStatistics_toIDLType(&statistics, variable, static_cast<int>(slot), 1.0f, 1.0f, 1, 1,
                               snapshotPeriod);
}
ROUTER_C_BOUNDARY()

void QEL_RoutingServiceStatsCalculator_aggregate(
    struct QEL_Service_Monitoring_StatisticVariable *variableOut,
    const struct QEL_Service_Monitoring_StatisticVariable *variableIn) try {
    ROUTERLog_preconditionNull(SUBMODULE, variableOut, return );
    ROUTERLog_preconditionNull(SUBMODULE, variableIn, return );
    // Merges the input's metrics into the output, which is both operand and result; the input is
    // const. Only the publication period metrics take part.
    QEL_Service_Monitoring_StatisticMetrics_aggregate(&variableOut->publication_period_metrics,
                                                      &variableIn->publication_period_metrics);
}
ROUTER_C_BOUNDARY()

void QEL_RoutingServiceStatsCalculator_reset_variable(
    struct QEL_Service_Monitoring_StatisticVariable *variable) try {
    ROUTERLog_preconditionNull(SUBMODULE, variable, return );
    // The period is cleared here separately from the metrics reset that follows. Other parts of
    // the variable are not touched.
    variable->publication_period_metrics.period_ms = 0;
    QEL_Service_Monitoring_StatisticMetrics_reset(&variable->publication_period_metrics);
}
ROUTER_C_BOUNDARY()

int QEL_RoutingService_get_time(QEL_RoutingService *self,
                                struct QEL_RoutingServiceNtpTime *now) try {
    if (self == nullptr) {
        logFailure("bad parameter self");
        return -1;
    }
    if (now == nullptr) {
        logFailure("bad parameter now");
        return -1;
    }
    // The engine writes directly into the caller's struct. Its nonzero success becomes 0 and its
    // zero becomes -1, and that failure is not logged here.
    return ROUTERServiceContext_getTime(&self->_impl->context, reinterpret_cast<QELNtpTime *>(now))
               ? 0
               : -1;
}
ROUTER_C_BOUNDARY(-1)

} /* extern "C" */
