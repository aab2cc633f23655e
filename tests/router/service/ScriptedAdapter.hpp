// An adapter the host attaches whose connections announce what a test scripts: streams it can
// read (input-stream discovery) and write (output-stream discovery), with failures on demand. Each
// connection is named by its property "test.name"; everything the engine asks of it is traced.
#pragma once

#include "qel/routing/AdapterPlugin.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qel::router::testing {

class ScriptedAdapter {
public:
    ScriptedAdapter();
    ~ScriptedAdapter();
    ScriptedAdapter(const ScriptedAdapter &) = delete;
    ScriptedAdapter &operator=(const ScriptedAdapter &) = delete;

    // The root table to attach; the engine "deletes" it at stop (the object stays the test's).
    QEL_RoutingServiceAdapterPluginExt *table() { return &root_; }

    // Announces (or disposes) a stream on an open connection, as the adapter's discovery would.
    void announce(const std::string &connection, bool input, const char *streamName,
                  const char *typeName, bool disposed = false);

    std::vector<std::string> trace() const;
    void clearTrace();
    int takes() const;
    int outstandingLoans() const;
    int liveConnections() const;
    int liveSessions() const;

    // Scripted failures.
    std::set<std::string> failConnections;   // create_connection sets an error
    std::set<std::string> failSessions;      // create_session sets an error
    bool sessionErrorReturnsSession = false; // ... and still returns a session
    int failingTakes = 0;                    // the next takes set an error
    bool withSessions = true;                // the connection table has create_session

    struct Connection;

private:
    static QEL_RoutingServiceConnectionExt *createConnection(
        void *data, const char *, const char *,
        const QEL_RoutingServiceStreamReaderListenerExt *output,
        const QEL_RoutingServiceStreamReaderListenerExt *input, const QEL_RoutingServiceTypeInfo **,
        int, const QEL_RoutingServiceProperties *properties, QEL_RoutingServiceEnvironment *env);
    static void deleteConnection(void *data, QEL_RoutingServiceConnectionExt *connection,
                                 QEL_RoutingServiceEnvironment *env);
    static void deletePlugin(QEL_RoutingServiceAdapterPluginExt *, QEL_RoutingServiceEnvironment *);
    static QEL_RoutingServiceSessionExt *createSession(void *connection,
                                                       const QEL_RoutingServiceProperties *,
                                                       QEL_RoutingServiceEnvironment *env);
    static void deleteSession(void *connection, QEL_RoutingServiceSessionExt *session,
                              QEL_RoutingServiceEnvironment *);
    static QEL_RoutingServiceStreamReaderExt *inputReader(void *connection,
                                                          QEL_RoutingServiceEnvironment *);
    static QEL_RoutingServiceStreamReaderExt *outputReader(void *connection,
                                                           QEL_RoutingServiceEnvironment *);
    static void take(void *reader, QEL_RoutingServiceSample **samples,
                     QEL_RoutingServiceSampleInfo **infos, int *count,
                     QEL_RoutingServiceEnvironment *env);
    static void returnLoan(void *reader, QEL_RoutingServiceSample *samples,
                           QEL_RoutingServiceSampleInfo *infos, int count,
                           QEL_RoutingServiceEnvironment *env);
    void record(const std::string &event);

    QEL_RoutingServiceAdapterPluginExt root_{};
    mutable std::mutex mutex_;
    std::vector<std::string> trace_;
    std::map<std::string, Connection *> open_;
    int takes_ = 0;
    int loans_ = 0;
    int sessions_ = 0;
};

} // namespace qel::router::testing
