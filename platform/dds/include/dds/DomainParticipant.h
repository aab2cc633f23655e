/* Domain participants: the topics, publishers and subscribers of one domain. */
#ifndef dds_DomainParticipant_h
#define dds_DomainParticipant_h

#include "dds/Entity.h"
#include "dds/Qos.h"
#include "dds/Status.h"
#include "xtypes/TypeCode.h"

#ifdef __cplusplus
extern "C" {
#endif

DDS_DomainId_t DDS_DomainParticipant_get_domain_id(DDS_DomainParticipant *self);
DDS_ReturnCode_t DDS_DomainParticipant_get_qos(DDS_DomainParticipant *self,
                                               struct DDS_DomainParticipantQos *qos);
/* Only the participant name, user data and properties may change; a change of anything else is
 * IMMUTABLE_POLICY. The announced user data and properties follow. */
DDS_ReturnCode_t DDS_DomainParticipant_set_qos(DDS_DomainParticipant *self,
                                               const struct DDS_DomainParticipantQos *qos);
DDS_ReturnCode_t DDS_DomainParticipant_set_listener(DDS_DomainParticipant *self,
                                                    const struct DDS_DomainParticipantListener *l,
                                                    DDS_StatusMask mask);
/* Deletes every topic, content-filtered topic, publisher and subscriber (with their readers,
 * writers and conditions) and the built-in subscriber's readers. */
DDS_ReturnCode_t DDS_DomainParticipant_delete_contained_entities(DDS_DomainParticipant *self);

/* Types: a type name registered with a type code (copied). Registering the same name again with
 * an equal type code is OK; with a different one, PRECONDITION_NOT_MET. */
DDS_ReturnCode_t DDS_DomainParticipant_register_type_code(DDS_DomainParticipant *self,
                                                          const char *type_name,
                                                          const DDS_TypeCode *type);
DDS_ReturnCode_t DDS_DomainParticipant_unregister_type(DDS_DomainParticipant *self,
                                                       const char *type_name);
/* The registered type code, owned by the participant; NULL when not registered. */
const DDS_TypeCode *DDS_DomainParticipant_get_typecode(DDS_DomainParticipant *self,
                                                       const char *type_name);

/* Topics. qos NULL or DDS_TOPIC_QOS_DEFAULT: the participant's default. */
DDS_Topic *DDS_DomainParticipant_create_topic(DDS_DomainParticipant *self, const char *topic_name,
                                              const char *type_name, const struct DDS_TopicQos *qos,
                                              const void *listener, DDS_StatusMask mask);
DDS_ReturnCode_t DDS_DomainParticipant_delete_topic(DDS_DomainParticipant *self, DDS_Topic *topic);
/* A topic of this participant with that name (no wait on discovery: timeout is ignored). */
DDS_Topic *DDS_DomainParticipant_find_topic(DDS_DomainParticipant *self, const char *topic_name,
                                            const DDS_Duration_t *timeout);
DDS_TopicDescription *DDS_DomainParticipant_lookup_topicdescription(DDS_DomainParticipant *self,
                                                                    const char *name);

/* Content-filtered topics: the filter is an SQL expression over the related topic's members,
 * with %n parameters; filter_name NULL or DDS_SQLFILTER_NAME. */
#define DDS_SQLFILTER_NAME "DDSSQL"
DDS_ContentFilteredTopic *DDS_DomainParticipant_create_contentfilteredtopic_with_filter(
    DDS_DomainParticipant *self, const char *name, DDS_Topic *related_topic,
    const char *filter_expression, const struct DDS_StringSeq *expression_parameters,
    const char *filter_name);
DDS_ContentFilteredTopic *DDS_DomainParticipant_create_contentfilteredtopic(
    DDS_DomainParticipant *self, const char *name, DDS_Topic *related_topic,
    const char *filter_expression, const struct DDS_StringSeq *expression_parameters);
DDS_ReturnCode_t DDS_DomainParticipant_delete_contentfilteredtopic(DDS_DomainParticipant *self,
                                                                   DDS_ContentFilteredTopic *t);

/* Publishers and subscribers. qos NULL or the *_DEFAULT sentinel: the participant's default. */
DDS_Publisher *DDS_DomainParticipant_create_publisher(DDS_DomainParticipant *self,
                                                      const struct DDS_PublisherQos *qos,
                                                      const struct DDS_PublisherListener *listener,
                                                      DDS_StatusMask mask);
DDS_ReturnCode_t DDS_DomainParticipant_delete_publisher(DDS_DomainParticipant *self,
                                                        DDS_Publisher *publisher);
DDS_Subscriber *DDS_DomainParticipant_create_subscriber(DDS_DomainParticipant *self,
                                                        const struct DDS_SubscriberQos *qos,
                                                        const struct DDS_SubscriberListener *l,
                                                        DDS_StatusMask mask);
DDS_ReturnCode_t DDS_DomainParticipant_delete_subscriber(DDS_DomainParticipant *self,
                                                         DDS_Subscriber *subscriber);
/* The subscriber of the built-in discovery readers, created on first use. */
DDS_Subscriber *DDS_DomainParticipant_get_builtin_subscriber(DDS_DomainParticipant *self);

DDS_ReturnCode_t DDS_DomainParticipant_get_default_topic_qos(DDS_DomainParticipant *self,
                                                             struct DDS_TopicQos *qos);
DDS_ReturnCode_t DDS_DomainParticipant_set_default_topic_qos(DDS_DomainParticipant *self,
                                                             const struct DDS_TopicQos *qos);
DDS_ReturnCode_t DDS_DomainParticipant_get_default_publisher_qos(DDS_DomainParticipant *self,
                                                                 struct DDS_PublisherQos *qos);
DDS_ReturnCode_t DDS_DomainParticipant_get_default_subscriber_qos(DDS_DomainParticipant *self,
                                                                  struct DDS_SubscriberQos *qos);
DDS_ReturnCode_t DDS_DomainParticipant_get_default_datawriter_qos(DDS_DomainParticipant *self,
                                                                  struct DDS_DataWriterQos *qos);
DDS_ReturnCode_t
DDS_DomainParticipant_set_default_datawriter_qos(DDS_DomainParticipant *self,
                                                 const struct DDS_DataWriterQos *qos);
DDS_ReturnCode_t DDS_DomainParticipant_get_default_datareader_qos(DDS_DomainParticipant *self,
                                                                  struct DDS_DataReaderQos *qos);
DDS_ReturnCode_t
DDS_DomainParticipant_set_default_datareader_qos(DDS_DomainParticipant *self,
                                                 const struct DDS_DataReaderQos *qos);

/* Ignoring: the samples and discovery data of an ignored remote participant (all its endpoints)
 * are dropped by this participant's readers from now on. The handle is the participant's GUID
 * (only its 12-byte prefix counts). */
DDS_ReturnCode_t DDS_DomainParticipant_ignore_participant(DDS_DomainParticipant *self,
                                                          const DDS_InstanceHandle_t *handle);
DDS_Boolean DDS_DomainParticipant_is_participant_ignored(DDS_DomainParticipant *self,
                                                         const DDS_GUID_t *guid);
/* Ignoring one remote endpoint, by its GUID as instance handle (the built-in samples' instance
 * handle): this participant's readers drop the samples of an ignored publication, and its
 * built-in readers the discovery data of either. Cyclone still matches the endpoint: a writer of
 * this participant still sends to an ignored subscription (see platform/README.md). */
DDS_ReturnCode_t DDS_DomainParticipant_ignore_publication(DDS_DomainParticipant *self,
                                                          const DDS_InstanceHandle_t *handle);
DDS_ReturnCode_t DDS_DomainParticipant_ignore_subscription(DDS_DomainParticipant *self,
                                                           const DDS_InstanceHandle_t *handle);
/* Whether the endpoint, or its participant, is ignored. */
DDS_Boolean DDS_DomainParticipant_is_endpoint_ignored(DDS_DomainParticipant *self,
                                                      const DDS_GUID_t *guid);

#ifdef __cplusplus
}
#endif

#endif /* dds_DomainParticipant_h */
