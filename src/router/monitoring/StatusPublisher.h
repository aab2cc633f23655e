/* The DDS side of the engine's monitoring: one participant (possibly shared with another part
 * of the engine) and one publisher, created on first need, and a topic with its DataWriter for
 * each monitoring topic registered. Its callers serialize creation, registration and
 * unregistration; samples may be written from several threads at once. */
#ifndef router_monitoring_StatusPublisher_h
#define router_monitoring_StatusPublisher_h

#include "dds/DomainParticipant.h"
#include "dds/Qos.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileMonitoring;
struct ROUTERServiceParticipantFactory;

/* What the publisher needs of a sample type: its type code, registered under the topic's type
 * name, and the serializer of its samples (XCDR2 with the encapsulation header; with a NULL
 * buffer, the size needed in *length). */
struct ROUTERMonitoringTypePlugin {
    const DDS_TypeCode *(*getTypeCode)(void);
    DDS_ReturnCode_t (*serialize)(char *buffer, DDS_UnsignedLong *length, const void *sample);
};

/* One registered topic; owned by whoever registered it, freed by unregistering. */
typedef struct QEL_RoutingServiceMonitoringTopicHandle {
    DDS_Topic *topic;
    DDS_DataWriter *dataWriter;
    struct ROUTERMonitoringTypePlugin _typePlugin;
} QEL_RoutingServiceMonitoringTopicHandle;

struct ROUTERStatusPublisher {
    const struct ROUTERCfgFileMonitoring *_cfg;
    struct ROUTERServiceParticipantFactory *_serviceParticipantFactory;
    const char *routingServiceName;
    DDS_ServiceQosPolicyKind _serviceKind;
    DDS_DomainParticipant *participant;
    DDS_Publisher *publisher;
    /* Whether a reference to the participant was taken in the participant factory: only a
     * taken reference is released. A participant of the process that the factory does not hold
     * is used as it is. */
    int _participantAcquired;
};

struct ROUTERStatusPublisher *
ROUTERStatusPublisher_new(const struct ROUTERCfgFileMonitoring *cfg,
                          struct ROUTERServiceParticipantFactory *participantFactory,
                          const char *routingServiceName, DDS_ServiceQosPolicyKind serviceKind);
void ROUTERStatusPublisher_delete(struct ROUTERStatusPublisher *self);
int ROUTERStatusPublisher_initialize(struct ROUTERStatusPublisher *self,
                                     const struct ROUTERCfgFileMonitoring *cfg,
                                     struct ROUTERServiceParticipantFactory *participantFactory,
                                     const char *routingServiceName,
                                     DDS_ServiceQosPolicyKind serviceKind);
/* Topic handles must be unregistered first. */
void ROUTERStatusPublisher_finalize(struct ROUTERStatusPublisher *self);

int ROUTERStatusPublisher_createDDSEntities(struct ROUTERStatusPublisher *self);
int ROUTERStatusPublisher_destroyDDSEntities(struct ROUTERStatusPublisher *self);

/* Topic with the participant's default QoS; DataWriter TRANSIENT_LOCAL unless the monitoring
 * configuration's QoS for that topic says otherwise. NULL on failure, leaving nothing behind. */
QEL_RoutingServiceMonitoringTopicHandle *
ROUTERStatusPublisher_registerMonitoringTopic(struct ROUTERStatusPublisher *self,
                                              const char *topicName, const char *typeName,
                                              const struct ROUTERMonitoringTypePlugin *typePlugin);
void ROUTERStatusPublisher_unregisterMonitoringTopic(struct ROUTERStatusPublisher *self,
                                                     QEL_RoutingServiceMonitoringTopicHandle *handle);

/* Write, or dispose the instance of the sample's key; 1 or 0. */
int ROUTERStatusPublisher_publishMonitoringData(struct ROUTERStatusPublisher *self,
                                                QEL_RoutingServiceMonitoringTopicHandle *handle,
                                                const void *sample);
int ROUTERStatusPublisher_disposeMonitoringData(struct ROUTERStatusPublisher *self,
                                                QEL_RoutingServiceMonitoringTopicHandle *handle,
                                                const void *sample);

#ifdef __cplusplus
}
#endif

#endif /* router_monitoring_StatusPublisher_h */
