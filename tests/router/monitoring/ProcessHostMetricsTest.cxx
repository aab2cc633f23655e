/*
 * Checks the CPU, memory and uptime figures collected for the router's own process and host. The
 * parsers are given fixed lines of text, while the live readings are compared with each other and
 * with what the system reports. The application monitorable is initialized, then reset to set its
 * baselines, then sampled, and its calculators are read through a snapshot. CPU time is really
 * spent but the sampling times are made up, so rates are mostly held against limits rather than
 * exact values.
 */
#include "router/instrumentation/MonitorableApplication.h"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// The fields of a stat line after the command name, field 22 (the start time) being 4711.
const std::string kFieldsAfterName =
    " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 4711 20 21 22\n";

TEST(ProcessMetrics, StartTimeIsTheTwentySecondFieldWhateverTheCommandName) {
    struct Case {
        std::string text;
        int ok;
    };
    // A command name may itself contain spaces and parentheses, so only the last closing
    // parenthesis ends it. After it comes field 3, the state letter S, which makes 4711 the
    // twentieth word and thus field 22. The short line ends at field 21, and the cut one has a
    // negative number in the place of the start time.
    const std::vector<Case> cases = {
        {"1234 (qelroutingservice)" + kFieldsAfterName, 1},
        {"1234 (my router)" + kFieldsAfterName, 1},
        {"1234 (a) b ) c  d)" + kFieldsAfterName, 1},
        {"1234 ((x y z))" + kFieldsAfterName, 1},
        {"1234 (short) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18\n", 0},
        {"1234 (cut) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 -3 20\n", 0},
        {"1234 no name at all" + kFieldsAfterName, 0},
        {"", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Set again for each case, so a parser that reports success without storing a value is
        // caught.
        unsigned long long ticks = 0;
        EXPECT_EQ(ROUTERProcess_parseStartTime(c.text.c_str(), &ticks), c.ok);
        if (c.ok) {
            EXPECT_EQ(ticks, 4711u);
        }
    }
}

TEST(ProcessMetrics, OwnProcessFigures) {
    // Enough CPU for the process's user time to have counted several clock ticks.
    for (timespec used{}; clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) == 0 &&
                          used.tv_sec * 1000 + used.tv_nsec / 1000000 < 100;) {
    }
    ROUTERProcessInfo process;
    ROUTERProcessInfo_initialize(&process);
    ASSERT_TRUE(ROUTERProcess_getProcessInfo(&process));
    EXPECT_EQ(process.id, static_cast<uint64_t>(getpid()));
    EXPECT_GE(process._bootTime, 0);
    EXPECT_GT(process.memory.physical, 0u);
    // Total memory includes the physical part, so it cannot be the smaller of the two.
    EXPECT_GE(process.memory.total, process.memory.physical);
    // Only tested for being above zero, so the unit of frac does not matter. The loop above makes
    // sure there is something to count.
    EXPECT_GT(process.cpu.userTime.sec * 1000000000LL + process.cpu.userTime.frac, 0);

    // A test process has not been up longer than its host.
    ROUTERHostInfo host;
    std::memset(&host, 0, sizeof(host));
    ASSERT_TRUE(ROUTERHost_getHostInfo(&host));
    // The two uptimes are read one after the other and compared in whole seconds, hence the second
    // of slack.
    EXPECT_LE(process.uptime.sec, host.uptime.sec + 1);
    EXPECT_GT(host.totalMemory, 0);
    EXPECT_GE(host.totalMemory, host.freeMemory);
    EXPECT_GT(std::strlen(host.hostName), 0u);
    EXPECT_STREQ(host.targetName, "x64Linux");
    ROUTERProcessInfo_finalize(&process);
}

TEST(HostMetrics, CpuLineGivesBusyAndIdleTimePerProcessor) {
    // Four processors, 100 ticks a second: busy grows by 200 ticks and idle by 200 in a second.
    QELNtpTime busy[2];
    QELNtpTime idle[2];
    ASSERT_TRUE(ROUTERHost_parseCpuLine("cpu  1000 100 300 4000 50 25 25 0 0 0\n", 100, 4,
                                        &busy[0], &idle[0]));
    ASSERT_TRUE(ROUTERHost_parseCpuLine("cpu  1100 100 400 4200 50 25 25 0 0 0\n", 100, 4,
                                        &busy[1], &idle[1]));
    // All columns but the fourth count as busy: 1000 + 100 + 300 + 50 + 25 + 25 is 1500 ticks, at
    // 100 a second 15 seconds, over four processors 3.75 seconds. The idle 4000 ticks give 10
    // seconds in the same way.
    EXPECT_EQ(QELNtpTime_toMillisec(&busy[0]), 3750);
    EXPECT_EQ(QELNtpTime_toMillisec(&idle[0]), 10000);
    // The second line has 1700 busy ticks, or 4250 ms per processor, 500 more than the first.
    EXPECT_EQ(QELNtpTime_toMillisec(&busy[1]) - QELNtpTime_toMillisec(&busy[0]), 500);
    EXPECT_EQ(QELNtpTime_toMillisec(&idle[1]) - QELNtpTime_toMillisec(&idle[0]), 500);

    // Fed as the host CPU calculator is fed, that is a rate of one half.
    ROUTERStatisticsCalculator calculator;
    const DDS_Duration_t period = {1, 0};
    // Busy and idle time together serve as the measure of elapsed time: 13750 ms for the first
    // line and 14750 for the second.
    const auto total = [&](int i) {
        return static_cast<ROUTERStatisticsUnit_t>(QELNtpTime_toMillisec(&busy[i]) +
                                                   QELNtpTime_toMillisec(&idle[i]));
    };
    // Starting from the first total makes the following update cover only the time between the two
    // lines.
    ASSERT_TRUE(ROUTERStatisticsCalculator_initialize(&calculator, &period, total(0), 1, nullptr, 0));
    // The busy time is passed as a difference, the total as an absolute reading: 500 ms of work in
    // 14750 - 13750 = 1000 ms.
    ROUTERStatisticsCalculator_update(&calculator, QELNtpTime_toMillisec(&busy[1]) -
                                                       QELNtpTime_toMillisec(&busy[0]),
                                      total(1));
    ROUTERStatistics statistics;
    ROUTERStatistics_initialize(&statistics);
    ROUTERStatisticsCalculator_takeSnapshot(&calculator, &statistics, 0);
    EXPECT_DOUBLE_EQ(statistics.periodic[0].mean, 0.5);
    ROUTERStatisticsCalculator_finalize(&calculator);

    // A line that does not begin with the processor totals is refused, not read as zeros.
    EXPECT_FALSE(ROUTERHost_parseCpuLine("intr 12 13\n", 100, 4, &busy[0], &idle[0]));
}

class MonitorableApplication : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(concurrency_ = ROUTERConcurrency_new(), nullptr);
        ea_ = ROUTERConcurrency_createExclusiveArea(
            concurrency_, ROUTERConcurrency_MONITORABLE_EA_LEVEL, "RS_MONITORABLE_EA");
        ASSERT_NE(ea_, nullptr);
        // The application is given the addresses of both data structures and fills them, so they
        // have to live as long as it does.
        ASSERT_TRUE(ROUTERMonitorableApplication_initialize(&application_, &hostData_,
                                                            &processData_, concurrency_, ea_));
    }
    void TearDown() override {
        // The application uses the area and the area belongs to the concurrency object, so they
        // are released in this order.
        ROUTERMonitorableApplication_finalize(&application_);
        ROUTERConcurrency_deleteExclusiveArea(concurrency_, ea_);
        ROUTERConcurrency_delete(concurrency_);
    }

    // Reads one calculator of the application and returns the figures by value, so a later
    // sampling does not change what a test already holds.
    ROUTERStatisticMetric snapshot(int calculator) {
        ROUTERStatistics statistics;
        ROUTERStatistics_initialize(&statistics);
        ROUTERStatisticsCalculator_takeSnapshot(&application_._calculators[calculator],
                                                &statistics, 0);
        return statistics.periodic[0];
    }

    // Spins until the process has used the given amount of user CPU time. Wall time would not do,
    // because on a busy machine the process may get less CPU than the time that passes.
    static void burnCpu(std::chrono::milliseconds cpu) {
        const auto used = [] {
            struct rusage usage;
            getrusage(RUSAGE_SELF, &usage);
            return std::chrono::seconds(usage.ru_utime.tv_sec) +
                   std::chrono::microseconds(usage.ru_utime.tv_usec);
        };
        const auto until = used() + cpu;
        // Volatile keeps the compiler from dropping the loop, whose result is never used.
        volatile unsigned long sink = 0;
        while (used() < until) {
            // A long stretch of work between two checks keeps the time in user code, which is what
            // is measured, rather than in the system call.
            for (int i = 0; i < 100000; ++i) {
                sink = sink + i;
            }
        }
    }

    ROUTERConcurrency *concurrency_ = nullptr;
    REDAExclusiveArea *ea_ = nullptr;
    ROUTERMonitorableApplication application_{};
    ROUTERMonitorableApplicationHostData hostData_{};
    ROUTERMonitorableApplicationProcessData processData_{};
};

TEST_F(MonitorableApplication, InitializationFillsTheStaticIdentity) {
    EXPECT_EQ(processData_.id, static_cast<uint64_t>(getpid()));
    ASSERT_NE(hostData_.name, nullptr);
    // Compares addresses, not text: the published name points into the application's own host
    // information and is valid only as long as that is.
    EXPECT_EQ(hostData_.name, application_._hostInfo.hostName);
    EXPECT_STREQ(hostData_.target, "x64Linux");
    EXPECT_GT(hostData_.totalMemoryKb, 0);
    // The callbacks get this pointer back as their data, so it must lead to the whole application
    // object.
    EXPECT_EQ(application_._asMonitorable.monitorableData, &application_);

    // Sampling before any reset has no calculator to feed and does no harm.
    qel::testing::LogCapture log;
    const QELNtpTime now = {100, 0};
    ROUTERMonitorableApplication_sampleStatus(&application_, &now);
    EXPECT_FALSE(log.contains("precondition")) << log.text();
}

TEST_F(MonitorableApplication, RatesCountFromTheResetNotFromTheStart) {
    // CPU spent before the reset must not show up as a burst in the first sampling.
    burnCpu(std::chrono::milliseconds(300));
    const DDS_Duration_t period = {1, 0};
    const QELNtpTime start = {1000, 0};
    // Takes the present CPU readings as the baseline and 1000 seconds as the starting time; the
    // 300 ms spent above belong to the time before.
    ASSERT_TRUE(ROUTERMonitorableApplication_resetStatistics(&application_, &period, nullptr, &start));
    const QELNtpTime later = {1001, 0};
    ROUTERMonitorableApplication_sampleStatus(&application_, &later);

    const ROUTERStatisticMetric processCpu = snapshot(ROUTER_APPLICATION_PROCESS_CPU);
    // The CPU calculators count time in milliseconds, so the step from 1000 to 1001 seconds gives
    // 1000 units.
    EXPECT_EQ(processCpu.unit, 1000u);
    // The process had already used at least 300 ms, so a calculator that counted from the process
    // start would reach this limit.
    EXPECT_LT(processCpu.sum, 300);
    EXPECT_LT(processCpu.mean, 0.3);
    // The kernel's idle counter may step back a little, hence the margin; all the processors'
    // busy time since boot would be far above it.
    const ROUTERStatisticMetric hostCpu = snapshot(ROUTER_APPLICATION_HOST_CPU);
    EXPECT_GE(hostCpu.mean, 0.0);
    EXPECT_LE(hostCpu.mean, 1.2);

    // Memory figures are levels: their rate is the level itself, without a count.
    const ROUTERStatisticMetric physical = snapshot(ROUTER_APPLICATION_PROCESS_PHYSICAL_MEMORY);
    EXPECT_EQ(physical.unit, 1u);
    EXPECT_DOUBLE_EQ(physical.mean,
                     static_cast<double>(application_._processInfo.memory.physical));
    EXPECT_GT(snapshot(ROUTER_APPLICATION_HOST_FREE_MEMORY).mean, 0.0);

    // CPU spent after the reset is measured against the time that passed.
    burnCpu(std::chrono::milliseconds(200));
    const QELNtpTime end = {1002, 0};
    ROUTERMonitorableApplication_sampleStatus(&application_, &end);
    const ROUTERStatisticMetric busy = snapshot(ROUTER_APPLICATION_PROCESS_CPU);
    // At least 200 ms were spent between the two samplings; over the 1000 ms from 1001 to 1002
    // seconds that is a rate of 0.2 or more.
    EXPECT_GE(busy.sum, 200);
    EXPECT_GE(busy.mean, 0.2);
}

TEST_F(MonitorableApplication, ResetRefusesAPeriodOfZero) {
    qel::testing::LogCapture log;
    const DDS_Duration_t period = {0, 0};
    const QELNtpTime start = {1000, 0};
    EXPECT_FALSE(ROUTERMonitorableApplication_resetStatistics(&application_, &period, nullptr, &start));
    // The process CPU calculator is the one that reports the refused period.
    EXPECT_TRUE(log.contains("ProcessCpuCalculator initialization failure")) << log.text();
    // The failed reset leaves nothing that a sampling could trip over.
    const QELNtpTime now = {1001, 0};
    ROUTERMonitorableApplication_sampleStatus(&application_, &now);
    EXPECT_FALSE(log.contains("precondition")) << log.text();
}

} // namespace
