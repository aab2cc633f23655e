/*
 * Wraps an older adapter plug-in in the function table the engine uses now, so that calls made on
 * the table reach the old plug-in. Initialization stores the wrapper itself as the table's plug-in
 * data, and the connection functions get it back as their first argument to find the wrapped
 * plug-in. Each connection is wrapped too: one heap object holds the old handle together with the
 * discovery listeners the old plug-in was given. Connections must be deleted before the adapter,
 * because deleting one calls through the wrapped plug-in. Plug-in failures are read from the
 * environment, which is cleared before the calls whose outcome is tested.
 */
#include "router/legacy/LegacyAdapter.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "osapi/Heap.h"
#include "router/log/RouterLog.h"

#define SUBMODULE ROUTER_SUBMODULE_MASK_LEGACY_ADAPTER

extern "C" {

// Returns 1 only if the three functions this adapter calls without a further check are set. Only
// the first gap is logged: with both connection functions null, the message names the create
// function.
int ROUTERLegacyAdapter_hasRequiredOperations(
    const QEL_RoutingServiceAdapterPlugin *legacyAdapter) {
    ROUTERLog_preconditionNull(SUBMODULE, legacyAdapter, return 0);
    const char *missing = nullptr;
    if (legacyAdapter->adapter_plugin_delete == nullptr) {
        missing = "delete adapter plugin function not defined";
    } else if (legacyAdapter->adapter_plugin_create_connection == nullptr) {
        missing = "create connection function not defined";
    } else if (legacyAdapter->adapter_plugin_delete_connection == nullptr) {
        missing = "delete connection function not defined";
    }
    if (missing != nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, missing);
        return 0;
    }
    return 1;
}

// The caller gets the address of the embedded `_parent`, which delete and release later cast back
// to the whole object.
QEL_RoutingServiceAdapterPluginExt *
ROUTERLegacyAdapter_new(QEL_RoutingServiceAdapterPlugin *legacyAdapter,
                        struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLegacyAdapter *self =
        qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERLegacyAdapter",
                              ROUTERLegacyAdapter_initialize, legacyAdapter, env);
    return self != nullptr ? &self->_parent : nullptr;
}

// Once the arguments pass the null checks, the wrapped plug-in belongs to this object, even on
// failure: if a connection function is missing, finalize deletes the plug-in before 0 is returned,
// so the caller must not delete it again.
int ROUTERLegacyAdapter_initialize(struct ROUTERLegacyAdapter *self,
                                   QEL_RoutingServiceAdapterPlugin *legacyAdapter,
                                   struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, legacyAdapter, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, env, return 0);
    *self = ROUTERLegacyAdapter{};
    QEL_RoutingServiceAdapter_initialize(&self->_parent);
    // Stored before the check below because finalize finds the plug-in to delete through this
    // field.
    self->legacyAdapter = legacyAdapter;
    if (!ROUTERLegacyAdapter_hasRequiredOperations(legacyAdapter)) {
        ROUTERLegacyAdapter_finalize(self, env);
        return 0;
    }
    self->_parent._rs_version = legacyAdapter->_rs_version;
    self->_parent.plugin_version = legacyAdapter->plugin_version;
    self->_parent.plugin_delete = ROUTERLegacyAdapter_delete;
    self->_parent.create_connection = ROUTERLegacyAdapter_createConnection;
    self->_parent.delete_connection = ROUTERLegacyAdapter_deleteConnection;
    // Comes back as `adapterPluginData` in the connection functions, which cast it to
    // ROUTERLegacyAdapter without checking its type.
    self->_parent.adapter_plugin_data = self;
    return 1;
}

void ROUTERLegacyAdapter_finalize(struct ROUTERLegacyAdapter *self,
                                  struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, env, return );
    // Covers a plug-in rejected for having no delete function, and a second finalize after a
    // successful one, which finds the pointer null.
    if (self->legacyAdapter == nullptr || self->legacyAdapter->adapter_plugin_delete == nullptr) {
        return;
    }
    // An error left from an earlier call would otherwise be taken for a failure of the delete
    // below.
    QEL_RoutingServiceEnvironment_clear_error(env);
    self->legacyAdapter->adapter_plugin_delete(self->legacyAdapter, env);
    if (QEL_RoutingServiceEnvironment_error_occurred(env)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "delete adapter plugin");
        return;
    }
    self->legacyAdapter = nullptr;
}

void ROUTERLegacyAdapter_delete(QEL_RoutingServiceAdapterPluginExt *adapter,
                                struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, adapter, return );
    // This cast from the table to its wrapper holds only while `_parent` is the first member of
    // ROUTERLegacyAdapter.
    auto *self = reinterpret_cast<ROUTERLegacyAdapter *>(adapter);
    ROUTERLegacyAdapter_finalize(self, env);
    qel::osapi::freeObject(self);
}

// Frees the wrapper's memory alone: unlike delete, it does not call the wrapped plug-in's delete
// function, so that plug-in stays as it is.
void ROUTERLegacyAdapter_release(QEL_RoutingServiceAdapterPluginExt *adapter) {
    QELOsapiHeap_free(reinterpret_cast<ROUTERLegacyAdapter *>(adapter));
}

// Builds the wrapper first, then the old connection, and joins the two only once the plug-in has
// succeeded. Returns null on failure, with the wrapper freed.
QEL_RoutingServiceConnectionExt *ROUTERLegacyAdapter_createConnection(
    void *adapterPluginData, const char *routingServiceName, const char *routingServiceGroupName,
    const QEL_RoutingServiceStreamReaderListenerExt *outputStreamDiscoveryListener,
    const QEL_RoutingServiceStreamReaderListenerExt *inputStreamDiscoveryListener,
    const struct QEL_RoutingServiceTypeInfo **registeredTypes, int registeredTypeCount,
    const struct QEL_RoutingServiceProperties *properties,
    struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, adapterPluginData, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, env, return nullptr);
    auto *self = static_cast<ROUTERLegacyAdapter *>(adapterPluginData);
    QEL_RoutingServiceAdapterPlugin *legacy = self->legacyAdapter;
    ROUTERLegacyConnection *connection = nullptr;
    QEL_RoutingServiceConnection handle = nullptr;
    // Allocated before the plug-in is called because the plug-in receives pointers to listeners
    // inside this object. The object must therefore stay at this address until the old connection
    // is deleted.
    if ((connection = qel::osapi::allocateObject<ROUTERLegacyConnection>(
             ROUTERLog_path(SUBMODULE))) == nullptr) {
        QEL_RoutingServiceEnvironment_set_error(env, "allocate space for ROUTERLegacyConnection");
        return nullptr;
    }
    if (inputStreamDiscoveryListener != nullptr) {
        ROUTERLegacyStreamReader_setListener(&connection->inputDiscoveryReader,
                                             inputStreamDiscoveryListener);
    }
    if (outputStreamDiscoveryListener != nullptr) {
        ROUTERLegacyStreamReader_setListener(&connection->outputDiscoveryReader,
                                             outputStreamDiscoveryListener);
    }
    /* Both listeners are passed; one the engine did not give stays zero. */
    QEL_RoutingServiceEnvironment_clear_error(env);
    // The output listener goes before the input one, the same order as in this function's own
    // parameters.
    handle = legacy->adapter_plugin_create_connection(
        legacy, routingServiceName, routingServiceGroupName,
        &connection->outputDiscoveryReader.listener.legacyListener,
        &connection->inputDiscoveryReader.listener.legacyListener, registeredTypes,
        registeredTypeCount, properties, env);
    // Either sign counts as failure: a handle returned along with an error is not used but deleted
    // below.
    if (handle == nullptr || QEL_RoutingServiceEnvironment_error_occurred(env)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "legacy connection");
        /* The older plug-in never keeps an object the engine does not know. */
        if (handle != nullptr) {
            legacy->adapter_plugin_delete_connection(legacy, handle, env);
        }
        QELOsapiHeap_free(connection);
        return nullptr;
    }
    // Set only after the create call has returned, so a listener invoked during that call cannot
    // rely on these two fields.
    connection->legacyConnection = handle;
    connection->adapter = self;
    ROUTERLegacyConnection_fillTable(connection);
    return &connection->_parent;
}

// Deletes the old connection first and its wrapper last, since the listeners the plug-in was given
// live in the wrapper.
void ROUTERLegacyAdapter_deleteConnection(void *adapterPluginData,
                                          QEL_RoutingServiceConnectionExt *connection,
                                          struct QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, adapterPluginData, return );
    ROUTERLog_preconditionNull(SUBMODULE, connection, return );
    ROUTERLog_preconditionNull(SUBMODULE, env, return );
    auto *self = static_cast<ROUTERLegacyAdapter *>(adapterPluginData);
    auto *connectionAdapter = static_cast<ROUTERLegacyConnection *>(connection->connection_data);
    // The macro takes the failing condition: a connection created by another adapter is left
    // untouched, neither deleted nor freed.
    ROUTERLog_precondition(SUBMODULE, connectionAdapter->adapter != self, return );
    QEL_RoutingServiceEnvironment_clear_error(env);
    self->legacyAdapter->adapter_plugin_delete_connection(self->legacyAdapter,
                                                          connectionAdapter->legacyConnection, env);
    // An error is logged and stays in `env` for the caller, but the wrapper is freed all the same,
    // so the connection must not be used or deleted again.
    if (QEL_RoutingServiceEnvironment_error_occurred(env)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "delete connection");
    }
    QELOsapiHeap_free(connectionAdapter);
}

} // extern "C"
