#include "router/common/ServiceEventThread.h"

#include "dds/DomainParticipantFactory.h"
#include "osapi/Heap.h"
#include "osapi/Sync.h"
#include "router/common/ObjectLifeCycle.h"
#include "router/log/RouterLog.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_INFRASTRUCTURE

namespace {

constexpr int64_t kInfiniteSecondsAbove = 4294967294LL; /* 0xFFFFFFFE */
constexpr int64_t kSecondsLimit = 4294967295LL;

void onStartGenerator(void *param, REDAWorker *) {
    auto *self = static_cast<ROUTERServiceEventThread *>(param);
    if (ROUTERConcurrency_createWorker(self->_concurrency, self->_threadName) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "worker");
    }
}

void onStopGenerator(void *param, REDAWorker *) {
    auto *self = static_cast<ROUTERServiceEventThread *>(param);
    ROUTERConcurrency_deleteWorker(self->_concurrency);
    if (QELOsapiSemaphore_give(self->_binSem) != QEL_OSAPI_SEMAPHORE_STATUS_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_SEMAPHORE_GIVE_FAILURE);
    }
}

} // namespace

extern "C" {

void ROUTERServiceEventThread_addTime(QELNtpTime *out, const QELNtpTime *now,
                                      const QELNtpTime *delta) {
    if (delta->sec > kInfiniteSecondsAbove) {
        *out = *delta;
        return;
    }
    if (now->sec > kInfiniteSecondsAbove) {
        *out = {kSecondsLimit, 0xFFFFFFFFu};
        return;
    }
    int64_t sec = now->sec + delta->sec;
    sec = sec > kSecondsLimit ? kSecondsLimit : (sec < -kSecondsLimit ? -kSecondsLimit : sec);
    const uint64_t frac = static_cast<uint64_t>(now->frac) + delta->frac;
    out->frac = static_cast<uint32_t>(frac);
    if (frac > 0xFFFFFFFFu) {
        if (sec > kInfiniteSecondsAbove) {
            out->frac = 0xFFFFFFFFu;
        } else {
            ++sec;
        }
    }
    out->sec = sec;
}

int ROUTERServiceEventThread_initialize(ROUTERServiceEventThread *self,
                                        ROUTERConcurrency *concurrency, QELClock *clock,
                                        int storageBytesToCompare, const char *threadName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, concurrency, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, threadName, return 0);

    if (self->_init == ROUTER_SERVICE_EVENT_THREAD_INITIALIZED) {
        return 1;
    }
    std::memset(self, 0, sizeof(*self));
    self->_init = ROUTER_SERVICE_EVENT_THREAD_INITIALIZED;

    self->_threadName = DDS_String_dup(threadName);
    if (self->_threadName == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                            static_cast<int>(std::strlen(threadName)));
        goto done;
    }
    self->_concurrency = concurrency;
    self->_workerFactory = DDS_DomainParticipantFactory_get_worker_factoryI(
        DDS_DomainParticipantFactory_get_instance());
    if (self->_workerFactory == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "worker factory");
        goto done;
    }
    self->_clock = clock;
    if (self->_clock == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "clock");
        goto done;
    }
    self->_timer = QELEventSmartTimer_new();
    if (self->_timer == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "timer");
        goto done;
    }
    self->_binSem = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_BINARY);
    if (self->_binSem == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "binary semaphore");
        goto done;
    }
    self->_generatorListener.onStarted = onStartGenerator;
    self->_generatorListener.onStopped = onStopGenerator;
    self->_generatorListener.param = self;
    self->_storageBytesToCompare = storageBytesToCompare;

    self->_generator =
        QELEventActiveGenerator_new(self->_threadName, self->_workerFactory, self->_clock,
                                    self->_timer, &self->_generatorListener);
    if (self->_generator == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "event generator");
        goto done;
    }
    return 1;

done:
    ROUTERServiceEventThread_finalize(self);
    return 0;
}

int ROUTERServiceEventThread_finalize(ROUTERServiceEventThread *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (self->_init != ROUTER_SERVICE_EVENT_THREAD_INITIALIZED) {
        return 1;
    }
    if (self->_generator != nullptr) {
        /* Only the give of the stopping thread may count. */
        const QELNtpTime noWait = QEL_NTP_TIME_ZERO;
        QELOsapiSemaphore_take(self->_binSem, &noWait);
        if (!QELEventActiveGenerator_shutdown(self->_generator)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                                "shutdown active event generator");
            return 0;
        }
        if (QELOsapiSemaphore_take(self->_binSem, nullptr) != QEL_OSAPI_SEMAPHORE_STATUS_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_LOCK_TEMPLATE, "binary semaphore");
            return 0;
        }
        if (!QELEventActiveGenerator_delete(self->_generator)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                "active event generator");
            return 0;
        }
        self->_generator = nullptr;
    }
    self->_init = ROUTER_SERVICE_EVENT_THREAD_FINALIZED;
    self->_workerFactory = nullptr;
    DDS_String_free(self->_threadName);
    self->_threadName = nullptr;
    if (self->_timer != nullptr) {
        QELEventSmartTimer_delete(self->_timer);
        self->_timer = nullptr;
    }
    if (self->_binSem != nullptr) {
        QELOsapiSemaphore_delete(self->_binSem);
        self->_binSem = nullptr;
    }
    return 1;
}

ROUTERServiceEventThread *ROUTERServiceEventThread_new(ROUTERConcurrency *concurrency,
                                                       QELClock *clock, int storageBytesToCompare,
                                                       const char *threadName) {
    return qel::router::newObject(SUBMODULE, "service event thread",
                                  ROUTERServiceEventThread_initialize, concurrency, clock,
                                  storageBytesToCompare, threadName);
}

int ROUTERServiceEventThread_delete(ROUTERServiceEventThread *self) {
    return qel::router::deleteObject(SUBMODULE, self, ROUTERServiceEventThread_finalize);
}

int ROUTERServiceEventThread_postEvent(
    ROUTERServiceEventThread *self, const QELNtpTime *deltaTime,
    QELEventGeneratorListener *eventListener,
    const QELEventGeneratorListenerStorage *eventListenerStorage) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, deltaTime, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, eventListener, return 0);
    ROUTERLog_precondition(SUBMODULE, self->_init != ROUTER_SERVICE_EVENT_THREAD_INITIALIZED,
                           return 0);

    QELNtpTime now = QEL_NTP_TIME_ZERO;
    if (!self->_clock->getTime(self->_clock, &now)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "getTime");
        return 0;
    }
    QELNtpTime firingTime;
    ROUTERServiceEventThread_addTime(&firingTime, &now, deltaTime);
    const QELNtpTime snooze = QEL_NTP_TIME_ZERO;
    if (!QELEventActiveGenerator_postEvent(self->_generator, &firingTime, &snooze, eventListener,
                                           eventListenerStorage, self->_storageBytesToCompare,
                                           nullptr)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "event");
        return 0;
    }
    return 1;
}

int ROUTERServiceEventThread_postImmediateEvent(
    ROUTERServiceEventThread *self, QELEventGeneratorListener *eventListener,
    const QELEventGeneratorListenerStorage *eventListenerStorage) {
    const QELNtpTime zero = QEL_NTP_TIME_ZERO;
    return ROUTERServiceEventThread_postEvent(self, &zero, eventListener, eventListenerStorage);
}

} // extern "C"
