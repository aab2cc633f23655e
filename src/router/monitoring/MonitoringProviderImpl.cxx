#include "router/monitoring/MonitoringProviderImpl.h"

#include "osapi/Heap.h"
#include "router/config/CfgFileEntityMonitoring.h"
#include "router/instrumentation/StatisticsCalculator.h"
#include "router/log/RouterLog.h"
#include "router/monitoring/MonitoringTypePlugins.h"
#include "router/service/Service.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_MONITORING

namespace {

struct Distribution {
    const char *topicName;
    const char *typeName;
    const ROUTERMonitoringTypePlugin *typePlugin;
};

const Distribution kDistributions[ROUTER_MONITORING_DISTRIBUTION_COUNT] = {
    {"qel/service/monitoring/config", "QEL::Service::Monitoring::Config",
     &ROUTERMonitoringTypePlugin_g_config},
    {"qel/service/monitoring/event", "QEL::Service::Monitoring::Event",
     &ROUTERMonitoringTypePlugin_g_event},
    {"qel/service/monitoring/periodic", "QEL::Service::Monitoring::Periodic",
     &ROUTERMonitoringTypePlugin_g_periodic},
};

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

/* Unlinks and deletes an observable that nothing schedules any more. */
void deleteObservable(ROUTERMonitoringProviderImpl *self, ROUTERObservableBase *observable) {
    ROUTERServiceContext *context = &self->_service->context;
    ROUTERServiceContext_lockMonitorables(context);
    REDAInlineList_removeNodeEA(&self->_observableList, &observable->_globalNode);
    observable->_delete(observable);
    ROUTERServiceContext_unlockMonitorables(context);
}

} // namespace

extern "C" {

int ROUTERMonitoringProviderImpl_createDistributionTopics(ROUTERMonitoringProviderImpl *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, statusPublisher(self), return 0);
    for (int kind = 0; kind < ROUTER_MONITORING_DISTRIBUTION_COUNT; ++kind) {
        const Distribution &distribution = kDistributions[kind];
        self->_topicHandles[kind] = ROUTERStatusPublisher_registerMonitoringTopic(
            statusPublisher(self), distribution.topicName, distribution.typeName,
            distribution.typePlugin);
        if (self->_topicHandles[kind] == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss, "register monitoring topic=",
                                distribution.topicName);
            return 0;
        }
    }
    return 1;
}

void ROUTERMonitoringProviderImpl_deleteDistributionTopics(ROUTERMonitoringProviderImpl *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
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

    std::memset(self, 0, sizeof(*self));
    REDAInlineList_init(&self->_observableList);
    self->_service = service;
    if (!ROUTERMonitoringProviderImpl_createDistributionTopics(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "monitoring distribution topics");
        ROUTERMonitoringProviderImpl_finalize(self);
        return 0;
    }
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
        node = REDAInlineListNode_getNext(node);
        const ROUTERMonitorable *monitorable = &observable->_asObservable.asMonitorable;
        if (observable->_isDetached &&
            (ROUTERMonitoringService_removeMonitoredEntity(monitoringService(self), monitorable) ||
             !ROUTERMonitoringService_isMonitoredEntity(monitoringService(self), monitorable))) {
            deleteObservable(self, observable);
        }
    }
    ROUTERMonitoringProviderImpl_deleteDistributionTopics(self);
}

ROUTERMonitoringProviderImpl *ROUTERMonitoringProviderImpl_new(ROUTERService *service) {
    ROUTERMonitoringProviderImpl *self = nullptr;
    if (QELOsapiHeap_allocateStructT(&self, ROUTERMonitoringProviderImpl) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                            static_cast<int>(sizeof(ROUTERMonitoringProviderImpl)));
        return nullptr;
    }
    if (!ROUTERMonitoringProviderImpl_initialize(self, service)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "ROUTERMonitoringProviderImpl");
        QELOsapiHeap_free(self);
        return nullptr;
    }
    return self;
}

void ROUTERMonitoringProviderImpl_delete(ROUTERMonitoringProviderImpl *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERMonitoringProviderImpl_finalize(self);
    QELOsapiHeap_free(self);
}

void ROUTERMonitoringProviderImpl_onResourceStateChange(void *providerData, int state,
                                                        void *observable) {
    auto *self = static_cast<ROUTERMonitoringProviderImpl *>(providerData);
    auto *base = static_cast<ROUTERObservableBase *>(observable);
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, base, return );

    ROUTERObservable *asObservable = &base->_asObservable;
    const QELNtpTime zero = QEL_NTP_TIME_ZERO;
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
        if (asObservable->resetPeriodic != nullptr) {
            asObservable->resetPeriodic(asObservable);
        }
        const ROUTERCfgFileEntityMonitoring *settings = asObservable->entityMonitoring;
        if (settings == nullptr ||
            !ROUTERMonitoringService_addMonitoredEntity(
                monitoringService(self), &asObservable->asMonitorable,
                &settings->statsSamplingPeriod, &settings->publishStatusPeriod)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "add to status monitoring service");
            base->_monitoringStartTime = zero;
            return;
        }
    }
    asObservable->state = static_cast<QEL_Service_EntityStateKind>(state);
    if (asObservable->publishEvent != nullptr) {
        asObservable->publishEvent(asObservable);
    }
}

void ROUTERMonitoringProviderImpl_onUpdateResource(void *providerData, void *observable) {
    auto *self = static_cast<ROUTERMonitoringProviderImpl *>(providerData);
    auto *base = static_cast<ROUTERObservableBase *>(observable);
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, base, return );
    ROUTERLog_preconditionNull(SUBMODULE, base->_asObservable.entityMonitoring, return );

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

    ROUTERLog_local(SUBMODULE, QEL_LOG_ANY_s, "delete Observable");
    const ROUTERMonitorable *monitorable = &base->_asObservable.asMonitorable;
    if (!ROUTERMonitoringService_removeMonitoredEntity(monitoringService(self), monitorable) &&
        ROUTERMonitoringService_isMonitoredEntity(monitoringService(self), monitorable)) {
        /* Still scheduled while its entity goes: its operations must not reach the entity any
         * more. The provider takes it off the schedule and frees it when it can. */
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "remove from status monitoring service");
        ROUTERServiceContext_lockMonitorables(&self->_service->context);
        base->_isDetached = 1;
        ROUTERServiceContext_unlockMonitorables(&self->_service->context);
        ROUTERObservableBase_dispose(base);
        return;
    }
    ROUTERObservableBase_dispose(base);
    deleteObservable(self, base);
}

void ROUTERMonitoringProviderImpl_addObservable(ROUTERMonitoringProviderImpl *self,
                                                ROUTERObservableBase *observable) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, observable, return );
    ROUTERServiceContext_lockMonitorables(&self->_service->context);
    REDAInlineList_addNodeToBackEA(&self->_observableList, &observable->_globalNode);
    ROUTERMonitoringProviderImpl_updateObservableTree(self, observable);
    ROUTERServiceContext_unlockMonitorables(&self->_service->context);
}

void ROUTERMonitoringProviderImpl_updateObservableTree(ROUTERMonitoringProviderImpl *self,
                                                       ROUTERObservableBase *observable) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, observable, return );
    const QEL_Service_Monitoring_ResourceGuid &guid = observable->_config.parent.object_guid;
    ROUTERServiceContext_lockMonitorables(&self->_service->context);
    for (REDAInlineListNode *node = REDAInlineList_getFirst(&self->_observableList);
         node != nullptr; node = REDAInlineListNode_getNext(node)) {
        ROUTERObservableBase *other = fromGlobalNode(node);
        if (other != observable && other->_owner == nullptr &&
            std::memcmp(other->_config.parent.owner_guid.value, guid.value, sizeof(guid.value)) ==
                0) {
            ROUTERObservableBase_addChild(observable, other);
        }
    }
    ROUTERServiceContext_unlockMonitorables(&self->_service->context);
}

int ROUTERMonitoringProviderImpl_publish(ROUTERMonitoringProviderImpl *self, const char *resourceId,
                                         ROUTERMonitoringDistributionKind kind, const void *sample) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, sample, return 0);
    ROUTERLog_precondition(SUBMODULE, kind < 0 || kind >= ROUTER_MONITORING_DISTRIBUTION_COUNT,
                           return 0);
    (void)resourceId;
    if (!ROUTERStatusPublisher_publishMonitoringData(statusPublisher(self),
                                                     self->_topicHandles[kind], sample)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "publish monitoring data");
        return 0;
    }
    return 1;
}

int ROUTERMonitoringProviderImpl_dispose(ROUTERMonitoringProviderImpl *self,
                                         ROUTERMonitoringDistributionKind kind, const void *sample) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, sample, return 0);
    ROUTERLog_precondition(SUBMODULE, kind < 0 || kind >= ROUTER_MONITORING_DISTRIBUTION_COUNT,
                           return 0);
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
    variable->publication_period_metrics.period_ms = static_cast<DDS_UnsignedLongLong>(
        static_cast<int64_t>(period.sec) * 1000 + period.nanosec / 1000000);
    QEL_Service_Monitoring_StatisticMetrics_reset(&variable->publication_period_metrics);
}

ROUTERService *ROUTERMonitoringProviderImpl_getService(ROUTERMonitoringProviderImpl *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_service;
}

ROUTERServiceContext *ROUTERMonitoringProviderImpl_getContext(ROUTERMonitoringProviderImpl *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return &self->_service->context;
}

const unsigned char *ROUTERMonitoringProviderImpl_getGuid(ROUTERMonitoringProviderImpl *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_service->context.statusMonitoringService._applicationGuid;
}

} /* extern "C" */
