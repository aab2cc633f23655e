/*
 * Publishes a session's monitoring data through the callbacks in kOperations. Configuration and
 * state are copied into samples held by the base and sent from there. Statistics start with a
 * reset; sampling then feeds the embedded monitorable session, and each periodic publication takes
 * a snapshot of it and sums the variables of the child routes. The _stats array and the periodic
 * sample are shared by the reset and publish steps, so initialize must tie them together before a
 * callback runs.
 */
#include "router/monitoring/ObservableSession.h"

#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/config/CfgFileEntityMonitoring.h"
#include "router/config/CfgFileSession.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "router/monitoring/MonitoringProvider.h"
#include "router/monitoring/MonitoringSupport.h"
#include "router/monitoring/ObservableKind.h"

#define SUBMODULE ROUTER_SUBMODULE_MASK_MONITORING

namespace {

// The cast holds only while _asBase is the first member of the session struct and the observable
// sits at the start of that base. A member placed ahead of either would shift every access made
// through the result.
ROUTERObservableSession *fromObservable(ROUTERObservable *observable) {
    return reinterpret_cast<ROUTERObservableSession *>(observable);
}

void publishConfig(ROUTERObservable *observable) {
    ROUTERObservableSession *self = fromObservable(observable);
    // The branch returned here lies inside the base's own config sample, so what is written to it
    // is what publishConfig of the base sends at the end.
    QEL_RoutingService_Monitoring_SessionConfig *config =
        ROUTERObservableSession_getConfig(&self->_asBase._config);
    ROUTERMonitoringSupport_copyString(
        &config->parent.resource_id, APPUTILSResourceIdentifier_to_string(&observable->resourceId),
        ROUTER_MONITORING_RESOURCE_ID_MAX, "Resource id for session (string length = %zu)");
    // Only the XML conversion decides whether the sample goes out: on failure the method logs and
    // returns with the sample partly filled and unpublished. The result of the string copy above
    // is not checked.
    if (!ROUTERMonitoringProviderImpl_xmlToString(&config->parent.configuration,
                                                  self->_xmlSession->xmlObject)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE,
                            "XML configuration for session");
        return;
    }
    ROUTERObservableBase_publishConfig(&self->_asBase);
}

void publishEvent(ROUTERObservable *observable) {
    ROUTERObservableSession *self = fromObservable(observable);
    // The state is written into the base's event sample first, because the base publishes that
    // sample as it stands.
    ROUTERObservableSession_getEvent(&self->_asBase._event)->parent.state = observable->state;
    ROUTERObservableBase_publishEvent(&self->_asBase);
}

void resetPeriodic(ROUTERObservable *observable) {
    ROUTERObservableSession *self = fromObservable(observable);
    // The statistics restart with the sampling period from the entity's current monitoring
    // settings. If that fails, the method returns early and the published variables keep their
    // former values.
    if (!ROUTERMonitorableSession_resetStatistics(
            &self->_monitorableSession, &observable->entityMonitoring->statsSamplingPeriod)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "reset monitorable session stats");
        return;
    }
    ROUTERObservableBase_resetVariables(&self->_asBase, self->_stats,
                                        ROUTER_OBSERVABLE_ROUTE_STATS_COUNT);
}

// Receives the session itself as untyped data, unlike the callbacks above that take an observable.
// It only feeds the monitorable session; nothing is published until publishStatus runs.
void sampleStatus(void *data, const QELNtpTime *now) {
    auto *self = static_cast<ROUTERObservableSession *>(data);
    ROUTERMonitorableSession_sampleStatus(&self->_monitorableSession, now);
}

void publishStatus(void *data, const QELNtpTime * /*now*/) {
    auto *self = static_cast<ROUTERObservableSession *>(data);
    QEL_RoutingService_Monitoring_SessionPeriodic *periodic =
        ROUTERObservableSession_getPeriodic(&self->_asBase._periodic);
    // The snapshot writes the thread pool part straight into the periodic sample, next to the
    // route sums computed below, so both leave in the same publication.
    ROUTERMonitorableSession_takeSnapshot(
        &self->_monitorableSession, periodic->thread_pool,
        &self->_asBase._asObservable.entityMonitoring->publishStatusPeriod);
    // The sums must start afresh each time. With two routes at 100 and 50 samples per second the
    // session shows 150; without this reset the next publication would add another 150 to it.
    ROUTERObservableBase_resetVariables(&self->_asBase, self->_stats,
                                        ROUTER_OBSERVABLE_ROUTE_STATS_COUNT);
    /* Routes that auto routes created are children too: auto routes are not counted again. */
    for (ROUTERObservableBase *child = ROUTERObservableBase_getFirstChild(&self->_asBase);
         child != nullptr; child = ROUTERObservableBase_getNext(child)) {
        // Children of other kinds are passed over. A session without routes publishes the
        // variables as the reset left them.
        if (ROUTERObservableBase_getKind(child) == QEL_Service_Monitoring_ROUTING_ROUTE) {
            ROUTERObservableBase_aggregateVariables(self->_stats,
                                                    ROUTERObservableBase_getRouteStats(child),
                                                    ROUTER_OBSERVABLE_ROUTE_STATS_COUNT);
        }
    }
    ROUTERObservableBase_publishPeriodic(&self->_asBase);
}

// The entries are positional, so their order must match the members of ROUTERObservableOperations.
const ROUTERObservableOperations kOperations = {publishConfig, publishEvent,
                                                resetPeriodic, sampleStatus,
                                                publishStatus, ROUTERObservableSession_delete};

} // namespace

extern "C" {

int ROUTERObservableSession_initialize(ROUTERObservableSession *self,
                                       ROUTERMonitoringProviderImpl *provider,
                                       ROUTERObservableBase *owner,
                                       const struct APPUTILSResourceIdentifier *resourceId,
                                       ROUTERCfgFileSession *cfg) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    // The base comes first because the later steps use its periodic sample and because a failure
    // further down has to undo it.
    if (!ROUTERObservableKind_initialize(self, provider, owner,
                                         QEL_Service_Monitoring_ROUTING_SESSION, resourceId,
                                         kOperations)) {
        return 0;
    }
    if (!ROUTERMonitorableSession_initialize(
            &self->_monitorableSession, ROUTERMonitoringProviderImpl_getService(provider),
            ROUTERXmlObject_getFullyQualifiedNameRelativeToService(cfg->xmlObject))) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "MonitorableSession");
        // Only the base is undone here, since the monitorable session did not come up. The caller
        // gets 0 and must not call finalize on the object.
        ROUTERObservableBase_finalize(&self->_asBase);
        return 0;
    }
    self->_xmlSession = cfg;
    self->_session = static_cast<ROUTERSession *>(cfg->object);
    // Ties the _stats entries to the variables of this object's periodic sample. The object must
    // therefore not be copied or moved byte by byte afterwards, as the entries would still refer
    // to the old one.
    ROUTERObservableBase_setRouteStats(
        &self->_asBase, self->_stats,
        ROUTERObservableSession_getPeriodic(&self->_asBase._periodic));
    return 1;
}

// Releases in the reverse order of initialize and leaves the memory of the object itself to
// ROUTERObservableSession_delete.
void ROUTERObservableSession_finalize(ROUTERObservableSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERMonitorableSession_finalize(&self->_monitorableSession);
    ROUTERObservableBase_finalize(&self->_asBase);
}

// Allocates and initializes in one step by handing the initialize function and its arguments to
// newObject; the result is to be released with ROUTERObservableSession_delete.
ROUTERObservableSession *
ROUTERObservableSession_new(ROUTERMonitoringProviderImpl *provider, ROUTERObservableBase *owner,
                            const struct APPUTILSResourceIdentifier *resourceId,
                            ROUTERCfgFileSession *cfg) {
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERObservableSession",
                                 ROUTERObservableSession_initialize, provider, owner, resourceId,
                                 cfg);
}

// Takes the base type so that it fits the delete entry of the operations table; the pointer must
// belong to a ROUTERObservableSession, because that type's finalize is run on it.
void ROUTERObservableSession_delete(ROUTERObservableBase *self) {
    qel::osapi::deleteObject(ROUTERLog_path(SUBMODULE), self, ROUTERObservableSession_finalize);
}

// Supplies the config, event and periodic getters that the header declares, each giving the
// routing_session branch of its sample.
ROUTER_OBSERVABLE_DEFINE_BRANCH_GETTERS(Session, routing_session)

} /* extern "C" */
