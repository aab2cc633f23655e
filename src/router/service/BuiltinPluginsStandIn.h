/* STAND-IN: the bridge of older-interface adapters, reduced to a minimal valid plug-in table
 * whose connections create nothing, until it is built. */
#ifndef router_service_BuiltinPluginsStandIn_h
#define router_service_BuiltinPluginsStandIn_h

#include "qel/routing/Infrastructure.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERPluginInstance;

/* Presents an older single-table adapter as an extended one; the older table is deleted with the
 * bridge. NULL when the older table lacks its delete operation (the table stays with the
 * caller). */
struct ROUTERPluginInstance *ROUTERLegacyAdapter_new(struct ROUTERPluginInstance *legacyAdapter,
                                                     struct QEL_RoutingServiceEnvironment *env);
void ROUTERLegacyAdapter_delete(struct ROUTERPluginInstance *bridge,
                                struct QEL_RoutingServiceEnvironment *env);
/* Frees the bridge alone, handing the older table back to its owner (a refused attach). */
void ROUTERLegacyAdapter_release(struct ROUTERPluginInstance *bridge);

#ifdef __cplusplus
}
#endif

#endif /* router_service_BuiltinPluginsStandIn_h */
