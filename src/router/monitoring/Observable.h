/* One engine entity in monitoring: its Config, Event and Periodic samples, keyed by the entity's
 * resource GUID, the operations that refill and publish them, and its place in the tree of
 * observables (children under their owner). Each kind of entity begins its observable with a
 * ROUTERObservableBase. */
#ifndef router_monitoring_Observable_h
#define router_monitoring_Observable_h

/* The generated types come before the engine's public header (see RoutingService.h). */
#include "RoutingServiceMonitoring.h"
#include "apputils/ResourceIdentifier.h"
#include "reda/InlineList.h"
#include "router/monitoring/Monitorable.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileEntityMonitoring;
struct ROUTERMonitoringProviderImpl;
struct ROUTERObservable;

typedef void (*ROUTERObservable_OperationFnc)(struct ROUTERObservable *self);

typedef enum {
    ROUTER_MONITORING_DISTRIBUTION_CONFIG = 0,
    ROUTER_MONITORING_DISTRIBUTION_EVENT = 1,
    ROUTER_MONITORING_DISTRIBUTION_PERIODIC = 2,
    ROUTER_MONITORING_DISTRIBUTION_COUNT = 3
} ROUTERMonitoringDistributionKind;

const char *QEL_Service_Monitoring_DistributionKind_toString(ROUTERMonitoringDistributionKind kind);

struct ROUTERObservable {
    /* What the monitoring service schedules: the base's guards around the kind's operations
     * below, with the observable as data. */
    struct ROUTERMonitorable asMonitorable;
    ROUTERObservable_OperationFnc publishConfig;
    ROUTERObservable_OperationFnc publishEvent;
    ROUTERObservable_OperationFnc resetPeriodic;
    /* A copy: the entity may replace its identifier (a reload) before its observable goes. */
    struct APPUTILSResourceIdentifier resourceId;
    const struct ROUTERCfgFileEntityMonitoring *entityMonitoring; /* read at every use */
    QEL_Service_EntityStateKind state;
};

struct ROUTERObservableBase {
    struct ROUTERObservable _asObservable;
    struct ROUTERMonitoringProviderImpl *_provider;
    QELNtpTime _monitoringStartTime; /* zero while not scheduled */
    struct ROUTERObservableBase *_owner;
    struct REDAInlineListNode _node; /* in the owner's _children */
    struct REDAInlineList _children;
    struct REDAInlineListNode _globalNode; /* in the provider's observable list */
    QEL_RoutingService_Monitoring_Config _config;
    QEL_RoutingService_Monitoring_Event _event;
    QEL_RoutingService_Monitoring_Periodic _periodic;
    /* The kind's periodic operations, run by the base's monitorable unless the observable was
     * detached from its entity. */
    ROUTERMonitorable_StatusFnc _sampleStatus;
    ROUTERMonitorable_StatusFnc _publishStatus;
    /* Routes, auto routes, sessions and domain routes: their five rate variables as they last
     * published them, which their parents add up. NULL for other kinds. */
    QEL_Service_Monitoring_StatisticVariable *const *_routeStats;
    /* The kind's delete, which the delete hook calls. */
    void (*_delete)(struct ROUTERObservableBase *self);
    /* Set, under the monitorables lock, when the entity went while the observable could not be
     * taken off the schedule: its operations then do nothing. */
    int _isDetached;
};

/* Sets up the common part: samples keyed by the resource GUID of `resourceId`, owned by `owner`
 * (or ownerless, with the GUID of the parent identifier as owner GUID). 1 or 0. */
int ROUTERObservableBase_initialize(struct ROUTERObservableBase *self,
                                    struct ROUTERMonitoringProviderImpl *provider,
                                    struct ROUTERObservableBase *owner,
                                    QEL_Service_Monitoring_ResourceKind kind,
                                    const struct APPUTILSResourceIdentifier *resourceId);
void ROUTERObservableBase_finalize(struct ROUTERObservableBase *self);

int ROUTERObservableBase_publishConfig(struct ROUTERObservableBase *self);
int ROUTERObservableBase_publishEvent(struct ROUTERObservableBase *self);
int ROUTERObservableBase_publishPeriodic(struct ROUTERObservableBase *self);
/* Disposes the Config, Event and Periodic instances, in this order. */
void ROUTERObservableBase_dispose(struct ROUTERObservableBase *self);

/* Under the monitorables lock. */
int ROUTERObservableBase_addChild(struct ROUTERObservableBase *self,
                                  struct ROUTERObservableBase *child);
void ROUTERObservableBase_removeChild(struct ROUTERObservableBase *self,
                                      struct ROUTERObservableBase *child);
/* Callers hold the monitorables lock. */
struct ROUTERObservableBase *ROUTERObservableBase_getFirstChild(struct ROUTERObservableBase *self);
struct ROUTERObservableBase *ROUTERObservableBase_getNext(struct ROUTERObservableBase *self);

/* The five rate variables of routes, auto routes, sessions and domain routes, in their samples'
 * order: in samples, in bytes, out samples, out bytes (per second), latency (ms). */
#define ROUTER_OBSERVABLE_ROUTE_STATS_COUNT 5

/* Resets the variables for a new aggregation, with the observable's publication period. */
void ROUTERObservableBase_resetVariables(struct ROUTERObservableBase *self,
                                         QEL_Service_Monitoring_StatisticVariable *const *variables,
                                         int count);
/* Adds each of `from`'s variables into `into`'s. */
void ROUTERObservableBase_aggregateVariables(QEL_Service_Monitoring_StatisticVariable *const *into,
                                             QEL_Service_Monitoring_StatisticVariable *const *from,
                                             int count);
/* The five variables of `_routeStats`; NULL for kinds without them. */
QEL_Service_Monitoring_StatisticVariable *const *
ROUTERObservableBase_getRouteStats(struct ROUTERObservableBase *self);
/* The observable's resource kind (the discriminator of its samples). */
QEL_Service_Monitoring_ResourceKind ROUTERObservableBase_getKind(struct ROUTERObservableBase *self);

/* A bare observable of resource kind UNKNOWN, for resources of no other kind. */
struct ROUTERObservableBase *
ROUTERObservableAny_new(struct ROUTERMonitoringProviderImpl *provider,
                        struct ROUTERObservableBase *owner,
                        const struct APPUTILSResourceIdentifier *resourceId);
void ROUTERObservableAny_delete(struct ROUTERObservableBase *self);

#ifdef __cplusplus
}

/* Points `stats` at the five rate variables of a Periodic branch (RoutePeriodic,
 * SessionPeriodic, ...) and makes them the variables the observable's parent adds up. */
template <typename RatePeriodic>
void ROUTERObservableBase_setRouteStats(struct ROUTERObservableBase *self,
                                        QEL_Service_Monitoring_StatisticVariable **stats,
                                        const RatePeriodic *periodic) {
    stats[0] = periodic->in_samples_per_sec;
    stats[1] = periodic->in_bytes_per_sec;
    stats[2] = periodic->out_samples_per_sec;
    stats[3] = periodic->out_bytes_per_sec;
    stats[4] = periodic->latency_millisec;
    self->_routeStats = stats;
}
#endif

#endif /* router_monitoring_Observable_h */
