/*
 * Publishes the service's configuration and state together with usage figures for its process and
 * host. Initialization obtains a monitorable application from the service's
 * ROUTERMonitoringService and fills in the fixed part of the configuration once. From then on
 * sampling is forwarded to that application, and each publication collects its results straight
 * into the periodic sample. The application must exist before sampling starts and is given up
 * before the base is finalized.
 */
#include "router/monitoring/ObservableService.h"

#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/config/CfgFileEntityMonitoring.h"
#include "router/config/CfgFileService.h"
#include "router/log/RouterLog.h"
#include "router/monitoring/MonitoringProvider.h"
#include "router/monitoring/MonitoringSupport.h"
#include "router/monitoring/ObservableKind.h"
#include "router/service/Service.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_MONITORING

namespace {

ROUTERObservableService *fromObservable(ROUTERObservable *observable) {
    return reinterpret_cast<ROUTERObservableService *>(observable);
}

// Goes through _service, so it can be used only once initialize has set that member.
ROUTERMonitoringService *monitoringService(ROUTERObservableService *self) {
    return &self->_service->context.statusMonitoringService;
}

void publishConfig(ROUTERObservable *observable) {
    ROUTERObservableService *self = fromObservable(observable);
    QEL_RoutingService_Monitoring_ServiceConfig *config =
        ROUTERObservableService_getConfig(&self->_asBase._config);
    // Only the XML is renewed at each publication; the other members come from fillConfig. If the
    // conversion fails, nothing is published.
    if (!ROUTERMonitoringProviderImpl_xmlToString(&config->parent.configuration,
                                                  self->_xmlService->xmlObject)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE,
                            "XML configuration for service");
        return;
    }
    ROUTERObservableBase_publishConfig(&self->_asBase);
}

void publishEvent(ROUTERObservable *observable) {
    ROUTERObservableService *self = fromObservable(observable);
    ROUTERObservableService_getEvent(&self->_asBase._event)->parent.state = observable->state;
    ROUTERObservableBase_publishEvent(&self->_asBase);
}

void resetPeriodic(ROUTERObservable *observable) {
    ROUTERObservableService *self = fromObservable(observable);
    // The statistics live in the monitoring service and not in this record, so the reset is passed
    // on. A failure can only be logged, as the operation returns nothing.
    if (!ROUTERMonitoringService_resetMonitorableApplicationStats(
            monitoringService(self), &observable->entityMonitoring->statsSamplingPeriod, nullptr)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "reset MonitorableApplication statistics");
    }
}

void sampleStatus(void *data, const QELNtpTime *now) {
    auto *self = static_cast<ROUTERObservableService *>(data);
    // The application supplies both the function and the data to call it with. Neither pointer is
    // tested, so sampling must not run before initialize succeeds or after finalize.
    self->_monitorableApplication->sampleStatus(self->_monitorableApplication->monitorableData,
                                                now);
}

void publishStatus(void *data, const QELNtpTime * /*now*/) {
    auto *self = static_cast<ROUTERObservableService *>(data);
    QEL_RoutingService_Monitoring_ServicePeriodic *periodic =
        ROUTERObservableService_getPeriodic(&self->_asBase._periodic);
    // The position decides which statistic lands in which variable: three for the process, then
    // three for the host. These are pointers into the periodic sample, so the call below fills it
    // directly. A larger ROUTER_APPLICATION_CALCULATOR_COUNT would leave null entries at the end.
    QEL_Service_Monitoring_StatisticVariable *variables[ROUTER_APPLICATION_CALCULATOR_COUNT] = {
        periodic->process->cpu_usage_percentage, periodic->process->physical_memory_kb,
        periodic->process->total_memory_kb,      periodic->host->cpu_usage_percentage,
        periodic->host->free_memory_kb,          periodic->host->free_swap_memory_kb};
    ROUTERMonitorableApplicationUptimeStats uptimes = {};
    // On failure the function returns before publishing, so a partly filled sample is not sent.
    if (!ROUTERMonitoringService_collectApplicationInfo(
            monitoringService(self), &uptimes, variables,
            &self->_asBase._asObservable.entityMonitoring->publishStatusPeriod)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "collect application statistics");
        return;
    }
    // The uptimes are plain numbers without statistics, so they come back in a separate structure
    // and are copied by hand.
    periodic->process->uptime_sec = uptimes.processUptime;
    periodic->host->uptime_sec = uptimes.hostUptime;
    ROUTERObservableBase_publishPeriodic(&self->_asBase);
}

/* The members that do not change while the service runs. */
void fillConfig(ROUTERObservableService *self, const ROUTERMonitorableApplicationHostData &hostData,
                const ROUTERMonitorableApplicationProcessData &processData) {
    QEL_RoutingService_Monitoring_ServiceConfig *config =
        ROUTERObservableService_getConfig(&self->_asBase._config);
    ROUTERMonitoringSupport_copyString(
        &config->parent.resource_id,
        APPUTILSResourceIdentifier_to_string(&self->_asBase._asObservable.resourceId),
        ROUTER_MONITORING_RESOURCE_ID_MAX, "resource id for service (string length = %zu)");
    // A configured application name wins, and the routing service's name stands in only for a null
    // one; an empty string counts as configured.
    const char *applicationName = self->_service->property.application_name != nullptr
                                      ? self->_service->property.application_name
                                      : self->_service->context.routingServiceName;
    ROUTERMonitoringSupport_copyString(&config->application_name, applicationName,
                                       ROUTER_MONITORING_NAME_MAX,
                                       "application name (string length = %zu)");
    // The length is that of the destination, so _applicationGuid must hold at least as many bytes.
    std::memcpy(config->application_guid.value, monitoringService(self)->_applicationGuid,
                sizeof(config->application_guid.value));
    // The host and process members are followed without a null test, so the base's initialization
    // must have created them.
    ROUTERMonitoringSupport_copyString(&config->host->name, hostData.name,
                                       ROUTER_MONITORING_NAME_MAX,
                                       "host name (string length = %zu)");
    config->host->id = hostData.id;
    config->host->total_memory_kb = hostData.totalMemoryKb;
    config->host->total_swap_memory_kb = hostData.totalSwapKb;
    ROUTERMonitoringSupport_copyString(&config->host->target, hostData.target,
                                       ROUTER_MONITORING_NAME_MAX,
                                       "host target (string length = %zu)");
    config->process->id = processData.id;
}

// The base keeps these functions, so code that holds only a ROUTERObservableBase pointer still
// reaches the service's own delete function.
const ROUTERObservableOperations kOperations = {publishConfig, publishEvent,
                                                resetPeriodic, sampleStatus,
                                                publishStatus, ROUTERObservableService_delete};

} // namespace

extern "C" {

int ROUTERObservableService_initialize(ROUTERObservableService *self,
                                       ROUTERMonitoringProviderImpl *provider) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, provider, return 0);
    ROUTERService *service = ROUTERMonitoringProviderImpl_getService(provider);
    // Required because publishConfig later reads the XML object through it.
    ROUTERLog_preconditionNull(SUBMODULE, service->xmlService, return 0);

    APPUTILSResourceIdentifier resourceId = APPUTILS_RESOURCE_IDENTIFIER_INITIALIZER;
    APPUTILSResourceIdentifier_initialize(&resourceId);
    // The order matters: if the parse fails, the second call is skipped and self is left
    // untouched, not even zeroed. The null owner puts the service at the top of the observables.
    const int ok = APPUTILSResourceIdentifier_parse(&resourceId, service->_resourceId) &&
                   ROUTERObservableKind_initialize(self, provider, nullptr,
                                                   QEL_Service_Monitoring_ROUTING_SERVICE,
                                                   &resourceId, kOperations);
    // Released on success and failure alike, hence before ok is tested. fillConfig reads the
    // identifier from the base afterwards, so the base must hold its own copy.
    APPUTILSResourceIdentifier_finalize(&resourceId);
    if (!ok) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "ObservableBase");
        return 0;
    }
    // Set after the record was zeroed and before monitoringService is first called on it.
    self->_service = service;
    self->_xmlService = service->xmlService;
    // Filled by the call below and needed only until fillConfig has taken their values.
    ROUTERMonitorableApplicationHostData hostData = {};
    ROUTERMonitorableApplicationProcessData processData = {};
    self->_monitorableApplication = ROUTERMonitoringService_initializeMonitorableApplication(
        monitoringService(self), &hostData, &processData, service->context._concurrency,
        service->context._monitorableEA);
    if (self->_monitorableApplication == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "MonitorableApplication");
        // Only the base has been set up by now, so it alone is undone.
        ROUTERObservableBase_finalize(&self->_asBase);
        return 0;
    }
    // Comes last because it needs the base, the service and the host data; nothing after it can
    // fail.
    fillConfig(self, hostData, processData);
    return 1;
}

void ROUTERObservableService_finalize(ROUTERObservableService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // Given up while _service and the base are still in place, then cleared so that it is not
    // released twice.
    if (self->_monitorableApplication != nullptr) {
        ROUTERMonitoringService_finalizeMonitorableApplication(monitoringService(self));
        self->_monitorableApplication = nullptr;
    }
    ROUTERObservableBase_finalize(&self->_asBase);
}

ROUTERObservableService *ROUTERObservableService_new(ROUTERMonitoringProviderImpl *provider) {
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERObservableService",
                                 ROUTERObservableService_initialize, provider);
}

void ROUTERObservableService_delete(ROUTERObservableBase *self) {
    qel::osapi::deleteObject(ROUTERLog_path(SUBMODULE), self, ROUTERObservableService_finalize);
}

// Generates the three getters used above; for example, ROUTERObservableService_getEvent returns
// the address of routing_service inside the event's union.
ROUTER_OBSERVABLE_DEFINE_BRANCH_GETTERS(Service, routing_service)

} /* extern "C" */
