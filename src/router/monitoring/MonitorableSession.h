/* The CPU usage of each thread of a session's thread pool: one statistics calculator per pool
 * thread, keyed by the thread's id, fed at each sampling with the thread's CPU time. Sampling
 * and snapshots take the monitorables lock. */
#ifndef router_monitoring_MonitorableSession_h
#define router_monitoring_MonitorableSession_h

#include "dds/AsyncWaitSet.h"
#include "router/instrumentation/StatisticsCalculator.h"
#include "router/monitoring/Monitorable.h"

#ifdef __cplusplus
extern "C" {
#endif

struct QEL_Service_Monitoring_ThreadPoolPeriodic;
struct ROUTERService;
struct ROUTERServiceContext;
struct ROUTERSession;

/* The calculator of one pool thread. */
struct ROUTERMonitorableSessionThread {
    DDS_UnsignedLongLong id;
    struct ROUTERStatisticsCalculator calculator;
};

struct ROUTERMonitorableSession {
    struct ROUTERMonitorable _asMonitorable; /* first: handed out as the monitorable */
    QELNtpTime _monitoringStartTime;
    struct ROUTERSession *_session;
    struct ROUTERServiceContext *_context;
    /* The pool's threads as the last sampling listed them. */
    struct DDS_AsyncWaitSetThreadStatistics *_awsStats;
    DDS_Long _awsStatsLength;
    DDS_Long _awsStatsCapacity;
    /* Entry i belongs to the thread of `id`; a different thread in place i restarts it. */
    struct ROUTERMonitorableSessionThread *_poolCalculators;
    DDS_Long _poolsCalculatorsLength; /* entries set up */
    DDS_Long _poolCalculatorsCapacity;
    DDS_Duration_t _samplingPeriod;
};

/* The monitor of the session with that qualified name ("D::S") below the loaded service. */
struct ROUTERMonitorableSession *ROUTERMonitorableSession_new(struct ROUTERService *service,
                                                              const char *fullName);
void ROUTERMonitorableSession_delete(struct ROUTERMonitorableSession *self);
int ROUTERMonitorableSession_initialize(struct ROUTERMonitorableSession *self,
                                        struct ROUTERService *service, const char *fullName);
void ROUTERMonitorableSession_finalize(struct ROUTERMonitorableSession *self);

void ROUTERMonitorableSession_sampleStatus(void *monitorableData, const QELNtpTime *now);
void ROUTERMonitorableSession_publishStatus(void *monitorableData, const QELNtpTime *now);
/* One entry per pool thread that was sampled since the last reset: its id and its CPU usage in
 * percent of one processor over the snapshot period. */
void ROUTERMonitorableSession_takeSnapshot(struct ROUTERMonitorableSession *self,
                                           struct QEL_Service_Monitoring_ThreadPoolPeriodic *periodic,
                                           const DDS_Duration_t *snapshotPeriod);
int ROUTERMonitorableSession_resetStatistics(struct ROUTERMonitorableSession *self,
                                             const DDS_Duration_t *samplingPeriod);

#ifdef __cplusplus
}
#endif

#endif /* router_monitoring_MonitorableSession_h */
