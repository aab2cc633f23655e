// STAND-IN until the legacy bridge exists.
#include "router/service/BuiltinPluginsStandIn.h"

#include "osapi/Heap.h"
#include "qel/routing/AdapterPlugin.h"
#include "router/config/ProductInfo.h"
#include "router/service/PluginManager.h"

namespace {

// Joins the extended table with the older adapter behind it. Callers receive a pointer to _parent,
// and the cast back to LegacyBridge works only because _parent sits at offset zero.
struct LegacyBridge {
    QEL_RoutingServiceAdapterPluginExt _parent; /* first: the bridge is the table */
    // Owned from the moment ROUTERLegacyAdapter_new succeeds: ROUTERLegacyAdapter_delete deletes
    // it with the bridge, while ROUTERLegacyAdapter_release leaves it untouched.
    ROUTERPluginInstance *legacyAdapter;
};

// Connections that open nothing, announce nothing and serve as their own sessions.
QEL_RoutingServiceConnectionExt *
createConnection(void *, const char *, const char *, const QEL_RoutingServiceStreamReaderListenerExt *,
                 const QEL_RoutingServiceStreamReaderListenerExt *,
                 const QEL_RoutingServiceTypeInfo **, int, const QEL_RoutingServiceProperties *,
                 QEL_RoutingServiceEnvironment *env) {
    QEL_RoutingServiceConnectionExt *connection = nullptr;
    // The message matters as well as the null result: a connection being enabled logs this text
    // instead of its generic "Function returned NULL".
    if (QELOsapiHeap_allocateStructT(&connection, QEL_RoutingServiceConnectionExt) == nullptr) {
        QEL_RoutingServiceEnvironment_set_error(env, "connection creation error");
    }
    return connection;
}

void deleteConnection(void *, QEL_RoutingServiceConnectionExt *connection,
                      QEL_RoutingServiceEnvironment *) {
    QELOsapiHeap_free(connection);
}

// Installed as plugin_delete, so deleting through the table and calling ROUTERLegacyAdapter_delete
// directly take the same path.
void deleteBridge(QEL_RoutingServiceAdapterPluginExt *self, QEL_RoutingServiceEnvironment *env) {
    ROUTERLegacyAdapter_delete(reinterpret_cast<ROUTERPluginInstance *>(self), env);
}

} // namespace

extern "C" {

struct ROUTERPluginInstance *ROUTERLegacyAdapter_new(struct ROUTERPluginInstance *legacyAdapter,
                                                     struct QEL_RoutingServiceEnvironment *env) {
    if (legacyAdapter == nullptr) {
        return nullptr;
    }
    // Tested before anything is allocated, because ROUTERLegacyAdapter_delete later calls this
    // function without checking it.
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
    // ROUTERConnection_initialize refuses an adapter that lacks plugin_delete, create_connection
    // or delete_connection, so these three entries are the least the bridge must fill.
    bridge->_parent.plugin_delete = deleteBridge;
    bridge->_parent.create_connection = createConnection;
    bridge->_parent.delete_connection = deleteConnection;
    bridge->legacyAdapter = legacyAdapter;
    return reinterpret_cast<ROUTERPluginInstance *>(&bridge->_parent);
}

void ROUTERLegacyAdapter_delete(struct ROUTERPluginInstance *bridge,
                                struct QEL_RoutingServiceEnvironment *env) {
    if (bridge == nullptr) {
        return;
    }
    LegacyBridge *self = reinterpret_cast<LegacyBridge *>(bridge);
    // The older table goes first, since the pointer to it is read from the bridge that the next
    // line frees.
    self->legacyAdapter->deleteFunction(self->legacyAdapter, env);
    QELOsapiHeap_free(self);
}

void ROUTERLegacyAdapter_release(struct ROUTERPluginInstance *bridge) {
    QELOsapiHeap_free(reinterpret_cast<LegacyBridge *>(bridge));
}

} // extern "C"
