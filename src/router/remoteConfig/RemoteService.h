/* The engine's command handler: turns one administration request into actions on the running
 * engine and one reply. It is the default interceptor of the administration server (requests
 * from DDS) and serves the public execute-command call (requests from the host). */
#ifndef router_remoteConfig_RemoteService_h
#define router_remoteConfig_RemoteService_h

#include "router/remoteConfig/AdminSupport.h"

#include "apputils/ResourceIdentifier.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERService;
struct ROUTERServiceContext;
struct QELOsapiSemaphore;

#define ROUTER_REMOTE_SERVICE_RESOURCE_ID_MAX 256
/* Error and success texts of a reply are cut to these many characters. */
#define ROUTER_REMOTE_SERVICE_ERROR_TEXT_MAX 4096
#define ROUTER_REMOTE_SERVICE_SUCCESS_TEXT_MAX 4095
/* A "file://" body names a regular file of at most this many bytes; others (devices, FIFOs,
 * directories, larger files) are refused. */
#define ROUTER_REMOTE_SERVICE_FILE_SIZE_MAX (16 * 1024 * 1024)

struct ROUTERRemoteService {
    /* First: the handler is installed directly as the server's interceptor. */
    struct QEL_RoutingServiceConfigInterceptor _configInterceptor;
    QEL_Service_Admin_CommandReply _reply;
    char *_dynamicStringBodyBuffer; /* malloc'ed */
    DDS_Long _dynamicStringBodyBufferLength;
    char *_preallocatedStringBodyBuffer; /* the reply's own string body */
    DDS_Long _preallocatedStringBodyBufferLength;
    struct APPUTILSResourceIdentifier _resourceId;
    struct ROUTERService *_service;
    struct ROUTERServiceContext *_context;
    struct QEL_RoutingServiceRemoteShutdownHook _shutdownHook;
    char _advlogContextResourceId[ROUTER_REMOTE_SERVICE_RESOURCE_ID_MAX + 1];
    /* One command at a time owns the reply, the buffers and the resource identifier: taken
     * before execution and given back once the reply is sent (DDS) or returned (host). */
    struct QELOsapiSemaphore *_commandLock;
};

struct ROUTERRemoteRequestContext {
    const QEL_Service_Admin_CommandRequest *request;
    const struct DDS_SampleInfo *requestInfo;
    const char *entityFullName;
    QEL_ServiceWellKnownResourceKind resourceKind;
    QEL_ServiceCustomMethodKind customMethodKind;
    QEL_Service_Admin_CommandReply *reply;
};

struct ROUTERRemoteService *ROUTERRemoteService_new(struct ROUTERService *service);
void ROUTERRemoteService_delete(struct ROUTERRemoteService *self);
void ROUTERRemoteService_setShutdownHook(struct ROUTERRemoteService *self,
                                         const struct QEL_RoutingServiceRemoteShutdownHook *hook);

/* The interceptor callback of the DDS path: executes and sends the reply. */
void ROUTERRemoteService_onCommandRequest(void *interceptorData,
                                          const QEL_Service_Admin_CommandRequest *request,
                                          const struct DDS_SampleInfo *info,
                                          struct QEL_RoutingServiceAdminReplier *replier);
/* The public path. With *reply NULL the handler's own reply is used and stored there; it stays
 * the caller's (and no other command runs) until ROUTERRemoteService_returnReplyBuffer. A request
 * for another service gets an error reply. */
void ROUTERRemoteService_executeCommand(struct ROUTERRemoteService *self,
                                        QEL_Service_Admin_CommandReply **reply,
                                        const QEL_Service_Admin_CommandRequest *request,
                                        const struct DDS_SampleInfo *info);
/* The common execution; the caller holds the command lock. `reply` receives the outcome. */
void ROUTERRemoteService_executeCommandI(struct ROUTERRemoteService *self, int *accepted,
                                         QEL_Service_Admin_CommandReply *reply,
                                         const QEL_Service_Admin_CommandRequest *request,
                                         const struct DDS_SampleInfo *info);
void ROUTERRemoteService_returnReplyBuffer(struct ROUTERRemoteService *self,
                                           QEL_Service_Admin_CommandReply *reply);
/* The public path's return: the handler's own reply goes back and the next command may run. A
 * reply of the caller's own stays the caller's. */
void ROUTERRemoteService_returnReply(struct ROUTERRemoteService *self,
                                     QEL_Service_Admin_CommandReply *reply);
int ROUTERRemoteService_acceptRequest(struct ROUTERRemoteService *self, int *accepted,
                                      const QEL_Service_Admin_CommandRequest *request);
QEL_ServiceWellKnownResourceKind
ROUTERRemoteService_getWellKnownResourceKind(const struct APPUTILSResourceIdentifier *resourceId);
const char *
ROUTERRemoteService_findClosestResourceMatch(const struct APPUTILSResourceIdentifier *resourceId);
int ROUTERRemoteService_saveConfiguration(struct ROUTERRemoteService *self);
void ROUTERRemoteService_setReplyError(struct ROUTERRemoteService *self,
                                       QEL_Service_Admin_CommandReply *reply);
/* Copies the text (cut to `limit` characters) into the reply's string body, in the handler's
 * buffers for its own reply, in a string of the reply's own otherwise. */
int ROUTERRemoteService_setReplyText(struct ROUTERRemoteService *self,
                                     QEL_Service_Admin_CommandReply *reply, const char *text,
                                     size_t limit);

/* Entity commands; run under the service exclusive area. */
int ROUTERRemoteService_createEntity(struct ROUTERRemoteService *self, const char *parentFullName,
                                     const char *fileName, const char *xml);
int ROUTERRemoteService_deleteEntity(struct ROUTERRemoteService *self, const char *fullName);
int ROUTERRemoteService_updateEntity(struct ROUTERRemoteService *self, const char *fullName,
                                     const char *fileName, const char *xml);
int ROUTERRemoteService_updateState(struct ROUTERRemoteService *self, const char *fullName,
                                    QEL_Service_EntityStateKind state);
int ROUTERRemoteService_loadService(struct ROUTERRemoteService *self, const char *configName,
                                    const char *fileName, const char *xml);
int ROUTERRemoteService_unloadService(struct ROUTERRemoteService *self);
int ROUTERRemoteService_addPeer(struct ROUTERRemoteService *self, const char *fullName,
                                const char *peers);
int ROUTERRemoteService_removePeer(struct ROUTERRemoteService *self, const char *fullName,
                                   const char *peers);
int ROUTERRemoteService_shutdown(struct ROUTERRemoteService *self);

#ifdef __cplusplus
}
#endif

#endif /* router_remoteConfig_RemoteService_h */
