/*
 * Turns the plug-in elements of the router's configuration into named ROUTERPlugin records and, on
 * request, into live function tables. ROUTERPluginManager_createPlugins walks the library elements
 * and registers one record per distinct name in an ordered map that owns the records. At that
 * stage a library path is chosen but no library is loaded. ROUTERPlugin_getInstance later loads
 * the library, calls its create function, checks the returned table, wraps an old-style adapter
 * and caches the result in the record. Deletion runs the other way: the table's own delete
 * function first, then the library handle, then the strings, while failed deletions are counted in
 * the owning manager.
 */
#include "router/service/PluginManager.h"
#include "osapi/ObjectLifeCycle.hpp"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "osapi/Heap.h"
#include "osapi/Library.h"
#include "osapi/Utility.h"
#include "qel/routing/AdapterPlugin.h"
#include "qel/routing/ProcessorPlugin.h"
#include "qel/routing/TransformationPlugin.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFilePlugin.h"
#include "router/config/CfgFilePluginLibrary.h"
#include "router/config/ProductInfo.h"
#include "router/config/Utils.h"
#include "router/legacy/LegacyAdapter.h"
#include "router/log/RouterLog.h"
#include "router/service/ServiceContext.h"
#include "xml/Messages.h"

// The manager reads and deletes every table through the common head.
#define ROUTER_PLUGIN_HEAD_MATCHES(Table, deleteMember)                                            \
    static_assert(                                                                                 \
        offsetof(Table, _init) == offsetof(ROUTERPluginInstance, _init) &&                         \
            offsetof(Table, _rs_version) == offsetof(ROUTERPluginInstance, _rs_version) &&         \
            offsetof(Table, plugin_version) == offsetof(ROUTERPluginInstance, plugin_version) &&   \
            offsetof(Table, deleteMember) == offsetof(ROUTERPluginInstance, deleteFunction),       \
        #Table " does not begin with the plug-in head")
// These tables are reached through reinterpret_cast as a ROUTERPluginInstance, so their leading
// fields must sit at the same offsets. The delete function has a different member name in some
// tables, which is why it is a parameter. Moving a field in front of the head of a table stops the
// build here instead of calling a wrong pointer at run time.
ROUTER_PLUGIN_HEAD_MATCHES(QEL_RoutingServiceAdapterPluginExt, plugin_delete);
ROUTER_PLUGIN_HEAD_MATCHES(QEL_RoutingServiceAdapterPlugin, adapter_plugin_delete);
ROUTER_PLUGIN_HEAD_MATCHES(QEL_RoutingServiceProcessorPlugin, plugin_delete);
ROUTER_PLUGIN_HEAD_MATCHES(QEL_RoutingServiceTransformationPlugin, transformation_plugin_delete);
#undef ROUTER_PLUGIN_HEAD_MATCHES

namespace {

constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;
// One entry point in the JNI library serves every Java plug-in; which class to create travels in
// the environment that ROUTERPlugin_getInstance prepares, not in the symbol name.
constexpr const char *JNI_CREATE_FUNCTION = "ROUTERJNIAdapter_create";

// This order also decides the order of teardown, since ROUTERPluginManager_deletePlugins takes
// records from the front: "a::x" goes before "b::a", whichever was registered first.
struct NameLess {
    bool operator()(const std::string &left, const std::string &right) const {
        // Byte-wise, as the registry orders its full names.
        return std::strcmp(left.c_str(), right.c_str()) < 0;
    }
};
using PluginList = std::map<std::string, ROUTERPlugin *, NameLess>;

// The cast holds because initializeManager stores a PluginList in this field and nothing else. The
// result is null after finalizeManager, so callers that can run then must test the field first.
PluginList *listOf(ROUTERPluginManager *self) {
    return static_cast<PluginList *>(self->_pluginList);
}

// Tests that the path can be opened for reading, which says nothing about whether it is a loadable
// library. A failed close is logged but still counts as a success, because the open has already
// answered the question.
int fileOpens(const char *path) {
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr) {
        return 0;
    }
    if (std::fclose(file) != 0) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CLOSE_FILE_TEMPLATE, path);
    }
    return 1;
}

char *joinPath(const char *directory, const char *fileName) {
    // Counts the separator but not the terminator: "/opt/lib" and "libfoo.so" give 8 + 1 + 9 = 18,
    // and the print below is given 19 bytes. The caller owns the result and releases it with
    // DDS_String_free.
    const size_t length = std::strlen(directory) + 1 + std::strlen(fileName);
    char *path = DDS_String_alloc(length);
    if (path == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                            static_cast<int>(length));
        return nullptr;
    }
    std::snprintf(path, length + 1, "%s/%s", directory, fileName);
    return path;
}

// Fills `properties` (initialized) with the configured properties and, once, the engine's four:
// the configuration's own list is never changed, so a retried creation or a later start does not
// append them again.
int makeCreateProperties(ROUTERPlugin *self, QEL_RoutingServiceProperties *properties) {
    ROUTERServiceContext *context = self->_context;
    struct Entry {
        const char *name;
        const char *value;
        bool append;
    };
    // The flag selects how an entry goes in: the two names are added, while the version and the
    // verbosity are asserted with override. Null names become empty strings, so each entry has a
    // value. The verbosity is read now, so a later change of level does not reach a plug-in that
    // already exists.
    const Entry entries[] = {
        {"qel.routing_service.app_name",
         context->routingServiceName != nullptr ? context->routingServiceName : "", true},
        {"qel.routing_service.group_name", context->groupName != nullptr ? context->groupName : "",
         true},
        {"qel.routing_service.version", ROUTERProductInfo_getVersion(), false},
        {"qel.routing_service.verbosity",
         ROUTERUtils_verbosityToString(QELLog_getVerbosity(QEL_LOG_FACILITY_ROUTING_SERVICE)),
         false},
    };
    // The copy must come before the loop, so that the engine's entries land on top of the
    // configured ones. On a failure here or below the list may be partly filled, and finalizing it
    // remains the caller's job.
    if (QEL_RoutingServiceProperties_copy(properties, &self->_pluginCfg->properties) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy plugin properties");
        return 0;
    }
    for (const Entry &entry : entries) {
        const DDS_Boolean ok =
            entry.append ? QEL_RoutingServiceProperties_add(properties, entry.name, entry.value)
                         : QEL_RoutingServiceProperties_assert_w_override(properties, entry.name,
                                                                          entry.value, 1);
        if (!ok) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss, "add property with name=", entry.name);
            return 0;
        }
    }
    return 1;
}

} // namespace

extern "C" {

// The format must consume a string, an int and a string, in that order: name, native code,
// message. Another order would misread the variable arguments. A null name prints as an empty
// string.
void ROUTERPlugin_logCallError(struct ROUTERServiceContext *context, const char *format,
                               const char *name, const struct QEL_RoutingServiceEnvironment *env) {
    // The extra 256 bytes leave room for the format's own words and the name beside a message of
    // full length; with a longer name, snprintf cuts the end of the text.
    char text[QEL_ROUTING_SERVICE_ERROR_MESSAGE_MAX + 256];
    std::snprintf(text, sizeof(text), format, name != nullptr ? name : "",
                  static_cast<int>(env->error.nativeCode), env->error.message);
    ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, text);
    // A plug-in can stop the whole service by reporting this code: the hook is invoked for errors
    // of creation and of deletion alike, since both are logged through here. The error is logged
    // first, so the reason appears before the shutdown notice.
    if (env->error.error_code == QEL_ROUTING_SERVICE_ERROR_CODE_FATAL) {
        char shutdown[128];
        std::snprintf(shutdown, sizeof(shutdown), "Fatal error. The %s will shut down.",
                      ROUTERProductInfo_getLogProductName());
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, shutdown);
        ROUTERServiceContext_invokeShutdownHook(context);
    }
}

void ROUTERPlugin_logEnvironmentError(struct ROUTERServiceContext *context, const char *fullName,
                                      const struct QEL_RoutingServiceEnvironment *env) {
    ROUTERPlugin_logCallError(context, "Adapter error (adapter=%s, retcode=%d: %s)", fullName, env);
}

/* ---- Plug-in ----------------------------------------------------------------------------------
 */

char *ROUTERPlugin_getDllPath(const char *dllSearchPath, const char *libraryName) {
    // Picks the first candidate that opens: the platform's file name as it stands, then the same
    // name in the search path, then in the executable's directory. For a library "foo" whose file
    // name is "libfoo.so", with search path "/opt/lib", it tries "libfoo.so" and then
    // "/opt/lib/libfoo.so". The caller owns the returned string.
    ROUTERLog_preconditionNull(SUBMODULE, libraryName, return nullptr);
    char fileName[513];
    if (!QELOsapiLibrary_getFullSharedLibraryName(fileName, sizeof(fileName), libraryName)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "full shared library name");
        return nullptr;
    }
    // A relative name is resolved against the process's current directory, so a file there wins
    // over one in the search path.
    if (fileOpens(fileName)) {
        return DDS_String_dup(fileName);
    }
    if (dllSearchPath != nullptr) {
        char *path = joinPath(dllSearchPath, fileName);
        if (path == nullptr) {
            return nullptr;
        }
        if (fileOpens(path)) {
            return path;
        }
        DDS_String_free(path);
    }
    char exeDir[ROUTER_SERVICE_CONTEXT_PATH_MAX];
    // When the executable's directory cannot be found this step is passed over without an error,
    // and the system loader still gets its turn.
    if (QELOsapiUtility_getSelfDirectoryPath(exeDir, sizeof(exeDir))) {
        char *path = joinPath(exeDir, fileName);
        if (path == nullptr) {
            return nullptr;
        }
        if (fileOpens(path)) {
            return path;
        }
        DDS_String_free(path);
    }
    // Left to the system loader.
    return DDS_String_dup(libraryName);
}

} // extern "C"

namespace {

// Also serves as the cleanup of a half-built record, so each part is tested before it is released.
// The fields that initializePlugin has not reached must therefore be zero.
void finalizePlugin(ROUTERPlugin *self) {
    if (self->_pluginInstance != nullptr && self->_pluginInstance->deleteFunction != nullptr) {
        QEL_RoutingServiceEnvironment env;
        ROUTERServiceContext_initializeEnvironment(self->_context, &env);
        // The delete function's code lives in the plug-in's library, so it has to run before the
        // handle is closed below; the other order would jump into unmapped code.
        self->_pluginInstance->deleteFunction(self->_pluginInstance, &env);
        if (QEL_RoutingServiceEnvironment_error_occurred(&env)) {
            ROUTERPlugin_logEnvironmentError(self->_context, self->fullName, &env);
            // The owner is set only once ROUTERPluginManager_addPlugin has succeeded, so a record
            // that was never registered logs its error without being counted. The manager must
            // still be alive at this point.
            if (self->_managerOwner != nullptr) {
                ++self->_managerOwner->_deleteErrorCount;
            }
        }
    }
    // Cleared even when deletion reported an error, so the table is not deleted a second time.
    self->_pluginInstance = nullptr;
    if (self->_libHandle != nullptr) {
        QELOsapiLibrary_close(self->_libHandle);
        self->_libHandle = nullptr;
    }
    DDS_String_free(self->fullName);
    DDS_String_free(self->dllPath);
}

// Prepares a record from the configuration without loading anything; the library is opened on the
// first ROUTERPlugin_getInstance. The configuration element is kept by pointer, not copied, so it
// must outlive the record.
int initializePlugin(ROUTERPlugin *self, ROUTERCfgFilePlugin *pluginCfg, const char *fullName,
                     const char *dllSearchPath, ROUTERServiceContext *context) {
    self->_context = context;
    self->_pluginCfg = pluginCfg;
    self->fullName = DDS_String_dup(fullName);
    if (self->fullName == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "fullName string dup");
        finalizePlugin(self);
        return 0;
    }
    // A Java plug-in has no native library of its own: the path is that of the shared JNI bridge,
    // and the configured dll is not consulted.
    self->dllPath = ROUTERPlugin_getDllPath(dllSearchPath, ROUTERCfgFilePlugin_isJava(pluginCfg)
                                                               ? ROUTER_JNI_LIBRARY_NAME
                                                               : pluginCfg->dll);
    if (self->dllPath == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "shared library path");
        finalizePlugin(self);
        return 0;
    }
    return 1;
}

// Builds a record for a plug-in linked into the program or already created by the caller. Its
// configuration and library path stay null, which other functions read as neither Java nor a
// legacy adapter, and as nothing to load.
int initializeStaticPlugin(ROUTERPlugin *self, ROUTERPlugin_CreateFnc createFunction,
                           ROUTERPluginInstance *instance, const char *fullName,
                           ROUTERServiceContext *context) {
    self->_context = context;
    self->fullName = DDS_String_dup(fullName);
    if (self->fullName == nullptr) {
        return 0;
    }
    self->createInstanceFunction = createFunction;
    self->_pluginInstance = instance;
    return 1;
}

} // namespace

extern "C" {

struct ROUTERPlugin *ROUTERPlugin_new(struct ROUTERCfgFilePlugin *pluginCfg, const char *fullName,
                                      const char *dllSearchPath,
                                      struct ROUTERServiceContext *context) {
    // The search path is mandatory here although ROUTERPlugin_getDllPath accepts null;
    // initializeManager substitutes "." so that records made by the manager meet this condition.
    ROUTERLog_precondition(SUBMODULE,
                           pluginCfg == nullptr || fullName == nullptr ||
                               dllSearchPath == nullptr || context == nullptr,
                           return nullptr);
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERPlugin", initializePlugin,
                                 pluginCfg, fullName, dllSearchPath, context);
}

struct ROUTERPlugin *ROUTERPlugin_newStatic(ROUTERPlugin_CreateFnc createFunction,
                                            struct ROUTERPluginInstance *instance,
                                            const char *fullName,
                                            struct ROUTERServiceContext *context) {
    // One of the two is enough: a ready instance is returned as it is, while a create function is
    // called on the first request. A given instance passes to the record, whose finalizer calls
    // its delete function.
    ROUTERLog_precondition(SUBMODULE, createFunction == nullptr && instance == nullptr,
                           return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, fullName, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, context, return nullptr);
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERPlugin", initializeStaticPlugin,
                                 createFunction, instance, fullName, context);
}

void ROUTERPlugin_delete(struct ROUTERPlugin *self) {
    qel::osapi::deleteObjectIfAny(self, finalizePlugin);
}

int ROUTERPlugin_isJava(const struct ROUTERPlugin *self) {
    return self != nullptr && self->_pluginCfg != nullptr &&
           ROUTERCfgFilePlugin_isJava(self->_pluginCfg);
}

int ROUTERPlugin_isAdapterExt(const struct ROUTERPluginInstance *instance) {
    return instance != nullptr && instance->_init == ROUTER_PLUGIN_CLASS_ADAPTER_EXT;
}

// The age of the adapter interface is told by combining two sources: the configuration says the
// plug-in is an adapter, and the table's mark says it is not the extended kind. A record without
// configuration gives 0, so static plug-ins are not wrapped.
int ROUTERPlugin_isLegacyAdapter(const struct ROUTERPlugin *self,
                                 const struct ROUTERPluginInstance *instance) {
    return self != nullptr && self->_pluginCfg != nullptr &&
           ROUTERCfgFilePlugin_isAdapter(self->_pluginCfg) && !ROUTERPlugin_isAdapterExt(instance);
}

int ROUTERPlugin_load(struct ROUTERPlugin *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Covers static plug-ins, which have no library, and records whose symbol was found by an
    // earlier call.
    if (self->createInstanceFunction != nullptr) {
        return 1;
    }
    if (self->_pluginCfg == nullptr || self->dllPath == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load plugin shared library:");
        return 0;
    }
    // The handle is kept when the symbol lookup below fails, so a retry does not open the library
    // again, and finalizePlugin closes it once.
    if (self->_libHandle == nullptr) {
        // Immediate binding makes an unresolved function symbol fail here, where it can be logged,
        // instead of in the middle of a later call into the plug-in.
        self->_libHandle = QELOsapiLibrary_open(self->dllPath, QEL_OSAPI_LIBRARY_RTLD_NOW);
        if (self->_libHandle == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load plugin shared library:");
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, self->dllPath);
            return 0;
        }
    }
    const char *symbol =
        ROUTERPlugin_isJava(self) ? JNI_CREATE_FUNCTION : self->_pluginCfg->createFunction;
    self->createInstanceFunction = reinterpret_cast<ROUTERPlugin_CreateFnc>(
        QELOsapiLibrary_getSymbolAddress(self->_libHandle, symbol));
    if (self->createInstanceFunction == nullptr) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                       "load plugin's create function from library");
        return 0;
    }
    return 1;
}

// Checks that a table just created carries one of the four known class marks. A missing mark is a
// refusal, because nothing else shows that the plug-in initialized the head from which its version
// and delete function are read.
int ROUTERPlugin_checkInstance(struct ROUTERPlugin *self, struct ROUTERPluginInstance *instance) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || instance == nullptr, return 0);
    if (instance->_init != ROUTER_PLUGIN_CLASS_ADAPTER &&
        instance->_init != ROUTER_PLUGIN_CLASS_ADAPTER_EXT &&
        instance->_init != ROUTER_PLUGIN_CLASS_PROCESSOR &&
        instance->_init != ROUTER_PLUGIN_CLASS_TRANSFORMATION) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss,
                            "invalid initialization of plugin=", self->fullName);
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "plugin shall be initialized with "
                            "QEL_RoutingService[Adapter|Transformation|Processor]_initialize");
        return 0;
    }
    // A differing service version produces two warnings but not a refusal: the function still
    // returns 1 and the plug-in is used.
    if (QEL_RoutingServiceVersion_compare(&ROUTER_VERSION, &instance->_rs_version) != 0) {
        ROUTERLog_warn(SUBMODULE, ROUTER_LOG_PLUGIN_SERVICE_VERSION_MISTMATCH_ss, self->fullName,
                       ROUTERProductInfo_get()->productName);
        ROUTERLog_warn(
            SUBMODULE, ROUTER_LOG_PLUGIN_VERSION_COMPARE_dddddd,
            static_cast<int>(ROUTER_VERSION.major), static_cast<int>(ROUTER_VERSION.minor),
            static_cast<int>(ROUTER_VERSION.release), static_cast<int>(instance->_rs_version.major),
            static_cast<int>(instance->_rs_version.minor),
            static_cast<int>(instance->_rs_version.release));
    }
    return 1;
}

// Returns the cached table, or creates, checks and caches one. The record keeps ownership, so
// callers must not delete the result. Null means that creation failed, and nothing is cached in
// that case.
struct ROUTERPluginInstance *ROUTERPlugin_getInstance(struct ROUTERPlugin *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    QEL_RoutingServiceEnvironment env;
    ROUTERServiceContext_initializeEnvironment(self->_context, &env);
    ROUTERPluginInstance *created = nullptr;
    ROUTERPluginInstance *wrapper = nullptr;
    QEL_RoutingServiceProperties properties;
    QEL_RoutingServiceProperties_initialize(&properties);
    if (ROUTERPlugin_isJava(self)) {
        ROUTERJNIGlobal global = ROUTERServiceContext_getJniGlobal(self->_context);
        if (global == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "Java JNI support");
            return self->_pluginInstance;
        }
        // The bridge's create function gets the JVM access and the class name through the
        // environment, because its signature has room only for properties and an environment.
        env._jniGlobal = global;
        env._reserved = self->_pluginCfg->javaClassName;
    }
    // A static record built around an existing instance returns here, before loading, so it needs
    // no create function.
    if (self->_pluginInstance != nullptr) {
        return self->_pluginInstance;
    }
    // Loading comes before the properties are made, so a missing library or symbol costs no
    // property copy.
    if (!ROUTERPlugin_load(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "load shared library");
        return nullptr;
    }
    if (self->_pluginCfg != nullptr) {
        const int made = makeCreateProperties(self, &properties);
        if (!made) {
            QEL_RoutingServiceProperties_finalize(&properties);
            return nullptr;
        }
    }
    // A plug-in without configuration gets null instead of an empty list, so a static create
    // function must accept null properties.
    created =
        self->createInstanceFunction(self->_pluginCfg != nullptr ? &properties : nullptr, &env);
    // The list ends here whether or not the call succeeded. A plug-in that needs a value later has
    // to copy it during creation.
    QEL_RoutingServiceProperties_finalize(&properties);
    // Tested before the pointer, since a create function may report an error and still return a
    // table; that table is not used, and the exit path below deletes it.
    if (QEL_RoutingServiceEnvironment_error_occurred(&env)) {
        ROUTERPlugin_logEnvironmentError(self->_context, self->fullName, &env);
        goto done;
    }
    if (created == nullptr) {
        QEL_RoutingServiceEnvironment_set_error(&env, "Function returned NULL");
        goto done;
    }
    if (!ROUTERPlugin_checkInstance(self, created)) {
        QEL_RoutingServiceEnvironment_set_error_w_params(&env, 1, 1, 0, "Version check failed");
        goto done;
    }
    if (ROUTERPlugin_isLegacyAdapter(self, created)) {
        auto *legacy = reinterpret_cast<QEL_RoutingServiceAdapterPlugin *>(created);
        // Checked before wrapping: the bridge takes the table only when it can wrap it, so a
        // refused table is deleted below, once.
        if (!ROUTERLegacyAdapter_hasRequiredOperations(legacy)) {
            goto done;
        }
        wrapper = reinterpret_cast<ROUTERPluginInstance *>(ROUTERLegacyAdapter_new(legacy, &env));
        if (wrapper == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "adapter plugin bridge");
            goto done;
        }
        // The wrapper takes the place of the legacy table from here on: it is what gets cached and
        // what callers see, and finalizePlugin runs its delete function instead of the legacy one.
        created = wrapper;
    }
    ROUTERLog_debug(SUBMODULE, ROUTER_LOG_SERVICE_LOAD_PLUGIN_sddds,
                    ROUTERUtils_removeScopeChars(self->fullName),
                    static_cast<int>(created->plugin_version.major),
                    static_cast<int>(created->plugin_version.minor),
                    static_cast<int>(created->plugin_version.release),
                    ROUTERPlugin_isJava(self) ? self->_pluginCfg->javaClassName
                                              : (self->dllPath != nullptr ? self->dllPath : ""));
    // Stored only after all checks have passed, so a cached instance made here is a checked and,
    // where needed, wrapped one.
    self->_pluginInstance = created;
    return created;
done:
    // A refused or failed table is never kept; the next request tries again.
    if (created != nullptr && created->deleteFunction != nullptr) {
        // The library handle and the create function remain in the record, so the next request
        // goes straight to a new create call without loading again.
        created->deleteFunction(created, &env);
    }
    return nullptr;
}

/* ---- Manager ----------------------------------------------------------------------------------
 */

} // extern "C"

namespace {

void finalizeManager(ROUTERPluginManager *self) {
    if (self->_pluginList != nullptr) {
        // The records go before the map that holds them, and while the manager's memory is still
        // valid, because a failing deletion increments the manager's error count.
        ROUTERPluginManager_deletePlugins(self);
        qel::osapi::freeObject(listOf(self));
        self->_pluginList = nullptr;
    }
    DDS_String_free(self->_dllSearchPath);
}

int initializeManager(ROUTERPluginManager *self, ROUTERCfgFileParser *parser,
                      ROUTERServiceContext *context, const char *dllSearchPath) {
    self->_context = context;
    self->_parser = parser;
    // Both allocations are made before either is tested; finalizeManager copes with a missing
    // list, so the same cleanup serves both failures.
    self->_pluginList = qel::osapi::allocateObject<PluginList>(ROUTERLog_path(SUBMODULE));
    self->_dllSearchPath = DDS_String_dup(dllSearchPath != nullptr ? dllSearchPath : ".");
    if (self->_pluginList == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "skip list");
        finalizeManager(self);
        return 0;
    }
    self->_pluginListInit = 1;
    if (self->_dllSearchPath == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy path to dll string");
        finalizeManager(self);
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

struct ROUTERPluginManager *ROUTERPluginManager_new(struct ROUTERCfgFileParser *parser,
                                                    struct ROUTERServiceContext *context,
                                                    const char *dllSearchPath) {
    ROUTERLog_precondition(SUBMODULE, parser == nullptr || context == nullptr, return nullptr);
    return qel::osapi::newObject(
        ROUTERLog_path(SUBMODULE), "plugin library",
        qel::osapi::OutOfMemory::named(QEL_LOG_INIT_FAILURE_s, "plugin library"), initializeManager,
        parser, context, dllSearchPath);
}

void ROUTERPluginManager_delete(struct ROUTERPluginManager *self) {
    qel::osapi::deleteObjectIfAny(self, finalizeManager);
}

// Gives the same byte-wise order as the map, as a negative, zero or positive result. Neither
// record nor name may be null.
int ROUTERPluginManager_comparePluginByName(const struct ROUTERPlugin *left,
                                            const struct ROUTERPlugin *right) {
    return std::strcmp(left->fullName, right->fullName);
}

// On 1 the manager owns the plug-in and will delete it; on 0 the caller still does. The name is
// copied into the map's key, so the key does not depend on the record's own string.
int ROUTERPluginManager_addPlugin(struct ROUTERPluginManager *self, struct ROUTERPlugin *plugin) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || plugin == nullptr, return 0);
    PluginList *list = listOf(self);
    if (list->find(plugin->fullName) != list->end()) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "plugin already exists");
        return 0;
    }
    // Inserting can throw when memory runs out, and an exception must not leave a function with C
    // linkage that C callers may use.
    try {
        list->emplace(plugin->fullName, plugin);
    } catch (...) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "assert skip list node");
        return 0;
    }
    plugin->_managerOwner = self;
    return 1;
}

struct ROUTERPlugin *ROUTERPluginManager_lookupPluginByName(struct ROUTERPluginManager *self,
                                                            const char *fullName) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || fullName == nullptr, return nullptr);
    PluginList *list = listOf(self);
    auto found = list->find(fullName);
    return found != list->end() ? found->second : nullptr;
}

// Reports only what already exists: null stands both for an unknown name and for a plug-in that
// has not been instantiated yet. It does not load or create anything, unlike
// ROUTERPlugin_getInstance.
struct ROUTERPluginInstance *
ROUTERPluginManager_lookupPluginInstance(struct ROUTERPluginManager *self, const char *fullName) {
    ROUTERPlugin *plugin = ROUTERPluginManager_lookupPluginByName(self, fullName);
    return plugin != nullptr ? plugin->_pluginInstance : nullptr;
}

void ROUTERPluginManager_deletePlugins(struct ROUTERPluginManager *self) {
    if (self == nullptr || self->_pluginList == nullptr) {
        return;
    }
    PluginList *list = listOf(self);
    while (!list->empty()) {
        ROUTERPlugin *plugin = list->begin()->second;
        // Removed from the map before it is deleted, so a lookup made while the plug-in's delete
        // function runs cannot find a record that is going away.
        list->erase(list->begin());
        ROUTERPlugin_delete(plugin);
    }
}

// A null manager gives -1, which cannot be mistaken for a count of zero errors.
DDS_Long ROUTERPluginManager_getDeleteErrorCount(struct ROUTERPluginManager *self) {
    return self != nullptr ? self->_deleteErrorCount : -1;
}

int ROUTERPluginManager_getPluginCount(struct ROUTERPluginManager *self) {
    return self != nullptr && self->_pluginList != nullptr ? static_cast<int>(listOf(self)->size())
                                                           : 0;
}

// Registers the plug-ins of one library element. A 0 stops at the first record that cannot be made
// or added, and those registered before it stay with the manager until it deletes them.
static int ROUTERPluginManager_createPluginsI(struct ROUTERPluginManager *self,
                                              struct ROUTERCfgFilePluginLibrary *library,
                                              const char *tag) {
    if (std::strcmp(tag, "plugin_library") != 0) {
        ROUTERLog_warn(SUBMODULE, QELXMLUTILS_LOG_PARSER_DEPRECATED_TAG_ss, tag, "plugin_library");
    }
    for (ROUTERCfgFilePlugin *cfg = ROUTERCfgFilePluginLibrary_getFirstPlugin(library);
         cfg != nullptr; cfg = ROUTERCfgFilePluginLibrary_getNextPlugin(library, cfg)) {
        // The element's fully qualified name without the leading "::".
        const char *qualified = QELXMLUTILSObject_getFullyQualifiedName(cfg->xmlObject);
        // For example "::MyLib::MyPlugin" becomes "MyLib::MyPlugin", the form that lookups by name
        // must use. The pointer goes into the element's own string, which ROUTERPlugin_new
        // duplicates.
        const char *fullName = qualified != nullptr && std::strncmp(qualified, "::", 2) == 0
                                   ? qualified + 2
                                   : qualified;
        ROUTERPlugin *plugin =
            fullName != nullptr
                ? ROUTERPlugin_new(cfg, fullName, self->_dllSearchPath, self->_context)
                : nullptr;
        if (plugin == nullptr) {
            ROUTERLog_warn(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "plugin object");
            return 0;
        }
        PluginList *list = listOf(self);
        // A repeated name is not an error: the first registration stays, the new record is deleted
        // and the loop goes on. Testing here keeps a duplicate apart from a failed insertion,
        // since ROUTERPluginManager_addPlugin returns 0 for both.
        if (list->find(plugin->fullName) != list->end()) {
            ROUTERPlugin_delete(plugin);
            ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "plugin already exists");
            continue;
        }
        if (!ROUTERPluginManager_addPlugin(self, plugin)) {
            ROUTERPlugin_delete(plugin);
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "assert skip list node");
            return 0;
        }
    }
    return 1;
}

int ROUTERPluginManager_createPlugins(struct ROUTERPluginManager *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    QELXMLUTILSObject *root = self->_parser->_xmlRoot;
    // Without a document there is nothing to register, and this counts as success.
    if (root == nullptr) {
        return 1;
    }
    // The tags are walked in this order, not in document order, so when two libraries yield the
    // same full name, one under "adapter_library" wins over one under "plugin_library" wherever
    // they stand. The first two tags still work but log a deprecation warning for each library.
    static const char *const tags[] = {"adapter_library", "transformation_library",
                                       "plugin_library"};
    for (const char *tag : tags) {
        for (QELXMLUTILSObject *element = QELXMLUTILSObject_getFirstChildWithTag(root, tag);
             element != nullptr; element = QELXMLUTILSObject_getNextSiblingWithTag(element, tag)) {
            // The parser builds the objects of every library when it loads the document.
            ROUTERCfgFilePluginLibrary *library = ROUTERCfgFilePluginLibrary_narrow(element);
            if (library == nullptr || !ROUTERPluginManager_createPluginsI(self, library, tag)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss,
                                    "create plug-ins in library=", tag);
                return 0;
            }
        }
    }
    return 1;
}

} // extern "C"
