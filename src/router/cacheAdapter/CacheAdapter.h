/* The built-in cache adapter: streams kept in memory inside the process. What a route writes to
 * a cache stream is held in the history of the stream's port and handed to every route that
 * reads the same stream from the same cache connection; connections never share a port. */
#ifndef router_cacheAdapter_CacheAdapter_h
#define router_cacheAdapter_CacheAdapter_h

#include "dds/HistoryCache.h"
#include "qel/routing/AdapterPlugin.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define ROUTER_CACHE_ADAPTER_HISTORY_DEPTH_PROPERTY_NAME "cache_history_depth"

struct ROUTERPluginInstance;
struct ROUTERCacheStreamReader;

struct ROUTERCacheAdapter {
    QEL_RoutingServiceAdapterPluginExt _parent; /* first: the table's address is the adapter's */
    int _connectionCount;
    std::mutex _mutex; /* guards the type registry */
    /* Registered types by name, owned; the first definition of a name wins. */
    std::map<std::string, DDS_TypeCode *> _typeList;
};

/* One stream of a connection: its history and the stream readers told of new data. */
struct ROUTERCacheStreamPortInfo {
    std::string _streamName;
    int _streamPortInstanceCount = 0;
    DDS_HistoryCache *cache = nullptr;
    /* The notification list, by unique id; notifications copy it under the mutex and call the
     * engine's listeners outside it, and a removal waits for notifications under way. */
    std::mutex _notificationMutex;
    std::condition_variable _notificationDone;
    int _notificationsUnderWay = 0;
    std::thread::id _notifyingThread;
    std::map<std::string, ROUTERCacheStreamReader *> _streamReaderList;
};

struct ROUTERCacheConnection {
    QEL_RoutingServiceConnectionExt _parent; /* first */
    ROUTERCacheAdapter *adapter = nullptr;
    int _cacheHistoryDepth = -1; /* -1: keep all */
    std::string _name;
    std::mutex _portMutex;
    std::map<std::string, std::unique_ptr<ROUTERCacheStreamPortInfo>> _streamPortInfoList;
};

struct ROUTERCacheStreamReader {
    QEL_RoutingServiceStreamReaderExt _parent; /* first */
    ROUTERCacheConnection *connection = nullptr;
    ROUTERCacheStreamPortInfo *port = nullptr;
    QEL_RoutingServiceStreamReaderListenerExt listener{};
    std::string _uniqueId;
    std::string _uniqueStreamName;
};

struct ROUTERCacheStreamWriter {
    QEL_RoutingServiceStreamWriterExt _parent; /* first */
    ROUTERCacheConnection *connection = nullptr;
    ROUTERCacheStreamPortInfo *port = nullptr;
    const DDS_TypeCode *type = nullptr; /* the registry's */
    std::string _uniqueStreamName;
};

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERPluginInstance *
ROUTERCacheAdapter_create(const struct QEL_RoutingServiceProperties *properties,
                          struct QEL_RoutingServiceEnvironment *env);

#ifdef __cplusplus
}
#endif

/* The registered type of the name, asserting it with the type code on first use. */
const DDS_TypeCode *ROUTERCacheAdapter_registerType(ROUTERCacheAdapter *self, const char *typeName,
                                                    const DDS_TypeCode *typeCode);

ROUTERCacheConnection *
ROUTERCacheConnection_new(ROUTERCacheAdapter *adapter,
                          const struct QEL_RoutingServiceProperties *properties,
                          struct QEL_RoutingServiceEnvironment *env);
void ROUTERCacheConnection_delete(ROUTERCacheConnection *self);
/* The last "cache_history_depth" property's leading decimal number; -1 without one. */
int ROUTERCacheConnection_getCacheHistoryDepthFromProperties(
    const struct QEL_RoutingServiceProperties *properties);
ROUTERCacheStreamPortInfo *ROUTERCacheConnection_attachStreamToPort(ROUTERCacheConnection *self,
                                                                    const std::string &name,
                                                                    const DDS_TypeCode *type);
int ROUTERCacheConnection_detachStreamFromPort(ROUTERCacheConnection *self,
                                               const std::string &name);
int ROUTERCacheStreamPortInfo_addStreamReaderToNotificationList(ROUTERCacheStreamPortInfo *self,
                                                                ROUTERCacheStreamReader *reader);
int ROUTERCacheStreamPortInfo_removeStreamReaderFromNotificationList(
    ROUTERCacheStreamPortInfo *self, ROUTERCacheStreamReader *reader);

/* The connection table's stream entries. */
QEL_RoutingServiceStreamReaderExt *ROUTERCacheConnection_createStreamReader(
    void *connectionData, void *sessionData, const struct QEL_RoutingServiceStreamInfo *streamInfo,
    const struct QEL_RoutingServiceProperties *properties,
    const QEL_RoutingServiceStreamReaderListenerExt *listener,
    struct QEL_RoutingServiceEnvironment *env);
void ROUTERCacheConnection_deleteStreamReader(void *connectionData,
                                              QEL_RoutingServiceStreamReaderExt *streamReader,
                                              struct QEL_RoutingServiceEnvironment *env);
QEL_RoutingServiceStreamWriterExt *ROUTERCacheConnection_createStreamWriter(
    void *connectionData, void *sessionData, const struct QEL_RoutingServiceStreamInfo *streamInfo,
    const struct QEL_RoutingServiceProperties *properties,
    const QEL_RoutingServiceStreamWriterListenerExt *listener,
    struct QEL_RoutingServiceEnvironment *env);
void ROUTERCacheConnection_deleteStreamWriter(void *connectionData,
                                              QEL_RoutingServiceStreamWriterExt *streamWriter,
                                              struct QEL_RoutingServiceEnvironment *env);
/* Data samples added; a sample that cannot be added sets the environment's error. */
int ROUTERCacheStreamWriter_write(void *streamWriterData, const QEL_RoutingServiceSample *samples,
                                  const QEL_RoutingServiceSampleInfo *infos, int count,
                                  struct QEL_RoutingServiceEnvironment *env);

#endif /* router_cacheAdapter_CacheAdapter_h */
