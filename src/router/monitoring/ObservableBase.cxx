/*
 * Holds what observables of different kinds share: Config, Event and Periodic samples under one
 * key, a place in an owner-and-children tree, and the status callbacks. Initialization copies the
 * resource identifier, derives the GUIDs, links the observable to its owner and selects the union
 * branch of its kind in each sample. Callbacks receive the observable as their data and run the
 * kind's operation inside the monitorables area, which also guards changes to the tree. Publishing
 * hands the stored samples to the provider, so a sample has to be filled before its publish call.
 * Finalization unlinks the observable first and releases the samples afterwards.
 */
#include "router/monitoring/MonitoringProviderImpl.h"

#include "osapi/ObjectLifeCycle.hpp"
#include "router/instrumentation/StatisticsCalculator.h"
#include "router/log/RouterLog.h"
#include "router/monitoring/MonitoringSupport.h"

#include <cstring>
#include <string>

#define SUBMODULE ROUTER_SUBMODULE_MASK_MONITORING

namespace {

/* Every branch and optional member present from the start; kinds make absent what they must. */
const DDS_TypeAllocationParams_t kSampleAllocation = {DDS_BOOLEAN_TRUE, DDS_BOOLEAN_TRUE,
                                                      DDS_BOOLEAN_TRUE};

// Steps back from the embedded list node to the observable around it by subtracting the offset of
// _node: with an offset of 64, a node at address 1064 belongs to the observable at 1000. Null is
// handled first because the subtraction would turn it into a non-null address, and the loops over
// children end on null.
ROUTERObservableBase *fromNode(REDAInlineListNode *node) {
    return node == nullptr
               ? nullptr
               : reinterpret_cast<ROUTERObservableBase *>(reinterpret_cast<char *>(node) -
                                                          offsetof(ROUTERObservableBase, _node));
}

/* The text of the identifier one element above; empty for a top-level resource. */
std::string parentIdText(const APPUTILSResourceIdentifier *resourceId) {
    APPUTILSResourceIdentifier parent = APPUTILS_RESOURCE_IDENTIFIER_INITIALIZER;
    APPUTILSResourceIdentifier_initialize(&parent);
    bool ok = true;
    // Copies each element except the last. For the elements a, b, c the parent gets a and b; for a
    // single element, first and last are the same, so nothing is copied. The first failed add ends
    // the loop.
    for (const APPUTILSRelativeResource *element = APPUTILSResourceIdentifier_getFirst(resourceId);
         ok && element != APPUTILSResourceIdentifier_getLast(resourceId);
         element = APPUTILSRelativeResource_getNext(element)) {
        ok = APPUTILSResourceIdentifier_add(&parent, APPUTILSRelativeResource_getKind(element),
                                            APPUTILSRelativeResource_getName(element)) != 0;
    }
    // The std::string keeps its own copy, so the text outlives the parent identifier that is
    // finalized next. After a failed add the result is empty rather than the text of a shortened,
    // wrong parent.
    std::string text = ok ? APPUTILSResourceIdentifier_to_string(&parent) : "";
    APPUTILSResourceIdentifier_finalize(&parent);
    return text;
}

/* Runs the kind's operation unless the entity is gone; the lock keeps the entity from going
 * while it runs. */
void runGuarded(ROUTERObservableBase *self, ROUTERMonitorable_StatusFnc operation,
                const QELNtpTime *now) {
    // The area is entered before _isDetached is read. Testing the flag outside it would leave a
    // gap in which the entity could go between the test and the call. A null operation means that
    // the kind has nothing to do at this step.
    ROUTERServiceContext *context = ROUTERMonitoringProviderImpl_getContext(self->_provider);
    ROUTERAreaGuard area = ROUTERServiceContext_monitorablesArea(context);
    if (!self->_isDetached && operation != nullptr) {
        operation(self, now);
    }
}

// Receives the pointer that initialization stored in monitorableData, so that field has to keep
// pointing at the ROUTERObservableBase itself.
void sampleStatus(void *data, const QELNtpTime *now) {
    auto *self = static_cast<ROUTERObservableBase *>(data);
    runGuarded(self, self->_sampleStatus, now);
}

void publishStatus(void *data, const QELNtpTime *now) {
    auto *self = static_cast<ROUTERObservableBase *>(data);
    runGuarded(self, self->_publishStatus, now);
}

// Shared by the three publish functions. The caller must pair the distribution kind with the
// matching sample, since the untyped pointer gives the compiler nothing to check. A failure is
// logged here with the name of the distribution and returned as 0.
int publishSample(ROUTERObservableBase *self, ROUTERMonitoringDistributionKind kind,
                  const void *sample) {
    if (!ROUTERMonitoringProviderImpl_publish(self->_provider, &self->_asObservable.resourceId,
                                              kind, sample)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss, "publish distribution=",
                            QEL_Service_Monitoring_DistributionKind_toString(kind));
        return 0;
    }
    return 1;
}

/* Sets up the union branch of `kind` in each sample (the samples start with no branch). */
#define ROUTER_SELECT_BRANCH(Sample, sample, kind, ok)                                             \
    switch (kind) {                                                                                \
    case QEL_Service_Monitoring_ROUTING_SERVICE:                                                   \
        ok = QEL_RoutingService_Monitoring_Service##Sample##_initialize_w_params(                  \
            &(sample).value._u.routing_service, &kSampleAllocation);                               \
        break;                                                                                     \
    case QEL_Service_Monitoring_ROUTING_DOMAIN_ROUTE:                                              \
        ok = QEL_RoutingService_Monitoring_DomainRoute##Sample##_initialize_w_params(              \
            &(sample).value._u.routing_domain_route, &kSampleAllocation);                          \
        break;                                                                                     \
    case QEL_Service_Monitoring_ROUTING_SESSION:                                                   \
        ok = QEL_RoutingService_Monitoring_Session##Sample##_initialize_w_params(                  \
            &(sample).value._u.routing_session, &kSampleAllocation);                               \
        break;                                                                                     \
    case QEL_Service_Monitoring_ROUTING_AUTO_ROUTE:                                                \
        ok = QEL_RoutingService_Monitoring_AutoRoute##Sample##_initialize_w_params(                \
            &(sample).value._u.routing_auto_route, &kSampleAllocation);                            \
        break;                                                                                     \
    case QEL_Service_Monitoring_ROUTING_ROUTE:                                                     \
        ok = QEL_RoutingService_Monitoring_Route##Sample##_initialize_w_params(                    \
            &(sample).value._u.routing_route, &kSampleAllocation);                                 \
        break;                                                                                     \
    case QEL_Service_Monitoring_ROUTING_INPUT:                                                     \
        ok = QEL_RoutingService_Monitoring_Input##Sample##_initialize_w_params(                    \
            &(sample).value._u.routing_input, &kSampleAllocation);                                 \
        break;                                                                                     \
    case QEL_Service_Monitoring_ROUTING_OUTPUT:                                                    \
        ok = QEL_RoutingService_Monitoring_Output##Sample##_initialize_w_params(                   \
            &(sample).value._u.routing_output, &kSampleAllocation);                                \
        break;                                                                                     \
    default:                                                                                       \
        ok = DDS_BOOLEAN_TRUE;                                                                     \
        break;                                                                                     \
    }                                                                                              \
    (sample).value._d = (kind)

// Selects the same kind in all three samples and succeeds only if each branch was set up; the
// later samples are still processed after an earlier failure. The macro expands to a switch
// followed by an assignment to the discriminator, so it must stand as a full statement and not as
// the body of an unbraced if.
bool selectBranches(ROUTERObservableBase *self, QEL_Service_Monitoring_ResourceKind kind) {
    DDS_Boolean config = DDS_BOOLEAN_FALSE;
    DDS_Boolean event = DDS_BOOLEAN_FALSE;
    DDS_Boolean periodic = DDS_BOOLEAN_FALSE;
    ROUTER_SELECT_BRANCH(Config, self->_config, kind, config);
    ROUTER_SELECT_BRANCH(Event, self->_event, kind, event);
    ROUTER_SELECT_BRANCH(Periodic, self->_periodic, kind, periodic);
    return config && event && periodic;
}

} // namespace

extern "C" {

// Returns string literals, so the caller has nothing to free and may keep the pointer.
const char *
QEL_Service_Monitoring_DistributionKind_toString(ROUTERMonitoringDistributionKind kind) try {
    switch (kind) {
    case ROUTER_MONITORING_DISTRIBUTION_CONFIG:
        return "CONFIG";
    case ROUTER_MONITORING_DISTRIBUTION_EVENT:
        return "EVENT";
    case ROUTER_MONITORING_DISTRIBUTION_PERIODIC:
        return "PERIODIC";
    // The enum can carry other values, since ROUTERObservableBase_dispose casts plain integers to
    // it; such a value still gives printable text for the log.
    default:
        return "UNKNOWN";
    }
}
ROUTER_C_BOUNDARY(nullptr)

int ROUTERObservableBase_initialize(ROUTERObservableBase *self,
                                    ROUTERMonitoringProviderImpl *provider,
                                    ROUTERObservableBase *owner,
                                    QEL_Service_Monitoring_ResourceKind kind,
                                    const APPUTILSResourceIdentifier *resourceId) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, provider, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, resourceId, return 0);
    // The macro takes the condition that counts as a violation: an identifier without a first
    // element is refused here, before self is touched. The code below needs at least one element
    // to name the resource and to derive its parent.
    ROUTERLog_precondition(SUBMODULE, APPUTILSResourceIdentifier_getFirst(resourceId) == nullptr,
                           return 0);

    // Later code relies on these zeros: a null _owner means there is nothing to unlink, a null
    // inlineList lets addChild accept the node, a false _isDetached lets callbacks run, and null
    // operations are skipped by runGuarded.
    std::memset(self, 0, sizeof(*self));
    // These two are the common wrappers. The kind's own functions go into _sampleStatus and
    // _publishStatus, which the wrappers look up at each call, so they can be set after this
    // function returns.
    self->_asObservable.asMonitorable.sampleStatus = sampleStatus;
    self->_asObservable.asMonitorable.publishStatus = publishStatus;
    self->_asObservable.asMonitorable.monitorableData = self;
    self->_asObservable.state = QEL_Service_DISABLED;
    // Set early because finalization, which also serves as the error path at the end of this
    // function, reaches the monitorables area through the provider.
    self->_provider = provider;
    APPUTILSResourceIdentifier_initialize(&self->_asObservable.resourceId);
    if (!APPUTILSResourceIdentifier_copy(&self->_asObservable.resourceId, resourceId)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "resource identifier");
        return 0;
    }

    if (!QEL_RoutingService_Monitoring_Config_initialize_w_params(&self->_config,
                                                                  &kSampleAllocation)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s,
                            "sample for monitoring distribution=Config");
        APPUTILSResourceIdentifier_finalize(&self->_asObservable.resourceId);
        return 0;
    }
    // From here each failure undoes the completed steps in reverse order.
    // ROUTERObservableBase_finalize cannot stand in for this yet, because it finalizes all three
    // samples and some are not initialized at this point.
    if (!QEL_RoutingService_Monitoring_Event_initialize_w_params(&self->_event,
                                                                 &kSampleAllocation)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s,
                            "sample for monitoring distribution=Event");
        QEL_RoutingService_Monitoring_Config_finalize(&self->_config);
        APPUTILSResourceIdentifier_finalize(&self->_asObservable.resourceId);
        return 0;
    }
    if (!QEL_RoutingService_Monitoring_Periodic_initialize_w_params(&self->_periodic,
                                                                    &kSampleAllocation)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s,
                            "sample for monitoring distribution=Periodic");
        QEL_RoutingService_Monitoring_Event_finalize(&self->_event);
        QEL_RoutingService_Monitoring_Config_finalize(&self->_config);
        APPUTILSResourceIdentifier_finalize(&self->_asObservable.resourceId);
        return 0;
    }
    // The key is built inside the Config sample and copied to the other two once both GUIDs are
    // known.
    QEL_Service_Monitoring_KeyedResource *key = &self->_config.parent;
    const unsigned char *applicationGuid = ROUTERMonitoringProviderImpl_getGuid(provider);
    // The GUID comes from the application GUID and the identifier's text alone. That lets a child
    // work out its parent's GUID below before the parent's observable exists.
    ROUTERMonitoringSupport_computeResourceGuid(&key->object_guid, applicationGuid,
                                                APPUTILSResourceIdentifier_to_string(resourceId));
    // With a real owner the GUID is taken from the owner's own key, so the owner must already be
    // initialized. An owner equal to self counts as no owner; otherwise the observable would
    // become its own child.
    if (owner != nullptr && owner != self) {
        key->owner_guid = owner->_config.parent.object_guid;
        ROUTERObservableBase_addChild(owner, self);
    } else {
        /* Ownerless until the parent's observable adopts it by this GUID. */
        ROUTERMonitoringSupport_computeResourceGuid(&key->owner_guid, applicationGuid,
                                                    parentIdText(resourceId).c_str());
    }
    // Must follow the owner branch above, since it copies object_guid and owner_guid together. The
    // equal keys let a reader match the Config, Event and Periodic samples of one resource.
    self->_event.parent = *key;
    self->_periodic.parent = *key;
    // By now all samples are initialized and the observable may be linked to its owner, so a
    // failure goes through the full finalization, which also takes it out of the owner's list.
    if (!selectBranches(self, kind)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "samples of the resource kind");
        ROUTERObservableBase_finalize(self);
        return 0;
    }
    return 1;
}

// Expects an observable whose initialization got as far as all three samples. It releases what the
// observable holds but not the memory of the observable itself, which is left to the delete
// functions.
void ROUTERObservableBase_finalize(ROUTERObservableBase *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERServiceContext *context = ROUTERMonitoringProviderImpl_getContext(self->_provider);
    // Held over the whole unlinking so that a walk of the tree under the same area cannot meet a
    // half-detached observable. removeChild enters the area again while it is held here, so nested
    // entry has to be allowed.
    ROUTERAreaGuard area = ROUTERServiceContext_monitorablesArea(context);
    if (self->_owner != nullptr) {
        ROUTERObservableBase_removeChild(self->_owner, self);
    }
    /* Children stay monitored, ownerless, with their owner GUID. */
    while (ROUTERObservableBase *child = ROUTERObservableBase_getFirstChild(self)) {
        ROUTERObservableBase_removeChild(self, child);
    }
    // The tree no longer leads to this observable, so its samples can be released without keeping
    // others waiting for the area.
    area.leave();
    QEL_RoutingService_Monitoring_Periodic_finalize(&self->_periodic);
    QEL_RoutingService_Monitoring_Event_finalize(&self->_event);
    QEL_RoutingService_Monitoring_Config_finalize(&self->_config);
    APPUTILSResourceIdentifier_finalize(&self->_asObservable.resourceId);
}

// Sends the stored sample as it is; the kind's code has to fill the branch beforehand. The same
// holds for the Event and Periodic functions below.
int ROUTERObservableBase_publishConfig(ROUTERObservableBase *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return publishSample(self, ROUTER_MONITORING_DISTRIBUTION_CONFIG, &self->_config);
}

int ROUTERObservableBase_publishEvent(ROUTERObservableBase *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return publishSample(self, ROUTER_MONITORING_DISTRIBUTION_EVENT, &self->_event);
}

int ROUTERObservableBase_publishPeriodic(ROUTERObservableBase *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return publishSample(self, ROUTER_MONITORING_DISTRIBUTION_PERIODIC, &self->_periodic);
}

void ROUTERObservableBase_dispose(ROUTERObservableBase *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // Indexed by the distribution kind, so the order has to follow the enumerators. A new
    // distribution needs an entry here as well, or its slot would be null.
    const void *samples[ROUTER_MONITORING_DISTRIBUTION_COUNT] = {&self->_config, &self->_event,
                                                                 &self->_periodic};
    for (int kind = 0; kind < ROUTER_MONITORING_DISTRIBUTION_COUNT; ++kind) {
        ROUTERMonitoringProviderImpl_dispose(
            self->_provider, static_cast<ROUTERMonitoringDistributionKind>(kind), samples[kind]);
    }
}

// Sets the link only and leaves the child's owner_guid as it is. A child created without an owner
// already derived that GUID from its parent's identifier, so adoption by that parent needs no new
// key.
int ROUTERObservableBase_addChild(ROUTERObservableBase *self, ROUTERObservableBase *child) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, child, return 0);
    // A node can be in one list at a time. A child that is still linked is refused, so it has to
    // be removed from its present owner before it can be added to another.
    ROUTERLog_precondition(SUBMODULE, child->_node.inlineList != nullptr, return 0);
    ROUTERServiceContext *context = ROUTERMonitoringProviderImpl_getContext(self->_provider);
    ROUTERAreaGuard area = ROUTERServiceContext_monitorablesArea(context);
    child->_owner = self;
    REDAInlineList_addNodeToBackEA(&self->_children, &child->_node);
    return 1;
}

void ROUTERObservableBase_removeChild(ROUTERObservableBase *self, ROUTERObservableBase *child) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, child, return );
    ROUTERServiceContext *context = ROUTERMonitoringProviderImpl_getContext(self->_provider);
    ROUTERAreaGuard area = ROUTERServiceContext_monitorablesArea(context);
    // The membership test makes a repeated removal harmless and keeps a child of another owner
    // from losing its _owner through a wrong call.
    if (REDAInlineList_isNodeInList(&self->_children, &child->_node)) {
        REDAInlineList_removeNodeEA(&self->_children, &child->_node);
        child->_owner = nullptr;
    }
}

// Returns null for an empty list. It does not enter the monitorables area, so a caller that walks
// the children has to hold the area until it has finished with them.
ROUTERObservableBase *ROUTERObservableBase_getFirstChild(ROUTERObservableBase *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return fromNode(REDAInlineList_getFirst(&self->_children));
}

// Gives the next sibling under the same owner, or null after the last. Read it before unlinking
// self, since removal takes the node out of the list.
ROUTERObservableBase *ROUTERObservableBase_getNext(ROUTERObservableBase *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return fromNode(REDAInlineListNode_getNext(&self->_node));
}

void ROUTERObservableBase_resetVariables(ROUTERObservableBase *self,
                                         QEL_Service_Monitoring_StatisticVariable *const *variables,
                                         int count) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    for (int i = 0; i < count; ++i) {
        // Slots without a variable are allowed, so a kind can leave out statistics that it does
        // not publish and still use the common count.
        if (variables[i] != nullptr) {
            ROUTERMonitoringProviderImpl_resetVariable(variables[i],
                                                       self->_asObservable.entityMonitoring);
        }
    }
}

// Merges slot by slot, so both arrays must use the same order of statistics. With a count of 2 and
// a null second slot on either side, only slot 0 is merged. Only the publication period metrics
// are touched, and they add to what the target already holds, so the caller resets the target
// first.
void ROUTERObservableBase_aggregateVariables(QEL_Service_Monitoring_StatisticVariable *const *into,
                                             QEL_Service_Monitoring_StatisticVariable *const *from,
                                             int count) {
    if (into == nullptr || from == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (into[i] != nullptr && from[i] != nullptr) {
            QEL_Service_Monitoring_StatisticMetrics_aggregate(&into[i]->publication_period_metrics,
                                                              &from[i]->publication_period_metrics);
        }
    }
}

// The result is null until the route statistics have been set, which aggregateVariables accepts as
// nothing to add.
QEL_Service_Monitoring_StatisticVariable *const *
ROUTERObservableBase_getRouteStats(ROUTERObservableBase *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_routeStats;
}

// Reads the discriminator of the Config sample, which selectBranches sets to the same kind in all
// three samples.
QEL_Service_Monitoring_ResourceKind ROUTERObservableBase_getKind(ROUTERObservableBase *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return QEL_Service_Monitoring_UNKNOWN);
    return self->_config.value._d;
}

// Makes an observable with the UNKNOWN kind: no union branch is set up, and with its operations
// left null the status callbacks do nothing. It still has a key and can own children.
ROUTERObservableBase *ROUTERObservableAny_new(ROUTERMonitoringProviderImpl *provider,
                                              ROUTERObservableBase *owner,
                                              const APPUTILSResourceIdentifier *resourceId) {
    ROUTERObservableBase *self = qel::osapi::newObject(
        ROUTERLog_path(SUBMODULE), "ROUTERObservableBase", ROUTERObservableBase_initialize,
        provider, owner, QEL_Service_Monitoring_UNKNOWN, resourceId);
    if (self != nullptr) {
        // Set only after construction succeeded, because initialization clears the whole object
        // and would wipe an earlier value.
        self->_delete = ROUTERObservableAny_delete;
    }
    return self;
}

void ROUTERObservableAny_delete(ROUTERObservableBase *self) {
    qel::osapi::deleteObject(ROUTERLog_path(SUBMODULE), self, ROUTERObservableBase_finalize);
}

} /* extern "C" */
