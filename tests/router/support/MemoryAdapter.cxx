/*
 * Implements the engine's adapter callbacks on top of ordinary containers, so that a test can look
 * up what the engine created. The root table leads to a connection, whose table makes sessions,
 * readers and writers; each callback gets back to the adapter through the connection's data
 * pointer. Readers and writers are filed by stream name and leave that map when deleted, moving to
 * a kept list if the deletion is scripted to fail. One mutex guards the containers, the trace and
 * the session count, since the engine and the test may use them from different threads.
 */
#include "MemoryAdapter.hpp"

#include <algorithm>
#include <cstring>

namespace qel::router::testing {

// One connection made for the engine. Its table is handed out by address, so the object must stay
// where it is for as long as the engine holds it.
struct MemoryAdapter::Connection {
    QEL_RoutingServiceConnectionExt table{};
    MemoryAdapter *adapter = nullptr;
};

namespace {

struct Session {
    QEL_RoutingServiceSessionExt table{};
};

// Several entries may share a name, for instance when a stream's reader is created again before
// the old one is deleted. A multimap keeps equal keys in insertion order, so the last of the range
// is the newest. The caller must hold the mutex.
template <typename T>
T *lastOf(std::multimap<std::string, std::unique_ptr<T>> &map, const std::string &name) {
    auto range = map.equal_range(name);
    return range.first == range.second ? nullptr : std::prev(range.second)->second.get();
}

// Removes the entry holding `object`; the object when found.
template <typename T>
std::unique_ptr<T> take(std::multimap<std::string, std::unique_ptr<T>> &map, const void *object) {
    // The delete callbacks are given an object and no stream name, so the search goes through the
    // values instead of the keys.
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it->second.get() == object) {
            // Ownership moves out before the erase, which would otherwise destroy the object.
            std::unique_ptr<T> found = std::move(it->second);
            map.erase(it);
            return found;
        }
    }
    return nullptr;
}

// The result only borrows: the list goes on owning the objects.
template <typename T> std::vector<T *> pointers(const std::vector<std::unique_ptr<T>> &list) {
    std::vector<T *> result;
    for (const auto &item : list) {
        result.push_back(item.get());
    }
    return result;
}

} // namespace

MemoryAdapter::MemoryAdapter() {
    QEL_RoutingServiceAdapter_initialize(&root_);
    // The engine gets a delete callback that frees nothing, because the root table is a member of
    // this object.
    root_.plugin_delete = [](QEL_RoutingServiceAdapterPluginExt *, QEL_RoutingServiceEnvironment *) {
        // The test owns the adapter object.
    };
    root_.create_connection = createConnection;
    root_.delete_connection = deleteConnection;
    root_.adapter_plugin_data = this;
}

// Defined here and not in the header because destroying the connection list needs the full
// Connection type, which the header only declares.
MemoryAdapter::~MemoryAdapter() = default;

// Takes the mutex itself, which is not recursive, so a caller must not hold it. The create and
// delete callbacks therefore record first and lock afterwards.
void MemoryAdapter::record(const std::string &event) {
    std::lock_guard<std::mutex> lock(mutex_);
    trace_.push_back(event);
}

std::vector<std::string> MemoryAdapter::trace() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return trace_;
}

// The lock covers the lookup only. The pointer stays good until the engine deletes that reader, so
// a test must not use it beyond that point.
TestStreamReader *MemoryAdapter::reader(const std::string &streamName) {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastOf(readers_, streamName);
}

TestStreamWriter *MemoryAdapter::writer(const std::string &streamName) {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastOf(writers_, streamName);
}

std::vector<TestStreamReader *> MemoryAdapter::keptReaders() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pointers(keptReaders_);
}

std::vector<TestStreamWriter *> MemoryAdapter::keptWriters() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pointers(keptWriters_);
}

// A reader whose deletion was refused has left this map and is no longer counted; keptReaders
// shows it.
int MemoryAdapter::liveReaders() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(readers_.size());
}

int MemoryAdapter::liveWriters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(writers_.size());
}

int MemoryAdapter::liveSessions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_;
}

QEL_RoutingServiceConnectionExt *MemoryAdapter::createConnection(
    void *data, const char *, const char *, const QEL_RoutingServiceStreamReaderListenerExt *,
    const QEL_RoutingServiceStreamReaderListenerExt *, const QEL_RoutingServiceTypeInfo **, int,
    const QEL_RoutingServiceProperties *, QEL_RoutingServiceEnvironment *) {
    auto *self = static_cast<MemoryAdapter *>(data);
    auto connection = std::make_unique<Connection>();
    connection->adapter = self;
    // The connection callbacks receive this pointer as their first argument and find the adapter
    // through it.
    connection->table.connection_data = connection.get();
    connection->table.create_session = createSession;
    connection->table.delete_session = deleteSession;
    connection->table.create_stream_reader = createReader;
    connection->table.delete_stream_reader = deleteReader;
    connection->table.create_stream_writer = createWriter;
    connection->table.delete_stream_writer = deleteWriter;
    connection->table.lookup_builtin_stream_reader = lookUpBuiltin;
    std::lock_guard<std::mutex> lock(self->mutex_);
    // The vector holds pointers, so its growth moves those and not the connections, and table
    // addresses given out earlier stay valid.
    self->connections_.push_back(std::move(connection));
    return &self->connections_.back()->table;
}

void MemoryAdapter::deleteConnection(void *data, QEL_RoutingServiceConnectionExt *table,
                                     QEL_RoutingServiceEnvironment *) {
    auto *self = static_cast<MemoryAdapter *>(data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    // The table's address identifies the connection. Erasing it frees the object, so its sessions,
    // readers and writers must be deleted first: their delete callbacks still read the connection.
    self->connections_.erase(
        std::remove_if(self->connections_.begin(), self->connections_.end(),
                       [table](const auto &connection) { return &connection->table == table; }),
        self->connections_.end());
}

QEL_RoutingServiceSessionExt *MemoryAdapter::createSession(void *connection,
                                                           const QEL_RoutingServiceProperties *,
                                                           QEL_RoutingServiceEnvironment *) {
    MemoryAdapter *self = static_cast<Connection *>(connection)->adapter;
    // The adapter keeps no pointer to the session, only a count; the object lives until the engine
    // passes it to deleteSession.
    auto *session = new Session();
    session->table.session_data = session;
    std::lock_guard<std::mutex> lock(self->mutex_);
    ++self->sessions_;
    return &session->table;
}

void MemoryAdapter::deleteSession(void *connection, QEL_RoutingServiceSessionExt *session,
                                  QEL_RoutingServiceEnvironment *) {
    MemoryAdapter *self = static_cast<Connection *>(connection)->adapter;
    delete static_cast<Session *>(session->session_data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    --self->sessions_;
}

QEL_RoutingServiceStreamReaderExt *
MemoryAdapter::createReader(void *connection, void *, const QEL_RoutingServiceStreamInfo *info,
                            const QEL_RoutingServiceProperties *,
                            const QEL_RoutingServiceStreamReaderListenerExt *listener,
                            QEL_RoutingServiceEnvironment *env) {
    MemoryAdapter *self = static_cast<Connection *>(connection)->adapter;
    const std::string name = info->stream_name != nullptr ? info->stream_name : "";
    // Recorded before the scripted failure is tested, so the trace also shows attempts that
    // produced no reader.
    self->record("create_stream_reader " + name);
    if (self->failReaderCreation) {
        QEL_RoutingServiceEnvironment_set_error(env, "scripted reader creation failure");
        return nullptr;
    }
    auto reader = std::make_unique<TestStreamReader>();
    // The listener is copied by value so that notify can call it later; the pointer itself must
    // not be null.
    reader->listener = *listener;
    // The switches are read at creation, so changing one affects later readers and leaves existing
    // ones as they are.
    if (self->withoutUpdates) {
        reader->table()->update = nullptr;
    }
    if (self->withStreamRequests) {
        reader->enableStreamRequests();
    }
    // Fetched before the move below, which leaves the local pointer empty. The table itself does
    // not move.
    QEL_RoutingServiceStreamReaderExt *table = reader->table();
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->readers_.emplace(name, std::move(reader));
    return table;
}

void MemoryAdapter::deleteReader(void *connection, QEL_RoutingServiceStreamReaderExt *reader,
                                 QEL_RoutingServiceEnvironment *env) {
    MemoryAdapter *self = static_cast<Connection *>(connection)->adapter;
    self->record("delete_stream_reader");
    std::lock_guard<std::mutex> lock(self->mutex_);
    // The reader leaves the live map whether or not the deletion is to fail. On success it is
    // destroyed as this function returns, while the lock is still held, because locals are
    // destroyed in reverse order.
    std::unique_ptr<TestStreamReader> found = take(self->readers_, reader->stream_reader_data);
    if (self->failReaderDeletion) {
        QEL_RoutingServiceEnvironment_set_error(env, "scripted reader deletion failure");
        self->keptReaders_.push_back(std::move(found));
    }
}

// Follows the same steps as createReader, but has no scripted creation failure and no stream
// requests.
QEL_RoutingServiceStreamWriterExt *
MemoryAdapter::createWriter(void *connection, void *, const QEL_RoutingServiceStreamInfo *info,
                            const QEL_RoutingServiceProperties *,
                            const QEL_RoutingServiceStreamWriterListenerExt *listener,
                            QEL_RoutingServiceEnvironment *) {
    MemoryAdapter *self = static_cast<Connection *>(connection)->adapter;
    const std::string name = info->stream_name != nullptr ? info->stream_name : "";
    self->record("create_stream_writer " + name);
    auto writer = std::make_unique<TestStreamWriter>();
    writer->listener = *listener;
    if (self->withoutUpdates) {
        writer->table()->update = nullptr;
    }
    QEL_RoutingServiceStreamWriterExt *table = writer->table();
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->writers_.emplace(name, std::move(writer));
    return table;
}

void MemoryAdapter::deleteWriter(void *connection, QEL_RoutingServiceStreamWriterExt *writer,
                                 QEL_RoutingServiceEnvironment *env) {
    MemoryAdapter *self = static_cast<Connection *>(connection)->adapter;
    self->record("delete_stream_writer");
    std::lock_guard<std::mutex> lock(self->mutex_);
    std::unique_ptr<TestStreamWriter> found = take(self->writers_, writer->stream_writer_data);
    // A refused deletion reports an error yet still takes the writer out of the live map; holding
    // it in the kept list keeps the engine's pointers to it valid.
    if (self->failWriterDeletion) {
        QEL_RoutingServiceEnvironment_set_error(env, "scripted writer deletion failure");
        self->keptWriters_.push_back(std::move(found));
    }
}

QEL_RoutingServiceStreamReaderExt *
MemoryAdapter::lookUpBuiltin(void *connection, const char *name,
                             QEL_RoutingServiceEnvironment *env) {
    MemoryAdapter *self = static_cast<Connection *>(connection)->adapter;
    if (self->serviceRequests == nullptr ||
        std::strcmp(name, DDS_SERVICE_REQUEST_TOPIC_NAME) != 0) {
        QEL_RoutingServiceEnvironment_set_error(env, "no built-in stream %s", name);
        return nullptr;
    }
    // Every connection gets the same reader, which belongs to the test. It is in neither the live
    // map nor the trace.
    return self->serviceRequests->table();
}

} // namespace qel::router::testing
