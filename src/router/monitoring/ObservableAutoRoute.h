/* An auto route's observable: its configuration with its input and output templates, its state,
 * and the sums of the statistics of the routes it created, with their number. */
#ifndef router_monitoring_ObservableAutoRoute_h
#define router_monitoring_ObservableAutoRoute_h

#include "router/monitoring/Observable.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERAutoTopicRoute;
struct ROUTERCfgFileAutoTopicRoute;
struct ROUTERObservableRoute;

struct ROUTERObservableAutoRoute {
    struct ROUTERObservableBase _asBase;
    struct ROUTERAutoTopicRoute *_autoRoute;
    struct ROUTERCfgFileAutoTopicRoute *_xmlAutoRoute;
    /* The observables of the routes it created, through their _autoRouteNode; not owned. */
    struct REDAInlineList _routeList;
    QEL_Service_Monitoring_StatisticVariable *_stats[ROUTER_OBSERVABLE_ROUTE_STATS_COUNT];
};

struct ROUTERObservableAutoRoute *ROUTERObservableAutoRoute_new(
    struct ROUTERMonitoringProviderImpl *provider, struct ROUTERObservableBase *owner,
    const struct APPUTILSResourceIdentifier *resourceId, struct ROUTERCfgFileAutoTopicRoute *cfg);
int ROUTERObservableAutoRoute_initialize(struct ROUTERObservableAutoRoute *self,
                                         struct ROUTERMonitoringProviderImpl *provider,
                                         struct ROUTERObservableBase *owner,
                                         const struct APPUTILSResourceIdentifier *resourceId,
                                         struct ROUTERCfgFileAutoTopicRoute *cfg);
void ROUTERObservableAutoRoute_finalize(struct ROUTERObservableAutoRoute *self);
void ROUTERObservableAutoRoute_delete(struct ROUTERObservableBase *self);

/* The caller holds the monitorables lock. */
/* True when the route observable publishes this auto route's GUID as its creator. */
int ROUTERObservableAutoRoute_ownsRoute(struct ROUTERObservableAutoRoute *self,
                                        struct ROUTERObservableRoute *route);

QEL_RoutingService_Monitoring_AutoRouteConfig *
ROUTERObservableAutoRoute_getConfig(QEL_RoutingService_Monitoring_Config *sample);
QEL_RoutingService_Monitoring_AutoRouteEvent *
ROUTERObservableAutoRoute_getEvent(QEL_RoutingService_Monitoring_Event *sample);
QEL_RoutingService_Monitoring_AutoRoutePeriodic *
ROUTERObservableAutoRoute_getPeriodic(QEL_RoutingService_Monitoring_Periodic *sample);

#ifdef __cplusplus
}
#endif

#endif /* router_monitoring_ObservableAutoRoute_h */
