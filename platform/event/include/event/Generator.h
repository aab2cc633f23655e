/* Event listeners: what a caller posts to an event generator.
 *
 * An event is a listener, a firing time, a snooze time and a storage of eight pointers that the
 * generator copies. When the time comes, the generator calls the listener's onEvent on its own
 * thread. */
#ifndef event_Generator_h
#define event_Generator_h

#include "osapi/Time.h"

#ifdef __cplusplus
extern "C" {
#endif

struct REDAWorker;

#define QEL_EVENT_GENERATOR_LISTENER_STORAGE_FIELDS 8

typedef struct QELEventGeneratorListenerStorage {
    void *field[QEL_EVENT_GENERATOR_LISTENER_STORAGE_FIELDS];
} QELEventGeneratorListenerStorage;

struct QELEventGeneratorListener;

/* Called on the generator's thread when the event's time has come.
 * - `listener`: the posted listener (callers embed it in their own record to reach it).
 * - `newTime`, `newSnooze`: preset to `time` and `snooze`; set them to re-arm the event.
 * - `now`: the generator clock's time read before the call; `time`, `snooze`: as posted.
 * - `storage`: the event's copy of the posted storage; `worker`: the generator thread's worker.
 * Returns non-zero to run the event again at *newTime (with *newSnooze), 0 to end it. */
typedef int (*QELEventGeneratorListener_OnEventCallback)(
    struct QELEventGeneratorListener *listener, QELNtpTime *newTime, QELNtpTime *newSnooze,
    const QELNtpTime *now, const QELNtpTime *time, const QELNtpTime *snooze,
    const QELEventGeneratorListenerStorage *storage, struct REDAWorker *worker);

struct QELEventGeneratorListener {
    QELEventGeneratorListener_OnEventCallback onEvent;
};
typedef struct QELEventGeneratorListener QELEventGeneratorListener;

#ifdef __cplusplus
}
#endif

#endif /* event_Generator_h */
