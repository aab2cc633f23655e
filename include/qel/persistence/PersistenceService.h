/* The public C interface of the persistence service library (persistsvc): the property record
 * that describes one service, its handle, and the calls that create, start, stop and delete it,
 * read and change the QoS of its entities, and tell the library's version. A host program may
 * also create the service from its command line (PERSISTENCEService_new). */
#ifndef qel_persistence_PersistenceService_h
#define qel_persistence_PersistenceService_h

#include "dds/Qos.h"
#include "qel/persistence/PersistenceRemoteConfig.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_PERSISTENCE_SERVICE_LOG_VERBOSITY_IGNORE (-1)
#define QEL_PERSISTENCE_SERVICE_LOG_VERBOSITY_SILENT 0
#define QEL_PERSISTENCE_SERVICE_LOG_VERBOSITY_EXCEPTIONS 3
#define QEL_PERSISTENCE_SERVICE_LOG_VERBOSITY_WARNINGS 7
#define QEL_PERSISTENCE_SERVICE_LOG_VERBOSITY_INFO 31
#define QEL_PERSISTENCE_SERVICE_MAXIMUM_MAX_OBJECTS_PER_THREAD 261120
#define QEL_PERSISTENCE_SERVICE_INITIAL_MAX_OBJECTS_PER_THREAD 1024

/* One persistence service. Strings are borrowed until QEL_PersistenceService_new returns. */
struct QEL_PersistenceServiceProperty {
    const char *cfg_file;       /* loaded besides the default files */
    const char **cfg_strings;   /* XML strings, parsed when there is no cfg_file */
    unsigned int cfg_strings_count;
    const char *cfg_name;       /* the persistence_service to run; required */
    const char *application_name; /* NULL: cfg_name */
    int identify_execution;     /* service name made unique with host and process */
    int domain_id;              /* -1: each participant's configured domain */
    int enable_administration;
    int administration_domain_id;
    int thread_stack_size;      /* of the discovery thread; -1 the OS default */
    const char *info_dir;       /* where "ps.pid" goes; NULL: no process-id file */
    int restore;                /* -1 as the storage says, 0 off, other values on */
    int service_verbosity;      /* log mask of the service */
    int dds_verbosity;          /* log mask of the DDS layer; negative: left as it is */
    int enable_database_locking;
    int initialize_dp_factory;  /* the service finalizes the participant factory at delete */
};

/* The defaults: copy it, then set what differs. */
extern const struct QEL_PersistenceServiceProperty QEL_PersistenceServiceProperty_INITIALIZER;

struct PERSISTENCEService;

struct QEL_PersistenceService {
    struct PERSISTENCEService *_impl;
};

struct QEL_PersistenceServiceLibraryVersion_t {
    signed char major;
    signed char minor;
    signed char release;
    signed char revision;
};

/* The version of this library. */
extern const struct QEL_PersistenceServiceLibraryVersion_t
    QEL_PersistenceServiceLibraryVersion_g_version;

/* Set to 1 when the service can no longer run (its discovery thread ended while running); the
 * library never reads it: a host's main loop polls it to shut down. */
extern int PERSISTENCEMain_g_terminate;

/* Booleans: 1 success, 0 failure. A new service is stopped. */
struct QEL_PersistenceService *
QEL_PersistenceService_new(const struct QEL_PersistenceServiceProperty *property);
int QEL_PersistenceService_start(struct QEL_PersistenceService *self);
int QEL_PersistenceService_stop(struct QEL_PersistenceService *self);
/* Frees the handle whatever the service's deletion reported. */
void QEL_PersistenceService_delete(struct QEL_PersistenceService *self);
int QEL_PersistenceService_is_started(struct QEL_PersistenceService *self);
/* Getters take the output before the names, setters the names before the input. */
int QEL_PersistenceService_get_participant_qos(struct QEL_PersistenceService *self,
                                               struct DDS_DomainParticipantQos *qos,
                                               const char *participant_name);
int QEL_PersistenceService_set_participant_qos(struct QEL_PersistenceService *self,
                                               const char *participant_name,
                                               const struct DDS_DomainParticipantQos *qos);
int QEL_PersistenceService_get_publisher_qos(struct QEL_PersistenceService *self,
                                             struct DDS_PublisherQos *qos,
                                             const char *participant_name,
                                             const char *persistence_group_name);
int QEL_PersistenceService_set_publisher_qos(struct QEL_PersistenceService *self,
                                             const char *participant_name,
                                             const char *persistence_group_name,
                                             const struct DDS_PublisherQos *qos);
int QEL_PersistenceService_get_subscriber_qos(struct QEL_PersistenceService *self,
                                              struct DDS_SubscriberQos *qos,
                                              const char *participant_name,
                                              const char *persistence_group_name);
int QEL_PersistenceService_set_subscriber_qos(struct QEL_PersistenceService *self,
                                              const char *participant_name,
                                              const char *persistence_group_name,
                                              const struct DDS_SubscriberQos *qos);
/* The process-wide service mutex. */
int QEL_PersistenceService_initialize_globals(void);
void QEL_PersistenceService_finalize_globals(void);
const struct QEL_PersistenceServiceLibraryVersion_t *QEL_PersistenceService_get_library_version(void);
const char *QEL_PersistenceService_get_build_version_string(void);

/* The command-line road: a STOPPED service from a host's command line (argv[0] the program,
 * property NULL), or from the property (argc -1, argv NULL); NULL on failure. onShutdown (may be
 * NULL) answers a remote SHUTDOWN on the administration thread: it must only tell the host to
 * stop and delete the service on its own thread. */
struct PERSISTENCEService *
PERSISTENCEService_new(int argc, char **argv, const struct QEL_PersistenceServiceProperty *property,
                       void (*onShutdown)(void *listener_data,
                                          struct PERSISTENCERemoteConfigResult *result),
                       int initializeFactory);
int PERSISTENCEService_start(struct PERSISTENCEService *self);
/* 1 also for a service that is not running. */
int PERSISTENCEService_stop(struct PERSISTENCEService *self);
/* Stops a running service and frees it; 0, with the service kept, when its finalize fails
 * (call again). */
int PERSISTENCEService_delete(struct PERSISTENCEService *self);

#ifdef __cplusplus
}
#endif

#endif /* qel_persistence_PersistenceService_h */
