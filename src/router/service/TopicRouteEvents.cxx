// A route's events: the listeners its ports call, the handler the session's threads run, the
// processing of one event (port and state changes around the processor's call), and the control
// operations start, stop, pause and run.
#include "router/service/TopicRouteInternal.h"

#include <optional>

#include "router/service/Processor.h"
#include "router/service/ServiceContext.h"
#include "router/service/StreamReader.h"
#include "router/service/StreamWriter.h"

using qel::router::EntityActivity;
using namespace qel::router::route;

namespace {

// Route events log under their own area.
constexpr unsigned int EVENT_SUBMODULE = 0x3000u;
// Equals 2^63 - 1, the largest signed 64-bit value, although the type is unsigned. The latency
// total kept in processEvent is held at this ceiling instead of wrapping.
constexpr DDS_UnsignedLongLong LATENCY_MAX = 9223372036854775807ull;

// A null from the lookup becomes "INVALID", so the result can go straight into a log call as a
// string.
const char *kindName(QEL_RoutingServiceRouteEventKind kind) {
    const char *name = QEL_RoutingServiceRouteEventKind_to_string(kind);
    return name != nullptr ? name : "INVALID";
}

// Compares by number, so this depends on the order of the enumerators: a kind placed between
// ROUTE_STARTED and ROUTE_PAUSED would be reported to the entity listener as a state change.
bool isStateKind(QEL_RoutingServiceRouteEventKind kind) {
    return kind >= QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STARTED &&
           kind <= QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_PAUSED;
}

// Also a range test on enumerator order. It guards the cast in EventPort, so a kind let in here by
// mistake would have its entity pointer read as port info.
bool isPortKind(QEL_RoutingServiceRouteEventKind kind) {
    return kind >= QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_ENABLED &&
           kind <= QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_DISABLED;
}

/* The port a port event is about, seen through the operations of its side. */
struct EventPort {
    ROUTERTopicRoute *route;
    ROUTERTopicRouteStreamPortInfo *info;
    bool input;
    bool enabling;

    // Build this only for a kind that passed isPortKind. Port events carry the port's info record
    // in _affectedEntity, while an output stream request carries the stream writer itself in the
    // same field. The two flags have no invalid state: a kind that matches none of the tests would
    // pass for an output being disabled.
    EventPort(ROUTERTopicRoute *r, const ROUTERProcessorEvent *event)
        : route(r), info(static_cast<ROUTERTopicRouteStreamPortInfo *>(event->_affectedEntity)),
          input(event->_eventKind == QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_ENABLED ||
                event->_eventKind == QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_DISABLED),
          enabling(event->_eventKind == QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_ENABLED ||
                   event->_eventKind == QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_ENABLED) {}

    // Meaningful only when `input` is true, since the cast from the generic stream port is
    // unchecked; the same goes for writer() when `input` is false.
    ROUTERStreamReader *reader() const {
        return reinterpret_cast<ROUTERStreamReader *>(info->streamPort);
    }
    ROUTERStreamWriter *writer() const {
        return reinterpret_cast<ROUTERStreamWriter *>(info->streamPort);
    }
    // Asks the stream port itself and not info->_enabledState, which is written only after the
    // processor has answered.
    bool isEnabled() const {
        return (input ? ROUTERStreamReader_isEnabled(reader())
                      : ROUTERStreamWriter_isEnabled(writer())) != 0;
    }
    int enable() const {
        return input ? ROUTERTopicRoute_enableInput(route, reader())
                     : ROUTERTopicRoute_enableOutput(route, writer());
    }
    int disable() const {
        return input ? ROUTERTopicRoute_disableInput(route, reader())
                     : ROUTERTopicRoute_disableOutput(route, writer());
    }
    // The processor-facing handle.
    void *handle() const {
        // The processor receives the address of the implementation member inside the reader or
        // writer, not of the reader or writer itself, so the two pointers must not be
        // interchanged.
        return input ? static_cast<void *>(&reader()->_inputImpl)
                     : static_cast<void *>(&writer()->_outputImpl);
    }
};

/* Checks whether the event still applies and readies the port it concerns; fills the record the
 * processor gets. 0 drops the event with success, -1 fails it without calling the processor. */
int prepare(ROUTERTopicRoute *self, const ROUTERProcessorEvent *event, const char **activityName) {
    // One record per route, reused for successive events, so two events of a route must not be
    // processed at once. processEvent clears it first, and a kind that sets nothing here reaches
    // the processor with null entity and data.
    QEL_RoutingServiceRouteEvent *routeEvent = &self->_routeEvent;
    const QEL_RoutingServiceRouteEventKind kind = event->_eventKind;
    if (isPortKind(kind)) {
        const EventPort port(self, event);
        // The two directions are asymmetric: a port is enabled here, before the processor hears of
        // it, but disabled in applyOutcome, after the processor has agreed. Either way the port is
        // enabled during the processor's call.
        if (port.enabling) {
            // A repeated enable is dropped as a success, so the processor is not told twice about
            // the same port.
            if (port.isEnabled()) {
                return 0;
            }
            if (!port.enable()) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ENABLE_TEMPLATE,
                                    port.input ? "route input" : "route output");
                return -1;
            }
        } else if (!port.isEnabled() || ROUTERTopicRoute_isStarted(self)) {
            // A port goes only once its route has stopped.
            return 0;
        }
        routeEvent->affectedEntity = port.handle();
        // Points at the index stored in the port info, not at a copy, so the info must outlive the
        // processor's call.
        routeEvent->eventData = &port.info->_index;
        return 1;
    }
    switch (kind) {
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STARTED:
        // A start that comes before the last port is enabled is dropped, not postponed. The route
        // then needs another STARTED event once its ports are ready.
        if (ROUTERTopicRoute_isStarted(self) || !ROUTERTopicRoute_allPortsEnabled(self)) {
            return 0;
        }
        *activityName = QEL_ADVLOG_CONTEXT_TEMPLATE_START;
        return 1;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STOPPED:
        if (!ROUTERTopicRoute_isStarted(self)) {
            return 0;
        }
        *activityName = QEL_ADVLOG_CONTEXT_TEMPLATE_STOP;
        return 1;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_RUNNING:
        // Running requires started, so a RUNNING event that follows a dropped STARTED is dropped
        // as well.
        if (!ROUTERTopicRoute_isStarted(self) || ROUTERTopicRoute_isRunning(self)) {
            return 0;
        }
        *activityName = "RUN";
        return 1;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_PAUSED:
        if (!ROUTERTopicRoute_isRunning(self)) {
            return 0;
        }
        *activityName = "PAUSE";
        return 1;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_STREAM_REQUEST:
        // The queue holds the whole writer; the processor gets its output handle, the same kind of
        // pointer it gets for output port events.
        routeEvent->affectedEntity =
            &static_cast<ROUTERStreamWriter *>(event->_affectedEntity)->_outputImpl;
        routeEvent->eventData = event->eventData;
        return 1;
    default:
        // Other kinds, DATA_ON_INPUTS among them, go to the processor without a state check and
        // without an activity name.
        return 1;
    }
}

/* Applies the processor's answer to the port or the route state. 0 when a step failed; a port
 * that cannot be disabled sets `returnAtOnce`. */
int applyOutcome(ROUTERTopicRoute *self, const ROUTERProcessorEvent *event, int accepted,
                 bool *returnAtOnce) {
    if (isPortKind(event->_eventKind)) {
        const EventPort port(self, event);
        // A refused enable is undone; a refused disable keeps the port.
        const bool keep = port.enabling == (accepted != 0);
        if (!keep && !port.disable()) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                port.input ? "disable route input" : "disable route output");
            *returnAtOnce = true;
            return 1;
        }
        // Recorded after the disable has succeeded; a failed one leaves through the branch above
        // with the old value in place.
        port.info->_enabledState = keep ? 1 : 0;
        return 1;
    }
    if (!accepted) {
        return 1; // a refused state event changes nothing
    }
    switch (event->_eventKind) {
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STARTED:
        // The state moves only after the processor has accepted, so during its call the route
        // still reports the old state. A zero from here turns the whole event into a failure, even
        // though the processor agreed.
        if (!ROUTERTopicRouteState_setStarted(&self->_state)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set started");
            return 0;
        }
        return 1;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STOPPED:
        if (!ROUTERTopicRouteState_setStopped(&self->_state)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set stopped");
            return 0;
        }
        return 1;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_RUNNING:
        if (!ROUTERTopicRouteState_setRunning(&self->_state)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set running");
            return 0;
        }
        // Data events resume after the state is running, and for a pause they are suspended before
        // the state leaves running. A failure of either is logged but does not fail the event, so
        // the state change stands.
        if (!ROUTERTopicRoute_resumeDataEvents(self)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "resume data on inputs event");
        }
        return 1;
    case QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_PAUSED:
        if (!ROUTERTopicRoute_suspendDataEvents(self)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "suspend data on inputs event");
        }
        if (!ROUTERTopicRouteState_setPaused(&self->_state)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set paused");
            return 0;
        }
        return 1;
    default:
        return 1;
    }
}

// Carries neither entity nor data. A DATA_ON_INPUTS event therefore does not tell which input has
// the data.
int fireRouteEvent(ROUTERTopicRoute *self, QEL_RoutingServiceRouteEventKind kind) {
    return ROUTERProcessorEventScheduler_fireEvent(&self->_processorEventScheduler, kind, nullptr,
                                                   nullptr);
}

} // namespace

extern "C" {

void ROUTERTopicRoute_onDataAvailable(void *listenerData, struct ROUTERStreamReader *input) {
    ROUTERTopicRoute *self = static_cast<ROUTERTopicRoute *>(listenerData);
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, input, return );
    ROUTERLog_precondition(
        SUBMODULE,
        !REDAInlineList_isNodeInList(&self->_inputList,
                                     reinterpret_cast<const REDAInlineListNode *>(input)),
        return );
    // Nonzero means this thread has already processed the data event, so queueing another would
    // wake the session thread for nothing. Zero covers both a route that may not forward now and a
    // failed attempt; in both cases the event is queued and the session thread takes over.
    if (ROUTERTopicRoute_forwardOnReceive(self, input)) {
        return;
    }
    if (!fireRouteEvent(self, QEL_ROUTING_SERVICE_ROUTE_EVENT_DATA_ON_INPUTS)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "fire DATA_ON_INPUTS event");
    }
}

void ROUTERTopicRoute_onOutputStreamRequestReceived(
    void *listenerData, struct ROUTERStreamWriter *output,
    const QEL_RoutingServiceOutputStreamRequestStatus *status) {
    ROUTERTopicRoute *self = static_cast<ROUTERTopicRoute *>(listenerData);
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, output, return );
    ROUTERLog_precondition(
        SUBMODULE,
        !REDAInlineList_isNodeInList(&self->_outputList,
                                     reinterpret_cast<const REDAInlineListNode *>(output)),
        return );
    // The queue keeps its own copy of the status.
    if (!ROUTERProcessorEventScheduler_fireEvent(
            &self->_processorEventScheduler, QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_STREAM_REQUEST,
            output, const_cast<QEL_RoutingServiceOutputStreamRequestStatus *>(status))) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "fire OUTPUT_STREAM_REQUEST event");
    }
}

void ROUTERTopicRoute_onConditionTriggered(void *handlerData, DDS_Condition *) {
    ROUTERTopicRoute *self = static_cast<ROUTERTopicRoute *>(handlerData);
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERProcessorEventScheduler *queue = &self->_processorEventScheduler;
    // Waits for the processing lock, unlike forwardOnReceive, which gives up if it is taken. The
    // lock keeps a receive thread and a session thread from processing the same route together,
    // and it is held for the whole batch.
    ProcessingScope scope(self, true);
    if (!scope.held()) {
        return;
    }
    // Only what is queued now: later events wait for the next dispatch, so a busy route cannot
    // hold a session thread for ever.
    const int due = ROUTERProcessorEventScheduler_getFiredEventCount(queue);
    ROUTERProcessorEvent *event = nullptr;
    int processed = 0;
    while (processed < due && ROUTERProcessorEventScheduler_getNextEvent(queue, &event)) {
        // A failed event is logged and still counted, so it is not retried and does not keep the
        // ones behind it from being processed. With three events due and the second failing, the
        // third is still handled in this dispatch.
        if (!ROUTERTopicRoute_processEvent(self, event)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss,
                                "process event; event kind = ", kindName(event->_eventKind));
        }
        ++processed;
    }
    // The loop can end with the last fetched event still in hand, and it has to leave the queue
    // before the lock is released. With nothing due the pointer is still null and there is nothing
    // to remove.
    if (event != nullptr && !ROUTERProcessorEventScheduler_removeEvent(queue, event)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "remove processed event");
    }
}

// The caller must hold the route's ProcessingScope, as both the session handler and
// forwardOnReceive do, because the event record and the counters are shared. Returns 1 when the
// event was dropped as no longer applicable, and 0 when preparing failed, the processor refused or
// the state could not be set.
int ROUTERTopicRoute_processEvent(struct ROUTERTopicRoute *self,
                                  struct ROUTERProcessorEvent *event) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, event, return 0);
    const QEL_RoutingServiceRouteEventKind kind = event->_eventKind;
    // Declared outside the debug check so that the activity lasts until the function returns,
    // while its cost is paid only with debug logging on.
    std::optional<EntityActivity> resource;
    if (ROUTERLog_isEnabled(EVENT_SUBMODULE, QEL_LOG_BIT_DEBUG)) {
        resource.emplace(self->_context, self->_resourceId,
                         self->_entityListenerContext.entity_name, nullptr);
        ROUTERLog_debug(EVENT_SUBMODULE, QEL_LOG_ANY_ss, "process event=", kindName(kind));
    }
    // The kind stays NONE until just before the processor is called, so a dropped or failed event
    // leaves no real kind in the record.
    self->_routeEvent.eventKind = QEL_ROUTING_SERVICE_ROUTE_EVENT_NONE;
    self->_routeEvent.affectedEntity = nullptr;
    self->_routeEvent.eventData = nullptr;
    const char *activityName = nullptr;
    const int prepared = prepare(self, event, &activityName);
    if (prepared == 0) {
        return 1;
    }
    int result = 0;
    if (prepared > 0) {
        EntityActivity scope = activity(self, activityName);
        const bool stateChange = isStateKind(kind);
        // The listener hears of a state change twice: here before the processor is asked, and
        // again after the outcome has been applied, with the final result.
        if (stateChange) {
            qel::router::reportBefore(
                self->_context, &self->_entityListenerContext,
                ROUTERServiceContext_fromRouteEventToEntityStateKind(static_cast<int>(kind)));
        }
        QELNtpTime start{};
        if (self->_monitoringStarted && !ROUTERServiceContext_getTime(self->_context, &start)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "current time");
        }
        self->_routeEvent.eventKind = kind;
        result = ROUTERProcessor_onRouteEvent(self->_processor, &self->_routeEvent);
        if (self->_monitoringStarted) {
            QELNtpTime end{};
            if (!ROUTERServiceContext_getTime(self->_context, &end)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "end time");
            }
            // The flag brackets the update, marking the port sums, the latency total and the epoch
            // as in flux until they are consistent again. Keep new counters between the two
            // assignments.
            self->_updatingCounters = 1;
            ROUTERTopicRoute_gatherStatisticsFromPorts(self);
            const DDS_UnsignedLongLong spent =
                ROUTERTopicRoute_durationInMicroseconds(&start, &end);
            // Compares against the room left, because adding first could overflow. With the total
            // 5 below the ceiling and 10 spent, 10 > 5 and the total becomes LATENCY_MAX; with 3
            // spent it is simply added. The total stays at or below the ceiling, so the
            // subtraction cannot wrap.
            self->_stats.latencyCount = spent > LATENCY_MAX - self->_stats.latencyCount
                                            ? LATENCY_MAX
                                            : self->_stats.latencyCount + spent;
            ++self->_routeEpoch;
            self->_updatingCounters = 0;
        }
        bool returnAtOnce = false;
        // Can only lower the result: a refusal by the processor stays a failure even when applying
        // it went well.
        if (!applyOutcome(self, event, result, &returnAtOnce)) {
            result = 0;
        }
        if (returnAtOnce) {
            return result;
        }
        if (!result) {
            ROUTERLog_exception(SUBMODULE, ROUTER_LOG_PROCESS_EVENT_FAILURE_s, kindName(kind));
        }
        if (stateChange) {
            const QEL_Service_EntityStateKind state =
                ROUTERServiceContext_fromRouteEventToEntityStateKind(static_cast<int>(kind));
            self->_entityListenerContext.entity_state_kind = state;
            qel::router::reportAfter(self->_context, &self->_entityListenerContext, result);
            qel::router::monitorState(self->_context, self->_monitoringStarted, self->_observable,
                                      state);
        }
        return result;
    }
    ROUTERLog_exception(SUBMODULE, ROUTER_LOG_PROCESS_EVENT_FAILURE_s, kindName(kind));
    return 0;
}

// Queues the request and returns; a 1 means the events were queued or nothing was needed, not that
// the route has started. _requestedState holds what was asked for, _state what the session thread
// has carried out.
int ROUTERTopicRoute_fireStart(struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Both states must agree before the call is skipped. If a stop is queued but not yet
    // processed, _state is still started while _requestedState is stopped, and a new STARTED event
    // is needed to follow that stop.
    if (ROUTERTopicRouteState_isStarted(&self->_state) &&
        ROUTERTopicRouteState_isStarted(&self->_requestedState)) {
        return 1;
    }
    if (!fireRouteEvent(self, QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STARTED)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "fire STARTED event");
        return 0;
    }
    // Set after the event is queued, so a failed fire leaves the request unchanged and the caller
    // can try again.
    if (!ROUTERTopicRouteState_setStarted(&self->_requestedState)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set STARTED state");
        return 0;
    }
    // Starting includes running. STARTED has to be fired first, since prepare drops RUNNING for a
    // route that is not started.
    if (!ROUTERTopicRoute_run(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "run TopicRoute");
        return 0;
    }
    return 1;
}

// Skips the work only if the route is stopped in both states; a start that is merely requested
// must still be followed by a stop.
int ROUTERTopicRoute_fireStop(struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!ROUTERTopicRouteState_isStarted(&self->_state) &&
        !ROUTERTopicRouteState_isStarted(&self->_requestedState)) {
        return 1;
    }
    // Pausing first lets the processor see PAUSED, and data events be suspended, before STOPPED.
    // For a route that is not running this queues nothing and succeeds, but for a disabled route
    // it fails, and the stop fails with it.
    if (!ROUTERTopicRoute_pause(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "pause TopicRoute");
        return 0;
    }
    if (!fireRouteEvent(self, QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STOPPED)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "fire STOPPED event");
        return 0;
    }
    if (!ROUTERTopicRouteState_setStopped(&self->_requestedState)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set STOPPED state");
        return 0;
    }
    return 1;
}

int ROUTERTopicRoute_pause(struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!ROUTERTopicRoute_isEnabled(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "topic route is disabled");
        return 0;
    }
    // A run still waiting in the queue counts as running: _state is paused but _requestedState is
    // running, so a PAUSED event is queued to cancel its effect.
    if (!ROUTERTopicRouteState_isRunning(&self->_state) &&
        !ROUTERTopicRouteState_isRunning(&self->_requestedState)) {
        return 1;
    }
    if (!fireRouteEvent(self, QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_PAUSED)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "fire PAUSED event");
        return 0;
    }
    if (!ROUTERTopicRouteState_setPaused(&self->_requestedState)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set PAUSED state");
        return 0;
    }
    return 1;
}

int ROUTERTopicRoute_run(struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!ROUTERTopicRoute_isEnabled(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "topic route not enabled");
        return 0;
    }
    // The mirror of the test in pause: if a pause is pending, _state is still running but
    // _requestedState is not, so RUNNING is fired again.
    if (ROUTERTopicRouteState_isRunning(&self->_state) &&
        ROUTERTopicRouteState_isRunning(&self->_requestedState)) {
        return 1;
    }
    if (!fireRouteEvent(self, QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_RUNNING)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "fire RUNNING event");
        return 0;
    }
    if (!ROUTERTopicRouteState_setRunning(&self->_requestedState)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set RUNNING state");
        return 0;
    }
    return 1;
}

// Comparing the sums is enough because neither side can have more enabled ports than ports: one
// input and one of two outputs enabled gives 2 against 3. A route with no ports gives 0 == 0 and
// counts as fully enabled.
int ROUTERTopicRoute_allPortsEnabled(const struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return ROUTERTopicRoute_getEnabledInputCount(self) +
               ROUTERTopicRoute_getEnabledOutputCount(self) ==
           ROUTERTopicRoute_getInputCount(self) + ROUTERTopicRoute_getOutputCount(self);
}

// Recomputes the totals from the ports' own running counts, so calling it again does not count a
// sample twice.
void ROUTERTopicRoute_gatherStatisticsFromPorts(struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    DDS_UnsignedLongLong sums[4] = {0, 0, 0, 0}; // in samples, in bytes, out samples, out bytes
    const REDAInlineList *lists[2] = {&self->_inputList, &self->_outputList};
    for (int side = 0; side < 2; ++side) {
        for (ROUTERStreamPort *port = ROUTERTopicRoute_getFirstStreamPort(lists[side]);
             port != nullptr; port = ROUTERStreamPort_getNext(port)) {
            const ROUTERStreamPortStatistics *statistics = ROUTERStreamPort_getStatistics(port);
            ROUTERLog_preconditionNull(SUBMODULE, statistics, return );
            // Side 0 fills slots 0 and 1 and side 1 fills slots 2 and 3, which is the order the
            // assignments below rely on.
            sums[2 * side] += statistics->sampleCount;
            sums[2 * side + 1] += statistics->byteCount;
        }
    }
    // Stored only after both lists have been walked; a port without statistics returns earlier and
    // leaves the previous totals whole.
    self->_stats.inSampleCount = sums[0];
    self->_stats.inByteCount = sums[1];
    self->_stats.outSampleCount = sums[2];
    self->_stats.outByteCount = sums[3];
}

} // extern "C"
