// Reading QoS elements into QoS records: one descriptor table per policy and per record.
#include "Impl.hpp"

#include "reda/String.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <strings.h>

namespace qel::ddsxml {
namespace {

// Tells applyFields how to convert an element's text or children and how to store the result.
// Long, Depth and Limit are parsed and stored alike and differ just in the range check made by
// outOfRange. A new kind needs a case in applyFields as well as a table macro or a written-out
// row.
enum class Type {
    Long,
    Depth, // a history depth: at least 1
    Limit, // a resource limit: at least 1, or LENGTH_UNLIMITED
    ULong,
    Bool,
    Duration,
    Enum,
    String,
    StringSeq,
    PropertySeq,
    ReprSeq,
    // A nested record: the element's children are matched against the row's own `sub` table.
    Struct
};

// One accepted spelling of an enumerator. A table of these ends with a NULL name, which is what
// stops the search in enumValue.
struct EnumEntry {
    const char *name; // without the "DDS_" prefix
    int value;
};

// One row of a descriptor table: an element name, how to read it, and where the result goes.
// Tables end with a row whose tag is NULL.
struct Field {
    const char *tag;
    Type type;
    // Counted from the start of the structure that directly holds the member, not from the whole
    // QoS record. applyFields adds up the offsets as it descends.
    size_t offset;
    // The table of the nested structure; set for Struct rows and NULL in the others.
    const Field *sub;
    // The accepted names; set for Enum and ReprSeq rows and NULL in the others.
    const EnumEntry *enums;
};

// The macros use the member name twice, as the XML tag and for the offset, so the two cannot drift
// apart. It also means that renaming a member in a QoS structure changes the XML that is accepted.
// The value is stored by copying the bytes of a DDS_Long, so the member must have that size.
#define F_LONG(S, m)                                                                               \
    { #m, Type::Long, offsetof(S, m), nullptr, nullptr }
// Stored like F_LONG, but a value below 1 is refused before it reaches the record.
#define F_DEPTH(S, m)                                                                              \
    { #m, Type::Depth, offsetof(S, m), nullptr, nullptr }
// Stored like F_LONG, but a value below 1 is refused unless it is DDS_LENGTH_UNLIMITED.
#define F_LIMIT(S, m)                                                                              \
    { #m, Type::Limit, offsetof(S, m), nullptr, nullptr }
#define F_ULONG(S, m)                                                                              \
    { #m, Type::ULong, offsetof(S, m), nullptr, nullptr }
// The member must really be a DDS_Boolean, since applyFields writes through a pointer of that type
// and the macro does not check it.
#define F_BOOL(S, m)                                                                               \
    { #m, Type::Bool, offsetof(S, m), nullptr, nullptr }
#define F_DURATION(S, m)                                                                           \
    { #m, Type::Duration, offsetof(S, m), nullptr, nullptr }
// applyFields copies the bytes of an int into the member, so the enum type must be as wide as an
// int.
#define F_ENUM(S, m, table)                                                                        \
    { #m, Type::Enum, offsetof(S, m), nullptr, table }
// The member must be a char pointer managed with DDS_String_dup and DDS_String_free, because the
// old string is freed when a new one is stored.
#define F_STRING(S, m)                                                                             \
    { #m, Type::String, offsetof(S, m), nullptr, nullptr }
// `table` must describe the type of member `m`. Nothing checks this at compile time, and a table
// for another structure would write at that structure's offsets.
#define F_STRUCT(S, m, table)                                                                      \
    { #m, Type::Struct, offsetof(S, m), table, nullptr }
// Closes a table. The searches look just at the NULL tag, so the other values do not matter, but a
// table without this row would be read past its end.
#define F_END                                                                                      \
    { nullptr, Type::Long, 0, nullptr, nullptr }

// As in the other enum tables, the names leave out "DDS_". enumValue drops that prefix from the
// XML text, so both VOLATILE_DURABILITY_QOS and DDS_VOLATILE_DURABILITY_QOS are found.
const EnumEntry durabilityKinds[] = {
    {"VOLATILE_DURABILITY_QOS", DDS_VOLATILE_DURABILITY_QOS},
    {"TRANSIENT_LOCAL_DURABILITY_QOS", DDS_TRANSIENT_LOCAL_DURABILITY_QOS},
    {"TRANSIENT_DURABILITY_QOS", DDS_TRANSIENT_DURABILITY_QOS},
    {"PERSISTENT_DURABILITY_QOS", DDS_PERSISTENT_DURABILITY_QOS},
    {nullptr, 0}};
// Shared by the history policy and by `history_kind` of the durability service, so a name added
// here is accepted in both places.
const EnumEntry historyKinds[] = {{"KEEP_LAST_HISTORY_QOS", DDS_KEEP_LAST_HISTORY_QOS},
                                  {"KEEP_ALL_HISTORY_QOS", DDS_KEEP_ALL_HISTORY_QOS},
                                  {nullptr, 0}};
const EnumEntry reliabilityKinds[] = {
    {"BEST_EFFORT_RELIABILITY_QOS", DDS_BEST_EFFORT_RELIABILITY_QOS},
    {"RELIABLE_RELIABILITY_QOS", DDS_RELIABLE_RELIABILITY_QOS},
    {nullptr, 0}};
const EnumEntry acknowledgmentKinds[] = {
    {"PROTOCOL_ACKNOWLEDGMENT_MODE", DDS_PROTOCOL_ACKNOWLEDGMENT_MODE},
    {"APPLICATION_AUTO_ACKNOWLEDGMENT_MODE", DDS_APPLICATION_AUTO_ACKNOWLEDGMENT_MODE},
    {"APPLICATION_EXPLICIT_ACKNOWLEDGMENT_MODE", DDS_APPLICATION_EXPLICIT_ACKNOWLEDGMENT_MODE},
    {nullptr, 0}};
const EnumEntry livelinessKinds[] = {
    {"AUTOMATIC_LIVELINESS_QOS", DDS_AUTOMATIC_LIVELINESS_QOS},
    {"MANUAL_BY_PARTICIPANT_LIVELINESS_QOS", DDS_MANUAL_BY_PARTICIPANT_LIVELINESS_QOS},
    {"MANUAL_BY_TOPIC_LIVELINESS_QOS", DDS_MANUAL_BY_TOPIC_LIVELINESS_QOS},
    {nullptr, 0}};
const EnumEntry ownershipKinds[] = {{"SHARED_OWNERSHIP_QOS", DDS_SHARED_OWNERSHIP_QOS},
                                    {"EXCLUSIVE_OWNERSHIP_QOS", DDS_EXCLUSIVE_OWNERSHIP_QOS},
                                    {nullptr, 0}};
const EnumEntry destinationOrderKinds[] = {
    {"BY_RECEPTION_TIMESTAMP_DESTINATIONORDER_QOS",
     DDS_BY_RECEPTION_TIMESTAMP_DESTINATIONORDER_QOS},
    {"BY_SOURCE_TIMESTAMP_DESTINATIONORDER_QOS", DDS_BY_SOURCE_TIMESTAMP_DESTINATIONORDER_QOS},
    {nullptr, 0}};
const EnumEntry destinationOrderScopes[] = {
    {"INSTANCE_SCOPE_DESTINATIONORDER_QOS", DDS_INSTANCE_SCOPE_DESTINATIONORDER_QOS},
    {"TOPIC_SCOPE_DESTINATIONORDER_QOS", DDS_TOPIC_SCOPE_DESTINATIONORDER_QOS},
    {nullptr, 0}};
const EnumEntry accessScopes[] = {{"INSTANCE_PRESENTATION_QOS", DDS_INSTANCE_PRESENTATION_QOS},
                                  {"TOPIC_PRESENTATION_QOS", DDS_TOPIC_PRESENTATION_QOS},
                                  {"GROUP_PRESENTATION_QOS", DDS_GROUP_PRESENTATION_QOS},
                                  {nullptr, 0}};
const EnumEntry publishModeKinds[] = {
    {"SYNCHRONOUS_PUBLISH_MODE_QOS", DDS_SYNCHRONOUS_PUBLISH_MODE_QOS},
    {"ASYNCHRONOUS_PUBLISH_MODE_QOS", DDS_ASYNCHRONOUS_PUBLISH_MODE_QOS},
    {nullptr, 0}};
const EnumEntry typeConsistencyKinds[] = {{"DISALLOW_TYPE_COERCION", DDS_DISALLOW_TYPE_COERCION},
                                          {"ALLOW_TYPE_COERCION", DDS_ALLOW_TYPE_COERCION},
                                          {"AUTO_TYPE_COERCION", DDS_AUTO_TYPE_COERCION},
                                          {nullptr, 0}};
// Reached through the service policy of participants, writers and readers.
const EnumEntry serviceKinds[] = {
    {"NO_SERVICE_QOS", DDS_NO_SERVICE_QOS},
    {"PERSISTENCE_SERVICE_QOS", DDS_PERSISTENCE_SERVICE_QOS},
    {"QUEUING_SERVICE_QOS", DDS_QUEUING_SERVICE_QOS},
    {"ROUTING_SERVICE_QOS", DDS_ROUTING_SERVICE_QOS},
    {"RECORDING_SERVICE_QOS", DDS_RECORDING_SERVICE_QOS},
    {"REPLAY_SERVICE_QOS", DDS_REPLAY_SERVICE_QOS},
    {"DATABASE_INTEGRATION_SERVICE_QOS", DDS_DATABASE_INTEGRATION_SERVICE_QOS},
    {"WEB_INTEGRATION_SERVICE_QOS", DDS_WEB_INTEGRATION_SERVICE_QOS},
    {nullptr, 0}};
// Used for a list rather than for a single member: readReprSeq looks up each `<element>` here and
// narrows the int to DDS_DataRepresentationId_t, so the values must fit that type.
const EnumEntry representationIds[] = {{"XCDR_DATA_REPRESENTATION", DDS_XCDR_DATA_REPRESENTATION},
                                       {"XML_DATA_REPRESENTATION", DDS_XML_DATA_REPRESENTATION},
                                       {"XCDR2_DATA_REPRESENTATION", DDS_XCDR2_DATA_REPRESENTATION},
                                       {"AUTO_DATA_REPRESENTATION", DDS_AUTO_DATA_REPRESENTATION},
                                       {nullptr, 0}};

using Durability = DDS_DurabilityQosPolicy;
// `writer_depth` is a plain Long, so the lower bound that applies to a history depth is not
// applied to it.
const Field durabilityFields[] = {F_ENUM(Durability, kind, durabilityKinds),
                                  F_BOOL(Durability, direct_communication),
                                  F_LONG(Durability, writer_depth), F_END};
using DurabilityService = DDS_DurabilityServiceQosPolicy;
// The history and limit settings sit directly in this policy rather than in nested elements, and
// they follow the same range rules as the history and resource_limits policies.
const Field durabilityServiceFields[] = {F_DURATION(DurabilityService, service_cleanup_delay),
                                         F_ENUM(DurabilityService, history_kind, historyKinds),
                                         F_DEPTH(DurabilityService, history_depth),
                                         F_LIMIT(DurabilityService, max_samples),
                                         F_LIMIT(DurabilityService, max_instances),
                                         F_LIMIT(DurabilityService, max_samples_per_instance),
                                         F_END};
// A deadline takes three levels of XML: `<deadline>` is a Struct row of the QoS table, `<period>`
// is this Duration row, and `<sec>` and `<nanosec>` are handled by readDuration without a table.
const Field deadlineFields[] = {F_DURATION(DDS_DeadlineQosPolicy, period), F_END};
const Field latencyBudgetFields[] = {F_DURATION(DDS_LatencyBudgetQosPolicy, duration), F_END};
const Field lifespanFields[] = {F_DURATION(DDS_LifespanQosPolicy, duration), F_END};
const Field timeBasedFilterFields[] = {F_DURATION(DDS_TimeBasedFilterQosPolicy, minimum_separation),
                                       F_END};
const Field transportPriorityFields[] = {F_LONG(DDS_TransportPriorityQosPolicy, value), F_END};
const Field ownershipFields[] = {F_ENUM(DDS_OwnershipQosPolicy, kind, ownershipKinds), F_END};
const Field ownershipStrengthFields[] = {F_LONG(DDS_OwnershipStrengthQosPolicy, value), F_END};
const Field livelinessFields[] = {F_ENUM(DDS_LivelinessQosPolicy, kind, livelinessKinds),
                                  F_DURATION(DDS_LivelinessQosPolicy, lease_duration),
                                  F_LONG(DDS_LivelinessQosPolicy, assertions_per_lease_duration),
                                  F_END};
using Reliability = DDS_ReliabilityQosPolicy;
const Field reliabilityFields[] = {
    F_ENUM(Reliability, kind, reliabilityKinds), F_DURATION(Reliability, max_blocking_time),
    F_ENUM(Reliability, acknowledgment_kind, acknowledgmentKinds), F_END};
using DestinationOrder = DDS_DestinationOrderQosPolicy;
const Field destinationOrderFields[] = {F_ENUM(DestinationOrder, kind, destinationOrderKinds),
                                        F_ENUM(DestinationOrder, scope, destinationOrderScopes),
                                        F_DURATION(DestinationOrder, source_timestamp_tolerance),
                                        F_END};
// Values are checked one at a time, without looking at the others. A depth of 0 is therefore
// refused even when the kind is KEEP_ALL_HISTORY_QOS.
const Field historyFields[] = {F_ENUM(DDS_HistoryQosPolicy, kind, historyKinds),
                               F_DEPTH(DDS_HistoryQosPolicy, depth), F_END};
using ResourceLimits = DDS_ResourceLimitsQosPolicy;
// The three maximums are Limit rows, so 0 is refused for them. The initial counts and the hash
// buckets are plain Long rows and take whatever integer the conversion accepts.
const Field resourceLimitsFields[] = {F_LIMIT(ResourceLimits, max_samples),
                                      F_LIMIT(ResourceLimits, max_instances),
                                      F_LIMIT(ResourceLimits, max_samples_per_instance),
                                      F_LONG(ResourceLimits, initial_samples),
                                      F_LONG(ResourceLimits, initial_instances),
                                      F_LONG(ResourceLimits, instance_hash_buckets),
                                      F_END};
const Field entityFactoryFields[] = {
    F_BOOL(DDS_EntityFactoryQosPolicy, autoenable_created_entities), F_END};
const Field writerDataLifecycleFields[] = {
    F_BOOL(DDS_WriterDataLifecycleQosPolicy, autodispose_unregistered_instances),
    F_DURATION(DDS_WriterDataLifecycleQosPolicy, autopurge_disposed_instances_delay), F_END};
const Field readerDataLifecycleFields[] = {
    F_DURATION(DDS_ReaderDataLifecycleQosPolicy, autopurge_nowriter_samples_delay),
    F_DURATION(DDS_ReaderDataLifecycleQosPolicy, autopurge_disposed_samples_delay), F_END};
// Written out because no macro covers ReprSeq. Unlike the other sequence rows it also fills the
// enum column, which readReprSeq needs to translate names to ids.
const Field representationFields[] = {{"value", Type::ReprSeq,
                                       offsetof(DDS_DataRepresentationQosPolicy, value), nullptr,
                                       representationIds},
                                      F_END};
using TypeConsistency = DDS_TypeConsistencyEnforcementQosPolicy;
const Field typeConsistencyFields[] = {F_ENUM(TypeConsistency, kind, typeConsistencyKinds),
                                       F_BOOL(TypeConsistency, ignore_sequence_bounds),
                                       F_BOOL(TypeConsistency, ignore_string_bounds),
                                       F_BOOL(TypeConsistency, ignore_member_names),
                                       F_BOOL(TypeConsistency, prevent_type_widening),
                                       F_BOOL(TypeConsistency, force_type_validation),
                                       F_END};
// Shared by the participant, publisher, subscriber, writer and reader names. The XML tag of the
// policy differs between them, but `name` and `role_name` inside it are the same.
const Field entityNameFields[] = {F_STRING(DDS_EntityNameQosPolicy, name),
                                  F_STRING(DDS_EntityNameQosPolicy, role_name), F_END};
const Field serviceFields[] = {F_ENUM(DDS_ServiceQosPolicy, kind, serviceKinds), F_END};
// The offset is that of the sequence, while the reader needs the whole policy. applyFields
// subtracts this same offset again before it calls readPropertySeq.
const Field propertyFields[] = {
    {"value", Type::PropertySeq, offsetof(DDS_PropertyQosPolicy, value), nullptr, nullptr}, F_END};
// A StringSeq row replaces the whole list, unlike a PropertySeq row, which adds to the one already
// there.
const Field partitionFields[] = {
    {"name", Type::StringSeq, offsetof(DDS_PartitionQosPolicy, name), nullptr, nullptr}, F_END};
using Presentation = DDS_PresentationQosPolicy;
const Field presentationFields[] = {F_ENUM(Presentation, access_scope, accessScopes),
                                    F_BOOL(Presentation, coherent_access),
                                    F_BOOL(Presentation, ordered_access), F_END};
using ParticipantLimits = DDS_DomainParticipantResourceLimitsQosPolicy;
const Field participantLimitsFields[] = {
    F_LONG(ParticipantLimits, participant_property_string_max_length),
    F_LONG(ParticipantLimits, participant_property_list_max_length),
    F_LONG(ParticipantLimits, type_code_max_serialized_length),
    F_LONG(ParticipantLimits, type_object_max_serialized_length),
    F_LONG(ParticipantLimits, contentfilter_property_max_length),
    F_LONG(ParticipantLimits, remote_writer_allocation),
    F_LONG(ParticipantLimits, max_objects_per_thread),
    F_LONG(ParticipantLimits, initial_objects_per_thread),
    F_END};
using ReaderLimits = DDS_DataReaderResourceLimitsQosPolicy;
const Field readerLimitsFields[] = {F_LONG(ReaderLimits, max_remote_writers),
                                    F_LONG(ReaderLimits, max_samples_per_read),
                                    F_BOOL(ReaderLimits, dynamically_allocate_fragmented_samples),
                                    F_BOOL(ReaderLimits, keep_minimum_state_for_instances), F_END};
using WriterLimits = DDS_DataWriterResourceLimitsQosPolicy;
const Field writerLimitsFields[] = {F_LONG(WriterLimits, max_remote_readers),
                                    F_BOOL(WriterLimits, autoregister_instances), F_END};
using ReliableWriter = DDS_RtpsReliableWriterProtocol_t;
// Reached through `protocol` of the writer QoS, which makes this the deepest table: QoS record,
// protocol policy, then this structure.
const Field reliableWriterFields[] = {F_DURATION(ReliableWriter, heartbeat_period),
                                      F_DURATION(ReliableWriter, fast_heartbeat_period),
                                      F_DURATION(ReliableWriter, late_joiner_heartbeat_period),
                                      F_LONG(ReliableWriter, max_heartbeat_retries),
                                      F_LONG(ReliableWriter, heartbeats_per_max_samples),
                                      F_DURATION(ReliableWriter, min_nack_response_delay),
                                      F_DURATION(ReliableWriter, max_nack_response_delay),
                                      F_LONG(ReliableWriter, min_send_window_size),
                                      F_LONG(ReliableWriter, max_send_window_size),
                                      F_END};
using WriterProtocol = DDS_DataWriterProtocolQosPolicy;
// The one policy table with a Struct row of its own, which is why applyFields has to be recursive
// below the level of the policies.
const Field writerProtocolFields[] = {
    F_ULONG(WriterProtocol, rtps_object_id),
    F_BOOL(WriterProtocol, push_on_write),
    F_BOOL(WriterProtocol, disable_positive_acks),
    F_BOOL(WriterProtocol, disable_inline_keyhash),
    F_BOOL(WriterProtocol, serialize_key_with_dispose),
    F_BOOL(WriterProtocol, propagate_app_ack_with_no_response),
    F_STRUCT(WriterProtocol, rtps_reliable_writer, reliableWriterFields),
    F_END};
using ReaderProtocol = DDS_DataReaderProtocolQosPolicy;
const Field readerProtocolFields[] = {
    F_ULONG(ReaderProtocol, rtps_object_id),
    F_BOOL(ReaderProtocol, expects_inline_qos),
    F_BOOL(ReaderProtocol, disable_positive_acks),
    F_BOOL(ReaderProtocol, propagate_dispose_of_unregistered_instances),
    F_BOOL(ReaderProtocol, propagate_unregister_of_disposed_instances),
    F_END};
const Field batchFields[] = {F_BOOL(DDS_BatchQosPolicy, enable),
                             F_LONG(DDS_BatchQosPolicy, max_data_bytes),
                             F_LONG(DDS_BatchQosPolicy, max_samples),
                             F_DURATION(DDS_BatchQosPolicy, max_flush_delay), F_END};
const Field topicQueryDispatchFields[] = {
    F_BOOL(DDS_TopicQueryDispatchQosPolicy, enable),
    F_DURATION(DDS_TopicQueryDispatchQosPolicy, publication_period),
    F_LONG(DDS_TopicQueryDispatchQosPolicy, samples_per_period), F_END};
const Field publishModeFields[] = {F_ENUM(DDS_PublishModeQosPolicy, kind, publishModeKinds),
                                   F_STRING(DDS_PublishModeQosPolicy, flow_controller_name), F_END};

using ParticipantQos = DDS_DomainParticipantQos;
// The top-level tables decide which policies an entity may have. A policy element without a row
// here is refused as unknown, even when its own table exists for another entity. Offsets in these
// rows count from the start of the QoS record.
const Field participantQosFields[] = {
    F_STRUCT(ParticipantQos, entity_factory, entityFactoryFields),
    F_STRUCT(ParticipantQos, property, propertyFields),
    F_STRUCT(ParticipantQos, participant_name, entityNameFields),
    F_STRUCT(ParticipantQos, resource_limits, participantLimitsFields),
    F_STRUCT(ParticipantQos, service, serviceFields),
    F_END};
using TopicQos = DDS_TopicQos;
// A topic has no row for `ownership_strength`, so that element is an error here while the writer
// table accepts it.
const Field topicQosFields[] = {F_STRUCT(TopicQos, durability, durabilityFields),
                                F_STRUCT(TopicQos, durability_service, durabilityServiceFields),
                                F_STRUCT(TopicQos, deadline, deadlineFields),
                                F_STRUCT(TopicQos, latency_budget, latencyBudgetFields),
                                F_STRUCT(TopicQos, liveliness, livelinessFields),
                                F_STRUCT(TopicQos, reliability, reliabilityFields),
                                F_STRUCT(TopicQos, destination_order, destinationOrderFields),
                                F_STRUCT(TopicQos, history, historyFields),
                                F_STRUCT(TopicQos, resource_limits, resourceLimitsFields),
                                F_STRUCT(TopicQos, transport_priority, transportPriorityFields),
                                F_STRUCT(TopicQos, lifespan, lifespanFields),
                                F_STRUCT(TopicQos, ownership, ownershipFields),
                                F_STRUCT(TopicQos, representation, representationFields),
                                F_END};
using PublisherQos = DDS_PublisherQos;
// Publisher and subscriber tables differ just in the tag of the name policy, `publisher_name` or
// `subscriber_name`, and in the record their offsets refer to.
const Field publisherQosFields[] = {F_STRUCT(PublisherQos, presentation, presentationFields),
                                    F_STRUCT(PublisherQos, partition, partitionFields),
                                    F_STRUCT(PublisherQos, entity_factory, entityFactoryFields),
                                    F_STRUCT(PublisherQos, publisher_name, entityNameFields),
                                    F_END};
using SubscriberQos = DDS_SubscriberQos;
const Field subscriberQosFields[] = {F_STRUCT(SubscriberQos, presentation, presentationFields),
                                     F_STRUCT(SubscriberQos, partition, partitionFields),
                                     F_STRUCT(SubscriberQos, entity_factory, entityFactoryFields),
                                     F_STRUCT(SubscriberQos, subscriber_name, entityNameFields),
                                     F_END};
using WriterQos = DDS_DataWriterQos;
// Policies shared with topics and readers reuse the same sub-tables, so changing a row in one of
// those changes what all of these entities accept. Just the offsets of the policies are specific
// to the writer record.
const Field writerQosFields[] = {
    F_STRUCT(WriterQos, durability, durabilityFields),
    F_STRUCT(WriterQos, durability_service, durabilityServiceFields),
    F_STRUCT(WriterQos, deadline, deadlineFields),
    F_STRUCT(WriterQos, latency_budget, latencyBudgetFields),
    F_STRUCT(WriterQos, liveliness, livelinessFields),
    F_STRUCT(WriterQos, reliability, reliabilityFields),
    F_STRUCT(WriterQos, destination_order, destinationOrderFields),
    F_STRUCT(WriterQos, history, historyFields),
    F_STRUCT(WriterQos, resource_limits, resourceLimitsFields),
    F_STRUCT(WriterQos, transport_priority, transportPriorityFields),
    F_STRUCT(WriterQos, lifespan, lifespanFields),
    F_STRUCT(WriterQos, ownership, ownershipFields),
    F_STRUCT(WriterQos, ownership_strength, ownershipStrengthFields),
    F_STRUCT(WriterQos, writer_data_lifecycle, writerDataLifecycleFields),
    F_STRUCT(WriterQos, representation, representationFields),
    F_STRUCT(WriterQos, writer_resource_limits, writerLimitsFields),
    F_STRUCT(WriterQos, protocol, writerProtocolFields),
    F_STRUCT(WriterQos, publish_mode, publishModeFields),
    F_STRUCT(WriterQos, property, propertyFields),
    F_STRUCT(WriterQos, service, serviceFields),
    F_STRUCT(WriterQos, batch, batchFields),
    F_STRUCT(WriterQos, topic_query_dispatch, topicQueryDispatchFields),
    F_STRUCT(WriterQos, publication_name, entityNameFields),
    F_END};
using ReaderQos = DDS_DataReaderQos;
// `durability_service`, `lifespan` and `transport_priority` have no row here, so a reader QoS that
// contains one of them is refused.
const Field readerQosFields[] = {
    F_STRUCT(ReaderQos, durability, durabilityFields),
    F_STRUCT(ReaderQos, deadline, deadlineFields),
    F_STRUCT(ReaderQos, latency_budget, latencyBudgetFields),
    F_STRUCT(ReaderQos, liveliness, livelinessFields),
    F_STRUCT(ReaderQos, reliability, reliabilityFields),
    F_STRUCT(ReaderQos, destination_order, destinationOrderFields),
    F_STRUCT(ReaderQos, history, historyFields),
    F_STRUCT(ReaderQos, resource_limits, resourceLimitsFields),
    F_STRUCT(ReaderQos, ownership, ownershipFields),
    F_STRUCT(ReaderQos, time_based_filter, timeBasedFilterFields),
    F_STRUCT(ReaderQos, reader_data_lifecycle, readerDataLifecycleFields),
    F_STRUCT(ReaderQos, representation, representationFields),
    F_STRUCT(ReaderQos, type_consistency, typeConsistencyFields),
    F_STRUCT(ReaderQos, reader_resource_limits, readerLimitsFields),
    F_STRUCT(ReaderQos, protocol, readerProtocolFields),
    F_STRUCT(ReaderQos, property, propertyFields),
    F_STRUCT(ReaderQos, service, serviceFields),
    F_STRUCT(ReaderQos, subscription_name, entityNameFields),
    F_END};

// True when every child of `element` has one of `tags`; else logged.
bool onlyChildren(const QELXMLUTILSObject *element, std::initializer_list<const char *> tags) {
    // Stops at the first child that does not fit, so one call logs at most one unknown element. An
    // element without children passes.
    for (const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(element);
         child != nullptr; child = QELXMLUTILSObject_getNextSibling(child)) {
        const char *tag = QELXMLUTILSObject_getTagName(child);
        // Tags are compared exactly, including case, unlike the enum names in enumValue.
        if (std::none_of(tags.begin(), tags.end(),
                         [tag](const char *allowed) { return std::strcmp(tag, allowed) == 0; })) {
            // The list for the message is put together just when it is needed, so a valid document
            // does not pay for it.
            std::string allowed;
            for (const char *candidate : tags) {
                appendToList(allowed, candidate);
            }
            return unknownElement(child, element, allowed);
        }
    }
    return true;
}

// Gives unknownElement the list of what would have been accepted. For historyFields the result is
// "kind, depth"; the closing row is not included.
std::string tagsOf(const Field *fields) {
    std::string tags;
    for (const Field *field = fields; field->tag != nullptr; ++field) {
        appendToList(tags, field->tag);
    }
    return tags;
}

// Logs and returns false so that a reader can end with `return illegal(...)`. `text` is usually
// the text of the element, but some callers pass a reason in parentheses, such as "(property
// without name)".
bool illegal(const QELXMLUTILSObject *element, const std::string &text) {
    DDSXML_ERROR(QELXML_LOG_PARSER_ILLEGAL_VALUE_sdss, sourceOf(element), lineOf(element),
                 text.c_str(), QELXMLUTILSObject_getTagName(element));
    return false;
}

// Why no entity could have the value, or NULL when one may.
const char *outOfRange(Type type, DDS_Long value) {
    // Types other than Depth and Limit pass through both tests and are not restricted here. A
    // depth of 1 is accepted and 0 is refused.
    if (type == Type::Depth && value < 1) {
        return "must be at least 1";
    }
    // DDS_LENGTH_UNLIMITED is -1 in DDS, so it needs its own exception from the lower bound. With
    // it, -1, 1 and 5000 pass while 0 and -2 are refused.
    if (type == Type::Limit && value < 1 && value != DDS_LENGTH_UNLIMITED) {
        return "must be at least 1, or LENGTH_UNLIMITED";
    }
    return nullptr;
}

// A value no entity can have, named with its policy: "<history>/<depth> ... must be ...".
bool impossible(const QELXMLUTILSObject *policy, const QELXMLUTILSObject *element,
                const std::string &text, const char *problem) {
    // Kept apart from illegal() because the text is a proper number here and the message has to
    // say why it cannot be used. A depth of 0 in a history policy is reported as "history/depth"
    // with the reason: the value "0" is impossible: it must be at least 1.
    const std::string what = std::string(QELXMLUTILSObject_getTagName(policy)) + "/" +
                             QELXMLUTILSObject_getTagName(element);
    const std::string reason = "the value \"" + text + "\" is impossible: it " + problem;
    DDSXML_ERROR(QELXML_LOG_PARSER_PARSE_FAILURE_sdss, sourceOf(element), lineOf(element),
                 what.c_str(), reason.c_str());
    return false;
}

// Case is ignored and `value` is written on a match alone. The text "dds_keep_all_history_qos"
// loses its first 4 characters and then matches KEEP_ALL_HISTORY_QOS. Numbers are not accepted in
// place of names.
bool enumValue(const EnumEntry *table, const std::string &text, int *value) {
    const char *name = text.c_str();
    if (strncasecmp(name, "DDS_", 4) == 0) {
        name += 4;
    }
    for (const EnumEntry *entry = table; entry->name != nullptr; ++entry) {
        if (strcasecmp(name, entry->name) == 0) {
            *value = entry->value;
            return true;
        }
    }
    return false;
}

// Writes just the parts that are present, so the other part keeps what the record already had.
// With 5 s and 0 ns inherited, an element holding just `<nanosec>500</nanosec>` gives 5 s and 500
// ns. If the second part is bad, the first has already been written.
bool readDuration(const QELXMLUTILSObject *element, DDS_Duration_t *duration) {
    if (!onlyChildren(element, {"sec", "nanosec"})) {
        return false;
    }
    for (const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(element);
         child != nullptr; child = QELXMLUTILSObject_getNextSibling(child)) {
        const char *tag = QELXMLUTILSObject_getTagName(child);
        const std::string text = trimmedText(child);
        // A new context for each child, so the error flag tested below belongs to this conversion
        // and the context carries the line of this child.
        struct DDS_XMLContext context = {lineOf(child), 0};
        if (std::strcmp(tag, "sec") == 0) {
            const DDS_Long sec = DDS_XMLHelper_str_to_int(text.c_str(), &context);
            // The seconds are signed in the record, so a negative number would convert without an
            // error and has to be refused separately.
            if (context.error || sec < 0) {
                return illegal(child, text);
            }
            duration->sec = sec;
        } else if (std::strcmp(tag, "nanosec") == 0) {
            const DDS_UnsignedLong nanosec =
                DDS_XMLHelper_str_to_unsigned_int(text.c_str(), &context);
            // The nanoseconds must stay below one full second: 999999999 passes and 1000000000 is
            // refused. The value DDS uses for an infinite duration lies above that range and needs
            // its own exception.
            if (context.error || (nanosec > 999999999u && nanosec != DDS_DURATION_INFINITE_NSEC)) {
                return illegal(child, text);
            }
            duration->nanosec = nanosec;
        }
    }
    return true;
}

// The elements found replace the previous list as a whole; nothing from an inherited partition
// list is kept. Without any `<element>` child the new list has length 0.
bool readStringSeq(const QELXMLUTILSObject *element, DDS_StringSeq *sequence) {
    if (!onlyChildren(element, {"element"})) {
        return false;
    }
    std::vector<std::string> values;
    for (const QELXMLUTILSObject *child =
             QELXMLUTILSObject_getFirstChildWithTag(element, "element");
         child != nullptr; child = QELXMLUTILSObject_getNextSiblingWithTag(child, "element")) {
        values.push_back(trimmedText(child));
    }
    // The pointers are collected in a second pass, once `values` has stopped growing. Growing the
    // vector can move its strings, and a pointer taken earlier could then be left dangling.
    std::vector<const char *> pointers;
    for (const std::string &value : values) {
        pointers.push_back(value.c_str());
    }
    if (!DDS_StringSeq_from_array(sequence, pointers.data(),
                                  static_cast<DDS_Long>(pointers.size()))) {
        return illegal(element, "(out of memory)");
    }
    return true;
}

// Takes the policy instead of the bare sequence because the helper that asserts a property works
// on the policy. Items are applied as they are read, so when a later item fails the earlier ones
// are already in the record.
bool readPropertySeq(const QELXMLUTILSObject *element, DDS_PropertyQosPolicy *policy) {
    if (!onlyChildren(element, {"element"})) {
        return false;
    }
    // Each listed property is asserted on top of the inherited list.
    for (const QELXMLUTILSObject *item = QELXMLUTILSObject_getFirstChildWithTag(element, "element");
         item != nullptr; item = QELXMLUTILSObject_getNextSiblingWithTag(item, "element")) {
        if (!onlyChildren(item, {"name", "value", "propagate"})) {
            return false;
        }
        const QELXMLUTILSObject *name = QELXMLUTILSObject_getFirstChildWithTag(item, "name");
        const QELXMLUTILSObject *value = QELXMLUTILSObject_getFirstChildWithTag(item, "value");
        const QELXMLUTILSObject *propagate =
            QELXMLUTILSObject_getFirstChildWithTag(item, "propagate");
        // A missing `<name>` and a blank one are treated alike, since a property without a name
        // could not be looked up. The error points at the whole item because there may be no name
        // element to point at.
        if (name == nullptr || trimmedText(name).empty()) {
            return illegal(item, "(property without name)");
        }
        // A property is not propagated unless the XML says so.
        int propagateValue = 0;
        if (propagate != nullptr &&
            !REDAString_strToBoolean(trimmedText(propagate).c_str(), &propagateValue)) {
            return illegal(propagate, trimmedText(propagate));
        }
        // A missing `<value>` is allowed and stands for an empty string; just the name is
        // required.
        const std::string valueText = value != nullptr ? trimmedText(value) : std::string();
        if (DDS_PropertyQosPolicyHelper_assert_property(policy, trimmedText(name).c_str(),
                                                        valueText.c_str(),
                                                        propagateValue != 0) != DDS_RETCODE_OK) {
            // The assertion reports just that it failed, so the name is logged to show which
            // property was being added.
            return illegal(item, trimmedText(name));
        }
    }
    return true;
}

// Translates all names into `ids` before touching the sequence. An unknown name therefore leaves
// the record's previous list as it was.
bool readReprSeq(const QELXMLUTILSObject *element, DDS_DataRepresentationIdSeq *sequence,
                 const EnumEntry *table) {
    if (!onlyChildren(element, {"element"})) {
        return false;
    }
    std::vector<DDS_DataRepresentationId_t> ids;
    for (const QELXMLUTILSObject *child =
             QELXMLUTILSObject_getFirstChildWithTag(element, "element");
         child != nullptr; child = QELXMLUTILSObject_getNextSiblingWithTag(child, "element")) {
        int value = 0;
        if (!enumValue(table, trimmedText(child), &value)) {
            return illegal(child, trimmedText(child));
        }
        ids.push_back(static_cast<DDS_DataRepresentationId_t>(value));
    }
    // The length has to be set before the loop below, which writes through references to existing
    // slots. The same number is passed for the length and for the maximum.
    if (!DDS_DataRepresentationIdSeq_ensure_length(sequence, static_cast<DDS_Long>(ids.size()),
                                                   static_cast<DDS_Long>(ids.size()))) {
        return illegal(element, "(out of memory)");
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        *DDS_DataRepresentationIdSeq_get_reference(sequence, static_cast<DDS_Long>(i)) = ids[i];
    }
    return true;
}

// Walks the XML children rather than the table, so a setting that is not mentioned keeps its value
// in the record; that is what lets one element be applied over the result of another. For
// `<history><depth>5</depth></history>` the outer call adds the offset of `history`, the nested
// call adds the offset of `depth`, and 5 is stored there. It stops at the first error and does not
// undo earlier writes.
bool applyFields(const QELXMLUTILSObject *element, const Field *fields, char *base) {
    for (const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(element);
         child != nullptr; child = QELXMLUTILSObject_getNextSibling(child)) {
        const char *tag = QELXMLUTILSObject_getTagName(child);
        const Field *field = fields;
        // Ends either on the matching row or on the closing row, whose NULL tag is what the next
        // test looks for.
        while (field->tag != nullptr && std::strcmp(field->tag, tag) != 0) {
            ++field;
        }
        if (field->tag == nullptr) {
            return unknownElement(child, element, tagsOf(fields));
        }
        // `base` is the structure that `fields` describes, so this address is right just as long
        // as the two are passed in matching pairs.
        char *target = base + field->offset;
        const std::string text = trimmedText(child);
        struct DDS_XMLContext context = {lineOf(child), 0};
        switch (field->type) {
        case Type::Long:
        case Type::Depth:
        case Type::Limit: {
            const DDS_Long value = DDS_XMLHelper_str_to_int(text.c_str(), &context);
            if (context.error) {
                return illegal(child, text);
            }
            // Done after the conversion succeeded and before the store, so an impossible value
            // never reaches the record. `element` is the enclosing policy here and supplies the
            // first half of the name in the message.
            if (const char *problem = outOfRange(field->type, value)) {
                return impossible(element, child, text, problem);
            }
            // The target is a plain char pointer, so the bytes are copied rather than assigned.
            // The number of bytes comes from `value`, not from the member.
            std::memcpy(target, &value, sizeof value);
            break;
        }
        case Type::ULong: {
            const DDS_UnsignedLong value =
                DDS_XMLHelper_str_to_unsigned_int(text.c_str(), &context);
            if (context.error) {
                return illegal(child, text);
            }
            std::memcpy(target, &value, sizeof value);
            break;
        }
        case Type::Bool: {
            int value = 0;
            // Uses the library's own boolean conversion, the same one that reads `propagate` in
            // readPropertySeq, so both accept the same words.
            if (!REDAString_strToBoolean(text.c_str(), &value)) {
                return illegal(child, text);
            }
            *reinterpret_cast<DDS_Boolean *>(target) = value != 0;
            break;
        }
        case Type::Duration:
            if (!readDuration(child, reinterpret_cast<DDS_Duration_t *>(target))) {
                return false;
            }
            break;
        // The name is resolved to an int first and its bytes are copied into the member, which
        // avoids having a case for each enum type.
        case Type::Enum: {
            int value = 0;
            if (!enumValue(field->enums, text, &value)) {
                return illegal(child, text);
            }
            std::memcpy(target, &value, sizeof value);
            break;
        }
        case Type::String: {
            // The new string is made before the old one is freed, so a failed copy leaves the
            // record with its previous string. Because the old pointer is freed, the record must
            // have been initialized before settings are applied to it.
            char *copy = DDS_String_dup(text.c_str());
            if (copy == nullptr) {
                return illegal(child, text);
            }
            char **slot = reinterpret_cast<char **>(target);
            DDS_String_free(*slot);
            *slot = copy;
            break;
        }
        case Type::StringSeq:
            if (!readStringSeq(child, reinterpret_cast<DDS_StringSeq *>(target))) {
                return false;
            }
            break;
        case Type::PropertySeq:
            // The row gives the address of `value` inside the policy. Subtracting the offset of
            // that member leads back to the policy, which is what readPropertySeq expects.
            if (!readPropertySeq(child, reinterpret_cast<DDS_PropertyQosPolicy *>(
                                            target - offsetof(DDS_PropertyQosPolicy, value)))) {
                return false;
            }
            break;
        case Type::ReprSeq:
            if (!readReprSeq(child, reinterpret_cast<DDS_DataRepresentationIdSeq *>(target),
                             field->enums)) {
                return false;
            }
            break;
        case Type::Struct:
            // The nested structure becomes the new base and its own table the new field list. No
            // table refers back to itself, so the depth is bounded by the tables and not by the
            // document: at most three calls are active, for a writer's `rtps_reliable_writer`.
            if (!applyFields(child, field->sub, target)) {
                return false;
            }
            break;
        }
    }
    return true;
}

// The table returned must match the record type that AnyQos holds for the same kind, since its
// offsets are applied to that record.
const Field *fieldsOf(QosKind kind) {
    switch (kind) {
    case QosKind::Participant:
        return participantQosFields;
    case QosKind::Topic:
        return topicQosFields;
    case QosKind::Publisher:
        return publisherQosFields;
    case QosKind::Subscriber:
        return subscriberQosFields;
    case QosKind::DataWriter:
        return writerQosFields;
    case QosKind::DataReader:
        return readerQosFields;
    // Listed instead of using a default label, so compilers that check switches over enums can
    // warn when a new kind has no table.
    case QosKind::None:
        break;
    }
    return nullptr;
}

} // namespace

// `record` is untyped, so the caller must pass an initialized record of exactly this kind. The
// settings are laid over what it already contains, and on failure it may hold part of them.
// QosKind::None has no table and returns false before the record is touched.
bool applyQosElement(const QELXMLUTILSObject *element, QosKind kind, void *record) {
    const Field *fields = fieldsOf(kind);
    if (fields == nullptr) {
        return false;
    }
    return applyFields(element, fields, static_cast<char *>(record));
}

// Initializes the one union member that `kind` selects; the others must not be used. All members
// start at the same address, which is why record() can return the address of `participant` for any
// kind. `kind` must not change afterwards, because copyFrom and the destructor choose the member
// by it.
AnyQos::AnyQos(QosKind k) : kind(k) {
    switch (kind) {
    case QosKind::Participant:
        DDS_DomainParticipantQos_initialize(&participant);
        break;
    case QosKind::Topic:
        DDS_TopicQos_initialize(&topic);
        break;
    case QosKind::Publisher:
        DDS_PublisherQos_initialize(&publisher);
        break;
    case QosKind::Subscriber:
        DDS_SubscriberQos_initialize(&subscriber);
        break;
    case QosKind::DataWriter:
        DDS_DataWriterQos_initialize(&writer);
        break;
    case QosKind::DataReader:
        DDS_DataReaderQos_initialize(&reader);
        break;
    // With no kind there is no record to set up, so the union stays uninitialized and must not be
    // read.
    case QosKind::None:
        break;
    }
}

// Finalizes the same member the constructor initialized. The union cannot do this on its own, as
// it does not know which member is in use. Copying the class is disabled, so two objects never
// finalize the same strings and sequences.
AnyQos::~AnyQos() {
    switch (kind) {
    case QosKind::Participant:
        DDS_DomainParticipantQos_finalize(&participant);
        break;
    case QosKind::Topic:
        DDS_TopicQos_finalize(&topic);
        break;
    case QosKind::Publisher:
        DDS_PublisherQos_finalize(&publisher);
        break;
    case QosKind::Subscriber:
        DDS_SubscriberQos_finalize(&subscriber);
        break;
    case QosKind::DataWriter:
        DDS_DataWriterQos_finalize(&writer);
        break;
    case QosKind::DataReader:
        DDS_DataReaderQos_finalize(&reader);
        break;
    case QosKind::None:
        break;
    }
}

// `source` must be a record of this object's kind; it is untyped, so a wrong one cannot be
// detected here. The type's own copy function is used because the records hold strings and
// sequences that a byte copy would share between both.
bool AnyQos::copyFrom(const void *source) {
    switch (kind) {
    case QosKind::Participant:
        return DDS_DomainParticipantQos_copy(
                   &participant, static_cast<const DDS_DomainParticipantQos *>(source)) ==
               DDS_RETCODE_OK;
    case QosKind::Topic:
        return DDS_TopicQos_copy(&topic, static_cast<const DDS_TopicQos *>(source)) ==
               DDS_RETCODE_OK;
    case QosKind::Publisher:
        return DDS_PublisherQos_copy(&publisher, static_cast<const DDS_PublisherQos *>(source)) ==
               DDS_RETCODE_OK;
    case QosKind::Subscriber:
        return DDS_SubscriberQos_copy(
                   &subscriber, static_cast<const DDS_SubscriberQos *>(source)) == DDS_RETCODE_OK;
    case QosKind::DataWriter:
        return DDS_DataWriterQos_copy(&writer, static_cast<const DDS_DataWriterQos *>(source)) ==
               DDS_RETCODE_OK;
    case QosKind::DataReader:
        return DDS_DataReaderQos_copy(&reader, static_cast<const DDS_DataReaderQos *>(source)) ==
               DDS_RETCODE_OK;
    // There is nothing to copy without a kind, and this is reported as a failure just like a copy
    // function that does not return DDS_RETCODE_OK.
    case QosKind::None:
        break;
    }
    return false;
}

} // namespace qel::ddsxml
