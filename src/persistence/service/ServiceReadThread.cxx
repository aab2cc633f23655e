/* The read thread of persisted topics. */
#include "persistence/service/ServiceReadThread.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "dds/WaitSet.h"
#include "osapi/ScopedLock.hpp"
#include "osapi/Thread.h"
#include "persistence/common/Holders.h"
#include "persistence/common/PersistenceLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <vector>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

namespace {

/* How long a change of the served conditions waits for the batch in hand, and a stop for the
 * thread to end. */
constexpr int kWaitMillis = 10000;

struct Served {
    DDS_Condition *condition;
    PERSISTENCEServiceReadThread_OnData onData;
    void *param;
};

} // namespace

struct PERSISTENCEServiceReadThread {
    DDS_WaitSet *waitSet = nullptr;
    /* Wakes the thread so that it waits again on the current conditions, or ends. */
    DDS_GuardCondition *wakeUp = nullptr;
    /* Held while a batch is handled and while `served` changes: a detached condition's handler
     * is then never running. */
    std::timed_mutex mutex;
    std::vector<Served> served;
    /* Attaches and detaches waiting for the mutex: the thread lets them in before its next batch,
     * or under a stream that never pauses they could wait for ever. */
    std::atomic<int> changing{0};
    std::atomic<bool> terminate{false};
    QELOsapiThread *thread = nullptr;
};

namespace {

void letChangesIn(PERSISTENCEServiceReadThread *self) {
    while (self->changing.load(std::memory_order_acquire) > 0) {
        QELOsapiThread_sleepMillis(1);
    }
}

/* The mutex, taken for a change of the served conditions: counted as changing while it waits, so
 * that the thread lets it in before its next batch, and given up after kWaitMillis. */
struct ChangeMutex {
    PERSISTENCEServiceReadThread *self;
    bool take() const {
        self->changing.fetch_add(1, std::memory_order_acq_rel);
        const bool taken = self->mutex.try_lock_for(std::chrono::milliseconds(kWaitMillis));
        self->changing.fetch_sub(1, std::memory_order_acq_rel);
        return taken;
    }
    bool give() const {
        self->mutex.unlock();
        return true;
    }
};
using ChangeLock = qel::osapi::ScopedLock<ChangeMutex>;

qel::osapi::LockLog changeLockLog() {
    return qel::osapi::lockLog(PERSISTENCELog_path(SUBMODULE), "read mutex");
}

void handle(PERSISTENCEServiceReadThread *self, const DDS_ConditionSeq &active) {
    letChangesIn(self);
    std::lock_guard<std::timed_mutex> lock(self->mutex);
    for (DDS_Long i = 0; i < DDS_ConditionSeq_get_length(&active); ++i) {
        DDS_Condition *condition = *DDS_ConditionSeq_get_reference(&active, i);
        if (condition == DDS_GuardCondition_as_condition(self->wakeUp)) {
            DDS_GuardCondition_set_trigger_value(self->wakeUp, DDS_BOOLEAN_FALSE);
            continue;
        }
        auto at = std::find_if(self->served.begin(), self->served.end(),
                               [&](const Served &s) { return s.condition == condition; });
        if (at != self->served.end()) {
            at->onData(at->param);
        }
    }
}

/* Every handler once per idle wait, so that it follows what no condition signals (a topic's
 * synchronisation reader and its matches). */
void handleIdle(PERSISTENCEServiceReadThread *self) {
    letChangesIn(self);
    std::lock_guard<std::timed_mutex> lock(self->mutex);
    for (const Served &served : self->served) {
        served.onData(served.param);
    }
}

void *run(void *param) try {
    auto *self = static_cast<PERSISTENCEServiceReadThread *>(param);
    struct DDS_ConditionSeq active;
    DDS_ConditionSeq_initialize(&active);
    const DDS_Duration_t timeout = {1, 0};
    while (!self->terminate.load(std::memory_order_acquire)) {
        const DDS_ReturnCode_t rc = DDS_WaitSet_wait(self->waitSet, &active, &timeout);
        if (rc == DDS_RETCODE_TIMEOUT) {
            handleIdle(self);
            continue;
        }
        if (rc != DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "wait for new data");
            QELOsapiThread_sleepMillis(10);
            continue;
        }
        handle(self, active);
    }
    DDS_ConditionSeq_finalize(&active);
    return nullptr;
}
PERSISTENCE_C_BOUNDARY(nullptr)

void wakeUp(PERSISTENCEServiceReadThread *self) {
    if (DDS_GuardCondition_set_trigger_value(self->wakeUp, DDS_BOOLEAN_TRUE) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "guard condition trigger value");
    }
}

/* Frees what `PERSISTENCEServiceReadThread_new` made; the thread has ended. */
void destroy(PERSISTENCEServiceReadThread *self) {
    if (self->waitSet != nullptr && DDS_WaitSet_delete(self->waitSet) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "read waitset");
    }
    if (self->wakeUp != nullptr && DDS_GuardCondition_delete(self->wakeUp) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "guard condition");
    }
    qel::osapi::freeObject(self);
}

} // namespace

extern "C" {

PERSISTENCEServiceReadThread *PERSISTENCEServiceReadThread_new(const char *threadName) {
    PERSISTENCELog_preconditionNull(SUBMODULE, threadName, return nullptr);
    auto *self =
        qel::osapi::allocateObject<PERSISTENCEServiceReadThread>(PERSISTENCELog_path(SUBMODULE));
    if (self == nullptr) {
        return nullptr;
    }
    /* Destroy frees whatever the steps made. */
    PERSISTENCEUnwind halfBuilt([self] { destroy(self); });
    self->waitSet = DDS_WaitSet_new();
    self->wakeUp = DDS_GuardCondition_new();
    if (self->waitSet == nullptr || self->wakeUp == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "read waitset");
        return nullptr;
    }
    if (DDS_WaitSet_attach_condition(
            self->waitSet, DDS_GuardCondition_as_condition(self->wakeUp)) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ADD_TEMPLATE, "guard condition");
        return nullptr;
    }
    self->thread = QELOsapiJoinableThread_new(threadName, 0, 0, 0, run, self);
    if (self->thread == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "reception thread");
        return nullptr;
    }
    halfBuilt.keep();
    return self;
}

int PERSISTENCEServiceReadThread_delete(PERSISTENCEServiceReadThread *self) {
    if (self == nullptr) {
        return 1;
    }
    self->terminate.store(true, std::memory_order_release);
    wakeUp(self);
    if (!QELOsapiJoinableThread_stopAndDelete(self->thread, kWaitMillis)) {
        /* Still inside a batch: what it serves must not go away under it. */
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_TIMEOUT_EXPIRED_s, "stop reception thread");
        return 0;
    }
    destroy(self);
    return 1;
}

int PERSISTENCEServiceReadThread_attach(PERSISTENCEServiceReadThread *self,
                                        DDS_Condition *condition,
                                        PERSISTENCEServiceReadThread_OnData onData, void *param) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, condition, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, onData, return 0);
    ChangeLock lock({self}, changeLockLog());
    if (!lock.held()) {
        return 0;
    }
    try {
        self->served.push_back(Served{condition, onData, param});
    } catch (const std::bad_alloc &) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ADD_TEMPLATE,
                                 "reader status condition");
        return 0;
    }
    if (DDS_WaitSet_attach_condition(self->waitSet, condition) != DDS_RETCODE_OK) {
        self->served.pop_back();
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ADD_TEMPLATE,
                                 "reader status condition");
        return 0;
    }
    lock.leave();
    wakeUp(self);
    return 1;
}

int PERSISTENCEServiceReadThread_detach(PERSISTENCEServiceReadThread *self,
                                        DDS_Condition *condition) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, condition, return 0);
    ChangeLock lock({self}, changeLockLog());
    if (!lock.held()) {
        return 0;
    }
    auto at = std::find_if(self->served.begin(), self->served.end(),
                           [&](const Served &s) { return s.condition == condition; });
    if (at == self->served.end() ||
        DDS_WaitSet_detach_condition(self->waitSet, condition) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                 "reader status condition");
        return 0;
    }
    self->served.erase(at);
    return 1;
}

} // extern "C"
