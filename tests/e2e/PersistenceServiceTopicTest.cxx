// A persisted topic seen from outside: its writer's history keeps within its resource limits as a
// DDS writer does, its reader reports what its listeners are told, and a group's content filter
// keeps what it rejects off the service. Plain Cyclone programs publish and join late.
#include "Process.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qel::testing::Process;
namespace fs = std::filesystem;

class PersistenceServiceTopic : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/persistence_topic_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        domain_ = std::to_string(qel::testing::reserveDomainId());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A service "svc" of one group "all" whose body is `group`, after `service` (e.g. storage),
    // written to svc.xml.
    std::string configuration(const std::string &group, const std::string &service) const {
        const std::string file = dir_ + "/svc.xml";
        std::ofstream(file) << "<dds><persistence_service name=\"svc\">" << service
                            << "<participant name=\"p\"><domain_id>" << domain_
                            << "</domain_id><persistence_group name=\"all\" filter=\"*\">" << group
                            << "</persistence_group></participant></persistence_service></dds>\n";
        return file;
    }
    Process host(const std::string &group, std::vector<std::string> more = {},
                 const std::string &service = "") const {
        std::vector<std::string> args = {"-cfgFile", configuration(group, service), "-cfgName",
                                         "svc"};
        args.insert(args.end(), more.begin(), more.end());
        return Process(QEL_PERSISTENCE_SERVICE_HOST, args);
    }

    std::string dir_;
    std::string domain_;
};

// The values a late joiner ("PersistPeer count") printed, by id, in the order they came.
std::map<int, std::vector<int>> valuesById(const std::string &output) {
    std::map<int, std::vector<int>> values;
    std::istringstream lines(output);
    std::string word;
    int id = 0, value = 0;
    while (lines >> word) {
        if (word == "valid" && lines >> id >> value) {
            values[id].push_back(value);
        }
    }
    return values;
}

// A group whose writer QoS bounds the history keeps what a DDS writer of that QoS keeps: KEEP_LAST
// replaces (its instance's oldest sample at the depth, at max_samples the oldest sample of an
// instance that holds another), KEEP_ALL refuses the newest, counting and saying the loss (the
// stop says it again and the host ends with 1). The application writes ids 1..5 in rounds, each
// id's last value 10*id.
TEST_F(PersistenceServiceTopic, TheWritersHistoryKeepsWithinItsResourceLimits) {
    struct Case {
        std::string writerQos;
        int rounds;
        int kept;          // what a late joiner gets
        int refused;       // counted lost
        bool latestOfEach; // every id's last value among them
    } cases[] = {
        {"<history><kind>KEEP_ALL_HISTORY_QOS</kind></history><resource_limits>"
         "<max_samples_per_instance>2</max_samples_per_instance></resource_limits>",
         3, 10, 5, false},
        {"<history><kind>KEEP_ALL_HISTORY_QOS</kind></history><resource_limits>"
         "<max_instances>3</max_instances></resource_limits>",
         2, 6, 4, false},
        {"<history><kind>KEEP_ALL_HISTORY_QOS</kind></history><resource_limits>"
         "<max_samples>7</max_samples></resource_limits>",
         2, 7, 3, false},
        {"<history><kind>KEEP_LAST_HISTORY_QOS</kind><depth>2</depth></history>"
         "<resource_limits><max_samples>6</max_samples></resource_limits>",
         3, 6, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.writerQos);
        Process service = host("<writer_qos>" + c.writerQos + "</writer_qos>");
        ASSERT_TRUE(service.waitForOutput("running")) << service.output();
        Process app(QEL_PERSIST_PEER,
                    {"rounds", domain_, "Bounded", "5", "1", std::to_string(c.rounds)});
        ASSERT_EQ(app.waitForExit(), 0) << app.output() << service.output();
        Process late(QEL_PERSIST_PEER, {"count", domain_, "Bounded", std::to_string(c.kept)});
        ASSERT_EQ(late.waitForExit(90s), 0) << late.output() << service.output();
        const auto values = valuesById(late.output());
        if (c.latestOfEach) {
            for (int id = 1; id <= 5; ++id) {
                const std::vector<int> &got = values.count(id) ? values.at(id) : std::vector<int>{};
                EXPECT_NE(std::find(got.begin(), got.end(), 10 * id), got.end()) << id;
            }
        }
        const int lost = c.refused;
        service.signal(SIGINT);
        EXPECT_EQ(service.waitForExit(), lost > 0 ? 1 : 0) << service.output();
        EXPECT_EQ(service.output().find("(Topic: Bounded) the PRSTDataWriter's history is full") !=
                      std::string::npos,
                  lost > 0)
            << service.output();
        if (lost > 0) {
            EXPECT_NE(service.output().find("(Topic: Bounded) " + std::to_string(lost) +
                                            " samples taken from the applications' writers were "
                                            "not re-published"),
                      std::string::npos)
                << service.output();
        }
    }
}

// The limits of an application's durability service, in a group that uses it, bound the history
// as the group's own would: KEEP_ALL at most 2 samples of each instance, 3 ids written 4 times.
// The persistence reader has the same limits, so which samples beyond them reach the writer (to
// be refused, and then said) follows how soon the service takes them.
TEST_F(PersistenceServiceTopic, TheDurabilityServicesLimitsBoundTheHistory) {
    Process service = host("<use_durability_service>true</use_durability_service>");
    ASSERT_TRUE(service.waitForOutput("running")) << service.output();
    Process app(QEL_PERSIST_PEER, {"limited", domain_, "Limited", "3", "1", "2", "20"});
    ASSERT_EQ(app.waitForExit(), 0) << app.output() << service.output();
    Process late(QEL_PERSIST_PEER, {"count", domain_, "Limited", "6"});
    EXPECT_EQ(late.waitForExit(90s), 0) << late.output() << service.output();
    service.signal(SIGINT);
    const int status = service.waitForExit();
    EXPECT_EQ(status == 1, service.output().find("max_samples_per_instance 2 (-1: unlimited)") !=
                               std::string::npos)
        << service.output();
    EXPECT_TRUE(status == 0 || status == 1) << service.output();
}

// What no DDS writer keeps is refused at the start with the values, in the group's writer QoS.
TEST_F(PersistenceServiceTopic, AHistoryNoDdsWriterKeepsIsRefused) {
    struct Case {
        std::string writerQos, message;
    } cases[] = {
        {"<history><kind>KEEP_LAST_HISTORY_QOS</kind><depth>3</depth></history><resource_limits>"
         "<max_samples_per_instance>2</max_samples_per_instance></resource_limits>",
         "<persistence_group> name=all <writer_qos>: KEEP_LAST history depth 3 and resource "
         "limits (max_samples LENGTH_UNLIMITED, max_instances LENGTH_UNLIMITED, "
         "max_samples_per_instance 2) are inconsistent"},
        {"<history><kind>KEEP_ALL_HISTORY_QOS</kind></history><resource_limits><max_samples>4"
         "</max_samples><max_samples_per_instance>5</max_samples_per_instance></resource_limits>",
         "max_samples_per_instance 5) are inconsistent: max_samples_per_instance must not exceed "
         "max_samples"},
        // The QoS parser refuses a depth below 1 for every service, naming the element.
        {"<history><kind>KEEP_LAST_HISTORY_QOS</kind><depth>0</depth></history>",
         "element <history/depth>: the value \"0\" is impossible: it must be at least 1"},
        {"<history><kind>KEEP_LAST_HISTORY_QOS</kind><depth>LENGTH_UNLIMITED</depth></history>",
         "element <history/depth>: the value \"LENGTH_UNLIMITED\" is impossible"},
    };
    for (const Case &c : cases) {
        Process service = host("<writer_qos>" + c.writerQos + "</writer_qos>");
        EXPECT_EQ(service.waitForExit(30s), 1) << c.writerQos << "\n" << service.output();
        EXPECT_NE(service.output().find(c.message), std::string::npos) << service.output();
    }
}

// A group read through listeners (use_wait_set false, allowed by QEL_PERSISTENCE_ALLOW_LISTENER)
// tells what its reader's listener is told at the information verbosity: a writer whose QoS the
// reader cannot request (a best-effort one), with the policy; a reliable application's samples
// still reach a late joiner.
TEST_F(PersistenceServiceTopic, AListeningReaderSaysWhatItCannotRequest) {
    setenv("QEL_PERSISTENCE_ALLOW_LISTENER", "1", 1);
    Process service = host("<use_wait_set>false</use_wait_set>", {"-verbosity", "3"});
    unsetenv("QEL_PERSISTENCE_ALLOW_LISTENER");
    ASSERT_TRUE(service.waitForOutput("running")) << service.output();
    Process unreliable(QEL_PERSIST_PEER, {"unreliable", domain_, "Unreliable", "3", "0"});
    EXPECT_TRUE(service.waitForOutput("PERSISTENCEServiceTopic_onRequestedIncompatibleQos: "
                                      "PRSTDataReader (Topic: Unreliable) received "
                                      "onRequestedIncompatibleQos -> lastPolicyId=11 "
                                      "lastPolicy=RELIABILITY"))
        << service.output() << unreliable.output();
    Process app(QEL_PERSIST_PEER, {"rounds", domain_, "Listened", "5", "1", "1"});
    ASSERT_EQ(app.waitForExit(), 0) << app.output() << service.output();
    Process late(QEL_PERSIST_PEER, {"count", domain_, "Listened", "5"});
    EXPECT_EQ(late.waitForExit(90s), 0) << late.output() << service.output();
    unreliable.signal(SIGKILL);
    service.signal(SIGINT);
    EXPECT_EQ(service.waitForExit(), 0) << service.output();
}

// A group's content filter is the persistence reader's content-filtered topic (said at the
// information verbosity): what it rejects (ids 0..2 of 0..5) is neither re-published nor stored,
// and a restart restores only what it passed.
TEST_F(PersistenceServiceTopic, TheGroupsContentFilterKeepsRejectedSamplesOut) {
    const std::string storage = "<persistent_storage><filesystem><directory>" + dir_ +
                                "</directory></filesystem><restore>true</restore>"
                                "</persistent_storage>";
    const std::string group = "<content_filter>id &gt; 2</content_filter>";
    {
        Process service = host(group, {"-verbosity", "3"}, storage);
        ASSERT_TRUE(service.waitForOutput("running")) << service.output();
        Process app(QEL_PERSIST_PEER, {"persistent", domain_, "Filtered", "5", "1"});
        ASSERT_EQ(app.waitForExit(), 0) << app.output() << service.output();
        EXPECT_TRUE(service.waitForOutput("content filtered topic 'CFT_Filtered_"));
        EXPECT_TRUE(service.waitForOutput("' with expression 'id > 2'")) << service.output();
        Process late(QEL_PERSIST_PEER, {"count", domain_, "Filtered", "3"});
        EXPECT_EQ(late.waitForExit(90s), 0) << late.output() << service.output();
        EXPECT_EQ(valuesById(late.output()).begin()->first, 3) << late.output();
        service.signal(SIGINT);
        EXPECT_EQ(service.waitForExit(), 0) << service.output();
    }
    Process restored = host(group, {}, storage);
    ASSERT_TRUE(restored.waitForOutput("running")) << restored.output();
    Process late(QEL_PERSIST_PEER, {"count", domain_, "Filtered", "3"});
    EXPECT_EQ(late.waitForExit(90s), 0) << late.output() << restored.output();
    restored.signal(SIGINT);
    EXPECT_EQ(restored.waitForExit(), 0) << restored.output();
}

} // namespace
