/*
 * Reads CPU time, memory and uptime of the calling process into a ROUTERProcessInfo. A record has
 * to be initialized first, which marks the start time as unread, and finalized to delete the clock
 * that the first uptime read creates. The uptime is the monotonic clock's reading less the start
 * time from /proc, which is parsed once and then kept in the record.
 */
#include "router/instrumentation/Process.h"

#include "osapi/Host.h"
#include "router/log/RouterLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#define SUBMODULE ROUTER_SUBMODULE_MASK_INSTRUMENTATION

namespace {

/* The command name is at most 16 characters, so the whole line fits. */
constexpr size_t kStatTextMax = 2047;
/* The start time is field 22: 19 blanks after the one that follows the command name. */
constexpr int kStartTimeFieldAfterName = 22 - 3;

/* Reads the process's start time once, in whole seconds since the host booted. */
int readBootTime(ROUTERProcessInfo *self) {
    // The longest path has 6 + 20 + 5 characters and a terminator, 32 in all.
    char path[64];
    char text[kStatTextMax + 1];
    unsigned long long startTicks = 0;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "clock ticks per second");
        return 0;
    }
    std::snprintf(path, sizeof(path), "/proc/%llu/stat", static_cast<unsigned long long>(self->id));
    const int fd = open(path, O_RDONLY);
    if (fd < 0) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "open process stat file");
        return 0;
    }
    // One byte less than the buffer holds is asked for, so the terminator below fits even after a
    // full read.
    const ssize_t length = read(fd, text, kStatTextMax);
    close(fd);
    if (length <= 0) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "read process stat file");
        return 0;
    }
    text[length] = '\0';
    if (!ROUTERProcess_parseStartTime(text, &startTicks)) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                       "read process stat file. The file is too big.");
        return 0;
    }
    // Whole seconds, rounded down: 12345 ticks at 100 per second give 123. On the failures above
    // the field stays -1 and the next uptime read tries again.
    self->_bootTime = static_cast<int64_t>(startTicks / static_cast<unsigned long long>(ticksPerSecond));
    return 1;
}

} // namespace

extern "C" {

// Overwrites a clock the record may hold, so a used record has to be finalized first.
void ROUTERProcessInfo_initialize(ROUTERProcessInfo *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    std::memset(self, 0, sizeof(*self));
    self->_bootTime = -1;
    self->id = QELOsapiProcess_getId();
}

void ROUTERProcessInfo_finalize(ROUTERProcessInfo *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    if (self->_clock != nullptr) {
        QELMonotonicClock_delete(self->_clock);
        self->_clock = nullptr;
    }
}

// For "7 (a) b) S 1 ..." the last ')' is followed by the blank before S, which is field 3, and the
// 19th blank after that one precedes field 22. startTicks is written on success only.
int ROUTERProcess_parseStartTime(const char *statText, unsigned long long *startTicks) {
    ROUTERLog_preconditionNull(SUBMODULE, statText, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, startTicks, return 0);

    /* The blank after the name precedes field 3; each further blank the next field. */
    const char *blank = std::strrchr(statText, ')');
    if (blank == nullptr || blank[1] != ' ') {
        return 0;
    }
    ++blank;
    for (int i = 0; i < kStartTimeFieldAfterName; ++i) {
        blank = std::strchr(blank + 1, ' ');
        if (blank == nullptr) {
            return 0;
        }
    }
    // strtoull would also take blanks and a sign, and turn -1 into a huge number, so a digit has
    // to come first.
    if (blank[1] < '0' || blank[1] > '9') {
        return 0;
    }
    char *end = nullptr;
    const unsigned long long ticks = std::strtoull(blank + 1, &end, 10);
    if (*end != ' ' && *end != '\n' && *end != '\0') {
        return 0;
    }
    *startTicks = ticks;
    return 1;
}

int ROUTERProcess_getCpuUsage(ROUTERProcessInfo *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!QELOsapiProcess_getCpuTimes(&self->cpu.userTime, &self->cpu.kernelTime)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "process cpu info");
        return 0;
    }
    return 1;
}

int ROUTERProcess_getMemoryUsage(ROUTERProcessInfo *self) {
    uint64_t physical = 0;
    uint64_t total = 0;
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!QELOsapiProcess_getMemoryUsage(&physical, &total)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "process memory info");
        return 0;
    }
    // Shifting by 10 divides by 1024 and rounds down: 3000000 bytes become 2929 kilobytes.
    self->memory.physical = physical >> 10;
    self->memory.total = total >> 10;
    return 1;
}

// Clears the uptime first, so a failure leaves 0 and not an old figure. The subtraction needs a
// clock that counts from the host's boot, as the start time does.
int ROUTERProcess_getUptime(ROUTERProcessInfo *self) {
    QELNtpTime now = QEL_NTP_TIME_ZERO;
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);

    self->uptime = QEL_NTP_TIME_ZERO;
    if (self->_clock == nullptr) {
        self->_clock = QELMonotonicClock_new();
        if (self->_clock == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "system clock");
            return 0;
        }
    }
    /* Read until it has been read once: a process started in the host's first second has 0. */
    if (self->_bootTime < 0 && !readBootTime(self)) {
        return 0;
    }
    if (!self->_clock->getTime(self->_clock, &now)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "current time");
        return 0;
    }
    // With a start at 123 s and the clock at 500.7 s the uptime is 377 s. A clock not past the
    // start gives 0 rather than a negative uptime.
    self->uptime.sec = now.sec > self->_bootTime ? now.sec - self->_bootTime : 0;
    return 1;
}

// After a failure the record can mix new figures with old ones, so callers should not use it as
// one reading.
int ROUTERProcess_getProcessInfo(ROUTERProcessInfo *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!ROUTERProcess_getCpuUsage(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "CPU usage");
        return 0;
    }
    if (!ROUTERProcess_getMemoryUsage(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "memory usage");
        return 0;
    }
    if (!ROUTERProcess_getUptime(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "uptime");
        return 0;
    }
    return 1;
}

} /* extern "C" */
