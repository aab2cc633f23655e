/* The connection's stream of service requests, through which queries of remote readers (topic
 * queries) would reach the routing processor. Cyclone has no such requests, so the stream never
 * has data: routes that proxy stream queries enable their DDS outputs and never have anything
 * to proxy. */
#ifndef router_ddsAdapter_DdsServiceRequestReader_h
#define router_ddsAdapter_DdsServiceRequestReader_h

#include "qel/routing/AdapterPlugin.h"

/* One table for every connection: it holds no state. */
QEL_RoutingServiceStreamReaderExt *ROUTERDdsServiceRequestReader_get(void);

#endif /* router_ddsAdapter_DdsServiceRequestReader_h */
