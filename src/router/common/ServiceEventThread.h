/* A named thread that runs timed events for the engine (periodic actions, monitoring sampling
 * and publication, the DDS adapter's filter tracker). */
#ifndef router_common_ServiceEventThread_h
#define router_common_ServiceEventThread_h

#include "event/ActiveGenerator.h"
#include "osapi/Clock.h"
#include "router/common/Concurrency.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ROUTER_SERVICE_EVENT_THREAD_INITIALIZED 29508
#define ROUTER_SERVICE_EVENT_THREAD_FINALIZED 29509

struct ROUTERServiceEventThread {
    int _init;
    struct ROUTERConcurrency *_concurrency;
    struct REDAWorkerFactory *_workerFactory;
    QELClock *_clock;
    struct QELEventSmartTimer *_timer;
    struct QELEventActiveGenerator *_generator;
    struct QELOsapiSemaphore *_binSem;
    struct QELEventActiveGeneratorListener _generatorListener;
    int _storageBytesToCompare;
    struct QELEventGeneratorListener _onThreadStartListener;
    char *_threadName;
};

struct ROUTERServiceEventThread *ROUTERServiceEventThread_new(struct ROUTERConcurrency *concurrency,
                                                              QELClock *clock,
                                                              int storageBytesToCompare,
                                                              const char *threadName);
/* For embedded event threads: initializing twice, or finalizing twice, does nothing more. */
int ROUTERServiceEventThread_initialize(struct ROUTERServiceEventThread *self,
                                        struct ROUTERConcurrency *concurrency, QELClock *clock,
                                        int storageBytesToCompare, const char *threadName);
/* Stops the thread and waits for it: never call it from a listener on that thread. */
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
