/*
 * Represents an auto route in monitoring, publishing its XML configuration, its state and periodic
 * statistics summed over the routes created from it. Those routes are kept in an intrusive list,
 * and each listed route points back to this observable. Initialization adopts matching routes that
 * already exist in the owning session, and finalization detaches those still listed before the
 * base is torn down; both steps run under the monitorables lock. The static operations reach the
 * shared base through one table given to the kind's initializer.
 */
#include "router/monitoring/ObservableAutoRoute.h"

#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/config/CfgFileAutoRouteStreamPort.h"
#include "router/config/CfgFileAutoTopicRoute.h"
#include "router/log/RouterLog.h"
#include "router/monitoring/MonitoringProvider.h"
#include "router/monitoring/MonitoringSupport.h"
#include "router/monitoring/ObservableKind.h"
#include "router/monitoring/ObservableRoute.h"
#include "router/service/ServiceContext.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_MONITORING

namespace {

// Valid because the auto route begins with its base, and the base begins with its
// ROUTERObservable, so all three share one address.
ROUTERObservableAutoRoute *fromObservable(ROUTERObservable *observable) {
    return reinterpret_cast<ROUTERObservableAutoRoute *>(observable);
}

/* The template's XML into `info`; false when the sample must not be published. */
bool fillTemplate(QEL_RoutingService_Monitoring_AutoRouteStreamPortInfo *info,
                  const ROUTERCfgFileAutoRouteStreamPort *port, const char *what) {
    // A missing port or a missing branch in the sample counts as success, so an auto route without
    // one of the templates can still publish its Config.
    if (port == nullptr || info == nullptr) {
        return true; // the member keeps what it had
    }
    if (!ROUTERMonitoringProviderImpl_xmlToString(&info->configuration, port->_parent.xmlObject)) {
        ROUTERMonitoringSupport_logCopyFailure(what, port->_parent.xmlObject);
        return false;
    }
    return true;
}

// Refills the Config sample from the current identifier and XML, then publishes it. If the XML of
// the auto route or of either port cannot be copied, the function returns before publishing, so no
// partly refreshed configuration goes out.
void publishConfig(ROUTERObservable *observable) {
    ROUTERObservableAutoRoute *self = fromObservable(observable);
    QEL_RoutingService_Monitoring_AutoRouteConfig *config =
        ROUTERObservableAutoRoute_getConfig(&self->_asBase._config);
    ROUTERMonitoringSupport_copyString(
        &config->parent.resource_id, APPUTILSResourceIdentifier_to_string(&observable->resourceId),
        ROUTER_MONITORING_RESOURCE_ID_MAX, "resource id for auto route (string length = %zu)");
    const ROUTERCfgFileAutoTopicRoute *cfg = self->_xmlAutoRoute;
    if (!ROUTERMonitoringProviderImpl_xmlToString(&config->parent.configuration,
                                                  cfg->_parent.xmlObject)) {
        ROUTERMonitoringSupport_logCopyFailure(
            "XML configuration for auto route object (name = %s)", cfg->_parent.xmlObject);
        return;
    }
    // The input is filled first, and a failure there skips the output. Fields already refilled
    // stay changed in the sample until the next call.
    if (!fillTemplate(config->input, ROUTERCfgFileAutoTopicRoute_getInputStreamPort(cfg),
                      "XML configuration for input stream port (name = %s)") ||
        !fillTemplate(config->output, ROUTERCfgFileAutoTopicRoute_getOutputStreamPort(cfg),
                      "XML configuration for output stream port (name = %s)")) {
        return;
    }
    ROUTERObservableBase_publishConfig(&self->_asBase);
}

void publishEvent(ROUTERObservable *observable) {
    ROUTERObservableAutoRoute *self = fromObservable(observable);
    // The state is read from the observable at publication time, so it must be set there before
    // this operation runs.
    ROUTERObservableAutoRoute_getEvent(&self->_asBase._event)->parent.state = observable->state;
    ROUTERObservableBase_publishEvent(&self->_asBase);
}

void resetPeriodic(ROUTERObservable *observable) {
    ROUTERObservableAutoRoute *self = fromObservable(observable);
    ROUTERObservableBase_resetVariables(&self->_asBase, self->_stats,
                                        ROUTER_OBSERVABLE_ROUTE_STATS_COUNT);
}

// Rebuilds the statistics from scratch at each publication. The reset must come first, since the
// loop adds to the variables and would otherwise count the previous period again. With two listed
// routes, both sets of variables are added and `route_count` becomes 2; with none, the reset
// variables go out with a count of 0. The time argument is unused.
void publishStatus(void *data, const QELNtpTime * /*now*/) {
    auto *self = static_cast<ROUTERObservableAutoRoute *>(data);
    ROUTERObservableBase_resetVariables(&self->_asBase, self->_stats,
                                        ROUTER_OBSERVABLE_ROUTE_STATS_COUNT);
    DDS_LongLong count = 0;
    for (REDAInlineListNode *node = REDAInlineList_getFirst(&self->_routeList); node != nullptr;
         node = REDAInlineListNode_getNext(node), ++count) {
        // Each route contributes its own five variables in the same fixed order, so index 0 adds
        // input samples to input samples, and so on.
        ROUTERObservableBase_aggregateVariables(
            self->_stats,
            ROUTERObservableRoute_getStats(ROUTERObservableRoute_fromAutoRouteNode(node)),
            ROUTER_OBSERVABLE_ROUTE_STATS_COUNT);
    }
    ROUTERObservableAutoRoute_getPeriodic(&self->_asBase._periodic)->route_count = count;
    ROUTERObservableBase_publishPeriodic(&self->_asBase);
}

/* Lists the route observables that already name this auto route as their creator: those of
 * routes created while the auto route was not monitored. Under the monitorables lock. */
void adoptRoutes(ROUTERObservableAutoRoute *self) {
    ROUTERObservableBase *session = self->_asBase._owner;
    // Routes are looked up among the owner's children, so without an owner there is nothing to
    // adopt.
    if (session == nullptr) {
        return;
    }
    for (ROUTERObservableBase *child = ROUTERObservableBase_getFirstChild(session);
         child != nullptr; child = ROUTERObservableBase_getNext(child)) {
        // The cast comes before the kind is known. `route` may be dereferenced only after the kind
        // test, which therefore has to stay first in the condition.
        auto *route = reinterpret_cast<ROUTERObservableRoute *>(child);
        if (ROUTERObservableBase_getKind(child) == QEL_Service_Monitoring_ROUTING_ROUTE &&
            route->_observableAutoRoute == nullptr &&
            ROUTERObservableAutoRoute_ownsRoute(self, route)) {
            ROUTERObservableAutoRoute_addRoute(self, &route->_autoRouteNode);
            // Set together with the list entry: this pointer is what keeps a later pass from
            // adding the same route again.
            route->_observableAutoRoute = self;
        }
    }
}

// The null entry leaves the auto route without a sampling step of its own, as its figures come
// from its routes when it publishes.
const ROUTERObservableOperations kOperations = {publishConfig, publishEvent,
                                                resetPeriodic, nullptr,
                                                publishStatus, ROUTERObservableAutoRoute_delete};

} // namespace

extern "C" {

// Returns 0 before touching the kind's own fields if the common setup fails. The order afterwards
// matters: the list must be initialized before routes are adopted into it.
int ROUTERObservableAutoRoute_initialize(ROUTERObservableAutoRoute *self,
                                         ROUTERMonitoringProviderImpl *provider,
                                         ROUTERObservableBase *owner,
                                         const APPUTILSResourceIdentifier *resourceId,
                                         ROUTERCfgFileAutoTopicRoute *cfg) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    if (!ROUTERObservableKind_initialize(self, provider, owner,
                                         QEL_Service_Monitoring_ROUTING_AUTO_ROUTE, resourceId,
                                         kOperations)) {
        return 0;
    }
    self->_xmlAutoRoute = cfg;
    self->_autoRoute = static_cast<ROUTERAutoTopicRoute *>(cfg->_parent.object);
    REDAInlineList_init(&self->_routeList);
    // Points `_stats` into the Periodic sample itself, so resetting and aggregating write straight
    // into what is published, and the parent adds up the same variables.
    ROUTERObservableBase_setRouteStats(
        &self->_asBase, self->_stats,
        ROUTERObservableAutoRoute_getPeriodic(&self->_asBase._periodic));
    ROUTERServiceContext *context = ROUTERMonitoringProviderImpl_getContext(provider);
    // Held while the session's children are walked and linked, as the child accessors require.
    ROUTERAreaGuard area = ROUTERServiceContext_monitorablesArea(context);
    adoptRoutes(self);
    area.leave();
    return 1;
}

// Breaks the links to the routes before finalizing the base, so that no route is left pointing at
// an observable that is gone.
void ROUTERObservableAutoRoute_finalize(ROUTERObservableAutoRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERServiceContext *context =
        ROUTERMonitoringProviderImpl_getContext(self->_asBase._provider);
    ROUTERAreaGuard area = ROUTERServiceContext_monitorablesArea(context);
    // The first node is fetched anew on each pass because detaching a route unlinks its node. The
    // loop ends only if each call really takes that node off the list.
    while (REDAInlineListNode *node = REDAInlineList_getFirst(&self->_routeList)) {
        ROUTERObservableRoute_removeAutoRoute(ROUTERObservableRoute_fromAutoRouteNode(node), self);
    }
    area.leave();
    // Has to come last: the provider that leads to the lock is read from the base.
    ROUTERObservableBase_finalize(&self->_asBase);
}

ROUTERObservableAutoRoute *
ROUTERObservableAutoRoute_new(ROUTERMonitoringProviderImpl *provider, ROUTERObservableBase *owner,
                              const APPUTILSResourceIdentifier *resourceId,
                              ROUTERCfgFileAutoTopicRoute *cfg) {
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERObservableAutoRoute",
                                 ROUTERObservableAutoRoute_initialize, provider, owner, resourceId,
                                 cfg);
}

// Takes the base pointer because it serves as the kind's delete hook. `self` must be the base of
// an auto route observable, since the finalizer treats it as one.
void ROUTERObservableAutoRoute_delete(ROUTERObservableBase *self) {
    qel::osapi::deleteObject(ROUTERLog_path(SUBMODULE), self, ROUTERObservableAutoRoute_finalize);
}

// Only links the node at the back of the list. The caller also sets the route's back pointer, as
// adoptRoutes does, and must not pass a node that is already in a list.
void ROUTERObservableAutoRoute_addRoute(ROUTERObservableAutoRoute *self,
                                        REDAInlineListNode *routeNode) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, routeNode, return );
    REDAInlineList_addNodeToBackEA(&self->_routeList, routeNode);
}

// Only unlinks the node, which must be in this auto route's list; the route's back pointer is left
// to the caller.
void ROUTERObservableAutoRoute_removeRoute(ROUTERObservableAutoRoute *self,
                                           REDAInlineListNode *routeNode) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, routeNode, return );
    REDAInlineList_removeNodeEA(&self->_routeList, routeNode);
}

// Compares the creator GUID in the route's Config with this auto route's own object GUID, octet by
// octet. It therefore works before the two are linked, which is what adoption depends on. A route
// with no creator GUID belongs to no auto route and gives 0.
int ROUTERObservableAutoRoute_ownsRoute(ROUTERObservableAutoRoute *self,
                                        ROUTERObservableRoute *route) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, route, return 0);
    const QEL_Service_Monitoring_ResourceGuid *creator =
        ROUTERObservableRoute_getConfig(&route->_asBase._config)->auto_route_guid;
    const QEL_Service_Monitoring_ResourceGuid &guid = self->_asBase._config.parent.object_guid;
    return creator != nullptr && std::memcmp(creator->value, guid.value, sizeof(guid.value)) == 0;
}

// Supplies the typed accessors to the `routing_auto_route` branch of the samples, which the
// operations above use to reach their fields.
ROUTER_OBSERVABLE_DEFINE_BRANCH_GETTERS(AutoRoute, routing_auto_route)

} /* extern "C" */
