/* The DDS side of remote administration: the administration participant, the content-filtered
 * request topic that keeps the requests addressed to this service, the replier, its queue of
 * requests, and the "qRsAdmin" wait set whose thread hands every request to the installed
 * interceptor. */
#ifndef router_remoteConfig_RemoteConfigServer_h
#define router_remoteConfig_RemoteConfigServer_h

#include "router/remoteConfig/AdminSupport.h"

#include "dds/AsyncWaitSet.h"
#include "dds/Qos.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERAdminRequestQueue;
struct ROUTERCfgFileAdministration;
struct ROUTERServiceParticipantFactory;

/* The reply writer keeps the last replies rather than all: this many when its resource limits
 * are unlimited. Writing a reply blocks for at most the second limit. */
#define ROUTER_REMOTE_CONFIG_REPLY_DEPTH_DEFAULT 32
#define ROUTER_REMOTE_CONFIG_REPLY_BLOCKING_MAX                                                    \
    { 0, 200000000 }

/* The DDS entities and QoS of one administration endpoint (server or client). */
struct ROUTERRemoteConfigDdsContext {
    DDS_DomainParticipant *_participant;
    DDS_Publisher *_publisher;
    DDS_Subscriber *_subscriber;
    struct DDS_TopicQos _topicQos;
    struct DDS_DataWriterQos _writerQos;
    struct DDS_DataReaderQos _readerQos;
    const char *replyTopicName;
    const char *requesTopicName;
    const char *replyTypeName;
    const char *requesTypeName;
};

struct ROUTERRemoteConfigServer;

struct ROUTERCommandHandler {
    DDS_ConditionHandler _conditionHandler;
    struct ROUTERRemoteConfigServer *_server;
    struct ROUTERRemoteConfigDdsContext *_ddsContext;
    struct QEL_RoutingServiceAdminReplier _replier;
    struct ROUTERAdminRequestQueue *_requests;
};

struct ROUTERRemoteConfigServer {
    const struct ROUTERCfgFileAdministration *_cfg;
    struct ROUTERServiceParticipantFactory *_serviceParticipantFactory;
    struct ROUTERRemoteConfigDdsContext _ddsContext;
    int _qosInitialized;
    int _ownParticipant;
    struct ROUTERCommandHandler *_commandHandler;
    struct QEL_RoutingServiceConfigInterceptor _configInterceptor;
    const char *routerName;
    DDS_Long _serviceKind;
    DDS_AsyncWaitSet *_aws;
};

struct ROUTERRemoteConfigServer *
ROUTERRemoteConfigServer_new(const char *serviceName, DDS_Long serviceKind,
                             const struct ROUTERCfgFileAdministration *cfg,
                             struct ROUTERServiceParticipantFactory *participantFactory,
                             const struct DDS_AsyncWaitSetListener *listener);
void ROUTERRemoteConfigServer_delete(struct ROUTERRemoteConfigServer *self);
int ROUTERRemoteConfigServer_setRequestInterceptor(
    struct ROUTERRemoteConfigServer *self,
    const struct QEL_RoutingServiceConfigInterceptor *interceptor);
/* `resourceName` is the name of the service the resources are under, or NULL for none; the
 * request reader announces the service's resource with the service name (RemoteConfigClient.h). */
int ROUTERRemoteConfigServer_start(struct ROUTERRemoteConfigServer *self, const char *resourceName);
int ROUTERRemoteConfigServer_stop(struct ROUTERRemoteConfigServer *self);
/* No command runs once this returns: the administration thread ends after its current command.
 * Requests that arrive meanwhile wait until the server stops. 0 when called from that thread. */
int ROUTERRemoteConfigServer_endCommands(struct ROUTERRemoteConfigServer *self);
int ROUTERRemoteConfigServer_isStarted(struct ROUTERRemoteConfigServer *self);
struct QEL_RoutingServiceAdminReplier *
ROUTERRemoteConfigServer_getReplier(struct ROUTERRemoteConfigServer *self);
int ROUTERRemoteConfigServer_hasMatchingClient(struct ROUTERRemoteConfigServer *self);
void ROUTERRemoteConfigServer_processRequest(struct ROUTERRemoteConfigServer *self,
                                             const QEL_Service_Admin_CommandRequest *request,
                                             const struct DDS_SampleInfo *info,
                                             struct QEL_RoutingServiceAdminReplier *replier);
DDS_DomainParticipant *ROUTERRemoteConfigServer_createRemoteAdminParticipant(
    DDS_Long domainId, const struct DDS_DomainParticipantQos *qos, const char *serviceName,
    DDS_Long serviceKind);
int ROUTERRemoteConfigServer_configureRemoteAdminParticipantQos(
    struct DDS_DomainParticipantQos *out, const struct DDS_DomainParticipantQos *in,
    const char *serviceName, DDS_Long serviceKind);
int ROUTERRemoteConfigServer_setUpParticipanQos(struct DDS_DomainParticipantQos *qos,
                                                const char *serviceName, DDS_Long serviceKind);

struct ROUTERCommandHandler *ROUTERCommandHandler_new(struct ROUTERRemoteConfigDdsContext *context,
                                                      struct ROUTERRemoteConfigServer *server);
void ROUTERCommandHandler_delete(struct ROUTERCommandHandler *self);
int ROUTERCommandHandler_hasMatchingClient(struct ROUTERCommandHandler *self);
int ROUTERCommandHandler_hasMatchingClientI(struct QEL_RoutingServiceAdminReplier *replier);

#ifdef __cplusplus
}
#endif

#endif /* router_remoteConfig_RemoteConfigServer_h */
