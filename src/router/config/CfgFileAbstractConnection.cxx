/*
 * Holds the part of a configuration record that participants and connections share, and finds
 * those records and their registered types in the XML tree. Initialize ties a record to its
 * element and to the update function of its kind; parse then reads the plug-in name, and update
 * hands over to that function. Type lookups walk the registration children of the element and
 * resolve the type they refer to through the parser. The record borrows its element and name from
 * the tree, so the tree must outlive it, while the plug-in name and the properties are its own and
 * are released by finalize.
 */
#include "router/config/CfgFileAbstractConnection.h"

#include "router/config/CfgFileDomainRoute.h"
#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileKinds.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

extern "C" {

// The explicit size ties the list to ROUTER_XML_CONNECTION_TAG_COUNT: a seventh tag does not
// compile until the count is raised, and a tag removed without lowering it leaves a null entry at
// the end.
const char *const ROUTER_XML_CONNECTION_TAGS[ROUTER_XML_CONNECTION_TAG_COUNT] = {
    "domain_id", "domain_participant_qos", "participant_qos",
    "property",  "memory_management",      "register_type"};

} // extern "C"

namespace {

// The search begins at the given child itself, so a caller that continues an iteration must pass
// the sibling after the current element.
struct ROUTERCfgFileAbstractConnection *connectionFrom(const QELXMLUTILSObject *child) {
    return firstRecordFrom<struct ROUTERCfgFileAbstractConnection>(
        child, ROUTERCfgFileAbstractConnection_isXmlAbstractConnectionObject);
}

const char *const kRegisterType = "register_type";
const char *const kRegisteredType = "registered_type";

// The older form is still read, with a warning each time iteration falls back to it.
QELXMLUTILSObject *deprecated(QELXMLUTILSObject *element) {
    // Null passes through without a warning, so reaching the end of the iteration logs nothing.
    if (element != nullptr) {
        ROUTERLog_warn(SUBMODULE, QELXMLUTILS_LOG_PARSER_DEPRECATED_TAG_ss, kRegisteredType,
                       kRegisterType);
    }
    return element;
}

bool sameTag(const QELXMLUTILSObject *left, const QELXMLUTILSObject *right) {
    return std::strcmp(QELXMLUTILSObject_getTagName(left), QELXMLUTILSObject_getTagName(right)) ==
           0;
}

} // namespace

extern "C" {

int ROUTERCfgFileAbstractConnection_initialize(
    struct ROUTERCfgFileAbstractConnection *self, struct ROUTERCfgFileParser *parser,
    QELXMLUTILSObject *element, ROUTERCfgFileAbstractConnection_UpdateFcn updateFcn) {
    (void)parser;
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, updateFcn, return 0);
    // Everything starts out null or zero, so parse can replace the plug-in name and finalize can
    // free it even if none was ever set.
    std::memset(self, 0, sizeof *self);
    const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(element);
    // Only a child of a domain route is accepted; getParentXmlDomainRoute relies on the same
    // relation later.
    if (parent == nullptr || !ROUTERCfgFileDomainRoute_isXmlDomainRouteObject(parent)) {
        logParseFailure(element, "invalid parent");
        return 0;
    }
    // Borrowed from the element, which is why finalize does not free it.
    self->name = QELXMLUTILSObject_getName(element);
    self->xmlObject = element;
    self->_updateFcn = updateFcn;
    return 1;
}

void ROUTERCfgFileAbstractConnection_finalize(struct ROUTERCfgFileAbstractConnection *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    QEL_RoutingServiceProperties_finalize(&self->properties);
    DDS_String_free(self->pluginName);
    self->pluginName = nullptr;
}

int ROUTERCfgFileAbstractConnection_parse(struct ROUTERCfgFileAbstractConnection *self,
                                          const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    const char *pluginName = QELXMLUTILSObject_getAttribute(element, "plugin_name");
    // Without the attribute the plug-in name keeps its present value and parsing still succeeds.
    // The existing string is passed by address, so a repeated parse replaces it.
    if (pluginName != nullptr && DDS_String_replace(&self->pluginName, pluginName) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                            static_cast<int>(std::strlen(pluginName)));
        return 0;
    }
    return 1;
}

// Copies only what the record owns, the plug-in name and the properties. The element, name, update
// function and object stay those of self, which remains tied to its own place in the tree.
struct ROUTERCfgFileAbstractConnection *
ROUTERCfgFileAbstractConnection_copy(struct ROUTERCfgFileAbstractConnection *self,
                                     const struct ROUTERCfgFileAbstractConnection *source) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, source, return nullptr);
    // A null result alone does not mean failure, because copying a null name gives null too. Only
    // null from a source that has a name is an error.
    if (DDS_String_replace(&self->pluginName, source->pluginName) == nullptr &&
        source->pluginName != nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy plug-in name");
        return nullptr;
    }
    if (QEL_RoutingServiceProperties_copy(&self->properties, &source->properties) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy properties");
        return nullptr;
    }
    return self;
}

int ROUTERCfgFileAbstractConnection_update(DDS_Long *updated,
                                           struct ROUTERCfgFileAbstractConnection *self,
                                           const struct ROUTERCfgFileAbstractConnection *newCfg) {
    ROUTERLog_preconditionNull(SUBMODULE, updated, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    // The update function belongs to the kind of self and is given newCfg as the common type, so
    // both must come from elements with the same tag before it may run. Names are not compared
    // here.
    if (!sameTag(self->xmlObject, newCfg->xmlObject)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "abstract connection objects from different class");
        return 0;
    }
    return self->_updateFcn(updated, self, newCfg);
}

struct ROUTERCfgFileDomainRoute *ROUTERCfgFileAbstractConnection_getParentXmlDomainRoute(
    const struct ROUTERCfgFileAbstractConnection *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(self->xmlObject);
    return parent != nullptr ? ROUTERCfgFileDomainRoute_narrow(parent) : nullptr;
}

// A registered_type is looked for only when the element has no register_type child at all.
QELXMLUTILSObject *ROUTERCfgFileAbstractConnection_getFirstRegisterType(
    const struct ROUTERCfgFileAbstractConnection *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    QELXMLUTILSObject *first =
        QELXMLUTILSObject_getFirstChildWithTag(self->xmlObject, kRegisterType);
    if (first != nullptr) {
        return first;
    }
    return deprecated(QELXMLUTILSObject_getFirstChildWithTag(self->xmlObject, kRegisteredType));
}

// Searches forward from current, trying the newer tag first. For the children register_type A,
// register_type B, registered_type C, the walk gives A, B and C, with one warning at C, and then
// null.
QELXMLUTILSObject *ROUTERCfgFileAbstractConnection_getNextRegisterType(
    const struct ROUTERCfgFileAbstractConnection *self, const QELXMLUTILSObject *current) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, current, return nullptr);
    QELXMLUTILSObject *next = QELXMLUTILSObject_getNextSiblingWithTag(current, kRegisterType);
    if (next != nullptr) {
        return next;
    }
    return deprecated(QELXMLUTILSObject_getNextSiblingWithTag(current, kRegisteredType));
}

const DDS_TypeCode *
ROUTERCfgFileAbstractConnection_lookUpTypeCode(const struct ROUTERCfgFileAbstractConnection *self,
                                               const QELXMLUTILSObject *registerType) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, registerType, return nullptr);
    // The parser is reached through the element, not through self, so the element must belong to a
    // tree that has one; otherwise the result is null without a warning.
    struct ROUTERCfgFileParser *parser = ROUTERXmlObject_getXmlSupport(registerType);
    if (parser == nullptr) {
        return nullptr;
    }
    const char *typeName = QELXMLUTILSObject_getAttribute(registerType, "type_ref");
    // type_name is read only when type_ref is absent. A type_ref that cannot be resolved does not
    // fall back to it.
    if (typeName == nullptr) {
        typeName = QELXMLUTILSObject_getAttribute(registerType, "type_name");
    }
    const DDS_TypeCode *typeCode =
        typeName != nullptr ? ROUTERCfgFileParser_lookUpTypeCode(parser, typeName) : nullptr;
    // An unresolved type is a warning and a null result, so the caller decides whether it can go
    // on without the type. A missing attribute ends here too, logged with an empty name.
    if (typeCode == nullptr) {
        ROUTERLog_warn(SUBMODULE, QELXMLUTILS_LOG_PARSER_ENTITY_REFERENCE_NOT_FOUND_dss,
                       QELXMLUTILSObject_getLineNumber(registerType),
                       typeName != nullptr ? typeName : "", "type_ref");
    }
    return typeCode;
}

// Walks the registrations in the order of getFirstRegisterType and getNextRegisterType, so the
// walk may log their warning for the deprecated tag.
const DDS_TypeCode *ROUTERCfgFileAbstractConnection_lookUpTypeCodeByRegisteredName(
    const struct ROUTERCfgFileAbstractConnection *self, const char *registeredName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, registeredName, return nullptr);
    for (const QELXMLUTILSObject *element =
             ROUTERCfgFileAbstractConnection_getFirstRegisterType(self);
         element != nullptr;
         element = ROUTERCfgFileAbstractConnection_getNextRegisterType(self, element)) {
        const char *name = QELXMLUTILSObject_getAttribute(element, "name");
        bool match = name != nullptr && std::strcmp(name, registeredName) == 0;
        // The name attribute is tried first, then the text of the first registered_name child. An
        // element named A with a registered_name of B is therefore found under either A or B.
        if (!match) {
            const QELXMLUTILSObject *alias =
                QELXMLUTILSObject_getFirstChildWithTag(element, "registered_name");
            match = alias != nullptr &&
                    std::strcmp(QELXMLUTILSObject_getText(alias), registeredName) == 0;
        }
        if (match) {
            // The first match settles the result: if its type cannot be resolved, null is returned
            // and later elements with the same name are not tried.
            return ROUTERCfgFileAbstractConnection_lookUpTypeCode(self, element);
        }
    }
    return nullptr;
}

struct ROUTERCfgFileAbstractConnection *ROUTERCfgFileDomainRoute_getNextAbstractConnection(
    const struct ROUTERCfgFileDomainRoute *self,
    const struct ROUTERCfgFileAbstractConnection *current) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, current, return nullptr);
    // Starting at the next sibling keeps current from being returned again. The position comes
    // from current alone, so it must still be in the tree.
    return connectionFrom(QELXMLUTILSObject_getNextSibling(current->xmlObject));
}

struct ROUTERCfgFileAbstractConnection *
ROUTERCfgFileDomainRoute_lookUpAbstractConnection(const struct ROUTERCfgFileDomainRoute *self,
                                                  const char *name) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, name, return nullptr);
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getChildWithName(self->xmlObject, name);
    // Other children of a domain route can carry names as well, so the kind is checked before the
    // user data is cast. If the child found is of another kind, the search stops with null.
    if (child == nullptr || !ROUTERCfgFileAbstractConnection_isXmlAbstractConnectionObject(child)) {
        return nullptr;
    }
    // This is null while the element has no record attached, so a null result does not prove that
    // the name is absent from the configuration.
    return static_cast<struct ROUTERCfgFileAbstractConnection *>(
        QELXMLUTILSObject_getUserData(child));
}

struct ROUTERCfgFileAbstractConnection *
ROUTERCfgFileDomainRoute_getFirstAbstractConnection(const struct ROUTERCfgFileDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // A domain route without children hands null to the search.
    return connectionFrom(QELXMLUTILSObject_getFirstChild(self->xmlObject));
}

} // extern "C"
