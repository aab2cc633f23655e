// Our QoS records and codes to and from Cyclone's.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Impl.hpp"

namespace qel::dds {

DDS_QosPolicyId_t policyFromCyclone(uint32_t id) {
    // Cyclone's numbers from 23 on (our names for its policies hide its own here): property,
    // type consistency enforcement, data representation.
    switch (id) {
    case 23:
        return DDS_INVALID_QOS_POLICY_ID; // no policy of ours
    case 24:
        return DDS_TYPE_CONSISTENCY_ENFORCEMENT_QOS_POLICY_ID;
    case 25:
        return DDS_DATA_REPRESENTATION_QOS_POLICY_ID;
    default:
        return static_cast<DDS_QosPolicyId_t>(id);
    }
}

DDS_ReturnCode_t fromCyclone(dds_return_t rc) {
    if (rc >= 0)
        return DDS_RETCODE_OK;
    if (rc >= -12)
        return -rc;
    return DDS_RETCODE_ERROR;
}

dds_duration_t toCyclone(const DDS_Duration_t &d) {
    if (DDS_Duration_is_infinite(&d) || d.sec >= 0x7fffffff)
        return DDS_INFINITY;
    if (d.sec < 0)
        return 0;
    return static_cast<dds_duration_t>(d.sec) * 1000000000LL + d.nanosec;
}

DDS_Time_t timeFromCyclone(dds_time_t t) {
    if (t < 0)
        return DDS_Time_t DDS_TIME_INVALID;
    return DDS_Time_from_nanosecs(t);
}

void guidFromCyclone(const dds_guid_t &in, DDS_GUID_t &out) {
    std::memcpy(out.value, in.v, 16);
}

DDS_ReturnCode_t handleSeqFromVector(DDS_InstanceHandleSeq *seq,
                                     const std::vector<DDS_InstanceHandle_t> &handles) {
    const auto length = static_cast<DDS_Long>(handles.size());
    if (!DDS_InstanceHandleSeq_ensure_length(seq, length, length))
        return DDS_RETCODE_OUT_OF_RESOURCES;
    for (size_t i = 0; i < handles.size(); ++i)
        seq->_contiguous_buffer[i] = handles[i];
    return DDS_RETCODE_OK;
}

void handleFromGuid(const DDS_GUID_t &guid, DDS_InstanceHandle_t &out) {
    DDS_GUID_to_instance_handle(&guid, &out);
}

void handleFromKeyHash(const unsigned char *keyhash, DDS_InstanceHandle_t &out) {
    std::memcpy(out.keyHash.value, keyhash, 16);
    out.keyHash.length = 16;
    out.isValid = 1;
}

namespace {
struct StatusPair {
    DDS_StatusMask ours;
    uint32_t id;
};
const StatusPair kStatuses[] = {
    {DDS_INCONSISTENT_TOPIC_STATUS, DDS_INCONSISTENT_TOPIC_STATUS_ID},
    {DDS_OFFERED_DEADLINE_MISSED_STATUS, DDS_OFFERED_DEADLINE_MISSED_STATUS_ID},
    {DDS_REQUESTED_DEADLINE_MISSED_STATUS, DDS_REQUESTED_DEADLINE_MISSED_STATUS_ID},
    {DDS_OFFERED_INCOMPATIBLE_QOS_STATUS, DDS_OFFERED_INCOMPATIBLE_QOS_STATUS_ID},
    {DDS_REQUESTED_INCOMPATIBLE_QOS_STATUS, DDS_REQUESTED_INCOMPATIBLE_QOS_STATUS_ID},
    {DDS_SAMPLE_LOST_STATUS, DDS_SAMPLE_LOST_STATUS_ID},
    {DDS_SAMPLE_REJECTED_STATUS, DDS_SAMPLE_REJECTED_STATUS_ID},
    {DDS_DATA_ON_READERS_STATUS, DDS_DATA_ON_READERS_STATUS_ID},
    {DDS_DATA_AVAILABLE_STATUS, DDS_DATA_AVAILABLE_STATUS_ID},
    {DDS_LIVELINESS_LOST_STATUS, DDS_LIVELINESS_LOST_STATUS_ID},
    {DDS_LIVELINESS_CHANGED_STATUS, DDS_LIVELINESS_CHANGED_STATUS_ID},
    {DDS_PUBLICATION_MATCHED_STATUS, DDS_PUBLICATION_MATCHED_STATUS_ID},
    {DDS_SUBSCRIPTION_MATCHED_STATUS, DDS_SUBSCRIPTION_MATCHED_STATUS_ID},
};
} // namespace

uint32_t statusMaskToCyclone(DDS_StatusMask mask) {
    uint32_t out = 0;
    for (const auto &p : kStatuses)
        if (mask & p.ours)
            out |= 1u << p.id;
    return out;
}

DDS_StatusMask statusMaskFromCyclone(uint32_t mask) {
    DDS_StatusMask out = 0;
    for (const auto &p : kStatuses)
        if (mask & (1u << p.id))
            out |= p.ours;
    return out;
}

uint32_t stateMaskToCyclone(DDS_SampleStateMask s, DDS_ViewStateMask v, DDS_InstanceStateMask i) {
    uint32_t out = 0;
    if (s & DDS_READ_SAMPLE_STATE)
        out |= DDS_SST_READ;
    if (s & DDS_NOT_READ_SAMPLE_STATE)
        out |= DDS_SST_NOT_READ;
    if (v & DDS_NEW_VIEW_STATE)
        out |= DDS_VST_NEW;
    if (v & DDS_NOT_NEW_VIEW_STATE)
        out |= DDS_VST_OLD;
    if (i & DDS_ALIVE_INSTANCE_STATE)
        out |= DDS_IST_ALIVE;
    if (i & DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE)
        out |= DDS_IST_NOT_ALIVE_DISPOSED;
    if (i & DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE)
        out |= DDS_IST_NOT_ALIVE_NO_WRITERS;
    return out;
}

namespace {

void setOctets(dds_qos_t *q, const DDS_OctetSeq &seq,
               void (*set)(dds_qos_t *, const void *, size_t)) {
    if (seq._length > 0)
        set(q, seq._contiguous_buffer, static_cast<size_t>(seq._length));
}

void setPartition(dds_qos_t *q, const DDS_PartitionQosPolicy &p) {
    std::vector<const char *> names;
    // A null name is the default partition, as in our copies; Cyclone would crash on it.
    for (DDS_Long i = 0; i < p.name._length; ++i)
        names.push_back(p.name._contiguous_buffer[i] != nullptr ? p.name._contiguous_buffer[i]
                                                                : "");
    // An empty list is the default partition; Cyclone wants it said.
    if (names.empty())
        names.push_back("");
    dds_qset_partition(q, static_cast<uint32_t>(names.size()), names.data());
}

void setEntityName(dds_qos_t *q, const DDS_EntityNameQosPolicy &n) {
    if (n.name != nullptr && n.name[0] != '\0')
        dds_qset_entity_name(q, n.name);
}

// Participants and endpoints of services announce their kind, so that services can tell one
// another's endpoints from applications'.
void setServiceKind(dds_qos_t *q, const DDS_ServiceQosPolicy &service) {
    if (service.kind != DDS_NO_SERVICE_QOS)
        ddsi_xqos_add_property_if_unset(q, true, DDS_SERVICE_KIND_PROPERTY_NAME,
                                        std::to_string(static_cast<int>(service.kind)).c_str());
}

// Cyclone's entity name has no role: an endpoint's role name travels as a propagated property.
void setRoleName(dds_qos_t *q, const DDS_EntityNameQosPolicy &n) {
    if (n.role_name != nullptr && n.role_name[0] != '\0')
        ddsi_xqos_add_property_if_unset(q, true, DDS_ROLE_NAME_PROPERTY_NAME, n.role_name);
}

void setRepresentation(dds_qos_t *q, const DDS_DataRepresentationQosPolicy &r) {
    std::vector<dds_data_representation_id_t> ids;
    for (DDS_Long i = 0; i < r.value._length; ++i) {
        DDS_DataRepresentationId_t id = r.value._contiguous_buffer[i];
        if (id == DDS_XCDR_DATA_REPRESENTATION)
            ids.push_back(DDS_DATA_REPRESENTATION_XCDR1);
        if (id == DDS_XCDR2_DATA_REPRESENTATION)
            ids.push_back(DDS_DATA_REPRESENTATION_XCDR2);
    }
    if (!ids.empty())
        dds_qset_data_representation(q, static_cast<uint32_t>(ids.size()), ids.data());
}

template <typename Q> void setEndpointCommon(dds_qos_t *q, const Q &s) {
    dds_qset_durability(q, static_cast<dds_durability_kind_t>(s.durability.kind));
    dds_qset_deadline(q, toCyclone(s.deadline.period));
    dds_qset_latency_budget(q, toCyclone(s.latency_budget.duration));
    dds_qset_liveliness(q, static_cast<dds_liveliness_kind_t>(s.liveliness.kind),
                        toCyclone(s.liveliness.lease_duration));
    dds_qset_reliability(q,
                         s.reliability.kind == DDS_RELIABLE_RELIABILITY_QOS
                             ? DDS_RELIABILITY_RELIABLE
                             : DDS_RELIABILITY_BEST_EFFORT,
                         toCyclone(s.reliability.max_blocking_time));
    dds_qset_destination_order(q, s.destination_order.kind ==
                                          DDS_BY_SOURCE_TIMESTAMP_DESTINATIONORDER_QOS
                                      ? DDS_DESTINATIONORDER_BY_SOURCE_TIMESTAMP
                                      : DDS_DESTINATIONORDER_BY_RECEPTION_TIMESTAMP);
    dds_qset_history(q,
                     s.history.kind == DDS_KEEP_ALL_HISTORY_QOS ? DDS_HISTORY_KEEP_ALL
                                                                : DDS_HISTORY_KEEP_LAST,
                     s.history.depth > 0 ? s.history.depth : 1);
    dds_qset_resource_limits(q, s.resource_limits.max_samples, s.resource_limits.max_instances,
                             s.resource_limits.max_samples_per_instance);
    dds_qset_ownership(q, s.ownership.kind == DDS_EXCLUSIVE_OWNERSHIP_QOS ? DDS_OWNERSHIP_EXCLUSIVE
                                                                          : DDS_OWNERSHIP_SHARED);
    setRepresentation(q, s.representation);
}

// Only propagated properties reach Cyclone, through its internal call that announces them:
// Cyclone gives user properties no meaning, and local ones would otherwise show up in this
// process's discovery data though no other process sees them.
void setProperties(dds_qos_t *q, const DDS_PropertyQosPolicy &p) {
    for (DDS_Long i = 0; i < p.value._length; ++i) {
        const DDS_Property_t &e = p.value._contiguous_buffer[i];
        if (e.name != nullptr && e.value != nullptr && e.propagate)
            ddsi_xqos_add_property_if_unset(q, true, e.name, e.value);
    }
}

// A new Cyclone QoS, deleted on every way out (a setting that runs out of memory throws) until
// it is handed over.
using HeldQos = std::unique_ptr<dds_qos_t, void (*)(dds_qos_t *)>;
HeldQos newQos() {
    return HeldQos(dds_create_qos(), dds_delete_qos);
}

} // namespace

dds_qos_t *participantQosToCyclone(const DDS_DomainParticipantQos &s) {
    HeldQos held = newQos();
    dds_qos_t *q = held.get();
    if (q == nullptr)
        return nullptr;
    setOctets(q, s.user_data.value, dds_qset_userdata);
    setEntityName(q, s.participant_name);
    setProperties(q, s.property);
    setServiceKind(q, s.service);
    return held.release();
}

dds_qos_t *topicQosToCyclone(const DDS_TopicQos &s) {
    HeldQos held = newQos();
    dds_qos_t *q = held.get();
    if (q == nullptr)
        return nullptr;
    setOctets(q, s.topic_data.value, dds_qset_topicdata);
    setEndpointCommon(q, s);
    dds_qset_lifespan(q, toCyclone(s.lifespan.duration));
    dds_qset_transport_priority(q, s.transport_priority.value);
    return held.release();
}

dds_qos_t *publisherQosToCyclone(const DDS_PublisherQos &s) {
    HeldQos held = newQos();
    dds_qos_t *q = held.get();
    if (q == nullptr)
        return nullptr;
    setPartition(q, s.partition);
    setOctets(q, s.group_data.value, dds_qset_groupdata);
    setEntityName(q, s.publisher_name);
    dds_qset_presentation(
        q, static_cast<dds_presentation_access_scope_kind_t>(s.presentation.access_scope),
        s.presentation.coherent_access, s.presentation.ordered_access);
    return held.release();
}

dds_qos_t *subscriberQosToCyclone(const DDS_SubscriberQos &s) {
    HeldQos held = newQos();
    dds_qos_t *q = held.get();
    if (q == nullptr)
        return nullptr;
    setPartition(q, s.partition);
    setOctets(q, s.group_data.value, dds_qset_groupdata);
    setEntityName(q, s.subscriber_name);
    dds_qset_presentation(
        q, static_cast<dds_presentation_access_scope_kind_t>(s.presentation.access_scope),
        s.presentation.coherent_access, s.presentation.ordered_access);
    return held.release();
}

dds_qos_t *writerQosToCyclone(const DDS_DataWriterQos &s, bool) {
    HeldQos held = newQos();
    dds_qos_t *q = held.get();
    if (q == nullptr)
        return nullptr;
    setEndpointCommon(q, s);
    setOctets(q, s.user_data.value, dds_qset_userdata);
    dds_qset_lifespan(q, toCyclone(s.lifespan.duration));
    dds_qset_transport_priority(q, s.transport_priority.value);
    dds_qset_ownership_strength(q, s.ownership_strength.value);
    // Auto-dispose is done by this layer (see DataWriter.cxx): Cyclone would also dispose when a
    // writer is only being replaced.
    dds_qset_writer_data_lifecycle(q, false);
    // Cyclone keeps a transient-local writer's samples for late readers as its durability
    // service history says; DDS keeps them as the writer's history says.
    const auto &ds = s.durability_service;
    const bool local = s.durability.kind == DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
    const DDS_HistoryQosPolicyKind historyKind = local ? s.history.kind : ds.history_kind;
    const DDS_Long historyDepth = local ? s.history.depth : ds.history_depth;
    dds_qset_durability_service(q, toCyclone(ds.service_cleanup_delay),
                                historyKind == DDS_KEEP_ALL_HISTORY_QOS ? DDS_HISTORY_KEEP_ALL
                                                                        : DDS_HISTORY_KEEP_LAST,
                                historyDepth > 0 ? historyDepth : 1, ds.max_samples,
                                ds.max_instances, ds.max_samples_per_instance);
    setEntityName(q, s.publication_name);
    setProperties(q, s.property);
    setRoleName(q, s.publication_name);
    setServiceKind(q, s.service);
    // Readers in other processes wait for the identity records of a writer that announces them.
    if (identityRecordsWanted(s))
        ddsi_xqos_add_property_if_unset(q, true, DDS_IDENTITY_RECORDS_PROPERTY_NAME, "1");
    return held.release();
}

dds_qos_t *readerQosToCyclone(const DDS_DataReaderQos &s) {
    HeldQos held = newQos();
    dds_qos_t *q = held.get();
    if (q == nullptr)
        return nullptr;
    setEndpointCommon(q, s);
    setOctets(q, s.user_data.value, dds_qset_userdata);
    dds_qset_time_based_filter(q, toCyclone(s.time_based_filter.minimum_separation));
    dds_qset_reader_data_lifecycle(
        q, toCyclone(s.reader_data_lifecycle.autopurge_nowriter_samples_delay),
        toCyclone(s.reader_data_lifecycle.autopurge_disposed_samples_delay));
    setEntityName(q, s.subscription_name);
    setProperties(q, s.property);
    setRoleName(q, s.subscription_name);
    setServiceKind(q, s.service);
    // A persistence service's reader takes what applications write, never what the service's own
    // writer of the topic re-publishes on the same participant: Cyclone would merge those samples
    // into the application's instances, where a re-published sample arriving after the
    // application's dispose revives the instance and the dispose is never seen.
    if (s.service.kind == DDS_PERSISTENCE_SERVICE_QOS)
        dds_qset_ignorelocal(q, DDS_IGNORELOCAL_PARTICIPANT);
    // A reader that disallows type coercion matches writers of an equivalent type only; the
    // other kinds leave Cyclone's assignability rules as they are.
    const DDS_TypeConsistencyEnforcementQosPolicy &tc = s.type_consistency;
    if (tc.kind == DDS_DISALLOW_TYPE_COERCION)
        dds_qset_type_consistency(q, DDS_TYPE_CONSISTENCY_DISALLOW_TYPE_COERCION,
                                  tc.ignore_sequence_bounds, tc.ignore_string_bounds,
                                  tc.ignore_member_names, tc.prevent_type_widening,
                                  tc.force_type_validation);
    return held.release();
}

void topicQosToWriterQos(const DDS_TopicQos &t, DDS_DataWriterQos &w) {
    w.durability = t.durability;
    w.durability_service = t.durability_service;
    w.deadline = t.deadline;
    w.latency_budget = t.latency_budget;
    w.liveliness = t.liveliness;
    w.reliability = t.reliability;
    w.destination_order = t.destination_order;
    w.history = t.history;
    w.resource_limits = t.resource_limits;
    w.transport_priority = t.transport_priority;
    w.lifespan = t.lifespan;
    w.ownership = t.ownership;
    DDS_DataRepresentationIdSeq_copy(&w.representation.value, &t.representation.value);
}

void topicQosToReaderQos(const DDS_TopicQos &t, DDS_DataReaderQos &r) {
    r.durability = t.durability;
    r.deadline = t.deadline;
    r.latency_budget = t.latency_budget;
    r.liveliness = t.liveliness;
    r.reliability = t.reliability;
    r.destination_order = t.destination_order;
    r.history = t.history;
    r.resource_limits = t.resource_limits;
    r.ownership = t.ownership;
    DDS_DataRepresentationIdSeq_copy(&r.representation.value, &t.representation.value);
}

} // namespace qel::dds
