/* The queue of route events waiting for a route's processor. Any thread may fire an event; the
 * queue's guard condition is triggered exactly while events are ready, and the thread that
 * dispatches the condition drains them. DATA_ON_INPUTS, PERIODIC_ACTION and WAKEUP coalesce
 * (one pending event however often fired); any kind can be suspended and resumed without losing
 * its events. Records and event data come from pools, so steady-state firing allocates
 * nothing. */
#ifndef router_service_ProcessorEventScheduler_h
#define router_service_ProcessorEventScheduler_h

#include "dds/Condition.h"
#include "qel/routing/ProcessorPlugin.h"
#include "reda/InlineList.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERProcessorEventLocks;
struct ROUTERProcessorEventPool;

struct ROUTERProcessorEvent {
    struct REDAInlineListNode _node; /* first: in at most one list at a time */
    QEL_RoutingServiceRouteEventKind _eventKind;
    int _firingCount; /* fired and not yet consumed */
    int _firingCountWhenRetrievedForProcessing;
    void *_affectedEntity;
    /* A copy owned by the queue when the kind has a data plug-in, else the firer's pointer. */
    void *eventData;
};

struct ROUTERProcessorEventDataTypePlugin {
    void (*initializeEventData)(void *buffer);
    void *(*copyEventData)(void *destination, const void *source);
    void (*finalizeEventData)(void *buffer);
};

struct ROUTERProcessorEventDataAllocator {
    int isRegistered;
    struct ROUTERProcessorEventPool *_eventDataPool;
    struct ROUTERProcessorEventDataTypePlugin _eventDataPlugin;
};

struct ROUTERProcessorEventScheduler {
    struct ROUTERProcessorEvent *_coalescedEvents[QEL_RoutingServiceRouteEventKind_COUNT];
    struct ROUTERProcessorEventPool *_eventPool;
    DDS_GuardCondition *_onEventCondition;
    /* The queue's lock (recursive for its holder), which guards everything above and below
     * except the two trigger fields, and the trigger's own lock. */
    struct ROUTERProcessorEventLocks *_locks;
    /* 1 while the fired list has events (written under the queue's lock) and the value last
     * given to the guard condition (written under the trigger's lock). */
    int _triggerWanted;
    int _triggerApplied;
    struct REDAInlineList _firedEventList;
    struct REDAInlineList _suspendedEventList;
    int _suspendedFlag[QEL_RoutingServiceRouteEventKind_COUNT];
    /* Per coalesced kind, 1 while its event waits in the fired list for a retrieval: firing it
     * again would change nothing, so firers read this without the lock (written under it). */
    int _waitingForRetrieval[QEL_RoutingServiceRouteEventKind_COUNT];
    struct ROUTERProcessorEventDataAllocator
        _registeredEventDataPluginInfo[QEL_RoutingServiceRouteEventKind_COUNT];
};

int ROUTERProcessorEventScheduler_initialize(struct ROUTERProcessorEventScheduler *self);
void ROUTERProcessorEventScheduler_finalize(struct ROUTERProcessorEventScheduler *self);
int ROUTERProcessorEventScheduler_registerEventDataTypePlugin(
    struct ROUTERProcessorEventScheduler *self, QEL_RoutingServiceRouteEventKind eventKind,
    const struct ROUTERProcessorEventDataTypePlugin *plugin, int elementSize,
    int elementAlignment);
/* Safe from any thread. */
int ROUTERProcessorEventScheduler_fireEvent(struct ROUTERProcessorEventScheduler *self,
                                            QEL_RoutingServiceRouteEventKind eventKind,
                                            void *affectedEntity, void *eventData);
/* Iterates the fired list for the draining thread: pass NULL first, then the event just
 * processed (which is removed first). 1 while an event is returned, 0 at the end. */
int ROUTERProcessorEventScheduler_getNextEvent(struct ROUTERProcessorEventScheduler *self,
                                               struct ROUTERProcessorEvent **event);
int ROUTERProcessorEventScheduler_removeEvent(struct ROUTERProcessorEventScheduler *self,
                                              struct ROUTERProcessorEvent *event);
int ROUTERProcessorEventScheduler_suspendEvent(struct ROUTERProcessorEventScheduler *self,
                                               QEL_RoutingServiceRouteEventKind eventKind);
int ROUTERProcessorEventScheduler_resumeEvent(struct ROUTERProcessorEventScheduler *self,
                                              QEL_RoutingServiceRouteEventKind eventKind);
int ROUTERProcessorEventScheduler_clearFiredEventQueue(struct ROUTERProcessorEventScheduler *self);
int ROUTERProcessorEventScheduler_clearSuspendedEventQueue(
    struct ROUTERProcessorEventScheduler *self);
/* The route's processing lock, held by whichever thread processes its events: the session
 * thread that drains the queue, or a receive thread forwarding data itself. Never held while
 * taking the queue's own lock from outside, and never taken by a thread that holds it. */
int ROUTERProcessorEventScheduler_enterProcessing(struct ROUTERProcessorEventScheduler *self);
int ROUTERProcessorEventScheduler_tryEnterProcessing(struct ROUTERProcessorEventScheduler *self);
void ROUTERProcessorEventScheduler_leaveProcessing(struct ROUTERProcessorEventScheduler *self);
/* 1 while no event waits in the fired list; a lock-free read for the processing thread. */
int ROUTERProcessorEventScheduler_isIdle(struct ROUTERProcessorEventScheduler *self);
/* Number of events in the fired list. */
int ROUTERProcessorEventScheduler_getFiredEventCount(struct ROUTERProcessorEventScheduler *self);
DDS_GuardCondition *
ROUTERProcessorEventScheduler_getOnEventCondition(struct ROUTERProcessorEventScheduler *self);

#ifdef __cplusplus
}
#endif

#endif /* router_service_ProcessorEventScheduler_h */
