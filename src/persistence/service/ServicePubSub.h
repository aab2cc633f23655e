/* The publisher and subscriber a persistence group's configuration describes: made by a persisted
 * topic for itself, or once per DDS participant by a group whose topics share them. */
#ifndef persistence_service_ServicePubSub_h
#define persistence_service_ServicePubSub_h

#include "dds/DomainParticipant.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCECfgFileTopicSet;

/* With the group's publisher QoS, adapted so that created entities start disabled; NULL (logged)
 * on failure. */
DDS_Publisher *PERSISTENCEServicePubSub_createPublisher(DDS_DomainParticipant *participant,
                                                        struct PERSISTENCECfgFileTopicSet *cfg);
/* Likewise with the group's subscriber QoS. */
DDS_Subscriber *PERSISTENCEServicePubSub_createSubscriber(DDS_DomainParticipant *participant,
                                                          struct PERSISTENCECfgFileTopicSet *cfg);

#ifdef __cplusplus
}
#endif

#endif /* persistence_service_ServicePubSub_h */
