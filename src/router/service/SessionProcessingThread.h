/* The pool of threads on which one session's routes run their processors: an asynchronous wait
 * set to which each enabled route attaches its event queue's guard condition (one condition is
 * dispatched on one thread at a time), and the scheduling of each route's periodic action on the
 * service's periodic-event thread. */
#ifndef router_service_SessionProcessingThread_h
#define router_service_SessionProcessingThread_h

#include "dds/AsyncWaitSet.h"
#include "event/Generator.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERServiceContext;
struct ROUTERTopicRoute;

struct ROUTERSessionProcessingThread {
    struct QELEventGeneratorListener _eventThreadListener;
    DDS_AsyncWaitSet *_aws;
    struct DDS_AsyncWaitSetListener _asAwsListener;
    int _needsJniSupport;
    int _isAttachedToJava;
    struct ROUTERServiceContext *_context;
    /* How long disabling a periodic action waits for the periodic-event thread to drop it. */
    QELNtpTime _removeWaitTimeout;
};

/* Markers of the periodic-event record; their values are never read. */
extern int ROUTERSessionProcessingThread_PERIOD_SET_EVENT_FLAG;
extern int ROUTERSessionProcessingThread_REMOVE_TOPIC_ROUTE_EVENT_FLAG;

int ROUTERSessionProcessingThread_initialize(struct ROUTERSessionProcessingThread *self,
                                             const struct DDS_AsyncWaitSetProperty_t *property,
                                             struct ROUTERServiceContext *context);
void ROUTERSessionProcessingThread_finalize(struct ROUTERSessionProcessingThread *self);
int ROUTERSessionProcessingThread_start(struct ROUTERSessionProcessingThread *self);
int ROUTERSessionProcessingThread_stop(struct ROUTERSessionProcessingThread *self);
/* Both wait until the pool has done so. */
int ROUTERSessionProcessingThread_suspend(struct ROUTERSessionProcessingThread *self);
int ROUTERSessionProcessingThread_resume(struct ROUTERSessionProcessingThread *self);
int ROUTERSessionProcessingThread_isStarted(struct ROUTERSessionProcessingThread *self);
void ROUTERSessionProcessingThread_setJniSupport(struct ROUTERSessionProcessingThread *self,
                                                 int needsJniSupport);
/* Attaches the route's event condition, then schedules its periodic action when configured. */
int ROUTERSessionProcessingThread_attachTopicRoute(struct ROUTERSessionProcessingThread *self,
                                                   struct ROUTERTopicRoute *route);
/* Detaches the condition (which is dispatched once more), then removes the periodic action. */
int ROUTERSessionProcessingThread_detachTopicRoute(struct ROUTERSessionProcessingThread *self,
                                                   struct ROUTERTopicRoute *route);
/* Zero and infinite periods are refused. Takes effect at the route's next tick. */
int ROUTERSessionProcessingThread_setPeriodicEvent(struct ROUTERSessionProcessingThread *self,
                                                   struct ROUTERTopicRoute *route,
                                                   const DDS_Duration_t *period);
/* Returns once the periodic-event thread has dropped the route's action, or logs and fails
 * after a bounded wait. */
int ROUTERSessionProcessingThread_disablePeriodicEvent(struct ROUTERSessionProcessingThread *self,
                                                       struct ROUTERTopicRoute *route);

void ROUTERSessionProcessingThread_onThreadSpawned(void *listenerData,
                                                   DDS_UnsignedLongLong threadId);
void ROUTERSessionProcessingThread_onThreadDeleted(void *listenerData,
                                                   DDS_UnsignedLongLong threadId);
void ROUTERSessionProcessingThread_onConditionDetached(void *listenerData,
                                                       DDS_Condition *condition);
/* Routes by processing order (slot, then configuration index); the pool itself last. */
int ROUTERSessionProcessingThread_compareHandlers(void *leftHandlerData, void *rightHandlerData,
                                                  void *userData);
int ROUTERSessionProcessingThread_onPeriodicEventListener(
    struct QELEventGeneratorListener *listener, QELNtpTime *newTime, QELNtpTime *newSnooze,
    const QELNtpTime *now, const QELNtpTime *time, const QELNtpTime *snooze,
    const QELEventGeneratorListenerStorage *storage, struct REDAWorker *worker);

#ifdef __cplusplus
}
#endif

#endif /* router_service_SessionProcessingThread_h */
