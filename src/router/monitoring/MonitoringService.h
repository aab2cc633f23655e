/* The engine's scheduler of periodic status work: each registered monitorable has its sample
 * operation run once per sampling period on the sampling thread and its publish operation once
 * per publication period on the publication thread. It also holds the process and host metrics
 * and the application's resource GUID. */
#ifndef router_monitoring_MonitoringService_h
#define router_monitoring_MonitoringService_h

#include "apputils/MonitoringSupport.h"
#include "dds/Infrastructure.h"
#include "reda/InlineList.h"
#include "router/common/ServiceEventThread.h"
#include "router/instrumentation/MonitorableApplication.h"
#include "router/monitoring/Monitorable.h"

#ifdef __cplusplus
extern "C" {
#endif

struct QELOsapiSemaphore;

struct ROUTERMonitorableState {
    QELNtpTime _period;
};

struct ROUTERMonitorableInfo {
    struct REDAInlineListNode _node;
    struct ROUTERMonitorable _monitorable;
    struct ROUTERMonitorableState _samplingState;
    struct ROUTERMonitorableState _publicationState;
    int _publicationStateEpoch;
};

struct ROUTERMonitoringService {
    struct ROUTERServiceEventThread _samplingEventThread;
    int _isSamplingThreadInitialized;
    struct QELEventGeneratorListener _samplingListener;
    struct ROUTERServiceEventThread _publicationEventThread;
    int _isPublishingThreadInitialized;
    struct QELEventGeneratorListener _publicationListener;
    QELClock *_eventThreadsClock;
    struct QELOsapiSemaphore *_removeEventSemaphore;
    /* Guards the records' periods and publication epochs, which the threads read while another
     * thread may hold "RS_MONITOR_EA" waiting for them. Held only for those reads and writes. */
    struct QELOsapiSemaphore *_stateMutex;
    int _isStarted;
    struct REDAInlineList _monitorableList;
    struct ROUTERConcurrency *_concurrency;
    struct REDAExclusiveArea *_monitoringServiceEA;
    struct ROUTERMonitorableApplication _monitorableApplication;
    int _isMonitorableApplicationInitialized;
    /* The application's resource GUID (the octets of a QEL::Service::Monitoring::ResourceGuid:
     * this header stays free of the generated types, which the public header's clash with). */
    unsigned char _applicationGuid[APPUTILS_MONITORING_GUID_LENGTH];
};

struct ROUTERMonitoringService *ROUTERMonitoringService_new(QELClock *clock,
                                                            struct ROUTERConcurrency *concurrency,
                                                            const char *applicationName);
void ROUTERMonitoringService_delete(struct ROUTERMonitoringService *self);
int ROUTERMonitoringService_initialize(struct ROUTERMonitoringService *self, QELClock *clock,
                                       struct ROUTERConcurrency *concurrency,
                                       const char *applicationName);
/* Stops first; with monitorables still registered nothing is released. A zeroed service is
 * finalized without effect. */
void ROUTERMonitoringService_finalize(struct ROUTERMonitoringService *self);

/* Starting a started service, or stopping a stopped one, succeeds at once. Stopping is refused
 * while monitorables are registered. */
int ROUTERMonitoringService_start(struct ROUTERMonitoringService *self);
int ROUTERMonitoringService_stop(struct ROUTERMonitoringService *self);
int ROUTERMonitoringService_isStarted(struct ROUTERMonitoringService *self);

/* A monitorable is identified by its sample operation, publish operation and data: adding it
 * again, or removing or rescheduling one that is not registered, succeeds without effect. These
 * may not be called while holding the monitorables lock, nor from a monitorable's operation. */
int ROUTERMonitoringService_addMonitoredEntity(struct ROUTERMonitoringService *self,
                                               const struct ROUTERMonitorable *monitorable,
                                               const DDS_Duration_t *samplingPeriod,
                                               const DDS_Duration_t *publicationPeriod);
/* Whether the monitorable is registered (and so scheduled, or about to be). */
int ROUTERMonitoringService_isMonitoredEntity(struct ROUTERMonitoringService *self,
                                              const struct ROUTERMonitorable *monitorable);
/* Returns once neither thread runs or will run an operation of the monitorable. */
int ROUTERMonitoringService_removeMonitoredEntity(struct ROUTERMonitoringService *self,
                                                  const struct ROUTERMonitorable *monitorable);
int ROUTERMonitoringService_updatePublicationPeriod(struct ROUTERMonitoringService *self,
                                                    const struct ROUTERMonitorable *monitorable,
                                                    const DDS_Duration_t *publicationPeriod);

/* The process and host metrics, initialized on the first call. NULL on failure. */
struct ROUTERMonitorable *ROUTERMonitoringService_initializeMonitorableApplication(
    struct ROUTERMonitoringService *self, struct ROUTERMonitorableApplicationHostData *hostData,
    struct ROUTERMonitorableApplicationProcessData *processData,
    struct ROUTERConcurrency *concurrency, struct REDAExclusiveArea *monitorableEA);
void ROUTERMonitoringService_finalizeMonitorableApplication(struct ROUTERMonitoringService *self);
/* Restarts their statistics from the clock's current time; `windowSizes` may be NULL. */
int ROUTERMonitoringService_resetMonitorableApplicationStats(struct ROUTERMonitoringService *self,
                                                             const DDS_Duration_t *samplingPeriod,
                                                             const int *windowSizes);

/* Their snapshot over the period since the last one (see MonitorableApplication.h). */
int ROUTERMonitoringService_collectApplicationInfo(
    struct ROUTERMonitoringService *self,
    struct ROUTERMonitorableApplicationUptimeStats *uptimeStats,
    struct QEL_Service_Monitoring_StatisticVariable *variables[ROUTER_APPLICATION_CALCULATOR_COUNT],
    const DDS_Duration_t *snapshotPeriod);

#ifdef __cplusplus
}
#endif

#endif /* router_monitoring_MonitoringService_h */
