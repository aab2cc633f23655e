/* The built-in DDS adapter as the connections below it and their sessions, readers and writers
 * see it: its record and the calls they make back. */
#ifndef router_ddsAdapter_DdsAdapterAsParent_h
#define router_ddsAdapter_DdsAdapterAsParent_h

#include "dds/Qos.h"
#include "qel/routing/AdapterPlugin.h"
#include "reda/InlineList.h"
#include "router/ddsAdapter/SubscriptionFilterTracker.h"
#include "xtypes/TypeCode.h"

#ifdef __cplusplus
extern "C" {
#endif

struct REDAExclusiveArea;
struct ROUTERConcurrency;
struct ROUTERServiceParticipantFactory;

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

#endif /* router_ddsAdapter_DdsAdapterAsParent_h */
