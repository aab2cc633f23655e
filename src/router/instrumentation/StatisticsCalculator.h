/* Windowed statistics over a counter and a unit: fed at each sampling with a value and a unit
 * (CPU time over wall time, samples over milliseconds, a level over one per sampling), it keeps
 * sums since each query slot's last snapshot, over sliding windows and since its start, and turns
 * them into the mean, minimum, maximum and variance of the per-sampling rate. It has no lock: its
 * owner serializes updates and snapshots. */
#ifndef router_instrumentation_StatisticsCalculator_h
#define router_instrumentation_StatisticsCalculator_h

#include "dds/Infrastructure.h"
#include "osapi/Time.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int64_t ROUTERStatisticsValue_t;
typedef uint64_t ROUTERStatisticsUnit_t;
typedef double ROUTERStatisticsMetricValue_t;

#define ROUTER_STATISTICS_QUERY_SLOT_COUNT 4
#define ROUTER_STATISTICS_WINDOW_COUNT_MAX 5
/* A window slot not in use, and the since-start metric once computed. */
#define ROUTER_STATISTICS_WINDOW_UNUSED (-1)
/* Length of the history ring, in seconds of samplings. */
#define ROUTER_STATISTICS_HISTORY_SEC 3600

/* One sampling: the value increment, the unit total and the sampling's rate. */
struct ROUTERStatisticValue {
    ROUTERStatisticsValue_t value;
    ROUTERStatisticsUnit_t unit;
    ROUTERStatisticsMetricValue_t average;
};

struct ROUTERStatisticMetric {
    int enabled;
    int windowSizeSec;
    ROUTERStatisticsValue_t sum;
    double sumSq;
    ROUTERStatisticsUnit_t unit;
    ROUTERStatisticsMetricValue_t mean;
    ROUTERStatisticsMetricValue_t minimum; /* FLT_MAX: no minimum yet */
    ROUTERStatisticsMetricValue_t maximum;
    ROUTERStatisticsMetricValue_t variance;
};

struct ROUTERStatistics {
    struct ROUTERStatisticMetric periodic[ROUTER_STATISTICS_QUERY_SLOT_COUNT];
    struct ROUTERStatisticMetric historical[ROUTER_STATISTICS_WINDOW_COUNT_MAX];
    struct ROUTERStatisticMetric sinceBeginning;
};

/* A sampling that may still become a window's minimum (or maximum) once older ones leave. */
struct ROUTERStatisticExtreme {
    ROUTERStatisticsMetricValue_t rate;
    uint64_t sampling; /* its number, from 1 */
};

/* A window's candidate extremes, oldest first, rates strictly rising for the minimum (falling
 * for the maximum): the first is the window's extreme. A ring, grown as it fills, that never
 * holds more samplings than the window. */
struct ROUTERStatisticExtremes {
    struct ROUTERStatisticExtreme *entries;
    int capacity;
    int first;
    int count;
};

struct ROUTERStatisticsCalculator {
    int _useAccumulatedValues;
    ROUTERStatisticsValue_t _totalCounterValue;
    ROUTERStatisticsUnit_t _totalCounterUnit;
    double _samplingPeriodSec;
    struct ROUTERStatisticValue _sinceLastSampling;
    struct ROUTERStatisticValue _sinceLastQuery[ROUTER_STATISTICS_QUERY_SLOT_COUNT];
    ROUTERStatisticsUnit_t _initialUnit;
    /* The last _historyLength samplings, the newest at _historyPos; allocated as they come. */
    struct ROUTERStatisticValue *_historicalValues;
    int _historyCapacity;
    int _historyLength; /* samplings of the longest window; 0 without windows */
    int _historyPos;
    /* One hour of samplings: a window never holds more. 0 once finalized. */
    int _historySize;
    uint64_t _samplingCount;
    int _windowSamplings[ROUTER_STATISTICS_WINDOW_COUNT_MAX];
    struct ROUTERStatisticExtremes _minima[ROUTER_STATISTICS_WINDOW_COUNT_MAX];
    struct ROUTERStatisticExtremes _maxima[ROUTER_STATISTICS_WINDOW_COUNT_MAX];
    struct ROUTERStatistics statistics;
    QELNtpTime startTime;
};

/* Windows of 5, 60, 300 and 3600 seconds. The sampling period must be positive. */
struct ROUTERStatisticsCalculator *
ROUTERStatisticsCalculator_new(const DDS_Duration_t *samplingPeriod,
                               ROUTERStatisticsUnit_t initialUnit, int useAccumulatedValues);
/* At most ROUTER_STATISTICS_WINDOW_COUNT_MAX window sizes (seconds) are used. */
struct ROUTERStatisticsCalculator *ROUTERStatisticsCalculator_new_w_sizes(
    const DDS_Duration_t *samplingPeriod, ROUTERStatisticsUnit_t initialUnit,
    int useAccumulatedValues, const int *windowSizes, int windowCount);
void ROUTERStatisticsCalculator_delete(struct ROUTERStatisticsCalculator *self);

/* For calculators embedded in their owner; finalizing a zeroed or finalized one does nothing. */
int ROUTERStatisticsCalculator_initialize(struct ROUTERStatisticsCalculator *self,
                                          const DDS_Duration_t *samplingPeriod,
                                          ROUTERStatisticsUnit_t initialUnit,
                                          int useAccumulatedValues, const int *windowSizes,
                                          int windowCount);
void ROUTERStatisticsCalculator_finalize(struct ROUTERStatisticsCalculator *self);
/* Whether the calculator was set up and not finalized since. */
int ROUTERStatisticsCalculator_isInitialized(const struct ROUTERStatisticsCalculator *self);

/* Running totals count from `value` rather than 0: for a counter that was already running when
 * the calculator was set up (after initialize, before the first update). */
void ROUTERStatisticsCalculator_setInitialValue(struct ROUTERStatisticsCalculator *self,
                                                ROUTERStatisticsValue_t value);
/* Records one sampling: running totals or increments, as set up. A unit that has not advanced
 * past the last sampling's records nothing (increments are then carried into the next update). */
void ROUTERStatisticsCalculator_update(struct ROUTERStatisticsCalculator *self,
                                       ROUTERStatisticsValue_t value, ROUTERStatisticsUnit_t unit);
/* Records one sampling of an unsigned 32-bit running counter that may wrap: the counter's advance
 * is taken modulo 2^32, so the running total keeps growing past 4 Gi. Running totals only. */
void ROUTERStatisticsCalculator_updateCounter32(struct ROUTERStatisticsCalculator *self,
                                                uint32_t counter, ROUTERStatisticsUnit_t unit);

/* Computes the metrics and copies them into `statistics` for query slot `slot` (0 to 3), then
 * starts a new period for that slot. Without a sampling since the slot's last snapshot, the last
 * figures are handed out again. */
void ROUTERStatisticsCalculator_takeSnapshot(struct ROUTERStatisticsCalculator *self,
                                             struct ROUTERStatistics *statistics, int slot);

void ROUTERStatistics_initialize(struct ROUTERStatistics *statistics);
void ROUTERStatistics_initialize_w_sizes(struct ROUTERStatistics *statistics,
                                         const int *windowSizes, int windowCount);

struct QEL_Service_Monitoring_StatisticVariable;
struct QEL_Service_Monitoring_StatisticMetrics;

/* Fills the variable's publication-period metrics from query slot `slot`: the mean and the
 * standard deviation scaled by `meanFactor`, the extremes by `minMaxFactor` (a minimum never seen
 * leaves the variable's minimum as it was), the count from the slot's sum or -1, and the
 * variance itself instead of its square root when `useStdDev` is 0. */
void ROUTERStatistics_toIDLType(const struct ROUTERStatistics *statistics,
                                struct QEL_Service_Monitoring_StatisticVariable *variable, int slot,
                                float meanFactor, float minMaxFactor, int useStdDev,
                                int totalCountIsValid, const DDS_Duration_t *publicationPeriod);

/* A published metric with no data, before children are added into it; `period_ms` stays. */
void QEL_Service_Monitoring_StatisticMetrics_reset(struct QEL_Service_Monitoring_StatisticMetrics *metrics);
/* Adds a child's published metric into its parent's: counts, means, extremes and standard
 * deviations add up; a child without a count makes the parent's count -1. */
void QEL_Service_Monitoring_StatisticMetrics_aggregate(
    struct QEL_Service_Monitoring_StatisticMetrics *out,
    const struct QEL_Service_Monitoring_StatisticMetrics *in);

#ifdef __cplusplus
}
#endif

#endif /* router_instrumentation_StatisticsCalculator_h */
