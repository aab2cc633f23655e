/* A route's observable: its configuration with the GUID of the auto route that created it, its
 * state, the sums of its inputs' and outputs' rates and its processing latency per output
 * sample. */
#ifndef router_monitoring_ObservableRoute_h
#define router_monitoring_ObservableRoute_h

#include "router/instrumentation/StatisticsCalculator.h"
#include "router/monitoring/Observable.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileTopicRoute;
struct ROUTERObservableAutoRoute;
struct ROUTERTopicRoute;

struct ROUTERObservableRoute {
    struct ROUTERObservableBase _asBase;
    /* In the route list of the auto route's observable while both exist. */
    struct REDAInlineListNode _autoRouteNode;
    struct ROUTERTopicRoute *_route;
    struct ROUTERCfgFileTopicRoute *_xmlRoute;
    struct ROUTERObservableAutoRoute *_observableAutoRoute;
    /* Processing microseconds per output sample. */
    struct ROUTERStatisticsCalculator _calculators[1];
    QEL_Service_Monitoring_StatisticVariable *_stats[ROUTER_OBSERVABLE_ROUTE_STATS_COUNT];
};

struct ROUTERObservableRoute *ROUTERObservableRoute_new(
    struct ROUTERMonitoringProviderImpl *provider, struct ROUTERObservableBase *owner,
    const struct APPUTILSResourceIdentifier *resourceId, struct ROUTERCfgFileTopicRoute *cfg);
int ROUTERObservableRoute_initialize(struct ROUTERObservableRoute *self,
                                     struct ROUTERMonitoringProviderImpl *provider,
                                     struct ROUTERObservableBase *owner,
                                     const struct APPUTILSResourceIdentifier *resourceId,
                                     struct ROUTERCfgFileTopicRoute *cfg);
void ROUTERObservableRoute_finalize(struct ROUTERObservableRoute *self);
void ROUTERObservableRoute_delete(struct ROUTERObservableBase *self);

QEL_Service_Monitoring_StatisticVariable *const *
ROUTERObservableRoute_getStats(struct ROUTERObservableRoute *self);
/* The auto route's observable goes first: this one forgets it (its auto_route_guid stays).
 * Under the monitorables lock. */
void ROUTERObservableRoute_removeAutoRoute(struct ROUTERObservableRoute *self,
                                           struct ROUTERObservableAutoRoute *owner);
/* The auto route's list of the observables of its routes, which they join and leave through
 * their _autoRouteNode. The caller holds the monitorables lock. */
void ROUTERObservableAutoRoute_addRoute(struct ROUTERObservableAutoRoute *self,
                                        struct REDAInlineListNode *routeNode);
void ROUTERObservableAutoRoute_removeRoute(struct ROUTERObservableAutoRoute *self,
                                           struct REDAInlineListNode *routeNode);
/* The route observable whose _autoRouteNode this is. */
struct ROUTERObservableRoute *
ROUTERObservableRoute_fromAutoRouteNode(struct REDAInlineListNode *node);

QEL_RoutingService_Monitoring_RouteConfig *
ROUTERObservableRoute_getConfig(QEL_RoutingService_Monitoring_Config *sample);
QEL_RoutingService_Monitoring_RouteEvent *
ROUTERObservableRoute_getEvent(QEL_RoutingService_Monitoring_Event *sample);
QEL_RoutingService_Monitoring_RoutePeriodic *
ROUTERObservableRoute_getPeriodic(QEL_RoutingService_Monitoring_Periodic *sample);

#ifdef __cplusplus
}
#endif

#endif /* router_monitoring_ObservableRoute_h */
