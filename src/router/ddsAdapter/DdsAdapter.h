/* The built-in DDS adapter: what its connections share (the engine's concurrency, the service
 * kind of their participants, the list of live connections the pass-through decision walks). */
#ifndef router_ddsAdapter_DdsAdapter_h
#define router_ddsAdapter_DdsAdapter_h

#include "dds/Qos.h"
#include "qel/routing/AdapterPlugin.h"
#include "reda/InlineList.h"
#include "router/ddsAdapter/SubscriptionFilterTracker.h"
#include "xtypes/TypeCode.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ROUTER_BUILTIN_DDS_ADAPTER_NAME "qel.routingservice.adapters.dds"

struct ROUTERConcurrency;
struct ROUTERServiceContext;
struct ROUTERServiceParticipantFactory;
struct REDAExclusiveArea;

struct ROUTERDdsAdapterProperty {
    unsigned int serviceKind; /* a DDS_ServiceQosPolicyKind */
};


struct ROUTERDdsAdapter {
    QEL_RoutingServiceAdapterPluginExt _parent; /* first: the table's address is the adapter's */
    struct ROUTERDdsAdapterProperty _property;
    struct ROUTERServiceParticipantFactory *_participantFactory;
    struct ROUTERDdsSubscriptionFilterTracker subscriptionFilterTracker;
    struct ROUTERConcurrency *_concurrency;
    struct REDAExclusiveArea *_ea;         /* "RS_ADAPTER_EA": guards _connectionList */
    struct REDAInlineList _connectionList; /* newest first; node user data is the connection */
};

QEL_RoutingServiceAdapterPluginExt *
ROUTERDdsAdapter_new(const struct ROUTERDdsAdapterProperty *property,
                     struct ROUTERServiceParticipantFactory *serviceParticipantFactory,
                     struct ROUTERServiceContext *serviceContext,
                     struct ROUTERConcurrency *concurrency);
int ROUTERDdsAdapter_initialize(struct ROUTERDdsAdapter *self,
                                const struct ROUTERDdsAdapterProperty *property,
                                struct ROUTERServiceParticipantFactory *serviceParticipantFactory,
                                struct ROUTERServiceContext *serviceContext,
                                struct ROUTERConcurrency *concurrency);
void ROUTERDdsAdapter_finalize(struct ROUTERDdsAdapter *self);
void ROUTERDdsAdapter_destroy(QEL_RoutingServiceAdapterPluginExt *adapter,
                              struct QEL_RoutingServiceEnvironment *env);
QEL_RoutingServiceConnectionExt *ROUTERDdsAdapter_createConnection(
    void *adapterPluginData, const char *routingServiceName, const char *routingServiceGroup,
    const QEL_RoutingServiceStreamReaderListenerExt *subDiscoveryListener,
    const QEL_RoutingServiceStreamReaderListenerExt *pubDiscoveryListener,
    const struct QEL_RoutingServiceTypeInfo **registeredTypes, int registeredTypeCount,
    const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env);
void ROUTERDdsAdapter_deleteConnection(void *adapterPluginData,
                                       QEL_RoutingServiceConnectionExt *connection,
                                       struct QEL_RoutingServiceEnvironment *env);

/* Gives the policy the default name (cut to 255 characters) when it has none; 1 or 0. */
int ROUTERDdsAdapter_setupEntityNameQosPolicy(struct DDS_EntityNameQosPolicy *entityNameQos,
                                              const char *defaultName);

/* Whether serialized samples of the source type can be published unchanged as samples of the
 * target type in the given representation; 1 when answered, 0 when a type operation failed. */
int ROUTERDdsAdapter_canFastForwardTypes(DDS_Boolean *canFastForward,
                                         const DDS_TypeCode *sourceTypeCode,
                                         const DDS_TypeCode *targetTypeCode,
                                         DDS_DataRepresentationId_t targetDataRepresentation);
/* 1 when every connection of the adapter reports the same data protection of the topic. */
int ROUTERDdsAdapter_isSimpleRouteOptimizationAllowedForTopic(struct ROUTERDdsAdapter *self,
                                                              const char *topicName);

#ifdef __cplusplus
}
#endif

#endif /* router_ddsAdapter_DdsAdapter_h */
