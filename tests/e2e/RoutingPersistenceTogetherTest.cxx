// A routing service and a persistence service on the same domain: the route's reader matches the
// application's writer and the persistence service's, which re-publishes the same instances.
// What a subscriber behind the route sees is still what the application did: every value once,
// every dispose, whichever of the two writers' copies the route takes first.
#include "Process.hpp"
#include "ShippedConfiguration.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qel::testing::Process;
namespace fs = std::filesystem;

// A directory of the test's own, for its configuration files.
fs::path testDirectory(const std::string &name) {
    const fs::path dir =
        fs::temp_directory_path() / ("qel_e2e_" + name + "_" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir;
}

// The shipped persistence configurations, on `domain`; the file's path.
std::string persistenceConfiguration(const fs::path &dir, int domain) {
    const std::string cfg = (dir / "persistence.xml").string();
    std::ofstream(cfg) << qel::testing::shippedConfiguration(
        "resource/xml/QEL_PERSISTENCE_SERVICE.xml", domain, domain);
    return cfg;
}

// The route docs/routing.md sets up for late joiners, of DisposingPeer's type: a reliable
// TRANSIENT keep-all input that does not pass unregisters on, and a TRANSIENT output; keep-all,
// so that a reliable subscriber is to get every value however slowly it takes them. `readerQos`
// adds to the input's QoS.
std::string heldRoute(int from, int to, const std::string &readerQos = "") {
    const std::string type = "<register_type name=\"lifecycle::Tagged\" "
                             "type_ref=\"lifecycle::Tagged\"/>";
    const std::string port = "<topic_name>Held</topic_name>"
                             "<registered_type_name>lifecycle::Tagged</registered_type_name>"
                             "<creation_mode>IMMEDIATE</creation_mode>";
    const std::string reliableTransient =
        "<reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
        "<durability><kind>TRANSIENT_DURABILITY_QOS</kind></durability>";
    return "<dds><types><module name=\"lifecycle\">"
           "<struct name=\"Tagged\" extensibility=\"appendable\">"
           "<member name=\"id\" type=\"int32\" key=\"true\"/>"
           "<member name=\"tag\" type=\"string\" stringMaxLength=\"12\" key=\"true\"/>"
           "<member name=\"value\" type=\"int32\"/>"
           "<member name=\"text\" type=\"string\" stringMaxLength=\"24\"/>"
           "</struct></module></types>"
           "<routing_service name=\"s\"><domain_route name=\"D\">"
           "<participant name=\"from\"><domain_id>" +
           std::to_string(from) + "</domain_id>" + type +
           "</participant><participant name=\"to\"><domain_id>" + std::to_string(to) +
           "</domain_id>" + type +
           "</participant><session name=\"S\"><topic_route name=\"Held\">"
           "<input participant=\"from\">" +
           port + "<propagate_unregister>false</propagate_unregister><datareader_qos>" +
           reliableTransient + "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history>" + readerQos +
           "</datareader_qos></input>"
           "<output participant=\"to\">" +
           port + "<datawriter_qos>" + reliableTransient +
           "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history>"
           "</datawriter_qos></output></topic_route></session></domain_route>"
           "</routing_service></dds>";
}

// What DisposingPeer does on the route's input domain: `rounds` values of 100 instances of its
// `type` ("" for the appendable one), then disposes the first `disposes` of them.
struct Traffic {
    std::string topic;
    std::string type;
    int rounds;
    int disposes;
};

// Publishes the traffic on `from` while the persistence service keeps it there and the routing
// service of `routing` routes it to `to` (at once when its output exists from the start,
// `outputAtStart`), where a subscriber that was there before, and one that joins once the
// application has gone, are to get every value once and the instances' end states; their summary
// lines are returned.
std::string routeBesidePersistence(const fs::path &dir, int from, int to,
                                   const std::string &routing, const std::string &cfgName,
                                   const Traffic &traffic, bool outputAtStart) {
    Process persistence(
        QEL_PERSISTENCE_SERVICE_HOST,
        {"-cfgFile", persistenceConfiguration(dir, from), "-cfgName", "defaultInMemory"});
    EXPECT_TRUE(persistence.waitForOutput("running")) << persistence.output();
    const std::string cfg = (dir / "routing.xml").string();
    std::ofstream(cfg) << routing;
    Process router(QEL_ROUTING_SERVICE_HOST,
                   {"-cfgFile", cfg, "-cfgName", cfgName, "-skipDefaultFiles"});
    EXPECT_TRUE(router.waitForOutput("running")) << router.output();
    const std::string r = std::to_string(traffic.rounds), k = std::to_string(traffic.disposes);
    const std::vector<std::string> sub = {
        "sub" + traffic.type, std::to_string(to), traffic.topic, "100", r, k};
    Process subscriber(QEL_DISPOSING_PEER, sub);
    if (outputAtStart) {
        EXPECT_TRUE(subscriber.waitForOutput("matched")) << subscriber.output();
    }
    // Two readers: the persistence service's and the route's.
    Process publisher(QEL_DISPOSING_PEER, {"pub" + traffic.type, std::to_string(from),
                                           traffic.topic, "100", r, k, "2"});
    EXPECT_EQ(publisher.waitForExit(90s), 0) << publisher.output() << router.output();
    Process late(QEL_DISPOSING_PEER, sub);
    std::string summaries;
    for (Process *p : {&subscriber, &late}) {
        EXPECT_EQ(p->waitForExit(90s), 0) << p->output() << router.output() << persistence.output();
        const std::string out = p->output();
        const size_t at = out.find("values=");
        summaries +=
            (at == std::string::npos ? out : out.substr(at, out.find('\n', at) - at)) + "\n";
    }
    return summaries;
}

// The application disposes 10 instances right after its last writes and exits; the persistence
// service re-publishes those writes and disposes a little later. Both copies of a value reach the
// route's reader, which keeps the first; a dispose that came while only the second copies were
// left unread must still be routed.
TEST(RoutingPersistenceTogether, EveryDisposeOfTheApplicationIsRoutedOnce) {
    const int from = qel::testing::reserveDomainId();
    const int to = qel::testing::reserveDomainId();
    const fs::path dir = testDirectory("dispose_beside_persistence");
    EXPECT_EQ(
        routeBesidePersistence(dir, from, to, heldRoute(from, to), "s", {"Held", "", 20, 10}, true),
        "values=2000 again=0 bad=0 disposed=10 alive=90 stale=0\n"
        "values=2000 again=0 bad=0 disposed=10 alive=90 stale=0\n");
}

// The route takes a few samples at a time, most of them the service's copies of samples it took
// already: a take that drops copies still returns what follows them, and the route reads again
// until it has everything, however few of the samples of a take it routes.
TEST(RoutingPersistenceTogether, ARouteTakingAFewSamplesAtATimeRoutesEveryValue) {
    const int from = qel::testing::reserveDomainId();
    const int to = qel::testing::reserveDomainId();
    const fs::path dir = testDirectory("few_per_take_beside_persistence");
    const std::string fewPerTake = "<reader_resource_limits><max_samples_per_read>8"
                                   "</max_samples_per_read></reader_resource_limits>";
    EXPECT_EQ(routeBesidePersistence(dir, from, to, heldRoute(from, to, fewPerTake), "s",
                                     {"Held", "", 20, 10}, true),
              "values=2000 again=0 bad=0 disposed=10 alive=90 stale=0\n"
              "values=2000 again=0 bad=0 disposed=10 alive=90 stale=0\n");
}

// The shipped example's automatic route, for an application of a final type, whose writer offers
// XCDR and XCDR2 where the persistence service's offers XCDR. When the application goes, the
// service's writer is the topic's earliest publication: that changes nothing the route's reader
// needs, and the route does not deliver the service's copies of what it delivered already.
TEST(RoutingPersistenceTogether, AnAutomaticRouteRoutesHistoryOnce) {
    const int from = qel::testing::reserveDomainId();
    const int to = qel::testing::reserveDomainId();
    const fs::path dir = testDirectory("auto_beside_persistence");
    EXPECT_EQ(routeBesidePersistence(dir, from, to,
                                     qel::testing::shippedConfiguration(
                                         "apps/qelroutingservice/example.xml", from, to),
                                     "example", {"Auto", "-plain", 10, 0}, false),
              "values=1000 again=0 bad=0 disposed=0 alive=100 stale=0\n"
              "values=1000 again=0 bad=0 disposed=0 alive=100 stale=0\n");
}

} // namespace
