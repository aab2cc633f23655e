/* The public C interface of the routing engine: the service handle, its life cycle, the host's
 * plug-ins, the process-wide globals and the logging calls of plug-ins and hosts. */
#ifndef qel_routing_RoutingService_h
#define qel_routing_RoutingService_h

#include <stdarg.h>

#include "qel/routing/Infrastructure.h"
#include "qel/routing/Property.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The DDS service kinds an engine runs as. */
#define QEL_ROUTING_SERVICE_KIND_NONE 0
#define QEL_ROUTING_SERVICE_KIND_ROUTING 3
#define QEL_ROUTING_SERVICE_KIND_RECORDING 4
#define QEL_ROUTING_SERVICE_KIND_REPLAY 5

typedef enum {
    QEL_ROUTING_SERVICE_ENTITY_KIND_SERVICE = 0,
    QEL_ROUTING_SERVICE_ENTITY_KIND_DOMAIN_ROUTE = 1,
    QEL_ROUTING_SERVICE_ENTITY_KIND_CONNECTION = 2,
    QEL_ROUTING_SERVICE_ENTITY_KIND_SESSION = 3,
    QEL_ROUTING_SERVICE_ENTITY_KIND_AUTO_TOPIC_ROUTE = 4,
    QEL_ROUTING_SERVICE_ENTITY_KIND_TOPIC_ROUTE = 5,
    QEL_ROUTING_SERVICE_ENTITY_KIND_INPUT = 6,
    QEL_ROUTING_SERVICE_ENTITY_KIND_OUTPUT = 7,
    QEL_ROUTING_SERVICE_ENTITY_KIND_COUNT = 8,
    QEL_ROUTING_SERVICE_ENTITY_KIND_OTHER = 8
} QEL_RoutingServiceEntityKind;

/* The administration types' entity states. A file of the engine that also uses the generated
 * common types includes "ServiceCommon.h" first: the enumeration is then theirs, under these
 * names as well. */
#ifndef QEL_SERVICE_ENTITY_STATE_KIND_DEFINED
#define QEL_SERVICE_ENTITY_STATE_KIND_DEFINED
#ifdef QEL_IDL_SERVICECOMMON_H
#define QEL_Service_INVALID_ENTITY_STATE QEL_Service_INVALID
#define QEL_Service_ENABLED_ENTITY_STATE QEL_Service_ENABLED
#define QEL_Service_DISABLED_ENTITY_STATE QEL_Service_DISABLED
#define QEL_Service_STARTED_ENTITY_STATE QEL_Service_STARTED
#define QEL_Service_STOPPED_ENTITY_STATE QEL_Service_STOPPED
#define QEL_Service_RUNNING_ENTITY_STATE QEL_Service_RUNNING
#define QEL_Service_PAUSED_ENTITY_STATE QEL_Service_PAUSED
#else
typedef enum {
    QEL_Service_INVALID_ENTITY_STATE = 0,
    QEL_Service_ENABLED_ENTITY_STATE = 1,
    QEL_Service_DISABLED_ENTITY_STATE = 2,
    QEL_Service_STARTED_ENTITY_STATE = 3,
    QEL_Service_STOPPED_ENTITY_STATE = 4,
    QEL_Service_RUNNING_ENTITY_STATE = 5,
    QEL_Service_PAUSED_ENTITY_STATE = 6
} QEL_Service_EntityStateKind;
#endif
#endif

#define QEL_ROUTING_SERVICE_LOGGING_CONTEXT_ENTRY_COUNT 4
#define QEL_ROUTING_SERVICE_LOGGING_CONTEXT_PARAM_COUNT 5

struct QEL_RoutingServiceEntityListenerContext {
    QEL_RoutingServiceEntityKind entity_kind;
    const char *entity_name;
    QEL_Service_EntityStateKind entity_state_kind;
    DDS_Boolean ok;
    /* The activity context a listener may push while it logs. */
    const void *logging_context_entries[QEL_ROUTING_SERVICE_LOGGING_CONTEXT_ENTRY_COUNT];
    const void *logging_context_params[QEL_ROUTING_SERVICE_LOGGING_CONTEXT_PARAM_COUNT];
};

typedef void (*QEL_RoutingServiceEntityListener_OnEntityFnc)(
    void *listener_data, const struct QEL_RoutingServiceEntityListenerContext *context);
typedef void (*QEL_RoutingServiceEntityListener_OnStreamEventFnc)(
    void *listener_data, const struct QEL_RoutingServiceEntityListenerContext *context,
    const struct QEL_RoutingServiceStreamInfo *stream_info);

struct QEL_RoutingServiceEntityListener {
    void *listener_data;
    QEL_RoutingServiceEntityListener_OnEntityFnc on_before_create;
    QEL_RoutingServiceEntityListener_OnEntityFnc on_after_create;
    QEL_RoutingServiceEntityListener_OnEntityFnc on_before_state_change;
    QEL_RoutingServiceEntityListener_OnEntityFnc on_after_state_change;
    QEL_RoutingServiceEntityListener_OnEntityFnc on_before_delete;
    QEL_RoutingServiceEntityListener_OnEntityFnc on_after_delete;
    QEL_RoutingServiceEntityListener_OnStreamEventFnc on_before_stream_event;
    QEL_RoutingServiceEntityListener_OnStreamEventFnc on_after_stream_event;
};

/* The administration request and reply records and the replier; opaque here. */
struct QEL_Service_Admin_CommandRequest;
struct DDS_SampleInfo;
struct QEL_RoutingServiceAdminReplier;

struct QEL_RoutingServiceConfigInterceptor {
    void *interceptor_data;
    void (*on_command_request)(void *interceptor_data,
                               const struct QEL_Service_Admin_CommandRequest *request,
                               const struct DDS_SampleInfo *info,
                               struct QEL_RoutingServiceAdminReplier *replier);
};

struct QEL_RoutingServiceRemoteShutdownHook {
    void *shutdown_hook_data;
    void (*on_shutdown)(void *shutdown_hook_data);
};

struct QEL_RoutingServiceDescription {
    const struct QEL_RoutingServiceProperty *property;
    const struct QEL_RoutingServiceEntityListener *entity_listener;
    const struct QEL_RoutingServiceConfigInterceptor *config_interceptor;
    DDS_Boolean enable_entity_advlog_context;
    DDS_Long service_kind;
};

typedef struct QEL_RoutingService QEL_RoutingService;

/* ---- Life cycle ----------------------------------------------------------------------------- */

/* Contract of every function of this interface (this header, RoutingServiceAdmin.h,
 * Monitoring.h and Route.h):
 * - Threads: any host thread may call them; calls on one service are serialised inside it.
 * - Results: a DDS_Boolean is DDS_BOOLEAN_TRUE on success and DDS_BOOLEAN_FALSE on failure; a
 *   pointer is NULL on failure. A failure is logged with its reason (a NULL argument as "bad
 *   parameter <name>"); no C++ exception leaves the engine.
 * - Ownership: records passed in are read during the call and stay the caller's unless a
 *   function says it keeps them; what the engine hands out stays the engine's unless a function
 *   names the call that frees it. */

/**
 * @brief Creates a service from the property (read, not kept: the service copies what it needs)
 *        and loads its configuration; with administration or monitoring enabled in the property,
 *        their DDS entities are made too. The service is stopped.
 * @retval service the handle, the caller's until QEL_RoutingService_delete.
 * @retval NULL    `property` is NULL, or the configuration cannot be loaded (logged; nothing is
 *                 left allocated).
 */
QEL_RoutingService *QEL_RoutingService_new(const struct QEL_RoutingServiceProperty *property);
/**
 * @brief As QEL_RoutingService_new, with an entity listener, a configuration interceptor and a
 *        service kind besides the property. The property is copied and the listener table kept
 *        by value; what `listener_data` and `interceptor_data` point to must outlive the
 *        service.
 * @retval service the handle, the caller's until QEL_RoutingService_delete.
 * @retval NULL    `description` or its property is NULL, or the service cannot be made (logged).
 */
QEL_RoutingService *
QEL_RoutingService_new_from_description(const struct QEL_RoutingServiceDescription *description);
/**
 * @brief Stops the service when it runs, deletes everything it made and frees the handle. Waits
 *        for a running administration command to end. Called from a thread of the service (a
 *        plug-in callback, a listener), it keeps what that thread still runs on. NULL is logged
 *        and ignored.
 */
void QEL_RoutingService_delete(QEL_RoutingService *self);
/**
 * @brief Starts routing: plug-ins, domain routes, sessions and the discovery of streams.
 *        Starting a started service does nothing.
 * @retval DDS_BOOLEAN_TRUE  the service runs, was running, or the configuration or the property
 *                           says not to start it.
 * @retval DDS_BOOLEAN_FALSE it could not start (logged); it is then stopped as before the call.
 *                           Also for a NULL `self`.
 */
DDS_Boolean QEL_RoutingService_start(QEL_RoutingService *self);
/**
 * @brief Stops routing and deletes the domain routes and plug-ins a start made; the
 *        configuration stays loaded and administration keeps answering. Returns without waiting
 *        for administration requests that keep arriving.
 * @retval DDS_BOOLEAN_TRUE  the service is stopped (also when it was not started).
 * @retval DDS_BOOLEAN_FALSE something could not be stopped (logged), or `self` is NULL.
 */
DDS_Boolean QEL_RoutingService_stop(QEL_RoutingService *self);
/**
 * @brief Whether the service is started.
 * @retval DDS_BOOLEAN_TRUE  it is.
 * @retval DDS_BOOLEAN_FALSE it is stopped; or `self` is NULL (logged).
 */
DDS_Boolean QEL_RoutingService_is_started(QEL_RoutingService *self);

/* ---- Plug-ins the host provides; only while the service is stopped -------------------------- */

/* On success the service owns the table and deletes it through its delete operation at the next
 * stop or load. On any failure (bad argument, started service, wrong class, a name already
 * registered) the table stays with the caller, unchanged, and the caller deletes it. Call them
 * from the thread that drives the service's life cycle: they rely on the service being stopped
 * and take no lock of their own. */

/**
 * @brief Registers an adapter table (QEL_RoutingServiceAdapterPluginExt, or the older
 *        interface's) under a name that configurations refer to.
 * @retval DDS_BOOLEAN_TRUE  registered; the service owns the table.
 * @retval DDS_BOOLEAN_FALSE a NULL argument or empty name, a started service, a table of another
 *                           class or version, or a name already registered (logged).
 */
DDS_Boolean QEL_RoutingService_attach_adapter_plugin(QEL_RoutingService *self, void *adapter,
                                                     const char *plugin_name);
/**
 * @brief Registers a processor table (QEL_RoutingServiceProcessorPlugin), as
 *        QEL_RoutingService_attach_adapter_plugin.
 */
DDS_Boolean QEL_RoutingService_attach_processor_plugin(QEL_RoutingService *self,
                                                       void *processor_plugin,
                                                       const char *plugin_name);
/**
 * @brief Registers a transformation table (QEL_RoutingServiceTransformationPlugin), as
 *        QEL_RoutingService_attach_adapter_plugin.
 */
DDS_Boolean QEL_RoutingService_attach_transformation_plugin(QEL_RoutingService *self, void *plugin,
                                                            const char *plugin_name);

/* ---- Process-wide globals ------------------------------------------------------------------- */

/* Thread-safe: the reference count changes under the OS layer's global lock. */

/**
 * @brief Takes a reference on the process-wide state every service shares (the parser's
 *        globals), set up with the first reference.
 * @retval DDS_BOOLEAN_TRUE  taken.
 * @retval DDS_BOOLEAN_FALSE the set-up failed (logged): the reference is still counted and is
 *                           released with QEL_RoutingService_finalize_globalsI; or the global
 *                           lock could not be taken (logged, nothing counted).
 */
DDS_Boolean QEL_RoutingService_initialize_globalsI(void);
/**
 * @brief Releases one reference; the last one tears the shared state down.
 * @retval DDS_BOOLEAN_TRUE  released.
 * @retval DDS_BOOLEAN_FALSE no reference was held (a failed precondition), or the global lock
 *                           could not be taken (logged, nothing released).
 */
DDS_Boolean QEL_RoutingService_finalize_globalsI(void);
/**
 * @brief The references currently held, services included.
 */
DDS_UnsignedLong QEL_RoutingService_get_globals_reference_countI(void);
/**
 * @brief No longer needed: each service takes its own reference. Logs a warning only.
 * @retval DDS_BOOLEAN_TRUE always.
 */
DDS_Boolean QEL_RoutingService_initialize_globals(void);
/**
 * @brief No longer needed, as QEL_RoutingService_initialize_globals.
 * @retval DDS_BOOLEAN_TRUE always.
 */
DDS_Boolean QEL_RoutingService_finalize_globals(void);

/* ---- Logging -------------------------------------------------------------------------------- */

/* Levels: fatal error 0, error 1, warning 2, local status 3, remote status 4, debug 5. The
 * logging functions may be called from any thread, plug-in callbacks included. */

/**
 * @brief Prints the message when the level's bit is in the routing-service facility's mask. The
 *        formatted text is cut to 506 characters ("..." marks a cut) and ends in a line feed; a
 *        NULL format prints nothing.
 */
void QEL_RoutingServiceLogger_log(int log_level, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
/**
 * @brief The same under an instrumentation mask of the caller's instead of the facility's.
 */
void QEL_RoutingServiceLogger_log_with_mask(DDS_UnsignedLong instrumentation_mask, int log_level,
                                            const char *format, ...)
    __attribute__((format(printf, 3, 4)));
/**
 * @brief QEL_RoutingServiceLogger_log_with_mask with an argument list.
 */
void QEL_RoutingServiceLogger_vlog_with_mask(DDS_UnsignedLong instrumentation_mask, int log_level,
                                             const char *format, va_list args);
/**
 * @brief Sets the verbosity of the routing-service facility (a verbosity of Property.h; what
 *        QEL_RoutingServiceLogger_get_verbosity then returns as a mask).
 */
void QEL_RoutingServiceLogger_set_verbosity(DDS_Long verbosity);
/**
 * @brief The instrumentation mask of the routing-service facility.
 */
DDS_UnsignedLong QEL_RoutingServiceLogger_get_verbosity(void);

/* ---- Utilities ------------------------------------------------------------------------------ */

/**
 * @brief Frees a string the engine handed to the caller (QEL_RoutingService_get_configuration);
 *        NULL is ignored.
 */
void QEL_RoutingService_free_string(char *text);
/**
 * @brief The engine's build number.
 * @retval text a constant, never freed.
 */
const char *QEL_RoutingService_get_build_number_string(void);

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_RoutingService_h */
