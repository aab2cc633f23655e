/*
 * Plays the plugin side of the single-table C interface, with all data held in memory. The
 * constructor fills the table with static callbacks, which reach their adapter through the table's
 * user_object or through a Handle passed back by the caller. Samples pushed by a test wait in a
 * reader's batches, become a loan on read and are dropped when the loan is returned; writers keep
 * the pointers they are given. One non-recursive mutex guards handles, trace and queues, so
 * helpers that lock it must be called without it, and listeners run after it is released.
 */
#include "OlderAdapter.hpp"

#include <algorithm>

namespace qel::router::testing {

// Every object the adapter hands out: what it is, its stream, and its reader or writer state.
struct OlderAdapter::Handle {
    OlderAdapter *adapter = nullptr;
    std::string kind;
    std::string name;
    // A copy of the struct passed to createReader. It is zeroed when none was given, so
    // hasListener must be checked before calling through it.
    QEL_RoutingServiceStreamReaderListener listener{};
    bool hasListener = false;
    // Pushed but not yet read, oldest first. The next read empties the whole queue.
    std::deque<std::vector<void *>> batches;
    // One entry per read not yet returned, oldest first. The caller holds the data pointer of an
    // inner vector; growing the outer vector moves the inner ones, which leaves their buffers
    // where they are.
    std::vector<std::vector<void *>> loans;
    std::vector<void *> written;
};

namespace {

// Valid only for pointers this adapter handed out and has not released, since the cast checks
// nothing.
OlderAdapter::Handle *handleOf(void *handle) {
    return static_cast<OlderAdapter::Handle *>(handle);
}

} // namespace

// Entries not assigned here stay zero from the table's value initialization, so the engine sees
// those operations as absent.
OlderAdapter::OlderAdapter() {
    table_._init = QEL_ROUTING_SERVICE_ADAPTER_PLUGIN_CLASS_ID;
    table_._rs_version = {QEL_ROUTING_SERVICE_VERSION_MAJOR, QEL_ROUTING_SERVICE_VERSION_MINOR,
                          QEL_ROUTING_SERVICE_VERSION_RELEASE, 0};
    table_.plugin_version = {3, 2, 1, 0};
    table_.adapter_plugin_delete = deletePlugin;
    table_.adapter_plugin_create_connection = createConnection;
    table_.adapter_plugin_delete_connection = deleteConnection;
    table_.connection_create_session = createSession;
    table_.connection_delete_session = deleteSession;
    table_.connection_create_stream_reader = createReader;
    table_.connection_delete_stream_reader = deleteReader;
    table_.connection_create_stream_writer = createWriter;
    table_.connection_delete_stream_writer = deleteWriter;
    table_.connection_get_input_stream_discovery_reader = inputDiscovery;
    table_.connection_to_string = toString;
    table_.stream_reader_read = read;
    table_.stream_reader_return_loan = returnLoan;
    table_.stream_writer_write = write;
    // The static callbacks have no this pointer, so the table carries it. The address must stay
    // fixed, which the deleted copy operations ensure.
    table_.user_object = this;
}

// Defined here, where Handle is complete, because destroying the unique_ptr<Handle> elements needs
// the full type.
OlderAdapter::~OlderAdapter() = default;

// Takes the lock itself, so callers must not hold it. The returned pointer stays valid while
// handles_ grows, since the vector moves the unique_ptrs and not the Handles.
OlderAdapter::Handle *OlderAdapter::newHandle(std::string kind, std::string name) {
    auto handle = std::make_unique<Handle>();
    handle->adapter = this;
    handle->kind = std::move(kind);
    handle->name = std::move(name);
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.push_back(std::move(handle));
    return handles_.back().get();
}

// Frees the Handle along with its queued batches, loans and written list. A pointer that matches
// no entry, null included, changes nothing.
void OlderAdapter::release(void *handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.erase(std::remove_if(handles_.begin(), handles_.end(),
                                  [handle](const auto &h) { return h.get() == handle; }),
                   handles_.end());
}

void OlderAdapter::record(const std::string &event) {
    std::lock_guard<std::mutex> lock(mutex_);
    trace_.push_back(event);
}

std::vector<std::string> OlderAdapter::trace() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return trace_;
}

// Discovery readers are handed out through another call and are left out: a connection, a session,
// a reader and a discovery reader count as 3.
int OlderAdapter::liveObjects() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count_if(handles_.begin(), handles_.end(), [this](const auto &h) {
        return std::find(discoveryHandles_.begin(), discoveryHandles_.end(), h.get()) ==
               discoveryHandles_.end();
    }));
}

// Counts reads, not samples. A read that found nothing still adds an empty loan, which counts
// until it is returned.
int OlderAdapter::outstandingLoans() const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t loans = 0;
    for (const auto &h : handles_) {
        loans += h->loans.size();
    }
    return static_cast<int>(loans);
}

// The index starts at 0 in the order of the calls; one past the last reader gives null.
QEL_RoutingServiceStreamReader OlderAdapter::discoveryHandle(int call) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return call < static_cast<int>(discoveryHandles_.size()) ? discoveryHandles_[call] : nullptr;
}

const QEL_RoutingServiceStreamReaderListener *OlderAdapter::inputDiscoveryListener() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inputDiscoveryListener_;
}

// When several readers share the stream name, the one created last gets the batch, because the
// loop runs on to the end. Without a reader the batch is dropped. The sample pointers stay the
// test's to free.
void OlderAdapter::push(const std::string &stream, std::vector<void *> samples) {
    Handle *reader = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto &h : handles_) {
            if (h->kind == "reader" && h->name == stream) {
                reader = h.get();
            }
        }
        if (reader == nullptr) {
            return;
        }
        reader->batches.push_back(std::move(samples));
    }
    // Called with the mutex released, because a listener may read at once and read locks the same
    // mutex. The reader must stay alive until the callback returns.
    if (reader->hasListener) {
        reader->listener.on_data_available(reader, reader->listener.listener_data);
    }
}

void OlderAdapter::announce(const char *stream, const char *typeName) {
    Handle *reader = nullptr;
    const QEL_RoutingServiceStreamReaderListener *listener = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (discoveryHandles_.empty() || inputDiscoveryListener_ == nullptr) {
            return;
        }
        reader = discoveryHandles_.back();
        listener = inputDiscoveryListener_;
        // The stream info is allocated here and deleted in returnLoan, so the test has to read it
        // and return the loan for it to be freed.
        reader->batches.push_back({QEL_RoutingServiceStreamInfo_new_discovered(
            stream, typeName, QEL_ROUTING_SERVICE_TYPE_REPRESENTATION_DYNAMIC_TYPE, nullptr)});
    }
    listener->on_data_available(reader, listener->listener_data);
}

// Joins the pointers of all live writers on the stream, in the order the writers were created.
// Deleting a writer discards its list, so ask before that.
std::vector<void *> OlderAdapter::written(const std::string &stream) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<void *> all;
    for (const auto &h : handles_) {
        if (h->kind == "writer" && h->name == stream) {
            all.insert(all.end(), h->written.begin(), h->written.end());
        }
    }
    return all;
}

void OlderAdapter::deletePlugin(QEL_RoutingServiceAdapterPlugin *table,
                                QEL_RoutingServiceEnvironment *) {
    static_cast<OlderAdapter *>(table->user_object)->deleted_ = true;
}

// Keeps the input listener by pointer, not by copy, so it must outlive later calls to announce.
// Another connection replaces it.
QEL_RoutingServiceConnection OlderAdapter::createConnection(
    QEL_RoutingServiceAdapterPlugin *table, const char *, const char *,
    const QEL_RoutingServiceStreamReaderListener *,
    const QEL_RoutingServiceStreamReaderListener *input, const QEL_RoutingServiceTypeInfo **, int,
    const QEL_RoutingServiceProperties *, QEL_RoutingServiceEnvironment *) {
    auto *self = static_cast<OlderAdapter *>(table->user_object);
    self->record("create_connection");
    // The Handle is built in place because newHandle would lock the mutex again; record has to
    // come before this lock for the same reason.
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->inputDiscoveryListener_ = input;
    auto handle = std::make_unique<Handle>();
    handle->adapter = self;
    handle->kind = "connection";
    self->handles_.push_back(std::move(handle));
    return self->handles_.back().get();
}

void OlderAdapter::deleteConnection(QEL_RoutingServiceAdapterPlugin *table,
                                    QEL_RoutingServiceConnection connection,
                                    QEL_RoutingServiceEnvironment *) {
    auto *self = static_cast<OlderAdapter *>(table->user_object);
    self->record("delete_connection");
    self->release(connection);
}

QEL_RoutingServiceSession OlderAdapter::createSession(QEL_RoutingServiceConnection connection,
                                                      const QEL_RoutingServiceProperties *,
                                                      QEL_RoutingServiceEnvironment *) {
    OlderAdapter *self = handleOf(connection)->adapter;
    self->record("create_session");
    return self->newHandle("session", "");
}

void OlderAdapter::deleteSession(QEL_RoutingServiceConnection connection,
                                 QEL_RoutingServiceSession session,
                                 QEL_RoutingServiceEnvironment *) {
    OlderAdapter *self = handleOf(connection)->adapter;
    self->record("delete_session");
    self->release(session);
}

QEL_RoutingServiceStreamReader OlderAdapter::createReader(
    QEL_RoutingServiceConnection connection, QEL_RoutingServiceSession session,
    const QEL_RoutingServiceStreamInfo *info, const QEL_RoutingServiceProperties *,
    const QEL_RoutingServiceStreamReaderListener *listener, QEL_RoutingServiceEnvironment *env) {
    OlderAdapter *self = handleOf(connection)->adapter;
    self->record(std::string("create_stream_reader ") + info->stream_name +
                 (session != nullptr ? " in session" : " without session"));
    Handle *reader = self->newHandle("reader", info->stream_name);
    if (listener != nullptr) {
        reader->listener = *listener;
        reader->hasListener = true;
    }
    // Sets the error but still returns the reader, so the caller holds both. The reader stays in
    // liveObjects until the caller deletes it.
    if (self->readerErrorWithHandle) {
        QEL_RoutingServiceEnvironment_set_error(env, "scripted reader failure");
    }
    return reader;
}

void OlderAdapter::deleteReader(QEL_RoutingServiceConnection connection,
                                QEL_RoutingServiceStreamReader reader,
                                QEL_RoutingServiceEnvironment *) {
    OlderAdapter *self = handleOf(connection)->adapter;
    // The name is read before release, which frees the Handle it lives in.
    self->record("delete_stream_reader " + handleOf(reader)->name);
    self->release(reader);
}

QEL_RoutingServiceStreamWriter OlderAdapter::createWriter(QEL_RoutingServiceConnection connection,
                                                          QEL_RoutingServiceSession session,
                                                          const QEL_RoutingServiceStreamInfo *info,
                                                          const QEL_RoutingServiceProperties *,
                                                          QEL_RoutingServiceEnvironment *) {
    OlderAdapter *self = handleOf(connection)->adapter;
    self->record(std::string("create_stream_writer ") + info->stream_name +
                 (session != nullptr ? " in session" : " without session"));
    return self->newHandle("writer", info->stream_name);
}

void OlderAdapter::deleteWriter(QEL_RoutingServiceConnection connection,
                                QEL_RoutingServiceStreamWriter writer,
                                QEL_RoutingServiceEnvironment *) {
    OlderAdapter *self = handleOf(connection)->adapter;
    self->record("delete_stream_writer " + handleOf(writer)->name);
    self->release(writer);
}

QEL_RoutingServiceStreamReader OlderAdapter::inputDiscovery(QEL_RoutingServiceConnection connection,
                                                            QEL_RoutingServiceEnvironment *) {
    OlderAdapter *self = handleOf(connection)->adapter;
    // Must come before the lock below, since newHandle takes the same mutex. Unlike the other
    // create calls, this one leaves no entry in the trace.
    Handle *reader = self->newHandle("discovery", "");
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->discoveryHandles_.push_back(reader);
    return reader;
}

void OlderAdapter::read(QEL_RoutingServiceStreamReader reader, QEL_RoutingServiceSample **samples,
                        QEL_RoutingServiceSampleInfo **infos, int *count,
                        QEL_RoutingServiceEnvironment *) {
    Handle *self = handleOf(reader);
    std::lock_guard<std::mutex> lock(self->adapter->mutex_);
    // Everything pushed so far, as a take would: notifications may have been coalesced.
    std::vector<void *> &loan = self->loans.emplace_back();
    // Joins the batches into one loan: batches of 2 and 1 samples give a count of 3. With nothing
    // queued the count is 0, but the loan is still recorded and has to be returned.
    for (const std::vector<void *> &batch : self->batches) {
        loan.insert(loan.end(), batch.begin(), batch.end());
    }
    self->batches.clear();
    *samples = self->loans.back().data();
    *infos = nullptr;
    *count = static_cast<int>(self->loans.back().size());
}

// Ignores the array it is given and ends the oldest loan, so loans must come back in the order
// they were read. A return with no loan out does nothing.
void OlderAdapter::returnLoan(QEL_RoutingServiceStreamReader reader, QEL_RoutingServiceSample *,
                              QEL_RoutingServiceSampleInfo *, int,
                              QEL_RoutingServiceEnvironment *) {
    Handle *self = handleOf(reader);
    std::lock_guard<std::mutex> lock(self->adapter->mutex_);
    if (self->loans.empty()) {
        return;
    }
    // The stream records a discovery reader lent were its own.
    if (self->kind == "discovery") {
        for (void *info : self->loans.front()) {
            QEL_RoutingServiceStreamInfo_delete(static_cast<QEL_RoutingServiceStreamInfo *>(info));
        }
    }
    // Frees the pointer array lent by read. Samples of an ordinary reader are left alone.
    self->loans.erase(self->loans.begin());
}

// Stores the pointers without copying the data, so samples must live as long as a test looks at
// them. Returning count reports all of them as written.
int OlderAdapter::write(QEL_RoutingServiceStreamWriter writer,
                        const QEL_RoutingServiceSample *samples,
                        const QEL_RoutingServiceSampleInfo *, int count,
                        QEL_RoutingServiceEnvironment *) {
    Handle *self = handleOf(writer);
    std::lock_guard<std::mutex> lock(self->adapter->mutex_);
    self->written.insert(self->written.end(), samples, samples + count);
    return count;
}

const char *OlderAdapter::toString(QEL_RoutingServiceConnection, QEL_RoutingServiceEnvironment *) {
    return "older adapter connection";
}

} // namespace qel::router::testing
