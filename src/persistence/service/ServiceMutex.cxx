/*
 * Creates one mutex for the whole process on first use and hands it out through an atomic pointer.
 * Lock and unlock each look the mutex up through PERSISTENCE_getGlobalMutex, while creation and
 * deletion run under the separate process-wide lock. The finalize may run only when nobody holds
 * or waits for the mutex, since it deletes it.
 */
#include "persistence/service/ServiceMutex.h"

#include "osapi/Sync.h"
#include "persistence/common/PersistenceLog.h"

#include <atomic>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

namespace {

/* Read without the global lock on the fast path, so the pointer itself is atomic. */
std::atomic<QELOsapiSemaphore *> g_serviceMutex{nullptr};

/* The mutex is made and deleted under the process-wide lock. */
qel::osapi::LockLog globalLock() {
    return qel::osapi::lockLog(PERSISTENCELog_path(SUBMODULE), "global lock");
}

} // namespace

extern "C" {

QELOsapiSemaphore *PERSISTENCE_getGlobalMutex(void) {
    QELOsapiSemaphore *mutex = g_serviceMutex.load(std::memory_order_acquire);
    if (mutex != nullptr) {
        return mutex;
    }
    qel::osapi::ScopedGlobalLock lock({}, globalLock());
    if (!lock.held()) {
        return nullptr;
    }
    // Looked at again under the lock: another thread may have made the mutex between the first
    // load and the lock, and a second one would split the callers over two locks.
    mutex = g_serviceMutex.load(std::memory_order_acquire);
    if (mutex == nullptr) {
        mutex = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_MUTEX);
        // The pointer stays null on failure, so a later call tries again.
        if (mutex == nullptr) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "service mutex");
        } else {
            g_serviceMutex.store(mutex, std::memory_order_release);
        }
    }
    return mutex;
}

int PERSISTENCE_globalLock(void) {
    QELOsapiSemaphore *mutex = PERSISTENCE_getGlobalMutex();
    if (mutex == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "getting service mutex");
        return 0;
    }
    if (QELOsapiSemaphore_take(mutex, nullptr) != QEL_OSAPI_SEMAPHORE_STATUS_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "taking service mutex");
        return 0;
    }
    return 1;
}

int PERSISTENCE_globalUnlock(void) {
    QELOsapiSemaphore *mutex = PERSISTENCE_getGlobalMutex();
    if (mutex == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "getting service mutex");
        return 0;
    }
    if (QELOsapiSemaphore_give(mutex) != QEL_OSAPI_SEMAPHORE_STATUS_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "giving service mutex");
        return 0;
    }
    return 1;
}

int PERSISTENCE_initializeGlobals(void) {
    return PERSISTENCE_getGlobalMutex() != nullptr ? 1 : 0;
}

void PERSISTENCE_finalizeGlobals(void) {
    qel::osapi::ScopedGlobalLock lock({}, globalLock());
    if (!lock.held()) {
        return;
    }
    // Emptied before the deletion, so that a new caller makes a fresh mutex instead of getting the
    // one going away.
    QELOsapiSemaphore *mutex = g_serviceMutex.exchange(nullptr, std::memory_order_acq_rel);
    if (mutex != nullptr) {
        QELOsapiSemaphore_delete(mutex);
    }
}

} // extern "C"
