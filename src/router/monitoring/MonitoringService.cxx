/*
 * Runs two periodic operations for each registered entity: sampling on one event thread and
 * publication on another. An entity becomes a record in a list guarded by the "RS_MONITOR_EA"
 * area, and its events carry pointers to the service, the record and the state holding the period.
 * One handler serves both threads, runs the operation and asks for the next run. A separate mutex
 * guards the periods, so the handler itself does not enter the area. The service is initialized,
 * then started, before entities are added, and they must all be removed before it can stop. It
 * also holds the monitorable of the application itself, which has its own initialization and
 * finalization.
 */
#include "router/monitoring/MonitoringService.h"

#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "osapi/ScopedLock.hpp"
#include "osapi/Sync.h"
#include "router/log/RouterLog.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_MONITORING

namespace {

/* Events compare their service and record: a new event of a record replaces its pending one. */
constexpr int kStorageBytesToCompare = 2 * sizeof(void *);
// The service and the record must stay in the first two fields, because the comparison covers two
// pointers only: 16 bytes where a pointer has 8. The state and the removal flag lie beyond them,
// so a removal event matches the ordinary pending event of the same record.
enum { kStorageService = 0, kStorageRecord = 1, kStorageState = 2, kStorageRemove = 3 };
// A marker that is only compared with the storage field and not dereferenced.
void *const kRemoveEventFlag = reinterpret_cast<void *>(1);

const char *const kLockName = "Monitoring EA.";

// With zero seconds the nanoseconds decide, so 0 s and 1 ns is accepted while 0 s and 0 ns is
// refused. A negative number of seconds is refused whatever the nanoseconds are.
bool isPositive(const DDS_Duration_t *period) {
    return period->sec > 0 || (period->sec == 0 && period->nanosec > 0);
}

void toNtpTime(QELNtpTime *out, const DDS_Duration_t *period) {
    out->sec = period->sec;
    // The fraction counts units of 1/2^32 second: 500000000 ns becomes 2147483648, which is half
    // of 2^32. The widening to 64 bits must come before the shift, or the upper bits would be
    // lost. The nanoseconds must be below one billion, since exactly one billion would give 2^32
    // and wrap to 0 in the 32-bit result.
    out->frac = static_cast<uint32_t>((static_cast<uint64_t>(period->nanosec) << 32) / 1000000000u);
}

// Identity is the pair of operations plus the data pointer, not the address of the structure. A
// caller can therefore look an entity up with a freshly filled copy, and the same data with
// another operation counts as a different entity.
bool sameMonitorable(const ROUTERMonitorable &a, const ROUTERMonitorable &b) {
    return a.sampleStatus == b.sampleStatus && a.publishStatus == b.publishStatus &&
           a.monitorableData == b.monitorableData;
}

// A linear search that returns null when nothing matches. The caller must be inside
// "RS_MONITOR_EA", and must stay there while it uses the result, because a removal frees the
// record.
ROUTERMonitorableInfo *findRecord(ROUTERMonitoringService *self,
                                  const ROUTERMonitorable *monitorable) {
    for (REDAInlineListNode *node = REDAInlineList_getFirst(&self->_monitorableList);
         node != nullptr; node = REDAInlineListNode_getNext(node)) {
        // The cast from node to record holds only while the node is the first member of the
        // record.
        auto *record = reinterpret_cast<ROUTERMonitorableInfo *>(node);
        if (sameMonitorable(record->_monitorable, *monitorable)) {
            return record;
        }
    }
    return nullptr;
}

// Held while a record's period and epoch are read or changed.
qel::osapi::ScopedSemaphore lockState(ROUTERMonitoringService *self) {
    // Taking the mutex can fail, so the caller has to test held() before it touches the period or
    // the epoch.
    return {{self->_stateMutex}, qel::osapi::lockLog(ROUTERLog_path(SUBMODULE), "state mutex")};
}

// Builds the ordinary and the removal events alike, so that both carry the same service and record
// and compare as equal. The state tells the handler which of the record's two periods to read.
QELEventGeneratorListenerStorage eventStorage(ROUTERMonitoringService *self,
                                              ROUTERMonitorableInfo *record,
                                              ROUTERMonitorableState *state, bool removal) {
    QELEventGeneratorListenerStorage storage = {};
    storage.field[kStorageService] = self;
    storage.field[kStorageRecord] = record;
    storage.field[kStorageState] = state;
    storage.field[kStorageRemove] = removal ? kRemoveEventFlag : nullptr;
    return storage;
}

/* Stops the record's events on both threads, waits until both threads are done with it, then
 * unlinks and frees it. Called inside "RS_MONITOR_EA". */
int removeRecord(ROUTERMonitoringService *self, ROUTERMonitorableInfo *record) {
    // The wait below happens inside the area. An operation that tried to enter the area meanwhile
    // would block its event thread, and the removal event behind it would not be reached. For the
    // same reason a removal must not be requested from one of the two event threads.
    int ok = 1;
    int posted = 0;
    const QELEventGeneratorListenerStorage sampling =
        eventStorage(self, record, &record->_samplingState, true);
    const QELEventGeneratorListenerStorage publication =
        eventStorage(self, record, &record->_publicationState, true);

    /* A thread whose removal event cannot be posted has been shut down, with its events. */
    if (ROUTERServiceEventThread_postImmediateEvent(&self->_samplingEventThread,
                                                    &self->_samplingListener, &sampling)) {
        ++posted;
    } else {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "post status publication event");
        ok = 0;
    }
    if (ROUTERServiceEventThread_postImmediateEvent(&self->_publicationEventThread,
                                                    &self->_publicationListener, &publication)) {
        ++posted;
    } else {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "post status publication event");
        ok = 0;
    }
    // One take for each event that was posted: two normally, one if a thread refused its event,
    // none if both did. The gives do not say which record they belong to, but removals run one at
    // a time inside the area, so they can only answer the events posted above.
    for (; posted > 0; --posted) {
        if (QELOsapiSemaphore_take(self->_removeEventSemaphore, nullptr) !=
            QEL_OSAPI_SEMAPHORE_STATUS_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_SEMAPHORE_TAKE_FAILURE);
            // The record stays linked and allocated here, because without the answer a thread may
            // still be using it.
            return 0;
        }
    }
    REDAInlineList_removeNodeEA(&self->_monitorableList, &record->_node);
    QELOsapiHeap_free(record);
    return ok;
}

// Returns 1 with the next time in newTime to run again, or 0 to let the event end. The
// function-level try block keeps C++ exceptions from passing into the event thread that calls it.
int onMonitoringEvent(QELEventGeneratorListener *listener, QELNtpTime *newTime,
                      QELNtpTime * /*newSnooze*/, const QELNtpTime *now,
                      const QELNtpTime * /*time*/, const QELNtpTime * /*snooze*/,
                      const QELEventGeneratorListenerStorage *storage,
                      REDAWorker * /*worker*/) try {
    auto *self = static_cast<ROUTERMonitoringService *>(storage->field[kStorageService]);
    auto *record = static_cast<ROUTERMonitorableInfo *>(storage->field[kStorageRecord]);
    auto *state = static_cast<ROUTERMonitorableState *>(storage->field[kStorageState]);

    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, state, return 0);

    // This check comes before any use of the record. Once both threads have given the semaphore,
    // removeRecord frees the record, so nothing may touch it after the give.
    if (storage->field[kStorageRemove] == kRemoveEventFlag) {
        if (QELOsapiSemaphore_give(self->_removeEventSemaphore) != QEL_OSAPI_SEMAPHORE_STATUS_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_SEMAPHORE_GIVE_FAILURE);
        }
        return 0;
    }
    ROUTERLog_preconditionNull(SUBMODULE, record, return 0);

    // Both listeners share this function, so the address of the listener is what tells the
    // publication thread from the sampling thread.
    const bool isPublication = listener == &self->_publicationListener;
    /* The epoch as this run starts: a period change while the operation runs posts its own
     * event, which this run must not duplicate. */
    int epoch = 0;
    {
        qel::osapi::ScopedSemaphore lock = lockState(self);
        if (!lock.held()) {
            return 0;
        }
        epoch = record->_publicationStateEpoch;
    }

    // The operation runs without the state mutex, so a slow one does not hold up a period change.
    // The record cannot go away meanwhile, since its removal waits for this thread to reach the
    // removal event.
    const ROUTERMonitorable &monitorable = record->_monitorable;
    if (isPublication) {
        monitorable.publishStatus(monitorable.monitorableData, now);
    } else {
        monitorable.sampleStatus(monitorable.monitorableData, now);
    }

    QELNtpTime period = {};
    bool periodChanged = false;
    {
        qel::osapi::ScopedSemaphore lock = lockState(self);
        if (!lock.held()) {
            return 0;
        }
        // The period is read after the operation and not before, so the next run uses the value in
        // force now. The period and the epoch are read under one lock and therefore belong
        // together.
        period = state->_period;
        periodChanged = record->_publicationStateEpoch != epoch;
    }
    // For example, a run starts at epoch 3 and updatePublicationPeriod raises it to 4 and posts an
    // event with the new period. This run then sees 4 against 3 and ends, leaving that event as
    // the only one. Sampling ignores the epoch, which counts changes of the publication period
    // only.
    if (isPublication && periodChanged) {
        return 0;
    }
    // The next time is reckoned from the time of this run, not from the time it was due, so a late
    // run moves the later ones too.
    ROUTERServiceEventThread_addTime(newTime, now, &period);
    return 1;
}
// Supplies the handler that the function-level try block requires, with 0 as its argument, the
// value that also ends an event.
ROUTER_C_BOUNDARY(0)

/* Logs the failed step; the caller returns 0. */
int refuseWhileStopped(ROUTERMonitoringService *self, const char *message) {
    // The result is inverted with respect to the public functions: 1 means refused. The flag is
    // read outside the area, so callers must not let start or stop overlap with adding, removing
    // or updating entities.
    if (self->_isStarted) {
        return 0;
    }
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, message);
    return 1;
}

} // namespace

extern "C" {

// Prepares the service without creating its threads, which is left to start. The clock and the
// concurrency are borrowed: finalize does not delete them, and they must outlive the service.
int ROUTERMonitoringService_initialize(ROUTERMonitoringService *self, QELClock *clock,
                                       ROUTERConcurrency *concurrency,
                                       const char *applicationName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, clock, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, concurrency, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, applicationName, return 0);

    // Zeroing first is what allows every failure below to go through finalize: null pointers and
    // cleared flags mark what does not exist yet. It also means that a service in use must not be
    // initialized again, as its resources would be forgotten.
    std::memset(self, 0, sizeof(*self));
    REDAInlineList_init(&self->_monitorableList);
    // The same handler is set in two separate listeners, because it recognizes its thread by the
    // listener's address.
    self->_samplingListener.onEvent = onMonitoringEvent;
    self->_publicationListener.onEvent = onMonitoringEvent;
    // It has to be a counting semaphore: both threads may answer a removal before the first take,
    // and both answers must be kept.
    self->_removeEventSemaphore = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_COUNTING);
    if (self->_removeEventSemaphore == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "remove event semaphore");
        goto done;
    }
    self->_stateMutex = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_MUTEX);
    if (self->_stateMutex == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "monitorable state mutex");
        goto done;
    }
    self->_eventThreadsClock = clock;
    self->_concurrency = concurrency;
    self->_monitoringServiceEA = ROUTERConcurrency_createExclusiveArea(
        concurrency, ROUTERConcurrency_MONITORING_EA_LEVEL, "RS_MONITOR_EA");
    if (self->_monitoringServiceEA == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "RS_MONITOR_EA");
        goto done;
    }
    if (!APPUTILSMonitoringSupport_compute_application_guid(self->_applicationGuid,
                                                            applicationName)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "compute application GUID");
        goto done;
    }
    return 1;

done:
    ROUTERMonitoringService_finalize(self);
    return 0;
}

// The threads must be stopped before anything else is released, since their handler uses the mutex
// and the semaphore. If the stop is refused, for instance because entities are still registered,
// nothing is released and the service stays usable. Cleared pointers and flags make a second call
// harmless.
void ROUTERMonitoringService_finalize(ROUTERMonitoringService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    if (!ROUTERMonitoringService_stop(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_STOP_s, "monitoring service");
        return;
    }
    ROUTERMonitoringService_finalizeMonitorableApplication(self);
    if (self->_monitoringServiceEA != nullptr) {
        ROUTERConcurrency_deleteExclusiveArea(self->_concurrency, self->_monitoringServiceEA);
        self->_monitoringServiceEA = nullptr;
    }
    if (self->_stateMutex != nullptr) {
        QELOsapiSemaphore_delete(self->_stateMutex);
        self->_stateMutex = nullptr;
    }
    if (self->_removeEventSemaphore != nullptr) {
        QELOsapiSemaphore_delete(self->_removeEventSemaphore);
        self->_removeEventSemaphore = nullptr;
    }
}

ROUTERMonitoringService *ROUTERMonitoringService_new(QELClock *clock,
                                                     ROUTERConcurrency *concurrency,
                                                     const char *applicationName) {
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERMonitoringService",
                                 ROUTERMonitoringService_initialize, clock, concurrency,
                                 applicationName);
}

void ROUTERMonitoringService_delete(ROUTERMonitoringService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERMonitoringService_finalize(self);
    /* A service that refused to stop still runs its threads: it cannot be freed. */
    if (!self->_isStarted) {
        qel::osapi::freeObject(self);
    }
}

// Creates both threads or reports failure; calling it on a started service succeeds without
// effect.
int ROUTERMonitoringService_start(ROUTERMonitoringService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (self->_isStarted) {
        return 1;
    }
    if (!ROUTERServiceEventThread_initialize(&self->_samplingEventThread, self->_concurrency,
                                             self->_eventThreadsClock, kStorageBytesToCompare,
                                             "qRsMoSta####Evt")) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "status publication event thread");
        goto done;
    }
    self->_isSamplingThreadInitialized = 1;
    if (!ROUTERServiceEventThread_initialize(&self->_publicationEventThread, self->_concurrency,
                                             self->_eventThreadsClock, kStorageBytesToCompare,
                                             "qRsMoPub####Evt")) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "status publication event thread");
        goto done;
    }
    self->_isPublishingThreadInitialized = 1;
    /* Started only once both threads run, so that a failed start can be tried again. */
    self->_isStarted = 1;
    return 1;

done:
    // Undoes the sampling thread when the publication thread could not be created. If the sampling
    // thread itself failed, its flag is still 0 and there is nothing to undo.
    if (self->_isSamplingThreadInitialized &&
        ROUTERServiceEventThread_finalize(&self->_samplingEventThread)) {
        self->_isSamplingThreadInitialized = 0;
    }
    return 0;
}

// Succeeds at once when the service is not started, which finalize relies on after a partial
// initialization. The number of records is read inside the area, but the threads are finalized
// after leaving it.
int ROUTERMonitoringService_stop(ROUTERMonitoringService *self) {
    int registered = 0;

    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!self->_isStarted) {
        return 1;
    }
    {
        ROUTERAreaGuard area(self->_concurrency, self->_monitoringServiceEA, kLockName, SUBMODULE);
        if (!area.held()) {
            return 0;
        }
        registered = REDAInlineList_getSize(&self->_monitorableList);
        if (!area.leave()) {
            return 0;
        }
    }
    if (registered > 0) {
        ROUTERLog_exception(
            SUBMODULE, QEL_LOG_ANY_s,
            "monitoring service cannot stop because it contains one or more monitored entities");
        return 0;
    }
    if (self->_isSamplingThreadInitialized) {
        if (!ROUTERServiceEventThread_finalize(&self->_samplingEventThread)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DESTROY_TEMPLATE,
                                "sampling event thread");
            return 0;
        }
        // The flag is cleared as soon as its thread is gone. If the publication thread then fails
        // to finalize, the service still counts as started and a repeated stop skips this thread.
        self->_isSamplingThreadInitialized = 0;
    }
    if (self->_isPublishingThreadInitialized) {
        if (!ROUTERServiceEventThread_finalize(&self->_publicationEventThread)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DESTROY_TEMPLATE,
                                "publication event thread");
            return 0;
        }
        self->_isPublishingThreadInitialized = 0;
    }
    self->_isStarted = 0;
    return 1;
}

int ROUTERMonitoringService_isStarted(ROUTERMonitoringService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->_isStarted;
}

// Registers an entity and schedules both of its operations. The first runs come one full period
// after the registration, not immediately: with a sampling period of 5 s, the first sample is
// taken after about 5 s.
int ROUTERMonitoringService_addMonitoredEntity(ROUTERMonitoringService *self,
                                               const ROUTERMonitorable *monitorable,
                                               const DDS_Duration_t *samplingPeriod,
                                               const DDS_Duration_t *publicationPeriod) {
    ROUTERMonitorableInfo *record = nullptr;
    int ok = 0;

    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, monitorable, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, monitorable->sampleStatus, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, monitorable->publishStatus, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, samplingPeriod, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, publicationPeriod, return 0);
    if (refuseWhileStopped(self, "monitorables cannot be added while stopped")) {
        return 0;
    }
    /* A period of zero would run the operation without pause. */
    if (!isPositive(samplingPeriod) || !isPositive(publicationPeriod)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_BAD_PARAMETER_s,
                            "monitoring period (it must be greater than zero)");
        return 0;
    }
    ROUTERAreaGuard area(self->_concurrency, self->_monitoringServiceEA, kLockName, SUBMODULE);
    if (!area.held()) {
        return 0;
    }
    // Adding a registered entity again succeeds but keeps the old periods: one added with 4 s and
    // then with 1 s stays at 4 s. The publication period is changed through
    // updatePublicationPeriod, the sampling period by removing and adding the entity.
    if (findRecord(self, monitorable) != nullptr) {
        ok = 1;
        goto done;
    }
    if ((record = qel::osapi::allocateObject<ROUTERMonitorableInfo>(ROUTERLog_path(SUBMODULE))) ==
        nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "create monitored entity information");
        goto done;
    }
    // The structure is copied, so the caller's own may go away. The data it points to is not, and
    // must live until the entity is removed.
    record->_monitorable = *monitorable;
    // No state mutex is needed here, because no event refers to the record yet and neither thread
    // can see it.
    toNtpTime(&record->_samplingState._period, samplingPeriod);
    toNtpTime(&record->_publicationState._period, publicationPeriod);
    // Linked before the events are posted, so that the failure path below can use removeRecord,
    // which expects the record in the list.
    REDAInlineList_addNodeToBackEA(&self->_monitorableList, &record->_node);
    {
        // The storages have a block of their own because a goto to the label may not jump over
        // their initialization into their scope.
        const QELEventGeneratorListenerStorage sampling =
            eventStorage(self, record, &record->_samplingState, false);
        const QELEventGeneratorListenerStorage publication =
            eventStorage(self, record, &record->_publicationState, false);
        if (!ROUTERServiceEventThread_postEvent(&self->_samplingEventThread,
                                                &record->_samplingState._period,
                                                &self->_samplingListener, &sampling) ||
            !ROUTERServiceEventThread_postEvent(&self->_publicationEventThread,
                                                &record->_publicationState._period,
                                                &self->_publicationListener, &publication)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "post status publication event");
            // The sampling event may already be scheduled when the publication event fails, so the
            // record cannot simply be freed. The full removal first withdraws it from the threads.
            removeRecord(self, record);
            goto done;
        }
    }
    ok = 1;

done:
    if (!area.leave()) {
        ok = 0;
    }
    return ok;
}

// Unlike adding and removing, this query is also allowed while the service is stopped. Without an
// area, as after finalize, it answers 0, and a failure to enter the area gives 0 as well.
int ROUTERMonitoringService_isMonitoredEntity(ROUTERMonitoringService *self,
                                              const ROUTERMonitorable *monitorable) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, monitorable, return 0);
    if (self->_monitoringServiceEA == nullptr) {
        return 0;
    }
    ROUTERAreaGuard area(self->_concurrency, self->_monitoringServiceEA, kLockName, SUBMODULE);
    return area.held() && findRecord(self, monitorable) != nullptr;
}

// Blocks until both threads have passed the removal event, so an operation in progress is allowed
// to end first. After a result of 1 neither thread uses the entity's data any more and the caller
// may release it.
int ROUTERMonitoringService_removeMonitoredEntity(ROUTERMonitoringService *self,
                                                  const ROUTERMonitorable *monitorable) {
    ROUTERMonitorableInfo *record = nullptr;
    int ok = 1;

    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, monitorable, return 0);
    if (refuseWhileStopped(self, "monitorables cannot be removed while stopped")) {
        return 0;
    }
    ROUTERAreaGuard area(self->_concurrency, self->_monitoringServiceEA, kLockName, SUBMODULE);
    if (!area.held()) {
        return 0;
    }
    record = findRecord(self, monitorable);
    // An unknown entity is not an error: the result stays 1, so removing twice has no effect.
    if (record != nullptr && !removeRecord(self, record)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_REMOVE_FAILURE_s, "monitored entity");
        ok = 0;
    }
    if (!area.leave()) {
        ok = 0;
    }
    return ok;
}

// Changes the period of a registered entity, and returns 1 without doing anything for an unknown
// one. The new period counts from this call: if 8 s of a 10 s period remain and it is set to 1 s,
// the next publication comes after about 1 s.
int ROUTERMonitoringService_updatePublicationPeriod(ROUTERMonitoringService *self,
                                                    const ROUTERMonitorable *monitorable,
                                                    const DDS_Duration_t *publicationPeriod) {
    ROUTERMonitorableInfo *record = nullptr;
    int ok = 1;

    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, monitorable, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, publicationPeriod, return 0);
    if (refuseWhileStopped(self, "update operation is not allowed while stopped")) {
        return 0;
    }
    if (!isPositive(publicationPeriod)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_BAD_PARAMETER_s,
                            "publication period (it must be greater than zero)");
        return 0;
    }
    ROUTERAreaGuard area(self->_concurrency, self->_monitoringServiceEA, kLockName, SUBMODULE);
    if (!area.held()) {
        return 0;
    }
    record = findRecord(self, monitorable);
    if (record != nullptr) {
        QELNtpTime period = {};
        {
            qel::osapi::ScopedSemaphore lock = lockState(self);
            if (!lock.held()) {
                return 0;
            }
            // The epoch and the period change under the same lock, so a publication in progress
            // sees both or neither. Without the new epoch, that run would schedule itself again
            // beside the event posted below.
            ++record->_publicationStateEpoch;
            toNtpTime(&record->_publicationState._period, publicationPeriod);
            // A local copy lets the event be posted after the mutex is released.
            period = record->_publicationState._period;
        }
        const QELEventGeneratorListenerStorage publication =
            eventStorage(self, record, &record->_publicationState, false);
        if (!ROUTERServiceEventThread_postEvent(&self->_publicationEventThread, &period,
                                                &self->_publicationListener, &publication)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "post status publication event");
            ok = 0;
        }
    }
    if (!area.leave()) {
        ok = 0;
    }
    return ok;
}

// The service holds a single application monitorable, set up by the first call. Later calls ignore
// the concurrency and the area, and only fill in the identity if both data pointers are given. The
// result points into the service: it must not be freed and is valid until the application is
// finalized. No lock is taken, so the caller has to serialize these calls.
ROUTERMonitorable *ROUTERMonitoringService_initializeMonitorableApplication(
    ROUTERMonitoringService *self, ROUTERMonitorableApplicationHostData *hostData,
    ROUTERMonitorableApplicationProcessData *processData, ROUTERConcurrency *concurrency,
    REDAExclusiveArea *monitorableEA) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    if (!self->_isMonitorableApplicationInitialized) {
        if (!ROUTERMonitorableApplication_initialize(&self->_monitorableApplication, hostData,
                                                     processData, concurrency, monitorableEA)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "MonitorableApplication");
            return nullptr;
        }
        self->_isMonitorableApplicationInitialized = 1;
    } else if (hostData != nullptr && processData != nullptr) {
        ROUTERMonitorableApplication_getIdentity(&self->_monitorableApplication, hostData,
                                                 processData);
    }
    return &self->_monitorableApplication._asMonitorable;
}

void ROUTERMonitoringService_finalizeMonitorableApplication(ROUTERMonitoringService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    if (self->_isMonitorableApplicationInitialized) {
        ROUTERMonitorableApplication_finalize(&self->_monitorableApplication);
        self->_isMonitorableApplicationInitialized = 0;
    }
}

int ROUTERMonitoringService_resetMonitorableApplicationStats(ROUTERMonitoringService *self,
                                                             const DDS_Duration_t *samplingPeriod,
                                                             const int *windowSizes) {
    QELNtpTime now = QEL_NTP_TIME_ZERO;
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, samplingPeriod, return 0);
    // The condition names the violation, not the requirement: the application monitorable must
    // have been initialized before.
    ROUTERLog_precondition(SUBMODULE, !self->_isMonitorableApplicationInitialized, return 0);

    // The time comes from the clock that also drives the event threads, so the statistics restart
    // on the same time base as the times passed to the sampling operation.
    if (!self->_eventThreadsClock->getTime(self->_eventThreadsClock, &now)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "current time");
        return 0;
    }
    if (!ROUTERMonitorableApplication_resetStatistics(&self->_monitorableApplication,
                                                      samplingPeriod, windowSizes, &now)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "reset MonitorableApplication statistics");
        return 0;
    }
    return 1;
}

// Hands the request to the application monitorable, which must be initialized, and returns its
// result. The bound of the variables parameter is not enforced by the language, as an array
// parameter is a pointer, so the caller must provide that many entries.
int ROUTERMonitoringService_collectApplicationInfo(
    ROUTERMonitoringService *self, ROUTERMonitorableApplicationUptimeStats *uptimeStats,
    QEL_Service_Monitoring_StatisticVariable *variables[ROUTER_APPLICATION_CALCULATOR_COUNT],
    const DDS_Duration_t *snapshotPeriod) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, uptimeStats, return 0);
    ROUTERLog_precondition(SUBMODULE, !self->_isMonitorableApplicationInitialized, return 0);
    return ROUTERMonitorableApplication_takeSnapshot(&self->_monitorableApplication, uptimeStats,
                                                     variables, snapshotPeriod);
}

} /* extern "C" */
