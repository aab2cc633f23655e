/*
 * Reads, validates, copies and updates the configuration of a transformation, which sits either
 * under a stream port or directly under a route. `prepare` checks that place and sets defaults,
 * `parse` fills the record from its element, and `setUp` then checks the plugin and resolves the
 * type code of the side that faces the route. Types that cannot be resolved here are left for the
 * route's set-up to complete. The record owns its strings and properties but only borrows type
 * codes, the XML element and the name.
 */
#include "router/config/CfgFileTransformation.h"

#include "osapi/Heap.h"
#include "router/config/CfgFileAbstractConnection.h"
#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileKinds.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

namespace {

// A missing child is no error and leaves the field as it was, which keeps each of the type
// settings optional. False means that the replacement failed.
bool replaceText(char **field, const QELXMLUTILSObject *element, const char *tag) {
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChildWithTag(element, tag);
    if (child == nullptr) {
        return true;
    }
    return DDS_String_replace(field, QELXMLUTILSObject_getText(child)) != nullptr;
}

// `text` must not be null, as its length goes into the failure message; the public setters check
// this first.
int setText(char **field, const char *text) {
    if (DDS_String_replace(field, text) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                            static_cast<int>(std::strlen(text)));
        return 0;
    }
    return 1;
}

// Rejects an element whose parent is neither a route nor a stream port, since later look-ups of
// the owning port and the domain route start from that parent.
int prepare(struct ROUTERCfgFileTransformation *self, struct ROUTERCfgFileParser *,
            QELXMLUTILSObject *element) {
    const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(element);
    if (parent == nullptr || !(ROUTERCfgFileAbstractRoute_isXmlAbstractRouteObject(parent) ||
                               ROUTERCfgFileStreamPort_isXmlStreamPortObject(parent))) {
        logParseFailure(element, "invalid parent");
        return 0;
    }
    self->xmlObject = element;
    // Not released in `finalize`: unlike the plugin name, this text is not owned by the record.
    self->name = QELXMLUTILSObject_getName(element);
    // The default has to be in place before `parse`, which passes this field on to be filled from
    // the attribute.
    self->enabled = DDS_BOOLEAN_TRUE;
    if (!QEL_RoutingServiceProperties_initialize(&self->properties)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s,
                            "initialize properties for dds input/output");
        return 0;
    }
    return 1;
}

// Resolves the type code of the route-facing side. For an update's copy, validity and plugin are
// not checked again, and parents are looked up from the live transformation, while the names to
// resolve come from `self`.
int setUp(struct ROUTERCfgFileTransformation *self, struct ROUTERCfgFileTransformation *live,
          struct ROUTERCfgFileParser *) {
    struct ROUTERCfgFileTransformation *reference = live;
    if (reference == nullptr) {
        if (!ROUTERCfgFileTransformation_isValid(self)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_INVALID_s, "transformation configuration");
            return 0;
        }
        // The plugin name is needed for this look-up, so the validity check, which ensures that it
        // is set, has to come first.
        if (!ROUTERXmlObject_checkReferencedObject(self->xmlObject, self->pluginName,
                                                   "transformation_plugin")) {
            logParseFailure(self->xmlObject, "invalid plugin name");
            return 0;
        }
        reference = self;
    }

    const struct ROUTERCfgFileStreamPort *owner =
        ROUTERCfgFileTransformation_getParentXmlStreamPort(reference);
    if (owner == nullptr) {
        return 1; // a route-level transformation: the route's set-up fills its types in
    }
    // The owner's record marks it an output by the same tags.
    const bool inputSide =
        hasTag(QELXMLUTILSObject_getParent(reference->xmlObject), "output", "dds_output");
    // The route-facing side is opposite to the port's direction. Under an output port the route's
    // data enters the transformation, so the input type name and input connection are used; under
    // an input port it is the output pair.
    const char *typeName =
        inputSide ? self->inputRegisteredTypeName : self->outputRegisteredTypeName;
    const char *connectionName = inputSide ? self->inputTypeConnection : self->outputTypeConnection;
    // No type name was configured. That is accepted here, because the route's set-up can take one
    // from a port on the other side.
    if (typeName == nullptr) {
        return 1;
    }
    const DDS_TypeCode *typeCode = nullptr;
    struct ROUTERCfgFileAbstractConnection *found = nullptr;
    if (connectionName != nullptr) {
        // A connection named in the configuration must exist, so a failed look-up ends the set-up.
        // A connection that exists but does not know the type is accepted below.
        found = ROUTERCfgFileTransformation_getReferencedConnection(reference, connectionName);
        if (found == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "referenced connection");
            return 0;
        }
        typeCode = ROUTERCfgFileAbstractConnection_lookUpTypeCodeByRegisteredName(found, typeName);
    } else {
        struct ROUTERCfgFileDomainRoute *domainRoute =
            ROUTERCfgFileTransformation_getParentXmlDomainRoute(reference);
        if (domainRoute == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s,
                                "parent ROUTERCfgFileDomainRoute");
            return 0;
        }
        // Without a named connection, the first one that knows the type name wins. `found` is
        // recorded in the body because the loop step moves `connection` on before the condition is
        // tested. If the second of three connections knows the type, `found` stays on the second
        // and the third is not asked.
        for (struct ROUTERCfgFileAbstractConnection *connection =
                 ROUTERCfgFileDomainRoute_getFirstAbstractConnection(domainRoute);
             connection != nullptr && typeCode == nullptr;
             connection =
                 ROUTERCfgFileDomainRoute_getNextAbstractConnection(domainRoute, connection)) {
            typeCode = ROUTERCfgFileAbstractConnection_lookUpTypeCodeByRegisteredName(connection,
                                                                                      typeName);
            found = connection;
        }
    }
    // An unknown type code is not an error; the fields stay as they are. Beyond this point `found`
    // is not null, since a type code can only have come from a connection.
    if (typeCode == nullptr) {
        return 1;
    }
    if (inputSide) {
        if (!ROUTERCfgFileTransformation_setInputTypeConnection(self, found->name)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set input type connection");
        }
        // The pointer belongs to the connection's side of the configuration and is not freed by
        // this record.
        self->inputTypeCode = typeCode;
    } else {
        if (!ROUTERCfgFileTransformation_setOutputTypeConnection(self, found->name)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set output type connection");
        }
        self->outputTypeCode = typeCode;
    }
    return 1;
}

const ConfigurationClass<struct ROUTERCfgFileTransformation> kTransformation = {
    .prepare = prepare,
    .copy = ROUTERCfgFileTransformation_copy,
    .parse = ROUTERCfgFileTransformation_parse,
    .finalize = ROUTERCfgFileTransformation_finalize,
    .elementOf = [](const struct ROUTERCfgFileTransformation *self) { return self->xmlObject; },
    .setUp = setUp,
};

} // namespace

extern "C" {

// Expanded with the table above, through which `prepare` and `setUp` are reached.
ROUTER_CFG_FILE_DEFINE_LIFE_CYCLE(ROUTERCfgFileTransformation, kTransformation)
ROUTER_CFG_FILE_DEFINE_SET_UP(ROUTERCfgFileTransformation, kTransformation)

int ROUTERCfgFileTransformation_parse(struct ROUTERCfgFileTransformation *self,
                                      const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    // Handles a failure as a parse error located at the element; nothing else has been read by
    // then.
    if (!ROUTERXmlObject_getEnabledAttribute(element, &self->enabled)) {
        logParseFailure(element);
        return 0;
    }
    const char *pluginName = QELXMLUTILSObject_getAttribute(element, "plugin_name");
    // A missing plugin name passes here and is caught by `ROUTERCfgFileTransformation_isValid`
    // during set-up.
    if (pluginName != nullptr && DDS_String_replace(&self->pluginName, pluginName) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy plugin name");
        return 0;
    }
    // The first failure stops the chain, so settings before it may already be replaced when 0 is
    // returned.
    if (!replaceText(&self->inputRegisteredTypeName, element, "input_type_name") ||
        !replaceText(&self->inputTypeConnection, element, "input_connection_name") ||
        !replaceText(&self->outputRegisteredTypeName, element, "output_type_name") ||
        !replaceText(&self->outputTypeConnection, element, "output_connection_name")) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy type settings");
        return 0;
    }
    const QELXMLUTILSObject *property = QELXMLUTILSObject_getFirstChildWithTag(element, "property");
    if (property != nullptr && !ROUTERXmlProperty_parse(property, &self->properties)) {
        logParseFailure(property);
        return 0;
    }
    return 1;
}

// Only the presence of the plugin name is tested; whether it refers to a known plugin is checked
// separately in `setUp`.
int ROUTERCfgFileTransformation_isValid(const struct ROUTERCfgFileTransformation *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (self->pluginName == nullptr) {
        logParseFailure(self->xmlObject, "attribute=plugin_name is required");
        return 0;
    }
    return 1;
}

// Null is a regular answer for a transformation directly under a route; `setUp` uses it to tell
// the two places apart.
struct ROUTERCfgFileStreamPort *
ROUTERCfgFileTransformation_getParentXmlStreamPort(const struct ROUTERCfgFileTransformation *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(self->xmlObject);
    return parent != nullptr ? ROUTERCfgFileStreamPort_narrow(parent) : nullptr;
}

// Requires the parent to be a port or a topic route that already has its record, and returns null
// without logging for anything else, so callers report that case themselves.
struct ROUTERCfgFileDomainRoute *ROUTERCfgFileTransformation_getParentXmlDomainRoute(
    const struct ROUTERCfgFileTransformation *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(self->xmlObject);
    if (parent == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s,
                            "ROUTERCfgFileTransformation's parent configuration");
        return nullptr;
    }
    // A port or a topic route with its record; their domain route is the enclosing one.
    if ((ROUTERCfgFileStreamPort_isXmlStreamPortObject(parent) &&
         ROUTERCfgFileStreamPort_narrow(parent) != nullptr) ||
        (ROUTERCfgFileTopicRoute_isXmlTopicRouteObject(parent) &&
         ROUTERCfgFileTopicRoute_narrow(parent) != nullptr)) {
        return ROUTERCfgFileDomainRoute_getEnclosing(parent);
    }
    return nullptr;
}

// Looks the name up within the enclosing domain route only, so a connection of the same name
// elsewhere is not found. Each failure is logged, with the element's line if the name is unknown.
struct ROUTERCfgFileAbstractConnection *
ROUTERCfgFileTransformation_getReferencedConnection(const struct ROUTERCfgFileTransformation *self,
                                                    const char *connectionName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, connectionName, return nullptr);
    struct ROUTERCfgFileDomainRoute *domainRoute =
        ROUTERCfgFileTransformation_getParentXmlDomainRoute(self);
    if (domainRoute == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "parent XMLDomainRoute");
        return nullptr;
    }
    struct ROUTERCfgFileAbstractConnection *connection =
        ROUTERCfgFileDomainRoute_lookUpAbstractConnection(domainRoute, connectionName);
    if (connection == nullptr) {
        ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_ENTITY_REFERENCE_NOT_FOUND_dss,
                            lineOf(self->xmlObject), connectionName, "connection");
    }
    return connection;
}

// Copies the settings but not `xmlObject` and `name`, so the copy stays tied to its own element.
// On failure null is returned and `self` may be partly copied.
struct ROUTERCfgFileTransformation *
ROUTERCfgFileTransformation_copy(struct ROUTERCfgFileTransformation *self,
                                 const struct ROUTERCfgFileTransformation *source) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, source, return nullptr);
    if (self == source) {
        return self;
    }
    self->enabled = source->enabled;
    if (QEL_RoutingServiceProperties_copy(&self->properties, &source->properties) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy properties");
        return nullptr;
    }
    const struct {
        char **to;
        const char *from;
        const char *what;
    } texts[] = {
        {&self->pluginName, source->pluginName, "copy plugin name"},
        {&self->inputRegisteredTypeName, source->inputRegisteredTypeName,
         "copy input registered type name"},
        {&self->inputTypeConnection, source->inputTypeConnection, "copy input type connection"},
        {&self->outputRegisteredTypeName, source->outputRegisteredTypeName,
         "copy output registered type name"},
        {&self->outputTypeConnection, source->outputTypeConnection, "copy output type connection"},
    };
    for (const auto &text : texts) {
        // A null result counts as a failure only if there was text to copy; for a null source,
        // null is the expected outcome.
        if (DDS_String_replace(text.to, text.from) == nullptr && text.from != nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, text.what);
            return nullptr;
        }
    }
    // Type codes are shared between source and copy, as neither record owns them.
    self->inputTypeCode = source->inputTypeCode;
    self->outputTypeCode = source->outputTypeCode;
    return self;
}

// Only the properties can change in a live transformation; plugin, types and connections of `self`
// stay as they are. Equal properties leave `*updated` untouched, so the caller initialises the
// flag.
int ROUTERCfgFileTransformation_update(DDS_Long *updated, struct ROUTERCfgFileTransformation *self,
                                       const struct ROUTERCfgFileTransformation *newCfg) {
    ROUTERLog_preconditionNull(SUBMODULE, updated, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    if (QEL_RoutingServiceProperties_equals(&self->properties, &newCfg->properties)) {
        return 1;
    }
    if (QEL_RoutingServiceProperties_copy(&self->properties, &newCfg->properties) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "replace properties");
        return 0;
    }
    *updated = 1;
    return 1;
}

void ROUTERCfgFileTransformation_finalize(struct ROUTERCfgFileTransformation *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // Lists the strings the record owns. A new owned string must be added here and in the table of
    // the copy function. Type codes are absent because they are borrowed.
    char **texts[] = {&self->pluginName, &self->inputRegisteredTypeName, &self->inputTypeConnection,
                      &self->outputRegisteredTypeName, &self->outputTypeConnection};
    for (char **text : texts) {
        DDS_String_free(*text);
        *text = nullptr;
    }
    QEL_RoutingServiceProperties_finalize(&self->properties);
}

// The four setters copy the text into the record and release the former value, so the caller keeps
// ownership of what it passes. Null is refused rather than taken as a request to clear the field.
int ROUTERCfgFileTransformation_setInputRegisteredTypeName(struct ROUTERCfgFileTransformation *self,
                                                           const char *text) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, text, return 0);
    return setText(&self->inputRegisteredTypeName, text);
}

int ROUTERCfgFileTransformation_setOutputRegisteredTypeName(
    struct ROUTERCfgFileTransformation *self, const char *text) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, text, return 0);
    return setText(&self->outputRegisteredTypeName, text);
}

int ROUTERCfgFileTransformation_setInputTypeConnection(struct ROUTERCfgFileTransformation *self,
                                                       const char *text) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, text, return 0);
    return setText(&self->inputTypeConnection, text);
}

int ROUTERCfgFileTransformation_setOutputTypeConnection(struct ROUTERCfgFileTransformation *self,
                                                        const char *text) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, text, return 0);
    return setText(&self->outputTypeConnection, text);
}

} // extern "C"
