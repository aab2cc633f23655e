/* The administration client: sends administration commands to a named routing service over
 * DDS and waits for the reply. The request and reply are the generated administration types
 * (QEL::Service::Admin::CommandRequest and CommandReply, plain-structure mapping). */
#ifndef qel_routing_RemoteConfigClient_h
#define qel_routing_RemoteConfigClient_h

#include "qel/routing/Infrastructure.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERRemoteConfigClient;
struct QEL_Service_Admin_CommandRequest;
struct QEL_Service_Admin_CommandReply;
struct QEL_RoutingServiceAdminRequester;

/* A client with its own participant on the domain; replies are waited for at most
 * replyTimeoutSec seconds. NULL on failure. */
struct ROUTERRemoteConfigClient *ROUTERRemoteConfigClient_new(DDS_Long domainId,
                                                              DDS_Long replyTimeoutSec);
/* Deletes the client and its participant; NULL is logged and ignored. */
void ROUTERRemoteConfigClient_delete(struct ROUTERRemoteConfigClient *self);
/* Sends the request (its action, resource identifier, bodies) to the service and fills the
 * reply. Without the remote flag a "file://" body is read here and sent as "str://" XML. 1 or 0
 * (a timeout included); the reply is untouched on failure. */
int ROUTERRemoteConfigClient_sendCommandRequest(
    struct ROUTERRemoteConfigClient *self, struct QEL_Service_Admin_CommandReply *reply,
    const char *targetServiceName, const struct QEL_Service_Admin_CommandRequest *request,
    int remote);
/* action: CREATE 0, GET 1, UPDATE 2, DELETE 3. The body may be a dotted assignment
 * ("session.periodic_action.sec = 2"), sent as the XML it stands for. */
int ROUTERRemoteConfigClient_sendCommandWithUriOrAssignment(
    struct ROUTERRemoteConfigClient *self, struct QEL_Service_Admin_CommandReply *reply,
    const char *targetServiceName, int action, const char *resourceIdentifier, const char *body,
    int remote);
/* The "str://" body of an assignment, or NULL when the text is none; free it with
 * QEL_RoutingService_free_string. */
char *ROUTERRemoteConfigClient_convertAssignmentToXmlSnippet(const char *assignment);
/* Sends return as soon as the request is written when set. */
void ROUTERRemoteConfigClient_setIgnoreReply(struct ROUTERRemoteConfigClient *self,
                                             int ignoreReply);
/* 1 when at least one service (serverCount services for the requester form) has matched both the
 * request writer and the reply reader, 0 otherwise. */
int ROUTERRemoteConfigClient_hasMatchingServer(struct ROUTERRemoteConfigClient *self);
int ROUTERRemoteConfigClient_hasMatchingServerI(struct QEL_RoutingServiceAdminRequester *requester,
                                                DDS_Long serverCount);
/* The requester the client sends through, on a participant of its own; NULL on failure. Deleted
 * (participant included) with deleteRequester; NULL is logged and ignored. */
struct QEL_RoutingServiceAdminRequester *
ROUTERRemoteConfigClient_createRequester(DDS_Long domainId, DDS_Long replyTimeoutSec);
void ROUTERRemoteConfigClient_deleteRequester(struct QEL_RoutingServiceAdminRequester *requester);

#ifdef __cplusplus
}
#endif

#endif /* qel_routing_RemoteConfigClient_h */
