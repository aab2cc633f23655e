/*
 * Builds three kinds of semaphore (recursive mutex, binary, counting) from one count guarded by a
 * standard mutex and a condition variable. A take waits until isAvailable holds and then lets
 * acquire change the count under the same lock; a give changes the count back and wakes a waiter.
 * The process-wide lock at the end is one such mutex, made on first use and driven through the
 * same take and give.
 */
#include "osapi/Sync.h"

#include "OsapiLog.hpp"

#include "osapi/Time.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

// The mutex guards count and holder; kind is set once, before the semaphore is handed out, and
// only read afterwards.
struct QELOsapiSemaphore {
    QELOsapiSemaphoreKind kind;
    std::mutex mutex;
    std::condition_variable available;
    // Binary and counting: the remembered gives. Mutex: the holder's recursion depth.
    unsigned long count = 0;
    std::thread::id holder;
};

namespace {

// Call with the semaphore's mutex held. A mutex is also available to its present holder, which is
// what makes it recursive.
bool isAvailable(const QELOsapiSemaphore *self, std::thread::id me) {
    if (self->kind == QEL_OSAPI_SEMAPHORE_KIND_MUTEX) {
        return self->count == 0 || self->holder == me;
    }
    return self->count > 0;
}

void acquire(QELOsapiSemaphore *self, std::thread::id me) {
    if (self->kind == QEL_OSAPI_SEMAPHORE_KIND_MUTEX) {
        self->holder = me;
        ++self->count;
    } else {
        // Cannot wrap below zero: take calls this under the lock right after isAvailable saw a
        // count above 0.
        --self->count;
    }
}

} // namespace

extern "C" {

QELOsapiSemaphore *QELOsapiSemaphore_new(QELOsapiSemaphoreKind kind) try {
    // Refusing other kinds here lets the switch in give do without a default case.
    if (kind != QEL_OSAPI_SEMAPHORE_KIND_MUTEX && kind != QEL_OSAPI_SEMAPHORE_KIND_BINARY &&
        kind != QEL_OSAPI_SEMAPHORE_KIND_COUNTING) {
        return nullptr;
    }
    QELOsapiSemaphore *self = new (std::nothrow) QELOsapiSemaphore;
    if (self != nullptr) {
        self->kind = kind;
    }
    return self;
}
QEL_OSAPI_C_BOUNDARY(nullptr)

void QELOsapiSemaphore_delete(QELOsapiSemaphore *self) try { delete self; }
QEL_OSAPI_C_BOUNDARY()

QELOsapiSemaphoreStatus QELOsapiSemaphore_take(QELOsapiSemaphore *self,
                                               const QELNtpTime *timeout) try {
    if (self == nullptr) {
        return QEL_OSAPI_SEMAPHORE_STATUS_ERROR;
    }
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(self->mutex);
    if (timeout == nullptr || QELNtpTime_isInfinite(timeout)) {
        self->available.wait(lock, [&] { return isAvailable(self, me); });
    } else {
        int64_t sec = 0;
        uint32_t nanosec = 0;
        QELNtpTime_unpackToNanosec(&sec, &nanosec, timeout);
        if (sec < 0) { // a negative wait is no wait
            sec = 0;
            nanosec = 0;
        }
        // One fixed deadline on the steady clock: neither early wake-ups nor changes of the wall
        // clock lengthen the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(sec) +
                              std::chrono::nanoseconds(nanosec);
        // The condition is tested before any waiting, so a zero timeout takes a free semaphore or
        // returns at once.
        if (!self->available.wait_until(lock, deadline, [&] { return isAvailable(self, me); })) {
            return QEL_OSAPI_SEMAPHORE_STATUS_TIMEOUT;
        }
    }
    acquire(self, me);
    return QEL_OSAPI_SEMAPHORE_STATUS_OK;
}
QEL_OSAPI_C_BOUNDARY(QEL_OSAPI_SEMAPHORE_STATUS_ERROR)

QELOsapiSemaphoreStatus QELOsapiSemaphore_give(QELOsapiSemaphore *self) try {
    if (self == nullptr) {
        return QEL_OSAPI_SEMAPHORE_STATUS_ERROR;
    }
    std::unique_lock<std::mutex> lock(self->mutex);
    switch (self->kind) {
    case QEL_OSAPI_SEMAPHORE_KIND_MUTEX:
        // Only the holder may release a mutex.
        if (self->count == 0 || self->holder != std::this_thread::get_id()) {
            return QEL_OSAPI_SEMAPHORE_STATUS_ERROR;
        }
        // A mutex taken twice needs two gives: the count goes 2, 1, 0, and waiters are woken at 0.
        if (--self->count == 0) {
            self->holder = std::thread::id();
            self->available.notify_one();
        }
        break;
    case QEL_OSAPI_SEMAPHORE_KIND_BINARY:
        // Set, not incremented: two gives with no take between them let just one take through.
        self->count = 1;
        self->available.notify_one();
        break;
    case QEL_OSAPI_SEMAPHORE_KIND_COUNTING:
        // A full counter refuses the give, since one more would wrap to 0 and lose every
        // remembered give.
        if (self->count == static_cast<unsigned long>(-1)) {
            return QEL_OSAPI_SEMAPHORE_STATUS_ERROR;
        }
        ++self->count;
        self->available.notify_one();
        break;
    }
    return QEL_OSAPI_SEMAPHORE_STATUS_OK;
}
QEL_OSAPI_C_BOUNDARY(QEL_OSAPI_SEMAPHORE_STATUS_ERROR)

namespace {

QELOsapiSemaphore *globalLock() {
    // Never destroyed: threads may still use it while static objects are torn down at exit.
    static QELOsapiSemaphore *lock = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_MUTEX);
    return lock;
}

} // namespace

// Waits without limit. The holder may lock again, but each successful lock needs its own unlock by
// the same thread.
int QELOsapi_global_lock(void) try {
    return QELOsapiSemaphore_take(globalLock(), nullptr) == QEL_OSAPI_SEMAPHORE_STATUS_OK ? 1 : 0;
}
QEL_OSAPI_C_BOUNDARY(0)

int QELOsapi_global_unlock(void) try {
    return QELOsapiSemaphore_give(globalLock()) == QEL_OSAPI_SEMAPHORE_STATUS_OK ? 1 : 0;
}
QEL_OSAPI_C_BOUNDARY(0)

} // extern "C"
