// The host between programs of two vendors, both ways: a Fast DDS publisher to a typed Cyclone
// subscriber and back. Every member kind, string keys (MD5 key hashes), a key of exactly 16
// bytes and several keys arrive field by field, with the disposes and unregisters the
// publisher sends (Fast DDS sends them with a key hash and no serialized key) and the
// unregisters of a publisher that exits; a dispose of an instance the host never saw is
// dropped with one warning. Appendable and mutable types cross as well, each subscriber getting
// them in the representation it takes, whichever the publisher wrote.
#include "AutoRouteConfiguration.hpp"
#include "Process.hpp"
#include "ShippedConfiguration.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qel::testing::Process;
namespace fs = std::filesystem;

// Each side of the route is made once the host has discovered the peer on that side, so that a
// peer's "matched" means the host knows it too. Discovery runs apart both ways: under load the
// host learnt of a Fast DDS endpoint most of a second after that endpoint had matched the host's.
// A writer of the host made before it found a subscriber may not have found it yet, and what it
// sends meanwhile never reaches that volatile subscriber. A reader of the host made before it
// found a publisher (the route comes with the typed subscriber on the other side) may be matched
// by a Fast DDS writer that the reader does not know yet: what that writer sends meanwhile is
// dropped, and a volatile reader takes up a writer of another vendor only from the writer's
// latest sample on. Made on the discovery of the peer, the reader or writer matches it as it is
// made, so the peers' "matched" is the go-ahead for the publishers.
// With automatic QoS the output offers the data representation its subscribers take.
std::string configuration(int from, int to, bool autoQos = false) {
    const std::string onMatch = std::string("<creation_mode>ON_DOMAIN_MATCH</creation_mode>") +
                                (autoQos ? "<auto_configure_qos>true</auto_configure_qos>" : "");
    return qel::testing::autoRouteConfiguration(from, to, "", "", onMatch, onMatch);
}

struct Direction {
    const char *publisher, *subscriber, *forwardOnReceive;
};

// What the host runs and what the peers exchange through it.
struct Crossing {
    // The configuration for the domains, and the name of its service.
    std::string (*configuration)(int from, int to);
    const char *service;
    const char *samples;
    // What follows the samples on both peers' command lines ("" for nothing).
    const char *peerOption;
};

std::string routed(int from, int to) {
    return configuration(from, to);
}

std::string routedWithAutoQos(int from, int to) {
    return configuration(from, to, true);
}

std::string shippedExample(int from, int to) {
    return qel::testing::shippedConfiguration("apps/qelroutingservice/example.xml", from, to);
}

const Crossing kRouted = {routed, "s", "30", ""};
const Crossing kRoutedWithAutoQos = {routedWithAutoQos, "s", "30", ""};

// A port that cannot take its type (a Fast DDS endpoint announces none) is said once, naming the
// route's own type: the topic Vendor_<type> has the type vendor::<Type>.
void expectTypeWarningsOfTheirOwnRoutes(const std::string &output,
                                        const std::vector<std::string> &types) {
    const std::string said = "Could not provide all type information for ";
    std::map<std::string, int> times;
    for (size_t at = 0; (at = output.find(said, at)) != std::string::npos; ++at) {
        const std::string line = output.substr(at, output.find('\n', at) - at);
        const size_t route = line.find("topic route = '");
        const size_t type = line.find("type name = '");
        ASSERT_NE(route, std::string::npos) << line;
        ASSERT_NE(type, std::string::npos) << line;
        std::string topic = line.substr(route + 15, line.find('\'', route + 15) - route - 15);
        topic = topic.substr(topic.find("Vendor_") + 7);
        std::string typeName = line.substr(type + 13, line.find('\'', type + 13) - type - 13);
        std::transform(typeName.begin(), typeName.end(), typeName.begin(), ::tolower);
        EXPECT_EQ(typeName, "vendor::" + topic) << line;
        EXPECT_NE(std::find(types.begin(), types.end(), topic), types.end()) << line;
        // Once for each side of each route.
        EXPECT_EQ(++times[line.substr(0, type)], 1) << line;
    }
}

// Publishers of each type on one side of a host, a subscriber of each on the other: every sample
// arrives once, field by field, with the disposes and unregisters (each subscriber checks and
// exits 0).
void crossTheHost(const std::vector<Direction> &directions, const std::vector<std::string> &types,
                  const Crossing &crossing) {
    for (const Direction &direction : directions) {
        SCOPED_TRACE(std::string(direction.publisher) + " to " + direction.subscriber +
                     ", forward on receive " + direction.forwardOnReceive);
        const int from = qel::testing::reserveDomainId();
        const int to = qel::testing::reserveDomainId();
        const fs::path dir =
            fs::temp_directory_path() / ("qel_e2e_vendor_" + std::to_string(getpid()));
        fs::create_directories(dir);
        const std::string cfg = (dir / "route.xml").string();
        std::ofstream(cfg) << crossing.configuration(from, to);
        setenv("QEL_RS_FORWARD_ON_RECEIVE", direction.forwardOnReceive, 1);
        Process host(QEL_ROUTING_SERVICE_HOST, {"-cfgFile", cfg, "-cfgName", crossing.service,
                                                "-skipDefaultFiles", "-verbosity", "WARN:WARN"});
        unsetenv("QEL_RS_FORWARD_ON_RECEIVE");
        ASSERT_TRUE(host.waitForOutput("running")) << host.output();
        std::vector<std::unique_ptr<Process>> subscribers, publishers;
        auto peerArguments = [&](const char *mode, int domain, const std::string &type) {
            std::vector<std::string> args{mode, std::to_string(domain), type, crossing.samples};
            if (crossing.peerOption[0] != '\0') {
                args.push_back(crossing.peerOption);
            }
            return args;
        };
        for (const std::string &type : types) {
            subscribers.push_back(
                std::make_unique<Process>(direction.subscriber, peerArguments("sub", to, type)));
            publishers.push_back(
                std::make_unique<Process>(direction.publisher, peerArguments("pub", from, type)));
        }
        // A Fast DDS subscriber announces no type: the route's writer, which it matches, comes
        // once the host knows both the publisher (for the type) and the subscriber; the
        // publishers write once both sides matched.
        for (size_t i = 0; i < types.size(); ++i) {
            SCOPED_TRACE(types[i]);
            ASSERT_TRUE(publishers[i]->waitForOutput("matched")) << publishers[i]->output();
            ASSERT_TRUE(subscribers[i]->waitForOutput("matched"))
                << subscribers[i]->output() << host.output();
        }
        for (auto &publisher : publishers) {
            publisher->signal(SIGUSR1);
        }
        for (size_t i = 0; i < types.size(); ++i) {
            SCOPED_TRACE(types[i]);
            EXPECT_EQ(publishers[i]->waitForExit(), 0) << publishers[i]->output();
            EXPECT_EQ(subscribers[i]->waitForExit(90s), 0)
                << subscribers[i]->output() << host.output();
        }
        host.signal(SIGINT);
        EXPECT_EQ(host.waitForExit(), 0) << host.output();
        // The Fast DDS publisher's disposes of an instance it never wrote are dropped, said
        // once for each type.
        size_t said = 0;
        for (size_t at = 0; (at = host.output().find("not known here", at)) != std::string::npos;
             ++at) {
            ++said;
        }
        EXPECT_EQ(said, direction.publisher == std::string(QEL_FAST_PEER) ? types.size() : 0)
            << host.output();
        EXPECT_EQ(host.output().find("keyhash is MD5"), std::string::npos) << host.output();
        expectTypeWarningsOfTheirOwnRoutes(host.output(), types);
        fs::remove_all(dir);
    }
}

// Both ways, with the host forwarding on the receiving thread where it can ("1") and on its
// session thread alone ("0").
const std::vector<Direction> kBothWays = {{QEL_FAST_PEER, QEL_VENDOR_PEER, "1"},
                                          {QEL_VENDOR_PEER, QEL_FAST_PEER, "1"},
                                          {QEL_FAST_PEER, QEL_VENDOR_PEER, "0"},
                                          {QEL_VENDOR_PEER, QEL_FAST_PEER, "0"}};

TEST(RoutingServiceVendorTest, EveryTypeCrossesTheHostBothWaysWithItsDisposesAndUnregisters) {
    crossTheHost(kBothWays, {"everything", "sixteen", "several"}, kRouted);
}

// Fast DDS writes and takes appendable types in XCDR1 only; Cyclone writes this appendable type
// in XCDR2 and takes it so only (the one with a 16-byte key it takes in both). The output offers
// what its subscriber takes and re-encodes the samples that come in the other representation:
// sent as they came, XCDR2 bytes under XCDR1 crashed the Fast DDS subscriber. Mutable types with
// members set and unset only Cyclone encodes: they cross between Cyclone programs.
TEST(RoutingServiceVendorTest, AppendableAndMutableTypesReachEachSubscriberInItsRepresentation) {
    crossTheHost(kBothWays, {"appendable", "appendablesixteen"}, kRoutedWithAutoQos);
    crossTheHost({{QEL_VENDOR_PEER, QEL_VENDOR_PEER, "1"}, {QEL_VENDOR_PEER, QEL_VENDOR_PEER, "0"}},
                 {"appendable", "evolving"}, kRoutedWithAutoQos);
}

// Short string keys: the serialized key takes at most 16 bytes (its key hash is an MD5 all the
// same, the key being unbounded), and Fast DDS 2.x takes a key-only payload that short for the
// key hash itself. The host sends such a key with zeros after it: the disposes and unregisters
// reach the instances at a Fast DDS subscriber, and still at a Cyclone one.
TEST(RoutingServiceVendorTest, ShortStringKeysAreDisposedAndUnregisteredAtEitherVendor) {
    const Crossing shortKeys = {routedWithAutoQos, "s", "30", "short"};
    crossTheHost({{QEL_VENDOR_PEER, QEL_FAST_PEER, "1"},
                  {QEL_VENDOR_PEER, QEL_FAST_PEER, "0"},
                  {QEL_VENDOR_PEER, QEL_VENDOR_PEER, "1"},
                  {QEL_FAST_PEER, QEL_VENDOR_PEER, "1"}},
                 {"everything", "appendable"}, shortKeys);
}

// A publisher with the default writer lifecycle disposes what it unregisters, and every instance
// it still has as it exits: both subscribers see all three instances disposed, through the shipped
// example and through a route whose own writer does not dispose what it unregisters.
TEST(RoutingServiceVendorTest, APublisherThatDisposesOnExitLeavesEveryInstanceDisposed) {
    const std::vector<Direction> toEither = {{QEL_VENDOR_PEER, QEL_FAST_PEER, "1"},
                                             {QEL_VENDOR_PEER, QEL_VENDOR_PEER, "0"}};
    crossTheHost(toEither, {"everything", "sixteen", "several"},
                 {shippedExample, "example", "30", "autodispose"});
    crossTheHost(toEither, {"everything"}, {routed, "s", "30", "autodispose"});
}

// A reliable keep-all Fast DDS publisher announces no history. Through the shipped example,
// whose routes take their QoS from discovery, its burst arrives whole, as it does at a direct
// subscriber: the route's reader does not keep the last sample alone.
TEST(RoutingServiceVendorTest, ABurstOfAPublisherThatAnnouncesNoHistoryArrivesWhole) {
    const Crossing burst = {shippedExample, "example", "300", ""};
    crossTheHost({{QEL_FAST_PEER, QEL_VENDOR_PEER, "1"}, {QEL_FAST_PEER, QEL_VENDOR_PEER, "0"}},
                 {"everything", "sixteen"}, burst);
}

// Without automatic QoS the output offers the appendable type's default, XCDR2, which a Fast DDS
// subscriber does not take: that subscriber gets nothing (while it reports a match), and the host
// says so.
TEST(RoutingServiceVendorTest, AnOutputASubscriberCannotTakeSaysSo) {
    const int from = qel::testing::reserveDomainId();
    const int to = qel::testing::reserveDomainId();
    const fs::path dir =
        fs::temp_directory_path() / ("qel_e2e_vendor_refused_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string cfg = (dir / "route.xml").string();
    std::ofstream(cfg) << configuration(from, to);
    Process host(QEL_ROUTING_SERVICE_HOST, {"-cfgFile", cfg, "-cfgName", "s", "-skipDefaultFiles",
                                            "-verbosity", "WARN:WARN"});
    ASSERT_TRUE(host.waitForOutput("running")) << host.output();
    Process subscriber(QEL_FAST_PEER, {"sub", std::to_string(to), "appendable", "1"});
    Process publisher(QEL_VENDOR_PEER, {"pub", std::to_string(from), "appendable", "1"});
    EXPECT_TRUE(host.waitForOutput("the output of topic Vendor_appendable cannot serve a "
                                   "subscriber: it asks for another "
                                   "DATA_REPRESENTATION_QOS_POLICY_NAME"))
        << host.output();
    host.signal(SIGINT);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
    fs::remove_all(dir);
}

} // namespace
