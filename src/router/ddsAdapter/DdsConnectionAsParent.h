/* A DDS connection as the sessions, stream readers, stream writers and discovery readers it
 * creates see it: its record and the calls they make back. */
#ifndef router_ddsAdapter_DdsConnectionAsParent_h
#define router_ddsAdapter_DdsConnectionAsParent_h

#include "dds/Infrastructure.h"
#include "qel/routing/AdapterPlugin.h"
#include "reda/InlineList.h"
#include "router/ddsAdapter/DdsBuiltin.h"
#include "router/ddsAdapter/DdsDiscovery.h"
#include "router/ddsAdapter/FilterBuilder.h"
#include "router/ddsAdapter/FilterPropagation.h"

#include <list>
#include <map>
#include <mutex>
#include <string>

struct ROUTERDdsAdapter;
struct ROUTERDdsConnection;
struct ROUTERDdsStreamReader;
struct ROUTERDdsStreamWriter;
struct ROUTERDdsInputStreamDiscoveryReader;
struct ROUTERDdsOutputStreamDiscoveryReader;
struct ROUTERCfgFileParticipant;
struct REDAExclusiveArea;

struct ROUTERDdsConnectionNode {
    struct REDAInlineListNode node; /* first: the node's address is the record's */
    struct ROUTERDdsConnection *connection;
};

/* The stream readers of one topic, in the order they were added: discovery re-checks the
 * pass-through ones and waits for all of them to let a departed publication go. */
struct ROUTERDdsInputStreamInfo {
    std::string topicName;
    std::list<struct ROUTERDdsStreamReader *> streamReaderList;
};

/* The filter-propagating writers of one topic. */
struct ROUTERDdsOutputStreamInfo {
    std::string topicName;
    std::list<struct ROUTERDdsStreamWriter *> streamWriterList;
};

struct ROUTERDdsConnection {
    QEL_RoutingServiceConnectionExt _parent; /* first: the table's address is the connection's */
    struct ROUTERDdsConnectionNode _node;
    struct ROUTERDdsAdapter *adapter;
    struct ROUTERCfgFileParticipant *cfg;
    DDS_DomainParticipant *ddsParticipant;
    struct ROUTERDdsInputStreamDiscoveryReader *inputStreamDiscoveryStreamReader;
    struct ROUTERDdsOutputStreamDiscoveryReader *outputStreamDiscoveryStreamReader;
    struct ROUTERDdsDiscovery _discovery;
    struct ROUTERDdsBuiltin _builtin;
    std::mutex _builtinMutex; /* the built-in readers' (outlives the participant) */
    char *_groupName;         /* owned: the participant listener compares with it */
    char _toString[10];
    struct ROUTERDdsFilterPropagation _filterPropagation;
    std::map<std::string, ROUTERDdsOutputStreamInfo> _outputStreamInfoList;
    struct REDAExclusiveArea *_outputStreamEA; /* "RS_OUTPUT_EA" */
    std::map<std::string, ROUTERDdsInputStreamInfo> _inputStreamInfoList;
    struct REDAExclusiveArea *_inputStreamEA; /* "RS_INPUT_EA" */
    /* Every stream writer of the connection, for the pass-through re-check of a route's
     * outputs; a plain mutex, as it is taken below the adapter's area. */
    std::list<struct ROUTERDdsStreamWriter *> _streamWriterList;
    std::mutex _streamWriterListMutex;
};

/* Types and topics. */
DDS_Topic *ROUTERDdsConnection_assertTopic(struct ROUTERDdsConnection *self, const char *topicName,
                                           const struct ROUTERTypeInfo *typeInfo);
DDS_TopicDescription *ROUTERDdsConnection_assertTopicDescription(
    struct ROUTERDdsConnection *self, const char *topicName, const struct ROUTERTypeInfo *typeInfo,
    const struct ROUTERFilterDescriptor *filterDescriptor, const char *cftName);

/* Has the filter-propagating outputs of the topic matched to the subscription recompute their
 * composite filters. The caller holds "RS_OUTPUT_EA". */
void ROUTERDdsConnection_onSubscriptionChange(struct ROUTERDdsConnection *self,
                                              const char *topicName,
                                              const DDS_InstanceHandle_t *subscriptionHandle);

/* 1 while a stream reader of the topic still matches the publication or is letting a departed
 * one go (ROUTERDdsStreamReader_matchesPublication). Takes "RS_INPUT_EA". */
int ROUTERDdsConnection_anInputMatchesPublication(struct ROUTERDdsConnection *self,
                                                  const char *topicName,
                                                  const DDS_InstanceHandle_t *publication);

/* Turns pass-through off for the topic's pass-through readers that a publication of this type
 * would break. The caller may hold "RS_INPUT_EA". */
void ROUTERDdsConnection_checkPassthroughForPublicationType(struct ROUTERDdsConnection *self,
                                                            const char *topicName,
                                                            const DDS_TypeCode *publicationType);

#endif /* router_ddsAdapter_DdsConnectionAsParent_h */
