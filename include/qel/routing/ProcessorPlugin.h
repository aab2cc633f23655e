/* The processor plug-in interface: a processor decides what a route does with its data. The
 * engine hands it every event of its route (ports enabled and disabled, the route started,
 * stopped, running or paused, data on the inputs, the periodic action, output stream requests
 * and wake-ups); the processor reads and writes through the route functions of Route.h.
 *
 * A processor exists while its route is enabled: create_processor runs when the route is
 * enabled, delete_processor when it is disabled (with a NULL route handle when the route is
 * being destroyed). on_route_event runs on a thread of the route's session pool, never for two
 * events of the same route at once, with no engine lock held. */
#ifndef qel_routing_ProcessorPlugin_h
#define qel_routing_ProcessorPlugin_h

#include "qel/routing/AdapterPlugin.h"
#include "qel/routing/Route.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Route events ------------------------------------------------------------------------- */

typedef enum {
    QEL_ROUTING_SERVICE_ROUTE_EVENT_NONE = 0,
    QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_ENABLED = 1,
    QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_DISABLED = 2,
    QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_ENABLED = 3,
    QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_DISABLED = 4,
    QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STARTED = 5,
    QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STOPPED = 6,
    QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_RUNNING = 7,
    QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_PAUSED = 8,
    QEL_ROUTING_SERVICE_ROUTE_EVENT_DATA_ON_INPUTS = 9,
    QEL_ROUTING_SERVICE_ROUTE_EVENT_PERIODIC_ACTION = 10,
    QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_STREAM_REQUEST = 11,
    QEL_ROUTING_SERVICE_ROUTE_EVENT_WAKEUP = 12,
    QEL_RoutingServiceRouteEventKind_COUNT = 13,
    QEL_ROUTING_SERVICE_ROUTE_EVENT_ALL = 0xFFFFFFFFu
} QEL_RoutingServiceRouteEventKind;

/* One per route, reused for every event. For the port events `affectedEntity` is the port's
 * handle and `eventData` points to its 0-based index (int); for OUTPUT_STREAM_REQUEST they are
 * the output and its QEL_RoutingServiceOutputStreamRequestStatus; otherwise both are NULL. */
typedef struct QEL_RoutingServiceRouteEvent {
    QEL_RoutingServiceRouteEventKind eventKind;
    QEL_RoutingServiceRoute *route;
    void *affectedEntity;
    void *eventData;
} QEL_RoutingServiceRouteEvent;

/* Binds the event to its route with kind NONE; 0 (logged) for a NULL argument. The getters read
 * the fields. */
int QEL_RoutingServiceRouteEvent_initialize(QEL_RoutingServiceRouteEvent *self,
                                            QEL_RoutingServiceRoute *route);
void QEL_RoutingServiceRouteEvent_finalize(QEL_RoutingServiceRouteEvent *self);
QEL_RoutingServiceRouteEventKind
QEL_RoutingServiceRouteEvent_get_kind(const QEL_RoutingServiceRouteEvent *self);
QEL_RoutingServiceRoute *
QEL_RoutingServiceRouteEvent_get_route(const QEL_RoutingServiceRouteEvent *self);
void *QEL_RoutingServiceRouteEvent_get_event_data(const QEL_RoutingServiceRouteEvent *self);
void *QEL_RoutingServiceRouteEvent_get_affected_entity(const QEL_RoutingServiceRouteEvent *self);
/* "NONE" … "WAKEUP" and "INVALID" for COUNT; NULL for larger values. */
const char *QEL_RoutingServiceRouteEventKind_to_string(QEL_RoutingServiceRouteEventKind kind);

void QEL_RoutingServiceOutputStreamRequestStatus_initialize(
    QEL_RoutingServiceOutputStreamRequestStatus *self);
void QEL_RoutingServiceOutputStreamRequestStatus_finalize(
    QEL_RoutingServiceOutputStreamRequestStatus *self);
/* NULL, copying nothing, when either pointer is NULL. */
QEL_RoutingServiceOutputStreamRequestStatus *QEL_RoutingServiceOutputStreamRequestStatus_copy(
    QEL_RoutingServiceOutputStreamRequestStatus *self,
    const QEL_RoutingServiceOutputStreamRequestStatus *source);

/* ---- Processor ---------------------------------------------------------------------------- */

typedef void (*QEL_RoutingServiceProcessor_OnRouteEventFcn)(
    void *processor_data, QEL_RoutingServiceRouteEvent *route_event,
    struct QEL_RoutingServiceEnvironment *env);

typedef void (*QEL_RoutingServiceProcessor_UpdateFcn)(
    void *processor_data, const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env);

/* One per route. on_route_event is required; update only when an update is applied. */
typedef struct QEL_RoutingServiceProcessor {
    QEL_RoutingServiceProcessor_OnRouteEventFcn on_route_event;
    QEL_RoutingServiceProcessor_UpdateFcn update;
    void *processor_data;
} QEL_RoutingServiceProcessor;

struct QEL_RoutingServiceProcessorPlugin;

typedef void (*QEL_RoutingServiceProcessorPlugin_DeleteFcn)(
    struct QEL_RoutingServiceProcessorPlugin *plugin, struct QEL_RoutingServiceEnvironment *env);

typedef QEL_RoutingServiceProcessor *(*QEL_RoutingServiceProcessorPlugin_CreateProcessorFcn)(
    void *processor_plugin_data, QEL_RoutingServiceRoute *route,
    const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env);

/* `route` is NULL when the processor is deleted while its route is being destroyed. */
typedef void (*QEL_RoutingServiceProcessorPlugin_DeleteProcessorFcn)(
    void *processor_plugin_data, QEL_RoutingServiceProcessor *processor,
    QEL_RoutingServiceRoute *route, struct QEL_RoutingServiceEnvironment *env);

typedef struct QEL_RoutingServiceProcessorPlugin {
    DDS_Long _init;
    struct QEL_RoutingServiceVersion _rs_version;
    struct QEL_RoutingServiceVersion plugin_version;
    QEL_RoutingServiceProcessorPlugin_DeleteFcn plugin_delete;
    QEL_RoutingServiceProcessorPlugin_CreateProcessorFcn create_processor;
    QEL_RoutingServiceProcessorPlugin_DeleteProcessorFcn delete_processor;
    void *processor_plugin_data;
} QEL_RoutingServiceProcessorPlugin;

typedef QEL_RoutingServiceProcessorPlugin *(*QEL_RoutingServiceProcessorPlugin_CreateFcn)(
    const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env);

/* Sets the class number and the engine version; call it on every table before returning it. */
static inline void
QEL_RoutingServiceProcessor_initialize(QEL_RoutingServiceProcessorPlugin *plugin) {
    QEL_RoutingServicePlugin_initialize_class(&plugin->_init, &plugin->_rs_version,
                                              QEL_ROUTING_SERVICE_PROCESSOR_PLUGIN_CLASS_ID);
}

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_ProcessorPlugin_h */
