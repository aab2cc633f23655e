/* An event thread: a named thread of its own that runs posted events at the clock's time plus a
 * delay, built on the active event generator. The engine's and the persistence service's event
 * threads are this one, each with its clock, its hooks on the thread and its names for failures.
 *
 * Stopping is bounded: a stop asks the generator to end and waits at most
 * QEL_EVENT_THREAD_STOP_WAIT_SEC seconds for its thread to say it stopped. A thread that does not
 * is running a listener that does not return (blocked, most likely on something the stopping
 * caller holds): the stop then logs its stop-wait failure and fails, and keeps the record and
 * everything the thread uses, so that a thread that ends later finds them and a later stop can
 * finish the work. An owner whose stop fails keeps what the thread's listeners use. */
#ifndef event_EventThread_h
#define event_EventThread_h

#include "event/ActiveGenerator.h"
#include "log/Log.h"
#include "osapi/Clock.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_EVENT_THREAD_STOP_WAIT_SEC 10

/* The failures whose names differ between users; the others are the same for all: "clock",
 * "timer" and "event generator" creation failures, "getTime" and "event" when posting. */
struct QELEventThreadFailures {
    struct QELLogFailure semaphoreCreation; /* the binary semaphore the stop waits on */
    struct QELLogFailure shutdown;          /* the generator refused to shut down */
    struct QELLogFailure stopWait;          /* the thread did not stop in time */
    struct QELLogFailure generatorDeletion;
};

struct QELEventThreadProperty {
    struct REDAWorkerFactory *workerFactory; /* the generator's thread takes its worker there */
    QELClock *clock; /* borrowed, outlives the thread; NULL: the thread's own clock, monotonic
                        where the OS layer supports one, else the system clock */
    struct QELEventActiveGeneratorListener hooks; /* run on the thread as it starts and stops */
    struct QELLogPath log;
    const struct QELEventThreadFailures *failures;
};

struct QELEventThread {
    struct QELLogPath _log;
    const struct QELEventThreadFailures *_failures;
    QELClock *_clock;
    QELClock *_ownClock;
    int _ownClockIsMonotonic;
    struct QELEventSmartTimer *_timer;
    struct QELEventActiveGenerator *_generator;
    struct QELOsapiSemaphore *_binSem; /* given by the thread when it has stopped */
    struct QELEventActiveGeneratorListener _hooks;
    int _stopState;       /* running, shutdown asked, thread stopped: where a later stop goes on */
    QELNtpTime _stopWait; /* QEL_EVENT_THREAD_STOP_WAIT_SEC; shorter in tests */
};

/* Starts the thread on a zeroed record, named from `threadName` ('#' filled by the OS layer).
 * 1, or 0 after logging the failed step and releasing what was made. */
int QELEventThread_start(struct QELEventThread *self, const char *threadName,
                         const struct QELEventThreadProperty *property);

/* Stops the thread (see above) and releases everything; pending events are dropped. 1 when
 * stopped, also for a record that never started; 0 when the generator refuses to shut down or
 * its thread does not stop in time, everything kept. Never call it from a listener of the
 * thread. */
int QELEventThread_stop(struct QELEventThread *self);

/* Runs `eventListener` at the clock's time plus `deltaTime` (saturating: a delta or a clock beyond
 * 0xFFFFFFFE seconds means never), with a zero snooze. The storage (NULL: zeroed) is copied; its
 * first `bytesToCompare` bytes tell a replacement of a pending event of the same listener from a
 * new event. The listener runs under the activity context given (NULL: none). 1, or 0 after
 * logging "getTime" or "event". */
int QELEventThread_postEvent(struct QELEventThread *self, const QELNtpTime *deltaTime,
                             struct QELEventGeneratorListener *eventListener,
                             const QELEventGeneratorListenerStorage *eventListenerStorage,
                             int bytesToCompare,
                             const struct QELEventActivityContext *activityContext);

#ifdef __cplusplus
}
#endif

#endif /* event_EventThread_h */
