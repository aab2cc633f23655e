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

/* The record functions below work on the caller's records only and take no lock; they never
 * throw. Their results follow the engine's C idiom: an int is 1 on success and 0 on failure. */

/**
 * @brief Binds the event to its route with kind NONE.
 * @retval 1 done.
 * @retval 0 a NULL argument (a failed precondition); the record is left as it was.
 */
int QEL_RoutingServiceRouteEvent_initialize(QEL_RoutingServiceRouteEvent *self,
                                            QEL_RoutingServiceRoute *route);
/**
 * @brief Unbinds the event (kind NONE, no route); NULL is ignored.
 */
void QEL_RoutingServiceRouteEvent_finalize(QEL_RoutingServiceRouteEvent *self);
/**
 * @brief The event's kind.
 * @retval kind the kind.
 * @retval NONE also for a NULL `self` (logged as a bad parameter).
 */
QEL_RoutingServiceRouteEventKind
QEL_RoutingServiceRouteEvent_get_kind(const QEL_RoutingServiceRouteEvent *self);
/**
 * @brief The event's route, the processor's for as long as the processor exists.
 * @retval route the route.
 * @retval NULL  none bound, or a NULL `self` (logged).
 */
QEL_RoutingServiceRoute *
QEL_RoutingServiceRouteEvent_get_route(const QEL_RoutingServiceRouteEvent *self);
/**
 * @brief The event's data (see QEL_RoutingServiceRouteEvent), valid during the event only.
 * @retval data the data, NULL for events without.
 * @retval NULL also for a NULL `self` (logged).
 */
void *QEL_RoutingServiceRouteEvent_get_event_data(const QEL_RoutingServiceRouteEvent *self);
/**
 * @brief The port (or output) the event concerns, valid during the event only.
 * @retval entity the port's handle, NULL for events without.
 * @retval NULL   also for a NULL `self` (logged).
 */
void *QEL_RoutingServiceRouteEvent_get_affected_entity(const QEL_RoutingServiceRouteEvent *self);
/**
 * @brief The kind's name, a constant: "NONE" to "WAKEUP" (PERIODIC_ACTION is "PERODIC_ACTION"),
 *        and "INVALID" for COUNT.
 * @retval name the name.
 * @retval NULL a value beyond COUNT (a failed precondition).
 */
const char *QEL_RoutingServiceRouteEventKind_to_string(QEL_RoutingServiceRouteEventKind kind);

/**
 * @brief Does nothing: the record needs no set-up (kept for symmetry with finalize).
 */
void QEL_RoutingServiceOutputStreamRequestStatus_initialize(
    QEL_RoutingServiceOutputStreamRequestStatus *self);
/**
 * @brief Zeroes the record; NULL is ignored.
 */
void QEL_RoutingServiceOutputStreamRequestStatus_finalize(
    QEL_RoutingServiceOutputStreamRequestStatus *self);
/**
 * @brief Copies `source` into `self`.
 * @retval self the copy.
 * @retval NULL either pointer is NULL (not logged); nothing is copied.
 */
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

/**
 * @brief Sets the table's class number and the engine version it was built against; call it on
 *        every table before returning it (the engine refuses a table without it).
 */
static inline void
QEL_RoutingServiceProcessor_initialize(QEL_RoutingServiceProcessorPlugin *plugin) {
    QEL_RoutingServicePlugin_initialize_class(&plugin->_init, &plugin->_rs_version,
                                              QEL_ROUTING_SERVICE_PROCESSOR_PLUGIN_CLASS_ID);
}

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_ProcessorPlugin_h */
