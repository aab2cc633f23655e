/* Figures of the engine's own process: CPU time, memory and uptime. */
#ifndef router_instrumentation_Process_h
#define router_instrumentation_Process_h

#include "osapi/Clock.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERProcessMemory {
    uint64_t physical; /* kilobytes */
    uint64_t total;    /* kilobytes */
};

struct ROUTERProcessCpu {
    QELNtpTime userTime;
    QELNtpTime kernelTime;
};

struct ROUTERProcessInfo {
    QELClock *_clock; /* monotonic, created on first use */
    int64_t _bootTime; /* the process's start, in whole seconds since the host booted; -1 unread */
    uint64_t id;
    struct ROUTERProcessCpu cpu;
    struct ROUTERProcessMemory memory;
    QELNtpTime uptime; /* whole seconds */
};

/* Sets the record up for the calling process. */
void ROUTERProcessInfo_initialize(struct ROUTERProcessInfo *self);
/* Deletes the clock. */
void ROUTERProcessInfo_finalize(struct ROUTERProcessInfo *self);

/* Refresh CPU, memory and uptime (stopping at the first failure), or one of them; 1 or 0. */
int ROUTERProcess_getProcessInfo(struct ROUTERProcessInfo *self);
int ROUTERProcess_getCpuUsage(struct ROUTERProcessInfo *self);
int ROUTERProcess_getMemoryUsage(struct ROUTERProcessInfo *self);
int ROUTERProcess_getUptime(struct ROUTERProcessInfo *self);

/* The start time (clock ticks since boot) from the text of a /proc/<pid>/stat file. The command
 * name in parentheses may hold blanks and ')', so fields are counted after the last ')'. 1 or 0. */
int ROUTERProcess_parseStartTime(const char *statText, unsigned long long *startTicks);

#ifdef __cplusplus
}
#endif

#endif /* router_instrumentation_Process_h */
