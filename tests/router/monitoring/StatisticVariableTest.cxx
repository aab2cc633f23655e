/*
 * Checks the figures that monitoring publishes, from raw counter samples up to totals over several
 * resources. The first test feeds a running total into a calculator, takes a snapshot of it into a
 * statistics object and converts that into a published variable. The second merges such published
 * metrics into a parent, and the third checks the 16-byte identifiers derived from names. The last
 * one samples a monitorable application at made-up times and checks ranges, since real CPU and
 * memory readings vary from run to run.
 */
#include "router/instrumentation/MonitorableApplication.h"
#include "router/instrumentation/StatisticsCalculator.h"
#include "router/monitoring/MonitoringSupport.h"

#include "ServiceCommon.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Builds expected values with the period fixed at 5000 ms, which matches the 5 s publication
// period of the first test. A count of -1 means that a count does not apply.
QEL_Service_Monitoring_StatisticMetrics metrics(long long count, float mean, float minimum,
                                                float maximum, float stdDev) {
    QEL_Service_Monitoring_StatisticMetrics m{};
    m.period_ms = 5000;
    m.count = count;
    m.mean = mean;
    m.minimum = minimum;
    m.maximum = maximum;
    m.std_dev = stdDev;
    return m;
}

void expectMetrics(const QEL_Service_Monitoring_StatisticMetrics &actual,
                   const QEL_Service_Monitoring_StatisticMetrics &expected) {
    EXPECT_EQ(actual.period_ms, expected.period_ms);
    EXPECT_EQ(actual.count, expected.count);
    // The tolerance is absolute up to an expected size of 1 and relative above it: 0.0001 for an
    // expected 0.3, but 0.01 for an expected 100. A NaN fails because its comparison is false,
    // while an exact FLT_MAX passes with a difference of 0.
    const auto near = [](float a, float b) {
        return std::fabs(a - b) <= 1e-4f * std::fmax(1.0f, std::fabs(b));
    };
    EXPECT_PRED2(near, actual.mean, expected.mean);
    EXPECT_PRED2(near, actual.minimum, expected.minimum);
    EXPECT_PRED2(near, actual.maximum, expected.maximum);
    EXPECT_PRED2(near, actual.std_dev, expected.std_dev);
}

// A port's samples per millisecond, published per second over a 5 s period.
TEST(StatisticVariable, SlotFiguresBecomePublishedMetrics) {
    ROUTERStatisticsCalculator calculator;
    const DDS_Duration_t sampling = {1, 0};
    const DDS_Duration_t publication = {5, 0};
    ASSERT_TRUE(ROUTERStatisticsCalculator_initialize(&calculator, &sampling, 0, 1, nullptr, 0));
    QEL_Service_Monitoring_StatisticVariable variable{};
    // A marker value, so that the first conversion shows whether the minimum was written or left
    // alone.
    variable.publication_period_metrics.minimum = 42.0f;

    // No sampling yet: zeros, and the minimum is left as the caller had it.
    ROUTERStatistics statistics;
    ROUTERStatistics_initialize(&statistics);
    ROUTERStatisticsCalculator_takeSnapshot(&calculator, &statistics, 0);
    ROUTERStatistics_toIDLType(&statistics, &variable, 0, 1000.0f, 1000.0f, 1, 1, &publication);
    expectMetrics(variable.publication_period_metrics, metrics(0, 0, 42.0f, 0, 0));

    // 500 samples of 100 bytes in 5 s (104 bytes each on the wire): 100 per second.
    for (int second = 1; second <= 5; ++second) {
        // The calculator gets the running total and the time in milliseconds, not the increase.
        // Going from 100 at 1000 ms to 200 at 2000 ms is 0.1 per millisecond, and the scale of
        // 1000 passed to the conversion turns that into 100 per second. The first update is
        // measured from a total of 0 at time 0, so it gives 100 as well.
        ROUTERStatisticsCalculator_update(&calculator, second * 100, second * 1000);
    }
    ROUTERStatistics_initialize(&statistics);
    ROUTERStatisticsCalculator_takeSnapshot(&calculator, &statistics, 0);
    ROUTERStatistics_toIDLType(&statistics, &variable, 0, 1000.0f, 1000.0f, 1, 1, &publication);
    // The count is the growth of the total over the period, 500 - 0. All five rates are equal,
    // hence the same mean, minimum and maximum and no deviation.
    expectMetrics(variable.publication_period_metrics, metrics(500, 100, 100, 100, 0));

    // Without a count, and the variance rather than the standard deviation.
    ROUTERStatisticsCalculator_update(&calculator, 700, 6000);
    ROUTERStatisticsCalculator_update(&calculator, 1100, 7000);
    ROUTERStatistics_initialize(&statistics);
    ROUTERStatisticsCalculator_takeSnapshot(&calculator, &statistics, 0);
    ROUTERStatistics_toIDLType(&statistics, &variable, 0, 1.0f, 1.0f, 0, 0, &publication);
    // Both rates lie 0.1 from the mean, so the variance is 0.01, where the standard deviation
    // would be 0.1.
    expectMetrics(variable.publication_period_metrics, metrics(-1, 0.3f, 0.2f, 0.4f, 0.01f));

    // One nanosecond short of 3 s: the conversion to milliseconds cuts off the fraction instead of
    // rounding up to 3000.
    const DDS_Duration_t odd = {2, 999999999};
    ROUTERStatistics_toIDLType(&statistics, &variable, 0, 1.0f, 1.0f, 0, 0, &odd);
    EXPECT_EQ(variable.publication_period_metrics.period_ms, 2999u);
    ROUTERStatisticsCalculator_finalize(&calculator);
}

TEST(StatisticVariable, ParentsAddUpTheirChildren) {
    QEL_Service_Monitoring_StatisticMetrics parent = metrics(7, 7, 7, 7, 7);
    QEL_Service_Monitoring_StatisticMetrics_reset(&parent);
    // The extremes start at the far ends of the float range, so any real value replaces them. The
    // period survives the reset, as the expected 5000 shows.
    expectMetrics(parent, metrics(0, 0, FLT_MAX, -FLT_MAX, 0));

    struct Step {
        const char *name;
        QEL_Service_Monitoring_StatisticMetrics child;
        QEL_Service_Monitoring_StatisticMetrics parentAfter;
    };
    // The steps run in order on one parent, so each expected result builds on the one before.
    // Minima and maxima are added like the means, as with 1 + 0.5 = 1.5 and 3 + 2 = 5. The child
    // without a count differs: mean and deviation still add up, but the extremes become 0.5 and 9,
    // not the sums 2 and 14. A child with count 0 has to be skipped, or its FLT_MAX would swamp
    // the parent's minimum.
    const std::vector<Step> steps = {
        {"a child with data into a reset parent is copied", metrics(10, 2, 1, 3, 0.5f),
         metrics(10, 2, 1, 3, 0.5f)},
        {"a second child adds up", metrics(5, 1, 0.5f, 2, 0.25f), metrics(15, 3, 1.5f, 5, 0.75f)},
        {"a child without data changes nothing", metrics(0, 0, FLT_MAX, -FLT_MAX, 0),
         metrics(15, 3, 1.5f, 5, 0.75f)},
        {"a child without a count makes the count not apply", metrics(-1, 4, 0.5f, 9, 1),
         metrics(-1, 7, 0.5f, 9, 1.75f)},
        {"and later counts do not bring it back", metrics(3, 1, 1, 1, 0),
         metrics(-1, 8, 1.5f, 10, 1.75f)},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        QEL_Service_Monitoring_StatisticMetrics_aggregate(&parent, &step.child);
        expectMetrics(parent, step.parentAfter);
    }
}

TEST(MonitoringSupport, GuidsAreStableAndDistinct) {
    QEL_Service_Monitoring_ResourceGuid app[3];
    ASSERT_TRUE(ROUTERMonitoringSupport_computeApplicationGuid(&app[0], "Router1"));
    ASSERT_TRUE(ROUTERMonitoringSupport_computeApplicationGuid(&app[1], "Router1"));
    ASSERT_TRUE(ROUTERMonitoringSupport_computeApplicationGuid(&app[2], "Router2"));
    EXPECT_EQ(std::memcmp(app[0].value, app[1].value, 16), 0);
    EXPECT_NE(std::memcmp(app[0].value, app[2].value, 16), 0);

    QEL_Service_Monitoring_ResourceGuid resource[3];
    // The three identifiers vary one input at a time: the first two share the name under different
    // applications, while the first and third share the application under different names. Both
    // inputs must therefore affect the result.
    ASSERT_TRUE(ROUTERMonitoringSupport_computeResourceGuid(&resource[0], app[0].value,
                                                            "/routing_services/Router1"));
    ASSERT_TRUE(ROUTERMonitoringSupport_computeResourceGuid(&resource[1], app[2].value,
                                                            "/routing_services/Router1"));
    ASSERT_TRUE(ROUTERMonitoringSupport_computeResourceGuid(
        &resource[2], app[0].value, "/routing_services/Router1/domain_routes/dr"));
    EXPECT_NE(std::memcmp(resource[0].value, resource[1].value, 16), 0);
    EXPECT_NE(std::memcmp(resource[0].value, resource[2].value, 16), 0);
    EXPECT_NE(std::memcmp(resource[0].value, app[0].value, 16), 0);
}

TEST(MonitorableApplicationSnapshot, CpuAsPercentagesAndMemoryAsLevels) {
    ROUTERConcurrency *concurrency = ROUTERConcurrency_new();
    ASSERT_NE(concurrency, nullptr);
    REDAExclusiveArea *ea = ROUTERConcurrency_createExclusiveArea(
        concurrency, ROUTERConcurrency_MONITORABLE_EA_LEVEL, "RS_MONITORABLE_EA");
    ROUTERMonitorableApplication application{};
    ROUTERMonitorableApplicationHostData host{};
    ROUTERMonitorableApplicationProcessData process{};
    ASSERT_TRUE(ROUTERMonitorableApplication_initialize(&application, &host, &process, concurrency, ea));
    const DDS_Duration_t period = {1, 0};
    const QELNtpTime start = {100, 0};
    ASSERT_TRUE(ROUTERMonitorableApplication_resetStatistics(&application, &period, nullptr, &start));
    // The clock is simulated, with samples at 101, 102 and 103 s after a start at 100 s, so three
    // sampling periods of 1 s pass without any waiting.
    for (int second = 1; second <= 3; ++second) {
        const QELNtpTime now = {100 + second, 0};
        ROUTERMonitorableApplication_sampleStatus(&application, &now);
    }

    QEL_Service_Monitoring_StatisticVariable variables[ROUTER_APPLICATION_CALCULATOR_COUNT] = {};
    QEL_Service_Monitoring_StatisticVariable *out[ROUTER_APPLICATION_CALCULATOR_COUNT];
    for (int i = 0; i < ROUTER_APPLICATION_CALCULATOR_COUNT; ++i) {
        // An entry that the snapshot left unfilled would keep count 0 and period 0, and so fail
        // the checks below for a count of -1 or a period of 5000.
        QEL_Service_Monitoring_StatisticMetrics_reset(&variables[i].publication_period_metrics);
        out[i] = &variables[i];
    }
    ROUTERMonitorableApplicationUptimeStats uptimes{};
    const DDS_Duration_t publication = {5, 0};
    ASSERT_TRUE(ROUTERMonitorableApplication_takeSnapshot(&application, &uptimes, out, &publication));

    const auto &cpu = variables[ROUTER_APPLICATION_PROCESS_CPU].publication_period_metrics;
    EXPECT_EQ(cpu.period_ms, 5000u);
    EXPECT_GE(cpu.count, 0); // CPU milliseconds
    EXPECT_GE(cpu.mean, 0.0f);
    // A process can exceed 100 percent by running on several cores; the bound allows for 64 fully
    // busy ones.
    EXPECT_LE(cpu.mean, 100.0f * 64);
    const auto &hostCpu = variables[ROUTER_APPLICATION_HOST_CPU].publication_period_metrics;
    EXPECT_GE(hostCpu.mean, 0.0f);
    EXPECT_LE(hostCpu.mean, 120.0f); // the idle counter may step back a little
    const auto &physical =
        variables[ROUTER_APPLICATION_PROCESS_PHYSICAL_MEMORY].publication_period_metrics;
    // Memory is a level rather than a growing total, so there is no count to publish, only the
    // mean and the extremes.
    EXPECT_EQ(physical.count, -1);
    EXPECT_GT(physical.mean, 0.0f);
    EXPECT_LE(physical.minimum, physical.mean);
    EXPECT_GE(physical.maximum, physical.mean);
    EXPECT_EQ(variables[ROUTER_APPLICATION_HOST_FREE_MEMORY].publication_period_metrics.count, -1);
    EXPECT_GT(uptimes.hostUptime, 0);
    // A process cannot have been running longer than its host.
    EXPECT_GE(uptimes.hostUptime, uptimes.processUptime);

    // Teardown runs in reverse order of creation: the application uses the exclusive area, which
    // in turn was created from the concurrency object.
    ROUTERMonitorableApplication_finalize(&application);
    ROUTERConcurrency_deleteExclusiveArea(concurrency, ea);
    ROUTERConcurrency_delete(concurrency);
}

} // namespace
