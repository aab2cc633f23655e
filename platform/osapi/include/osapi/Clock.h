/* Clocks: an object whose getTime reads the current time. */
#ifndef osapi_Clock_h
#define osapi_Clock_h

#include "osapi/Time.h"

#ifdef __cplusplus
extern "C" {
#endif

struct QELClock {
    /* 1 on success. */
    int (*getTime)(struct QELClock *self, QELNtpTime *now);
};
typedef struct QELClock QELClock;

/* Monotonic clock: time since an unspecified start, never going back. */
int QELMonotonicClockUtility_isSupported(void);
QELClock *QELMonotonicClock_new(void);
void QELMonotonicClock_delete(QELClock *clock);

/* System (wall) clock: time since 1970-01-01. */
QELClock *QELSystemClock_new(void);
void QELSystemClock_delete(QELClock *clock);

/* The system time, without a clock object. */
int QELOsapiUtility_getTime(QELNtpTime *now);

#ifdef __cplusplus
}
#endif

#endif /* osapi_Clock_h */
