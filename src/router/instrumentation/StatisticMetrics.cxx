/*
 * Converts a calculator's metric into the published form and adds published metrics together.
 * FLT_MAX as minimum and -FLT_MAX as maximum stand for no data, and a count of -1 for a count that
 * does not apply. An output has to be reset before the first aggregate call, which takes in one
 * input at a time.
 */
#include "router/instrumentation/StatisticsCalculator.h"

#include "ServiceCommon.h"
#include "router/log/RouterLog.h"

#include <cfloat>
#include <cmath>

#define SUBMODULE ROUTER_SUBMODULE_MASK_INSTRUMENTATION

namespace {

// One mark is enough: a reset variable filled from a metric without samplings keeps its minimum of
// FLT_MAX but gets a maximum of 0.
bool hasNoData(const QEL_Service_Monitoring_StatisticMetrics &metrics) {
    return metrics.minimum == FLT_MAX || metrics.maximum == -FLT_MAX;
}

} // namespace

extern "C" {

void ROUTERStatistics_toIDLType(const ROUTERStatistics *statistics,
                                QEL_Service_Monitoring_StatisticVariable *variable, int slot,
                                float meanFactor, float minMaxFactor, int useStdDev,
                                int totalCountIsValid, const DDS_Duration_t *publicationPeriod) {
    ROUTERLog_preconditionNull(SUBMODULE, statistics, return );
    ROUTERLog_preconditionNull(SUBMODULE, variable, return );
    ROUTERLog_preconditionNull(SUBMODULE, publicationPeriod, return );
    ROUTERLog_precondition(SUBMODULE, slot < 0 || slot >= ROUTER_STATISTICS_QUERY_SLOT_COUNT,
                           return );

    const ROUTERStatisticMetric &metric = statistics->periodic[slot];
    QEL_Service_Monitoring_StatisticMetrics &out = variable->publication_period_metrics;
    out.period_ms = static_cast<DDS_UnsignedLongLong>(
        static_cast<int64_t>(publicationPeriod->sec) * 1000 + publicationPeriod->nanosec / 1000000);
    out.count = totalCountIsValid ? metric.sum : -1;
    out.mean = static_cast<DDS_Float>(meanFactor * metric.mean);
    out.maximum = static_cast<DDS_Float>(minMaxFactor * metric.maximum);
    // Scaling FLT_MAX by 100 would leave the float range and lose the no-data mark, so the
    // variable's minimum stays as the caller set it.
    if (metric.minimum != FLT_MAX) {
        out.minimum = static_cast<DDS_Float>(minMaxFactor * metric.minimum);
    }
    // The factor applies after the root: a variance of 0.04 with a factor of 100 gives 0.2 * 100 =
    // 20.
    out.std_dev = static_cast<DDS_Float>(
        meanFactor * (useStdDev ? std::sqrt(metric.variance) : metric.variance));
}

void QEL_Service_Monitoring_StatisticMetrics_reset(
    QEL_Service_Monitoring_StatisticMetrics *metrics) try {
    ROUTERLog_preconditionNull(SUBMODULE, metrics, return );
    metrics->count = 0;
    metrics->mean = 0.0f;
    metrics->std_dev = 0.0f;
    metrics->maximum = -FLT_MAX;
    metrics->minimum = FLT_MAX;
}
ROUTER_C_BOUNDARY()

void QEL_Service_Monitoring_StatisticMetrics_aggregate(
    QEL_Service_Monitoring_StatisticMetrics *out,
    const QEL_Service_Monitoring_StatisticMetrics *in) try {
    ROUTERLog_preconditionNull(SUBMODULE, out, return );
    ROUTERLog_preconditionNull(SUBMODULE, in, return );

    // Without a count the extremes are merged into the widest range; otherwise they are added, as
    // parts of one total: 2..5 and 1..4 give 3..9.
    if (in->count == -1) {
        out->count = -1;
        out->maximum = in->maximum > out->maximum ? in->maximum : out->maximum;
        out->minimum = in->minimum < out->minimum ? in->minimum : out->minimum;
    } else {
        if (hasNoData(*in)) {
            return;
        }
        // The marks give way to 0 before the first addition, which would otherwise start from
        // FLT_MAX.
        if (out->minimum == FLT_MAX && out->maximum == -FLT_MAX) {
            out->minimum = 0.0f;
            out->maximum = 0.0f;
        }
        /* A count that does not apply stays so, whatever else is added. */
        if (out->count != -1) {
            out->count += in->count;
        }
        out->minimum += in->minimum;
        out->maximum += in->maximum;
    }
    out->mean += in->mean;
    out->std_dev += in->std_dev;
}
ROUTER_C_BOUNDARY()

} /* extern "C" */
