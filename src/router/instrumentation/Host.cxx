/*
 * Fills a host information record with processor times, memory and swap sizes, uptime and names,
 * using Linux interfaces. ROUTERHost_getHostInfo runs the separate readers in turn, and each can
 * also be called alone. They share no state beyond the caller's record. Line parsing is split from
 * reading /proc/stat, so it can be run on any text.
 */
#include "router/instrumentation/Host.h"

#include "osapi/Host.h"
#include "router/log/RouterLog.h"

#include <cstdio>
#include <cstring>

#include <sys/sysinfo.h>
#include <unistd.h>

#define SUBMODULE ROUTER_SUBMODULE_MASK_INSTRUMENTATION

namespace {

// The fraction counts units of 1/2^32 second. 250 ticks at 100 per second give 2 s and a remainder
// of 50, so the fraction is 50 * 2^32 / 100 = 2147483648, half a second. The remainder is below
// the tick rate, so the result fits 32 bits.
void ticksToTime(QELNtpTime *out, long long ticks, long ticksPerSecond) {
    const long long seconds = ticks / ticksPerSecond;
    const long long remainder = ticks % ticksPerSecond;
    out->sec = seconds;
    out->frac = static_cast<uint32_t>((static_cast<unsigned long long>(remainder) << 32) /
                                      static_cast<unsigned long long>(ticksPerSecond));
}

// Working in double avoids overflow of amount times unit. 2048 units of 4096 bytes give 2 * 4096 =
// 8192; a part of a kilobyte is cut off.
int64_t toKilobytes(unsigned long amount, unsigned int memoryUnit) {
    return static_cast<int64_t>(static_cast<double>(amount) / 1024.0 * memoryUnit);
}

} // namespace

extern "C" {

// Gives the average time per processor. For "cpu 100 0 100 700 50 30 20" with 2 processors and 100
// ticks per second, the busy ticks are 300, so busy is 1.5 s and idle 3.5 s. Waiting for I/O
// counts as busy. On a failed parse the outputs stay untouched.
int ROUTERHost_parseCpuLine(const char *line, long ticksPerSecond, long processorCount,
                            QELNtpTime *busy, QELNtpTime *idle) {
    char label[10];
    long long user = 0, nice = 0, system = 0, idleTicks = 0, iowait = 0, irq = 0, softirq = 0;

    ROUTERLog_preconditionNull(SUBMODULE, line, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, busy, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, idle, return 0);
    ROUTERLog_precondition(SUBMODULE, ticksPerSecond <= 0 || processorCount <= 0, return 0);

    // A tab in the format matches any run of white space, so the spaces of /proc/stat are
    // accepted. The width 9 leaves room for the terminator in label, and columns after the eighth
    // are ignored.
    if (std::sscanf(line, "%9s\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld", label, &user, &nice,
                    &system, &idleTicks, &iowait, &irq, &softirq) != 8) {
        return 0;
    }
    const long long busyTicks = user + nice + system + iowait + irq + softirq;
    ticksToTime(busy, busyTicks / processorCount, ticksPerSecond);
    ticksToTime(idle, idleTicks / processorCount, ticksPerSecond);
    return 1;
}

// Only the first line is read, which sums all processors. Its counters run from boot, so the
// results are accumulated times and not a percentage.
int ROUTERHost_getCpuUsage(ROUTERHostInfo *self) {
    char line[256];
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);

    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0) {
        char text[64];
        std::snprintf(text, sizeof(text), "Clock ticks per second, sysconf returned %d",
                      static_cast<int>(ticksPerSecond));
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, text);
        return 0;
    }
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // Falls back to one processor, because the parser refuses a count of zero or less.
    if (processors <= 0) {
        processors = 1;
    }
    FILE *file = std::fopen("/proc/stat", "r");
    if (file == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "open /proc/stat");
        return 0;
    }
    const bool haveLine = std::fgets(line, sizeof(line), file) != nullptr;
    // Closed before the result is examined, so the failure path below does not leak the file.
    std::fclose(file);
    if (!haveLine || !ROUTERHost_parseCpuLine(line, ticksPerSecond, processors, &self->cpuUsage,
                                              &self->cpuIdleTime)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_PARSE_TEMPLATE, "/proc/stat");
        return 0;
    }
    return 1;
}

int ROUTERHost_getMemoryUsage(ROUTERHostInfo *self) {
    struct sysinfo info;
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (sysinfo(&info) != 0) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "sysinfo");
        return 0;
    }
    self->freeMemory = toKilobytes(info.freeram, info.mem_unit);
    self->totalMemory = toKilobytes(info.totalram, info.mem_unit);
    self->freeSwap = toKilobytes(info.freeswap, info.mem_unit);
    self->totalSwap = toKilobytes(info.totalswap, info.mem_unit);
    return 1;
}

int ROUTERHost_getUptime(ROUTERHostInfo *self) {
    struct sysinfo info;
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (sysinfo(&info) != 0) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "get time info");
        return 0;
    }
    // sysinfo reports whole seconds, hence the zero fraction.
    self->uptime.sec = info.uptime;
    self->uptime.frac = 0;
    return 1;
}

// Stops at the first reader that fails; fields filled before that keep their new values and the
// names are not written.
int ROUTERHost_getHostInfo(ROUTERHostInfo *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!ROUTERHost_getCpuUsage(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "host CPU usage");
        return 0;
    }
    if (!ROUTERHost_getMemoryUsage(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "host memory usage");
        return 0;
    }
    if (!ROUTERHost_getUptime(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "host uptime");
        return 0;
    }
    // Starts empty so that the copy below reads a terminated string even if the call writes
    // nothing.
    char name[QEL_OSAPI_HOST_NAME_MAX + 1] = "";
    QELOsapiHost_getHostName(name, sizeof(name));
    std::snprintf(self->hostName, sizeof(self->hostName), "%.255s", name);
    std::snprintf(self->targetName, sizeof(self->targetName), "%s", QELOsapiHost_getTargetName());
    return 1;
}

} /* extern "C" */
