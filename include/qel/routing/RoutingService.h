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

/* Every function of this interface may be called from any host thread; calls on one service are
 * serialised inside it. A failure is logged with its reason and reported through the result: no
 * C++ exception leaves the engine. */

/* Creates a service from the property (read, not kept: the service copies what it needs) and
 * loads its configuration; with administration or monitoring enabled in the property, their
 * DDS entities are made too. The service is stopped. Returns the handle, owned by the caller
 * until QEL_RoutingService_delete, or NULL when the property is NULL or the configuration cannot
 * be loaded. */
QEL_RoutingService *QEL_RoutingService_new(const struct QEL_RoutingServiceProperty *property);
/* As QEL_RoutingService_new, with an entity listener, a configuration interceptor and a service
 * kind besides the property; the description and what it points to must outlive the service. */
QEL_RoutingService *
QEL_RoutingService_new_from_description(const struct QEL_RoutingServiceDescription *description);
/* Stops the service when it runs, deletes everything it made and frees the handle. Waits for a
 * running administration command to end. Called from a thread of the service (a plug-in
 * callback, a listener), it keeps what that thread still runs on. NULL is logged and ignored. */
void QEL_RoutingService_delete(QEL_RoutingService *self);
/* Starts routing: plug-ins, domain routes, sessions and the discovery of streams. Returns true
 * when the service runs, or when the configuration or the property says not to start it; false
 * on failure, the service then stopped as before the call. Starting a started service does
 * nothing and returns true. */
DDS_Boolean QEL_RoutingService_start(QEL_RoutingService *self);
/* Stops routing and deletes the domain routes and plug-ins a start made; the configuration
 * stays loaded and administration keeps answering. Returns true when the service is stopped
 * (also when it was not started), false when something could not be stopped. Returns without
 * waiting for administration requests that keep arriving. */
DDS_Boolean QEL_RoutingService_stop(QEL_RoutingService *self);
/* True while the service is started; false for a stopped service or NULL. */
DDS_Boolean QEL_RoutingService_is_started(QEL_RoutingService *self);

/* ---- Plug-ins the host provides; only while the service is stopped -------------------------- */

/* On success the service owns the table and deletes it through its delete operation at the next
 * stop or load. On any failure (bad argument, started service, wrong class, a name already
 * registered) the table stays with the caller, unchanged, and the caller deletes it. */

DDS_Boolean QEL_RoutingService_attach_adapter_plugin(QEL_RoutingService *self, void *adapter,
                                                     const char *plugin_name);
DDS_Boolean QEL_RoutingService_attach_processor_plugin(QEL_RoutingService *self,
                                                       void *processor_plugin,
                                                       const char *plugin_name);
DDS_Boolean QEL_RoutingService_attach_transformation_plugin(QEL_RoutingService *self, void *plugin,
                                                            const char *plugin_name);

/* ---- Process-wide globals ------------------------------------------------------------------- */

/* Takes a reference on the process-wide state every service shares (the parser's globals), set up
 * with the first; false on failure, after which the reference is still counted and is released
 * with finalize_globalsI. Thread-safe (the OS layer's global lock). */
DDS_Boolean QEL_RoutingService_initialize_globalsI(void);
/* Releases one reference; the last one tears the shared state down. */
DDS_Boolean QEL_RoutingService_finalize_globalsI(void);
/* The references currently held, services included. */
DDS_UnsignedLong QEL_RoutingService_get_globals_reference_countI(void);
/* No longer needed: each service takes its own reference. Both only log a warning and return
 * true. */
DDS_Boolean QEL_RoutingService_initialize_globals(void);
DDS_Boolean QEL_RoutingService_finalize_globals(void);

/* ---- Logging -------------------------------------------------------------------------------- */

/* Levels: fatal error 0, error 1, warning 2, local status 3, remote status 4, debug 5. */
void QEL_RoutingServiceLogger_log(int log_level, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
/* The same under an instrumentation mask of the caller's instead of the facility's. */
void QEL_RoutingServiceLogger_log_with_mask(DDS_UnsignedLong instrumentation_mask, int log_level,
                                            const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void QEL_RoutingServiceLogger_vlog_with_mask(DDS_UnsignedLong instrumentation_mask, int log_level,
                                             const char *format, va_list args);
/* Sets the verbosity of the routing-service facility (what get_verbosity returns). */
void QEL_RoutingServiceLogger_set_verbosity(DDS_Long verbosity);
/* The instrumentation mask of the routing-service facility. */
DDS_UnsignedLong QEL_RoutingServiceLogger_get_verbosity(void);

/* ---- Utilities ------------------------------------------------------------------------------ */

/* Frees a string the engine handed to the caller (NULL is ignored). */
void QEL_RoutingService_free_string(char *text);
/* The engine's build number; static, never freed. */
const char *QEL_RoutingService_get_build_number_string(void);

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_RoutingService_h */
