#include "router/common/Concurrency.h"

#include "osapi/Heap.h"
#include "osapi/Sync.h"
#include "osapi/Thread.h"
#include "router/log/RouterLog.h"

#include <cstdio>
#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_INFRASTRUCTURE

extern "C" {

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

ROUTERConcurrency *ROUTERConcurrency_new(void) {
    ROUTERConcurrency *self = nullptr;
    int ok = 0;

    if (!QELOsapi_global_lock()) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "take global lock");
        return nullptr;
    }
    self =
        static_cast<ROUTERConcurrency *>(QELOsapiHeap_allocateStructure(sizeof(ROUTERConcurrency)));
    if (self == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                            static_cast<int>(sizeof(ROUTERConcurrency)));
        goto done;
    }
    self->_workerFactory = REDAWorkerFactory_new(2);
    if (self->_workerFactory == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "REDAWorkerFactory");
        goto done;
    }
    self->_workerPerThread = REDAWorkerPerThread_new(self->_workerFactory);
    if (self->_workerPerThread == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "REDAWorkerPerThread");
        goto done;
    }
    ok = 1;

done:
    if (!QELOsapi_global_unlock()) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "give global lock");
    }
    if (!ok && self != nullptr) {
        ROUTERConcurrency_delete(self);
        self = nullptr;
    }
    return self;
}

void ROUTERConcurrency_delete(ROUTERConcurrency *instance) {
    ROUTERLog_preconditionNull(SUBMODULE, instance, return );
    if (!QELOsapi_global_lock()) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "take global lock");
        return;
    }
    if (instance->_workerPerThread != nullptr) {
        REDAWorkerPerThread_delete(instance->_workerPerThread);
    }
    if (instance->_workerFactory != nullptr) {
        REDAWorkerFactory_delete(instance->_workerFactory);
    }
    QELOsapiHeap_free(instance);
    if (!QELOsapi_global_unlock()) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "give global lock");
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
    ROUTERLog_precondition(SUBMODULE, strlen(workerBaseName) == 0, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, self->_workerPerThread, return nullptr);

    char name[ROUTER_CONCURRENCY_WORKER_NAME_MAX] = {0};
    /* A name that is cut keeps its first 63 characters: still a usable worker name. */
    if (std::snprintf(name, sizeof(name), "%s_%#llx", workerBaseName,
                      static_cast<unsigned long long>(QELOsapiThread_getCurrentThreadID())) < 0) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "generate worker name");
        return nullptr;
    }
    return REDAWorkerPerThread_createWorker(self->_workerPerThread, name);
}

void ROUTERConcurrency_deleteWorker(ROUTERConcurrency *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, self->_workerPerThread, return );
    REDAWorkerPerThread_deleteWorker(self->_workerPerThread);
}

REDAExclusiveArea *ROUTERConcurrency_createExclusiveArea(ROUTERConcurrency *self, int level,
                                                         const char *name) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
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
    if (!REDAWorkerFactory_destroyExclusiveArea(self->_workerFactory, ea)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s,
                            REDAExclusiveArea_getName(ea));
    }
}

static int enterOrLeave(ROUTERConcurrency *self, REDAExclusiveArea *ea, bool enter) {
    REDAWorker *worker = ROUTERConcurrency_getWorker(self);
    if (worker == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "worker");
        return 0;
    }
    if (ROUTERLog_isEnabled(SUBMODULE, QEL_LOG_BIT_CONTENT)) {
        QELLog_printMessage(
            ROUTER_LOG_MODULE_ID, SUBMODULE, QEL_LOG_BIT_CONTENT, __FILE__, __LINE__, __func__,
            enter ? &ROUTER_LOG_CONCURRENCY_ENTER_EA_sd : &ROUTER_LOG_CONCURRENCY_LEAVE_EA_sd,
            REDAWorker_getName(worker), REDAExclusiveArea_getLevel(ea));
    }
    if (enter ? !REDAWorker_enterExclusiveArea(worker, ea)
              : !REDAWorker_leaveExclusiveArea(worker, ea)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            enter ? "REDAWorker_enterExclusiveArea"
                                  : "REDAWorker_leaveExclusiveArea");
        return 0;
    }
    return 1;
}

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

    self->_ea = ea;
    REDAWorker *worker = ROUTERConcurrency_getWorker(concurrency);
    if (worker == nullptr || !REDAWorker_enterExclusiveArea(worker, ea)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "REDAWorker_enterExclusiveArea");
        return 0;
    }
    self->_isInEA = 1;
    return 1;
}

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
    self->_isInEA = 0;
    return 1;
}

} // extern "C"

ROUTERAreaGuard::ROUTERAreaGuard(ROUTERConcurrency *concurrency, REDAExclusiveArea *ea,
                                 const char *description, unsigned int submodule)
    : ROUTERAreaGuard(concurrency, ea, submodule, {QEL_LOG_FAILED_TO_LOCK_TEMPLATE, description},
                      {QEL_LOG_FAILED_TO_UNLOCK_TEMPLATE, description}) {}

ROUTERAreaGuard::ROUTERAreaGuard(ROUTERConcurrency *concurrency, REDAExclusiveArea *ea,
                                 unsigned int submodule, Failure onEnter, Failure onLeave)
    : concurrency_(concurrency), ea_(ea), submodule_(submodule), onLeave_(onLeave) {
    if (concurrency_ != nullptr && ea_ != nullptr && enterOrLeave(concurrency_, ea_, true)) {
        held_ = true;
    } else {
        ROUTERLog_exception(submodule_, onEnter.message, onEnter.text);
    }
}

bool ROUTERAreaGuard::leave() {
    if (!held_) {
        return true;
    }
    held_ = false;
    if (!enterOrLeave(concurrency_, ea_, false)) {
        ROUTERLog_exception(submodule_, onLeave_.message, onLeave_.text);
        return false;
    }
    return true;
}
