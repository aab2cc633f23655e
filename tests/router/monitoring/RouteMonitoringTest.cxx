// Routes, their inputs and outputs, and auto routes seen from a monitoring tool: a session of a
// running service makes them on the scripted adapter, and readers of the monitoring topics see
// their configuration with the owner chain, their states, their rates and their disposal.
#include "MonitoringTestSupport.hpp"
#include "ScriptedAdapter.hpp"
#include "TestDomain.hpp"

#include "router/config/CfgFileEntityMonitoring.h"
#include "router/config/CfgFileMonitoring.h"
#include "router/config/CfgFileService.h"
#include "router/monitoring/MonitorableSession.h"
#include "router/monitoring/ObservableStreamPort.h"
#include "router/service/ServiceContext.h"
#include "router/service/Session.h"
#include "router/service/StreamPort.h"
#include "router/service/TopicRoute.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace qel::router::testing {
namespace {

namespace mon = qel::monitoring::testing;

using ConfigReader = mon::MonitoringReader<QEL_RoutingService_Monitoring_Config>;
using EventReader = mon::MonitoringReader<QEL_RoutingService_Monitoring_Event>;
using PeriodicReader = mon::MonitoringReader<QEL_RoutingService_Monitoring_Periodic>;

// Resource ids follow the nesting of the configuration, each level adding its kind and its name.
// They are the keys by which the tests find a published resource.
const std::string kSession = "/routing_services/S/domain_routes/D/sessions/S1";
const std::string kRoute = kSession + "/routes/r";
const std::string kAutoRoute = kSession + "/auto_routes/ar";
// A route made by an auto route is named after the auto route and the stream, joined by an at
// sign.
const std::string kGenerated = kSession + "/routes/ar@Square";

// Builds the XML of one input or output. Nothing is escaped, so the arguments must not contain
// characters that have a meaning in XML.
std::string port(const char *tag, const char *name, const char *connection, const char *stream) {
    return std::string("<") + tag + " name=\"" + name + "\" connection=\"" + connection +
           "\"><stream_name>" + stream +
           "</stream_name><registered_type_name>ShapeType</registered_type_name></" + tag + ">";
}

// Route r: Circle from C1 to CircleCopy on C2. Auto route ar: Square from C1 to C2.
const std::string kContent = "<auto_route name=\"ar\"><input name=\"in\" connection=\"C1\">"
                             "<allow_stream_name_filter>Square</allow_stream_name_filter></input>"
                             "<output name=\"out\" connection=\"C2\">"
                             "<allow_stream_name_filter>Square</allow_stream_name_filter></output>"
                             "</auto_route>"
                             "<route name=\"r\">" +
                             port("input", "in", "C1", "Circle") +
                             port("output", "out", "C2", "CircleCopy") + "</route>";

// Copies the raw bytes with an explicit length, so zero bytes inside the guid do not cut it short.
// The result is meant for comparing and as a key, not for printing.
std::string guidText(const QEL_Service_Monitoring_ResourceGuid &guid) {
    return std::string(reinterpret_cast<const char *>(guid.value), sizeof(guid.value));
}

const std::string kZeroGuid(16, '\0');

bool isZero(const QEL_Service_BuiltinTopicKey &key) {
    return key.value[0] == 0 && key.value[1] == 0 && key.value[2] == 0 && key.value[3] == 0;
}

// Runs one service with monitoring on and watches it from outside through three readers. They
// never drop what they took, so a test notes the number of samples before it acts and afterwards
// looks only at positions from there on.
class RouteMonitoring : public ScriptedServiceTest {
protected:
    void SetUp() override {
        // The readers and the service's monitoring have to use the same domain, so the number also
        // goes into the XML below.
        domain_ = qel::testing::reserveDomainId();
        configs_ =
            std::make_unique<ConfigReader>(domain_, "qel/service/monitoring/config",
                                           "QEL::Service::Monitoring::Config", mon::kConfigOps);
        events_ = std::make_unique<EventReader>(domain_, "qel/service/monitoring/event",
                                                "QEL::Service::Monitoring::Event", mon::kEventOps);
        periodics_ = std::make_unique<PeriodicReader>(domain_, "qel/service/monitoring/periodic",
                                                      "QEL::Service::Monitoring::Periodic",
                                                      mon::kPeriodicOps);
        // Status is published every 200 ms and statistics are sampled every 100 ms, so a
        // publication normally covers two samplings.
        service_ = createAndAttach(
            "<routing_service name=\"S\"><monitoring><enabled>true</enabled><domain_id>" +
            std::to_string(domain_) +
            "</domain_id><status_publication_period><sec>0</sec><nanosec>200000000</nanosec>"
            "</status_publication_period><statistics_sampling_period><sec>0</sec>"
            "<nanosec>100000000</nanosec></statistics_sampling_period></monitoring>"
            "<domain_route name=\"D\">" +
            scriptedConnectionXml("C1") + scriptedConnectionXml("C2") + "<session name=\"S1\">" +
            kContent + "</session></domain_route></routing_service>");
        ASSERT_NE(service_, nullptr) << log_.text();
        ASSERT_TRUE(ROUTERService_start(service_)) << log_.text();
        session_ = ROUTERService_findSession(service_, "D", "S1");
        route_ = ROUTERService_findTopicRoute(service_, "D", "S1", "r");
        ASSERT_NE(route_, nullptr);
        // The route needs both of its streams before it can run. Waiting for that here guarantees
        // that a test body finds the reader of Circle and the writer of CircleCopy.
        adapter_.announce("C1", true, "Circle", "ShapeType");
        adapter_.announce("C2", false, "CircleCopy", "ShapeType");
        ASSERT_TRUE(waitFor([this] { return ROUTERTopicRoute_isRunning(route_); })) << log_.text();
    }
    // The last Config of each resource, by resource id.
    std::map<std::string, const QEL_RoutingService_Monitoring_Config *> configs() {
        std::map<std::string, const QEL_RoutingService_Monitoring_Config *> last;
        for (const auto &r : configs_->take()) {
            if (r.valid) {
                // Reads the id through the route member for every kind of resource. This depends
                // on all members of the union beginning with the same parent structure.
                last[r.sample.value._u.routing_route.parent.resource_id] = &r.sample;
            }
        }
        return last;
    }
    const QEL_RoutingService_Monitoring_Config *config(const std::string &resourceId) {
        const QEL_RoutingService_Monitoring_Config *found = nullptr;
        // Looking up an id that has not arrived inserts a null pointer into a temporary map, which
        // counts as not yet there. If the wait runs out, found is still null and is returned so.
        mon::waitFor([&] { return (found = configs()[resourceId]) != nullptr; });
        return found;
    }
    // An empty text means that no configuration arrived in time. Tests check for it first, since
    // two missing guids would otherwise compare as equal.
    std::string guidOf(const std::string &resourceId) {
        const QEL_RoutingService_Monitoring_Config *found = config(resourceId);
        return found != nullptr ? guidText(found->parent.object_guid) : "";
    }

    // The Periodic samples of one resource, in arrival order, from `from` on.
    std::vector<const QEL_RoutingService_Monitoring_Periodic *> periodics(const std::string &guid,
                                                                          size_t from = 0) {
        std::vector<const QEL_RoutingService_Monitoring_Periodic *> found;
        const auto &all = periodics_->take();
        for (size_t i = from; i < all.size(); ++i) {
            if (all[i].valid && guidText(all[i].sample.parent.object_guid) == guid) {
                found.push_back(&all[i].sample);
            }
        }
        return found;
    }
    // The sum of the counts a port published for its samples per second.
    long long portSampleCount(const std::string &guid, size_t from = 0) {
        long long sum = 0;
        for (const auto *p : periodics(guid, from)) {
            sum +=
                p->value._u.routing_input.parent.samples_per_sec->publication_period_metrics.count;
        }
        return sum;
    }

    // Moves `count` samples through route r, in one batch.
    void moveThroughRoute(int count) {
        TestStreamReader *reader = adapter_.streams().reader("Circle");
        TestStreamWriter *writer = adapter_.streams().writer("CircleCopy");
        // Checked before the writer is used, since either is null while the route has no such
        // stream.
        ASSERT_TRUE(reader != nullptr && writer != nullptr);
        const long long before = writer->writtenCount();
        // The batch repeats one pointer to value_, so even a large count needs no sample data of
        // its own.
        reader->addBatch(std::vector<void *>(static_cast<size_t>(count), &value_));
        reader->notify();
        // Waits for the exact number, so a duplicated or lost sample ends in a timeout instead of
        // passing.
        ASSERT_TRUE(waitFor([&] { return writer->writtenCount() == before + count; }))
            << log_.text();
    }

    void TearDown() override {
        // Monitoring never reaches an entity or a calculator it should not.
        EXPECT_FALSE(log_.contains("precondition failure")) << log_.text();
        ScriptedServiceTest::TearDown();
    }

    int domain_ = 0;
    std::unique_ptr<ConfigReader> configs_;
    std::unique_ptr<EventReader> events_;
    std::unique_ptr<PeriodicReader> periodics_;
    ROUTERService *service_ = nullptr;
    ROUTERSession *session_ = nullptr;
    ROUTERTopicRoute *route_ = nullptr;
    int value_ = 7;
};

TEST_F(RouteMonitoring, RoutesPortsAndAutoRoutesPublishTheirTreeStatesAndRates) {
    // Each lookup waits until the resource has published its configuration, so these lines also
    // hold the test back until monitoring is up.
    const std::string session = guidOf(kSession);
    const std::string route = guidOf(kRoute);
    const std::string autoRoute = guidOf(kAutoRoute);
    ASSERT_FALSE(session.empty() || route.empty() || autoRoute.empty());
    const std::string input = guidOf(kRoute + "/inputs/in");
    const std::string output = guidOf(kRoute + "/outputs/out");
    // The text is built only when the assertion fails, and lists the resources that did publish.
    ASSERT_FALSE(input.empty() || output.empty()) << [&] {
        std::string ids;
        for (const auto &[id, sample] : configs()) {
            ids += id + "\n";
        }
        return ids;
    }();

    // The owner chain below the session, and what each publishes of its configuration.
    auto all = configs();
    // This reference and the pointers in the map lead into the reader's storage, so the
    // configurations must not be taken again before their last use.
    const QEL_RoutingService_Monitoring_RouteConfig &routeConfig =
        all[kRoute]->value._u.routing_route;
    EXPECT_EQ(all[kRoute]->value._d, QEL_Service_Monitoring_ROUTING_ROUTE);
    EXPECT_EQ(guidText(all[kRoute]->parent.owner_guid), session);
    ASSERT_NE(routeConfig.auto_route_guid, nullptr);
    // Route r comes from the configuration and names no auto route here, unlike the generated
    // route further down, which carries the guid of its auto route.
    EXPECT_EQ(guidText(*routeConfig.auto_route_guid), kZeroGuid);
    EXPECT_NE(std::string(routeConfig.parent.configuration).find("<route"), std::string::npos);
    EXPECT_EQ(std::string(routeConfig.parent.configuration).find("<input"), std::string::npos)
        << "child resources are left out";
    EXPECT_EQ(guidText(all[kAutoRoute]->parent.owner_guid), session);
    const QEL_RoutingService_Monitoring_AutoRouteConfig &autoConfig =
        all[kAutoRoute]->value._u.routing_auto_route;
    // The input and output of an auto route are published inside its own configuration and not as
    // resources with guids of their own.
    ASSERT_TRUE(autoConfig.input != nullptr && autoConfig.output != nullptr);
    EXPECT_NE(std::string(autoConfig.input->configuration).find("Square"), std::string::npos);
    EXPECT_NE(std::string(autoConfig.output->configuration).find("<output"), std::string::npos);
    for (const auto &[id, kind, stream, connection] :
         {std::tuple{kRoute + "/inputs/in", QEL_Service_Monitoring_ROUTING_INPUT, "Circle", "C1"},
          std::tuple{kRoute + "/outputs/out", QEL_Service_Monitoring_ROUTING_OUTPUT, "CircleCopy",
                     "C2"}}) {
        SCOPED_TRACE(id);
        const QEL_RoutingService_Monitoring_Config *sample = all[id];
        EXPECT_EQ(sample->value._d, kind);
        EXPECT_EQ(guidText(sample->parent.owner_guid), route);
        // The kind decides which member of the union is valid; the stream port part is then
        // checked in the same way for both.
        const QEL_RoutingService_Monitoring_StreamPortConfig &portConfig =
            kind == QEL_Service_Monitoring_ROUTING_INPUT ? sample->value._u.routing_input.parent
                                                         : sample->value._u.routing_output.parent;
        EXPECT_STREQ(portConfig.stream_name, stream);
        EXPECT_STREQ(portConfig.registered_type_name, "ShapeType");
        EXPECT_STREQ(portConfig.connection_name, connection);
        // Neither port has a transformation configured, and this shows as a null pointer, not as
        // an empty text.
        EXPECT_EQ(portConfig.transformation, nullptr);
    }

    // A port of another adapter than DDS has no endpoint: its key is present and all zero.
    ASSERT_TRUE(mon::waitFor([&] {
        for (const auto &r : events_->take()) {
            // Picks the first started event of the input and lets it decide. The events are kept,
            // so each new attempt judges that same event again.
            if (r.valid && guidText(r.sample.parent.object_guid) == input &&
                r.sample.value._u.routing_input.parent.parent.state == QEL_Service_STARTED) {
                return r.sample.value._u.routing_input.parent.endpoint_key != nullptr &&
                       isZero(*r.sample.value._u.routing_input.parent.endpoint_key);
            }
        }
        return false;
    }));

    // The input and the output count every sample moved; the route adds them up.
    const size_t before = periodics_->take().size();
    moveThroughRoute(300);
    // The shares may come as 120 and 180, but they have to meet 300 exactly; a sample counted
    // twice would carry the sum past it for good.
    EXPECT_TRUE(mon::waitFor([&] { return portSampleCount(input, before) == 300; }))
        << portSampleCount(input, before);
    EXPECT_TRUE(mon::waitFor([&] { return portSampleCount(output, before) == 300; }))
        << portSampleCount(output, before);
    long long routeIn = 0;
    long long routeOut = 0;
    float busiestRate = 0.0f;
    EXPECT_TRUE(mon::waitFor([&] {
        // Each attempt reads all publications since the noted position again, so the sums start
        // over instead of growing with every attempt.
        routeIn = routeOut = 0;
        for (const auto *p : periodics(route, before)) {
            const QEL_RoutingService_Monitoring_RoutePeriodic &rp = p->value._u.routing_route;
            routeIn += rp.in_samples_per_sec->publication_period_metrics.count;
            routeOut += rp.out_samples_per_sec->publication_period_metrics.count;
            busiestRate =
                std::max(busiestRate, rp.in_samples_per_sec->publication_period_metrics.mean);
        }
        return routeIn == 300 && routeOut == 300;
    })) << routeIn
        << " " << routeOut;
    EXPECT_GT(busiestRate, 0.0f);
    // Looks at every publication since the start, idle ones included, none of which may show a
    // negative rate.
    for (const auto *p : periodics(input)) {
        EXPECT_GE(p->value._u.routing_input.parent.samples_per_sec->publication_period_metrics.mean,
                  0.0f);
    }

    // The session adds up its routes and lists its pool's threads.
    EXPECT_TRUE(mon::waitFor([&] {
        for (const auto *p : periodics(session, before)) {
            const QEL_RoutingService_Monitoring_SessionPeriodic &sp = p->value._u.routing_session;
            // The traffic and the thread list have to appear in the same publication of the
            // session.
            if (sp.in_samples_per_sec->publication_period_metrics.count > 0 &&
                QEL_Service_Monitoring_ThreadPeriodicSeq_get_length(sp.thread_pool->threads) > 0) {
                return true;
            }
        }
        return false;
    }));

    // A stream the auto route takes gets a route, listed by the auto route, owned by the session.
    adapter_.announce("C1", true, "Square", "ShapeType");
    adapter_.announce("C2", false, "Square", "ShapeType");
    const std::string generated = guidOf(kGenerated);
    ASSERT_FALSE(generated.empty()) << log_.text();
    // Read again because the lookup above took new samples, after which the old pointers may no
    // longer be valid.
    all = configs();
    EXPECT_EQ(guidText(all[kGenerated]->parent.owner_guid), session);
    ASSERT_NE(all[kGenerated]->value._u.routing_route.auto_route_guid, nullptr);
    EXPECT_EQ(guidText(*all[kGenerated]->value._u.routing_route.auto_route_guid), autoRoute);
    const std::string generatedInput = guidOf(kGenerated + "/inputs/in");
    ASSERT_FALSE(generatedInput.empty());
    EXPECT_EQ(guidText(configs()[kGenerated + "/inputs/in"]->parent.owner_guid), generated);
    // The configuration of the generated route can be visible before its streams exist, so the
    // test waits for both before feeding it.
    ASSERT_TRUE(waitFor([&] {
        return adapter_.streams().reader("Square") != nullptr &&
               adapter_.streams().writer("Square") != nullptr;
    }));
    TestStreamReader *square = adapter_.streams().reader("Square");
    square->addBatch({&value_, &value_, &value_});
    square->notify();
    const size_t afterGeneration = periodics_->take().size();
    EXPECT_TRUE(mon::waitFor([&] {
        long long sum = 0;
        for (const auto *p : periodics(autoRoute, afterGeneration)) {
            const QEL_RoutingService_Monitoring_AutoRoutePeriodic &ap =
                p->value._u.routing_auto_route;
            // Only the generated route counts here. Route r runs in the same session but does not
            // belong to the auto route.
            if (ap.route_count != 1) {
                return false;
            }
            sum += ap.in_samples_per_sec->publication_period_metrics.count;
        }
        return sum == 3;
    }));

    // The stream goes, its route with it: the route's instances and its ports' are disposed, and
    // the auto route holds no route any more.
    const size_t configsBefore = configs_->take().size();
    // The last argument announces the end of the stream, on both sides here, and the auto route
    // then gives up the route it made for it.
    adapter_.announce("C1", true, "Square", "ShapeType", true);
    adapter_.announce("C2", false, "Square", "ShapeType", true);
    EXPECT_TRUE(mon::waitFor([&] {
        const auto &received = configs_->take();
        size_t disposed = 0;
        for (size_t i = configsBefore; i < received.size(); ++i) {
            disposed += received[i].state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE ? 1 : 0;
        }
        // The three are the generated route, its input and its output; route r and the auto route
        // itself must stay alive.
        return disposed == 3;
    }));
    const size_t afterDisposal = periodics_->take().size();
    EXPECT_TRUE(mon::waitFor([&] {
        const auto samples = periodics(autoRoute, afterDisposal);
        // Only the newest publication is judged, as those just before it may still report the
        // route.
        return !samples.empty() && samples.back()->value._u.routing_auto_route.route_count == 0;
    }));
}

// The ports' 32-bit counters wrap after 4 Gi samples (or bytes): the rates go on from there.
TEST_F(RouteMonitoring, CountersThatWrapKeepTheRatesGoing) {
    const std::string input = guidOf(kRoute + "/inputs/in");
    const std::string output = guidOf(kRoute + "/outputs/out");
    ASSERT_FALSE(input.empty() || output.empty());
    // As if 2^32 - 40 samples had passed each port already.
    const DDS_UnsignedLong nearWrap = 0xFFFFFFFFu - 39u;
    // The sampling works under this lock. The counter and its last reading have to change
    // together, or a sampling in between would take the jump for some four billion samples.
    ROUTERServiceContext_lockMonitorables(session_->_context);
    for (ROUTERStreamPort *port : {ROUTERTopicRoute_getFirstInputStreamPort(route_),
                                   ROUTERTopicRoute_getFirstOutputStreamPort(route_)}) {
        port->_statisticsValues.sampleCount = nearWrap;
        auto *observable = static_cast<ROUTERObservableStreamPort *>(port->_observable);
        observable->_totals[0].lastReading = nearWrap;
    }
    ROUTERServiceContext_unlockMonitorables(session_->_context);

    const size_t before = periodics_->take().size();
    moveThroughRoute(100);
    // Of the 100 samples 40 lead up to the wrap and 60 follow it. The unsigned difference 60 -
    // 4294967256 is still 100, which is what the ports have to publish.
    EXPECT_EQ(ROUTERTopicRoute_getFirstInputStreamPort(route_)->_statisticsValues.sampleCount, 60u);
    for (const std::string &guid : {input, output}) {
        EXPECT_TRUE(mon::waitFor([&] { return portSampleCount(guid, before) == 100; }))
            << portSampleCount(guid, before);
        for (const auto *p : periodics(guid, before)) {
            // The input member is used for the output's samples too, as in portSampleCount().
            const QEL_Service_Monitoring_StatisticMetrics &metrics =
                p->value._u.routing_input.parent.samples_per_sec->publication_period_metrics;
            EXPECT_GE(metrics.mean, 0.0f);
            EXPECT_GE(metrics.count, 0);
        }
    }
}

// The route's latency is measured in microseconds per output sample and published in
// milliseconds; a period without new output samples publishes the same figures again, still in
// milliseconds.
TEST_F(RouteMonitoring, LatencyIsPublishedInMillisecondsAlsoWhileTheRouteIsIdle) {
    const std::string route = guidOf(kRoute);
    ASSERT_FALSE(route.empty());
    // Two seconds of processing that the next output sample pays for, as a slow processor would.
    ROUTERServiceContext_lockMonitorables(session_->_context);
    // The counter is in microseconds, so this adds 2000 ms. It is changed under the lock because
    // the sampling reads it.
    route_->_stats.latencyCount += 2000000;
    ROUTERServiceContext_unlockMonitorables(session_->_context);
    const size_t before = periodics_->take().size();
    // A single sample carries the whole added time, so its latency is about 2000 ms, and minimum,
    // mean and maximum coincide.
    moveThroughRoute(1);

    auto latency = [&](const QEL_RoutingService_Monitoring_Periodic *p) {
        return p->value._u.routing_route.latency_millisec->publication_period_metrics;
    };
    size_t measured = 0;
    ASSERT_TRUE(mon::waitFor([&] {
        const auto samples = periodics(route, before);
        for (size_t i = 0; i < samples.size(); ++i) {
            // Publications from before the sample have a count of zero; the first one above zero
            // is the measured one.
            if (latency(samples[i]).count > 0) {
                measured = i;
                return samples.size() >= i + 5; // and four idle publications after it
            }
        }
        return false;
    }));
    // Fetched after the last wait, since each attempt takes new samples and may move the earlier
    // ones. No further take follows while these pointers are in use.
    const auto samples = periodics(route, before);
    const QEL_Service_Monitoring_StatisticMetrics first = latency(samples[measured]);
    EXPECT_NEAR(first.mean, 2000.0f, 50.0f);
    EXPECT_NEAR(first.minimum, 2000.0f, 50.0f);
    EXPECT_NEAR(first.maximum, 2000.0f, 50.0f);
    // For the latency the count holds the summed time in milliseconds and not the number of
    // samples: one sample gives about 2000 here, not 1.
    EXPECT_NEAR(static_cast<double>(first.count), 2000.0, 50.0);
    for (size_t i = measured + 1; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        // Exact equality is meant: the idle publications repeat the earlier figures, and
        // converting them to milliseconds a second time would turn 2000 into 2.
        EXPECT_EQ(latency(samples[i]).minimum, first.minimum);
        EXPECT_EQ(latency(samples[i]).mean, first.mean);
    }
}

// A monitoring update of the service reaches routes and their ports: a new publication period
// reschedules them, switching monitoring off takes their observables away and disposes their
// instances, switching it on again brings them back.
TEST_F(RouteMonitoring, MonitoringUpdatesReachRoutesAndTheirPorts) {
    const std::string route = guidOf(kRoute);
    ASSERT_FALSE(route.empty());
    // The port itself stays in place through the updates and only its observable comes and goes,
    // so this pointer is used to the end of the test.
    ROUTERStreamPort *input = ROUTERTopicRoute_getFirstInputStreamPort(route_);
    ROUTERCfgFileMonitoring general;
    ROUTERCfgFileEntityMonitoring serviceSettings;
    ASSERT_TRUE(ROUTERCfgFileMonitoring_initialize(&general));
    ASSERT_TRUE(ROUTERCfgFileEntityMonitoring_initialize(&serviceSettings));
    // The settings start as copies of those in force, so each update below changes only the fields
    // that the test sets.
    ASSERT_NE(ROUTERCfgFileMonitoring_copy(&general, &service_->xmlService->monitoring), nullptr);
    ASSERT_NE(ROUTERCfgFileEntityMonitoring_copy(&serviceSettings,
                                                 &service_->xmlService->entityMonitoring),
              nullptr);
    // Captures the settings by reference, so each call applies the values they hold at that
    // moment.
    auto update = [&] {
        DDS_Long updated = 0;
        return ROUTERService_updateMonitoringCfg(service_, &updated, &general, &serviceSettings);
    };
    // Takes the period from the newest publication of the route, and gives 0 while there is none,
    // which matches no expected value.
    auto routePeriodMs = [&](size_t from) {
        const auto samples = periodics(route, from);
        return samples.empty() ? 0ull
                               : samples.back()
                                     ->value._u.routing_route.latency_millisec
                                     ->publication_period_metrics.period_ms;
    };

    const size_t before = periodics_->take().size();
    // The new period is 300 ms instead of 200, and publications carry it as period_ms, so the
    // change can be seen from outside.
    general.publishStatusPeriod = {0, 300000000};
    ASSERT_TRUE(update()) << log_.text();
    EXPECT_TRUE(mon::waitFor([&] { return routePeriodMs(before) == 300u; }))
        << routePeriodMs(before);

    const size_t configsBefore = configs_->take().size();
    general.enabled = DDS_BOOLEAN_FALSE;
    ASSERT_TRUE(update()) << log_.text();
    // Checked right after the update returns, without waiting: the observables must be gone by
    // then, and only the disposals take time to reach the readers.
    EXPECT_EQ(route_->_observable, nullptr);
    EXPECT_EQ(input->_observable, nullptr);
    EXPECT_FALSE(service_->_isInstrumentationStarted);
    EXPECT_TRUE(mon::waitFor([&] {
        const auto &received = configs_->take();
        std::set<std::string> disposed;
        size_t withoutData = 0;
        for (size_t i = configsBefore; i < received.size(); ++i) {
            if (received[i].state != DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE) {
                continue;
            }
            // A disposal may arrive with or without data. Without data the guid is unknown, so
            // such entries are only counted, while those with data are told apart by their guid.
            if (received[i].valid) {
                disposed.insert(guidText(received[i].sample.parent.object_guid));
            } else {
                ++withoutData;
            }
        }
        // Route r, its two ports, the auto route and everything above them.
        return disposed.size() + withoutData >= 7;
    }));

    // Unless told to ignore it, a port that cannot make its observable fails the update that
    // switches monitoring on, as a route would.
    char *const resourceId = input->_resourceId;
    input->_resourceId = const_cast<char *>("no resource");
    general.enabled = DDS_BOOLEAN_TRUE;
    general.ignoreInitializationFailure = DDS_BOOLEAN_FALSE;
    // With failures no longer ignored, the port's bad resource id makes the whole update fail.
    EXPECT_FALSE(update());
    EXPECT_TRUE(log_.contains("update stream port monitoring")) << log_.text();
    input->_resourceId = resourceId;
    // Switches everything off once more, so the next start does not build on what the failed
    // update left half done.
    general.enabled = DDS_BOOLEAN_FALSE;
    general.ignoreInitializationFailure = DDS_BOOLEAN_TRUE;
    ASSERT_TRUE(update()) << log_.text();

    const size_t afterOff = periodics_->take().size();
    general.enabled = DDS_BOOLEAN_TRUE;
    ASSERT_TRUE(update()) << log_.text();
    EXPECT_NE(route_->_observable, nullptr);
    EXPECT_NE(input->_observable, nullptr);
    // The lookup may return the configuration from before the switch-off, since disposed resources
    // stay in the map. The sum below therefore also requires the port to publish under the same
    // guid as before.
    const std::string input_ = guidOf(kRoute + "/inputs/in");
    moveThroughRoute(50);
    EXPECT_TRUE(mon::waitFor([&] { return portSampleCount(input_, afterOff) == 50; }))
        << portSampleCount(input_, afterOff);
    ROUTERCfgFileEntityMonitoring_finalize(&serviceSettings);
    ROUTERCfgFileMonitoring_finalize(&general);
}

// A session monitor keeps one calculator per pool thread, by thread id: threads that replace
// others start from their own CPU time, and the snapshot lists the threads there are.
TEST_F(RouteMonitoring, SessionThreadsThatReplaceOthersStartTheirOwnCalculators) {
    // A monitor of the test's own, so that the test decides when it samples. The pointer's deleter
    // frees it even when an assertion ends the test early.
    std::unique_ptr<ROUTERMonitorableSession, void (*)(ROUTERMonitorableSession *)> owned(
        ROUTERMonitorableSession_new(service_, "D::S1"), ROUTERMonitorableSession_delete);
    ROUTERMonitorableSession *monitor = owned.get();
    ASSERT_NE(monitor, nullptr) << log_.text();
    auto sample = [&] {
        // The time comes from the service's own clock, the one its other monitors are sampled
        // with.
        QELNtpTime now{};
        ASSERT_TRUE(ROUTERServiceContext_getTime(session_->_context, &now));
        ROUTERMonitorableSession_sampleStatus(monitor, &now);
    };
    auto poolIds = [&] {
        DDS_AsyncWaitSetThreadStatistics threads[16];
        // Goes in as the room in the array and comes back as the number of threads.
        DDS_Long count = 16;
        EXPECT_EQ(DDS_AsyncWaitSet_get_thread_statistics(session_->_sessionProcessingThread._aws,
                                                         threads, &count),
                  DDS_RETCODE_OK);
        std::set<DDS_UnsignedLongLong> ids;
        // Limited to the size of the array in case the pool reports more threads than fit.
        for (DDS_Long i = 0; i < std::min<DDS_Long>(count, 16); ++i) {
            ids.insert(threads[i].id);
        }
        return ids;
    };
    // The first sampling only sets up the calculators of the threads that exist now; later ones
    // measure against it.
    sample();
    // The pool's threads use CPU: many samples through the route.
    adapter_.streams().writer("CircleCopy")->keepSamples = false;
    // Two million samples give the old threads a good deal of CPU time. If a new thread inherited
    // the calculator of the old one in its place, its much smaller CPU time would look like a step
    // backwards.
    for (int round = 0; round < 20; ++round) {
        moveThroughRoute(100000);
    }
    sample();
    const std::set<DDS_UnsignedLongLong> oldIds = poolIds();

    // New threads in the same places.
    ASSERT_TRUE(ROUTERSessionProcessingThread_stop(&session_->_sessionProcessingThread));
    // Stopping and starting replaces the threads while the session and its monitor stay the same.
    ASSERT_TRUE(ROUTERSessionProcessingThread_start(&session_->_sessionProcessingThread));
    std::set<DDS_UnsignedLongLong> newIds;
    // The pool may take a moment to report its new threads, so the test waits until there are as
    // many as before.
    ASSERT_TRUE(waitFor([&] { return (newIds = poolIds()).size() == oldIds.size(); }));
    for (DDS_UnsignedLongLong id : newIds) {
        // The rest of the test proves nothing unless the ids really changed, so that is checked
        // first.
        EXPECT_EQ(oldIds.count(id), 0u);
    }
    // Meets the new threads for the first time and gives each its starting point; the sampling
    // after the pause is the first to measure them.
    sample();
    std::this_thread::sleep_for(std::chrono::milliseconds(150)); // a later sampling time
    sample();

    QEL_Service_Monitoring_ThreadPoolPeriodic periodic;
    // All three flags are set so that the nested members, the thread list among them, exist before
    // the snapshot writes to them.
    const DDS_TypeAllocationParams_t allocateAll = {DDS_BOOLEAN_TRUE, DDS_BOOLEAN_TRUE,
                                                    DDS_BOOLEAN_TRUE};
    ASSERT_TRUE(
        QEL_Service_Monitoring_ThreadPoolPeriodic_initialize_w_params(&periodic, &allocateAll));
    const DDS_Duration_t period = {1, 0};
    ROUTERMonitorableSession_takeSnapshot(monitor, &periodic, &period);
    // As many entries as there are threads now: those that ended must not be listed any more.
    ASSERT_EQ(QEL_Service_Monitoring_ThreadPeriodicSeq_get_length(periodic.threads),
              static_cast<DDS_Long>(newIds.size()));
    for (DDS_Long i = 0; i < static_cast<DDS_Long>(newIds.size()); ++i) {
        const QEL_Service_Monitoring_ThreadPeriodic *thread =
            QEL_Service_Monitoring_ThreadPeriodicSeq_get_reference(periodic.threads, i);
        EXPECT_EQ(newIds.count(thread->id), 1u);
        ASSERT_NE(thread->cpu_usage_percentage, nullptr);
        const QEL_Service_Monitoring_StatisticMetrics &cpu =
            thread->cpu_usage_percentage->publication_period_metrics;
        // A starting point taken over from an old thread would make this negative, and the CPU
        // time of a thread's whole life charged to one short period could carry it past 100.
        EXPECT_GE(cpu.mean, 0.0f);
        EXPECT_LE(cpu.mean, 100.0f);
        EXPECT_GE(cpu.count, 0);
    }
    QEL_Service_Monitoring_ThreadPoolPeriodic_finalize(&periodic);
}

} // namespace
} // namespace qel::router::testing
