/* The health of the engine's process and host as a monitorable: each sampling reads fresh
 * figures and feeds six calculators (process CPU, physical and total memory; host CPU, free
 * memory and free swap), which the service's periodic sample reads. */
#ifndef router_instrumentation_MonitorableApplication_h
#define router_instrumentation_MonitorableApplication_h

#include "router/common/Concurrency.h"
#include "router/instrumentation/Host.h"
#include "router/instrumentation/Process.h"
#include "router/instrumentation/StatisticsCalculator.h"
#include "router/monitoring/Monitorable.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    ROUTER_APPLICATION_PROCESS_CPU = 0,
    ROUTER_APPLICATION_PROCESS_PHYSICAL_MEMORY = 1,
    ROUTER_APPLICATION_PROCESS_TOTAL_MEMORY = 2,
    ROUTER_APPLICATION_HOST_CPU = 3,
    ROUTER_APPLICATION_HOST_FREE_MEMORY = 4,
    ROUTER_APPLICATION_HOST_FREE_SWAP = 5,
    ROUTER_APPLICATION_CALCULATOR_COUNT = 6
} ROUTERMonitorableApplicationCalculatorKind;

/* Static host identity. With `name` and `target` set, the texts are copied into them (room for
 * ROUTER_HOST_NAME_LENGTH_MAX characters); otherwise they point into the application. */
struct ROUTERMonitorableApplicationHostData {
    char *name;
    uint32_t id;
    int64_t totalMemoryKb;
    int64_t totalSwapKb;
    char *target;
};

struct ROUTERMonitorableApplicationProcessData {
    uint64_t id;
};

struct ROUTERMonitorableApplicationUptimeStats {
    int32_t processUptime;
    int32_t hostUptime;
};

struct ROUTERMonitorableApplication {
    struct ROUTERMonitorable _asMonitorable;
    struct ROUTERProcessInfo _processInfo;
    struct ROUTERHostInfo _hostInfo;
    struct ROUTERConcurrency *_concurrency;
    struct REDAExclusiveArea *_monitorableEA;
    QELNtpTime monitoringStartTime;
    struct ROUTERStatisticsCalculator _calculators[ROUTER_APPLICATION_CALCULATOR_COUNT];
    /* CPU times at the last reset: rates count from there, not from the process's or the
     * host's start. */
    int64_t _processCpuOriginMs;
    int64_t _hostBusyOriginMs;
    /* The uptimes of the last sampling, kept under the monitorables lock for the snapshot. */
    struct ROUTERMonitorableApplicationUptimeStats _uptimes;
};

int ROUTERMonitorableApplication_initialize(
    struct ROUTERMonitorableApplication *self,
    struct ROUTERMonitorableApplicationHostData *hostData,
    struct ROUTERMonitorableApplicationProcessData *processData,
    struct ROUTERConcurrency *concurrency, struct REDAExclusiveArea *monitorableEA);
void ROUTERMonitorableApplication_finalize(struct ROUTERMonitorableApplication *self);
/* The static host and process identity, filled as initialize fills it. */
void ROUTERMonitorableApplication_getIdentity(
    struct ROUTERMonitorableApplication *self,
    struct ROUTERMonitorableApplicationHostData *hostData,
    struct ROUTERMonitorableApplicationProcessData *processData);

/* (Re)starts the six calculators from `startTime`; `windowSizes` (five sizes) may be NULL for
 * no windows. Takes the monitorables lock. */
int ROUTERMonitorableApplication_resetStatistics(struct ROUTERMonitorableApplication *self,
                                                 const DDS_Duration_t *samplingPeriod,
                                                 const int *windowSizes,
                                                 const QELNtpTime *startTime);

struct QEL_Service_Monitoring_StatisticVariable;

/* The uptimes and the six variables (in calculator order) over the period since the last
 * snapshot, for a publication period `snapshotPeriod`. 1 or 0 (nothing filled). */
int ROUTERMonitorableApplication_takeSnapshot(
    struct ROUTERMonitorableApplication *self,
    struct ROUTERMonitorableApplicationUptimeStats *uptimeStats,
    struct QEL_Service_Monitoring_StatisticVariable *variables[ROUTER_APPLICATION_CALCULATOR_COUNT],
    const DDS_Duration_t *snapshotPeriod);

void ROUTERMonitorableApplication_sampleStatus(void *monitorableData, const QELNtpTime *now);
void ROUTERMonitorableApplication_publishStatus(void *monitorableData, const QELNtpTime *now);

#ifdef __cplusplus
}
#endif

#endif /* router_instrumentation_MonitorableApplication_h */
