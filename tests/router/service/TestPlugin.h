/* The test plug-in module's tables and its record of what the engine did with them. */
#ifndef tests_router_service_TestPlugin_h
#define tests_router_service_TestPlugin_h

#include "qel/routing/AdapterPlugin.h"

#ifdef __cplusplus
extern "C" {
#endif

struct TestPluginTable {
    DDS_Long _init;
    struct QEL_RoutingServiceVersion _rs_version;
    struct QEL_RoutingServiceVersion plugin_version;
    void (*deleteFunction)(struct TestPluginTable *self, struct QEL_RoutingServiceEnvironment *env);
    /* As an adapter: connections that announce nothing and serve as their own sessions. */
    QEL_RoutingServiceAdapterPluginExt_CreateConnectionFcn create_connection;
    QEL_RoutingServiceAdapterPluginExt_DeleteConnectionFcn delete_connection;
    void *adapter_plugin_data;
};

struct TestPluginState {
    int createCount;
    int deleteCount;
    int hadProperties;
    char properties[4096]; /* "name=value;" of the last creation */
};

typedef struct TestPluginState *(*TestPlugin_StateFnc)(void);
typedef struct TestPluginTable *(*TestPlugin_NewTableFnc)(int classValue);

#ifdef __cplusplus
}
#endif

#endif
