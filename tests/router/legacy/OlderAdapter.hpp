// An in-memory adapter written against the older single-table interface alone: its connections,
// sessions, readers and writers are its own handles. A reader lends the batches a test pushes on
// its stream (and calls its listener), a writer records what it is given. Everything the engine
// asks of it is traced; operations can be left out or told to fail.
#pragma once

#include "qel/routing/LegacyAdapterPlugin.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qel::router::testing {

class OlderAdapter {
public:
    OlderAdapter();
    ~OlderAdapter();
    OlderAdapter(const OlderAdapter &) = delete;
    OlderAdapter &operator=(const OlderAdapter &) = delete;

    // The table to attach or wrap; adapter_plugin_delete only records that it was called.
    QEL_RoutingServiceAdapterPlugin *table() { return &table_; }

    // Queues a batch on the stream's reader and tells its listener, from the calling thread.
    void push(const std::string &stream, std::vector<void *> samples);
    // Announces a stream it can read, of a registered type, on the last input discovery reader
    // handed out, and tells the connection's discovery listener.
    void announce(const char *stream, const char *typeName);
    std::vector<void *> written(const std::string &stream) const;
    // "create_connection", "create_session", "create_stream_reader In session=1", ...
    std::vector<std::string> trace() const;
    int outstandingLoans() const;
    int liveObjects() const; // connections, sessions, readers and writers not deleted
    bool deleted() const { return deleted_; }

    // The discovery reader handles the connection hands out, one per call.
    QEL_RoutingServiceStreamReader discoveryHandle(int call) const;
    // The listeners the connection was given for discovery (input, output).
    const QEL_RoutingServiceStreamReaderListener *inputDiscoveryListener() const;

    bool readerErrorWithHandle = false; // create_stream_reader sets an error and returns a reader

    struct Handle;

private:
    static void deletePlugin(QEL_RoutingServiceAdapterPlugin *, QEL_RoutingServiceEnvironment *);
    static QEL_RoutingServiceConnection
    createConnection(QEL_RoutingServiceAdapterPlugin *, const char *, const char *,
                     const QEL_RoutingServiceStreamReaderListener *output,
                     const QEL_RoutingServiceStreamReaderListener *input,
                     const QEL_RoutingServiceTypeInfo **, int, const QEL_RoutingServiceProperties *,
                     QEL_RoutingServiceEnvironment *);
    static void deleteConnection(QEL_RoutingServiceAdapterPlugin *, QEL_RoutingServiceConnection,
                                 QEL_RoutingServiceEnvironment *);
    static QEL_RoutingServiceSession createSession(QEL_RoutingServiceConnection,
                                                   const QEL_RoutingServiceProperties *,
                                                   QEL_RoutingServiceEnvironment *);
    static void deleteSession(QEL_RoutingServiceConnection, QEL_RoutingServiceSession,
                              QEL_RoutingServiceEnvironment *);
    static QEL_RoutingServiceStreamReader
    createReader(QEL_RoutingServiceConnection, QEL_RoutingServiceSession,
                 const QEL_RoutingServiceStreamInfo *, const QEL_RoutingServiceProperties *,
                 const QEL_RoutingServiceStreamReaderListener *, QEL_RoutingServiceEnvironment *);
    static void deleteReader(QEL_RoutingServiceConnection, QEL_RoutingServiceStreamReader,
                             QEL_RoutingServiceEnvironment *);
    static QEL_RoutingServiceStreamWriter createWriter(QEL_RoutingServiceConnection,
                                                       QEL_RoutingServiceSession,
                                                       const QEL_RoutingServiceStreamInfo *,
                                                       const QEL_RoutingServiceProperties *,
                                                       QEL_RoutingServiceEnvironment *);
    static void deleteWriter(QEL_RoutingServiceConnection, QEL_RoutingServiceStreamWriter,
                             QEL_RoutingServiceEnvironment *);
    static QEL_RoutingServiceStreamReader inputDiscovery(QEL_RoutingServiceConnection,
                                                         QEL_RoutingServiceEnvironment *);
    static void read(QEL_RoutingServiceStreamReader, QEL_RoutingServiceSample **,
                     QEL_RoutingServiceSampleInfo **, int *, QEL_RoutingServiceEnvironment *);
    static void returnLoan(QEL_RoutingServiceStreamReader, QEL_RoutingServiceSample *,
                           QEL_RoutingServiceSampleInfo *, int, QEL_RoutingServiceEnvironment *);
    static int write(QEL_RoutingServiceStreamWriter, const QEL_RoutingServiceSample *,
                     const QEL_RoutingServiceSampleInfo *, int, QEL_RoutingServiceEnvironment *);
    static const char *toString(QEL_RoutingServiceConnection, QEL_RoutingServiceEnvironment *);

    Handle *newHandle(std::string kind, std::string name);
    void release(void *handle);
    void record(const std::string &event);

    QEL_RoutingServiceAdapterPlugin table_{};
    mutable std::mutex mutex_;
    std::vector<std::string> trace_;
    std::vector<std::unique_ptr<Handle>> handles_;
    std::vector<Handle *> discoveryHandles_;
    const QEL_RoutingServiceStreamReaderListener *inputDiscoveryListener_ = nullptr;
    bool deleted_ = false;
};

} // namespace qel::router::testing
