/*
 * Walks the plug-in libraries of a parsed configuration and the plug-ins inside each. No separate
 * list is kept: a step goes from a record to its XML element, on to a child or sibling element,
 * and back to the record that belongs to it. A walk therefore needs no state besides the record
 * last returned, and a null result ends it.
 */
#include "router/config/CfgFilePluginLibrary.h"

#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFilePlugin.h"
#include "router/log/RouterLog.h"

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

namespace {

// The first plug-in from `child` on. Other children can only be there when the configuration
// was not validated; they have no plug-in record and are skipped.
struct ROUTERCfgFilePlugin *pluginFrom(const QELXMLUTILSObject *child) {
    return router::config::firstRecordFrom<struct ROUTERCfgFilePlugin>(
        child, ROUTERCfgFilePlugin_isXmlPluginObject);
}

// Both fields point into the XML object and are not copied, so the record is usable only while its
// element exists.
int prepare(struct ROUTERCfgFilePluginLibrary *self, struct ROUTERCfgFileParser *,
            QELXMLUTILSObject *element) {
    self->xmlObject = element;
    self->name = QELXMLUTILSObject_getName(element);
    return 1;
}

const router::config::ConfigurationClass<struct ROUTERCfgFilePluginLibrary> kPluginLibrary = {
    .prepare = prepare,
    .finalize = ROUTERCfgFilePluginLibrary_finalize,
};

} // namespace

extern "C" {

ROUTER_CFG_FILE_DEFINE_LIFE_CYCLE(ROUTERCfgFilePluginLibrary, kPluginLibrary)

void ROUTERCfgFilePluginLibrary_finalize(struct ROUTERCfgFilePluginLibrary *self) {
    // There is nothing to release, as the record owns neither the element nor the name.
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
}

struct ROUTERCfgFilePlugin *
ROUTERCfgFilePluginLibrary_getFirstPlugin(const struct ROUTERCfgFilePluginLibrary *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return pluginFrom(QELXMLUTILSObject_getFirstChild(self->xmlObject));
}

struct ROUTERCfgFilePlugin *
ROUTERCfgFilePluginLibrary_getNextPlugin(const struct ROUTERCfgFilePluginLibrary *self,
                                         const struct ROUTERCfgFilePlugin *plugin) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, plugin, return nullptr);
    // The position comes from the plug-in's own element; the library serves only for the null
    // check.
    return pluginFrom(QELXMLUTILSObject_getNextSibling(plugin->xmlObject));
}

struct ROUTERCfgFilePluginLibrary *
ROUTERCfgFileParser_getFirstPluginLibrary(const struct ROUTERCfgFileParser *self,
                                          const char *libraryTag) {
    ROUTERLog_preconditionNull(ROUTER_SUBMODULE_MASK_PARSER, self, return nullptr);
    ROUTERLog_preconditionNull(ROUTER_SUBMODULE_MASK_PARSER, libraryTag, return nullptr);
    // Without a root the result is the same null as for a tag with no match, and nothing is logged
    // here.
    if (self->_xmlRoot == nullptr) {
        return nullptr;
    }
    const QELXMLUTILSObject *element =
        QELXMLUTILSObject_getFirstChildWithTag(self->_xmlRoot, libraryTag);
    return element != nullptr ? ROUTERCfgFilePluginLibrary_narrow(element) : nullptr;
}

struct ROUTERCfgFilePluginLibrary *
ROUTERCfgFileParser_getNextPluginLibrary(const struct ROUTERCfgFileParser *self,
                                         const struct ROUTERCfgFilePluginLibrary *library) {
    ROUTERLog_preconditionNull(ROUTER_SUBMODULE_MASK_PARSER, self, return nullptr);
    ROUTERLog_preconditionNull(ROUTER_SUBMODULE_MASK_PARSER, library, return nullptr);
    // Only siblings with the current library's tag are followed: a walk begun with
    // "adapter_library" passes over any "plugin_library", so each tag needs its own walk.
    const QELXMLUTILSObject *element = QELXMLUTILSObject_getNextSiblingWithTag(
        library->xmlObject, QELXMLUTILSObject_getTagName(library->xmlObject));
    return element != nullptr ? ROUTERCfgFilePluginLibrary_narrow(element) : nullptr;
}

} // extern "C"
