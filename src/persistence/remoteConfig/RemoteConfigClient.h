/* The administration client's insides (the interface is in
 * qel/persistence/PersistenceRemoteConfig.h). One command at a time: the sender writes its
 * request and waits; the response listener, on the middleware's thread, copies the first
 * response whose id is the current request's under the client's mutex and wakes the sender. */
#ifndef persistence_remoteConfig_RemoteConfigClient_h
#define persistence_remoteConfig_RemoteConfigClient_h

#include "PersistenceServiceAdministration.h"
#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "qel/persistence/PersistenceRemoteConfig.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCERemoteConfigClient {
    int domainId;
    DDS_DomainParticipant *participant;
    DDS_Publisher *publisher;
    DDS_Subscriber *subscriber;
    DDS_Topic *topicCommand;
    DDS_Topic *topicResponse;
    DDS_DataWriter *writer;
    DDS_DataReader *reader;
    QEL_PersistenceService_Administration_CommandRequest *command;
    DDS_DynamicData *_commandData;
    /* Given by the listener once it copied the answer, or by an abort. */
    struct QELOsapiSemaphore *_responseWaitSemaphore;
    /* Guards the fields below, shared by the sender, the listener and an abort. */
    struct QELOsapiSemaphore *_mutex;
    int ignoreResponse;
    int _waitingForResponse;
    int _responseReceived;
    int _aborted;
    struct PERSISTENCERemoteConfigResult _response;
    int _responseWaitTimeout;
};

int PERSISTENCERemoteConfigClient_initialize(struct PERSISTENCERemoteConfigClient *self,
                                             int domainId, int responseTimeoutSec);
int PERSISTENCERemoteConfigClient_finalize(struct PERSISTENCERemoteConfigClient *self);
int PERSISTENCERemoteConfigClient_createConnection(struct PERSISTENCERemoteConfigClient *self);
int PERSISTENCERemoteConfigClient_closeConnection(struct PERSISTENCERemoteConfigClient *self);
/* Writes the prepared request and, when `final` and not ignoring responses, waits for it. */
int PERSISTENCERemoteConfigClient_sendCommandRequest(struct PERSISTENCERemoteConfigClient *self,
                                                     struct PERSISTENCERemoteConfigResult *result,
                                                     int final);
/* 1 when the response answers the current request (host, app and invocation equal). */
int PERSISTENCERemoteConfigClient_isResponseDestination(
    struct PERSISTENCERemoteConfigClient *self,
    const QEL_PersistenceService_Administration_CommandResponse *response);

#ifdef __cplusplus
}
#endif

#endif /* persistence_remoteConfig_RemoteConfigClient_h */
