/*
 * Holds a route's life cycle as three small state machines and moves them by table lookup. A named
 * setter offers one requested kind to every machine in turn, and each machine finds its next kind
 * from its own current kind alone, keeping it where the request does not concern it. Setters
 * return 1 on success and 0 on a bad argument. A record must be initialized before its first
 * setter call, because the current kind is used as a table index.
 */
#include "router/service/TopicRouteState.h"

#include "router/log/RouterLog.h"

namespace {

constexpr unsigned SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

// Pastes the short names into one table entry, next kind first and route event second, so that a
// row of the table fits on one line.
#define T(state, event)                                                                            \
    { ROUTERTopicRouteStateKind_##state, QEL_ROUTING_SERVICE_ROUTE_EVENT_##event }

} // namespace

extern "C" {

// clang-format off
const struct ROUTERTopicRouteStateTransition
    ROUTERTopicRouteState_g_TRANSITIONS[ROUTERTopicRouteStateKind_COUNT *
                                        ROUTERTopicRouteStateKind_COUNT] = {
    /*            ENABLED          DISABLED                 STARTED                 STOPPED                  RUNNING                  PAUSED */
    /* ENABLED */ T(ENABLED, NONE), T(DISABLED, NONE),      T(ENABLED, NONE),       T(ENABLED, NONE),        T(ENABLED, NONE),        T(ENABLED, NONE),
    /* DISABLED*/ T(ENABLED, NONE), T(DISABLED, NONE),      T(DISABLED, NONE),      T(DISABLED, NONE),       T(DISABLED, NONE),       T(DISABLED, NONE),
    /* STARTED */ T(STARTED, NONE), T(STOPPED, ROUTE_STOPPED), T(STARTED, NONE),    T(STOPPED, ROUTE_STOPPED), T(STARTED, NONE),      T(STARTED, NONE),
    /* STOPPED */ T(STOPPED, NONE), T(STOPPED, NONE),       T(STARTED, ROUTE_STARTED), T(STOPPED, NONE),     T(STOPPED, NONE),        T(STOPPED, NONE),
    /* RUNNING */ T(RUNNING, NONE), T(PAUSED, ROUTE_PAUSED), T(RUNNING, NONE),      T(PAUSED, ROUTE_PAUSED), T(RUNNING, NONE),        T(PAUSED, ROUTE_PAUSED),
    /* PAUSED  */ T(PAUSED, NONE),  T(PAUSED, NONE),        T(PAUSED, NONE),        T(PAUSED, NONE),         T(RUNNING, ROUTE_RUNNING), T(PAUSED, NONE),
};
// clang-format on

int ROUTERTopicRouteState_initialize(struct ROUTERTopicRouteState *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Written directly rather than through setState, which would index the table with whatever the
    // array held before.
    self->stateMachine[ROUTER_TOPIC_ROUTE_STATE_MACHINE_ENABLE] = ROUTERTopicRouteStateKind_DISABLED;
    self->stateMachine[ROUTER_TOPIC_ROUTE_STATE_MACHINE_START] = ROUTERTopicRouteStateKind_STOPPED;
    self->stateMachine[ROUTER_TOPIC_ROUTE_STATE_MACHINE_RUN] = ROUTERTopicRouteStateKind_PAUSED;
    return 1;
}

// The record holds nothing but its inline array, so there is nothing to release and the machines
// keep their last kinds.
int ROUTERTopicRouteState_finalize(struct ROUTERTopicRouteState *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return 1;
}

// Moves a single machine and takes just nextState from the entry; the entry's event is not raised
// here. A request that means nothing to the machine still returns 1, so success does not prove
// that the kind changed.
int ROUTERTopicRouteState_setState(struct ROUTERTopicRouteState *self, int machine,
                                   ROUTERTopicRouteStateKind requested) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // The condition given to the macro describes the bad case: when it is true, the call returns
    // 0.
    ROUTERLog_precondition(SUBMODULE,
                           machine < 0 || machine >= ROUTER_TOPIC_ROUTE_STATE_MACHINE_COUNT,
                           return 0);
    // Turns away COUNT and NONE, which are kinds by type but have no column in the table.
    ROUTERLog_precondition(SUBMODULE, requested >= ROUTERTopicRouteStateKind_COUNT, return 0);
    const int current = self->stateMachine[machine];
    // The table is flat, with six entries to a row. RUNNING (4) asked for STOPPED (3) reads entry
    // 4 * 6 + 3 = 27, which gives PAUSED.
    self->stateMachine[machine] = static_cast<ROUTERTopicRouteStateKind>(
        ROUTERTopicRouteState_g_TRANSITIONS[current * ROUTERTopicRouteStateKind_COUNT + requested]
            .nextState);
    return 1;
}

int ROUTERTopicRouteState_setEntryState(struct ROUTERTopicRouteState *self,
                                        ROUTERTopicRouteStateKind requested) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // A kind outside the table fails on machine 0, before anything has changed.
    for (int machine = 0; machine < ROUTER_TOPIC_ROUTE_STATE_MACHINE_COUNT; ++machine) {
        if (!ROUTERTopicRouteState_setState(self, machine, requested)) {
            return 0;
        }
    }
    return 1;
}

int ROUTERTopicRouteState_setExitState(struct ROUTERTopicRouteState *self,
                                       ROUTERTopicRouteStateKind requested) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Going from the run machine outwards means a route is paused before it is stopped, and
    // stopped before it is disabled.
    for (int machine = ROUTER_TOPIC_ROUTE_STATE_MACHINE_COUNT - 1; machine >= 0; --machine) {
        if (!ROUTERTopicRouteState_setState(self, machine, requested)) {
            return 0;
        }
    }
    return 1;
}

int ROUTERTopicRouteState_setEnabled(struct ROUTERTopicRouteState *self) {
    return ROUTERTopicRouteState_setEntryState(self, ROUTERTopicRouteStateKind_ENABLED);
}

// Does not require the route to be enabled: on a fresh record this gives DISABLED, STARTED,
// PAUSED. Keeping the order enable, start, run is up to the caller.
int ROUTERTopicRouteState_setStarted(struct ROUTERTopicRouteState *self) {
    return ROUTERTopicRouteState_setEntryState(self, ROUTERTopicRouteStateKind_STARTED);
}

int ROUTERTopicRouteState_setRunning(struct ROUTERTopicRouteState *self) {
    return ROUTERTopicRouteState_setEntryState(self, ROUTERTopicRouteStateKind_RUNNING);
}

// From ENABLED, STARTED, RUNNING this ends at DISABLED, STOPPED, PAUSED.
int ROUTERTopicRouteState_setDisabled(struct ROUTERTopicRouteState *self) {
    return ROUTERTopicRouteState_setExitState(self, ROUTERTopicRouteStateKind_DISABLED);
}

// The enable machine ignores STOPPED, so an enabled route stays enabled while its run machine is
// paused.
int ROUTERTopicRouteState_setStopped(struct ROUTERTopicRouteState *self) {
    return ROUTERTopicRouteState_setExitState(self, ROUTERTopicRouteStateKind_STOPPED);
}

int ROUTERTopicRouteState_setPaused(struct ROUTERTopicRouteState *self) {
    return ROUTERTopicRouteState_setExitState(self, ROUTERTopicRouteStateKind_PAUSED);
}

// A null record also gives 0, so 0 alone does not prove that the route is disabled.
int ROUTERTopicRouteState_isEnabled(const struct ROUTERTopicRouteState *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->stateMachine[ROUTER_TOPIC_ROUTE_STATE_MACHINE_ENABLE] ==
           ROUTERTopicRouteStateKind_ENABLED;
}

int ROUTERTopicRouteState_isStarted(const struct ROUTERTopicRouteState *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->stateMachine[ROUTER_TOPIC_ROUTE_STATE_MACHINE_START] ==
           ROUTERTopicRouteStateKind_STARTED;
}

// Looks at the run machine alone and says nothing about whether the route is also enabled or
// started.
int ROUTERTopicRouteState_isRunning(const struct ROUTERTopicRouteState *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->stateMachine[ROUTER_TOPIC_ROUTE_STATE_MACHINE_RUN] ==
           ROUTERTopicRouteStateKind_RUNNING;
}

} // extern "C"
