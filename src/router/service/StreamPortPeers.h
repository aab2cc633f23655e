/* What an adapter may ask of the engine's port behind one of its stream readers or writers: the
 * ports on the other side of the route and the adapter connections that serve them. */
#ifndef router_service_StreamPortPeers_h
#define router_service_StreamPortPeers_h

#include "qel/routing/AdapterPlugin.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERStreamPort;

struct ROUTERStreamPort *ROUTERStreamPort_getNext(const struct ROUTERStreamPort *self);
/* The first port on the other side of the port's route (its outputs for an input, its inputs for
 * an output); ROUTERStreamPort_getNext walks the rest. NULL when there is none. */
struct ROUTERStreamPort *ROUTERStreamPort_getFirstPeer(const struct ROUTERStreamPort *self);
/* The adapter connection serving the port, NULL while its connection is not enabled. */
QEL_RoutingServiceConnectionExt *
ROUTERStreamPort_getAdapterConnection(const struct ROUTERStreamPort *self);

#ifdef __cplusplus
}
#endif

#endif /* router_service_StreamPortPeers_h */
