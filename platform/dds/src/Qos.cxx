// QoS records: defaults, deep copy, release, equality, and the property helpers.
#include "dds/Qos.h"
#include "DdsLog.hpp"

#include <cstring>

#include "SequenceImpl.hpp"
#include "osapi/Heap.h"

namespace {

// How a property sequence makes, copies and releases its elements. An element owns both its
// strings. When init or copy fails it has already released what it got, so a failed element holds
// nothing.
struct PropertyTraits {
    static bool init(DDS_Property_t *e) {
        e->name = DDS_String_dup("");
        e->value = DDS_String_dup("");
        e->propagate = DDS_BOOLEAN_FALSE;
        // Either allocation may have failed alone; fini releases the one that succeeded.
        if (e->name == nullptr || e->value == nullptr) {
            fini(e);
            return false;
        }
        return true;
    }
    static bool copy(DDS_Property_t *dst, const DDS_Property_t *src) {
        // A null source string becomes an owned empty one, so a null in the copy can only mean
        // that memory ran out.
        dst->name = DDS_String_dup(src->name ? src->name : "");
        dst->value = DDS_String_dup(src->value ? src->value : "");
        dst->propagate = src->propagate;
        if (dst->name == nullptr || dst->value == nullptr) {
            fini(dst);
            return false;
        }
        return true;
    }
    static void fini(DDS_Property_t *e) {
        DDS_String_free(e->name);
        DDS_String_free(e->value);
        // Cleared so that a second fini does not free the same strings again.
        e->name = e->value = nullptr;
    }
};

} // namespace

QEL_DDS_SEQUENCE_DEFINE(DDS_PropertySeq, DDS_Property_t, PropertyTraits)

namespace {

// The same contract as PropertyTraits, but with a single string: if its allocation fails there is
// nothing else to release, so no fini is needed.
struct EndpointGroupTraits {
    static bool init(DDS_EndpointGroup_t *e) {
        e->role_name = DDS_String_dup("");
        e->quorum_count = 0;
        return e->role_name != nullptr;
    }
    static bool copy(DDS_EndpointGroup_t *dst, const DDS_EndpointGroup_t *src) {
        dst->role_name = DDS_String_dup(src->role_name ? src->role_name : "");
        dst->quorum_count = src->quorum_count;
        return dst->role_name != nullptr;
    }
    static void fini(DDS_EndpointGroup_t *e) {
        DDS_String_free(e->role_name);
        e->role_name = nullptr;
    }
};

} // namespace

QEL_DDS_SEQUENCE_DEFINE(DDS_EndpointGroupSeq, DDS_EndpointGroup_t, EndpointGroupTraits)

namespace {

// The owned (pointer-holding) members of the records, visited pairwise.
enum class Op { Reset, Copy, Free, Equal };

// Applies one operation, fixed when it is made, to each owned member that `members` hands it; the
// overload is picked by the member's type. `a` is the target and `b` the source. Reset and Free do
// not look at `b`, so their callers pass the same record twice.
struct MemberOp {
    Op op;
    // Goes from true to false and never back. For Copy false means out of memory, for Equal it
    // means a difference.
    bool ok = true;

    // Null equals only null: a null string and an empty one differ.
    bool strEq(const char *a, const char *b) {
        return (a == nullptr || b == nullptr) ? a == b : std::strcmp(a, b) == 0;
    }
    void operator()(char *&a, char *const &b) {
        switch (op) {
        case Op::Reset:
            a = nullptr;
            break;
        case Op::Copy:
            // A null source leaves `a` untouched, which is right only because qosCopy has reset
            // the target's members beforehand. Without that, `a` would still point at memory of
            // another record.
            if (b != nullptr && (a = DDS_String_dup(b)) == nullptr)
                ok = false;
            break;
        case Op::Free:
            DDS_String_free(a);
            a = nullptr;
            break;
        case Op::Equal:
            // After the first difference the remaining comparisons are skipped.
            ok = ok && strEq(a, b);
            break;
        }
    }
    // The string cases above, for sequences: each overload below passes in the functions of its
    // own sequence type.
    template <typename Seq, typename Init, typename Fin, typename Cp, typename Eq>
    void seq(Seq &a, const Seq &b, Init init, Fin fin, Cp cp, Eq eq) {
        switch (op) {
        case Op::Reset:
            // Padding too, so that records compare byte for byte outside their buffers.
            std::memset(static_cast<void *>(&a), 0, sizeof(a));
            init(&a);
            break;
        case Op::Copy:
            // A null result is how the sequence copy reports failure. It needs an initialized
            // target, which Reset provides.
            if (cp(&a, &b) == nullptr)
                ok = false;
            break;
        case Op::Free:
            fin(&a);
            break;
        case Op::Equal:
            ok = ok && eq(&a, &b);
            break;
        }
    }
    void operator()(DDS_OctetSeq &a, const DDS_OctetSeq &b) {
        seq(a, b, DDS_OctetSeq_initialize, DDS_OctetSeq_finalize, DDS_OctetSeq_copy,
            [](const DDS_OctetSeq *l, const DDS_OctetSeq *r) {
                // Length 0 is settled before memcmp, so the buffer of an empty sequence, which may
                // be null, is not passed to it.
                return l->_length == r->_length &&
                       (l->_length == 0 || std::memcmp(l->_contiguous_buffer, r->_contiguous_buffer,
                                                       static_cast<size_t>(l->_length)) == 0);
            });
    }
    void operator()(DDS_StringSeq &a, const DDS_StringSeq &b) {
        seq(a, b, DDS_StringSeq_initialize, DDS_StringSeq_finalize, DDS_StringSeq_copy,
            DDS_StringSeq_equals);
    }
    void operator()(DDS_DataRepresentationIdSeq &a, const DDS_DataRepresentationIdSeq &b) {
        seq(a, b, DDS_DataRepresentationIdSeq_initialize, DDS_DataRepresentationIdSeq_finalize,
            DDS_DataRepresentationIdSeq_copy, DDS_DataRepresentationIdSeq_equals);
    }
    void operator()(DDS_PropertySeq &a, const DDS_PropertySeq &b) {
        seq(a, b, DDS_PropertySeq_initialize, DDS_PropertySeq_finalize, DDS_PropertySeq_copy,
            [this](const DDS_PropertySeq *l, const DDS_PropertySeq *r) {
                // Elements are compared position by position: the same properties in another order
                // count as different.
                if (l->_length != r->_length)
                    return false;
                for (DDS_Long i = 0; i < l->_length; ++i) {
                    const DDS_Property_t &x = l->_contiguous_buffer[i],
                                         &y = r->_contiguous_buffer[i];
                    // The negations reduce `propagate` to true or false before comparing, so the
                    // values 1 and 2 count as equal.
                    if (!strEq(x.name, y.name) || !strEq(x.value, y.value) ||
                        !x.propagate != !y.propagate)
                        return false;
                }
                return true;
            });
    }
    void operator()(DDS_EndpointGroupSeq &a, const DDS_EndpointGroupSeq &b) {
        seq(a, b, DDS_EndpointGroupSeq_initialize, DDS_EndpointGroupSeq_finalize,
            DDS_EndpointGroupSeq_copy,
            [this](const DDS_EndpointGroupSeq *l, const DDS_EndpointGroupSeq *r) {
                if (l->_length != r->_length)
                    return false;
                for (DDS_Long i = 0; i < l->_length; ++i) {
                    const DDS_EndpointGroup_t &x = l->_contiguous_buffer[i],
                                              &y = r->_contiguous_buffer[i];
                    // Unlike a flag, the count has to match exactly.
                    if (!strEq(x.role_name, y.role_name) || x.quorum_count != y.quorum_count)
                        return false;
                }
                return true;
            });
    }
    // Two plain strings, each sent through the char pointer overload.
    void operator()(DDS_EntityNameQosPolicy &a, const DDS_EntityNameQosPolicy &b) {
        (*this)(a.name, b.name);
        (*this)(a.role_name, b.role_name);
    }
};

// The overloads of `members` name, for each record, the fields that own memory; reset, copy,
// release and comparison all rely on them. A string or sequence added to a record must be added
// here too. If it were left out, qosCopy would copy its bare pointer, two records would share one
// buffer, and qosEquals would compare addresses. `f` is taken by reference so that the caller can
// read its `ok` afterwards.
template <typename F>
void members(DDS_DomainParticipantQos &a, const DDS_DomainParticipantQos &b, F &f) {
    f(a.user_data.value, b.user_data.value);
    f(a.property.value, b.property.value);
    f(a.participant_name, b.participant_name);
}
template <typename F> void members(DDS_TopicQos &a, const DDS_TopicQos &b, F &f) {
    f(a.topic_data.value, b.topic_data.value);
    f(a.representation.value, b.representation.value);
}
// Only the names and the group data own memory; presentation and entity factory are plain values
// and travel with the bytes of the record.
template <typename F> void members(DDS_PublisherQos &a, const DDS_PublisherQos &b, F &f) {
    f(a.partition.name, b.partition.name);
    f(a.group_data.value, b.group_data.value);
    f(a.publisher_name, b.publisher_name);
}
template <typename F> void members(DDS_SubscriberQos &a, const DDS_SubscriberQos &b, F &f) {
    f(a.partition.name, b.partition.name);
    f(a.group_data.value, b.group_data.value);
    f(a.subscriber_name, b.subscriber_name);
}
// The flow controller name is easily missed: it is a lone string inside an otherwise plain policy.
template <typename F> void members(DDS_DataWriterQos &a, const DDS_DataWriterQos &b, F &f) {
    f(a.user_data.value, b.user_data.value);
    f(a.representation.value, b.representation.value);
    f(a.publish_mode.flow_controller_name, b.publish_mode.flow_controller_name);
    f(a.property.value, b.property.value);
    f(a.publication_name, b.publication_name);
    f(a.availability.required_matched_endpoint_groups, b.availability.required_matched_endpoint_groups);
}
template <typename F> void members(DDS_DataReaderQos &a, const DDS_DataReaderQos &b, F &f) {
    f(a.user_data.value, b.user_data.value);
    f(a.representation.value, b.representation.value);
    f(a.property.value, b.property.value);
    f(a.subscription_name, b.subscription_name);
}

// Puts the owned members in their empty state without releasing anything. It is for records whose
// pointers are not their own, such as a fresh byte copy of another record. On a record that owns
// its members it would leak them.
template <typename Q> void resetMembers(Q &q) {
    MemberOp op{Op::Reset};
    members(q, q, op);
}

// Releases the owned members only; plain values stay as they are. The record must have been
// initialized, or its pointers would be garbage.
template <typename Q> DDS_ReturnCode_t qosFinalize(Q *self) {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    MemberOp op{Op::Free};
    members(*self, *self, op);
    return DDS_RETCODE_OK;
}

// Builds the whole copy in `tmp` and touches the target only once that has succeeded, so on
// failure the target keeps its old value. The target must already be initialized, because its old
// members are released.
template <typename Q> DDS_ReturnCode_t qosCopy(Q *self, const Q *source) {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(source == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    if (self == source)
        return DDS_RETCODE_OK;
    Q tmp;
    // Brings over the plain values and, on the way, the source's pointers. resetMembers then drops
    // those from `tmp` without freeing them, as they still belong to the source.
    std::memcpy(static_cast<void *>(&tmp), source, sizeof(Q));
    resetMembers(tmp);
    MemberOp op{Op::Copy};
    // The visit goes on after a failure. Members that could not be copied stay reset or partly
    // filled, and qosFinalize below releases what was allocated.
    members(tmp, *source, op);
    if (!op.ok) {
        qosFinalize(&tmp);
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    qosFinalize(self);
    // Moves ownership: the target now holds the pointers made for `tmp`, so `tmp` must not be
    // finalized after this.
    std::memcpy(static_cast<void *>(self), &tmp, sizeof(Q));
    return DDS_RETCODE_OK;
}

// Compares in two steps: the plain values as bytes, then the owned members by content. The byte
// comparison includes padding, which is why `zero` clears it and qosCopy copies it; a record
// filled in some other way may differ there though its fields agree. Two nulls are equal, a null
// and a record are not.
template <typename Q> DDS_Boolean qosEquals(const Q *left, const Q *right) {
    if (left == nullptr || right == nullptr)
        return left == right;
    Q a, b;
    std::memcpy(static_cast<void *>(&a), left, sizeof(Q));
    std::memcpy(static_cast<void *>(&b), right, sizeof(Q));
    // With the owned members reset in both copies, memcmp sees no addresses. Two records that each
    // hold their own copy of one name would otherwise differ. Nothing is freed, as the pointers
    // still belong to `left` and `right`.
    resetMembers(a);
    resetMembers(b);
    if (std::memcmp(&a, &b, sizeof(Q)) != 0)
        return DDS_BOOLEAN_FALSE;
    MemberOp op{Op::Equal};
    // `members` takes its first record as writable; Equal only reads, so casting the const away
    // changes nothing.
    members(const_cast<Q &>(*left), *right, op);
    return op.ok;
}

const DDS_Duration_t kInfinite = DDS_DURATION_INFINITE;

// Splits into whole seconds and nanoseconds: 3000 gives 3 s and 0 ns, 100 gives 0 s and 100000000
// ns, 1500 gives 1 s and 500000000 ns. The argument must not be negative, since the remainder is
// cast to unsigned.
DDS_Duration_t ms(int millis) {
    return DDS_Duration_t{millis / 1000, static_cast<DDS_UnsignedLong>(millis % 1000) * 1000000u};
}

// Shared by topic, writer and reader, so a change here moves all three defaults together.
void durabilityDefault(DDS_DurabilityQosPolicy &p) {
    p.kind = DDS_VOLATILE_DURABILITY_QOS;
    p.direct_communication = DDS_BOOLEAN_TRUE;
    p.writer_depth = DDS_AUTO_WRITER_DEPTH;
}
// The history fields repeat the plain history default of the topic and writer: keep last, depth 1.
void durabilityServiceDefault(DDS_DurabilityServiceQosPolicy &p) {
    p.service_cleanup_delay = DDS_Duration_t DDS_DURATION_ZERO;
    p.history_kind = DDS_KEEP_LAST_HISTORY_QOS;
    p.history_depth = 1;
    p.max_samples = p.max_instances = p.max_samples_per_instance = DDS_LENGTH_UNLIMITED;
}
// Enough for full-speed forwarding of small samples in batches (fewer slows it down).
constexpr DDS_Long kDefaultReaderMaxSamples = 4096;

// Used for topic, writer and reader alike; the reader lowers `max_samples` afterwards, so that
// assignment has to follow this call.
void resourceLimitsDefault(DDS_ResourceLimitsQosPolicy &p) {
    p.max_samples = p.max_instances = p.max_samples_per_instance = DDS_LENGTH_UNLIMITED;
    p.initial_samples = 32;
    p.initial_instances = 32;
    p.instance_hash_buckets = 1;
}
void destinationOrderDefault(DDS_DestinationOrderQosPolicy &p) {
    p.kind = DDS_BY_RECEPTION_TIMESTAMP_DESTINATIONORDER_QOS;
    p.scope = DDS_INSTANCE_SCOPE_DESTINATIONORDER_QOS;
    p.source_timestamp_tolerance = ms(100);
}
void livelinessDefault(DDS_LivelinessQosPolicy &p) {
    p.kind = DDS_AUTOMATIC_LIVELINESS_QOS;
    p.lease_duration = kInfinite;
    p.assertions_per_lease_duration = 1;
}
// The kind is a parameter because the defaults differ: writers are reliable, topics and readers
// best effort. The other values are common to all.
void reliabilityDefault(DDS_ReliabilityQosPolicy &p, DDS_ReliabilityQosPolicyKind kind) {
    p.kind = kind;
    p.max_blocking_time = ms(100);
    p.acknowledgment_kind = DDS_PROTOCOL_ACKNOWLEDGMENT_MODE;
}

// The start of each initializer: clears every byte, padding included, so that qosEquals can
// compare records as bytes, then puts the sequences in their proper empty state. It frees nothing,
// so initializing a record that already holds values leaks them.
template <typename Q> DDS_ReturnCode_t zero(Q *self) {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::memset(static_cast<void *>(self), 0, sizeof(Q));
    resetMembers(*self);
    return DDS_RETCODE_OK;
}

} // namespace

extern "C" {

DDS_ReturnCode_t DDS_DomainParticipantQos_initialize(struct DDS_DomainParticipantQos *self) try {
    // `zero` fails only for a null record. Here and in the other initializers, what is not
    // assigned below stays zero, null or empty.
    if (zero(self) != DDS_RETCODE_OK)
        return DDS_RETCODE_BAD_PARAMETER;
    self->entity_factory.autoenable_created_entities = DDS_BOOLEAN_TRUE;
    auto &rl = self->resource_limits;
    rl.participant_property_string_max_length = 4096;
    rl.participant_property_list_max_length = 32;
    rl.type_code_max_serialized_length = 2048;
    rl.type_object_max_serialized_length = 8192;
    rl.contentfilter_property_max_length = 256;
    rl.remote_writer_allocation = 16;
    rl.max_objects_per_thread = 1024;
    rl.initial_objects_per_thread = 256;
    self->service.kind = DDS_NO_SERVICE_QOS;
    self->transport_builtin.mask = DDS_TRANSPORTBUILTIN_MASK_DEFAULT;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_TopicQos_initialize(struct DDS_TopicQos *self) try {
    if (zero(self) != DDS_RETCODE_OK)
        return DDS_RETCODE_BAD_PARAMETER;
    durabilityDefault(self->durability);
    durabilityServiceDefault(self->durability_service);
    self->deadline.period = kInfinite;
    livelinessDefault(self->liveliness);
    // Best effort here, whereas DDS_DataWriterQos_initialize chooses reliable: a writer's default
    // does not come from the topic's.
    reliabilityDefault(self->reliability, DDS_BEST_EFFORT_RELIABILITY_QOS);
    destinationOrderDefault(self->destination_order);
    self->history.kind = DDS_KEEP_LAST_HISTORY_QOS;
    self->history.depth = 1;
    resourceLimitsDefault(self->resource_limits);
    self->lifespan.duration = kInfinite;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_PublisherQos_initialize(struct DDS_PublisherQos *self) try {
    if (zero(self) != DDS_RETCODE_OK)
        return DDS_RETCODE_BAD_PARAMETER;
    // The only default that is not zero or empty. The partition list therefore starts empty, and
    // so do the group data and the names.
    self->entity_factory.autoenable_created_entities = DDS_BOOLEAN_TRUE;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_SubscriberQos_initialize(struct DDS_SubscriberQos *self) try {
    if (zero(self) != DDS_RETCODE_OK)
        return DDS_RETCODE_BAD_PARAMETER;
    self->entity_factory.autoenable_created_entities = DDS_BOOLEAN_TRUE;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataWriterQos_initialize(struct DDS_DataWriterQos *self) try {
    if (zero(self) != DDS_RETCODE_OK)
        return DDS_RETCODE_BAD_PARAMETER;
    durabilityDefault(self->durability);
    durabilityServiceDefault(self->durability_service);
    self->deadline.period = kInfinite;
    livelinessDefault(self->liveliness);
    // Reliable, unlike the topic and the reader. Under the DDS matching rules a reliable writer
    // also serves a best effort reader, so the two defaults work together.
    reliabilityDefault(self->reliability, DDS_RELIABLE_RELIABILITY_QOS);
    destinationOrderDefault(self->destination_order);
    self->history.kind = DDS_KEEP_LAST_HISTORY_QOS;
    self->history.depth = 1;
    resourceLimitsDefault(self->resource_limits);
    self->lifespan.duration = kInfinite;
    self->writer_data_lifecycle.autodispose_unregistered_instances = DDS_BOOLEAN_TRUE;
    self->writer_data_lifecycle.autopurge_disposed_instances_delay = kInfinite;
    self->availability.max_data_availability_waiting_time = kInfinite;
    self->availability.max_endpoint_availability_waiting_time = kInfinite;
    self->writer_resource_limits.max_remote_readers = DDS_LENGTH_UNLIMITED;
    auto &rw = self->protocol.rtps_reliable_writer;
    // The normal, fast and late joiner periods all start at 3 seconds, so by default heartbeats do
    // not speed up; a caller who wants that must shorten the fast one.
    rw.heartbeat_period = ms(3000);
    rw.fast_heartbeat_period = ms(3000);
    rw.late_joiner_heartbeat_period = ms(3000);
    rw.max_heartbeat_retries = 10;
    rw.heartbeats_per_max_samples = 8;
    // Together with the next line this gives a response delay between 0 and 200 ms.
    rw.min_nack_response_delay = ms(0);
    rw.max_nack_response_delay = ms(200);
    // Minimum and maximum are set alike, so the default window has no limit at either end.
    rw.min_send_window_size = DDS_LENGTH_UNLIMITED;
    rw.max_send_window_size = DDS_LENGTH_UNLIMITED;
    self->protocol.push_on_write = DDS_BOOLEAN_TRUE;
    // Of the three batch limits only the byte count is finite: with 1024 bytes and neither a
    // sample limit nor a flush delay, size alone bounds a batch by default.
    self->batch.max_data_bytes = 1024;
    self->batch.max_samples = DDS_LENGTH_UNLIMITED;
    self->batch.max_flush_delay = kInfinite;
    self->topic_query_dispatch.publication_period = ms(1000);
    self->topic_query_dispatch.samples_per_period = DDS_LENGTH_UNLIMITED;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_DataReaderQos_initialize(struct DDS_DataReaderQos *self) try {
    if (zero(self) != DDS_RETCODE_OK)
        return DDS_RETCODE_BAD_PARAMETER;
    durabilityDefault(self->durability);
    self->deadline.period = kInfinite;
    livelinessDefault(self->liveliness);
    // A reader asks for reliability explicitly; by default it accepts what either kind of writer
    // offers.
    reliabilityDefault(self->reliability, DDS_BEST_EFFORT_RELIABILITY_QOS);
    destinationOrderDefault(self->destination_order);
    self->history.kind = DDS_KEEP_LAST_HISTORY_QOS;
    self->history.depth = 1;
    resourceLimitsDefault(self->resource_limits);
    // A reader holds a bounded number of samples unless asked for more: a reliable writer that
    // outpaces the application is then slowed down by the protocol instead of filling memory.
    self->resource_limits.max_samples = kDefaultReaderMaxSamples;
    self->reader_data_lifecycle.autopurge_nowriter_samples_delay = kInfinite;
    self->reader_data_lifecycle.autopurge_disposed_samples_delay = kInfinite;
    self->type_consistency.kind = DDS_ALLOW_TYPE_COERCION;
    self->reader_resource_limits.max_remote_writers = DDS_LENGTH_UNLIMITED;
    self->reader_resource_limits.max_samples_per_read = 1024;
    self->reader_resource_limits.dynamically_allocate_fragmented_samples = DDS_BOOLEAN_TRUE;
    self->protocol.propagate_dispose_of_unregistered_instances = DDS_BOOLEAN_FALSE;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

#define QEL_DDS_QOS_COMMON(Qos)                                                                    \
    DDS_ReturnCode_t Qos##_copy(struct Qos *self, const struct Qos *source) try {                  \
        return qosCopy(self, source);                                                              \
    }                                                                                              \
    QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)                                               \
    DDS_ReturnCode_t Qos##_finalize(struct Qos *self) try { return qosFinalize(self); }            \
    QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)                                               \
    DDS_Boolean Qos##_equals(const struct Qos *left, const struct Qos *right) try {                \
        return qosEquals(left, right);                                                             \
    }                                                                                              \
    QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

QEL_DDS_QOS_COMMON(DDS_DomainParticipantQos)
QEL_DDS_QOS_COMMON(DDS_TopicQos)
QEL_DDS_QOS_COMMON(DDS_PublisherQos)
QEL_DDS_QOS_COMMON(DDS_SubscriberQos)
QEL_DDS_QOS_COMMON(DDS_DataWriterQos)
QEL_DDS_QOS_COMMON(DDS_DataReaderQos)

// The *_DEFAULT sentinels are only compared by address; their contents are never read.
const struct DDS_DomainParticipantQos DDS_PARTICIPANT_QOS_DEFAULT_VALUE = {};
// The zeroed contents are not the defaults: the history depth is 0 here, while
// DDS_TopicQos_initialize sets 1. A function that accepts a sentinel must therefore compare the
// pointer before it reads the record, as DDS_DomainParticipant_create_publisher does.
const struct DDS_TopicQos DDS_TOPIC_QOS_DEFAULT_VALUE = {};
const struct DDS_PublisherQos DDS_PUBLISHER_QOS_DEFAULT_VALUE = {};
const struct DDS_SubscriberQos DDS_SUBSCRIBER_QOS_DEFAULT_VALUE = {};
const struct DDS_DataWriterQos DDS_DATAWRITER_QOS_DEFAULT_VALUE = {};
const struct DDS_DataReaderQos DDS_DATAREADER_QOS_DEFAULT_VALUE = {};

DDS_Boolean DDS_PartitionQosPolicy_equals(const struct DDS_PartitionQosPolicy *left,
                                          const struct DDS_PartitionQosPolicy *right) try {
    // Two nulls are equal, one null is not. DDS_Publisher_set_qos uses the result to choose
    // between updating its Cyclone publisher in place and making a new one.
    if (left == nullptr || right == nullptr)
        return left == right;
    return DDS_StringSeq_equals(&left->name, &right->name);
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

DDS_Boolean
DDS_DataRepresentationQosPolicy_contains(const struct DDS_DataRepresentationQosPolicy *self,
                                         DDS_DataRepresentationId_t id) try {
    DDSLog_precondition(self == nullptr, return DDS_BOOLEAN_FALSE);
    // An empty list stands for the default, XCDR.
    if (self->value._length == 0)
        return id == DDS_XCDR_DATA_REPRESENTATION;
    // Once the list has entries only they count: a list that names another representation alone
    // does not contain XCDR.
    for (DDS_Long i = 0; i < self->value._length; ++i)
        if (self->value._contiguous_buffer[i] == id)
            return DDS_BOOLEAN_TRUE;
    return DDS_BOOLEAN_FALSE;
}
QEL_DDS_C_BOUNDARY(DDS_BOOLEAN_FALSE)

DDS_Property_t *
DDS_PropertyQosPolicyHelper_lookup_property(const struct DDS_PropertyQosPolicy *policy,
                                            const char *name) try {
    DDSLog_precondition(policy == nullptr, return nullptr);
    DDSLog_precondition(name == nullptr, return nullptr);
    // Returns the first exact match, case included, as a pointer into the sequence's own buffer.
    // It is good only until the sequence changes: adding may move the buffer, removing shifts
    // later elements down. Entries with a null name are passed over.
    for (DDS_Long i = 0; i < policy->value._length; ++i) {
        DDS_Property_t *p = &policy->value._contiguous_buffer[i];
        if (p->name != nullptr && std::strcmp(p->name, name) == 0)
            return p;
    }
    return nullptr;
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_PropertyQosPolicyHelper_add_property(struct DDS_PropertyQosPolicy *policy,
                                                          const char *name, const char *value,
                                                          DDS_Boolean propagate) try {
    DDSLog_precondition(policy == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(name == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(value == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // Keeps names unique within the policy. To replace a value, use
    // DDS_PropertyQosPolicyHelper_assert_property.
    if (DDS_PropertyQosPolicyHelper_lookup_property(policy, name) != nullptr)
        return DDS_RETCODE_PRECONDITION_NOT_MET;
    // Built outside the sequence, so a failed allocation leaves the policy as it was.
    DDS_Property_t entry;
    entry.name = DDS_String_dup(name);
    entry.value = DDS_String_dup(value);
    entry.propagate = propagate ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
    DDS_Long length = policy->value._length;
    if (entry.name == nullptr || entry.value == nullptr)
        goto out_of_memory;
    // Grows only when full, to 8 at first and then by doubling: a full sequence of 0 or 3 goes to
    // 8, one of 8 goes to 16. Adding many properties one by one thus seldom reallocates.
    if (length >= policy->value._maximum &&
        !DDS_PropertySeq_set_maximum(&policy->value, length < 4 ? 8 : length * 2))
        goto out_of_memory;
    // Append without the placeholder strings set_length would make.
    policy->value._contiguous_buffer[length] = entry;
    // Raised only once the slot is filled. From here the sequence owns the two strings, so they
    // must not be freed on this path.
    policy->value._length = length + 1;
    return DDS_RETCODE_OK;
// Reached with one or both strings missing, or with both present when the sequence could not grow.
// The sequence's length has not changed.
out_of_memory:
    DDS_String_free(entry.name);
    DDS_String_free(entry.value);
    return DDS_RETCODE_OUT_OF_RESOURCES;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_PropertyQosPolicyHelper_assert_property(struct DDS_PropertyQosPolicy *policy,
                                                             const char *name, const char *value,
                                                             DDS_Boolean propagate) try {
    DDSLog_precondition(policy == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(name == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(value == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDS_Property_t *p = DDS_PropertyQosPolicyHelper_lookup_property(policy, name);
    // No property of that name yet, so this becomes a plain add; the lookup has just ruled out the
    // duplicate that add would refuse.
    if (p == nullptr)
        return DDS_PropertyQosPolicyHelper_add_property(policy, name, value, propagate);
    // Duplicated before the old value is freed: if memory runs out the property keeps its value,
    // and `value` may even point at the string being replaced.
    char *copy = DDS_String_dup(value);
    if (copy == nullptr)
        return DDS_RETCODE_OUT_OF_RESOURCES;
    DDS_String_free(p->value);
    p->value = copy;
    p->propagate = propagate ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_PropertyQosPolicyHelper_remove_property(struct DDS_PropertyQosPolicy *policy,
                                                             const char *name) try {
    // The lookup returns null for a null argument as well as for a missing name; the result code
    // below tells the two apart.
    DDS_Property_t *p = DDS_PropertyQosPolicyHelper_lookup_property(policy, name);
    if (p == nullptr)
        return policy == nullptr || name == nullptr ? DDS_RETCODE_BAD_PARAMETER
                                                    : DDS_RETCODE_PRECONDITION_NOT_MET;
    // A buffer the sequence does not own belongs to someone else, so its elements are neither
    // freed nor moved.
    DDSLog_precondition(!policy->value._owned, return DDS_RETCODE_PRECONDITION_NOT_MET);
    PropertyTraits::fini(p);
    DDS_Property_t *end = policy->value._contiguous_buffer + policy->value._length;
    // Closes the gap by moving the later elements down as bytes, and their strings go with them.
    // With 5 properties and index 1 removed, 3 elements move; for the last one, none. The slot
    // past the new end still holds old pointers that now belong to its neighbour, so add_property
    // is right to overwrite it without freeing.
    std::memmove(static_cast<void *>(p), p + 1, sizeof(*p) * static_cast<size_t>(end - p - 1));
    --policy->value._length;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_Long DDS_PropertyQosPolicyHelper_get_number_of_properties(
    const struct DDS_PropertyQosPolicy *policy) try {
    // A null policy counts as having no properties and is not reported as an error.
    return policy != nullptr ? policy->value._length : 0;
}
QEL_DDS_C_BOUNDARY(0)

} // extern "C"
