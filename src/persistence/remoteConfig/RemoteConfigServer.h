/* The persistence service's side of its administration protocol: a participant of its own in
 * the administration domain, one thread that takes every CommandRequest, executes those
 * addressed to the service (by name or wildcard pattern) through the service's callbacks, and
 * writes one CommandResponse for each. */
#ifndef persistence_remoteConfig_RemoteConfigServer_h
#define persistence_remoteConfig_RemoteConfigServer_h

#include "PersistenceServiceAdministration.h"
#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "dds/WaitSet.h"
#include "qel/persistence/PersistenceRemoteConfig.h"
#include "reda/InlineList.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCECfgFileAdministration;

typedef void (*PERSISTENCERemoteConfigListener_Callback)(
    void *listener_data, struct PERSISTENCERemoteConfigResult *result);

/* The service's callbacks, run on the server's thread, one command at a time. onShutdown may
 * only signal the host: deleting the service (and so this server) from it is refused. */
struct PERSISTENCERemoteConfigListener {
    void *listener_data;
    PERSISTENCERemoteConfigListener_Callback onStart;
    PERSISTENCERemoteConfigListener_Callback onStop;
    PERSISTENCERemoteConfigListener_Callback onShutdown;
    PERSISTENCERemoteConfigListener_Callback onStatus;
};

typedef enum {
    PERSISTENCE_REMOTE_CONFIG_SERVER_STATUS_STOPPED = 0x12345678,
    PERSISTENCE_REMOTE_CONFIG_SERVER_STATUS_STOPPING = 0x12345679,
    PERSISTENCE_REMOTE_CONFIG_SERVER_STATUS_RUNNING = 0x12345687
} PERSISTENCERouterConfigServerStatus;

/* A request kept by the server: a node of its request list and the request, with storage of its
 * own. */
struct PERSISTENCERemoteConfigServerRequest {
    struct REDAInlineListNode node;
    QEL_PersistenceService_Administration_CommandRequest request;
};

struct PERSISTENCERemoteConfigServer {
    const struct PERSISTENCECfgFileAdministration *_cfg;
    DDS_DomainParticipant *participant;
    DDS_Publisher *publisher;
    DDS_Subscriber *subscriber;
    DDS_Topic *topicCommand;
    DDS_Topic *topicResponse;
    DDS_DataWriter *writer;
    DDS_DataReader *reader;
    DDS_WaitSet *_waitSet;
    struct QELOsapiThread *_threadId;
    uint64_t _threadOsId; /* the thread's id, to refuse a stop from the thread itself */
    DDS_GuardCondition *_exitCondition;
    /* Triggered while requests wait: data-available status conditions never wake a wait set
     * on our DDS layer. */
    DDS_ReadCondition *_readCondition;
    int _status; /* PERSISTENCERouterConfigServerStatus */
    QEL_PersistenceService_Administration_CommandResponse *response;
    DDS_DynamicData *_responseData;
    struct PERSISTENCERemoteConfigListener listener;
    const char *routerName;
    /* Requests kept for a later answer, for embedders that queue them; the server's own loop
     * answers each request as it takes it and keeps none. Finalization destroys what it holds. */
    struct REDAInlineList _requestList;
};

/* A running server answering for `routerName` (kept by the caller), or NULL. */
struct PERSISTENCERemoteConfigServer *
PERSISTENCERemoteConfigServer_new(const char *routerName,
                                  const struct PERSISTENCECfgFileAdministration *cfg,
                                  const struct PERSISTENCERemoteConfigListener *listener);
int PERSISTENCERemoteConfigServer_initialize(
    struct PERSISTENCERemoteConfigServer *self, const char *routerName,
    const struct PERSISTENCECfgFileAdministration *cfg,
    const struct PERSISTENCERemoteConfigListener *listener);
int PERSISTENCERemoteConfigServer_start(struct PERSISTENCERemoteConfigServer *self);
/* Ends the thread (at most 20 s) and deletes the DDS entities. Refused (0) from the server's own
 * thread, which cannot join itself. */
int PERSISTENCERemoteConfigServer_stop(struct PERSISTENCERemoteConfigServer *self);
/* 1 when the request was not addressed to the service or was answered; 0 when writing the
 * response failed. */
int PERSISTENCERemoteConfigServer_executeAction(
    struct PERSISTENCERemoteConfigServer *self,
    const QEL_PersistenceService_Administration_CommandRequest *command);
int PERSISTENCERemoteConfigServer_finalize(struct PERSISTENCERemoteConfigServer *self);
/* Frees only when the finalize succeeded (a server whose thread still runs is kept). */
int PERSISTENCERemoteConfigServer_delete(struct PERSISTENCERemoteConfigServer *self);
DDS_DomainParticipant *
PERSISTENCERemoteConfigServer_getParticipant(struct PERSISTENCERemoteConfigServer *self);
int PERSISTENCERemoteConfigServer_getMatchedSubscriptionCount(
    struct PERSISTENCERemoteConfigServer *self);
int PERSISTENCERemoteConfigServer_getMatchedPublicationCount(
    struct PERSISTENCERemoteConfigServer *self);

/* A request record with an initialized, empty request (`command` is not copied into it); NULL
 * when out of memory. */
struct PERSISTENCERemoteConfigServerRequest *PERSISTENCERemoteConfigServer_createRequest(
    struct PERSISTENCERemoteConfigServer *self,
    const QEL_PersistenceService_Administration_CommandRequest *command);
/* Finalizes the record's request and frees the record, which must not be in a list. */
void PERSISTENCERemoteConfigServer_destroyRequest(
    struct PERSISTENCERemoteConfigServer *self,
    struct PERSISTENCERemoteConfigServerRequest *request);
/* The first record of the request list whose request id equals `id` (host, app and invocation),
 * or NULL. */
struct PERSISTENCERemoteConfigServerRequest *PERSISTENCERemoteConfigServer_getPendingRequest(
    struct PERSISTENCERemoteConfigServer *self,
    const QEL_PersistenceService_Administration_CommandId *id);

/* Listeners of the response writer and the request reader: they log the incompatible policy. */
void PERSISTENCERemoteConfigServer_onOfferedIncompatibleQos(
    void *listener_data, DDS_DataWriter *writer,
    const struct DDS_OfferedIncompatibleQosStatus *status);
void PERSISTENCERemoteConfigServer_onRequestedIncompatibleQos(
    void *listener_data, DDS_DataReader *reader,
    const struct DDS_RequestedIncompatibleQosStatus *status);

#ifdef __cplusplus
}
#endif

#endif /* persistence_remoteConfig_RemoteConfigServer_h */
