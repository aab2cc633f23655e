// The host routes what typed programs publish on one domain to typed subscribers on another
// through an auto route that takes every topic, the types learnt from discovery alone.
#include "Process.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qel::testing::Process;
namespace fs = std::filesystem;

std::string configuration(int from, int to) {
    return "<dds><routing_service name=\"s\"><domain_route name=\"D\">"
           "<participant name=\"from\"><domain_id>" +
           std::to_string(from) +
           "</domain_id></participant>"
           "<participant name=\"to\"><domain_id>" +
           std::to_string(to) +
           "</domain_id></participant>"
           "<session name=\"S\"><auto_topic_route name=\"Everything\">"
           "<publish_with_original_timestamp>true</publish_with_original_timestamp>"
           "<input participant=\"from\"><allow_topic_name_filter>*</allow_topic_name_filter>"
           "<datareader_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
           "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datareader_qos></input>"
           "<output participant=\"to\"><allow_topic_name_filter>*</allow_topic_name_filter>"
           "<datawriter_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
           "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history><writer_data_lifecycle>"
           "<autodispose_unregistered_instances>false</autodispose_unregistered_instances>"
           "</writer_data_lifecycle></datawriter_qos></output>"
           "</auto_topic_route></session></domain_route></routing_service></dds>";
}

TEST(RoutingServiceRouteTest, EveryTopicArrivesWithItsKeysDisposesAndUnregisters) {
    const int from = qel::testing::reserveDomainId();
    const int to = qel::testing::reserveDomainId();
    const fs::path dir = fs::temp_directory_path() / ("qel_e2e_route_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string cfg = (dir / "route.xml").string();
    std::ofstream(cfg) << configuration(from, to);

    Process host(QEL_ROUTING_SERVICE_HOST, {"-cfgFile", cfg, "-cfgName", "s", "-skipDefaultFiles",
                                            "-verbosity", "WARN:ERROR"});
    ASSERT_TRUE(host.waitForOutput("running")) << host.output();
    // A subscriber the service discovers makes the route; once the service's writer matched
    // it, the publisher's samples cannot be missed.
    const std::vector<std::string> kinds = {"appendable", "mutable"};
    std::vector<std::unique_ptr<Process>> subscribers;
    for (const std::string &kind : kinds) {
        subscribers.push_back(std::make_unique<Process>(
            QEL_ROUTE_PEER,
            std::vector<std::string>{"sub-" + kind, std::to_string(to), "Route_" + kind}));
    }
    for (auto &subscriber : subscribers) {
        ASSERT_TRUE(subscriber->waitForOutput("matched")) << subscriber->output() << host.output();
    }
    std::vector<std::unique_ptr<Process>> publishers;
    for (const std::string &kind : kinds) {
        publishers.push_back(std::make_unique<Process>(
            QEL_ROUTE_PEER,
            std::vector<std::string>{"pub-" + kind, std::to_string(from), "Route_" + kind}));
    }
    for (auto &subscriber : subscribers) {
        EXPECT_EQ(subscriber->waitForExit(90s), 0) << subscriber->output() << host.output();
    }
    // The publishers end once the service's readers are gone.
    host.signal(SIGINT);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
    for (auto &publisher : publishers) {
        EXPECT_EQ(publisher->waitForExit(), 0) << publisher->output();
    }
    fs::remove_all(dir);
}

} // namespace
