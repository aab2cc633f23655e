/* The configuration object of a participant element: a connection through the built-in DDS
 * adapter, with its domain id, participant QoS and DDS switches. */
#ifndef router_config_CfgFileParticipant_h
#define router_config_CfgFileParticipant_h

#include "dds/Qos.h"
#include "qel/routing/Property.h"
#include "router/config/CfgFileAbstractConnection.h"
#include "router/config/CfgFileKinds.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The built-in DDS adapter, and the reserved property that hands it this record. */
#define ROUTER_CFG_FILE_DDS_ADAPTER_PLUGIN_NAME "qel.routingservice.adapters.dds"
#define ROUTER_CFG_FILE_PARTICIPANT_PROPERTY_NAME "qeldds.domain_route.participant"

struct ROUTERCfgFileParticipant {
    struct ROUTERCfgFileAbstractConnection parent;
    struct ROUTERCfgFileParser *_xmlSupport;
    DDS_Long domainId;
    DDS_Long _domainIdBiased;
    struct DDS_DomainParticipantQos participantQos;
    DDS_Boolean _isDefaultParticipantQos;
    DDS_Long sampleBufferMinSize;
    DDS_Boolean sampleBufferTrimToSize;
    DDS_Boolean processDiscoveryEvents;
    DDS_Boolean enableBuiltinStreamReaders;
    DDS_Boolean enableStreamPartitions;
};

void *ROUTERCfgFileParticipant_new(struct ROUTERCfgFileParser *parser, QELXMLUTILSObject *element);
int ROUTERCfgFileParticipant_initialize(struct ROUTERCfgFileParticipant *self,
                                        struct ROUTERCfgFileParser *parser,
                                        QELXMLUTILSObject *element);
int ROUTERCfgFileParticipant_parse(struct ROUTERCfgFileParticipant *self,
                                   const QELXMLUTILSObject *element);
int ROUTERCfgFileParticipant_setUp(struct ROUTERCfgFileParser *parser, void *object);
struct ROUTERCfgFileParticipant *
ROUTERCfgFileParticipant_copy(struct ROUTERCfgFileParticipant *self,
                              const struct ROUTERCfgFileParticipant *source);
int ROUTERCfgFileParticipant_update(DDS_Long *updated, struct ROUTERCfgFileAbstractConnection *self,
                                    const struct ROUTERCfgFileAbstractConnection *newCfg);
void ROUTERCfgFileParticipant_finalize(struct ROUTERCfgFileParticipant *self);
void ROUTERCfgFileParticipant_delete(void *object);

struct DDS_DomainParticipantQos *
ROUTERCfgFileParticipant_getParticipantQos(struct ROUTERCfgFileParticipant *self);
/* The domain id the DDS adapter uses: the service property's base plus the configured id. */
DDS_Long ROUTERCfgFileParticipant_getDomainId(const struct ROUTERCfgFileParticipant *self);
int ROUTERCfgFileParticipant_configureMemoryManagement(struct ROUTERCfgFileParticipant *self);
/* Binds the transports the host registered to the transport plug-ins the QoS loads. */
int ROUTERCfgFileParticipant_configureTransports(struct ROUTERCfgFileParticipant *self,
                                                 const struct QEL_RoutingServiceProperty *property);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileParticipant_h */
