/*
 * Runs a session's routes on a thread pool built on a DDS AsyncWaitSet and drives their periodic
 * actions from an event thread obtained from the service context. Attaching a route hands its
 * guard condition to the pool and, where configured, posts a record to the event thread. That
 * record first delivers the period, then comes back as a tick that fires PERIODIC_ACTION, until a
 * removal record for the same route takes its place. Detaching waits for the removal to be
 * handled; until it has succeeded the route must stay allocated, because the event thread works
 * through the raw route pointer in the record.
 */
#include "router/service/SessionProcessingThread.h"
#include "osapi/ObjectLifeCycle.hpp"

#include <atomic>
#include <cstddef>
#include <new>

#include "osapi/Sync.h"
#include "router/common/Concurrency.h"
#include "router/common/ServiceEventThread.h"
#include "router/common/ThreadPool.h"
#include "router/log/RouterLog.h"
#include "router/service/ServiceContext.h"
#include "router/service/TopicRoute.h"

namespace {

constexpr unsigned SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;
constexpr const char *WORKER_BASE_NAME = "qRsSes##";
// Ten whole seconds with no fraction: the longest one disable call blocks on the event thread.
// Each pool gets its own copy in initialize.
constexpr QELNtpTime REMOVE_WAIT_DEFAULT = {10, 0};

/* The periodic-event record. The first two fields (16 bytes) identify the route's event, so a
 * newer record for the same pool and route replaces a pending one. */
enum RecordField {
    FIELD_POOL = 0,
    FIELD_ROUTE = 1,
    // Lies outside the identifying fields, so a period setting, a tick and a removal for one route
    // all count as the same event.
    FIELD_FLAG = 2,
    // The two period fields are filled only in a period-setting record, the completion only in a
    // removal record.
    FIELD_PERIOD_SEC = 3,
    FIELD_PERIOD_FRAC = 4,
    FIELD_COMPLETION = 5
};

/* One disable request's completion: the waiter and the periodic-event thread each hold one
 * reference, so a waiter that gives up never leaves the thread a dangling semaphore. */
struct RemoveCompletion {
    QELOsapiSemaphore *done;
    // Atomic because the waiter and the event thread release from different threads, in either
    // order.
    std::atomic<int> references;
};

// fetch_sub returns the count before the decrement. Starting from 2, the first caller sees 2 and
// leaves the object alone; the second sees 1 and frees the semaphore and then the object. A caller
// must not touch the completion after its release.
void RemoveCompletion_release(RemoveCompletion *self) {
    if (self->references.fetch_sub(1) == 1) {
        QELOsapiSemaphore_delete(self->done);
        qel::osapi::freeObject(self);
    }
}

// Value-initializes the record, so the period and completion fields stay zero unless the caller
// fills them in afterwards.
QELEventGeneratorListenerStorage makeRecord(ROUTERSessionProcessingThread *pool,
                                            ROUTERTopicRoute *route, int *flag) {
    QELEventGeneratorListenerStorage record{};
    record.field[FIELD_POOL] = pool;
    record.field[FIELD_ROUTE] = route;
    record.field[FIELD_FLAG] = flag;
    return record;
}

ROUTERServiceEventThread *eventThread(ROUTERSessionProcessingThread *self) {
    return ROUTERServiceContext_getSessionPeriodicEventThread(self->_context);
}

} // namespace

extern "C" {

// Only the addresses of these two variables matter: the event callback compares the pointer in the
// record with them and never reads the values. They must remain two distinct objects.
int ROUTERSessionProcessingThread_PERIOD_SET_EVENT_FLAG = 0;
int ROUTERSessionProcessingThread_REMOVE_TOPIC_ROUTE_EVENT_FLAG = 0;

// Clears the whole structure first, so it must not be called on a pool that already owns a wait
// set. On failure it finalizes what it built and returns 0, leaving a zeroed structure.
int ROUTERSessionProcessingThread_initialize(struct ROUTERSessionProcessingThread *self,
                                             const struct DDS_AsyncWaitSetProperty_t *property,
                                             struct ROUTERServiceContext *context) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, property, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, context, return 0);
    *self = ROUTERSessionProcessingThread{};
    self->_context = context;
    self->_removeWaitTimeout = REMOVE_WAIT_DEFAULT;
    // The pool's own address goes out as listener data, as comparator argument and, later, with
    // each posted event. The structure must therefore stay where it is, neither copied nor moved,
    // until it is finalized.
    self->_asAwsListener.listener_data = self;
    self->_asAwsListener.on_thread_spawned = ROUTERSessionProcessingThread_onThreadSpawned;
    self->_asAwsListener.on_thread_deleted = ROUTERSessionProcessingThread_onThreadDeleted;
    self->_asAwsListener.on_condition_detached = ROUTERSessionProcessingThread_onConditionDetached;
    self->_aws = DDS_AsyncWaitSet_new_with_comparator(
        property, &self->_asAwsListener, ROUTERSessionProcessingThread_compareHandlers, self);
    if (self->_aws == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "DDS_AsyncWaitSet");
        ROUTERSessionProcessingThread_finalize(self);
        return 0;
    }
    self->_eventThreadListener.onEvent = ROUTERSessionProcessingThread_onPeriodicEventListener;
    return 1;
}

// Accepts NULL, as well as a pool whose wait set was never created. The structure is cleared at
// the end, so a second call finds no wait set and does nothing more.
void ROUTERSessionProcessingThread_finalize(struct ROUTERSessionProcessingThread *self) {
    if (self == nullptr) {
        return;
    }
    if (self->_aws != nullptr && DDS_AsyncWaitSet_delete(self->_aws) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "DDS_AsyncWaitSet");
    }
    *self = ROUTERSessionProcessingThread{};
}

int ROUTERSessionProcessingThread_start(struct ROUTERSessionProcessingThread *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return qel::router::changeThreadPool(SUBMODULE, self->_aws, qel::router::ThreadPoolStep::start);
}

int ROUTERSessionProcessingThread_stop(struct ROUTERSessionProcessingThread *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return qel::router::changeThreadPool(SUBMODULE, self->_aws, qel::router::ThreadPoolStep::stop);
}

int ROUTERSessionProcessingThread_suspend(struct ROUTERSessionProcessingThread *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return qel::router::changeThreadPool(SUBMODULE, self->_aws,
                                         qel::router::ThreadPoolStep::suspend);
}

int ROUTERSessionProcessingThread_resume(struct ROUTERSessionProcessingThread *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return qel::router::changeThreadPool(SUBMODULE, self->_aws,
                                         qel::router::ThreadPoolStep::resume);
}

int ROUTERSessionProcessingThread_isStarted(struct ROUTERSessionProcessingThread *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return DDS_AsyncWaitSet_is_started(self->_aws) ? 1 : 0;
}

// The setting is read when a pool thread is spawned, so it has to be made before start; threads
// already running are not affected by a later change.
void ROUTERSessionProcessingThread_setJniSupport(struct ROUTERSessionProcessingThread *self,
                                                 int needsJniSupport) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    self->_needsJniSupport = needsJniSupport;
}

int ROUTERSessionProcessingThread_attachTopicRoute(struct ROUTERSessionProcessingThread *self,
                                                   struct ROUTERTopicRoute *route) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, route, return 0);
    // The implicit token with wait blocks until the pool has completed the attachment, so the
    // periodic event below is not requested before the route's condition is in place.
    const DDS_ReturnCode_t rc = DDS_AsyncWaitSet_attach_condition(
        self->_aws, DDS_GuardCondition_as_condition(ROUTERTopicRoute_getOnEventCondition(route)),
        DDS_ASYNC_WAITSET_COMPLETION_TOKEN_USE_IMPLICIT_AND_WAIT);
    if (rc != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, ROUTER_LOG_ATTACH_ROUTE_EVENT_HANDLER_d,
                            static_cast<int>(rc));
        return 0;
    }
    if (route->_settings.periodicActionEnabled &&
        !ROUTERSessionProcessingThread_setPeriodicEvent(self, route,
                                                        &route->_settings.periodicActionPeriod)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "enable periodic event");
        return 0;
    }
    return 1;
}

int ROUTERSessionProcessingThread_detachTopicRoute(struct ROUTERSessionProcessingThread *self,
                                                   struct ROUTERTopicRoute *route) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, route, return 0);
    // Waits for the pool to complete the detachment. If it fails, the function returns before
    // touching the periodic event, which stays scheduled.
    const DDS_ReturnCode_t rc = DDS_AsyncWaitSet_detach_condition(
        self->_aws, DDS_GuardCondition_as_condition(ROUTERTopicRoute_getOnEventCondition(route)),
        DDS_ASYNC_WAITSET_COMPLETION_TOKEN_USE_IMPLICIT_AND_WAIT);
    if (rc != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, ROUTER_LOG_DETACH_ROUTE_EVENT_HANDLER_d,
                            static_cast<int>(rc));
        return 0;
    }
    // Stopping the condition does not stop the ticks, which come from another thread. Only when
    // this succeeds has the event thread finished with the route pointer.
    if (!ROUTERSessionProcessingThread_disablePeriodicEvent(self, route)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "disable periodic event notification");
        return 0;
    }
    return 1;
}

int ROUTERSessionProcessingThread_setPeriodicEvent(struct ROUTERSessionProcessingThread *self,
                                                   struct ROUTERTopicRoute *route,
                                                   const DDS_Duration_t *period) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, route, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, period, return 0);
    // The callback schedules the next tick at now plus the period, so a zero period would make the
    // event due again at once, without end.
    if (period->sec == DDS_DURATION_ZERO_SEC && period->nanosec == DDS_DURATION_ZERO_NSEC) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "bad parameter=period. It cannot be zero.");
        return 0;
    }
    if (period->sec == DDS_DURATION_INFINITE_SEC || period->nanosec == DDS_DURATION_INFINITE_NSEC ||
        period->nanosec == 0xFFFFFFFFu) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "bad parameter=period. It cannot be infinite.");
        return 0;
    }
    // A new record would have the same pool and route as the queued removal and replace it, and
    // the waiter's semaphore would then never be given.
    if (route->_pendingPeriodicRemoval != nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "periodic event removal still pending");
        return 0;
    }
    QELNtpTime ntp{};
    // Converts nanoseconds to a binary fraction of a second: 1 s and 500000000 ns become sec 1 and
    // frac 2147483648, half of 2^32. Both parts then travel by value inside the record's pointer
    // fields, so no memory has to outlive this call.
    QELNtpTime_packFromNanosec(&ntp, period->sec, period->nanosec);
    QELEventGeneratorListenerStorage record =
        makeRecord(self, route, &ROUTERSessionProcessingThread_PERIOD_SET_EVENT_FLAG);
    record.field[FIELD_PERIOD_SEC] = reinterpret_cast<void *>(static_cast<intptr_t>(ntp.sec));
    record.field[FIELD_PERIOD_FRAC] = reinterpret_cast<void *>(static_cast<uintptr_t>(ntp.frac));
    // Once scheduled, only the periodic-event thread writes the period.
    if (!route->_isPeriodicEventEnabled) {
        route->_eventPeriod = ntp;
    }
    ROUTERServiceEventThread *thread = eventThread(self);
    if (thread == nullptr || !ROUTERServiceEventThread_postImmediateEvent(
                                 thread, &self->_eventThreadListener, &record)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "generate periodic event");
        return 0;
    }
    // Set only once the post has succeeded; after a failed first post, disablePeriodicEvent has
    // nothing to remove and returns 1 immediately.
    route->_isPeriodicEventEnabled = 1;
    return 1;
}

// Posts a removal and blocks until the event thread answers it or the wait runs out. It must not
// be called on the event thread itself, which would then be waiting for its own answer. A 0 means
// the event thread may still use the route; calling again after a timeout resumes the same wait.
int ROUTERSessionProcessingThread_disablePeriodicEvent(struct ROUTERSessionProcessingThread *self,
                                                       struct ROUTERTopicRoute *route) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, route, return 0);
    if (!route->_isPeriodicEventEnabled) {
        return 1;
    }
    // A removal that gave up is still pending on the thread: wait for that one again rather
    // than post another, which would replace it and leave it unanswered.
    RemoveCompletion *completion = static_cast<RemoveCompletion *>(route->_pendingPeriodicRemoval);
    if (completion == nullptr) {
        ROUTERServiceEventThread *thread = eventThread(self);
        completion = qel::osapi::allocateObject<RemoveCompletion>(ROUTERLog_path(SUBMODULE));
        if (completion != nullptr) {
            // Both references are counted before the post, since the event thread may release its
            // own before this function gets any further.
            completion->references = 2;
        }
        if (completion == nullptr || (completion->done = QELOsapiSemaphore_new(
                                          QEL_OSAPI_SEMAPHORE_KIND_BINARY)) == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "finalize event completion");
            qel::osapi::freeObject(completion);
            return 0;
        }
        QELEventGeneratorListenerStorage record =
            makeRecord(self, route, &ROUTERSessionProcessingThread_REMOVE_TOPIC_ROUTE_EVENT_FLAG);
        record.field[FIELD_COMPLETION] = completion;
        if (thread == nullptr || !ROUTERServiceEventThread_postImmediateEvent(
                                     thread, &self->_eventThreadListener, &record)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "generate finalize event");
            // The record was not accepted, so the event thread will never release its share.
            // Dropping the count to 1 lets the single release below free everything.
            completion->references = 1;
            RemoveCompletion_release(completion);
            return 0;
        }
    }
    // A request of its own: other routes' removals and the thread's shutdown never answer it.
    if (QELOsapiSemaphore_take(completion->done, &self->_removeWaitTimeout) !=
        QEL_OSAPI_SEMAPHORE_STATUS_OK) {
        // The waiter's reference is kept along with the pointer, so the completion survives even
        // if the event thread answers later. The semaphore then stays given and the next disable
        // call takes it without waiting.
        route->_pendingPeriodicRemoval = completion;
        ROUTERLog_exception(SUBMODULE, QEL_LOG_TIMEOUT_EXPIRED_s,
                            "wait for event thread notification");
        return 0;
    }
    route->_pendingPeriodicRemoval = nullptr;
    RemoveCompletion_release(completion);
    return 1;
}

void ROUTERSessionProcessingThread_onThreadSpawned(void *listenerData, DDS_UnsignedLongLong) try {
    ROUTERSessionProcessingThread *self =
        static_cast<ROUTERSessionProcessingThread *>(listenerData);
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // Failures in this callback are only logged: it returns nothing, so it has no way to refuse
    // the thread.
    if (ROUTERConcurrency_createWorker(self->_context->_concurrency, WORKER_BASE_NAME) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "worker");
    }
    if (self->_needsJniSupport) {
        if (ROUTERServiceContext_attachThreadToJava(self->_context)) {
            self->_isAttachedToJava = 1;
            ROUTERLog_debug(SUBMODULE, QEL_LOG_ANY_s, "Service thread attached to Java VM");
        } else {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "attach service thread to Java VM");
        }
    }
}
// Supplies the handlers of the function try block, as for the other callbacks here that are
// entered from C code.
ROUTER_C_BOUNDARY()

void ROUTERSessionProcessingThread_onThreadDeleted(void *listenerData, DDS_UnsignedLongLong) try {
    ROUTERSessionProcessingThread *self =
        static_cast<ROUTERSessionProcessingThread *>(listenerData);
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    if (self->_isAttachedToJava) {
        ROUTERServiceContext_detachThreadFromJava(self->_context);
        self->_isAttachedToJava = 0;
        ROUTERLog_debug(SUBMODULE, QEL_LOG_ANY_s, "Service thread dettached from Java VM");
        return;
    }
    ROUTERConcurrency_deleteWorker(self->_context->_concurrency);
}
ROUTER_C_BOUNDARY()

void ROUTERSessionProcessingThread_onConditionDetached(void *, DDS_Condition *condition) try {
    // The route's handler gets a last chance to drain what was queued before the detach.
    DDS_Condition_dispatch(condition);
}
ROUTER_C_BOUNDARY()

int ROUTERSessionProcessingThread_compareHandlers(void *leftHandlerData, void *rightHandlerData,
                                                  void *userData) {
    ROUTERLog_preconditionNull(SUBMODULE, leftHandlerData, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, rightHandlerData, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, userData, return 0);
    // The pool itself can appear as handler data; it compares greater than a route on either side.
    // These two tests must precede the casts below, because the pool is not a ROUTERTopicRoute.
    // Two routes are ordered by their slots.
    if (leftHandlerData == userData) {
        return 1;
    }
    if (rightHandlerData == userData) {
        return -1;
    }
    return ROUTERTopicRoute_compareBySlot(static_cast<ROUTERTopicRoute *>(leftHandlerData),
                                          static_cast<ROUTERTopicRoute *>(rightHandlerData));
}

// Runs for each delivery of a record. Returning 1 with newTime set keeps the event scheduled;
// returning 0 ends it. With a period of 2 s, a setting handled at 100 s fires nothing and asks for
// 102 s; the delivery at 102 s fires the action and asks for 104 s.
int ROUTERSessionProcessingThread_onPeriodicEventListener(
    struct QELEventGeneratorListener *listener, QELNtpTime *newTime, QELNtpTime *,
    const QELNtpTime *now, const QELNtpTime *, const QELNtpTime *,
    const QELEventGeneratorListenerStorage *storage, struct REDAWorker *) try {
    ROUTERLog_preconditionNull(SUBMODULE, listener, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, storage, return 0);
    // The listener is the first member of the pool.
    ROUTERSessionProcessingThread *self =
        reinterpret_cast<ROUTERSessionProcessingThread *>(listener);
    ROUTERLog_preconditionNull(SUBMODULE, self->_context, return 0);
    ROUTERTopicRoute *topicRoute = static_cast<ROUTERTopicRoute *>(storage->field[FIELD_ROUTE]);
    ROUTERLog_preconditionNull(SUBMODULE, topicRoute, return 0);
    void *flag = storage->field[FIELD_FLAG];
    if (flag == &ROUTERSessionProcessingThread_REMOVE_TOPIC_ROUTE_EVENT_FLAG) {
        RemoveCompletion *completion =
            static_cast<RemoveCompletion *>(storage->field[FIELD_COMPLETION]);
        // The semaphore is given before the release, because the release may free it. The waiter
        // can wake in between, and the reference still held here keeps the completion alive until
        // the next call.
        if (QELOsapiSemaphore_give(completion->done) != QEL_OSAPI_SEMAPHORE_STATUS_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "notify event processed");
        }
        RemoveCompletion_release(completion);
        return 0;
    }
    if (flag == &ROUTERSessionProcessingThread_PERIOD_SET_EVENT_FLAG) {
        // Undoes the pointer packing of setPeriodicEvent. Writing the period here, on the thread
        // that also reads it for scheduling, lets a running event change its period without a
        // lock.
        topicRoute->_eventPeriod.sec =
            static_cast<int64_t>(reinterpret_cast<intptr_t>(storage->field[FIELD_PERIOD_SEC]));
        topicRoute->_eventPeriod.frac =
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(storage->field[FIELD_PERIOD_FRAC]));
        // The same record is an ordinary tick from now on.
        const_cast<QELEventGeneratorListenerStorage *>(storage)->field[FIELD_FLAG] = nullptr;
    } else if (!ROUTERProcessorEventScheduler_fireEvent(
                   &topicRoute->_processorEventScheduler,
                   QEL_ROUTING_SERVICE_ROUTE_EVENT_PERIODIC_ACTION, nullptr, nullptr)) {
        // A tick that cannot be fired is logged and skipped; the event is still rescheduled below.
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "fire PERIODIC_ACTION event");
    }
    // Counts from the current time, not from the time the tick was due, so delays add up: a 2 s
    // tick due at 102 s but handled at 103 s is next due at 105 s.
    ROUTERServiceEventThread_addTime(newTime, now, &topicRoute->_eventPeriod);
    return 1;
}
ROUTER_C_BOUNDARY(0)

} // extern "C"
