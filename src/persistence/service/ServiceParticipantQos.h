/* The values the service imposes on the QoS of its DDS participants, and the transport ports
 * that must differ from one DDS participant of a configured participant to the next. */
#ifndef persistence_service_ServiceParticipantQos_h
#define persistence_service_ServiceParticipantQos_h

#include "dds/Qos.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCECfgFileApplication;
struct PERSISTENCECfgFileParticipant;

#define PERSISTENCE_TCP_SERVER_BIND_PORT_PROPERTY "dds.transport.tcp.server_bind_port"
#define PERSISTENCE_TCP_PUBLIC_ADDRESS_PROPERTY "dds.transport.tcp.public_address"
#define PERSISTENCE_WAN_COMM_PORTS_PROPERTY "dds.transport.UDPv4_WAN.builtin.comm_ports"

/* What the DDS participants of one configured participant were given so far; -1 until the
 * first. */
struct PERSISTENCEServiceParticipantPorts {
    /* The domain of every DDS participant once settled by the first one. */
    DDS_DomainId_t defaultDomainId;
    int _lastTcpPortUsed;
    int _lastTcpPublicPortUsed;
    long long lastRtwHostPortUsed;
    long long lastRtwPublicPortUsed;
};

void PERSISTENCEServiceParticipantPorts_initialize(struct PERSISTENCEServiceParticipantPorts *self,
                                                   DDS_DomainId_t defaultDomainId);

/* Changes `qos` in place for one more DDS participant (`oldQos` NULL), or for a QoS that
 * replaces the running one `oldQos`, whose ports it keeps. A bad port, address or port
 * description refuses the QoS. 1 or 0. */
int PERSISTENCEServiceParticipant_setSpecialQosValues(
    struct PERSISTENCEServiceParticipantPorts *ports, struct DDS_DomainParticipantQos *qos,
    const struct DDS_DomainParticipantQos *oldQos,
    const struct PERSISTENCECfgFileApplication *cfgApp,
    const struct PERSISTENCECfgFileParticipant *cfgParticipant, const char *applicationName);

#ifdef __cplusplus
}
#endif

#endif /* persistence_service_ServiceParticipantQos_h */
