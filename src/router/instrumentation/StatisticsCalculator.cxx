#include "router/instrumentation/StatisticsCalculator.h"

#include "osapi/Heap.h"
#include "router/common/ObjectLifeCycle.h"
#include "router/log/RouterLog.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_INSTRUMENTATION

namespace {

const int kDefaultWindowSizes[] = {5, 60, 300, 3600};
constexpr int kDefaultWindowCount = 4;

void resetMetric(ROUTERStatisticMetric *metric) {
    metric->sum = 0;
    metric->sumSq = 0.0;
    metric->mean = 0.0;
    metric->variance = 0.0;
    metric->maximum = 0.0;
    metric->minimum = FLT_MAX;
}

void accumulate(ROUTERStatisticMetric *metric, double rate, double rateWeight) {
    metric->sumSq += rateWeight;
    if (rate < metric->minimum) {
        metric->minimum = rate;
    }
    if (rate > metric->maximum) {
        metric->maximum = rate;
    }
}

/* Signed sums of counters wrap instead of overflowing. */
ROUTERStatisticsValue_t addValues(ROUTERStatisticsValue_t a, ROUTERStatisticsValue_t b) {
    return static_cast<ROUTERStatisticsValue_t>(static_cast<uint64_t>(a) +
                                                static_cast<uint64_t>(b));
}

ROUTERStatisticsValue_t subtractValues(ROUTERStatisticsValue_t a, ROUTERStatisticsValue_t b) {
    return static_cast<ROUTERStatisticsValue_t>(static_cast<uint64_t>(a) -
                                                static_cast<uint64_t>(b));
}

const ROUTERStatisticValue &historyAt(const ROUTERStatisticsCalculator *self, int index) {
    return self
        ->_historicalValues[(index % self->_historySize + self->_historySize) % self->_historySize];
}

void updateWindow(ROUTERStatisticsCalculator *self, ROUTERStatisticMetric *window,
                  ROUTERStatisticsValue_t delta, ROUTERStatisticsUnit_t unit, double rate,
                  double rateWeight) {
    /* A window longer than the ring covers the whole ring. */
    double samplings = std::ceil(window->windowSizeSec / self->_samplingPeriodSec);
    int count = samplings >= self->_historySize
                    ? self->_historySize
                    : (samplings < 1.0 ? 1 : static_cast<int>(samplings));
    const int oldestIndex = self->_historyPos + 1 - count;
    const ROUTERStatisticValue &oldest = historyAt(self, oldestIndex);

    window->sum = addValues(subtractValues(window->sum, oldest.value), delta);
    window->sumSq = window->sumSq - oldest.average * static_cast<double>(oldest.value) + rateWeight;
    window->unit = unit - oldest.unit;

    const bool recomputeMinimum = !(rate < window->minimum) && window->minimum == oldest.average;
    const bool recomputeMaximum = !(rate > window->maximum) && window->maximum == oldest.average;
    if (rate < window->minimum) {
        window->minimum = rate;
    }
    if (rate > window->maximum) {
        window->maximum = rate;
    }
    if (!recomputeMinimum && !recomputeMaximum) {
        return;
    }
    /* The leaving sampling held an extreme: look again at those that stay, and the new one. */
    double minimum = rate;
    double maximum = rate;
    for (int i = 1; i < count; ++i) {
        const double average = historyAt(self, oldestIndex + i).average;
        minimum = average < minimum ? average : minimum;
        maximum = average > maximum ? average : maximum;
    }
    if (recomputeMinimum) {
        window->minimum = minimum;
    }
    if (recomputeMaximum) {
        window->maximum = maximum;
    }
}

void computeStatistics(ROUTERStatisticMetric *metric) {
    if (metric->unit == 0) {
        metric->mean = 0.0;
        metric->variance = 0.0;
        metric->maximum = 0.0;
        metric->minimum = 0.0;
        return;
    }
    const double unit = static_cast<double>(metric->unit);
    metric->mean = static_cast<double>(metric->sum) / unit;
    if (metric->mean < 0.0) {
        metric->mean = 0.0;
    }
    metric->variance = metric->sumSq / unit - metric->mean * metric->mean;
    if (metric->variance < 0.0) {
        metric->variance = 0.0;
    }
}

} // namespace

extern "C" {

void ROUTERStatistics_initialize_w_sizes(ROUTERStatistics *statistics, const int *windowSizes,
                                         int windowCount) {
    ROUTERLog_preconditionNull(SUBMODULE, statistics, return );
    ROUTERLog_precondition(SUBMODULE, windowCount > 0 && windowSizes == nullptr, return );

    std::memset(statistics, 0, sizeof(*statistics));
    for (ROUTERStatisticMetric &metric : statistics->periodic) {
        resetMetric(&metric);
    }
    for (int i = 0; i < ROUTER_STATISTICS_WINDOW_COUNT_MAX; ++i) {
        ROUTERStatisticMetric *window = &statistics->historical[i];
        resetMetric(window);
        if (i < windowCount) {
            window->windowSizeSec = windowSizes[i];
        } else {
            window->windowSizeSec = ROUTER_STATISTICS_WINDOW_UNUSED;
            window->enabled = 0;
        }
    }
    resetMetric(&statistics->sinceBeginning);
    statistics->sinceBeginning.windowSizeSec = 0;
}

void ROUTERStatistics_initialize(ROUTERStatistics *statistics) {
    ROUTERStatistics_initialize_w_sizes(statistics, kDefaultWindowSizes, kDefaultWindowCount);
}

int ROUTERStatisticsCalculator_initialize(ROUTERStatisticsCalculator *self,
                                          const DDS_Duration_t *samplingPeriod,
                                          ROUTERStatisticsUnit_t initialUnit,
                                          int useAccumulatedValues, const int *windowSizes,
                                          int windowCount) {
    double periodSec = 0.0;
    double ringLength = 0.0;

    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, samplingPeriod, return 0);
    ROUTERLog_precondition(SUBMODULE, windowCount < 0, return 0);
    ROUTERLog_precondition(SUBMODULE, windowCount > 0 && windowSizes == nullptr, return 0);

    std::memset(self, 0, sizeof(*self));
    if (windowCount > ROUTER_STATISTICS_WINDOW_COUNT_MAX) {
        windowCount = ROUTER_STATISTICS_WINDOW_COUNT_MAX;
    }
    /* Rates divide by the period: a period that is not positive would divide by zero. */
    periodSec = samplingPeriod->sec + samplingPeriod->nanosec * 1e-9;
    if (!(periodSec > 0.0)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_BAD_PARAMETER_s,
                            "sampling period (it must be greater than zero)");
        return 0;
    }
    for (int i = 0; i < windowCount; ++i) {
        if (windowSizes[i] <= 0) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_BAD_PARAMETER_s,
                                "window size (it must be greater than zero)");
            return 0;
        }
    }
    ringLength = std::floor(ROUTER_STATISTICS_HISTORY_SEC / periodSec) + 1.0;
    if (ringLength > static_cast<double>(INT_MAX / sizeof(ROUTERStatisticValue))) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_BAD_PARAMETER_s,
                            "sampling period (too short for one hour of history)");
        return 0;
    }
    self->_useAccumulatedValues = useAccumulatedValues;
    self->_samplingPeriodSec = periodSec;
    self->_historySize = static_cast<int>(ringLength);
    self->_historicalValues = static_cast<ROUTERStatisticValue *>(
        QELOsapiHeap_allocateArray(self->_historySize, sizeof(ROUTERStatisticValue)));
    if (self->_historicalValues == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd,
                            self->_historySize, static_cast<int>(sizeof(ROUTERStatisticValue)));
        ROUTERStatisticsCalculator_finalize(self);
        return 0;
    }

    ROUTERStatistics_initialize_w_sizes(&self->statistics, windowSizes, windowCount);
    for (ROUTERStatisticMetric &window : self->statistics.historical) {
        window.enabled = 1;
    }
    self->statistics.sinceBeginning.enabled = 1;

    self->_initialUnit = initialUnit;
    /* Increments count from the unit origin, like running totals do. */
    self->_totalCounterUnit = initialUnit;
    self->_sinceLastSampling.unit = initialUnit;
    for (ROUTERStatisticValue &query : self->_sinceLastQuery) {
        query.unit = initialUnit;
    }
    for (int i = 0; i < self->_historySize; ++i) {
        self->_historicalValues[i].unit = initialUnit;
    }
    return 1;
}

void ROUTERStatisticsCalculator_finalize(ROUTERStatisticsCalculator *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    if (self->_historicalValues != nullptr) {
        QELOsapiHeap_free(self->_historicalValues);
        self->_historicalValues = nullptr;
    }
    self->_historySize = 0;
}

ROUTERStatisticsCalculator *
ROUTERStatisticsCalculator_new_w_sizes(const DDS_Duration_t *samplingPeriod,
                                       ROUTERStatisticsUnit_t initialUnit, int useAccumulatedValues,
                                       const int *windowSizes, int windowCount) {
    return qel::router::newObject(SUBMODULE, "ROUTERStatisticsCalculator object",
                                  ROUTERStatisticsCalculator_initialize, samplingPeriod,
                                  initialUnit, useAccumulatedValues, windowSizes, windowCount);
}

ROUTERStatisticsCalculator *ROUTERStatisticsCalculator_new(const DDS_Duration_t *samplingPeriod,
                                                           ROUTERStatisticsUnit_t initialUnit,
                                                           int useAccumulatedValues) {
    return ROUTERStatisticsCalculator_new_w_sizes(samplingPeriod, initialUnit, useAccumulatedValues,
                                                  kDefaultWindowSizes, kDefaultWindowCount);
}

void ROUTERStatisticsCalculator_delete(ROUTERStatisticsCalculator *self) {
    qel::router::deleteObject(SUBMODULE, self, ROUTERStatisticsCalculator_finalize);
}

void ROUTERStatisticsCalculator_setInitialValue(ROUTERStatisticsCalculator *self,
                                                ROUTERStatisticsValue_t value) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    self->_sinceLastSampling.value = value;
    for (ROUTERStatisticValue &query : self->_sinceLastQuery) {
        query.value = value;
    }
}

void ROUTERStatisticsCalculator_update(ROUTERStatisticsCalculator *self,
                                       ROUTERStatisticsValue_t value, ROUTERStatisticsUnit_t unit) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, self->_historicalValues, return );

    if (!self->_useAccumulatedValues) {
        value = addValues(self->_totalCounterValue, value);
        unit = self->_totalCounterUnit + unit;
        self->_totalCounterValue = value;
        self->_totalCounterUnit = unit;
    }
    /* No time has passed (or the unit went back): nothing to measure. */
    if (unit <= self->_sinceLastSampling.unit) {
        return;
    }
    const ROUTERStatisticsValue_t delta = subtractValues(value, self->_sinceLastSampling.value);
    const double unitDelta = static_cast<double>(unit - self->_sinceLastSampling.unit);
    const double rate = static_cast<double>(delta) / unitDelta;
    const double rateWeight = static_cast<double>(delta) * static_cast<double>(delta) / unitDelta;

    for (int slot = 0; slot < ROUTER_STATISTICS_QUERY_SLOT_COUNT; ++slot) {
        ROUTERStatisticMetric *metric = &self->statistics.periodic[slot];
        /* The first sampling after a snapshot starts the slot's new period. Restarting here
         * rather than in the snapshot keeps the last figures for a snapshot without sampling. */
        if (self->_sinceLastQuery[slot].unit == self->_sinceLastSampling.unit) {
            metric->sumSq = 0.0;
            metric->maximum = 0.0;
            metric->minimum = FLT_MAX;
        }
        accumulate(metric, rate, rateWeight);
    }
    for (ROUTERStatisticMetric &window : self->statistics.historical) {
        if (window.windowSizeSec != ROUTER_STATISTICS_WINDOW_UNUSED) {
            updateWindow(self, &window, delta, unit, rate, rateWeight);
        }
    }
    accumulate(&self->statistics.sinceBeginning, rate, rateWeight);

    self->_historyPos = (self->_historyPos + 1) % self->_historySize;
    self->_historicalValues[self->_historyPos] = {delta, unit, rate};
    self->_sinceLastSampling.value = value;
    self->_sinceLastSampling.unit = unit;
}

void ROUTERStatisticsCalculator_updateCounter32(ROUTERStatisticsCalculator *self, uint32_t counter,
                                                ROUTERStatisticsUnit_t unit) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_precondition(SUBMODULE, !self->_useAccumulatedValues, return );

    const uint64_t last = static_cast<uint64_t>(self->_sinceLastSampling.value);
    const uint32_t advance = counter - static_cast<uint32_t>(last);
    ROUTERStatisticsCalculator_update(self, static_cast<ROUTERStatisticsValue_t>(last + advance),
                                      unit);
}

void ROUTERStatisticsCalculator_takeSnapshot(ROUTERStatisticsCalculator *self,
                                             ROUTERStatistics *statistics, int slot) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, statistics, return );
    ROUTERLog_precondition(SUBMODULE, slot < 0 || slot >= ROUTER_STATISTICS_QUERY_SLOT_COUNT,
                           return );

    ROUTERStatisticValue *query = &self->_sinceLastQuery[slot];
    if (self->_sinceLastSampling.unit <= query->unit) {
        *statistics = self->statistics;
        return;
    }
    ROUTERStatisticMetric *metric = &self->statistics.periodic[slot];
    ROUTERStatisticMetric *sinceBeginning = &self->statistics.sinceBeginning;
    metric->sum = subtractValues(self->_sinceLastSampling.value, query->value);
    metric->unit = self->_sinceLastSampling.unit - query->unit;
    sinceBeginning->sum = self->_sinceLastSampling.value;
    sinceBeginning->unit = self->_sinceLastSampling.unit - self->_initialUnit;
    sinceBeginning->windowSizeSec = ROUTER_STATISTICS_WINDOW_UNUSED;

    computeStatistics(metric);
    statistics->periodic[slot] = *metric;
    for (int i = 0; i < ROUTER_STATISTICS_WINDOW_COUNT_MAX; ++i) {
        ROUTERStatisticMetric *window = &self->statistics.historical[i];
        if (window->windowSizeSec != ROUTER_STATISTICS_WINDOW_UNUSED) {
            computeStatistics(window);
            statistics->historical[i] = *window;
        }
    }
    computeStatistics(sinceBeginning);
    statistics->sinceBeginning = *sinceBeginning;

    query->value = self->_sinceLastSampling.value;
    query->unit = self->_sinceLastSampling.unit;
}

} /* extern "C" */
