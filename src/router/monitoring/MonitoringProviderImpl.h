/* The engine's monitoring provider: it keeps the observables of the monitored entities, schedules
 * them on the monitoring service as the entities start and stop, and writes their samples on the
 * three monitoring topics through the status publisher. */
#ifndef router_monitoring_MonitoringProviderImpl_h
#define router_monitoring_MonitoringProviderImpl_h

#include "router/monitoring/MonitoringProvider.h"
#include "router/monitoring/Observable.h"
#include "router/monitoring/StatusPublisher.h"
#include "xml/Object.h"
#include "router/service/ServiceContext.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERService;

struct ROUTERMonitoringProviderImpl {
    struct ROUTERMonitoringProvider _asMonitoringProvider;
    struct REDAInlineList _observableList;
    struct ROUTERService *_service;
    QEL_RoutingServiceMonitoringTopicHandle *_topicHandles[ROUTER_MONITORING_DISTRIBUTION_COUNT];
};

/* Registers the three monitoring topics on the service context's status publisher. */
struct ROUTERMonitoringProviderImpl *ROUTERMonitoringProviderImpl_new(struct ROUTERService *service);
void ROUTERMonitoringProviderImpl_delete(struct ROUTERMonitoringProviderImpl *self);
int ROUTERMonitoringProviderImpl_initialize(struct ROUTERMonitoringProviderImpl *self,
                                            struct ROUTERService *service);
/* Observables still detached from their deleted entities are taken off the schedule and freed;
 * the others must have gone through the delete hook before. */
void ROUTERMonitoringProviderImpl_finalize(struct ROUTERMonitoringProviderImpl *self);

int ROUTERMonitoringProviderImpl_createDistributionTopics(struct ROUTERMonitoringProviderImpl *self);
void ROUTERMonitoringProviderImpl_deleteDistributionTopics(struct ROUTERMonitoringProviderImpl *self);

/* The hooks. The observable is a ROUTERObservableBase. */
void *ROUTERMonitoringProviderImpl_onCreateResource(
    void *providerData, const struct APPUTILSResourceIdentifier *resourceId,
    const struct ROUTERCfgFileEntityMonitoring *entityMonitoring);
void ROUTERMonitoringProviderImpl_onResourceStateChange(void *providerData, int state,
                                                        void *observable);
void ROUTERMonitoringProviderImpl_onUpdateResource(void *providerData, void *observable);
void ROUTERMonitoringProviderImpl_onDeleteResource(void *providerData, void *observable);

/* Links a new observable into the provider's list and adopts the ownerless observables whose
 * owner GUID is its GUID. Under the monitorables lock. */
void ROUTERMonitoringProviderImpl_addObservable(struct ROUTERMonitoringProviderImpl *self,
                                                struct ROUTERObservableBase *observable);
void ROUTERMonitoringProviderImpl_updateObservableTree(struct ROUTERMonitoringProviderImpl *self,
                                                       struct ROUTERObservableBase *observable);

int ROUTERMonitoringProviderImpl_publish(struct ROUTERMonitoringProviderImpl *self,
                                         const struct APPUTILSResourceIdentifier *resourceId,
                                         ROUTERMonitoringDistributionKind kind, const void *sample);
int ROUTERMonitoringProviderImpl_dispose(struct ROUTERMonitoringProviderImpl *self,
                                         ROUTERMonitoringDistributionKind kind, const void *sample);

/* Prepares a variable for the aggregation of children: the settings' publication period, no
 * data. */
void ROUTERMonitoringProviderImpl_resetVariable(
    QEL_Service_Monitoring_StatisticVariable *variable,
    const struct ROUTERCfgFileEntityMonitoring *entityMonitoring);

#ifdef __cplusplus
}
#endif

#endif /* router_monitoring_MonitoringProviderImpl_h */
