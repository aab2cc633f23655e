/* An input's or output's observable: its configuration, its state with the key of the DDS
 * DataReader or DataWriter behind a DDS port, and its samples and bytes per second. */
#ifndef router_monitoring_ObservableStreamPort_h
#define router_monitoring_ObservableStreamPort_h

#include "router/instrumentation/StatisticsCalculator.h"
#include "router/monitoring/Observable.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileRouteStreamPort;
struct ROUTERStreamPort;

/* A running total over an unsigned 32-bit counter that wraps: each reading adds the counter's
 * advance modulo 2^32, so the total keeps growing as long as the counter is read before it
 * advances by 2^32. */
struct ROUTERObservableCounter {
    DDS_UnsignedLong lastReading;
    DDS_UnsignedLongLong total;
};

#define ROUTER_OBSERVABLE_STREAM_PORT_STATS_COUNT 2

struct ROUTERObservableStreamPort {
    struct ROUTERObservableBase _asBase;
    struct ROUTERStreamPort *_streamPort;
    struct ROUTERCfgFileRouteStreamPort *_xmlStreamPort;
    /* Samples, bytes. */
    struct ROUTERStatisticsCalculator _calculators[ROUTER_OBSERVABLE_STREAM_PORT_STATS_COUNT];
    struct ROUTERObservableCounter _totals[ROUTER_OBSERVABLE_STREAM_PORT_STATS_COUNT];
    QEL_Service_Monitoring_StatisticVariable *_stats[ROUTER_OBSERVABLE_STREAM_PORT_STATS_COUNT];
};

struct ROUTERObservableStreamPort *ROUTERObservableStreamPort_new(
    struct ROUTERMonitoringProviderImpl *provider, struct ROUTERObservableBase *owner,
    const struct APPUTILSResourceIdentifier *resourceId, struct ROUTERCfgFileRouteStreamPort *cfg);
int ROUTERObservableStreamPort_initialize(struct ROUTERObservableStreamPort *self,
                                          struct ROUTERMonitoringProviderImpl *provider,
                                          struct ROUTERObservableBase *owner,
                                          const struct APPUTILSResourceIdentifier *resourceId,
                                          struct ROUTERCfgFileRouteStreamPort *cfg);
void ROUTERObservableStreamPort_finalize(struct ROUTERObservableStreamPort *self);
void ROUTERObservableStreamPort_delete(struct ROUTERObservableBase *self);

/* The samples that passed the port since its monitoring started, as a running total that does
 * not wrap. Under the monitorables lock. */
DDS_UnsignedLongLong
ROUTERObservableStreamPort_getTotalSamples(struct ROUTERObservableStreamPort *self);
/* Its two variables (samples, bytes per second) as it last published them. */
QEL_Service_Monitoring_StatisticVariable *const *
ROUTERObservableStreamPort_getStats(struct ROUTERObservableStreamPort *self);

/* The input's or output's branch of the sample, as the port's configuration says. */
QEL_RoutingService_Monitoring_StreamPortConfig *
ROUTERObservableStreamPort_getConfig(struct ROUTERObservableStreamPort *self);
QEL_RoutingService_Monitoring_StreamPortEvent *
ROUTERObservableStreamPort_getEvent(struct ROUTERObservableStreamPort *self);
QEL_RoutingService_Monitoring_StreamPortPeriodic *
ROUTERObservableStreamPort_getPeriodic(struct ROUTERObservableStreamPort *self);

#ifdef __cplusplus
}
#endif

#endif /* router_monitoring_ObservableStreamPort_h */
