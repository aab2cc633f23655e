/*
 * Runs the service's event thread on top of QELEventThread, which takes events posted with a
 * delay. Initialization fills in the record, then starts the thread with hooks that register an
 * engine worker when it starts and remove it when it stops. The _init mark ties the calls
 * together: a second initialize changes nothing, posting requires the mark, and finalize acts only
 * while it is set. The time addition is separate arithmetic that touches no thread state.
 */
#include "router/common/ServiceEventThread.h"

#include "dds/DomainParticipantFactory.h"
#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/log/RouterLog.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_INFRASTRUCTURE

namespace {

// Seconds above this value count as infinite, so 4294967295 is the first infinite one.
constexpr int64_t kInfiniteSecondsAbove = 4294967294LL; /* 0xFFFFFFFE */
// Sums are clamped to plus or minus this value; a sum that reaches the upper bound therefore reads
// as infinite when it is added to again.
constexpr int64_t kSecondsLimit = 4294967295LL;

// Filled by position, so the entries must keep the order of the fields in QELEventThreadFailures.
const QELEventThreadFailures kFailures = {
    {&QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "binary semaphore"},
    {&QEL_LOG_FAILURE_TEMPLATE, "shutdown active event generator"},
    {&QEL_LOG_FAILED_TO_LOCK_TEMPLATE, "binary semaphore"},
    {&QEL_LOG_FAILED_TO_DELETE_TEMPLATE, "active event generator"},
};

/* The generator's thread has an engine worker for as long as it runs. */
void onStartGenerator(void *param, REDAWorker *) try {
    auto *self = static_cast<ROUTERServiceEventThread *>(param);
    // The hook has no result, so a failure is logged here and cannot be handed back to the code
    // that starts the thread.
    if (ROUTERConcurrency_createWorker(self->_concurrency, self->_threadName) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "worker");
    }
}
// Supplies the catch handlers that the function try block above must have.
ROUTER_C_BOUNDARY()

void onStopGenerator(void *param, REDAWorker *) try {
    ROUTERConcurrency_deleteWorker(static_cast<ROUTERServiceEventThread *>(param)->_concurrency);
}
ROUTER_C_BOUNDARY()

} // namespace

extern "C" {

// Adds two times whose frac counts units of 1/2^32 second. For 10.5 + 2.75, the fractions
// 0x80000000 and 0xC0000000 sum to 0x140000000: the low 32 bits, 0x40000000, are kept, the carry
// lifts 12 seconds to 13, and the result is 13.25.
void ROUTERServiceEventThread_addTime(QELNtpTime *out, const QELNtpTime *now,
                                      const QELNtpTime *delta) {
    // An infinite delta is tested first and copied whole, so it wins over whatever now holds.
    if (delta->sec > kInfiniteSecondsAbove) {
        *out = *delta;
        return;
    }
    if (now->sec > kInfiniteSecondsAbove) {
        *out = {kSecondsLimit, 0xFFFFFFFFu};
        return;
    }
    int64_t sec = now->sec + delta->sec;
    // For example, 4294967290 + 10 gives 4294967300, which is cut to 4294967295.
    sec = sec > kSecondsLimit ? kSecondsLimit : (sec < -kSecondsLimit ? -kSecondsLimit : sec);
    const uint64_t frac = static_cast<uint64_t>(now->frac) + delta->frac;
    out->frac = static_cast<uint32_t>(frac);
    if (frac > 0xFFFFFFFFu) {
        // At the limit a carry would push the seconds past it, so the fraction goes to its maximum
        // instead.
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

    // Reads _init before the record is cleared, so the caller must pass zeroed memory or a record
    // used before. On a running thread the new arguments are ignored.
    if (self->_init == ROUTER_SERVICE_EVENT_THREAD_INITIALIZED) {
        return 1;
    }
    // Declared ahead of the first goto, because C++ does not allow a jump past an initialization
    // into its scope.
    QELEventThreadProperty property = {};
    std::memset(self, 0, sizeof(*self));
    // Set before any step that can fail, since finalize at done returns at once without this mark.
    self->_init = ROUTER_SERVICE_EVENT_THREAD_INITIALIZED;

    self->_threadName = DDS_String_dup(threadName);
    if (self->_threadName == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                            static_cast<int>(std::strlen(threadName)));
        goto done;
    }
    // The name and this pointer must be in place before QELEventThread_start, because the start
    // hook reads both.
    self->_concurrency = concurrency;
    self->_storageBytesToCompare = storageBytesToCompare;
    // The generator gets the worker factory of DDS, not the one in concurrency; that is why the
    // hooks register a separate engine worker.
    property.workerFactory = DDS_DomainParticipantFactory_get_worker_factoryI(
        DDS_DomainParticipantFactory_get_instance());
    if (property.workerFactory == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "worker factory");
        goto done;
    }
    /* The service's clock: the thread must not make one of its own. */
    if (clock == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "clock");
        goto done;
    }
    property.clock = clock;
    property.hooks = {onStartGenerator, onStopGenerator, self};
    property.log = ROUTERLog_path(SUBMODULE);
    property.failures = &kFailures;
    if (!QELEventThread_start(&self->_thread, self->_threadName, &property)) {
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
    // If the thread does not stop, the mark and the name are kept: the thread may still use the
    // record, and finalize can be called again.
    if (!QELEventThread_stop(&self->_thread)) {
        return 0;
    }
    self->_init = ROUTER_SERVICE_EVENT_THREAD_FINALIZED;
    DDS_String_free(self->_threadName);
    self->_threadName = nullptr;
    return 1;
}

ROUTERServiceEventThread *ROUTERServiceEventThread_new(ROUTERConcurrency *concurrency,
                                                       QELClock *clock, int storageBytesToCompare,
                                                       const char *threadName) {
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "service event thread",
                                 ROUTERServiceEventThread_initialize, concurrency, clock,
                                 storageBytesToCompare, threadName);
}

// Finalize can refuse with 0 when the thread does not stop, so callers must check the result
// before they treat the object as gone.
int ROUTERServiceEventThread_delete(ROUTERServiceEventThread *self) {
    return qel::osapi::deleteObjectIfFinalized(ROUTERLog_path(SUBMODULE), self,
                                               ROUTERServiceEventThread_finalize);
}

int ROUTERServiceEventThread_postEvent(
    ROUTERServiceEventThread *self, const QELNtpTime *deltaTime,
    QELEventGeneratorListener *eventListener,
    const QELEventGeneratorListenerStorage *eventListenerStorage) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, deltaTime, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, eventListener, return 0);
    // Refuses events before initialization and after finalize, when there is no thread to take
    // them.
    ROUTERLog_precondition(SUBMODULE, self->_init != ROUTER_SERVICE_EVENT_THREAD_INITIALIZED,
                           return 0);

    return QELEventThread_postEvent(&self->_thread, deltaTime, eventListener, eventListenerStorage,
                                    self->_storageBytesToCompare, nullptr);
}

int ROUTERServiceEventThread_postImmediateEvent(
    ROUTERServiceEventThread *self, QELEventGeneratorListener *eventListener,
    const QELEventGeneratorListenerStorage *eventListenerStorage) {
    // A zero delay sent through postEvent, so the same checks and the same comparison size apply.
    const QELNtpTime zero = QEL_NTP_TIME_ZERO;
    return ROUTERServiceEventThread_postEvent(self, &zero, eventListener, eventListenerStorage);
}

} // extern "C"
