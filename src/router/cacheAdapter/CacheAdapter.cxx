/*
 * Provides in-process streams to the routing service: a plugin table, a registry of types,
 * connections, and ports that hold each stream's history. The plugin table's callbacks create and
 * delete connections, and a connection's own table leads to the stream callbacks, which attach
 * readers and writers to a port by name. The first attach creates the port and its history cache;
 * the last detach removes the port, so cached data does not outlast its users. When a cache
 * signals data, the listeners of the port's readers are called from a copy of the list. Types,
 * ports and notification lists are guarded by separate mutexes.
 */
#include "router/cacheAdapter/CacheAdapter.h"

#include "dds/ProductVersion.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/ddsAdapter/DdsLog.h"
#include "router/service/PluginManager.h"
#include "xtypes/TypeCodeFactory.h"

#include <cstdlib>
#include <cstring>
#include <new>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CACHE_ADAPTER

namespace {

// Reports the failure twice, in the log and in the caller's environment. The text goes in as a
// "%s" argument, so a percent sign in it is not taken as a format.
void setError(QEL_RoutingServiceEnvironment *env, const char *text) {
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, text);
    QEL_RoutingServiceEnvironment_set_error_w_params(env, DDS_BOOLEAN_FALSE, 1, 0, "%s", text);
}

// The table lies inside the adapter object, so it is gone once this returns. Stream writers keep
// pointers to registered types, so streams and connections must be deleted before the adapter.
void deleteAdapter(QEL_RoutingServiceAdapterPluginExt *table, QEL_RoutingServiceEnvironment *) {
    if (table == nullptr) {
        return;
    }
    auto *self = static_cast<ROUTERCacheAdapter *>(table->adapter_plugin_data);
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    // The map holds plain pointers to clones made by ROUTERCacheAdapter_registerType; destroying
    // the map alone would not release them.
    for (auto &entry : self->_typeList) {
        DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), entry.second, &ex);
    }
    qel::osapi::freeObject(self);
}

// Hands out the address of the connection's embedded table. The connection itself is found again
// through connection_data, which initializeConnection sets.
QEL_RoutingServiceConnectionExt *createConnection(void *adapterData, const char *, const char *,
                                                  const QEL_RoutingServiceStreamReaderListenerExt *,
                                                  const QEL_RoutingServiceStreamReaderListenerExt *,
                                                  const QEL_RoutingServiceTypeInfo **, int,
                                                  const QEL_RoutingServiceProperties *properties,
                                                  QEL_RoutingServiceEnvironment *env) {
    ROUTERLog_preconditionNull(SUBMODULE, adapterData, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, properties, return nullptr);
    ROUTERCacheConnection *connection =
        ROUTERCacheConnection_new(static_cast<ROUTERCacheAdapter *>(adapterData), properties, env);
    if (connection == nullptr) {
        setError(env, "error creating connection");
        return nullptr;
    }
    return &connection->_parent;
}

void deleteConnection(void *adapterData, QEL_RoutingServiceConnectionExt *connection,
                      QEL_RoutingServiceEnvironment *) {
    ROUTERLog_preconditionNull(SUBMODULE, adapterData, return );
    ROUTERLog_preconditionNull(SUBMODULE, connection, return );
    ROUTERCacheConnection_delete(static_cast<ROUTERCacheConnection *>(connection->connection_data));
}

} // namespace

extern "C" struct ROUTERPluginInstance *
ROUTERCacheAdapter_create(const struct QEL_RoutingServiceProperties *,
                          struct QEL_RoutingServiceEnvironment *env) {
    auto *self = qel::osapi::allocateObject<ROUTERCacheAdapter>(ROUTERLog_path(SUBMODULE));
    if (self == nullptr) {
        setError(env, "error creating Cache adapter");
        return nullptr;
    }
    // The general initialization runs before the entries below are filled in, so that it cannot
    // overwrite them.
    QEL_RoutingServiceAdapter_initialize(&self->_parent);
    struct DDS_ProductVersion_t version = VOXA_Config_Version_get_product_version();
    self->_parent.plugin_version.major = version.major;
    self->_parent.plugin_version.minor = version.minor;
    self->_parent.plugin_version.release = version.release;
    self->_parent.plugin_version.revision = version.revision;
    self->_parent.plugin_delete = deleteAdapter;
    self->_parent.create_connection = createConnection;
    self->_parent.delete_connection = deleteConnection;
    // This pointer comes back as adapterData in the connection callbacks, and deleteAdapter reads
    // it from the table.
    self->_parent.adapter_plugin_data = self;
    return reinterpret_cast<ROUTERPluginInstance *>(&self->_parent);
}

const DDS_TypeCode *ROUTERCacheAdapter_registerType(ROUTERCacheAdapter *self, const char *typeName,
                                                    const DDS_TypeCode *typeCode) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, typeName, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, typeCode, return nullptr);
    // One lock covers the search and the insertion, so two streams registering the same name at
    // once get the same pointer. The result belongs to the registry and is valid until the adapter
    // is deleted.
    std::lock_guard<std::mutex> lock(self->_mutex);
    auto found = self->_typeList.find(typeName);
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    if (found != self->_typeList.end()) {
        // A differing definition is reported but not refused. If a name was first registered with
        // two members and now arrives with three, the caller gets the two-member type.
        if (!DDS_TypeCode_equal(found->second, typeCode, &ex)) {
            ROUTERLog_warn(SUBMODULE, ROUTER_LOG_TYPECODE_INCONSISTENCY_s, typeName);
        }
        return found->second;
    }
    // The registry stores a clone, so the caller's type code need not outlive the call. Nothing is
    // inserted when cloning fails, so a later call can try again.
    DDS_TypeCode *copy =
        DDS_TypeCodeFactory_clone_tc(DDS_TypeCodeFactory_get_instance(), typeCode, &ex);
    if (copy == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "type info");
        return nullptr;
    }
    self->_typeList.emplace(typeName, copy);
    return copy;
}

/* ---- Connections and their ports ------------------------------------------------------------ */

int ROUTERCacheConnection_getCacheHistoryDepthFromProperties(
    const struct QEL_RoutingServiceProperties *properties) {
    ROUTERLog_preconditionNull(SUBMODULE, properties, return -1);
    int depth = -1;
    // The loop runs to the end without a break, so with values "5" and then "10" the result is 10.
    for (DDS_Long i = 0; i < properties->count; ++i) {
        const QEL_RoutingServiceNameValue &p = properties->properties[i];
        if (p.name != nullptr &&
            std::strcmp(p.name, ROUTER_CACHE_ADAPTER_HISTORY_DEPTH_PROPERTY_NAME) == 0 &&
            p.value != nullptr) {
            // Parsing stops at the first character that is not a digit: "12abc" gives 12, while
            // "abc" gives 0, which initializeConnection logs as an error.
            depth = std::atoi(static_cast<const char *>(p.value));
        }
    }
    return depth;
}

namespace {

int initializeConnection(ROUTERCacheConnection *self, ROUTERCacheAdapter *adapter,
                         const struct QEL_RoutingServiceProperties *properties) {
    self->adapter = adapter;
    self->_cacheHistoryDepth = ROUTERCacheConnection_getCacheHistoryDepthFromProperties(properties);
    // Valid depths are -1, which keeps all samples, and any positive number, which keeps that
    // many.
    if (self->_cacheHistoryDepth == 0 || self->_cacheHistoryDepth < -1) {
        /* Kept: every stream of the connection then fails to attach. */
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "cache history depth");
    }
    {
        // The adapter's mutex guards the connection counter too. Counting and naming in one step
        // gives each connection its own number: a count of 1 gives "cacheAdapterConnection1",
        // which prefixes the connection's stream names.
        std::lock_guard<std::mutex> lock(adapter->_mutex);
        self->_name = "cacheAdapterConnection" + std::to_string(++adapter->_connectionCount);
    }
    self->_parent.create_stream_reader = ROUTERCacheConnection_createStreamReader;
    self->_parent.delete_stream_reader = ROUTERCacheConnection_deleteStreamReader;
    self->_parent.create_stream_writer = ROUTERCacheConnection_createStreamWriter;
    self->_parent.delete_stream_writer = ROUTERCacheConnection_deleteStreamWriter;
    self->_parent.connection_data = self;
    return 1;
}

} // namespace

ROUTERCacheConnection *
ROUTERCacheConnection_new(ROUTERCacheAdapter *adapter,
                          const struct QEL_RoutingServiceProperties *properties,
                          struct QEL_RoutingServiceEnvironment *) {
    ROUTERLog_preconditionNull(SUBMODULE, adapter, return nullptr);
    // newObject allocates the connection and has initializeConnection fill it with the two
    // trailing arguments. createConnection turns a null result into an error in the environment.
    return qel::osapi::newObject(
        ROUTERLog_path(SUBMODULE), "ROUTERCacheConnection",
        qel::osapi::OutOfMemory::named(QEL_LOG_INIT_FAILURE_s, "ROUTERCacheConnection"),
        initializeConnection, adapter, properties);
}

namespace {

// Takes over a port its caller has already released from the map. If the cache cannot be deleted,
// the port object stays as well, because the cache's listener still carries its address.
void deletePort(ROUTERCacheStreamPortInfo *port) {
    if (DDS_HistoryCache_delete(port->cache) != DDS_RETCODE_OK) {
        /* Loans still out: the history must outlive them. */
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "cache reader");
        return;
    }
    qel::osapi::freeObject(port);
}

/* Every reader of the port learns that data may be there; the engine's listeners run outside
 * the list's lock, on a copy of the list. */
void notifyReaders(void *listenerData) {
    auto *port = static_cast<ROUTERCacheStreamPortInfo *>(listenerData);
    std::vector<
        std::pair<QEL_RoutingServiceStreamReaderExt *, QEL_RoutingServiceStreamReaderListenerExt>>
        listeners;
    {
        std::lock_guard<std::mutex> lock(port->_notificationMutex);
        for (auto &entry : port->_streamReaderList) {
            listeners.emplace_back(&entry.second->_parent, entry.second->listener);
        }
        // Raised under the same lock as the copy. A removal therefore either erases its reader
        // before the copy is made or sees a count above zero and waits.
        ++port->_notificationsUnderWay;
        // Lets a listener remove a reader from inside its own callback without waiting for itself
        // to finish.
        port->_notifyingThread = std::this_thread::get_id();
    }
    for (auto &[table, listener] : listeners) {
        if (listener.on_data_available != nullptr) {
            listener.on_data_available(table, listener.listener_data);
        }
    }
    // The count drops under the mutex that the waiting removal tests it with, so the wake-up
    // cannot slip in between that test and the wait.
    std::lock_guard<std::mutex> lock(port->_notificationMutex);
    --port->_notificationsUnderWay;
    port->_notificationDone.notify_all();
}

} // namespace

void ROUTERCacheConnection_delete(ROUTERCacheConnection *self) {
    if (self == nullptr) {
        return;
    }
    for (auto &entry : self->_streamPortInfoList) {
        // release() takes ownership out of the map first; otherwise the unique_ptr would destroy a
        // port that deletePort had decided to keep.
        deletePort(entry.second.release());
    }
    qel::osapi::freeObject(self);
}

ROUTERCacheStreamPortInfo *ROUTERCacheConnection_attachStreamToPort(ROUTERCacheConnection *self,
                                                                    const std::string &name,
                                                                    const DDS_TypeCode *type) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, type, return nullptr);
    std::lock_guard<std::mutex> lock(self->_portMutex);
    // Indexing inserts an empty slot for an unknown name, so null here means that this is the
    // stream's first user. The type and depth matter only then; later users join the existing
    // cache.
    auto &slot = self->_streamPortInfoList[name];
    if (slot == nullptr) {
        // A depth of -1 selects keep-all, while a depth of 5 selects keep-last with five samples.
        struct DDS_HistoryQosPolicy history = {
            self->_cacheHistoryDepth == -1 ? DDS_KEEP_ALL_HISTORY_QOS : DDS_KEEP_LAST_HISTORY_QOS,
            self->_cacheHistoryDepth};
        auto port = std::make_unique<ROUTERCacheStreamPortInfo>();
        port->_streamName = name;
        port->cache = DDS_HistoryCache_new(type, &history);
        if (port->cache == nullptr) {
            // Removes the empty slot again, since detaching and connection deletion expect each
            // entry to hold a port.
            self->_streamPortInfoList.erase(name);
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ASSERT_FAILURE_s, "stream port info");
            return nullptr;
        }
        // The raw pointer stays right after the move below, which transfers ownership without
        // moving the port object.
        DDS_HistoryCache_set_listener(port->cache, notifyReaders, port.get());
        slot = std::move(port);
    }
    // Counts readers and writers alike: one of each on the same stream gives 2.
    ++slot->_streamPortInstanceCount;
    return slot.get();
}

int ROUTERCacheConnection_detachStreamFromPort(ROUTERCacheConnection *self,
                                               const std::string &name) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    std::lock_guard<std::mutex> lock(self->_portMutex);
    auto found = self->_streamPortInfoList.find(name);
    if (found == self->_streamPortInfoList.end()) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "stream port info");
        return 0;
    }
    // With a count of 2, the first detach leaves 1 and keeps the port and its history; the second
    // reaches 0 and goes on to delete it.
    if (--found->second->_streamPortInstanceCount > 0) {
        return 1;
    }
    deletePort(found->second.release());
    // The name goes even if the cache could not be deleted, so the next attach under it starts a
    // new port with a new history.
    self->_streamPortInfoList.erase(found);
    return 1;
}

// Joining calls the listeners of all readers on the port, not only the new one, so a listener may
// be called without new data.
int ROUTERCacheStreamPortInfo_addStreamReaderToNotificationList(ROUTERCacheStreamPortInfo *self,
                                                                ROUTERCacheStreamReader *reader) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, reader, return 0);
    {
        // The inner scope ends the lock before notifyReaders, which takes the same mutex.
        std::lock_guard<std::mutex> lock(self->_notificationMutex);
        if (!self->_streamReaderList.emplace(reader->_uniqueId, reader).second) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "stream reader already in the list");
            return 0;
        }
    }
    /* A reader joining a port with cached data hears of it at once. */
    notifyReaders(self);
    return 1;
}

int ROUTERCacheStreamPortInfo_removeStreamReaderFromNotificationList(
    ROUTERCacheStreamPortInfo *self, ROUTERCacheStreamReader *reader) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, reader, return 0);
    std::unique_lock<std::mutex> lock(self->_notificationMutex);
    // Erased before waiting, so a notification that starts during the wait no longer copies this
    // reader.
    if (self->_streamReaderList.erase(reader->_uniqueId) == 0) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "stream reader list node");
        return 0;
    }
    /* No notification may still be calling the reader once this returns (unless it is this
     * thread's own). */
    self->_notificationDone.wait(lock, [self] {
        return self->_notificationsUnderWay == 0 ||
               self->_notifyingThread == std::this_thread::get_id();
    });
    return 1;
}
