/*
 * Holds the configuration record of a domain route: its enabled flag, its entity monitoring
 * settings and its place in the XML tree. The record keeps no lists of related objects; parents,
 * participants and sibling routes are found by walking from its element and taking the record
 * attached to the node reached. A new record must sit under a service, and set-up later combines
 * that service's monitoring settings with the route's own. An update merges XML into the live
 * element and leaves the record's settings as they are.
 */
#include "router/config/CfgFileDomainRoute.h"

#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileKinds.h"
#include "router/config/CfgFileMonitoring.h"
#include "router/config/CfgFileService.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"
#include "xml/Utils.h"

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

extern "C" {

// The order in which an update sorts the children of the live element. The length comes from the
// header, so a tag added here needs a higher count there.
const char *const ROUTER_XML_DOMAIN_ROUTE_TAGS[ROUTER_XML_DOMAIN_ROUTE_TAG_COUNT] = {
    "entity_monitoring"};

} // extern "C"

namespace {

// The search begins with the given child itself and goes on through its siblings. That lets the
// same helper serve both the first and the next lookup, depending on the node it starts from.
struct ROUTERCfgFileDomainRoute *domainRouteFrom(const QELXMLUTILSObject *child) {
    return firstRecordFrom<struct ROUTERCfgFileDomainRoute>(
        child, ROUTERCfgFileDomainRoute_isXmlDomainRouteObject);
}

// Whether one of the element's children is accepted by `is` and holds its record.
bool hasChildRecord(const QELXMLUTILSObject *element,
                    DDS_Boolean (*is)(const QELXMLUTILSObject *)) {
    // Asks for the record as void because just its presence counts, so the test works for sessions
    // and connections alike.
    return firstRecordFrom<void>(QELXMLUTILSObject_getFirstChild(element), is) != nullptr;
}

// Fills the fields that the later steps read. The enabled flag starts as true here, before parsing
// looks at the attribute.
int prepare(struct ROUTERCfgFileDomainRoute *self, struct ROUTERCfgFileParser *,
            QELXMLUTILSObject *element) {
    self->name = QELXMLUTILSObject_getName(element);
    self->fullName = fullNameOf(element);
    // Must be set before the parent check below, which finds the service by starting from this
    // element.
    self->xmlObject = element;
    self->enabled = DDS_BOOLEAN_TRUE;
    if (self->fullName == nullptr) {
        return 0;
    }
    // Refuses a domain route placed anywhere but directly under a service. Set-up depends on this,
    // as it takes its monitoring settings from that service.
    if (ROUTERCfgFileDomainRoute_getParentXmlService(self) == nullptr) {
        logParseFailure(element, "invalid parent");
        return 0;
    }
    if (!ROUTERCfgFileEntityMonitoring_initialize(&self->entityMonitoring)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "entity monitoring");
        return 0;
    }
    return 1;
}

// Completes the record once it has been parsed. For an update the service is looked up from the
// live route, while the monitoring settings are worked out on self, so the live record is not
// changed here.
int setUp(struct ROUTERCfgFileDomainRoute *self, struct ROUTERCfgFileDomainRoute *live,
          struct ROUTERCfgFileParser *) {
    const struct ROUTERCfgFileDomainRoute *reference = live != nullptr ? live : self;
    // An update copy carries only the domain route's own settings.
    if (live == nullptr &&
        hasChildRecord(self->xmlObject, ROUTERCfgFileSession_isXmlSessionObject) &&
        !hasChildRecord(self->xmlObject,
                        ROUTERCfgFileAbstractConnection_isXmlAbstractConnectionObject)) {
        logParseFailure(self->xmlObject,
                        "A DomainRoute configuration requires at least one connection/participant");
        return 0;
    }
    const struct ROUTERCfgFileService *service =
        ROUTERCfgFileDomainRoute_getParentXmlService(reference);
    ROUTERLog_preconditionNull(SUBMODULE, service, return 0);
    // Done in set-up and not in parse, because it works on the route's own monitoring settings and
    // these have to be read first.
    ROUTERCfgFileMonitoring_configureEntityMonitoring(&service->monitoring,
                                                      &self->entityMonitoring);
    return 1;
}

const ConfigurationClass<struct ROUTERCfgFileDomainRoute> kDomainRoute = {
    .prepare = prepare,
    .copy = ROUTERCfgFileDomainRoute_copy,
    .copyFailure = &QEL_LOG_ANY_FAILURE_s,
    .parse = ROUTERCfgFileDomainRoute_parse,
    .finalize = ROUTERCfgFileDomainRoute_finalize,
    .elementOf = [](const struct ROUTERCfgFileDomainRoute *self) { return self->xmlObject; },
    .setUp = setUp,
};

} // namespace

extern "C" {

ROUTER_CFG_FILE_DEFINE_LIFE_CYCLE(ROUTERCfgFileDomainRoute, kDomainRoute)
ROUTER_CFG_FILE_DEFINE_SET_UP(ROUTERCfgFileDomainRoute, kDomainRoute)

void ROUTERCfgFileDomainRoute_finalize(struct ROUTERCfgFileDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERCfgFileEntityMonitoring_finalize(&self->entityMonitoring);
}

int ROUTERCfgFileDomainRoute_parse(struct ROUTERCfgFileDomainRoute *self,
                                   const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    // Passes the address of the current flag, which holds either the default from prepare or the
    // value that copy brought over.
    if (!ROUTERXmlObject_getEnabledAttribute(element, &self->enabled)) {
        return 0;
    }
    if (!parseEntityMonitoring(&self->entityMonitoring, element)) {
        return 0;
    }
    return 1;
}

// Copies settings and not identity: the names and the element stay those that prepare took from
// the record's own XML, so the copy keeps its own place in the tree.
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
    // The fields of the live record keep their old values after this; what changes is the element
    // it points to.
    if (!ROUTERXmlObject_mergeUpdate(self->xmlObject, newCfg->xmlObject)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update xml object");
        return 0;
    }
    QELXMLUTILSUtils_sortChildren(self->xmlObject, ROUTER_XML_DOMAIN_ROUTE_TAGS,
                                  ROUTER_XML_DOMAIN_ROUTE_TAG_COUNT);
    return 1;
}

// Looks one level up and no further. The result is null if the element has no parent or the parent
// does not narrow to a service, so callers must test it.
struct ROUTERCfgFileService *
ROUTERCfgFileDomainRoute_getParentXmlService(const struct ROUTERCfgFileDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(self->xmlObject);
    return parent != nullptr ? ROUTERCfgFileService_narrow(parent) : nullptr;
}

struct ROUTERCfgFileParticipant *
ROUTERCfgFileDomainRoute_lookUpParticipant(const struct ROUTERCfgFileDomainRoute *self,
                                           const char *name) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, name, return nullptr);
    // The name is searched among the children first and the kind is settled afterwards by the
    // narrowing, so the caller must expect null both for an unknown name and for a child that is
    // no participant.
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getChildWithName(self->xmlObject, name);
    return child != nullptr ? ROUTERCfgFileParticipant_narrow(child) : nullptr;
}

// Begins a walk over the service's domain routes in the order of its XML children. It gives null
// when the service has none.
struct ROUTERCfgFileDomainRoute *
ROUTERCfgFileService_getFirstDomainRoute(const struct ROUTERCfgFileService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return domainRouteFrom(QELXMLUTILSObject_getFirstChild(self->xmlObject));
}

// Continues from the element of `current`, which must therefore still be in the tree. With
// children A, X and B, where X is not a domain route, the first call gives A, the next after A
// skips X and gives B, and the next after B gives null, which ends the walk.
struct ROUTERCfgFileDomainRoute *
ROUTERCfgFileService_getNextDomainRoute(const struct ROUTERCfgFileService *self,
                                        const struct ROUTERCfgFileDomainRoute *current) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, current, return nullptr);
    return domainRouteFrom(QELXMLUTILSObject_getNextSibling(current->xmlObject));
}

} // extern "C"
