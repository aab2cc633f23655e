/* A domain route's observable: its configuration with one entry per connection, its state with
 * the keys of its DDS participants while it is started, and the sums of its sessions' rates. */
#ifndef router_monitoring_ObservableDomainRoute_h
#define router_monitoring_ObservableDomainRoute_h

#include "router/monitoring/Observable.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Only pointers to these two types appear below, so declaring them is enough and their own headers
   stay out of this one. */
struct ROUTERCfgFileDomainRoute;
struct ROUTERDomainRoute;

struct ROUTERObservableDomainRoute {
    /* Kept as the first member, so that a base pointer and a pointer to the whole record hold the
       same address. */
    struct ROUTERObservableBase _asBase;
    struct ROUTERDomainRoute *_domainRoute;
    struct ROUTERCfgFileDomainRoute *_xmlDomainRoute;
    /* Pointers to variables, not the variables themselves; the table has the same length as a
       route's. */
    QEL_Service_Monitoring_StatisticVariable *_stats[ROUTER_OBSERVABLE_ROUTE_STATS_COUNT];
};

struct ROUTERObservableDomainRoute *
ROUTERObservableDomainRoute_new(struct ROUTERMonitoringProviderImpl *provider,
                                struct ROUTERObservableBase *owner, const struct APPUTILSResourceIdentifier *resourceId,
                                struct ROUTERCfgFileDomainRoute *cfg);
int ROUTERObservableDomainRoute_initialize(struct ROUTERObservableDomainRoute *self,
                                           struct ROUTERMonitoringProviderImpl *provider,
                                           struct ROUTERObservableBase *owner,
                                           const struct APPUTILSResourceIdentifier *resourceId,
                                           struct ROUTERCfgFileDomainRoute *cfg);
void ROUTERObservableDomainRoute_finalize(struct ROUTERObservableDomainRoute *self);
/* Takes the base type, not its own, because that is the signature of deleteFnc in
   ROUTERObservableOperations. */
void ROUTERObservableDomainRoute_delete(struct ROUTERObservableBase *self);

/* The three getters have the names and signatures that ROUTER_OBSERVABLE_DEFINE_BRANCH_GETTERS
   generates for the kind DomainRoute. A getter made that way returns an address inside the sample,
   which must not be freed or used after the sample is gone. */
QEL_RoutingService_Monitoring_DomainRouteConfig *
ROUTERObservableDomainRoute_getConfig(QEL_RoutingService_Monitoring_Config *sample);
QEL_RoutingService_Monitoring_DomainRouteEvent *
ROUTERObservableDomainRoute_getEvent(QEL_RoutingService_Monitoring_Event *sample);
QEL_RoutingService_Monitoring_DomainRoutePeriodic *
ROUTERObservableDomainRoute_getPeriodic(QEL_RoutingService_Monitoring_Periodic *sample);

#ifdef __cplusplus
}
#endif

#endif /* router_monitoring_ObservableDomainRoute_h */
