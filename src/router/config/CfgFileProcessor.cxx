/*
 * Holds the configuration of a route's processor: the plug-in name and two property lists. For an
 * ordinary plug-in the first list carries the configured strings. For the built-in routing
 * processor it carries a single pointer to a processor record, and the configured strings go to
 * the second list. Parsing picks the list by name, set-up then checks the name and writes the
 * pointer, and copy and update take care that the pointer keeps naming the right record. A record
 * can also be built from a route and a plug-in name, in which case it owns its XML element.
 */
#include "router/config/CfgFileProcessor.h"

#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileKinds.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"
#include "xml/Parser.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

namespace {

// A null name counts as not built in. That case is real, since parsing accepts an element without
// plugin_name and leaves the complaint to set-up.
bool isBuiltinName(const char *pluginName) {
    return pluginName != nullptr &&
           std::strcmp(pluginName, ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME) == 0;
}

/* The processor record a built-in routing processor's list names (first entry), or NULL. */
const void *selfReferenceOf(const struct QEL_RoutingServiceProperties *properties) {
    // A list of strings holds text, not a record pointer, so it is ruled out first. The count is
    // tested before entry 0 is read.
    if (properties->string_values || properties->count == 0 ||
        std::strcmp(properties->properties[0].name, ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME) != 0) {
        return nullptr;
    }
    return properties->properties[0].value;
}

/* Makes `properties` the reference list of the built-in routing processor: one object entry
 * naming `reference`. */
bool setSelfReference(struct QEL_RoutingServiceProperties *properties, const void *reference) {
    // Starting again from an empty list leaves exactly one entry, however often this runs. The
    // value kind is switched before the add because the value is a record pointer and not text.
    QEL_RoutingServiceProperties_finalize(properties);
    if (!QEL_RoutingServiceProperties_initialize(properties)) {
        return false;
    }
    properties->string_values = DDS_BOOLEAN_FALSE;
    return QEL_RoutingServiceProperties_add(properties, ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME,
                                            reference) != 0;
}

/* Empties `properties` and gives it the value kind of `kindOf`. */
bool resetKind(struct QEL_RoutingServiceProperties *properties,
               const struct QEL_RoutingServiceProperties *kindOf) {
    // The value kind belongs to the whole list, so the old entries are dropped before it changes.
    QEL_RoutingServiceProperties_finalize(properties);
    if (!QEL_RoutingServiceProperties_initialize(properties)) {
        return false;
    }
    properties->string_values = kindOf->string_values;
    return true;
}

int prepare(struct ROUTERCfgFileProcessor *self, struct ROUTERCfgFileParser *,
            QELXMLUTILSObject *element) {
    const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(element);
    // An element without a parent is accepted because newFromParameters builds the record on a
    // detached element. When there is a parent, it must be some kind of route.
    if (parent != nullptr && !ROUTERCfgFileAbstractRoute_isXmlAbstractRouteObject(parent)) {
        logParseFailure(element, "invalid parent");
        return 0;
    }
    self->xmlObject = element;
    // Both lists are initialized whatever the plug-in, since the name is not known yet and
    // finalize releases both.
    if (!QEL_RoutingServiceProperties_initialize(&self->properties) ||
        !QEL_RoutingServiceProperties_initialize(&self->stringProperties)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s,
                            "initialize properties for dds input/output");
        return 0;
    }
    return 1;
}

int setUp(struct ROUTERCfgFileProcessor *self, struct ROUTERCfgFileProcessor *live,
          struct ROUTERCfgFileParser *) {
    // Without a live record this is a first set-up, so the name must be present and must refer to
    // a processor_plugin. An update copy skips both checks.
    if (live == nullptr) {
        if (self->pluginName == nullptr) {
            logParseFailure(self->xmlObject, "attribute=plugin_name is required");
            return 0;
        }
        if (!ROUTERXmlObject_checkReferencedObject(self->xmlObject, self->pluginName,
                                                   "processor_plugin")) {
            logParseFailure(self->xmlObject, "invalid plugin name");
            return 0;
        }
    }
    if (isBuiltinName(self->pluginName)) {
        // The reference names the live record, which outlives an update copy.
        const void *reference = live != nullptr ? live : self;
        // This replaces the whole list, which loses no configured strings: for the built-in name,
        // parsing has put them in stringProperties.
        if (!setSelfReference(&self->properties, reference)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s,
                                "initialize properties for dds input/output");
            return 0;
        }
    }
    return 1;
}

const ConfigurationClass<struct ROUTERCfgFileProcessor> kProcessor = {
    .prepare = prepare,
    .copy = ROUTERCfgFileProcessor_copy,
    .parse = ROUTERCfgFileProcessor_parse,
    .finalize = ROUTERCfgFileProcessor_finalize,
    .elementOf = [](const struct ROUTERCfgFileProcessor *self) { return self->xmlObject; },
    .setUp = setUp,
};

} // namespace

extern "C" {

struct ROUTERCfgFileAbstractRoute *
ROUTERCfgFileProcessor_getParentXmlTopicRoute(const struct ROUTERCfgFileProcessor *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // A record made from parameters has a detached element, so its route comes from this field. A
    // record read from a document finds its route through the element's parent, and gets null when
    // that parent is a route of another kind than a topic route.
    if (self->_xmlParentRoute != nullptr) {
        return self->_xmlParentRoute;
    }
    const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(self->xmlObject);
    if (parent == nullptr || !ROUTERCfgFileTopicRoute_isXmlTopicRouteObject(parent)) {
        return nullptr;
    }
    return ROUTERCfgFileAbstractRoute_narrow(parent);
}

DDS_Boolean ROUTERCfgFileProcessor_isBuiltin(const struct ROUTERCfgFileProcessor *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return DDS_BOOLEAN_FALSE);
    return isBuiltinName(self->pluginName) ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
}

ROUTER_CFG_FILE_DEFINE_LIFE_CYCLE(ROUTERCfgFileProcessor, kProcessor)
ROUTER_CFG_FILE_DEFINE_SET_UP(ROUTERCfgFileProcessor, kProcessor)

int ROUTERCfgFileProcessor_parse(struct ROUTERCfgFileProcessor *self,
                                 const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    // The name is stored before the properties are read because it decides which list receives
    // them. A missing attribute keeps the name the record already has.
    const char *pluginName = QELXMLUTILSObject_getAttribute(element, "plugin_name");
    if (pluginName != nullptr && DDS_String_replace(&self->pluginName, pluginName) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy plugin name");
        return 0;
    }
    const QELXMLUTILSObject *property = QELXMLUTILSObject_getFirstChildWithTag(element, "property");
    if (property == nullptr) {
        return 1;
    }
    // The built-in routing processor's list carries references; its strings are kept apart.
    struct QEL_RoutingServiceProperties *target =
        isBuiltinName(self->pluginName) ? &self->stringProperties : &self->properties;
    // Property text can only go into a list of strings; a list that holds references is refused
    // rather than mixed.
    if (!target->string_values || !ROUTERXmlProperty_parse(property, target)) {
        logParseFailure(property);
        return 0;
    }
    return 1;
}

struct ROUTERCfgFileProcessor *
ROUTERCfgFileProcessor_copy(struct ROUTERCfgFileProcessor *self,
                            const struct ROUTERCfgFileProcessor *source) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, source, return nullptr);
    // Copying a record onto itself has to stop here, before its own lists and name are replaced
    // while they are also the source.
    if (self == source) {
        return self;
    }
    // The source's name decides, because this record's own name is replaced only at the end. In
    // the other branch the list is emptied first only if the two value kinds differ.
    if (isBuiltinName(source->pluginName)) {
        // A record keeps naming itself (or, for an update copy, the live record it was copied
        // from); a reference to another route's processor would reach the wrong route.
        const void *reference = selfReferenceOf(&self->properties);
        // The first reference found wins: this record's own, then the source's, then the source
        // itself. Say a blank record C is copied from live record L, whose list names L: C has no
        // reference and takes L. If C is later copied from another record M, it still names L.
        if (reference == nullptr) {
            reference = selfReferenceOf(&source->properties);
        }
        if (reference == nullptr) {
            reference = source;
        }
        // The reference had to be read before this call, which empties the list it may have come
        // from.
        if (!setSelfReference(&self->properties, reference)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy properties");
            return nullptr;
        }
    } else if ((self->properties.string_values != source->properties.string_values &&
                !resetKind(&self->properties, &source->properties)) ||
               QEL_RoutingServiceProperties_copy(&self->properties, &source->properties) ==
                   nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy properties");
        return nullptr;
    }
    // The strings are copied for either kind of processor.
    if (QEL_RoutingServiceProperties_copy(&self->stringProperties, &source->stringProperties) ==
        nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy properties");
        return nullptr;
    }
    // A null result is a failure only if the source has a name; for a nameless source it is the
    // expected outcome.
    if (DDS_String_replace(&self->pluginName, source->pluginName) == nullptr &&
        source->pluginName != nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy plugin name");
        return nullptr;
    }
    return self;
}

// Brings the live record in line with a newly read one, replacing only lists that differ. The flag
// is set to 1 on a change and is never cleared here, so the caller must set it to 0 first and can
// share it between several updates. The plug-in name is not carried over.
int ROUTERCfgFileProcessor_update(DDS_Long *updated, struct ROUTERCfgFileProcessor *self,
                                  const struct ROUTERCfgFileProcessor *newCfg) {
    ROUTERLog_preconditionNull(SUBMODULE, updated, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    // The built-in processor's references stay those of the live record.
    if (!isBuiltinName(self->pluginName) &&
        !QEL_RoutingServiceProperties_equals(&self->properties, &newCfg->properties)) {
        if (QEL_RoutingServiceProperties_copy(&self->properties, &newCfg->properties) == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "replace properties");
            return 0;
        }
        *updated = 1;
    }
    // For the built-in processor this is the only comparison made, so only a change in its strings
    // can report an update.
    if (!QEL_RoutingServiceProperties_equals(&self->stringProperties, &newCfg->stringProperties)) {
        if (QEL_RoutingServiceProperties_copy(&self->stringProperties, &newCfg->stringProperties) ==
            nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "replace properties");
            return 0;
        }
        *updated = 1;
    }
    return 1;
}

void ROUTERCfgFileProcessor_finalize(struct ROUTERCfgFileProcessor *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    DDS_String_free(self->pluginName);
    self->pluginName = nullptr;
    // A parent route marks a record from newFromParameters, which owns its detached element. Other
    // records only borrow their element, and freeing it here would pull it out of the document it
    // belongs to.
    if (self->_xmlParentRoute != nullptr && self->xmlObject != nullptr) {
        QELXMLUTILSParser_freeDom(self->xmlObject);
        self->xmlObject = nullptr;
    }
    QEL_RoutingServiceProperties_finalize(&self->properties);
    QEL_RoutingServiceProperties_finalize(&self->stringProperties);
}

// Builds a processor for a route that has none in the document, by making a small element and
// taking it through the same creation and set-up as a parsed one. The caller gets null on failure,
// with the element and record released.
struct ROUTERCfgFileProcessor *
ROUTERCfgFileProcessor_newFromParameters(struct ROUTERCfgFileParser *parser,
                                         struct ROUTERCfgFileAbstractRoute *route,
                                         const char *pluginName) {
    ROUTERLog_preconditionNull(SUBMODULE, route, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, pluginName, return nullptr);
    // The name is set as an attribute value, so any plug-in name gives a well-formed element.
    QELXMLUTILSObject *element = QELXMLUTILSParser_parseString("<processor/>");
    if (element == nullptr || !QELXMLUTILSObject_setAttribute(element, "plugin_name", pluginName)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s,
                            "processor configuration from string");
        QELXMLUTILSParser_freeDom(element);
        return nullptr;
    }
    auto *self =
        static_cast<struct ROUTERCfgFileProcessor *>(ROUTERCfgFileProcessor_new(parser, element));
    if (self == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "ROUTERCfgFileProcessor");
        QELXMLUTILSParser_freeDom(element);
        return nullptr;
    }
    // This checks the plug-in name and, for the built-in processor, writes the reference to the
    // new record.
    if (!ROUTERCfgFileProcessor_setUp(parser, self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set up object");
        // The parent route is not set yet, so deleting the record leaves the element alone and it
        // has to be freed separately.
        ROUTERCfgFileProcessor_delete(self);
        QELXMLUTILSParser_freeDom(element);
        return nullptr;
    }
    if (!attachUserData(element, self)) {
        ROUTERCfgFileProcessor_delete(self);
        QELXMLUTILSParser_freeDom(element);
        return nullptr;
    }
    // Set last, since from here on finalize frees the element. Setting it earlier would make the
    // failure paths above free the element twice.
    self->_xmlParentRoute = route;
    return self;
}

} // extern "C"
