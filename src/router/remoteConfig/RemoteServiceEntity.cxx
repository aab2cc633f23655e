// The entity commands of remote administration: each keeps the configuration document and the
// engine objects in step, the XML first under the DOM lock, then the engine object.
#include "router/remoteConfig/RemoteService.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "osapi/Heap.h"
#include "osapi/ScopedLock.hpp"
#include "router/config/CfgFileAbstractConnection.h"
#include "router/config/CfgFileAbstractRoute.h"
#include "router/config/CfgFileAutoTopicRoute.h"
#include "router/config/CfgFileDomainRoute.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileParticipant.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/CfgFileService.h"
#include "router/config/CfgFileSession.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/remoteConfig/RemoteConfigLog.h"
#include "router/remoteConfig/RequestFile.h"
#include "router/service/AutoTopicRoute.h"
#include "router/service/Connection.h"
#include "router/service/DomainRoute.h"
#include "router/service/Service.h"
#include "router/service/Session.h"
#include "router/service/StreamReader.h"
#include "router/service/StreamWriter.h"
#include "router/service/TopicRoute.h"
#include "xml/Messages.h"
#include "xml/Object.h"
#include "xml/SaveContext.h"

namespace {

constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_COMMAND_HANDLER;

// Detaches a domain route from the discovery thread and attaches it again on every way out,
// also when the detach failed.
class DomainRouteBlock {
public:
    explicit DomainRouteBlock(ROUTERService *service) : service_(service) {}
    ~DomainRouteBlock() { release(); }
    DomainRouteBlock(const DomainRouteBlock &) = delete;
    DomainRouteBlock &operator=(const DomainRouteBlock &) = delete;
    bool detach(ROUTERDomainRoute *domainRoute) {
        domainRoute_ = domainRoute;
        if (!ROUTERServiceDiscoveryThread_detachDomainRoute(&service_->_discoveryThread,
                                                            domainRoute)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "detach DomainRoute");
            return false;
        }
        return true;
    }
    // The domain route was deleted: nothing to attach.
    void forget() { domainRoute_ = nullptr; }
    bool release() {
        ROUTERDomainRoute *domainRoute = domainRoute_;
        domainRoute_ = nullptr;
        if (domainRoute != nullptr && !ROUTERServiceDiscoveryThread_attachDomainRoute(
                                          &service_->_discoveryThread, domainRoute)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "attach DomainRoute");
            return false;
        }
        return true;
    }

private:
    ROUTERService *service_;
    ROUTERDomainRoute *domainRoute_ = nullptr;
};

// The state commands of one entity kind: enable and disable take the configuration, resume and
// pause the engine object, which must exist.
template <class Cfg, class Object> struct StateCommands {
    int (*enable)(ROUTERService *, Cfg *);
    int (*disable)(ROUTERService *, Cfg *);
    int (*resume)(ROUTERService *, Object *);
    int (*pause)(ROUTERService *, Object *);
    const char *name;
};

template <class Cfg, class Object>
int changeState(ROUTERService *service, Cfg *cfg, Object *object, QEL_Service_EntityStateKind state,
                const StateCommands<Cfg, Object> &commands) {
    int ok = 0;
    const char *verb = nullptr;
    switch (static_cast<int>(state)) {
    case QEL_Service_ENABLED:
        ok = commands.enable(service, cfg);
        verb = "enable ";
        break;
    case QEL_Service_DISABLED:
        ok = commands.disable(service, cfg);
        verb = "disable ";
        break;
    case QEL_Service_RUNNING:
        ROUTERLog_preconditionNull(SUBMODULE, object, return 0);
        ok = commands.resume(service, object);
        verb = "resume ";
        break;
    default:
        ROUTERLog_preconditionNull(SUBMODULE, object, return 0);
        ok = commands.pause(service, object);
        verb = "pause ";
        break;
    }
    if (!ok) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            (std::string(verb) + commands.name).c_str());
    }
    return ok;
}

// Detaches the domain route that a changing configuration lies in; one without an engine
// object has nothing to detach.
bool detachParent(DomainRouteBlock &block, ROUTERCfgFileDomainRoute *parent) {
    if (parent == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_FIND_TEMPLATE, "parent DomainRoute");
        return false;
    }
    ROUTERDomainRoute *domainRoute = static_cast<ROUTERDomainRoute *>(parent->object);
    return domainRoute == nullptr || block.detach(domainRoute);
}

bool xmlText(const char *fileName, const char *xml, std::string &storage, const char **text) {
    *text = xml;
    if (fileName == nullptr) {
        return xml != nullptr;
    }
    if (!qel::router::readRequestFile(fileName, storage)) {
        char what[600];
        std::snprintf(what, sizeof(what), "could not read contents of file %s", fileName);
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, what);
        return false;
    }
    *text = storage.c_str();
    return true;
}

QELXMLUTILSObject *findElement(ROUTERService *service, const char *fullName,
                               DDS_UnsignedLong *kind) {
    QELXMLUTILSObject *element =
        ROUTERCfgFileParser_findEntity(service->xmlService->xmlObject, kind, fullName);
    if (element == nullptr) {
        ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_ENTITY_NOT_FOUND_s, fullName);
    }
    return element;
}

// The configuration object behind an element of a known kind.
void *cfgOf(QELXMLUTILSObject *element) {
    return QELXMLUTILSObject_getUserData(element);
}

// The kinds administration builds and deletes engine objects of; connections and ports come and
// go with their domain routes and routes.
bool hasEngineObject(DDS_UnsignedLong kind) {
    return kind == ROUTER_CFG_ENTITY_KIND_DOMAIN_ROUTE || kind == ROUTER_CFG_ENTITY_KIND_SESSION ||
           kind == ROUTER_CFG_ENTITY_KIND_AUTO_ROUTE || kind == ROUTER_CFG_ENTITY_KIND_ROUTE;
}

ROUTERDomainRoute *engineDomainRoute(ROUTERCfgFileDomainRoute *cfg) {
    return cfg != nullptr ? static_cast<ROUTERDomainRoute *>(cfg->object) : nullptr;
}

// Deletes an element with its configuration objects under the DOM lock: a failed create's new
// element, a deleted entity's, an update's parsed copy.
bool removeElement(ROUTERService *service, QELXMLUTILSObject *element) {
    ROUTERXmlDomGuard dom(service->xmlSupport, SUBMODULE, qel::osapi::deferTake);
    if (!dom.take()) {
        return false;
    }
    ROUTERCfgFileParser_deleteEntity(service->xmlSupport, element);
    return dom.leave();
}

int peerCommand(ROUTERRemoteService *self, const char *fullName, const char *peers, bool add) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || fullName == nullptr || peers == nullptr,
                           return 0);
    void *object = nullptr;
    DDS_UnsignedLong kind = ROUTER_CFG_ENTITY_KIND_OTHER;
    if (!ROUTERService_findEntity(self->_service, &object, &kind, fullName)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss, "find XML entity ", fullName);
        return 0;
    }
    ROUTERCfgFileAbstractConnection *cfg = static_cast<ROUTERCfgFileAbstractConnection *>(object);
    if (kind != ROUTER_CFG_ENTITY_KIND_CONNECTION ||
        !ROUTERCfgFileParticipant_isXmlParticipantObject(cfg->xmlObject)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "entity is not a Participant");
        return 0;
    }
    if (cfg->object == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "Participant not created");
        return 0;
    }
    std::vector<std::string> list;
    std::stringstream stream(peers);
    for (std::string peer; std::getline(stream, peer, ',');) {
        list.push_back(peer);
    }
    if (list.empty()) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_BAD_STRING_FORMAT_ss, "peers", peers);
        return 0;
    }
    // The DDS layer takes its peers from its configuration when a participant is created; it
    // cannot change them afterwards.
    ROUTERLog_exception(
        SUBMODULE, QEL_LOG_ANY_ss,
        "discovery peers cannot be changed on a running participant: ", list.front().c_str());
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                        add ? "add peer in participant" : "remove peer from participant");
    return 0;
}

// The sources and name a load reads from the property, kept to be put back when it fails. The
// strings themselves are kept, not copies: the service may still point at its name.
class LoadSources {
public:
    explicit LoadSources(const QEL_RoutingServiceProperty *property)
        : serviceName_(property->service_name), cfgFile_(property->cfg_file),
          strings_(property->cfg_strings), count_(property->cfg_strings_count),
          owned_(property->_cfg_strings_owned) {}
    LoadSources(const LoadSources &) = delete;
    LoadSources &operator=(const LoadSources &) = delete;

    // Sets a text the load reads; the one it replaces is kept.
    bool set(char **field, const char *text) const {
        char *copy = DDS_String_dup(text);
        if (copy == nullptr && text != nullptr) {
            return false;
        }
        if (*field != serviceName_ && *field != cfgFile_) {
            DDS_String_free(*field);
        }
        *field = copy;
        return true;
    }
    void restore(QEL_RoutingServiceProperty *property) const {
        putBack(&property->service_name, serviceName_);
        putBack(&property->cfg_file, cfgFile_);
        property->cfg_strings = strings_;
        property->cfg_strings_count = count_;
        property->_cfg_strings_owned = owned_;
    }
    // The load succeeded: what the property held before and no longer holds goes.
    void release(const QEL_RoutingServiceProperty *property) const {
        if (property->service_name != serviceName_) {
            DDS_String_free(serviceName_);
        }
        if (property->cfg_file != cfgFile_) {
            DDS_String_free(cfgFile_);
        }
        if (owned_ && property->cfg_strings != strings_) {
            for (DDS_Long i = 0; i < count_; ++i) {
                DDS_String_free(const_cast<char *>(strings_[i]));
            }
            QELOsapiHeap_free(strings_);
        }
    }

private:
    static void putBack(char **field, char *original) {
        if (*field != original) {
            DDS_String_free(*field);
            *field = original;
        }
    }

    char *serviceName_;
    char *cfgFile_;
    const char **strings_;
    DDS_Long count_;
    DDS_Boolean owned_;
};

// The loaded configuration as a document that loads again; empty when none is loaded.
std::string runningDocument(ROUTERService *service) {
    if (service->xmlService == nullptr || service->xmlSupport == nullptr) {
        return "";
    }
    ROUTERXmlDomGuard dom(service->xmlSupport, SUBMODULE, qel::osapi::deferTake);
    QELXMLSaveContext context;
    if (!dom.take() || !QELXMLSaveContext_initializeString(&context)) {
        return "";
    }
    ROUTERCfgFileParser_saveDocument(service->xmlSupport->_xmlRoot, &context,
                                     ROUTER_XML_SUPPORT_ALL_SERVICE_EXCEPT_DEFAULT_SAVE_MODE);
    std::string text = context.error ? "" : context.sout;
    QELXMLSaveContext_finalize(&context);
    return text;
}

// Loads the configuration that ran before a failed load again, from its saved text, with the
// property's sources left as they are.
void restoreRunning(ROUTERService *service, const std::string &running, bool start) {
    QEL_RoutingServiceProperty *property = &service->property;
    const LoadSources kept(property);
    const char *strings[1] = {running.c_str()};
    kept.set(&property->cfg_file, nullptr);
    property->cfg_strings = strings;
    property->cfg_strings_count = 1;
    property->_cfg_strings_owned = DDS_BOOLEAN_FALSE;
    if (ROUTERService_load(service, nullptr) && (!start || ROUTERService_start(service))) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_s, "the previous configuration was loaded again");
    } else {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load the previous configuration");
    }
    kept.restore(property);
}

// Deletes a route or auto route from its session with the session's domain route detached
// (the caller attaches it again); one without engine object has nothing to delete.
template <class Object>
bool deleteInSession(DomainRouteBlock &block, Object *object,
                     ROUTERSession *(*sessionOf)(const Object *),
                     int (*deleteObject)(ROUTERSession *, Object *), const char *name) {
    if (object == nullptr) {
        return true;
    }
    ROUTERSession *session = sessionOf(object);
    if (!block.detach(ROUTERSession_getDomainRoute(session))) {
        return false;
    }
    if (!deleteObject(session, object)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, name);
        return false;
    }
    return true;
}

// Deletes the engine object of a found entity configuration and then its element.
int deleteEntityObject(ROUTERRemoteService *self, void *object, DDS_UnsignedLong kind) {
    ROUTERService *service = self->_service;
    if (kind == ROUTER_CFG_ENTITY_KIND_SERVICE) {
        // The host decides how its service ends; the configuration stays.
        return ROUTERRemoteService_shutdown(self);
    }
    // Every entity configuration begins with its element.
    QELXMLUTILSObject *element = *static_cast<QELXMLUTILSObject **>(object);
    // A generated route's configuration goes with its engine route.
    bool elementGone = false;
    DomainRouteBlock block(service);
    if (ROUTERService_isStarted(service)) {
        switch (kind) {
        case ROUTER_CFG_ENTITY_KIND_DOMAIN_ROUTE: {
            ROUTERCfgFileDomainRoute *cfg = static_cast<ROUTERCfgFileDomainRoute *>(object);
            ROUTERDomainRoute *domainRoute = engineDomainRoute(cfg);
            if (domainRoute != nullptr) {
                if (!ROUTERService_stopDomainRoute(service, domainRoute)) {
                    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "stop DomainRoute");
                    return 0;
                }
                ROUTERService_deleteDomainRoute(service, domainRoute);
            }
            break;
        }
        case ROUTER_CFG_ENTITY_KIND_SESSION: {
            ROUTERCfgFileSession *cfg = static_cast<ROUTERCfgFileSession *>(object);
            ROUTERSession *session = static_cast<ROUTERSession *>(cfg->object);
            if (session != nullptr) {
                ROUTERDomainRoute *domainRoute = ROUTERSession_getDomainRoute(session);
                if (!block.detach(domainRoute)) {
                    return 0;
                }
                if (!ROUTERDomainRoute_deleteSession(domainRoute, session)) {
                    ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "Session");
                    return 0;
                }
            }
            break;
        }
        case ROUTER_CFG_ENTITY_KIND_AUTO_ROUTE: {
            auto *cfg = static_cast<ROUTERCfgFileAutoTopicRoute *>(object);
            // Disabled first, with the routes it made, while it is still listed.
            if (!deleteInSession(block, static_cast<ROUTERAutoTopicRoute *>(cfg->_parent.object),
                                 ROUTERAutoTopicRoute_getSession,
                                 ROUTERSession_deleteAutoTopicRoute, "AutoTopicRoute")) {
                return 0;
            }
            break;
        }
        case ROUTER_CFG_ENTITY_KIND_ROUTE: {
            auto *cfg = static_cast<ROUTERCfgFileTopicRoute *>(object);
            elementGone = cfg->_parent.object != nullptr && cfg->_fromAutoRoute != 0;
            if (!deleteInSession(block, static_cast<ROUTERTopicRoute *>(cfg->_parent.object),
                                 ROUTERTopicRoute_getSession, ROUTERSession_deleteTopicRoute,
                                 "TopicRoute")) {
                return 0;
            }
            break;
        }
        default:
            ROUTERLog_exception(SUBMODULE, QEL_SERVICE_LOG_UNSUPPORTED_RESOURCE);
            return 0;
        }
    } else if (!hasEngineObject(kind)) {
        ROUTERLog_exception(SUBMODULE, QEL_SERVICE_LOG_UNSUPPORTED_RESOURCE);
        return 0;
    }
    if (!elementGone && !removeElement(service, element)) {
        return 0;
    }
    if (!block.release()) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "unblock DomainRoute");
        return 0;
    }
    return 1;
}

// A route or auto route made in its session's engine object and enabled when the session runs
// and its configuration says so. Detaches the domain route, which the caller attaches again. A
// session without engine object makes its routes when it is made; only an auto route may be
// added to its configuration then.
template <class Cfg, class Object>
bool createInSession(DomainRouteBlock &block, Cfg *cfg, bool needsSession,
                     Object *(*create)(ROUTERSession *, Cfg *),
                     int (*enable)(ROUTERSession *, Object *), const char *name) {
    ROUTERCfgFileSession *sessionCfg =
        ROUTERCfgFileAbstractRoute_getParentXmlSession(&cfg->_parent);
    ROUTERLog_preconditionNull(SUBMODULE, sessionCfg, return false);
    auto *session = static_cast<ROUTERSession *>(sessionCfg->object);
    if (needsSession) {
        ROUTERLog_preconditionNull(SUBMODULE, session, return false);
    }
    if (session == nullptr) {
        return true;
    }
    if (!detachParent(block, ROUTERCfgFileSession_getParentXmlDomainRoute(sessionCfg))) {
        return false;
    }
    Object *object = create(session, cfg);
    if (object == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, name);
        return false;
    }
    if (ROUTERSession_isStarted(session) && cfg->_parent.enabled && !enable(session, object)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ENABLE_TEMPLATE, name);
        return false;
    }
    return true;
}

// Under the DOM lock: the element `fullName` names (`*found`, of `*foundKind`) and the element
// `parse` makes from it and the request's text; null when one of them fails. A made element goes
// again when the lock cannot be left.
QELXMLUTILSObject *parseRequest(ROUTERService *service, const char *fullName, const char *fileName,
                                const char *xml,
                                QELXMLUTILSObject *(*parse)(ROUTERService *, QELXMLUTILSObject *,
                                                            DDS_UnsignedLong, const char *),
                                QELXMLUTILSObject **found, DDS_UnsignedLong *foundKind) {
    QELXMLUTILSObject *made = nullptr;
    {
        ROUTERXmlDomGuard dom(service->xmlSupport, SUBMODULE, qel::osapi::deferTake);
        if (!dom.take()) {
            return nullptr;
        }
        std::string storage;
        const char *text = nullptr;
        *found = findElement(service, fullName, foundKind);
        if (*found == nullptr || !xmlText(fileName, xml, storage, &text)) {
            return nullptr;
        }
        made = parse(service, *found, *foundKind, text);
        if (made == nullptr || dom.leave()) {
            return made;
        }
    }
    removeElement(service, made);
    return nullptr;
}

// The new entity's element in its parent's configuration; only a service, a domain route and a
// session have children administration adds.
QELXMLUTILSObject *loadChild(ROUTERService *service, QELXMLUTILSObject *parent,
                             DDS_UnsignedLong parentKind, const char *text) {
    if (parentKind != ROUTER_CFG_ENTITY_KIND_SERVICE &&
        parentKind != ROUTER_CFG_ENTITY_KIND_DOMAIN_ROUTE &&
        parentKind != ROUTER_CFG_ENTITY_KIND_SESSION) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "unsupported parent entity");
        return nullptr;
    }
    QELXMLUTILSObject *child = ROUTERCfgFileParser_loadEntity(service->xmlSupport, parent, text);
    if (child == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load entity");
    }
    return child;
}

// The parsed copy of an entity's element with the changes applied, outside the document.
QELXMLUTILSObject *parseChanges(ROUTERService *service, QELXMLUTILSObject *target, DDS_UnsignedLong,
                                const char *text) {
    QELXMLUTILSObject *update = ROUTERCfgFileParser_parseUpdate(service->xmlSupport, target, text);
    if (update == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parse update");
    }
    return update;
}

// A session made in its domain route's engine object and started when the domain route runs
// and its configuration says so; one that does not start goes again.
bool createSession(DomainRouteBlock &block, ROUTERCfgFileSession *cfg) {
    ROUTERDomainRoute *domainRoute =
        engineDomainRoute(ROUTERCfgFileSession_getParentXmlDomainRoute(cfg));
    if (domainRoute == nullptr) {
        return true;
    }
    if (!block.detach(domainRoute)) {
        return false;
    }
    ROUTERSession *session = ROUTERDomainRoute_createSession(domainRoute, cfg);
    if (session == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "Session");
        return false;
    }
    if (domainRoute->started && cfg->enabled && !ROUTERSession_start(session)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "start session");
        if (!ROUTERDomainRoute_deleteSession(domainRoute, session)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "Session");
        }
        return false;
    }
    return true;
}

bool createDomainRoute(ROUTERService *service, ROUTERCfgFileDomainRoute *cfg) {
    // The service's clock reaches the new domain route's participants; the others keep theirs.
    if (!ROUTERService_setInternalClock(service)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "set internal clock");
        return false;
    }
    if (ROUTERService_createDomainRoute(service, cfg) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "DomainRoute");
        return false;
    }
    return true;
}

// The engine object of a new entity of a started service.
bool createEngineObject(DomainRouteBlock &block, ROUTERService *service, DDS_UnsignedLong kind,
                        void *cfg) {
    switch (kind) {
    case ROUTER_CFG_ENTITY_KIND_SESSION:
        return createSession(block, static_cast<ROUTERCfgFileSession *>(cfg));
    case ROUTER_CFG_ENTITY_KIND_DOMAIN_ROUTE:
        return createDomainRoute(service, static_cast<ROUTERCfgFileDomainRoute *>(cfg));
    case ROUTER_CFG_ENTITY_KIND_AUTO_ROUTE:
        return createInSession(block, static_cast<ROUTERCfgFileAutoTopicRoute *>(cfg), false,
                               ROUTERSession_createAutoTopicRoute,
                               ROUTERSession_enableAutoTopicRoute, "AutoTopicRoute");
    case ROUTER_CFG_ENTITY_KIND_ROUTE:
        return createInSession(block, static_cast<ROUTERCfgFileTopicRoute *>(cfg), true,
                               ROUTERSession_createTopicRoute, ROUTERSession_enableTopicRoute,
                               "Route");
    default:
        ROUTERLog_exception(SUBMODULE, QEL_SERVICE_LOG_UNSUPPORTED_RESOURCE);
        return false;
    }
}

// Whether a stopped service builds an entity of this kind from its configuration when it starts.
bool isBuiltAtStart(DDS_UnsignedLong kind) {
    if (kind <= ROUTER_CFG_ENTITY_KIND_OUTPUT && kind != ROUTER_CFG_ENTITY_KIND_SERVICE) {
        return true;
    }
    ROUTERLog_exception(SUBMODULE, QEL_SERVICE_LOG_UNSUPPORTED_RESOURCE);
    return false;
}

// Nothing of a failed create stays in the configuration (an autosave would keep it), and what
// the engine built from it goes first.
void discardCreated(ROUTERRemoteService *self, QELXMLUTILSObject *child, DDS_UnsignedLong kind) {
    ROUTERService *service = self->_service;
    if (ROUTERService_isStarted(service) && hasEngineObject(kind)) {
        deleteEntityObject(self, cfgOf(child), kind);
    } else {
        removeElement(service, child);
    }
}

bool isSameEntityKind(QELXMLUTILSObject *target, QELXMLUTILSObject *update) {
    if (std::strcmp(QELXMLUTILSObject_getTagName(update), QELXMLUTILSObject_getTagName(target)) !=
        0) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "target entity kind does not match updating entity");
        return false;
    }
    return true;
}

// Detaches the domain route of the entities whose update changes what the discovery thread
// walks: connections, routes and their ports.
bool detachForUpdate(DomainRouteBlock &block, DDS_UnsignedLong kind, void *cfg) {
    switch (kind) {
    case ROUTER_CFG_ENTITY_KIND_CONNECTION:
        return detachParent(block, ROUTERCfgFileAbstractConnection_getParentXmlDomainRoute(
                                       static_cast<ROUTERCfgFileAbstractConnection *>(cfg)));
    case ROUTER_CFG_ENTITY_KIND_AUTO_ROUTE:
        return detachParent(block, ROUTERCfgFileAbstractRoute_getParentXmlDomainRoute(
                                       &static_cast<ROUTERCfgFileAutoTopicRoute *>(cfg)->_parent));
    case ROUTER_CFG_ENTITY_KIND_ROUTE:
        return detachParent(block, ROUTERCfgFileAbstractRoute_getParentXmlDomainRoute(
                                       &static_cast<ROUTERCfgFileTopicRoute *>(cfg)->_parent));
    case ROUTER_CFG_ENTITY_KIND_INPUT:
    case ROUTER_CFG_ENTITY_KIND_OUTPUT:
        return detachParent(block, ROUTERCfgFileStreamPort_getParentXmlDomainRoute(
                                       &static_cast<ROUTERCfgFileRouteStreamPort *>(cfg)->_parent));
    default:
        return true;
    }
}

// Applies the parsed changes to the entity's configuration and engine object.
int applyUpdate(DDS_UnsignedLong kind, void *cfg, void *update) {
    int ok = 0;
    const char *what = nullptr;
    switch (kind) {
    case ROUTER_CFG_ENTITY_KIND_SERVICE:
        ok = ROUTERService_update(static_cast<ROUTERCfgFileService *>(cfg),
                                  static_cast<ROUTERCfgFileService *>(update));
        what = "update Service";
        break;
    case ROUTER_CFG_ENTITY_KIND_DOMAIN_ROUTE:
        ok = ROUTERDomainRoute_update(static_cast<ROUTERCfgFileDomainRoute *>(cfg),
                                      static_cast<ROUTERCfgFileDomainRoute *>(update));
        what = "update DomainRoute";
        break;
    case ROUTER_CFG_ENTITY_KIND_CONNECTION:
        ok = ROUTERConnection_update(static_cast<ROUTERCfgFileAbstractConnection *>(cfg),
                                     static_cast<ROUTERCfgFileAbstractConnection *>(update));
        what = "update Connection";
        break;
    case ROUTER_CFG_ENTITY_KIND_SESSION:
        ok = ROUTERSession_update(static_cast<ROUTERCfgFileSession *>(cfg),
                                  static_cast<ROUTERCfgFileSession *>(update));
        what = "update Session";
        break;
    case ROUTER_CFG_ENTITY_KIND_AUTO_ROUTE:
        ok = ROUTERAutoTopicRoute_update(static_cast<ROUTERCfgFileAutoTopicRoute *>(cfg),
                                         static_cast<ROUTERCfgFileAutoTopicRoute *>(update));
        what = "update AutoTopicRoute";
        break;
    case ROUTER_CFG_ENTITY_KIND_ROUTE:
        ok = ROUTERTopicRoute_update(static_cast<ROUTERCfgFileTopicRoute *>(cfg),
                                     static_cast<ROUTERCfgFileTopicRoute *>(update));
        what = "update TopicRoute";
        break;
    case ROUTER_CFG_ENTITY_KIND_INPUT:
        ok = ROUTERStreamReader_update(static_cast<ROUTERCfgFileRouteStreamPort *>(cfg),
                                       static_cast<const ROUTERCfgFileRouteStreamPort *>(update));
        what = "update Input";
        break;
    case ROUTER_CFG_ENTITY_KIND_OUTPUT:
        ok = ROUTERStreamWriter_update(static_cast<ROUTERCfgFileRouteStreamPort *>(cfg),
                                       static_cast<const ROUTERCfgFileRouteStreamPort *>(update));
        what = "update Output";
        break;
    default:
        ROUTERLog_exception(SUBMODULE, QEL_SERVICE_LOG_UNSUPPORTED_RESOURCE);
        return 0;
    }
    if (!ok) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, what);
    }
    return ok;
}

} // namespace

extern "C" {

int ROUTERRemoteService_createEntity(struct ROUTERRemoteService *self, const char *parentFullName,
                                     const char *fileName, const char *xml) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || parentFullName == nullptr, return 0);
    ROUTERLog_precondition(SUBMODULE, fileName == nullptr && xml == nullptr, return 0);
    ROUTERService *service = self->_service;
    ROUTERLog_preconditionNull(SUBMODULE, service->xmlService, return 0);
    QELXMLUTILSObject *parent = nullptr;
    DDS_UnsignedLong parentKind = ROUTER_CFG_ENTITY_KIND_OTHER;
    QELXMLUTILSObject *child =
        parseRequest(service, parentFullName, fileName, xml, loadChild, &parent, &parentKind);
    if (child == nullptr) {
        return 0;
    }
    const DDS_UnsignedLong childKind = ROUTERCfgFileParser_getEntityKind(child);
    DomainRouteBlock block(service);
    int ok = ROUTERService_isStarted(service)
                 ? createEngineObject(block, service, childKind, cfgOf(child))
                 : isBuiltAtStart(childKind);
    if (!block.release()) {
        ok = 0;
    }
    if (!ok) {
        discardCreated(self, child, childKind);
    }
    return ok;
}

int ROUTERRemoteService_deleteEntity(struct ROUTERRemoteService *self, const char *fullName) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || fullName == nullptr, return 0);
    void *object = nullptr;
    DDS_UnsignedLong kind = ROUTER_CFG_ENTITY_KIND_OTHER;
    if (!ROUTERService_findEntity(self->_service, &object, &kind, fullName)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss, "find XML entity ", fullName);
        return 0;
    }
    return deleteEntityObject(self, object, kind);
}

int ROUTERRemoteService_updateEntity(struct ROUTERRemoteService *self, const char *fullName,
                                     const char *fileName, const char *xml) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || fullName == nullptr, return 0);
    ROUTERLog_precondition(SUBMODULE, fileName == nullptr && xml == nullptr, return 0);
    ROUTERService *service = self->_service;
    QELXMLUTILSObject *target = nullptr;
    DDS_UnsignedLong kind = ROUTER_CFG_ENTITY_KIND_OTHER;
    QELXMLUTILSObject *update =
        parseRequest(service, fullName, fileName, xml, parseChanges, &target, &kind);
    if (update == nullptr) {
        return 0;
    }
    DomainRouteBlock block(service);
    int ok = isSameEntityKind(target, update) && detachForUpdate(block, kind, cfgOf(target)) &&
             applyUpdate(kind, cfgOf(target), cfgOf(update));
    if (!removeElement(service, update)) {
        ok = 0;
    }
    if (!block.release()) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "attach domain route");
        ok = 0;
    }
    return ok;
}

int ROUTERRemoteService_updateState(struct ROUTERRemoteService *self, const char *fullName,
                                    QEL_Service_EntityStateKind state) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || fullName == nullptr, return 0);
    ROUTERService *service = self->_service;
    void *object = nullptr;
    DDS_UnsignedLong kind = ROUTER_CFG_ENTITY_KIND_OTHER;
    if (!ROUTERService_findEntity(service, &object, &kind, fullName)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss, "find XML entity ", fullName);
        return 0;
    }
    if (kind > ROUTER_CFG_ENTITY_KIND_OUTPUT) {
        ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_ENTITY_NOT_FOUND_s, fullName);
        return 0;
    }
    if (kind != ROUTER_CFG_ENTITY_KIND_SERVICE && !ROUTERService_isStarted(service)) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_s, "service not started");
        return 0;
    }
    if (state != QEL_Service_ENABLED && state != QEL_Service_DISABLED &&
        state != QEL_Service_RUNNING && state != QEL_Service_PAUSED) {
        ROUTERLog_exception(SUBMODULE, QEL_SERVICE_LOG_UNSUPPORTED_STATE_s,
                            QEL_RoutingServiceAdminSupport_entityStateToString(state));
        return 0;
    }
    switch (kind) {
    case ROUTER_CFG_ENTITY_KIND_SERVICE: {
        ROUTERCfgFileService *cfg = static_cast<ROUTERCfgFileService *>(object);
        switch (static_cast<int>(state)) {
        case QEL_Service_ENABLED:
            service->property.dont_start_service = 0;
            cfg->enabled = DDS_BOOLEAN_TRUE;
            if (!ROUTERService_start(service)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ENABLE_TEMPLATE, "Service");
                return 0;
            }
            return 1;
        case QEL_Service_DISABLED:
            if (!ROUTERService_stop(service)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable Service");
                return 0;
            }
            cfg->enabled = DDS_BOOLEAN_FALSE;
            return 1;
        case QEL_Service_RUNNING:
            if (!ROUTERService_resume(service)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "resume Service");
                return 0;
            }
            return 1;
        default:
            if (!ROUTERService_pause(service)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "pause Service");
                return 0;
            }
            return 1;
        }
    }
    case ROUTER_CFG_ENTITY_KIND_DOMAIN_ROUTE: {
        static const StateCommands<ROUTERCfgFileDomainRoute, ROUTERDomainRoute> commands = {
            ROUTERService_enableDomainRoute, ROUTERService_disableDomainRoute,
            ROUTERService_resumeDomainRoute, ROUTERService_pauseDomainRoute, "DomainRoute"};
        auto *cfg = static_cast<ROUTERCfgFileDomainRoute *>(object);
        return changeState(service, cfg, engineDomainRoute(cfg), state, commands);
    }
    case ROUTER_CFG_ENTITY_KIND_SESSION: {
        static const StateCommands<ROUTERCfgFileSession, ROUTERSession> commands = {
            ROUTERService_enableSession, ROUTERService_disableSession, ROUTERService_resumeSession,
            ROUTERService_pauseSession, "Session"};
        auto *cfg = static_cast<ROUTERCfgFileSession *>(object);
        return changeState(service, cfg, static_cast<ROUTERSession *>(cfg->object), state,
                           commands);
    }
    case ROUTER_CFG_ENTITY_KIND_AUTO_ROUTE: {
        static const StateCommands<ROUTERCfgFileAutoTopicRoute, ROUTERAutoTopicRoute> commands = {
            ROUTERService_enableAutoTopicRoute, ROUTERService_disableAutoTopicRoute,
            ROUTERService_resumeAutoTopicRoute, ROUTERService_pauseAutoTopicRoute,
            "AutoTopicRoute"};
        auto *cfg = static_cast<ROUTERCfgFileAutoTopicRoute *>(object);
        return changeState(service, cfg, static_cast<ROUTERAutoTopicRoute *>(cfg->_parent.object),
                           state, commands);
    }
    case ROUTER_CFG_ENTITY_KIND_ROUTE: {
        static const StateCommands<ROUTERCfgFileTopicRoute, ROUTERTopicRoute> commands = {
            ROUTERService_enableTopicRoute, ROUTERService_disableTopicRoute,
            ROUTERService_resumeTopicRoute, ROUTERService_pauseTopicRoute, "TopicRoute"};
        auto *cfg = static_cast<ROUTERCfgFileTopicRoute *>(object);
        return changeState(service, cfg, static_cast<ROUTERTopicRoute *>(cfg->_parent.object),
                           state, commands);
    }
    default:
        // Connections and ports have no state of their own to set.
        ROUTERLog_exception(SUBMODULE, QEL_SERVICE_LOG_UNSUPPORTED_RESOURCE);
        return 0;
    }
}

int ROUTERRemoteService_loadService(struct ROUTERRemoteService *self, const char *configName,
                                    const char *fileName, const char *xml) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERService *service = self->_service;
    QEL_RoutingServiceProperty *property = &service->property;
    // What the load changes in the property, put back when it fails: a failed load leaves the
    // service under its name and with its sources.
    const LoadSources kept(property);
    // The running configuration as a text, to go back to should the new one fail after the
    // old one was unloaded (a clock, monitoring or a start that fails).
    const std::string running = runningDocument(service);
    const bool wasStarted = ROUTERService_isStarted(service);
    if (configName != nullptr && *configName != '\0' &&
        !kept.set(&property->service_name, configName)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "set configuration name");
        return 0;
    }
    if (fileName != nullptr && *fileName != '\0' && !qel::router::mayReadRequestFile(fileName)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "check configuration file");
        kept.restore(property);
        return 0;
    }
    if ((fileName == nullptr || *fileName != '\0') && !kept.set(&property->cfg_file, fileName)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "set file name");
        kept.restore(property);
        return 0;
    }
    // The request's text is the only configuration string of this load. Afterwards the property
    // has none: it must not point into a request that goes away, and nothing reads it again.
    const char *strings[1] = {xml};
    property->cfg_strings = xml != nullptr ? strings : nullptr;
    property->cfg_strings_count = xml != nullptr ? 1 : 0;
    property->_cfg_strings_owned = DDS_BOOLEAN_FALSE;
    if (!ROUTERService_load(service, nullptr)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load service");
        kept.restore(property);
        // A load that failed after the swap named the entity listener's context after the name
        // just freed by the restore.
        service->_entityListenerContext.entity_name = property->service_name;
        const bool lost =
            service->xmlService == nullptr || (wasStarted && !ROUTERService_isStarted(service));
        if (lost && !running.empty()) {
            restoreRunning(service, running, wasStarted);
        }
        return 0;
    }
    property->cfg_strings = nullptr;
    property->cfg_strings_count = 0;
    kept.release(property);
    if (service->_resourceId != nullptr) {
        std::snprintf(self->_advlogContextResourceId, sizeof(self->_advlogContextResourceId), "%s",
                      service->_resourceId);
    }
    return 1;
}

int ROUTERRemoteService_unloadService(struct ROUTERRemoteService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!ROUTERService_unload(self->_service)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "unload service");
        return 0;
    }
    return 1;
}

int ROUTERRemoteService_addPeer(struct ROUTERRemoteService *self, const char *fullName,
                                const char *peers) {
    return peerCommand(self, fullName, peers, true);
}

int ROUTERRemoteService_removePeer(struct ROUTERRemoteService *self, const char *fullName,
                                   const char *peers) {
    return peerCommand(self, fullName, peers, false);
}

int ROUTERRemoteService_shutdown(struct ROUTERRemoteService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (self->_shutdownHook.on_shutdown == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "shutdown hook not installed");
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "shutdown");
        return 0;
    }
    self->_shutdownHook.on_shutdown(self->_shutdownHook.shutdown_hook_data);
    return 1;
}

} // extern "C"
