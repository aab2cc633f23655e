/*
 * Turns a route's raw counters into its monitoring samples and ties the route to the observable of
 * its auto route. The base gets the functions through kOperations; sampleStatus feeds the latency
 * calculator, and publishStatus takes its snapshot, adds the ports' variables and publishes.
 * resetPeriodic has to set up the calculator before sampling gives a meaningful latency. The link
 * to the auto route is shared with that route's observable, so it is made and undone under the
 * monitorables lock.
 */
#include "router/monitoring/ObservableRoute.h"

#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/config/CfgFileAutoTopicRoute.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/log/RouterLog.h"
#include "router/monitoring/MonitoringProvider.h"
#include "router/monitoring/MonitoringSupport.h"
#include "router/monitoring/ObservableKind.h"
#include "router/monitoring/ObservableStreamPort.h"
#include "router/service/AutoTopicRoute.h"
#include "router/service/ServiceContext.h"
#include "router/service/TopicRoute.h"

#include <cstddef>

#define SUBMODULE ROUTER_SUBMODULE_MASK_MONITORING

namespace {

// Start of each group in _stats: 0 and 1 for the inputs, 2 and 3 for the outputs, then the
// latency. A port may therefore bring at most two variables, or its values would run into the next
// group.
enum { IN_SAMPLES = 0, OUT_SAMPLES = 2, LATENCY = 4 };

// Holds only while _asBase comes first in the route's record and the ROUTERObservable comes first
// in that base.
ROUTERObservableRoute *fromObservable(ROUTERObservable *observable) {
    return reinterpret_cast<ROUTERObservableRoute *>(observable);
}

// The cast checks nothing; callers compare the child's kind with input or output first.
ROUTERObservableStreamPort *asPort(ROUTERObservableBase *child) {
    return reinterpret_cast<ROUTERObservableStreamPort *>(child);
}

/* The samples its outputs wrote since their monitoring started. Under the monitorables lock. */
ROUTERStatisticsUnit_t outputSamples(ROUTERObservableRoute *self) {
    DDS_UnsignedLongLong total = 0;
    for (ROUTERObservableBase *child = ROUTERObservableBase_getFirstChild(&self->_asBase);
         child != nullptr; child = ROUTERObservableBase_getNext(child)) {
        // Inputs are children too and are skipped: an input with 50 samples beside outputs with 30
        // and 12 gives 42. Without outputs the result is 0.
        if (ROUTERObservableBase_getKind(child) == QEL_Service_Monitoring_ROUTING_OUTPUT) {
            total += ROUTERObservableStreamPort_getTotalSamples(asPort(child));
        }
    }
    return total;
}

/* Links the observable to the observable of the auto route that created the route, if any. */
void linkAutoRoute(ROUTERObservableRoute *self) {
    const ROUTERCfgFileTopicRoute *cfg = self->_xmlRoute;
    // The flag, the configuration, the auto route's object or its observable may each be absent.
    // Any of these gives a null owner, which the test below catches.
    auto *autoRoute = cfg->_fromAutoRoute && cfg->_xmlAutoRoute != nullptr
                          ? static_cast<ROUTERAutoTopicRoute *>(cfg->_xmlAutoRoute->_parent.object)
                          : nullptr;
    // The auto route's observable begins with its base.
    auto *ownerBase = autoRoute != nullptr
                          ? static_cast<ROUTERObservableBase *>(autoRoute->_observable)
                          : nullptr;
    auto *owner = reinterpret_cast<ROUTERObservableAutoRoute *>(ownerBase);
    QEL_RoutingService_Monitoring_RouteConfig *config =
        ROUTERObservableRoute_getConfig(&self->_asBase._config);
    if (owner == nullptr || config->auto_route_guid == nullptr) {
        return; // a configured route: 16 zero octets
    }
    *config->auto_route_guid = ownerBase->_config.parent.object_guid;
    // Both directions of the link change together: the node joins the owner's list, and the back
    // pointer tells finalize which list to leave. Without a link the pointer keeps the null of the
    // zeroed record.
    ROUTERObservableAutoRoute_addRoute(owner, &self->_autoRouteNode);
    self->_observableAutoRoute = owner;
}

void publishConfig(ROUTERObservable *observable) {
    ROUTERObservableRoute *self = fromObservable(observable);
    QEL_RoutingService_Monitoring_RouteConfig *config =
        ROUTERObservableRoute_getConfig(&self->_asBase._config);
    ROUTERMonitoringSupport_copyString(
        &config->parent.resource_id, APPUTILSResourceIdentifier_to_string(&observable->resourceId),
        ROUTER_MONITORING_RESOURCE_ID_MAX, "resource id for route (string length = %zu)");
    // If the XML cannot be written as text, the whole sample is held back and the failure is
    // logged with the route's name.
    if (!ROUTERMonitoringProviderImpl_xmlToString(&config->parent.configuration,
                                                  self->_xmlRoute->_parent.xmlObject)) {
        ROUTERMonitoringSupport_logCopyFailure("XML configuration for route (name = %s)",
                                               self->_xmlRoute->_parent.xmlObject);
        return;
    }
    ROUTERObservableBase_publishConfig(&self->_asBase);
}

void publishEvent(ROUTERObservable *observable) {
    ROUTERObservableRoute *self = fromObservable(observable);
    // Copied immediately before publishing, so the event carries the state the observable has at
    // this call.
    ROUTERObservableRoute_getEvent(&self->_asBase._event)->parent.state = observable->state;
    ROUTERObservableBase_publishEvent(&self->_asBase);
}

void resetPeriodic(ROUTERObservable *observable) {
    ROUTERObservableRoute *self = fromObservable(observable);
    ROUTERServiceContext *context =
        ROUTERMonitoringProviderImpl_getContext(self->_asBase._provider);
    // Held until the guard goes out of scope, because outputSamples walks the children and
    // requires this lock.
    ROUTERAreaGuard area = ROUTERServiceContext_monitorablesArea(context);
    // The latency counts from the reset: what the route spent and wrote before is left out.
    ROUTERStatisticsCalculator *calculator = &self->_calculators[0];
    // At the first reset the calculator is still the memory zeroed by
    // ROUTERObservableKind_initialize, so finalizing has to accept that state; later it ends the
    // previous run.
    ROUTERStatisticsCalculator_finalize(calculator);
    if (!ROUTERStatisticsCalculator_initialize(calculator,
                                               &observable->entityMonitoring->statsSamplingPeriod,
                                               outputSamples(self), 1, nullptr, 0)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "calculator");
    } else {
        // With 9000 microseconds and 300 samples at the reset, and 9600 and 320 later, the
        // differences are 600 and 20, or 30 microseconds per sample. Skipped if the calculator
        // could not be initialized.
        ROUTERStatisticsCalculator_setInitialValue(
            calculator, static_cast<ROUTERStatisticsValue_t>(self->_route->_stats.latencyCount));
    }
    // Covers the whole table, the latency included, and happens even when the calculator failed.
    ROUTERObservableBase_resetVariables(&self->_asBase, self->_stats,
                                        ROUTER_OBSERVABLE_ROUTE_STATS_COUNT);
}

void sampleStatus(void *data, const QELNtpTime * /*now*/) {
    auto *self = static_cast<ROUTERObservableRoute *>(data);
    // Per output sample; a route that wrote nothing measures per 1, so only the first sampling
    // after a reset counts.
    const ROUTERStatisticsUnit_t written = outputSamples(self);
    // If nothing was written, the reset starts the units at 0, the first update moves them to 1
    // and later ones stay at 1, so they add no units.
    ROUTERStatisticsCalculator_update(
        &self->_calculators[0],
        static_cast<ROUTERStatisticsValue_t>(self->_route->_stats.latencyCount),
        written == 0 ? 1 : written);
}

void publishStatus(void *data, const QELNtpTime * /*now*/) {
    auto *self = static_cast<ROUTERObservableRoute *>(data);
    // LATENCY serves as a count here: entries 0 to 3 are cleared, since the ports' values are
    // added to them below and would otherwise pile up from period to period. Entry 4 is left
    // alone.
    ROUTERObservableBase_resetVariables(&self->_asBase, self->_stats, LATENCY);
    ROUTERStatistics statistics;
    ROUTERStatistics_initialize(&statistics);
    ROUTERStatisticsCalculator_takeSnapshot(&self->_calculators[0], &statistics, 1);
    // Measured in microseconds, published in milliseconds. Converting in the same step leaves a
    // minimum that this period did not renew as it was published, already in milliseconds.
    QEL_Service_Monitoring_StatisticVariable *latency = self->_stats[LATENCY];
    // The factor 0.001 turns 2500 microseconds into 2.5 milliseconds.
    ROUTERStatistics_toIDLType(&statistics, latency, 1, 0.001f, 0.001f, 1, 1,
                               &self->_asBase._asObservable.entityMonitoring->publishStatusPeriod);
    // The count is brought to the same scale separately, after the call has written it: 42000
    // becomes 42.
    latency->publication_period_metrics.count /= 1000;
    for (ROUTERObservableBase *child = ROUTERObservableBase_getFirstChild(&self->_asBase);
         child != nullptr; child = ROUTERObservableBase_getNext(child)) {
        const QEL_Service_Monitoring_ResourceKind kind = ROUTERObservableBase_getKind(child);
        // Children of other kinds add nothing. The ports' variables are read as they stand, so
        // they must be filled before the route publishes.
        if (kind == QEL_Service_Monitoring_ROUTING_INPUT ||
            kind == QEL_Service_Monitoring_ROUTING_OUTPUT) {
            ROUTERObservableBase_aggregateVariables(
                self->_stats +
                    (kind == QEL_Service_Monitoring_ROUTING_INPUT ? IN_SAMPLES : OUT_SAMPLES),
                ROUTERObservableStreamPort_getStats(asPort(child)),
                ROUTER_OBSERVABLE_STREAM_PORT_STATS_COUNT);
        }
    }
    ROUTERObservableBase_publishPeriodic(&self->_asBase);
}

// The entries are matched by position with the members of ROUTERObservableOperations. Several
// share a type, so swapping sampleStatus and publishStatus would still compile and go unnoticed.
const ROUTERObservableOperations kOperations = {publishConfig, publishEvent,
                                                resetPeriodic, sampleStatus,
                                                publishStatus, ROUTERObservableRoute_delete};

} // namespace

extern "C" {

int ROUTERObservableRoute_initialize(ROUTERObservableRoute *self,
                                     ROUTERMonitoringProviderImpl *provider,
                                     ROUTERObservableBase *owner,
                                     const APPUTILSResourceIdentifier *resourceId,
                                     ROUTERCfgFileTopicRoute *cfg) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    // The configuration must already point to the running route, whose latency counter is read at
    // each sampling; the route is therefore created before its observable.
    ROUTERLog_preconditionNull(SUBMODULE, cfg->_parent.object, return 0);
    if (!ROUTERObservableKind_initialize(
            self, provider, owner, QEL_Service_Monitoring_ROUTING_ROUTE, resourceId, kOperations)) {
        return 0;
    }
    // Set only after ROUTERObservableKind_initialize, whose memset would wipe these members.
    self->_xmlRoute = cfg;
    self->_route = static_cast<ROUTERTopicRoute *>(cfg->_parent.object);
    // publishStatus writes through _stats and then publishes _periodic without copying, so the
    // entries have to point to that sample's variables.
    ROUTERObservableBase_setRouteStats(&self->_asBase, self->_stats,
                                       ROUTERObservableRoute_getPeriodic(&self->_asBase._periodic));
    ROUTERServiceContext *context = ROUTERMonitoringProviderImpl_getContext(provider);
    ROUTERAreaGuard area = ROUTERServiceContext_monitorablesArea(context);
    linkAutoRoute(self);
    area.leave();
    return 1;
}

void ROUTERObservableRoute_finalize(ROUTERObservableRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERServiceContext *context =
        ROUTERMonitoringProviderImpl_getContext(self->_asBase._provider);
    ROUTERAreaGuard area = ROUTERServiceContext_monitorablesArea(context);
    // Null if the route was never linked or the auto route's observable went first. Leaving the
    // list comes before the record is released, or the list would keep a node in freed memory.
    if (self->_observableAutoRoute != nullptr) {
        ROUTERObservableRoute_removeAutoRoute(self, self->_observableAutoRoute);
    }
    area.leave();
    ROUTERStatisticsCalculator_finalize(&self->_calculators[0]);
    ROUTERObservableBase_finalize(&self->_asBase);
}

ROUTERObservableRoute *ROUTERObservableRoute_new(ROUTERMonitoringProviderImpl *provider,
                                                 ROUTERObservableBase *owner,
                                                 const APPUTILSResourceIdentifier *resourceId,
                                                 ROUTERCfgFileTopicRoute *cfg) {
    // The arguments after the initializer are those it takes after self, so both parameter lists
    // must stay in step.
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERObservableRoute",
                                 ROUTERObservableRoute_initialize, provider, owner, resourceId,
                                 cfg);
}

void ROUTERObservableRoute_delete(ROUTERObservableBase *self) {
    qel::osapi::deleteObject(ROUTERLog_path(SUBMODULE), self, ROUTERObservableRoute_finalize);
}

// Hands out the internal table: callers can change the variables but not the pointers, and it
// lasts only as long as the observable.
QEL_Service_Monitoring_StatisticVariable *const *
ROUTERObservableRoute_getStats(ROUTERObservableRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_stats;
}

void ROUTERObservableRoute_removeAutoRoute(ROUTERObservableRoute *self,
                                           ROUTERObservableAutoRoute *owner) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // The condition names the violation: an owner other than the recorded one is refused, since
    // the node is not in its list.
    ROUTERLog_precondition(SUBMODULE, self->_observableAutoRoute != owner, return );
    ROUTERObservableAutoRoute_removeRoute(owner, &self->_autoRouteNode);
    self->_observableAutoRoute = nullptr;
}

// Steps back from the embedded node to the record around it: with an offset of 400, a node at
// address 1400 gives 1000. Null is passed through, because subtracting from it would give a
// pointer that looks valid.
ROUTERObservableRoute *ROUTERObservableRoute_fromAutoRouteNode(REDAInlineListNode *node) {
    return node == nullptr ? nullptr
                           : reinterpret_cast<ROUTERObservableRoute *>(
                                 reinterpret_cast<char *>(node) -
                                 offsetof(ROUTERObservableRoute, _autoRouteNode));
}

// The getters do not check the union's discriminator, so the sample must already be set up for a
// route.
ROUTER_OBSERVABLE_DEFINE_BRANCH_GETTERS(Route, routing_route)

} /* extern "C" */
