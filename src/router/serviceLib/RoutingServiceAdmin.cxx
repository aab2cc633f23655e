// The public C interface for configuration and administration: argument checks, then the
// service object, the command handler or the administration support functions do the work.
#include "router/remoteConfig/RemoteConfigServer.h"
#include "router/remoteConfig/RemoteService.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "dds/DataWriter.h"
#include "osapi/Heap.h"
#include "osapi/Host.h"
#include "osapi/Time.h"
#include "osapi/Utility.h"
#include "qel/routing/RemoteConfigClient.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileService.h"
#include "router/config/ProductInfo.h"
#include "router/config/Utils.h"
#include "router/remoteConfig/RemoteConfigLog.h"
#include "router/service/DomainRoute.h"
#include "router/service/RoutingServiceRoute.h"
#include "router/service/Service.h"
#include "router/service/Session.h"
#include "router/service/TopicRoute.h"
#include "router/serviceLib/RoutingServiceHandle.h"
#include "xml/Messages.h"

namespace {

// Lets a host inspect, change and administer a routing engine from C. Creating or deleting an
// entity and reading the configuration are turned into command requests, which go to the same
// handler that serves execute_command; they fail when the service has no such handler. Updates
// come in pairs that the host must balance: begin and end, detach and attach, suspend and resume.
// Other functions work without an engine handle, such as printing the available configurations,
// expanding XML variables and the helpers for request and reply bodies. Failures are logged and
// returned as null, 0 or an enumerator, while void functions can only log them.
constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

void badParameter(const char *name) {
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss, "bad parameter ", name);
}

// Runs a command through the handler with a reply of the caller's own, so that nothing of the
// handler's buffers outlives the call. `text`, when given, receives the reply's text.
bool runCommand(QEL_RoutingService *self, QEL_Service_Admin_CommandActionKind action,
                const char *resource, const char *body, char **text) {
    // Callers must have checked both self and `_impl`, as neither is tested here.
    ROUTERRemoteService *handler = self->_impl->_remoteService;
    if (handler == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "administration not available");
        return false;
    }
    QEL_Service_Admin_CommandRequest request;
    QEL_Service_Admin_CommandReply replyRecord;
    if (!QEL_Service_Admin_CommandRequest_initialize(&request)) {
        return false;
    }
    // From here on two records need finalizing. If the second cannot be initialized, the first is
    // released by hand, since neither has a destructor that this code relies on.
    if (!QEL_Service_Admin_CommandReply_initialize(&replyRecord)) {
        QEL_Service_Admin_CommandRequest_finalize(&request);
        return false;
    }
    bool ok = false;
    request.action = action;
    // A null body is sent as an empty string. DDS_String_replace returns null for a null source,
    // which this condition would take for a failed copy.
    if (DDS_String_replace(&request.resource_identifier, resource) != nullptr &&
        DDS_String_replace(&request.string_body, body != nullptr ? body : "") != nullptr) {
        // The handler is given the address of a pointer that already refers to the local record.
        // The result is then read from replyRecord and not through the pointer, so this depends on
        // the handler filling the record it was given.
        QEL_Service_Admin_CommandReply *reply = &replyRecord;
        ROUTERRemoteService_executeCommand(handler, &reply, &request, nullptr);
        // Only the OK code counts as success. With any other code the caller's `text` is left
        // untouched, and the reply's text is released with the record.
        ok = replyRecord.retcode == QEL_Service_Admin_OK_RETCODE;
        if (ok && text != nullptr) {
            *text = replyRecord.string_body;
            // The string now belongs to the caller. Without this line, finalizing the reply would
            // free the text that was just handed out.
            replyRecord.string_body = nullptr;
        }
    }
    QEL_Service_Admin_CommandReply_finalize(&replyRecord);
    QEL_Service_Admin_CommandRequest_finalize(&request);
    return ok;
}

// Each domain route of the service in list order; the first failure ends the walk.
bool forEachDomainRoute(ROUTERService *service,
                        int (*step)(ROUTERServiceDiscoveryThread *, ROUTERDomainRoute *),
                        const char *what) {
    // The cast below needs the list node to be the first member of ROUTERDomainRoute. The next
    // node is read after step has run, so step must neither free the route nor unlink it from this
    // list.
    for (REDAInlineListNode *node = REDAInlineList_getFirst(&service->_domainRouteList);
         node != nullptr; node = REDAInlineListNode_getNext(node)) {
        if (!step(&service->_discoveryThread, reinterpret_cast<ROUTERDomainRoute *>(node))) {
            // Routes handled before the failure are not put back. With routes A, B and C and a
            // failure on B, A stays changed and C is never visited.
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, what);
            return false;
        }
    }
    // A service without domain routes gets here directly and counts as a success.
    return true;
}

} // namespace

extern "C" {

void *QEL_RoutingService_lookup_xml_entity(QEL_RoutingService *self,
                                           QEL_RoutingServiceEntityKind entity_kind,
                                           const char *xml_entity_full_name) try {
    if (self == nullptr) {
        badParameter("self");
        return nullptr;
    }
    if (xml_entity_full_name == nullptr) {
        badParameter("xml_entity_full_name");
        return nullptr;
    }
    QELXMLUTILSObject *element = nullptr;
    DDS_UnsignedLong kind = ROUTER_CFG_ENTITY_KIND_OTHER;
    // A name that is not found returns null without a message from this function.
    if (!ROUTERService_findEntityElement(self->_impl, &element, &kind, xml_entity_full_name)) {
        return nullptr;
    }
    // The kinds are compared as plain numbers, so the values of the public enumeration must match
    // those the service reports. An entity of the right name but another kind is refused, because
    // the caller would otherwise treat the pointer as the wrong thing.
    if (kind != static_cast<DDS_UnsignedLong>(entity_kind)) {
        ROUTERLog_exception(
            SUBMODULE, QEL_LOG_ANY_ss,
            "expected entity did not match XML object with name=", xml_entity_full_name);
        return nullptr;
    }
    // The untyped result is a QELXMLUTILSObject, which is what
    // QEL_RoutingService_expand_xml_variables expects as its element.
    return element;
}
ROUTER_C_BOUNDARY(nullptr)

void *QEL_RoutingService_lookup_processor(QEL_RoutingService *self,
                                          const char *processor_full_name) try {
    if (self == nullptr) {
        badParameter("self");
        return nullptr;
    }
    if (processor_full_name == nullptr) {
        badParameter("processor_full_name");
        return nullptr;
    }
    // Null from the service is passed on without a message here.
    return ROUTERService_lookUpProcessor(self->_impl, processor_full_name);
}
ROUTER_C_BOUNDARY(nullptr)

char *QEL_RoutingService_get_configuration(QEL_RoutingService *self) try {
    // `_impl` is checked as well because runCommand dereferences it straight away.
    if (self == nullptr || self->_impl == nullptr) {
        badParameter("self");
        return nullptr;
    }
    char *text = nullptr;
    // An empty resource identifier asks for the service as a whole. The returned text belongs to
    // the caller, who releases it with QEL_RoutingService_free_string; a failed command gives
    // null.
    return runCommand(self, QEL_Service_Admin_GET_ACTION, "", nullptr, &text) ? text : nullptr;
}
ROUTER_C_BOUNDARY(nullptr)

void QEL_RoutingService_print_available_config(
    const struct QEL_RoutingServiceProperty *property) try {
    if (property == nullptr) {
        badParameter("property");
        return;
    }
    char directory[ROUTER_SERVICE_CONTEXT_PATH_MAX] = ".";
    if (!QELOsapiUtility_getSelfDirectoryPath(directory, sizeof(directory))) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "executable path");
        // The failed call may have left something in the buffer, so the current directory is
        // written again.
        std::snprintf(directory, sizeof(directory), ".");
    }
    // No service may exist yet: the parser's globals (the embedded schemas) are taken here.
    if (!ROUTERService_initializeGlobals(nullptr)) {
        // Finalize is called even though initialization failed, to release whatever it had set up.
        // Each way out below this point also has one finalize to match the initialize; a new early
        // return needs the same.
        ROUTERService_finalizeGlobals(nullptr);
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "globals");
        return;
    }
    // The parser depends on the globals, so it is created after them and deleted before they are
    // released.
    ROUTERCfgFileParser *parser =
        ROUTERCfgFileParser_newWithParams(property, QEL_ROUTING_SERVICE_KIND_ROUTING, directory);
    if (parser == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "create xml support");
        ROUTERService_finalizeGlobals(nullptr);
        return;
    }
    bool loaded = true;
    // The file takes precedence: when both sources are set, the strings are ignored. With neither
    // set, `loaded` stays true and the parser is printed as it was created.
    if (property->cfg_file != nullptr) {
        loaded = ROUTERCfgFileParser_loadUrlGroup(parser, property->cfg_file);
        if (!loaded) {
            ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_LOAD_FILE_s, property->cfg_file);
        }
    } else if (property->cfg_strings != nullptr) {
        loaded = ROUTERCfgFileParser_loadString(parser, property->cfg_strings,
                                                property->cfg_strings_count);
        if (!loaded) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load string");
        }
    }
    // A failed load skips only the printing; the parser and the globals are released either way.
    if (loaded) {
        ROUTERCfgFileParser_printAvailableConfig(parser);
    }
    ROUTERCfgFileParser_delete(parser);
    ROUTERService_finalizeGlobals(nullptr);
}
ROUTER_C_BOUNDARY()

DDS_Boolean QEL_RoutingService_expand_xml_variables(
    void *xml_element, const struct QEL_RoutingServiceProperties *user_environment) try {
    if (xml_element == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "bad parameter=xmlElement");
        return 0;
    }
    if (user_environment == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "bad parameter=user_environment");
        return 0;
    }
    auto *element = static_cast<QELXMLUTILSObject *>(xml_element);
    // A whole document not merged yet finds the variables of the documents merged before it
    // through its user data; an element inside a document (whose user data is its configuration
    // object) takes those of its own document.
    QELXMLUTILSObject *root = element;
    // Having no parent is what marks a whole document. For an element c inside b inside a, the
    // loop below climbs from c to b to a and stops there, as a has no parent.
    if (QELXMLUTILSObject_getParent(element) == nullptr) {
        root = static_cast<QELXMLUTILSObject *>(QELXMLUTILSObject_getUserData(element));
    } else {
        while (QELXMLUTILSObject_getParent(root) != nullptr) {
            root = QELXMLUTILSObject_getParent(root);
        }
    }
    ROUTERXmlVariableExpansor expansor;
    // root only supplies the variables. The visit below starts at element, so the rest of the
    // document is not visited.
    if (!ROUTERXmlVariableExpansor_initialize(&expansor, user_environment, root)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "variable expansor visitor");
        return 0;
    }
    // The result is kept and not returned at once, because the expansor has to be finalized after
    // a failed visit too.
    const bool ok = QELXMLUTILSVisitor_visit(&expansor._visitor, element) != 0;
    if (!ok) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "visit object");
    }
    ROUTERXmlVariableExpansor_finalize(&expansor);
    return ok ? 1 : 0;
}
ROUTER_C_BOUNDARY(0)

void QEL_RoutingService_set_type_provider_function(QEL_RoutingServiceTypeProviderFnc provider) try {
    // No service handle is involved, so the provider is not tied to one engine. The cast hides any
    // difference between the two function types, so their signatures must be kept identical:
    // calling through a mismatched type is undefined.
    ROUTERXmlSupport_setTypeProviderFnc(
        reinterpret_cast<ROUTERXmlSupport_TypeProviderFnc>(provider));
}
ROUTER_C_BOUNDARY()

DDS_Boolean QEL_RoutingService_create_entity(QEL_RoutingService *self, const char *parent_name,
                                             const char *file_name, const char *xml_snippet) try {
    if (self == nullptr || self->_impl == nullptr) {
        badParameter("self");
        return 0;
    }
    if (parent_name == nullptr) {
        badParameter("parent_name");
        return 0;
    }
    // One of the two sources is enough. When both are missing, the message names only xml_snippet.
    if (file_name == nullptr && xml_snippet == nullptr) {
        badParameter("xml_snippet");
        return 0;
    }
    // The file name wins when both are given: file_name "a.xml" with a snippet sends "a.xml" as
    // the body and drops the snippet. Both travel in the same field, so it is up to the handler to
    // tell them apart.
    return runCommand(self, QEL_Service_Admin_CREATE_ACTION, parent_name,
                      file_name != nullptr ? file_name : xml_snippet, nullptr)
               ? 1
               : 0;
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingService_delete_entity(QEL_RoutingService *self,
                                             const char *entity_name) try {
    if (self == nullptr || self->_impl == nullptr) {
        badParameter("self");
        return 0;
    }
    if (entity_name == nullptr) {
        badParameter("entity_name");
        return 0;
    }
    // Deletion needs only the entity's name; runCommand turns the null body into an empty string.
    return runCommand(self, QEL_Service_Admin_DELETE_ACTION, entity_name, nullptr, nullptr) ? 1 : 0;
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingService_begin_update(QEL_RoutingService *self) try {
    // The macro's last argument is the statement to run when the pointer is null, so the function
    // returns 0 from inside it.
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Takes each domain route off the discovery thread until end_update puts it back. If this
    // fails midway, the routes already detached stay detached.
    return forEachDomainRoute(self->_impl, ROUTERServiceDiscoveryThread_detachDomainRoute,
                              "detach domain route")
               ? 1
               : 0;
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingService_end_update(QEL_RoutingService *self) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Walks all domain routes in the same order as begin_update and keeps no record of which ones
    // were detached, so the two calls must be paired.
    return forEachDomainRoute(self->_impl, ROUTERServiceDiscoveryThread_attachDomainRoute,
                              "attach domain route")
               ? 1
               : 0;
}
ROUTER_C_BOUNDARY(0)

// A route that is not enabled is not in its session's processing: nothing to do.
static DDS_Boolean changeRouteAttachment(QEL_RoutingService *self, QEL_RoutingServiceRoute *route,
                                         int attach) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, route, return 0);
    ROUTERTopicRoute *topicRoute = route->_topicRoute;
    // Reported as success, so a host can detach and attach a route without first asking whether it
    // is enabled.
    if (topicRoute == nullptr || !ROUTERTopicRoute_isEnabled(topicRoute)) {
        return 1;
    }
    // The session is taken from the route itself; self is only checked for null and does not
    // select anything.
    ROUTERSession *session = ROUTERTopicRoute_getSession(topicRoute);
    const int ok = attach ? ROUTERSession_attachTopicRoute(session, topicRoute)
                          : ROUTERSession_detachTopicRoute(session, topicRoute);
    if (!ok) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            attach ? "attach TopicRoute" : "detach TopicRoute");
    }
    return ok ? 1 : 0;
}

DDS_Boolean QEL_RoutingService_detach_route(QEL_RoutingService *self,
                                            struct QEL_RoutingServiceRoute *route) try {
    return changeRouteAttachment(self, route, 0);
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingService_attach_route(QEL_RoutingService *self,
                                            struct QEL_RoutingServiceRoute *route) try {
    return changeRouteAttachment(self, route, 1);
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingService_suspend_sessions(QEL_RoutingService *self) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Sessions stay suspended until the host calls resume_sessions; nothing in this function
    // undoes it.
    return ROUTERService_suspendSessions(self->_impl) ? 1 : 0;
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingService_resume_sessions(QEL_RoutingService *self) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return ROUTERService_resumeSessions(self->_impl) ? 1 : 0;
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingService_set_config_interceptor(
    QEL_RoutingService *self,
    const struct QEL_RoutingServiceConfigInterceptor *config_interceptor) try {
    if (self == nullptr) {
        badParameter("self");
        return 0;
    }
    if (config_interceptor == nullptr) {
        badParameter("config_interceptor");
        return 0;
    }
    // An interceptor without this callback is refused at once, so that the mistake shows up here
    // and not when the first command arrives.
    if (config_interceptor->on_command_request == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "bad command interceptor implementation");
        return 0;
    }
    return ROUTERService_setConfigInterceptor(self->_impl, config_interceptor) ? 1 : 0;
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingService_set_remote_shutdown_hook(
    QEL_RoutingService *self,
    const struct QEL_RoutingServiceRemoteShutdownHook *shutdown_hook) try {
    if (self == nullptr) {
        badParameter("self");
        return 0;
    }
    // A missing hook and a hook without its callback give the same message.
    if (shutdown_hook == nullptr || shutdown_hook->on_shutdown == nullptr) {
        badParameter("shutdown_hook");
        return 0;
    }
    return ROUTERService_setRemoteShutdownHook(self->_impl, shutdown_hook) ? 1 : 0;
}
ROUTER_C_BOUNDARY(0)

void QEL_RoutingService_execute_command(
    QEL_RoutingService *self, struct QEL_Service_Admin_CommandReply **reply,
    const struct QEL_Service_Admin_CommandRequest *request) try {
    if (self == nullptr || self->_impl == nullptr) {
        badParameter("self");
        return;
    }
    if (reply == nullptr) {
        badParameter("reply");
        return;
    }
    if (request == nullptr) {
        badParameter("request");
        return;
    }
    // The function returns nothing, so on these early exits the caller's reply pointer is left as
    // it was. A host should set it to null beforehand to be able to tell that no command ran.
    if (self->_impl->_remoteService == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "administration not available");
        return;
    }
    // Unlike runCommand, this passes the caller's own reply pointer to the handler. The reply is
    // handed back with QEL_RoutingService_return_reply once it has been read.
    ROUTERRemoteService_executeCommand(self->_impl->_remoteService, reply, request, nullptr);
}
ROUTER_C_BOUNDARY()

void QEL_RoutingService_return_reply(QEL_RoutingService *self,
                                     struct QEL_Service_Admin_CommandReply *reply) try {
    if (self == nullptr || self->_impl == nullptr) {
        badParameter("self");
        return;
    }
    if (reply == nullptr) {
        badParameter("reply");
        return;
    }
    // Without a handler there is nobody to take the reply back, and the call ends without a
    // message.
    if (self->_impl->_remoteService != nullptr) {
        ROUTERRemoteService_returnReply(self->_impl->_remoteService, reply);
    }
}
ROUTER_C_BOUNDARY()

struct QEL_RoutingServiceAdminReplier *
QEL_RoutingService_get_admin_replier(QEL_RoutingService *self) try {
    if (self == nullptr || self->_impl == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "self");
        return nullptr;
    }
    ROUTERRemoteConfigServer *server = self->_impl->_remoteConfigServer;
    // The replier is given out only while the server is started. Null may thus simply mean that
    // administration is not running, and it is not logged.
    return server != nullptr && ROUTERRemoteConfigServer_isStarted(server)
               ? ROUTERRemoteConfigServer_getReplier(server)
               : nullptr;
}
ROUTER_C_BOUNDARY(nullptr)

DDS_Boolean
QEL_RoutingServiceAdminReplier_send_reply(struct QEL_RoutingServiceAdminReplier *self,
                                          const struct QEL_Service_Admin_CommandReply *reply,
                                          const struct DDS_SampleInfo *request_info) try {
    if (self == nullptr || reply == nullptr || request_info == nullptr) {
        // Names the first null argument in parameter order: if reply and request_info are both
        // null, the message says "reply".
        badParameter(self == nullptr ? "self" : reply == nullptr ? "reply" : "request_info");
        return 0;
    }
    // The identity of the request sample goes along with the reply, so that the requester can
    // match the answer to its question. request_info must therefore be the one received with that
    // request.
    DDS_SampleIdentity_t identity;
    DDS_SampleInfo_get_sample_identity(request_info, &identity);
    if (ROUTERAdminReplier_send_reply(self->_replier, reply, &identity) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "send reply");
        return 0;
    }
    return 1;
}
ROUTER_C_BOUNDARY(0)

struct DDS_DomainParticipantImpl *QEL_RoutingService_create_remote_admin_participant(
    DDS_Long domain_id, const struct DDS_DomainParticipantQos *participant_qos,
    const char *service_name, DDS_Long service_kind) try {
    if (participant_qos == nullptr) {
        badParameter("participant_qos");
        return nullptr;
    }
    if (service_name == nullptr) {
        badParameter("service_name");
        return nullptr;
    }
    return ROUTERRemoteConfigServer_createRemoteAdminParticipant(domain_id, participant_qos,
                                                                 service_name, service_kind);
}
ROUTER_C_BOUNDARY(nullptr)

/* ---- Administration support ------------------------------------------------------------------ */

DDS_Boolean QEL_RoutingServiceAdminSupport_serialize_sample_into_request_octet_body(
    struct QEL_Service_Admin_CommandRequest *request,
    const struct QEL_RoutingServiceDataPlugin *data_plugin, const void *sample) try {
    // The request has to be checked here because the address of its member is taken below.
    // data_plugin and sample are passed on as they come.
    ROUTERLog_preconditionNull(SUBMODULE, request, return 0);
    return QEL_RoutingServiceDataPlugin_serializeSampleIntoOctetSequence(&request->octet_body,
                                                                         data_plugin, sample)
               ? 1
               : 0;
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingServiceAdminSupport_serialize_sample_into_reply_octet_body(
    struct QEL_Service_Admin_CommandReply *reply,
    const struct QEL_RoutingServiceDataPlugin *data_plugin, const void *sample) try {
    ROUTERLog_preconditionNull(SUBMODULE, reply, return 0);
    // Same path as for a request, but the bytes end up in the reply's octet body.
    return QEL_RoutingServiceDataPlugin_serializeSampleIntoOctetSequence(&reply->octet_body,
                                                                         data_plugin, sample)
               ? 1
               : 0;
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingServiceAdminSupport_set_state_in_request(
    struct QEL_Service_Admin_CommandRequest *request, QEL_Service_EntityStateKind state) try {
    return QEL_RoutingServiceAdminSupport_setStateInRequest(request, state) ? 1 : 0;
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean
QEL_RoutingServiceAdminSupport_set_state_in_reply(struct QEL_Service_Admin_CommandReply *reply,
                                                  QEL_Service_EntityStateKind state) try {
    return QEL_RoutingServiceAdminSupport_setStateInReply(reply, state) ? 1 : 0;
}
ROUTER_C_BOUNDARY(0)

QEL_Service_EntityStateKind QEL_RoutingServiceAdminSupport_get_state_from_request(
    const struct QEL_Service_Admin_CommandRequest *request) try {
    return QEL_RoutingServiceAdminSupport_getStateFromRequest(request);
}
// Failure is reported with the enumeration's own invalid value, as any other enumerator would read
// as a real state.
ROUTER_C_BOUNDARY(QEL_Service_INVALID)

QEL_Service_EntityStateKind QEL_RoutingServiceAdminSupport_get_state_from_reply(
    const struct QEL_Service_Admin_CommandReply *reply) try {
    return QEL_RoutingServiceAdminSupport_getStateFromReply(reply);
}
ROUTER_C_BOUNDARY(QEL_Service_INVALID)

QEL_RoutingServiceAdminSchemeKind
QEL_RoutingServiceAdminSupport_get_scheme_kind(const char *body) try {
    return QEL_RoutingServiceAdminSupport_getSchemeKind(body);
}
ROUTER_C_BOUNDARY(QEL_SERVICE_ADMIN_SCHEME_OTHER)

const char *QEL_RoutingServiceAdminSupport_get_body_content(const char *body) try {
    return QEL_RoutingServiceAdminSupport_getBodyContent(body);
}
ROUTER_C_BOUNDARY(nullptr)

char *QEL_RoutingServiceAdminSupport_get_xml_from_string_body_content(char *content) try {
    return QEL_RoutingServiceAdminSupport_getXmlCodeFromStringBodyContent(content);
}
ROUTER_C_BOUNDARY(nullptr)

DDS_Boolean QEL_RoutingServiceAdminSupport_set_string_body_buffer(
    struct QEL_Service_Admin_CommandReply *reply, DDS_Long preallocated_length,
    char **dynamic_buffer, DDS_Long *dynamic_length, DDS_Long required_length) try {
    return QEL_RoutingServiceAdminSupport_setStringBodyBuffer(
               reply, preallocated_length, dynamic_buffer, dynamic_length, required_length)
               ? 1
               : 0;
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingServiceAdminSupport_set_octet_body_contiguous_buffer(
    struct QEL_Service_Admin_CommandReply *reply, char **dynamic_buffer, DDS_Long *dynamic_length,
    DDS_Long required_length) try {
    return QEL_RoutingServiceAdminSupport_setOctetBodyContiguousBuffer(
               reply, dynamic_buffer, dynamic_length, required_length)
               ? 1
               : 0;
}
ROUTER_C_BOUNDARY(0)

struct QEL_RoutingServiceAdminRequester *
QEL_RoutingServiceAdminSupport_create_requester(DDS_Long domain_id,
                                                DDS_Long response_timeout_sec) try {
    return ROUTERRemoteConfigClient_createRequester(domain_id, response_timeout_sec);
}
ROUTER_C_BOUNDARY(nullptr)

void QEL_RoutingServiceAdminSupport_delete_requester(
    struct QEL_RoutingServiceAdminRequester *requester) try {
    if (requester == nullptr) {
        badParameter("requester");
        return;
    }
    ROUTERRemoteConfigClient_deleteRequester(requester);
}
ROUTER_C_BOUNDARY()

DDS_Boolean QEL_RoutingServiceAdminRequester_has_matching_replier(
    struct QEL_RoutingServiceAdminRequester *self) try {
    // The singular form asks for one replier and leaves the null check to the function below.
    return QEL_RoutingServiceAdminRequester_has_matching_repliers(self, 1);
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingServiceAdminRequester_has_matching_repliers(
    struct QEL_RoutingServiceAdminRequester *self, DDS_Long replier_count) try {
    if (self == nullptr) {
        badParameter("self");
        return 0;
    }
    return ROUTERRemoteConfigClient_hasMatchingServerI(self, replier_count) ? 1 : 0;
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingServiceAdminReplier_has_matching_requester(
    struct QEL_RoutingServiceAdminReplier *self) try {
    if (self == nullptr) {
        badParameter("self");
        return 0;
    }
    return ROUTERCommandHandler_hasMatchingClientI(self) ? 1 : 0;
}
ROUTER_C_BOUNDARY(0)

/* ---- Product information and heap snapshots ---------------------------------------------------
 */

void QEL_RoutingService_set_product_info(const struct QEL_RoutingServiceProductInfo *info) try {
    if (info == nullptr) {
        badParameter("info");
        return;
    }
    ROUTERProductInfo_set(info);
}
ROUTER_C_BOUNDARY()

void QEL_RoutingService_reset_product_info(void) try { ROUTERProductInfo_reset(); }
ROUTER_C_BOUNDARY()

const struct QEL_RoutingServiceProductInfo *QEL_RoutingService_get_product_info(void) try {
    // The first five texts of the product information are the public record.
    return reinterpret_cast<const QEL_RoutingServiceProductInfo *>(ROUTERProductInfo_get());
}
ROUTER_C_BOUNDARY(nullptr)

void QEL_RoutingService_execute_heap_snapshot_loop(
    const struct QEL_RoutingServiceHeapMonitorProperty *property, DDS_Long stop_after_sec,
    const volatile DDS_Boolean *exit_loop_flag) try {
    if (property == nullptr) {
        badParameter("property");
        return;
    }
    if (exit_loop_flag == nullptr) {
        badParameter("exit_loop_flag");
        return;
    }
    // The call occupies the calling thread for as long as the loop runs. The flag is passed by
    // address and is volatile because it is meant to be changed from outside meanwhile, so it must
    // stay valid until the call returns.
    ROUTERUtils_executeHeapSnapshotLoop(property, stop_after_sec, exit_loop_flag);
}
ROUTER_C_BOUNDARY()

} // extern "C"
