// The one way the engine and the persistence service hold a lock for a scope: ScopedLock takes it
// on construction and gives it back on destruction or by leave(), so every way out of the scope
// gives it back exactly once. What kind of lock it is (an OS semaphore, an exclusive area, a
// configuration mutex) is a small type with bool take() and bool give() that never logs; the
// scoped lock logs a failure of either through its LockLog, named as its owner names it.
#pragma once

#include "log/Log.h"
#include "log/Messages.h"
#include "osapi/Sync.h"

#include <utility>

namespace qel::osapi {

// Where a scoped lock logs and how it names a failed take and a failed give; a failure without a
// message is left to the caller to report in its own words.
struct LockLog {
    QELLogPath path;
    QELLogFailure onTake;
    QELLogFailure onGive;
};

// The usual naming: a lock (unlock) failure of `description` ("Service EA.", "state mutex").
inline LockLog lockLog(const QELLogPath &path, const char *description) {
    return {path,
            {&QEL_LOG_FAILED_TO_LOCK_TEMPLATE, description},
            {&QEL_LOG_FAILED_TO_UNLOCK_TEMPLATE, description}};
}

// Failures the caller reports itself.
inline LockLog callerReports(const QELLogPath &path) {
    return {path, {nullptr, nullptr}, {nullptr, nullptr}};
}

// Constructs a scoped lock that takes its lock only when take() is called.
struct DeferTake {};
inline constexpr DeferTake deferTake{};

// Constructs a scoped lock over a lock its caller already holds, one handed over by handOver().
struct AdoptHeld {};
inline constexpr AdoptHeld adoptHeld{};

// A caller checks held() before touching what the lock guards.
template <typename Lock> class ScopedLock {
public:
    ScopedLock(Lock lock, const LockLog &log) : lock_(std::move(lock)), log_(log) { take(); }
    ScopedLock(Lock lock, const LockLog &log, DeferTake) : lock_(std::move(lock)), log_(log) {}
    ScopedLock(Lock lock, const LockLog &log, AdoptHeld)
        : lock_(std::move(lock)), log_(log), held_(true) {}
    ~ScopedLock() { leave(); }
    ScopedLock(const ScopedLock &) = delete;
    ScopedLock &operator=(const ScopedLock &) = delete;

    bool held() const { return held_; }
    // Takes the lock unless held; false (logged) when it cannot be taken.
    bool take() {
        if (!held_) {
            held_ = lock_.take();
            if (!held_ && log_.onTake.message != nullptr) {
                QELLogPath_failure(&log_.path, log_.onTake);
            }
        }
        return held_;
    }
    // Gives the lock back early; false (logged) when it was held and could not be given back.
    bool leave() {
        if (!held_) {
            return true;
        }
        held_ = false;
        if (!lock_.give()) {
            if (log_.onGive.message != nullptr) {
                QELLogPath_failure(&log_.path, log_.onGive);
            }
            return false;
        }
        return true;
    }
    // Keeps a held lock taken past this scope, for a call that returns with it held; a scoped
    // lock made with adoptHeld gives it back later.
    void handOver() { held_ = false; }

private:
    Lock lock_;
    LockLog log_;
    bool held_ = false;
};

// An OS-layer semaphore (a mutex, or a binary semaphore given once to start free), waited for
// without a time-out. NULL is no lock: an object whose creation failed before its mutex has
// nothing to guard, and taking and giving it succeed at once.
struct SemaphoreLock {
    QELOsapiSemaphore *semaphore;
    bool take() const {
        return semaphore == nullptr ||
               QELOsapiSemaphore_take(semaphore, nullptr) == QEL_OSAPI_SEMAPHORE_STATUS_OK;
    }
    bool give() const {
        return semaphore == nullptr ||
               QELOsapiSemaphore_give(semaphore) == QEL_OSAPI_SEMAPHORE_STATUS_OK;
    }
};
using ScopedSemaphore = ScopedLock<SemaphoreLock>;

// The OS layer's process-wide lock, recursive for its holder.
struct GlobalLock {
    bool take() const { return QELOsapi_global_lock() != 0; }
    bool give() const { return QELOsapi_global_unlock() != 0; }
};
using ScopedGlobalLock = ScopedLock<GlobalLock>;

} // namespace qel::osapi
