/*
 * Samples CPU time, memory, swap and uptime of the engine's process and host, and keeps statistics
 * of them in six calculators. Initialize reads both records once, hands out the static identity
 * and fills in the callbacks; resetStatistics must then succeed before sampling feeds the
 * calculators. Each sampling reads the system without the lock, then enters the monitorables area
 * to store the uptimes and update the calculators. A snapshot copies the results inside the same
 * area and converts them after leaving it.
 */
#include "router/instrumentation/MonitorableApplication.h"

#include "ServiceCommon.h"
#include "osapi/Host.h"
#include "router/log/RouterLog.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_INSTRUMENTATION

namespace {

const char *const kCalculatorNames[ROUTER_APPLICATION_CALCULATOR_COUNT] = {
    "ProcessCpuCalculator",      "ProcessPhysicalMemoryCalculator", "ProcessTotalMemoryCalculator",
    "HostCpuCalculator",         "HostFreeMemoryCalculator",        "HostFreeSwapCalculator"};

int64_t processCpuMillisec(const ROUTERProcessInfo *process) {
    QELNtpTime cpu = QEL_NTP_TIME_ZERO;
    QELNtpTime_add(&cpu, &process->cpu.userTime, &process->cpu.kernelTime);
    return QELNtpTime_toMillisec(&cpu);
}

// Busy plus idle time serves as the unit of the host CPU calculator, which makes its rate a share:
// 250 ms busy and 750 ms idle advance the unit by 1000, a rate of 0.25.
int64_t hostTotalMillisec(const ROUTERHostInfo *host) {
    QELNtpTime total = QEL_NTP_TIME_ZERO;
    QELNtpTime_add(&total, &host->cpuUsage, &host->cpuIdleTime);
    return QELNtpTime_toMillisec(&total);
}

ROUTERStatisticsUnit_t asUnit(int64_t millisec) {
    return millisec < 0 ? 0 : static_cast<ROUTERStatisticsUnit_t>(millisec);
}

// An amount above INT64_MAX is cut to that limit, as a plain cast would turn it into a negative
// level.
ROUTERStatisticsValue_t asValue(uint64_t amount) {
    return amount > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX
                                                     : static_cast<ROUTERStatisticsValue_t>(amount);
}

int32_t toSeconds32(const QELNtpTime &time) {
    return static_cast<int32_t>(time.sec > INT32_MAX ? INT32_MAX : (time.sec < 0 ? 0 : time.sec));
}

// The precision of 255 leaves room for the terminator in the 256 characters and also bounds how
// far text is read. It has to change together with ROUTER_HOST_NAME_LENGTH_MAX, and out must have
// that much room.
void copyName(char *out, const char *text) {
    std::snprintf(out, ROUTER_HOST_NAME_LENGTH_MAX, "%.255s", text);
}

// Clears each calculator after releasing it, so that isInitialized reports 0 until the next setup.
// It also runs on calculators that were never set up and hold zeros.
void finalizeCalculators(ROUTERMonitorableApplication *self) {
    for (ROUTERStatisticsCalculator &calculator : self->_calculators) {
        ROUTERStatisticsCalculator_finalize(&calculator);
        std::memset(&calculator, 0, sizeof(calculator));
    }
}

} // namespace

extern "C" {

// Overwrites self without releasing anything, so a record in use has to be finalized first. The
// name and target pointers in hostData are read as well as written, so the caller must set them to
// a buffer or null before the call. After a failed read the clock is released and the callbacks
// stay null.
int ROUTERMonitorableApplication_initialize(ROUTERMonitorableApplication *self,
                                            ROUTERMonitorableApplicationHostData *hostData,
                                            ROUTERMonitorableApplicationProcessData *processData,
                                            ROUTERConcurrency *concurrency,
                                            REDAExclusiveArea *monitorableEA) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, hostData, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, processData, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, concurrency, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, monitorableEA, return 0);

    std::memset(self, 0, sizeof(*self));
    ROUTERProcessInfo_initialize(&self->_processInfo);
    if (!ROUTERProcess_getProcessInfo(&self->_processInfo)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "process information");
        goto done;
    }
    self->_uptimes.processUptime = toSeconds32(self->_processInfo.uptime);
    if (!ROUTERHost_getHostInfo(&self->_hostInfo)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "host information");
        goto done;
    }
    self->_uptimes.hostUptime = toSeconds32(self->_hostInfo.uptime);
    ROUTERMonitorableApplication_getIdentity(self, hostData, processData);
    self->_concurrency = concurrency;
    self->_monitorableEA = monitorableEA;
    self->_asMonitorable.sampleStatus = ROUTERMonitorableApplication_sampleStatus;
    self->_asMonitorable.publishStatus = ROUTERMonitorableApplication_publishStatus;
    // sampleStatus casts this pointer back to the application, so self must stay at this address
    // while the monitorable is in use.
    self->_asMonitorable.monitorableData = self;
    return 1;

done:
    ROUTERMonitorableApplication_finalize(self);
    return 0;
}

void ROUTERMonitorableApplication_getIdentity(
    ROUTERMonitorableApplication *self, ROUTERMonitorableApplicationHostData *hostData,
    ROUTERMonitorableApplicationProcessData *processData) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, hostData, return );
    ROUTERLog_preconditionNull(SUBMODULE, processData, return );
    processData->id = self->_processInfo.id;
    hostData->totalMemoryKb = self->_hostInfo.totalMemory;
    hostData->totalSwapKb = self->_hostInfo.totalSwap;
    hostData->id = QELOsapiHost_getId();
    if (hostData->name != nullptr) {
        copyName(hostData->name, self->_hostInfo.hostName);
    } else {
        // The text now belongs to self, which must outlive hostData, and a later sampling
        // refreshes it in place.
        hostData->name = self->_hostInfo.hostName;
    }
    if (hostData->target != nullptr) {
        copyName(hostData->target, self->_hostInfo.targetName);
    } else {
        hostData->target = self->_hostInfo.targetName;
    }
}

// Takes no lock, so sampling and snapshots must have ended before the call. The concurrency object
// and the exclusive area are borrowed and stay untouched.
void ROUTERMonitorableApplication_finalize(ROUTERMonitorableApplication *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERProcessInfo_finalize(&self->_processInfo);
    finalizeCalculators(self);
}

// Reads new CPU origins, then rebuilds the calculators inside the monitorables area. If a read or
// the entry into the area fails, the old calculators carry on unchanged. If the setup of one
// calculator fails, it and those after it stay cleared, and sampling feeds none of the six until a
// later reset succeeds. startTime has to come from the same clock as the now of sampleStatus,
// because the process CPU rate is measured from it.
int ROUTERMonitorableApplication_resetStatistics(ROUTERMonitorableApplication *self,
                                                 const DDS_Duration_t *samplingPeriod,
                                                 const int *windowSizes,
                                                 const QELNtpTime *startTime) {
    ROUTERProcessInfo process;
    ROUTERHostInfo host;
    int ok = 0;

    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, samplingPeriod, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, startTime, return 0);

    /* Fresh CPU times as the origins, read here: the sampling thread owns the stored ones. */
    ROUTERProcessInfo_initialize(&process);
    std::memset(&host, 0, sizeof(host));
    // Reading the CPU times creates no clock, so the local record needs no finalize, even on the
    // early returns.
    if (!ROUTERProcess_getCpuUsage(&process)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "process cpu info");
        return 0;
    }
    if (!ROUTERHost_getCpuUsage(&host)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "host CPU usage");
        return 0;
    }
    ROUTERAreaGuard area(self->_concurrency, self->_monitorableEA, "Monitorable EA.", SUBMODULE);
    if (!area.held()) {
        return 0;
    }
    {
        const int windowCount = windowSizes != nullptr ? ROUTER_STATISTICS_WINDOW_COUNT_MAX : 0;
        const ROUTERStatisticsUnit_t startMillisec = asUnit(QELNtpTime_toMillisec(startTime));
        const ROUTERStatisticsUnit_t hostMillisec = asUnit(hostTotalMillisec(&host));
        struct Setup {
            ROUTERStatisticsUnit_t initialUnit;
            int useAccumulatedValues;
        };
        // In enum order. The CPU calculators take running totals and start at the current unit.
        // The memory calculators take a level with a unit of 1 per sampling, so their mean is the
        // average level: 100, 200 and 300 KB give 600 / 3 = 200 KB.
        const Setup setups[ROUTER_APPLICATION_CALCULATOR_COUNT] = {
            {startMillisec, 1}, {0, 0}, {0, 0}, {hostMillisec, 1}, {0, 0}, {0, 0}};

        // Setup zeroes a calculator without freeing its rings, so the old ones have to be released
        // first.
        finalizeCalculators(self);
        self->monitoringStartTime = *startTime;
        // The calculators start from a last value of 0, so sampling passes them the CPU times less
        // these origins. Without that, the first sampling would count all the time used since the
        // start as if it fell into one interval.
        self->_processCpuOriginMs = processCpuMillisec(&process);
        self->_hostBusyOriginMs = QELNtpTime_toMillisec(&host.cpuUsage);
        for (int i = 0; i < ROUTER_APPLICATION_CALCULATOR_COUNT; ++i) {
            if (!ROUTERStatisticsCalculator_initialize(&self->_calculators[i], samplingPeriod,
                                                       setups[i].initialUnit,
                                                       setups[i].useAccumulatedValues, windowSizes,
                                                       windowCount)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, kCalculatorNames[i]);
                goto done;
            }
        }
    }
    ok = 1;

done:
    if (!area.leave()) {
        ok = 0;
    }
    return ok;
}

// If a read fails, nothing is fed. CPU totals keep growing, so the next good sampling covers the
// longer interval, while the memory calculators just get one level fewer. The stored records are
// written outside the area, so samplings of one application must not overlap.
void ROUTERMonitorableApplication_sampleStatus(void *monitorableData, const QELNtpTime *now) {
    auto *self = static_cast<ROUTERMonitorableApplication *>(monitorableData);

    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, now, return );

    /* Read the system before taking the lock. */
    if (!ROUTERProcess_getProcessInfo(&self->_processInfo)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "process info");
        return;
    }
    if (!ROUTERHost_getHostInfo(&self->_hostInfo)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "host info");
        return;
    }
    const ROUTERProcessInfo &process = self->_processInfo;
    const ROUTERHostInfo &host = self->_hostInfo;
    const ROUTERStatisticsUnit_t nowMillisec = asUnit(QELNtpTime_toMillisec(now));
    const int64_t processCpu = processCpuMillisec(&process) - self->_processCpuOriginMs;
    const int64_t hostBusy = QELNtpTime_toMillisec(&host.cpuUsage) - self->_hostBusyOriginMs;

    ROUTERAreaGuard area(self->_concurrency, self->_monitorableEA, "Monitorable EA.", SUBMODULE);
    if (!area.held()) {
        return;
    }
    self->_uptimes.processUptime = toSeconds32(process.uptime);
    self->_uptimes.hostUptime = toSeconds32(host.uptime);
    // The free swap calculator has the highest index and is set up last, so testing it covers all
    // six.
    ROUTERStatisticsCalculator *calculators = self->_calculators;
    /* A calculator whose setup failed stays out of the sampling. */
    if (ROUTERStatisticsCalculator_isInitialized(
            &calculators[ROUTER_APPLICATION_HOST_FREE_SWAP])) {
        ROUTERStatisticsCalculator_update(&calculators[ROUTER_APPLICATION_PROCESS_CPU],
                                          processCpu, nowMillisec);
        ROUTERStatisticsCalculator_update(&calculators[ROUTER_APPLICATION_PROCESS_TOTAL_MEMORY],
                                          asValue(process.memory.total), 1);
        ROUTERStatisticsCalculator_update(&calculators[ROUTER_APPLICATION_PROCESS_PHYSICAL_MEMORY],
                                          asValue(process.memory.physical), 1);
        ROUTERStatisticsCalculator_update(&calculators[ROUTER_APPLICATION_HOST_CPU], hostBusy,
                                          asUnit(hostTotalMillisec(&host)));
        ROUTERStatisticsCalculator_update(&calculators[ROUTER_APPLICATION_HOST_FREE_MEMORY],
                                          host.freeMemory, 1);
        ROUTERStatisticsCalculator_update(&calculators[ROUTER_APPLICATION_HOST_FREE_SWAP],
                                          host.freeSwap, 1);
    }
}

// Converts from local copies, so that the area is left before the conversion. The pointers are
// checked first, and the variables stay untouched whenever the result is 0.
int ROUTERMonitorableApplication_takeSnapshot(
    ROUTERMonitorableApplication *self, ROUTERMonitorableApplicationUptimeStats *uptimeStats,
    QEL_Service_Monitoring_StatisticVariable *variables[ROUTER_APPLICATION_CALCULATOR_COUNT],
    const DDS_Duration_t *snapshotPeriod) {
    ROUTERStatistics statistics[ROUTER_APPLICATION_CALCULATOR_COUNT];

    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, uptimeStats, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, variables, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, snapshotPeriod, return 0);
    for (int i = 0; i < ROUTER_APPLICATION_CALCULATOR_COUNT; ++i) {
        ROUTERLog_preconditionNull(SUBMODULE, variables[i], return 0);
        // The defaults stand in for a calculator that is not set up: a mean of 0 and a minimum of
        // FLT_MAX, which the conversion does not write out.
        ROUTERStatistics_initialize(&statistics[i]);
    }

    ROUTERAreaGuard area(self->_concurrency, self->_monitorableEA, "Monitorable EA.", SUBMODULE);
    if (!area.held()) {
        return 0;
    }
    for (int i = 0; i < ROUTER_APPLICATION_CALCULATOR_COUNT; ++i) {
        if (ROUTERStatisticsCalculator_isInitialized(&self->_calculators[i])) {
            // Slot 0 belongs to this reader: another reader of it would cut short the period seen
            // here.
            ROUTERStatisticsCalculator_takeSnapshot(&self->_calculators[i], &statistics[i], 0);
        }
    }
    *uptimeStats = self->_uptimes;
    if (!area.leave()) {
        return 0;
    }
    for (int i = 0; i < ROUTER_APPLICATION_CALCULATOR_COUNT; ++i) {
        /* CPU shares as percentages with the CPU milliseconds as count; memory levels as they
         * are, without a count. */
        const bool isCpu = i == ROUTER_APPLICATION_PROCESS_CPU || i == ROUTER_APPLICATION_HOST_CPU;
        // A CPU share of 0.25 is published as 25, with the milliseconds used as count. A sum of
        // memory levels means nothing, so isCpu also decides whether a count is given.
        const float factor = isCpu ? 100.0f : 1.0f;
        ROUTERStatistics_toIDLType(&statistics[i], variables[i], 0, factor, factor, 1, isCpu,
                                   snapshotPeriod);
    }
    return 1;
}

void ROUTERMonitorableApplication_publishStatus(void *, const QELNtpTime *) {
    /* The service's periodic sample reads the calculators; nothing to publish here. */
}

} /* extern "C" */
