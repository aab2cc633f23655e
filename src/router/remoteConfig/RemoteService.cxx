/*
 * Runs remote administration commands against one routing service and fills in their replies.
 * Requests arrive from DDS through onCommandRequest or from a host through executeCommand; both
 * take the command lock and call executeCommandI, which accepts or declines the request, works out
 * the entity, resource and method it names, and picks a handler from REMOTE_COMMANDS. Handlers
 * fail by logging and returning 0, and the logged messages become the error reply. The built-in
 * reply, its buffers and the parsed resource identifier are shared state, so commands run one at a
 * time. A host that was lent the built-in reply must hand it back with returnReply before another
 * command can run.
 */
#include "router/remoteConfig/RemoteService.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "apputils/Messages.h"
#include "apputils/NameValidation.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "osapi/Heap.h"
#include "osapi/ScopedLock.hpp"
#include "osapi/Sync.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileService.h"
#include "router/remoteConfig/AdminRequestTarget.h"
#include "router/remoteConfig/RemoteConfigLog.h"
#include "router/service/EntityReport.h"
#include "router/service/Service.h"
#include "router/service/ServiceResourceId.h"
#include "xml/SaveContext.h"

namespace {

constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_COMMAND_HANDLER;
constexpr const char *SERVICES_KIND = "routing_services";
constexpr const char *DOMAIN_ROUTES_KIND = "domain_routes";

// The references a misspelt last kind is compared with, in order.
const char *const CLOSEST_MATCH_REFERENCES[] = {
    "config",   "state",       "message", "routing_services", "domain_routes", "connections",
    "sessions", "auto_routes", "routes",  "inputs",           "outputs",       ""};

// The preallocated reply text: at least room for an error text, whatever the configured minimum
// ("unlimited" and small minimums grow on demand through the dynamic buffer).
DDS_Long preallocatedLength(DDS_Long sampleBufferMinSize) {
    // The result counts the terminator. With the minimum set to
    // ROUTER_REMOTE_SERVICE_ERROR_TEXT_MAX or less the buffer has that maximum plus one bytes;
    // with a minimum one above it, the maximum plus two. setReplyError depends on this floor: its
    // longest text and the terminator fit without growing anything.
    return sampleBufferMinSize < ROUTER_REMOTE_SERVICE_ERROR_TEXT_MAX ||
                   sampleBufferMinSize == ROUTER_REMOTE_CONFIG_UNLIMITED_BUFFER_SIZE
               ? ROUTER_REMOTE_SERVICE_ERROR_TEXT_MAX + 1
               : sampleBufferMinSize + 1;
}

// Ownership of the body is decided by the reply's address. The built-in reply points into buffers
// that belong to the service and must not be released with DDS_String_free, while another reply
// owns its body as a DDS string.
bool isOwnReply(const ROUTERRemoteService *self, const QEL_Service_Admin_CommandReply *reply) {
    return reply == &self->_reply;
}

// One command at a time: the reply and its buffers are the running command's.
using CommandLock = qel::osapi::ScopedSemaphore;

qel::osapi::LockLog commandLockLog() {
    return {ROUTERLog_path(SUBMODULE),
            {&QEL_LOG_SEMAPHORE_TAKE_FAILURE, nullptr},
            {&QEL_LOG_SEMAPHORE_GIVE_FAILURE, nullptr}};
}

// The entity a path names, relative to the service: the names after the service element,
// joined by "::" ("/routing_services/rs/domain_routes/d/sessions/s" is "d::s").
std::string fullNameOf(const APPUTILSResourceIdentifier *resourceId) {
    std::string name;
    const APPUTILSRelativeResource *first = APPUTILSResourceIdentifier_getFirst(resourceId);
    for (const APPUTILSRelativeResource *element = first; element != nullptr;
         element = APPUTILSRelativeResource_getNext(element)) {
        const char *elementName = APPUTILSRelativeResource_getName(element);
        // Two kinds of element add nothing: a leading service element, and one without a name,
        // such as a trailing "state". So "/routing_services/rs" gives the empty name, which stands
        // for the service itself, "/routing_services/rs/domain_routes/d/state" gives "d", and
        // "/domain_routes/d/connections/c" gives "d::c" because the first element is dropped just
        // for the routing_services kind.
        if ((element == first &&
             std::strcmp(APPUTILSRelativeResource_getKind(element), SERVICES_KIND) == 0) ||
            *elementName == '\0') {
            continue;
        }
        if (!name.empty()) {
            name += "::";
        }
        name += elementName;
    }
    return name;
}

// The kind of the path's last element; "" for the empty path.
const char *lastKindOf(const APPUTILSResourceIdentifier *resourceId) {
    const APPUTILSRelativeResource *last = APPUTILSResourceIdentifier_getLast(resourceId);
    return last != nullptr ? APPUTILSRelativeResource_getKind(last) : "";
}

// The file or the XML text a CREATE or UPDATE carries in its string body. For CREATE a content
// beginning with "<" is XML; for UPDATE the whole body's first character decides.
void fileOrXml(std::string &storage, const char *body, bool isCreate, const char **file,
               const char **xml) {
    *file = nullptr;
    *xml = nullptr;
    // With no body both outputs stay null. applyEntityXml refuses that, while loadService passes
    // the two nulls on.
    if (body == nullptr) {
        return;
    }
    const char *content = QEL_RoutingServiceAdminSupport_getBodyContent(body);
    // The caller owns storage because the file and XML pointers set below can point into it; it
    // must outlive the call that uses them and must not be changed meanwhile. Null content becomes
    // an empty string, so the first character can be read without another check.
    storage = content != nullptr ? content : "";
    if (QEL_RoutingServiceAdminSupport_getSchemeKind(body) == QEL_SERVICE_ADMIN_SCHEME_STRING) {
        *xml = QEL_RoutingServiceAdminSupport_getXmlCodeFromStringBodyContent(storage.data());
    } else if ((isCreate ? storage.c_str()[0] : body[0]) == '<') {
        *xml = storage.c_str();
    } else {
        *file = storage.c_str();
    }
}

// A null xmlService is what counts as "no service loaded" here. The pointer is read afresh at each
// use, since a command may load or unload the configuration between two checks.
ROUTERCfgFileService *loadedService(ROUTERRemoteService *self) {
    return self->_service->xmlService;
}

int requireLoaded(ROUTERRemoteService *self) {
    if (loadedService(self) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_SERVICE_LOG_SERVICE_UNLOADED);
        return 0;
    }
    return 1;
}

// The entity a request names exists; the error names the resource the request gave.
int requireEntity(ROUTERRemoteService *self, const ROUTERRemoteRequestContext *request) {
    // The object and kind are required outputs of the lookup and are dropped here; just the fact
    // that the name resolves matters.
    void *object = nullptr;
    DDS_UnsignedLong kind = ROUTER_CFG_ENTITY_KIND_OTHER;
    if (!ROUTERService_findEntity(self->_service, &object, &kind, request->entityFullName)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss,
                            "resource not found: ", request->request->resource_identifier);
        return 0;
    }
    return 1;
}

// Only the service has a configuration resource: a path that names an entity below it and ends
// in "config" names nothing, and must not load or unload the service.
int requireServiceConfig(ROUTERRemoteService *self, const ROUTERRemoteRequestContext *request) {
    // An identifier without a leading separator is let through, and so is a path whose full name
    // is empty, such as "/routing_services/rs/config".
    // "/routing_services/rs/domain_routes/d/config" yields "d" and is refused.
    if (request->request->resource_identifier[0] != APPUTILS_RESOURCE_IDENTIFIER_SEPARATOR[0] ||
        request->entityFullName[0] == '\0') {
        return 1;
    }
    // Both ways on from here refuse the request; the lookup just selects the message. An unknown
    // entity is reported as not found, an existing one as having no configuration resource.
    // Without a loaded service there is nothing to look up, so the second message is used.
    if (loadedService(self) != nullptr && !requireEntity(self, request)) {
        return 0;
    }
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss, "no configuration resource at ",
                        request->request->resource_identifier);
    return 0;
}

// Runs after a change has been applied. A failed save is logged as a warning and does not reach
// the caller, because the change is already in effect and the command still counts as done.
void autosave(ROUTERRemoteService *self) {
    ROUTERCfgFileService *cfg = loadedService(self);
    if (cfg != nullptr && cfg->administration.autosaveOnUpdate &&
        !ROUTERRemoteService_saveConfiguration(self)) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "save configuration");
    }
}

// The command was done, and the reply says so whatever becomes of its text: one that cannot be
// copied is left out rather than turn the success into an error the administrator would act on.
int replyOk(ROUTERRemoteService *self, QEL_Service_Admin_CommandReply *reply, const char *text) {
    // The return code is set before the text is copied, so a failed copy cannot take the success
    // away. This function returns 1 on both paths, which lets handlers return its result directly.
    reply->retcode = QEL_Service_Admin_OK_RETCODE;
    if (!ROUTERRemoteService_setReplyText(self, reply, text,
                                          ROUTER_REMOTE_SERVICE_SUCCESS_TEXT_MAX)) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "Reply body");
        if (reply->string_body != nullptr) {
            reply->string_body[0] = '\0';
        }
    }
    return 1;
}

int onGet(ROUTERRemoteService *self, ROUTERRemoteRequestContext *request) {
    // The command table sends GET here for whatever resource was named, so the kinds that cannot
    // be read are refused at this point. A GET on a "state" resource, for example, passes the
    // entity lookup in getEntity and then fails here.
    if (request->resourceKind != QEL_SERVICE_ENTITY_WELL_KNOWN_RESOURCE &&
        request->resourceKind != QEL_SERVICE_CONFIG_WELL_KNOWN_RESOURCE) {
        ROUTERLog_exception(SUBMODULE, QEL_SERVICE_LOG_UNSUPPORTED_RESOURCE);
        return 0;
    }
    ROUTERCfgFileParser *parser = self->_service->xmlSupport;
    ROUTERXmlDomGuard dom(parser, SUBMODULE);
    if (!dom.held()) {
        return 0;
    }
    int ok = 0;
    QELXMLSaveContext context;
    if (!QELXMLSaveContext_initializeString(&context)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "XML configuration string size");
    } else {
        // The whole document is written from the XML root in the loaded-service mode, whichever
        // entity was named; the entity has merely been checked for existence by getEntity.
        ROUTERCfgFileParser_saveDocument(parser->_xmlRoot, &context,
                                         ROUTER_XML_SUPPORT_LOADED_SERVICE_ONLY_SAVE_MODE);
        if (context.error) {
            // The reply text is copied out of the save context's string, so the context may be
            // finalized only afterwards. The limit is the number of characters written, which
            // means a long configuration is not cut short as the fixed limits for success and
            // error texts would do.
            ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "configuration");
        } else if (!ROUTERRemoteService_setReplyText(self, request->reply, context.sout,
                                                     static_cast<size_t>(context.soutIndex))) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set reply's string body buffer");
        } else {
            request->reply->retcode = QEL_Service_Admin_OK_RETCODE;
            ok = 1;
        }
        QELXMLSaveContext_finalize(&context);
    }
    // A failure to leave the guard turns the result into a failure even though the return code may
    // already say OK; executeCommandI then overwrites the code and the text through setReplyError.
    if (!dom.leave()) {
        ok = 0;
    }
    return ok;
}

int onCustomMethod(ROUTERRemoteService *self, ROUTERRemoteRequestContext *request) {
    void *object = nullptr;
    DDS_UnsignedLong kind = ROUTER_CFG_ENTITY_KIND_OTHER;
    // The entity's kind decides which methods apply: announce and save belong to the service,
    // adding and removing a peer to a connection. A known method on the wrong kind of entity, such
    // as save on a connection, matches no branch and ends as an unsupported resource.
    if (!ROUTERService_findEntity(self->_service, &object, &kind, request->entityFullName)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss, "find XML entity ",
                            request->entityFullName);
        return 0;
    }
    const char *body =
        request->request->string_body != nullptr ? request->request->string_body : "";
    if (kind == ROUTER_CFG_ENTITY_KIND_SERVICE &&
        request->customMethodKind == QEL_SERVICE_ANNOUNCE_CUSTOM_METHOD) {
        // The text is the whole answer to an announce, so failing to copy it fails the command,
        // unlike in replyOk. The return code is left to updateEntity, which sets it to OK once
        // this function returns 1.
        if (!ROUTERRemoteService_setReplyText(self, request->reply, "announce",
                                              ROUTER_REMOTE_SERVICE_SUCCESS_TEXT_MAX)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "Reply body");
            return 0;
        }
        return 1;
    }
    if (kind == ROUTER_CFG_ENTITY_KIND_SERVICE &&
        request->customMethodKind == QEL_SERVICE_SAVE_CUSTOM_METHOD) {
        if (!ROUTERRemoteService_saveConfiguration(self)) {
            ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "save configuration");
            return 0;
        }
        return replyOk(self, request->reply, "");
    }
    if (kind == ROUTER_CFG_ENTITY_KIND_CONNECTION &&
        request->customMethodKind == QEL_SERVICE_ADD_PEER_CUSTOM_METHOD) {
        if (!ROUTERRemoteService_addPeer(self, request->entityFullName, body)) {
            ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "add peer");
            return 0;
        }
        // A limit of 0 makes the body empty. The peer has already been added at this point, and a
        // failed copy is still reported as an error.
        return ROUTERRemoteService_setReplyText(self, request->reply, "", 0);
    }
    if (kind == ROUTER_CFG_ENTITY_KIND_CONNECTION &&
        request->customMethodKind == QEL_SERVICE_REMOVE_PEER_CUSTOM_METHOD) {
        if (!ROUTERRemoteService_removePeer(self, request->entityFullName, body)) {
            ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "remove peer");
            return 0;
        }
        return ROUTERRemoteService_setReplyText(self, request->reply, "", 0);
    }
    ROUTERLog_exception(SUBMODULE, QEL_SERVICE_LOG_UNSUPPORTED_RESOURCE);
    return 0;
}

// Applies the file or XML text a CREATE or UPDATE carries to the entity the request names.
int applyEntityXml(ROUTERRemoteService *self, ROUTERRemoteRequestContext *request, bool isCreate,
                   int (*apply)(ROUTERRemoteService *, const char *, const char *, const char *),
                   const char *step, const char *replyText) {
    std::string storage;
    const char *file = nullptr;
    const char *xml = nullptr;
    // The create flag changes how the body is told apart: for CREATE the first character of the
    // extracted content decides, for UPDATE that of the whole body. Both pointers may refer to the
    // local storage string, so they are valid just until this function returns.
    fileOrXml(storage, request->request->string_body, isCreate, &file, &xml);
    if (file == nullptr && xml == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "no XML or file in the request body");
        return 0;
    }
    if (!apply(self, request->entityFullName, file, xml)) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, step);
        return 0;
    }
    // The save comes after the change was applied, so the file gets the new state, and before the
    // reply, so the administrator hears of success once the save has been tried.
    autosave(self);
    return replyOk(self, request->reply, replyText);
}

int loadService(ROUTERRemoteService *self, ROUTERRemoteRequestContext *request) {
    std::string storage;
    const char *file = nullptr;
    const char *xml = nullptr;
    fileOrXml(storage, request->request->string_body, true, &file, &xml);
    // This check must come before the load: a path to an entity below the service that ends in
    // "config" would otherwise replace or load the service's configuration under that entity's
    // name.
    if (!requireServiceConfig(self, request)) {
        return 0;
    }
    // A request without a body is not refused here, unlike in applyEntityXml: file and XML are
    // then both null and ROUTERRemoteService_loadService decides what that means.
    if (!ROUTERRemoteService_loadService(self, request->entityFullName, file, xml)) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load service");
        return 0;
    }
    autosave(self);
    return replyOk(self, request->reply, "entity created OK");
}

int createEntity(ROUTERRemoteService *self, ROUTERRemoteRequestContext *request) {
    return applyEntityXml(self, request, true, ROUTERRemoteService_createEntity, "create entity",
                          "entity created OK");
}

int getEntity(ROUTERRemoteService *self, ROUTERRemoteRequestContext *request) {
    // The lookup comes first, so a GET on an entity that does not exist is answered with "resource
    // not found" rather than with the service's configuration.
    return requireEntity(self, request) && onGet(self, request);
}

int updateState(ROUTERRemoteService *self, ROUTERRemoteRequestContext *request) {
    const QEL_Service_EntityStateKind state =
        QEL_RoutingServiceAdminSupport_getStateFromRequest(request->request);
    // A request whose body gives no usable state is refused before anything is touched.
    if (state == QEL_Service_INVALID) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "entity state from request");
        return 0;
    }
    if (!ROUTERRemoteService_updateState(self, request->entityFullName, state)) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update entity state");
        return 0;
    }
    autosave(self);
    return replyOk(self, request->reply, "entity updated OK");
}

// An update of an entity carries either a custom method or the entity's new XML.
int updateEntity(ROUTERRemoteService *self, ROUTERRemoteRequestContext *request) {
    // UNKNOWN and NONE must be kept apart. UNKNOWN means a method was given but not recognised,
    // and it must not fall through to the XML update below, which would treat the body as the
    // entity's new configuration.
    if (request->customMethodKind == QEL_SERVICE_UNKNOWN_CUSTOM_METHOD) {
        const char *method = APPUTILSResourceIdentifier_getCustomMethod(&self->_resourceId);
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss, "unsupported custom method with name=",
                            method != nullptr ? method : "");
        return 0;
    }
    if (request->customMethodKind != QEL_SERVICE_NONE_CUSTOM_METHOD) {
        if (!onCustomMethod(self, request)) {
            ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "handle custom method");
            return 0;
        }
        // Some custom method branches set just the text of the reply. Without this line those
        // commands would succeed while the reply still carried the error code that executeCommandI
        // presets. This path returns without an autosave, which is tied to the XML update below.
        request->reply->retcode = QEL_Service_Admin_OK_RETCODE;
        return 1;
    }
    return applyEntityXml(self, request, false, ROUTERRemoteService_updateEntity, "update entity",
                          "entity updated OK");
}

int unloadService(ROUTERRemoteService *self, ROUTERRemoteRequestContext *request) {
    // As in loadService, the path is checked before anything happens, so that deleting the
    // "config" of a domain route cannot unload the whole service.
    if (!requireServiceConfig(self, request)) {
        return 0;
    }
    if (!ROUTERRemoteService_unloadService(self)) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "unload service");
        return 0;
    }
    return replyOk(self, request->reply, "entity deleted OK");
}

int deleteEntity(ROUTERRemoteService *self, ROUTERRemoteRequestContext *request) {
    if (!ROUTERRemoteService_deleteEntity(self, request->entityFullName)) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "delete entity");
        return 0;
    }
    autosave(self);
    return replyOk(self, request->reply, "entity deleted OK");
}

// A command: an action on a resource (any resource when `anyResource`), whether it needs a
// loaded service, and its handler.
struct RemoteCommand {
    int action;
    QEL_ServiceWellKnownResourceKind resource;
    bool anyResource;
    bool needsLoadedService;
    int (*handle)(ROUTERRemoteService *self, ROUTERRemoteRequestContext *request);
};

// Rows are tried from the top and the first one that fits the action and resource handles the
// request. CREATE on the configuration is the one row that works without a loaded service, since
// it is the command that loads one. The GET row takes any resource and leaves the refusal to
// onGet, so its resource column has no effect.
const RemoteCommand REMOTE_COMMANDS[] = {
    {QEL_Service_Admin_CREATE_ACTION, QEL_SERVICE_CONFIG_WELL_KNOWN_RESOURCE, false, false,
     loadService},
    {QEL_Service_Admin_CREATE_ACTION, QEL_SERVICE_ENTITY_WELL_KNOWN_RESOURCE, false, true,
     createEntity},
    {QEL_Service_Admin_GET_ACTION, QEL_SERVICE_ENTITY_WELL_KNOWN_RESOURCE, true, true, getEntity},
    {QEL_Service_Admin_UPDATE_ACTION, QEL_SERVICE_STATE_WELL_KNOWN_RESOURCE, false, true,
     updateState},
    {QEL_Service_Admin_UPDATE_ACTION, QEL_SERVICE_ENTITY_WELL_KNOWN_RESOURCE, false, true,
     updateEntity},
    {QEL_Service_Admin_DELETE_ACTION, QEL_SERVICE_CONFIG_WELL_KNOWN_RESOURCE, false, true,
     unloadService},
    {QEL_Service_Admin_DELETE_ACTION, QEL_SERVICE_ENTITY_WELL_KNOWN_RESOURCE, false, true,
     deleteEntity},
};

// The request's command; an action the table knows on another resource needs a loaded service
// before it is refused.
int dispatch(ROUTERRemoteService *self, ROUTERRemoteRequestContext *request) {
    const int action = QEL_RoutingServiceAdminSupport_getAction(request->request);
    bool knownAction = false;
    for (const RemoteCommand &command : REMOTE_COMMANDS) {
        if (command.action != action) {
            continue;
        }
        // Remembering that the action occurred separates two errors. CREATE on a "state" resource
        // meets two CREATE rows, fits neither, and is reported as an unsupported resource if a
        // service is loaded, or as an unloaded service if not. An action found in no row is
        // reported as an unknown command.
        knownAction = true;
        if (command.anyResource || command.resource == request->resourceKind) {
            return (!command.needsLoadedService || requireLoaded(self)) &&
                   command.handle(self, request);
        }
    }
    if (!knownAction) {
        ROUTERLog_exception(SUBMODULE, QEL_SERVICE_LOG_REMOTE_SERVICE_UNKNOWN_COMMAND_d, action);
        return 0;
    }
    if (!requireLoaded(self)) {
        return 0;
    }
    ROUTERLog_exception(SUBMODULE, QEL_SERVICE_LOG_UNSUPPORTED_RESOURCE);
    return 0;
}

// Returns 1 with the object ready for use, or 0 after undoing the steps already taken. The cleanup
// looks at the lock pointer and finalizes the resource identifier even when an early step failed,
// so the object must arrive zeroed.
int initializeRemoteService(ROUTERRemoteService *self, ROUTERService *service) {
    self->_service = service;
    self->_context = &service->context;
    self->_configInterceptor.interceptor_data = self;
    // The interceptor data is this object, and onCommandRequest casts it back. The interceptor
    // must therefore not be called after the object is deleted.
    self->_configInterceptor.on_command_request = ROUTERRemoteService_onCommandRequest;
    int replyInitialized = 0;
    if (!QEL_Service_Admin_CommandReply_initialize(&self->_reply)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "reply buffer");
        goto done;
    }
    replyInitialized = 1;
    self->_preallocatedStringBodyBufferLength =
        preallocatedLength(service->administration.sampleBufferMinSize);
    // DDS_String_alloc adds the terminator's byte itself, while the stored length already includes
    // it, hence the minus one.
    self->_preallocatedStringBodyBuffer =
        DDS_String_alloc(static_cast<size_t>(self->_preallocatedStringBodyBufferLength - 1));
    if (self->_preallocatedStringBodyBuffer == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                            static_cast<int>(self->_preallocatedStringBodyBufferLength));
        goto done;
    }
    // The string that came with the initialized reply is released before the preallocated one
    // takes its place. From here on finalizing the reply also frees the preallocated buffer, which
    // is why the cleanup below has no separate release for it.
    DDS_String_free(self->_reply.string_body);
    self->_reply.string_body = self->_preallocatedStringBodyBuffer;
    if (!APPUTILSResourceIdentifier_initialize(&self->_resourceId)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "resource identifier");
        goto done;
    }
    // The identifier is copied and cut to the size of the field. Without one the field stays
    // empty, and executeCommandI then passes a null identifier to the activity context.
    if (service->_resourceId != nullptr) {
        std::snprintf(self->_advlogContextResourceId, sizeof(self->_advlogContextResourceId), "%s",
                      service->_resourceId);
    }
    // Given once: the lock starts free.
    self->_commandLock = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_BINARY);
    if (self->_commandLock == nullptr ||
        QELOsapiSemaphore_give(self->_commandLock) != QEL_OSAPI_SEMAPHORE_STATUS_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "command lock");
        goto done;
    }
    return 1;
done:
    if (replyInitialized) {
        QEL_Service_Admin_CommandReply_finalize(&self->_reply);
    }
    APPUTILSResourceIdentifier_finalize(&self->_resourceId);
    if (self->_commandLock != nullptr) {
        QELOsapiSemaphore_delete(self->_commandLock);
    }
    return 0;
}

} // namespace

extern "C" {

struct ROUTERRemoteService *ROUTERRemoteService_new(struct ROUTERService *service) {
    ROUTERLog_preconditionNull(SUBMODULE, service, return nullptr);
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERRemoteService",
                                 initializeRemoteService, service);
}

// The command lock is deleted without being taken, so no command may be running and no reply may
// still be lent to a host when this is called.
void ROUTERRemoteService_delete(struct ROUTERRemoteService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // The body may point at the dynamic buffer. Pointing it back first makes finalize free the
    // preallocated buffer, and the dynamic one is then freed once, with the function that matches
    // it.
    self->_reply.string_body = self->_preallocatedStringBodyBuffer;
    QEL_Service_Admin_CommandReply_finalize(&self->_reply);
    std::free(self->_dynamicStringBodyBuffer);
    APPUTILSResourceIdentifier_finalize(&self->_resourceId);
    QELOsapiSemaphore_delete(self->_commandLock);
    qel::osapi::freeObject(self);
}

void ROUTERRemoteService_setShutdownHook(struct ROUTERRemoteService *self,
                                         const struct QEL_RoutingServiceRemoteShutdownHook *hook) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, hook, return );
    // The structure is copied, so the caller's own copy need not outlive the call; whatever its
    // members point to must remain valid for as long as the hook can be used.
    self->_shutdownHook = *hook;
}

void ROUTERRemoteService_onCommandRequest(void *interceptorData,
                                          const QEL_Service_Admin_CommandRequest *request,
                                          const struct DDS_SampleInfo *info,
                                          struct QEL_RoutingServiceAdminReplier *replier) try {
    ROUTERRemoteService *self = static_cast<ROUTERRemoteService *>(interceptorData);
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, request, return );
    ROUTERLog_preconditionNull(SUBMODULE, info, return );
    ROUTERLog_preconditionNull(SUBMODULE, replier, return );
    // The reply is sent and its buffer returned before another command may touch them.
    CommandLock lock({self->_commandLock}, commandLockLog());
    // Without the lock the shared reply may belong to another command, so nothing is executed and
    // no reply is sent.
    if (!lock.held()) {
        return;
    }
    int accepted = 0;
    ROUTERRemoteService_executeCommandI(self, &accepted, &self->_reply, request, info);
    // A request for another service comes back as not accepted with an OK code and is left
    // unanswered, so that the service it names can reply. A request that failed before it was
    // accepted, for example one with a malformed path, carries the error code and is answered.
    if (accepted || self->_reply.retcode != QEL_Service_Admin_OK_RETCODE) {
        DDS_SampleIdentity_t identity;
        // The identity of the request sample goes out with the reply, which lets the requester
        // match the answer to its question.
        DDS_SampleInfo_get_sample_identity(info, &identity);
        if (ROUTERAdminReplier_send_reply(replier->_replier, &self->_reply, &identity) !=
            DDS_RETCODE_OK) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "send reply");
        }
    }
    ROUTERRemoteService_returnReplyBuffer(self, &self->_reply);
}
// Supplies the handler that the function's try block needs. The code above allocates strings and
// can throw, and an exception must not travel on into a caller written in C.
ROUTER_C_BOUNDARY()

void ROUTERRemoteService_executeCommand(struct ROUTERRemoteService *self,
                                        QEL_Service_Admin_CommandReply **reply,
                                        const QEL_Service_Admin_CommandRequest *request,
                                        const struct DDS_SampleInfo *info) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, reply, return );
    ROUTERLog_preconditionNull(SUBMODULE, request, return );
    CommandLock lock({self->_commandLock}, commandLockLog());
    // On this path *reply is left as the caller passed it. If it was null it stays null, the lock
    // is not held, and returnReply must not be called.
    if (!lock.held()) {
        return;
    }
    // A null *reply asks for the built-in one, which stays lent until returnReply; a second
    // executeCommand on the same thread before that would wait for a lock its own caller holds.
    // With a reply supplied by the caller, the lock is released when this function ends and the
    // body is a separate DDS string.
    const bool own = *reply == nullptr;
    if (own) {
        *reply = &self->_reply;
    }
    int accepted = 0;
    ROUTERRemoteService_executeCommandI(self, &accepted, *reply, request, info);
    // Over DDS this combination means silence, because another service will answer. A direct
    // caller has nobody else to hear from, so the quiet result is turned into an error with its
    // own message, and the message list is emptied before and after so that nothing else mixes in.
    if (!accepted && (*reply)->retcode == QEL_Service_Admin_OK_RETCODE) {
        // The caller asked for something and must learn that nothing was done.
        QELLog_clearLastErrorMessages();
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "request not accepted: it is addressed to another service");
        ROUTERRemoteService_setReplyError(self, *reply);
        QELLog_clearLastErrorMessages();
    }
    if (own) {
        // Held until the caller returns the reply: no other command overwrites it meanwhile.
        lock.handOver();
    }
}

// Runs one command from start to finish and must be called with the command lock held, since it
// uses the shared resource identifier and perhaps the built-in reply. On return the reply holds
// either a result or an error; *accepted stays 0 with an OK code when the request is meant for
// another service.
void ROUTERRemoteService_executeCommandI(struct ROUTERRemoteService *self, int *accepted,
                                         QEL_Service_Admin_CommandReply *reply,
                                         const QEL_Service_Admin_CommandRequest *request,
                                         const struct DDS_SampleInfo *info) {
    // Only this command's messages go into an error reply.
    QELLog_clearLastErrorMessages();
    *accepted = 0;
    int ok = 0;
    std::string fullName;
    ROUTERRemoteRequestContext context = {};
    qel::router::EntityActivity activity(
        self->_context,
        self->_advlogContextResourceId[0] != '\0' ? self->_advlogContextResourceId : nullptr,
        self->_service->property.service_name,
        QEL_RoutingServiceAdminSupport_getActionActivity(
            QEL_RoutingServiceAdminSupport_getAction(request)));
    if (QELLog_isEnabled(ROUTER_LOG_MODULE_ID, SUBMODULE, QEL_LOG_BIT_REMOTE)) {
        ROUTERLog_remote(SUBMODULE, QEL_LOG_ANY_ss, "\n\tresource_id=",
                         request->resource_identifier != nullptr ? request->resource_identifier
                                                                 : "(null)");
    }
    // Error is the starting value, so each early exit below leaves a failure in the reply unless a
    // later step states otherwise.
    reply->retcode = QEL_Service_Admin_ERROR_RETCODE;
    // The service's exclusive area is held from before the request is examined until its handler
    // has returned, so that the entities a handler looks up are used under the same protection.
    ROUTERAreaGuard area(self->_context->_concurrency, self->_context->_serviceEA, "Service EA.",
                         SUBMODULE);
    if (!area.held()) {
        goto done;
    }
    if (!ROUTERRemoteService_acceptRequest(self, accepted, request)) {
        goto done;
    }
    // Declining is not a failure: ok is set so that the error text is skipped, and the OK code
    // together with *accepted at 0 tells the callers what happened.
    if (!*accepted) {
        reply->retcode = QEL_Service_Admin_OK_RETCODE;
        ok = 1;
        goto done;
    }
    context.request = request;
    context.requestInfo = info;
    context.reply = reply;
    context.customMethodKind = QEL_SERVICE_NONE_CUSTOM_METHOD;
    context.resourceKind = QEL_SERVICE_ENTITY_WELL_KNOWN_RESOURCE;
    // There are two ways to address an entity. A leading separator means a path, already parsed by
    // acceptRequest, whose last element gives the resource and which may carry a custom method.
    // Otherwise the identifier is itself the entity's full name, and the octet body may name the
    // resource or method.
    if (request->resource_identifier[0] == APPUTILS_RESOURCE_IDENTIFIER_SEPARATOR[0]) {
        context.resourceKind = ROUTERRemoteService_getWellKnownResourceKind(&self->_resourceId);
        if (context.resourceKind == QEL_SERVICE_UNKNOWN_WELL_KNOWN_RESOURCE) {
            ROUTERLog_exception(SUBMODULE, QEL_SERVICE_LOG_UNKNOWN_RESOURCE_ss,
                                lastKindOf(&self->_resourceId),
                                ROUTERRemoteService_findClosestResourceMatch(&self->_resourceId));
            goto done;
        }
        fullName = fullNameOf(&self->_resourceId);
        const char *method = APPUTILSResourceIdentifier_getCustomMethod(&self->_resourceId);
        if (method != nullptr) {
            context.customMethodKind = QEL_ServiceCustomMethodKind_fromString(method);
        }
    } else {
        fullName = request->resource_identifier;
        const DDS_OctetSeq *octets = &request->octet_body;
        if (QEL_RoutingServiceAdminSupport_isResourceOctetBody(octets)) {
            const size_t prefix = std::strlen(QEL_SERVICE_ADMIN_SCHEME_RESOURCE_NAME);
            // The octets after the prefix, as text bounded by the body's length.
            const std::string name(
                reinterpret_cast<const char *>(DDS_OctetSeq_get_contiguous_buffer(octets)) + prefix,
                static_cast<size_t>(DDS_OctetSeq_get_length(octets)) - prefix);
            // Rebuilding the string from its C form cuts it at the first zero octet. If the body
            // holds "state" followed by a zero after the prefix, name has six characters and text
            // has five; the lookups below then see plain "state".
            const std::string text(name.c_str());
            context.resourceKind = QEL_ServiceWellKnownResourceKind_fromString(text.c_str());
            // Resource names are tried first. A text that is none of them is taken as a custom
            // method on the entity, and if it is not a known method either, an UPDATE is refused
            // in updateEntity.
            if (context.resourceKind == QEL_SERVICE_UNKNOWN_WELL_KNOWN_RESOURCE) {
                context.resourceKind = QEL_SERVICE_ENTITY_WELL_KNOWN_RESOURCE;
                context.customMethodKind = QEL_ServiceCustomMethodKind_fromString(text.c_str());
            }
        }
    }
    // Points into fullName, which is declared at the top of the function so that it lives through
    // dispatch. It is set after both branches have finished, because assigning to the string could
    // move its characters.
    context.entityFullName = fullName.c_str();
    ok = dispatch(self, &context);
done:
    // The order of these last steps matters. Leaving the area can itself fail, and its message
    // should be part of the error text, so the reply is written afterwards. The messages are
    // cleared last, since setReplyError reads them.
    if (!area.leave()) {
        ok = 0;
    }
    if (!ok) {
        ROUTERRemoteService_setReplyError(self, reply);
    }
    activity.leave();
    QELLog_clearLastErrorMessages();
}

void ROUTERRemoteService_returnReplyBuffer(struct ROUTERRemoteService *self,
                                           QEL_Service_Admin_CommandReply *reply) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, reply, return );
    // A reply supplied by the caller owns its body, so there is nothing to take back.
    if (!isOwnReply(self, reply)) {
        return;
    }
    // With trimming on, the buffer grown for a large reply is given up after each use; otherwise
    // it is kept for the next one. The length must be reset with the pointer, or the next large
    // reply would take the missing buffer for one of the old size.
    if (self->_service->administration.sampleBufferTrimToSize) {
        std::free(self->_dynamicStringBodyBuffer);
        self->_dynamicStringBodyBuffer = nullptr;
        self->_dynamicStringBodyBufferLength = 0;
    }
    // This must follow the release above, as the body may still point at the dynamic buffer. The
    // next command then starts with an empty body in the preallocated one.
    self->_reply.string_body = self->_preallocatedStringBodyBuffer;
    self->_reply.string_body[0] = '\0';
}

void ROUTERRemoteService_returnReply(struct ROUTERRemoteService *self,
                                     QEL_Service_Admin_CommandReply *reply) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, reply, return );
    // executeCommand keeps the lock just for the built-in reply. For any other reply it was
    // released long ago, and adopting it here would give a lock that this caller does not hold.
    if (!isOwnReply(self, reply)) {
        return;
    }
    // The reply was handed out with the command lock held.
    CommandLock lock({self->_commandLock}, commandLockLog(), qel::osapi::adoptHeld);
    ROUTERRemoteService_returnReplyBuffer(self, reply);
}

// Gives three outcomes: 0 for a request that is in error, 1 with *accepted set for one this
// service must run, and 1 with *accepted at 0 for one meant for another service. For a path, the
// parsed form stays in _resourceId, where executeCommandI reads it afterwards.
int ROUTERRemoteService_acceptRequest(struct ROUTERRemoteService *self, int *accepted,
                                      const QEL_Service_Admin_CommandRequest *request) {
    *accepted = 0;
    const char *identifier = request->resource_identifier;
    if (identifier == nullptr) {
        // Only a host can send one; it names nothing.
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "request without resource identifier");
        return 0;
    }
    // A plain entity name carries no service name to compare, so it is accepted as it stands.
    // Whether the entity exists is found out by the handlers.
    if (identifier[0] != APPUTILS_RESOURCE_IDENTIFIER_SEPARATOR[0]) {
        *accepted = 1;
        return 1;
    }
    if (!APPUTILSResourceIdentifier_parse(&self->_resourceId, identifier)) {
        ROUTERLog_exception(SUBMODULE, QEL_SERVICE_LOG_MALFORMED_RESOURCE_IDENTIFIER_s, identifier);
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parse resource identifier");
        return 0;
    }
    // A path without elements is passed on as two empty strings, so the target check gets no null
    // pointers.
    const APPUTILSRelativeResource *first = APPUTILSResourceIdentifier_getFirst(&self->_resourceId);
    const char *topKind = first != nullptr ? APPUTILSRelativeResource_getKind(first) : "";
    const char *topName = first != nullptr ? APPUTILSRelativeResource_getName(first) : "";
    // A named service must be this one; the server's filter already dropped the others on DDS, a
    // host's request is checked here.
    const char *const kinds[] = {SERVICES_KIND, DOMAIN_ROUTES_KIND};
    // The count must match the number of entries in kinds. The array lives on the stack, which is
    // enough because the description is used just for the call below.
    const ROUTERAdminRequestService service = {kinds, 2, self->_service->property.service_name};
    const ROUTERAdminRequestTarget target = ROUTERAdminRequestTarget_of(&service, topKind, topName);
    switch (target.kind) {
    case ROUTER_ADMIN_REQUEST_OWN:
        *accepted = 1;
        return 1;
    // Another service's request is a normal event, so it is noted in the remote log and not as an
    // error; an error message would have no reply to go into.
    case ROUTER_ADMIN_REQUEST_OTHER_NAME:
    case ROUTER_ADMIN_REQUEST_OTHER_SERVICE:
        ROUTERLog_remote(SUBMODULE, QEL_LOG_ANY_s,
                         "top-level resource targets a different service");
        return 1;
    case ROUTER_ADMIN_REQUEST_MISSPELT:
        ROUTERLog_exception(
            SUBMODULE, QEL_LOG_ANY_ss,
            "syntax error in top-level resource. Found closest valid resource=", target.closest);
        return 0;
    case ROUTER_ADMIN_REQUEST_UNKNOWN:
        break;
    }
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss,
                        "unknown or unsupported top-level resource=", topKind);
    return 0;
}

// Looks at the last element alone. "/routing_services/rs/domain_routes/d" ends in an element named
// "d" and is an entity, while a last element without a name is judged by its kind. An unknown
// result makes executeCommandI reject the request.
QEL_ServiceWellKnownResourceKind
ROUTERRemoteService_getWellKnownResourceKind(const struct APPUTILSResourceIdentifier *resourceId) {
    const APPUTILSRelativeResource *last = APPUTILSResourceIdentifier_getLast(resourceId);
    // An element with a name, or no element at all, is an entity.
    if (last == nullptr || *APPUTILSRelativeResource_getName(last) != '\0') {
        return QEL_SERVICE_ENTITY_WELL_KNOWN_RESOURCE;
    }
    const char *kindText = APPUTILSRelativeResource_getKind(last);
    const QEL_ServiceWellKnownResourceKind kind =
        QEL_ServiceWellKnownResourceKind_fromString(kindText);
    if (kind != QEL_SERVICE_UNKNOWN_WELL_KNOWN_RESOURCE) {
        return kind;
    }
    // A path may stop at a collection. For "/routing_services/rs/domain_routes/d/sessions", if
    // that kind is in the list, the resource is an entity, and since fullNameOf skips the missing
    // name the command addresses "d".
    for (const char *entity : ROUTER_SERVICE_ENTITY_COLLECTIONS) {
        if (std::strcmp(kindText, entity) == 0) {
            return QEL_SERVICE_ENTITY_WELL_KNOWN_RESOURCE;
        }
    }
    return QEL_SERVICE_UNKNOWN_WELL_KNOWN_RESOURCE;
}

const char *
ROUTERRemoteService_findClosestResourceMatch(const struct APPUTILSResourceIdentifier *resourceId) {
    const int count = static_cast<int>(sizeof(CLOSEST_MATCH_REFERENCES) / sizeof(char *));
    const int closest = APPUTILSNameValidation_findClosest(
        lastKindOf(resourceId), CLOSEST_MATCH_REFERENCES, count, nullptr);
    // A negative index means nothing was close enough. The result is static text, so the caller
    // must not free it, and it goes straight into the error message.
    return closest >= 0 ? CLOSEST_MATCH_REFERENCES[closest] : "";
}

int ROUTERRemoteService_saveConfiguration(struct ROUTERRemoteService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERCfgFileService *cfg = loadedService(self);
    // Without a loaded service or a save path this is an error. The save command reports it to the
    // administrator, while autosave reduces it to a warning.
    if (cfg == nullptr || cfg->administration.savePath == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "save path not configured");
        return 0;
    }
    const char *path = QEL_RoutingServiceAdminSupport_getBodyContent(cfg->administration.savePath);
    ROUTERCfgFileParser *parser = self->_service->xmlSupport;
    // The guard is held for the whole save so that the XML tree stays in place while it is
    // written. Leaving it is checked separately, and a failure there makes the save count as
    // failed even if the file was written.
    ROUTERXmlDomGuard dom(parser, SUBMODULE);
    if (!dom.held()) {
        return 0;
    }
    // Written beside the target and renamed over it: the saved file is either the old one or the
    // whole new one.
    int ok = ROUTERCfgFileParser_saveDocumentToFile(
        parser->_xmlRoot, path, ROUTER_XML_SUPPORT_ALL_SERVICE_EXCEPT_DEFAULT_SAVE_MODE);
    if (!ok) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "save configuration in file");
    }
    if (!dom.leave()) {
        ok = 0;
    }
    return ok;
}

// Gathers the messages logged since the list was last cleared, which is why failing code logs
// before it returns and why the list must not be cleared earlier. If the text cannot be copied the
// return code still says error.
void ROUTERRemoteService_setReplyError(struct ROUTERRemoteService *self,
                                       QEL_Service_Admin_CommandReply *reply) {
    reply->retcode = QEL_Service_Admin_ERROR_RETCODE;
    char messages[ROUTER_REMOTE_SERVICE_ERROR_TEXT_MAX + 1];
    QELLog_getLastErrorMessages(messages, sizeof(messages));
    if (!ROUTERRemoteService_setReplyText(self, reply, messages,
                                          ROUTER_REMOTE_SERVICE_ERROR_TEXT_MAX)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "error text");
    }
}

int ROUTERRemoteService_setReplyText(struct ROUTERRemoteService *self,
                                     QEL_Service_Admin_CommandReply *reply, const char *text,
                                     size_t limit) {
    // Text beyond the limit is cut off without an error: "announce" with a limit of 5 would be
    // stored as "annou", and a limit of 0 gives an empty body.
    const size_t length = strnlen(text, limit);
    if (!isOwnReply(self, reply)) {
        // The new string is allocated and filled before the old body is freed, so a failed
        // allocation leaves the caller's reply as it was.
        char *copy = DDS_String_alloc(length);
        if (copy == nullptr) {
            return 0;
        }
        std::memcpy(copy, text, length);
        DDS_String_free(reply->string_body);
        reply->string_body = copy;
        return 1;
    }
    // The body is pointed back at the preallocated buffer first: every copy is bounded by the
    // buffer it is written into.
    reply->string_body = self->_preallocatedStringBodyBuffer;
    // The helper receives both buffers and the needed length and may replace the dynamic buffer,
    // so its pointer and length are passed by address and stay with the service for later replies.
    // The text must not be written before this call, because the body's final place is settled
    // here.
    if (!QEL_RoutingServiceAdminSupport_setStringBodyBuffer(
            reply, self->_preallocatedStringBodyBufferLength, &self->_dynamicStringBodyBuffer,
            &self->_dynamicStringBodyBufferLength, static_cast<DDS_Long>(length))) {
        return 0;
    }
    std::memcpy(reply->string_body, text, length);
    reply->string_body[length] = '\0';
    return 1;
}

} // extern "C"
