/* The connection's use of the built-in topics. Participants of the same service group are
 * ignored, so the service never routes what its own participants publish. The discovery data of
 * the domain is offered as three routable streams, "DCPSParticipant", "DCPSPublication" and
 * "DCPSSubscription": each is read from a cache of its own into which the connection feeds every
 * discovery sample it sees (as dynamic data of the platform's built-in types), so that a stream
 * reader finds the discovery state whenever it is created. */
#ifndef router_ddsAdapter_DdsBuiltin_h
#define router_ddsAdapter_DdsBuiltin_h

#include "dds/Builtin.h"
#include "dds/DataReader.h"
#include "dds/HistoryCache.h"
#include "qel/routing/AdapterPlugin.h"

#include <mutex>

/* The participant property that names the service group a connection's participant belongs to. */
#define ROUTER_SERVICE_GROUP_NAME_PROPERTY_NAME "qel.routing_service.group_name"
#define ROUTER_SERVICE_GROUP_NAME_IGNORE "qel.routingservice.group_name.ignore"

typedef enum {
    ROUTER_DDS_PARTICIPANT_DATA_BUILTIN_TOPIC = 0,
    ROUTER_DDS_PUBLICATION_DATA_BUILTIN_TOPIC = 1,
    ROUTER_DDS_SUBSCRIPTION_DATA_BUILTIN_TOPIC = 2,
    ROUTERDdsBuiltinTopicKind_COUNT = 3
} ROUTERDdsBuiltinTopicKind;

/* Indexed by kind. */
extern const char *const ROUTERDdsBuiltin_g_TOPIC_NAMES[ROUTERDdsBuiltinTopicKind_COUNT];

struct ROUTERDdsBuiltinProperty {
    int createDiscoveryBuiltinReaders; /* caches from enabling, not from the first reader */
    const char *serviceGroupName;
    /* Serializes the readers of new participants, the caches and the stream readers; it must
     * outlive the participant, whose deletion waits for a listener still running. */
    std::mutex *mutex;
};

struct ROUTERDdsBuiltin;

/* A stream over one built-in topic: reads and takes its cache. */
struct ROUTERDdsBuiltinStreamReader {
    QEL_RoutingServiceStreamReaderExt _parent; /* first: the table's address is the reader's */
    struct ROUTERDdsBuiltin *builtin;
    ROUTERDdsBuiltinTopicKind kind;
    QEL_RoutingServiceStreamReaderListenerExt listener;
};

struct ROUTERDdsBuiltin {
    struct ROUTERDdsBuiltinProperty _property;
    DDS_DomainParticipant *_participant;
    DDS_DataReader *_participantReader; /* the participant's DCPSParticipant reader */
    std::mutex *_mutex;                 /* borrowed: see the property */
    DDS_HistoryCache *_builtinCacheReaders[ROUTERDdsBuiltinTopicKind_COUNT]; /* owned */
    /* At most one per topic. */
    struct ROUTERDdsBuiltinStreamReader *_streamReaders[ROUTERDdsBuiltinTopicKind_COUNT];
};

int ROUTERDdsBuiltin_initialize(struct ROUTERDdsBuiltin *self,
                                const struct ROUTERDdsBuiltinProperty *property,
                                DDS_DomainParticipant *participant);
/* Creates the caches when the property says so and installs the participant listener; 1 or 0.
 * Called before the connection's discovery readers are enabled. */
int ROUTERDdsBuiltin_enable(struct ROUTERDdsBuiltin *self);
void ROUTERDdsBuiltin_finalize(struct ROUTERDdsBuiltin *self);

/* The kind of a built-in topic name, or ROUTERDdsBuiltinTopicKind_COUNT. */
ROUTERDdsBuiltinTopicKind ROUTERDdsBuiltin_getBuiltinTopicKind(const char *topicName);
int ROUTERDdsBuiltin_isBuiltinTopic(const char *topicName);

/* NULL, logged, for a name that is no built-in topic or a topic that has a reader already. */
struct ROUTERDdsBuiltinStreamReader *
ROUTERDdsBuiltin_createStreamReader(struct ROUTERDdsBuiltin *self, const char *builtinTopicName,
                                    const QEL_RoutingServiceStreamReaderListenerExt *listener);
/* Deletes the reader and its cache: discovery samples of its kind are cached again from the next
 * reader on. A reader that is not this part's is logged and left alone. */
void ROUTERDdsBuiltin_deleteStreamReader(struct ROUTERDdsBuiltin *self,
                                         struct ROUTERDdsBuiltinStreamReader *streamReader);
struct ROUTERDdsBuiltinStreamReader *
ROUTERDdsBuiltin_lookUpStreamReader(struct ROUTERDdsBuiltin *self, const char *builtinTopicName);
int ROUTERDdsBuiltin_isBuiltinStreamReader(struct ROUTERDdsBuiltin *self,
                                           const QEL_RoutingServiceStreamReaderExt *streamReader);

/* Feeds one discovery sample (a record of dds/Builtin.h of that kind) into the kind's cache;
 * nothing happens without one. Alive samples with data are added, disposed and unregistered
 * instances marked; anything else is logged and not fed. */
void ROUTERDdsBuiltin_addSampleToCacheReader(struct ROUTERDdsBuiltin *self,
                                             ROUTERDdsBuiltinTopicKind kind, const void *sample,
                                             const DDS_SampleInfo *info);

/* Ignores every newly discovered participant of the same service group and feeds every new
 * participant sample to the participant cache. The discovery readers call it before they take
 * endpoints, so no endpoint of such a participant becomes a stream whichever thread sees the
 * participant first. */
void ROUTERDdsBuiltin_processNewParticipants(struct ROUTERDdsBuiltin *self);

#endif /* router_ddsAdapter_DdsBuiltin_h */
