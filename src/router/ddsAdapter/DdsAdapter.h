/* The built-in DDS adapter's plug-in table: it makes and deletes the adapter and its connections.
 * What the connections share (the engine's concurrency, the service kind of their participants,
 * the list of live connections the pass-through decision walks) is the adapter's record. */
#ifndef router_ddsAdapter_DdsAdapter_h
#define router_ddsAdapter_DdsAdapter_h

#include "qel/routing/AdapterPlugin.h"
#include "router/ddsAdapter/DdsAdapterAsParent.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ROUTER_BUILTIN_DDS_ADAPTER_NAME "qel.routingservice.adapters.dds"

struct ROUTERConcurrency;
struct ROUTERServiceContext;
struct ROUTERServiceParticipantFactory;

/* Returns the table inside the new adapter, or null on failure. It is not a separate allocation,
   so release it through its plugin_delete entry rather than freeing it directly. */
QEL_RoutingServiceAdapterPluginExt *
ROUTERDdsAdapter_new(const struct ROUTERDdsAdapterProperty *property,
                     struct ROUTERServiceParticipantFactory *serviceParticipantFactory,
                     struct ROUTERServiceContext *serviceContext,
                     struct ROUTERConcurrency *concurrency);
/* Returns 1 or 0. The property structure is copied by assignment, while the factory and the
   concurrency are kept as pointers and must outlive the adapter. */
int ROUTERDdsAdapter_initialize(struct ROUTERDdsAdapter *self,
                                const struct ROUTERDdsAdapterProperty *property,
                                struct ROUTERServiceParticipantFactory *serviceParticipantFactory,
                                struct ROUTERServiceContext *serviceContext,
                                struct ROUTERConcurrency *concurrency);
/* Accepts null and releases what initialize acquired, but does not free the record itself. */
void ROUTERDdsAdapter_finalize(struct ROUTERDdsAdapter *self);
/* The environment is not used, so nothing is reported through it. */
void ROUTERDdsAdapter_destroy(QEL_RoutingServiceAdapterPluginExt *adapter,
                              struct QEL_RoutingServiceEnvironment *env);
/* Null means failure. The environment's error is set for failures past the argument checks; a null
   required argument returns before that. */
QEL_RoutingServiceConnectionExt *ROUTERDdsAdapter_createConnection(
    void *adapterPluginData, const char *routingServiceName, const char *routingServiceGroup,
    const QEL_RoutingServiceStreamReaderListenerExt *subDiscoveryListener,
    const QEL_RoutingServiceStreamReaderListenerExt *pubDiscoveryListener,
    const struct QEL_RoutingServiceTypeInfo **registeredTypes, int registeredTypeCount,
    const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env);
/* The connection must come from ROUTERDdsAdapter_createConnection, because its connection_data is
   cast to the DDS connection without a check. */
void ROUTERDdsAdapter_deleteConnection(void *adapterPluginData,
                                       QEL_RoutingServiceConnectionExt *connection,
                                       struct QEL_RoutingServiceEnvironment *env);

#ifdef __cplusplus
}
#endif

#endif /* router_ddsAdapter_DdsAdapter_h */
