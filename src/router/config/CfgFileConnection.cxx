/*
 * Holds the configuration record of an adapter connection, built on the abstract connection in its
 * `parent` member and adding the handling of its properties. A new record is prepared, filled from
 * its XML element and then set up, where the plug-in name is checked. A later change arrives as a
 * second record, which the update function compares with the live one and merges into it. The
 * kConnection table ties the steps to the generated life cycle functions.
 */
#include "router/config/CfgFileConnection.h"

#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"
#include "xml/Utils.h"

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

namespace {

// Gives the parent this kind's update function, so that code holding just an abstract connection
// can still update it correctly. The properties belong to the parent's struct but are initialized
// here, and parsing needs them ready before it adds entries.
int prepare(struct ROUTERCfgFileConnection *self, struct ROUTERCfgFileParser *parser,
            QELXMLUTILSObject *element) {
    if (!ROUTERCfgFileAbstractConnection_initialize(&self->parent, parser, element,
                                                    ROUTERCfgFileConnection_update)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "ROUTERCfgFileAbstractConnection");
        return 0;
    }
    if (!QEL_RoutingServiceProperties_initialize(&self->parent.properties)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "QEL_RoutingServiceProperties");
        return 0;
    }
    return 1;
}

int setUp(struct ROUTERCfgFileConnection *self, struct ROUTERCfgFileConnection *live,
          struct ROUTERCfgFileParser *) {
    QELXMLUTILSObject *element = self->parent.xmlObject;
    // The plug-in checks apply to a first load. An update changes the properties and the XML and
    // leaves the plug-in name of the live connection alone, so there is nothing to check again.
    if (live != nullptr) {
        return 1;
    }
    // Tested before the reference check, which needs a name to look for.
    if (self->parent.pluginName == nullptr) {
        logParseFailure(element, "attribute=plugin_name is required");
        return 0;
    }
    // A name no element carries may be a built-in or host-attached plug-in.
    if (!ROUTERXmlObject_checkReferencedObject(element, self->parent.pluginName,
                                               "adapter_plugin")) {
        logParseFailure(element, "invalid plugin name");
        return 0;
    }
    return 1;
}

const ConfigurationClass<struct ROUTERCfgFileConnection> kConnection = {
    .prepare = prepare,
    .copy = ROUTERCfgFileConnection_copy,
    .copyFailure = &QEL_LOG_ANY_FAILURE_s,
    .parse = ROUTERCfgFileConnection_parse,
    .finalize = ROUTERCfgFileConnection_finalize,
    .elementOf = [](const struct ROUTERCfgFileConnection *self) { return self->parent.xmlObject; },
    .setUp = setUp,
};

} // namespace

extern "C" {

ROUTER_CFG_FILE_DEFINE_LIFE_CYCLE(ROUTERCfgFileConnection, kConnection)
ROUTER_CFG_FILE_DEFINE_SET_UP(ROUTERCfgFileConnection, kConnection)

int ROUTERCfgFileConnection_parse(struct ROUTERCfgFileConnection *self,
                                  const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    if (!ROUTERCfgFileAbstractConnection_parse(&self->parent, element)) {
        return 0;
    }
    // Entries replace those of the same name: an update keeps what it does not name.
    const QELXMLUTILSObject *property = QELXMLUTILSObject_getFirstChildWithTag(element, "property");
    // A connection without property elements is valid and leaves the properties as they were. The
    // failure is logged against the property element, so the message points to its line and not to
    // that of the connection.
    if (property != nullptr && !ROUTERXmlProperty_parse(property, &self->parent.properties)) {
        logParseFailure(property);
        return 0;
    }
    return 1;
}

struct ROUTERCfgFileConnection *
ROUTERCfgFileConnection_copy(struct ROUTERCfgFileConnection *self,
                             const struct ROUTERCfgFileConnection *source) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, source, return nullptr);
    if (ROUTERCfgFileAbstractConnection_copy(&self->parent, &source->parent) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parent copy");
        return nullptr;
    }
    return self;
}

// Takes the abstract type because prepare hands this function to the parent as a callback. It
// works on members of the abstract part alone, so no cast to the connection type is needed.
int ROUTERCfgFileConnection_update(DDS_Long *updated, struct ROUTERCfgFileAbstractConnection *self,
                                   const struct ROUTERCfgFileAbstractConnection *newCfg) {
    ROUTERLog_preconditionNull(SUBMODULE, updated, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    // Decides whether the caller hears of a change. If the live value of a property is 1 and the
    // new one is 2, the properties are replaced and the flag is set; if both are 1, the XML is
    // still merged but the flag stays as it was.
    const bool changed =
        !QEL_RoutingServiceProperties_equals(&self->properties, &newCfg->properties);
    // Copied aside first so that a refused update leaves the live object as it was.
    struct QEL_RoutingServiceProperties properties;
    QEL_RoutingServiceProperties_initialize(&properties);
    if (changed && QEL_RoutingServiceProperties_copy(&properties, &newCfg->properties) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "replace properties");
        QEL_RoutingServiceProperties_finalize(&properties);
        return 0;
    }
    // The last step that can refuse the update, which is why the live properties are still
    // untouched at this point and the copy is released on failure.
    if (!ROUTERXmlObject_mergeUpdate(self->xmlObject, newCfg->xmlObject)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update xml object");
        QEL_RoutingServiceProperties_finalize(&properties);
        return 0;
    }
    QELXMLUTILSUtils_sortChildren(self->xmlObject, ROUTER_XML_CONNECTION_TAGS,
                                  ROUTER_XML_CONNECTION_TAG_COUNT);
    // From here on nothing fails, so the old properties can be let go.
    if (changed) {
        QEL_RoutingServiceProperties_finalize(&self->properties);
        // The plain struct assignment moves the contents of the local copy into the live record,
        // which now owns them. The local must not be finalized after this. The flag is set to 1
        // and never cleared, so a caller can gather the result of several updates in one variable.
        self->properties = properties;
        *updated = 1;
    }
    return 1;
}

void ROUTERCfgFileConnection_finalize(struct ROUTERCfgFileConnection *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERCfgFileAbstractConnection_finalize(&self->parent);
}

} // extern "C"
