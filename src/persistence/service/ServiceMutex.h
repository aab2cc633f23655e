/* The process-wide service mutex: one lock shared by every persistence service of the process,
 * created on first use. It serialises the registration of the pass-through type with the setting
 * of its type code, and the virtual-GUID counter. */
#ifndef persistence_service_ServiceMutex_h
#define persistence_service_ServiceMutex_h

#ifdef __cplusplus
#include "osapi/ScopedLock.hpp"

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

/* The process-wide mutex as a lock of osapi/ScopedLock.hpp, held for a scope by a
 * PERSISTENCEGlobalLock whose LockLog names its failures as the caller does. */
struct PERSISTENCEGlobalMutexLock {
    bool take() const { return PERSISTENCE_globalLock() != 0; }
    bool give() const { return PERSISTENCE_globalUnlock() != 0; }
};
using PERSISTENCEGlobalLock = qel::osapi::ScopedLock<PERSISTENCEGlobalMutexLock>;
#endif

#endif /* persistence_service_ServiceMutex_h */
