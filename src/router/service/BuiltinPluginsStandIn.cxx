// STAND-IN until the built-in adapters, the routing processor and the legacy bridge exist.
#include "router/service/BuiltinPluginsStandIn.h"

#include "osapi/Heap.h"
#include "router/config/ProductInfo.h"
#include "router/service/PluginManager.h"

namespace {

struct LegacyBridge {
    ROUTERPluginInstance _parent; /* first: the bridge is the table */
    ROUTERPluginInstance *legacyAdapter;
};

void deleteTable(ROUTERPluginInstance *self, QEL_RoutingServiceEnvironment *) {
    QELOsapiHeap_free(self);
}

ROUTERPluginInstance *newTable(DDS_Long classValue) {
    ROUTERPluginInstance *table = nullptr;
    if (QELOsapiHeap_allocateStructT(&table, ROUTERPluginInstance) == nullptr) {
        return nullptr;
    }
    table->_init = classValue;
    table->_rs_version = ROUTER_VERSION;
    table->plugin_version = ROUTER_VERSION;
    table->deleteFunction = deleteTable;
    return table;
}

void deleteBridge(ROUTERPluginInstance *self, QEL_RoutingServiceEnvironment *env) {
    ROUTERLegacyAdapter_delete(self, env);
}

} // namespace

extern "C" {

struct ROUTERPluginInstance *ROUTERDdsAdapter_new(const struct ROUTERDdsAdapterProperty *,
                                                  struct ROUTERServiceParticipantFactory *,
                                                  struct ROUTERServiceContext *,
                                                  struct ROUTERConcurrency *) {
    return newTable(ROUTER_PLUGIN_CLASS_ADAPTER_EXT);
}

struct ROUTERPluginInstance *ROUTERCacheAdapter_create(const struct QEL_RoutingServiceProperties *,
                                                       struct QEL_RoutingServiceEnvironment *env) {
    ROUTERPluginInstance *table = newTable(ROUTER_PLUGIN_CLASS_ADAPTER_EXT);
    if (table == nullptr) {
        QEL_RoutingServiceEnvironment_set_error(env, "error creating Cache adapter");
    }
    return table;
}

struct ROUTERPluginInstance *
ROUTERRoutingProcessorPlugin_new(const struct QEL_RoutingServiceProperties *,
                                 struct QEL_RoutingServiceEnvironment *env) {
    ROUTERPluginInstance *table = newTable(ROUTER_PLUGIN_CLASS_PROCESSOR);
    if (table == nullptr) {
        QEL_RoutingServiceEnvironment_set_error(env, "Memory allocation error");
    }
    return table;
}

struct ROUTERPluginInstance *ROUTERLegacyAdapter_new(struct ROUTERPluginInstance *legacyAdapter,
                                                     struct QEL_RoutingServiceEnvironment *env) {
    if (legacyAdapter == nullptr) {
        return nullptr;
    }
    if (legacyAdapter->deleteFunction == nullptr) {
        QEL_RoutingServiceEnvironment_set_error(env, "delete adapter plugin function not defined");
        return nullptr;
    }
    LegacyBridge *bridge = nullptr;
    if (QELOsapiHeap_allocateStructT(&bridge, LegacyBridge) == nullptr) {
        return nullptr;
    }
    bridge->_parent._init = ROUTER_PLUGIN_CLASS_ADAPTER_EXT;
    bridge->_parent._rs_version = legacyAdapter->_rs_version;
    bridge->_parent.plugin_version = legacyAdapter->plugin_version;
    bridge->_parent.deleteFunction = deleteBridge;
    bridge->legacyAdapter = legacyAdapter;
    return &bridge->_parent;
}

void ROUTERLegacyAdapter_delete(struct ROUTERPluginInstance *bridge,
                                struct QEL_RoutingServiceEnvironment *env) {
    if (bridge == nullptr) {
        return;
    }
    LegacyBridge *self = reinterpret_cast<LegacyBridge *>(bridge);
    self->legacyAdapter->deleteFunction(self->legacyAdapter, env);
    QELOsapiHeap_free(self);
}

void ROUTERLegacyAdapter_release(struct ROUTERPluginInstance *bridge) {
    QELOsapiHeap_free(reinterpret_cast<LegacyBridge *>(bridge));
}

} // extern "C"
