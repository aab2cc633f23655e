/* The process-wide service mutex: one lock shared by every persistence service of the process,
 * created on first use. It serialises the registration of the pass-through type with the setting
 * of its type code, and the virtual-GUID counter. */
#ifndef persistence_service_ServiceMutex_h
#define persistence_service_ServiceMutex_h

#ifdef __cplusplus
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

/* The process-wide mutex held for a scope: taken on construction, given on destruction or by
 * leave(). A failure to take (give) it is logged with the caller's template of one string and
 * its text; a caller checks held() before touching what the mutex guards. */
class PERSISTENCEGlobalLock {
public:
    struct Failure {
        const QELLogMessage &message;
        const char *text;
    };
    PERSISTENCEGlobalLock(Failure onTake, Failure onGive);
    ~PERSISTENCEGlobalLock() { leave(); }
    bool held() const { return held_; }
    /* Gives the mutex early; false when it was held and could not be given. */
    bool leave();
    PERSISTENCEGlobalLock(const PERSISTENCEGlobalLock &) = delete;
    PERSISTENCEGlobalLock &operator=(const PERSISTENCEGlobalLock &) = delete;

private:
    Failure onGive_;
    bool held_ = false;
};
#endif

#endif /* persistence_service_ServiceMutex_h */
