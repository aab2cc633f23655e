/* The life-cycle state of a route: three two-state machines (enabled or disabled, started or
 * stopped, running or paused) moved by one constant transition table. Leaving a state cascades
 * down the machines (disabling also stops and pauses); entering one changes only its own. */
#ifndef router_service_TopicRouteState_h
#define router_service_TopicRouteState_h

#include "qel/routing/ProcessorPlugin.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    ROUTERTopicRouteStateKind_ENABLED = 0,
    ROUTERTopicRouteStateKind_DISABLED = 1,
    ROUTERTopicRouteStateKind_STARTED = 2,
    ROUTERTopicRouteStateKind_STOPPED = 3,
    ROUTERTopicRouteStateKind_RUNNING = 4,
    ROUTERTopicRouteStateKind_PAUSED = 5,
    ROUTERTopicRouteStateKind_COUNT = 6,
    ROUTERTopicRouteStateKind_NONE = 7
} ROUTERTopicRouteStateKind;

#define ROUTER_TOPIC_ROUTE_STATE_MACHINE_ENABLE 0
#define ROUTER_TOPIC_ROUTE_STATE_MACHINE_START 1
#define ROUTER_TOPIC_ROUTE_STATE_MACHINE_RUN 2
#define ROUTER_TOPIC_ROUTE_STATE_MACHINE_COUNT 3

struct ROUTERTopicRouteState {
    ROUTERTopicRouteStateKind stateMachine[ROUTER_TOPIC_ROUTE_STATE_MACHINE_COUNT];
};

struct ROUTERTopicRouteStateTransition {
    DDS_Long nextState;
    QEL_RoutingServiceRouteEventKind eventKind; /* the route event that goes with the change */
};

/* Row: a machine's current state; column: the requested state. */
extern const struct ROUTERTopicRouteStateTransition
    ROUTERTopicRouteState_g_TRANSITIONS[ROUTERTopicRouteStateKind_COUNT *
                                        ROUTERTopicRouteStateKind_COUNT];

int ROUTERTopicRouteState_initialize(struct ROUTERTopicRouteState *self);
int ROUTERTopicRouteState_finalize(struct ROUTERTopicRouteState *self);
int ROUTERTopicRouteState_setState(struct ROUTERTopicRouteState *self, int machine,
                                   ROUTERTopicRouteStateKind requested);
/* Machines 0, 1, 2 in that order. */
int ROUTERTopicRouteState_setEntryState(struct ROUTERTopicRouteState *self,
                                        ROUTERTopicRouteStateKind requested);
/* Machines 2, 1, 0 in that order. */
int ROUTERTopicRouteState_setExitState(struct ROUTERTopicRouteState *self,
                                       ROUTERTopicRouteStateKind requested);
int ROUTERTopicRouteState_setEnabled(struct ROUTERTopicRouteState *self);
int ROUTERTopicRouteState_setStarted(struct ROUTERTopicRouteState *self);
int ROUTERTopicRouteState_setRunning(struct ROUTERTopicRouteState *self);
int ROUTERTopicRouteState_setDisabled(struct ROUTERTopicRouteState *self);
int ROUTERTopicRouteState_setStopped(struct ROUTERTopicRouteState *self);
int ROUTERTopicRouteState_setPaused(struct ROUTERTopicRouteState *self);
int ROUTERTopicRouteState_isEnabled(const struct ROUTERTopicRouteState *self);
int ROUTERTopicRouteState_isStarted(const struct ROUTERTopicRouteState *self);
int ROUTERTopicRouteState_isRunning(const struct ROUTERTopicRouteState *self);

#ifdef __cplusplus
}
#endif

#endif /* router_service_TopicRouteState_h */
