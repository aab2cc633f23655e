/*
 * Wraps a plug-in's table of transformation functions in a host object tied to one configuration
 * entry. Initialization copies the names, finds the plug-in and checks its table; type information
 * then arrives from the configuration, from the setters or from offers matched by type name. Once
 * both sides have a type, enable creates the plug-in's transformation, and transform and loan
 * return are accepted only while it exists. Plug-in calls share one environment in the host: it is
 * cleared before the call and inspected after it, which turns a plug-in error into a logged
 * message and a 0 result. Configuration updates enter through the configuration entry, whose
 * object pointer leads back to the host.
 */
#include "router/service/Transformation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/config/CfgFileTransformation.h"
#include "router/log/RouterLog.h"
#include "router/service/PluginManager.h"
#include "router/service/ServiceContext.h"

namespace {

constexpr unsigned SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;
constexpr const char *TRANSFORMATION_ERROR =
    "Transformation error (transformation=%s, retcode=%d: %s)";

// Turns the outcome of the last plug-in call into 1 or 0 and logs an error under the plug-in name.
// It reads the host's shared environment, so it must run straight after the call it judges and
// before _pluginName is freed.
int checkCall(ROUTERTransformation *self) {
    if (!QEL_RoutingServiceEnvironment_error_occurred(&self->_env)) {
        return 1;
    }
    ROUTERPlugin_logCallError(self->_context, TRANSFORMATION_ERROR, self->_pluginName, &self->_env);
    return 0;
}

// Names the host keeps are its own copies (C library allocator, as the type records expect).
int copyName(char **target, const char *name) {
    char *copy = strdup(name);
    if (copy == nullptr) {
        return 0;
    }
    // The old name is released only after the copy has succeeded. A failed copy therefore leaves
    // the target as it was, and name may even point to the string being replaced.
    std::free(*target);
    *target = copy;
    return 1;
}

// A side's type: a copy of the name, the representation borrowed.
int setType(QEL_RoutingServiceTypeInfo *side, int *available,
            const QEL_RoutingServiceTypeInfo *typeInfo, const char *what) {
    // The first available type wins: later calls succeed without touching the name or the
    // representation.
    if (*available) {
        return 1;
    }
    // A null name keeps the one already stored, for example from the configuration. The copy comes
    // before the other fields, so running out of memory leaves the side unchanged.
    if (typeInfo->type_name != nullptr && !copyName(&side->type_name, typeInfo->type_name)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, what);
        return 0;
    }
    side->can_be_optimized = typeInfo->can_be_optimized;
    side->type_representation_kind = typeInfo->type_representation_kind;
    // Only the pointer is stored and finalize does not free it, so the representation has to
    // outlive its use here. When it is null the call still returns 1, but the side stays
    // unavailable and a later call can fill it.
    side->type_representation = typeInfo->type_representation;
    *available = side->type_representation != nullptr;
    return 1;
}

// Offers the type to one side when that side still waits for a type of this name.
int offer(QEL_RoutingServiceTypeInfo *side, int *available,
          const QEL_RoutingServiceTypeInfo *typeInfo, const char *what) {
    // With a side waiting for "Square", an offer of "Circle" returns 1 and changes nothing. An
    // offer of "Square" with a representation fills the side and returns 1; the same offer with a
    // null representation returns 0. A side without a name never matches, so only the setters can
    // fill it.
    if (*available || side->type_name == nullptr || typeInfo->type_name == nullptr ||
        std::strcmp(side->type_name, typeInfo->type_name) != 0) {
        return 1;
    }
    return setType(side, available, typeInfo, what) && *available;
}

// Configured side: the registered type name and, when the configuration gives it, the type.
int configureSide(QEL_RoutingServiceTypeInfo *side, int *available, const char *typeName,
                  const DDS_TypeCode *typeCode, const char *what) {
    // Without a registered name the type code is not looked at either, and the side stays empty.
    if (typeName == nullptr) {
        return 1;
    }
    if (!copyName(&side->type_name, typeName)) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                            static_cast<int>(std::strlen(typeName)));
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, what);
        return 0;
    }
    // With a name but no type code the side is left waiting, and offer can later complete it by
    // that name. With a type code it is available from the start, and the pointer is borrowed from
    // the configuration.
    if (typeCode != nullptr) {
        side->type_representation_kind = 0;
        side->type_representation = const_cast<DDS_TypeCode *>(typeCode);
        *available = 1;
    }
    return 1;
}

// Compares a configured name with its proposed replacement. "A" against null gives 0, "A" against
// "A" gives 0, "A" against "B" gives 1, and null against "A" gives 1, so adding a name that was
// not set before also counts as a change.
int differs(const char *current, const char *next) {
    if (next == nullptr) {
        return 0; // left out: unchanged
    }
    return current == nullptr || std::strcmp(current, next) != 0;
}

} // namespace

extern "C" {

struct ROUTERTransformation *ROUTERTransformation_new(struct ROUTERCfgFileTransformation *cfg,
                                                      struct ROUTERPluginManager *loader,
                                                      struct ROUTERServiceContext *context) {
    return qel::osapi::newObject(
        ROUTERLog_path(SUBMODULE), "transformation class object",
        qel::osapi::OutOfMemory::named(QEL_LOG_CREATION_FAILURE_s, "transformation class object"),
        ROUTERTransformation_initialize, cfg, loader, context);
}

// Returns 1 with a host that is ready to receive types, or 0 after undoing its own partial work
// through finalize. The configuration, the plug-in table and the service context are kept as
// pointers, so they must outlive the host.
int ROUTERTransformation_initialize(struct ROUTERTransformation *self,
                                    struct ROUTERCfgFileTransformation *cfg,
                                    struct ROUTERPluginManager *transformationLoader,
                                    struct ROUTERServiceContext *serviceContext) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, transformationLoader, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, serviceContext, return 0);
    // Zeroing comes before anything that can fail, because finalize, which cleans up after a
    // failure, relies on unset pointers being null.
    std::memset(self, 0, sizeof(*self));
    self->_context = serviceContext;
    ROUTERServiceContext_initializeEnvironment(serviceContext, &self->_env);
    self->_cfg = cfg;
    // Links the configuration back to this host so that update can find it. Finalize removes the
    // link again, also when a later step here fails.
    cfg->object = self;

    // These locals are declared ahead of the first goto because C++ does not allow a jump to done
    // to skip an initialized variable in the same scope.
    int ok = 0;
    ROUTERPlugin *plugin = nullptr;
    QEL_RoutingServiceTransformationPlugin *table = nullptr;
    // A missing plug-in name becomes an empty string, so _pluginName is non-null after a
    // successful initialization and can be used in log messages.
    const char *pluginName = cfg->pluginName != nullptr ? cfg->pluginName : "";
    if (!copyName(&self->_pluginName, pluginName)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy plug-in name");
        goto done;
    }
    if (!configureSide(&self->_inputTypeInfo, &self->_isInputTypeAvailable,
                       cfg->inputRegisteredTypeName, cfg->inputTypeCode,
                       "input registered type name") ||
        !configureSide(&self->_outputTypeInfo, &self->_isOutputTypeAvailable,
                       cfg->outputRegisteredTypeName, cfg->outputTypeCode,
                       "output registered type name")) {
        goto done;
    }
    plugin = ROUTERPluginManager_lookupPluginByName(transformationLoader, pluginName);
    if (plugin == nullptr) {
        char what[512];
        std::snprintf(what, sizeof(what), "transformation plugin; plugin name = '%s'", pluginName);
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_FIND_TEMPLATE, what);
        goto done;
    }
    table = reinterpret_cast<QEL_RoutingServiceTransformationPlugin *>(
        ROUTERPlugin_getInstance(plugin));
    if (table == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_FIND_TEMPLATE,
                            "transformation plugin instance");
        goto done;
    }
    // The class tag is checked before any function pointer is used, since the cast above does not
    // itself prove that the instance is a transformation table.
    if (table->_init != ROUTER_PLUGIN_CLASS_TRANSFORMATION) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "invalid transformation plugin instance");
        goto done;
    }
    // Creation, deletion, transform and loan return are mandatory, and the later calls through the
    // table rely on these checks. The update entry is optional here and is tested only when an
    // update arrives.
    if (table->transformation_plugin_create_transformation == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "transformation_plugin_create_transformation not defined");
        goto done;
    }
    if (table->transformation_plugin_delete_transformation == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "transformation_plugin_delete_transformation not defined");
        goto done;
    }
    if (table->transformation_transform == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "transformation_transform not defined");
        goto done;
    }
    if (table->transformation_return_loan == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "transformation_return_loan not defined");
        goto done;
    }
    // Stored only after the table has passed every check, so a host whose _plugin is set has all
    // four mandatory entries.
    self->_plugin = table;
    ok = 1;
done:
    if (!ok) {
        ROUTERTransformation_finalize(self);
    }
    return ok;
}

// Pointers are set to null as they are released, so a second run finds nothing left to delete or
// free. It also serves as the cleanup for an initialization that stopped halfway.
void ROUTERTransformation_finalize(struct ROUTERTransformation *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    if (self->_transformation != nullptr && self->_plugin != nullptr) {
        QEL_RoutingServiceEnvironment_clear_error(&self->_env);
        self->_plugin->transformation_plugin_delete_transformation(
            self->_plugin, self->_transformation, &self->_env);
        // The result is ignored on purpose of the teardown: a plug-in error is logged and the
        // names are still released. This has to happen before _pluginName is freed, because the
        // log message uses it.
        checkCall(self);
    }
    self->_transformation = nullptr;
    std::free(self->_inputTypeInfo.type_name);
    self->_inputTypeInfo.type_name = nullptr;
    std::free(self->_outputTypeInfo.type_name);
    self->_outputTypeInfo.type_name = nullptr;
    std::free(self->_pluginName);
    self->_pluginName = nullptr;
    // The link is cleared only if it still points here, so a configuration that meanwhile refers
    // to another host keeps that reference.
    if (self->_cfg != nullptr && self->_cfg->object == self) {
        self->_cfg->object = nullptr;
    }
    self->_cfg = nullptr;
}

void ROUTERTransformation_delete(struct ROUTERTransformation *self) {
    qel::osapi::deleteObjectIfAny(self, ROUTERTransformation_finalize);
}

// Unlike an offer, this does not compare names: while the side is unavailable, the given name
// replaces the configured one.
int ROUTERTransformation_setInputTypeInformation(
    struct ROUTERTransformation *self, const struct QEL_RoutingServiceTypeInfo *typeInfo) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, typeInfo, return 0);
    return setType(&self->_inputTypeInfo, &self->_isInputTypeAvailable, typeInfo,
                   "duplicate input type name");
}

int ROUTERTransformation_setOutputTypeInformation(
    struct ROUTERTransformation *self, const struct QEL_RoutingServiceTypeInfo *typeInfo) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, typeInfo, return 0);
    return setType(&self->_outputTypeInfo, &self->_isOutputTypeAvailable, typeInfo,
                   "duplicate output type name");
}

int ROUTERTransformation_provideTypeInformation(struct ROUTERTransformation *self,
                                                const struct QEL_RoutingServiceTypeInfo *typeInfo,
                                                const char *sourceConnection,
                                                int ignoreConnection) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, typeInfo, return 0);
    // The connection name is only required to be present, unless ignoreConnection is set; it plays
    // no part in the matching.
    ROUTERLog_precondition(SUBMODULE, !ignoreConnection && sourceConnection == ((void *)0),
                           return 0);
    if (ROUTERTransformation_isReady(self)) {
        return 1;
    }
    // Each side takes a type of its configured name from whichever connection offers it first;
    // the configured type connections only guard updates.
    const int inputOk = offer(&self->_inputTypeInfo, &self->_isInputTypeAvailable, typeInfo,
                              "duplicate input type name");
    // Both offers are made before the results are combined, so a failure on the input side does
    // not keep the output side from its type. One offer can fill both sides when they have the
    // same registered name.
    const int outputOk = offer(&self->_outputTypeInfo, &self->_isOutputTypeAvailable, typeInfo,
                               "duplicate output type name");
    return inputOk && outputOk;
}

int ROUTERTransformation_isInputTypeAvailable(const struct ROUTERTransformation *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->_isInputTypeAvailable;
}

int ROUTERTransformation_isOutputTypeAvailable(const struct ROUTERTransformation *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->_isOutputTypeAvailable;
}

int ROUTERTransformation_isReady(const struct ROUTERTransformation *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->_isInputTypeAvailable && self->_isOutputTypeAvailable;
}

// Accepts a null host and answers 0 without logging, unlike the neighbouring queries.
int ROUTERTransformation_isEnabled(const struct ROUTERTransformation *self) {
    return self != nullptr && self->_transformation != nullptr;
}

const char *ROUTERTransformation_getPluginName(const struct ROUTERTransformation *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_pluginName != nullptr ? self->_pluginName : "";
}

// Creates the plug-in's transformation from the two type records and the configured properties.
// Calling it again while enabled returns 1 and creates nothing, and calling it before both types
// are available returns 0 without a log message.
int ROUTERTransformation_enable(struct ROUTERTransformation *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->_plugin, return 0);
    ROUTERLog_precondition(
        SUBMODULE, self->_plugin->transformation_plugin_create_transformation == ((void *)0),
        return 0);
    if (self->_transformation != nullptr) {
        return 1;
    }
    if (!ROUTERTransformation_isReady(self)) {
        return 0; // the port says why
    }
    // An error left from an earlier call would otherwise be taken by checkCall for a failure of
    // this one.
    QEL_RoutingServiceEnvironment_clear_error(&self->_env);
    self->_transformation = self->_plugin->transformation_plugin_create_transformation(
        self->_plugin, &self->_inputTypeInfo, &self->_outputTypeInfo, &self->_cfg->properties,
        &self->_env);
    if (!checkCall(self)) {
        return 0;
    }
    // A null result without a reported error also counts as failure. Setting an error in the
    // environment lets checkCall log it in the same form as the plug-in's own errors.
    if (self->_transformation == nullptr) {
        QEL_RoutingServiceEnvironment_set_error(&self->_env, "Function returned NULL");
        checkCall(self);
        return 0;
    }
    return 1;
}

int ROUTERTransformation_disable(struct ROUTERTransformation *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (self->_transformation == nullptr) {
        return 1;
    }
    QEL_RoutingServiceEnvironment_clear_error(&self->_env);
    self->_plugin->transformation_plugin_delete_transformation(self->_plugin, self->_transformation,
                                                               &self->_env);
    // The handle is dropped before the outcome is checked, so the host counts as disabled even
    // when the plug-in reports an error, and the deletion is not tried twice.
    self->_transformation = nullptr;
    return checkCall(self);
}

// Passes the sample lists straight to the plug-in, which fills the three output arguments. What it
// lends must go back through ROUTERTransformation_returnLoan before the host is disabled, because
// that call is refused without a live transformation.
int ROUTERTransformation_transform(struct ROUTERTransformation *self,
                                   QEL_RoutingServiceSample **outSamples,
                                   QEL_RoutingServiceSampleInfo **outInfos, int *outCount,
                                   QEL_RoutingServiceSample *inSamples,
                                   QEL_RoutingServiceSampleInfo *inInfos, int inCount) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_precondition(SUBMODULE, !ROUTERTransformation_isEnabled(self), return 0);
    QEL_RoutingServiceEnvironment_clear_error(&self->_env);
    self->_plugin->transformation_transform(self->_transformation, outSamples, outInfos, outCount,
                                            inSamples, inInfos, inCount, &self->_env);
    return checkCall(self);
}

int ROUTERTransformation_returnLoan(struct ROUTERTransformation *self,
                                    QEL_RoutingServiceSample *samples,
                                    QEL_RoutingServiceSampleInfo *infos, int count) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_precondition(SUBMODULE, !ROUTERTransformation_isEnabled(self), return 0);
    QEL_RoutingServiceEnvironment_clear_error(&self->_env);
    self->_plugin->transformation_return_loan(self->_transformation, samples, infos, count,
                                              &self->_env);
    return checkCall(self);
}

// Works on the configuration entry rather than the host, since there may be no host yet. The steps
// are ordered so that a refusal or a plug-in error returns 0 before the stored configuration is
// touched.
int ROUTERTransformation_update(struct ROUTERCfgFileTransformation *cfg,
                                const struct ROUTERCfgFileTransformation *newCfg,
                                DDS_Long *updated) {
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, updated, return 0);
    const char *refusal = nullptr;
    // The first difference found decides the message; later ones are not reported. A name left out
    // of the new configuration passes.
    if (differs(cfg->pluginName, newCfg->pluginName)) {
        refusal = "changing the plug-in type is not allowed";
    } else if (differs(cfg->inputRegisteredTypeName, newCfg->inputRegisteredTypeName)) {
        refusal = "changing the input type is not allowed";
    } else if (differs(cfg->outputRegisteredTypeName, newCfg->outputRegisteredTypeName)) {
        refusal = "changing the output type is not allowed";
    } else if (differs(cfg->inputTypeConnection, newCfg->inputTypeConnection)) {
        refusal = "changing the input type connection is not allowed";
    } else if (differs(cfg->outputTypeConnection, newCfg->outputTypeConnection)) {
        refusal = "changing the output type connection is not allowed";
    }
    if (refusal != nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, refusal);
        return 0;
    }
    auto *self = static_cast<ROUTERTransformation *>(cfg->object);
    // A non-null object belongs to a host whose initialization succeeded, because a failed one
    // clears the link, so _plugin can be used without a check. Without a host only the
    // configuration is updated.
    if (self != nullptr) {
        // This applies to a disabled host as well: a plug-in without an update entry makes the
        // whole update fail.
        if (self->_plugin->transformation_update == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "transformation_update not defined");
            return 0;
        }
        // A disabled host has nothing to notify, as enable reads the properties from the
        // configuration when it creates the transformation.
        if (self->_transformation != nullptr) {
            QEL_RoutingServiceEnvironment_clear_error(&self->_env);
            // The new properties are passed from newCfg because cfg still holds the old ones at
            // this point.
            self->_plugin->transformation_update(self->_transformation, &newCfg->properties,
                                                 &self->_env);
            if (QEL_RoutingServiceEnvironment_error_occurred(&self->_env)) {
                char text[QEL_ROUTING_SERVICE_ERROR_MESSAGE_MAX + 256];
                std::snprintf(text, sizeof(text),
                              "Error updating transformation '%s' (native code=%d: %s)",
                              self->_pluginName, static_cast<int>(self->_env.error.nativeCode),
                              self->_env.error.message);
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, text);
                // A fatal error code additionally asks the service to shut down, while other
                // errors only reject the update. The buffer can be reused because the first
                // message has already been logged.
                if (self->_env.error.error_code == QEL_ROUTING_SERVICE_ERROR_CODE_FATAL) {
                    std::snprintf(text, sizeof(text),
                                  "Fatal error in transformation '%s': service will shut down",
                                  self->_pluginName);
                    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, text);
                    ROUTERServiceContext_invokeShutdownHook(self->_context);
                }
                return 0;
            }
        }
    }
    // Reached only when the plug-in accepted the properties or did not need to be told.
    if (!ROUTERCfgFileTransformation_update(updated, cfg, newCfg)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "update transformation configuration");
        return 0;
    }
    return 1;
}

} // extern "C"
