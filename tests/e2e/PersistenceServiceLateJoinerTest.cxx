// What readers that join late get from the persistence service's host, run with its shipped
// configurations and with groups of our own, after applications of real types have written,
// disposed, unregistered and exited: every kept sample once, each member as written, disposed
// instances disposed, nothing invented; also across a restart of the service with storage (while
// the publisher still runs, too) and a restart of the publisher, and with unregisters passed on.
// Late joiners of two vendors: typed Cyclone programs (one of them TRANSIENT_LOCAL), and a Fast
// DDS program for the final type (Fast DDS 2 reads XCDR1 only, and Cyclone writes the appendable
// and mutable types in XCDR2).
#include "Process.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qel::testing::Process;
namespace fs = std::filesystem;

// The shipped configurations, every domain 0 in them replaced by `domain`.
std::string shippedConfigurations(int domain) {
    std::ifstream in(std::string(QEL_SOURCE_DIR) + "/resource/xml/QEL_PERSISTENCE_SERVICE.xml");
    std::stringstream text;
    text << in.rdbuf();
    return std::regex_replace(text.str(), std::regex("<domain_id>0</domain_id>"),
                              "<domain_id>" + std::to_string(domain) + "</domain_id>");
}

// A service like "deep" or "keeping" below whose history keeps the samples' bytes in storage
// only, reading them back four rows at a time for late joiners.
std::string storageOnlyService(const std::string &name, const std::string &participant,
                               const std::string &history) {
    return "<persistence_service name=\"" + name +
           "\"><persistent_storage><filesystem><directory>.</directory></filesystem><restore>"
           "true</restore></persistent_storage>" +
           participant +
           "<persistence_group name=\"all\" filter=\"*\"><memory_management>"
           "<persistent_sample_buffer_max_size>64</persistent_sample_buffer_max_size>"
           "</memory_management><writer_in_memory_state>false</writer_in_memory_state>"
           "<late_joiner_read_batch>4</late_joiner_read_batch><writer_qos><history>" +
           history +
           "</history></writer_qos></persistence_group></participant>"
           "</persistence_service>";
}

// Seven services of groups of our own: "deep" keeps the last three changes of each instance, with
// storage in the working directory that a restart restores; "keeping" keeps every change so, with
// such storage, and "listening" likewise, reading through its readers' listeners (which the
// environment allows in this test); "unregistering" passes on the
// application's unregisters; "logging" lets received samples wait in a sample log, samples of
// several lengths sharing its data files; "deepStored" and "keepingStored" are "deep" and
// "keeping" without their samples in memory.
std::string ownConfigurations(int domain) {
    const std::string participant =
        "<participant name=\"p\"><domain_id>" + std::to_string(domain) + "</domain_id>";
    return "<dds><persistence_service name=\"deep\"><persistent_storage><filesystem>"
           "<directory>.</directory></filesystem><restore>true</restore></persistent_storage>" +
           participant +
           "<persistence_group name=\"all\" filter=\"*\"><memory_management>"
           "<persistent_sample_buffer_max_size>64</persistent_sample_buffer_max_size>"
           "</memory_management><writer_qos><history><kind>KEEP_LAST_HISTORY_QOS</kind>"
           "<depth>3</depth></history></writer_qos></persistence_group></participant>"
           "</persistence_service><persistence_service name=\"keeping\"><persistent_storage>"
           "<filesystem><directory>.</directory></filesystem><restore>true</restore>"
           "</persistent_storage>" +
           participant +
           "<persistence_group name=\"all\" filter=\"*\"><memory_management>"
           "<persistent_sample_buffer_max_size>64</persistent_sample_buffer_max_size>"
           "</memory_management><writer_qos><history><kind>KEEP_ALL_HISTORY_QOS</kind></history>"
           "</writer_qos></persistence_group></participant></persistence_service>"
           "<persistence_service name=\"listening\"><persistent_storage>"
           "<filesystem><directory>.</directory></filesystem><restore>true</restore>"
           "</persistent_storage>" +
           participant +
           "<persistence_group name=\"all\" filter=\"*\"><use_wait_set>false</use_wait_set>"
           "<memory_management><persistent_sample_buffer_max_size>64"
           "</persistent_sample_buffer_max_size></memory_management><writer_qos><history><kind>"
           "KEEP_ALL_HISTORY_QOS</kind></history></writer_qos></persistence_group></participant>"
           "</persistence_service><persistence_service name=\"unregistering\">" +
           participant +
           "<persistence_group name=\"all\" filter=\"*\"><propagate_unregister>true"
           "</propagate_unregister></persistence_group></participant></persistence_service>"
           "<persistence_service name=\"logging\"><persistent_storage><filesystem>"
           "<directory>.</directory></filesystem></persistent_storage>" +
           participant +
           "<persistence_group name=\"all\" filter=\"*\"><memory_management>"
           "<persistent_sample_buffer_max_size>64</persistent_sample_buffer_max_size>"
           "</memory_management><sample_logging><enable>true</enable></sample_logging>"
           "</persistence_group></participant></persistence_service>" +
           storageOnlyService("deepStored", participant,
                              "<kind>KEEP_LAST_HISTORY_QOS</kind><depth>3</depth>") +
           storageOnlyService("keepingStored", participant, "<kind>KEEP_ALL_HISTORY_QOS</kind>") +
           "</dds>\n";
}

// What a late joiner printed of the samples it took: "<instance>:<round>:<state>" and "bad"
// lines, comma-separated, sorted by instance only, so that each instance's samples stay in the
// order they were taken.
std::string received(const std::string &output) {
    static const std::regex line("^([0-9]+:[-0-9]+:[ADU]|bad)$");
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string l; std::getline(in, l);) {
        if (std::regex_match(l, line)) {
            lines.push_back(l);
        }
    }
    std::stable_sort(lines.begin(), lines.end(), [](const std::string &a, const std::string &b) {
        return a.substr(0, a.find(':')) < b.substr(0, b.find(':'));
    });
    std::string joined;
    for (const std::string &l : lines) {
        joined += (joined.empty() ? "" : ",") + l;
    }
    return joined;
}

size_t countOf(const std::string &list) {
    return list.empty() ? 0 : static_cast<size_t>(std::count(list.begin(), list.end(), ',')) + 1;
}

// The last change of each instance of rounds 0..4: instance 0 disposed, 1 (unregistered, which
// the default group does not pass on) and the rest alive with round 4.
const char *const kLastChanges = "0:-:D,1:4:A,2:4:A,3:4:A,4:4:A";
// The last three of each instance once a restarted publisher wrote rounds 5 and 6. A Cyclone
// reader drops the dispose of instance 0 as the instance's later samples come before it is
// taken; Fast DDS hands it out (in the instance's state at the take, alive).
const char *const kDeepCyclone =
    "0:5:A,0:6:A,1:4:A,1:5:A,1:6:A,2:4:A,2:5:A,2:6:A,3:4:A,3:5:A,3:6:A,4:4:A,4:5:A,4:6:A";
const std::string kDeepFast = std::string("0:-:A,") + kDeepCyclone;
// Every change of rounds 0..6 in the order written, so to Cyclone every sample of every instance
// (instance 0 written again after its dispose), and the dispose too to Fast DDS.
const char *const kEveryCyclone =
    "0:0:A,0:1:A,0:2:A,0:3:A,0:4:A,0:5:A,0:6:A,1:0:A,1:1:A,1:2:A,1:3:A,1:4:A,1:5:A,1:6:A,"
    "2:0:A,2:1:A,2:2:A,2:3:A,2:4:A,2:5:A,2:6:A,3:0:A,3:1:A,3:2:A,3:3:A,3:4:A,3:5:A,3:6:A,"
    "4:0:A,4:1:A,4:2:A,4:3:A,4:4:A,4:5:A,4:6:A";
const std::string kEveryFast =
    std::regex_replace(kEveryCyclone, std::regex("0:4:A,0:5:A"), "0:4:A,0:-:A,0:5:A");
// The last change of the instances the application unregistered (1 itself, the others as it
// left) is their unregister, which a reader that never knew them does not see.
const char *const kDisposeOnly = "0:-:D";

TEST(PersistenceServiceLateJoiner, GetsWhatTheGroupKeepsOfEveryTypeFieldByField) {
    setenv("QEL_PERSISTENCE_ALLOW_LISTENER", "1", 1);
    struct Case {
        const char *what;
        const char *cfgName;
        const char *durability;
        bool restartService;
        bool restartPublisher;
        // The service is also restarted once the first publisher has written, which stays
        // until then.
        bool restartServiceUnderPublisher;
        std::string expectedCyclone, expectedFast;
    } cases[] = {
        {"in memory", "defaultInMemory", "transient", false, false, false, kLastChanges,
         kLastChanges},
        {"stored, service restarted", "defaultOnDisk", "persistent", true, false, false,
         kLastChanges, kLastChanges},
        {"depth 3, stored, publisher and service restarted", "deep", "persistent", true, true,
         false, kDeepCyclone, kDeepFast},
        {"keep all, stored, service restarted under the publisher, publisher and service "
         "restarted",
         "keeping", "persistent", true, true, true, kEveryCyclone, kEveryFast},
        {"keep all through listeners, stored, service restarted under the publisher, publisher "
         "and service restarted",
         "listening", "persistent", true, true, true, kEveryCyclone, kEveryFast},
        {"depth 3, in storage only, publisher and service restarted", "deepStored", "persistent",
         true, true, false, kDeepCyclone, kDeepFast},
        {"keep all, in storage only, service restarted under the publisher, publisher and "
         "service restarted",
         "keepingStored", "persistent", true, true, true, kEveryCyclone, kEveryFast},
        {"unregisters passed on", "unregistering", "transient", false, false, false, kDisposeOnly,
         kDisposeOnly},
        {"samples logged before they are published", "logging", "persistent", false, false, false,
         kLastChanges, kLastChanges},
    };
    const std::vector<std::string> types = {"reading", "block", "profile"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int domain = qel::testing::reserveDomainId();
        const std::string d = std::to_string(domain);
        const fs::path dir = fs::temp_directory_path() /
                             ("qel_e2e_late_joiner_" + std::to_string(getpid()) + "_" + c.cfgName);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string cfg = (dir / "service.xml").string();
        std::ofstream(cfg) << (std::string(c.cfgName).rfind("default", 0) == 0
                                   ? shippedConfigurations(domain)
                                   : ownConfigurations(domain));
        auto startHost = [&] {
            auto host = std::make_unique<Process>(
                QEL_PERSISTENCE_SERVICE_HOST,
                std::vector<std::string>{"-cfgFile", cfg, "-cfgName", c.cfgName}, dir.string());
            EXPECT_TRUE(host->waitForOutput("running")) << host->output();
            return host;
        };
        std::unique_ptr<Process> host = startHost();
        auto restartHost = [&] {
            host->signal(SIGINT);
            EXPECT_EQ(host->waitForExit(), 0) << host->output();
            host = startHost();
        };
        // Each publisher writes once the service's reader has matched it, and exits once the
        // service has acknowledged everything, or, staying, once the service has been restarted.
        auto publish = [&](const char *first, const char *rounds, const char *end, bool stay) {
            std::vector<std::unique_ptr<Process>> publishers;
            for (const std::string &type : types) {
                std::vector<std::string> args{"pub", d, type, c.durability, first, rounds, end};
                if (stay) {
                    args.push_back("stay");
                }
                publishers.push_back(std::make_unique<Process>(QEL_DURABLE_PEER, args));
            }
            if (stay) {
                for (size_t i = 0; i < types.size(); ++i) {
                    EXPECT_TRUE(publishers[i]->waitForOutput("acknowledged", 90s))
                        << types[i] << ": " << publishers[i]->output() << host->output();
                }
                restartHost();
            }
            for (size_t i = 0; i < types.size(); ++i) {
                if (stay) {
                    publishers[i]->signal(SIGINT);
                }
                EXPECT_EQ(publishers[i]->waitForExit(90s), 0)
                    << types[i] << ": " << publishers[i]->output() << host->output();
            }
        };
        publish("0", "5", "dispose", c.restartServiceUnderPublisher);
        if (c.restartPublisher) {
            publish("5", "2", "keep", false);
        }
        if (c.restartService) {
            restartHost();
        }
        struct Late {
            std::string what;
            bool fast;
            std::unique_ptr<Process> process;
        };
        std::vector<Late> late;
        auto cyclone = [&](const std::string &type, const std::string &durability) {
            late.push_back(
                {type + " " + durability + " (Cyclone)", false,
                 std::make_unique<Process>(
                     QEL_DURABLE_PEER,
                     std::vector<std::string>{"sub", d, type, durability,
                                              std::to_string(countOf(c.expectedCyclone))})});
        };
        for (const std::string &type : types) {
            cyclone(type, c.durability);
        }
        // Many a reader of such data asks for less than the writer offers.
        cyclone("profile", "transient-local");
        // Fast DDS makes no PERSISTENT reader; a TRANSIENT one gets a PERSISTENT writer's data.
        late.push_back({"block transient (Fast DDS)", true,
                        std::make_unique<Process>(
                            QEL_DURABLE_FAST_PEER,
                            std::vector<std::string>{"sub", d, "block", "transient",
                                                     (dir / "fast-reader.db").string(),
                                                     std::to_string(countOf(c.expectedFast))})});
        for (Late &l : late) {
            SCOPED_TRACE(l.what);
            EXPECT_EQ(l.process->waitForExit(90s), 0) << l.process->output() << host->output();
            EXPECT_EQ(received(l.process->output()), l.fast ? c.expectedFast : c.expectedCyclone)
                << l.process->output();
        }
        host->signal(SIGINT);
        EXPECT_EQ(host->waitForExit(), 0) << host->output();
        fs::remove_all(dir);
    }
    unsetenv("QEL_PERSISTENCE_ALLOW_LISTENER");
}

// An application restarted with its type grown by an optional member gets a persisted topic of
// that type beside the first one's. Each keeps its own version's last sample of every instance,
// once: a late joiner of the first version, which both topics' writers match, gets round 4 of the
// first version and round 6 of the second, neither twice.
TEST(PersistenceServiceLateJoiner, AnApplicationWhoseTypeGrewIsKeptOnceUnderEachVersion) {
    const int domain = qel::testing::reserveDomainId();
    const std::string d = std::to_string(domain);
    const fs::path dir =
        fs::temp_directory_path() / ("qel_e2e_evolved_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string cfg = (dir / "service.xml").string();
    std::ofstream(cfg) << shippedConfigurations(domain);
    Process host(QEL_PERSISTENCE_SERVICE_HOST, {"-cfgFile", cfg, "-cfgName", "defaultInMemory"});
    ASSERT_TRUE(host.waitForOutput("running")) << host.output();
    Process first(QEL_DURABLE_PEER, {"pub", d, "profile", "transient", "0", "5", "keep"});
    EXPECT_EQ(first.waitForExit(90s), 0) << first.output() << host.output();
    Process grown(QEL_EVOLVED_PEER, {d, "5", "2"});
    EXPECT_EQ(grown.waitForExit(90s), 0) << grown.output() << host.output();
    Process late(QEL_DURABLE_PEER, {"sub", d, "profile", "transient", "10"});
    EXPECT_EQ(late.waitForExit(90s), 0) << late.output() << host.output();
    // The two writers' samples of an instance come in either order.
    std::string got = received(late.output());
    std::vector<std::string> samples;
    std::istringstream in(got);
    for (std::string s; std::getline(in, s, ',');) {
        samples.push_back(s);
    }
    std::sort(samples.begin(), samples.end());
    EXPECT_EQ(samples, (std::vector<std::string>{"0:4:A", "0:6:A", "1:4:A", "1:6:A", "2:4:A",
                                                 "2:6:A", "3:4:A", "3:6:A", "4:4:A", "4:6:A"}))
        << late.output();
    host.signal(SIGINT);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
    fs::remove_all(dir);
}

// A Fast DDS 2 program announces no type the service can use (none, or type information that
// Cyclone refuses): alone, its writer is not persisted, and the host says so. Once a Cyclone
// writer of the topic gave the type, the service's reader matches the Fast DDS writer by its type
// name and keeps its samples, each under its own instance.
TEST(PersistenceServiceLateJoiner, AWriterWithoutTypeInformationIsPersistedOnceTheTypeIsKnown) {
    const int domain = qel::testing::reserveDomainId();
    const std::string d = std::to_string(domain);
    const fs::path dir =
        fs::temp_directory_path() / ("qel_e2e_untyped_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string cfg = (dir / "service.xml").string();
    std::ofstream(cfg) << shippedConfigurations(domain);
    Process host(QEL_PERSISTENCE_SERVICE_HOST, {"-cfgFile", cfg, "-cfgName", "defaultInMemory"});
    ASSERT_TRUE(host.waitForOutput("running")) << host.output();
    {
        Process alone(QEL_DURABLE_FAST_PEER, {"pub", d, "block", "transient",
                                              (dir / "fast-alone.db").string(), "0", "1", "keep"});
        EXPECT_TRUE(host.waitForOutput(
            "no type information was discovered for the type of topic Durable_block"))
            << host.output() << alone.output();
    }
    Process typed(QEL_DURABLE_PEER, {"pub", d, "block", "transient", "1", "1", "keep"});
    EXPECT_EQ(typed.waitForExit(90s), 0) << typed.output() << host.output();
    Process fast(QEL_DURABLE_FAST_PEER, {"pub", d, "block", "transient",
                                         (dir / "fast-writer.db").string(), "5", "1", "keep"});
    EXPECT_EQ(fast.waitForExit(90s), 0) << fast.output() << host.output();
    Process late(QEL_DURABLE_PEER, {"sub", d, "block", "transient", "5"});
    EXPECT_EQ(late.waitForExit(90s), 0) << late.output() << host.output();
    EXPECT_EQ(received(late.output()), "0:5:A,1:5:A,2:5:A,3:5:A,4:5:A") << late.output();
    host.signal(SIGINT);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
    fs::remove_all(dir);
}

} // namespace
