/*
 * Keeps the workers and leveled exclusive areas that the engine's threads lock with. A
 * ROUTERConcurrency owns a worker factory, which makes the areas, and a per-thread registry built
 * on that factory, which yields the worker of the calling thread. To enter or leave an area, the
 * code looks up that worker and has it do the step, so both steps belong on the same thread.
 * ROUTERAreaLock and the plain enter and leave functions share enterOrLeave; the
 * ROUTERExclusiveAreaGuard functions call the worker themselves and keep a flag that tells whether
 * the area is held.
 */
#include "router/common/Concurrency.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "osapi/Heap.h"
#include "osapi/ScopedLock.hpp"
#include "osapi/Sync.h"
#include "osapi/Thread.h"
#include "router/log/RouterLog.h"

#include <cstdio>
#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_INFRASTRUCTURE

namespace {

/* Worker factories are made and deleted under the process-wide lock. */
const qel::osapi::LockLog kGlobalLockLog = {ROUTERLog_path(SUBMODULE),
                                            {&QEL_LOG_ANY_FAILURE_s, "take global lock"},
                                            {&QEL_LOG_ANY_FAILURE_s, "give global lock"}};

// Deletes in reverse order of creation, because the per-thread registry was built from the
// factory. The null tests let it clean up a half-initialized record. It leaves both pointers set,
// so it must run just once for a record.
void finalizeConcurrency(ROUTERConcurrency *self) {
    if (self->_workerPerThread != nullptr) {
        REDAWorkerPerThread_delete(self->_workerPerThread);
    }
    if (self->_workerFactory != nullptr) {
        REDAWorkerFactory_delete(self->_workerFactory);
    }
}

// Needs a zeroed record: when the factory cannot be made, finalizeConcurrency still reads
// _workerPerThread and must find it null.
int initializeConcurrency(ROUTERConcurrency *self) {
    self->_workerFactory = REDAWorkerFactory_new(2);
    if (self->_workerFactory == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "REDAWorkerFactory");
        finalizeConcurrency(self);
        return 0;
    }
    self->_workerPerThread = REDAWorkerPerThread_new(self->_workerFactory);
    if (self->_workerPerThread == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "REDAWorkerPerThread");
        finalizeConcurrency(self);
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

// A const in C++ is private to its source file unless it was declared extern before, so these
// definitions are visible elsewhere only because the header is included above. The numbers set the
// allowed nesting: a thread in area 12 may go on to enter 13, not the reverse. The header repeats
// each value in a comment, to be changed along with it.
const int ROUTERConcurrency_SERVICE_EA_LEVEL = 10;
const int ROUTERConcurrency_ADMINISTRATION_WSR_EA_LEVEL = 11;
const int ROUTERConcurrency_MONITORING_EA_LEVEL = 12;
const int ROUTERConcurrency_MONITORABLE_EA_LEVEL = 13;
const int ROUTERConcurrency_DISCOVERY_EA_LEVEL = 14;
const int ROUTERConcurrency_CONNECTION_EA_LEVEL = 20;
const int ROUTERConcurrency_SESSION_WSR_EA_LEVEL = 30;
const int ROUTERConcurrency_DDS_CONNECTION_INPUT_STREAM_EA_LEVEL = 130;
const int ROUTERConcurrency_DDS_CONNECTION_OUTPUT_STREAM_EA_LEVEL = 131;
const int ROUTERConcurrency_DDS_FILTER_EVENT_TRACKER_EA_LEVEL = 132;
const int ROUTERConcurrency_DDS_ADAPTER_EA_LEVEL = 133;

// The global lock stays held until the return, so it covers both the allocation and
// initializeConcurrency. Null means that the lock or the creation failed.
ROUTERConcurrency *ROUTERConcurrency_new(void) {
    qel::osapi::ScopedGlobalLock lock({}, kGlobalLockLog);
    if (!lock.held()) {
        return nullptr;
    }
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), nullptr, initializeConcurrency);
}

void ROUTERConcurrency_delete(ROUTERConcurrency *instance) {
    ROUTERLog_preconditionNull(SUBMODULE, instance, return );
    qel::osapi::ScopedGlobalLock lock({}, kGlobalLockLog);
    // Without the lock nothing is deleted, and the instance stays as it was.
    if (lock.held()) {
        qel::osapi::deleteObject(ROUTERLog_path(SUBMODULE), instance, finalizeConcurrency);
    }
}

REDAWorker *ROUTERConcurrency_getWorker(ROUTERConcurrency *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, self->_workerPerThread, return nullptr);
    return REDAWorkerPerThread_getWorker(self->_workerPerThread);
}

REDAWorker *ROUTERConcurrency_createWorker(ROUTERConcurrency *self, const char *workerBaseName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, workerBaseName, return nullptr);
    // The macro takes the condition that is refused, not the one required: an empty base name
    // returns null here.
    ROUTERLog_precondition(SUBMODULE, strlen(workerBaseName) == 0, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, self->_workerPerThread, return nullptr);

    // A base name "Session" on thread 0x1f40 gives "Session_0x1f40". snprintf returns a negative
    // value only on an error, so a name that is too long passes the test below.
    char name[ROUTER_CONCURRENCY_WORKER_NAME_MAX] = {0};
    /* A name that is cut keeps its first 63 characters: still a usable worker name. */
    if (std::snprintf(name, sizeof(name), "%s_%#llx", workerBaseName,
                      static_cast<unsigned long long>(QELOsapiThread_getCurrentThreadID())) < 0) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "generate worker name");
        return nullptr;
    }
    return REDAWorkerPerThread_createWorker(self->_workerPerThread, name);
}

// Takes no worker argument: the registry works from the calling thread, so the thread that
// registered the worker has to make this call.
void ROUTERConcurrency_deleteWorker(ROUTERConcurrency *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, self->_workerPerThread, return );
    REDAWorkerPerThread_deleteWorker(self->_workerPerThread);
}

REDAExclusiveArea *ROUTERConcurrency_createExclusiveArea(ROUTERConcurrency *self, int level,
                                                         const char *name) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // Levels start at 1; zero and negative ones are refused before the factory sees them.
    ROUTERLog_precondition(SUBMODULE, level < 1, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, name, return nullptr);

    REDAExclusiveArea *ea =
        REDAWorkerFactory_createExclusiveAreaEx(self->_workerFactory, level, name);
    if (ea == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, name);
    }
    return ea;
}

void ROUTERConcurrency_deleteExclusiveArea(ROUTERConcurrency *self, REDAExclusiveArea *ea) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, ea, return );
    // There is no result to return, so a caller learns of a refused destruction only from the log.
    if (!REDAWorkerFactory_destroyExclusiveArea(self->_workerFactory, ea)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s,
                            REDAExclusiveArea_getName(ea));
    }
}

// Does not test ea itself; each caller that enters has already refused a null one.
static int enterOrLeave(ROUTERConcurrency *self, REDAExclusiveArea *ea, bool enter) {
    REDAWorker *worker = ROUTERConcurrency_getWorker(self);
    if (worker == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "worker");
        return 0;
    }
    // Tested first so that the worker's name and the area's level are fetched only when the
    // message will be logged.
    if (ROUTERLog_isEnabled(SUBMODULE, QEL_LOG_BIT_CONTENT)) {
        QELLog_printMessage(
            ROUTER_LOG_MODULE_ID, SUBMODULE, QEL_LOG_BIT_CONTENT, __FILE__, __LINE__, __func__,
            enter ? &ROUTER_LOG_CONCURRENCY_ENTER_EA_sd : &ROUTER_LOG_CONCURRENCY_LEAVE_EA_sd,
            REDAWorker_getName(worker), REDAExclusiveArea_getLevel(ea));
    }
    // Both calls return zero on failure, so the negation makes the condition true when the chosen
    // step failed.
    if (enter ? !REDAWorker_enterExclusiveArea(worker, ea)
              : !REDAWorker_leaveExclusiveArea(worker, ea)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            enter ? "REDAWorker_enterExclusiveArea"
                                  : "REDAWorker_leaveExclusiveArea");
        return 0;
    }
    return 1;
}

// Nothing here records that the area was entered: the caller must match each success with one
// leave on the same thread.
int ROUTERConcurrency_enterExclusiveArea(ROUTERConcurrency *self, REDAExclusiveArea *ea) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, ea, return 0);
    return enterOrLeave(self, ea, true);
}

int ROUTERConcurrency_leaveExclusiveArea(ROUTERConcurrency *self, REDAExclusiveArea *ea) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, ea, return 0);
    return enterOrLeave(self, ea, false);
}

int ROUTERExclusiveAreaGuard_enter(ROUTERExclusiveAreaGuard *self, REDAExclusiveArea *ea,
                                   ROUTERConcurrency *concurrency) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, ea, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, concurrency, return 0);

    // Stored before the attempt, but leave tests _isInEA before it uses this pointer, so a failed
    // enter causes no leave.
    self->_ea = ea;
    REDAWorker *worker = ROUTERConcurrency_getWorker(concurrency);
    if (worker == nullptr || !REDAWorker_enterExclusiveArea(worker, ea)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "REDAWorker_enterExclusiveArea");
        return 0;
    }
    self->_isInEA = 1;
    return 1;
}

// Returns 1 when nothing is held, so a function can call it on every way out, even after a failed
// enter. This relies on the guard having been zeroed.
int ROUTERExclusiveAreaGuard_leave(ROUTERExclusiveAreaGuard *self, ROUTERConcurrency *concurrency) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, concurrency, return 0);
    if (!self->_isInEA) {
        return 1;
    }
    REDAWorker *worker = ROUTERConcurrency_getWorker(concurrency);
    if (worker == nullptr || !REDAWorker_leaveExclusiveArea(worker, self->_ea)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "REDAWorker_leaveExclusiveArea");
        return 0;
    }
    // Cleared only after the area was really left; after a failure the flag stays set and a later
    // call tries again.
    self->_isInEA = 0;
    return 1;
}

} // extern "C"

// A missing concurrency object or area gives false without a log entry from here.
bool ROUTERAreaLock::take() const {
    return concurrency != nullptr && ea != nullptr && enterOrLeave(concurrency, ea, true);
}

// Has no null tests, since a lock that take() accepted has both pointers.
bool ROUTERAreaLock::give() const {
    return enterOrLeave(concurrency, ea, false);
}
