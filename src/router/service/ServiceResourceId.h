/* Resource identifiers: "<parent>/<collection of the kind>/<name>", one collection per kind of
 * entity. Every entity of the tree names itself this way below its parent's identifier. */
#ifndef router_service_ServiceResourceId_h
#define router_service_ServiceResourceId_h

#include "qel/routing/RoutingService.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The collection each kind of entity stands in within a resource identifier ("domain_routes" ...),
 * by QEL_RoutingServiceEntityKind. */
extern const char *const ROUTER_SERVICE_ENTITY_COLLECTIONS[QEL_ROUTING_SERVICE_ENTITY_KIND_COUNT];
/* `*identifier` becomes "<parent>/<collection of the kind>/<name>"; the parent may be NULL. */
int ROUTERService_initializeResourceId(char **identifier, const char *parent,
                                       QEL_RoutingServiceEntityKind kind, const char *name);
QEL_RoutingServiceEntityKind ROUTERService_getEntityKind(const char *resourceId);

#ifdef __cplusplus
}
#endif

#endif /* router_service_ServiceResourceId_h */
