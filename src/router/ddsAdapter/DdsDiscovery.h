/* What a DDS connection learned from discovery: the topics remote writers publish and remote
 * readers subscribe to, one record per remote endpoint, the types by registered name and the
 * content filters of remote readers. The callers serialize every change (see Concurrency.h). */
#ifndef router_ddsAdapter_DdsDiscovery_h
#define router_ddsAdapter_DdsDiscovery_h

#include "dds/Builtin.h"
#include "dds/Qos.h"
#include "qel/routing/Infrastructure.h"
#include "router/ddsAdapter/DdsAutoQos.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct ROUTERDdsDiscoveryProperty {
    int enableStreamPartitions;
    int sampleBufferMinSize;
    int sampleBufferTrim;
};

/* A registered type name and its type (owned), or no type until a type code was seen. The
 * first type code seen for a name is the one used. */
struct ROUTERTypeInfo {
    std::string registeredTypeName;
    DDS_TypeCode *typeCode = nullptr;
    ~ROUTERTypeInfo();
};

struct ROUTERPartitionInfo {
    std::string partitionName;
    int remoteEndpointCount = 0;
};

/* The QoS summary joins every current endpoint of the topic: for publications the least any of
 * them offers (a reader asking for it matches them all), for subscriptions the most any of them
 * requests (a writer offering it matches them all); history keeps the deepest. Ownership and
 * data representation, which do not order, are those of the earliest endpoint still there. */
struct ROUTERDiscoveredTopic : ROUTERDiscoveredQos {
    std::string topicName;
    ROUTERTypeInfo *type = nullptr; /* owned by the registry's type list */
    int entityCount = 0;
    std::vector<std::unique_ptr<ROUTERPartitionInfo>> _partitionInfoList; /* first seen first */
    /* The partition names in list order; elements point into the partition infos. */
    std::vector<char *> _partitionNames;
    struct QEL_RoutingServiceStringSeq _partitionSeq;
};

typedef std::array<DDS_Octet, 16> ROUTERDdsHandleKey;

struct ROUTERDiscoveredEntity {
    DDS_InstanceHandle_t instanceHandle;
    unsigned long long order = 0; /* discovery order within its list */
    ROUTERDiscoveredQos qos;
    std::vector<std::string> partitions;
    ROUTERDiscoveredTopic *topic = nullptr;
    DDS_TypeCode *typeCode = nullptr; /* owned; NULL when the endpoint's type is unknown */
    ~ROUTERDiscoveredEntity();
};

struct ROUTERSubscriptionFilterInfo {
    DDS_InstanceHandle_t subscriptionHandle;
    struct DDS_ContentFilterProperty_t contentFilterProperty;
};

typedef std::map<std::string, std::unique_ptr<ROUTERDiscoveredTopic>> ROUTERDiscoveredTopicList;

struct ROUTERDdsDiscovery {
    struct ROUTERDdsDiscoveryProperty _property;
    ROUTERDiscoveredTopicList _pubTopicList;
    ROUTERDiscoveredTopicList _subTopicList;
    std::map<std::string, std::unique_ptr<ROUTERTypeInfo>> _typeList;
    std::map<ROUTERDdsHandleKey, std::unique_ptr<ROUTERDiscoveredEntity>> _dataWriterList;
    std::map<ROUTERDdsHandleKey, std::unique_ptr<ROUTERDiscoveredEntity>> _dataReaderList;
    std::map<ROUTERDdsHandleKey, std::unique_ptr<ROUTERSubscriptionFilterInfo>>
        _subscriptionFilterList;
    unsigned long long _nextEntityOrder = 0;
};

int ROUTERDdsDiscovery_initialize(struct ROUTERDdsDiscovery *self,
                                  const struct ROUTERDdsDiscoveryProperty *property);
void ROUTERDdsDiscovery_finalize(struct ROUTERDdsDiscovery *self);

/* The type info of the name, created when missing; a type code given for a name without one
 * becomes its type. NULL on failure. */
struct ROUTERTypeInfo *ROUTERDdsDiscovery_assertType(struct ROUTERDdsDiscovery *self,
                                                     const char *registeredTypeName,
                                                     const DDS_TypeCode *typeCode);
const DDS_TypeCode *ROUTERTypeInfo_getTypeCode(const struct ROUTERTypeInfo *self);

/* Record a discovered endpoint; *changed is set when its topic is new, its QoS summary changed
 * or, with stream partitions, it gained or lost a partition. Returns the endpoint's topic, NULL on
 * failure. */
struct ROUTERDiscoveredTopic *
ROUTERDdsDiscovery_assertDiscoveredPublication(struct ROUTERDdsDiscovery *self, int *changed,
                                               const DDS_InstanceHandle_t *handle,
                                               const struct DDS_PublicationBuiltinTopicData *data);
struct ROUTERDiscoveredTopic *ROUTERDdsDiscovery_assertDiscoveredSubscription(
    struct ROUTERDdsDiscovery *self, int *changed, const DDS_InstanceHandle_t *handle,
    const struct DDS_SubscriptionBuiltinTopicData *data);

/* Forget an endpoint. *topic is its topic when it had one; when that was the topic's last
 * endpoint the topic has left the registry and *removedTopic owns it. *changed is set when the
 * topic went, its QoS summary changed or, with stream partitions, it lost a partition. */
int ROUTERDdsDiscovery_removeDiscoveredPublication(
    struct ROUTERDdsDiscovery *self, int *changed, struct ROUTERDiscoveredTopic **topic,
    std::unique_ptr<ROUTERDiscoveredTopic> *removedTopic, const DDS_InstanceHandle_t *handle);
int ROUTERDdsDiscovery_removeDiscoveredSubscription(
    struct ROUTERDdsDiscovery *self, int *changed, struct ROUTERDiscoveredTopic **topic,
    std::unique_ptr<ROUTERDiscoveredTopic> *removedTopic, const DDS_InstanceHandle_t *handle);

struct ROUTERDiscoveredTopic *
ROUTERDdsDiscovery_lookupDiscoveredTopic(const ROUTERDiscoveredTopicList *list,
                                         const char *topicName);
struct ROUTERDiscoveredEntity *
ROUTERDdsDiscovery_lookupDiscoveredPublication(struct ROUTERDdsDiscovery *self,
                                               const DDS_InstanceHandle_t *handle);
struct ROUTERDiscoveredEntity *
ROUTERDdsDiscovery_lookupDiscoveredSubscription(struct ROUTERDdsDiscovery *self,
                                                const DDS_InstanceHandle_t *handle);
const DDS_TypeCode *ROUTERDiscoveredTopic_getTypeCode(const struct ROUTERDiscoveredTopic *self);

struct ROUTERSubscriptionFilterInfo *ROUTERDdsDiscovery_assertSubscriptionFilter(
    struct ROUTERDdsDiscovery *self, int *subscriptionAlreadyExists,
    const DDS_InstanceHandle_t *subscriptionHandle,
    const struct DDS_ContentFilterProperty_t *contentFilterProperty);
struct ROUTERSubscriptionFilterInfo *
ROUTERDdsDiscovery_lookUpSubscriptionFilter(struct ROUTERDdsDiscovery *self,
                                            const DDS_InstanceHandle_t *subscriptionHandle);
void ROUTERDdsDiscovery_removeSubscriptionFilter(struct ROUTERDdsDiscovery *self,
                                                 const DDS_InstanceHandle_t *subscriptionHandle);

struct ROUTERCfgFileStreamPort;

/* *topic: the discovered topic a port's automatic QoS follows, or NULL when every endpoint of
 * it (`endpoints` names their kind) has left: a normal event, said at information level; the port
 * then has its configured QoS, and discovery brings the next ones. 0 when the port cannot follow
 * discovery (it must be created on domain match). */
int ROUTERDdsDiscovery_lookUpTopicForAutoQos(const struct ROUTERCfgFileStreamPort *port,
                                             const ROUTERDiscoveredTopicList *list,
                                             const char *streamName, const char *endpoints,
                                             const struct ROUTERDiscoveredTopic **topic);

#endif /* router_ddsAdapter_DdsDiscovery_h */
