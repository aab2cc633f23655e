/* The registry of the plug-ins of one loaded configuration, keyed by full name. A registered
 * plug-in loads its library and creates its table only when an entity first asks for it. */
#ifndef router_service_PluginManager_h
#define router_service_PluginManager_h

#include "qel/routing/PluginClass.h"

#ifdef __cplusplus
extern "C" {
#endif

struct QELOsapiLibrary;
struct ROUTERCfgFileParser;
struct ROUTERCfgFilePlugin;
struct ROUTERServiceContext;
struct ROUTERPluginManager;

/* Class values of plug-in tables. */
#define ROUTER_PLUGIN_CLASS_ADAPTER QEL_ROUTING_SERVICE_ADAPTER_PLUGIN_CLASS_ID
#define ROUTER_PLUGIN_CLASS_ADAPTER_EXT QEL_ROUTING_SERVICE_ADAPTER_PLUGIN_EXT_CLASS_ID
#define ROUTER_PLUGIN_CLASS_PROCESSOR QEL_ROUTING_SERVICE_PROCESSOR_PLUGIN_CLASS_ID
#define ROUTER_PLUGIN_CLASS_TRANSFORMATION QEL_ROUTING_SERVICE_TRANSFORMATION_PLUGIN_CLASS_ID

struct ROUTERPluginInstance;
typedef void (*ROUTERPluginInstance_DeleteFnc)(struct ROUTERPluginInstance *self,
                                               struct QEL_RoutingServiceEnvironment *env);

/* The common head of every plug-in table: the first four members of the adapter, processor and
 * transformation root tables (and of the older adapter table), whose first operation deletes
 * the table. */
struct ROUTERPluginInstance {
    DDS_Long _init;
    struct QEL_RoutingServiceVersion _rs_version;
    struct QEL_RoutingServiceVersion plugin_version;
    ROUTERPluginInstance_DeleteFnc deleteFunction;
};

typedef struct ROUTERPluginInstance *(*ROUTERPlugin_CreateFnc)(
    const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env);

struct ROUTERPlugin {
    struct ROUTERCfgFilePlugin *_pluginCfg;
    struct QELOsapiLibrary *_libHandle;
    char *fullName;
    char *dllPath;
    ROUTERPlugin_CreateFnc createInstanceFunction;
    struct ROUTERPluginInstance *_pluginInstance;
    struct ROUTERServiceContext *_context;
    struct ROUTERPluginManager *_managerOwner;
};

struct ROUTERPluginManager {
    struct ROUTERCfgFileParser *_parser;
    DDS_Long _deleteErrorCount;
    char *_dllSearchPath;
    void *_pluginList; /* ordered by full name */
    DDS_Long _pluginListInit;
    struct ROUTERServiceContext *_context;
};

struct ROUTERPluginManager *ROUTERPluginManager_new(struct ROUTERCfgFileParser *parser,
                                                    struct ROUTERServiceContext *context,
                                                    const char *dllSearchPath);
void ROUTERPluginManager_delete(struct ROUTERPluginManager *self);
int ROUTERPluginManager_createPlugins(struct ROUTERPluginManager *self);
int ROUTERPluginManager_addPlugin(struct ROUTERPluginManager *self, struct ROUTERPlugin *plugin);
struct ROUTERPlugin *ROUTERPluginManager_lookupPluginByName(struct ROUTERPluginManager *self,
                                                            const char *fullName);
struct ROUTERPluginInstance *
ROUTERPluginManager_lookupPluginInstance(struct ROUTERPluginManager *self, const char *fullName);
void ROUTERPluginManager_deletePlugins(struct ROUTERPluginManager *self);
DDS_Long ROUTERPluginManager_getDeleteErrorCount(struct ROUTERPluginManager *self);
int ROUTERPluginManager_getPluginCount(struct ROUTERPluginManager *self);
int ROUTERPluginManager_comparePluginByName(const struct ROUTERPlugin *left,
                                            const struct ROUTERPlugin *right);

struct ROUTERPlugin *ROUTERPlugin_new(struct ROUTERCfgFilePlugin *pluginCfg, const char *fullName,
                                      const char *dllSearchPath,
                                      struct ROUTERServiceContext *context);
struct ROUTERPlugin *ROUTERPlugin_newStatic(ROUTERPlugin_CreateFnc createFunction,
                                            struct ROUTERPluginInstance *instance,
                                            const char *fullName,
                                            struct ROUTERServiceContext *context);
void ROUTERPlugin_delete(struct ROUTERPlugin *self);
struct ROUTERPluginInstance *ROUTERPlugin_getInstance(struct ROUTERPlugin *self);
int ROUTERPlugin_load(struct ROUTERPlugin *self);
char *ROUTERPlugin_getDllPath(const char *dllSearchPath, const char *libraryName);
int ROUTERPlugin_checkInstance(struct ROUTERPlugin *self, struct ROUTERPluginInstance *instance);
int ROUTERPlugin_isJava(const struct ROUTERPlugin *self);
int ROUTERPlugin_isAdapterExt(const struct ROUTERPluginInstance *instance);
int ROUTERPlugin_isLegacyAdapter(const struct ROUTERPlugin *self,
                                 const struct ROUTERPluginInstance *instance);

/* Logs an error a plug-in call left in `env` with `format` (the plug-in's name, the native code
 * and the message), and shuts the service down on a fatal one. */
void ROUTERPlugin_logCallError(struct ROUTERServiceContext *context, const char *format,
                               const char *name, const struct QEL_RoutingServiceEnvironment *env)
    __attribute__((format(printf, 2, 0)));

/* Logs an error a plug-in reported through `env`, and shuts the service down on a fatal one. */
void ROUTERPlugin_logEnvironmentError(struct ROUTERServiceContext *context, const char *fullName,
                                      const struct QEL_RoutingServiceEnvironment *env);

#ifdef __cplusplus
}
#endif

#endif /* router_service_PluginManager_h */
