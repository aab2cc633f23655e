/* Figures of the host the engine runs on: CPU time, memory, swap and uptime, name and target. */
#ifndef router_instrumentation_Host_h
#define router_instrumentation_Host_h

#include "osapi/Time.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ROUTER_HOST_NAME_LENGTH_MAX 256

struct ROUTERHostInfo {
    QELNtpTime cpuUsage;    /* busy CPU time per processor */
    QELNtpTime cpuIdleTime; /* idle CPU time per processor */
    QELNtpTime uptime;      /* whole seconds */
    int64_t freeMemory;     /* kilobytes, like the three below */
    int64_t totalMemory;
    int64_t freeSwap;
    int64_t totalSwap;
    char hostName[ROUTER_HOST_NAME_LENGTH_MAX];
    char targetName[ROUTER_HOST_NAME_LENGTH_MAX];
};

/* Refresh CPU, memory and uptime (stopping at the first failure), then name and target; or one
 * of the figures. 1 or 0. */
int ROUTERHost_getHostInfo(struct ROUTERHostInfo *self);
int ROUTERHost_getCpuUsage(struct ROUTERHostInfo *self);
int ROUTERHost_getMemoryUsage(struct ROUTERHostInfo *self);
int ROUTERHost_getUptime(struct ROUTERHostInfo *self);

/* Busy and idle time per processor from the first line of /proc/stat ("cpu" and the user, nice,
 * system, idle, iowait, irq and softirq ticks). 1 or 0. */
int ROUTERHost_parseCpuLine(const char *line, long ticksPerSecond, long processorCount,
                            QELNtpTime *busy, QELNtpTime *idle);

#ifdef __cplusplus
}
#endif

#endif /* router_instrumentation_Host_h */
