/*
 * Connects a route to the processor object that a plug-in supplies. Initialization resolves the
 * plug-in named by the configuration and checks the operations needed later; enabling asks it for
 * a processor, events and property updates then go to that processor, and disabling or finalizing
 * hands it back for deletion. The processor calls share the host's one environment, which is
 * cleared before each call and examined by checkCall right after it, so two calls must not
 * overlap. A non-null `_processor` is the whole of the enabled state.
 */
#include "router/service/Processor.h"

#include <cstring>

#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/config/CfgFileProcessor.h"
#include "router/log/RouterLog.h"
#include "router/service/PluginManager.h"
#include "router/service/ServiceContext.h"

namespace {

constexpr unsigned SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;
// The conversions must keep this order and these types: ROUTERPlugin_logCallError supplies the
// name, the native code and the message.
constexpr const char *PROCESSOR_ERROR = "Processor error (processor=%s, retcode=%d: %s)";

// Applies the calling convention's outcome of one processor call; 1 when there was no error.
int checkCall(ROUTERProcessor *self) {
    if (!QEL_RoutingServiceEnvironment_error_occurred(&self->_env)) {
        return 1;
    }
    ROUTERPlugin_logCallError(self->_serviceContext, PROCESSOR_ERROR, self->_pluginName,
                              &self->_env);
    return 0;
}

} // namespace

extern "C" {

// Prepares the host but creates no processor; that waits for ROUTERProcessor_enable. A failure
// after the reset goes through `done`, where finalize can undo any stage because members not yet
// set are still null.
int ROUTERProcessor_initialize(struct ROUTERProcessor *self,
                               struct ROUTERCfgFileProcessor *cfgFileProcessor,
                               struct ROUTERPluginManager *processorLoader,
                               struct ROUTERServiceContext *serviceContext,
                               QEL_RoutingServiceRoute *route) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, cfgFileProcessor, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, processorLoader, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, serviceContext, return 0);
    // Declared ahead of the first goto because C++ forbids a jump past an initialization into its
    // scope.
    ROUTERPlugin *plugin = nullptr;
    QEL_RoutingServiceProcessorPlugin *instance = nullptr;
    *self = ROUTERProcessor{};
    ROUTERServiceContext_initializeEnvironment(serviceContext, &self->_env);
    self->_serviceContext = serviceContext;
    self->_cfgFileProcessor = cfgFileProcessor;
    // From here ROUTERProcessor_update can reach the host through the configuration; finalize
    // takes the link back, also when a later step fails.
    cfgFileProcessor->object = self;
    self->_route = route;
    self->_pluginName =
        DDS_String_dup(cfgFileProcessor->pluginName != nullptr ? cfgFileProcessor->pluginName : "");
    if (self->_pluginName == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "processor plugin name");
        goto done;
    }
    plugin = ROUTERPluginManager_lookupPluginByName(processorLoader, self->_pluginName);
    if (plugin == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss, "Processor plugin: ", self->_pluginName);
        goto done;
    }
    instance =
        reinterpret_cast<QEL_RoutingServiceProcessorPlugin *>(ROUTERPlugin_getInstance(plugin));
    if (instance == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "ProcessorPlugin instance");
        goto done;
    }
    // Plug-in tables of other kinds share the leading members, so the class value can be read
    // before the table is known to be a processor's. An adapter plug-in's name, for example, may
    // be found by the lookup but is refused here.
    if (instance->_init != QEL_ROUTING_SERVICE_PROCESSOR_PLUGIN_CLASS_ID) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "ProcessorPlugin (invalid init number)");
        goto done;
    }
    if (instance->create_processor == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "create_processor not defined");
        goto done;
    }
    // Checked before anything is created, since a processor without this operation could never be
    // given back.
    if (instance->delete_processor == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "delete_processor not defined");
        goto done;
    }
    // Set last, so a non-null table has passed the checks above.
    self->_processorPluginInstance = instance;
    return 1;
done:
    ROUTERProcessor_finalize(self);
    return 0;
}

// Accepts null and a half-built host: with no processor created, the disable returns 1 at once and
// only the link, the name and the members are cleared.
void ROUTERProcessor_finalize(struct ROUTERProcessor *self) {
    if (self == nullptr) {
        return;
    }
    if (self->_cfgFileProcessor != nullptr) {
        self->_cfgFileProcessor->object = nullptr;
    }
    self->_route = nullptr; // the route is being destroyed: delete_processor gets NULL
    if (!ROUTERProcessor_disable(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable processor");
    }
    // Freed only after the disable, whose checkCall logs this name when delete_processor reports
    // an error.
    DDS_String_free(self->_pluginName);
    *self = ROUTERProcessor{};
}

struct ROUTERProcessor *ROUTERProcessor_new(struct ROUTERCfgFileProcessor *cfgFileProcessor,
                                            struct ROUTERPluginManager *processorLoader,
                                            struct ROUTERServiceContext *serviceContext,
                                            QEL_RoutingServiceRoute *route) {
    return qel::osapi::newObject(
        ROUTERLog_path(SUBMODULE), "Processor",
        qel::osapi::OutOfMemory::named(QEL_LOG_CREATION_FAILURE_s, "Processor"),
        ROUTERProcessor_initialize, cfgFileProcessor, processorLoader, serviceContext, route);
}

void ROUTERProcessor_delete(struct ROUTERProcessor *self) {
    qel::osapi::deleteObjectIfAny(self, ROUTERProcessor_finalize);
}

// Enabling an enabled host returns 1 without calling the plug-in. After a 0 the caller must
// disable before trying again, because a processor kept from the failed attempt would be taken for
// an enabled one.
int ROUTERProcessor_enable(struct ROUTERProcessor *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->_processorPluginInstance, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->_processorPluginInstance->create_processor,
                               return 0);
    if (self->_processor != nullptr) {
        return 1;
    }
    QEL_RoutingServiceEnvironment_clear_error(&self->_env);
    // Kept whatever happens next: the disable that follows a failed enable deletes it.
    self->_processor = self->_processorPluginInstance->create_processor(
        self->_processorPluginInstance->processor_plugin_data, self->_route,
        &self->_cfgFileProcessor->properties, &self->_env);
    if (!checkCall(self)) {
        return 0;
    }
    if (self->_processor == nullptr) {
        QEL_RoutingServiceEnvironment_set_error(&self->_env, "Function returned NULL");
        return 0;
    }
    // This operation belongs to the processor, not to the plug-in table, so it cannot be checked
    // before creation.
    if (self->_processor->on_route_event == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "on_route_event not defined");
        return 0;
    }
    ROUTERLog_debug(SUBMODULE, QEL_LOG_ANY_ss, "Processor created from plugin=", self->_pluginName);
    return 1;
}

// With nothing to delete the result is 1, so this can follow a failed enable whether or not it
// left a processor behind.
int ROUTERProcessor_disable(struct ROUTERProcessor *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (self->_processor == nullptr) {
        return 1;
    }
    ROUTERLog_preconditionNull(SUBMODULE, self->_processorPluginInstance, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->_processorPluginInstance->delete_processor,
                               return 0);
    QEL_RoutingServiceEnvironment_clear_error(&self->_env);
    self->_processorPluginInstance->delete_processor(
        self->_processorPluginInstance->processor_plugin_data, self->_processor, self->_route,
        &self->_env);
    // Cleared before the outcome is examined: the processor counts as gone even when its deletion
    // reported an error, so it is not deleted twice.
    self->_processor = nullptr;
    return checkCall(self);
}

int ROUTERProcessor_isEnabled(const struct ROUTERProcessor *self) {
    return self != nullptr && self->_processor != nullptr;
}

const char *ROUTERProcessor_getName(const struct ROUTERProcessor *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_pluginName;
}

int ROUTERProcessor_onRouteEvent(struct ROUTERProcessor *self,
                                 QEL_RoutingServiceRouteEvent *event) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, event, return 0);
    // The macro takes the condition that breaks the rule, hence the negation; it keeps
    // `_processor` from being dereferenced while null.
    ROUTERLog_precondition(SUBMODULE, !ROUTERProcessor_isEnabled(self), return 0);
    QEL_RoutingServiceEnvironment_clear_error(&self->_env);
    self->_processor->on_route_event(self->_processor->processor_data, event, &self->_env);
    return checkCall(self);
}

int ROUTERProcessor_update(struct ROUTERCfgFileProcessor *xmlProcessor,
                           const struct ROUTERCfgFileProcessor *newXmlProcessor,
                           DDS_Long *updated) {
    ROUTERLog_preconditionNull(SUBMODULE, xmlProcessor, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newXmlProcessor, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, updated, return 0);
    // A null or empty new name means no change of plug-in. With "lib::A" in place, "lib::A" passes
    // and "lib::B" is refused before the processor hears of the update; a name given where none
    // was set is refused too.
    if (newXmlProcessor->pluginName != nullptr && newXmlProcessor->pluginName[0] != '\0' &&
        (xmlProcessor->pluginName == nullptr ||
         std::strcmp(newXmlProcessor->pluginName, xmlProcessor->pluginName) != 0)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "changing the plug-in type is not allowed");
        return 0;
    }
    // The link is null once the host is finalized, and isEnabled then answers 0. Without an
    // enabled processor only the stored configuration changes, and the next enable passes the
    // stored properties to create_processor.
    ROUTERProcessor *self = static_cast<ROUTERProcessor *>(xmlProcessor->object);
    if (ROUTERProcessor_isEnabled(self)) {
        if (self->_processor->update == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "update not defined");
            return 0;
        }
        QEL_RoutingServiceEnvironment_clear_error(&self->_env);
        self->_processor->update(self->_processor->processor_data, &newXmlProcessor->properties,
                                 &self->_env);
        if (!checkCall(self)) {
            return 0;
        }
    }
    if (!ROUTERCfgFileProcessor_update(updated, xmlProcessor, newXmlProcessor)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update Processor configuration");
        return 0;
    }
    return 1;
}

} // extern "C"
