/* QoS policies and the QoS records of every entity kind.
 *
 * The records keep every field the callers read or write. Fields the wire library applies are
 * applied (see platform/README.md); the others are kept so configurations round-trip. Each record
 * has _initialize (defaults), _copy (deep), _finalize (release owned memory) and _equals. */
#ifndef dds_Qos_h
#define dds_Qos_h

#include "dds/Infrastructure.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Properties: name/value pairs; propagated ones are announced in discovery. */
typedef struct DDS_Property_t {
    char *name;
    char *value;
    DDS_Boolean propagate;
} DDS_Property_t;
DDS_SEQUENCE_DECLARE(DDS_PropertySeq, DDS_Property_t);
struct DDS_PropertyQosPolicy {
    struct DDS_PropertySeq value;
};
/* Appends; BAD_PARAMETER for a NULL name or value, PRECONDITION_NOT_MET when the name exists. */
DDS_ReturnCode_t DDS_PropertyQosPolicyHelper_add_property(struct DDS_PropertyQosPolicy *policy,
                                                          const char *name, const char *value,
                                                          DDS_Boolean propagate);
/* Replaces the value and propagate flag of the property of that name, else appends it. */
DDS_ReturnCode_t DDS_PropertyQosPolicyHelper_assert_property(struct DDS_PropertyQosPolicy *policy,
                                                             const char *name, const char *value,
                                                             DDS_Boolean propagate);
/* The first property of that name (compared byte for byte), else NULL. */
DDS_Property_t *
DDS_PropertyQosPolicyHelper_lookup_property(const struct DDS_PropertyQosPolicy *policy,
                                            const char *name);
/* PRECONDITION_NOT_MET when there is no property of that name. */
DDS_ReturnCode_t DDS_PropertyQosPolicyHelper_remove_property(struct DDS_PropertyQosPolicy *policy,
                                                             const char *name);
DDS_Long
DDS_PropertyQosPolicyHelper_get_number_of_properties(const struct DDS_PropertyQosPolicy *policy);

struct DDS_UserDataQosPolicy {
    struct DDS_OctetSeq value;
};
struct DDS_TopicDataQosPolicy {
    struct DDS_OctetSeq value;
};
struct DDS_GroupDataQosPolicy {
    struct DDS_OctetSeq value;
};

typedef enum {
    DDS_VOLATILE_DURABILITY_QOS = 0,
    DDS_TRANSIENT_LOCAL_DURABILITY_QOS = 1,
    DDS_TRANSIENT_DURABILITY_QOS = 2,
    DDS_PERSISTENT_DURABILITY_QOS = 3
} DDS_DurabilityQosPolicyKind;
#define DDS_AUTO_WRITER_DEPTH ((DDS_Long)0x7fffffff)
struct DDS_DurabilityQosPolicy {
    DDS_DurabilityQosPolicyKind kind;
    DDS_Boolean direct_communication;
    DDS_Long writer_depth;
};

typedef enum {
    DDS_KEEP_LAST_HISTORY_QOS = 0,
    DDS_KEEP_ALL_HISTORY_QOS = 1
} DDS_HistoryQosPolicyKind;
struct DDS_HistoryQosPolicy {
    DDS_HistoryQosPolicyKind kind;
    DDS_Long depth;
};

struct DDS_DurabilityServiceQosPolicy {
    DDS_Duration_t service_cleanup_delay;
    DDS_HistoryQosPolicyKind history_kind;
    DDS_Long history_depth;
    DDS_Long max_samples;
    DDS_Long max_instances;
    DDS_Long max_samples_per_instance;
};

typedef enum {
    DDS_INSTANCE_PRESENTATION_QOS = 0,
    DDS_TOPIC_PRESENTATION_QOS = 1,
    DDS_GROUP_PRESENTATION_QOS = 2
} DDS_PresentationQosPolicyAccessScopeKind;
struct DDS_PresentationQosPolicy {
    DDS_PresentationQosPolicyAccessScopeKind access_scope;
    DDS_Boolean coherent_access;
    DDS_Boolean ordered_access;
};

struct DDS_DeadlineQosPolicy {
    DDS_Duration_t period;
};
struct DDS_LatencyBudgetQosPolicy {
    DDS_Duration_t duration;
};
struct DDS_LifespanQosPolicy {
    DDS_Duration_t duration;
};
struct DDS_TimeBasedFilterQosPolicy {
    DDS_Duration_t minimum_separation;
};
struct DDS_TransportPriorityQosPolicy {
    DDS_Long value;
};

typedef enum {
    DDS_SHARED_OWNERSHIP_QOS = 0,
    DDS_EXCLUSIVE_OWNERSHIP_QOS = 1
} DDS_OwnershipQosPolicyKind;
struct DDS_OwnershipQosPolicy {
    DDS_OwnershipQosPolicyKind kind;
};
struct DDS_OwnershipStrengthQosPolicy {
    DDS_Long value;
};

typedef enum {
    DDS_AUTOMATIC_LIVELINESS_QOS = 0,
    DDS_MANUAL_BY_PARTICIPANT_LIVELINESS_QOS = 1,
    DDS_MANUAL_BY_TOPIC_LIVELINESS_QOS = 2
} DDS_LivelinessQosPolicyKind;
struct DDS_LivelinessQosPolicy {
    DDS_LivelinessQosPolicyKind kind;
    DDS_Duration_t lease_duration;
    /* Announced in discovery by some vendors; kept only. */
    DDS_Long assertions_per_lease_duration;
};

struct DDS_PartitionQosPolicy {
    struct DDS_StringSeq name;
};
DDS_Boolean DDS_PartitionQosPolicy_equals(const struct DDS_PartitionQosPolicy *left,
                                          const struct DDS_PartitionQosPolicy *right);

typedef enum {
    DDS_BEST_EFFORT_RELIABILITY_QOS = 0,
    DDS_RELIABLE_RELIABILITY_QOS = 1
} DDS_ReliabilityQosPolicyKind;
typedef enum {
    DDS_PROTOCOL_ACKNOWLEDGMENT_MODE = 0,
    DDS_APPLICATION_AUTO_ACKNOWLEDGMENT_MODE = 1,
    DDS_APPLICATION_EXPLICIT_ACKNOWLEDGMENT_MODE = 2
} DDS_ReliabilityQosPolicyAcknowledgmentModeKind;
struct DDS_ReliabilityQosPolicy {
    DDS_ReliabilityQosPolicyKind kind;
    DDS_Duration_t max_blocking_time;
    DDS_ReliabilityQosPolicyAcknowledgmentModeKind acknowledgment_kind;
};

typedef enum {
    DDS_BY_RECEPTION_TIMESTAMP_DESTINATIONORDER_QOS = 0,
    DDS_BY_SOURCE_TIMESTAMP_DESTINATIONORDER_QOS = 1
} DDS_DestinationOrderQosPolicyKind;
typedef enum {
    DDS_INSTANCE_SCOPE_DESTINATIONORDER_QOS = 0,
    DDS_TOPIC_SCOPE_DESTINATIONORDER_QOS = 1
} DDS_DestinationOrderQosPolicyScopeKind;
struct DDS_DestinationOrderQosPolicy {
    DDS_DestinationOrderQosPolicyKind kind;
    DDS_DestinationOrderQosPolicyScopeKind scope;
    DDS_Duration_t source_timestamp_tolerance;
};

/* How a pool of resources grows; counts may be DDS_LENGTH_UNLIMITED. */
typedef struct DDS_AllocationSettings_t {
    DDS_Long initial_count;
    DDS_Long max_count;
    DDS_Long incremental_count;
} DDS_AllocationSettings_t;

#define DDS_AUTO_MAX_TOTAL_INSTANCES ((DDS_Long)0)
struct DDS_ResourceLimitsQosPolicy {
    DDS_Long max_samples;
    DDS_Long max_instances;
    DDS_Long max_samples_per_instance;
    DDS_Long initial_samples;
    DDS_Long initial_instances;
    DDS_Long instance_hash_buckets;
};

struct DDS_EntityFactoryQosPolicy {
    DDS_Boolean autoenable_created_entities;
};

struct DDS_WriterDataLifecycleQosPolicy {
    DDS_Boolean autodispose_unregistered_instances;
    /* How long a TRANSIENT or PERSISTENT writer's history keeps a disposed instance once every
     * reader acknowledged the dispose (infinite by default: for ever). */
    DDS_Duration_t autopurge_disposed_instances_delay;
};
struct DDS_ReaderDataLifecycleQosPolicy {
    DDS_Duration_t autopurge_nowriter_samples_delay;
    DDS_Duration_t autopurge_disposed_samples_delay;
};

struct DDS_DataRepresentationQosPolicy {
    struct DDS_DataRepresentationIdSeq value;
};
DDS_Boolean
DDS_DataRepresentationQosPolicy_contains(const struct DDS_DataRepresentationQosPolicy *self,
                                         DDS_DataRepresentationId_t id);

typedef enum {
    DDS_DISALLOW_TYPE_COERCION = 0,
    DDS_ALLOW_TYPE_COERCION = 1,
    DDS_AUTO_TYPE_COERCION = 2
} DDS_TypeConsistencyKind;
struct DDS_TypeConsistencyEnforcementQosPolicy {
    DDS_TypeConsistencyKind kind;
    DDS_Boolean ignore_sequence_bounds;
    DDS_Boolean ignore_string_bounds;
    DDS_Boolean ignore_member_names;
    DDS_Boolean prevent_type_widening;
    DDS_Boolean force_type_validation;
};

/* Entity names are announced in discovery. */
struct DDS_EntityNameQosPolicy {
    char *name;
    char *role_name;
};

typedef enum {
    DDS_NO_SERVICE_QOS = 0,
    DDS_PERSISTENCE_SERVICE_QOS = 1,
    DDS_QUEUING_SERVICE_QOS = 2,
    DDS_ROUTING_SERVICE_QOS = 3,
    DDS_RECORDING_SERVICE_QOS = 4,
    DDS_REPLAY_SERVICE_QOS = 5,
    DDS_DATABASE_INTEGRATION_SERVICE_QOS = 6,
    DDS_WEB_INTEGRATION_SERVICE_QOS = 7
} DDS_ServiceQosPolicyKind;
/* Announced as the propagated property "dds.sys_info.service_kind". */
struct DDS_ServiceQosPolicy {
    DDS_ServiceQosPolicyKind kind;
};

/* The built-in transports a participant may use. Cyclone chooses one transport per domain in a
 * process: the default mask leaves it to the configuration (CYCLONEDDS_URI); UDPv4 alone makes a
 * domain the process joins first use UDPv4 only, and is refused (participant creation fails) in a
 * domain already joined with another transport. Other masks are refused. */
typedef DDS_Long DDS_TransportBuiltinKindMask;
#define DDS_TRANSPORTBUILTIN_UDPv4 0x01
#define DDS_TRANSPORTBUILTIN_SHMEM 0x02
#define DDS_TRANSPORTBUILTIN_UDPv6 0x08
#define DDS_TRANSPORTBUILTIN_MASK_NONE 0
#define DDS_TRANSPORTBUILTIN_MASK_DEFAULT (DDS_TRANSPORTBUILTIN_UDPv4 | DDS_TRANSPORTBUILTIN_SHMEM)
struct DDS_TransportBuiltinQosPolicy {
    DDS_TransportBuiltinKindMask mask;
};

struct DDS_DomainParticipantResourceLimitsQosPolicy {
    DDS_Long participant_property_string_max_length;
    DDS_Long participant_property_list_max_length;
    DDS_Long type_code_max_serialized_length;
    DDS_Long type_object_max_serialized_length;
    DDS_Long contentfilter_property_max_length;
    DDS_Long remote_writer_allocation;
    DDS_Long max_objects_per_thread;
    DDS_Long initial_objects_per_thread;
};

struct DDS_DataReaderResourceLimitsQosPolicy {
    DDS_Long max_remote_writers;
    DDS_Long max_samples_per_read;
    DDS_Boolean dynamically_allocate_fragmented_samples;
    DDS_Boolean keep_minimum_state_for_instances;
};

struct DDS_DataWriterResourceLimitsQosPolicy {
    DDS_Long max_remote_readers;
    DDS_Boolean autoregister_instances;
};

struct DDS_RtpsReliableWriterProtocol_t {
    DDS_Duration_t heartbeat_period;
    DDS_Duration_t fast_heartbeat_period;
    DDS_Duration_t late_joiner_heartbeat_period;
    DDS_Long max_heartbeat_retries;
    DDS_Long heartbeats_per_max_samples;
    DDS_Duration_t min_nack_response_delay;
    DDS_Duration_t max_nack_response_delay;
    DDS_Long min_send_window_size;
    DDS_Long max_send_window_size;
};

struct DDS_DataWriterProtocolQosPolicy {
    DDS_GUID_t virtual_guid;
    DDS_UnsignedLong rtps_object_id;
    DDS_Boolean push_on_write;
    DDS_Boolean disable_positive_acks;
    DDS_Boolean disable_inline_keyhash;
    DDS_Boolean serialize_key_with_dispose;
    DDS_Boolean propagate_app_ack_with_no_response;
    struct DDS_RtpsReliableWriterProtocol_t rtps_reliable_writer;
};
struct DDS_DataReaderProtocolQosPolicy {
    DDS_GUID_t virtual_guid;
    DDS_UnsignedLong rtps_object_id;
    DDS_Boolean expects_inline_qos;
    DDS_Boolean disable_positive_acks;
    DDS_Boolean propagate_dispose_of_unregistered_instances;
    DDS_Boolean propagate_unregister_of_disposed_instances;
};

/* Writes are grouped into larger messages; DDS_DataWriter_flush sends what is pending. */
struct DDS_BatchQosPolicy {
    DDS_Boolean enable;
    DDS_Long max_data_bytes;
    DDS_Long max_samples;
    DDS_Duration_t max_flush_delay;
};

struct DDS_TopicQueryDispatchQosPolicy {
    DDS_Boolean enable;
    DDS_Duration_t publication_period;
    DDS_Long samples_per_period;
};

typedef enum {
    DDS_SYNCHRONOUS_PUBLISH_MODE_QOS = 0,
    DDS_ASYNCHRONOUS_PUBLISH_MODE_QOS = 1
} DDS_PublishModeQosPolicyKind;
struct DDS_PublishModeQosPolicy {
    DDS_PublishModeQosPolicyKind kind;
    char *flow_controller_name;
};

/* The QoS records. */
struct DDS_DomainParticipantQos {
    struct DDS_UserDataQosPolicy user_data;
    struct DDS_EntityFactoryQosPolicy entity_factory;
    struct DDS_PropertyQosPolicy property;
    struct DDS_EntityNameQosPolicy participant_name;
    struct DDS_DomainParticipantResourceLimitsQosPolicy resource_limits;
    struct DDS_ServiceQosPolicy service;
    struct DDS_TransportBuiltinQosPolicy transport_builtin;
};

struct DDS_TopicQos {
    struct DDS_TopicDataQosPolicy topic_data;
    struct DDS_DurabilityQosPolicy durability;
    struct DDS_DurabilityServiceQosPolicy durability_service;
    struct DDS_DeadlineQosPolicy deadline;
    struct DDS_LatencyBudgetQosPolicy latency_budget;
    struct DDS_LivelinessQosPolicy liveliness;
    struct DDS_ReliabilityQosPolicy reliability;
    struct DDS_DestinationOrderQosPolicy destination_order;
    struct DDS_HistoryQosPolicy history;
    struct DDS_ResourceLimitsQosPolicy resource_limits;
    struct DDS_TransportPriorityQosPolicy transport_priority;
    struct DDS_LifespanQosPolicy lifespan;
    struct DDS_OwnershipQosPolicy ownership;
    struct DDS_DataRepresentationQosPolicy representation;
};

struct DDS_PublisherQos {
    struct DDS_PresentationQosPolicy presentation;
    struct DDS_PartitionQosPolicy partition;
    struct DDS_GroupDataQosPolicy group_data;
    struct DDS_EntityFactoryQosPolicy entity_factory;
    struct DDS_EntityNameQosPolicy publisher_name;
};

struct DDS_SubscriberQos {
    struct DDS_PresentationQosPolicy presentation;
    struct DDS_PartitionQosPolicy partition;
    struct DDS_GroupDataQosPolicy group_data;
    struct DDS_EntityFactoryQosPolicy entity_factory;
    struct DDS_EntityNameQosPolicy subscriber_name;
};

/* A group of readers sharing a role name (a durable subscription's name), of which
 * `quorum_count` must acknowledge a sample before a writer requiring the group lets it go. */
typedef struct DDS_EndpointGroup_t {
    char *role_name;
    DDS_Long quorum_count;
} DDS_EndpointGroup_t;
DDS_SEQUENCE_DECLARE(DDS_EndpointGroupSeq, DDS_EndpointGroup_t);
/* The writer's history keeps each sample until every required group's quorum acknowledged it
 * (see platform/README.md); the waiting times are kept only. */
struct DDS_AvailabilityQosPolicy {
    DDS_Boolean enable_required_subscriptions;
    DDS_Duration_t max_data_availability_waiting_time;
    DDS_Duration_t max_endpoint_availability_waiting_time;
    struct DDS_EndpointGroupSeq required_matched_endpoint_groups;
};

struct DDS_DataWriterQos {
    struct DDS_DurabilityQosPolicy durability;
    struct DDS_DurabilityServiceQosPolicy durability_service;
    struct DDS_DeadlineQosPolicy deadline;
    struct DDS_LatencyBudgetQosPolicy latency_budget;
    struct DDS_LivelinessQosPolicy liveliness;
    struct DDS_ReliabilityQosPolicy reliability;
    struct DDS_DestinationOrderQosPolicy destination_order;
    struct DDS_HistoryQosPolicy history;
    struct DDS_ResourceLimitsQosPolicy resource_limits;
    struct DDS_TransportPriorityQosPolicy transport_priority;
    struct DDS_LifespanQosPolicy lifespan;
    struct DDS_UserDataQosPolicy user_data;
    struct DDS_OwnershipQosPolicy ownership;
    struct DDS_OwnershipStrengthQosPolicy ownership_strength;
    struct DDS_WriterDataLifecycleQosPolicy writer_data_lifecycle;
    struct DDS_DataRepresentationQosPolicy representation;
    struct DDS_DataWriterResourceLimitsQosPolicy writer_resource_limits;
    struct DDS_DataWriterProtocolQosPolicy protocol;
    struct DDS_PublishModeQosPolicy publish_mode;
    struct DDS_PropertyQosPolicy property;
    struct DDS_ServiceQosPolicy service;
    struct DDS_BatchQosPolicy batch;
    struct DDS_TopicQueryDispatchQosPolicy topic_query_dispatch;
    struct DDS_EntityNameQosPolicy publication_name;
    struct DDS_AvailabilityQosPolicy availability;
};

struct DDS_DataReaderQos {
    struct DDS_DurabilityQosPolicy durability;
    struct DDS_DeadlineQosPolicy deadline;
    struct DDS_LatencyBudgetQosPolicy latency_budget;
    struct DDS_LivelinessQosPolicy liveliness;
    struct DDS_ReliabilityQosPolicy reliability;
    struct DDS_DestinationOrderQosPolicy destination_order;
    struct DDS_HistoryQosPolicy history;
    struct DDS_ResourceLimitsQosPolicy resource_limits;
    struct DDS_UserDataQosPolicy user_data;
    struct DDS_OwnershipQosPolicy ownership;
    struct DDS_TimeBasedFilterQosPolicy time_based_filter;
    struct DDS_ReaderDataLifecycleQosPolicy reader_data_lifecycle;
    struct DDS_DataRepresentationQosPolicy representation;
    struct DDS_TypeConsistencyEnforcementQosPolicy type_consistency;
    struct DDS_DataReaderResourceLimitsQosPolicy reader_resource_limits;
    struct DDS_DataReaderProtocolQosPolicy protocol;
    struct DDS_PropertyQosPolicy property;
    struct DDS_ServiceQosPolicy service;
    struct DDS_EntityNameQosPolicy subscription_name;
};

#define DDS_QOS_RECORD_FUNCTIONS(Qos)                                                              \
    DDS_ReturnCode_t Qos##_initialize(struct Qos *self);                                           \
    DDS_ReturnCode_t Qos##_copy(struct Qos *self, const struct Qos *source);                       \
    DDS_ReturnCode_t Qos##_finalize(struct Qos *self);                                             \
    DDS_Boolean Qos##_equals(const struct Qos *left, const struct Qos *right)

DDS_QOS_RECORD_FUNCTIONS(DDS_DomainParticipantQos);
DDS_QOS_RECORD_FUNCTIONS(DDS_TopicQos);
DDS_QOS_RECORD_FUNCTIONS(DDS_PublisherQos);
DDS_QOS_RECORD_FUNCTIONS(DDS_SubscriberQos);
DDS_QOS_RECORD_FUNCTIONS(DDS_DataWriterQos);
DDS_QOS_RECORD_FUNCTIONS(DDS_DataReaderQos);

/* Pass these to create and set calls to mean "the default of the creating entity". */
extern const struct DDS_DomainParticipantQos DDS_PARTICIPANT_QOS_DEFAULT_VALUE;
extern const struct DDS_TopicQos DDS_TOPIC_QOS_DEFAULT_VALUE;
extern const struct DDS_PublisherQos DDS_PUBLISHER_QOS_DEFAULT_VALUE;
extern const struct DDS_SubscriberQos DDS_SUBSCRIBER_QOS_DEFAULT_VALUE;
extern const struct DDS_DataWriterQos DDS_DATAWRITER_QOS_DEFAULT_VALUE;
extern const struct DDS_DataReaderQos DDS_DATAREADER_QOS_DEFAULT_VALUE;
#define DDS_PARTICIPANT_QOS_DEFAULT (&DDS_PARTICIPANT_QOS_DEFAULT_VALUE)
#define DDS_TOPIC_QOS_DEFAULT (&DDS_TOPIC_QOS_DEFAULT_VALUE)
#define DDS_PUBLISHER_QOS_DEFAULT (&DDS_PUBLISHER_QOS_DEFAULT_VALUE)
#define DDS_SUBSCRIBER_QOS_DEFAULT (&DDS_SUBSCRIBER_QOS_DEFAULT_VALUE)
#define DDS_DATAWRITER_QOS_DEFAULT (&DDS_DATAWRITER_QOS_DEFAULT_VALUE)
#define DDS_DATAREADER_QOS_DEFAULT (&DDS_DATAREADER_QOS_DEFAULT_VALUE)

/* The participant property that carries the service kind. */
#define DDS_SERVICE_KIND_PROPERTY_NAME "dds.sys_info.service_kind"
/* The reader property naming (by its number, as announced) a service kind whose writers' samples
 * the reader never takes: they are dropped on arrival, before the reader's history sees them. */
#define DDS_REFUSED_WRITER_SERVICE_KIND_PROPERTY_NAME "dds.data_reader.refused_writer_service_kind"
/* The writer property of a history stored through the ODBC plug-in that keeps the reader state
 * in its database (see DDS_DataWriter_for_each_reader_stateI): the number of samples stored
 * under other writers' identities after which a checkpoint writes it again ("0", the default:
 * none kept). */
#define DDS_READER_STATE_FREQUENCY_PROPERTY_NAME                                                   \
    "dds.data_writer.history.odbc_plugin.builtin.reader_state_frequency"
/* The writer property ("1") that makes a writer send, beside each sample, a record of the
 * identity it is written under, so that readers of this layer in other processes see that
 * identity (see platform/README.md). */
#define DDS_IDENTITY_RECORDS_PROPERTY_NAME "dds.data_writer.identity_records"
/* The endpoint property that carries a reader's or writer's role name (for a reader, the durable
 * subscription it belongs to). */
#define DDS_ROLE_NAME_PROPERTY_NAME "dds.sys_info.role_name"

#ifdef __cplusplus
}
#endif

#endif /* dds_Qos_h */
