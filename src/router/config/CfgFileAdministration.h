/* The remote administration settings of a routing service. */
#ifndef router_config_CfgFileAdministration_h
#define router_config_CfgFileAdministration_h

#include "dds/Qos.h"
#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

struct QEL_DL_Options;

/* Topic names the administration's reader and writer QoS are read for. */
#define ROUTER_ADMINISTRATION_REQUEST_TOPIC_NAME "qel/service/admin/command_request"
#define ROUTER_ADMINISTRATION_REPLY_TOPIC_NAME "qel/service/admin/command_reply"
/* Name under which the monitoring participant is shared. */
#define ROUTER_MONITORING_SHARED_PARTICIPANT_NAME "qel.routingservice.monitoring.participant"

#define ROUTER_XML_ADMINISTRATION_TAG_COUNT 12
extern const char *const ROUTER_XML_ADMINISTRATION_TAGS[ROUTER_XML_ADMINISTRATION_TAG_COUNT];

struct ROUTERCfgFileAdministration {
    DDS_Boolean enabled;
    DDS_Long domainId;
    char *savePath;
    DDS_Boolean autosaveOnUpdate;
    DDS_Long sampleBufferMinSize;
    DDS_Boolean sampleBufferTrimToSize;
    char *requestTopicName;
    char *replyTopicName;
    char *requestTypeName;
    char *replyTypeName;
    char *sharedParticipantRef;
    DDS_Boolean reuseMonitoringParticipant;
    struct DDS_DomainParticipantQos participantQos;
    struct DDS_SubscriberQos subscriberQos;
    struct DDS_PublisherQos publisherQos;
    struct DDS_DataReaderQos dataReaderQos;
    struct DDS_DataWriterQos dataWriterQos;
    /* Distributed-logger options; this platform has no distributed logger, so it stays NULL. */
    struct QEL_DL_Options *distLogOptions;
};

int ROUTERCfgFileAdministration_initialize(struct ROUTERCfgFileAdministration *self);
int ROUTERCfgFileAdministration_parse(struct ROUTERCfgFileAdministration *self,
                                      const QELXMLUTILSObject *element);
/* The destination, or NULL when any copy fails. */
struct ROUTERCfgFileAdministration *
ROUTERCfgFileAdministration_copy(struct ROUTERCfgFileAdministration *self,
                                 const struct ROUTERCfgFileAdministration *source);
void ROUTERCfgFileAdministration_finalize(struct ROUTERCfgFileAdministration *self);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileAdministration_h */
