/* The persistence service object: created from a host program's command line with its
 * settings, log verbosities, names, configuration, storage and database manager, remote
 * administration and health check, then started and stopped any number of times, and deleted.
 *
 * What a start builds so far: the process-id file, the database lock with its refresh on the
 * event thread, and the health check. */
#ifndef persistence_service_Service_h
#define persistence_service_Service_h

#include "event/Generator.h"
#include "persistence/remoteConfig/RemoteConfigServer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    PERSISTENCE_SERVICE_STATUS_STOPPED = 0x12345678,
    PERSISTENCE_SERVICE_STATUS_STOPPING = 0x12345679,
    PERSISTENCE_SERVICE_STATUS_RUNNING = 0x12345687,
    PERSISTENCE_SERVICE_STATUS_STARTING = 0x12345688
} PERSISTENCEServiceStatus;

struct PERSISTENCEService {
    int _status; /* PERSISTENCEServiceStatus, read by the administration thread */
    struct PERSISTENCECfgFileManager *_cfgFileManager;
    struct PERSISTENCEParameterManager *_parameterManager;
    struct PERSISTENCEDatabaseManager *_databaseManager;
    struct PERSISTENCEServiceEventThread *_eventThread;
    int _defaultDomainId;
    struct PERSISTENCECfgFileDatabaseCx *_dbCx;
    struct PERSISTENCECfgFileAdministration *_cfgRemoteAdministration;
    char *_applicationName;
    char *_serviceName;
    struct PERSISTENCERemoteConfigServer *_remoteConfigServer;
    int _ownsDistributedLogger;
    int _deletePidFile;
    char *_infoDir;
    char *_infoPidFile;
    PERSISTENCERemoteConfigListener_Callback _onShutdown;
    int stackSize;
    int _isDatabaseLockingEnabled;
    int _isDatabaseLocked; /* this run's start inserted the lock row */
    struct QELEventGeneratorListener dbLockListener;
    int _dbLockEventFinalized;
    int _dbLockRescheduleEvent;
    QELNtpTime dbLockRefreshPeriod;
    int _initializeFactory;
    struct PERSISTENCEHealthCheckServer *_healthCheckServer;
};

/* Set by the service when it can no longer run; a host's main loop polls it. */
extern int PERSISTENCEMain_g_terminate;

/* A STOPPED service from the host's command line (argv[0] the program), or NULL. The shutdown
 * callback (may be NULL) answers a remote SHUTDOWN on the administration thread: it must only
 * tell the host to stop and delete the service on its own thread. */
struct PERSISTENCEService *
PERSISTENCEService_new(int argc, char **argv, PERSISTENCERemoteConfigListener_Callback onShutdown,
                       int initializeFactory);
int PERSISTENCEService_initialize(struct PERSISTENCEService *self, int argc, char **argv,
                                  PERSISTENCERemoteConfigListener_Callback onShutdown,
                                  int initializeFactory);
/* Stops a running service and releases everything. 0, with what is left kept and logged, when
 * a step fails; calling it again goes on from there. */
int PERSISTENCEService_finalize(struct PERSISTENCEService *self, int finalizeFactory);
/* Frees the service only when its finalize succeeded; 1 then. */
int PERSISTENCEService_delete(struct PERSISTENCEService *self);
/* "<base>_<host name>_<pid>" (the numeric host id for an unreadable or loopback name); NULL
 * when out of memory. Freed with DDS_String_free. */
char *PERSISTENCEService_generateServiceName(const char *baseName);
int PERSISTENCEService_startRemoteConfigurationServer(
    struct PERSISTENCEService *self, PERSISTENCERemoteConfigListener_Callback onShutdown);

int PERSISTENCEService_start(struct PERSISTENCEService *self);
int PERSISTENCEService_stop(struct PERSISTENCEService *self);
PERSISTENCEServiceStatus PERSISTENCEService_getStatus(struct PERSISTENCEService *self);
/* The administration callbacks of START, STOP and STATUS. */
void PERSISTENCEService_onStart(void *listenerData, struct PERSISTENCERemoteConfigResult *result);
void PERSISTENCEService_onStop(void *listenerData, struct PERSISTENCERemoteConfigResult *result);
void PERSISTENCEService_onStatus(void *listenerData, struct PERSISTENCERemoteConfigResult *result);

#ifdef __cplusplus
}
#endif

#endif /* persistence_service_Service_h */
