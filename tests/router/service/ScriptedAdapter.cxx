/*
 * Provides an adapter plugin that tests can steer: it traces connection and session calls, fails
 * them on demand and announces streams to the engine. An announcement queues a record on one of a
 * connection's two discovery readers and signals the listener; the engine then collects the
 * records with take and gives them back through returnLoan, which frees them. Route readers and
 * writers come from an in-memory adapter, whose connection each scripted connection wraps. One
 * mutex guards the trace and the counters, and it must be free whenever a listener or hook runs,
 * since these may call back into the adapter.
 */
#include "ScriptedAdapter.hpp"

#include "router/service/ServiceContext.h"
#include "router/service/Session.h"
#include "router/service/TopicRoute.h"
#include "xtypes/TypeCodeFactory.h"

#include <cstdlib>
#include <cstring>

namespace qel::router::testing {

// One discovery reader: the stream records announced and not taken yet, and the loan out.
struct DiscoveryReader {
    // The table is part of the reader and its stream_reader_data points back to the reader, so the
    // address must not change once the engine has it.
    QEL_RoutingServiceStreamReaderExt table{};
    ScriptedAdapter *adapter = nullptr;
    // Owns the records until a successful take moves them to loan, after which returnLoan is
    // responsible for freeing them.
    std::vector<QEL_RoutingServiceStreamInfo *> pending;
    // Its buffer is handed out directly as the sample array, so it must stay unchanged until the
    // loan is returned. One reader can therefore have only one loan out at a time.
    std::vector<QEL_RoutingServiceSample> loan;
};

struct ScriptedAdapter::Connection {
    QEL_RoutingServiceConnectionExt table{};
    ScriptedAdapter *adapter = nullptr;
    // The value of the test.name property, which is also the key in open_ and the name used in
    // trace events.
    std::string name;
    // The listeners are copied because announce calls them long after createConnection, which
    // received them by pointer, has returned.
    QEL_RoutingServiceStreamReaderListenerExt inputListener{};
    QEL_RoutingServiceStreamReaderListenerExt outputListener{};
    DiscoveryReader input;
    DiscoveryReader output;
    QEL_RoutingServiceConnectionExt *memory = nullptr; // the in-memory adapter's connection
};

namespace {

// The table must remain the first member: deleteSession casts the table's address back to a
// Session.
struct Session {
    QEL_RoutingServiceSessionExt table{};
};

} // namespace

ScriptedAdapter::ScriptedAdapter() {
    QEL_RoutingServiceAdapter_initialize(&root_);
    root_.plugin_delete = deletePlugin;
    root_.create_connection = createConnection;
    root_.delete_connection = deleteConnection;
    // The callbacks are static and find their adapter through this pointer, so the object must
    // stay at one address and outlive the services that use it.
    root_.adapter_plugin_data = this;
}

ScriptedAdapter::~ScriptedAdapter() {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    for (auto &type : types_) {
        DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type.second, &ex);
    }
}

// One structure per type name, with a single member, kept until the adapter goes: the engine
// copies what it keeps.
DDS_TypeCode *ScriptedAdapter::typeCode(const char *typeName) {
    // The index operator adds a null entry on first use, and the reference lets the code below
    // fill that entry in place. A later call with the same name gets the same type code.
    DDS_TypeCode *&type = types_[typeName];
    if (type == nullptr) {
        DDS_TypeCodeFactory *factory = DDS_TypeCodeFactory_get_instance();
        DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
        type = DDS_TypeCodeFactory_create_struct_tc(factory, typeName, DDS_FINAL_EXTENSIBILITY,
                                                    nullptr, &ex);
        DDS_TypeCode_add_member(type, "x", 0, &DDS_g_tc_long, DDS_TYPECODE_NONKEY_MEMBER, &ex);
    }
    return type;
}

// Takes the mutex itself, and std::mutex is not recursive, so callers must not hold it. For this
// reason the callbacks record their event before they lock.
void ScriptedAdapter::record(const std::string &event) {
    std::lock_guard<std::mutex> lock(mutex_);
    trace_.push_back(event);
}

// Returns a copy, so a test can examine the events while other threads go on adding to the trace.
std::vector<std::string> ScriptedAdapter::trace() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return trace_;
}

void ScriptedAdapter::clearTrace() {
    std::lock_guard<std::mutex> lock(mutex_);
    trace_.clear();
}

// Counts discovery takes only, including those that fail or find nothing.
int ScriptedAdapter::takes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return takes_;
}

int ScriptedAdapter::outstandingLoans() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return loans_;
}

int ScriptedAdapter::liveConnections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(open_.size());
}

int ScriptedAdapter::liveSessions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_;
}

void ScriptedAdapter::announce(const std::string &connection, bool input, const char *streamName,
                               const char *typeName, bool disposed) {
    QEL_RoutingServiceStreamReaderListenerExt listener{};
    DiscoveryReader *reader = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = open_.find(connection);
        if (found == open_.end()) {
            // An announcement for a connection that is not open is dropped silently, so a test
            // must wait until the connection exists.
            return;
        }
        reader = input ? &found->second->input : &found->second->output;
        // The listener is copied while the lock is held so that it can be called after the lock is
        // gone.
        listener = input ? found->second->inputListener : found->second->outputListener;
        // A disposal carries only the stream name. A discovery without a type name gets a null
        // type code, which represents a stream whose type is not known.
        QEL_RoutingServiceStreamInfo *info =
            disposed
                ? QEL_RoutingServiceStreamInfo_new_disposed(streamName)
                : QEL_RoutingServiceStreamInfo_new_discovered(
                      streamName, typeName, QEL_ROUTING_SERVICE_TYPE_REPRESENTATION_DYNAMIC_TYPE,
                      typeName != nullptr ? typeCode(typeName) : nullptr);
        reader->pending.push_back(info);
    }
    // Called without the lock, because the listener may take from this reader on the same thread
    // and take locks the mutex again. The reader is part of the connection, which must stay open
    // until this call returns.
    listener.on_data_available(&reader->table, listener.listener_data);
}

QEL_RoutingServiceConnectionExt *ScriptedAdapter::createConnection(
    void *data, const char *, const char *, const QEL_RoutingServiceStreamReaderListenerExt *output,
    const QEL_RoutingServiceStreamReaderListenerExt *input, const QEL_RoutingServiceTypeInfo **,
    int, const QEL_RoutingServiceProperties *properties, QEL_RoutingServiceEnvironment *env) {
    auto *self = static_cast<ScriptedAdapter *>(data);
    const char *name = QEL_RoutingServiceProperties_lookup_property(properties, "test.name");
    const std::string connectionName = name != nullptr ? name : "";
    // Recorded before the scripted failure is checked, so refused attempts appear in the trace
    // too.
    self->record("create_connection " + connectionName);
    if (self->failConnections.count(connectionName) != 0) {
        QEL_RoutingServiceEnvironment_set_error(env, "scripted connection failure");
        return nullptr;
    }
    auto *connection = new Connection();
    connection->adapter = self;
    QEL_RoutingServiceAdapterPluginExt *streams = self->streams_.table();
    // The in-memory connection gets the same listeners and properties. Both interfaces take the
    // output listener before the input listener, so the order here must not be swapped.
    connection->memory = streams->create_connection(streams->adapter_plugin_data, nullptr, nullptr,
                                                    output, input, nullptr, 0, properties, env);
    connection->name = connectionName;
    connection->inputListener = *input;
    connection->outputListener = *output;
    // Both readers use the same callbacks, and stream_reader_data is what tells the callbacks
    // which of the two was meant.
    for (DiscoveryReader *reader : {&connection->input, &connection->output}) {
        reader->adapter = self;
        reader->table.take = take;
        reader->table.return_loan = returnLoan;
        reader->table.stream_reader_data = reader;
    }
    connection->table.connection_data = connection;
    // Without this flag the two session entries stay null, so the engine sees an adapter that
    // offers no sessions.
    if (self->withSessions) {
        connection->table.create_session = createSession;
        connection->table.delete_session = deleteSession;
    }
    connection->table.create_stream_reader = createReader;
    connection->table.delete_stream_reader = deleteReader;
    connection->table.create_stream_writer = createWriter;
    connection->table.delete_stream_writer = deleteWriter;
    connection->table.get_input_stream_discovery_reader = inputReader;
    connection->table.get_output_stream_discovery_reader = outputReader;
    // The connection is published last, so announce can find it only when its listeners and
    // readers are complete. Names are the keys, so connections open at the same time need
    // different ones.
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->open_[connectionName] = connection;
    return &connection->table;
}

void ScriptedAdapter::deleteConnection(void *data, QEL_RoutingServiceConnectionExt *table,
                                       QEL_RoutingServiceEnvironment *) {
    auto *self = static_cast<ScriptedAdapter *>(data);
    auto *connection = static_cast<Connection *>(table->connection_data);
    self->record("delete_connection " + connection->name);
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        // Removed from the map before anything is freed, so that a later announce no longer finds
        // the connection.
        self->open_.erase(connection->name);
    }
    for (DiscoveryReader *reader : {&connection->input, &connection->output}) {
        // Only records that no take has collected are freed here; those out on loan are freed by
        // returnLoan.
        for (QEL_RoutingServiceStreamInfo *info : reader->pending) {
            QEL_RoutingServiceStreamInfo_delete(info);
        }
    }
    QEL_RoutingServiceAdapterPluginExt *streams = self->streams_.table();
    streams->delete_connection(streams->adapter_plugin_data, connection->memory, nullptr);
    // Frees the connection's table and both discovery reader tables as well, since they are
    // members, so the engine must be finished with all three.
    delete connection;
}

// Empty because the plugin table is a member of the ScriptedAdapter and goes with that object, not
// when the engine drops the plugin.
void ScriptedAdapter::deletePlugin(QEL_RoutingServiceAdapterPluginExt *,
                                   QEL_RoutingServiceEnvironment *) {}

QEL_RoutingServiceSessionExt *ScriptedAdapter::createSession(void *data,
                                                             const QEL_RoutingServiceProperties *,
                                                             QEL_RoutingServiceEnvironment *env) {
    auto *connection = static_cast<Connection *>(data);
    ScriptedAdapter *self = connection->adapter;
    self->record("create_session " + connection->name);
    auto *session = new Session();
    session->table.session_data = session;
    {
        // The lock ends with this block because the failure path below calls deleteSession, which
        // takes the mutex twice more.
        std::lock_guard<std::mutex> lock(self->mutex_);
        ++self->sessions_;
    }
    if (self->failSessions.count(connection->name) != 0) {
        QEL_RoutingServiceEnvironment_set_error(env, "scripted session failure");
        // Two kinds of failure can be scripted. By default the session is deleted here, so the
        // live count goes up and back down and the trace shows a delete_session. With the flag
        // set, the caller gets both an error and a session, and deleting that session is left to
        // the engine.
        if (!self->sessionErrorReturnsSession) {
            deleteSession(data, &session->table, env);
            return nullptr;
        }
    }
    return &session->table;
}

void ScriptedAdapter::deleteSession(void *data, QEL_RoutingServiceSessionExt *table,
                                    QEL_RoutingServiceEnvironment *) {
    auto *connection = static_cast<Connection *>(data);
    ScriptedAdapter *self = connection->adapter;
    self->record("delete_session " + connection->name);
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        --self->sessions_;
    }
    delete reinterpret_cast<Session *>(table);
}

// Stream readers and writers are the in-memory adapter's, made over its own connection.
QEL_RoutingServiceStreamReaderExt *
ScriptedAdapter::createReader(void *data, void *session, const QEL_RoutingServiceStreamInfo *info,
                              const QEL_RoutingServiceProperties *properties,
                              const QEL_RoutingServiceStreamReaderListenerExt *listener,
                              QEL_RoutingServiceEnvironment *env) {
    auto *connection = static_cast<Connection *>(data);
    QEL_RoutingServiceConnectionExt *memory = connection->memory;
    QEL_RoutingServiceStreamReaderExt *reader = memory->create_stream_reader(
        memory->connection_data, session, info, properties, listener, env);
    // The hook runs once the reader exists but before the engine receives it, which lets a test
    // act in that gap. It is skipped when creation fails.
    if (reader != nullptr && connection->adapter->onReaderMade) {
        connection->adapter->onReaderMade(info->stream_name);
    }
    return reader;
}

void ScriptedAdapter::deleteReader(void *data, QEL_RoutingServiceStreamReaderExt *reader,
                                   QEL_RoutingServiceEnvironment *env) {
    QEL_RoutingServiceConnectionExt *memory = static_cast<Connection *>(data)->memory;
    memory->delete_stream_reader(memory->connection_data, reader, env);
}

QEL_RoutingServiceStreamWriterExt *
ScriptedAdapter::createWriter(void *data, void *session, const QEL_RoutingServiceStreamInfo *info,
                              const QEL_RoutingServiceProperties *properties,
                              const QEL_RoutingServiceStreamWriterListenerExt *listener,
                              QEL_RoutingServiceEnvironment *env) {
    QEL_RoutingServiceConnectionExt *memory = static_cast<Connection *>(data)->memory;
    return memory->create_stream_writer(memory->connection_data, session, info, properties,
                                        listener, env);
}

void ScriptedAdapter::deleteWriter(void *data, QEL_RoutingServiceStreamWriterExt *writer,
                                   QEL_RoutingServiceEnvironment *env) {
    QEL_RoutingServiceConnectionExt *memory = static_cast<Connection *>(data)->memory;
    memory->delete_stream_writer(memory->connection_data, writer, env);
}

QEL_RoutingServiceStreamReaderExt *ScriptedAdapter::inputReader(void *data,
                                                                QEL_RoutingServiceEnvironment *) {
    return &static_cast<Connection *>(data)->input.table;
}

QEL_RoutingServiceStreamReaderExt *ScriptedAdapter::outputReader(void *data,
                                                                 QEL_RoutingServiceEnvironment *) {
    return &static_cast<Connection *>(data)->output.table;
}

void ScriptedAdapter::take(void *data, QEL_RoutingServiceSample **samples,
                           QEL_RoutingServiceSampleInfo **infos, int *count,
                           QEL_RoutingServiceEnvironment *env) {
    auto *reader = static_cast<DiscoveryReader *>(data);
    ScriptedAdapter *self = reader->adapter;
    // Runs before the lock is taken, so the hook may use the adapter's own methods. A stream that
    // it announces on this reader is queued in time to be part of this take, unless the take is
    // scripted to fail.
    if (self->onTake) {
        self->onTake();
    }
    std::lock_guard<std::mutex> lock(self->mutex_);
    ++self->takes_;
    *infos = nullptr;
    // Counts down, so a value of 2 fails the next two takes and lets the third succeed. A failing
    // take leaves pending alone, so the queued records arrive with the first take that succeeds.
    if (self->failingTakes > 0) {
        --self->failingTakes;
        // A failing take that hands out a loan all the same: the engine must give it back.
        reader->loan.assign(1, nullptr);
        *samples = reader->loan.data();
        *count = 1;
        ++self->loans_;
        QEL_RoutingServiceEnvironment_set_error(env, "scripted take failure");
        return;
    }
    // Copies the pointers into the loan and then empties pending, which hands over the records
    // without copying them.
    reader->loan.assign(reader->pending.begin(), reader->pending.end());
    reader->pending.clear();
    *samples = reader->loan.empty() ? nullptr : reader->loan.data();
    *count = static_cast<int>(reader->loan.size());
    // An empty take lends nothing and is not counted, so outstandingLoans balances only if the
    // engine returns just the takes that gave it samples.
    if (*count > 0) {
        ++self->loans_;
    }
}

void ScriptedAdapter::returnLoan(void *data, QEL_RoutingServiceSample *samples,
                                 QEL_RoutingServiceSampleInfo *, int count,
                                 QEL_RoutingServiceEnvironment *) {
    auto *reader = static_cast<DiscoveryReader *>(data);
    ScriptedAdapter *self = reader->adapter;
    std::lock_guard<std::mutex> lock(self->mutex_);
    for (int i = 0; i < count; ++i) {
        QEL_RoutingServiceStreamInfo_delete(
            static_cast<QEL_RoutingServiceStreamInfo *>(samples[i]));
    }
    // The samples argument normally points into this vector, so it may be cleared only after the
    // loop has read the entries.
    reader->loan.clear();
    --self->loans_;
}

// The name is written twice: as the connection's configured name and as the test.name property
// that createConnection reads back. The plugin name must match the one used by createAndAttach.
// The name goes into the XML as it is, so it must not contain markup characters.
std::string scriptedConnectionXml(const char *name) {
    return std::string("<connection name=\"") + name +
           "\" plugin_name=\"host.scripted\"><property><value><element><name>test.name</name>"
           "<value>" +
           name + "</value></element></value></property></connection>";
}

// Puts the given routes in session S1 of domain route D, between connections C1 and C2. The
// service is named S because createAndAttach asks for that name.
std::string sessionService(const std::string &sessionContent) {
    return "<routing_service name=\"S\"><domain_route name=\"D\">" + scriptedConnectionXml("C1") +
           scriptedConnectionXml("C2") + "<session name=\"S1\">" + sessionContent +
           "</session></domain_route></routing_service>";
}

std::vector<std::string> routeNames(ROUTERSession *session) {
    std::vector<std::string> names;
    // The lock keeps the list of routes from changing during the walk. Each name is copied into a
    // string before the unlock, so the result stays valid even if a route is deleted afterwards.
    ROUTERServiceContext_lockMonitorables(session->_context);
    for (ROUTERTopicRoute *route = ROUTERSession_getFirstTopicRoute(session); route != nullptr;
         route = ROUTERTopicRoute_getNext(route)) {
        names.emplace_back(ROUTERTopicRoute_getName(route));
    }
    ROUTERServiceContext_unlockMonitorables(session->_context);
    return names;
}

// The configuration must define a service named S. The plugin is attached after creation and
// before the caller starts the service, because attaching needs a stopped one. A failed creation
// gives null, which the caller has to check; a failed attachment is reported as a test failure but
// still returns the service.
ROUTERService *ScriptedServiceTest::createAndAttach(const std::string &services) {
    ROUTERService *service = create(configXml(services), "S");
    if (service != nullptr) {
        EXPECT_TRUE(ROUTERService_attachAdapterPlugin(
            service, reinterpret_cast<ROUTERPluginInstance *>(adapter_.table()), "host.scripted"));
    }
    return service;
}

} // namespace qel::router::testing
