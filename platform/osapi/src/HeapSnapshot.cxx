// Heap snapshots.
#include "osapi/HeapSnapshot.h"

#include "OsapiLog.hpp"
#include "log/Messages.h"
#include "osapi/Heap.h"
#include "osapi/Host.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <ctime>

namespace {

// One index per process, whichever service's loop takes the snapshot.
std::atomic<unsigned long long> g_index{0};

} // namespace

extern "C" {

// Builds the path from directory, snapshot name, process id and index: "/tmp", "app", process 42
// and index 0 give "/tmp/QEL_heap_app_42_0.log". A null directory means the current one, and a
// null snapshot name leaves its place empty.
int QELOsapiHeapSnapshot_getName(char *out, int capacity,
                                 const struct QELOsapiHeapSnapshotProperty *property,
                                 const struct QELLogPath *log) try {
    QELLogPath_preconditionNull(log, out, return 0);
    QELLogPath_preconditionNull(log, property, return 0);
    QELLog_precondition(log->module, log->submodule, capacity < 1, return 0);

    const unsigned long long index = g_index.load();
    const int written =
        std::snprintf(out, static_cast<size_t>(capacity), "%s/QEL_heap_%s_%llu_%llu.log",
                      property->outputDir != nullptr ? property->outputDir : ".",
                      property->snapshotName != nullptr ? property->snapshotName : "",
                      static_cast<unsigned long long>(QELOsapiProcess_getId()), index);
    // snprintf returns the length it needed without the terminator, so a result equal to capacity
    // is already cut: 768 bytes hold at most 767 characters.
    if (written < 0 || written >= capacity) {
        QELLogPath_exception(log, QEL_LOG_ANY_FAILURE_s, "heap snapshot file name too long");
        return 0;
    }
    // Advances only after the name has fitted, so a refused name uses up no index.
    ++g_index;
    return 1;
}
QEL_OSAPI_C_BOUNDARY(0)

int QELOsapiHeapSnapshot_take(const char *fileName, const struct QELLogPath *log) try {
    QELLogPath_preconditionNull(log, fileName, return 0);
    FILE *file = std::fopen(fileName, "w");
    if (file == nullptr) {
        QELLogPath_exception(log, QEL_LOG_ANY_FAILURE_ss, "open heap snapshot ", fileName);
        return 0;
    }
    // The process's memory figures, then the heap's live blocks by call site.
    uint64_t physical = 0;
    uint64_t total = 0;
    int ok =
        QELOsapiProcess_getMemoryUsage(&physical, &total) &&
        std::fprintf(file, "physical_memory_bytes=%" PRIu64 "\ntotal_memory_bytes=%" PRIu64 "\n",
                     physical, total) > 0 &&
        QELOsapiHeap_writeMonitoringSnapshot(file);
    // Buffered output may reach the disk only on closing, so a failure here turns an otherwise
    // good snapshot into a failed one. The close also runs when a step above failed, and the
    // partial file then stays on disk.
    if (std::fclose(file) != 0) {
        QELLogPath_exception(log, QEL_LOG_FAILED_TO_CLOSE_FILE_TEMPLATE, fileName);
        ok = 0;
    }
    return ok;
}
QEL_OSAPI_C_BOUNDARY(0)

void QELOsapiHeapSnapshot_executeLoop(const struct QELOsapiHeapSnapshotProperty *property,
                                      int stopAfterSec, const volatile unsigned char *exitFlag,
                                      const struct QELLogPath *log) try {
    QELLogPath_preconditionNull(log, property, return );
    QELLogPath_preconditionNull(log, exitFlag, return );
    constexpr long long kStepMillis = 200;
    const long long period = property->periodMillis;
    if (period >= 1) {
        // Periodic snapshots are what heap monitoring is for: it records from here on.
        QELOsapiHeap_enableMonitoring();
    }
    // The first pass takes a snapshot at once.
    long long sinceSnapshot = period;
    // Counts the nominal sleep steps, not a clock, so time spent writing snapshots is not
    // included.
    long long elapsed = 0;
    // A stopAfterSec below 1 means no time limit, leaving only the exit flag to end the loop. With
    // 2 the loop ends once elapsed reaches 2000, after ten steps.
    const auto timeIsOver = [&] { return stopAfterSec >= 1 && elapsed / 1000 >= stopAfterSec; };
    while (!*exitFlag && !timeIsOver()) {
        // The period is effectively rounded up to a multiple of the step: 500 ms gives a snapshot
        // every third step, 600 ms apart. With a period below 1 the loop takes no snapshots and
        // just waits for its end.
        if (period >= 1 && sinceSnapshot >= period) {
            // Reset before the attempt, so a failed snapshot is tried again after a full period
            // and not on the next step.
            sinceSnapshot = 0;
            char name[768];
            if (!QELOsapiHeapSnapshot_getName(name, sizeof(name), property, log)) {
                QELLogPath_exception(log, QEL_LOG_GET_FAILURE_s, "heap snapshot file name");
            } else if (!QELOsapiHeapSnapshot_take(name, log)) {
                QELLogPath_exception(log, QEL_LOG_ANY_FAILURE_s, "take heap snapshot");
            }
        }
        // Sleeping in short steps instead of a whole period lets the loop notice the exit flag
        // within about 200 ms.
        const struct timespec step = {0, kStepMillis * 1000 * 1000};
        nanosleep(&step, nullptr);
        sinceSnapshot += kStepMillis;
        elapsed += kStepMillis;
    }
}
QEL_OSAPI_C_BOUNDARY()

} // extern "C"
