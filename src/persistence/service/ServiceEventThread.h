/* A named thread that runs the persistence service's timed events (the database-lock refresh,
 * the durable-subscription poll, the sample-log flush): an active event generator on a clock of
 * its own. */
#ifndef persistence_service_ServiceEventThread_h
#define persistence_service_ServiceEventThread_h

#include "event/EventThread.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCEServiceEventThread {
    long _init;
    struct QELEventThread _thread; /* on a clock of its own */
};

/* Starts the thread, named from `threadName` ('#' filled by the OS layer). NULL on failure. */
struct PERSISTENCEServiceEventThread *PERSISTENCEServiceEventThread_new(const char *threadName);
int PERSISTENCEServiceEventThread_initialize(struct PERSISTENCEServiceEventThread *self,
                                             const char *threadName);
/* Stops the thread (waiting at most QEL_EVENT_THREAD_STOP_WAIT_SEC seconds for it) and releases
 * everything; pending events are dropped. 0, with everything kept, when the thread does not stop
 * (event/EventThread.h). Never call it from an event of this thread. */
int PERSISTENCEServiceEventThread_finalize(struct PERSISTENCEServiceEventThread *self);
/* Frees only when the finalize succeeded. */
int PERSISTENCEServiceEventThread_delete(struct PERSISTENCEServiceEventThread *self);

/* Runs `eventListener` once at the clock's time plus `deltaTime` (saturating; a delta or a clock
 * beyond 0xFFFFFFFE seconds means never). The storage (NULL: zeroed) is copied; the first
 * `bytesToCompare` bytes of it tell a replacement of a pending event of the same listener from a
 * new event. A listener that returns non-zero runs again at the time it sets, under the activity
 * context given (NULL: none), which prefixes what it logs. 1 on success. */
int PERSISTENCEServiceEventThread_postEvent(
    struct PERSISTENCEServiceEventThread *self, const QELNtpTime *deltaTime,
    struct QELEventGeneratorListener *eventListener,
    const QELEventGeneratorListenerStorage *eventListenerStorage, int bytesToCompare,
    const struct QELEventActivityContext *activityContext);

#ifdef __cplusplus
}
#endif

#endif /* persistence_service_ServiceEventThread_h */
