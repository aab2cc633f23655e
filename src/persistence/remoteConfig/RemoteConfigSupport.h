/* What the administration server and client share: the two topics, their match counts and the
 * deletion of the participant that holds them. */
#ifndef persistence_remoteConfig_RemoteConfigSupport_h
#define persistence_remoteConfig_RemoteConfigSupport_h

#include "dds/DataReader.h"
#include "dds/DataWriter.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the request and response types and creates their topics with the default topic
 * QoS. 1, or 0 with the failed step logged ("register type", "topic command", "topic
 * response"). */
int PERSISTENCERemoteConfig_createTopics(DDS_DomainParticipant *participant,
                                         DDS_Topic **topicCommand, DDS_Topic **topicResponse);
/* The current count of the writer's publication-matched (reader's subscription-matched) status;
 * -1 when there is no endpoint or the status cannot be read. */
int PERSISTENCERemoteConfig_getWriterMatchCount(DDS_DataWriter *writer);
int PERSISTENCERemoteConfig_getReaderMatchCount(DDS_DataReader *reader);
/* Deletes the participant with everything it contains. 1, or 0 with the failed step logged;
 * the caller forgets the participant and its entities either way. */
int PERSISTENCERemoteConfig_deleteParticipant(DDS_DomainParticipant *participant);

#ifdef __cplusplus
}
#endif

#endif /* persistence_remoteConfig_RemoteConfigSupport_h */
