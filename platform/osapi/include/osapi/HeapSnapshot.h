/* Heap snapshots that host programs take periodically: a file of the process's memory figures
 * and the OS heap's live blocks (osapi/Heap.h). The services share this one loop; each logs its
 * failures through the log path of the module that runs it. */
#ifndef osapi_HeapSnapshot_h
#define osapi_HeapSnapshot_h

#include "log/Log.h"

#ifdef __cplusplus
extern "C" {
#endif

struct QELOsapiHeapSnapshotProperty {
    const char *outputDir;    /* NULL: "." */
    const char *snapshotName; /* NULL: empty */
    int periodMillis;         /* below 1: no snapshots */
};

/* "<dir>/QEL_heap_<name>_<pid>_<index>.log" into `out`; the process-wide index grows with every
 * name produced. 1, or 0 when the name does not fit (logged; the index unchanged). */
int QELOsapiHeapSnapshot_getName(char *out, int capacity,
                                 const struct QELOsapiHeapSnapshotProperty *property,
                                 const struct QELLogPath *log);

/* Writes a snapshot of the process's heap into a new file of that name; 1, or 0 when it cannot
 * be written (logged). */
int QELOsapiHeapSnapshot_take(const char *fileName, const struct QELLogPath *log);

/* Turns heap monitoring on (when there is a period), takes a snapshot at once and then every
 * period, in steps of 200 ms, until *exitFlag is non-zero or, when stopAfterSec is at least 1,
 * that many seconds of steps have passed. A snapshot that fails is logged and the loop goes on.
 * Blocks the calling thread. */
void QELOsapiHeapSnapshot_executeLoop(const struct QELOsapiHeapSnapshotProperty *property,
                                      int stopAfterSec, const volatile unsigned char *exitFlag,
                                      const struct QELLogPath *log);

#ifdef __cplusplus
}
#endif

#endif /* osapi_HeapSnapshot_h */
