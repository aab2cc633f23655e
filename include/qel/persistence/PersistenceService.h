/* The public C interface of the persistence service library (persistsvc): the property record
 * that describes one service, its handle, and the calls that create, start, stop and delete it,
 * read and change the QoS of its entities, and tell the library's version. A host program may
 * also create the service from its command line (PERSISTENCEService_new).
 *
 * Contract of every function below:
 * - Results: an int is 1 on success and 0 on failure (is_started: 1 or 0); a pointer is NULL
 *   on failure. Every failure is logged (a NULL handle as a bad parameter, other NULL
 *   arguments as failed preconditions), except a NULL handle given to is_started or to the QoS
 *   calls, which only return 0. No C++ exception leaves them: one that reaches a function (an
 *   allocation failure inside the library) is logged as "<function>: out of resources failure"
 *   and the function returns its failure value (-1 for the counts).
 * - Ownership: the property and QoS records passed in are read during the call (the property's
 *   strings until QEL_PersistenceService_new returns); a service is the caller's until its
 *   delete.
 * - Threads: start and stop serialise on the service's mutex and may come from any thread; the
 *   QoS calls take no lock of the service's: call them from the thread that starts and stops
 *   it. */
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
    const char *cfg_file;     /* loaded besides the default files */
    const char **cfg_strings; /* XML strings, parsed when there is no cfg_file */
    unsigned int cfg_strings_count;
    const char *cfg_name;         /* the persistence_service to run; required */
    const char *application_name; /* NULL: cfg_name */
    int identify_execution;       /* service name made unique with host and process */
    int domain_id;                /* -1: each participant's configured domain */
    int enable_administration;
    int administration_domain_id;
    int thread_stack_size; /* of the discovery thread; -1 the OS default */
    const char *info_dir;  /* where "ps.pid" goes; NULL: no process-id file */
    int restore;           /* -1 as the storage says, 0 off, other values on */
    int service_verbosity; /* log mask of the service */
    int dds_verbosity;     /* log mask of the DDS layer; negative: left as it is */
    int enable_database_locking;
    int initialize_dp_factory; /* the service finalizes the participant factory at delete */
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

/**
 * @brief Creates the service the property describes and loads its configuration; the service
 *        is stopped.
 * @retval service the handle, the caller's until QEL_PersistenceService_delete.
 * @retval NULL    `property` is NULL, or the configuration cannot be loaded or the service made
 *                 (logged; nothing is left allocated).
 */
struct QEL_PersistenceService *
QEL_PersistenceService_new(const struct QEL_PersistenceServiceProperty *property);
/**
 * @brief Starts a stopped service: database lock, participants, groups, threads, process-id
 *        file.
 * @retval 1 it runs.
 * @retval 0 it could not start (logged; what the start made is undone, the service stopped), it
 *           was not stopped (a failed precondition), or `self` is NULL.
 */
int QEL_PersistenceService_start(struct QEL_PersistenceService *self);
/**
 * @brief Stops a running service; stopping a stopped one does nothing.
 * @retval 1 it is stopped.
 * @retval 0 a step could not stop what it must (logged; the service keeps its state and may be
 *           stopped again), or `self` is NULL.
 */
int QEL_PersistenceService_stop(struct QEL_PersistenceService *self);
/**
 * @brief Stops and deletes the service and frees the handle, whatever the service's deletion
 *        reported (a deletion that failed is logged). NULL is logged and ignored.
 */
void QEL_PersistenceService_delete(struct QEL_PersistenceService *self);
/**
 * @brief Whether the service runs; safe from any thread.
 * @retval 1 the service runs.
 * @retval 0 it does not (stopped, starting or stopping), or `self` is NULL (not logged).
 */
int QEL_PersistenceService_is_started(struct QEL_PersistenceService *self);
/* The QoS calls name a participant (and a persistence group) of the service's configuration.
 * While the service runs a getter reads the live entity's QoS and a setter changes it; in every
 * state a setter also keeps the QoS for what is made from then on and for the next start, and a
 * getter of a stopped service reads the configuration's. Getters take the output (an
 * initialized record the caller finalizes) before the names, setters the names before the
 * input. Each returns 1, or 0 for a NULL argument, an unknown name (logged) or a QoS that cannot
 * be read, copied or applied (logged). */
/** @brief The QoS of the participant of that name. */
int QEL_PersistenceService_get_participant_qos(struct QEL_PersistenceService *self,
                                               struct DDS_DomainParticipantQos *qos,
                                               const char *participant_name);
/** @brief Sets the QoS of the participant of that name. */
int QEL_PersistenceService_set_participant_qos(struct QEL_PersistenceService *self,
                                               const char *participant_name,
                                               const struct DDS_DomainParticipantQos *qos);
/** @brief The publisher QoS of the persistence group of that participant. */
int QEL_PersistenceService_get_publisher_qos(struct QEL_PersistenceService *self,
                                             struct DDS_PublisherQos *qos,
                                             const char *participant_name,
                                             const char *persistence_group_name);
/** @brief Sets the publisher QoS of the persistence group of that participant. */
int QEL_PersistenceService_set_publisher_qos(struct QEL_PersistenceService *self,
                                             const char *participant_name,
                                             const char *persistence_group_name,
                                             const struct DDS_PublisherQos *qos);
/** @brief The subscriber QoS of the persistence group of that participant. */
int QEL_PersistenceService_get_subscriber_qos(struct QEL_PersistenceService *self,
                                              struct DDS_SubscriberQos *qos,
                                              const char *participant_name,
                                              const char *persistence_group_name);
/** @brief Sets the subscriber QoS of the persistence group of that participant. */
int QEL_PersistenceService_set_subscriber_qos(struct QEL_PersistenceService *self,
                                              const char *participant_name,
                                              const char *persistence_group_name,
                                              const struct DDS_SubscriberQos *qos);
/**
 * @brief Makes the process-wide service mutex, once (a service makes it too when needed).
 * @retval 1 it exists.
 * @retval 0 it could not be made (logged).
 */
int QEL_PersistenceService_initialize_globals(void);
/**
 * @brief Deletes the process-wide service mutex; only once no service exists.
 */
void QEL_PersistenceService_finalize_globals(void);
/**
 * @brief The library's version; never fails.
 * @retval version the library's version, a constant.
 */
const struct QEL_PersistenceServiceLibraryVersion_t *
QEL_PersistenceService_get_library_version(void);
/**
 * @brief The library's build line; never fails.
 * @retval text the library's name, version and build date, a constant.
 */
const char *QEL_PersistenceService_get_build_version_string(void);

/**
 * @brief The command-line road: a stopped service from a host's command line (argv[0] the
 *        program, property NULL; the argument vector must outlive the service), or from the
 *        property (argc -1, argv NULL). `onShutdown` (may be NULL) answers a remote SHUTDOWN on
 *        the administration thread: it must only tell the host to stop and delete the service
 *        on its own thread. With `initializeFactory` the service finalizes the participant
 *        factory when it is deleted.
 * @retval service the service, deleted with PERSISTENCEService_delete.
 * @retval NULL    a bad command line or configuration, or a listing of the configurations was
 *                 asked for (logged, nothing left allocated).
 */
struct PERSISTENCEService *PERSISTENCEService_new(
    int argc, char **argv, const struct QEL_PersistenceServiceProperty *property,
    void (*onShutdown)(void *listener_data, struct PERSISTENCERemoteConfigResult *result),
    int initializeFactory);
/**
 * @brief As QEL_PersistenceService_start; a NULL `self` is a failed precondition.
 */
int PERSISTENCEService_start(struct PERSISTENCEService *self);
/**
 * @brief As QEL_PersistenceService_stop: 1 also for a service that is not running.
 */
int PERSISTENCEService_stop(struct PERSISTENCEService *self);
/**
 * @brief Stops a running service and frees it.
 * @retval 1 deleted.
 * @retval 0 its finalize failed (logged): the service is kept, call again; or `self` is NULL
 *           (a failed precondition).
 */
int PERSISTENCEService_delete(struct PERSISTENCEService *self);
/**
 * @brief The samples the service took from applications' writers and could not re-publish (lost
 *        for late joiners; each topic's stop logs its own) since it was made, stops included.
 * @retval -1 a NULL `self` (a failed precondition).
 */
long long PERSISTENCEService_getLostSampleCount(struct PERSISTENCEService *self);
/**
 * @brief The samples (and removals of samples) that the persisted topics' writer histories of
 *        this process could not store (e.g. on a full disk; each failure logged): they are served
 *        while the process runs, but a restart restores only what was stored. Counted until the
 *        writers are deleted, so read it once the service has stopped.
 * @retval -1 a NULL `self` (a failed precondition).
 */
long long PERSISTENCEService_getUnstoredSampleCount(struct PERSISTENCEService *self);
/**
 * @brief The files of the persisted topics' sample logs whose rest could not be read (damaged:
 *        each logged) and was skipped: the samples in them were not re-published. Read it once
 *        the service has stopped.
 * @retval -1 a NULL `self` (a failed precondition).
 */
long long PERSISTENCEService_getDamagedLogFileCount(struct PERSISTENCEService *self);

#ifdef __cplusplus
}
#endif

#endif /* qel_persistence_PersistenceService_h */
