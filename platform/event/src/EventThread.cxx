/*
 * Runs an event generator on its own thread behind a C interface that starts it, posts events to
 * it and stops it. Start gathers a clock, a timer and a binary semaphore, then creates the
 * generator with callbacks that lead back to the same object. Posting turns a delay into an
 * absolute time on that clock. Stop asks for shutdown, waits for the semaphore that the ending
 * thread gives, and only then deletes the generator and the rest. Progress of a stop is kept in
 * the object, so a stop that returned 0 can be called again.
 */
#include "event/EventThread.h"

#include "EventLog.hpp"
#include "log/Messages.h"
#include "osapi/Sync.h"

namespace {

// How far a stop has come. The value moves forward only after its step succeeds, so a repeated
// stop resumes at the step that failed.
enum StopState { kRunning = 0, kShutdownAsked = 1, kThreadStopped = 2 };

void onStarted(void *param, REDAWorker *worker) {
    auto *self = static_cast<QELEventThread *>(param);
    if (self->_hooks.onStarted != nullptr) {
        self->_hooks.onStarted(self->_hooks.param, worker);
    }
}

void onStopped(void *param, REDAWorker *worker) {
    auto *self = static_cast<QELEventThread *>(param);
    if (self->_hooks.onStopped != nullptr) {
        self->_hooks.onStopped(self->_hooks.param, worker);
    }
    // Given after the user's hook, because a waiting stop may delete the generator and this
    // semaphore as soon as it wakes.
    if (QELOsapiSemaphore_give(self->_binSem) != QEL_OSAPI_SEMAPHORE_STATUS_OK) {
        QELLogPath_exception(&self->_log, QEL_LOG_SEMAPHORE_GIVE_FAILURE);
    }
}

// What start made besides the generator, released in reverse order.
void releaseResources(QELEventThread *self) {
    // Each pointer is cleared once deleted, so a second call finds nothing left to free.
    if (self->_binSem != nullptr) {
        QELOsapiSemaphore_delete(self->_binSem);
        self->_binSem = nullptr;
    }
    if (self->_timer != nullptr) {
        QELEventSmartTimer_delete(self->_timer);
        self->_timer = nullptr;
    }
    if (self->_ownClock != nullptr) {
        // The two clock kinds have different delete functions; the flag set in start picks the
        // matching one.
        if (self->_ownClockIsMonotonic) {
            QELMonotonicClock_delete(self->_ownClock);
        } else {
            QELSystemClock_delete(self->_ownClock);
        }
        self->_ownClock = nullptr;
    }
    // Only an alias of the own clock or the caller's, so it is dropped and a caller's clock is
    // never deleted here.
    self->_clock = nullptr;
}

} // namespace

extern "C" {

// Returns 1 on success and 0 on failure. The owned pointers must be null on entry, since the
// failure path frees whichever are set.
int QELEventThread_start(struct QELEventThread *self, const char *threadName,
                         const struct QELEventThreadProperty *property) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_THREAD, self, return 0);
    QELLog_preconditionNull(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_THREAD, property, return 0);
    QELLogPath_preconditionNull(&property->log, threadName, return 0);
    QELLogPath_preconditionNull(&property->log, property->failures, return 0);
    self->_log = property->log;
    // Only the pointer is kept, so the failure table must outlive this object.
    self->_failures = property->failures;
    self->_hooks = property->hooks;
    self->_stopState = kRunning;
    self->_stopWait = {QEL_EVENT_THREAD_STOP_WAIT_SEC, 0};
    const auto fail = [self] {
        releaseResources(self);
        return 0;
    };

    if (property->clock != nullptr) {
        self->_clock = property->clock;
    } else {
        self->_ownClockIsMonotonic = QELMonotonicClockUtility_isSupported();
        self->_ownClock =
            self->_ownClockIsMonotonic ? QELMonotonicClock_new() : QELSystemClock_new();
        self->_clock = self->_ownClock;
    }
    if (self->_clock == nullptr) {
        QELLogPath_exception(&self->_log, QEL_LOG_CREATION_FAILURE_s, "clock");
        return fail();
    }
    self->_timer = QELEventSmartTimer_new();
    if (self->_timer == nullptr) {
        QELLogPath_exception(&self->_log, QEL_LOG_CREATION_FAILURE_s, "timer");
        return fail();
    }
    // Must exist before the generator, whose stop callback gives it.
    self->_binSem = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_BINARY);
    if (self->_binSem == nullptr) {
        QELLogPath_failure(&self->_log, self->_failures->semaphoreCreation);
        return fail();
    }
    // The callbacks get self as their parameter, so the object must stay at its address while the
    // generator lives.
    const QELEventActiveGeneratorListener listener = {onStarted, onStopped, self};
    self->_generator = QELEventActiveGenerator_new(threadName, property->workerFactory,
                                                   self->_clock, self->_timer, &listener);
    if (self->_generator == nullptr) {
        QELLogPath_exception(&self->_log, QEL_LOG_CREATION_FAILURE_s, "event generator");
        return fail();
    }
    return 1;
}
QEL_EVENT_C_BOUNDARY(0)

int QELEventThread_stop(struct QELEventThread *self) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_THREAD, self, return 0);
    // Without a generator, as after a completed stop, only the release runs and the result is 1.
    if (self->_generator != nullptr) {
        if (self->_stopState == kRunning) {
            // Only the give of the stopping thread may count.
            const QELNtpTime noWait = QEL_NTP_TIME_ZERO;
            QELOsapiSemaphore_take(self->_binSem, &noWait);
            if (!QELEventActiveGenerator_shutdown(self->_generator)) {
                QELLogPath_failure(&self->_log, self->_failures->shutdown);
                return 0;
            }
            self->_stopState = kShutdownAsked;
        }
        if (self->_stopState == kShutdownAsked) {
            // On a timeout the state stays at kShutdownAsked, so the next call waits again without
            // a second shutdown request.
            if (QELOsapiSemaphore_take(self->_binSem, &self->_stopWait) !=
                QEL_OSAPI_SEMAPHORE_STATUS_OK) {
                QELLogPath_failure(&self->_log, self->_failures->stopWait);
                return 0;
            }
            self->_stopState = kThreadStopped;
        }
        if (!QELEventActiveGenerator_delete(self->_generator)) {
            QELLogPath_failure(&self->_log, self->_failures->generatorDeletion);
            return 0;
        }
        self->_generator = nullptr;
    }
    releaseResources(self);
    return 1;
}
QEL_EVENT_C_BOUNDARY(0)

int QELEventThread_postEvent(struct QELEventThread *self, const QELNtpTime *deltaTime,
                             struct QELEventGeneratorListener *eventListener,
                             const QELEventGeneratorListenerStorage *eventListenerStorage,
                             int bytesToCompare,
                             const struct QELEventActivityContext *activityContext) try {
    QELLog_preconditionNull(QEL_LOG_MODULE_EVENT, EVENT_SUBMODULE_THREAD, self, return 0);
    QELLogPath_preconditionNull(&self->_log, deltaTime, return 0);
    QELLogPath_preconditionNull(&self->_log, eventListener, return 0);
    QELNtpTime now = QEL_NTP_TIME_ZERO;
    // Needs a started object, as the clock is used unchecked.
    if (!self->_clock->getTime(self->_clock, &now)) {
        QELLogPath_exception(&self->_log, QEL_LOG_ANY_FAILURE_s, "getTime");
        return 0;
    }
    QELNtpTime eventTime;
    // With now at 100 s and a delay of 2 s, the event is due at 102 s.
    QELNtpTime_add(&eventTime, &now, deltaTime);
    const QELNtpTime snooze = QEL_NTP_TIME_ZERO;
    if (!QELEventActiveGenerator_postEventInContext(self->_generator, &eventTime, &snooze,
                                                    eventListener, eventListenerStorage,
                                                    bytesToCompare, nullptr, activityContext)) {
        QELLogPath_exception(&self->_log, QEL_LOG_ADD_FAILURE_s, "event");
        return 0;
    }
    return 1;
}
QEL_EVENT_C_BOUNDARY(0)

} // extern "C"
