/* The service's observable: its configuration with the identity of its application, host and
 * process, its state, and the process and host metrics. */
#ifndef router_monitoring_ObservableService_h
#define router_monitoring_ObservableService_h

#include "router/monitoring/Observable.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileService;
struct ROUTERService;

struct ROUTERObservableService {
    struct ROUTERObservableBase _asBase;
    struct ROUTERService *_service;
    struct ROUTERCfgFileService *_xmlService;
    /* The process and host metrics, owned by the monitoring service. */
    struct ROUTERMonitorable *_monitorableApplication;
};

struct ROUTERObservableService *
ROUTERObservableService_new(struct ROUTERMonitoringProviderImpl *provider);
int ROUTERObservableService_initialize(struct ROUTERObservableService *self,
                                       struct ROUTERMonitoringProviderImpl *provider);
void ROUTERObservableService_finalize(struct ROUTERObservableService *self);
void ROUTERObservableService_delete(struct ROUTERObservableBase *self);

QEL_RoutingService_Monitoring_ServiceConfig *
ROUTERObservableService_getConfig(QEL_RoutingService_Monitoring_Config *sample);
QEL_RoutingService_Monitoring_ServiceEvent *
ROUTERObservableService_getEvent(QEL_RoutingService_Monitoring_Event *sample);
QEL_RoutingService_Monitoring_ServicePeriodic *
ROUTERObservableService_getPeriodic(QEL_RoutingService_Monitoring_Periodic *sample);

#ifdef __cplusplus
}
#endif

#endif /* router_monitoring_ObservableService_h */
