// Built-in discovery readers: Cyclone's DCPSParticipant, DCPSPublication and DCPSSubscription
// samples turned into our records, with the endpoint's type resolved from its type information.
#include <cstring>
#include <memory>

#include "CycloneTypeLibrary.h"
#include "FilterInDiscovery.hpp"
#include "Impl.hpp"
#include "ListenerRelay.hpp"
#include "RawType.hpp"
#include "SequenceImpl.hpp"
#include "TypeGlue.hpp"
#include "dds/Builtin.h"
#include "osapi/Heap.h"
#include "xtypes/TypeCodeFactory.h"

using namespace qel::dds;

namespace {

// Packs the 16 GUID bytes into four 32-bit words, first byte highest, so the key is the same on
// hosts of either byte order: bytes 01 02 03 04 give 0x01020304. The bytes are widened to uint32_t
// before the shift because a byte of 0x80 or more shifted by 24 would not fit a signed int.
void keyFromGuid(const dds_guid_t &g, DDS_BuiltinTopicKey_t &key) {
    for (int i = 0; i < 4; ++i)
        key.value[i] =
            static_cast<DDS_Long>((uint32_t(g.v[4 * i]) << 24) | (uint32_t(g.v[4 * i + 1]) << 16) |
                                  (uint32_t(g.v[4 * i + 2]) << 8) | uint32_t(g.v[4 * i + 3]));
}

DDS_Duration_t durationFrom(dds_duration_t d) {
    return DDS_Duration_from_nanosecs(d);
}

// Copies one octet policy, picked by the getter passed in, into a sequence. The getter hands over
// an allocated copy, which is released on every path; value starts as null, so the release is
// harmless when the policy is absent. An absent or empty policy leaves out as it was.
void octetsFrom(const dds_qos_t *q, bool (*get)(const dds_qos_t *, void **, size_t *),
                DDS_OctetSeq &out) {
    void *value = nullptr;
    size_t size = 0;
    if (get(q, &value, &size) && value != nullptr && size > 0 &&
        DDS_OctetSeq_ensure_length(&out, static_cast<DDS_Long>(size), static_cast<DDS_Long>(size)))
        std::memcpy(out._contiguous_buffer, value, size);
    dds_free(value);
}

// Appends the announced properties to out and, on the way, picks the service kind out of its own
// property. That kind travels as decimal text, so it is parsed with atoi and text that is not a
// number gives kind 0.
void propertiesFrom(const dds_qos_t *q, DDS_PropertyQosPolicy &out, DDS_ServiceQosPolicy &service) {
    uint32_t n = 0;
    char **names = nullptr;
    if (!dds_qget_propnames(q, &n, &names))
        return;
    for (uint32_t i = 0; i < n; ++i) {
        char *value = nullptr;
        if (dds_qget_prop(q, names[i], &value)) {
            // What arrives in discovery was propagated.
            DDS_PropertyQosPolicyHelper_add_property(&out, names[i], value, DDS_BOOLEAN_TRUE);
            if (std::strcmp(names[i], DDS_SERVICE_KIND_PROPERTY_NAME) == 0)
                service.kind = static_cast<DDS_ServiceQosPolicyKind>(std::atoi(value));
        }
        // The getters allocate the value, the name and the array of names separately. The name is
        // released last in the round because the lookup, the copy and the comparison above still
        // read it.
        dds_free(value);
        dds_free(names[i]);
    }
    dds_free(names);
}

void entityNameFrom(const dds_qos_t *q, DDS_EntityNameQosPolicy &out) {
    char *name = nullptr;
    if (dds_qget_entity_name(q, &name) && name != nullptr)
        out.name = DDS_String_dup(name);
    dds_free(name);
    // The role has no policy of its own in Cyclone's QoS and travels as a property. It therefore
    // also shows up in the list that propertiesFrom builds.
    char *role = nullptr;
    if (dds_qget_prop(q, DDS_ROLE_NAME_PROPERTY_NAME, &role) && role != nullptr)
        out.role_name = DDS_String_dup(role);
    dds_free(role);
}

void partitionFrom(const dds_qos_t *q, DDS_PartitionQosPolicy &out) {
    uint32_t n = 0;
    char **ps = nullptr;
    if (!dds_qget_partition(q, &n, &ps))
        return;
    // Null and empty names are skipped, so {"", "A"} becomes the one partition "A" and {""}
    // becomes an empty list. The vector only borrows the strings of ps, so the sequence has to be
    // filled before they are freed below.
    std::vector<const char *> names;
    for (uint32_t i = 0; i < n; ++i)
        if (ps[i] != nullptr && ps[i][0] != '\0')
            names.push_back(ps[i]);
    DDS_StringSeq_from_array(&out.name, names.data(), static_cast<DDS_Long>(names.size()));
    for (uint32_t i = 0; i < n; ++i)
        dds_free(ps[i]);
    dds_free(ps);
}

void representationFrom(const dds_qos_t *q, DDS_DataRepresentationQosPolicy &out) {
    uint32_t n = 0;
    dds_data_representation_id_t *ids = nullptr;
    if (!dds_qget_data_representation(q, &n, &ids))
        return;
    // Anything other than XCDR2 is reported as XCDR, so the ids {XCDR1, XCDR2} keep their count
    // and order. If the sequence cannot grow to n entries it is not written at all, but the id
    // array is still freed.
    if (DDS_DataRepresentationIdSeq_ensure_length(&out.value, static_cast<DDS_Long>(n),
                                                  static_cast<DDS_Long>(n)))
        for (uint32_t i = 0; i < n; ++i)
            out.value._contiguous_buffer[i] = ids[i] == DDS_DATA_REPRESENTATION_XCDR2
                                                  ? DDS_XCDR2_DATA_REPRESENTATION
                                                  : DDS_XCDR_DATA_REPRESENTATION;
    dds_free(ids);
}

// The policies endpoints of both kinds announce.
template <typename T> void endpointQosFrom(const dds_qos_t *q, T &d) {
    // A getter that returns false leaves its field alone, so a policy missing from the QoS keeps
    // the default that the record's initialize function stored. The records must be initialized
    // before this runs.
    dds_durability_kind_t dk;
    // The kind is cast rather than mapped, which relies on both enumerations numbering their kinds
    // alike. The same holds for liveliness and the presentation scope below, while reliability,
    // ownership, destination order and history are translated by name.
    if (dds_qget_durability(q, &dk))
        d.durability.kind = static_cast<DDS_DurabilityQosPolicyKind>(dk);
    dds_duration_t t;
    if (dds_qget_deadline(q, &t))
        d.deadline.period = durationFrom(t);
    if (dds_qget_latency_budget(q, &t))
        d.latency_budget.duration = durationFrom(t);
    dds_liveliness_kind_t lk;
    // The variable t is reused by every getter that yields a duration, so it has to be consumed
    // inside the branch of the getter that filled it.
    if (dds_qget_liveliness(q, &lk, &t)) {
        d.liveliness.kind = static_cast<DDS_LivelinessQosPolicyKind>(lk);
        d.liveliness.lease_duration = durationFrom(t);
    }
    dds_reliability_kind_t rk;
    if (dds_qget_reliability(q, &rk, &t)) {
        d.reliability.kind = rk == DDS_RELIABILITY_RELIABLE ? DDS_RELIABLE_RELIABILITY_QOS
                                                            : DDS_BEST_EFFORT_RELIABILITY_QOS;
        d.reliability.max_blocking_time = durationFrom(t);
    }
    dds_ownership_kind_t ok;
    if (dds_qget_ownership(q, &ok))
        d.ownership.kind =
            ok == DDS_OWNERSHIP_EXCLUSIVE ? DDS_EXCLUSIVE_OWNERSHIP_QOS : DDS_SHARED_OWNERSHIP_QOS;
    dds_destination_order_kind_t dok;
    if (dds_qget_destination_order(q, &dok))
        d.destination_order.kind = dok == DDS_DESTINATIONORDER_BY_SOURCE_TIMESTAMP
                                       ? DDS_BY_SOURCE_TIMESTAMP_DESTINATIONORDER_QOS
                                       : DDS_BY_RECEPTION_TIMESTAMP_DESTINATIONORDER_QOS;
    dds_presentation_access_scope_kind_t pk;
    bool coherent = false, ordered = false;
    if (dds_qget_presentation(q, &pk, &coherent, &ordered)) {
        d.presentation.access_scope = static_cast<DDS_PresentationQosPolicyAccessScopeKind>(pk);
        d.presentation.coherent_access = coherent;
        d.presentation.ordered_access = ordered;
    }
    dds_history_kind_t hk;
    int32_t depth = 1;
    if (dds_qget_history(q, &hk, &depth)) {
        d.history.kind =
            hk == DDS_HISTORY_KEEP_ALL ? DDS_KEEP_ALL_HISTORY_QOS : DDS_KEEP_LAST_HISTORY_QOS;
        d.history.depth = depth;
    }
    int32_t ms, mi, mspi;
    if (dds_qget_resource_limits(q, &ms, &mi, &mspi)) {
        d.resource_limits.max_samples = ms;
        d.resource_limits.max_instances = mi;
        d.resource_limits.max_samples_per_instance = mspi;
    }
    partitionFrom(q, d.partition);
    octetsFrom(q, dds_qget_userdata, d.user_data.value);
    octetsFrom(q, dds_qget_topicdata, d.topic_data.value);
    octetsFrom(q, dds_qget_groupdata, d.group_data.value);
    representationFrom(q, d.representation);
    propertiesFrom(q, d.property, d.service);
}

// Frees type information in two steps: fini releases what the structure holds, dds_free the
// structure itself. It lets typeFrom keep the result in a unique_ptr and return early without
// leaking it.
struct LocalTypeInfoDelete {
    void operator()(dds_typeinfo_t *info) const {
        ddsi_typeinfo_fini(info);
        dds_free(info);
    }
};

// Resolves the endpoint's type and records how far that got: NOT_ANNOUNCED without type
// information, UNRESOLVED when a later step fails, RESOLVED once a type code was built. Failure is
// told through type_code_resolution alone, so the rest of the record stays usable.
template <typename T>
void typeFrom(DDS_DomainParticipantImpl *p, dds_builtintopic_endpoint_t *ep, T &d) {
    struct ddsi_domaingv *gv = participantGv(p);
    const dds_typeinfo_t *ti = nullptr;
    std::unique_ptr<dds_typeinfo_t, LocalTypeInfoDelete> local;
    // Type information found in the sample is borrowed from it, while the local lookup returns an
    // object that local owns. Since ti, and the type id taken from it, may point into local, local
    // has to live until the function ends.
    if ((dds_builtintopic_get_endpoint_type_info(ep, &ti) != 0 || ti == nullptr) && gv != nullptr) {
        // An endpoint of this process: its type is in the process, not in the sample.
        local.reset(qelCycloneLocalTypeInfo(gv, &ep->key));
        ti = local.get();
    }
    if (ti == nullptr) {
        d.type_code_resolution = DDS_TYPE_CODE_NOT_ANNOUNCED;
        return;
    }
    // Set before the steps that can fail, so that each early return below already reports the
    // right state.
    d.type_code_resolution = DDS_TYPE_CODE_UNRESOLVED;
    if (gv == nullptr)
        return;
    const ddsi_typeid_t *tid = ddsi_typeinfo_complete_typeid(ti);
    struct ddsi_type *type = nullptr;
    // Resolution over the network takes well under a millisecond on loopback. In a listener
    // Cyclone called (e.g. of a data reader) it is only asked for: the reply needs Cyclone's
    // threads. Built-in readers' own listeners run on the participant's relay thread and wait.
    dds_duration_t timeout = inCycloneListener() ? 0 : DDS_SECS(5);
    // The null test on tid must come first, as the wait would be handed the pointer. With a
    // timeout of 0 a type that is not known yet ends here and the record stays UNRESOLVED;
    // otherwise this can block the calling thread for up to five seconds.
    if (tid == nullptr ||
        ddsi_wait_for_type_resolved(gv, tid, timeout, &type, DDSI_TYPE_INCLUDE_DEPS,
                                    DDSI_TYPE_SEND_REQUEST) != 0 ||
        type == nullptr)
        return;
    unsigned char *info = nullptr, *map = nullptr;
    uint32_t infoSize = 0, mapSize = 0;
    // The type is serialized into two buffers, type information and type mapping, from which the
    // type code is rebuilt. The buffers start as null and are freed whether or not that worked.
    if (qelCycloneTypeObjects(gv, type, &info, &infoSize, &map, &mapSize) == 0) {
        d.type_code = glue::typeCodeFromTypeObjects(info, infoSize, map, mapSize);
        if (d.type_code != nullptr)
            d.type_code_resolution = DDS_TYPE_CODE_RESOLVED;
    }
    dds_free(info);
    dds_free(map);
    // Gives back the reference that the successful wait returned in type. It comes last because
    // the serialization above still reads the type.
    ddsi_type_unref(gv, type);
}

// Fills a publication record from Cyclone's endpoint. A sample without valid data, such as one
// that reports a writer gone, carries just its keys, so those are copied first and the rest is
// skipped. The signature matches subscriptionFrom apart from the record type, which lets
// matchedData take either as its fill function.
void publicationFrom(DDS_DomainParticipantImpl *p, dds_builtintopic_endpoint_t *in, bool valid,
                     DDS_PublicationBuiltinTopicData &out) {
    keyFromGuid(in->key, out.key);
    keyFromGuid(in->participant_key, out.participant_key);
    if (!valid)
        return;
    DDS_String_replace(&out.topic_name, in->topic_name ? in->topic_name : "");
    DDS_String_replace(&out.type_name, in->type_name ? in->type_name : "");
    if (in->qos != nullptr) {
        endpointQosFrom(in->qos, out);
        dds_duration_t t;
        if (dds_qget_lifespan(in->qos, &t))
            out.lifespan.duration = durationFrom(t);
        int32_t strength;
        if (dds_qget_ownership_strength(in->qos, &strength))
            out.ownership_strength.value = strength;
        // The four counts are written straight into the record through ds; the delay and the
        // history kind go through locals because they need converting first.
        DDS_DurabilityServiceQosPolicy &ds = out.durability_service;
        dds_history_kind_t hk;
        if (dds_qget_durability_service(in->qos, &t, &hk, &ds.history_depth, &ds.max_samples,
                                        &ds.max_instances, &ds.max_samples_per_instance)) {
            ds.service_cleanup_delay = durationFrom(t);
            ds.history_kind =
                hk == DDS_HISTORY_KEEP_ALL ? DDS_KEEP_ALL_HISTORY_QOS : DDS_KEEP_LAST_HISTORY_QOS;
        }
        entityNameFrom(in->qos, out.publication_name);
    }
    typeFrom(p, in, out);
}

// The subscription counterpart of publicationFrom, with the same rule that an invalid sample
// yields keys only. It adds what a reader alone announces: the time-based filter and the content
// filter.
void subscriptionFrom(DDS_DomainParticipantImpl *p, dds_builtintopic_endpoint_t *in, bool valid,
                      DDS_SubscriptionBuiltinTopicData &out) {
    keyFromGuid(in->key, out.key);
    keyFromGuid(in->participant_key, out.participant_key);
    if (!valid)
        return;
    DDS_String_replace(&out.topic_name, in->topic_name ? in->topic_name : "");
    DDS_String_replace(&out.type_name, in->type_name ? in->type_name : "");
    if (in->qos != nullptr) {
        endpointQosFrom(in->qos, out);
        dds_duration_t t;
        if (dds_qget_time_based_filter(in->qos, &t))
            out.time_based_filter.minimum_separation = durationFrom(t);
        entityNameFrom(in->qos, out.subscription_name);
        // The filter is looked for in the user data, so this has to follow endpointQosFrom, which
        // fills that data, and the assignment of the topic name above.
        takeAnnouncedFilter(out.user_data.value, out.topic_name, out.content_filter_property);
    }
    typeFrom(p, in, out);
}

bool ignored(DDS_DataReaderImpl *r, const dds_guid_t &g) {
    DDS_GUID_t guid;
    guidFromCyclone(g, guid);
    return DDS_DomainParticipant_is_endpoint_ignored(r->participant, &guid);
}

// Turns one Cyclone sample into a newly allocated record that the caller owns. The record's type
// follows from the reader's builtinKind and is lost in the void pointer, so it must be freed
// through builtinSamplesFree with that same kind. The GUID comes back in key for the ignore test
// and the instance handle.
void *convert(DDS_DataReaderImpl *r, void *sample, bool valid, dds_guid_t &key) {
    if (r->builtinKind == kBuiltinParticipant) {
        auto *in = static_cast<dds_builtintopic_participant_t *>(sample);
        key = in->key;
        auto *out = new DDS_ParticipantBuiltinTopicData;
        DDS_ParticipantBuiltinTopicData_initialize(out);
        keyFromGuid(in->key, out->key);
        // The domain is taken from the reader's own participant, not from the sample.
        out->domain_id = r->participant->domainId;
        if (valid && in->qos != nullptr) {
            octetsFrom(in->qos, dds_qget_userdata, out->user_data.value);
            propertiesFrom(in->qos, out->property, out->service);
            entityNameFrom(in->qos, out->participant_name);
            // A participant's lease travels as the duration of its liveliness policy. Without that
            // policy lease_duration stays zero, because the initialize function for participants
            // sets no defaults.
            dds_liveliness_kind_t lk;
            dds_duration_t lease;
            if (dds_qget_liveliness(in->qos, &lk, &lease))
                out->lease_duration = durationFrom(lease);
        }
        return out;
    }
    auto *in = static_cast<dds_builtintopic_endpoint_t *>(sample);
    key = in->key;
    if (r->builtinKind == kBuiltinPublication) {
        auto *out = new DDS_PublicationBuiltinTopicData;
        DDS_PublicationBuiltinTopicData_initialize(out);
        publicationFrom(r->participant, in, valid, *out);
        return out;
    }
    auto *out = new DDS_SubscriptionBuiltinTopicData;
    DDS_SubscriptionBuiltinTopicData_initialize(out);
    subscriptionFrom(r->participant, in, valid, *out);
    return out;
}

// Releases records of one type: fin frees what a record holds, delete the record itself. The cast
// back to T is essential, since deleting through a void pointer is undefined. The vector ends up
// empty, so a second call does nothing.
template <typename T, typename Fin> void freeAll(std::vector<void *> &v, Fin fin) {
    for (void *p : v) {
        fin(static_cast<T *>(p));
        delete static_cast<T *>(p);
    }
    v.clear();
}

} // namespace

namespace qel::dds {

dds_listener_t *readerListenerCreate(DDS_DataReaderImpl *r);

// Finds Cyclone's domain state for a participant, which is reachable through a registered sertype.
// The first call creates a small probe topic for that purpose and caches its sertype; later calls
// only read the pointer from it. The lock keeps two threads from creating the probe twice. On
// failure it returns null and leaves gvSertype null, so the next call tries again.
struct ddsi_domaingv *participantGv(DDS_DomainParticipantImpl *p) {
    std::lock_guard<std::mutex> lock(p->gvMutex);
    if (p->gvSertype == nullptr) {
        DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
        DDS_TypeCodeFactory *f = DDS_TypeCodeFactory_get_instance();
        DDS_TypeCode *tc = DDS_TypeCodeFactory_create_struct_tc(
            f, "qel::internal::Probe", DDS_FINAL_EXTENSIBILITY, nullptr, &ex);
        if (tc == nullptr)
            return nullptr;
        DDS_TypeCode_add_member(tc, "value", DDS_TYPECODE_MEMBER_ID_INVALID, &DDS_g_tc_long,
                                DDS_TYPECODE_NONKEY_MEMBER, &ex);
        RawSertype *st = rawSertypeNew("qel::internal::Probe", tc);
        // The type code is needed only to build the sertype, so it is deleted before the result is
        // tested and the failure path need not repeat it.
        DDS_TypeCodeFactory_delete_tc(f, tc, &ex);
        if (st == nullptr)
            return nullptr;
        ddsi_sertype *sertype = &st->c;
        // Cyclone takes over the sertype on success and may swap the pointer for an equal one it
        // already has. That is why the cache below stores sertype and not &st->c. On failure
        // ownership stays here, so it is freed.
        p->gvTopic = dds_create_topic_sertype(p->handle, "qel_internal_probe", &sertype, nullptr,
                                              nullptr, nullptr);
        if (p->gvTopic < 0) {
            ddsi_sertype_free(&st->c);
            p->gvTopic = 0;
            return nullptr;
        }
        p->gvSertype = sertype;
    }
    return static_cast<struct ddsi_domaingv *>(ddsrt_atomic_ldvoidp(&p->gvSertype->gv));
}

// Maps one of the three built-in topic names to our kind and Cyclone's topic, then creates a
// reader on it. Any other name gives null before anything is allocated, as does a relay that
// cannot be started.
DDS_DataReaderImpl *builtinReaderCreate(DDS_SubscriberImpl *s, const char *topicName) {
    int kind = 0;
    dds_entity_t topic = 0;
    if (std::strcmp(topicName, DDS_PARTICIPANT_TOPIC_NAME) == 0) {
        kind = kBuiltinParticipant;
        topic = DDS_BUILTIN_TOPIC_DCPSPARTICIPANT;
    } else if (std::strcmp(topicName, DDS_PUBLICATION_TOPIC_NAME) == 0) {
        kind = kBuiltinPublication;
        topic = DDS_BUILTIN_TOPIC_DCPSPUBLICATION;
    } else if (std::strcmp(topicName, DDS_SUBSCRIPTION_TOPIC_NAME) == 0) {
        kind = kBuiltinSubscription;
        topic = DDS_BUILTIN_TOPIC_DCPSSUBSCRIPTION;
    } else {
        return nullptr;
    }
    DDS_DomainParticipantImpl *p = s->participant;
    // The relay is started with the participant's first built-in reader and shared by later ones.
    // It has to exist before the Cyclone reader does, since data may arrive as soon as that is
    // created.
    if (p->relay == nullptr && (p->relay = listenerRelayStart()) == nullptr)
        return nullptr;
    auto *r = new (std::nothrow) DDS_DataReaderImpl();
    if (r == nullptr)
        return nullptr;
    r->participant = s->participant;
    r->subscriber = s;
    r->builtinKind = kind;
    DDS_DataReaderQos_initialize(&r->qos);
    // These values describe the reader to those who ask for its QoS. They do not configure
    // Cyclone, which is given a null QoS below.
    r->qos.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    r->qos.durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
    dds_listener_t *cl = readerListenerCreate(r);
    r->handle = dds_create_reader(s->participant->handle, topic, nullptr, cl);
    // Cyclone copies the listener into the reader, so this one can go at once, whether or not the
    // creation succeeded.
    dds_delete_listener(cl);
    if (r->handle < 0) {
        DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "built-in DataReader");
        DDS_DataReaderQos_finalize(&r->qos);
        delete r;
        return nullptr;
    }
    // The reader joins the subscriber's list only once its handle is valid, so the failure path
    // above has nothing to take out again.
    s->readers.push_back(r);
    return r;
}

// Reads or takes up to max samples and returns them as a loan of converted records. On success
// *out owns the records; on any other return code *out is not touched.
DDS_ReturnCode_t builtinRead(DDS_DataReaderImpl *r, dds_entity_t from, uint32_t mask, int32_t max,
                             bool take, QelReaderLoan **out) {
    // A negative max means no limit of the caller's, but a call still handles at most 256 samples:
    // -1 and 1000 both become 256. A caller that wants more has to call again.
    if (max < 0 || max > 256)
        max = 256;
    if (max == 0)
        return DDS_RETCODE_NO_DATA;
    // Null entries ask Cyclone to lend its own samples instead of copying into buffers of ours.
    // That loan is returned further down, after the last sample has been converted.
    std::vector<void *> buf(static_cast<size_t>(max), nullptr);
    std::vector<dds_sample_info_t> si(static_cast<size_t>(max));
    auto umax = static_cast<uint32_t>(max);
    dds_return_t n = take ? dds_take_mask(from, buf.data(), si.data(), umax, umax, mask)
                          : dds_read_mask(from, buf.data(), si.data(), umax, umax, mask);
    if (n < 0)
        return fromCyclone(n);
    auto *loan = new QelReaderLoan();
    loan->builtinKind = r->builtinKind;
    // The whole batch gets one reception time, the moment of this call, while the source timestamp
    // is taken from each sample.
    DDS_Time_t now = DDS_Time_from_nanosecs(dds_time());
    for (dds_return_t i = 0; i < n; ++i) {
        const dds_sample_info_t &s = si[static_cast<size_t>(i)];
        dds_guid_t key{};
        void *record = convert(r, buf[static_cast<size_t>(i)], s.valid_data, key);
        // Wrapped in a vector so that a dropped record can be freed by builtinSamplesFree, which
        // knows the type behind the pointer.
        std::vector<void *> one{record};
        const auto *endpoint =
            r->builtinKind != kBuiltinParticipant
                ? static_cast<dds_builtintopic_endpoint_t *>(buf[static_cast<size_t>(i)])
                : nullptr;
        // The identity records' endpoints are this layer's own, not the application's.
        bool drop =
            ignored(r, key) ||
            (endpoint != nullptr && (ignored(r, endpoint->participant_key) ||
                                     (endpoint->topic_name != nullptr &&
                                      std::strcmp(endpoint->topic_name, kIdentityTopicName) == 0)));
        // A dropped sample is skipped only in our loan. Cyclone still counts it as read or taken,
        // and its buffer goes back with the others below.
        if (drop) {
            builtinSamplesFree(r->builtinKind, one);
            continue;
        }
        DDS_SampleInfo info;
        DDS_SampleInfo_initialize(&info);
        // Cyclone's states are translated by name. An instance state that is neither alive nor
        // disposed is reported as having no writers.
        info.sample_state =
            s.sample_state == DDS_SST_READ ? DDS_READ_SAMPLE_STATE : DDS_NOT_READ_SAMPLE_STATE;
        info.view_state = s.view_state == DDS_VST_NEW ? DDS_NEW_VIEW_STATE : DDS_NOT_NEW_VIEW_STATE;
        info.instance_state = s.instance_state == DDS_IST_ALIVE ? DDS_ALIVE_INSTANCE_STATE
                              : s.instance_state == DDS_IST_NOT_ALIVE_DISPOSED
                                  ? DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE
                                  : DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE;
        info.valid_data = s.valid_data;
        info.source_timestamp = timeFromCyclone(s.source_timestamp);
        info.reception_timestamp = now;
        DDS_GUID_t g;
        guidFromCyclone(key, g);
        // The instance handle is derived from the endpoint's GUID, not from Cyclone's own handle.
        // That is what allows matchedData to find an endpoint by comparing the handle with its
        // key.
        handleFromGuid(g, info.instance_handle);
        loan->dynamic.push_back(record);
        loan->infos.push_back(info);
    }
    // The records hold their own copies by now, and endpoint and the keys are no longer used, so
    // Cyclone may have its samples back. This is skipped when n is 0, as nothing was lent.
    if (n > 0)
        dds_return_loan(from, buf.data(), n);
    // Tested on the kept records rather than on n: if three samples arrive and all three are
    // ignored, the caller gets NO_DATA and no empty loan.
    if (loan->dynamic.empty()) {
        delete loan;
        return DDS_RETCODE_NO_DATA;
    }
    // The addresses are collected only after infos has stopped growing, since a push_back could
    // move the elements and leave earlier pointers dangling.
    for (auto &info : loan->infos)
        loan->infoPtrs.push_back(&info);
    *out = loan;
    return DDS_RETCODE_OK;
}

// Frees records made by convert. The kind must be that of the reader they came from, because it
// alone selects the type to finalize and delete; anything other than participant or publication is
// treated as a subscription.
void builtinSamplesFree(int kind, std::vector<void *> &samples) {
    if (kind == kBuiltinParticipant)
        freeAll<DDS_ParticipantBuiltinTopicData>(samples, DDS_ParticipantBuiltinTopicData_finalize);
    else if (kind == kBuiltinPublication)
        freeAll<DDS_PublicationBuiltinTopicData>(samples, DDS_PublicationBuiltinTopicData_finalize);
    else
        freeAll<DDS_SubscriptionBuiltinTopicData>(samples,
                                                  DDS_SubscriptionBuiltinTopicData_finalize);
}

} // namespace qel::dds

namespace {

// Makes a record all zero, which stands for null strings and empty sequences. Nothing is freed, so
// a record that already owns memory has to be finalized first.
template <typename T> DDS_ReturnCode_t zeroRecord(T *self) {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::memset(static_cast<void *>(self), 0, sizeof(T));
    return DDS_RETCODE_OK;
}

// The pointers are cleared after the strings are freed, so finalizing the same name twice does no
// harm.
void nameFinalize(DDS_EntityNameQosPolicy &n) {
    DDS_String_free(n.name);
    DDS_String_free(n.role_name);
    n.name = n.role_name = nullptr;
}

// Gives an endpoint record the defaults a reader QoS has, for both kinds of endpoint, so that
// policies nobody announced still read sensibly. It expects a zeroed record. The policies are
// copied by plain assignment and defaults is finalized afterwards, so a policy that owns memory
// must not be added here this way.
template <typename T> void endpointInitialize(T *self) {
    DDS_DataReaderQos defaults;
    DDS_DataReaderQos_initialize(&defaults);
    self->durability = defaults.durability;
    self->deadline = defaults.deadline;
    self->latency_budget = defaults.latency_budget;
    self->liveliness = defaults.liveliness;
    self->reliability = defaults.reliability;
    self->ownership = defaults.ownership;
    self->destination_order = defaults.destination_order;
    self->history = defaults.history;
    self->resource_limits = defaults.resource_limits;
    self->virtual_guid = DDS_GUID_UNKNOWN;
    DDS_DataReaderQos_finalize(&defaults);
    // Empty strings instead of null, so a record that carries only its keys still has names that
    // can be read.
    self->topic_name = DDS_String_dup("");
    self->type_name = DDS_String_dup("");
    self->type_code_resolution = DDS_TYPE_CODE_NOT_ANNOUNCED;
}

// Frees what records of both endpoint kinds own. The entity name is left to the callers, because
// its field is called differently in publications and subscriptions. The pointers are cleared at
// the end so that a repeated call finds nothing to free.
template <typename T> void endpointFinalize(T *self) {
    DDS_String_free(self->topic_name);
    DDS_String_free(self->type_name);
    DDS_OctetSeq_finalize(&self->user_data.value);
    DDS_OctetSeq_finalize(&self->topic_data.value);
    DDS_OctetSeq_finalize(&self->group_data.value);
    DDS_StringSeq_finalize(&self->partition.name);
    DDS_DataRepresentationIdSeq_finalize(&self->representation.value);
    // The type code was built by glue::typeCodeFromTypeObjects, so it goes back through glue as
    // well.
    glue::deleteType(self->type_code);
    DDS_TypeObject_delete(self->type);
    DDS_PropertySeq_finalize(&self->property.value);
    DDS_LocatorSeq_finalize(&self->unicast_locators);
    self->topic_name = self->type_name = nullptr;
    self->type_code = nullptr;
    self->type = nullptr;
}

} // namespace

namespace {

// The matched endpoint whose GUID the handle carries; BAD_PARAMETER when it is not matched.
template <typename Data, typename Fill>
DDS_ReturnCode_t
matchedData(DDS_EntityImpl *self, Data *data, const DDS_InstanceHandle_t *handle,
            dds_return_t (*list)(dds_entity_t, dds_instance_handle_t *, size_t),
            dds_builtintopic_endpoint_t *(*get)(dds_entity_t, dds_instance_handle_t), Fill fill) {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(data == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(handle == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(!handle->isValid, return DDS_RETCODE_BAD_PARAMETER);
    // The first call passes no buffer and only asks for the number of matches, which sizes the
    // list for the second.
    dds_return_t n = list(self->handle, nullptr, 0);
    if (n < 0)
        return fromCyclone(n);
    // The extra slot leaves room for a match that appears between the two calls, and keeps the
    // buffer non-empty when the count was 0.
    std::vector<dds_instance_handle_t> ihs(static_cast<size_t>(n) + 1);
    n = list(self->handle, ihs.data(), ihs.size());
    // The second call returns the number of matches, which can exceed the buffer. With 2 matches
    // counted first the buffer holds 3; if 5 exist by then, the size test stops the loop after
    // those 3.
    for (dds_return_t i = 0; i < n && static_cast<size_t>(i) < ihs.size(); ++i) {
        dds_builtintopic_endpoint_t *ep = get(self->handle, ihs[static_cast<size_t>(i)]);
        // An endpoint can disappear after it was listed; it is passed over and the search goes on.
        if (ep == nullptr)
            continue;
        // The result is kept in a variable because the endpoint must be freed before returning,
        // match or not, and the key can no longer be read after that. The fill runs before the
        // free for the same reason.
        bool same = std::memcmp(ep->key.v, handle->keyHash.value, 16) == 0;
        if (same)
            fill(self->participant, ep, true, *data);
        dds_builtintopic_free_endpoint(ep);
        if (same)
            return DDS_RETCODE_OK;
    }
    return DDS_RETCODE_BAD_PARAMETER;
}

} // namespace

extern "C" {

const char *DDS_ParticipantBuiltinTopicDataTypeSupport_get_type_name(void) try {
    return "DDS_ParticipantBuiltinTopicData";
}
// A function try block needs a handler after its body, and this macro supplies it; the argument
// has the function's return type. Each function here that opens with try must keep its macro line.
QEL_DDS_C_BOUNDARY(nullptr)

const char *DDS_PublicationBuiltinTopicDataTypeSupport_get_type_name(void) try {
    return "DDS_PublicationBuiltinTopicData";
}
QEL_DDS_C_BOUNDARY(nullptr)

const char *DDS_SubscriptionBuiltinTopicDataTypeSupport_get_type_name(void) try {
    return "DDS_SubscriptionBuiltinTopicData";
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t
DDS_ContentFilterProperty_t_initialize(struct DDS_ContentFilterProperty_t *self) try {
    return zeroRecord(self);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_ContentFilterProperty_t_finalize(struct DDS_ContentFilterProperty_t *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDS_String_free(self->content_filter_topic_name);
    DDS_String_free(self->related_topic_name);
    DDS_String_free(self->filter_class_name);
    DDS_String_free(self->filter_expression);
    DDS_StringSeq_finalize(&self->expression_parameters);
    // Clearing the structure leaves it as after initialize, so it can be reused or finalized
    // again.
    return zeroRecord(self);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_ContentFilterProperty_t_copy(struct DDS_ContentFilterProperty_t *self,
                                 const struct DDS_ContentFilterProperty_t *source) try {
    // The copy is built in tmp and moved into self only when complete, so running out of memory
    // leaves self with its old content.
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(source == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // Without this test the finalize below would free the strings of source too and wipe the
    // structure.
    if (self == source)
        return DDS_RETCODE_OK;
    DDS_ContentFilterProperty_t tmp;
    zeroRecord(&tmp);
    auto dup = [](const char *s) { return s != nullptr ? DDS_String_dup(s) : nullptr; };
    tmp.content_filter_topic_name = dup(source->content_filter_topic_name);
    tmp.related_topic_name = dup(source->related_topic_name);
    tmp.filter_class_name = dup(source->filter_class_name);
    tmp.filter_expression = dup(source->filter_expression);
    // A null duplicate means failure only where the source had a string, since dup passes null
    // through. Because tmp began as zeros, finalizing it half filled frees just what was copied so
    // far.
    if ((source->content_filter_topic_name && !tmp.content_filter_topic_name) ||
        (source->related_topic_name && !tmp.related_topic_name) ||
        (source->filter_class_name && !tmp.filter_class_name) ||
        (source->filter_expression && !tmp.filter_expression) ||
        DDS_StringSeq_copy(&tmp.expression_parameters, &source->expression_parameters) == nullptr) {
        DDS_ContentFilterProperty_t_finalize(&tmp);
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    // The old content of self is freed first, then the plain assignment hands it the memory of
    // tmp. For that reason tmp must not be finalized on this path.
    DDS_ContentFilterProperty_t_finalize(self);
    *self = tmp;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_ParticipantBuiltinTopicData_initialize(struct DDS_ParticipantBuiltinTopicData *self) try {
    return zeroRecord(self);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_ParticipantBuiltinTopicData_finalize(struct DDS_ParticipantBuiltinTopicData *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDS_OctetSeq_finalize(&self->user_data.value);
    DDS_PropertySeq_finalize(&self->property.value);
    nameFinalize(self->participant_name);
    DDS_LocatorSeq_finalize(&self->metatraffic_unicast_locators);
    DDS_LocatorSeq_finalize(&self->metatraffic_multicast_locators);
    DDS_LocatorSeq_finalize(&self->default_unicast_locators);
    DDS_StringSeq_finalize(&self->partition.name);
    DDS_TransportInfoSeq_finalize(&self->transport_info);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_PublicationBuiltinTopicData_initialize(struct DDS_PublicationBuiltinTopicData *self) try {
    // Zeroing comes first because endpointInitialize writes through self without testing it and
    // would lose its defaults if the record were cleared afterwards.
    if (zeroRecord(self) != DDS_RETCODE_OK)
        return DDS_RETCODE_BAD_PARAMETER;
    endpointInitialize(self);
    // The shared defaults come from a reader QoS, which has no lifespan. Left at zero it would
    // read as samples that expire at once, so it is set to infinite here.
    self->lifespan.duration = DDS_Duration_t DDS_DURATION_INFINITE;
    // Durability service is a writer's policy, so its defaults are taken from a writer QoS.
    DDS_DataWriterQos defaults;
    DDS_DataWriterQos_initialize(&defaults);
    self->durability_service = defaults.durability_service;
    DDS_DataWriterQos_finalize(&defaults);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_PublicationBuiltinTopicData_finalize(struct DDS_PublicationBuiltinTopicData *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    endpointFinalize(self);
    nameFinalize(self->publication_name);
    DDS_LocatorFilterQosPolicy_finalize(&self->locator_filter);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_SubscriptionBuiltinTopicData_initialize(struct DDS_SubscriptionBuiltinTopicData *self) try {
    if (zeroRecord(self) != DDS_RETCODE_OK)
        return DDS_RETCODE_BAD_PARAMETER;
    endpointInitialize(self);
    DDS_DataReaderQos defaults;
    DDS_DataReaderQos_initialize(&defaults);
    // Type consistency belongs to readers alone, so it is set here and not in endpointInitialize,
    // which serves publications too.
    self->type_consistency = defaults.type_consistency;
    DDS_DataReaderQos_finalize(&defaults);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_SubscriptionBuiltinTopicData_finalize(struct DDS_SubscriptionBuiltinTopicData *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    endpointFinalize(self);
    nameFinalize(self->subscription_name);
    DDS_ContentFilterProperty_t_finalize(&self->content_filter_property);
    DDS_LocatorSeq_finalize(&self->multicast_locators);
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_Subscriber *DDS_DomainParticipant_get_builtin_subscriber(DDS_DomainParticipant *self) try {
    DDSLog_precondition(self == nullptr, return nullptr);
    std::lock_guard<std::recursive_mutex> lock(self->mutex);
    // Created on the first request and handed out again on later ones, with the participant
    // keeping the pointer. The lock stops two threads from each creating one. No Cyclone entity is
    // made for it: builtinReaderCreate creates the readers directly on the participant's handle.
    if (self->builtinSubscriber == nullptr) {
        auto *s = new (std::nothrow) DDS_SubscriberImpl();
        if (s == nullptr)
            return nullptr;
        s->participant = self;
        s->builtin = true;
        DDS_SubscriberQos_initialize(&s->qos);
        DDS_DataReaderQos_initialize(&s->defaultReaderQos);
        self->builtinSubscriber = s;
    }
    return self->builtinSubscriber;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t
DDS_DataWriter_get_matched_subscription_data(DDS_DataWriter *self,
                                             struct DDS_SubscriptionBuiltinTopicData *data,
                                             const DDS_InstanceHandle_t *handle) try {
    // The two Cyclone functions and the fill function must all belong to the same side: a writer's
    // matches are subscriptions, a reader's are publications.
    return matchedData(self, data, handle, dds_get_matched_subscriptions,
                       dds_get_matched_subscription_data, subscriptionFrom);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_DataReader_get_matched_publication_data(DDS_DataReader *self,
                                            struct DDS_PublicationBuiltinTopicData *data,
                                            const DDS_InstanceHandle_t *handle) try {
    return matchedData(self, data, handle, dds_get_matched_publications,
                       dds_get_matched_publication_data, publicationFrom);
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

} // extern "C"
