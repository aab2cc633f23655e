/* Host and process identity. */
#ifndef osapi_Host_h
#define osapi_Host_h

#include "osapi/Time.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_OSAPI_HOST_NAME_MAX 256

/* The host name into `out` (capacity bytes); 0 when it cannot be read or does not fit. */
int QELOsapiHost_getHostName(char *out, int capacity);
/* A numeric id of the host, stable across processes (from the machine id, else the name). */
uint32_t QELOsapiHost_getId(void);
uint64_t QELOsapiProcess_getId(void);
/* 1 when a process of this id runs on this host (this process included), 0 when none does. A
 * process that may not be signalled runs. */
int QELOsapiProcess_isRunning(uint64_t processId);
/* The CPU time the process has used so far, in user and kernel mode; 0 on failure. */
int QELOsapiProcess_getCpuTimes(QELNtpTime *userTime, QELNtpTime *kernelTime);
/* The process's resident (physical) and virtual (total) memory in bytes; 0 on failure. */
int QELOsapiProcess_getMemoryUsage(uint64_t *physicalBytes, uint64_t *totalBytes);
/* The user's name; 0 when unknown. */
int QELOsapiHost_getUserName(char *out, int capacity);
/* The platform's name, e.g. "x64Linux". */
const char *QELOsapiHost_getTargetName(void);

#ifdef __cplusplus
}
#endif

#endif /* osapi_Host_h */
