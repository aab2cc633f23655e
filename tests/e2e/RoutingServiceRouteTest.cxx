// The host routes what typed programs publish on one domain to typed subscribers on another
// through an auto route that takes every topic, the types learnt from discovery alone; the
// shipped default configuration carries each topic's QoS across.
#include "AdminClient.hpp"
#include "AutoRouteConfiguration.hpp"
#include "Process.hpp"
#include "ShippedConfiguration.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qel::testing::Process;
namespace fs = std::filesystem;

std::string configuration(int from, int to) {
    return qel::testing::autoRouteConfiguration(
        from, to, "<publish_with_original_timestamp>true</publish_with_original_timestamp>");
}

// Key hashes on the wire follow the XTypes rule whatever the shape of the key: the big-endian
// XCDR2 key, zero-padded, when its maximum size is at most 16 bytes, else its MD5; for samples
// and disposes alike. (Computed by hand from the keys the peers write.)
TEST(RoutingServiceRouteTest, KeyHashesOnTheWireFollowTheRuleForEveryKeyShape) {
    const int from = qel::testing::reserveDomainId();
    const int to = qel::testing::reserveDomainId();
    const fs::path dir = fs::temp_directory_path() / ("qel_e2e_keys_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string cfg = (dir / "route.xml").string();
    std::ofstream(cfg) << configuration(from, to);
    Process host(QEL_ROUTING_SERVICE_HOST, {"-cfgFile", cfg, "-cfgName", "s", "-skipDefaultFiles",
                                            "-verbosity", "WARN:ERROR"});
    ASSERT_TRUE(host.waitForOutput("running")) << host.output();
    struct Case {
        std::string shape, hash;
    } cases[] = {
        // @key string name = "RED": unbounded, so the MD5 of 00000004 52454400.
        {"string", "d36de865fac295155f18df7157b217e6"},
        // @key long id = 7; @key string<8> tag = "abc": at most 17 bytes, so the MD5 of
        // 00000007 00000004 61626300.
        {"several", "d2356240fc332845d8486bc9fc65e093"},
        // @key Point where = {1, 2}: 8 bytes, zero-padded.
        {"nested", "00000001000000020000000000000000"},
        // @key long long high = 1, low = 2: exactly 16 bytes, as they are.
        {"sixteen", "00000000000000010000000000000002"},
    };
    std::vector<std::unique_ptr<Process>> subscribers, publishers;
    for (const Case &c : cases) {
        subscribers.push_back(std::make_unique<Process>(
            QEL_KEY_HASH_PEER,
            std::vector<std::string>{"sub-" + c.shape, std::to_string(to), "Keys_" + c.shape}));
    }
    // The subscribers announce no type: the publishers' types make the routes.
    for (size_t i = 0; i < subscribers.size(); ++i) {
        publishers.push_back(std::make_unique<Process>(
            QEL_KEY_HASH_PEER,
            std::vector<std::string>{"pub-" + cases[i].shape, std::to_string(from),
                                     "Keys_" + cases[i].shape}));
    }
    for (size_t i = 0; i < subscribers.size(); ++i) {
        SCOPED_TRACE(cases[i].shape);
        EXPECT_EQ(subscribers[i]->waitForExit(90s), 0) << subscribers[i]->output();
        std::istringstream lines(subscribers[i]->output());
        int data = 0, keys = 0;
        for (std::string kind, hash; lines >> kind;) {
            if (kind == "data" || kind == "key") {
                lines >> hash;
                EXPECT_EQ(hash, cases[i].hash) << kind;
                ++(kind == "data" ? data : keys);
            }
        }
        EXPECT_GE(data, 1);
        EXPECT_GE(keys, 1);
    }
    for (auto &publisher : publishers) {
        publisher->signal(SIGTERM);
        EXPECT_EQ(publisher->waitForExit(), 0) << publisher->output();
    }
    host.signal(SIGINT);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
    fs::remove_all(dir);
}

// The host running the shipped default configuration between two reserved domains.
class ShippedDefaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("qel_e2e_default_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        const std::string cfg = (dir_ / "default.xml").string();
        std::ofstream(cfg) << qel::testing::shippedConfiguration(
            "resource/xml/QEL_ROUTING_SERVICE.xml", from_, to_);
        host_ = std::make_unique<Process>(QEL_ROUTING_SERVICE_HOST,
                                          std::vector<std::string>{"-cfgFile", cfg, "-cfgName",
                                                                   "default", "-skipDefaultFiles",
                                                                   "-verbosity", "WARN:ERROR"});
        ASSERT_TRUE(host_->waitForOutput("running")) << host_->output();
    }
    void TearDown() override {
        host_.reset();
        fs::remove_all(dir_);
    }
    std::unique_ptr<Process> peer(const std::string &mode, int domain,
                                  const std::string &count = "") {
        std::vector<std::string> args{mode, std::to_string(domain), "Default"};
        if (!count.empty()) {
            args.push_back(count);
        }
        return std::make_unique<Process>(QEL_ROUTE_PEER, args);
    }

    const int from_ = qel::testing::reserveDomainId();
    const int to_ = qel::testing::reserveDomainId();
    fs::path dir_;
    std::unique_ptr<Process> host_;
};

// A reliable keep-all publisher writing as fast as it can loses nothing on the way.
TEST_F(ShippedDefaultTest, AReliablePublisherAtFullSpeedLosesNothing) {
    auto subscriber = peer("expect-appendable", to_, "20000");
    auto publisher = peer("burst-appendable", from_, "20000");
    EXPECT_EQ(subscriber->waitForExit(120s), 0) << subscriber->output() << host_->output();
    host_->signal(SIGINT);
    EXPECT_EQ(host_->waitForExit(), 0) << host_->output();
    EXPECT_EQ(publisher->waitForExit(), 0) << publisher->output();
}

// A transient-local keep-last-5 publisher's last 5 samples of each instance reach a
// transient-local subscriber that joins on B after they were written.
TEST_F(ShippedDefaultTest, ALateTransientLocalSubscriberGetsThePublishersHistory) {
    auto publisher = peer("history-appendable", from_);
    ASSERT_TRUE(publisher->waitForOutput("written")) << publisher->output();
    auto subscriber = peer("late-appendable", to_);
    EXPECT_EQ(subscriber->waitForExit(90s), 0) << subscriber->output() << host_->output();
    publisher->signal(SIGTERM);
    EXPECT_EQ(publisher->waitForExit(), 0) << publisher->output();
}

// A route whose input filters, administered on its own domain.
std::string filteredRouteConfiguration(int from, int to, int administration) {
    const std::string port = "<topic_name>Filtered</topic_name>"
                             "<registered_type_name>route::Appendable</registered_type_name>"
                             "<creation_mode>ON_DOMAIN_MATCH</creation_mode>";
    const std::string qos = "<reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
                            "<durability><kind>TRANSIENT_LOCAL_DURABILITY_QOS</kind></durability>"
                            "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history>";
    return "<dds><routing_service name=\"s\"><administration><domain_id>" +
           std::to_string(administration) +
           "</domain_id></administration><domain_route name=\"D\">"
           "<participant name=\"from\"><domain_id>" +
           std::to_string(from) + "</domain_id></participant><participant name=\"to\"><domain_id>" +
           std::to_string(to) +
           "</domain_id></participant><session name=\"S\"><topic_route name=\"R\">"
           "<input name=\"in\" participant=\"from\">" +
           port +
           "<content_filter><expression>id = 2</expression></content_filter>"
           "<datareader_qos>" +
           qos + "</datareader_qos></input><output name=\"out\" participant=\"to\">" + port +
           "<datawriter_qos>" + qos +
           "</datawriter_qos></output></topic_route></session></domain_route>"
           "</routing_service></dds>";
}

// An update that empties a running input's filter expression removes the filter: the input
// passes everything from then on (what it refused before stays refused), and the configuration
// has no filter left.
TEST(RoutingServiceRouteTest, AnEmptyFilterExpressionRemovesTheRunningInputsFilter) {
    const int from = qel::testing::reserveDomainId();
    const int to = qel::testing::reserveDomainId();
    const int administration = qel::testing::reserveDomainId();
    const fs::path dir =
        fs::temp_directory_path() / ("qel_e2e_unfilter_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string cfg = (dir / "route.xml").string();
    std::ofstream(cfg) << filteredRouteConfiguration(from, to, administration);
    Process host(QEL_ROUTING_SERVICE_HOST, {"-cfgFile", cfg, "-cfgName", "s", "-skipDefaultFiles",
                                            "-verbosity", "WARN:ERROR"});
    ASSERT_TRUE(host.waitForOutput("running")) << host.output();
    auto qosPeer = [](const std::string &mode, int domain) {
        return std::make_unique<Process>(
            QEL_QOS_PEER,
            std::vector<std::string>{mode, std::to_string(domain), "Filtered", "rel", "tl", "10"});
    };
    // The subscriber expects values 0..9 of id 1 once each, in order: the filter refuses the
    // first publisher's (all of id 1).
    auto subscriber = qosPeer("sub", to);
    ASSERT_TRUE(subscriber->waitForOutput("matched")) << subscriber->output() << host.output();
    auto refused = qosPeer("pub", from);
    ASSERT_TRUE(refused->waitForOutput("written")) << refused->output() << host.output();

    qel::testing::AdminClient admin(administration);
    ASSERT_TRUE(admin.made());
    const std::string input = "/routing_services/s/domain_routes/D/sessions/S/routes/R/inputs/in";
    ASSERT_TRUE(admin.send(
        "s", QEL_Service_Admin_UPDATE_ACTION, input,
        "str://\"<input><content_filter><expression></expression></content_filter></input>\""))
        << host.output();
    EXPECT_EQ(admin.reply().retcode, QEL_Service_Admin_OK_RETCODE) << admin.reply().string_body;

    auto passed = qosPeer("pub", from);
    EXPECT_EQ(subscriber->waitForExit(90s), 0) << subscriber->output() << host.output();
    ASSERT_TRUE(admin.send("s", QEL_Service_Admin_GET_ACTION, "", ""));
    EXPECT_EQ(std::string(admin.reply().string_body).find("id = 2"), std::string::npos)
        << admin.reply().string_body;
    for (auto *publisher : {refused.get(), passed.get()}) {
        publisher->signal(SIGTERM);
        EXPECT_EQ(publisher->waitForExit(), 0) << publisher->output();
    }
    host.signal(SIGINT);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
    fs::remove_all(dir);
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
