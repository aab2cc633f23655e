// An adapter the host attaches whose connections announce what a test scripts: streams it can
// read (input-stream discovery) and write (output-stream discovery), with failures on demand. Each
// connection is named by its property "test.name"; everything the engine asks of it is traced.
// Announced streams carry a type code per type name. Stream readers and writers are those of an
// in-memory adapter, found by stream name.
#pragma once

#include "MemoryAdapter.hpp"
#include "ServiceTestSupport.hpp"
#include "qel/routing/AdapterPlugin.h"
#include "xtypes/TypeCode.h"

#include <functional>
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

    // Where the connections' stream readers and writers live.
    MemoryAdapter &streams() { return streams_; }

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
    // Run on the thread that takes a connection's announcements (the engine's discovery thread)
    // before each take, and on the thread that makes a stream reader once it is made, before the
    // engine has it.
    std::function<void()> onTake;
    std::function<void(const char *streamName)> onReaderMade;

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
    static QEL_RoutingServiceStreamReaderExt *
    createReader(void *connection, void *session, const QEL_RoutingServiceStreamInfo *info,
                 const QEL_RoutingServiceProperties *,
                 const QEL_RoutingServiceStreamReaderListenerExt *listener,
                 QEL_RoutingServiceEnvironment *);
    static void deleteReader(void *connection, QEL_RoutingServiceStreamReaderExt *reader,
                             QEL_RoutingServiceEnvironment *);
    static QEL_RoutingServiceStreamWriterExt *
    createWriter(void *connection, void *session, const QEL_RoutingServiceStreamInfo *info,
                 const QEL_RoutingServiceProperties *,
                 const QEL_RoutingServiceStreamWriterListenerExt *listener,
                 QEL_RoutingServiceEnvironment *);
    static void deleteWriter(void *connection, QEL_RoutingServiceStreamWriterExt *writer,
                             QEL_RoutingServiceEnvironment *);
    void record(const std::string &event);
    DDS_TypeCode *typeCode(const char *typeName);

    QEL_RoutingServiceAdapterPluginExt root_{};
    mutable std::mutex mutex_;
    std::vector<std::string> trace_;
    std::map<std::string, Connection *> open_;
    MemoryAdapter streams_;
    std::map<std::string, DDS_TypeCode *> types_;
    int takes_ = 0;
    int loans_ = 0;
    int sessions_ = 0;
};

// A connection element of the scripted adapter, attached as "host.scripted".
std::string scriptedConnectionXml(const char *name);

// A service "S" with connections C1 and C2 and one session "S1" holding `sessionContent`.
std::string sessionService(const std::string &sessionContent);
// The names of a session's routes in list order, read under the lock monitoring samples them
// with (the discovery thread adds and removes generated routes meanwhile).
std::vector<std::string> routeNames(ROUTERSession *session);

// A service with the scripted adapter attached under "host.scripted".
class ScriptedServiceTest : public ServiceTest {
protected:
    // Creates the service selecting "S" and attaches the adapter; nullptr when creation fails.
    ROUTERService *createAndAttach(const std::string &services);

    ScriptedAdapter adapter_;
};

} // namespace qel::router::testing
