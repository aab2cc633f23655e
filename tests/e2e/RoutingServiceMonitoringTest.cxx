// The host routes a stream of 100 samples a second with monitoring on, and monitoring tools in
// processes of their own see the service's tree, its states and its statistics.
#include "Process.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qel::testing::Process;
namespace fs = std::filesystem;

enum Kind {
    kService = 10000,
    kDomainRoute = 10001,
    kSession = 10002,
    kAutoRoute = 10003,
    kRoute = 10004,
    kInput = 10005,
    kOutput = 10006,
};
const std::vector<int> kTree = {kService, kDomainRoute, kSession, kAutoRoute,
                                kRoute,   kInput,       kOutput};

const std::string kServiceId = "/routing_services/s";

using Fields = std::map<std::string, std::string>;

// What a monitoring tool knows of one entity, from the lines of MonitoringPeer.
struct Entity {
    std::string guid;
    int kind = 0;
    Fields config;                  // the last Config
    std::vector<Fields> events;     // every Event, in order
    std::vector<Fields> periodic;   // every Periodic, in order
    std::set<std::string> disposed; // the topics on which its instance was disposed
};

// The entities a peer has reported so far, by GUID.
class MonitoringView {
public:
    explicit MonitoringView(Process &peer) : peer_(peer) {}

    // Reads the peer's output until `done` holds for the view or the deadline passes.
    template <typename Condition> bool waitUntil(Condition done, std::chrono::seconds limit = 90s) {
        return peer_.waitUntil(
            [&](const std::string &output) {
                update(output);
                return done(*this);
            },
            limit);
    }
    bool waitForTree() {
        return waitUntil([](const MonitoringView &view) {
            for (int kind : kTree) {
                if (view.find(kind) == nullptr) {
                    return false;
                }
            }
            return true;
        });
    }

    // The host's entity of that kind whose configuration was seen; nullptr when none or several.
    // (Only the host's: a stray test elsewhere may publish on the same domain.)
    const Entity *find(int kind) const {
        const Entity *found = nullptr;
        for (const auto &[guid, entity] : entities_) {
            if (entity.kind == kind && entity.config.count("id") != 0 &&
                (entity.config.at("id") == kServiceId ||
                 entity.config.at("id").starts_with(kServiceId + "/"))) {
                if (found != nullptr) {
                    return nullptr;
                }
                found = &entity;
            }
        }
        return found;
    }

private:
    void update(const std::string &output) {
        size_t end;
        while ((end = output.find('\n', read_)) != std::string::npos) {
            parse(output.substr(read_, end - read_));
            read_ = end + 1;
        }
    }
    void parse(const std::string &line) {
        std::istringstream words(line);
        std::string what;
        std::string kindOrTopic;
        std::string guid;
        words >> what >> kindOrTopic >> guid;
        if (what != "config" && what != "event" && what != "periodic" && what != "dispose") {
            return;
        }
        Entity &entity = entities_[guid];
        entity.guid = guid;
        if (what == "dispose") {
            entity.disposed.insert(kindOrTopic);
            return;
        }
        Fields fields;
        for (std::string word; words >> word;) {
            const size_t equals = word.find('=');
            if (equals != std::string::npos) {
                fields[word.substr(0, equals)] = word.substr(equals + 1);
            }
        }
        entity.kind = std::atoi(kindOrTopic.c_str());
        if (what == "config") {
            entity.config = fields;
        } else if (what == "event") {
            entity.events.push_back(fields);
        } else {
            entity.periodic.push_back(fields);
        }
    }

    Process &peer_;
    size_t read_ = 0;
    std::map<std::string, Entity> entities_;
};

// The mean of a statistic variable printed as "<mean>/<count>"; -1 when absent.
double meanOf(const Fields &fields, const std::string &name) {
    const auto found = fields.find(name);
    return found == fields.end() ? -1.0 : std::atof(found->second.c_str());
}

// The stream's publisher writes 100 samples a second; the monitored rate is near that once the
// route runs.
bool nearStreamRate(double perSecond) {
    return perSecond >= 80.0 && perSecond <= 120.0;
}

// The first Periodic of the entity whose `variable` is near the stream's rate; nullptr if none.
const Fields *atStreamRate(const Entity *entity, const std::string &variable) {
    for (const Fields &fields : entity->periodic) {
        if (nearStreamRate(meanOf(fields, variable))) {
            return &fields;
        }
    }
    return nullptr;
}

bool disposedConfig(const std::vector<const Entity *> &entities) {
    for (const Entity *entity : entities) {
        if (entity->disposed.count("config") == 0) {
            return false;
        }
    }
    return true;
}

std::string configuration(int from, int to) {
    return "<dds><routing_service name=\"s\">"
           "<monitoring><status_publication_period><sec>1</sec><nanosec>0</nanosec>"
           "</status_publication_period><statistics_sampling_period><sec>0</sec>"
           "<nanosec>250000000</nanosec></statistics_sampling_period></monitoring>"
           "<domain_route name=\"D\">"
           "<participant name=\"from\"><domain_id>" +
           std::to_string(from) +
           "</domain_id></participant>"
           "<participant name=\"to\"><domain_id>" +
           std::to_string(to) +
           "</domain_id></participant>"
           "<session name=\"S\"><auto_topic_route name=\"Watched\">"
           "<input participant=\"from\"><allow_topic_name_filter>Watched</allow_topic_name_filter>"
           "<datareader_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
           "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datareader_qos></input>"
           "<output participant=\"to\"><allow_topic_name_filter>Watched</allow_topic_name_filter>"
           "<datawriter_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
           "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datawriter_qos></output>"
           "</auto_topic_route></session></domain_route></routing_service></dds>";
}

class RoutingServiceMonitoringTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qel_e2e_monitoring_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        cfg_ = (dir_ / "monitored.xml").string();
        std::ofstream(cfg_) << configuration(from_, to_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::unique_ptr<Process> monitoringTool() {
        auto tool = std::make_unique<Process>(
            QEL_MONITORING_PEER, std::vector<std::string>{std::to_string(monitoring_)});
        EXPECT_TRUE(tool->waitForOutput("reading")) << tool->output();
        return tool;
    }

    const int from_ = qel::testing::reserveDomainId();
    const int to_ = qel::testing::reserveDomainId();
    const int monitoring_ = qel::testing::reserveDomainId();
    fs::path dir_;
    std::string cfg_;
};

TEST_F(RoutingServiceMonitoringTest, AToolSeesTheTreeItsStatesAndFiguresAndALateOneTheLastConfig) {
    std::unique_ptr<Process> early = monitoringTool();
    Process host(QEL_ROUTING_SERVICE_HOST,
                 {"-cfgFile", cfg_, "-cfgName", "s", "-skipDefaultFiles", "-appName", "watched",
                  "-remoteMonitoringDomainId", std::to_string(monitoring_), "-verbosity",
                  "WARN:ERROR"});
    ASSERT_TRUE(host.waitForOutput("running")) << host.output();
    Process stream(QEL_ROUTE_PEER, {"stream-appendable", std::to_string(from_), "Watched"});
    ASSERT_TRUE(stream.waitForOutput("streaming")) << stream.output();

    MonitoringView view(*early);
    ASSERT_TRUE(view.waitForTree()) << early->output() << host.output();
    const Entity *service = view.find(kService);
    const Entity *domainRoute = view.find(kDomainRoute);
    const Entity *session = view.find(kSession);
    const Entity *autoRoute = view.find(kAutoRoute);
    const Entity *route = view.find(kRoute);
    const Entity *input = view.find(kInput);
    const Entity *output = view.find(kOutput);

    // Each entity's owner is the one above it, and its resource id names its place.
    const std::string sessionId = kServiceId + "/domain_routes/D/sessions/S";
    const std::string routeId = sessionId + "/routes/Watched@Watched";
    EXPECT_EQ(service->config.at("id"), kServiceId);
    EXPECT_EQ(service->config.at("app"), "watched");
    EXPECT_EQ(service->config.at("pid"), std::to_string(host.pid()));
    EXPECT_GT(std::atoll(service->config.at("host_memory").c_str()), 0);
    EXPECT_EQ(domainRoute->config.at("id"), kServiceId + "/domain_routes/D");
    EXPECT_EQ(domainRoute->config.at("owner"), service->guid);
    EXPECT_EQ(session->config.at("id"), sessionId);
    EXPECT_EQ(session->config.at("owner"), domainRoute->guid);
    EXPECT_EQ(autoRoute->config.at("id"), sessionId + "/auto_routes/Watched");
    EXPECT_EQ(autoRoute->config.at("owner"), session->guid);
    // A route an auto route made belongs to the session and names the auto route.
    EXPECT_EQ(route->config.at("id"), routeId);
    EXPECT_EQ(route->config.at("owner"), session->guid);
    EXPECT_EQ(route->config.at("auto_route"), autoRoute->guid);
    EXPECT_EQ(input->config.at("id"), routeId + "/inputs/Input1");
    EXPECT_EQ(input->config.at("owner"), route->guid);
    EXPECT_EQ(input->config.at("stream"), "Watched");
    EXPECT_EQ(output->config.at("id"), routeId + "/outputs/Output1");
    EXPECT_EQ(output->config.at("owner"), route->guid);
    EXPECT_EQ(output->config.at("stream"), "Watched");

    // The service, domain route and session report STARTED, the domain route with both its
    // participants' keys; the route reports RUNNING, and its ports ENABLED with the key of their
    // reader or writer.
    const auto reported = [](const Entity *entity, const Fields &event) {
        return std::find(entity->events.begin(), entity->events.end(), event) !=
               entity->events.end();
    };
    ASSERT_TRUE(view.waitUntil([&](const MonitoringView &) {
        for (const Entity *entity : {service, domainRoute, session}) {
            if (entity->events.empty() || entity->events.back().at("state") != "3") {
                return false;
            }
        }
        const Fields enabledWithKey = {{"state", "1"}, {"endpoint", "1"}};
        return reported(route, {{"state", "5"}}) && reported(input, enabledWithKey) &&
               reported(output, enabledWithKey);
    })) << early->output();
    EXPECT_EQ(domainRoute->events.back().at("participants"), "2");

    // The ports count the stream's rate, and bytes of 32 per sample: each sample is serialized
    // in 28 bytes (encapsulation 4, DHEADER 4, id 4, "stream" 4 + 7, padding 1, value 4), which
    // are counted rounded up to a multiple of 8. The route, its session and domain route add
    // them up; the session's threads show their CPU; the service its process and host.
    ASSERT_TRUE(view.waitUntil([&](const MonitoringView &) {
        return atStreamRate(input, "samples") && atStreamRate(output, "samples") &&
               atStreamRate(route, "in_samples") && atStreamRate(route, "out_samples") &&
               atStreamRate(session, "in_samples") && atStreamRate(domainRoute, "in_samples") &&
               !service->periodic.empty();
    })) << early->output();
    for (const Entity *port : {input, output}) {
        const Fields &rate = *atStreamRate(port, "samples");
        EXPECT_NEAR(meanOf(rate, "bytes") / meanOf(rate, "samples"), 32.0, 0.1)
            << port->config.at("id");
    }
    const Fields &routed = *atStreamRate(route, "in_samples");
    EXPECT_NEAR(meanOf(routed, "in_bytes") / meanOf(routed, "in_samples"), 32.0, 0.1);
    const Fields &threads = session->periodic.back();
    EXPECT_GT(std::atoi(threads.at("threads").c_str()), 0);
    EXPECT_EQ(threads.at("thread_cpu"), threads.at("threads"));
    const Fields &figures = service->periodic.back();
    EXPECT_GT(meanOf(figures, "process_memory"), 0.0);
    EXPECT_GE(meanOf(figures, "process_cpu"), 0.0);
    EXPECT_GE(meanOf(figures, "host_cpu"), 0.0);
    EXPECT_GT(meanOf(figures, "host_free_memory"), 0.0);
    EXPECT_GT(std::atoi(figures.at("host_uptime").c_str()), 0);
    EXPECT_GE(std::atoi(figures.at("process_uptime").c_str()), 0);

    // A tool that starts now gets the last Config of every entity.
    std::unique_ptr<Process> late = monitoringTool();
    MonitoringView lateView(*late);
    ASSERT_TRUE(lateView.waitForTree()) << late->output();
    for (int kind : kTree) {
        EXPECT_EQ(lateView.find(kind)->guid, view.find(kind)->guid) << kind;
        EXPECT_EQ(lateView.find(kind)->config, view.find(kind)->config) << kind;
    }

    // Once the stream's writer is gone, so is the route the auto route made for it.
    stream.signal(SIGINT);
    EXPECT_EQ(stream.waitForExit(), 0) << stream.output();
    EXPECT_TRUE(view.waitUntil([&](const MonitoringView &) {
        return disposedConfig({route, input, output});
    })) << early->output();
    EXPECT_TRUE(autoRoute->disposed.empty());
    // Stopping and deleting the service deletes the rest.
    host.signal(SIGINT);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
    EXPECT_TRUE(view.waitUntil([&](const MonitoringView &) {
        return disposedConfig({service, domainRoute, session, autoRoute});
    })) << early->output();
}

// A DDS tool that knows none of the monitoring types resolves each of them from the service's
// announcements through Cyclone's type lookup, as it would any typed program's.
TEST_F(RoutingServiceMonitoringTest, AToolThatKnowsNoTypesResolvesTheMonitoringTypes) {
    Process host(QEL_ROUTING_SERVICE_HOST,
                 {"-cfgFile", cfg_, "-cfgName", "s", "-skipDefaultFiles",
                  "-remoteMonitoringDomainId", std::to_string(monitoring_)});
    ASSERT_TRUE(host.waitForOutput("running")) << host.output();
    for (const char *kind : {"config", "event", "periodic"}) {
        const std::string topic = std::string("qel/service/monitoring/") + kind;
        Process tool(QEL_TYPE_DISCOVERY_PEER, {std::to_string(monitoring_), topic, "60"});
        EXPECT_EQ(tool.waitForExit(90s), 0) << topic << ": " << tool.output();
        EXPECT_NE(tool.output().find("resolved QEL::Service::Monitoring::"), std::string::npos)
            << tool.output();
    }
}

} // namespace
