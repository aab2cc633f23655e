/* The bodies of administration requests and replies: string-body schemes, entity states as CDR
 * or as names, the well-known resources and custom methods, and the reply-body buffers whose
 * size is known only when the reply is built. Also the typed request-reply endpoints of the
 * administration topics. */
#ifndef router_remoteConfig_AdminSupport_h
#define router_remoteConfig_AdminSupport_h

#include "ServiceAdmin.h"
#include "dds/RequestReply.h"
#include "qel/routing/RoutingServiceAdmin.h"

#ifdef __cplusplus
extern "C" {
#endif

DDS_REQUEST_REPLY_TYPED(ROUTERAdmin, QEL_Service_Admin_CommandRequest,
                        QEL_Service_Admin_CommandReply)

/* The public handles of the administration endpoints. */
struct QEL_RoutingServiceAdminReplier {
    ROUTERAdminReplier *_replier;
};
struct QEL_RoutingServiceAdminRequester {
    ROUTERAdminRequester *_requester;
    DDS_DomainParticipant *_participant; /* owned by a requester made on its own */
};

/* How the administration settings say "unlimited" for the sample buffer size. */
#define ROUTER_REMOTE_CONFIG_UNLIMITED_BUFFER_SIZE 0x7FFFFFFF

#define QEL_SERVICE_ENTITY_STATE_NAME_COUNT 7
extern const char *const QEL_SERVICE_ENTITY_STATE_NAMES[QEL_SERVICE_ENTITY_STATE_NAME_COUNT];

QEL_RoutingServiceAdminSchemeKind QEL_RoutingServiceAdminSupport_getSchemeKind(const char *body);
const char *QEL_RoutingServiceAdminSupport_getSchemeName(QEL_RoutingServiceAdminSchemeKind kind);
const char *QEL_RoutingServiceAdminSupport_getBodyContent(const char *body);
char *QEL_RoutingServiceAdminSupport_getXmlCodeFromStringBodyContent(char *content);
const char *QEL_RoutingServiceAdminSupport_entityStateToString(QEL_Service_EntityStateKind state);
int QEL_RoutingServiceAdminSupport_setStateInOctetBody(struct DDS_OctetSeq *body,
                                                       QEL_Service_EntityStateKind state);
int QEL_RoutingServiceAdminSupport_getStateFromOctetBody(const struct DDS_OctetSeq *body,
                                                         QEL_Service_EntityStateKind *state);
int QEL_RoutingServiceAdminSupport_getStateFromStringBody(const char *body,
                                                          QEL_Service_EntityStateKind *state);
int QEL_RoutingServiceAdminSupport_setStateInReply(QEL_Service_Admin_CommandReply *reply,
                                                   QEL_Service_EntityStateKind state);
QEL_Service_EntityStateKind
QEL_RoutingServiceAdminSupport_getStateFromReply(const QEL_Service_Admin_CommandReply *reply);
int QEL_RoutingServiceAdminSupport_setStateInRequest(QEL_Service_Admin_CommandRequest *request,
                                                     QEL_Service_EntityStateKind state);
QEL_Service_EntityStateKind
QEL_RoutingServiceAdminSupport_getStateFromRequest(const QEL_Service_Admin_CommandRequest *request);
/* The action as the number received: a foreign program may send any value, which the
 * enumeration cannot hold without undefined behaviour. */
int QEL_RoutingServiceAdminSupport_getAction(const QEL_Service_Admin_CommandRequest *request);
void QEL_RoutingServiceAdminSupport_setAction(QEL_Service_Admin_CommandRequest *request,
                                              int action);
/* The activity a command of the action runs in ("REMOTE GET"), "REMOTE COMMAND" for a number
 * that is no action. */
const char *QEL_RoutingServiceAdminSupport_getActionActivity(int action);
/* Whether the octet body begins with "resource://" (compared within its length). */
int QEL_RoutingServiceAdminSupport_isResourceOctetBody(const struct DDS_OctetSeq *body);

/* Lengths are real buffer sizes in bytes, terminator included; a buffer of "unlimited" (-1)
 * size does not exist, so -1 counts as empty and the dynamic buffer grows as needed. The
 * preallocated buffer serves when the required length fits, else the dynamic buffer (grown with
 * realloc, *reallocated set). NULL when growing fails. */
char *QEL_RoutingServiceAdminSupport_getBufferForContent(char *preallocatedBuffer,
                                                         DDS_Long preallocatedLength,
                                                         int *reallocated, char **dynamicBuffer,
                                                         DDS_Long *dynamicLength,
                                                         DDS_Long requiredLength);
/* Points the reply's string body at a buffer for requiredTextLength characters and a
 * terminator: its current one (of preallocatedLength bytes) or the dynamic one. */
int QEL_RoutingServiceAdminSupport_setStringBodyBuffer(QEL_Service_Admin_CommandReply *reply,
                                                       DDS_Long preallocatedLength,
                                                       char **dynamicBuffer,
                                                       DDS_Long *dynamicLength,
                                                       DDS_Long requiredTextLength);
int QEL_RoutingServiceAdminSupport_setOctetBodyContiguousBuffer(
    QEL_Service_Admin_CommandReply *reply, char **dynamicBuffer, DDS_Long *dynamicLength,
    DDS_Long requiredLength);
int QEL_RoutingServiceDataPlugin_serializeSampleIntoOctetSequence(
    struct DDS_OctetSeq *sequence, const struct QEL_RoutingServiceDataPlugin *plugin,
    const void *sample);

#ifdef __cplusplus
}
#endif

#endif /* router_remoteConfig_AdminSupport_h */
