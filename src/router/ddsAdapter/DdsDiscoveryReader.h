/* The stream discovery readers of a DDS connection: topics remote writers publish become input
 * streams, topics remote readers subscribe to become output streams. The built-in reader's
 * listener only wakes the engine; everything a discovered endpoint means for the connection
 * (registry, pass-through re-check, announcements) happens in take, on the engine's discovery
 * thread, so no endpoint escapes that processing. */
#ifndef router_ddsAdapter_DdsDiscoveryReader_h
#define router_ddsAdapter_DdsDiscoveryReader_h

#include "dds/DataReader.h"
#include "qel/routing/AdapterPlugin.h"

#include <map>
#include <string>
#include <vector>

struct ROUTERDdsConnection;

struct ROUTERDdsBuiltinDiscoveryReader {
    QEL_RoutingServiceStreamReaderExt _parent; /* take, return_loan and stream_reader_data */
    QEL_RoutingServiceStreamReaderListenerExt listener;
    struct ROUTERDdsConnection *connection;
    /* Stream infos for reuse, with their strings and partition arrays. */
    std::vector<struct QEL_RoutingServiceStreamInfo *> _streamInfoPool;
    /* Streams the registry changed whose announcement could not be prepared, by topic name with
     * their type name: the next take announces them as the registry then has them. */
    std::map<std::string, std::string> _unannounced;
    DDS_DataReader *_reader; /* DCPSPublication or DCPSSubscription, owned by the participant */
    int _isInput;
};

struct ROUTERDdsInputStreamDiscoveryReader : ROUTERDdsBuiltinDiscoveryReader {};
struct ROUTERDdsOutputStreamDiscoveryReader : ROUTERDdsBuiltinDiscoveryReader {};

struct ROUTERDdsInputStreamDiscoveryReader *
ROUTERDdsInputStreamDiscoveryReader_new(struct ROUTERDdsConnection *connection,
                                        DDS_Subscriber *builtinSubscriber,
                                        const QEL_RoutingServiceStreamReaderListenerExt *listener);
struct ROUTERDdsOutputStreamDiscoveryReader *
ROUTERDdsOutputStreamDiscoveryReader_new(struct ROUTERDdsConnection *connection,
                                         DDS_Subscriber *builtinSubscriber,
                                         const QEL_RoutingServiceStreamReaderListenerExt *listener);
void ROUTERDdsBuiltinDiscoveryReader_delete(struct ROUTERDdsBuiltinDiscoveryReader *self);
/* Installs the DataReader listener; 1 or 0. */
int ROUTERDdsBuiltinDiscoveryReader_enable(struct ROUTERDdsBuiltinDiscoveryReader *self);
/* Removes it; no callback runs once this returned. */
void ROUTERDdsBuiltinDiscoveryReader_disable(struct ROUTERDdsBuiltinDiscoveryReader *self);

#endif /* router_ddsAdapter_DdsDiscoveryReader_h */
