// Internal structures of the entities. Each public opaque type is one of these structs.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "CycloneDds.hpp"

namespace qel::dds {
struct WriterHistory;
struct AsyncPublication;
}

#include "AdoptedInstances.hpp"
#include "DdsLog.hpp"
#include "IdentityChannel.hpp"
#include "InstanceEnds.hpp"
#include "ProtocolCounts.hpp"
#include "TakenSamples.hpp"
#include "dds/Condition.h"

namespace qel::dds {

enum class EntityKind {
    Participant,
    Topic,
    ContentFilteredTopic,
    Publisher,
    Subscriber,
    Writer,
    Reader
};

struct RawSertype;
struct ContentFilter;
struct ListenerRelay;

// Cyclone's negative return codes are ours negated.
DDS_ReturnCode_t fromCyclone(dds_return_t rc);
// Cyclone numbers its policies as we do up to durability service, then differently.
DDS_QosPolicyId_t policyFromCyclone(uint32_t id);
dds_duration_t toCyclone(const DDS_Duration_t &d);
DDS_Time_t timeFromCyclone(dds_time_t t);
void guidFromCyclone(const dds_guid_t &in, DDS_GUID_t &out);
void handleFromGuid(const DDS_GUID_t &guid, DDS_InstanceHandle_t &out);
void handleFromKeyHash(const unsigned char *keyhash, DDS_InstanceHandle_t &out);
// Replaces the sequence's content with `handles`.
DDS_ReturnCode_t handleSeqFromVector(DDS_InstanceHandleSeq *seq,
                                     const std::vector<DDS_InstanceHandle_t> &handles);
// Publication and subscription matched statuses have the same counters.
template <typename Status, typename CycloneStatus>
void matchedStatusFromCyclone(Status &out, const CycloneStatus &in) {
    out = Status{};
    out.total_count = static_cast<DDS_Long>(in.total_count);
    out.total_count_change = in.total_count_change;
    out.current_count = static_cast<DDS_Long>(in.current_count);
    out.current_count_change = in.current_count_change;
}
uint32_t statusMaskToCyclone(DDS_StatusMask mask);
DDS_StatusMask statusMaskFromCyclone(uint32_t mask);
uint32_t stateMaskToCyclone(DDS_SampleStateMask s, DDS_ViewStateMask v, DDS_InstanceStateMask i);

// QoS conversion to Cyclone. NULL on out of memory.
dds_qos_t *participantQosToCyclone(const DDS_DomainParticipantQos &q);
dds_qos_t *topicQosToCyclone(const DDS_TopicQos &q);
dds_qos_t *publisherQosToCyclone(const DDS_PublisherQos &q);
dds_qos_t *subscriberQosToCyclone(const DDS_SubscriberQos &q);
dds_qos_t *writerQosToCyclone(const DDS_DataWriterQos &q, bool keyed);
dds_qos_t *readerQosToCyclone(const DDS_DataReaderQos &q);
// Copies one entity QoS record into a writer or reader one (the shared policies).
void topicQosToWriterQos(const DDS_TopicQos &t, DDS_DataWriterQos &w);
void topicQosToReaderQos(const DDS_TopicQos &t, DDS_DataReaderQos &r);

} // namespace qel::dds

struct DDS_EntityImpl {
    explicit DDS_EntityImpl(qel::dds::EntityKind k) : kind(k) {}
    virtual ~DDS_EntityImpl() = default;
    DDS_EntityImpl(const DDS_EntityImpl &) = delete;
    DDS_EntityImpl &operator=(const DDS_EntityImpl &) = delete;

    qel::dds::EntityKind kind;
    dds_entity_t handle = 0;
    DDS_DomainParticipantImpl *participant = nullptr;
    DDS_ConditionImpl *statusCondition = nullptr;
    bool enabled = true;
};

// A registered type: its type code and the sertype of this participant's domain.
struct QelRegisteredType {
    std::string name;
    DDS_TypeCode *typeCode = nullptr;
};

struct DDS_DomainParticipantImpl : DDS_EntityImpl {
    DDS_DomainParticipantImpl() : DDS_EntityImpl(qel::dds::EntityKind::Participant) {}
    DDS_DomainId_t domainId = 0;
    bool joinedDomain = false; // counted among the participants of its domain
    DDS_DomainParticipantQos qos{};
    DDS_TopicQos defaultTopicQos{};
    DDS_PublisherQos defaultPublisherQos{};
    DDS_SubscriberQos defaultSubscriberQos{};
    DDS_DataWriterQos defaultWriterQos{};
    DDS_DataReaderQos defaultReaderQos{};
    DDS_DomainParticipantListener listener{};
    // Guards everything below and the children's lists.
    std::recursive_mutex mutex;
    std::map<std::string, QelRegisteredType> types;
    std::vector<DDS_TopicImpl *> topics;
    std::vector<DDS_ContentFilteredTopicImpl *> filteredTopics;
    std::vector<DDS_PublisherImpl *> publishers;
    std::vector<DDS_SubscriberImpl *> subscribers;
    DDS_SubscriberImpl *builtinSubscriber = nullptr;
    // A private topic whose registered sertype leads to the domain's type library. Its own mutex,
    // as built-in readers' listeners reach it (see ignoredMutex).
    std::mutex gvMutex;
    dds_entity_t gvTopic = 0;
    const ddsi_sertype *gvSertype = nullptr;
    // 12-byte GUID prefixes of ignored participants. Their own mutex: reads check them from
    // listeners, which deleting entities under the participant's mutex waits for.
    std::mutex ignoredMutex;
    std::set<std::string> ignoredPrefixes;
    // 16-byte GUIDs of ignored publications and subscriptions, under the same mutex.
    std::set<std::string> ignoredEndpoints;
    std::atomic<bool> anyIgnored{false};
    std::atomic<unsigned> ignoreGeneration{0}; // counts ignore calls: cached verdicts renew
    // Test support: drop hooks of the readers of a topic, by topic name.
    std::mutex dropHooksMutex;
    std::map<std::string, std::pair<DDS_DataReaderDropHookI, void *>> dropHooks;
    std::atomic<bool> anyDropHook{false};
    // Runs the built-in readers' data-available listeners (made with the first built-in reader).
    std::shared_ptr<qel::dds::ListenerRelay> relay;
    // Identity records: made with the first writer that sends them or the first data reader.
    std::shared_ptr<qel::dds::IdentityChannel> identity;
};

struct DDS_TopicDescriptionImpl : DDS_EntityImpl {
    using DDS_EntityImpl::DDS_EntityImpl;
    std::string name;
    std::string typeName;
    const DDS_TypeCode *typeCode = nullptr; // the participant's registered copy
};

struct DDS_TopicImpl : DDS_TopicDescriptionImpl {
    DDS_TopicImpl() : DDS_TopicDescriptionImpl(qel::dds::EntityKind::Topic) {}
    DDS_TopicQos qos{};
    const ddsi_sertype *sertype = nullptr; // Cyclone's (interned) sertype of the topic
    int readerWriterCount = 0;
    int filteredTopicCount = 0;
};

struct DDS_ContentFilteredTopicImpl : DDS_TopicDescriptionImpl {
    DDS_ContentFilteredTopicImpl()
        : DDS_TopicDescriptionImpl(qel::dds::EntityKind::ContentFilteredTopic) {}
    DDS_TopicImpl *related = nullptr;
    std::shared_ptr<qel::dds::ContentFilter> filter;
    int readerCount = 0;
};

struct DDS_PublisherImpl : DDS_EntityImpl {
    DDS_PublisherImpl() : DDS_EntityImpl(qel::dds::EntityKind::Publisher) {}
    DDS_PublisherQos qos{};
    DDS_DataWriterQos defaultWriterQos{};
    DDS_PublisherListener listener{};
    std::vector<DDS_DataWriterImpl *> writers;
};

struct DDS_SubscriberImpl : DDS_EntityImpl {
    DDS_SubscriberImpl() : DDS_EntityImpl(qel::dds::EntityKind::Subscriber) {}
    DDS_SubscriberQos qos{};
    DDS_DataReaderQos defaultReaderQos{};
    DDS_SubscriberListener listener{};
    std::vector<DDS_DataReaderImpl *> readers;
    bool builtin = false;
};

struct DDS_DataWriterImpl : DDS_EntityImpl {
    DDS_DataWriterImpl() : DDS_EntityImpl(qel::dds::EntityKind::Writer) {}
    DDS_PublisherImpl *publisher = nullptr;
    DDS_TopicImpl *topic = nullptr;
    DDS_DataWriterQos qos{};
    DDS_DataWriterListener listener{};
    DDS_StatusMask listenerMask = 0;
    std::mutex listenerMutex;
    std::shared_mutex handleMutex; // writes share it; replacing the Cyclone writer excludes them
    // One send at a time, so that a sample knows its sequence number before Cyclone hands it to
    // the readers of this process; Cyclone's writer behind `cycloneOf` (found at the first send).
    std::mutex sendMutex;
    dds_entity_t cycloneOf = 0;
    struct ddsi_writer *cyclone = nullptr;
    // Key-only buffers of the instances registered and not unregistered, by key hash, kept while
    // auto-dispose is on.
    std::mutex instancesMutex;
    std::map<std::array<unsigned char, 16>, std::vector<unsigned char>> registered;
    // Serialized representation the writer sends (XCDR or XCDR2).
    DDS_DataRepresentationId_t representation = DDS_XCDR_DATA_REPRESENTATION;
    // The history of a TRANSIENT or PERSISTENT writer (owned by its Cyclone writer), else NULL.
    qel::dds::WriterHistory *history = nullptr;
    // The companion that sends the identity records of the Cyclone writer's samples, if any.
    qel::dds::IdentityRecorder recorder;
    // The queue and thread of an asynchronous writer, else NULL; replaced with the handle mutex
    // held exclusively, used with it shared (read without it only to tell that there is none).
    std::atomic<qel::dds::AsyncPublication *> async{nullptr};
};

// A publication whose samples a reader received: its GUID and whether its participant is
// ignored (as of the participant's ignore generation).
struct QelPublication {
    DDS_GUID_t guid;
    bool ignored = false;
    unsigned ignoreGeneration = 0;
};

// Samples lent out by one read or take, with their infos.
struct QelReaderLoan {
    std::vector<ddsi_serdata *> serdatas;
    std::vector<DDS_SampleInfo> infos;
    std::vector<DDS_SampleInfo *> infoPtrs;
    std::vector<DDS_SerializedSample> raw;
    std::vector<void *> dynamic; // dynamic data, or built-in topic records
    int builtinKind = 0;
};

struct DDS_DataReaderImpl : DDS_EntityImpl {
    DDS_DataReaderImpl() : DDS_EntityImpl(qel::dds::EntityKind::Reader) {}
    DDS_SubscriberImpl *subscriber = nullptr;
    DDS_TopicDescriptionImpl *description = nullptr;
    DDS_TopicImpl *topic = nullptr; // the topic (the related one for a filtered topic)
    dds_entity_t filterTopic = 0;   // own topic entity carrying the content filter
    std::shared_ptr<qel::dds::ContentFilter> filter;
    DDS_DataReaderQos qos{};
    DDS_DataReaderListener listener{};
    // Set under listenerMutex; read without it first, so that a sample arriving for a reader
    // with no data-available listener takes no lock.
    std::atomic<DDS_StatusMask> listenerMask{0};
    std::mutex listenerMutex;
    // Taken once per read or take: the loans, the scratch buffers and the publications.
    std::mutex mutex;
    std::vector<QelReaderLoan *> loans;     // lent out
    std::vector<QelReaderLoan *> freeLoans; // returned, kept with their buffers for reuse
    // What Cyclone fills in one read: serdata references, sample infos and sample pointers.
    std::vector<ddsi_serdata *> scratchSerdatas;
    std::vector<dds_sample_info_t> scratchInfos;
    std::vector<void *> scratchSamples;
    // Matched publications seen in samples, by Cyclone's publication handle. An unmatched one is
    // retired, and dropped after the next take that empties the reader (its samples are gone).
    std::map<dds_instance_handle_t, QelPublication> publications;
    std::vector<dds_instance_handle_t> retiredPublications;
    // Matched publications Cyclone could not yet name at their match: looked up again when data
    // arrives, while they are surely still matched (a take after they went could not name them).
    std::vector<dds_instance_handle_t> unnamedPublications;
    std::atomic<bool> anyUnnamedPublication{false};
    std::vector<DDS_ConditionImpl *> conditions;
    // Built-in readers: which topic and the cached conversion state.
    int builtinKind = 0;
    bool relayClosed = false; // its listener is no longer relayed (guarded by the relay's mutex)
    void *builtinState = nullptr;
    // Test support: samples this accepts are lost on arrival (guarded by dropHookMutex, which
    // Cyclone's receive threads take).
    std::mutex dropHookMutex;
    DDS_DataReaderDropHookI dropHook = nullptr;
    void *dropHookArg = nullptr;
    std::atomic<bool> hasDropHook{false};
    // Set as the reader is deleted: what arrives from then on is lost. A full history would
    // refuse it instead, and Cyclone's receive thread would try it again for as long as the
    // writer streams, its deletion waiting for that thread; a deleted reader counts as having
    // acknowledged all it was sent in any case.
    std::atomic<bool> deleting{false};
    // Set by DDS_DataReader_refuse_arrivalsI: what arrives is refused, to be sent again.
    std::atomic<bool> refusing{false};
    // The samples Cyclone gave the history and that are not stored (or refused) yet
    // (qelCycloneCreateReader's `storing`).
    int storing = 0;
    // Samples of writers announcing this service kind never enter the reader (from its QoS
    // property DDS_REFUSED_WRITER_SERVICE_KIND_PROPERTY_NAME; DDS_NO_SERVICE_QOS: none refused).
    DDS_ServiceQosPolicyKind refusedServiceKind = DDS_NO_SERVICE_QOS;
    // What each writer that sent samples announces (that kind, identity records), by Cyclone's
    // instance id; a bounded cache (its own lock: Cyclone's receive threads fill it).
    std::mutex refusedWritersMutex;
    std::unordered_map<uint64_t, uint8_t> writerVerdicts;
    // The last writer found plain (not refused, no records), and the last found sending
    // records: their runs of samples take no lock here (0: none yet).
    std::atomic<uint64_t> lastAcceptedWriter{0};
    std::atomic<uint64_t> lastRecordsWriter{0};
    // The participant's identity records (for samples of remote writers that send them), and
    // the Cyclone reader's GUID, known once it is made. Remote writers may deliver while Cyclone
    // makes the reader, before its maker looked the GUID up (`made`: the look-up is over).
    qel::dds::IdentityChannel *identity = nullptr;
    std::array<unsigned char, 16> guid{};
    std::atomic<bool> guidKnown{false};
    std::atomic<bool> made{false};
    // Remote-writer queues (guarded by mutex): the instance id each injecting writer's samples
    // are stored under, by its GUID.
    std::map<std::array<unsigned char, 16>, uint64_t> remoteQueues;
    // The original identities of the samples taken (guarded by mutex): takes drop a sample
    // whose identity an earlier take handed out.
    qel::dds::TakenSamples taken;
    // The identities of the disposes and unregisters received, for the samples that stand for
    // them (its own lock: Cyclone's receive threads fill it).
    qel::dds::InstanceEnds ends;
    // Instances it never received that it ends as the writer they came from ends them (its own
    // lock: Cyclone's receive threads update it).
    qel::dds::AdoptedInstances adopted;
    // What arrived, was filtered out or dropped as a copy (its own lock).
    qel::dds::ProtocolCounts protocol;
};

namespace qel::dds {
// The GUID of a publication the reader matches (kept from its match on, so also known when it
// unmatches); DDS_GUID_UNKNOWN when never seen matched.
DDS_GUID_t matchedPublicationGuid(DDS_DataReaderImpl *r, dds_instance_handle_t ih);
} // namespace qel::dds

// Retired publications a reader keeps at most while no take empties it.
constexpr size_t kRetiredPublicationsKept = 1024;

enum class QelConditionKind { Guard, Status, Read, Query, Counting };

struct DDS_ConditionImpl {
    QelConditionKind kind = QelConditionKind::Guard;
    dds_entity_t handle = 0;              // Cyclone guard/read/query condition, or the entity
    DDS_EntityImpl *entity = nullptr;     // status condition: its entity
    DDS_DataReaderImpl *reader = nullptr; // read and query conditions
    DDS_SampleStateMask sampleStates = DDS_ANY_SAMPLE_STATE;
    DDS_ViewStateMask viewStates = DDS_ANY_VIEW_STATE;
    DDS_InstanceStateMask instanceStates = DDS_ANY_INSTANCE_STATE;
    DDS_StatusMask enabledStatuses = DDS_STATUS_MASK_ALL;
    std::shared_ptr<qel::dds::ContentFilter> query;
    int querySlot = -1;
    std::atomic<long> count{0};
    std::mutex mutex; // count changes and trigger together
    DDS_ConditionHandler handler{};
    // The wait sets it is attached to, so that deleting it detaches it first.
    std::mutex attachMutex;
    std::vector<DDS_WaitSetImpl *> waitSets;
    std::vector<DDS_AsyncWaitSetImpl *> asyncWaitSets;
};

namespace qel::dds {
// Deleting children (every function removes the child from its parent's list first).
void topicDestroy(DDS_TopicImpl *t);
void filteredTopicDestroy(DDS_ContentFilteredTopicImpl *t);
void publisherDestroy(DDS_PublisherImpl *p);   // with its writers
void subscriberDestroy(DDS_SubscriberImpl *s); // with its readers
void writerDestroy(DDS_DataWriterImpl *w);
// Waits until what an asynchronous writer queued so far went to Cyclone; false when its samples
// stopped going (readers holding it back) for longer than a send may wait.
bool writerQueueSent(DDS_DataWriterImpl *w);
// A Cyclone writer of w, with its history when w keeps one of ours and its companion when w
// sends identity records.
struct WriterEntity {
    dds_entity_t handle = 0;
    WriterHistory *history = nullptr;
    IdentityRecorder recorder;
};
// Makes the Cyclone writer for w on the publisher, with w's QoS and listener; its handle, or a
// (negative) Cyclone return code with nothing made.
dds_entity_t writerEntityCreate(DDS_DataWriterImpl *w, dds_entity_t publisher, WriterEntity &out);
// The entity is w's now: a reader of records starts its records from here on.
void writerEntityArm(const WriterEntity &entity);
// Puts the replacement in place (armed) and returns the old Cyclone writer, which
// writerEntityRetire lets finish and deletes (not under the participant's mutex: Cyclone waits
// for listeners).
WriterEntity writerEntitySwap(DDS_DataWriterImpl *w, const WriterEntity &replacement);
void writerEntityRetire(DDS_DataWriterImpl *w, WriterEntity &old);
void writersDestroy(std::vector<DDS_DataWriterImpl *> &writers);
void readersDestroy(std::vector<DDS_DataReaderImpl *> &readers);
void readerDestroy(DDS_DataReaderImpl *r); // with its conditions and loans
// Detaches c from its wait sets, then deletes it.
void conditionDestroy(DDS_ConditionImpl *c);
// Records or forgets that c is attached to a wait set (false: out of memory).
template <typename WaitSet>
bool conditionAttached(std::vector<WaitSet *> DDS_ConditionImpl::*list, DDS_ConditionImpl *c,
                       WaitSet *ws) {
    std::lock_guard<std::mutex> lock(c->attachMutex);
    try {
        (c->*list).push_back(ws);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}
template <typename WaitSet>
void conditionDetached(std::vector<WaitSet *> DDS_ConditionImpl::*list, DDS_ConditionImpl *c,
                       WaitSet *ws) {
    std::lock_guard<std::mutex> lock(c->attachMutex);
    auto &v = c->*list;
    v.erase(std::remove(v.begin(), v.end(), ws), v.end());
}
bool typeCodeKeyed(const DDS_TypeCode *type);

void querySlotRelease(int slot);
bool topicFilterFn(const void *sample, void *arg);
// A Cyclone topic of our sertype for the type; `keepsKeys` false: its instances' keys are not
// kept (see RawSertype).
dds_entity_t topicEntityCreate(DDS_DomainParticipantImpl *p, const std::string &name,
                               const std::string &typeName, const DDS_TypeCode *type,
                               const DDS_TopicQos &qos, const ddsi_sertype **used,
                               bool keepsKeys = true);

// Built-in topic readers (kinds 1 participant, 2 publication, 3 subscription).
enum { kBuiltinParticipant = 1, kBuiltinPublication = 2, kBuiltinSubscription = 3 };
DDS_DataReaderImpl *builtinReaderCreate(DDS_SubscriberImpl *s, const char *topicName);
DDS_ReturnCode_t builtinRead(DDS_DataReaderImpl *r, dds_entity_t from, uint32_t mask, int32_t max,
                             bool take, QelReaderLoan **out);
void builtinSamplesFree(int kind, std::vector<void *> &samples);
// Hands the loan's infos to the caller's sequence.
void lendInfos(QelReaderLoan *loan, DDS_SampleInfoSeq *infoSeq);
// Records a loan as lent out by the reader.
DDS_ReturnCode_t loanRegister(DDS_DataReaderImpl *r, QelReaderLoan *loan);
// The domain's type library, reached through a registered sertype of the participant.
struct ddsi_domaingv *participantGv(DDS_DomainParticipantImpl *p);
} // namespace qel::dds
