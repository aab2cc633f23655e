/*
 * Turns a counter sampled against a growing unit, such as time, into mean, variance, minimum and
 * maximum over snapshot periods, sliding windows and the whole run. An update computes the rate
 * since the last accepted sampling, folds it into these metrics and stores it in a ring, from
 * which the windows later take out what has left them. A snapshot derives mean and variance on
 * demand and starts a new period for its slot alone. A calculator has to be initialized before the
 * first update and finalized to free its rings. Nothing here takes a lock, so callers must
 * serialize the calls.
 */
#include "router/instrumentation/StatisticsCalculator.h"

#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/log/RouterLog.h"

#include <algorithm>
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

// rateWeight is the squared rate times the length of its interval, so long intervals count more in
// the variance. The sum is not kept here; takeSnapshot derives it from the running totals.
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

// A counter that wraps still gives the right step: INT64_MIN less INT64_MAX is 1.
ROUTERStatisticsValue_t subtractValues(ROUTERStatisticsValue_t a, ROUTERStatisticsValue_t b) {
    return static_cast<ROUTERStatisticsValue_t>(static_cast<uint64_t>(a) -
                                                static_cast<uint64_t>(b));
}

/* The first allocation of a growing ring: the candidate rings of an idle or steady counter
 * never need more. */
constexpr int kFirstCapacity = 8;

// Grows 0, 8, 16, 32 and so on, but not past limit. The calculator's setup bounds the ring length,
// so doubling does not overflow.
int grownCapacity(int capacity, int limit) {
    return std::min(std::max(2 * capacity, kFirstCapacity), limit);
}

// offset is at most the capacity, so one subtraction is enough: with capacity 8 and first 6,
// offset 3 is slot 9 - 8 = 1.
int slotAfter(const ROUTERStatisticExtremes *extremes, int offset) {
    const int slot = extremes->first + offset;
    return slot >= extremes->capacity ? slot - extremes->capacity : slot;
}

/* Room for one more candidate in a full ring that may hold `limit`, keeping the order. */
int growExtremes(ROUTERStatisticExtremes *extremes, int limit) {
    const int capacity = grownCapacity(extremes->capacity, limit);
    auto *entries = static_cast<ROUTERStatisticExtreme *>(
        QELOsapiHeap_allocateArray(capacity, sizeof(ROUTERStatisticExtreme)));
    if (entries == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, capacity,
                            static_cast<int>(sizeof(ROUTERStatisticExtreme)));
        return 0;
    }
    // The ring may wrap, so its entries are copied oldest first to the start of the new array; a
    // plain reallocation would tear them apart.
    for (int i = 0; i < extremes->count; ++i) {
        entries[i] = extremes->entries[slotAfter(extremes, i)];
    }
    QELOsapiHeap_free(extremes->entries);
    extremes->entries = entries;
    extremes->capacity = capacity;
    extremes->first = 0;
    return 1;
}

void freeExtremes(ROUTERStatisticExtremes *extremes) {
    QELOsapiHeap_free(extremes->entries);
    *extremes = {};
}

/* Takes in sampling `sampling` after sampling `sampling - windowSamplings` left the window: the
 * candidates it outdoes can no longer be the extreme, as it stays longer. */
void enterExtreme(ROUTERStatisticExtremes *extremes, double rate, uint64_t sampling,
                  int windowSamplings, bool minimum) {
    // Samplings come in one by one, so at most the oldest candidate can have expired: with a
    // window of 5, sampling 6 drops sampling 1.
    if (extremes->count > 0 &&
        extremes->entries[extremes->first].sampling + windowSamplings <= sampling) {
        extremes->first = slotAfter(extremes, 1);
        --extremes->count;
    }
    // For the minimum, rates 3, 5 and 4 leave 3 and 4. The candidates thus rise from the first,
    // which is the minimum itself; for the maximum they fall. Equal rates are dropped too, so a
    // steady counter keeps a single entry.
    while (extremes->count > 0) {
        const double last = extremes->entries[slotAfter(extremes, extremes->count - 1)].rate;
        if (minimum ? last < rate : last > rate) {
            break;
        }
        --extremes->count;
    }
    // There is room: reserveSampling has grown the ring, and in one already at the window's length
    // the oldest entry has just expired.
    extremes->entries[slotAfter(extremes, extremes->count)] = {rate, sampling};
    ++extremes->count;
}

/* Grows what the next sampling needs: the ring while it is filling, and each window's full
 * candidate rings. Nothing is recorded when memory runs out. */
int reserveSampling(ROUTERStatisticsCalculator *self) {
    // Memory is obtained before update changes a metric, so a failure leaves the statistics as
    // they were. _historyPos starts at -1, so the first sampling asks for slot 0 of an empty ring.
    const int slot = self->_historyPos + 1;
    if (slot < self->_historyLength && slot == self->_historyCapacity) {
        const int capacity = grownCapacity(self->_historyCapacity, self->_historyLength);
        auto *values = static_cast<ROUTERStatisticValue *>(
            QELOsapiHeap_reallocateArray(self->_historicalValues, self->_historyCapacity, capacity,
                                         sizeof(ROUTERStatisticValue)));
        if (values == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, capacity,
                                static_cast<int>(sizeof(ROUTERStatisticValue)));
            return 0;
        }
        self->_historicalValues = values;
        self->_historyCapacity = capacity;
    }
    for (int i = 0; i < ROUTER_STATISTICS_WINDOW_COUNT_MAX; ++i) {
        // An unused window has a limit of 0 and gets no memory.
        const int limit = self->_windowSamplings[i];
        for (ROUTERStatisticExtremes *extremes : {&self->_minima[i], &self->_maxima[i]}) {
            if (extremes->count == extremes->capacity && extremes->capacity < limit &&
                !growExtremes(extremes, limit)) {
                return 0;
            }
        }
    }
    return 1;
}

/* The sampling that leaves a window of `samplings` as the next one comes in; before there were
 * that many, one of the ring's initial entries (no value, the initial unit, a rate of 0). */
ROUTERStatisticValue leavingSampling(const ROUTERStatisticsCalculator *self, int samplings) {
    if (self->_samplingCount < static_cast<uint64_t>(samplings)) {
        return {0, self->_initialUnit, 0.0};
    }
    // Goes back from the slot to be written next: with a length of 60, position 2 and 5 samplings,
    // 3 - 5 = -2 becomes slot 58. For a window as long as the ring, that is the very slot update
    // overwrites afterwards.
    const int slot = self->_historyPos + 1 - samplings;
    return self->_historicalValues[slot < 0 ? slot + self->_historyLength : slot];
}

// Slides one window without going through the ring: what comes in is added, what leaves is taken
// out. It has to run before update writes the ring and raises _samplingCount.
void updateWindow(ROUTERStatisticsCalculator *self, int index, ROUTERStatisticsValue_t delta,
                  ROUTERStatisticsUnit_t unit, double rate, double rateWeight) {
    ROUTERStatisticMetric *window = &self->statistics.historical[index];
    const int samplings = self->_windowSamplings[index];
    const ROUTERStatisticValue oldest = leavingSampling(self, samplings);

    window->sum = addValues(subtractValues(window->sum, oldest.value), delta);
    // The ring stores no weight, but rate times step gives it back: a step of 10 over 2 units has
    // rate 5 and weight 100 / 2 = 5 * 10 = 50.
    window->sumSq = window->sumSq - oldest.average * static_cast<double>(oldest.value) + rateWeight;
    // The unit of the sampling that left is the end of its interval and so the start of the
    // window.
    window->unit = unit - oldest.unit;

    const uint64_t sampling = self->_samplingCount + 1;
    enterExtreme(&self->_minima[index], rate, sampling, samplings, true);
    enterExtreme(&self->_maxima[index], rate, sampling, samplings, false);
    window->minimum = self->_minima[index].entries[self->_minima[index].first].rate;
    window->maximum = self->_maxima[index].entries[self->_maxima[index].first].rate;
    /* The ring's initial entries still in the window are rates of 0 to the maximum (not to the
     * minimum, which starts with no value). */
    if (sampling < static_cast<uint64_t>(samplings) && window->maximum < 0.0) {
        window->maximum = 0.0;
    }
}

// Mean and variance are weighted by interval length. Steps of 10 over 1 unit and 20 over 4 units
// give sum 30 and unit 5, so the mean is 6; sumSq is 100 + 100, and the variance 200 / 5 - 36 = 4.
// sum and sumSq stay as they are, so a window can go on sliding.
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
    // Rounding can push the difference just below zero, and its square root would not be a number.
    if (metric->variance < 0.0) {
        metric->variance = 0.0;
    }
}

} // namespace

extern "C" {

// Sizes past ROUTER_STATISTICS_WINDOW_COUNT_MAX are ignored, and windows without a size get the
// mark that makes update and takeSnapshot pass over them.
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

// Allocates nothing: the rings grow during update. The old content is overwritten, so a calculator
// in use has to be finalized first, or its rings are lost. The rejections after the zeroing leave
// _historySize at 0, which isInitialized and update take as not set up.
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
    // Kept as a double until it is checked, because a tiny period gives a length that no int can
    // hold. For an hour of history and a period of 1 s the length is 3601.
    ringLength = std::floor(ROUTER_STATISTICS_HISTORY_SEC / periodSec) + 1.0;
    if (ringLength > static_cast<double>(INT_MAX / sizeof(ROUTERStatisticValue))) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_BAD_PARAMETER_s,
                            "sampling period (too short for one hour of history)");
        return 0;
    }
    self->_useAccumulatedValues = useAccumulatedValues;
    self->_samplingPeriodSec = periodSec;
    self->_historySize = static_cast<int>(ringLength);
    self->_historyPos = -1;

    ROUTERStatistics_initialize_w_sizes(&self->statistics, windowSizes, windowCount);
    // Windows are counted in samplings, so they cover their time only when updates come at the
    // sampling period: 5 s with a period of 2 s take ceil(2.5) = 3 samplings.
    for (int i = 0; i < windowCount; ++i) {
        /* A window longer than the hour covers the hour. */
        const double samplings = std::ceil(windowSizes[i] / periodSec);
        self->_windowSamplings[i] = samplings >= self->_historySize
                                        ? self->_historySize
                                        : (samplings < 1.0 ? 1 : static_cast<int>(samplings));
        // The ring has to reach back just as far as the longest window; without windows there is
        // no ring.
        self->_historyLength = std::max(self->_historyLength, self->_windowSamplings[i]);
    }
    for (ROUTERStatisticMetric &window : self->statistics.historical) {
        window.enabled = 1;
    }
    self->statistics.sinceBeginning.enabled = 1;

    self->_initialUnit = initialUnit;
    /* Increments count from the unit origin, like running totals do. */
    self->_totalCounterUnit = initialUnit;
    // With the last unit at the origin, the first update measures from there, and the equal units
    // tell it to start a period in each slot.
    self->_sinceLastSampling.unit = initialUnit;
    for (ROUTERStatisticValue &query : self->_sinceLastQuery) {
        query.unit = initialUnit;
    }
    return 1;
}

void ROUTERStatisticsCalculator_finalize(ROUTERStatisticsCalculator *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    QELOsapiHeap_free(self->_historicalValues);
    self->_historicalValues = nullptr;
    self->_historyCapacity = 0;
    for (int i = 0; i < ROUTER_STATISTICS_WINDOW_COUNT_MAX; ++i) {
        freeExtremes(&self->_minima[i]);
        freeExtremes(&self->_maxima[i]);
    }
    self->_historySize = 0;
}

int ROUTERStatisticsCalculator_isInitialized(const ROUTERStatisticsCalculator *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->_historySize > 0;
}

ROUTERStatisticsCalculator *
ROUTERStatisticsCalculator_new_w_sizes(const DDS_Duration_t *samplingPeriod,
                                       ROUTERStatisticsUnit_t initialUnit, int useAccumulatedValues,
                                       const int *windowSizes, int windowCount) {
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERStatisticsCalculator object",
                                 ROUTERStatisticsCalculator_initialize, samplingPeriod, initialUnit,
                                 useAccumulatedValues, windowSizes, windowCount);
}

ROUTERStatisticsCalculator *ROUTERStatisticsCalculator_new(const DDS_Duration_t *samplingPeriod,
                                                           ROUTERStatisticsUnit_t initialUnit,
                                                           int useAccumulatedValues) {
    return ROUTERStatisticsCalculator_new_w_sizes(samplingPeriod, initialUnit, useAccumulatedValues,
                                                  kDefaultWindowSizes, kDefaultWindowCount);
}

void ROUTERStatisticsCalculator_delete(ROUTERStatisticsCalculator *self) {
    qel::osapi::deleteObject(ROUTERLog_path(SUBMODULE), self, ROUTERStatisticsCalculator_finalize);
}

// Sets the baseline for a running total that does not start at 0, and belongs before the first
// update: with 1000 set, a first total of 1010 is a step of 10 and not of 1010. _totalCounterValue
// is not touched, so this suits calculators of running totals, not of increments.
void ROUTERStatisticsCalculator_setInitialValue(ROUTERStatisticsCalculator *self,
                                                ROUTERStatisticsValue_t value) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    self->_sinceLastSampling.value = value;
    for (ROUTERStatisticValue &query : self->_sinceLastQuery) {
        query.value = value;
    }
}

// Works out the step since the last accepted sampling and folds it into the periods, the windows
// and the whole run. From 100 at unit 1000 to 160 at unit 1200 the step is 60 over 200, the rate
// 0.3 and the weight 3600 / 200 = 18. The last value and unit are replaced at the end, since the
// steps before need the old ones.
void ROUTERStatisticsCalculator_update(ROUTERStatisticsCalculator *self,
                                       ROUTERStatisticsValue_t value, ROUTERStatisticsUnit_t unit) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_precondition(SUBMODULE, self->_historySize == 0, return );

    // Increments become running totals, so the rest is the same for both kinds. The totals are
    // stored before the checks below, so an increment that comes without time or memory is counted
    // in the next sampling.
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
    /* Without memory the sampling is carried into the next update, like one without time. */
    if (!reserveSampling(self)) {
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
            // sum is not restarted, because takeSnapshot derives it from _sinceLastQuery.
            metric->sumSq = 0.0;
            metric->maximum = 0.0;
            metric->minimum = FLT_MAX;
        }
        accumulate(metric, rate, rateWeight);
    }
    for (int i = 0; i < ROUTER_STATISTICS_WINDOW_COUNT_MAX; ++i) {
        if (self->statistics.historical[i].windowSizeSec != ROUTER_STATISTICS_WINDOW_UNUSED) {
            updateWindow(self, i, delta, unit, rate, rateWeight);
        }
    }
    accumulate(&self->statistics.sinceBeginning, rate, rateWeight);

    // Has to follow the windows, as this slot may hold the sampling that has just left the longest
    // one.
    if (self->_historyLength > 0) {
        self->_historyPos =
            self->_historyPos + 1 == self->_historyLength ? 0 : self->_historyPos + 1;
        self->_historicalValues[self->_historyPos] = {delta, unit, rate};
    }
    ++self->_samplingCount;
    self->_sinceLastSampling.value = value;
    self->_sinceLastSampling.unit = unit;
}

// Extends a wrapping 32-bit counter to 64 bits. The low half of the last value is the last
// counter, so the unsigned difference is the advance: from 4294967290 to 4 it is 10, and the total
// becomes 4294967300. More than one wrap between two updates cannot be seen, and a counter that
// goes back looks like a large advance.
void ROUTERStatisticsCalculator_updateCounter32(ROUTERStatisticsCalculator *self, uint32_t counter,
                                                ROUTERStatisticsUnit_t unit) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_precondition(SUBMODULE, !self->_useAccumulatedValues, return );

    const uint64_t last = static_cast<uint64_t>(self->_sinceLastSampling.value);
    const uint32_t advance = counter - static_cast<uint32_t>(last);
    ROUTERStatisticsCalculator_update(self, static_cast<ROUTERStatisticsValue_t>(last + advance),
                                      unit);
}

// Closes the slot's period and copies its metrics, the used windows and the whole run. Other slots
// and unused windows of statistics are not written then, so the caller has to initialize it first.
// With no sampling since the slot's last snapshot, the stored statistics are copied whole and the
// previous period shows again.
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
    // Totals of 500 at unit 10000 and 800 at unit 12000 give a sum of 300 over 2000, a mean of
    // 0.15.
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

    // The equal units make the next update restart this slot's extremes and sumSq.
    query->value = self->_sinceLastSampling.value;
    query->unit = self->_sinceLastSampling.unit;
}

} /* extern "C" */
