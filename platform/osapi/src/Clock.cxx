#include "osapi/Clock.h"

#include "osapi/Heap.h"

#include <ctime>

namespace {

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

int QELMonotonicClockUtility_isSupported(void) {
    struct timespec ts;
    return clock_gettime(CLOCK_MONOTONIC, &ts) == 0 ? 1 : 0;
}

QELClock *QELMonotonicClock_new(void) {
    return newClock(monotonicGetTime);
}

void QELMonotonicClock_delete(QELClock *clock) {
    QELOsapiHeap_free(clock);
}

QELClock *QELSystemClock_new(void) {
    return newClock(systemGetTime);
}

void QELSystemClock_delete(QELClock *clock) {
    QELOsapiHeap_free(clock);
}

int QELOsapiUtility_getTime(QELNtpTime *now) {
    return readClock(CLOCK_REALTIME, now);
}

} // extern "C"
