/* The process-wide service mutex: one lock shared by every persistence service of the process,
 * created on first use. It serialises the registration of the pass-through type with the setting
 * of its type code, and the virtual-GUID counter. */
#ifndef persistence_service_ServiceMutex_h
#define persistence_service_ServiceMutex_h

#ifdef __cplusplus
#include "persistence/common/Holders.h"

extern "C" {
#endif

struct QELOsapiSemaphore;

/* The mutex, created on first use; NULL when it cannot be created. */
struct QELOsapiSemaphore *PERSISTENCE_getGlobalMutex(void);
/* Take (waiting without a time-out) and give; 1 on success. */
int PERSISTENCE_globalLock(void);
int PERSISTENCE_globalUnlock(void);
/* 1 when the mutex exists afterwards. */
int PERSISTENCE_initializeGlobals(void);
/* Deletes the mutex if it exists; a later use creates a fresh one. */
void PERSISTENCE_finalizeGlobals(void);

#ifdef __cplusplus
}

struct QELLogMessage;

/* The process-wide mutex; a failure to take (give) it is logged with the caller's template of
 * one string and its text. Held for a scope by a PERSISTENCEGlobalLock. */
struct PERSISTENCEGlobalMutexLock {
    struct Failure {
        const QELLogMessage &message;
        const char *text;
    };
    Failure onTake;
    Failure onGive;
    bool take();
    bool give();
};
using PERSISTENCEGlobalLock = PERSISTENCELockGuard<PERSISTENCEGlobalMutexLock>;
#endif

#endif /* persistence_service_ServiceMutex_h */
