// An adapter plug-in that keeps everything in memory, for engine tests and benchmarks: its
// connections open nothing, its sessions are tokens, each stream reader is a TestStreamReader
// and each stream writer a TestStreamWriter, found by stream name. Deletions can be told to fail,
// in which case the adapter keeps the object alive (as an adapter that cannot release it would)
// until the adapter itself goes.
#pragma once

#include "ServiceRequestReader.hpp"
#include "TestAdapter.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qel::router::testing {

class MemoryAdapter {
public:
    MemoryAdapter();
    ~MemoryAdapter();
    MemoryAdapter(const MemoryAdapter &) = delete;
    MemoryAdapter &operator=(const MemoryAdapter &) = delete;

    // The root table to attach (ROUTERService_attachAdapterPlugin); the test keeps the object.
    QEL_RoutingServiceAdapterPluginExt *table() { return &root_; }

    // The live reader (writer) of a stream, nullptr when there is none.
    TestStreamReader *reader(const std::string &streamName);
    TestStreamWriter *writer(const std::string &streamName);
    // Readers and writers whose deletion was refused and that stay alive.
    std::vector<TestStreamReader *> keptReaders();
    std::vector<TestStreamWriter *> keptWriters();
    int liveReaders() const;
    int liveWriters() const;
    int liveSessions() const;
    std::vector<std::string> trace() const; // "create_stream_reader Square", ...

    bool failReaderCreation = false;
    bool failReaderDeletion = false;
    bool failWriterDeletion = false;
    bool withoutUpdates = false; // readers and writers have no update operation
    bool withStreamRequests = false; // readers create and delete stream requests
    // What the connections offer as their built-in service-request reader; none when NULL.
    ServiceRequestReader *serviceRequests = nullptr;

    struct Connection;

private:
    static QEL_RoutingServiceConnectionExt *createConnection(
        void *data, const char *, const char *, const QEL_RoutingServiceStreamReaderListenerExt *,
        const QEL_RoutingServiceStreamReaderListenerExt *, const QEL_RoutingServiceTypeInfo **,
        int, const QEL_RoutingServiceProperties *, QEL_RoutingServiceEnvironment *env);
    static void deleteConnection(void *data, QEL_RoutingServiceConnectionExt *connection,
                                 QEL_RoutingServiceEnvironment *env);
    static QEL_RoutingServiceSessionExt *createSession(void *connection,
                                                       const QEL_RoutingServiceProperties *,
                                                       QEL_RoutingServiceEnvironment *);
    static void deleteSession(void *connection, QEL_RoutingServiceSessionExt *session,
                              QEL_RoutingServiceEnvironment *);
    static QEL_RoutingServiceStreamReaderExt *
    createReader(void *connection, void *session, const QEL_RoutingServiceStreamInfo *info,
                 const QEL_RoutingServiceProperties *properties,
                 const QEL_RoutingServiceStreamReaderListenerExt *listener,
                 QEL_RoutingServiceEnvironment *env);
    static void deleteReader(void *connection, QEL_RoutingServiceStreamReaderExt *reader,
                             QEL_RoutingServiceEnvironment *env);
    static QEL_RoutingServiceStreamWriterExt *
    createWriter(void *connection, void *session, const QEL_RoutingServiceStreamInfo *info,
                 const QEL_RoutingServiceProperties *properties,
                 const QEL_RoutingServiceStreamWriterListenerExt *listener,
                 QEL_RoutingServiceEnvironment *env);
    static void deleteWriter(void *connection, QEL_RoutingServiceStreamWriterExt *writer,
                             QEL_RoutingServiceEnvironment *env);
    static QEL_RoutingServiceStreamReaderExt *lookUpBuiltin(void *connection, const char *name,
                                                            QEL_RoutingServiceEnvironment *env);
    void record(const std::string &event);

    QEL_RoutingServiceAdapterPluginExt root_{};
    mutable std::mutex mutex_;
    std::vector<std::string> trace_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::multimap<std::string, std::unique_ptr<TestStreamReader>> readers_;
    std::multimap<std::string, std::unique_ptr<TestStreamWriter>> writers_;
    std::vector<std::unique_ptr<TestStreamReader>> keptReaders_;
    std::vector<std::unique_ptr<TestStreamWriter>> keptWriters_;
    int sessions_ = 0;
};

} // namespace qel::router::testing
