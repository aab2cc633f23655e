#include "router/config/CfgFileDomainRoute.h"

#include "router/config/CfgFileAbstractConnection.h"
#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileMonitoring.h"
#include "router/config/CfgFileParticipant.h"
#include "router/config/CfgFileService.h"
#include "router/config/CfgFileSession.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"
#include "xml/Utils.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

extern "C" {

const char *const ROUTER_XML_DOMAIN_ROUTE_TAGS[ROUTER_XML_DOMAIN_ROUTE_TAG_COUNT] = {
    "entity_monitoring"};

} // extern "C"

namespace {

const char *const kDomainRouteTag = "domain_route";

struct ROUTERCfgFileAbstractConnection *connectionFrom(const QELXMLUTILSObject *child) {
    return firstRecordFrom<struct ROUTERCfgFileAbstractConnection>(
        child, ROUTERCfgFileAbstractConnection_isXmlAbstractConnectionObject);
}

struct ROUTERCfgFileSession *sessionFrom(const QELXMLUTILSObject *child) {
    return firstRecordFrom<struct ROUTERCfgFileSession>(child,
                                                        ROUTERCfgFileSession_isXmlSessionObject);
}

} // namespace

extern "C" {

ROUTER_CFG_FILE_DEFINE_NEW_DELETE(ROUTERCfgFileDomainRoute)

int ROUTERCfgFileDomainRoute_initialize(struct ROUTERCfgFileDomainRoute *self,
                                        struct ROUTERCfgFileParser *parser,
                                        QELXMLUTILSObject *element) {
    (void)parser;
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    std::memset(self, 0, sizeof *self);
    self->name = QELXMLUTILSObject_getName(element);
    self->fullName = fullNameOf(element);
    self->xmlObject = element;
    self->enabled = DDS_BOOLEAN_TRUE;
    if (self->fullName == nullptr) {
        goto done;
    }
    if (ROUTERCfgFileDomainRoute_getParentXmlService(self) == nullptr) {
        logParseFailure(element, "invalid parent");
        goto done;
    }
    if (!ROUTERCfgFileEntityMonitoring_initialize(&self->entityMonitoring)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "entity monitoring");
        goto done;
    }
    if (!copyUpdateTargetAndParse(self, element, QEL_LOG_ANY_FAILURE_s,
                                  ROUTERCfgFileDomainRoute_copy, ROUTERCfgFileDomainRoute_parse)) {
        goto done;
    }
    return 1;
done:
    ROUTERCfgFileDomainRoute_finalize(self);
    return 0;
}

void ROUTERCfgFileDomainRoute_finalize(struct ROUTERCfgFileDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERCfgFileEntityMonitoring_finalize(&self->entityMonitoring);
}

int ROUTERCfgFileDomainRoute_parse(struct ROUTERCfgFileDomainRoute *self,
                                   const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    if (!ROUTERXmlObject_getEnabledAttribute(element, &self->enabled)) {
        return 0;
    }
    if (!parseEntityMonitoring(&self->entityMonitoring, element)) {
        return 0;
    }
    return 1;
}

int ROUTERCfgFileDomainRoute_setUp(struct ROUTERCfgFileParser *parser, void *object) {
    (void)parser;
    ROUTERLog_preconditionNull(SUBMODULE, object, return 0);
    auto *self = static_cast<struct ROUTERCfgFileDomainRoute *>(object);
    const auto *target = static_cast<const struct ROUTERCfgFileDomainRoute *>(
        ROUTERXmlObject_getUpdateTargetExtensionObject(self->xmlObject));
    const struct ROUTERCfgFileDomainRoute *reference = target != nullptr ? target : self;
    // An update copy carries only the domain route's own settings.
    if (target == nullptr && ROUTERCfgFileDomainRoute_getFirstSession(self) != nullptr &&
        ROUTERCfgFileDomainRoute_getFirstAbstractConnection(self) == nullptr) {
        logParseFailure(self->xmlObject,
                        "A DomainRoute configuration requires at least one connection/participant");
        return 0;
    }
    const struct ROUTERCfgFileService *service =
        ROUTERCfgFileDomainRoute_getParentXmlService(reference);
    ROUTERLog_preconditionNull(SUBMODULE, service, return 0);
    ROUTERCfgFileMonitoring_configureEntityMonitoring(&service->monitoring,
                                                      &self->entityMonitoring);
    return 1;
}

struct ROUTERCfgFileDomainRoute *
ROUTERCfgFileDomainRoute_copy(struct ROUTERCfgFileDomainRoute *self,
                              const struct ROUTERCfgFileDomainRoute *source) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, source, return nullptr);
    self->enabled = source->enabled;
    ROUTERCfgFileEntityMonitoring_copy(&self->entityMonitoring, &source->entityMonitoring);
    return self;
}

int ROUTERCfgFileDomainRoute_update(DDS_Long *updated, struct ROUTERCfgFileDomainRoute *self,
                                    const struct ROUTERCfgFileDomainRoute *newCfg) {
    ROUTERLog_preconditionNull(SUBMODULE, updated, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    if (!ROUTERXmlObject_mergeUpdate(self->xmlObject, newCfg->xmlObject)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update xml object");
        return 0;
    }
    QELXMLUTILSUtils_sortChildren(self->xmlObject, ROUTER_XML_DOMAIN_ROUTE_TAGS,
                                  ROUTER_XML_DOMAIN_ROUTE_TAG_COUNT);
    return 1;
}

DDS_Boolean ROUTERCfgFileDomainRoute_isXmlDomainRouteObject(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return DDS_BOOLEAN_FALSE);
    return std::strcmp(QELXMLUTILSObject_getTagName(element), kDomainRouteTag) == 0;
}

struct ROUTERCfgFileDomainRoute *ROUTERCfgFileDomainRoute_narrow(const QELXMLUTILSObject *element) {
    return router::config::narrowElement<struct ROUTERCfgFileDomainRoute>(
        element, ROUTERCfgFileDomainRoute_isXmlDomainRouteObject);
}

struct ROUTERCfgFileAbstractConnection *
ROUTERCfgFileDomainRoute_getFirstAbstractConnection(const struct ROUTERCfgFileDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return connectionFrom(QELXMLUTILSObject_getFirstChild(self->xmlObject));
}

struct ROUTERCfgFileAbstractConnection *ROUTERCfgFileDomainRoute_getNextAbstractConnection(
    const struct ROUTERCfgFileDomainRoute *self,
    const struct ROUTERCfgFileAbstractConnection *current) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, current, return nullptr);
    return connectionFrom(QELXMLUTILSObject_getNextSibling(current->xmlObject));
}

struct ROUTERCfgFileSession *
ROUTERCfgFileDomainRoute_getFirstSession(const struct ROUTERCfgFileDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return sessionFrom(QELXMLUTILSObject_getFirstChild(self->xmlObject));
}

struct ROUTERCfgFileSession *
ROUTERCfgFileDomainRoute_getNextSession(const struct ROUTERCfgFileDomainRoute *self,
                                        const struct ROUTERCfgFileSession *current) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, current, return nullptr);
    return sessionFrom(QELXMLUTILSObject_getNextSibling(current->xmlObject));
}

struct ROUTERCfgFileService *
ROUTERCfgFileDomainRoute_getParentXmlService(const struct ROUTERCfgFileDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(self->xmlObject);
    return parent != nullptr ? ROUTERCfgFileService_narrow(parent) : nullptr;
}

struct ROUTERCfgFileAbstractConnection *
ROUTERCfgFileDomainRoute_lookUpAbstractConnection(const struct ROUTERCfgFileDomainRoute *self,
                                                  const char *name) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, name, return nullptr);
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getChildWithName(self->xmlObject, name);
    if (child == nullptr || !ROUTERCfgFileAbstractConnection_isXmlAbstractConnectionObject(child)) {
        return nullptr;
    }
    return static_cast<struct ROUTERCfgFileAbstractConnection *>(
        QELXMLUTILSObject_getUserData(child));
}

struct ROUTERCfgFileParticipant *
ROUTERCfgFileDomainRoute_lookUpParticipant(const struct ROUTERCfgFileDomainRoute *self,
                                           const char *name) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, name, return nullptr);
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getChildWithName(self->xmlObject, name);
    return child != nullptr ? ROUTERCfgFileParticipant_narrow(child) : nullptr;
}

} // extern "C"
