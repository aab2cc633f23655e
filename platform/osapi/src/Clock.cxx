/*
 * Builds clock objects whose getTime pointer reads either the kernel's monotonic clock or its
 * real-time clock and converts the result to NTP time. Both kinds share one reader and one
 * allocator, so they differ only in the function stored in the object. The object comes from the
 * osapi heap and goes back there through its delete function.
 */
#include "osapi/Clock.h"

#include "OsapiLog.hpp"

#include "osapi/Heap.h"

#include <ctime>

namespace {

// A null now or a failed read gives 0 and leaves *now untouched. A reading of 5 s and 500000000 ns
// becomes sec 5, frac 0x80000000.
int readClock(clockid_t id, QELNtpTime *now) {
    if (now == nullptr) {
        return 0;
    }
    struct timespec ts;
    if (clock_gettime(id, &ts) != 0) {
        return 0;
    }
    QELNtpTime_packFromNanosec(now, ts.tv_sec, ts.tv_nsec);
    return 1;
}

int monotonicGetTime(QELClock *, QELNtpTime *now) {
    return readClock(CLOCK_MONOTONIC, now);
}

int systemGetTime(QELClock *, QELNtpTime *now) {
    return readClock(CLOCK_REALTIME, now);
}

QELClock *newClock(int (*getTime)(QELClock *, QELNtpTime *)) {
    QELClock *clock = static_cast<QELClock *>(QELOsapiHeap_allocateStructure(sizeof(QELClock)));
    if (clock != nullptr) {
        clock->getTime = getTime;
    }
    return clock;
}

} // namespace

extern "C" {

int QELMonotonicClockUtility_isSupported(void) try {
    struct timespec ts;
    return clock_gettime(CLOCK_MONOTONIC, &ts) == 0 ? 1 : 0;
}
QEL_OSAPI_C_BOUNDARY(0)

QELClock *QELMonotonicClock_new(void) try { return newClock(monotonicGetTime); }
QEL_OSAPI_C_BOUNDARY(nullptr)

void QELMonotonicClock_delete(QELClock *clock) try { QELOsapiHeap_free(clock); }
QEL_OSAPI_C_BOUNDARY()

QELClock *QELSystemClock_new(void) try { return newClock(systemGetTime); }
QEL_OSAPI_C_BOUNDARY(nullptr)

void QELSystemClock_delete(QELClock *clock) try { QELOsapiHeap_free(clock); }
QEL_OSAPI_C_BOUNDARY()

int QELOsapiUtility_getTime(QELNtpTime *now) try { return readClock(CLOCK_REALTIME, now); }
QEL_OSAPI_C_BOUNDARY(0)

} // extern "C"
