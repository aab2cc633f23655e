// qel_adapter_route <domain in> <domain out> <seconds> [topic]
//
// Routes ddsperf's data topic ("DDSPerfRDataKS", or the topic given) from one domain to another through the built-in
// DDS adapter's tables, the way the routing processor drives a route: the type comes from
// discovery, a stream reader on one connection and a stream writer on the other, each batch
// taken, written and its loan returned. Prints what it routed and by which path.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "qel/routing/Property.h"
#include "router/common/Concurrency.h"
#include "router/common/ServiceParticipantFactory.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileParticipant.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/CfgFileSession.h"
#include "router/ddsAdapter/DdsAdapter.h"
#include "router/ddsAdapter/DdsStreamReader.h"
#include "router/ddsAdapter/DdsStreamWriter.h"
#include "xml/Object.h"

namespace {

// Set by the signal handler and read by both loops in main, so an interrupted run still leaves
// through the normal path, printing its totals and deleting what it created.
std::atomic<bool> gStop{false};
void onSignal(int) {
    gStop = true;
}

const char *kTopic = "DDSPerfRDataKS";

// Builds the whole service configuration as XML text. With in 0 and out 1, participant A joins
// domain 0 and B domain 1, and route R reads the topic on A and writes it on B. The names D, A, B,
// Sess, R, in and out are the ones main looks up again, so they must change together.
std::string configuration(int in, int out, const char *topic) {
    // Reliable and keep-all on both ends, so that a slow reader holds the writer back, for up to
    // 10 seconds per write, instead of samples being overwritten in the history.
    const char *qos =
        "<reliability><kind>RELIABLE_RELIABILITY_QOS</kind><max_blocking_time><sec>10</sec>"
        "<nanosec>0</nanosec></max_blocking_time></reliability>"
        "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history>";
    return std::string("<dds><routing_service name=\"S\"><domain_route name=\"D\">"
                       "<participant name=\"A\"><domain_id>") +
           std::to_string(in) + "</domain_id></participant><participant name=\"B\"><domain_id>" +
           std::to_string(out) +
           "</domain_id></participant><session name=\"Sess\"><topic_route name=\"R\">"
           "<publish_with_original_timestamp>true</publish_with_original_timestamp>"
           "<input name=\"in\" participant=\"A\"><topic_name>" +
           topic + "</topic_name><datareader_qos>" + qos +
           "</datareader_qos></input><output name=\"out\" participant=\"B\"><topic_name>" + topic +
           "</topic_name><datawriter_qos>" + qos +
           "</datawriter_qos></output></topic_route>"
           "</session></domain_route></routing_service></dds>";
}

// Finds an element by its path below the service, such as "D::Sess::R::in", and returns the object
// the parser attached to it. A path that names nothing gives null. The result is untyped: the
// caller casts it to the type that belongs to that kind of element.
void *object(QELXMLUTILSObject *service, const char *path) {
    QELXMLUTILSObject *element = QELXMLUTILSObject_lookUp(service, path);
    return element != nullptr ? QELXMLUTILSObject_getUserData(element) : nullptr;
}

// Does nothing because the discovery loop in main polls every 10 ms; the connections are still
// given a callback to call.
void wake(QEL_RoutingServiceStreamReaderExt *, void *) {}

/* The input's listener wakes the routing loop, as a route's session thread is woken. */
struct Wakeup {
    std::mutex mutex;
    std::condition_variable signal;
    // Remembers a notification that arrives while nobody waits. Without it, data arriving between
    // an empty take and the wait would go unnoticed until the timeout.
    bool pending = false;
    static void onData(QEL_RoutingServiceStreamReaderExt *, void *data) {
        auto *self = static_cast<Wakeup *>(data);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->pending = true;
        }
        // Notified after the lock is released, so the woken thread does not at once block on the
        // mutex.
        self->signal.notify_one();
    }
    void await() {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is tested before sleeping, so a notification already pending returns
        // immediately. The 100 ms limit lets the caller look at gStop and its deadline even when
        // no data comes, since the signal handler does not notify this condition.
        signal.wait_for(lock, std::chrono::milliseconds(100), [this] { return pending; });
        // Cleared under the lock and before the caller's next take: data announced up to here is
        // found by that take, and a later notification sets the flag again. After a busy spell a
        // leftover flag costs one extra empty take.
        pending = false;
    }
};

} // namespace

int main(int argc, char **argv) {
    if ((argc != 4 && argc != 5) || std::getenv("CYCLONEDDS_URI") == nullptr) {
        std::fprintf(stderr, "usage: qel_adapter_route <domain in> <domain out> <seconds> [topic] "
                             "(with CYCLONEDDS_URI set)\n");
        return 64;
    }
    const char *topic = argc == 5 ? argv[4] : kTopic;
    int seconds = std::atoi(argv[3]);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    QEL_RoutingServiceProperty property;
    QEL_RoutingServiceProperty_initialize(&property);
    property.skip_default_files = DDS_BOOLEAN_TRUE;
    // The parser's globals are set up before the first parser exists and finalized at the end,
    // after it is deleted.
    ROUTERCfgFileParser_initializeGlobals();
    ROUTERCfgFileParser *parser = ROUTERCfgFileParser_newWithParams(&property, 3, ".");
    std::string text = configuration(std::atoi(argv[1]), std::atoi(argv[2]), topic);
    const char *strings[] = {text.c_str()};
    if (parser == nullptr || ROUTERCfgFileParser_loadString(parser, strings, 1) != 1 ||
        ROUTERCfgFileParser_loadService(parser, "S") == nullptr) {
        return 2;
    }
    QELXMLUTILSObject *service = QELXMLUTILSObject_lookUp(parser->_xmlRoot, "S");
    ROUTERConcurrency *concurrency = ROUTERConcurrency_new();
    ROUTERConcurrency_createWorker(concurrency, "route");
    // The adapter receives the addresses of this factory and of the property below, so both are
    // locals of main, which outlive it.
    ROUTERServiceParticipantFactory factory{};
    ROUTERDdsAdapterProperty adapterProperty = {DDS_ROUTING_SERVICE_QOS};
    QEL_RoutingServiceAdapterPluginExt *adapter =
        ROUTERDdsAdapter_new(&adapterProperty, &factory, nullptr, concurrency);
    QEL_RoutingServiceEnvironment env{};
    QEL_RoutingServiceStreamReaderListenerExt discovery = {wake, nullptr};
    // Creates the connection for one participant: "A" is looked up as "D::A" and its configured
    // properties are passed on. Those belong to the parsed configuration, which is why the parser
    // is deleted only after the adapter.
    auto connect = [&](const char *name) {
        auto *cfg = ROUTERCfgFileParticipant_narrow(
            QELXMLUTILSObject_lookUp(service, (std::string("D::") + name).c_str()));
        return adapter->create_connection(adapter->adapter_plugin_data, "S", "bench", &discovery,
                                          &discovery, nullptr, 0, &cfg->parent.properties, &env);
    };
    QEL_RoutingServiceConnectionExt *a = connect("A");
    QEL_RoutingServiceConnectionExt *b = connect("B");
    auto *sessionCfg = static_cast<ROUTERCfgFileSession *>(object(service, "D::Sess"));
    QEL_RoutingServiceSessionExt *sa =
        a->create_session(a->connection_data, &sessionCfg->dds_properties, &env);
    QEL_RoutingServiceSessionExt *sb =
        b->create_session(b->connection_data, &sessionCfg->dds_properties, &env);

    // The type of the topic, from the first publication discovered.
    QEL_RoutingServiceStreamReaderExt *publications =
        a->get_input_stream_discovery_reader(a->connection_data, &env);
    QEL_RoutingServiceStreamInfo stream{};
    std::string seen;
    // One deadline serves both discovery and routing: with 10 seconds given and the type found
    // after 2, about 8 remain for routing.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (stream.type_info.type_representation == nullptr && !gStop &&
           std::chrono::steady_clock::now() < deadline) {
        // Despite its name, infos receives the samples here, each a description of a discovered
        // stream; none receives the sample infos that go back with the loan.
        QEL_RoutingServiceSample *infos = nullptr;
        QEL_RoutingServiceSampleInfo *none = nullptr;
        int count = 0;
        publications->take(publications->stream_reader_data, &infos, &none, &count, &env);
        for (int i = 0; i < count; ++i) {
            auto *info = static_cast<QEL_RoutingServiceStreamInfo *>(infos[i]);
            // Collected only for the error message below, which can then tell a topic that was
            // never seen from one announced without a type.
            seen += std::string(" ") + info->stream_name +
                    (info->type_info.type_representation != nullptr ? "" : "(no type)");
            if (std::string(info->stream_name) == topic &&
                info->type_info.type_representation != nullptr) {
                stream = *info;
                // The name and type name in the taken description belong to the loan returned
                // below. The copy therefore points at the caller's topic string and at a duplicate
                // of the type name, freed at the end of main, and its partition list is emptied.
                stream.stream_name = const_cast<char *>(topic);
                stream.type_info.type_name = strdup(info->type_info.type_name);
                stream.partition = QEL_RoutingServiceStringSeq{nullptr, 0, 0};
            }
        }
        if (count > 0) {
            publications->return_loan(publications->stream_reader_data, infos, none, count, &env);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (stream.type_info.type_representation == nullptr) {
        std::fprintf(stderr, "no publication of %s with a type; seen:%s\n", topic, seen.c_str());
        return 3;
    }
    auto *inCfg = static_cast<ROUTERCfgFileRouteStreamPort *>(object(service, "D::Sess::R::in"));
    auto *outCfg = static_cast<ROUTERCfgFileRouteStreamPort *>(object(service, "D::Sess::R::out"));
    Wakeup wakeup;
    QEL_RoutingServiceStreamReaderListenerExt dataListener = {Wakeup::onData, &wakeup};
    QEL_RoutingServiceStreamReaderExt *in =
        a->create_stream_reader(a->connection_data, sa->session_data, &stream,
                                &inCfg->_parent.properties, &dataListener, &env);
    // The writer gets the same stream description as the reader, so the output has the input's
    // topic name and type.
    QEL_RoutingServiceStreamWriterExt *out = b->create_stream_writer(
        b->connection_data, sb->session_data, &stream, &outCfg->_parent.properties, nullptr, &env);
    if (in == nullptr || out == nullptr) {
        std::fprintf(stderr, "route: %s\n", env.error.message);
        return 4;
    }
    long long taken = 0, written = 0;
    while (!gStop && std::chrono::steady_clock::now() < deadline) {
        QEL_RoutingServiceSample *samples = nullptr;
        QEL_RoutingServiceSampleInfo *infos = nullptr;
        int count = 0;
        in->take(in->stream_reader_data, &samples, &infos, &count, &env);
        // Waiting comes only after a take found nothing, so a backlog is drained batch after batch
        // without pausing.
        if (count == 0) {
            wakeup.await();
            continue;
        }
        taken += count;
        // The samples are still on loan from the reader while they are written, so the loan goes
        // back only afterwards.
        written += out->write(out->stream_writer_data, samples, infos, count, &env);
        in->return_loan(in->stream_reader_data, samples, infos, count, &env);
    }
    // Casting to the adapter's own reader type gives access to its two path counters. They must be
    // read before the reader is deleted below.
    auto *reader = static_cast<ROUTERDdsStreamReader *>(in->stream_reader_data);
    std::printf("adapter route: taken %lld written %lld pass-through %lld dynamic %lld\n", taken,
                written, reader->passThroughSampleCount.load(), reader->dynamicSampleCount.load());
    // Taken down in the reverse of the order of dependence: streams, then their sessions, then the
    // connections, and the plugin last.
    b->delete_stream_writer(b->connection_data, out, &env);
    a->delete_stream_reader(a->connection_data, in, &env);
    a->delete_session(a->connection_data, sa, &env);
    b->delete_session(b->connection_data, sb, &env);
    adapter->delete_connection(adapter->adapter_plugin_data, a, &env);
    adapter->delete_connection(adapter->adapter_plugin_data, b, &env);
    adapter->plugin_delete(adapter, &env);
    free(stream.type_info.type_name);
    ROUTERCfgFileParser_delete(parser);
    ROUTERConcurrency_deleteWorker(concurrency);
    ROUTERConcurrency_delete(concurrency);
    ROUTERCfgFileParser_finalizeGlobals();
    QEL_RoutingServiceProperty_finalize(&property);
    // Compares totals only: 500 taken and 499 written exits with 1, while a run in which no data
    // arrived exits with 0.
    return taken == written ? 0 : 1;
}
