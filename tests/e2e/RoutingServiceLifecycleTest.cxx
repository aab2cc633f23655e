// Instances taken through their whole life on one domain arrive on the other with every sample
// kind (data, dispose, unregister, dispose and unregister in one, the unregisters of a writer
// that goes), whichever thread of the host forwards them: the session thread, or the thread
// that received them (samples that come one at a time); also when the route's input goes with
// its publisher; and across a stop and a new start of the host.
#include "AutoRouteConfiguration.hpp"
#include "Process.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qel::testing::Process;
namespace fs = std::filesystem;

// Reliable and keep-all both ways; the output keeps its history for transient-local readers.
// `inputExtra` goes into the route's input.
std::string configuration(int from, int to, const std::string &inputExtra) {
    return qel::testing::autoRouteConfiguration(
        from, to, "", "<durability><kind>TRANSIENT_LOCAL_DURABILITY_QOS</kind></durability>", "",
        inputExtra);
}

// What LifecyclePeer publishers do on A: `mode` pub or churn, `pauseUs` after each write
// (pub), and the final instance states a subscriber on B is to see.
struct Traffic {
    std::string mode;
    int samples;
    int pauseUs;
    std::string states;
};

// Routes the traffic of both types (appendable and mutable) through a host whose switch for
// forwarding on the receiving thread is `forwardOnReceive` ("0": off), and returns what each
// subscriber on B printed last.
std::vector<std::string> route(const char *forwardOnReceive, const Traffic &traffic,
                               const std::string &inputExtra = "") {
    const int from = qel::testing::reserveDomainId();
    const int to = qel::testing::reserveDomainId();
    const fs::path dir =
        fs::temp_directory_path() / ("qel_e2e_lifecycle_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string cfg = (dir / "route.xml").string();
    std::ofstream(cfg) << configuration(from, to, inputExtra);
    setenv("QEL_RS_FORWARD_ON_RECEIVE", forwardOnReceive, 1);
    Process host(QEL_ROUTING_SERVICE_HOST, {"-cfgFile", cfg, "-cfgName", "s", "-skipDefaultFiles",
                                            "-verbosity", "WARN:ERROR"});
    unsetenv("QEL_RS_FORWARD_ON_RECEIVE");
    std::vector<std::string> summaries;
    if (!host.waitForOutput("running")) {
        ADD_FAILURE() << host.output();
        return summaries;
    }
    const std::string samples = std::to_string(traffic.samples);
    std::vector<std::unique_ptr<Process>> subscribers, publishers;
    for (const char *type : {"tagged", "measured"}) {
        subscribers.push_back(std::make_unique<Process>(
            QEL_LIFECYCLE_PEER,
            std::vector<std::string>{std::string("sub-") + type, std::to_string(to),
                                     std::string("Life_") + type, samples, traffic.states}));
    }
    for (auto &subscriber : subscribers) {
        EXPECT_TRUE(subscriber->waitForOutput("matched")) << subscriber->output() << host.output();
    }
    for (const char *type : {"tagged", "measured"}) {
        publishers.push_back(std::make_unique<Process>(
            QEL_LIFECYCLE_PEER,
            std::vector<std::string>{traffic.mode + "-" + type, std::to_string(from),
                                     std::string("Life_") + type, samples,
                                     std::to_string(traffic.pauseUs)}));
    }
    for (auto &subscriber : subscribers) {
        EXPECT_EQ(subscriber->waitForExit(90s), 0) << subscriber->output() << host.output();
        const std::string &out = subscriber->output();
        const size_t at = out.rfind("samples=");
        summaries.push_back(at == std::string::npos ? out : out.substr(at));
    }
    for (auto &publisher : publishers) {
        EXPECT_EQ(publisher->waitForExit(), 0) << publisher->output();
    }
    host.signal(SIGINT);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
    fs::remove_all(dir);
    return summaries;
}

// Samples a few milliseconds apart come one at a time, so with the switch on each kind takes
// the receiving thread's path; with it off, the session thread's.
TEST(RoutingServiceLifecycleTest, EverySampleKindArrivesOnEitherPath) {
    const Traffic paced{"pub", 50, 2000, "DUDUU"};
    for (const char *forwardOnReceive : {"0", "1"}) {
        SCOPED_TRACE(std::string("forward on receive ") + forwardOnReceive);
        route(forwardOnReceive, paced);
    }
}

// A burst mixes both paths when the switch is on; what arrives is what the session thread
// alone delivers.
TEST(RoutingServiceLifecycleTest, BothPathsDeliverTheSameForTheSameTraffic) {
    const Traffic burst{"pub", 200, 0, "DUDUU"};
    const std::vector<std::string> sessionOnly = route("0", burst);
    const std::vector<std::string> mixed = route("1", burst);
    EXPECT_EQ(mixed, sessionOnly);
}

// An input made only while it matches a publication goes with the publisher that exits; the
// unregisters that publisher sent as it went, which its reader already holds, arrive first.
// Several rounds: the host learns of the departure about when those unregisters arrive.
TEST(RoutingServiceLifecycleTest, AnInputThatGoesWithItsPublisherForwardsItsLastUnregisters) {
    const Traffic burst{"pub", 50, 0, "DUDUU"};
    for (int round = 0; round < 3; ++round) {
        for (const char *forwardOnReceive : {"0", "1"}) {
            SCOPED_TRACE(std::string("round ") + std::to_string(round) + ", forward on receive " +
                         forwardOnReceive);
            route(forwardOnReceive, burst, "<creation_mode>ON_DOMAIN_MATCH</creation_mode>");
        }
    }
}

// Fifty writers in turn write the five instances and go, each leaving them unregistered at
// once; the last one's unregisters arrive too.
TEST(RoutingServiceLifecycleTest, WritersChurnedOnTheRouteLeaveTheirInstancesUnregistered) {
    route("1", Traffic{"churn", 250, 0, "UUUUU"});
}

// A host stopped (SIGINT), or killed (SIGKILL), and started again while a reliable
// transient-local publisher keeps writing and a subscriber stays: the subscriber sees its
// instances lose their writers when the first host goes (unregistered, never disposed; a killed
// host once its lease ends) and come alive again once the second writes; the second host routes
// the publisher's history again (duplicates, as transient-local history is re-delivered by a new
// writer), so nothing written meanwhile is missing, and no sample is one the publisher did not
// write.
TEST(RoutingServiceLifecycleTest, AHostStartedAgainBringsTheInstancesBackWithNothingMissing) {
    struct Case {
        const char *forwardOnReceive;
        int signal;
        int status;
    };
    for (const Case &c : {Case{"1", SIGINT, 0}, Case{"0", SIGINT, 0}, Case{"1", SIGKILL, -1}}) {
        const char *forwardOnReceive = c.forwardOnReceive;
        SCOPED_TRACE(std::string("forward on receive ") + forwardOnReceive + ", signal " +
                     std::to_string(c.signal));
        const int from = qel::testing::reserveDomainId();
        const int to = qel::testing::reserveDomainId();
        const fs::path dir =
            fs::temp_directory_path() / ("qel_e2e_restart_" + std::to_string(getpid()));
        fs::create_directories(dir);
        const std::string cfg = (dir / "route.xml").string();
        const std::string automatic = "<creation_mode>ON_DOMAIN_MATCH</creation_mode>"
                                      "<auto_configure_qos>true</auto_configure_qos>";
        std::ofstream(cfg) << qel::testing::autoRouteConfiguration(from, to, "", "", automatic,
                                                                   automatic);
        setenv("QEL_RS_FORWARD_ON_RECEIVE", forwardOnReceive, 1);
        const std::vector<std::string> arguments = {
            "-cfgFile", cfg, "-cfgName", "s", "-skipDefaultFiles", "-verbosity", "WARN:ERROR"};
        auto host = std::make_unique<Process>(QEL_ROUTING_SERVICE_HOST, arguments);
        ASSERT_TRUE(host->waitForOutput("running")) << host->output();
        Process subscriber(QEL_RESTART_PEER, {"sub", std::to_string(to), "Restarted"});
        Process publisher(QEL_RESTART_PEER, {"pub", std::to_string(from), "Restarted", "2000"});
        ASSERT_TRUE(subscriber.waitForOutput("alive")) << subscriber.output() << host->output();
        host->signal(c.signal);
        EXPECT_EQ(host->waitForExit(), c.status) << host->output();
        for (const char *gone : {"gone 1", "gone 2", "gone 3"}) {
            EXPECT_TRUE(subscriber.waitForOutput(gone)) << subscriber.output();
        }
        host = std::make_unique<Process>(QEL_ROUTING_SERVICE_HOST, arguments);
        unsetenv("QEL_RS_FORWARD_ON_RECEIVE");
        ASSERT_TRUE(host->waitForOutput("running")) << host->output();
        for (const char *back : {"back 1", "back 2", "back 3"}) {
            EXPECT_TRUE(subscriber.waitForOutput(back)) << subscriber.output() << host->output();
        }
        publisher.signal(SIGINT);
        EXPECT_EQ(publisher.waitForExit(), 0) << publisher.output();
        // The publisher's exit unregisters its instances, which the subscriber sees too.
        const std::string wrote = publisher.output().substr(publisher.output().find("wrote="));
        for (int instance = 1; instance <= 3; ++instance) {
            const std::string back = "back " + std::to_string(instance);
            const std::string gone = "gone " + std::to_string(instance);
            EXPECT_TRUE(subscriber.waitUntil([&](const std::string &out) {
                const size_t at = out.find(back);
                return at != std::string::npos && out.find(gone, at) != std::string::npos;
            })) << subscriber.output();
        }
        subscriber.signal(SIGTERM);
        EXPECT_EQ(subscriber.waitForExit(), 0) << subscriber.output();
        const std::string &out = subscriber.output();
        const std::string summary = out.substr(out.rfind("samples="));
        EXPECT_NE(summary.find("bad=0 disposed=0 missing=0 states=AUAU,AUAU,AUAU"),
                  std::string::npos)
            << summary << " (publisher " << wrote << ")" << host->output();
        host->signal(SIGINT);
        EXPECT_EQ(host->waitForExit(), 0) << host->output();
        fs::remove_all(dir);
    }
}

} // namespace
