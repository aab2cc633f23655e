// The route event record processors receive, and the output stream request status it carries.
#include "qel/routing/ProcessorPlugin.h"

#include <cstring>

#include "router/log/RouterLog.h"

namespace {

// Gives processors read access to a route event: its kind, its route, its data and the entity it
// concerns. The event does not own what it points to, so finalizing it clears fields and frees
// nothing. The getters log a null event and return a neutral value. The file also turns event
// kinds into names, and resets and copies the plain status record for output stream requests.
constexpr unsigned SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

// Indexed directly by the event kind, so the order must follow the enum. The last name stands for
// the count value itself.
const char *const KIND_NAMES[] = {"NONE",           "INPUT_ENABLED",   "INPUT_DISABLED",
                                  "OUTPUT_ENABLED", "OUTPUT_DISABLED", "ROUTE_STARTED",
                                  "ROUTE_STOPPED",  "ROUTE_RUNNING",   "ROUTE_PAUSED",
                                  "DATA_ON_INPUTS", "PERODIC_ACTION",  "OUTPUT_STREAM_REQUEST",
                                  "WAKEUP",         "INVALID"};
// Catches a kind added without a name: the 14 names require a count of 13. It checks the number of
// names, not their order.
static_assert(sizeof(KIND_NAMES) / sizeof(KIND_NAMES[0]) ==
              QEL_RoutingServiceRouteEventKind_COUNT + 1);

} // namespace

extern "C" {

int QEL_RoutingServiceRouteEvent_initialize(QEL_RoutingServiceRouteEvent *self,
                                            QEL_RoutingServiceRoute *route) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, route, return 0);
    // The route is stored as a pointer and must outlive the event. The kind starts as NONE until
    // the event is given a real one.
    self->route = route;
    self->eventKind = QEL_ROUTING_SERVICE_ROUTE_EVENT_NONE;
    return 1;
}
ROUTER_C_BOUNDARY(0)

void QEL_RoutingServiceRouteEvent_finalize(QEL_RoutingServiceRouteEvent *self) try {
    if (self == nullptr) {
        return;
    }
    // The route itself is not released, as the event merely refers to it.
    self->eventKind = QEL_ROUTING_SERVICE_ROUTE_EVENT_NONE;
    self->route = nullptr;
}
ROUTER_C_BOUNDARY()

QEL_RoutingServiceRouteEventKind
QEL_RoutingServiceRouteEvent_get_kind(const QEL_RoutingServiceRouteEvent *self) try {
    // A null event and an event without a kind both give NONE; the logged message is what tells
    // them apart.
    if (self == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_BAD_PARAMETER_s, "self");
        return QEL_ROUTING_SERVICE_ROUTE_EVENT_NONE;
    }
    return self->eventKind;
}
ROUTER_C_BOUNDARY(QEL_ROUTING_SERVICE_ROUTE_EVENT_NONE)

QEL_RoutingServiceRoute *
QEL_RoutingServiceRouteEvent_get_route(const QEL_RoutingServiceRouteEvent *self) try {
    if (self == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_BAD_PARAMETER_s, "self");
        return nullptr;
    }
    return self->route;
}
ROUTER_C_BOUNDARY(nullptr)

void *QEL_RoutingServiceRouteEvent_get_event_data(const QEL_RoutingServiceRouteEvent *self) try {
    if (self == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_BAD_PARAMETER_s, "self");
        return nullptr;
    }
    // Untyped and still owned elsewhere: the caller must know what type to cast it to and must not
    // free it.
    return self->eventData;
}
ROUTER_C_BOUNDARY(nullptr)

void *
QEL_RoutingServiceRouteEvent_get_affected_entity(const QEL_RoutingServiceRouteEvent *self) try {
    if (self == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_BAD_PARAMETER_s, "self");
        return nullptr;
    }
    return self->affectedEntity;
}
ROUTER_C_BOUNDARY(nullptr)

const char *QEL_RoutingServiceRouteEventKind_to_string(QEL_RoutingServiceRouteEventKind kind) try {
    // The condition names the failing case. A kind equal to the count passes and gives "INVALID",
    // so 13 has a name and 14 yields null. The returned text is static and must not be freed.
    ROUTERLog_precondition(SUBMODULE, kind > QEL_RoutingServiceRouteEventKind_COUNT,
                           return nullptr);
    return KIND_NAMES[kind];
}
ROUTER_C_BOUNDARY(nullptr)

void QEL_RoutingServiceOutputStreamRequestStatus_initialize(
    QEL_RoutingServiceOutputStreamRequestStatus *) try {}
ROUTER_C_BOUNDARY()

void QEL_RoutingServiceOutputStreamRequestStatus_finalize(
    QEL_RoutingServiceOutputStreamRequestStatus *self) try {
    if (self == nullptr) {
        return;
    }
    // The record is reset in place and no memory is released, so the status can be filled again
    // afterwards.
    std::memset(&self->last_request_handle, 0, sizeof(self->last_request_handle));
    self->service_id = 0;
    self->current_count_change = 0;
}
ROUTER_C_BOUNDARY()

QEL_RoutingServiceOutputStreamRequestStatus *QEL_RoutingServiceOutputStreamRequestStatus_copy(
    QEL_RoutingServiceOutputStreamRequestStatus *self,
    const QEL_RoutingServiceOutputStreamRequestStatus *source) try {
    // Null on either side returns null and changes nothing. Otherwise a plain struct assignment
    // follows, which allocates nothing, so self needs no finalizing beforehand.
    if (self == nullptr || source == nullptr) {
        return nullptr;
    }
    *self = *source;
    return self;
}
ROUTER_C_BOUNDARY(nullptr)

} // extern "C"
