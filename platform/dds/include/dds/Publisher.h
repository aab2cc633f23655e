/* Publishers: the partitions and group data of their DataWriters. */
#ifndef dds_Publisher_h
#define dds_Publisher_h

#include "dds/Entity.h"
#include "dds/Qos.h"
#include "dds/Status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* qos NULL or DDS_DATAWRITER_QOS_DEFAULT: the publisher's default. */
DDS_DataWriter *DDS_Publisher_create_datawriter(DDS_Publisher *self, DDS_Topic *topic,
                                                const struct DDS_DataWriterQos *qos,
                                                const struct DDS_DataWriterListener *listener,
                                                DDS_StatusMask mask);
DDS_ReturnCode_t DDS_Publisher_delete_datawriter(DDS_Publisher *self, DDS_DataWriter *writer);
DDS_ReturnCode_t DDS_Publisher_delete_contained_entities(DDS_Publisher *self);
DDS_DataWriter *DDS_Publisher_lookup_datawriter(DDS_Publisher *self, const char *topic_name);
DDS_ReturnCode_t DDS_Publisher_get_qos(DDS_Publisher *self, struct DDS_PublisherQos *qos);
/* The partition and group data may change at run time; for a new partition the writers are made
 * again in it (see platform/README.md). Presentation is IMMUTABLE_POLICY. */
DDS_ReturnCode_t DDS_Publisher_set_qos(DDS_Publisher *self, const struct DDS_PublisherQos *qos);
DDS_ReturnCode_t DDS_Publisher_get_default_datawriter_qos(DDS_Publisher *self,
                                                          struct DDS_DataWriterQos *qos);
DDS_ReturnCode_t DDS_Publisher_set_default_datawriter_qos(DDS_Publisher *self,
                                                          const struct DDS_DataWriterQos *qos);
DDS_ReturnCode_t DDS_Publisher_get_default_datawriter_qos_w_topic_name(
    DDS_Publisher *self, struct DDS_DataWriterQos *qos, const char *topic_name);
DDS_DomainParticipant *DDS_Publisher_get_participant(DDS_Publisher *self);

#ifdef __cplusplus
}
#endif

#endif /* dds_Publisher_h */
