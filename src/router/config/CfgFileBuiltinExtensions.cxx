// The parser's registry entries for the elements the engine reads. Kept apart from the parser,
// which knows configuration classes only through the registry.
#include "router/config/CfgFileAutoTopicRoute.h"
#include "router/config/CfgFileConnection.h"
#include "router/config/CfgFileDomainRoute.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileParticipant.h"
#include "router/config/CfgFilePlugin.h"
#include "router/config/CfgFilePluginLibrary.h"
#include "router/config/CfgFileProcessor.h"
#include "router/config/CfgFileService.h"
#include "router/config/CfgFileSession.h"
#include "router/config/CfgFileStreamPortFactory.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/config/CfgFileTransformation.h"
#include "router/log/RouterLog.h"

#define SUBMODULE ROUTER_SUBMODULE_MASK_PARSER

extern "C" {

/* The configuration object of every element the engine reads, parents before children. */
#define ROUTER_CFG_FILE_EXTENSION(tag, Kind)                                                       \
    { tag, ROUTERCfgFile##Kind##_new, ROUTERCfgFile##Kind##_setUp, ROUTERCfgFile##Kind##_delete }
// For elements that need no step after parsing; the set-up slot of the entry is null. For example,
// ("plugin_library", PluginLibrary) expands to the tag, ROUTERCfgFilePluginLibrary_new, a null
// pointer and ROUTERCfgFilePluginLibrary_delete.
#define ROUTER_CFG_FILE_EXTENSION_WITHOUT_SET_UP(tag, Kind)                                        \
    { tag, ROUTERCfgFile##Kind##_new, nullptr, ROUTERCfgFile##Kind##_delete }

// Several tags may share one kind: "route" and "topic_route" both create a TopicRoute, and the
// four input and output tags all go through StreamPortFactory. The array length comes from a
// constant declared elsewhere, so a new entry means raising that constant too. A surplus entry
// does not compile, while a constant that is too large leaves zeroed entries at the end, whose
// null tag names would reach the registration loop.
const struct ROUTERXmlObjectExtensionDescription
    ROUTER_CFG_FILE_BUILTIN_EXTENSIONS[ROUTER_CFG_FILE_BUILTIN_EXTENSION_COUNT] = {
        ROUTER_CFG_FILE_EXTENSION_WITHOUT_SET_UP("adapter_library", PluginLibrary),
        ROUTER_CFG_FILE_EXTENSION_WITHOUT_SET_UP("transformation_library", PluginLibrary),
        ROUTER_CFG_FILE_EXTENSION_WITHOUT_SET_UP("plugin_library", PluginLibrary),
        ROUTER_CFG_FILE_EXTENSION_WITHOUT_SET_UP("adapter_plugin", Plugin),
        ROUTER_CFG_FILE_EXTENSION_WITHOUT_SET_UP("java_adapter_plugin", Plugin),
        ROUTER_CFG_FILE_EXTENSION_WITHOUT_SET_UP("transformation_plugin", Plugin),
        ROUTER_CFG_FILE_EXTENSION_WITHOUT_SET_UP("processor_plugin", Plugin),
        ROUTER_CFG_FILE_EXTENSION("routing_service", Service),
        ROUTER_CFG_FILE_EXTENSION("domain_route", DomainRoute),
        ROUTER_CFG_FILE_EXTENSION("connection", Connection),
        ROUTER_CFG_FILE_EXTENSION("participant", Participant),
        ROUTER_CFG_FILE_EXTENSION("session", Session),
        ROUTER_CFG_FILE_EXTENSION("route", TopicRoute),
        ROUTER_CFG_FILE_EXTENSION("topic_route", TopicRoute),
        ROUTER_CFG_FILE_EXTENSION("auto_route", AutoTopicRoute),
        ROUTER_CFG_FILE_EXTENSION("auto_topic_route", AutoTopicRoute),
        ROUTER_CFG_FILE_EXTENSION("input", StreamPortFactory),
        ROUTER_CFG_FILE_EXTENSION("dds_input", StreamPortFactory),
        ROUTER_CFG_FILE_EXTENSION("output", StreamPortFactory),
        ROUTER_CFG_FILE_EXTENSION("dds_output", StreamPortFactory),
        ROUTER_CFG_FILE_EXTENSION("transformation", Transformation),
        ROUTER_CFG_FILE_EXTENSION("processor", Processor),
};

// Adds the table to the parser's registry from top to bottom and returns 1 once all entries are
// in. It stops at the first entry that is refused and returns 0; entries registered before that
// one are not removed here.
int ROUTERCfgFileParser_registerBuiltinExtensions(struct ROUTERCfgFileParser *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    for (const auto &description : ROUTER_CFG_FILE_BUILTIN_EXTENSIONS) {
        // A null result means that the entry was refused. The set-up function is passed on as it
        // stands in the table, so it is null for the library and plug-in tags, and registration
        // has to accept that.
        if (ROUTERCfgFileParser_registerExtension(self, description.tagName, description.newObject,
                                                  description.setUpObject,
                                                  description.deleteObject) == nullptr) {
            // Names the refused tag, since the same message serves for the whole table.
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss,
                                "register extension with name=", description.tagName);
            return 0;
        }
    }
    return 1;
}

} // extern "C"
