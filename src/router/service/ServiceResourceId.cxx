/*
 * Writes and reads the path-like identifiers of the service's entities. One table of collection
 * names, indexed by kind, serves both directions: the builder picks an entry by kind, and the
 * reader searches the table for the entry that matches. The table must therefore keep the order of
 * the kind enumeration.
 */
#include "router/service/ServiceResourceId.h"

#include <cstdio>
#include <cstring>

#include "osapi/Heap.h"
#include "router/log/RouterLog.h"

namespace {
constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;
}

extern "C" {

const char *const ROUTER_SERVICE_ENTITY_COLLECTIONS[QEL_ROUTING_SERVICE_ENTITY_KIND_COUNT] = {
    "routing_services", "domain_routes", "connections", "sessions",
    "auto_routes",      "routes",        "inputs",      "outputs"};

int ROUTERService_initializeResourceId(char **identifier, const char *parent,
                                       QEL_RoutingServiceEntityKind kind, const char *name) {
    ROUTERLog_precondition(SUBMODULE, identifier == nullptr || name == nullptr, return 0);
    if (static_cast<int>(kind) < 0 || kind >= QEL_ROUTING_SERVICE_ENTITY_KIND_COUNT) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "relative resource");
        return 0;
    }
    const char *base = parent != nullptr ? parent : "";
    // The 2 counts the two slashes: without a parent, a session named "a" gives 0 + 8 + 1 + 2 =
    // 11, the length of "/sessions/a".
    const size_t length = std::strlen(base) + std::strlen(ROUTER_SERVICE_ENTITY_COLLECTIONS[kind]) +
                          std::strlen(name) + 2;
    // DDS_String_alloc reserves the terminator on top of length, hence length + 1 for snprintf
    // below. The caller owns the result; on failure *identifier is left as it was.
    char *text = DDS_String_alloc(length);
    if (text == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "resource identifier");
        return 0;
    }
    std::snprintf(text, length + 1, "%s/%s/%s", base, ROUTER_SERVICE_ENTITY_COLLECTIONS[kind],
                  name);
    *identifier = text;
    return 1;
}

QEL_RoutingServiceEntityKind ROUTERService_getEntityKind(const char *resourceId) {
    ROUTERLog_preconditionNull(SUBMODULE, resourceId, return QEL_ROUTING_SERVICE_ENTITY_KIND_OTHER);
    // The last relative resource is "<collection>/<name>": the collection is the second last part.
    const char *end = std::strrchr(resourceId, '/');
    if (end == nullptr || end == resourceId) {
        return QEL_ROUTING_SERVICE_ENTITY_KIND_OTHER;
    }
    // In "/sessions/a/routes/b" end is the slash before "b" and start walks back to the "r" of
    // "routes", which gives a length of 6.
    const char *start = end;
    while (start > resourceId && start[-1] != '/') {
        --start;
    }
    const size_t length = static_cast<size_t>(end - start);
    for (int kind = 0; kind < QEL_ROUTING_SERVICE_ENTITY_KIND_COUNT; ++kind) {
        // The lengths must agree first: strncmp over length characters alone would accept "route"
        // as "routes".
        if (std::strlen(ROUTER_SERVICE_ENTITY_COLLECTIONS[kind]) == length &&
            std::strncmp(ROUTER_SERVICE_ENTITY_COLLECTIONS[kind], start, length) == 0) {
            return static_cast<QEL_RoutingServiceEntityKind>(kind);
        }
    }
    return QEL_ROUTING_SERVICE_ENTITY_KIND_OTHER;
}

} // extern "C"
