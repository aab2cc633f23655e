/* The monitoring settings of a routing service, from which every entity's monitoring setting
 * inherits what the entity leaves out. */
#ifndef router_config_CfgFileMonitoring_h
#define router_config_CfgFileMonitoring_h

#include "dds/Qos.h"
#include "router/config/CfgFileEntityMonitoring.h"
#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ROUTER_XML_MONITORING_TAG_COUNT 9
extern const char *const ROUTER_XML_MONITORING_TAGS[ROUTER_XML_MONITORING_TAG_COUNT];

struct ROUTERCfgFileMonitoring {
    DDS_Boolean enabled;
    DDS_Boolean _enabledPresent;
    DDS_Long domainId;
    DDS_Duration_t publishStatusPeriod;
    DDS_Duration_t statsSamplingPeriod;
    DDS_Boolean ignoreInitializationFailure;
    struct ROUTERCfgFileMonitoringStatistics statistics;
    char *sharedParticipantRef;
    struct DDS_DomainParticipantQos participantQos;
    struct DDS_PublisherQos publisherQos;
    QELXMLUTILSObject *xmlMonitoring;
};

int ROUTERCfgFileMonitoring_initialize(struct ROUTERCfgFileMonitoring *self);
int ROUTERCfgFileMonitoring_parse(struct ROUTERCfgFileMonitoring *self, QELXMLUTILSObject *element);
/* The destination, or NULL when a QoS copy fails. */
struct ROUTERCfgFileMonitoring *
ROUTERCfgFileMonitoring_copy(struct ROUTERCfgFileMonitoring *self,
                             const struct ROUTERCfgFileMonitoring *source);
void ROUTERCfgFileMonitoring_finalize(struct ROUTERCfgFileMonitoring *self);
/* Completes what the entity's own setting left unset from the service's setting. */
void ROUTERCfgFileMonitoring_configureEntityMonitoring(
    const struct ROUTERCfgFileMonitoring *self, struct ROUTERCfgFileEntityMonitoring *entity);
/* Reads the monitoring element's DataWriter QoS for a monitoring topic; without a monitoring
 * element the QoS stays as it came. */
int ROUTERCfgFileMonitoring_getDataWriterQos(const struct ROUTERCfgFileMonitoring *self,
                                             struct DDS_DataWriterQos *qos, const char *topicName);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileMonitoring_h */
