#include "router/instrumentation/StatisticsCalculator.h"

#include "FailingAllocation.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Update {
    ROUTERStatisticsValue_t value;
    ROUTERStatisticsUnit_t unit;
};

struct Figures {
    ROUTERStatisticsValue_t sum;
    ROUTERStatisticsUnit_t unit;
    double mean;
    double minimum;
    double maximum;
    double variance;
};

void expectFigures(const ROUTERStatisticMetric &metric, const Figures &expected) {
    EXPECT_EQ(metric.sum, expected.sum);
    EXPECT_EQ(metric.unit, expected.unit);
    EXPECT_NEAR(metric.mean, expected.mean, 1e-9);
    EXPECT_NEAR(metric.minimum, expected.minimum, 1e-9);
    EXPECT_NEAR(metric.maximum, expected.maximum, 1e-9);
    EXPECT_NEAR(metric.variance, expected.variance, 1e-9);
}

// A calculator embedded like its owners embed it, sampled once a second.
class Calculator {
public:
    Calculator(int useAccumulatedValues, std::vector<int> windows = {},
               ROUTERStatisticsUnit_t initialUnit = 0, DDS_Duration_t period = {1, 0}) {
        ok_ = ROUTERStatisticsCalculator_initialize(&calculator_, &period, initialUnit,
                                                    useAccumulatedValues, windows.data(),
                                                    static_cast<int>(windows.size()));
        EXPECT_TRUE(ok_);
    }
    ~Calculator() { ROUTERStatisticsCalculator_finalize(&calculator_); }

    void feed(const std::vector<Update> &updates) {
        for (const Update &update : updates) {
            ROUTERStatisticsCalculator_update(&calculator_, update.value, update.unit);
        }
    }
    ROUTERStatistics snapshot(int slot = 0) {
        ROUTERStatistics statistics;
        ROUTERStatistics_initialize(&statistics);
        ROUTERStatisticsCalculator_takeSnapshot(&calculator_, &statistics, slot);
        return statistics;
    }
    ROUTERStatisticsCalculator *get() { return &calculator_; }

private:
    ROUTERStatisticsCalculator calculator_{};
    int ok_ = 0;
};

struct PeriodCase {
    const char *name;
    int useAccumulatedValues;
    std::vector<Update> updates;
    Figures expected;
};

// One query period: rates are value increments over unit increments, weighted by the unit.
TEST(StatisticsCalculator, OnePeriodFigures) {
    const double flt = FLT_MAX;
    const std::vector<PeriodCase> cases = {
        {"running totals, rising rate", 1, {{100, 1000}, {300, 2000}, {600, 3000}},
         {600, 3000, 0.2, 0.1, 0.3, 140.0 / 3000 - 0.04}},
        {"running totals, uneven intervals", 1, {{100, 1000}, {400, 4000}},
         {400, 4000, 0.1, 0.1, 0.1, 0.0}},
        {"same unit ignored with running totals", 1, {{100, 1000}, {900, 1000}, {200, 2000}},
         {200, 2000, 0.1, 0.1, 0.1, 0.0}},
        {"increments: a constant level", 0,
         {{1000, 1}, {1000, 1}, {1000, 1}, {1000, 1}, {1000, 1}},
         {5000, 5, 1000.0, 1000.0, 1000.0, 0.0}},
        {"increments carried over a unit increment of 0", 0, {{100, 1}, {50, 0}, {10, 1}},
         {160, 2, 80.0, 60.0, 100.0, 400.0}},
        {"negative increments clamp the mean, keep the minimum", 0, {{-100, 1}, {-300, 1}},
         {-400, 2, 0.0, -300.0, 0.0, 50000.0}},
        {"no sampling at all", 1, {}, {0, 0, 0.0, flt, 0.0, 0.0}},
        {"unit going back is ignored", 1, {{100, 1000}, {500, 500}, {300, 2000}},
         {300, 2000, 0.15, 0.1, 0.2, 0.025 - 0.0225}},
    };
    for (const PeriodCase &c : cases) {
        SCOPED_TRACE(c.name);
        Calculator calculator(c.useAccumulatedValues);
        calculator.feed(c.updates);
        expectFigures(calculator.snapshot().periodic[0], c.expected);
    }
}

TEST(StatisticsCalculator, SnapshotWithoutSamplingHandsOutTheLastFiguresAndKeepsThePeriod) {
    Calculator calculator(1);
    calculator.feed({{100, 1000}, {400, 2000}});
    const ROUTERStatisticMetric first = calculator.snapshot().periodic[0];
    expectFigures(first, {400, 2000, 0.2, 0.1, 0.3, 0.05 - 0.04});

    // Idle: the same figures again, as many times as asked.
    for (int i = 0; i < 2; ++i) {
        expectFigures(calculator.snapshot().periodic[0], {400, 2000, 0.2, 0.1, 0.3, 0.01});
    }
    // The next period starts fresh: only its own samplings count.
    calculator.feed({{1400, 4000}});
    expectFigures(calculator.snapshot().periodic[0], {1000, 2000, 0.5, 0.5, 0.5, 0.0});
}

TEST(StatisticsCalculator, QuerySlotsAreIndependent) {
    Calculator calculator(1);
    calculator.feed({{100, 1000}});
    expectFigures(calculator.snapshot(0).periodic[0], {100, 1000, 0.1, 0.1, 0.1, 0.0});
    calculator.feed({{400, 2000}});
    // Slot 1 has never been queried: it covers both samplings; slot 0 only the second.
    expectFigures(calculator.snapshot(1).periodic[1], {400, 2000, 0.2, 0.1, 0.3, 0.01});
    expectFigures(calculator.snapshot(0).periodic[0], {300, 1000, 0.3, 0.3, 0.3, 0.0});
}

TEST(StatisticsCalculator, SlidingWindowsDropLeavingSamplingsAndTheirExtremes) {
    // Rates per millisecond of 5, 1, 4, 6, 7, one sampling a second, windows of 3 and 5 s.
    Calculator calculator(1, {3, 5});
    calculator.feed({{5000, 1000}, {6000, 2000}, {10000, 3000}, {16000, 4000}, {23000, 5000}});
    const ROUTERStatistics statistics = calculator.snapshot();

    // The 3 s window holds 4, 6, 7: the minimum of 1 has left with its sampling.
    expectFigures(statistics.historical[0], {17000, 3000, 17.0 / 3, 4.0, 7.0,
                                             (16.0 + 36 + 49) / 3 - 289.0 / 9});
    expectFigures(statistics.historical[1], {23000, 5000, 4.6, 1.0, 7.0, 127.0 / 5 - 4.6 * 4.6});
    EXPECT_EQ(calculator.get()->statistics.historical[2].windowSizeSec,
              ROUTER_STATISTICS_WINDOW_UNUSED);

    // Since the start: running totals count from zero, the unit from the initial unit.
    expectFigures(statistics.sinceBeginning, {23000, 5000, 4.6, 1.0, 7.0, 127.0 / 5 - 4.6 * 4.6});
    EXPECT_EQ(statistics.sinceBeginning.windowSizeSec, ROUTER_STATISTICS_WINDOW_UNUSED);

    // The maximum of 7 leaves the 3 s window after three more samplings of rate 2.
    calculator.feed({{25000, 6000}, {27000, 7000}, {29000, 8000}});
    expectFigures(calculator.snapshot().historical[0], {6000, 3000, 2.0, 2.0, 2.0, 0.0});
}

// The sliding windows by their definition, from every sampling kept: a window of n samplings
// (n = window / period rounded up, at most the ring length) sums the increments of its last n
// samplings and spans the unit since the sampling before them (the initial unit before the
// first). Its minimum is that of their rates; its maximum too, except that while fewer than n
// samplings exist the ring's zero-filled entries count as rates of 0. The sum of squares follows
// the calculator's running additions, so that every figure can be compared exactly.
class WindowReference {
public:
    WindowReference(double periodSec, const std::vector<int> &windows,
                    ROUTERStatisticsUnit_t initialUnit)
        : initialUnit_(initialUnit), lastUnit_(initialUnit), sumSq_(windows.size(), 0.0) {
        const int ringLength = static_cast<int>(std::floor(3600 / periodSec)) + 1;
        for (int window : windows) {
            counts_.push_back(
                std::clamp(static_cast<int>(std::ceil(window / periodSec)), 1, ringLength));
        }
    }

    // Running totals, each with a unit past the last.
    void update(ROUTERStatisticsValue_t value, ROUTERStatisticsUnit_t unit) {
        const ROUTERStatisticsValue_t delta = value - lastValue_;
        const double unitDelta = static_cast<double>(unit - lastUnit_);
        const Sampling sampling = {delta, unit, static_cast<double>(delta) / unitDelta,
                                   static_cast<double>(delta) * static_cast<double>(delta) /
                                       unitDelta};
        for (std::size_t w = 0; w < counts_.size(); ++w) {
            const std::size_t count = static_cast<std::size_t>(counts_[w]);
            const bool leaves = samplings_.size() >= count;
            const Sampling &oldest = leaves ? samplings_[samplings_.size() - count] : Sampling{};
            sumSq_[w] =
                sumSq_[w] - oldest.rate * static_cast<double>(oldest.delta) + sampling.weight;
        }
        samplings_.push_back(sampling);
        lastValue_ = value;
        lastUnit_ = unit;
    }

    ROUTERStatisticMetric window(std::size_t w) const {
        const std::size_t count = static_cast<std::size_t>(counts_[w]);
        const std::size_t taken = std::min(count, samplings_.size());
        const auto first = samplings_.end() - static_cast<std::ptrdiff_t>(taken);
        ROUTERStatisticMetric metric{};
        metric.sum = 0;
        metric.minimum = FLT_MAX;
        metric.maximum = taken < count ? 0.0 : -DBL_MAX;
        for (auto sampling = first; sampling != samplings_.end(); ++sampling) {
            metric.sum += sampling->delta;
            metric.minimum = std::min(metric.minimum, sampling->rate);
            metric.maximum = std::max(metric.maximum, sampling->rate);
        }
        metric.unit = lastUnit_ - (taken < samplings_.size() ? (first - 1)->unit : initialUnit_);
        metric.sumSq = sumSq_[w];
        metric.mean =
            std::max(0.0, static_cast<double>(metric.sum) / static_cast<double>(metric.unit));
        metric.variance = std::max(0.0, metric.sumSq / static_cast<double>(metric.unit) -
                                            metric.mean * metric.mean);
        return metric;
    }

private:
    struct Sampling {
        ROUTERStatisticsValue_t delta;
        ROUTERStatisticsUnit_t unit;
        double rate;
        double weight;
    };
    ROUTERStatisticsUnit_t initialUnit_;
    ROUTERStatisticsValue_t lastValue_ = 0;
    ROUTERStatisticsUnit_t lastUnit_;
    std::vector<int> counts_;
    std::vector<double> sumSq_;
    std::vector<Sampling> samplings_;
};

void expectSameWindow(const ROUTERStatisticMetric &metric, const ROUTERStatisticMetric &expected) {
    EXPECT_EQ(metric.sum, expected.sum);
    EXPECT_EQ(metric.unit, expected.unit);
    EXPECT_EQ(metric.sumSq, expected.sumSq);
    EXPECT_EQ(metric.mean, expected.mean);
    EXPECT_EQ(metric.minimum, expected.minimum);
    EXPECT_EQ(metric.maximum, expected.maximum);
    EXPECT_EQ(metric.variance, expected.variance);
}

// Every window of every ring length, against its definition, after each sampling: rates that
// rise, fall, stay, start at zero or below it, and come back to old extremes, over more
// samplings than the longest window holds, so that the ring wraps.
TEST(StatisticsCalculator, WindowsMatchTheirDefinitionAfterEverySampling) {
    struct Setup {
        DDS_Duration_t period;
        std::vector<int> windows;
        int samplings;
    };
    const std::vector<Setup> setups = {
        {{1, 0}, {5, 60, 300, 3600, 7200}, 3700}, // ring of 3601; the last window covers it
        {{7, 0}, {1, 5, 60, 300, 3600}, 1100},    // windows of 1, 1, 9, 43 and 515 samplings
        {{0, 300000000}, {5, 60}, 400},           // 17 and 200 samplings
        {{1000, 0}, {5, 3600}, 30},               // ring of 4 entries
    };
    struct Rates {
        const char *name;
        std::function<ROUTERStatisticsValue_t(int)> increment; // of the t-th sampling, from 0
    };
    const std::vector<Rates> sequences = {
        {"rising", [](int t) { return t; }},
        {"falling", [](int t) { return 10000 - t; }},
        {"constant", [](int) { return 100; }},
        {"zero, then rising", [](int t) { return t < 250 ? 0 : t; }},
        {"below zero", [](int t) { return -5 - t % 3; }},
        {"zero and below", [](int t) { return t % 4 == 0 ? 0 : -t % 7; }},
        {"spikes and dips", [](int t) { return t % 97 == 0 ? 1000 : (t % 89 == 0 ? 0 : 10); }},
        {"scattered with ties", [](int t) { return (t * 7919) % 13 - 3; }},
    };
    const ROUTERStatisticsUnit_t initialUnit = 5000;
    for (const Setup &setup : setups) {
        for (const Rates &rates : sequences) {
            SCOPED_TRACE(std::string(rates.name) + ", period " + std::to_string(setup.period.sec) +
                         "." + std::to_string(setup.period.nanosec) + " s");
            Calculator calculator(1, setup.windows, initialUnit, setup.period);
            WindowReference reference(setup.period.sec + setup.period.nanosec * 1e-9, setup.windows,
                                      initialUnit);
            ROUTERStatisticsValue_t value = 0;
            ROUTERStatisticsUnit_t unit = initialUnit;
            for (int t = 0; t < setup.samplings && !::testing::Test::HasFailure(); ++t) {
                value += rates.increment(t);
                unit += 900 + static_cast<ROUTERStatisticsUnit_t>(t % 5) * 50; // uneven steps
                calculator.feed({{value, unit}});
                reference.update(value, unit);
                const ROUTERStatistics statistics = calculator.snapshot(t % 4);
                for (std::size_t w = 0; w < setup.windows.size(); ++w) {
                    SCOPED_TRACE("window " + std::to_string(setup.windows[w]) + " s, sampling " +
                                 std::to_string(t + 1));
                    expectSameWindow(statistics.historical[w], reference.window(w));
                }
            }
        }
    }
}

TEST(StatisticsCalculator, RingCoversOneHourOfSamplings) {
    struct RingCase {
        DDS_Duration_t period;
        int ringLength;
    };
    for (const RingCase &c : {RingCase{{1, 0}, 3601}, RingCase{{0, 500000000}, 7201},
                              RingCase{{4000, 0}, 1}}) {
        Calculator calculator(1, {5, 60, 300, 3600}, 0, c.period);
        EXPECT_EQ(calculator.get()->_historySize, c.ringLength);
    }
    // With one entry, every window holds only the newest sampling.
    Calculator calculator(1, {5, 3600}, 0, {4000, 0});
    calculator.feed({{1000, 1000}, {4000, 2000}});
    const ROUTERStatistics statistics = calculator.snapshot();
    expectFigures(statistics.historical[0], {3000, 1000, 3.0, 3.0, 3.0, 0.0});
    expectFigures(statistics.historical[1], {3000, 1000, 3.0, 3.0, 3.0, 0.0});
}

// Memory comes with the samplings: none for a calculator without windows, and no hour of history
// for one that has sampled a few times.
TEST(StatisticsCalculator, HistoryGrowsWithTheSamplings) {
    Calculator windowless(1, {}, 0, {0, 100000000});
    Calculator windowed(1, {5, 60, 300, 3600}, 0, {0, 100000000});
    for (ROUTERStatisticsValue_t t = 1; t <= 100; ++t) {
        windowless.feed({{t, static_cast<ROUTERStatisticsUnit_t>(t) * 100}});
        windowed.feed({{t, static_cast<ROUTERStatisticsUnit_t>(t) * 100}});
    }
    EXPECT_EQ(windowless.get()->_historicalValues, nullptr);
    EXPECT_EQ(windowed.get()->_historySize, 36001);
    EXPECT_LE(windowed.get()->_historyCapacity, 128);
    EXPECT_EQ(windowed.snapshot().historical[3].sum, 100);
}

// A sampling that finds no memory to grow into is carried, whole, into the next one.
TEST(StatisticsCalculator, SamplingWithoutMemoryIsCarriedIntoTheNext) {
    using qel::router::testing::FailingAllocation;
    Calculator expected(1, {5, 60});
    expected.feed({{400, 2000}});
    const ROUTERStatistics wanted = expected.snapshot();
    // The first sampling grows the ring and the four candidate rings: each may fail.
    for (int nth = 1; nth <= 5; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        Calculator calculator(1, {5, 60});
        {
            qel::testing::LogCapture log;
            FailingAllocation failing(FailingAllocation::anySize, nth,
                                      FailingAllocation::Counted::alsoOsHeap);
            calculator.feed({{100, 1000}});
            EXPECT_EQ(failing.failed(), 1);
            EXPECT_TRUE(log.contains("out of heap")) << log.text();
        }
        calculator.feed({{400, 2000}});
        const ROUTERStatistics statistics = calculator.snapshot();
        for (int w = 0; w < 2; ++w) {
            expectSameWindow(statistics.historical[w], wanted.historical[w]);
        }
        expectSameWindow(statistics.periodic[0], wanted.periodic[0]);
        expectSameWindow(statistics.sinceBeginning, wanted.sinceBeginning);
    }
}

TEST(StatisticsCalculator, PeriodsThatAreNotPositiveAreRefused) {
    for (const DDS_Duration_t period :
         {DDS_Duration_t{0, 0}, DDS_Duration_t{-1, 0}, DDS_Duration_t{-1, 500000000}}) {
        qel::testing::LogCapture log;
        EXPECT_EQ(ROUTERStatisticsCalculator_new(&period, 0, 1), nullptr);
        EXPECT_TRUE(log.contains("bad parameter sampling period")) << log.text();
    }
    const DDS_Duration_t period = {1, 0};
    const int badWindows[] = {5, 0};
    qel::testing::LogCapture log;
    EXPECT_EQ(ROUTERStatisticsCalculator_new_w_sizes(&period, 0, 1, badWindows, 2), nullptr);
    EXPECT_TRUE(log.contains("bad parameter window size")) << log.text();
}

TEST(StatisticsCalculator, WrappingCounterKeepsGrowing) {
    // A 32-bit counter that wraps between two samplings still advanced by 500.
    Calculator calculator(1);
    ROUTERStatisticsCalculator_updateCounter32(calculator.get(), 4294967196u, 1000);
    calculator.snapshot();
    ROUTERStatisticsCalculator_updateCounter32(calculator.get(), 400u, 2000);
    expectFigures(calculator.snapshot().periodic[0], {500, 1000, 0.5, 0.5, 0.5, 0.0});
    ROUTERStatisticsCalculator_updateCounter32(calculator.get(), 900u, 3000);
    expectFigures(calculator.snapshot().periodic[0], {500, 1000, 0.5, 0.5, 0.5, 0.0});
    EXPECT_EQ(calculator.snapshot().sinceBeginning.sum, 4294968196LL);
}

TEST(StatisticsCalculator, BadArgumentsAreRefused) {
    qel::testing::LogCapture log;
    Calculator calculator(1);
    ROUTERStatistics statistics;
    ROUTERStatistics_initialize(&statistics);
    ROUTERStatisticsCalculator_takeSnapshot(calculator.get(), &statistics, 4);
    ROUTERStatisticsCalculator_takeSnapshot(calculator.get(), nullptr, 0);
    ROUTERStatisticsCalculator_update(nullptr, 1, 1);
    EXPECT_TRUE(log.contains("slot >= 4")) << log.text();
    EXPECT_TRUE(log.contains("statistics == ((void *)0)")) << log.text();
}

} // namespace
