/* The active event generator: a named thread of its own that runs posted events at their time.
 *
 * Times are absolute, read from the clock the generator was created with; a time whose seconds
 * exceed 0xFFFFFFFE never comes. The onEvent calls of one generator are serialised on its thread,
 * in order of time (events of equal time in order of posting).
 *
 * Replacement: a post whose listener is that of a pending event and whose first
 * `storageBytesToCompare` storage bytes equal that event's replaces it (new time, snooze and
 * storage). With 0 bytes to compare every post is a new event. An event that is running is not
 * pending: when its listener re-arms it while an equal event was posted meanwhile, the posted one
 * is kept and the re-arm dropped.
 *
 * Life cycle: QELEventActiveGenerator_new starts the thread, which creates its worker from the
 * worker factory and calls the listener's onStarted before any event. QELEventActiveGenerator_
 * shutdown asks the thread to end without waiting: pending events are dropped, onStopped runs on
 * the thread, then the thread frees its worker and ends. Posting after the shutdown fails.
 * QELEventActiveGenerator_delete shuts down if needed, waits for the thread and frees. */
#ifndef event_ActiveGenerator_h
#define event_ActiveGenerator_h

#include "event/Generator.h"
#include "osapi/Clock.h"

#ifdef __cplusplus
extern "C" {
#endif

struct REDAWorkerFactory;
struct QELEventActiveGenerator;

/* The timer a generator waits with. It keeps no state of its own (the generator waits on its own
 * condition variable with the deadline from its clock), so one timer may serve several
 * generators; it must outlive them. */
struct QELEventSmartTimer;
struct QELEventSmartTimer *QELEventSmartTimer_new(void);
void QELEventSmartTimer_delete(struct QELEventSmartTimer *self);

/* Callbacks run on the generator's thread with `param` and the thread's worker (NULL when the
 * worker could not be created). Either may be NULL. */
struct QELEventActiveGeneratorListener {
    void (*onStarted)(void *param, struct REDAWorker *worker);
    void (*onStopped)(void *param, struct REDAWorker *worker);
    void *param;
};

/* Starts the generator's thread, named from `threadName` whose '#' characters the OS layer fills
 * with counters. The worker factory, the clock and the timer are borrowed and must outlive the
 * generator; the listener (may be NULL) is copied. NULL on failure. */
struct QELEventActiveGenerator *
QELEventActiveGenerator_new(const char *threadName, struct REDAWorkerFactory *workerFactory,
                            QELClock *clock, struct QELEventSmartTimer *timer,
                            const struct QELEventActiveGeneratorListener *listener);

/* Posts `listener` to run at the absolute `time`. `snooze` (NULL: zero) is handed back to the
 * listener; `storage` (NULL: zeroed) is copied; `storageBytesToCompare` (0 to 64) is the key
 * length for replacement (see above); `worker` is the posting thread's and may be NULL. May be
 * called from any thread, listeners included. 1 on success; 0 on bad arguments or after the
 * shutdown. */
int QELEventActiveGenerator_postEvent(struct QELEventActiveGenerator *self, const QELNtpTime *time,
                                      const QELNtpTime *snooze,
                                      struct QELEventGeneratorListener *listener,
                                      const QELEventGeneratorListenerStorage *storage,
                                      int storageBytesToCompare, struct REDAWorker *worker);

/* What an event's listener works on: the generator's thread runs the listener with the two as
 * its activity context (resource, then activity), so what it logs says so. Copied at posting;
 * longer texts are cut to QEL_EVENT_ACTIVITY_CONTEXT_TEXT_MAX - 1 characters. */
#define QEL_EVENT_ACTIVITY_CONTEXT_TEXT_MAX 64
struct QELEventActivityContext {
    const char *resource;
    const char *activity;
};

/* QELEventActiveGenerator_postEvent with an activity context (NULL: none). */
int QELEventActiveGenerator_postEventInContext(struct QELEventActiveGenerator *self,
                                               const QELNtpTime *time, const QELNtpTime *snooze,
                                               struct QELEventGeneratorListener *listener,
                                               const QELEventGeneratorListenerStorage *storage,
                                               int storageBytesToCompare, struct REDAWorker *worker,
                                               const struct QELEventActivityContext *context);

/* Asks the thread to end; returns at once. 1 on success (also when already asked). */
int QELEventActiveGenerator_shutdown(struct QELEventActiveGenerator *self);

/* Shuts down when not yet done, waits for the thread to end and frees. Must not be called from
 * the generator's own thread: that is refused with 0 and nothing is freed. 1 on success. */
int QELEventActiveGenerator_delete(struct QELEventActiveGenerator *self);

#ifdef __cplusplus
}
#endif

#endif /* event_ActiveGenerator_h */
