/* The synchronisation side of a persisted topic. Cyclone cannot carry a re-published sample's
 * original identity on the wire, so the persistence writer's samples are offered to the other
 * services a second time, as synchronisation samples on the topic's synchronisation stream
 * (the topic name and "_qelsync"), which only services read. The synchronisation reader reads
 * that stream through the built-in synchronisation filter of the topic's filter builder, and
 * what it takes enters the persistence reader through a remote-writer queue, whose redundancy
 * filtering drops what the reader already has. */
#include "persistence/service/ServiceTopicSync.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "dds/Builtin.h"
#include "dds/Condition.h"
#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "dds/DomainParticipant.h"
#include "dds/Entity.h"
#include "dds/SyncFilter.h"
#include "dds/Topic.h"
#include "persistence/common/Holders.h"
#include "persistence/common/PersistenceLog.h"
#include "persistence/service/ServiceReadThread.h"
#include "persistence/service/ServiceSerializedTake.h"
#include "persistence/sync/SyncContentFilterBuilder.h"
#include "persistence/sync/SyncManager.h"
#include "xtypes/DynamicDataCdr.h"
#include "xtypes/TypeCodeFactory.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

struct PERSISTENCEServiceTopicSync {
    struct PERSISTENCEServiceTopicSyncListener *listener = nullptr;
    DDS_Topic *stream = nullptr;
    DDS_DataWriter *writer = nullptr;
    /* Held through a filter change, which makes the new reader and deletes the old one under it
     * (never under the reader lock); guards the builder and `stale`. */
    std::mutex changeMutex;
    /* The synchronisation-reader lock, which the read thread takes: a filter change only swaps
     * the readers under it. */
    std::mutex readerMutex;
    DDS_ContentFilteredTopic *cft = nullptr;
    DDS_DataReader *reader = nullptr;
    /* The reader's filter is not the builder's: a filter change failed to make its reader. */
    bool stale = false;
    /* Synchronisation samples taken that the persistence reader had no room for, oldest first:
     * they go in before anything else is taken (guarded by pendingMutex, taken after the reader
     * lock). A sample taken is acknowledged to its provider, which never sends it again. */
    struct Pending {
        std::vector<DDS_Octet> bytes;
        DDS_Time_t sourceTimestamp;
    };
    std::mutex pendingMutex;
    std::deque<Pending> pending;
    /* Triggered when the synchronisation reader has data; served by the topic's read thread. */
    DDS_GuardCondition *dataArrived = nullptr;
    bool dataArrivedAttached = false;
    PERSISTENCESyncContentFilterBuilder *builder = nullptr;
    DDS_GUID_t queueGuid{};
    /* The stream writer never waits for acknowledgments: a peer stopped or slow would hold up
     * the intake, and two services whose intakes each wait on the other's full synchronisation
     * reader would stop each other. What it cannot send at once waits here, oldest first, and
     * newer samples wait behind it, until a publish or a take of the topic finds the stream
     * taking samples again. Nothing is dropped: a peer that selects this service fills its gaps
     * from the stream alone. Every sample waiting is one the persistence writer's history
     * accepted: with a keep-all history the queue grows no further than that history, which the
     * writer's resource limits bound; a keep-last one may have replaced some since. Guarded by
     * streamMutex, as are `buffer` and `streamWaited`. */
    std::mutex streamMutex;
    std::deque<Pending> unsent;
    /* The synchronisation readers the stream matched when last looked at (once a second while
     * it is held back), by GUID: the peer topic each reads for (its participant's GUID prefix and
     * the persisted topic its filter names; empty for a reader without such a filter). See
     * forgetReplacedReaders. */
    std::map<std::string, std::string> peerReaders;
    std::chrono::steady_clock::time_point lastReplacedCheck{};
    bool streamWaited = false;     /* said once */
    std::vector<DDS_Octet> buffer; /* the write path's serialization buffer */
    /* Publications whose match was posted to the manager, so that only their unmatch is: the
     * application writers the persistence reader matched, and the other services' streams the
     * synchronisation reader matched (guarded by the reader lock). */
    std::mutex matchMutex;
    std::set<std::string> postedSources;
    /* While the writers matched before the listener are being posted: those whose unmatch came
     * first. Posting such a match would leave a writer that has gone counted as a provider. */
    bool scanningSources = false;
    std::set<std::string> departedSources;
    std::set<std::string> postedStreams;
    std::chrono::steady_clock::time_point lastReconcile{};
    /* Statistics (guarded by statsMutex): by provider, what arrived from its stream at readers no
     * longer read (replaced by a filter change, or the stream gone) and the samples it filled;
     * the provider of each stream the reader matches; what the replaced readers received in all,
     * and how many there were. */
    std::mutex statsMutex;
    struct PeerCounts {
        long long received = 0;
        long long filtered = 0;
        long long filled = 0;
    };
    std::map<std::string, PeerCounts> peers;
    std::map<std::string, std::string> streamProviders;
    long long replacedReceived = 0;
    unsigned int filterChanges = 0;
};

namespace {

constexpr const char *kStreamSuffix = "_qelsync";

bool guidIsZero(const DDS_GUID_t &g) {
    static const DDS_GUID_t zero{};
    return std::memcmp(&g, &zero, sizeof g) == 0;
}

/* Posts a match or unmatch of the publication to the manager; an unmatch only after a match. */
void postMatch(PERSISTENCEServiceTopic *self, PERSISTENCEServiceTopicSync *sync,
               const DDS_InstanceHandle_t *publication, const DDS_GUID_t *virtualGuid,
               int sourceProvider, int matched) {
    if (sync->listener->postSubscriptionMatchEvent == nullptr) {
        return;
    }
    if (!sync->listener->postSubscriptionMatchEvent(sync->listener->listenerData, self, publication,
                                                    virtualGuid, sourceProvider, matched)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                                 "post subscription match event with Sync Manager");
    }
}

bool sequenceKnown(const DDS_SequenceNumber_t &sn) {
    return sn.high > 0 || (sn.high == 0 && sn.low > 0);
}

PERSISTENCEServiceTopicSync *syncOf(PERSISTENCEServiceTopic *self) {
    return __atomic_load_n(&self->_sync, __ATOMIC_ACQUIRE);
}

std::string keyOf(const DDS_InstanceHandle_t &handle) {
    return std::string(reinterpret_cast<const char *>(handle.keyHash.value), 16);
}

std::string keyOf(const DDS_GUID_t &guid) {
    return std::string(reinterpret_cast<const char *>(guid.value), 16);
}

/* The instance handle whose key keyOf gave. */
DDS_InstanceHandle_t handleOf(const std::string &key) {
    DDS_InstanceHandle_t handle = DDS_HANDLE_NIL;
    std::memcpy(handle.keyHash.value, key.data(), 16);
    handle.keyHash.length = 16;
    handle.isValid = 1;
    return handle;
}

/* Adds what the synchronisation reader received from the provider's stream `stream` to the
 * counts `peers` keeps of its provider. Called with the reader lock held. Throws std::bad_alloc. */
template <typename Peers>
void foldStream(DDS_DataReader *reader, const std::string &stream, const std::string &provider,
                Peers &peers) {
    const DDS_InstanceHandle_t handle = handleOf(stream);
    struct DDS_DataReaderProtocolStatus status;
    if (reader != nullptr && DDS_DataReader_get_matched_publication_datareader_protocol_status(
                                 reader, &status, &handle) == DDS_RETCODE_OK) {
        auto &counts = peers[provider];
        counts.received += status.received_sample_count;
        counts.filtered += status.filtered_sample_count;
    }
}

/* Posts the remote providers whose streams the synchronisation reader matched or no longer
 * matches since the last call. Polled by the reception thread: Cyclone reports a match of a
 * writer of the same process before the writer can be looked up. The stream writer's user data
 * holds the provider's virtual GUID. Called with the reader lock held. */
void reconcileStreamMatches(PERSISTENCEServiceTopic *self, PERSISTENCEServiceTopicSync *sync) {
    /* Matches change rarely: at most a few looks a second, whatever the sample rate. */
    const auto now = std::chrono::steady_clock::now();
    if (now - sync->lastReconcile < std::chrono::milliseconds(200)) {
        return;
    }
    sync->lastReconcile = now;
    struct DDS_InstanceHandleSeq handles;
    DDS_InstanceHandleSeq_initialize(&handles);
    if (sync->reader == nullptr ||
        DDS_DataReader_get_matched_publications(sync->reader, &handles) != DDS_RETCODE_OK) {
        DDS_InstanceHandleSeq_finalize(&handles);
        return;
    }
    std::set<std::string> current;
    for (DDS_Long i = 0; i < DDS_InstanceHandleSeq_get_length(&handles); ++i) {
        const DDS_InstanceHandle_t *handle = DDS_InstanceHandleSeq_get_reference(&handles, i);
        const std::string key = keyOf(*handle);
        current.insert(key);
        if (sync->postedStreams.count(key) > 0) {
            continue;
        }
        DDS_PublicationBuiltinTopicData pub;
        DDS_PublicationBuiltinTopicData_initialize(&pub);
        DDS_GUID_t provider{};
        const bool known = DDS_DataReader_get_matched_publication_data(sync->reader, &pub,
                                                                       handle) == DDS_RETCODE_OK &&
                           pub.user_data.value._length == 16;
        if (known) {
            std::memcpy(provider.value, pub.user_data.value._contiguous_buffer, 16);
            sync->postedStreams.insert(key);
            {
                std::lock_guard<std::mutex> lock(sync->statsMutex);
                sync->streamProviders[key] = keyOf(provider);
            }
            postMatch(self, sync, handle, &provider, 0, 1);
        }
        DDS_PublicationBuiltinTopicData_finalize(&pub);
    }
    DDS_InstanceHandleSeq_finalize(&handles);
    for (auto it = sync->postedStreams.begin(); it != sync->postedStreams.end();) {
        if (current.count(*it) > 0) {
            ++it;
            continue;
        }
        const DDS_InstanceHandle_t handle = handleOf(*it);
        postMatch(self, sync, &handle, nullptr, 0, 0);
        {
            std::lock_guard<std::mutex> lock(sync->statsMutex);
            auto stream = sync->streamProviders.find(*it);
            if (stream != sync->streamProviders.end()) {
                foldStream(sync->reader, stream->first, stream->second, sync->peers);
                sync->streamProviders.erase(stream);
            }
        }
        it = sync->postedStreams.erase(it);
    }
}

/* An application writer matched or unmatched by the persistence reader: a source provider.
 * Other services' writers of the topic are providers through their streams only. `scanned`:
 * the match comes from the list taken when the listener was set, not from the listener. */
void postSourceMatch(PERSISTENCEServiceTopic *self, PERSISTENCEServiceTopicSync *sync,
                     const DDS_InstanceHandle_t *publication, int matched, bool scanned) {
    DDS_GUID_t guid;
    DDS_GUID_from_instance_handle(&guid, publication);
    if (matched) {
        DDS_PublicationBuiltinTopicData pub;
        DDS_PublicationBuiltinTopicData_initialize(&pub);
        const bool service = DDS_DataReader_get_matched_publication_data(
                                 self->ddsDataReader, &pub, publication) != DDS_RETCODE_OK ||
                             pub.service.kind == DDS_PERSISTENCE_SERVICE_QOS;
        DDS_PublicationBuiltinTopicData_finalize(&pub);
        if (service) {
            return;
        }
    }
    {
        std::lock_guard<std::mutex> lock(sync->matchMutex);
        const std::string key = keyOf(*publication);
        if (!matched && sync->postedSources.erase(key) == 0) {
            if (sync->scanningSources) {
                sync->departedSources.insert(key);
            }
            return;
        }
        if (matched && ((scanned && sync->departedSources.count(key) > 0) ||
                        !sync->postedSources.insert(key).second)) {
            return;
        }
        /* Posted under the lock: a writer's unmatch never reaches the manager before its
         * match. */
        postMatch(self, sync, publication, &guid, 1, matched);
    }
}

void onSourceMatched(void *data, DDS_DataReader *, const DDS_SubscriptionMatchedStatus *s) try {
    auto *self = static_cast<PERSISTENCEServiceTopic *>(data);
    PERSISTENCEServiceTopicSync *sync = syncOf(self);
    if (sync != nullptr && s->last_publication_handle.isValid) {
        postSourceMatch(self, sync, &s->last_publication_handle,
                        s->current_count_change > 0 ? 1 : 0, false);
    }
}
PERSISTENCE_C_BOUNDARY()

DDS_Topic *streamTopic(PERSISTENCEServiceTopic *self) {
    const std::string name = std::string(self->topicName) + kStreamSuffix;
    DDS_TopicDescription *existing =
        DDS_DomainParticipant_lookup_topicdescription(self->_ddsParticipant, name.c_str());
    if (existing != nullptr) {
        return DDS_Topic_narrow(existing);
    }
    DDS_TypeCode *type = DDS_SyncSample_create_typecode();
    const bool registered = type != nullptr && DDS_DomainParticipant_register_type_code(
                                                   self->_ddsParticipant, DDS_SYNC_SAMPLE_TYPE_NAME,
                                                   type) == DDS_RETCODE_OK;
    DDS_ExceptionCode_t ex;
    DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type, &ex);
    if (!registered) {
        return nullptr;
    }
    return DDS_DomainParticipant_create_topic(self->_ddsParticipant, name.c_str(),
                                              DDS_SYNC_SAMPLE_TYPE_NAME, DDS_TOPIC_QOS_DEFAULT,
                                              nullptr, 0);
}

/* The stream writer: the persistence writer's reliability and history, kept for readers that
 * join later (a re-created synchronisation reader), and the provider's virtual GUID in its user
 * data. */
bool createStreamWriter(PERSISTENCEServiceTopic *self, PERSISTENCEServiceTopicSync *sync) {
    PERSISTENCEQosRecord<DDS_DataWriterQos> qos;
    PERSISTENCEQosRecord<DDS_DataWriterQos> own;
    if (DDS_Publisher_get_default_datawriter_qos(self->_ddsPublisher, qos.get()) !=
            DDS_RETCODE_OK ||
        DDS_DataWriter_get_qos(self->ddsDataWriter, own.get()) != DDS_RETCODE_OK) {
        return false;
    }
    qos->reliability = own->reliability;
    /* A write fails at once with a timeout where it would wait for acknowledgments: the sample
     * then waits in `unsent`. */
    qos->reliability.max_blocking_time = DDS_DURATION_ZERO;
    qos->history = own->history;
    qos->resource_limits = own->resource_limits;
    qos->service = own->service;
    qos->durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
    qos->writer_data_lifecycle.autodispose_unregistered_instances = DDS_BOOLEAN_FALSE;
    if (!DDS_OctetSeq_ensure_length(&qos->user_data.value, 16, 16)) {
        return false;
    }
    std::memcpy(DDS_OctetSeq_get_contiguous_buffer(&qos->user_data.value),
                self->dwVirtualGuid.value, 16);
    sync->writer =
        DDS_Publisher_create_datawriter(self->_ddsPublisher, sync->stream, qos.get(), nullptr, 0);
    return sync->writer != nullptr &&
           DDS_Entity_enable(DDS_DataWriter_as_entity(sync->writer)) == DDS_RETCODE_OK;
}

/* Only wakes the read thread: taking happens there, under the reader lock, so that a filter
 * change deleting the reader never waits for this listener while it waits for the lock. */
void onSyncData(void *data, DDS_DataReader *) try {
    auto *sync = static_cast<PERSISTENCEServiceTopicSync *>(data);
    DDS_GuardCondition_set_trigger_value(sync->dataArrived, DDS_BOOLEAN_TRUE);
}
PERSISTENCE_C_BOUNDARY()

bool detachArrivals(PERSISTENCEServiceTopic *self, PERSISTENCEServiceTopicSync *sync) {
    if (sync->dataArrivedAttached &&
        !PERSISTENCEServiceReadThread_detach(self->_readThread,
                                             DDS_GuardCondition_as_condition(sync->dataArrived))) {
        return false;
    }
    sync->dataArrivedAttached = false;
    return true;
}

void takeOnArrival(void *topic) {
    PERSISTENCEServiceTopicSync_take(static_cast<PERSISTENCEServiceTopic *>(topic));
}

/* The content-filtered topic of the builder's current filter: the built-in synchronisation
 * filter class, or SQL over the synchronisation meta-fields. */
DDS_ContentFilteredTopic *createSyncCft(PERSISTENCEServiceTopic *self,
                                        PERSISTENCEServiceTopicSync *sync) {
    if (!self->useBuiltinSyncFilter) {
        const char *expression = PERSISTENCESyncContentFilterBuilder_generate(sync->builder);
        return expression == nullptr
                   ? nullptr
                   : PERSISTENCEServiceTopic_createCft(self, sync->stream, expression, nullptr);
    }
    char *expression = PERSISTENCESyncContentFilterBuilder_generateCustomFilter(sync->builder);
    if (expression == nullptr) {
        return nullptr;
    }
    DDS_ContentFilteredTopic *cft =
        PERSISTENCEServiceTopic_createCft(self, sync->stream, expression, DDS_SYNCFILTER_NAME);
    DDS_String_free(expression);
    return cft;
}

/* A synchronisation reader and its content-filtered topic. */
struct SyncReader {
    DDS_ContentFilteredTopic *cft = nullptr;
    DDS_DataReader *reader = nullptr;
};

/* Deletes a synchronisation reader the topic no longer reads, and its content-filtered topic;
 * what the reader received stays counted (the next reader counts from nothing). Never with the
 * reader lock held: Cyclone's delete waits for its receive threads, one of which may be waiting
 * for room in the persistence reader, which the read thread makes only once it has the lock. */
void deleteSyncReader(PERSISTENCEServiceTopic *self, PERSISTENCEServiceTopicSync *sync,
                      const SyncReader &retired) {
    if (retired.reader != nullptr) {
        try {
            std::lock_guard<std::mutex> lock(sync->statsMutex);
            for (const auto &stream : sync->streamProviders) {
                foldStream(retired.reader, stream.first, stream.second, sync->peers);
            }
            struct DDS_DataReaderProtocolStatus status;
            if (DDS_DataReader_get_datareader_protocol_status(retired.reader, &status) ==
                DDS_RETCODE_OK) {
                sync->replacedReceived += status.received_sample_count;
            }
        } catch (const std::bad_alloc &) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                     "Service Topic DataReader protocol status");
        }
    }
    if (retired.reader != nullptr &&
        DDS_Subscriber_delete_datareader(self->_ddsSubscriber, retired.reader) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_DELETE_TEMPLATE,
                                 "Service Topic Sync DataReader");
    }
    if (retired.cft != nullptr) {
        DDS_DomainParticipant_delete_contentfilteredtopic(self->_ddsParticipant, retired.cft);
    }
}

/* A synchronisation reader on a new content-filtered topic of the builder's current filter,
 * enabled, in `made`. Called with the change lock held. */
bool createSyncReader(PERSISTENCEServiceTopic *self, PERSISTENCEServiceTopicSync *sync,
                      SyncReader &made) {
    DDS_DataReaderListener dataListener{};
    dataListener.listener_data = sync;
    dataListener.on_data_available = onSyncData;
    made.cft = createSyncCft(self, sync);
    if (made.cft == nullptr) {
        /* Never fall back to the plain stream: the reader would pass everything for good. */
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "Content Filter Topic for synchronization");
        return false;
    }
    PERSISTENCEQosRecord<DDS_DataReaderQos> qos;
    bool ok = DDS_Subscriber_get_default_datareader_qos(self->_ddsSubscriber, qos.get()) ==
              DDS_RETCODE_OK;
    if (ok) {
        qos->reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        qos->history.kind = DDS_KEEP_ALL_HISTORY_QOS;
        qos->durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
        qos->service.kind = DDS_PERSISTENCE_SERVICE_QOS;
        made.reader = DDS_Subscriber_create_datareader(
            self->_ddsSubscriber, DDS_ContentFilteredTopic_as_topicdescription(made.cft), qos.get(),
            &dataListener, DDS_DATA_AVAILABLE_STATUS);
        ok = made.reader != nullptr;
    }
    ok = ok && DDS_Entity_enable(DDS_DataReader_as_entity(made.reader)) == DDS_RETCODE_OK;
    if (!ok) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE,
                                 "Service Topic Sync DataReader");
        deleteSyncReader(self, sync, made);
        made = SyncReader{};
    }
    return ok;
}

/* Puts `made` in the place of the topic's synchronisation reader; the one it replaces. Called
 * with the reader lock held. */
SyncReader swapSyncReader(PERSISTENCEServiceTopicSync *sync, const SyncReader &made) {
    const SyncReader retired{sync->cft, sync->reader};
    sync->cft = made.cft;
    sync->reader = made.reader;
    return retired;
}

/* Whether a dispose's or unregister's payload is its instance's key alone. A peer sends what its
 * writer kept, which may be the whole last sample a dispose replaced: read as a key, its first
 * words would name another instance. The header's key hash tells the two apart; when neither
 * reading gives it, the payload is taken as the key. */
DDS_Boolean payloadIsKeyOnly(PERSISTENCEServiceTopic *self, const DDS_SyncSampleHeader &header,
                             const DDS_SerializedSample &payload) {
    const DDS_TypeCode *type = DDS_DomainParticipant_get_typecode(
        self->_ddsParticipant, DDS_TopicDescription_get_type_name(
                                   DDS_DataReader_get_topicdescription(self->ddsDataReader)));
    if (type == nullptr) {
        return DDS_BOOLEAN_TRUE;
    }
    for (const DDS_Boolean keyOnly : {DDS_BOOLEAN_TRUE, DDS_BOOLEAN_FALSE}) {
        DDS_KeyHash_t hash;
        DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
        if (DDS_TypeCode_get_key_hash_from_cdr_buffer(
                type, reinterpret_cast<const char *>(payload.buffer), payload.length, keyOnly,
                &hash, &ex) == DDS_RETCODE_OK &&
            std::memcmp(hash.value, header.instance, sizeof(header.instance)) == 0) {
            return keyOnly;
        }
    }
    return DDS_BOOLEAN_TRUE;
}

/* Injects one synchronisation sample into the persistence reader; false when the reader has no
 * room for it (its history is full until the read thread takes), true when it went in or cannot
 * ever go (logged). */
bool inject(PERSISTENCEServiceTopic *self, PERSISTENCEServiceTopicSync *sync,
            const DDS_SerializedSample &in, const DDS_Time_t &sourceTimestamp) {
    DDS_SyncSampleHeader header;
    DDS_SerializedSample sample{nullptr, 0, DDS_BOOLEAN_FALSE, nullptr};
    if (!DDS_SyncSample_deserialize(in.buffer, in.length, &header, &sample.buffer,
                                    &sample.length)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "sync sample");
        return true;
    }
    DDS_WriteParams_t params;
    DDS_WriteParams_t_initialize(&params);
    params.source_timestamp = sourceTimestamp;
    params.identity = header.identity;
    params.source_guid = header.source_guid;
    params.related_source_guid = header.related_source_guid;
    DDS_ReturnCode_t rc;
    const char *what;
    if (header.kind == DDS_SYNC_SAMPLE_DISPOSE) {
        sample.key_only = payloadIsKeyOnly(self, header, sample);
        rc = DDS_DataReader_add_dispose_to_remote_writer_queue_untypedI(
            self->ddsDataReader, &sync->queueGuid, &sample, &params);
        what = "sync dispose to reader queue";
    } else if (header.kind == DDS_SYNC_SAMPLE_UNREGISTER) {
        sample.key_only = payloadIsKeyOnly(self, header, sample);
        rc = DDS_DataReader_add_unregister_to_remote_writer_queue_untypedI(
            self->ddsDataReader, &sync->queueGuid, &sample, &params);
        what = "sync unregister to reader queue";
    } else {
        rc = DDS_DataReader_add_sample_to_remote_writer_queue_untypedI(
            self->ddsDataReader, &sync->queueGuid, &sample, &params);
        what = "sync sample to reader queue";
    }
    if (rc == DDS_RETCODE_OUT_OF_RESOURCES) {
        return false;
    }
    if (rc != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ADD_TEMPLATE, what);
    }
    return true;
}

/* Injects the pending samples, oldest first, while the persistence reader has room; whether none
 * is left. Called with the pending lock held. */
bool injectPending(PERSISTENCEServiceTopic *self, PERSISTENCEServiceTopicSync *sync) {
    while (!sync->pending.empty()) {
        const PERSISTENCEServiceTopicSync::Pending &p = sync->pending.front();
        const DDS_SerializedSample in{const_cast<DDS_Octet *>(p.bytes.data()),
                                      static_cast<DDS_UnsignedLong>(p.bytes.size()),
                                      DDS_BOOLEAN_FALSE, nullptr};
        if (!inject(self, sync, in, p.sourceTimestamp)) {
            return false;
        }
        sync->pending.pop_front();
    }
    return true;
}

/* Keeps a taken sample for a later injection. Called with the pending lock held. */
void keepPending(PERSISTENCEServiceTopicSync *sync, const DDS_SerializedSample &in,
                 const DDS_SampleInfo &info) {
    try {
        sync->pending.push_back(
            {std::vector<DDS_Octet>(in.buffer, in.buffer + in.length), info.source_timestamp});
    } catch (const std::bad_alloc &) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ADD_TEMPLATE,
                                 "sync sample to reader queue");
    }
}

/* Injects what the synchronisation reader `reader` holds into the persistence reader, after the
 * samples still pending. The persistence reader holds a bounded number of samples and its read
 * thread takes them: once it is full, what was taken already waits as pending, and the rest stays
 * in `reader` (which holds its providers back in turn), unless `drain` asks for everything, as
 * for a reader about to be deleted. */
void injectAll(PERSISTENCEServiceTopic *self, PERSISTENCEServiceTopicSync *sync,
               DDS_DataReader *reader, bool drain) {
    std::lock_guard<std::mutex> lock(sync->pendingMutex);
    bool room = injectPending(self, sync);
    while (room || drain) {
        PERSISTENCESerializedTake take(reader);
        if (take.result() != DDS_RETCODE_OK) {
            if (take.result() != DDS_RETCODE_NO_DATA) {
                PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "take sync samples");
            }
            return;
        }
        const DDS_SerializedSample *samples = take.samples();
        for (DDS_Long i = 0; i < take.count(); ++i) {
            const DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(take.infos(), i);
            if (!info->valid_data) {
                continue;
            }
            room = room && inject(self, sync, samples[i], info->source_timestamp);
            if (!room) {
                keepPending(sync, samples[i], *info);
            }
        }
    }
}

/* The peer topic the matched synchronisation reader `handle` reads for: its participant's GUID
 * prefix and the persisted topic (the self GUID) its filter names; empty when it has no
 * synchronisation filter, or when it cannot be told now (it is looked at again). */
std::string peerTopicOf(PERSISTENCEServiceTopicSync *sync, const DDS_InstanceHandle_t &handle,
                        bool &known) {
    DDS_SubscriptionBuiltinTopicData data;
    DDS_SubscriptionBuiltinTopicData_initialize(&data);
    DDS_Filter_ReplicationFilter filter;
    DDS_Filter_ReplicationFilter_initialize(&filter);
    std::string topic;
    known = DDS_DataWriter_get_matched_subscription_data(sync->writer, &data, &handle) ==
            DDS_RETCODE_OK;
    const char *expression = data.content_filter_property.filter_expression;
    if (known && expression != nullptr &&
        DDS_SyncFilter_decodeReplicationFilter(expression, &filter)) {
        topic = std::string(reinterpret_cast<const char *>(handle.keyHash.value), 12) +
                std::string(reinterpret_cast<const char *>(filter.self_guid.value), 16);
    }
    DDS_Filter_ReplicationFilter_finalize(&filter);
    DDS_SubscriptionBuiltinTopicData_finalize(&data);
    return topic;
}

/* The entity key of a GUID: Cyclone numbers a participant's endpoints upwards as it makes them. */
uint32_t entityKeyOf(const std::string &guid) {
    const auto *g = reinterpret_cast<const unsigned char *>(guid.data());
    return static_cast<uint32_t>(g[12]) << 16 | static_cast<uint32_t>(g[13]) << 8 | g[14];
}

/* Forgets the peers' synchronisation readers that a newer one of the same peer topic replaced. A
 * service makes a topic's new synchronisation reader before it deletes the old one, so a peer
 * topic reads through one reader once the newer one is matched. A peer that lost this process
 * (paused longer than this participant's lease) while it deleted its old reader never says that
 * the reader went, and the stream would wait for its acknowledgments for good, holding back every
 * other peer. Looked at once a second while the stream is held back; called with the stream lock
 * held. */
void forgetReplacedReaders(PERSISTENCEServiceTopic *self, PERSISTENCEServiceTopicSync *sync) {
    const auto now = std::chrono::steady_clock::now();
    if (now - sync->lastReplacedCheck < std::chrono::seconds(1)) {
        return;
    }
    sync->lastReplacedCheck = now;
    struct DDS_InstanceHandleSeq handles;
    DDS_InstanceHandleSeq_initialize(&handles);
    try {
        std::map<std::string, std::string> matched;
        std::map<std::string, std::string> newest; /* by peer topic: its newest reader */
        if (DDS_DataWriter_get_matched_subscriptions(sync->writer, &handles) == DDS_RETCODE_OK) {
            for (DDS_Long i = 0; i < DDS_InstanceHandleSeq_get_length(&handles); ++i) {
                const DDS_InstanceHandle_t &handle =
                    *DDS_InstanceHandleSeq_get_reference(&handles, i);
                const std::string reader = keyOf(handle);
                auto cached = sync->peerReaders.find(reader);
                bool known = true;
                const std::string topic = cached != sync->peerReaders.end()
                                              ? cached->second
                                              : peerTopicOf(sync, handle, known);
                if (!known) {
                    continue;
                }
                matched[reader] = topic;
                if (topic.empty()) {
                    continue;
                }
                std::string &latest = newest[topic];
                if (latest.empty() || entityKeyOf(reader) > entityKeyOf(latest)) {
                    latest = reader;
                }
            }
        }
        for (const auto &reader : matched) {
            if (reader.second.empty() || newest[reader.second] == reader.first) {
                continue;
            }
            const DDS_InstanceHandle_t handle = handleOf(reader.first);
            if (DDS_DataWriter_forget_subscriptionI(sync->writer, &handle) == DDS_RETCODE_OK) {
                PERSISTENCELog_warn(
                    SUBMODULE, QEL_LOG_ANY_s,
                    (std::string("(Topic: ") + self->topicName +
                     ") a peer's synchronisation reader that a newer one replaced was still "
                     "matched: the stream no longer waits for it\n")
                        .c_str());
            }
        }
        sync->peerReaders = std::move(matched);
    } catch (const std::bad_alloc &) {
        /* Looked at again a second later. */
    }
    DDS_InstanceHandleSeq_finalize(&handles);
}

/* Writes a serialized synchronisation sample on the stream; false when the stream cannot take it
 * without waiting for acknowledgments (it is to be tried again), true when it went or cannot ever
 * go (logged). Called with the stream lock held. */
bool writeStream(PERSISTENCEServiceTopicSync *sync, DDS_Octet *bytes, size_t length,
                 const DDS_Time_t &sourceTimestamp) {
    DDS_SerializedSample out{bytes, static_cast<DDS_UnsignedLong>(length), DDS_BOOLEAN_FALSE,
                             nullptr};
    DDS_WriteParams_t params;
    DDS_WriteParams_t_initialize(&params);
    params.source_timestamp = sourceTimestamp;
    const DDS_ReturnCode_t rc = DDS_DataWriter_write_serialized(sync->writer, &out, &params);
    if (rc == DDS_RETCODE_TIMEOUT) {
        return false;
    }
    if (rc != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "write sync sample");
    }
    return true;
}

/* Writes the samples waiting, oldest first, while the stream takes them; whether none is left.
 * Called with the stream lock held. */
bool sendUnsent(PERSISTENCEServiceTopicSync *sync) {
    while (!sync->unsent.empty()) {
        PERSISTENCEServiceTopicSync::Pending &p = sync->unsent.front();
        if (!writeStream(sync, p.bytes.data(), p.bytes.size(), p.sourceTimestamp)) {
            return false;
        }
        sync->unsent.pop_front();
    }
    return true;
}

/* Keeps the sample in the write path's buffer for the stream, behind those waiting. Called with
 * the stream lock held. */
void keepUnsent(PERSISTENCEServiceTopic *self, PERSISTENCEServiceTopicSync *sync,
                const DDS_Time_t &sourceTimestamp) {
    if (!sync->streamWaited) {
        sync->streamWaited = true;
        PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s,
                            (std::string("(Topic: ") + self->topicName +
                             ") a synchronisation reader does not acknowledge what the "
                             "synchronisation stream sends: its samples wait, in order, and go "
                             "once it does\n")
                                .c_str());
    }
    try {
        sync->unsent.push_back({sync->buffer, sourceTimestamp});
    } catch (const std::bad_alloc &) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "keep sync sample");
    }
    forgetReplacedReaders(self, sync);
}

/* Sends what waits for the stream, as far as it takes it now. */
void retryUnsent(PERSISTENCEServiceTopic *self, PERSISTENCEServiceTopicSync *sync) {
    std::lock_guard<std::mutex> lock(sync->streamMutex);
    if (!sendUnsent(sync)) {
        forgetReplacedReaders(self, sync);
    }
}

/* A sample the writer held before its synchronisation side existed, offered on the stream unless
 * it was written under the writer's own identity (it cannot be synchronised). */
void offerHeld(void *topic, const DDS_SampleInfo *info, const DDS_SerializedSample *sample) {
    auto *self = static_cast<PERSISTENCEServiceTopic *>(topic);
    DDS_GUID_t writer;
    DDS_GUID_from_instance_handle(&writer, &info->publication_handle);
    if (!DDS_GUID_equals(&writer, &info->original_publication_virtual_guid)) {
        PERSISTENCEServiceTopicSync_publish(self, info, sample);
    }
}

/* The GUID as 32 upper-case hexadecimal digits, first byte first. */
std::string hexOf(const DDS_GUID_t &guid) {
    char text[2 * sizeof guid.value + 1];
    for (size_t i = 0; i < sizeof guid.value; ++i) {
        std::snprintf(text + 2 * i, 3, "%02X", guid.value[i]);
    }
    return text;
}

/* Says, at the information verbosity, which topic's synchronisation reader a change makes
 * again, with the persistence writer's virtual and physical GUIDs. */
void logFilterChange(PERSISTENCEServiceTopic *self) {
    DDS_GUID_t physical{};
    const DDS_InstanceHandle_t handle =
        DDS_Entity_get_instance_handle(DDS_DataWriter_as_entity(self->ddsDataWriter));
    DDS_GUID_from_instance_handle(&physical, &handle);
    try {
        PERSISTENCELog_local(
            SUBMODULE, QEL_LOG_ANY_s,
            ("Content filter change necessary for Service Topic\n    topic name = " +
             std::string(self->topicName) +
             "\n    Data Writer Virtual GUID = " + hexOf(self->dwVirtualGuid) +
             "\n    Data Writer Physical GUID = " + hexOf(physical) + "\n")
                .c_str());
    } catch (const std::bad_alloc &) {
        /* Unsaid: the change goes on. */
    }
}

} // namespace

const struct PERSISTENCEServiceTopicSyncListener *
PERSISTENCEServiceTopicSync_listenerFor(struct PERSISTENCEServiceTopic *self,
                                        const struct DDS_SampleInfo *info) {
    PERSISTENCEServiceTopicSync *sync = syncOf(self);
    return sync != nullptr && sequenceKnown(info->original_publication_virtual_sequence_number)
               ? sync->listener
               : nullptr;
}

void PERSISTENCEServiceTopicSync_onReceived(struct PERSISTENCEServiceTopic *self,
                                            const struct DDS_SampleInfo *info) {
    PERSISTENCEServiceTopicSync *sync = syncOf(self);
    if (sync == nullptr) {
        return;
    }
    __atomic_add_fetch(&self->stats.receivedSampleCount, 1, __ATOMIC_RELAXED);
    /* A sample of the synchronisation queue that a take hands out is one the topic lacked: it
     * fills a gap, from the service that re-published it last. */
    DDS_GUID_t publication;
    DDS_GUID_from_instance_handle(&publication, &info->publication_handle);
    if (info->valid_data && DDS_GUID_equals(&publication, &sync->queueGuid)) {
        try {
            std::lock_guard<std::mutex> lock(sync->statsMutex);
            ++sync->peers[keyOf(info->related_source_guid)].filled;
        } catch (const std::bad_alloc &) {
            /* Uncounted: the sample itself goes on. */
        }
    }
    /* A sample without its writer's sequence number says nothing of how far the writer got. */
    const PERSISTENCEServiceTopicSyncListener *listener =
        PERSISTENCEServiceTopicSync_listenerFor(self, info);
    if (listener != nullptr && listener->onSampleReceivedFromSource != nullptr) {
        listener->onSampleReceivedFromSource(listener->listenerData, self, info);
    }
}

void PERSISTENCEServiceTopicSync_take(struct PERSISTENCEServiceTopic *self) {
    PERSISTENCEServiceTopicSync *sync = syncOf(self);
    if (sync == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(sync->readerMutex);
    /* Data arriving from here on triggers it again. */
    DDS_GuardCondition_set_trigger_value(sync->dataArrived, DDS_BOOLEAN_FALSE);
    reconcileStreamMatches(self, sync);
    if (sync->reader != nullptr) {
        injectAll(self, sync, sync->reader, false);
    }
    /* Also once a second when the topic is idle: what waits for the stream goes without a new
     * sample to push it. */
    retryUnsent(self, sync);
}

void PERSISTENCEServiceTopicSync_publish(struct PERSISTENCEServiceTopic *self,
                                         const struct DDS_SampleInfo *info,
                                         const struct DDS_SerializedSample *sample) {
    PERSISTENCEServiceTopicSync *sync = syncOf(self);
    if (sync == nullptr) {
        return;
    }
    DDS_SyncSampleHeader header{};
    std::memcpy(header.instance, info->instance_handle.keyHash.value, 16);
    header.identity.writer_guid = info->original_publication_virtual_guid;
    header.identity.sequence_number = info->original_publication_virtual_sequence_number;
    /* Straight from the application writer, the sample enters circulation here; from another
     * service it keeps the GUID that service gave it. */
    header.source_guid =
        guidIsZero(info->source_guid) ||
                std::memcmp(&info->source_guid, &info->original_publication_virtual_guid,
                            sizeof(DDS_GUID_t)) == 0
            ? self->dwVirtualGuid
            : info->source_guid;
    header.related_source_guid = self->dwVirtualGuid;
    header.kind = info->valid_data ? DDS_SYNC_SAMPLE_DATA
                  : info->instance_state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE
                      ? DDS_SYNC_SAMPLE_DISPOSE
                      : DDS_SYNC_SAMPLE_UNREGISTER;
    std::lock_guard<std::mutex> lock(sync->streamMutex);
    try {
        sync->buffer.resize(DDS_SyncSample_get_serialized_size(sample->length));
    } catch (const std::bad_alloc &) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "sync sample buffer");
        return;
    }
    DDS_SyncSample_serialize(&header, sample->buffer, sample->length, sync->buffer.data());
    if (!sendUnsent(sync) ||
        !writeStream(sync, sync->buffer.data(), sync->buffer.size(), info->source_timestamp)) {
        keepUnsent(self, sync, info->source_timestamp);
    }
}

int PERSISTENCEServiceTopicSync_detach(struct PERSISTENCEServiceTopic *self) {
    PERSISTENCEServiceTopicSync *sync = syncOf(self);
    return sync == nullptr || detachArrivals(self, sync);
}

int PERSISTENCEServiceTopicSync_retire(struct PERSISTENCEServiceTopic *self) {
    /* The state learns of the topic just before its synchronisation side is published. */
    PERSISTENCEServiceTopicSync *sync = syncOf(self);
    if (sync == nullptr || sync->listener->onServiceTopicCreation == nullptr) {
        return 0;
    }
    if (sync->listener->retireServiceTopic == nullptr ||
        !sync->listener->retireServiceTopic(sync->listener->listenerData, self)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_s,
                                 "a Service Topic the synchronisation state knows is kept");
    }
    return 1;
}

void PERSISTENCEServiceTopicSync_delete(struct PERSISTENCEServiceTopic *self) {
    PERSISTENCEServiceTopicSync *sync = syncOf(self);
    if (sync == nullptr) {
        return;
    }
    __atomic_store_n(&self->_sync, static_cast<PERSISTENCEServiceTopicSync *>(nullptr),
                     __ATOMIC_RELEASE);
    if (self->ddsDataReader != nullptr) {
        DDS_DataReader_set_listener(self->ddsDataReader, nullptr, DDS_STATUS_MASK_NONE);
    }
    if (!detachArrivals(self, sync)) {
        /* The read thread may still wake on the condition: it stays allocated. */
        sync->dataArrived = nullptr;
    }
    SyncReader retired;
    {
        std::lock_guard<std::mutex> change(sync->changeMutex);
        std::lock_guard<std::mutex> lock(sync->readerMutex);
        retired = swapSyncReader(sync, SyncReader{});
    }
    deleteSyncReader(self, sync, retired);
    if (sync->dataArrived != nullptr) {
        DDS_GuardCondition_delete(sync->dataArrived);
    }
    if (sync->writer != nullptr) {
        /* A stop does not wait for a peer that does not acknowledge: what it never took is
         * said, once. */
        retryUnsent(self, sync);
        if (!sync->unsent.empty()) {
            PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s,
                                ("(Topic: " + std::string(self->topicName) + ") " +
                                 std::to_string(sync->unsent.size()) +
                                 " samples of the synchronisation stream were not sent: a "
                                 "synchronisation reader did not acknowledge the stream\n")
                                    .c_str());
        }
        DDS_Publisher_delete_datawriter(self->_ddsPublisher, sync->writer);
    }
    PERSISTENCESyncContentFilterBuilder_delete(sync->builder);
    qel::osapi::freeObject(sync);
}

int PERSISTENCEServiceTopicSync_enable(struct PERSISTENCEServiceTopic *self,
                                       struct PERSISTENCEServiceTopicSyncListener *listener) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, listener, return 0);
    PERSISTENCELog_precondition(SUBMODULE, syncOf(self) != nullptr, return 0);
    auto *sync =
        qel::osapi::allocateObject<PERSISTENCEServiceTopicSync>(PERSISTENCELog_path(SUBMODULE));
    if (sync == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "sync side of topic");
        return 0;
    }
    sync->listener = listener;
    sync->queueGuid = self->dwVirtualGuid;
    sync->queueGuid.value[15] ^= 0xFF;
    sync->stream = streamTopic(self);
    sync->builder = PERSISTENCESyncContentFilterBuilder_new(&self->dwVirtualGuid, nullptr, 1);
    /* The queue exists from the start, so that the persistence reader's redundancy filtering
     * knows everything taken from the application writers too. */
    sync->dataArrived = DDS_GuardCondition_new();
    sync->dataArrivedAttached =
        sync->dataArrived != nullptr &&
        PERSISTENCEServiceReadThread_attach(self->_readThread,
                                            DDS_GuardCondition_as_condition(sync->dataArrived),
                                            takeOnArrival, self);
    bool ok = sync->dataArrivedAttached && sync->stream != nullptr && sync->builder != nullptr &&
              DDS_DataReader_assert_remote_writer_queue(self->ddsDataReader, &sync->queueGuid,
                                                        nullptr) == DDS_RETCODE_OK &&
              createStreamWriter(self, sync);
    if (ok) {
        SyncReader made;
        ok = createSyncReader(self, sync, made);
        sync->cft = made.cft;
        sync->reader = made.reader;
    }
    /* The synchronisation state knows the topic's reader before the read thread can see the
     * synchronisation side: a stream match that the read thread posts for a reader not yet known
     * would be lost, and the peer behind it never taken for a provider. */
    if (ok && listener->onServiceTopicCreation != nullptr) {
        listener->onServiceTopicCreation(listener->listenerData, self, &self->drVirtualGuid);
    }
    __atomic_store_n(&self->_sync, sync, __ATOMIC_RELEASE);
    if (!ok) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "sync side of topic");
        PERSISTENCEServiceTopicSync_delete(self);
        return 0;
    }
    /* What the writer holds already (restored from storage) is offered to the other services as
     * what it re-publishes from now on is: a restored topic fills their gaps as a new one does. */
    if (DDS_DataWriter_for_each_held_sampleI(self->ddsDataWriter, offerHeld, self) !=
        DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "offer restored samples");
    }
    {
        std::lock_guard<std::mutex> lock(sync->matchMutex);
        sync->scanningSources = true;
    }
    DDS_DataReaderListener sourceListener{};
    sourceListener.listener_data = self;
    sourceListener.on_subscription_matched = onSourceMatched;
    DDS_DataReader_set_listener(self->ddsDataReader, &sourceListener,
                                DDS_SUBSCRIPTION_MATCHED_STATUS);
    /* Writers the reader matched before the listener was there. */
    struct DDS_InstanceHandleSeq matched;
    DDS_InstanceHandleSeq_initialize(&matched);
    if (DDS_DataReader_get_matched_publications(self->ddsDataReader, &matched) == DDS_RETCODE_OK) {
        for (DDS_Long i = 0; i < DDS_InstanceHandleSeq_get_length(&matched); ++i) {
            postSourceMatch(self, sync, DDS_InstanceHandleSeq_get_reference(&matched, i), 1, true);
        }
    }
    DDS_InstanceHandleSeq_finalize(&matched);
    {
        std::lock_guard<std::mutex> lock(sync->matchMutex);
        sync->scanningSources = false;
        sync->departedSources.clear();
    }
    return 1;
}

int PERSISTENCEServiceTopicSync_addStats(struct PERSISTENCEServiceTopic *self,
                                         struct PERSISTENCEServiceTopicStats *stats) {
    PERSISTENCEServiceTopicSync *sync = syncOf(self);
    if (sync == nullptr) {
        return 1;
    }
    std::lock_guard<std::mutex> readerLock(sync->readerMutex);
    struct DDS_DataReaderProtocolStatus status {};
    if (sync->reader != nullptr &&
        DDS_DataReader_get_datareader_protocol_status(sync->reader, &status) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                 "Service Topic DataReader protocol status");
        return 0;
    }
    std::lock_guard<std::mutex> statsLock(sync->statsMutex);
    stats->protocolReceivedSampleCount += sync->replacedReceived + status.received_sample_count;
    stats->numSyncContentFilterChanges = sync->filterChanges;
    return 1;
}

extern "C" {

int PERSISTENCEServiceTopic_isSyncStreamTopic(const char *topicName) {
    PERSISTENCELog_preconditionNull(SUBMODULE, topicName, return 0);
    const size_t n = std::strlen(topicName), suffix = std::strlen(kStreamSuffix);
    return n > suffix && std::strcmp(topicName + n - suffix, kStreamSuffix) == 0;
}

int PERSISTENCEServiceTopic_handleSyncContentFilterChange(
    struct PERSISTENCEServiceTopic *self,
    struct PERSISTENCESyncFilterChangeInfoList *filterChangeInfoList, int forceFilterChange) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, filterChangeInfoList, return 0);
    PERSISTENCELog_precondition(SUBMODULE,
                                std::memcmp(&filterChangeInfoList->providerVirtualGuid,
                                            &self->dwVirtualGuid, sizeof(DDS_GUID_t)) != 0,
                                return 0);
    PERSISTENCEServiceTopicSync *sync = syncOf(self);
    if (sync == nullptr) {
        /* The state knows the topic a moment before its synchronisation side is published, and
         * a pass may fall in between; or the topic is going. */
        return PERSISTENCE_SYNC_FILTER_CHANGE_NOT_YET;
    }
    std::lock_guard<std::mutex> change(sync->changeMutex);
    if (!forceFilterChange && !sync->stale &&
        !PERSISTENCESyncContentFilterBuilder_isFilterChangeRequired(sync->builder,
                                                                    filterChangeInfoList)) {
        return 1;
    }
    logFilterChange(self);
    if (!PERSISTENCESyncContentFilterBuilder_updateContentFilter(sync->builder,
                                                                 filterChangeInfoList)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "update content filter");
        return 0;
    }
    /* The new reader is made before the old one goes, so that whatever the stream sends
     * meanwhile reaches one of them; until it is made, the old one reads on. */
    SyncReader made;
    if (!createSyncReader(self, sync, made)) {
        sync->stale = true;
        return 0;
    }
    sync->stale = false;
    SyncReader retired;
    {
        std::lock_guard<std::mutex> lock(sync->readerMutex);
        retired = swapSyncReader(sync, made);
    }
    {
        std::lock_guard<std::mutex> statsLock(sync->statsMutex);
        ++sync->filterChanges;
    }
    /* The new reader may hold the stream's history already. */
    DDS_GuardCondition_set_trigger_value(sync->dataArrived, DDS_BOOLEAN_TRUE);
    /* What the old reader took in and was not read yet fills gaps too (a copy of what the topic
     * has is dropped when taken). */
    if (retired.reader != nullptr) {
        injectAll(self, sync, retired.reader, true);
    }
    deleteSyncReader(self, sync, retired);
    return 1;
}

int PERSISTENCEServiceTopic_forEachSyncPeer(
    struct PERSISTENCEServiceTopic *self,
    void (*visit)(void *arg, const struct PERSISTENCEServiceTopicPeerStats *peer), void *arg) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, visit, return 0);
    PERSISTENCEServiceTopicSync *sync = syncOf(self);
    if (sync == nullptr) {
        return 1;
    }
    std::map<std::string, PERSISTENCEServiceTopicSync::PeerCounts> peers;
    try {
        std::lock_guard<std::mutex> readerLock(sync->readerMutex);
        std::lock_guard<std::mutex> statsLock(sync->statsMutex);
        peers = sync->peers;
        for (const auto &stream : sync->streamProviders) {
            foldStream(sync->reader, stream.first, stream.second, peers);
        }
    } catch (const std::bad_alloc &) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE,
                                 "Service Topic DataReader protocol status");
        return 0;
    }
    for (const auto &entry : peers) {
        PERSISTENCEServiceTopicPeerStats peer{};
        std::memcpy(peer.providerVirtualGuid.value, entry.first.data(), 16);
        peer.receivedSampleCount = entry.second.received;
        peer.filledSampleCount = entry.second.filled;
        peer.rejectedSampleCount = entry.second.received > entry.second.filled
                                       ? entry.second.received - entry.second.filled
                                       : 0;
        visit(arg, &peer);
    }
    return 1;
}

DDS_UnsignedLong
PERSISTENCEServiceTopic_getSyncFilterSourceComponentCount(struct PERSISTENCEServiceTopic *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCEServiceTopicSync *sync = syncOf(self);
    PERSISTENCELog_preconditionNull(SUBMODULE, sync, return 0);
    PERSISTENCELog_precondition(SUBMODULE, self->useBuiltinSyncFilter, return 0);
    static const char kComponent[] = "@rsg.v = &hex(0)";
    std::lock_guard<std::mutex> lock(sync->changeMutex);
    DDS_UnsignedLong count = 0;
    const char *at = sync->builder->resultingFilterExpr;
    while (at != nullptr && (at = std::strstr(at, kComponent)) != nullptr) {
        ++count;
        at += sizeof kComponent - 1;
    }
    return count;
}

} // extern "C"
