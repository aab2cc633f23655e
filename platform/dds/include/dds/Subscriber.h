/* Subscribers: the partitions and group data of their DataReaders. */
#ifndef dds_Subscriber_h
#define dds_Subscriber_h

#include "dds/Entity.h"
#include "dds/Qos.h"
#include "dds/Status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* topic: a topic or a content-filtered topic. qos NULL or DDS_DATAREADER_QOS_DEFAULT: the
 * subscriber's default. */
DDS_DataReader *DDS_Subscriber_create_datareader(DDS_Subscriber *self, DDS_TopicDescription *topic,
                                                 const struct DDS_DataReaderQos *qos,
                                                 const struct DDS_DataReaderListener *listener,
                                                 DDS_StatusMask mask);
DDS_ReturnCode_t DDS_Subscriber_delete_datareader(DDS_Subscriber *self, DDS_DataReader *reader);
DDS_ReturnCode_t DDS_Subscriber_delete_contained_entities(DDS_Subscriber *self);
/* Also finds the built-in readers (by their topic names) on the built-in subscriber. */
DDS_DataReader *DDS_Subscriber_lookup_datareader(DDS_Subscriber *self, const char *topic_name);
DDS_ReturnCode_t DDS_Subscriber_get_qos(DDS_Subscriber *self, struct DDS_SubscriberQos *qos);
/* The group data may change at run time; a new partition is UNSUPPORTED (see
 * platform/README.md). Presentation is IMMUTABLE_POLICY. */
DDS_ReturnCode_t DDS_Subscriber_set_qos(DDS_Subscriber *self, const struct DDS_SubscriberQos *qos);
DDS_ReturnCode_t DDS_Subscriber_get_default_datareader_qos(DDS_Subscriber *self,
                                                           struct DDS_DataReaderQos *qos);
DDS_ReturnCode_t DDS_Subscriber_set_default_datareader_qos(DDS_Subscriber *self,
                                                           const struct DDS_DataReaderQos *qos);
DDS_ReturnCode_t DDS_Subscriber_get_default_datareader_qos_w_topic_name(
    DDS_Subscriber *self, struct DDS_DataReaderQos *qos, const char *topic_name);
DDS_DomainParticipant *DDS_Subscriber_get_participant(DDS_Subscriber *self);

#ifdef __cplusplus
}
#endif

#endif /* dds_Subscriber_h */
