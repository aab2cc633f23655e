/*
 * Creates, schedules, publishes for and deletes the observables that represent the service's
 * entities in monitoring. The service calls the four hooks set in initialize: creation builds an
 * observable from the entity's configuration and links it into _observableList, state changes put
 * it on or off the monitoring schedule, updates pass on a new publication period, and deletion
 * disposes and frees it. Observables send their samples back through publish and dispose, which
 * pick one of the registered topics by distribution kind. The list is walked and changed under the
 * monitorables lock, except in finalize, which walks it unlocked and so needs the hooks to have
 * ended.
 */
#include "router/monitoring/MonitoringProviderImpl.h"

#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/config/CfgFileAutoTopicRoute.h"
#include "router/config/CfgFileDomainRoute.h"
#include "router/config/CfgFileEntityMonitoring.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/CfgFileService.h"
#include "router/config/CfgFileSession.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/instrumentation/StatisticsCalculator.h"
#include "router/log/RouterLog.h"
#include "router/monitoring/MonitoringSupport.h"
#include "router/monitoring/MonitoringTypePlugins.h"
#include "router/monitoring/ObservableAutoRoute.h"
#include "router/monitoring/ObservableDomainRoute.h"
#include "router/monitoring/ObservableRoute.h"
#include "router/monitoring/ObservableService.h"
#include "router/monitoring/ObservableSession.h"
#include "router/monitoring/ObservableStreamPort.h"
#include "router/service/AutoTopicRoute.h"
#include "router/service/DomainRoute.h"
#include "router/service/EntityReport.h"
#include "router/service/Service.h"
#include "router/service/Session.h"
#include "router/service/TopicRoute.h"
#include "xml/SaveContext.h"

#include <cstdio>
#include <cstring>
#include <string>

#define SUBMODULE ROUTER_SUBMODULE_MASK_MONITORING

namespace {

// What is needed to register one monitoring topic with the status publisher.
struct Distribution {
    const char *topicName;
    const char *typeName;
    const ROUTERMonitoringTypePlugin *typePlugin;
};

// Indexed by distribution kind, like _topicHandles, so the order here must match the enumeration.
// Publishing with kind 1 uses _topicHandles[1], which was registered from entry 1, the event
// topic.
const Distribution kDistributions[ROUTER_MONITORING_DISTRIBUTION_COUNT] = {
    {"qel/service/monitoring/config", "QEL::Service::Monitoring::Config",
     &ROUTERMonitoringTypePlugin_g_config},
    {"qel/service/monitoring/event", "QEL::Service::Monitoring::Event",
     &ROUTERMonitoringTypePlugin_g_event},
    {"qel/service/monitoring/periodic", "QEL::Service::Monitoring::Periodic",
     &ROUTERMonitoringTypePlugin_g_periodic},
};

// Gets from the list node embedded in an observable back to the observable by subtracting the
// member's offset: with the node 64 bytes in, a node at 0x1040 belongs to an observable at 0x1000.
// Valid only for nodes linked through _globalNode.
ROUTERObservableBase *fromGlobalNode(REDAInlineListNode *node) {
    return reinterpret_cast<ROUTERObservableBase *>(reinterpret_cast<char *>(node) -
                                                    offsetof(ROUTERObservableBase, _globalNode));
}

ROUTERMonitoringService *monitoringService(ROUTERMonitoringProviderImpl *self) {
    return &self->_service->context.statusMonitoringService;
}

ROUTERStatusPublisher *statusPublisher(ROUTERMonitoringProviderImpl *self) {
    return static_cast<ROUTERStatusPublisher *>(self->_service->context.statusPublisher);
}

// A null session, or one that has no observable yet, gives null, which createObservable passes on
// as a missing owner.
ROUTERObservableBase *sessionObservable(const ROUTERSession *session) {
    return session != nullptr ? static_cast<ROUTERObservableBase *>(session->_observable) : nullptr;
}

/* What the create hook makes of an entity: its observable, owned by its parent's (which may not
 * exist yet). Called under the monitorables lock. */
ROUTERObservableBase *createObservable(ROUTERMonitoringProviderImpl *self, DDS_UnsignedLong kind,
                                       void *cfg, const APPUTILSResourceIdentifier *resourceId) {
    ROUTERService *service = self->_service;
    // Each case casts the concrete observable to the base type without adjusting the address, so
    // the base must be the first member of every concrete type. A null from a constructor function
    // passes through unchanged and is reported by the caller.
    switch (kind) {
    case ROUTER_CFG_ENTITY_KIND_SERVICE:
        // The macro takes the condition that fails: any configuration object other than the loaded
        // service's own is refused.
        ROUTERLog_precondition(SUBMODULE, self->_service->xmlService != cfg, return nullptr);
        return reinterpret_cast<ROUTERObservableBase *>(ROUTERObservableService_new(self));
    case ROUTER_CFG_ENTITY_KIND_DOMAIN_ROUTE:
        return reinterpret_cast<ROUTERObservableBase *>(ROUTERObservableDomainRoute_new(
            self, static_cast<ROUTERObservableBase *>(service->_observable), resourceId,
            static_cast<ROUTERCfgFileDomainRoute *>(cfg)));
    case ROUTER_CFG_ENTITY_KIND_SESSION: {
        auto *session =
            static_cast<ROUTERSession *>(static_cast<ROUTERCfgFileSession *>(cfg)->object);
        // The domain route keeps its observable in _monitorable, unlike the other entities here,
        // which use _observable. Without a run-time session or domain route the owner stays null,
        // and updateObservableTree can link the two once the parent's observable is created.
        ROUTERObservableBase *owner =
            session != nullptr && session->_domainRoute != nullptr
                ? static_cast<ROUTERObservableBase *>(session->_domainRoute->_monitorable)
                : nullptr;
        return reinterpret_cast<ROUTERObservableBase *>(ROUTERObservableSession_new(
            self, owner, resourceId, static_cast<ROUTERCfgFileSession *>(cfg)));
    }
    case ROUTER_CFG_ENTITY_KIND_AUTO_ROUTE: {
        auto *autoRouteCfg = static_cast<ROUTERCfgFileAutoTopicRoute *>(cfg);
        // The run-time object hangs on the configuration's embedded parent structure and may be
        // null, in which case there is no session to ask for an owner.
        auto *autoRoute = static_cast<ROUTERAutoTopicRoute *>(autoRouteCfg->_parent.object);
        return reinterpret_cast<ROUTERObservableBase *>(ROUTERObservableAutoRoute_new(
            self, sessionObservable(autoRoute != nullptr ? autoRoute->_session : nullptr),
            resourceId, autoRouteCfg));
    }
    case ROUTER_CFG_ENTITY_KIND_ROUTE: {
        // Routes that auto routes create belong to their session too.
        auto *routeCfg = static_cast<ROUTERCfgFileTopicRoute *>(cfg);
        auto *route = static_cast<ROUTERTopicRoute *>(routeCfg->_parent.object);
        return reinterpret_cast<ROUTERObservableBase *>(ROUTERObservableRoute_new(
            self, sessionObservable(route != nullptr ? route->_session : nullptr), resourceId,
            routeCfg));
    }
    // Inputs and outputs share one observable type. A port's owner is the observable of its route,
    // reached through the route's configuration because the port configuration does not lead to
    // the run-time route directly.
    case ROUTER_CFG_ENTITY_KIND_INPUT:
    case ROUTER_CFG_ENTITY_KIND_OUTPUT: {
        auto *portCfg = static_cast<ROUTERCfgFileRouteStreamPort *>(cfg);
        ROUTERCfgFileTopicRoute *routeCfg =
            ROUTERCfgFileRouteStreamPort_getParentXmlTopicRoute(portCfg);
        auto *route = routeCfg != nullptr
                          ? static_cast<ROUTERTopicRoute *>(routeCfg->_parent.object)
                          : nullptr;
        return reinterpret_cast<ROUTERObservableBase *>(ROUTERObservableStreamPort_new(
            self,
            route != nullptr ? static_cast<ROUTERObservableBase *>(route->_observable) : nullptr,
            resourceId, portCfg));
    }
    default:
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "unknown entity");
        return nullptr;
    }
}

/* The entity's resource and, with `kind`, the publication activity, as the calling thread's
 * activity context while the object lives. */
class HookActivity {
public:
    // Members are initialized in the order of their declaration, so resource_ and name_ must stay
    // ahead of scope_, which is given pointers into both. Destruction runs the other way round,
    // and the scope ends while its texts still exist. A null resource id gives empty texts, and
    // without a publication no activity format is passed.
    HookActivity(ROUTERMonitoringProviderImpl *self, const APPUTILSResourceIdentifier *resourceId,
                 const char *publication = nullptr)
        : resource_(resourceId != nullptr ? APPUTILSResourceIdentifier_to_string(resourceId) : ""),
          scope_(&self->_service->context, resource_.c_str(), fullName(resourceId),
                 publication != nullptr ? "PUBLISH %s" : nullptr, publication) {}

private:
    /* The entry refers to these copies: the observable may go while it is entered. */
    const char *fullName(const APPUTILSResourceIdentifier *resourceId) {
        if (resourceId == nullptr ||
            !ROUTERMonitoringSupport_resourceIdToFullName(name_, sizeof(name_), resourceId)) {
            // A failed conversion may leave anything in the buffer, so it is cut to an empty
            // string that the scope can read.
            name_[0] = '\0';
        }
        return name_;
    }
    std::string resource_;
    char name_[512];
    qel::router::EntityActivity scope_;
};

/* Unlinks and deletes an observable that nothing schedules any more. */
void deleteObservable(ROUTERMonitoringProviderImpl *self, ROUTERObservableBase *observable) {
    ROUTERServiceContext *context = &self->_service->context;
    ROUTERAreaGuard area = ROUTERServiceContext_monitorablesArea(context);
    // The node lies inside the observable, so it has to leave the list before the memory goes.
    // _delete is the observable's own function, which lets the concrete type release itself.
    REDAInlineList_removeNodeEA(&self->_observableList, &observable->_globalNode);
    observable->_delete(observable);
}

} // namespace

extern "C" {

// Needs the service's status publisher to exist. A failure leaves the topics registered so far in
// _topicHandles; initialize then cleans up through finalize.
int ROUTERMonitoringProviderImpl_createDistributionTopics(ROUTERMonitoringProviderImpl *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, statusPublisher(self), return 0);
    for (int kind = 0; kind < ROUTER_MONITORING_DISTRIBUTION_COUNT; ++kind) {
        const Distribution &distribution = kDistributions[kind];
        self->_topicHandles[kind] = ROUTERStatusPublisher_registerMonitoringTopic(
            statusPublisher(self), distribution.topicName, distribution.typeName,
            distribution.typePlugin);
        if (self->_topicHandles[kind] == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss,
                                "register monitoring topic=", distribution.topicName);
            return 0;
        }
    }
    return 1;
}

void ROUTERMonitoringProviderImpl_deleteDistributionTopics(ROUTERMonitoringProviderImpl *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // Visits the handles by reference so that each can be cleared. Null handles are skipped, which
    // makes this work after a partial registration and when called twice. If no topic was
    // registered, the publisher is not touched at all.
    for (QEL_RoutingServiceMonitoringTopicHandle *&handle : self->_topicHandles) {
        if (handle != nullptr) {
            ROUTERStatusPublisher_unregisterMonitoringTopic(statusPublisher(self), handle);
            handle = nullptr;
        }
    }
}

int ROUTERMonitoringProviderImpl_initialize(ROUTERMonitoringProviderImpl *self,
                                            ROUTERService *service) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, service, return 0);

    // Must come before the list is set up and before any topic is registered, since cleanup
    // depends on unregistered handles being null.
    std::memset(self, 0, sizeof(*self));
    REDAInlineList_init(&self->_observableList);
    self->_service = service;
    if (!ROUTERMonitoringProviderImpl_createDistributionTopics(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s,
                            "monitoring distribution topics");
        ROUTERMonitoringProviderImpl_finalize(self);
        return 0;
    }
    // The hooks are filled in only after the topics exist, because creating an observable
    // publishes at once.
    self->_asMonitoringProvider.onCreate = ROUTERMonitoringProviderImpl_onCreateResource;
    self->_asMonitoringProvider.onStateChange = ROUTERMonitoringProviderImpl_onResourceStateChange;
    self->_asMonitoringProvider.onUpdate = ROUTERMonitoringProviderImpl_onUpdateResource;
    self->_asMonitoringProvider.onDelete = ROUTERMonitoringProviderImpl_onDeleteResource;
    self->_asMonitoringProvider.providerData = self;
    return 1;
}

void ROUTERMonitoringProviderImpl_finalize(ROUTERMonitoringProviderImpl *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    /* Only observables detached from their deleted entities may be left: try again now. */
    REDAInlineListNode *node = REDAInlineList_getFirst(&self->_observableList);
    while (node != nullptr) {
        ROUTERObservableBase *observable = fromGlobalNode(node);
        // The next node is fetched first, as deleting the observable frees the node being looked
        // at.
        node = REDAInlineListNode_getNext(node);
        const ROUTERMonitorable *monitorable = &observable->_asObservable.asMonitorable;
        // Removal is tried first; if it fails, the observable may still go provided it is no
        // longer scheduled. One that remains scheduled is not freed, since the monitoring service
        // would go on calling into it.
        if (observable->_isDetached &&
            (ROUTERMonitoringService_removeMonitoredEntity(monitoringService(self), monitorable) ||
             !ROUTERMonitoringService_isMonitoredEntity(monitoringService(self), monitorable))) {
            deleteObservable(self, observable);
        }
    }
    // Comes after the observables, which publish through these topics.
    ROUTERMonitoringProviderImpl_deleteDistributionTopics(self);
}

// The provider keeps the service pointer and uses its context throughout, so it must be deleted
// before the service.
ROUTERMonitoringProviderImpl *ROUTERMonitoringProviderImpl_new(ROUTERService *service) {
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERMonitoringProviderImpl",
                                 ROUTERMonitoringProviderImpl_initialize, service);
}

void ROUTERMonitoringProviderImpl_delete(ROUTERMonitoringProviderImpl *self) {
    qel::osapi::deleteObject(ROUTERLog_path(SUBMODULE), self,
                             ROUTERMonitoringProviderImpl_finalize);
}

// Runs when an entity is created. It finds the entity's configuration by name, builds the
// observable, links it under its parent and then publishes its first config and event. The result
// is the handle that the other hooks receive as their observable; null means that nothing was
// created.
void *ROUTERMonitoringProviderImpl_onCreateResource(
    void *providerData, const APPUTILSResourceIdentifier *resourceId,
    const ROUTERCfgFileEntityMonitoring *entityMonitoring) {
    auto *self = static_cast<ROUTERMonitoringProviderImpl *>(providerData);
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, resourceId, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, entityMonitoring, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, self->_service->xmlService, return nullptr);
    HookActivity scope(self, resourceId);
    ROUTERLog_local(SUBMODULE, QEL_LOG_ANY_s, "create Observable");

    char fullName[512];
    DDS_UnsignedLong kind = ROUTER_CFG_ENTITY_KIND_OTHER;
    // The lookup also reports the entity's kind, which decides what createObservable makes and how
    // it reads the user data. If the identifier yields no full name, the search is left out and
    // the hook ends at the check below.
    QELXMLUTILSObject *xmlObject =
        ROUTERMonitoringSupport_resourceIdToFullName(fullName, sizeof(fullName), resourceId)
            ? ROUTERCfgFileParser_findEntity(self->_service->xmlService->xmlObject, &kind, fullName)
            : nullptr;
    ROUTERLog_preconditionNull(SUBMODULE, xmlObject, return nullptr);

    ROUTERServiceContext *context = &self->_service->context;
    // Held from building the observable until it is in the list and the tree, so that no other
    // thread sees it half linked. The same thread enters this area again in updateObservableTree,
    // so the lock must allow nesting.
    ROUTERAreaGuard area = ROUTERServiceContext_monitorablesArea(context);
    ROUTERObservableBase *observable =
        createObservable(self, kind, QELXMLUTILSObject_getUserData(xmlObject), resourceId);
    if (observable != nullptr) {
        // Only the pointer is kept. The settings must live as long as the observable, because
        // later state changes and updates read the periods from them.
        observable->_asObservable.entityMonitoring = entityMonitoring;
        REDAInlineList_addNodeToBackEA(&self->_observableList, &observable->_globalNode);
        // An entity's children may have been created before it; this adopts them.
        ROUTERMonitoringProviderImpl_updateObservableTree(self, observable);
    } else {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "Observable");
    }
    // Left before publishing, so that sending samples does not hold up work that waits for the
    // monitorables lock.
    area.leave();
    if (observable != nullptr) {
        observable->_asObservable.publishConfig(&observable->_asObservable);
        observable->_asObservable.publishEvent(&observable->_asObservable);
    }
    // Handed out as a void pointer to the base type. The other hooks cast it back to exactly that
    // type.
    return observable;
}

// Keeps the schedule in step with the entity's state and then publishes the state as an event.
// When the schedule cannot be changed, the hook returns early: the recorded state stays as it was
// and no event goes out.
void ROUTERMonitoringProviderImpl_onResourceStateChange(void *providerData, int state,
                                                        void *observable) {
    auto *self = static_cast<ROUTERMonitoringProviderImpl *>(providerData);
    auto *base = static_cast<ROUTERObservableBase *>(observable);
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, base, return );
    HookActivity scope(self, &base->_asObservable.resourceId);

    ROUTERObservable *asObservable = &base->_asObservable;
    const QELNtpTime zero = QEL_NTP_TIME_ZERO;
    // A start time of zero marks an observable as not scheduled, so no separate flag is kept. Each
    // path that takes it off the schedule, or fails to put it on, has to store zero again.
    const bool scheduled = QELNtpTime_compare(&base->_monitoringStartTime, &zero) != 0;
    if (state == QEL_Service_STOPPED) {
        if (!ROUTERMonitoringService_removeMonitoredEntity(monitoringService(self),
                                                           &asObservable->asMonitorable)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "remove from status monitoring service");
            return;
        }
        base->_monitoringStartTime = zero;
    } else if (state == QEL_Service_STARTED || (state == QEL_Service_RUNNING && !scheduled)) {
        if (!ROUTERServiceContext_getTime(&self->_service->context, &base->_monitoringStartTime)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "current time");
        }
        // Runs ahead of the scheduling below, so an observable that was off the schedule is reset
        // before the first sampling of its new run.
        if (asObservable->resetPeriodic != nullptr) {
            asObservable->resetPeriodic(asObservable);
        }
        const ROUTERCfgFileEntityMonitoring *settings = asObservable->entityMonitoring;
        if (settings == nullptr ||
            !ROUTERMonitoringService_addMonitoredEntity(
                monitoringService(self), &asObservable->asMonitorable,
                &settings->statsSamplingPeriod, &settings->publishStatusPeriod)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "add to status monitoring service");
            // Back to the unscheduled mark, so that a later RUNNING tries again.
            base->_monitoringStartTime = zero;
            return;
        }
    }
    // Stored before publishing because publishEvent is given nothing but the observable and has to
    // find the new state there.
    asObservable->state = static_cast<QEL_Service_EntityStateKind>(state);
    if (asObservable->publishEvent != nullptr) {
        asObservable->publishEvent(asObservable);
    }
}

// Applies changed settings. The schedule comes first: if the new publication period is not
// accepted, the config sample is not published either. Only that period is passed on here; the
// sampling period goes to the monitoring service when the observable is scheduled.
void ROUTERMonitoringProviderImpl_onUpdateResource(void *providerData, void *observable) {
    auto *self = static_cast<ROUTERMonitoringProviderImpl *>(providerData);
    auto *base = static_cast<ROUTERObservableBase *>(observable);
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, base, return );
    ROUTERLog_preconditionNull(SUBMODULE, base->_asObservable.entityMonitoring, return );
    HookActivity scope(self, &base->_asObservable.resourceId);

    ROUTERObservable *asObservable = &base->_asObservable;
    if (!ROUTERMonitoringService_updatePublicationPeriod(
            monitoringService(self), &asObservable->asMonitorable,
            &asObservable->entityMonitoring->publishStatusPeriod)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update status publication period");
        return;
    }
    if (asObservable->publishConfig != nullptr) {
        asObservable->publishConfig(asObservable);
    }
}

void ROUTERMonitoringProviderImpl_onDeleteResource(void *providerData, void *observable) {
    auto *self = static_cast<ROUTERMonitoringProviderImpl *>(providerData);
    auto *base = static_cast<ROUTERObservableBase *>(observable);
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, base, return );

    // Works on copies of the resource and name, which matters here: the observable is deleted
    // before this object ends.
    HookActivity scope(self, &base->_asObservable.resourceId);
    ROUTERLog_local(SUBMODULE, QEL_LOG_ANY_s, "delete Observable");
    const ROUTERMonitorable *monitorable = &base->_asObservable.asMonitorable;
    // A failed removal is normal for an observable that is not scheduled, for example after
    // STOPPED. Only one that could not be removed and is still scheduled takes this branch.
    if (!ROUTERMonitoringService_removeMonitoredEntity(monitoringService(self), monitorable) &&
        ROUTERMonitoringService_isMonitoredEntity(monitoringService(self), monitorable)) {
        /* Still scheduled while its entity goes: its operations must not reach the entity any
         * more. The provider takes it off the schedule and frees it when it can. */
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "remove from status monitoring service");
        ROUTERAreaGuard area = ROUTERServiceContext_monitorablesArea(&self->_service->context);
        // Set under the lock that sampling also takes. The observable stays in the list, where
        // finalize finds it by this flag and tries the removal again.
        base->_isDetached = 1;
        area.leave();
        ROUTERObservableBase_dispose(base);
        return;
    }
    // Disposing needs the observable's content, so it precedes the deletion.
    ROUTERObservableBase_dispose(base);
    deleteObservable(self, base);
}

// Links an observable that was made outside the create hook. Insertion and adoption happen under
// one hold of the lock, so no other thread can find it in the list without its children.
void ROUTERMonitoringProviderImpl_addObservable(ROUTERMonitoringProviderImpl *self,
                                                ROUTERObservableBase *observable) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, observable, return );
    ROUTERAreaGuard area = ROUTERServiceContext_monitorablesArea(&self->_service->context);
    REDAInlineList_addNodeToBackEA(&self->_observableList, &observable->_globalNode);
    ROUTERMonitoringProviderImpl_updateObservableTree(self, observable);
}

// Gives a newly listed observable the children that came before it. It compares the object GUID of
// the new one with the owner GUID of every observable still lacking an owner. If a session's
// observable was made first, its owner is null; when the domain route's observable arrives with
// the matching GUID, the session is added below it. The walk covers the whole list, so its cost
// grows with the number of observables.
void ROUTERMonitoringProviderImpl_updateObservableTree(ROUTERMonitoringProviderImpl *self,
                                                       ROUTERObservableBase *observable) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, observable, return );
    const QEL_Service_Monitoring_ResourceGuid &guid = observable->_config.parent.object_guid;
    ROUTERAreaGuard area = ROUTERServiceContext_monitorablesArea(&self->_service->context);
    for (REDAInlineListNode *node = REDAInlineList_getFirst(&self->_observableList);
         node != nullptr; node = REDAInlineListNode_getNext(node)) {
        ROUTERObservableBase *other = fromGlobalNode(node);
        // Observables that already have an owner are passed over, so none gets a second parent,
        // and the new one is never compared with itself.
        if (other != observable && other->_owner == nullptr &&
            std::memcmp(other->_config.parent.owner_guid.value, guid.value, sizeof(guid.value)) ==
                0) {
            ROUTERObservableBase_addChild(observable, other);
        }
    }
}

int ROUTERMonitoringProviderImpl_publish(ROUTERMonitoringProviderImpl *self,
                                         const APPUTILSResourceIdentifier *resourceId,
                                         ROUTERMonitoringDistributionKind kind,
                                         const void *sample) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, sample, return 0);
    // The kind indexes _topicHandles below, so a value outside the enumeration must be stopped
    // here.
    ROUTERLog_precondition(SUBMODULE, kind < 0 || kind >= ROUTER_MONITORING_DISTRIBUTION_COUNT,
                           return 0);
    // The publication is entered as the thread's activity until the function returns, so messages
    // logged while sending carry the resource and the kind of sample. A null resource id is
    // accepted and gives empty texts.
    HookActivity scope(self, resourceId, QEL_Service_Monitoring_DistributionKind_toString(kind));
    if (!ROUTERStatusPublisher_publishMonitoringData(statusPublisher(self),
                                                     self->_topicHandles[kind], sample)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "publish monitoring data");
        return 0;
    }
    return 1;
}

int ROUTERMonitoringProviderImpl_dispose(ROUTERMonitoringProviderImpl *self,
                                         ROUTERMonitoringDistributionKind kind,
                                         const void *sample) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, sample, return 0);
    ROUTERLog_precondition(SUBMODULE, kind < 0 || kind >= ROUTER_MONITORING_DISTRIBUTION_COUNT,
                           return 0);
    // Goes to the same topic handle that publish uses for this kind, so an instance is disposed on
    // the topic on which it was written.
    if (!ROUTERStatusPublisher_disposeMonitoringData(statusPublisher(self),
                                                     self->_topicHandles[kind], sample)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "dispose monitoring data");
    }
    return 1;
}

void ROUTERMonitoringProviderImpl_resetVariable(
    QEL_Service_Monitoring_StatisticVariable *variable,
    const ROUTERCfgFileEntityMonitoring *entityMonitoring) {
    ROUTERLog_preconditionNull(SUBMODULE, variable, return );
    ROUTERLog_preconditionNull(SUBMODULE, entityMonitoring, return );
    const DDS_Duration_t &period = entityMonitoring->publishStatusPeriod;
    // The length of the publication period in whole milliseconds: 5 s and 500000000 ns give 5000 +
    // 500 = 5500. Widening to 64 bits before multiplying keeps very long periods from overflowing.
    variable->publication_period_metrics.period_ms = static_cast<DDS_UnsignedLongLong>(
        static_cast<int64_t>(period.sec) * 1000 + period.nanosec / 1000000);
    QEL_Service_Monitoring_StatisticMetrics_reset(&variable->publication_period_metrics);
}

// Writes the element into a text buffer owned by a save context and then hands that text to the
// caller's string. If writing fails, the string is not replaced and keeps its earlier text.
int ROUTERMonitoringProviderImpl_xmlToString(char **string, const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, string, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    QELXMLSaveContext context;
    if (!QELXMLSaveContext_initializeString(&context)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                            "failed to allocate XML text");
        return 0;
    }
    // Saving returns no result; errors collect in the context and are checked once afterwards.
    ROUTERCfgFileParser_saveObject(element, &context,
                                   ROUTER_XML_SUPPORT_EXCLUDE_CHILDREN_RESOURCES);
    int ok = 1;
    if (context.error) {
        char text[300];
        // An element without a name is reported by its tag. snprintf cuts a longer text to fit the
        // buffer and still terminates it.
        std::snprintf(text, sizeof(text), "save XML object (name = %s)",
                      QELXMLUTILSObject_getName(element) != nullptr
                          ? QELXMLUTILSObject_getName(element)
                          : QELXMLUTILSObject_getTagName(element));
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, text);
        ok = 0;
    } else if (DDS_String_replace(string, context.sout) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                            "failed to allocate XML text");
        ok = 0;
    }
    // Reached on success and on both failures, so the context is released once. It has to come
    // after the replacement above, which reads the context's text.
    QELXMLSaveContext_finalize(&context);
    return ok;
}

ROUTERService *ROUTERMonitoringProviderImpl_getService(ROUTERMonitoringProviderImpl *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_service;
}

ROUTERServiceContext *ROUTERMonitoringProviderImpl_getContext(ROUTERMonitoringProviderImpl *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // Points into the service object, so it is valid only as long as the service and must not be
    // freed.
    return &self->_service->context;
}

const unsigned char *ROUTERMonitoringProviderImpl_getGuid(ROUTERMonitoringProviderImpl *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // The octets stay in the monitoring service's own storage; callers get a view of them and not
    // a copy.
    return self->_service->context.statusMonitoringService._applicationGuid;
}

} /* extern "C" */
