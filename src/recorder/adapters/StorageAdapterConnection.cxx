/*
 * Connects the engine's C connection table to virtual calls on a connection object. The static
 * entries run their work through `run_at_engine_boundary`, most of them recovering the object from
 * `connection_data`, and hand the engine the `base()` table of what was created, not the C++
 * object. The two output connections differ only in the writers they build: one shares a single
 * storage writer among its streams, the other gives its writers no storage. Readers and writers
 * are allocated on a create call and live until the engine's matching delete call.
 */
#include "recorder/adapters/StorageAdapterConnection.hpp"

#include "apputils/EngineBoundary.hpp"
#include "dds/core/Exception.hpp"
#include "recorder/adapters/StorageAdapter.hpp"
#include "recorder/adapters/StorageAdapterDiscoveryReader.hpp"
#include "recorder/adapters/StorageAdapterReader.hpp"
#include "recorder/adapters/StorageAdapterWriter.hpp"

namespace qel::recording::adapters {

namespace {

// `set_connection_data` stores `this` as a `StorageAdapterConnection` pointer, so casting back to
// exactly that type is right for every derived connection. Storing a derived pointer there instead
// would break this cast.
StorageAdapterConnection &connection_of(void *connection_data) {
    QEL_DDSCPP_EXPECTS(connection_data != NULL);
    return *static_cast<StorageAdapterConnection *>(connection_data);
}

} // namespace

// Only the table entries are filled in here. `connection_data` stays null until a derived
// constructor calls `set_connection_data`, and until then `connection_of` rejects the table.
StorageAdapterConnection::StorageAdapterConnection(StorageAdapter &adapter)
    : base_connection_(), adapter_(adapter) {
    base_connection_.create_stream_reader = &StorageAdapterConnection::create_stream_reader;
    base_connection_.delete_stream_reader = &StorageAdapterConnection::delete_stream_reader;
    base_connection_.create_stream_writer = &StorageAdapterConnection::create_stream_writer;
    base_connection_.delete_stream_writer = &StorageAdapterConnection::delete_stream_writer;
    base_connection_.get_input_stream_discovery_reader =
        &StorageAdapterConnection::get_input_stream_discovery_reader;
}

// A null result is not passed on silently: the static entry of the same name turns it into an
// error in the engine's environment.
StorageAdapterWriter *
StorageAdapterConnection::create_stream_writer(const QEL_RoutingServiceStreamInfo &,
                                               const QEL_RoutingServiceProperties &) {
    return nullptr;
}

StorageAdapterReader *
StorageAdapterConnection::create_stream_reader(const QEL_RoutingServiceStreamInfo &,
                                               const QEL_RoutingServiceProperties &,
                                               const QEL_RoutingServiceStreamReaderListenerExt *) {
    return nullptr;
}

void StorageAdapterConnection::delete_stream_reader(StorageAdapterReader *reader) {
    delete reader;
}

QEL_RoutingServiceStreamReaderExt *StorageAdapterConnection::create_stream_reader(
    void *connection_data, void *, const QEL_RoutingServiceStreamInfo *stream_info,
    const QEL_RoutingServiceProperties *properties,
    const QEL_RoutingServiceStreamReaderListenerExt *listener, QEL_RoutingServiceEnvironment *env) {
    // Declared outside the lambda so that a body that ends early, by an exception or by the null
    // check, leaves null for the engine.
    QEL_RoutingServiceStreamReaderExt *result = nullptr;
    apputils::run_at_engine_boundary({"create_stream_reader", env}, [&] {
        QEL_DDSCPP_EXPECTS(stream_info != NULL);
        QEL_DDSCPP_EXPECTS(properties != NULL);
        // The three arguments select the virtual overload, which a derived connection can
        // override; the six-argument static entry is the one running now.
        StorageAdapterReader *reader =
            connection_of(connection_data)
                .create_stream_reader(*stream_info, *properties, listener);
        // Calling `base()` on a null reader would be undefined, so the lambda stops here. The
        // environment is optional: without one, the null result is the only sign of failure.
        if (reader == nullptr) {
            if (env != nullptr) {
                QEL_RoutingServiceEnvironment_set_error(
                    env, "Invalid StreamReader returned by create_stream_reader()");
            }
            return;
        }
        result = reader->base();
    });
    return result;
}

void StorageAdapterConnection::delete_stream_reader(
    void *connection_data, QEL_RoutingServiceStreamReaderExt *stream_reader,
    QEL_RoutingServiceEnvironment *env) {
    apputils::run_at_engine_boundary({"delete_stream_reader", env}, [&] {
        QEL_DDSCPP_EXPECTS(stream_reader != NULL);
        connection_of(connection_data)
            .delete_stream_reader(
                static_cast<StorageAdapterReader *>(stream_reader->stream_reader_data));
    });
}

QEL_RoutingServiceStreamWriterExt *StorageAdapterConnection::create_stream_writer(
    void *connection_data, void *, const QEL_RoutingServiceStreamInfo *stream_info,
    const QEL_RoutingServiceProperties *properties,
    const QEL_RoutingServiceStreamWriterListenerExt *, QEL_RoutingServiceEnvironment *env) {
    QEL_RoutingServiceStreamWriterExt *result = nullptr;
    apputils::run_at_engine_boundary({"create_stream_writer", env}, [&] {
        QEL_DDSCPP_EXPECTS(stream_info != NULL);
        QEL_DDSCPP_EXPECTS(properties != NULL);
        StorageAdapterWriter *writer =
            connection_of(connection_data).create_stream_writer(*stream_info, *properties);
        if (writer == nullptr) {
            if (env != nullptr) {
                QEL_RoutingServiceEnvironment_set_error(
                    env, "Invalid StreamWriter returned by create_stream_writer()");
            }
            return;
        }
        result = writer->base();
    });
    return result;
}

// Unlike a reader, a writer is deleted without asking the connection, so `connection_data` is not
// used, and a null table is accepted and ignored.
void StorageAdapterConnection::delete_stream_writer(
    void *, QEL_RoutingServiceStreamWriterExt *stream_writer, QEL_RoutingServiceEnvironment *env) {
    // Releasing a storage writer may fail inside the storage; the engine's teardown goes on.
    apputils::run_at_engine_boundary({"delete_stream_writer", env}, [&] {
        if (stream_writer != nullptr) {
            delete static_cast<StorageAdapterWriter *>(stream_writer->stream_writer_data);
        }
    });
}

QEL_RoutingServiceStreamReaderExt *
StorageAdapterConnection::get_input_stream_discovery_reader(void *connection_data,
                                                            QEL_RoutingServiceEnvironment *env) {
    QEL_RoutingServiceStreamReaderExt *result = nullptr;
    apputils::run_at_engine_boundary({"get_input_stream_discovery_reader", env}, [&] {
        StorageAdapterDiscoveryReader *reader =
            connection_of(connection_data).input_discovery_reader();
        // No discovery reader is a normal answer, as the base class gives one for connections that
        // do not read. The engine then gets null with no error set.
        if (reader != nullptr) {
            result = reader->base();
        }
    });
    return result;
}

// The storage writer is created in the initializer list, so the factory is asked for its built-in
// writer only afterwards. When that answer is null, `serialized_format_` stays empty and no
// rollover listener is added.
StorageAdapterOutputConnection::StorageAdapterOutputConnection(
    const QEL_RoutingServiceProperties &properties, StorageAdapter &adapter)
    : StorageAdapterConnection(adapter),
      storage_writer_(adapter.writer_factory().create_storage_writer(properties)) {
    set_connection_data();
    sqlite::SQLiteStorageWriter *builtin = adapter.writer_factory().default_storage_writer();
    if (builtin != nullptr) {
        serialized_format_ = builtin->storage_format();
    }
    // The listener is read from the adapter once, here. One that is set on the adapter after this
    // connection was built is not added by it, so it has to be registered before the engine
    // creates the connection.
    if (adapter.property().storage_kind(StorageAdapterConnectionKind::OUTPUT).file_set &&
        adapter.external_rollover_listener() != nullptr && builtin != nullptr) {
        builtin->add_rollover_listener(*adapter.external_rollover_listener());
    }
}

// A destructor body runs before the members are destroyed, so the factory is told while this
// connection still holds `storage_writer_`.
StorageAdapterOutputConnection::~StorageAdapterOutputConnection() {
    adapter().writer_factory().notify_connection_deleted();
}

StorageAdapterWriter *StorageAdapterOutputConnection::create_stream_writer(
    const QEL_RoutingServiceStreamInfo &stream_info,
    const QEL_RoutingServiceProperties &properties) {
    // Every stream of the connection gets the same storage writer. The new object belongs to the
    // engine's side until `delete_stream_writer` deletes it.
    return new StorageAdapterWriter(storage_writer_, stream_info, properties, adapter().property(),
                                    serialized_format_, adapter().conversion_progress());
}

StorageAdapterIdleOutputConnection::StorageAdapterIdleOutputConnection(StorageAdapter &adapter)
    : StorageAdapterConnection(adapter) {
    set_connection_data();
}

StorageAdapterWriter *StorageAdapterIdleOutputConnection::create_stream_writer(
    const QEL_RoutingServiceStreamInfo &stream_info,
    const QEL_RoutingServiceProperties &properties) {
    // This constructor overload takes neither a storage writer nor a progress object.
    return new StorageAdapterWriter(stream_info, properties, adapter().property());
}

} // namespace qel::recording::adapters
