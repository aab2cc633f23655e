/* A session's observable: its configuration and state, the CPU usage of each thread of its pool
 * and the sums of its routes' rates and latencies. */
#ifndef router_monitoring_ObservableSession_h
#define router_monitoring_ObservableSession_h

#include "router/monitoring/MonitorableSession.h"
#include "router/monitoring/Observable.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileSession;
struct ROUTERSession;

/* Made by ROUTERObservableSession_new or set up in place by initialize. */
struct ROUTERObservableSession {
    /* Must stay first: the callbacks cast an observable pointer directly to this struct. */
    struct ROUTERObservableBase _asBase;
    struct ROUTERSession *_session;
    /* Kept by pointer and read again at each configuration publication, so it must outlive the
       observable. */
    struct ROUTERCfgFileSession *_xmlSession;
    /* Embedded, so it is finalized with this struct, before the base. */
    struct ROUTERMonitorableSession _monitorableSession;
    /* Pointers to variables, not values: resetting or summing through them changes the periodic
       sample. */
    QEL_Service_Monitoring_StatisticVariable *_stats[ROUTER_OBSERVABLE_ROUTE_STATS_COUNT];
};

struct ROUTERObservableSession *
ROUTERObservableSession_new(struct ROUTERMonitoringProviderImpl *provider,
                            struct ROUTERObservableBase *owner, const struct APPUTILSResourceIdentifier *resourceId,
                            struct ROUTERCfgFileSession *cfg);
/* Returns 1 on success and 0 when self or cfg is null or a step fails; do not call finalize after
   0. */
int ROUTERObservableSession_initialize(struct ROUTERObservableSession *self,
                                       struct ROUTERMonitoringProviderImpl *provider,
                                       struct ROUTERObservableBase *owner, const struct APPUTILSResourceIdentifier *resourceId,
                                       struct ROUTERCfgFileSession *cfg);
void ROUTERObservableSession_finalize(struct ROUTERObservableSession *self);
/* Matches the operations table, hence the base type of the argument. */
void ROUTERObservableSession_delete(struct ROUTERObservableBase *self);

QEL_RoutingService_Monitoring_SessionConfig *
ROUTERObservableSession_getConfig(QEL_RoutingService_Monitoring_Config *sample);
QEL_RoutingService_Monitoring_SessionEvent *
ROUTERObservableSession_getEvent(QEL_RoutingService_Monitoring_Event *sample);
QEL_RoutingService_Monitoring_SessionPeriodic *
ROUTERObservableSession_getPeriodic(QEL_RoutingService_Monitoring_Periodic *sample);

#ifdef __cplusplus
}
#endif

#endif /* router_monitoring_ObservableSession_h */
