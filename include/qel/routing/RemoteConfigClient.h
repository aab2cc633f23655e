/* The administration client: sends administration commands to a named routing service over
 * DDS and waits for the reply. The request and reply are the generated administration types
 * (QEL::Service::Admin::CommandRequest and CommandReply, plain-structure mapping).
 *
 * Contract of every function below: an int is 1 on success and 0 on failure, a pointer NULL on
 * failure; every failure, a NULL argument included (a failed precondition), is logged, and no
 * C++ exception leaves them. A client sends one request at a time: it is not for concurrent use
 * from several threads. */
#ifndef qel_routing_RemoteConfigClient_h
#define qel_routing_RemoteConfigClient_h

#include "qel/routing/Infrastructure.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a service's administration request reader announces in discovery, as propagated
 * properties, so that a tool knows the services there are: the application name requests are
 * addressed by, and the resource its resources are under ("/routing_services/<name>",
 * "/recording_services/<name>", "/replay_services/<name>"), when it has one. */
#define QEL_SERVICE_ADMIN_APPLICATION_NAME_PROPERTY "qel.service.admin.application_name"
#define QEL_SERVICE_ADMIN_RESOURCE_PROPERTY "qel.service.admin.resource"

struct ROUTERRemoteConfigClient;
struct QEL_Service_Admin_CommandRequest;
struct QEL_Service_Admin_CommandReply;
struct QEL_RoutingServiceAdminRequester;

/**
 * @brief A client with its own participant on the domain; replies are waited for at most
 *        `replyTimeoutSec` seconds.
 * @retval client the client, deleted with ROUTERRemoteConfigClient_delete.
 * @retval NULL   out of memory, or the participant or requester could not be made.
 */
struct ROUTERRemoteConfigClient *ROUTERRemoteConfigClient_new(DDS_Long domainId,
                                                              DDS_Long replyTimeoutSec);
/**
 * @brief Deletes the client and its participant; NULL is logged and ignored.
 */
void ROUTERRemoteConfigClient_delete(struct ROUTERRemoteConfigClient *self);
/**
 * @brief Sends the request (its action, resource identifier, bodies; read during the call) to
 *        the service named `targetServiceName` and, unless replies are ignored, waits for its
 *        reply and takes it into `*reply` (the caller's initialized record). Without the remote
 *        flag a "file://" body is read here and sent as "str://" XML.
 * @retval 1 sent, and the reply taken (or replies ignored).
 * @retval 0 a name or identifier too long, a file that cannot be read, out of memory, the
 *           write failed, or no reply within the timeout; `*reply` is then untouched.
 */
int ROUTERRemoteConfigClient_sendCommandRequest(
    struct ROUTERRemoteConfigClient *self, struct QEL_Service_Admin_CommandReply *reply,
    const char *targetServiceName, const struct QEL_Service_Admin_CommandRequest *request,
    int remote);
/**
 * @brief ROUTERRemoteConfigClient_sendCommandRequest of a request made of `action` (CREATE 0,
 *        GET 1, UPDATE 2, DELETE 3), the resource identifier and a string body (either may be
 *        NULL: empty). The body may be a dotted assignment ("session.periodic_action.sec = 2"),
 *        sent as the XML it stands for.
 */
int ROUTERRemoteConfigClient_sendCommandWithUriOrAssignment(
    struct ROUTERRemoteConfigClient *self, struct QEL_Service_Admin_CommandReply *reply,
    const char *targetServiceName, int action, const char *resourceIdentifier, const char *body,
    int remote);
/**
 * @brief The "str://" body that an assignment stands for ("<element>.<element>[name] = value").
 * @retval body the body, which the caller frees with QEL_RoutingService_free_string.
 * @retval NULL the text is no assignment (not logged), out of memory, or NULL (logged).
 */
char *ROUTERRemoteConfigClient_convertAssignmentToXmlSnippet(const char *assignment);
/**
 * @brief When set, sends return as soon as the request is written, without a reply.
 */
void ROUTERRemoteConfigClient_setIgnoreReply(struct ROUTERRemoteConfigClient *self,
                                             int ignoreReply);
/**
 * @brief The requester the client sends through: its endpoints' matches are the services that
 *        can be reached.
 * @retval requester owned by the client.
 * @retval NULL      a NULL argument.
 */
struct QEL_RoutingServiceAdminRequester *
ROUTERRemoteConfigClient_getRequester(struct ROUTERRemoteConfigClient *self);
/**
 * @brief Whether at least one service (`serverCount` services for the requester form) has
 *        matched both the request writer and the reply reader.
 * @retval 1 they have.
 * @retval 0 fewer have, their status cannot be read, or a NULL argument.
 */
int ROUTERRemoteConfigClient_hasMatchingServer(struct ROUTERRemoteConfigClient *self);
/** @brief The same for a requester and `serverCount` services. */
int ROUTERRemoteConfigClient_hasMatchingServerI(struct QEL_RoutingServiceAdminRequester *requester,
                                                DDS_Long serverCount);
/**
 * @brief The requester a client sends through, on a participant of its own.
 * @retval requester the requester, deleted (participant included) with
 *                   ROUTERRemoteConfigClient_deleteRequester, which logs and ignores NULL.
 * @retval NULL      out of memory, or the participant or requester could not be made.
 */
struct QEL_RoutingServiceAdminRequester *
ROUTERRemoteConfigClient_createRequester(DDS_Long domainId, DDS_Long replyTimeoutSec);
/** @brief Deletes a requester and its participant. */
void ROUTERRemoteConfigClient_deleteRequester(struct QEL_RoutingServiceAdminRequester *requester);

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_RemoteConfigClient_h */
