/* Basic DDS types shared by every entity: entity handles, durations and times, GUIDs, instance
 * handles, sample identities, states, status masks and sequences. */
#ifndef dds_Infrastructure_h
#define dds_Infrastructure_h

#include "dds/Sequence.h"
#include "qel/dds/DdsTypes.h"
#include "xtypes/DdsBasicTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef DDS_Long DDS_DomainId_t;

/* Entities. Every kind is its own opaque type; the _as_entity / narrow calls convert. */
typedef struct DDS_DomainParticipantFactoryImpl DDS_DomainParticipantFactory;
typedef struct DDS_EntityImpl DDS_Entity;
typedef struct DDS_DomainParticipantImpl DDS_DomainParticipant;
typedef struct DDS_TopicDescriptionImpl DDS_TopicDescription;
typedef struct DDS_TopicImpl DDS_Topic;
typedef struct DDS_ContentFilteredTopicImpl DDS_ContentFilteredTopic;
typedef struct DDS_PublisherImpl DDS_Publisher;
typedef struct DDS_SubscriberImpl DDS_Subscriber;
typedef struct DDS_DataWriterImpl DDS_DataWriter;
typedef struct DDS_DataReaderImpl DDS_DataReader;
typedef struct DDS_ConditionImpl DDS_Condition;
typedef struct DDS_ConditionImpl DDS_GuardCondition;
typedef struct DDS_ConditionImpl DDS_StatusCondition;
typedef struct DDS_ConditionImpl DDS_ReadCondition;
typedef struct DDS_ConditionImpl DDS_QueryCondition;
typedef struct DDS_ConditionImpl DDS_CountingCondition;
typedef struct DDS_WaitSetImpl DDS_WaitSet;
typedef struct DDS_AsyncWaitSetImpl DDS_AsyncWaitSet;

/* Durations and times: seconds and nanoseconds. The records the plug-in interface carries
 * (durations, times, GUIDs, instance handles, sample identities, states, string sequences) are
 * defined once for the platform and the public plug-in headers (qel/dds/DdsTypes.h). */
#define DDS_DURATION_INFINITE_SEC ((DDS_Long)0x7fffffff)
#define DDS_DURATION_INFINITE_NSEC ((DDS_UnsignedLong)0x7fffffffu)
#define DDS_DURATION_ZERO_SEC ((DDS_Long)0)
#define DDS_DURATION_ZERO_NSEC ((DDS_UnsignedLong)0)
#define DDS_DURATION_INFINITE                                                                      \
    { DDS_DURATION_INFINITE_SEC, DDS_DURATION_INFINITE_NSEC }
#define DDS_DURATION_ZERO                                                                          \
    { 0, 0 }
DDS_Boolean DDS_Duration_is_infinite(const DDS_Duration_t *self);
DDS_Boolean DDS_Duration_is_zero(const DDS_Duration_t *self);
/* Nanoseconds; INT64_MAX for infinite. */
DDS_LongLong DDS_Duration_to_nanosecs(const DDS_Duration_t *self);
DDS_Duration_t DDS_Duration_from_nanosecs(DDS_LongLong nanosecs);
int DDS_Duration_compare(const DDS_Duration_t *left, const DDS_Duration_t *right);

#define DDS_TIME_INVALID_SEC ((DDS_Long)-1)
#define DDS_TIME_INVALID_NSEC ((DDS_UnsignedLong)0xffffffffu)
#define DDS_TIME_INVALID                                                                           \
    { DDS_TIME_INVALID_SEC, DDS_TIME_INVALID_NSEC }
#define DDS_TIME_MAX                                                                               \
    { (DDS_Long)0x7fffffff, (DDS_UnsignedLong)999999999u }
#define DDS_TIME_ZERO                                                                              \
    { 0, 0 }
DDS_Boolean DDS_Time_is_invalid(const DDS_Time_t *self);
DDS_LongLong DDS_Time_to_nanosecs(const DDS_Time_t *self);
DDS_LongLong DDS_Time_to_millisecs(const DDS_Time_t *self);
DDS_Time_t DDS_Time_from_nanosecs(DDS_LongLong nanosecs);
int DDS_Time_compare(const DDS_Time_t *left, const DDS_Time_t *right);

/* GUIDs: 12-byte prefix and 4-byte entity id. */
extern const DDS_GUID_t DDS_GUID_UNKNOWN;
extern const DDS_GUID_t DDS_GUID_AUTO;
#define DDS_GUID_ZERO                                                                              \
    {                                                                                              \
        { 0 }                                                                                      \
    }
DDS_Boolean DDS_GUID_equals(const DDS_GUID_t *left, const DDS_GUID_t *right);
int DDS_GUID_compare(const DDS_GUID_t *left, const DDS_GUID_t *right);
void DDS_GUID_copy(DDS_GUID_t *self, const DDS_GUID_t *other);
void DDS_GUID_zero(DDS_GUID_t *self);

/* An instance handle is the 16-byte key hash of the instance (or the GUID of an entity) and a
 * valid flag. */
extern const DDS_InstanceHandle_t DDS_HANDLE_NIL;
DDS_Boolean DDS_InstanceHandle_equals(const DDS_InstanceHandle_t *left,
                                      const DDS_InstanceHandle_t *right);
int DDS_InstanceHandle_compare(const DDS_InstanceHandle_t *left, const DDS_InstanceHandle_t *right);
DDS_Boolean DDS_InstanceHandle_is_nil(const DDS_InstanceHandle_t *self);
void DDS_GUID_from_instance_handle(DDS_GUID_t *guid, const DDS_InstanceHandle_t *handle);
void DDS_GUID_to_instance_handle(const DDS_GUID_t *guid, DDS_InstanceHandle_t *handle);

extern const DDS_SequenceNumber_t DDS_SEQUENCE_NUMBER_UNKNOWN;
extern const DDS_SequenceNumber_t DDS_SEQUENCE_NUMBER_ZERO;
extern const DDS_SequenceNumber_t DDS_SEQUENCE_NUMBER_MAX;

extern const DDS_SampleIdentity_t DDS_UNKNOWN_SAMPLE_IDENTITY;
extern const DDS_SampleIdentity_t DDS_AUTO_SAMPLE_IDENTITY;

/* Built-in topic keys are GUIDs. */
typedef struct DDS_BuiltinTopicKey_t {
    DDS_Long value[4];
} DDS_BuiltinTopicKey_t;
void DDS_BuiltinTopicKey_to_guid(const DDS_BuiltinTopicKey_t *key, DDS_GUID_t *guid);

/* Sample, view and instance states. */

/* Communication statuses. */
typedef DDS_UnsignedLong DDS_StatusKind;
typedef DDS_UnsignedLong DDS_StatusMask;
#define DDS_INCONSISTENT_TOPIC_STATUS (0x0001u << 0)
#define DDS_OFFERED_DEADLINE_MISSED_STATUS (0x0001u << 1)
#define DDS_REQUESTED_DEADLINE_MISSED_STATUS (0x0001u << 2)
#define DDS_OFFERED_INCOMPATIBLE_QOS_STATUS (0x0001u << 5)
#define DDS_REQUESTED_INCOMPATIBLE_QOS_STATUS (0x0001u << 6)
#define DDS_SAMPLE_LOST_STATUS (0x0001u << 7)
#define DDS_SAMPLE_REJECTED_STATUS (0x0001u << 8)
#define DDS_DATA_ON_READERS_STATUS (0x0001u << 9)
#define DDS_DATA_AVAILABLE_STATUS (0x0001u << 10)
#define DDS_LIVELINESS_LOST_STATUS (0x0001u << 11)
#define DDS_LIVELINESS_CHANGED_STATUS (0x0001u << 12)
#define DDS_PUBLICATION_MATCHED_STATUS (0x0001u << 13)
#define DDS_SUBSCRIPTION_MATCHED_STATUS (0x0001u << 14)
/* A writer whose history tracks virtual writers no longer holds a sample of one of them. */
#define DDS_DATA_WRITER_EMPTY_VIRTUAL_WRITER_STATUS (0x0001u << 26)
#define DDS_STATUS_MASK_NONE ((DDS_StatusMask)0)
#define DDS_STATUS_MASK_ALL ((DDS_StatusMask)0xffffffffu)

typedef DDS_Long DDS_QosPolicyId_t;
#define DDS_INVALID_QOS_POLICY_ID 0
#define DDS_USERDATA_QOS_POLICY_ID 1
#define DDS_DURABILITY_QOS_POLICY_ID 2
#define DDS_PRESENTATION_QOS_POLICY_ID 3
#define DDS_DEADLINE_QOS_POLICY_ID 4
#define DDS_LATENCYBUDGET_QOS_POLICY_ID 5
#define DDS_OWNERSHIP_QOS_POLICY_ID 6
#define DDS_OWNERSHIPSTRENGTH_QOS_POLICY_ID 7
#define DDS_LIVELINESS_QOS_POLICY_ID 8
#define DDS_TIMEBASEDFILTER_QOS_POLICY_ID 9
#define DDS_PARTITION_QOS_POLICY_ID 10
#define DDS_RELIABILITY_QOS_POLICY_ID 11
#define DDS_DESTINATIONORDER_QOS_POLICY_ID 12
#define DDS_HISTORY_QOS_POLICY_ID 13
#define DDS_RESOURCELIMITS_QOS_POLICY_ID 14
#define DDS_ENTITYFACTORY_QOS_POLICY_ID 15
#define DDS_WRITERDATALIFECYCLE_QOS_POLICY_ID 16
#define DDS_READERDATALIFECYCLE_QOS_POLICY_ID 17
#define DDS_TOPICDATA_QOS_POLICY_ID 18
#define DDS_GROUPDATA_QOS_POLICY_ID 19
#define DDS_TRANSPORTPRIORITY_QOS_POLICY_ID 20
#define DDS_LIFESPAN_QOS_POLICY_ID 21
#define DDS_DURABILITYSERVICE_QOS_POLICY_ID 22
#define DDS_DATA_REPRESENTATION_QOS_POLICY_ID 23
#define DDS_TYPE_CONSISTENCY_ENFORCEMENT_QOS_POLICY_ID 24
/* "USERDATA_QOS_POLICY_NAME" style names; "UNKNOWN_QOS_POLICY_NAME" for others. */
const char *DDS_QosPolicyId_to_string(DDS_QosPolicyId_t id);

const char *DDS_ReturnCode_toString(DDS_ReturnCode_t code);

/* Sequences of the basic types. */
DDS_SEQUENCE_DECLARE(DDS_OctetSeq, DDS_Octet);
DDS_SEQUENCE_DECLARE(DDS_CharSeq, DDS_Char);
DDS_SEQUENCE_DECLARE(DDS_LongSeq, DDS_Long);
DDS_SEQUENCE_DECLARE(DDS_InstanceHandleSeq, DDS_InstanceHandle_t);
DDS_SEQUENCE_DECLARE(DDS_GUIDSeq, DDS_GUID_t);
DDS_SEQUENCE_DECLARE(DDS_DataRepresentationIdSeq, DDS_DataRepresentationId_t);
/* Strings in a DDS_StringSeq are owned by the sequence (DDS_String_dup/free). */
DDS_SEQUENCE_OPERATIONS(DDS_StringSeq, char *);
DDS_Boolean DDS_StringSeq_equals(const struct DDS_StringSeq *left,
                                 const struct DDS_StringSeq *right);
/* Copies `length` strings into the sequence, replacing what it held. */
DDS_Boolean DDS_StringSeq_from_array(struct DDS_StringSeq *self, const char **array,
                                     DDS_Long length);
DDS_Boolean DDS_GUIDSeq_equals(const struct DDS_GUIDSeq *left, const struct DDS_GUIDSeq *right);
DDS_Boolean DDS_DataRepresentationIdSeq_equals(const struct DDS_DataRepresentationIdSeq *left,
                                               const struct DDS_DataRepresentationIdSeq *right);

#ifdef __cplusplus
}
#endif

#endif /* dds_Infrastructure_h */
