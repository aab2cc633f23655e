// With automatic QoS, a route serves every endpoint it matches, whichever was discovered first:
// its writer offers at least what each subscriber requests, its reader asks no more than each
// publisher offers, and a port whose middleware entity cannot take the new QoS is made again.
// Run with the shipped configurations that route every topic with automatic QoS.
#include "Process.hpp"
#include "ShippedConfiguration.hpp"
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

struct Shipped {
    const char *file;
    const char *name;
};

class AutoQosTest : public ::testing::TestWithParam<Shipped> {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("qel_e2e_autoqos_" + std::to_string(getpid()) + "_" +
                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                GetParam().name);
        fs::create_directories(dir_);
        std::ofstream(dir_ / "routes.xml")
            << qel::testing::shippedConfiguration(GetParam().file, from_, to_);
        ASSERT_NO_FATAL_FAILURE(startHost());
    }
    // The routing host with the shipped configuration; with `forwardOnReceive` "0", every sample
    // goes out on a session thread, never on the thread that received it.
    void startHost(const char *forwardOnReceive = nullptr, const char *verbosity = "WARN:ERROR") {
        host_.reset();
        if (forwardOnReceive != nullptr) {
            setenv("QEL_RS_FORWARD_ON_RECEIVE", forwardOnReceive, 1);
        }
        host_ = std::make_unique<Process>(
            QEL_ROUTING_SERVICE_HOST,
            std::vector<std::string>{"-cfgFile", (dir_ / "routes.xml").string(), "-cfgName",
                                     GetParam().name, "-skipDefaultFiles", "-verbosity",
                                     verbosity});
        unsetenv("QEL_RS_FORWARD_ON_RECEIVE");
        ASSERT_TRUE(host_->waitForOutput("running")) << host_->output();
    }
    // What a process has written, for a failure's message, a second after the failure: what it
    // writes right after a step failed is what tells why.
    static std::string written(Process &process) {
        process.waitUntil([](const std::string &) { return false; }, 1s);
        return process.output();
    }
    void TearDown() override {
        host_.reset();
        fs::remove_all(dir_);
    }
    // QosPeer <mode> on the domain with the reliability, durability and count given, and what
    // follows them.
    std::unique_ptr<Process> peer(const std::string &mode, int domain, const std::string &qos,
                                  int count, const std::vector<std::string> &more = {}) {
        const size_t space = qos.find(' ');
        std::vector<std::string> args{mode,
                                      std::to_string(domain),
                                      "AutoQos",
                                      qos.substr(0, space),
                                      qos.substr(space + 1),
                                      std::to_string(count)};
        args.insert(args.end(), more.begin(), more.end());
        return std::make_unique<Process>(QEL_QOS_PEER, args);
    }

    // A reliable subscriber of `count` samples behind the route (with `subscriberMore`); a
    // best-effort publisher, then a reliable one of `count` samples (with `publisherMore`) that
    // the route's best-effort reader has found too; the best-effort one leaves, and the
    // subscriber must end content.
    void moveToReliable(int count, const std::vector<std::string> &subscriberMore,
                        const std::vector<std::string> &publisherMore) {
        auto subscriber = peer("sub", to_, "rel vol", count, subscriberMore);
        ASSERT_TRUE(subscriber->waitForOutput("matched"))
            << subscriber->output() << written(*host_);
        auto bestEffort = peer("pub", from_, "be vol", 0);
        ASSERT_TRUE(bestEffort->waitForOutput("written"))
            << bestEffort->output() << written(*host_);
        auto reliable = peer("pub", from_, "rel vol", count, publisherMore);
        ASSERT_TRUE(reliable->waitForOutput("found")) << reliable->output() << written(*host_);
        bestEffort->signal(SIGTERM);
        EXPECT_EQ(bestEffort->waitForExit(), 0) << bestEffort->output();
        EXPECT_EQ(subscriber->waitForExit(120s), 0)
            << subscriber->output() << written(*reliable) << written(*host_);
        reliable->signal(SIGTERM);
        EXPECT_EQ(reliable->waitForExit(), 0) << reliable->output();
    }

    const int from_ = qel::testing::reserveDomainId();
    const int to_ = qel::testing::reserveDomainId();
    fs::path dir_;
    std::unique_ptr<Process> host_;
};

// A best-effort volatile subscriber found first; a reliable transient-local one that comes later
// matches too, gets every sample, and so does one that joins after they were written.
TEST_P(AutoQosTest, ALaterSubscriberAskingForMoreIsServed) {
    auto first = peer("sub", to_, "be vol", 0);
    ASSERT_TRUE(first->waitForOutput("matched")) << first->output() << written(*host_);
    auto durable = peer("sub", to_, "rel tl", 10);
    ASSERT_TRUE(durable->waitForOutput("matched", 90s)) << durable->output() << written(*host_);
    auto publisher = peer("pub", from_, "rel tl", 10);
    EXPECT_EQ(durable->waitForExit(90s), 0) << durable->output() << written(*host_);
    ASSERT_TRUE(publisher->waitForOutput("written")) << publisher->output();
    auto late = peer("sub", to_, "rel tl", 10);
    EXPECT_EQ(late->waitForExit(90s), 0) << late->output() << written(*host_);
    publisher->signal(SIGTERM);
    EXPECT_EQ(publisher->waitForExit(), 0) << publisher->output();
    first->signal(SIGTERM);
    EXPECT_EQ(first->waitForExit(), 0) << first->output();
}

// A transient-local keep-all publisher's history stays with its route while the publisher does,
// whether subscribers come and go: one that joins once the earlier ones have left gets all of it,
// as it would from the publisher itself. (The host says, at its local level, when it has seen
// the first one leave.)
TEST_P(AutoQosTest, ASubscriberJoiningAfterTheOthersLeftGetsTheHistory) {
    ASSERT_NO_FATAL_FAILURE(startHost(nullptr, "LOCAL:ERROR"));
    auto publisher = peer("pub", from_, "rel tl", 200);
    auto first = peer("sub", to_, "rel tl", 200);
    EXPECT_EQ(first->waitForExit(90s), 0) << first->output() << written(*host_);
    ASSERT_TRUE(publisher->waitForOutput("written")) << publisher->output();
    ASSERT_TRUE(host_->waitForOutput("lost subscription")) << written(*host_);
    auto late = peer("sub", to_, "rel tl", 200);
    EXPECT_EQ(late->waitForExit(90s), 0) << late->output() << written(*host_);
    publisher->signal(SIGTERM);
    EXPECT_EQ(publisher->waitForExit(), 0) << publisher->output();
}

// A best-effort publisher found first makes a best-effort reader, which a reliable publisher
// found later matches as well; once the best-effort one has gone, the reliable one's samples are
// routed reliably: all of a burst arrive, in order.
TEST_P(AutoQosTest, OnceOnlyReliablePublishersRemainTheRouteReadsReliably) {
    moveToReliable(5000, {}, {});
}

// The same with a stream of samples over three instances, which ends by disposing one and
// unregistering another: the subscriber gets every sample once, with its fields, in order per
// instance, and the instances' final states, whether samples go out on the thread that received
// them (a pause after each sample makes them come alone) or on a session thread.
TEST_P(AutoQosTest, AReliableStreamAfterTheMoveArrivesWithItsInstanceStatesOnEitherThread) {
    constexpr int kCount = 2000;
    for (const char *forwardOnReceive : {"1", "0"}) {
        SCOPED_TRACE(std::string("forward on receive ") + forwardOnReceive);
        ASSERT_NO_FATAL_FAILURE(startHost(forwardOnReceive));
        ASSERT_NO_FATAL_FAILURE(moveToReliable(kCount, {"lifecycle", "0"}, {"lifecycle", "200"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shipped, AutoQosTest,
    ::testing::Values(Shipped{"resource/xml/QEL_ROUTING_SERVICE.xml", "default"},
                      Shipped{"apps/qelroutingservice/example.xml", "example"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
