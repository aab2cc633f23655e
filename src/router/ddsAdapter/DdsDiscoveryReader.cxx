/*
 * Turns what the built-in publication or subscription reader delivers into stream infos for the
 * routing engine. Creation wires take and returnLoan into the handle the engine calls, and
 * enabling installs the listener that wakes it. A take drains the built-in reader, feeds each
 * sample to the connection's registry and, where that changed a topic, fills a pooled stream info;
 * returnLoan puts those infos back in the pool. Streams whose announcement failed wait by topic
 * name for the next take, which looks them up afresh. The pool and the waiting streams have no
 * lock here, so take and returnLoan of one reader must not overlap. Deletion neither removes the
 * listener nor recalls lent infos, so disabling and returning the loans come first.
 */
#include "router/ddsAdapter/DdsDiscoveryReader.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "dds/Builtin.h"
#include "dds/Subscriber.h"
#include "router/common/Concurrency.h"
#include "router/config/Utils.h"
#include "router/ddsAdapter/DdsAdapterAsParent.h"
#include "router/ddsAdapter/DdsConnectionAsParent.h"
#include "router/ddsAdapter/DdsLog.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#define SUBMODULE ROUTER_SUBMODULE_MASK_DDS_DISCOVERY

namespace {

/* False, with the target as it was, when there is no memory for the copy. */
bool replaceText(char **target, const char *text) {
    // The text must not point into *target, because realloc may move or free that block before the
    // copy. A six-letter name needs 7 bytes with its terminator.
    size_t length = std::strlen(text);
    // realloc on a null target allocates a new block, so first use and reuse share this path. The
    // result goes to a local first: on failure the old block is still valid and *target must keep
    // pointing to it.
    char *copy = static_cast<char *>(std::realloc(*target, length + 1));
    if (copy == nullptr) {
        return false;
    }
    std::memcpy(copy, text, length + 1);
    *target = copy;
    return true;
}

void freeStreamInfo(QEL_RoutingServiceStreamInfo *info) {
    // Runs to element_count_max, not element_count: getStreamInfoFromPool resets the count to 0
    // while the slots keep their strings, so stopping at the count would leak them. Empty slots
    // are harmless, since free accepts null. The type representation is not freed because the info
    // merely borrows it.
    for (DDS_Long i = 0; i < info->partition.element_count_max; ++i) {
        std::free(info->partition.element_array[i]);
    }
    std::free(info->partition.element_array);
    std::free(info->stream_name);
    std::free(info->type_info.type_name);
    qel::osapi::freeObject(info);
}

/* A pooled stream info naming the stream, its type and its representation. */
QEL_RoutingServiceStreamInfo *getStreamInfoFromPool(ROUTERDdsBuiltinDiscoveryReader *self,
                                                    const char *streamName, const char *typeName,
                                                    const DDS_TypeCode *type) {
    QEL_RoutingServiceStreamInfo *info = nullptr;
    // An info is allocated just when the pool is empty, so the pool settles at the largest number
    // in use at once. After a take that lent 3 infos and got them back, a take announcing 2
    // allocates none.
    if (!self->_streamInfoPool.empty()) {
        info = self->_streamInfoPool.back();
        self->_streamInfoPool.pop_back();
    } else {
        info = qel::osapi::allocateObject<QEL_RoutingServiceStreamInfo>(ROUTERLog_path(SUBMODULE));
        if (info == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "StreamInfo object from pool");
            return nullptr;
        }
    }
    /* A reused info whose names cannot be replaced would announce the stream it held before. */
    if (!replaceText(&info->stream_name, streamName) ||
        !replaceText(&info->type_info.type_name, typeName != nullptr ? typeName : "")) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy stream name");
        // The info may now carry the new stream name with the old type name. That does no harm in
        // the pool, because both names are replaced again before an info is handed out.
        self->_streamInfoPool.push_back(info);
        return nullptr;
    }
    info->type_info.can_be_optimized = DDS_BOOLEAN_TRUE;
    info->type_info.type_representation_kind = QEL_ROUTING_SERVICE_TYPE_REPRESENTATION_DYNAMIC_TYPE;
    // The pointer is stored, not copied: the type code stays the registry's and must outlive the
    // engine's use of this info. The cast is there because the field is not const; nothing here
    // writes through it.
    info->type_info.type_representation = const_cast<DDS_TypeCode *>(type);
    // Just the count is reset. The array and element_count_max stay, so the memory can be reused
    // and freeStreamInfo still reaches every slot.
    info->partition.element_count = 0;
    info->disposed = DDS_BOOLEAN_FALSE;
    return info;
}

/* The stream info of a topic as the registry has it; a topic that went (none) is disposed, with
 * no type and no partitions. NULL, with nothing held, when it cannot be prepared. */
QEL_RoutingServiceStreamInfo *prepareStreamInfo(ROUTERDdsBuiltinDiscoveryReader *self,
                                                const std::string &topicName,
                                                const std::string &typeName,
                                                const ROUTERDiscoveredTopic *topic) {
    // An empty sequence lets a topic that went take the same copy path as a live one, so a reused
    // info does not show the partitions of its previous stream.
    static const QEL_RoutingServiceStringSeq kNoPartitions = {nullptr, 0, 0};
    QEL_RoutingServiceStreamInfo *info = getStreamInfoFromPool(
        self, topicName.c_str(), typeName.c_str(),
        topic != nullptr ? ROUTERDiscoveredTopic_getTypeCode(topic) : nullptr);
    if (info == nullptr) {
        return nullptr;
    }
    if (ROUTERUtils_copyStreamInfoPartition(&info->partition, topic != nullptr
                                                                  ? &topic->_partitionSeq
                                                                  : &kNoPartitions) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy StreamInfo's partition");
        self->_streamInfoPool.push_back(info);
        return nullptr;
    }
    info->disposed = topic == nullptr ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
    return info;
}

/* Adds the topic's stream info to the take's announcements. The registry has already changed, so
 * a stream whose info cannot be prepared is kept for the next take instead of being lost. */
void announce(ROUTERDdsBuiltinDiscoveryReader *self,
              std::vector<QEL_RoutingServiceStreamInfo *> &announced, const std::string &topicName,
              const std::string &typeName, const ROUTERDiscoveredTopic *topic) {
    QEL_RoutingServiceStreamInfo *info = prepareStreamInfo(self, topicName, typeName, topic);
    if (info == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "create stream info");
        // Keyed by topic name, so several failures for one topic leave one entry with the latest
        // type name. That is enough, because the retry reads the topic's state from the registry.
        self->_unannounced[topicName] = typeName;
        return;
    }
    // An info just prepared shows the current state of the topic, so an older entry for it is
    // settled. Leaving it would announce the same stream again on the next take.
    self->_unannounced.erase(topicName);
    announced.push_back(info);
}

/* The streams earlier takes could not announce, before anything newer of theirs. */
void announceUnannounced(ROUTERDdsBuiltinDiscoveryReader *self,
                         std::vector<QEL_RoutingServiceStreamInfo *> &announced) {
    std::map<std::string, std::string> pending;
    // announce erases from and inserts into _unannounced, so the loop walks a private copy. After
    // the swap the member is empty and collects just the streams that fail again.
    pending.swap(self->_unannounced);
    const ROUTERDdsDiscovery *discovery = &self->connection->_discovery;
    for (const auto &[topicName, typeName] : pending) {
        // The topic is looked up now rather than remembered, since it may have changed or gone
        // since the failure. A topic no longer in the registry gives a null here and is announced
        // as disposed.
        announce(self, announced, topicName, typeName,
                 ROUTERDdsDiscovery_lookupDiscoveredTopic(
                     self->_isInput ? &discovery->_pubTopicList : &discovery->_subTopicList,
                     topicName.c_str()));
    }
}

void onDataAvailable(void *listenerData, DDS_DataReader *) try {
    auto *self = static_cast<ROUTERDdsBuiltinDiscoveryReader *>(listenerData);
    // Hands the engine the embedded _parent, whose stream_reader_data leads take back to this
    // object. No sample is touched on this callback's thread.
    self->listener.on_data_available(&self->_parent, self->listener.listener_data);
}
ROUTER_C_BOUNDARY()

/* Every sample of a subscription keeps its filter for filter propagation and has the outputs of
 * its topic matched to it recompute their composite filters (the first sample too: a match may
 * have been seen before the filter). */
void noteSubscriptionFilter(ROUTERDdsConnection *connection, const DDS_InstanceHandle_t *handle,
                            const DDS_SubscriptionBuiltinTopicData *data) {
    // The area stays held across both the filter update and the recomputation by the outputs.
    // processSample enters the same area to remove a filter, so a removal cannot fall between the
    // two steps.
    ROUTERAreaGuard area(connection->adapter->_concurrency, connection->_outputStreamEA,
                         "Output stream EA.", ROUTER_SUBMODULE_MASK_DDS_ADAPTER);
    if (!area.held()) {
        return;
    }
    int known = 0;
    if (ROUTERDdsDiscovery_assertSubscriptionFilter(&connection->_discovery, &known, handle,
                                                    &data->content_filter_property) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "subscription filter");
        return;
    }
    if (data->topic_name != nullptr) {
        ROUTERDdsConnection_onSubscriptionChange(connection, data->topic_name, handle);
    }
}

/* Cyclone reports a publication gone before it unregisters that writer's instances in the
 * readers that matched it; an input deleted in between would lose them, and with them what the
 * departing writer sent last. So a publication leaves the registry once the connection's inputs
 * of its topic have let it go (Cyclone does that within milliseconds), or after kLetGoWait. */
constexpr std::chrono::milliseconds kLetGoWait{1000};
// With a pause of at least 1 ms and a limit of 1000 ms, one departed publication costs at most
// about a thousand checks. The thread running take is blocked meanwhile, and so are the samples
// queued behind this one.
constexpr std::chrono::milliseconds kLetGoPoll{1};

void awaitInputsLetGo(ROUTERDdsBuiltinDiscoveryReader *self,
                      const DDS_InstanceHandle_t *publication) {
    // The topic is found through the endpoint's own registry record, so this has to run before the
    // publication is removed. An endpoint that is unknown or has no topic has nothing to wait for.
    const ROUTERDiscoveredEntity *entity =
        ROUTERDdsDiscovery_lookupDiscoveredPublication(&self->connection->_discovery, publication);
    if (entity == nullptr || entity->topic == nullptr) {
        return;
    }
    // A copy, so the loop does not depend on the registry's record while it sleeps.
    const std::string topicName = entity->topic->topicName;
    const auto deadline = std::chrono::steady_clock::now() + kLetGoWait;
    // The match is tested before the deadline and the sleep, so a publication that no input
    // matches costs no delay.
    while (ROUTERDdsConnection_anInputMatchesPublication(self->connection, topicName.c_str(),
                                                         publication)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                           "see a departed publication leave the inputs of its topic");
            // Running out of time is not a failure for the caller: it still removes the
            // publication.
            return;
        }
        std::this_thread::sleep_for(kLetGoPoll);
    }
}

/* One endpoint sample: the registry learns it; a changed topic is announced. */
void processSample(ROUTERDdsBuiltinDiscoveryReader *self, const DDS_SampleInfo *info,
                   const void *sample, std::vector<QEL_RoutingServiceStreamInfo *> &announced) {
    ROUTERDdsDiscovery *discovery = &self->connection->_discovery;
    int changed = 0;
    // A sample that is alive but has no valid data carries no endpoint description. It fails this
    // test and the not-alive test below, so it changes nothing.
    if (info->instance_state == DDS_ALIVE_INSTANCE_STATE && info->valid_data) {
        ROUTERDiscoveredTopic *topic = nullptr;
        const char *typeName = nullptr;
        if (self->_isInput) {
            auto *data = static_cast<const DDS_PublicationBuiltinTopicData *>(sample);
            // The view state is new for the first sample of an instance, or the first after it
            // came back, so later updates of a known publication skip this check. Without a type
            // code there is nothing to check against.
            if (info->view_state == DDS_NEW_VIEW_STATE && data->type_code != nullptr) {
                ROUTERDdsConnection_checkPassthroughForPublicationType(
                    self->connection, data->topic_name, data->type_code);
            }
            topic = ROUTERDdsDiscovery_assertDiscoveredPublication(discovery, &changed,
                                                                   &info->instance_handle, data);
            // Borrowed from the loaned sample, which is valid until take returns the loan.
            // announce copies it into strings before that.
            typeName = data->type_name;
        } else {
            auto *data = static_cast<const DDS_SubscriptionBuiltinTopicData *>(sample);
            topic = ROUTERDdsDiscovery_assertDiscoveredSubscription(discovery, &changed,
                                                                    &info->instance_handle, data);
            // Runs even when the registry could not record the endpoint, so it must stay ahead of
            // the null check on topic below.
            noteSubscriptionFilter(self->connection, &info->instance_handle, data);
            if (topic != nullptr) {
                // Subscriptions use the type name the registry holds for the topic, not the one in
                // the sample.
                typeName = topic->type->registeredTypeName.c_str();
            }
        }
        if (topic == nullptr) {
            ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                           self->_isInput ? "Add publication" : "Add subscription");
            return;
        }
        // A first writer makes its topic new and is announced. A second one with the same QoS and
        // partitions leaves the topic's summary as it was, so changed stays 0 and the engine hears
        // nothing.
        if (changed) {
            announce(self, announced, topic->topicName, typeName, topic);
        }
        return;
    }
    // DDS_NOT_ALIVE_INSTANCE_STATE is a mask of the disposed and no-writers states, so a bit test
    // catches either way of leaving where an equality test would miss both.
    if ((info->instance_state & DDS_NOT_ALIVE_INSTANCE_STATE) == 0) {
        return;
    }
    // The guard has its own block, so the area is released before the endpoint itself leaves the
    // registry.
    if (!self->_isInput) {
        ROUTERAreaGuard area(self->connection->adapter->_concurrency,
                             self->connection->_outputStreamEA, "Output stream EA.",
                             ROUTER_SUBMODULE_MASK_DDS_ADAPTER);
        if (area.held()) {
            ROUTERDdsDiscovery_removeSubscriptionFilter(discovery, &info->instance_handle);
        }
    }
    if (self->_isInput) {
        awaitInputsLetGo(self, &info->instance_handle);
    }
    ROUTERDiscoveredTopic *topic = nullptr;
    // Owns the topic once its last endpoint has left. It must live until the end of the function,
    // because topic then points into it and announce still reads its name and type.
    std::unique_ptr<ROUTERDiscoveredTopic> removed;
    int ok = self->_isInput ? ROUTERDdsDiscovery_removeDiscoveredPublication(
                                  discovery, &changed, &topic, &removed, &info->instance_handle)
                            : ROUTERDdsDiscovery_removeDiscoveredSubscription(
                                  discovery, &changed, &topic, &removed, &info->instance_handle);
    if (!ok) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            self->_isInput ? "remove publication" : "remove subscription");
        return;
    }
    // With two writers on a topic, the first to leave gives no removed topic, and the stream is
    // announced as live if its summary or partitions changed. When the second leaves, removed is
    // set and the null passed on marks the stream disposed. topic is null when the endpoint had
    // none.
    if (changed && topic != nullptr) {
        announce(self, announced, topic->topicName, topic->type->registeredTypeName,
                 removed != nullptr ? nullptr : topic);
    }
}

void take(void *streamReaderData, QEL_RoutingServiceSample **sampleList,
          QEL_RoutingServiceSampleInfo **infoList, int *count,
          struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, streamReaderData, return );
    ROUTERLog_preconditionNull(SUBMODULE, sampleList, return );
    ROUTERLog_preconditionNull(SUBMODULE, count, return );
    auto *self = static_cast<ROUTERDdsBuiltinDiscoveryReader *>(streamReaderData);
    *count = 0;
    if (infoList != nullptr) {
        *infoList = nullptr;
    }
    /* Same-group participants are ignored before their endpoints are taken. */
    ROUTERDdsBuiltin_processNewParticipants(&self->connection->_builtin);
    // A topic can be in here more than once, in the order it changed: one that appears and goes
    // during a single take yields a live info followed by a disposed one. The order must be kept
    // for the engine to end up with the right state.
    std::vector<QEL_RoutingServiceStreamInfo *> announced;
    announceUnannounced(self, announced);
    // Repeats until the reader reports no data, so samples arriving while earlier ones are
    // processed are picked up too.
    for (;;) {
        DDS_Boolean isLoan = DDS_BOOLEAN_TRUE;
        void **samples = nullptr;
        DDS_Long taken = 0;
        struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        // Any instance state is asked for so that departures come through as well as live
        // endpoints. The samples have to be taken, not merely read: with any sample state
        // accepted, samples left in the reader would come back each round and the loop would not
        // end.
        DDS_ReturnCode_t rc = DDS_DataReader_read_or_take_untypedI(
            self->_reader, &isLoan, &samples, &taken, &infos, DDS_LENGTH_UNLIMITED,
            DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_TRUE);
        if (rc == DDS_RETCODE_NO_DATA) {
            break;
        }
        // An error ends the draining, but the topics gathered so far are still handed to the
        // engine below.
        if (rc != DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "read");
            break;
        }
        /* A sample that fails is logged and the others are still processed. */
        for (DDS_Long i = 0; i < taken; ++i) {
            const DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
            // Done before processSample and while the loan is held, so the cache also gets
            // departures and samples the registry then refuses.
            ROUTERDdsBuiltin_addSampleToCacheReader(
                &self->connection->_builtin,
                self->_isInput ? ROUTER_DDS_PUBLICATION_DATA_BUILTIN_TOPIC
                               : ROUTER_DDS_SUBSCRIPTION_DATA_BUILTIN_TOPIC,
                samples[i], info);
            processSample(self, info, samples[i], announced);
        }
        // The sample pointers are invalid from here on. The announced infos hold their own copies
        // of the names, so they outlast the loan.
        DDS_DataReader_return_loan_untypedI(self->_reader, samples, taken, &infos);
    }
    if (announced.empty()) {
        return;
    }
    // An array of pointers to the pooled infos, which the engine holds until returnLoan deletes
    // it. The nothrow form turns lack of memory into an error in env instead of an exception.
    auto *list = new (std::nothrow) QEL_RoutingServiceSample[announced.size()];
    if (list == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "Memory allocation error");
        QEL_RoutingServiceEnvironment_set_error(env, "Memory allocation error");
        /* Their streams are in the registry already: the next take announces them. */
        for (QEL_RoutingServiceStreamInfo *info : announced) {
            // The names are copied before the info goes back to the pool. Two infos for one topic
            // merge into one entry, which loses nothing because the next take announces the
            // topic's state at that time.
            self->_unannounced[info->stream_name] = info->type_info.type_name;
            self->_streamInfoPool.push_back(info);
        }
        *sampleList = nullptr;
        return;
    }
    for (size_t i = 0; i < announced.size(); ++i) {
        list[i] = announced[i];
    }
    *sampleList = list;
    *count = static_cast<int>(announced.size());
}

// Expects the list and count exactly as take gave them.
void returnLoan(void *streamReaderData, QEL_RoutingServiceSample *sampleList,
                QEL_RoutingServiceSampleInfo *, int count, struct QEL_RoutingServiceEnvironment *) {
    ROUTERLog_preconditionNull(SUBMODULE, streamReaderData, return );
    auto *self = static_cast<ROUTERDdsBuiltinDiscoveryReader *>(streamReaderData);
    if (sampleList == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        // The info keeps its strings and partition array for the next announcement, which will
        // overwrite them, so the engine must not use it after this call.
        self->_streamInfoPool.push_back(static_cast<QEL_RoutingServiceStreamInfo *>(sampleList[i]));
    }
    delete[] sampleList;
}

// Builds either kind of reader; isInput selects the built-in topic and, through _isInput, each
// later branch between publications and subscriptions. The listener is not installed here, so no
// callback can reach an object that is still being set up.
template <typename Reader>
Reader *newReader(ROUTERDdsConnection *connection, DDS_Subscriber *builtinSubscriber,
                  const QEL_RoutingServiceStreamReaderListenerExt *listener, bool isInput) {
    ROUTERLog_preconditionNull(SUBMODULE, connection, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, builtinSubscriber, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, listener, return nullptr);
    auto *self = qel::osapi::allocateObject<Reader>(ROUTERLog_path(SUBMODULE));
    if (self == nullptr) {
        return nullptr;
    }
    // The listener struct is copied, so the caller's may go away, but what its listener_data
    // points to must live as long as callbacks can run.
    self->listener = *listener;
    self->connection = connection;
    self->_isInput = isInput ? 1 : 0;
    self->_reader = DDS_Subscriber_lookup_datareader(
        builtinSubscriber, isInput ? DDS_PUBLICATION_TOPIC_NAME : DDS_SUBSCRIPTION_TOPIC_NAME);
    if (self->_reader == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            isInput ? "lookup publications datareader"
                                    : "lookup subscriptions datareader");
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s,
                            isInput ? "ROUTERDdsInputStreamDiscoveryReader object"
                                    : "ROUTERDdsOutputStreamDiscoveryReader object");
        qel::osapi::freeObject(self);
        return nullptr;
    }
    self->_parent.take = take;
    self->_parent.return_loan = returnLoan;
    // take and returnLoan cast this back to ROUTERDdsBuiltinDiscoveryReader, which relies on that
    // base sitting at the start of Reader. A derived type given another base ahead of it would
    // break the cast.
    self->_parent.stream_reader_data = self;
    return self;
}

} // namespace

struct ROUTERDdsInputStreamDiscoveryReader *
ROUTERDdsInputStreamDiscoveryReader_new(struct ROUTERDdsConnection *connection,
                                        DDS_Subscriber *builtinSubscriber,
                                        const QEL_RoutingServiceStreamReaderListenerExt *listener) {
    return newReader<ROUTERDdsInputStreamDiscoveryReader>(connection, builtinSubscriber, listener,
                                                          true);
}

struct ROUTERDdsOutputStreamDiscoveryReader *ROUTERDdsOutputStreamDiscoveryReader_new(
    struct ROUTERDdsConnection *connection, DDS_Subscriber *builtinSubscriber,
    const QEL_RoutingServiceStreamReaderListenerExt *listener) {
    return newReader<ROUTERDdsOutputStreamDiscoveryReader>(connection, builtinSubscriber, listener,
                                                           false);
}

void ROUTERDdsBuiltinDiscoveryReader_delete(struct ROUTERDdsBuiltinDiscoveryReader *self) {
    if (self == nullptr) {
        return;
    }
    // Reaches just the infos that are back in the pool; one still lent to the engine would not be
    // freed. The built-in DataReader is left alone, as it belongs to the participant.
    for (QEL_RoutingServiceStreamInfo *info : self->_streamInfoPool) {
        freeStreamInfo(info);
    }
    qel::osapi::freeObject(self);
}

int ROUTERDdsBuiltinDiscoveryReader_enable(struct ROUTERDdsBuiltinDiscoveryReader *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    struct DDS_DataReaderListener listener;
    // Zeroing leaves the callbacks that are not set below null; the status mask asks for data
    // availability alone.
    std::memset(&listener, 0, sizeof(listener));
    listener.listener_data = self;
    listener.on_data_available = onDataAvailable;
    // The listener goes in before the explicit wake-up that follows. In the reverse order, an
    // endpoint discovered between the two steps would sit in the reader until some later sample
    // woke the engine. The overlap costs at most a take that finds nothing.
    if (DDS_DataReader_set_listener(self->_reader, &listener, DDS_DATA_AVAILABLE_STATUS) !=
        DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set DataReader listener");
        return 0;
    }
    /* Endpoints discovered before the listener was there. */
    self->listener.on_data_available(&self->_parent, self->listener.listener_data);
    return 1;
}

// Accepts a null object or one without a reader, so cleanup can call it at any stage. Pooled infos
// and streams waiting to be announced are kept.
void ROUTERDdsBuiltinDiscoveryReader_disable(struct ROUTERDdsBuiltinDiscoveryReader *self) {
    if (self != nullptr && self->_reader != nullptr) {
        DDS_DataReader_set_listener(self->_reader, nullptr, DDS_STATUS_MASK_NONE);
    }
}
