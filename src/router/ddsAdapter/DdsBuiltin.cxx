/*
 * Turns a participant's discovery data into streams of dynamic data, with one history cache and at
 * most one stream reader for each built-in topic. Participant samples are read from the built-in
 * DataReader, which is also where participants of the same service group get ignored; other
 * samples are handed in by the caller. Both paths meet in feed, which converts a sample and adds
 * it to its kind's cache, and the cache then notifies the stream reader. Feeding, creating and
 * deleting run under one mutex borrowed from the property. Initialize comes first, then enable,
 * and finalize undoes both.
 */
#include "router/ddsAdapter/DdsBuiltin.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "dds/DomainParticipant.h"
#include "dds/Subscriber.h"
#include "router/ddsAdapter/DdsLog.h"
#include "router/ddsAdapter/HistoryCacheStreamReader.h"

#include <cstring>
#include <new>

#define SUBMODULE ROUTER_SUBMODULE_MASK_DDS_ADAPTER

// The index of a name is its kind: getBuiltinTopicKind returns the position of the match, and that
// number then indexes kTypes, the caches and the stream readers. The order here and in kTypes must
// therefore stay the same.
const char *const ROUTERDdsBuiltin_g_TOPIC_NAMES[ROUTERDdsBuiltinTopicKind_COUNT] = {
    DDS_PARTICIPANT_TOPIC_NAME, DDS_PUBLICATION_TOPIC_NAME, DDS_SUBSCRIPTION_TOPIC_NAME};

namespace {

using ToDynamicData = DDS_ReturnCode_t (*)(const void *, DDS_DynamicData *);

// Both members are functions, so the table below needs no call into the DDS library during static
// initialization; the type code is fetched when a cache or a sample needs it.
struct BuiltinType {
    const DDS_TypeCode *(*typeCode)();
    ToDynamicData toDynamicData;
};

// Gives the typed conversion functions one common signature so that they fit in a table. The cast
// is unchecked: the sample must be of the type T that belongs to the kind used for the lookup.
template <typename T, DDS_ReturnCode_t (*F)(const T *, DDS_DynamicData *)>
DDS_ReturnCode_t convert(const void *sample, DDS_DynamicData *out) {
    return F(static_cast<const T *>(sample), out);
}

// One row per kind, in the order of the topic names. A row out of place would make feed pass a
// sample to the converter of another structure.
const BuiltinType kTypes[ROUTERDdsBuiltinTopicKind_COUNT] = {
    {DDS_ParticipantBuiltinTopicData_get_typecode,
     convert<DDS_ParticipantBuiltinTopicData, DDS_ParticipantBuiltinTopicData_to_dynamic_data>},
    {DDS_PublicationBuiltinTopicData_get_typecode,
     convert<DDS_PublicationBuiltinTopicData, DDS_PublicationBuiltinTopicData_to_dynamic_data>},
    {DDS_SubscriptionBuiltinTopicData_get_typecode,
     convert<DDS_SubscriptionBuiltinTopicData, DDS_SubscriptionBuiltinTopicData_to_dynamic_data>},
};

/* A participant that left needs nothing more from the reader once its last samples were read
 * (and fed to the participant stream): its instance is taken, else the reader would keep one for
 * every participant that ever came and went. */
void forgetDepartedParticipants(ROUTERDdsBuiltin *self) {
    // Taken anew here because processNewParticipants has already released it; std::mutex cannot be
    // locked twice by one thread. A null reader, as finalize leaves it, ends the loop before the
    // first take.
    std::lock_guard<std::mutex> lock(*self->_mutex);
    DDS_ReturnCode_t rc = DDS_RETCODE_OK;
    while (self->_participantReader != nullptr && rc == DDS_RETCODE_OK) {
        DDS_Boolean isLoan = DDS_BOOLEAN_TRUE;
        void **samples = nullptr;
        DDS_Long count = 0;
        struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        // The final true means take. Only samples already read are asked for, so a departure that
        // arrives after processNewParticipants finished stays in the reader until it has been fed
        // too. The loop repeats until the reader answers with no data.
        rc = DDS_DataReader_read_or_take_untypedI(self->_participantReader, &isLoan, &samples,
                                                  &count, &infos, DDS_LENGTH_UNLIMITED,
                                                  DDS_READ_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
                                                  DDS_NOT_ALIVE_INSTANCE_STATE, DDS_BOOLEAN_TRUE);
        if (rc == DDS_RETCODE_OK) {
            DDS_DataReader_return_loan_untypedI(self->_participantReader, samples, count, &infos);
        } else if (rc != DDS_RETCODE_NO_DATA) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "take departed participants");
        }
    }
}

// The order of the two calls matters: the first marks the samples as read and the second takes
// only read ones. The other way round, a departure that has just arrived would be skipped and its
// instance kept until a later notification.
void onParticipantDataAvailable(void *listenerData, DDS_DataReader *) try {
    auto *self = static_cast<ROUTERDdsBuiltin *>(listenerData);
    ROUTERDdsBuiltin_processNewParticipants(self);
    forgetDepartedParticipants(self);
}
ROUTER_C_BOUNDARY()

bool isSameGroup(const ROUTERDdsBuiltin *self, const DDS_ParticipantBuiltinTopicData *data) {
    // A participant without the property, or with a null value, belongs to no group and is not
    // ignored. The comparison needs a non-null group name of our own, so appliesGroupRule has to
    // be tested first.
    const DDS_Property_t *group = DDS_PropertyQosPolicyHelper_lookup_property(
        &data->property, ROUTER_SERVICE_GROUP_NAME_PROPERTY_NAME);
    return group != nullptr && group->value != nullptr &&
           std::strcmp(group->value, self->_property.serviceGroupName) == 0;
}

// No group name, or the special ignore name, switches the rule off, and then no participant is
// ignored on account of its group.
bool appliesGroupRule(const ROUTERDdsBuiltin *self) {
    return self->_property.serviceGroupName != nullptr &&
           std::strcmp(self->_property.serviceGroupName, ROUTER_SERVICE_GROUP_NAME_IGNORE) != 0;
}

/* The caller holds the part's mutex. */
bool assertCacheReader(ROUTERDdsBuiltin *self, ROUTERDdsBuiltinTopicKind kind) {
    // An existing cache is kept with its content, so a stream reader created later finds the
    // samples fed before it.
    if (self->_builtinCacheReaders[kind] != nullptr) {
        return true;
    }
    const DDS_TypeCode *type = kTypes[kind].typeCode();
    /* Discovery keeps one sample per endpoint: the newest says all. */
    struct DDS_HistoryQosPolicy history = {DDS_KEEP_LAST_HISTORY_QOS, 1};
    self->_builtinCacheReaders[kind] =
        type != nullptr ? DDS_HistoryCache_new(type, &history) : nullptr;
    if (self->_builtinCacheReaders[kind] == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss, "assert cache reader for built-in topic=",
                            ROUTERDdsBuiltin_g_TOPIC_NAMES[kind]);
        return false;
    }
    return true;
}

/* The caller holds the part's mutex; no reader of the kind is left. */
void deleteCacheReader(ROUTERDdsBuiltin *self, ROUTERDdsBuiltinTopicKind kind) {
    if (self->_builtinCacheReaders[kind] == nullptr) {
        return;
    }
    // On failure the pointer stays, so a later assertCacheReader finds this cache again instead of
    // creating a second one.
    if (DDS_HistoryCache_delete(self->_builtinCacheReaders[kind]) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "built-in cache reader");
        return;
    }
    self->_builtinCacheReaders[kind] = nullptr;
}

/* The caller holds the part's mutex. */
void feed(ROUTERDdsBuiltin *self, ROUTERDdsBuiltinTopicKind kind, const void *sample,
          const DDS_SampleInfo *info) {
    DDS_HistoryCache *cache = self->_builtinCacheReaders[kind];
    // A kind without a cache drops its samples silently, as nobody has asked for them. They are
    // not kept for a cache created later.
    if (cache == nullptr) {
        return;
    }
    DDS_DynamicData *data =
        DDS_DynamicData_new(kTypes[kind].typeCode(), &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    // Starts as an error so that a failed allocation, a failed conversion and a sample that fits
    // none of the branches below all end in the same log message.
    DDS_ReturnCode_t rc = DDS_RETCODE_ERROR;
    if (data != nullptr && kTypes[kind].toDynamicData(sample, data) == DDS_RETCODE_OK) {
        // Both conditions are needed: a sample with valid data whose instance is already disposed
        // is recorded as a dispose, not as new data.
        if (info->valid_data && info->instance_state == DDS_ALIVE_INSTANCE_STATE) {
            rc = DDS_HistoryCache_add_sample(cache, data, &info->source_timestamp);
        } else if (info->instance_state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE) {
            rc = DDS_HistoryCache_add_dispose(cache, data, &info->source_timestamp);
        } else if (info->instance_state == DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE) {
            rc = DDS_HistoryCache_add_unregister(cache, data, &info->source_timestamp);
        }
    }
    // The converted copy is temporary and is deleted whatever the outcome, so the failure paths do
    // not leak it.
    DDS_DynamicData_delete(data);
    if (rc != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "add sample");
    }
}

/* ---- Stream reader table ------------------------------------------------------------------- */

DDS_HistoryCache *cacheOf(void *data) {
    // Takes no lock: a listener may read from within its notification, where this thread already
    // holds the mutex. The cache exists while the stream reader is registered, because it is
    // asserted before the reader is created and deleted after the reader is freed.
    auto *reader = static_cast<ROUTERDdsBuiltinStreamReader *>(data);
    return reader->builtin->_builtinCacheReaders[reader->kind];
}

// Common path of the four read and take entries: a null selector stands for the variants without
// one, and `take` tells whether samples leave the cache. With null data the output arguments are
// left untouched.
void readOrTake(void *data, QEL_RoutingServiceSample **samples,
                QEL_RoutingServiceSampleInfo **infos, int *count,
                const QEL_RoutingServiceSelectorState *selector, int take,
                QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, data, return );
    ROUTERHistoryCacheStreamReader_readOrTake(cacheOf(data), samples, infos, count, selector, take,
                                              SUBMODULE, env);
}

void take(void *data, QEL_RoutingServiceSample **samples, QEL_RoutingServiceSampleInfo **infos,
          int *count, QEL_RoutingServiceEnvironment *env) {
    readOrTake(data, samples, infos, count, nullptr, 1, env);
}

void read(void *data, QEL_RoutingServiceSample **samples, QEL_RoutingServiceSampleInfo **infos,
          int *count, QEL_RoutingServiceEnvironment *env) {
    readOrTake(data, samples, infos, count, nullptr, 0, env);
}

void takeWithSelector(void *data, QEL_RoutingServiceSample **samples,
                      QEL_RoutingServiceSampleInfo **infos, int *count,
                      const QEL_RoutingServiceSelectorState *selector,
                      QEL_RoutingServiceEnvironment *env) {
    readOrTake(data, samples, infos, count, selector, 1, env);
}

void readWithSelector(void *data, QEL_RoutingServiceSample **samples,
                      QEL_RoutingServiceSampleInfo **infos, int *count,
                      const QEL_RoutingServiceSelectorState *selector,
                      QEL_RoutingServiceEnvironment *env) {
    readOrTake(data, samples, infos, count, selector, 0, env);
}

// The loan goes back to the cache it came from, which cacheOf finds again through the kind, so
// loans have to be returned before the stream reader is deleted.
void returnLoan(void *data, QEL_RoutingServiceSample *samples, QEL_RoutingServiceSampleInfo *infos,
                int count, QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, data, return );
    ROUTERHistoryCacheStreamReader_returnLoan(cacheOf(data), samples, infos, count, SUBMODULE, env);
}

/* Called by the cache on the thread that fed it, with the part's mutex held. */
void onCacheDataAvailable(void *listenerData) {
    // Since the mutex is held, a listener must not call back into functions that lock it, such as
    // lookUpStreamReader or deleteStreamReader; it would block on its own thread.
    auto *reader = static_cast<ROUTERDdsBuiltinStreamReader *>(listenerData);
    if (reader->listener.on_data_available != nullptr) {
        reader->listener.on_data_available(&reader->_parent, reader->listener.listener_data);
    }
}

} // namespace

int ROUTERDdsBuiltin_initialize(struct ROUTERDdsBuiltin *self,
                                const struct ROUTERDdsBuiltinProperty *property,
                                DDS_DomainParticipant *participant) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, property, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, property->mutex, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, participant, return 0);
    // Zeroing makes every cache and stream reader pointer null, which assertCacheReader, feed and
    // finalize take to mean absent. It also lets finalize run after the failure below.
    std::memset(static_cast<void *>(self), 0, sizeof(*self));
    self->_property = *property;
    self->_participant = participant;
    // The mutex belongs to the caller and is never destroyed here, so it has to outlive this
    // object.
    self->_mutex = property->mutex;
    DDS_Subscriber *builtinSubscriber = DDS_DomainParticipant_get_builtin_subscriber(participant);
    if (builtinSubscriber != nullptr) {
        self->_participantReader =
            DDS_Subscriber_lookup_datareader(builtinSubscriber, DDS_PARTICIPANT_TOPIC_NAME);
    }
    if (self->_participantReader == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "participant DataReader");
        ROUTERDdsBuiltin_finalize(self);
        return 0;
    }
    return 1;
}

int ROUTERDdsBuiltin_enable(struct ROUTERDdsBuiltin *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // The caches come before the first pass over the participants: each participant sample is fed
    // only once, and feed would drop it if its cache did not exist yet. The lock ends with this
    // block because processNewParticipants takes it again. If one cache fails, those already
    // created stay until finalize.
    if (self->_property.createDiscoveryBuiltinReaders) {
        std::lock_guard<std::mutex> lock(*self->_mutex);
        for (int kind = 0; kind < ROUTERDdsBuiltinTopicKind_COUNT; ++kind) {
            if (!assertCacheReader(self, static_cast<ROUTERDdsBuiltinTopicKind>(kind))) {
                return 0;
            }
        }
    }
    struct DDS_DataReaderListener listener;
    std::memset(&listener, 0, sizeof(listener));
    listener.listener_data = self;
    listener.on_data_available = onParticipantDataAvailable;
    // The listener is set before the pass below so that no participant falls between the two. One
    // seen by both is still fed once, since only unread samples are read and the mutex keeps the
    // passes apart.
    if (DDS_DataReader_set_listener(self->_participantReader, &listener,
                                    DDS_DATA_AVAILABLE_STATUS) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "set listener in participant built-in reader");
        return 0;
    }
    /* Participants discovered before the listener was there. */
    ROUTERDdsBuiltin_processNewParticipants(self);
    return 1;
}

void ROUTERDdsBuiltin_finalize(struct ROUTERDdsBuiltin *self) {
    if (self == nullptr || self->_mutex == nullptr) {
        return;
    }
    // Done before locking, because the listener callback needs the same mutex to finish.
    if (self->_participantReader != nullptr) {
        DDS_DataReader_set_listener(self->_participantReader, nullptr, DDS_STATUS_MASK_NONE);
    }
    /* A listener call already under way finishes before anything is forgotten. */
    std::lock_guard<std::mutex> lock(*self->_mutex);
    // A callback that gets the mutex after this point finds no reader and returns without doing
    // anything.
    self->_participantReader = nullptr;
    for (int kind = 0; kind < ROUTERDdsBuiltinTopicKind_COUNT; ++kind) {
        delete self->_streamReaders[kind];
        self->_streamReaders[kind] = nullptr;
        deleteCacheReader(self, static_cast<ROUTERDdsBuiltinTopicKind>(kind));
    }
}

ROUTERDdsBuiltinTopicKind ROUTERDdsBuiltin_getBuiltinTopicKind(const char *topicName) {
    // The count serves as "not built-in", for a null name as well as an unknown one. The
    // publication topic's name, for example, matches at index 1 and gives kind 1, while an
    // ordinary topic's name runs through to the count.
    for (int kind = 0; topicName != nullptr && kind < ROUTERDdsBuiltinTopicKind_COUNT; ++kind) {
        if (std::strcmp(topicName, ROUTERDdsBuiltin_g_TOPIC_NAMES[kind]) == 0) {
            return static_cast<ROUTERDdsBuiltinTopicKind>(kind);
        }
    }
    return ROUTERDdsBuiltinTopicKind_COUNT;
}

int ROUTERDdsBuiltin_isBuiltinTopic(const char *topicName) {
    return ROUTERDdsBuiltin_getBuiltinTopicKind(topicName) != ROUTERDdsBuiltinTopicKind_COUNT;
}

struct ROUTERDdsBuiltinStreamReader *
ROUTERDdsBuiltin_createStreamReader(struct ROUTERDdsBuiltin *self, const char *builtinTopicName,
                                    const QEL_RoutingServiceStreamReaderListenerExt *listener) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, listener, return nullptr);
    ROUTERDdsBuiltinTopicKind kind = ROUTERDdsBuiltin_getBuiltinTopicKind(builtinTopicName);
    if (kind == ROUTERDdsBuiltinTopicKind_COUNT) {
        char text[256];
        std::snprintf(text, sizeof(text), "entity=%s with name=%s not %s", "Topic",
                      builtinTopicName != nullptr ? builtinTopicName : "", "built-in");
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, text);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(*self->_mutex);
    // There is one slot per kind and a cache has one listener, so a second request is refused
    // rather than given the existing reader; lookUpStreamReader returns that one.
    if (self->_streamReaders[kind] != nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss,
                            "StreamReader already created for built-in topic=", builtinTopicName);
        return nullptr;
    }
    if (!assertCacheReader(self, kind)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ASSERT_FAILURE_s, "built-in cache reader");
        return nullptr;
    }
    auto *reader =
        qel::osapi::allocateObject<ROUTERDdsBuiltinStreamReader>(ROUTERLog_path(SUBMODULE));
    // The cache asserted above is left in place on this failure; a later attempt reuses it, and
    // finalize deletes it otherwise.
    if (reader == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "built-in StreamReader");
        return nullptr;
    }
    reader->builtin = self;
    reader->kind = kind;
    reader->listener = *listener;
    reader->_parent.take = take;
    reader->_parent.read = read;
    reader->_parent.take_w_selector = takeWithSelector;
    reader->_parent.read_w_selector = readWithSelector;
    reader->_parent.return_loan = returnLoan;
    reader->_parent.stream_reader_data = reader;
    // The reader is complete and registered before the cache learns of it, because the first
    // notification may read at once through these functions and the kind.
    self->_streamReaders[kind] = reader;
    DDS_HistoryCache_set_listener(self->_builtinCacheReaders[kind], onCacheDataAvailable, reader);
    /* What the cache already holds is there to be read. */
    if (DDS_HistoryCache_get_sample_count(self->_builtinCacheReaders[kind]) > 0) {
        // This runs the listener before the caller has received the returned pointer, so the
        // listener should work with the stream reader it is passed. The mutex is held here as
        // well.
        onCacheDataAvailable(reader);
    }
    return reader;
}

void ROUTERDdsBuiltin_deleteStreamReader(struct ROUTERDdsBuiltin *self,
                                         struct ROUTERDdsBuiltinStreamReader *streamReader) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, streamReader, return );
    std::lock_guard<std::mutex> lock(*self->_mutex);
    ROUTERDdsBuiltinTopicKind kind = streamReader->kind;
    // The range of the kind is tested before it is used as an index. The last test rejects a
    // reader that is not the one registered for its kind.
    if (streamReader->builtin != self || kind >= ROUTERDdsBuiltinTopicKind_COUNT ||
        self->_streamReaders[kind] != streamReader) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INVALID_s, "built-in StreamReader");
        return;
    }
    // The listener goes first so that the cache cannot notify a freed reader, and the cache goes
    // last. The kind was copied to a local because the reader that held it is freed in between.
    // Samples of this kind are dropped from here on, until a new cache is asserted.
    DDS_HistoryCache_set_listener(self->_builtinCacheReaders[kind], nullptr, nullptr);
    self->_streamReaders[kind] = nullptr;
    qel::osapi::freeObject(streamReader);
    deleteCacheReader(self, kind);
}

struct ROUTERDdsBuiltinStreamReader *
ROUTERDdsBuiltin_lookUpStreamReader(struct ROUTERDdsBuiltin *self, const char *builtinTopicName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERDdsBuiltinTopicKind kind = ROUTERDdsBuiltin_getBuiltinTopicKind(builtinTopicName);
    // Null means either that the name is not a built-in topic or that no stream reader was created
    // for it; neither case is logged.
    if (kind == ROUTERDdsBuiltinTopicKind_COUNT) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(*self->_mutex);
    return self->_streamReaders[kind];
}

int ROUTERDdsBuiltin_isBuiltinStreamReader(struct ROUTERDdsBuiltin *self,
                                           const QEL_RoutingServiceStreamReaderExt *streamReader) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    std::lock_guard<std::mutex> lock(*self->_mutex);
    for (ROUTERDdsBuiltinStreamReader *reader : self->_streamReaders) {
        // Only addresses are compared and the argument is never dereferenced, so stream readers of
        // other origin, and null, simply give 0.
        if (reader != nullptr && &reader->_parent == streamReader) {
            return 1;
        }
    }
    return 0;
}

void ROUTERDdsBuiltin_addSampleToCacheReader(struct ROUTERDdsBuiltin *self,
                                             ROUTERDdsBuiltinTopicKind kind, const void *sample,
                                             const DDS_SampleInfo *info) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, sample, return );
    ROUTERLog_preconditionNull(SUBMODULE, info, return );
    // The condition given is the one that fails. It guards the array index, but nothing can check
    // that the sample has the structure of its kind; that is up to the caller.
    ROUTERLog_precondition(SUBMODULE, kind >= ROUTERDdsBuiltinTopicKind_COUNT, return );
    std::lock_guard<std::mutex> lock(*self->_mutex);
    feed(self, kind, sample, info);
}

void ROUTERDdsBuiltin_processNewParticipants(struct ROUTERDdsBuiltin *self) {
    if (self == nullptr || self->_mutex == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(*self->_mutex);
    if (self->_participantReader == nullptr) {
        return;
    }
    // Each pass reads what is unread at that moment and the loop ends when nothing is left, so
    // samples that arrive meanwhile are handled too. The mutex is held throughout, including the
    // listener calls that feed sets off.
    for (;;) {
        DDS_Boolean isLoan = DDS_BOOLEAN_TRUE;
        void **samples = nullptr;
        DDS_Long count = 0;
        struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        /* Read, not taken: each sample is seen once, and the participants stay known. */
        DDS_ReturnCode_t rc = DDS_DataReader_read_or_take_untypedI(
            self->_participantReader, &isLoan, &samples, &count, &infos, DDS_LENGTH_UNLIMITED,
            DDS_NOT_READ_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE,
            DDS_BOOLEAN_FALSE);
        if (rc != DDS_RETCODE_OK) {
            if (rc != DDS_RETCODE_NO_DATA) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "read participants");
            }
            return;
        }
        for (DDS_Long i = 0; i < count; ++i) {
            const DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
            auto *data = static_cast<const DDS_ParticipantBuiltinTopicData *>(samples[i]);
            // With our group "A", a participant announcing "A" is ignored and one announcing "B"
            // or no group is not. Valid data is tested first, since the properties are only
            // meaningful then.
            if (info->valid_data && appliesGroupRule(self) && isSameGroup(self, data)) {
                DDS_GUID_t guid;
                DDS_InstanceHandle_t handle;
                // Ignoring a participant takes an instance handle, which is derived from the
                // discovery key by way of the GUID.
                DDS_BuiltinTopicKey_to_guid(&data->key, &guid);
                DDS_GUID_to_instance_handle(&guid, &handle);
                if (DDS_DomainParticipant_ignore_participant(self->_participant, &handle) !=
                    DDS_RETCODE_OK) {
                    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                        "ignore service participant from the same group");
                }
            }
            /* Ignored participants are still part of the participant stream. */
            feed(self, ROUTER_DDS_PARTICIPANT_DATA_BUILTIN_TOPIC, data, info);
        }
        // The loan is returned only after the whole batch was fed, as the samples and infos used
        // above point into it.
        DDS_DataReader_return_loan_untypedI(self->_participantReader, samples, count, &infos);
    }
}
