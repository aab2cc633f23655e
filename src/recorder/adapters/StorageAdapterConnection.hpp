// What the engine sees of one storage: its connection table, backed by a connection object of
// the storage adapter. An output connection writes one storage; the idle output connection is
// the replay's sink of the built-in stream; the input connection (its own file) reads one.
#pragma once

#include "qel/recording/storage/StoragePlugin.hpp"
#include "qel/routing/AdapterPlugin.h"
#include "recorder/storage/StorageFormat.hpp"
#include "recorder/storage/StorageProperties.hpp"

#include <optional>

namespace qel::recording::adapters {

class StorageAdapter;
class StorageAdapterDiscoveryReader;
class StorageAdapterReader;
class StorageAdapterWriter;

class StorageAdapterConnection {
public:
    explicit StorageAdapterConnection(StorageAdapter &adapter);
    virtual ~StorageAdapterConnection() = default;
    StorageAdapterConnection(const StorageAdapterConnection &) = delete;
    StorageAdapterConnection &operator=(const StorageAdapterConnection &) = delete;

    // No writer in the base: only output connections write.
    virtual StorageAdapterWriter *
    create_stream_writer(const QEL_RoutingServiceStreamInfo &stream_info,
                         const QEL_RoutingServiceProperties &properties);
    // No reader in the base: only the input connection reads.
    virtual StorageAdapterReader *
    create_stream_reader(const QEL_RoutingServiceStreamInfo &stream_info,
                         const QEL_RoutingServiceProperties &properties,
                         const QEL_RoutingServiceStreamReaderListenerExt *listener);
    virtual void delete_stream_reader(StorageAdapterReader *reader);
    virtual StorageAdapterDiscoveryReader *input_discovery_reader() { return nullptr; }

    QEL_RoutingServiceConnectionExt *base() { return &base_connection_; }
    StorageAdapter &adapter() { return adapter_; }

    // Engine table entries.
    static QEL_RoutingServiceStreamReaderExt *
    create_stream_reader(void *connection_data, void *session_data,
                         const QEL_RoutingServiceStreamInfo *stream_info,
                         const QEL_RoutingServiceProperties *properties,
                         const QEL_RoutingServiceStreamReaderListenerExt *listener,
                         QEL_RoutingServiceEnvironment *env);
    static void delete_stream_reader(void *connection_data,
                                     QEL_RoutingServiceStreamReaderExt *stream_reader,
                                     QEL_RoutingServiceEnvironment *env);
    static QEL_RoutingServiceStreamWriterExt *
    create_stream_writer(void *connection_data, void *session_data,
                         const QEL_RoutingServiceStreamInfo *stream_info,
                         const QEL_RoutingServiceProperties *properties,
                         const QEL_RoutingServiceStreamWriterListenerExt *listener,
                         QEL_RoutingServiceEnvironment *env);
    static void delete_stream_writer(void *connection_data,
                                     QEL_RoutingServiceStreamWriterExt *stream_writer,
                                     QEL_RoutingServiceEnvironment *env);
    static QEL_RoutingServiceStreamReaderExt *
    get_input_stream_discovery_reader(void *connection_data, QEL_RoutingServiceEnvironment *env);

protected:
    // Derived constructors call it as their last step, once the object can serve the engine.
    void set_connection_data() { base_connection_.connection_data = this; }

private:
    QEL_RoutingServiceConnectionExt base_connection_;
    StorageAdapter &adapter_;
};

class StorageAdapterOutputConnection : public StorageAdapterConnection {
public:
    StorageAdapterOutputConnection(const QEL_RoutingServiceProperties &properties,
                                   StorageAdapter &adapter);
    ~StorageAdapterOutputConnection() override;

    StorageAdapterWriter *create_stream_writer(const QEL_RoutingServiceStreamInfo &stream_info,
                                               const QEL_RoutingServiceProperties &properties) override;

private:
    StorageWriterSharedPtr storage_writer_;
    // The built-in storage's format: it keeps pass-through samples as the bytes they arrived in.
    std::optional<storage::EStorageFormat> serialized_format_;
};

class StorageAdapterIdleOutputConnection : public StorageAdapterConnection {
public:
    explicit StorageAdapterIdleOutputConnection(StorageAdapter &adapter);

    StorageAdapterWriter *create_stream_writer(const QEL_RoutingServiceStreamInfo &stream_info,
                                               const QEL_RoutingServiceProperties &properties) override;
};

} // namespace qel::recording::adapters
