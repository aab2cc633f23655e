// Request-reply in the DDS-RPC basic mapping: envelopes {header, data} around the payload types.
#include "dds/RequestReply.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "DdsLog.hpp"
#include "dds/Condition.h"
#include "dds/Entity.h"
#include "dds/Publisher.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"
#include "dds/WaitSet.h"
#include "log/Log.h"
#include "log/Messages.h"
#include "xtypes/DynamicDataCdr.h"
#include "xtypes/LazyTypeCode.hpp"
#include "xtypes/TypeCodeBuilder.hpp"
#include "xtypes/TypeCodeFactory.h"

namespace {

// Replies kept for requests nobody waits for any more are dropped beyond this many.
constexpr size_t kMaxPendingReplies = 256;

// A request can arrive before the replier has discovered the requester's reply reader (discovery
// announces a participant's writers and readers apart), and a reply written before the reply
// writer matched that volatile reader never reaches it. A reply waits this long for the reader.
constexpr DDS_Long kRequesterReaderWaitSec = 2;
// Pause between two checks of the matched endpoints. With a wait of 2 s this makes at most about
// 1000 rounds for one reply.
constexpr auto kRequesterReaderPoll = std::chrono::milliseconds(2);

using qel::xtypes::TypeCodeBuilder;

// dds::SampleIdentity of the DDS-RPC IDL: GUID (prefix and entity id) and sequence number.
const DDS_TypeCode *sampleIdentity(TypeCodeBuilder &b) {
    // The builder is the caller's, so these nested types and the header around them are parts of
    // one build that the caller finishes.
    const DDS_TypeCode *octet = b.primitive(DDS_TK_OCTET);
    const DDS_TypeCode *entityId =
        b.structure("dds::EntityId_t", {{"entityKey", b.array(octet, 3)}, {"entityKind", octet}},
                    DDS_FINAL_EXTENSIBILITY);
    // 12 prefix octets, 3 key octets and 1 kind octet make the 16 bytes of a DDS_GUID_t in the
    // same order, which putIdentity and getIdentity rely on when they slice the value.
    const DDS_TypeCode *guid =
        b.structure("dds::GUID_t", {{"guidPrefix", b.array(octet, 12)}, {"entityId", entityId}},
                    DDS_FINAL_EXTENSIBILITY);
    // One 64-bit number in two halves, the upper one signed: high 0 and low 5 is sample 5.
    const DDS_TypeCode *sn =
        b.structure("dds::SequenceNumber_t",
                    {{"high", b.primitive(DDS_TK_LONG)}, {"low", b.primitive(DDS_TK_ULONG)}},
                    DDS_FINAL_EXTENSIBILITY);
    // The GUID takes 16 bytes and the sequence number 8, so an identity is 24 bytes without
    // padding or gaps.
    return b.structure("dds::SampleIdentity", {{"writer_guid", guid}, {"sequence_number", sn}},
                       DDS_FINAL_EXTENSIBILITY);
}

DDS_TypeCode *requestHeaderType() {
    TypeCodeBuilder b;
    // requestId has to stay the first member: requestIdentityType describes only the start of this
    // header. Requests sent from here fill requestId alone and leave instanceName at its default.
    return b.finish(b.structure("dds::rpc::RequestHeader",
                                {{"requestId", sampleIdentity(b)}, {"instanceName", b.string(255)}},
                                DDS_FINAL_EXTENSIBILITY));
}

DDS_TypeCode *replyHeaderType() {
    TypeCodeBuilder b;
    // The order of the names is the order of the enumeration's values, so a new code may only go
    // at the end. Replies sent from here leave remoteEx at its default, and a requester that
    // drains its replies does not look at it.
    const DDS_TypeCode *remoteEx =
        b.enumeration("dds::rpc::RemoteExceptionCode_t",
                      {"REMOTE_EX_OK", "REMOTE_EX_UNSUPPORTED", "REMOTE_EX_INVALID_ARGUMENT",
                       "REMOTE_EX_OUT_OF_RESOURCES", "REMOTE_EX_UNKNOWN_OPERATION",
                       "REMOTE_EX_UNKNOWN_EXCEPTION"});
    return b.finish(b.structure("dds::rpc::ReplyHeader",
                                {{"relatedRequestId", sampleIdentity(b)}, {"remoteEx", remoteEx}},
                                DDS_FINAL_EXTENSIBILITY));
}

// The leading member of a request header alone.
DDS_TypeCode *requestIdentityType() {
    // A final type puts nothing before or between its members, so this shorter header reads
    // correctly from the first bytes of a full request. A change to the start of requestHeaderType
    // has to be made here too.
    TypeCodeBuilder b;
    return b.finish(b.structure("dds::rpc::RequestHeader", {{"requestId", sampleIdentity(b)}},
                                DDS_FINAL_EXTENSIBILITY));
}

// Used by DDS_Replier::decode when the whole envelope cannot be read; made on first use and then
// shared.
const DDS_TypeCode *requestIdentity() {
    static qel::xtypes::LazyTypeCode identity;
    return identity.get(requestIdentityType);
}

// Each holder keeps one type, so the two kinds of header need one each; only the one asked for is
// made.
const DDS_TypeCode *header(bool request) {
    static qel::xtypes::LazyTypeCode requestHeader;
    static qel::xtypes::LazyTypeCode replyHeader;
    return request ? requestHeader.get(requestHeaderType) : replyHeader.get(replyHeaderType);
}

// The envelope of a payload type, made once per payload type and suffix; NULL while it cannot be
// made (a later call tries again).
const DDS_TypeCode *envelope(const DDS_TypeCode *payload, bool request) {
    // Kept for the life of the process, like the generated types' own type codes.
    static std::mutex mutex;
    // Entries that hold a type are never replaced or erased, so a pointer handed out stays valid
    // for callers that keep it, such as Endpoints::writeEnvelope.
    static auto *made = new std::map<std::pair<std::string, bool>, const DDS_TypeCode *>();
    // A payload type Foo gives Foo_Request or Foo_Reply. The name is also the key of the map, so
    // payload types are told apart by name alone and the first one seen under a name decides the
    // envelope.
    std::string name =
        std::string(DDS_TypeCode_name(payload, nullptr)) + (request ? "_Request" : "_Reply");
    // Held until the type is finished, so that two threads asking for the same envelope do not
    // both build it.
    std::lock_guard<std::mutex> guard(mutex);
    auto it = made->find({name, request});
    if (it != made->end())
        return it->second;
    TypeCodeBuilder b;
    // The header comes before the data, which lets decode read a request's identity even when the
    // payload after it does not fit the type.
    const DDS_TypeCode *type = b.structure(
        name.c_str(), {{"header", header(request)}, {"data", payload}}, DDS_FINAL_EXTENSIBILITY);
    // The slot first, so that the finished type has its owner at once.
    it = made->emplace(std::make_pair(name, request), nullptr).first;
    it->second = b.finish(type);
    // An empty slot left in the map would be found by the next call and returned as the answer, so
    // it is removed and the next call builds again.
    if (it->second == nullptr) {
        made->erase(it);
        return nullptr;
    }
    return it->second;
}

// Gives the topic that carries envelopes of the payload type, for the two public create functions
// and for both sides in Endpoints::open. Returns NULL after logging when the envelope cannot be
// made or registered.
DDS_Topic *createTopic(DDS_DomainParticipant *participant, const char *topicName,
                       const DDS_TypeCode *payload, bool request) {
    DDSLog_precondition(participant == nullptr || topicName == nullptr || payload == nullptr,
                        return nullptr);
    // A topic that already has this name is used as it is, and payload and request then play no
    // part. This lets a requester and a replier of one participant share their topics.
    if (DDS_Topic *existing = DDS_DomainParticipant_find_topic(participant, topicName, nullptr))
        return existing;
    const DDS_TypeCode *env = envelope(payload, request);
    // The envelope is registered under its own name, and create_topic below refers to it by that
    // same name, so registration has to come first.
    if (env == nullptr ||
        DDS_DomainParticipant_register_type_code(participant, DDS_TypeCode_name(env, nullptr),
                                                 env) != DDS_RETCODE_OK) {
        DDSLog_exception(QEL_LOG_ANY_FAILURE_s, "register request-reply envelope type");
        return nullptr;
    }
    return DDS_DomainParticipant_create_topic(participant, topicName,
                                              DDS_TypeCode_name(env, nullptr), nullptr, nullptr,
                                              DDS_STATUS_MASK_NONE);
}

// Lets a unique_ptr own a sample, so that each early return below frees it.
struct DataDeleter {
    void operator()(DDS_DynamicData *d) const { DDS_DynamicData_delete(d); }
};
using Data = std::unique_ptr<DDS_DynamicData, DataDeleter>;

// Views one member of a sample (by name) for as long as it lives.
class Member {
public:
    // Binds a fresh handle to the named member, so reads and writes through get() act on the
    // parent's own data. The parent has to outlive this object; callers check ok() before they use
    // get().
    Member(DDS_DynamicData *parent, const char *name)
        : parent_(parent), h_(DDS_DynamicData_new(nullptr, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT)) {
        ok_ = h_ != nullptr &&
              DDS_DynamicData_bind_complex_member(parent, h_, name, 0) == DDS_RETCODE_OK;
    }
    // Unbinds only what was bound, and before the handle goes. Nested members are locals declared
    // after their parents, so they are destroyed first and each one is unbound while its parent is
    // still bound.
    ~Member() {
        if (ok_)
            DDS_DynamicData_unbind_complex_member(parent_, h_);
        DDS_DynamicData_delete(h_);
    }
    bool ok() const { return ok_; }
    DDS_DynamicData *get() const { return h_; }

private:
    DDS_DynamicData *parent_;
    DDS_DynamicData *h_;
    bool ok_ = false;
};

// Writes id into the named identity member of a header: requestId in a request, relatedRequestId
// in a reply. Returns false at the first step that fails, and the header may then be partly
// filled, so callers drop the envelope.
bool putIdentity(DDS_DynamicData *header, const char *member, const DDS_SampleIdentity_t &id) {
    Member identity(header, member);
    if (!identity.ok())
        return false;
    // The GUID and the sequence number are bound side by side under the identity, and the entity
    // id one level deeper, under the GUID.
    Member guid(identity.get(), "writer_guid");
    Member sn(identity.get(), "sequence_number");
    if (!guid.ok() || !sn.ok())
        return false;
    Member entity(guid.get(), "entityId");
    // Bytes 0 to 11 of the GUID are the prefix, bytes 12 to 14 the entity key and byte 15 the
    // entity kind. The && chain stops at the first failure.
    return entity.ok() &&
           DDS_DynamicData_set_octet_array(guid.get(), "guidPrefix", 0, 12, id.writer_guid.value) ==
               DDS_RETCODE_OK &&
           DDS_DynamicData_set_octet_array(entity.get(), "entityKey", 0, 3,
                                           id.writer_guid.value + 12) == DDS_RETCODE_OK &&
           DDS_DynamicData_set_octet(entity.get(), "entityKind", 0, id.writer_guid.value[15]) ==
               DDS_RETCODE_OK &&
           DDS_DynamicData_set_long(sn.get(), "high", 0, id.sequence_number.high) ==
               DDS_RETCODE_OK &&
           DDS_DynamicData_set_ulong(sn.get(), "low", 0, id.sequence_number.low) == DDS_RETCODE_OK;
}

// The reverse of putIdentity, with the same split of the 16 GUID bytes. On false, *id may hold
// some of the fields already, so a caller must not use it.
bool getIdentity(DDS_DynamicData *header, const char *member, DDS_SampleIdentity_t *id) {
    Member identity(header, member);
    if (!identity.ok())
        return false;
    Member guid(identity.get(), "writer_guid");
    Member sn(identity.get(), "sequence_number");
    if (!guid.ok() || !sn.ok())
        return false;
    Member entity(guid.get(), "entityId");
    // The getters take the lengths by pointer: room for 12 bytes of prefix and 3 of key, so
    // neither can run into the bytes that belong to the next field.
    DDS_UnsignedLong prefix = 12, key = 3;
    return entity.ok() &&
           DDS_DynamicData_get_octet_array(guid.get(), id->writer_guid.value, &prefix, "guidPrefix",
                                           0) == DDS_RETCODE_OK &&
           DDS_DynamicData_get_octet_array(entity.get(), id->writer_guid.value + 12, &key,
                                           "entityKey", 0) == DDS_RETCODE_OK &&
           DDS_DynamicData_get_octet(entity.get(), &id->writer_guid.value[15], "entityKind", 0) ==
               DDS_RETCODE_OK &&
           DDS_DynamicData_get_long(sn.get(), &id->sequence_number.high, "high", 0) ==
               DDS_RETCODE_OK &&
           DDS_DynamicData_get_ulong(sn.get(), &id->sequence_number.low, "low", 0) ==
               DDS_RETCODE_OK;
}

// Compares field by field. A reply belongs to a request only when the writer and both halves of
// the number agree, since each requester counts its own requests from 1.
bool sameIdentity(const DDS_SampleIdentity_t &a, const DDS_SampleIdentity_t &b) {
    return DDS_GUID_equals(&a.writer_guid, &b.writer_guid) &&
           a.sequence_number.high == b.sequence_number.high &&
           a.sequence_number.low == b.sequence_number.low;
}

// The envelope's payload into (or out of) a sample of the payload type.
bool copyData(DDS_DynamicData *envelope, DDS_DynamicData *payload, bool intoEnvelope) {
    // The envelope's data member is bound only for the copy and released on return.
    Member data(envelope, "data");
    if (!data.ok())
        return false;
    // The copy takes its target first. Only the source side is read, so with intoEnvelope set the
    // payload is left unchanged.
    return (intoEnvelope ? DDS_DynamicData_copy(data.get(), payload)
                         : DDS_DynamicData_copy(payload, data.get())) == DDS_RETCODE_OK;
}

// Publisher, subscriber, writer and reader of one side.
struct Endpoints {
    // Not owned: the participant is the caller's and has to outlive these endpoints, as close()
    // uses it.
    DDS_DomainParticipant *participant = nullptr;
    DDS_Publisher *publisher = nullptr;
    DDS_Subscriber *subscriber = nullptr;
    // True when open() made the publisher itself; close() leaves a publisher passed in by the
    // caller alone. The same holds for ownSubscriber.
    bool ownPublisher = false;
    bool ownSubscriber = false;
    DDS_DataWriter *writer = nullptr;
    DDS_DataReader *reader = nullptr;
    // The type of the samples that write() builds: the request envelope for a requester, the reply
    // envelope for a replier.
    const DDS_TypeCode *writeEnvelope = nullptr;
    // The bare payload type of what the reader receives, without its envelope. takeEach makes its
    // payload samples from it, and the replier derives the request envelope from it.
    const DDS_TypeCode *readPayload = nullptr;

    // The requester writes requests and reads replies; the replier the other way round.
    bool open(const DDS_RequestReplyParams *p, bool requester) {
        // On failure this returns at once and leaves what it has made in the fields; the owner's
        // delete function then calls close(), which copes with a partly opened set.
        participant = p->participant;
        const char *writeTopic = requester ? p->request_topic_name : p->reply_topic_name;
        const char *readTopic = requester ? p->reply_topic_name : p->request_topic_name;
        const DDS_TypeCode *writeType = requester ? p->request_type : p->reply_type;
        const DDS_TypeCode *readType = requester ? p->reply_type : p->request_type;
        // A requester writes requests and a replier writes replies, so `requester` doubles as the
        // envelope's request flag here; for the topic that is read the flag is the opposite.
        writeEnvelope = envelope(writeType, requester);
        readPayload = readType;
        DDS_Topic *wt = createTopic(participant, writeTopic, writeType, requester);
        // A topic description is enough to read from, so one the participant already has under
        // this name is taken first, which can also be a content-filtered topic. Only without one
        // is a plain topic made.
        DDS_TopicDescription *rd =
            DDS_DomainParticipant_lookup_topicdescription(participant, readTopic);
        if (rd == nullptr) {
            DDS_Topic *rt = createTopic(participant, readTopic, readType, !requester);
            rd = rt != nullptr ? DDS_Topic_as_topicdescription(rt) : nullptr;
        }
        // Checked together, after both topics were tried. The writer needs a real topic, while the
        // reader can do with a description.
        if (wt == nullptr || rd == nullptr || writeEnvelope == nullptr) {
            DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "request-reply topics");
            return false;
        }
        // The caller's publisher and subscriber are used when given; otherwise each is made with
        // default QoS and marked as owned.
        publisher = p->publisher;
        if (publisher == nullptr) {
            publisher = DDS_DomainParticipant_create_publisher(participant, nullptr, nullptr,
                                                               DDS_STATUS_MASK_NONE);
            ownPublisher = true;
        }
        subscriber = p->subscriber;
        if (subscriber == nullptr) {
            subscriber = DDS_DomainParticipant_create_subscriber(participant, nullptr, nullptr,
                                                                 DDS_STATUS_MASK_NONE);
            ownSubscriber = true;
        }
        // Returns before the QoS structures below are initialized, so there is nothing to finalize
        // on this path.
        if (publisher == nullptr || subscriber == nullptr)
            return false;
        struct DDS_DataWriterQos wq;
        struct DDS_DataReaderQos rq;
        DDS_DataWriterQos_initialize(&wq);
        DDS_DataReaderQos_initialize(&rq);
        // The base is the caller's QoS or, without one, the default of the publisher or
        // subscriber. The reliability and history kinds set below override either; the other
        // policies stay as they come.
        if (p->datawriter_qos != nullptr)
            DDS_DataWriterQos_copy(&wq, p->datawriter_qos);
        else
            DDS_Publisher_get_default_datawriter_qos(publisher, &wq);
        if (p->datareader_qos != nullptr)
            DDS_DataReaderQos_copy(&rq, p->datareader_qos);
        else
            DDS_Subscriber_get_default_datareader_qos(subscriber, &rq);
        // Every request and reply counts: none may replace another of the same instance.
        wq.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        rq.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        wq.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
        rq.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
        writer = DDS_Publisher_create_datawriter(publisher, wt, &wq, nullptr, DDS_STATUS_MASK_NONE);
        reader =
            DDS_Subscriber_create_datareader(subscriber, rd, &rq, nullptr, DDS_STATUS_MASK_NONE);
        // Finalized before the result is checked, so that success and failure both release them.
        DDS_DataWriterQos_finalize(&wq);
        DDS_DataReaderQos_finalize(&rq);
        // If only one of the two was made, it stays in its field and close() deletes it.
        if (writer == nullptr || reader == nullptr) {
            DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "request-reply DataWriter or DataReader");
            return false;
        }
        return true;
    }

    // Writer and reader go before the publisher and subscriber that contain them, since DDS
    // refuses to delete a publisher or subscriber that still has any. The topics stay with the
    // participant.
    void close() {
        if (writer != nullptr)
            DDS_Publisher_delete_datawriter(publisher, writer);
        if (reader != nullptr)
            DDS_Subscriber_delete_datareader(subscriber, reader);
        if (ownPublisher && publisher != nullptr)
            DDS_DomainParticipant_delete_publisher(participant, publisher);
        if (ownSubscriber && subscriber != nullptr)
            DDS_DomainParticipant_delete_subscriber(participant, subscriber);
    }

    // Writes one envelope with the header filled by fill.
    template <class F> DDS_ReturnCode_t write(const DDS_DynamicData *payload, F fill) {
        // A new envelope for each write, so nothing is shared between threads that write at the
        // same time.
        Data env(DDS_DynamicData_new(writeEnvelope, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT));
        if (!env)
            return DDS_RETCODE_OUT_OF_RESOURCES;
        {
            // The block ends the binding of the header before the envelope is written. If fill or
            // the payload copy fails, nothing is sent and the caller gets BAD_PARAMETER.
            Member header(env.get(), "header");
            if (!header.ok() || !fill(header.get()) ||
                !copyData(env.get(), const_cast<DDS_DynamicData *>(payload), true))
                return DDS_RETCODE_BAD_PARAMETER;
        }
        return DDS_DataWriter_write_untypedI(writer, env.get(), nullptr);
    }

    // Takes every valid envelope, handing header, payload and info to each.
    template <class F> DDS_ReturnCode_t takeEach(DDS_Long max, F each) {
        // The samples are on loan from the reader: they are valid until return_loan below, and the
        // loan goes back once for each take that succeeded.
        DDS_Boolean isLoan = DDS_BOOLEAN_TRUE;
        void **samples = nullptr;
        DDS_Long count = 0;
        struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        DDS_ReturnCode_t rc = DDS_DataReader_read_or_take_untypedI(
            reader, &isLoan, &samples, &count, &infos, max, DDS_ANY_SAMPLE_STATE,
            DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_TRUE);
        // An empty reader comes out here too, with NO_DATA and no loan to return.
        if (rc != DDS_RETCODE_OK)
            return rc;
        for (DDS_Long i = 0; i < count; ++i) {
            struct DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
            // Samples without valid data only report a change of instance state and carry no
            // envelope to open.
            if (info == nullptr || !info->valid_data)
                continue;
            auto *env = static_cast<DDS_DynamicData *>(samples[i]);
            // The payload is copied out of the loaned envelope, so `each` receives a sample it
            // owns and may keep. The header and info it is given last only for the call.
            Data payload(DDS_DynamicData_new(readPayload, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT));
            Member header(env, "header");
            // An envelope that cannot be opened is skipped and the rest still go to `each`; it has
            // been taken, so it does not come back.
            if (!payload || !header.ok() || !copyData(env, payload.get(), false))
                continue;
            each(header.get(), std::move(payload), info);
        }
        DDS_DataReader_return_loan_untypedI(reader, samples, count, &infos);
        return DDS_RETCODE_OK;
    }
};

} // namespace

struct DDS_Requester {
    Endpoints endpoints;
    // The GUID of the request writer, set once in DDS_Requester_new. It goes into each request's
    // identity and returns in the replies, which is how drain() knows its own.
    DDS_GUID_t guid{};
    // Number of the last request, raised before use, so the first request is number 1.
    DDS_UnsignedLong nextSequence = 0;
    // Guards nextSequence and pending. It is not held while a request is written or while a thread
    // waits for replies.
    std::mutex mutex;
    struct Pending {
        DDS_SampleIdentity_t related;
        Data payload;
    };
    // Replies taken from the reader but not yet fetched by the caller, in order of arrival.
    std::deque<Pending> pending;
    // Wakes wait_for_replies through `condition`, which is true while the reader holds any sample.
    DDS_WaitSet *waitSet = nullptr;
    DDS_ReadCondition *condition = nullptr;

    // Keeps this requester's replies; replies to other requesters are dropped.
    void drain() {
        // Called with the mutex held. The result is not looked at, as having nothing to take is
        // the usual case. Taking everything, foreign replies included, also turns the read
        // condition false again, without which the next wait would return at once.
        endpoints.takeEach(DDS_LENGTH_UNLIMITED,
                           [&](DDS_DynamicData *header, Data payload, const DDS_SampleInfo *) {
                               DDS_SampleIdentity_t related;
                               // The replies to all requesters travel on one topic, so those whose
                               // related request came from another writer are dropped here.
                               if (!getIdentity(header, "relatedRequestId", &related) ||
                                   !DDS_GUID_equals(&related.writer_guid, &guid))
                                   return;
                               pending.push_back({related, std::move(payload)});
                               // The oldest reply goes when one more than the limit is held: the
                               // 257th reply pushes out the first, whether or not its request is
                               // still waited for.
                               if (pending.size() > kMaxPendingReplies)
                                   pending.pop_front();
                           });
    }

    // Called with the mutex held. One request can have several replies, for instance from several
    // repliers, so all that match are counted.
    DDS_Long countFor(const DDS_SampleIdentity_t &related) {
        DDS_Long n = 0;
        for (const Pending &p : pending)
            n += sameIdentity(p.related, related) ? 1 : 0;
        return n;
    }
};

struct DDS_Replier {
    Endpoints endpoints;

    // Nothing is the starting value for a sample that was not decoded at all, such as one without
    // valid data.
    enum class Taken { Nothing, Request, Undecodable };

    // A request envelope into request and identity. When only its identity can be read (or not
    // even that: the identity is then all zero), the request is Undecodable.
    Taken decode(const DDS_SerializedSample &sample, DDS_DynamicData *request,
                 DDS_SampleIdentity_t *identity) {
        const char *bytes = reinterpret_cast<const char *>(sample.buffer);
        // NULL while the envelope type cannot be made; the identity is then still tried alone
        // below.
        const DDS_TypeCode *type = envelope(endpoints.readPayload, true);
        Data whole(type != nullptr ? DDS_DynamicData_new(type, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT)
                                   : nullptr);
        if (whole &&
            DDS_DynamicData_from_cdr_buffer(whole.get(), bytes, sample.length) == DDS_RETCODE_OK) {
            // Reached only for an envelope that could be read in full. If the identity or the
            // payload cannot be copied out, control falls through to the second attempt.
            Member header(whole.get(), "header");
            if (header.ok() && getIdentity(header.get(), "requestId", identity) &&
                copyData(whole.get(), request, false))
                return Taken::Request;
        }
        // The identity leads the envelope: read alone, it lets the caller answer.
        Data head(DDS_DynamicData_new(requestIdentity(), &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT));
        // A failed read may have left some fields set, so the identity is cleared as a whole and
        // never handed out half filled.
        if (!head ||
            DDS_DynamicData_from_cdr_buffer(head.get(), bytes, sample.length) != DDS_RETCODE_OK ||
            !getIdentity(head.get(), "requestId", identity))
            *identity = DDS_SampleIdentity_t{};
        return Taken::Undecodable;
    }
};

namespace {

// Whether one of the endpoints `list` names (their handles carry their GUIDs) starts with the
// first `length` bytes of the GUID.
template <class List> bool anyListed(List list, const DDS_GUID_t &guid, size_t length) {
    // Filled by the call that `list` makes. When that call fails the answer is false, the same as
    // for an empty list.
    struct DDS_InstanceHandleSeq handles = DDS_SEQUENCE_INITIALIZER;
    bool found = false;
    if (list(&handles) == DDS_RETCODE_OK) {
        for (DDS_Long i = 0; i < DDS_InstanceHandleSeq_get_length(&handles) && !found; ++i)
            found = std::memcmp(DDS_InstanceHandleSeq_get_reference(&handles, i)->keyHash.value,
                                guid.value, length) == 0;
    }
    // Reached whether or not the list could be had, so the sequence is released either way.
    DDS_InstanceHandleSeq_finalize(&handles);
    return found;
}

// Whether the reply writer has matched a reader of the requester's participant (whose GUID
// prefix the request's writer carries).
bool requesterReaderMatched(DDS_DataWriter *writer, const DDS_GUID_t &requester) {
    // Only the first 12 bytes can agree: the requester's writer and its reply reader share the
    // participant's prefix but differ in the 4 bytes of the entity id. Any matched reader of that
    // participant therefore counts.
    return anyListed(
        [&](DDS_InstanceHandleSeq *h) {
            return DDS_DataWriter_get_matched_subscriptions(writer, h);
        },
        requester, 12);
}

// Whether the requester's writer is still there: a requester gone has no reader to wait for.
bool requesterPresent(DDS_DataReader *reader, const DDS_GUID_t &requester) {
    // Here the GUID is that of the very writer looked for, so all 16 bytes are compared.
    return anyListed(
        [&](DDS_InstanceHandleSeq *h) {
            return DDS_DataReader_get_matched_publications(reader, h);
        },
        requester, 16);
}

} // namespace

extern "C" {

DDS_Topic *DDS_RequestReply_create_request_topic(DDS_DomainParticipant *participant,
                                                 const char *topic_name,
                                                 const DDS_TypeCode *request_type) try {
    // request_type is the bare payload type; the topic carries its envelope. DDS_Requester_new and
    // DDS_Replier_new find a topic made here by its name.
    return createTopic(participant, topic_name, request_type, true);
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_Topic *DDS_RequestReply_create_reply_topic(DDS_DomainParticipant *participant,
                                               const char *topic_name,
                                               const DDS_TypeCode *reply_type) try {
    return createTopic(participant, topic_name, reply_type, false);
}
QEL_DDS_C_BOUNDARY(nullptr)

static bool validParams(const DDS_RequestReplyParams *p) {
    // These six have to be given. Publisher, subscriber and the two QoS may be NULL, and
    // Endpoints::open then uses its defaults.
    return p != nullptr && p->participant != nullptr && p->request_topic_name != nullptr &&
           p->reply_topic_name != nullptr && p->request_type != nullptr && p->reply_type != nullptr;
}

DDS_Requester *DDS_Requester_new(const struct DDS_RequestReplyParams *params) try {
    DDSLog_precondition(!validParams(params), return nullptr);
    auto *self = new (std::nothrow) DDS_Requester();
    if (self == nullptr)
        return nullptr;
    if (!self->endpoints.open(params, true))
        goto fail;
    // Must follow open(), which makes the writer, and come before the first drain, which compares
    // replies with this GUID.
    DDS_Entity_get_guid(DDS_DataWriter_as_entity(self->endpoints.writer), &self->guid);
    self->waitSet = DDS_WaitSet_new();
    self->condition = DDS_DataReader_create_readcondition(
        self->endpoints.reader, DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
    // The wait set and the condition are checked together before they are attached. Whatever
    // exists by then is undone by DDS_Requester_delete.
    if (self->waitSet == nullptr || self->condition == nullptr ||
        DDS_WaitSet_attach_condition(
            self->waitSet, DDS_ReadCondition_as_condition(self->condition)) != DDS_RETCODE_OK)
        goto fail;
    return self;
fail:
    DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "DDS_Requester");
    // Deletes a half-built requester: each step there tests its own pointer, so this works from
    // any point of failure above.
    DDS_Requester_delete(self);
    return nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_Requester_delete(DDS_Requester *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // The order matters: the condition leaves the wait set first, then the wait set goes, then the
    // condition, and only then the reader that the condition belongs to.
    if (self->waitSet != nullptr) {
        if (self->condition != nullptr)
            DDS_WaitSet_detach_condition(self->waitSet,
                                         DDS_ReadCondition_as_condition(self->condition));
        DDS_WaitSet_delete(self->waitSet);
    }
    if (self->condition != nullptr)
        DDS_DataReader_delete_readcondition(self->endpoints.reader, self->condition);
    self->endpoints.close();
    delete self;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_Requester_send_request(DDS_Requester *self, const DDS_DynamicData *request,
                                            DDS_SampleIdentity_t *identity) try {
    DDSLog_precondition(self == nullptr || request == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDS_SampleIdentity_t id;
    {
        // Only the number is drawn under the lock. Two threads may therefore write their requests
        // in another order than their numbers, which does no harm as replies are matched by
        // identity and not by order.
        std::lock_guard<std::mutex> guard(self->mutex);
        id.writer_guid = self->guid;
        id.sequence_number.high = 0;
        id.sequence_number.low = ++self->nextSequence;
    }
    // A failed write uses up its number all the same: if request 3 fails, the next one is 4.
    DDS_ReturnCode_t rc = self->endpoints.write(
        request, [&](DDS_DynamicData *header) { return putIdentity(header, "requestId", id); });
    // The caller gets the identity only after the write, and a reply may come sooner. It then
    // waits in the reader or in pending until it is asked for by this identity.
    if (rc == DDS_RETCODE_OK && identity != nullptr)
        *identity = id;
    return rc;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_Requester_wait_for_replies(DDS_Requester *self, DDS_Long min_count,
                                                const DDS_Duration_t *max_wait,
                                                const DDS_SampleIdentity_t *related_request) try {
    DDSLog_precondition(self == nullptr || max_wait == nullptr || related_request == nullptr,
                        return DDS_RETCODE_BAD_PARAMETER);
    using Clock = std::chrono::steady_clock;
    // The seconds alone decide. The deadline is computed in this case as well but not used.
    bool infinite = max_wait->sec == DDS_DURATION_INFINITE_SEC;
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(max_wait->sec) +
                                 std::chrono::nanoseconds(max_wait->nanosec);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(self->mutex);
            // Drained before the first wait, so replies already there are counted at once; a
            // max_wait of zero thus makes this a plain check.
            self->drain();
            // A min_count below 1 counts as 1. The replies stay in pending for take_reply to
            // fetch.
            if (self->countFor(*related_request) >= (min_count < 1 ? 1 : min_count))
                return DDS_RETCODE_OK;
        }
        DDS_Duration_t wait = {DDS_DURATION_INFINITE_SEC, DDS_DURATION_INFINITE_NSEC};
        if (!infinite) {
            // Taken anew on each round, since replies to other requests also end the wait and must
            // not extend the total time.
            auto left =
                std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return DDS_RETCODE_TIMEOUT;
            // Whole seconds and the rest: 1500000000 ns left gives 1 s and 500000000 ns.
            wait.sec = static_cast<DDS_Long>(left.count() / 1000000000);
            wait.nanosec = static_cast<DDS_UnsignedLong>(left.count() % 1000000000);
        }
        struct DDS_ConditionSeq active = DDS_SEQUENCE_INITIALIZER;
        DDS_ReturnCode_t rc = DDS_WaitSet_wait(self->waitSet, &active, &wait);
        DDS_ConditionSeq_finalize(&active);
        // A timeout of the wait set goes round once more, so a reply that came in at the last
        // moment is still drained and counted before TIMEOUT is returned.
        if (rc != DDS_RETCODE_OK && rc != DDS_RETCODE_TIMEOUT)
            return rc;
    }
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_Requester_take_reply(DDS_Requester *self, DDS_DynamicData *reply,
                                          const DDS_SampleIdentity_t *related_request) try {
    DDSLog_precondition(self == nullptr || reply == nullptr || related_request == nullptr,
                        return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::mutex> guard(self->mutex);
    // Fetches what has arrived since the last call, so this also works without wait_for_replies
    // before it. It does not wait: with no match it returns NO_DATA.
    self->drain();
    for (auto it = self->pending.begin(); it != self->pending.end(); ++it) {
        if (!sameIdentity(it->related, *related_request))
            continue;
        DDS_ReturnCode_t rc = DDS_DynamicData_copy(reply, it->payload.get());
        // The reply is removed even if the copy failed, so a later call goes on to the next reply
        // to the same request. Among several, the one that arrived first is given first.
        self->pending.erase(it);
        return rc;
    }
    return DDS_RETCODE_NO_DATA;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_DataWriter *DDS_Requester_get_request_datawriter(DDS_Requester *self) try {
    return self != nullptr ? self->endpoints.writer : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_DataReader *DDS_Requester_get_reply_datareader(DDS_Requester *self) try {
    // The reader stays the requester's and goes with it. A reply the caller takes from it directly
    // no longer reaches drain(), so take_reply cannot find it.
    return self != nullptr ? self->endpoints.reader : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_Replier *DDS_Replier_new(const struct DDS_RequestReplyParams *params) try {
    DDSLog_precondition(!validParams(params), return nullptr);
    auto *self = new (std::nothrow) DDS_Replier();
    if (self == nullptr)
        return nullptr;
    // A replier has no wait set of its own: take_request does not block, and a caller that wants
    // to wait can use the request reader.
    if (!self->endpoints.open(params, false)) {
        DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "DDS_Replier");
        DDS_Replier_delete(self);
        return nullptr;
    }
    return self;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_Replier_delete(DDS_Replier *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    self->endpoints.close();
    delete self;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_Replier_take_request(DDS_Replier *self, DDS_DynamicData *request,
                                          DDS_SampleIdentity_t *identity,
                                          struct DDS_SampleInfo *info) try {
    DDSLog_precondition(self == nullptr || request == nullptr || identity == nullptr,
                        return DDS_RETCODE_BAD_PARAMETER);
    // Takes one request at a time and passes over samples that cannot be handed out, until one can
    // or the reader has none left.
    for (;;) {
        struct DDS_SerializedSample *samples = nullptr;
        DDS_Long count = 0;
        struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
        // Taken in serialized form rather than as envelopes, so that a request whose payload does
        // not decode still gives decode() its bytes to read the identity from.
        DDS_ReturnCode_t rc = DDS_DataReader_read_or_take_serialized(
            self->endpoints.reader, &samples, &count, &infos, 1, DDS_ANY_SAMPLE_STATE,
            DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_TRUE);
        // The way out when nothing is left to take, with NO_DATA. The identity may have been
        // overwritten by a request passed over before, so it has a meaning only with RETCODE_OK.
        if (rc != DDS_RETCODE_OK)
            return rc;
        DDS_Replier::Taken taken = DDS_Replier::Taken::Nothing;
        const struct DDS_SampleInfo *sampleInfo =
            count > 0 ? DDS_SampleInfoSeq_get_reference(&infos, 0) : nullptr;
        // Only a sample with valid data and a full body is decoded; one that holds just a key has
        // no request in it.
        if (sampleInfo != nullptr && sampleInfo->valid_data && !samples[0].key_only &&
            samples[0].buffer != nullptr) {
            taken = self->decode(samples[0], request, identity);
            if (info != nullptr) {
                *info = *sampleInfo;
                // Tells the caller whether `request` was filled. It is false for an undecodable
                // request, whose identity may still serve to send an answer.
                info->valid_data =
                    taken == DDS_Replier::Taken::Request ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
            }
        }
        // Returned on each round, before the loop goes on or ends; the info was copied out above
        // because it belongs to the loan.
        DDS_DataReader_return_loan_serialized(self->endpoints.reader, samples, &infos);
        // An undecodable request is reported only to a caller that passed info, as valid_data is
        // the only sign of it. Without info it is skipped and the next one is taken.
        if (taken == DDS_Replier::Taken::Request ||
            (taken == DDS_Replier::Taken::Undecodable && info != nullptr))
            return DDS_RETCODE_OK;
    }
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_Replier_send_reply(DDS_Replier *self, const DDS_DynamicData *reply,
                                        const DDS_SampleIdentity_t *related_request) try {
    DDSLog_precondition(self == nullptr || reply == nullptr || related_request == nullptr,
                        return DDS_RETCODE_BAD_PARAMETER);
    const DDS_Duration_t wait = {kRequesterReaderWaitSec, 0};
    // The result is not looked at: the reply is written whether the reader matched, the time ran
    // out or the requester is gone. The caller's thread can be held here for up to
    // kRequesterReaderWaitSec.
    DDS_RequestReply_wait_for_requester_readerI(self->endpoints.writer, self->endpoints.reader,
                                                &related_request->writer_guid, &wait);
    // The request's identity goes back unchanged, which is what the requester compares in drain()
    // and take_reply.
    return self->endpoints.write(reply, [&](DDS_DynamicData *header) {
        return putIdentity(header, "relatedRequestId", *related_request);
    });
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_RequestReply_wait_for_requester_readerI(DDS_DataWriter *reply_writer,
                                                             DDS_DataReader *request_reader,
                                                             const DDS_GUID_t *requester,
                                                             const DDS_Duration_t *max_wait) try {
    DDSLog_precondition(reply_writer == nullptr || request_reader == nullptr ||
                            requester == nullptr || max_wait == nullptr,
                        return DDS_RETCODE_BAD_PARAMETER);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(max_wait->sec) +
                          std::chrono::nanoseconds(max_wait->nanosec);
    for (;;) {
        // Looked at before the deadline, so a reader that is already matched costs no wait and
        // even a max_wait of zero gets one check.
        if (requesterReaderMatched(reply_writer, *requester))
            return DDS_RETCODE_OK;
        // TIMEOUT stands for both cases, a requester whose writer is no longer matched and a wait
        // that ran out. The first ends the wait early, so replies to requesters that have left do
        // not each cost the full time.
        if (!requesterPresent(request_reader, *requester) ||
            std::chrono::steady_clock::now() >= deadline)
            return DDS_RETCODE_TIMEOUT;
        std::this_thread::sleep_for(kRequesterReaderPoll);
    }
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_DataReader *DDS_Replier_get_request_datareader(DDS_Replier *self) try {
    // The reader stays the replier's and goes with it. Requests taken from it directly are no
    // longer seen by take_request.
    return self != nullptr ? self->endpoints.reader : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_DataWriter *DDS_Replier_get_reply_datawriter(DDS_Replier *self) try {
    // A reply written through this writer directly gets neither the wait for the requester's
    // reader nor the filled header that send_reply provides.
    return self != nullptr ? self->endpoints.writer : nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

} // extern "C"
