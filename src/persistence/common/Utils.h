/* The marks every DomainParticipant of the persistence service carries in its QoS, so that tools
 * and other services recognise it: its name, the service version and the service kind. */
#ifndef persistence_common_Utils_h
#define persistence_common_Utils_h

#include "dds/Qos.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PERSISTENCE_SERVICE_VERSION_PROPERTY "qel.service.version"

/* Names the participant "QEL Persistence Service: <application>: <participant>". 1 or 0. */
int PERSISTENCEUtils_setParticipantName(struct DDS_DomainParticipantQos *qos, const char *appName,
                                        const char *participantName);
/* Asserts the propagated property "qel.service.version" with the product version. 1 or 0. */
int PERSISTENCEUtils_setServiceVersion(struct DDS_DomainParticipantQos *qos);
/* Sets the service kind to the persistence service. Always 1. */
int PERSISTENCEUtils_setServiceKind(struct DDS_DomainParticipantQos *qos);

#ifdef __cplusplus
}
#endif

#endif /* persistence_common_Utils_h */
