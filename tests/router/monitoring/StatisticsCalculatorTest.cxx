#include "router/instrumentation/StatisticsCalculator.h"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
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
