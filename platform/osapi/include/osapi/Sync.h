/* Mutexes, semaphores and the process-wide global lock. */
#ifndef osapi_Sync_h
#define osapi_Sync_h

#ifdef __cplusplus
extern "C" {
#endif

struct QELNtpTime;

typedef enum {
    QEL_OSAPI_SEMAPHORE_KIND_MUTEX = 0,  /* recursive for its holder */
    QEL_OSAPI_SEMAPHORE_KIND_BINARY = 1, /* one give at most is remembered */
    QEL_OSAPI_SEMAPHORE_KIND_COUNTING = 2
} QELOsapiSemaphoreKind;

typedef enum {
    QEL_OSAPI_SEMAPHORE_STATUS_OK = 0,
    QEL_OSAPI_SEMAPHORE_STATUS_TIMEOUT = 1,
    QEL_OSAPI_SEMAPHORE_STATUS_ERROR = 2
} QELOsapiSemaphoreStatus;

struct QELOsapiSemaphore;

/* A binary semaphore starts empty, a counting one at 0, a mutex unlocked. */
struct QELOsapiSemaphore *QELOsapiSemaphore_new(QELOsapiSemaphoreKind kind);
void QELOsapiSemaphore_delete(struct QELOsapiSemaphore *self);
/* Waits at most `timeout` (NULL: forever; a zero time: no wait). */
QELOsapiSemaphoreStatus QELOsapiSemaphore_take(struct QELOsapiSemaphore *self,
                                               const struct QELNtpTime *timeout);
QELOsapiSemaphoreStatus QELOsapiSemaphore_give(struct QELOsapiSemaphore *self);

/* The process-wide global lock (recursive). 1 on success. */
int QELOsapi_global_lock(void);
int QELOsapi_global_unlock(void);

#ifdef __cplusplus
}
#endif

#endif /* osapi_Sync_h */
