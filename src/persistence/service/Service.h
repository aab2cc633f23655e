/* The persistence service object: created from a host program's command line or from the public
 * property record with its settings, log verbosities, names, configuration, storage and database
 * manager, remote administration and health check, then started and stopped any number of times,
 * and deleted.
 *
 * A start checks the process-id file and the database lock, creates the discovery wait set, the
 * event thread and one service participant per configured participant, writes the process-id
 * file, arms the lock refresh and runs the discovery thread and the health check. */
#ifndef persistence_service_Service_h
#define persistence_service_Service_h

#include "dds/Qos.h"
#include "dds/WaitSet.h"
#include "event/Generator.h"
#include "persistence/remoteConfig/RemoteConfigServer.h"
#include "qel/persistence/PersistenceService.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    PERSISTENCE_SERVICE_STATUS_STOPPED = 0x12345678,
    PERSISTENCE_SERVICE_STATUS_STOPPING = 0x12345679,
    PERSISTENCE_SERVICE_STATUS_RUNNING = 0x12345687,
    PERSISTENCE_SERVICE_STATUS_STARTING = 0x12345688
} PERSISTENCEServiceStatus;

struct PERSISTENCEServiceParticipant;
struct QELOsapiSemaphore;
struct QELOsapiThread;

struct PERSISTENCESyncManager;

struct PERSISTENCEServiceTopicPeerStats;

struct PERSISTENCEService {
    /* The discovery thread while running. */
    struct QELOsapiThread *_threadId;
    int _status; /* PERSISTENCEServiceStatus, read by other threads atomically */
    /* Start, stop and finalize run on the host's thread and on the administration thread: one
     * at a time. */
    struct QELOsapiSemaphore *_mutex;
    DDS_WaitSet *_discoveryWaitSet;
    /* One per configured participant, in configuration order, while running. */
    struct PERSISTENCEServiceParticipant **_srvParticipantList;
    int _srvParticipantCount;
    struct PERSISTENCECfgFileManager *_cfgFileManager;
    struct PERSISTENCEParameterManager *_parameterManager;
    struct PERSISTENCEDatabaseManager *_databaseManager;
    struct PERSISTENCEServiceEventThread *_eventThread;
    /* With data synchronisation on: created before the participants, deleted after their topics
     * were disabled. */
    struct PERSISTENCESyncManager *_syncManager;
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
    int _wrotePidFile;     /* this run's start wrote the process-id file */
    struct QELEventGeneratorListener dbLockListener;
    int _dbLockEventFinalized;
    int _dbLockRescheduleEvent;
    QELNtpTime dbLockRefreshPeriod;
    int _initializeFactory;
    struct PERSISTENCEHealthCheckServer *_healthCheckServer;
    /* What the persisted topics of earlier runs lost (PERSISTENCEService_getLostSampleCount);
     * atomic accesses. */
    long long _lostSampleCount;
    /* Likewise the damaged files of their sample logs (PERSISTENCEService_getDamagedLogFileCount).
     */
    long long _damagedLogFileCount;
};

/* PERSISTENCEService_new, _start, _stop and _delete are public (qel/persistence). */
int PERSISTENCEService_initialize(struct PERSISTENCEService *self, int argc, char **argv,
                                  const struct QEL_PersistenceServiceProperty *property,
                                  PERSISTENCERemoteConfigListener_Callback onShutdown,
                                  int initializeFactory);
/* Stops a running service and releases everything. 0, with what is left kept and logged, when
 * a step fails; calling it again goes on from there. */
int PERSISTENCEService_finalize(struct PERSISTENCEService *self, int finalizeFactory);
/* "<base>_<host name>_<pid>" (the numeric host id for an unreadable or loopback name); NULL
 * when out of memory. Freed with DDS_String_free. */
char *PERSISTENCEService_generateServiceName(const char *baseName);
int PERSISTENCEService_startRemoteConfigurationServer(
    struct PERSISTENCEService *self, PERSISTENCERemoteConfigListener_Callback onShutdown);

PERSISTENCEServiceStatus PERSISTENCEService_getStatus(struct PERSISTENCEService *self);
/* The discovery thread's body and its decisions. */
void *PERSISTENCEService_run(void *threadParam);
/* 1 when a discovered endpoint is not the service's to serve: not TRANSIENT or PERSISTENT, or
 * another persistence service's while data synchronisation is off. */
int PERSISTENCEService_ignoreEntity(struct PERSISTENCEService *self, const char *topicName,
                                    DDS_ServiceQosPolicyKind serviceKind,
                                    DDS_DurabilityQosPolicyKind durabilityKind);
int PERSISTENCEService_isPSBuiltinTopic(const char *topicName);

/* QoS by participant and group name: of the running entities when running, else (or when the
 * running group has none of its own) of the configuration, whose cached value a set also
 * updates for the next start. 1 or 0. */
int PERSISTENCEService_getParticipantQos(struct PERSISTENCEService *self,
                                         struct DDS_DomainParticipantQos *qos,
                                         const char *participantName);
int PERSISTENCEService_setParticipantQos(struct PERSISTENCEService *self,
                                         const char *participantName,
                                         const struct DDS_DomainParticipantQos *qos);
int PERSISTENCEService_getPublisherQos(struct PERSISTENCEService *self,
                                       struct DDS_PublisherQos *qos, const char *participantName,
                                       const char *topicSetName);
int PERSISTENCEService_setPublisherQos(struct PERSISTENCEService *self, const char *participantName,
                                       const char *topicSetName,
                                       const struct DDS_PublisherQos *qos);
int PERSISTENCEService_getSubscriberQos(struct PERSISTENCEService *self,
                                        struct DDS_SubscriberQos *qos, const char *participantName,
                                        const char *topicSetName);
int PERSISTENCEService_setSubscriberQos(struct PERSISTENCEService *self,
                                        const char *participantName, const char *topicSetName,
                                        const struct DDS_SubscriberQos *qos);

/* Counters summed over the service participants. The 32-bit matched counts saturate at the
 * maximum and are -1 when a participant cannot tell. */
struct PERSISTENCEServiceParticipant *
PERSISTENCEService_getParticipantByName(struct PERSISTENCEService *self, const char *name);
DDS_DomainParticipant *PERSISTENCEService_getParticipant(struct PERSISTENCEService *self,
                                                         DDS_UnsignedLong index);
DDS_UnsignedLong PERSISTENCEService_getPublisherCount(struct PERSISTENCEService *self);
DDS_UnsignedLong PERSISTENCEService_getSubscriberCount(struct PERSISTENCEService *self);
DDS_Long PERSISTENCEService_getMatchedSubscriptionCount(struct PERSISTENCEService *self);
DDS_Long PERSISTENCEService_getMatchedPublicationCount(struct PERSISTENCEService *self);
DDS_LongLong PERSISTENCEService_getReceivedSampleCount(struct PERSISTENCEService *self);
DDS_LongLong PERSISTENCEService_getReceivedInvalidSampleCount(struct PERSISTENCEService *self);
/* The samples that arrived at the readers of every persisted topic; -1 when it cannot be told. */
DDS_LongLong PERSISTENCEService_getProtocolReceivedSampleCount(struct PERSISTENCEService *self);
/* Hands `visit` what each persisted topic got from each redundant service it synchronises with
 * (with the topic's name). 1, or 0 when a topic's statistics cannot be read. */
int PERSISTENCEService_forEachSyncPeer(
    struct PERSISTENCEService *self,
    void (*visit)(void *arg, const char *topicName,
                  const struct PERSISTENCEServiceTopicPeerStats *peer),
    void *arg);
DDS_ReturnCode_t PERSISTENCEService_waitForAcknowledgments(struct PERSISTENCEService *self,
                                                           const DDS_Duration_t *maxWait);
struct PERSISTENCERemoteConfigServer *
PERSISTENCEService_getRemoteConfigServer(struct PERSISTENCEService *self);

/* The fatal-error listener: with an embedder's shutdown callback, a fatal error of a running
 * service calls it once (listener data NULL), and the service's stop then keeps the process-id
 * file. The service is added to the listened services at initialization and removed at
 * finalization. */
void PersistenceService_onFatalError(void *listenerData);
void PERSISTENCEService_addFatalErrorListener(struct PERSISTENCEService *self);
void PERSISTENCEService_removeFatalErrorListener(struct PERSISTENCEService *self);

/* The administration callbacks of START, STOP and STATUS. */
void PERSISTENCEService_onStart(void *listenerData, struct PERSISTENCERemoteConfigResult *result);
void PERSISTENCEService_onStop(void *listenerData, struct PERSISTENCERemoteConfigResult *result);
void PERSISTENCEService_onStatus(void *listenerData, struct PERSISTENCERemoteConfigResult *result);

#ifdef __cplusplus
}
#endif

#endif /* persistence_service_Service_h */
