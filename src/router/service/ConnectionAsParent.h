/* The connection as its discovery readers see it: the context they share and the one error
 * convention of calls into the adapter. */
#ifndef router_service_ConnectionAsParent_h
#define router_service_ConnectionAsParent_h

#include "qel/routing/AdapterPlugin.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERConnection;
struct ROUTERServiceContext;

struct ROUTERServiceContext *ROUTERConnection_getContext(const struct ROUTERConnection *self);
/* Logs an adapter error left in `env` ("Adapter error (adapter=%s, retcode=%d: %s)") and, for a
 * fatal one, shuts the service down; 1 when `env` holds no error. */
int ROUTERConnection_checkAdapterCall(struct ROUTERConnection *self,
                                      const struct QEL_RoutingServiceEnvironment *env);

#ifdef __cplusplus
}
#endif

#endif /* router_service_ConnectionAsParent_h */
