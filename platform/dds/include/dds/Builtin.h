/* Built-in discovery topics: what the built-in subscriber's readers deliver. */
#ifndef dds_Builtin_h
#define dds_Builtin_h

#include "dds/Locator.h"
#include "dds/ProductVersion.h"
#include "dds/Qos.h"
#include "xtypes/TypeCode.h"
#include "xtypes/TypeObject.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DDS_PARTICIPANT_TOPIC_NAME "DCPSParticipant"
#define DDS_PUBLICATION_TOPIC_NAME "DCPSPublication"
#define DDS_SUBSCRIPTION_TOPIC_NAME "DCPSSubscription"

const char *DDS_ParticipantBuiltinTopicDataTypeSupport_get_type_name(void);
const char *DDS_PublicationBuiltinTopicDataTypeSupport_get_type_name(void);
const char *DDS_SubscriptionBuiltinTopicDataTypeSupport_get_type_name(void);

/* Remote participants. property holds what the participant propagates. */
struct DDS_ParticipantBuiltinTopicData {
    DDS_BuiltinTopicKey_t key;
    struct DDS_UserDataQosPolicy user_data;
    struct DDS_PropertyQosPolicy property;
    struct DDS_EntityNameQosPolicy participant_name;
    struct DDS_ServiceQosPolicy service;
    /* What discovery announces beyond the QoS. The wire library hands out only the key and the
     * QoS, so these keep their initial values (see platform/README.md). */
    DDS_ProtocolVersion_t rtps_protocol_version;
    DDS_VendorId_t rtps_vendor_id;
    DDS_UnsignedLong dds_builtin_endpoints;
    DDS_UnsignedLong available_builtin_endpoints_ext;
    struct DDS_LocatorSeq metatraffic_unicast_locators;
    struct DDS_LocatorSeq metatraffic_multicast_locators;
    struct DDS_LocatorSeq default_unicast_locators;
    DDS_Duration_t lease_duration;
    struct DDS_ProductVersion_t product_version;
    struct DDS_PartitionQosPolicy partition;
    DDS_DomainId_t domain_id;
    struct DDS_TransportInfoSeq transport_info;
    DDS_Duration_t reachability_lease_duration;
    DDS_UnsignedLong vendor_builtin_endpoints;
    DDS_Boolean partial_configuration;
};

/* How far the endpoint's type was resolved. */
typedef enum {
    DDS_TYPE_CODE_RESOLVED = 0,
    DDS_TYPE_CODE_NOT_ANNOUNCED = 1, /* the endpoint sends no type information */
    DDS_TYPE_CODE_UNRESOLVED = 2     /* announced, but could not be resolved or converted */
} DDS_TypeCodeResolutionKind;

struct DDS_ContentFilterProperty_t {
    char *content_filter_topic_name;
    char *related_topic_name;
    char *filter_class_name;
    char *filter_expression;
    struct DDS_StringSeq expression_parameters;
};
DDS_ReturnCode_t DDS_ContentFilterProperty_t_initialize(struct DDS_ContentFilterProperty_t *self);
DDS_ReturnCode_t DDS_ContentFilterProperty_t_copy(struct DDS_ContentFilterProperty_t *self,
                                                  const struct DDS_ContentFilterProperty_t *source);
DDS_ReturnCode_t DDS_ContentFilterProperty_t_finalize(struct DDS_ContentFilterProperty_t *self);

struct DDS_PublicationBuiltinTopicData {
    DDS_BuiltinTopicKey_t key;
    DDS_BuiltinTopicKey_t participant_key;
    char *topic_name;
    char *type_name;
    struct DDS_DurabilityQosPolicy durability;
    struct DDS_DeadlineQosPolicy deadline;
    struct DDS_LatencyBudgetQosPolicy latency_budget;
    struct DDS_LivelinessQosPolicy liveliness;
    struct DDS_ReliabilityQosPolicy reliability;
    struct DDS_LifespanQosPolicy lifespan;
    struct DDS_UserDataQosPolicy user_data;
    struct DDS_OwnershipQosPolicy ownership;
    struct DDS_OwnershipStrengthQosPolicy ownership_strength;
    struct DDS_DestinationOrderQosPolicy destination_order;
    struct DDS_PresentationQosPolicy presentation;
    struct DDS_PartitionQosPolicy partition;
    struct DDS_TopicDataQosPolicy topic_data;
    struct DDS_GroupDataQosPolicy group_data;
    struct DDS_HistoryQosPolicy history;
    struct DDS_ResourceLimitsQosPolicy resource_limits;
    struct DDS_DataRepresentationQosPolicy representation;
    struct DDS_EntityNameQosPolicy publication_name;
    struct DDS_ServiceQosPolicy service;
    /* The endpoint's type, owned by the sample; NULL unless type_code_resolution is RESOLVED. */
    DDS_TypeCode *type_code;
    DDS_TypeCodeResolutionKind type_code_resolution;
    /* What discovery announces beyond the policies above. The wire library does not hand these
     * out; they keep their initial values unless set (see platform/README.md). type is the
     * endpoint's type object, owned by the record (NULL when unknown). */
    DDS_TypeObject *type;
    DDS_BuiltinTopicKey_t publisher_key;
    struct DDS_PropertyQosPolicy property;
    struct DDS_LocatorSeq unicast_locators;
    DDS_GUID_t virtual_guid;
    DDS_ProtocolVersion_t rtps_protocol_version;
    DDS_VendorId_t rtps_vendor_id;
    struct DDS_ProductVersion_t product_version;
    DDS_Boolean disable_positive_acks;
    struct DDS_DurabilityServiceQosPolicy durability_service;
    struct DDS_LocatorFilterQosPolicy locator_filter;
};

struct DDS_SubscriptionBuiltinTopicData {
    DDS_BuiltinTopicKey_t key;
    DDS_BuiltinTopicKey_t participant_key;
    char *topic_name;
    char *type_name;
    struct DDS_DurabilityQosPolicy durability;
    struct DDS_DeadlineQosPolicy deadline;
    struct DDS_LatencyBudgetQosPolicy latency_budget;
    struct DDS_LivelinessQosPolicy liveliness;
    struct DDS_ReliabilityQosPolicy reliability;
    struct DDS_OwnershipQosPolicy ownership;
    struct DDS_DestinationOrderQosPolicy destination_order;
    struct DDS_UserDataQosPolicy user_data;
    struct DDS_TimeBasedFilterQosPolicy time_based_filter;
    struct DDS_PresentationQosPolicy presentation;
    struct DDS_PartitionQosPolicy partition;
    struct DDS_TopicDataQosPolicy topic_data;
    struct DDS_GroupDataQosPolicy group_data;
    struct DDS_HistoryQosPolicy history;
    struct DDS_ResourceLimitsQosPolicy resource_limits;
    struct DDS_DataRepresentationQosPolicy representation;
    struct DDS_EntityNameQosPolicy subscription_name;
    struct DDS_ServiceQosPolicy service;
    /* The filter of a reader made through this layer (see platform/README.md); no expression
     * for other readers. */
    struct DDS_ContentFilterProperty_t content_filter_property;
    DDS_TypeCode *type_code;
    DDS_TypeCodeResolutionKind type_code_resolution;
    /* What discovery announces beyond the policies above. The wire library does not hand these
     * out; they keep their initial values unless set (see platform/README.md). type is the
     * endpoint's type object, owned by the record (NULL when unknown). */
    DDS_TypeObject *type;
    DDS_BuiltinTopicKey_t subscriber_key;
    struct DDS_PropertyQosPolicy property;
    struct DDS_LocatorSeq unicast_locators;
    DDS_GUID_t virtual_guid;
    DDS_ProtocolVersion_t rtps_protocol_version;
    DDS_VendorId_t rtps_vendor_id;
    struct DDS_ProductVersion_t product_version;
    DDS_Boolean disable_positive_acks;
    struct DDS_LocatorSeq multicast_locators;
    struct DDS_TypeConsistencyEnforcementQosPolicy type_consistency;
};

DDS_ReturnCode_t
DDS_ParticipantBuiltinTopicData_initialize(struct DDS_ParticipantBuiltinTopicData *self);
DDS_ReturnCode_t
DDS_ParticipantBuiltinTopicData_finalize(struct DDS_ParticipantBuiltinTopicData *self);
DDS_ReturnCode_t
DDS_PublicationBuiltinTopicData_initialize(struct DDS_PublicationBuiltinTopicData *self);
DDS_ReturnCode_t
DDS_PublicationBuiltinTopicData_finalize(struct DDS_PublicationBuiltinTopicData *self);
DDS_ReturnCode_t
DDS_SubscriptionBuiltinTopicData_initialize(struct DDS_SubscriptionBuiltinTopicData *self);
DDS_ReturnCode_t
DDS_SubscriptionBuiltinTopicData_finalize(struct DDS_SubscriptionBuiltinTopicData *self);

/* The matched subscription or publication whose GUID handle carries (as from
 * DDS_DataWriter_get_matched_subscriptions); data must be initialized. BAD_PARAMETER when that
 * endpoint is not matched. */
DDS_ReturnCode_t
DDS_DataWriter_get_matched_subscription_data(DDS_DataWriter *self,
                                             struct DDS_SubscriptionBuiltinTopicData *data,
                                             const DDS_InstanceHandle_t *handle);
DDS_ReturnCode_t
DDS_DataReader_get_matched_publication_data(DDS_DataReader *self,
                                            struct DDS_PublicationBuiltinTopicData *data,
                                            const DDS_InstanceHandle_t *handle);

/* The records above as dynamic data, for discovery samples that travel as ordinary samples:
 * keys, topic and type names, the durability, reliability and ownership kinds, user data,
 * partitions, entity names, the endpoint's type as a serialized type object and, for
 * subscriptions, the content filter. Type codes are built
 * once and live as long as the process; `out` must be of the matching type. */
const DDS_TypeCode *DDS_ParticipantBuiltinTopicData_get_typecode(void);
const DDS_TypeCode *DDS_PublicationBuiltinTopicData_get_typecode(void);
const DDS_TypeCode *DDS_SubscriptionBuiltinTopicData_get_typecode(void);
DDS_ReturnCode_t
DDS_ParticipantBuiltinTopicData_to_dynamic_data(const struct DDS_ParticipantBuiltinTopicData *self,
                                                struct DDS_DynamicData *out);
DDS_ReturnCode_t
DDS_PublicationBuiltinTopicData_to_dynamic_data(const struct DDS_PublicationBuiltinTopicData *self,
                                                struct DDS_DynamicData *out);
DDS_ReturnCode_t DDS_SubscriptionBuiltinTopicData_to_dynamic_data(
    const struct DDS_SubscriptionBuiltinTopicData *self, struct DDS_DynamicData *out);
/* Back into an initialized record: the members above replace the record's (an endpoint's type
 * with its type code, resolved). */
DDS_ReturnCode_t
DDS_ParticipantBuiltinTopicData_from_dynamic_data(struct DDS_ParticipantBuiltinTopicData *self,
                                                  const struct DDS_DynamicData *in);
DDS_ReturnCode_t
DDS_PublicationBuiltinTopicData_from_dynamic_data(struct DDS_PublicationBuiltinTopicData *self,
                                                  const struct DDS_DynamicData *in);
DDS_ReturnCode_t
DDS_SubscriptionBuiltinTopicData_from_dynamic_data(struct DDS_SubscriptionBuiltinTopicData *self,
                                                   const struct DDS_DynamicData *in);

/* Durable subscriptions that applications declare, as the persistence service reads them. The
 * topic is an ordinary one of this layer: a participant declaring a durable subscription writes
 * it (TRANSIENT_LOCAL, RELIABLE, KEEP_LAST 1, BY_SOURCE_TIMESTAMP), keyed by `key`, the MD5 digest
 * of `name` (also the sample's instance handle); deleting it disposes the instance. Readers use the type code below
 * under the registered name DDS_VirtualSubscriptionBuiltinTopicDataTypeSupport_get_type_name(). */
#define DDS_VIRTUAL_SUBSCRIPTION_TOPIC_NAME "DDSVirtualSubscription"
struct DDS_VirtualSubscriptionBuiltinTopicData {
    DDS_BuiltinTopicKey_t key;
    char *topic_name;
    char *name;
    DDS_Long quorum;
};
const char *DDS_VirtualSubscriptionBuiltinTopicDataTypeSupport_get_type_name(void);
const DDS_TypeCode *DDS_VirtualSubscriptionBuiltinTopicData_get_typecode(void);
DDS_ReturnCode_t DDS_VirtualSubscriptionBuiltinTopicData_initialize(
    struct DDS_VirtualSubscriptionBuiltinTopicData *self);
DDS_ReturnCode_t DDS_VirtualSubscriptionBuiltinTopicData_finalize(
    struct DDS_VirtualSubscriptionBuiltinTopicData *self);
DDS_ReturnCode_t DDS_VirtualSubscriptionBuiltinTopicData_from_dynamic_data(
    struct DDS_VirtualSubscriptionBuiltinTopicData *self, const struct DDS_DynamicData *in);
/* The key of a durable subscription's name. */
void DDS_VirtualSubscriptionBuiltinTopicData_key_of(DDS_BuiltinTopicKey_t *key, const char *name);

/* Declares (again: with a changed topic or quorum) the durable subscription `group->role_name`
 * of quorum `group->quorum_count` on the topic `topic_name`; readers whose
 * `subscription_name.role_name` is that name belong to it. */
DDS_ReturnCode_t
DDS_DomainParticipant_register_durable_subscription(DDS_DomainParticipant *self,
                                                   const struct DDS_EndpointGroup_t *group,
                                                   const char *topic_name);
/* Withdraws it; PRECONDITION_NOT_MET when this participant never declared it. */
DDS_ReturnCode_t
DDS_DomainParticipant_delete_durable_subscription(DDS_DomainParticipant *self,
                                                 const struct DDS_EndpointGroup_t *group);

/* Built-in readers are found on the built-in subscriber with DDS_Subscriber_lookup_datareader
 * and the topic names above (created on first look-up). Their read and take calls
 * (DDS_DataReader_read_or_take_untypedI) lend samples of the records above. Samples of ignored
 * participants are dropped. */

#ifdef __cplusplus
}
#endif

#endif /* dds_Builtin_h */
