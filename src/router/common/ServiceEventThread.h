/* A named thread that runs timed events for the engine (periodic actions, monitoring sampling
 * and publication, the DDS adapter's filter tracker). */
#ifndef router_common_ServiceEventThread_h
#define router_common_ServiceEventThread_h

#include "event/EventThread.h"
#include "osapi/Clock.h"
#include "router/common/Concurrency.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ROUTER_SERVICE_EVENT_THREAD_INITIALIZED 29508
#define ROUTER_SERVICE_EVENT_THREAD_FINALIZED 29509

struct ROUTERServiceEventThread {
    int _init;
    struct ROUTERConcurrency *_concurrency; /* where the thread's worker is created */
    char *_threadName;
    int _storageBytesToCompare;    /* passed with every event */
    struct QELEventThread _thread; /* on the service's clock, which it borrows */
};

struct ROUTERServiceEventThread *ROUTERServiceEventThread_new(struct ROUTERConcurrency *concurrency,
                                                              QELClock *clock,
                                                              int storageBytesToCompare,
                                                              const char *threadName);
/* For embedded event threads: initializing twice, or finalizing twice, does nothing more. */
int ROUTERServiceEventThread_initialize(struct ROUTERServiceEventThread *self,
                                        struct ROUTERConcurrency *concurrency, QELClock *clock,
                                        int storageBytesToCompare, const char *threadName);
/* Stops the thread, waiting for it at most QEL_EVENT_THREAD_STOP_WAIT_SEC seconds; 0, with the
 * thread kept, when it does not stop (event/EventThread.h). Never call it from a listener on that
 * thread. */
int ROUTERServiceEventThread_finalize(struct ROUTERServiceEventThread *self);
/* Frees only when the finalize succeeded. */
int ROUTERServiceEventThread_delete(struct ROUTERServiceEventThread *self);

/* Runs the listener at the clock's time plus `deltaTime`. */
int ROUTERServiceEventThread_postEvent(
    struct ROUTERServiceEventThread *self, const QELNtpTime *deltaTime,
    struct QELEventGeneratorListener *eventListener,
    const QELEventGeneratorListenerStorage *eventListenerStorage);
int ROUTERServiceEventThread_postImmediateEvent(
    struct ROUTERServiceEventThread *self, struct QELEventGeneratorListener *eventListener,
    const QELEventGeneratorListenerStorage *eventListenerStorage);

/* now + delta as the engine schedules it: an infinite delay is kept as given, an infinite now
 * gives the canonical infinite time, and the sum saturates. */
void ROUTERServiceEventThread_addTime(QELNtpTime *out, const QELNtpTime *now,
                                      const QELNtpTime *delta);

#ifdef __cplusplus
}
#endif

#endif /* router_common_ServiceEventThread_h */
