#include "persistence/service/ServiceEventThread.h"

#include "dds/DomainParticipantFactory.h"
#include "osapi/Heap.h"
#include "osapi/Sync.h"
#include "persistence/common/Holders.h"
#include "persistence/common/PersistenceLog.h"

#include <cstring>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_EVENT

namespace {

constexpr int kStopWaitSeconds = 10;

void onStopGenerator(void *param, REDAWorker *) {
    auto *self = static_cast<PERSISTENCEServiceEventThread *>(param);
    if (QELOsapiSemaphore_give(self->_binSem) != QEL_OSAPI_SEMAPHORE_STATUS_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_SEMAPHORE_GIVE_FAILURE);
    }
}

} // namespace

extern "C" {

int PERSISTENCEServiceEventThread_initialize(PERSISTENCEServiceEventThread *self,
                                             const char *threadName) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, threadName, return 0);
    if (self->_init == PERSISTENCE_INIT_MARK) {
        return 1;
    }
    std::memset(self, 0, sizeof(*self));
    self->_init = PERSISTENCE_INIT_MARK;
    /* Finalize takes apart whatever the steps made. */
    PERSISTENCEUnwind halfBuilt([self] { PERSISTENCEServiceEventThread_finalize(self); });
    self->_workerFactory = DDS_DomainParticipantFactory_get_worker_factoryI(
        DDS_DomainParticipantFactory_get_instance());
    if (self->_workerFactory == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "worker factory");
        return 0;
    }
    self->_monotonicClock = QELMonotonicClockUtility_isSupported();
    self->_clock = self->_monotonicClock ? QELMonotonicClock_new() : QELSystemClock_new();
    if (self->_clock == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "clock");
        return 0;
    }
    self->_timer = QELEventSmartTimer_new();
    if (self->_timer == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "timer");
        return 0;
    }
    self->_binSem = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_BINARY);
    if (self->_binSem == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "binary semaphore");
        return 0;
    }
    self->_generatorListener.onStarted = nullptr;
    self->_generatorListener.onStopped = onStopGenerator;
    self->_generatorListener.param = self;
    self->_generator = QELEventActiveGenerator_new(threadName, self->_workerFactory, self->_clock,
                                                   self->_timer, &self->_generatorListener);
    if (self->_generator == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "event generator");
        return 0;
    }
    halfBuilt.keep();
    return 1;
}

int PERSISTENCEServiceEventThread_finalize(PERSISTENCEServiceEventThread *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    if (self->_init != PERSISTENCE_INIT_MARK) {
        return 1;
    }
    if (self->_generator != nullptr) {
        if (!QELEventActiveGenerator_shutdown(self->_generator)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DESTROY_TEMPLATE,
                                     "event generator");
            return 0;
        }
        const QELNtpTime timeout = {kStopWaitSeconds, 0};
        if (QELOsapiSemaphore_take(self->_binSem, &timeout) != QEL_OSAPI_SEMAPHORE_STATUS_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_SEMAPHORE_TAKE_FAILURE);
            return 0;
        }
        if (!QELEventActiveGenerator_delete(self->_generator)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                     "event generator");
            return 0;
        }
        self->_generator = nullptr;
    }
    self->_init = PERSISTENCE_FINALIZED_MARK;
    if (self->_clock != nullptr) {
        if (self->_monotonicClock) {
            QELMonotonicClock_delete(self->_clock);
        } else {
            QELSystemClock_delete(self->_clock);
        }
        self->_clock = nullptr;
    }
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

PERSISTENCEServiceEventThread *PERSISTENCEServiceEventThread_new(const char *threadName) {
    PERSISTENCEServiceEventThread *self = nullptr;
    if (QELOsapiHeap_allocateStructT(&self, PERSISTENCEServiceEventThread) == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                                 static_cast<int>(sizeof(PERSISTENCEServiceEventThread)));
        return nullptr;
    }
    if (!PERSISTENCEServiceEventThread_initialize(self, threadName)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "service event thread");
        QELOsapiHeap_free(self);
        return nullptr;
    }
    return self;
}

int PERSISTENCEServiceEventThread_delete(PERSISTENCEServiceEventThread *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    if (!PERSISTENCEServiceEventThread_finalize(self)) {
        return 0;
    }
    QELOsapiHeap_free(self);
    return 1;
}

int PERSISTENCEServiceEventThread_postEvent(
    PERSISTENCEServiceEventThread *self, const QELNtpTime *deltaTime,
    QELEventGeneratorListener *eventListener,
    const QELEventGeneratorListenerStorage *eventListenerStorage, int bytesToCompare,
    const struct QELEventActivityContext *activityContext) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, deltaTime, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, eventListener, return 0);
    PERSISTENCELog_precondition(SUBMODULE, self->_init != PERSISTENCE_INIT_MARK, return 0);

    QELNtpTime now = QEL_NTP_TIME_ZERO;
    if (!self->_clock->getTime(self->_clock, &now)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "getTime");
        return 0;
    }
    QELNtpTime eventTime;
    QELNtpTime_add(&eventTime, &now, deltaTime);
    const QELNtpTime snooze = QEL_NTP_TIME_ZERO;
    if (!QELEventActiveGenerator_postEventInContext(self->_generator, &eventTime, &snooze,
                                                    eventListener, eventListenerStorage,
                                                    bytesToCompare, nullptr, activityContext)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "event");
        return 0;
    }
    return 1;
}

} // extern "C"
