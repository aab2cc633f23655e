/* Threads. A thread name may hold '#' placeholders; each is filled with one digit of a counter
 * kept per name pattern, so "qRsSes##" yields "qRsSes00", "qRsSes01", ... */
#ifndef osapi_Thread_h
#define osapi_Thread_h

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct QELNtpTime;

#define QEL_OSAPI_THREAD_NAME_MAX 64
#define QEL_OSAPI_THREAD_PRIORITY_DEFAULT (-9999999)
#define QEL_OSAPI_THREAD_STACK_SIZE_DEFAULT (-1)

typedef void *(*QELOsapiThreadOnSpawned)(void *param);

struct QELOsapiThread;

/* Fills the '#' of `pattern` with the next value of its counter into `name` (capacity bytes).
 * Returns 1, or 0 when the name does not fit. */
int QELOsapiThread_createCustomThreadName(char *name, int capacity, const char *pattern);

/* Starts a detached thread running `onSpawned(param)`, named from `namePattern`. */
int QELOsapiThread_new(const char *namePattern, int priority, int options, int stackSize,
                       QELOsapiThreadOnSpawned onSpawned, void *param);

/* A thread that can be joined. */
struct QELOsapiThread *QELOsapiJoinableThread_new(const char *namePattern, int priority,
                                                  int options, int stackSize,
                                                  QELOsapiThreadOnSpawned onSpawned, void *param);
/* Waits for the thread to end (at most timeoutMillis; -1: forever) and frees it. 1 when it
 * ended; on a timeout the thread is left running and 0 returned. */
int QELOsapiJoinableThread_stopAndDelete(struct QELOsapiThread *self, int timeoutMillis);

/* The calling thread's name as set by this layer ("" for other threads). */
const char *QELOsapiThread_getName(void);
uint64_t QELOsapiThread_getCurrentThreadID(void);
void QELOsapiThread_sleep(const struct QELNtpTime *duration);
void QELOsapiThread_sleepMillis(int millis);

#ifdef __cplusplus
}
#endif

#endif /* osapi_Thread_h */
