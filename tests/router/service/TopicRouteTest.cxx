// Routes under a running service with an in-memory adapter: the event sequences of enabling,
// losing and regaining a stream, pausing and running; samples moved input to output with every
// loan returned; the periodic action; deletion that cannot disable or cannot delete a port; the
// processors' route functions over a live route.
#include "CopyingProcessor.hpp"
#include "MemoryAdapter.hpp"
#include "ServiceTestSupport.hpp"
#include "TestProcessor.hpp"

#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileSession.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/service/PluginManager.h"
#include "router/service/RoutingServiceRoute.h"
#include "router/service/ServiceContext.h"
#include "router/service/Session.h"
#include "router/service/StreamReader.h"
#include "router/service/StreamWriter.h"
#include "router/service/TopicRoute.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>

namespace qel::router::testing {
namespace {

// Builds one port element. The connection "C" and the type "Sample" are fixed here and have to
// match what start() declares. `extra` is inserted as further child elements, and nothing is
// escaped, so the arguments must already be valid XML text.
std::string port(const char *tag, const char *name, const char *stream,
                 const char *mode = "IMMEDIATE", const std::string &extra = "") {
    return std::string("<") + tag + " name=\"" + name + "\" connection=\"C\"><stream_name>" +
           stream +
           "</stream_name><registered_type_name>Sample</registered_type_name>"
           "<creation_mode>" +
           mode + "</creation_mode>" + extra + "</" + tag + ">";
}

// The test transformation "T::X" of an input, producing `type`, or of an output, taking `type`.
std::string transformation(const char *type = "Sample", bool ofInput = true) {
    const std::string tag = ofInput ? "output_type_name" : "input_type_name";
    return "<transformation plugin_name=\"T::X\"><" + tag + ">" + type + "</" + tag +
           "></transformation>";
}

// A route named `name` with the given settings and ports; configured disabled, so that its
// session makes it but leaves enabling it to the test.
std::string route(const char *name, const std::string &body,
                  const char *processor = "test.Processor", const std::string &settings = "") {
    return std::string("<route name=\"") + name + "\" enabled=\"false\">" + settings +
           "<processor plugin_name=\"" + processor + "\"/>" + body + "</route>";
}

// A monitoring provider that hands out numbered observables and records what it is told.
struct FakeMonitoring {
    // Value-initialised, so a callback that the constructor does not set is null rather than
    // garbage.
    ROUTERMonitoringProvider table{};
    // Guards calls and next. The callbacks take it, and a test has to take it too before reading
    // them, because the service's threads may be calling in.
    std::mutex mutex;
    std::vector<std::string> calls; // "create 1", "update 1", "delete 1"
    // Starts at 1 because the number is handed out as a pointer: 0 would turn into a null
    // observable.
    intptr_t next = 1;

    FakeMonitoring() {
        // The callbacks are plain C function pointers and capture nothing, so they get this object
        // back through their data argument. The table therefore holds the object's own address,
        // and the object must not be copied or moved once built.
        table.providerData = this;
        table.onCreate = [](void *data, const APPUTILSResourceIdentifier *,
                            const ROUTERCfgFileEntityMonitoring *) -> void * {
            auto *self = static_cast<FakeMonitoring *>(data);
            std::lock_guard<std::mutex> lock(self->mutex);
            // Logged before the increment, so the text and the returned pointer carry the same
            // number: the first call logs "create 1" and returns 1, the second logs "create 2" and
            // returns 2.
            self->calls.push_back("create " + std::to_string(self->next));
            return reinterpret_cast<void *>(self->next++);
        };
        // State changes are accepted but left out of calls, which then holds creations, updates
        // and deletions only.
        table.onStateChange = [](void *, int, void *) {};
        table.onUpdate = [](void *data, void *observable) { record(data, "update", observable); };
        table.onDelete = [](void *data, void *observable) { record(data, "delete", observable); };
    }
    // Turns the observable back into the number onCreate gave out, so that an entry can be matched
    // with its creation.
    static void record(void *data, const char *what, void *observable) {
        auto *self = static_cast<FakeMonitoring *>(data);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->calls.push_back(std::string(what) + " " +
                              std::to_string(reinterpret_cast<intptr_t>(observable)));
    }
};

// Fixture for routes inside a real service. A test calls start() first, then newRoute() to pick up
// a route the session has made, and drives it through the route functions while the processor and
// the adapter record what happens. The session's threads work alongside the test, so most results
// are waited for instead of read at once.
class TopicRouteTest : public ServiceTest {
protected:
    void TearDown() override {
        // Walks a copy, because deleteRoute erases from routes_ and would invalidate the iterators
        // of the loop.
        for (ROUTERTopicRoute *r : std::vector<ROUTERTopicRoute *>(routes_)) {
            deleteRoute(r);
        }
        routes_.clear();
        // Done after the routes are gone, so that their observables are deleted through the
        // provider that created them, and before the stop, so that the service shuts down with its
        // own publisher and not with a FakeMonitoring cast to one.
        if (monitoring_ != nullptr) {
            service_->context.statusPublisher = savedPublisher_;
            service_->context.monitoringProvider = savedProvider_;
        }
        // Null when a test ended before start() had created the service.
        if (service_ != nullptr) {
            ROUTERService_stop(service_);
        }
        ServiceTest::TearDown();
    }

    // Starts a service whose session S1 holds `routes`; the session S2, with `stoppedRoutes`, is
    // not started.
    void start(const std::string &routes, const std::string &stoppedRoutes = "") {
        // The transformation plug-in is declared for the configuration's sake; the test
        // registers its own object under that name.
        const std::string xml = configXml(
            "<plugin_library name=\"T\"><transformation_plugin name=\"X\"><dll>none</dll>"
            "<create_function>none</create_function></transformation_plugin></plugin_library>"
            "<types><struct name=\"T\"><member name=\"x\" type=\"int32\"/></struct></types>"
            "<routing_service name=\"S\"><domain_route name=\"D\"><connection name=\"C\" "
            "plugin_name=\"test.memory\"><register_type name=\"Sample\" type_ref=\"T\"/>"
            "</connection><session name=\"S1\">" +
            routes + "</session><session name=\"S2\" enabled=\"false\">" + stoppedRoutes +
            "</session></domain_route></routing_service>");
        service_ = create(xml, "S");
        ASSERT_NE(service_, nullptr) << log_.text();
        // The plug-ins are attached before the service starts. Their names must equal the
        // plugin_name values in the XML: "test.memory" for connection C, "test.Processor" and
        // "test.Copy" for the routes.
        ASSERT_TRUE(ROUTERService_attachAdapterPlugin(
            service_, reinterpret_cast<ROUTERPluginInstance *>(adapter_.table()), "test.memory"));
        ASSERT_TRUE(ROUTERService_attachProcessorPlugin(
            service_, reinterpret_cast<ROUTERPluginInstance *>(processor_.table()),
            "test.Processor"));
        ASSERT_TRUE(ROUTERService_attachProcessorPlugin(
            service_, reinterpret_cast<ROUTERPluginInstance *>(copying_.table()), "test.Copy"));
        // The transformation is added to the plugin manager directly, under "T::X": the library
        // name and the plug-in name of the XML above, joined by "::".
        ROUTERPlugin *plugin = ROUTERPlugin_newStatic(
            nullptr, reinterpret_cast<ROUTERPluginInstance *>(transformation_.table()), "T::X",
            &service_->context);
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(ROUTERPluginManager_addPlugin(service_->context.pluginLoader, plugin));
        ASSERT_TRUE(ROUTERService_start(service_)) << log_.text();
        session_ = ROUTERService_findSession(service_, "D", "S1");
        stoppedSession_ = ROUTERService_findSession(service_, "D", "S2");
        // S2 has to be found as well: a session that is configured disabled still exists and holds
        // its routes, which lets a test run such a route's handler by itself.
        ASSERT_TRUE(session_ != nullptr && stoppedSession_ != nullptr);
    }

    // The route `name` its session S1 (or `session`) made from the configuration.
    ROUTERTopicRoute *newRoute(const char *name, ROUTERSession *session = nullptr) {
        // Looks the route up and does not create it. A route that is found is also noted in
        // routes_ for TearDown to delete, so call this once per route. Null is returned, and
        // nothing noted, when the session has no route of that name.
        ROUTERTopicRoute *found =
            ROUTERSession_findTopicRoute(session != nullptr ? session : session_, name);
        if (found != nullptr) {
            routes_.push_back(found);
        }
        return found;
    }

    bool deleteRoute(ROUTERTopicRoute *r) {
        // Goes through the route's own session, so it works for routes of S1 and S2 alike. After a
        // failure the route stays in routes_, and a later call or TearDown tries again.
        if (!ROUTERSession_deleteTopicRoute(r->_session, r)) {
            return false;
        }
        // The route is gone by now: r serves only as a value to compare and must not be
        // dereferenced.
        routes_.erase(std::remove(routes_.begin(), routes_.end(), r), routes_.end());
        return true;
    }

    // The processor's events as "KIND" or "KIND:index".
    std::string events() const {
        // An INPUT_ENABLED event with index 0 followed by a ROUTE_STARTED event with a negative
        // index gives "INPUT_ENABLED:0 ROUTE_STARTED".
        std::ostringstream text;
        for (const TestProcessorEvent &e : processor_.events()) {
            text << (text.tellp() > 0 ? " " : "")
                 << QEL_RoutingServiceRouteEventKind_to_string(e.kind);
            // A negative index marks an event that belongs to no particular port.
            if (e.index >= 0) {
                text << ":" << e.index;
            }
        }
        return text.str();
    }

    // Compares the whole record since the last clearEvents(), so a missing, extra or reordered
    // event prevents the match. An event that arrives after the match is not noticed here; a later
    // comparison has to catch it.
    bool waitForEvents(const std::string &expected) {
        return waitFor([&] { return events() == expected; });
    }

    // Offers (or disposes) the stream `name` of type Sample found on connection C, in the
    // default partition or in `partition`.
    void offerInput(ROUTERTopicRoute *r, const char *name, bool disposed = false,
                    const char *partition = nullptr) {
        QEL_RoutingServiceStreamInfo info{};
        ASSERT_TRUE(
            QEL_RoutingServiceStreamInfo_initialize(&info, disposed, name, "Sample", 0, nullptr));
        char *partitions[1] = {const_cast<char *>(partition)};
        // Set aside so that finalize gets back the sequence that initialize made, and not the
        // stack array that may take its place below.
        const QEL_RoutingServiceStringSeq defaultPartition = info.partition;
        if (partition != nullptr) {
            // One element, borrowed from this function's stack and valid only until the original
            // sequence is put back.
            info.partition = {partitions, 1, 1};
        }
        // Two steps: this call reports the stream to the route, and updateState then has the route
        // act on whatever has changed, such as enabling or disabling an input.
        EXPECT_TRUE(ROUTERTopicRoute_onInputStreamUpdate(r, &info, "C"));
        EXPECT_TRUE(ROUTERTopicRoute_updateState(r)) << log_.text();
        info.partition = defaultPartition;
        QEL_RoutingServiceStreamInfo_finalize(&info);
    }

    // Applies the update `snippet` (a route element) to the route's configuration; -1 when the
    // snippet is refused.
    int update(ROUTERTopicRoute *r, const std::string &snippet) {
        // Three results are told apart: -1 when the snippet does not parse, 0 when the route
        // refuses the update, and 1 when it is applied.
        ROUTERCfgFileTopicRoute *cfg = r->_topicRouteCfg;
        // The snippet is parsed against the route's present XML object into a separate copy, whose
        // user data is the configuration handed to the update.
        QELXMLUTILSObject *copy = ROUTERCfgFileParser_parseUpdate(
            service_->xmlSupport, cfg->_parent.xmlObject, snippet.c_str());
        if (copy == nullptr) {
            return -1;
        }
        const int ok = ROUTERTopicRoute_update(
            cfg, static_cast<ROUTERCfgFileTopicRoute *>(QELXMLUTILSObject_getUserData(copy)));
        // The copy is deleted whether the update was taken or refused, and only after the update
        // has finished reading from it.
        ROUTERCfgFileParser_deleteEntity(service_->xmlSupport, copy);
        return ok;
    }

    // Routes created from now on publish status through `monitoring`.
    void monitorWith(FakeMonitoring *monitoring) {
        // Non-null tells TearDown that the saved pointers must be put back. Call this at most once
        // per test: a second call would save the fake pointers as if they were the service's own.
        monitoring_ = monitoring;
        savedPublisher_ = service_->context.statusPublisher;
        savedProvider_ = service_->context.monitoringProvider;
        // Any non-null publisher will do: it is never used.
        service_->context.statusPublisher = reinterpret_cast<ROUTERStatusPublisher *>(monitoring);
        service_->context.monitoringProvider = &monitoring->table;
    }

    ROUTERService *service_ = nullptr;
    ROUTERSession *session_ = nullptr;
    ROUTERSession *stoppedSession_ = nullptr;
    // A member and not a local of the test, because routes deleted in TearDown still report to it
    // after the test body has ended.
    FakeMonitoring fakeMonitoring_;
    FakeMonitoring *monitoring_ = nullptr;
    ROUTERStatusPublisher *savedPublisher_ = nullptr;
    ROUTERMonitoringProvider *savedProvider_ = nullptr;
    // The service is given pointers to the tables of this and the next three objects. As members
    // they outlive the test body and are still there when TearDown stops the service.
    MemoryAdapter adapter_;
    TestProcessorPlugin processor_;
    CopyingProcessorPlugin copying_;
    TestTransformation transformation_;
    // Routes for TearDown to delete. The sessions own them; this list only points at them.
    std::vector<ROUTERTopicRoute *> routes_;
};

// Both ports use the default mode IMMEDIATE, so they are enabled with the route and need no stream
// to be offered first.
const std::string kSimple = port("input", "in", "In") + port("output", "out", "Out");

// Follows one route through enable, disable and enable again, with one input and one output that
// wait for nothing.
TEST_F(TopicRouteTest, EnablingEnablesEachPortThenStartsAndRunsTheRoute) {
    start(route("R", kSimple));
    ROUTERTopicRoute *r = newRoute("R");
    ASSERT_NE(r, nullptr) << log_.text();
    EXPECT_FALSE(ROUTERTopicRoute_isEnabled(r));
    EXPECT_EQ(ROUTERTopicRoute_getEnabledInputCount(r), 0);
    ASSERT_TRUE(ROUTERTopicRoute_enable(r)) << log_.text();
    ASSERT_TRUE(waitForEvents("INPUT_ENABLED:0 OUTPUT_ENABLED:0 ROUTE_STARTED ROUTE_RUNNING"))
        << events() << "\n"
        << log_.text();
    // The processor's record and the route's own state do not change in one step, so the state is
    // waited for separately.
    ASSERT_TRUE(waitFor([&] { return ROUTERTopicRoute_isRunning(r); }));
    EXPECT_TRUE(ROUTERTopicRoute_allPortsEnabled(r));
    const ROUTERTopicRouteStatus *status = ROUTERTopicRoute_getStatus(r);
    EXPECT_TRUE(status->enabled && status->inputCreated && status->outputCreated &&
                status->inputTypeAvailable && status->outputTypeAvailable &&
                status->transformationsReady);

    // Disabling stops the route before its ports go; the queue is empty afterwards.
    processor_.clearEvents();
    // Unlike enabling, disabling has done its work when it returns: the events and the adapter's
    // counts are compared right away, without waiting.
    ASSERT_TRUE(ROUTERTopicRoute_disable(r)) << log_.text();
    EXPECT_EQ(events(), "ROUTE_PAUSED ROUTE_STOPPED INPUT_DISABLED:0 OUTPUT_DISABLED:0");
    EXPECT_FALSE(ROUTERTopicRoute_isEnabled(r));
    EXPECT_EQ(adapter_.liveReaders(), 0);
    EXPECT_EQ(adapter_.liveWriters(), 0);
    // An event left in the queue would otherwise be delivered after the next enable and spoil its
    // sequence.
    EXPECT_EQ(ROUTERProcessorEventScheduler_getFiredEventCount(&r->_processorEventScheduler), 0);

    // And it can be enabled again.
    processor_.clearEvents();
    ASSERT_TRUE(ROUTERTopicRoute_enable(r));
    EXPECT_TRUE(waitForEvents("INPUT_ENABLED:0 OUTPUT_ENABLED:0 ROUTE_STARTED ROUTE_RUNNING"))
        << events();
}

// The input uses ON_DOMAIN_AND_ROUTE_MATCH, so it comes and goes with its stream, while the output
// stays enabled throughout and its events therefore appear only once.
TEST_F(TopicRouteTest, LosingTheStreamStopsTheRouteBeforeTheInputGoesAndItsReturnRestartsIt) {
    start(route("R", port("input", "in", "In", "ON_DOMAIN_AND_ROUTE_MATCH") +
                         port("output", "out", "Out")));
    ROUTERTopicRoute *r = newRoute("R");
    ASSERT_NE(r, nullptr) << log_.text();
    ASSERT_TRUE(ROUTERTopicRoute_enable(r));
    ASSERT_TRUE(waitForEvents("OUTPUT_ENABLED:0")) << events();
    // The output is up but the input still waits for its stream, and a route does not start until
    // its ports are enabled.
    EXPECT_FALSE(ROUTERTopicRoute_isStarted(r));

    // A stream no port takes changes nothing.
    offerInput(r, "Elsewhere");
    EXPECT_FALSE(ROUTERTopicRoute_getFirstStreamPortInfo(&r->_inputInformationList)->streamMatch);
    EXPECT_EQ(events(), "OUTPUT_ENABLED:0");

    processor_.clearEvents();
    offerInput(r, "In");
    EXPECT_TRUE(log_.contains("in matched publication stream=In")) << log_.text();
    ASSERT_TRUE(waitForEvents("INPUT_ENABLED:0 ROUTE_STARTED ROUTE_RUNNING")) << events();

    processor_.clearEvents();
    // The flag marks the stream as disposed, which makes the input lose its match.
    offerInput(r, "In", true);
    EXPECT_TRUE(log_.contains("in lost publication stream=In"));
    ASSERT_TRUE(waitForEvents("ROUTE_PAUSED ROUTE_STOPPED INPUT_DISABLED:0")) << events();
    // The input counts as disabled before its adapter reader is deleted.
    ASSERT_TRUE(waitFor([&] {
        return ROUTERTopicRoute_getEnabledInputCount(r) == 0 && adapter_.liveReaders() == 0;
    }));
    EXPECT_FALSE(ROUTERTopicRoute_isStarted(r));

    processor_.clearEvents();
    offerInput(r, "In");
    ASSERT_TRUE(waitForEvents("INPUT_ENABLED:0 ROUTE_STARTED ROUTE_RUNNING")) << events();

    // The stream moving to a partition the input does not read is lost as well.
    processor_.clearEvents();
    // The stream is not disposed here and keeps its name and type. The partition alone ends the
    // match, and the sequence is the same as for a disposed stream.
    offerInput(r, "In", false, "elsewhere");
    EXPECT_TRUE(waitForEvents("ROUTE_PAUSED ROUTE_STOPPED INPUT_DISABLED:0")) << events();
}

TEST_F(TopicRouteTest, DataEventsFlowOnlyWhileTheRouteRuns) {
    start(route("R", kSimple));
    ROUTERTopicRoute *r = newRoute("R");
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(ROUTERTopicRoute_enable(r));
    ASSERT_TRUE(waitForEvents("INPUT_ENABLED:0 OUTPUT_ENABLED:0 ROUTE_STARTED ROUTE_RUNNING"));

    processor_.clearEvents();
    ASSERT_TRUE(ROUTERTopicRoute_pause(r));
    ASSERT_TRUE(waitForEvents("ROUTE_PAUSED"));
    // The signals below must find the route already paused. Sent earlier, they could be delivered
    // at once and appear ahead of ROUTE_RUNNING.
    ASSERT_TRUE(waitFor([&] { return !ROUTERTopicRoute_isRunning(r); }));
    // Signals while paused wait, coalesced, for the route to run again.
    for (int i = 0; i < 100; ++i) {
        // One hundred signals end up as a single DATA_ON_INPUTS.
        adapter_.reader("In")->notify();
    }
    QEL_RoutingServiceRoute_wakeup_route(r->_route);
    // ROUTE_RUNNING comes first, and the signals that were held back follow in the order they were
    // raised: data, then wakeup.
    ASSERT_TRUE(ROUTERTopicRoute_run(r));
    EXPECT_TRUE(waitForEvents("ROUTE_PAUSED ROUTE_RUNNING DATA_ON_INPUTS WAKEUP")) << events();

    // Pausing a route that is not running, twice, queues nothing.
    processor_.clearEvents();
    ASSERT_TRUE(ROUTERTopicRoute_pause(r));
    ASSERT_TRUE(ROUTERTopicRoute_pause(r));
    ASSERT_TRUE(waitForEvents("ROUTE_PAUSED"));
    ASSERT_TRUE(waitFor([&] { return !ROUTERTopicRoute_isRunning(r); }));
    // A third pause, now that the route has certainly stopped running. The exact match below shows
    // that the extra pauses added no ROUTE_PAUSED, neither before nor after ROUTE_RUNNING.
    ASSERT_TRUE(ROUTERTopicRoute_pause(r));
    ASSERT_TRUE(ROUTERTopicRoute_run(r));
    EXPECT_TRUE(waitForEvents("ROUTE_PAUSED ROUTE_RUNNING")) << events();

    ASSERT_TRUE(ROUTERTopicRoute_disable(r));
    log_.clear();
    // Pausing an already paused route succeeds, but pausing a disabled one is an error.
    EXPECT_FALSE(ROUTERTopicRoute_pause(r));
    EXPECT_TRUE(log_.contains("topic route is disabled"));
}

TEST_F(TopicRouteTest, ARefusedPortEnableIsUndoneAndTheRouteDoesNotStart) {
    start(route("R", kSimple));
    ROUTERTopicRoute *r = newRoute("R");
    ASSERT_NE(r, nullptr);
    // The mask has one bit per event kind. With this bit set the processor fails the INPUT_ENABLED
    // event, which the route takes as a refusal of the port.
    processor_.script.failOnKindMask = 1 << QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_ENABLED;
    log_.clear();
    ASSERT_TRUE(ROUTERTopicRoute_enable(r));
    // ROUTE_STARTED and ROUTE_RUNNING are dropped: the input is not enabled.
    ASSERT_TRUE(waitForEvents("INPUT_ENABLED:0 OUTPUT_ENABLED:0")) << events();
    // The events can match before the route has dealt with the refusal. The log line shows that it
    // has, and the checks below rely on that.
    ASSERT_TRUE(waitFor([&] { return log_.contains("process event; event kind = INPUT_ENABLED"); }))
        << log_.text();
    EXPECT_TRUE(log_.contains("!process event=INPUT_ENABLED"));
    EXPECT_EQ(ROUTERTopicRoute_getEnabledInputCount(r), 0);
    EXPECT_FALSE(ROUTERTopicRoute_isStarted(r));
    // The reader made for the refused input has been deleted again and does not linger until the
    // next attempt.
    EXPECT_EQ(adapter_.liveReaders(), 0);

    // The next evaluation tries again and, accepted this time, the route starts.
    processor_.script.failOnKindMask = 0;
    processor_.clearEvents();
    ASSERT_TRUE(ROUTERTopicRoute_updateState(r));
    // OUTPUT_ENABLED is missing on purpose: the output was accepted the first time and has stayed
    // enabled.
    EXPECT_TRUE(waitForEvents("INPUT_ENABLED:0 ROUTE_STARTED ROUTE_RUNNING")) << events();
}

TEST_F(TopicRouteTest, SamplesGoFromInputToOutputThroughTransformationsWithEveryLoanReturned) {
    start(route("R",
                port("input", "in", "In", "IMMEDIATE", transformation()) +
                    port("output", "out", "Out", "IMMEDIATE", transformation("Sample", false)),
                "test.Copy"));
    ROUTERTopicRoute *r = newRoute("R");
    ASSERT_NE(r, nullptr) << log_.text();
    ASSERT_TRUE(ROUTERTopicRoute_enable(r));
    ASSERT_TRUE(waitFor([&] { return ROUTERTopicRoute_isRunning(r); })) << log_.text();
    TestStreamReader *reader = adapter_.reader("In");
    TestStreamWriter *writer = adapter_.writer("Out");
    ASSERT_TRUE(reader != nullptr && writer != nullptr);
    // Samples travel as pointers into this vector. It has its full size from the start, so the
    // addresses stay valid, and the test compares addresses and not the integers behind them.
    std::vector<int> values(300);
    std::vector<void *> expected;
    // Ten batches of 30 samples, each with its own signal. The signals may be coalesced, so the
    // processor has to cope with several batches for one event.
    for (size_t batch = 0; batch < values.size(); batch += 30) {
        std::vector<void *> samples;
        for (size_t i = batch; i < batch + 30; ++i) {
            samples.push_back(&values[i]);
        }
        expected.insert(expected.end(), samples.begin(), samples.end());
        // The batch is added before the signal, so that a processor woken by it finds the data.
        reader->addBatch(samples);
        reader->notify();
    }
    ASSERT_TRUE(waitFor([&] { return writer->writtenCount() == 300; })) << log_.text();
    // The last loan may be returned only after the last write, so it needs a wait of its own.
    ASSERT_TRUE(waitFor([&] { return reader->outstandingLoans() == 0; }));
    // The same pointers in the same order: nothing was lost, repeated or reordered across the
    // batches.
    EXPECT_EQ(writer->written, expected);
    // One transformation for the input and one for the output.
    EXPECT_EQ(transformation_.created, 2);
    EXPECT_EQ(transformation_.outstandingLoans(), 0);
    EXPECT_EQ(copying_.failures(), 0);
}

// Checks that a sample and its info stay paired on the way through, using infos that the route has
// no means to interpret.
TEST_F(TopicRouteTest, DisposesAndUnregistersTravelWithTheirSamplesAndEveryLoanComesBack) {
    start(route("R", kSimple, "test.Copy"));
    ROUTERTopicRoute *r = newRoute("R");
    ASSERT_NE(r, nullptr) << log_.text();
    ASSERT_TRUE(ROUTERTopicRoute_enable(r));
    ASSERT_TRUE(waitFor([&] { return ROUTERTopicRoute_isRunning(r); })) << log_.text();
    // The in-memory adapter's sample infos are opaque: the route passes them on untouched.
    const char *alive = "ALIVE";
    const char *disposed = "NOT_ALIVE_DISPOSED";
    const char *unregistered = "NOT_ALIVE_NO_WRITERS";
    int values[6] = {};
    std::vector<void *> samples;
    std::vector<void *> infos;
    const char *states[6] = {alive, disposed, alive, unregistered, alive, disposed};
    for (int i = 0; i < 6; ++i) {
        samples.push_back(&values[i]);
        infos.push_back(const_cast<char *>(states[i]));
    }
    TestStreamReader *reader = adapter_.reader("In");
    TestStreamWriter *writer = adapter_.writer("Out");
    // Six samples are split into batches of four and two, with infos cut at the same index so that
    // the pairs line up. A single signal then has to bring both batches through.
    reader->addBatch({samples.begin(), samples.begin() + 4}, {infos.begin(), infos.begin() + 4});
    reader->addBatch({samples.begin() + 4, samples.end()}, {infos.begin() + 4, infos.end()});
    reader->notify();
    ASSERT_TRUE(waitFor([&] { return writer->writtenCount() == 6; })) << log_.text();
    ASSERT_TRUE(waitFor([&] { return reader->outstandingLoans() == 0; }));
    EXPECT_EQ(writer->written, samples);
    // Compares pointers, not text. The infos must come out in their original order, so the two
    // disposes stay with samples 1 and 5 and the unregister with sample 3.
    EXPECT_EQ(writer->writtenInfos, infos);
    EXPECT_EQ(copying_.failures(), 0);
}

TEST_F(TopicRouteTest, AnOutputsStreamRequestReachesTheProcessorWithItsOwnCopyOfTheStatus) {
    start(route("R", kSimple));
    ROUTERTopicRoute *r = newRoute("R");
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(ROUTERTopicRoute_enable(r));
    ASSERT_TRUE(waitFor([&] { return ROUTERTopicRoute_isRunning(r); }));
    // What the callback saw. It is filled on a thread of the session and read by the test, hence
    // the mutex.
    struct Seen {
        std::mutex mutex;
        QEL_RoutingServiceOutputStreamRequestStatus status{};
        const void *data = nullptr;
        void *output = nullptr;
    } seen;
    // Set before onEvent, because a session thread may call the callback as soon as it is in
    // place.
    processor_.onEventData = &seen;
    processor_.onEvent = [](void *data, QEL_RoutingServiceRouteEvent *event,
                            QEL_RoutingServiceEnvironment *) {
        if (QEL_RoutingServiceRouteEvent_get_kind(event) !=
            QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_STREAM_REQUEST) {
            return;
        }
        auto *self = static_cast<Seen *>(data);
        std::lock_guard<std::mutex> lock(self->mutex);
        // The address is kept only to be compared later; the contents are copied out while the
        // event is still being handled.
        self->data = QEL_RoutingServiceRouteEvent_get_event_data(event);
        self->status =
            *static_cast<const QEL_RoutingServiceOutputStreamRequestStatus *>(self->data);
        self->output = QEL_RoutingServiceRouteEvent_get_affected_entity(event);
    };
    processor_.clearEvents();
    QEL_RoutingServiceOutputStreamRequestStatus status{};
    status.service_id = 7;
    status.current_count_change = 1;
    adapter_.writer("Out")->notify(&status);
    // If the event merely pointed at this variable, the processor could see service_id 0 instead
    // of 7.
    status.service_id = 0; // the queue kept its own copy
    ASSERT_TRUE(waitForEvents("OUTPUT_STREAM_REQUEST")) << events();
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_NE(seen.data, &status);
    EXPECT_EQ(seen.status.service_id, 7);
    EXPECT_EQ(seen.status.current_count_change, 1);
    EXPECT_EQ(seen.output, QEL_RoutingServiceRoute_get_output_at(r->_route, 0));
    // seen is a local variable, and deleting the route in TearDown fires further events, so the
    // callback has to be removed before the test returns.
    processor_.onEvent = nullptr;
}

TEST_F(TopicRouteTest, AHandlerProcessesOnlyTheEventsQueuedWhenItBegan) {
    // A route of a session that is not started: nothing but this thread runs its handler.
    start("", route("E", ""));
    ROUTERTopicRoute *r = newRoute("E", stoppedSession_);
    ASSERT_NE(r, nullptr) << log_.text();
    ASSERT_TRUE(ROUTERTopicRoute_enable(r)) << log_.text();
    // A route of a session that is not started is not attached to any session thread, so the
    // direct handler calls below are the only ones and the results need no waiting.
    EXPECT_FALSE(r->_isAttached);
    DDS_Condition *condition =
        DDS_GuardCondition_as_condition(ROUTERTopicRoute_getOnEventCondition(r));
    // A route without ports is ready as soon as it is enabled.
    ROUTERTopicRoute_onConditionTriggered(r, condition);
    // Enabling only queued these two events; the handler call above delivered them.
    ASSERT_EQ(events(), "ROUTE_STARTED ROUTE_RUNNING");
    ASSERT_TRUE(ROUTERTopicRoute_isRunning(r));

    processor_.clearEvents();
    processor_.onEventData = r;
    // On WAKEUP the processor asks for a stop from inside the handler, which puts new events
    // behind those already queued.
    processor_.onEvent = [](void *data, QEL_RoutingServiceRouteEvent *event,
                            QEL_RoutingServiceEnvironment *) {
        if (QEL_RoutingServiceRouteEvent_get_kind(event) ==
            QEL_ROUTING_SERVICE_ROUTE_EVENT_WAKEUP) {
            ROUTERTopicRoute_fireStop(static_cast<ROUTERTopicRoute *>(data));
        }
    };
    QEL_RoutingServiceRoute_wakeup_route(r->_route);
    // Fired by hand, so the test needs no timer. Together with the wakeup, three events are queued
    // before the handler runs.
    ASSERT_TRUE(ROUTERProcessorEventScheduler_fireEvent(
        &r->_processorEventScheduler, QEL_ROUTING_SERVICE_ROUTE_EVENT_PERIODIC_ACTION, nullptr,
        nullptr));
    ASSERT_TRUE(ROUTERProcessorEventScheduler_fireEvent(
        &r->_processorEventScheduler, QEL_ROUTING_SERVICE_ROUTE_EVENT_DATA_ON_INPUTS, nullptr,
        nullptr));
    // Handles the three events and leaves the stop requested during the first of them. A handler
    // that ran until the queue was empty would already show ROUTE_PAUSED and ROUTE_STOPPED in the
    // next check.
    ROUTERTopicRoute_onConditionTriggered(r, condition);
    EXPECT_EQ(events(), "WAKEUP PERODIC_ACTION DATA_ON_INPUTS");
    processor_.onEvent = nullptr;
    // The second call picks up the events that were queued during the first.
    ROUTERTopicRoute_onConditionTriggered(r, condition);
    EXPECT_EQ(events(), "WAKEUP PERODIC_ACTION DATA_ON_INPUTS ROUTE_PAUSED ROUTE_STOPPED");
    EXPECT_FALSE(ROUTERTopicRoute_isStarted(r));
}

TEST_F(TopicRouteTest, ThePeriodicActionTicksAtTheRoutesPeriodAndANewPeriodTakesOver) {
    start(route("R", kSimple, "test.Processor",
                "<periodic_action><sec>3600</sec><nanosec>0</nanosec></periodic_action>"));
    ROUTERTopicRoute *r = newRoute("R");
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(ROUTERTopicRoute_enable(r));
    ASSERT_TRUE(waitFor([&] { return ROUTERTopicRoute_isRunning(r); }));
    DDS_Duration_t period{};
    QEL_RoutingServiceRoute_get_period(r->_route, &period);
    EXPECT_EQ(period.sec, 3600);

    // An hour-long period would not tick during the test: ticks prove the new one is in use.
    const DDS_Duration_t shorter = {0, 20000000};
    QEL_RoutingServiceRoute_set_period(r->_route, &shorter);
    auto ticks = [&] {
        int count = 0;
        for (const TestProcessorEvent &e : processor_.events()) {
            count += e.kind == QEL_ROUTING_SERVICE_ROUTE_EVENT_PERIODIC_ACTION ? 1 : 0;
        }
        return count;
    };
    // At least three, not exactly three: the timer goes on ticking while the test polls.
    ASSERT_TRUE(waitFor([&] { return ticks() >= 3; })) << events();
    QEL_RoutingServiceRoute_get_period(r->_route, &period);
    EXPECT_EQ(period.sec, 0);
    // Leaves room for a few nanoseconds of rounding between the period that was set and the one
    // read back.
    EXPECT_NEAR(period.nanosec, 20000000u, 10);

    log_.clear();
    const DDS_Duration_t zero = {0, 0};
    // The refusal is seen only in the log, as the call gives the test no result to check.
    QEL_RoutingServiceRoute_set_period(r->_route, &zero);
    EXPECT_TRUE(log_.contains("It cannot be zero")) << log_.text();
}

TEST_F(TopicRouteTest, ARouteThatCannotBeDisabledStaysOwnedAndDetachedUntilDeletedLater) {
    start(route("R", kSimple));
    ROUTERTopicRoute *r = newRoute("R");
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(ROUTERTopicRoute_enable(r));
    ASSERT_TRUE(waitFor([&] { return ROUTERTopicRoute_isRunning(r); }));
    // The processor now refuses to let the input go, so the route cannot be disabled and its
    // deletion has to give up.
    processor_.script.failOnKindMask = 1 << QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_DISABLED;
    log_.clear();
    // Called directly and not through the session, so the checks below see what a failed deletion
    // itself leaves behind. They read r, which is valid only because the route was not freed.
    EXPECT_FALSE(ROUTERTopicRoute_delete(r));
    EXPECT_TRUE(log_.contains("inputs still enabled")) << log_.text();
    EXPECT_TRUE(log_.contains("disable TopicRoute"));
    // Not freed, not run by the session's threads, still in the session's list.
    EXPECT_FALSE(r->_isAttached);
    EXPECT_TRUE(REDAInlineList_isNodeInList(&session_->_topicRouteList, &r->_sessionListNode));
    EXPECT_EQ(ROUTERTopicRoute_getEnabledInputCount(r), 1);

    // With the refusal lifted, the same route can be deleted in the ordinary way: the failed
    // attempt left it in a state that can still be disabled.
    processor_.script.failOnKindMask = 0;
    EXPECT_TRUE(deleteRoute(r)) << log_.text();
    EXPECT_EQ(adapter_.liveReaders(), 0);
}

TEST_F(TopicRouteTest, APortThatCannotBeDeletedIsSkippedAndTheDeletionEnds) {
    start(route("R", port("input", "in", "In", "IMMEDIATE", transformation()) +
                         port("input", "in2", "In2") + port("output", "out", "Out")));
    ROUTERTopicRoute *r = newRoute("R");
    ASSERT_NE(r, nullptr);
    // A port enabled on a disabled route, whose transformation then cannot be let go.
    ROUTERStreamReader *input =
        reinterpret_cast<ROUTERStreamReader *>(ROUTERTopicRoute_getFirstInputStreamPort(r));
    ASSERT_TRUE(ROUTERTopicRoute_enableInput(r, input)) << log_.text();
    // Set only after the transformation exists, so that letting it go is the step that fails.
    transformation_.deleteFails = true;
    log_.clear();
    EXPECT_FALSE(ROUTERSession_deleteTopicRoute(session_, r));
    EXPECT_TRUE(log_.contains("route input (skipped) destruction failure")) << log_.text();
    EXPECT_EQ(ROUTERSession_findTopicRoute(session_, "R"), r) << "still the session's";
    // The walk went on past it: the other ports are gone.
    EXPECT_EQ(ROUTERTopicRoute_getInputCount(r), 1);
    EXPECT_EQ(ROUTERTopicRoute_getOutputCount(r), 0);

    // Must be cleared before the next attempt, which comes back for the one remaining port.
    transformation_.deleteFails = false;
    EXPECT_TRUE(deleteRoute(r)) << log_.text();
}

TEST_F(TopicRouteTest, UpdatesOfAnEnabledRouteRefuseNewRouteTypesAndSwitchDataEventsAtOnce) {
    start(route("R", kSimple));
    ROUTERTopicRoute *r = newRoute("R");
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(ROUTERTopicRoute_enable(r));
    ASSERT_TRUE(waitFor([&] { return ROUTERTopicRoute_isRunning(r); }));

    log_.clear();
    // 0 means that the snippet parsed and the route refused it; a parse failure would give -1.
    EXPECT_EQ(update(r, "<route><route_types>false</route_types></route>"), 0);
    EXPECT_TRUE(log_.contains("route types cannot be updated while enabled")) << log_.text();
    // The refused update left the configuration as it was.
    EXPECT_TRUE(r->_topicRouteCfg->_parent.routeTypes);

    // Data events switched off: signals no longer reach the running processor, until back on.
    ASSERT_EQ(update(r, "<route><enable_data_on_inputs>false</enable_data_on_inputs></route>"), 1)
        << log_.text();
    EXPECT_FALSE(r->_settings.dataAvailableEventEnabled);
    // The change is applied to the running route, which ends up still attached to its session's
    // threads.
    EXPECT_TRUE(r->_isAttached);
    processor_.clearEvents();
    adapter_.reader("In")->notify();
    // The wakeup serves as a marker. It is raised after the data signal, so a record of just
    // "WAKEUP" shows that the signal before it produced no event.
    QEL_RoutingServiceRoute_wakeup_route(r->_route);
    ASSERT_TRUE(waitForEvents("WAKEUP")) << events();
    ASSERT_EQ(update(r, "<route><enable_data_on_inputs>true</enable_data_on_inputs></route>"), 1);
    // No new signal is sent here: the one raised while data events were off is delivered once they
    // are switched on again.
    EXPECT_TRUE(waitForEvents("WAKEUP DATA_ON_INPUTS")) << events();

    // The processor is told of its new properties.
    ASSERT_EQ(update(r, "<route><processor plugin_name=\"test.Processor\"><property><value>"
                        "<element><name>p</name><value>2</value></element></value></property>"
                        "</processor></route>"),
              1)
        << log_.text();
    // Exactly one entry: the earlier updates, which had no processor element, did not reach the
    // processor.
    EXPECT_EQ(processor_.updates, std::vector<std::string>{"p=2;"});

    // A disabled route takes new route types.
    ASSERT_TRUE(ROUTERTopicRoute_disable(r));
    // The same snippet that was refused above, with the same outcome apart from the route now
    // being disabled.
    EXPECT_EQ(update(r, "<route><route_types>false</route_types></route>"), 1) << log_.text();
    EXPECT_FALSE(r->_settings.routeTypes);
}

TEST_F(TopicRouteTest, OnlyTheFirstPortsOfARouteAreUpdatedAndASideWithoutPortsRefusesOne) {
    // R has one input and no output; Q has the inputs a, b and in, and one output. Each serves in
    // turn as the target and as the source of the update.
    start(route("R", port("input", "in", "In")) +
          route("Q", port("input", "a", "In") + port("input", "b", "B") + kSimple));
    ROUTERTopicRoute *r = newRoute("R");
    ROUTERTopicRoute *q = newRoute("Q");
    ASSERT_TRUE(r != nullptr && q != nullptr) << log_.text();
    DDS_Long updated = 0;
    log_.clear();
    // R is the target here. Q brings an output, R has none to apply it to, and the whole call
    // fails.
    EXPECT_FALSE(ROUTERTopicRoute_updateFirstInputAndFirstOutput(&updated, r->_topicRouteCfg,
                                                                 q->_topicRouteCfg));
    EXPECT_TRUE(log_.contains("[TopicRoute] target route does not have outputs")) << log_.text();
    // The other way round only the first input is looked at: R has no output to demand one.
    EXPECT_TRUE(ROUTERTopicRoute_updateFirstInputAndFirstOutput(&updated, q->_topicRouteCfg,
                                                                r->_topicRouteCfg))
        << log_.text();
}

TEST_F(TopicRouteTest, AMonitoredRouteCountsItsPortsAndCanBeSwitchedOffAndOnAgain) {
    // The same element switches monitoring on for the route, through its settings, and for each
    // port, through `extra`.
    const std::string monitored = "<entity_monitoring><enabled>true</enabled></entity_monitoring>";
    start(route("R",
                port("input", "in", "In", "IMMEDIATE", monitored) +
                    port("output", "out", "Out", "IMMEDIATE", monitored),
                "test.Copy", monitored));
    FakeMonitoring &monitoring = fakeMonitoring_;
    monitorWith(&monitoring);
    // The session made the route and its ports before monitoring was there.
    ROUTERTopicRoute *r = newRoute("R");
    ASSERT_NE(r, nullptr) << log_.text();
    // The route is first to ask the fake provider for an observable and so gets number 1; the
    // ports take later numbers.
    ASSERT_TRUE(ROUTERTopicRoute_enableMonitoring(r));
    for (ROUTERStreamPort *p : {ROUTERTopicRoute_getFirstInputStreamPort(r),
                                ROUTERTopicRoute_getFirstOutputStreamPort(r)}) {
        ASSERT_TRUE(ROUTERStreamPort_enableMonitoring(p));
    }
    EXPECT_TRUE(r->_monitoringStarted);
    EXPECT_EQ(r->_observable, reinterpret_cast<void *>(1));
    ASSERT_TRUE(ROUTERTopicRoute_enable(r));
    ASSERT_TRUE(waitFor([&] { return ROUTERTopicRoute_isRunning(r); }));
    std::vector<int> values(10);
    std::vector<void *> samples;
    for (int &value : values) {
        samples.push_back(&value);
    }
    adapter_.reader("In")->addBatch(samples);
    adapter_.reader("In")->notify();
    // Once the samples have been counted on the way out they have also been counted on the way in,
    // so the input count below needs no wait.
    ASSERT_TRUE(waitFor([&] { return r->_stats.outSampleCount == 10; })) << log_.text();
    EXPECT_EQ(r->_stats.inSampleCount, 10u);
    EXPECT_GT(r->_routeEpoch, 0u);

    // While monitoring runs, its sampling period stays; its publication period may change.
    log_.clear();
    // Refused with 0, whereas the change of the publication period below returns 1.
    EXPECT_EQ(update(r, "<route><entity_monitoring><enabled>true</enabled>"
                        "<statistics_sampling_period><sec>9</sec><nanosec>0</nanosec>"
                        "</statistics_sampling_period></entity_monitoring></route>"),
              0);
    EXPECT_TRUE(log_.contains("status publication configuration cannot be changed while enabled"))
        << log_.text();
    EXPECT_EQ(update(r, "<route><entity_monitoring><enabled>true</enabled>"
                        "<status_publication_period><sec>7</sec><nanosec>0</nanosec>"
                        "</status_publication_period></entity_monitoring></route>"),
              1)
        << log_.text();

    // Off, then on again: a new observable with fresh statistics.
    ASSERT_EQ(update(r, "<route><entity_monitoring><enabled>false</enabled></entity_monitoring>"
                        "</route>"),
              1)
        << log_.text();
    EXPECT_FALSE(r->_monitoringStarted);
    ASSERT_EQ(update(r, "<route><entity_monitoring><enabled>true</enabled></entity_monitoring>"
                        "</route>"),
              1)
        << log_.text();
    EXPECT_TRUE(r->_monitoringStarted);
    // Back to zero from 10: the counts do not carry over from the earlier monitoring.
    EXPECT_EQ(r->_stats.outSampleCount, 0u);
    // Held to the end of the test, because the service's threads may still be adding update
    // entries.
    std::lock_guard<std::mutex> lock(monitoring.mutex);
    std::vector<std::string> routeCalls;
    for (const std::string &call : monitoring.calls) {
        routeCalls.push_back(call);
    }
    // Number 1 was the route's first observable: it was updated while in use and deleted when
    // monitoring was switched off.
    EXPECT_NE(std::find(routeCalls.begin(), routeCalls.end(), "update 1"), routeCalls.end());
    EXPECT_NE(std::find(routeCalls.begin(), routeCalls.end(), "delete 1"), routeCalls.end());
    // The route's new observable is the last one handed out. If the ports took 2 and 3, for
    // example, the route now has 4 and next is 5.
    EXPECT_EQ(r->_observable, reinterpret_cast<void *>(monitoring.next - 1));
}

TEST_F(TopicRouteTest, StatusSaysWhetherTheTransformationsKnowTheirTypes) {
    // R's transformation produces "Unknown", a type that connection C does not register, while Q's
    // produces the registered "Sample".
    start(route("R", port("input", "in", "In", "IMMEDIATE", transformation("Unknown"))) +
          route("Q", port("input", "in", "In", "IMMEDIATE", transformation())));
    ROUTERTopicRoute *waiting = newRoute("R");
    ROUTERTopicRoute *ready = newRoute("Q");
    ASSERT_TRUE(waiting != nullptr && ready != nullptr) << log_.text();
    ASSERT_TRUE(ROUTERTopicRoute_enable(waiting));
    ASSERT_TRUE(ROUTERTopicRoute_enable(ready));
    ASSERT_TRUE(waitFor([&] { return ROUTERTopicRoute_isRunning(ready); }));
    const ROUTERTopicRouteStatus *status = ROUTERTopicRoute_getStatus(waiting);
    // Enabled describes the route and not its ports: it is true here although the input has not
    // been created.
    EXPECT_TRUE(status->enabled);
    EXPECT_FALSE(status->transformationsReady);
    EXPECT_FALSE(status->inputCreated);
    // A side without ports reports nothing.
    EXPECT_FALSE(status->outputCreated || status->outputTypeAvailable ||
                 status->outputMatchingSubscription);
    status = ROUTERTopicRoute_getStatus(ready);
    EXPECT_TRUE(status->transformationsReady);
    EXPECT_TRUE(status->inputCreated && status->inputTypeAvailable);
    EXPECT_EQ(ROUTERTopicRoute_getStatus(ready), status); // the same record every time
}

TEST_F(TopicRouteTest, ProcessorsIterateEnabledPortsAndReachTheirAdapterObjects) {
    // Input b waits for a match and no stream is offered in this test, so it stays disabled
    // between the two enabled inputs a and c.
    start(route("R", port("input", "a", "A") + port("input", "b", "B", "ON_DOMAIN_MATCH") +
                         port("input", "c", "C2") + port("output", "out", "Out")));
    ROUTERTopicRoute *r = newRoute("R");
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(ROUTERTopicRoute_enable(r));
    // With b disabled the route does not get to run, so the port counts are what to wait for.
    ASSERT_TRUE(waitFor([&] {
        return ROUTERTopicRoute_getEnabledInputCount(r) == 2 &&
               ROUTERTopicRoute_getEnabledOutputCount(r) == 1;
    }));
    QEL_RoutingServiceRoute *handle = r->_route;
    EXPECT_STREQ(QEL_RoutingServiceRoute_get_full_name(handle), "S::D::S1::R");
    // The count includes the disabled input b, whereas the iteration below visits only the enabled
    // ones and skips from a to c.
    EXPECT_EQ(QEL_RoutingServiceRoute_get_input_count(handle), 3);
    std::string names;
    for (QEL_RoutingServiceInput *in = QEL_RoutingServiceRoute_get_first_input(handle);
         in != nullptr; in = QEL_RoutingServiceRoute_get_next_input(handle, in)) {
        names += QEL_RoutingServiceInput_get_name(in);
    }
    EXPECT_EQ(names, "ac");
    QEL_RoutingServiceOutput *out = QEL_RoutingServiceRoute_get_first_output(handle);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(QEL_RoutingServiceRoute_get_next_output(handle, out), nullptr);
    EXPECT_STREQ(QEL_RoutingServiceOutput_get_stream_info(out)->stream_name, "Out");
    // The processor gets the adapter's own writer object, with no wrapper around it.
    EXPECT_EQ(QEL_RoutingServiceOutput_get_stream_writer(out), adapter_.writer("Out")->table());
    EXPECT_NE(QEL_RoutingServiceOutput_get_connection(out), nullptr);

    QEL_RoutingServiceInput *a = QEL_RoutingServiceRoute_get_first_input(handle);
    // Both ports name connection C, so they share one connection object.
    EXPECT_EQ(QEL_RoutingServiceInput_get_connection(a),
              QEL_RoutingServiceOutput_get_connection(out));
    // The in-memory adapter has no DDS entities behind its streams, so there is none to hand out.
    EXPECT_EQ(QEL_RoutingServiceInput_get_dds_reader(a), nullptr);
    EXPECT_EQ(QEL_RoutingServiceOutput_get_dds_writer(out), nullptr);

    // A missing adapter operation is the processor's to read in the environment, not a log line.
    const QEL_RoutingServiceSelectorContent content{};
    log_.clear();
    EXPECT_EQ(QEL_RoutingServiceInput_create_content_query(a, nullptr, &content), nullptr);
    EXPECT_STREQ(QEL_RoutingServiceEnvironment_get_error_message(&handle->_env),
                 "QEL_RoutingServiceInput_create_content_query: create content query operation "
                 "not available");
    EXPECT_FALSE(log_.contains("create content query operation not available")) << log_.text();
}

} // namespace
} // namespace qel::router::testing
