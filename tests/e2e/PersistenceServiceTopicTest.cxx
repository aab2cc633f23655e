// A persisted topic seen from outside: its writer's history keeps within its resource limits as a
// DDS writer does, its reader reports what its listeners are told, a group's content filter
// keeps what it rejects off the service, and a restart takes nothing again that it stored. Plain
// Cyclone programs publish and join late, and a writer of our own keeps its samples for a
// restarted service.
#include "DdsTestSupport.hpp"
#include "KeyedSample.hpp"
#include "Process.hpp"
#include "TestDomain.hpp"
#include "TypeCodeHolder.hpp"
#include "dds/DomainParticipantFactory.h"
#include "dds/Topic.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace qel::persistence::testing;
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

// The names a late joiner ("PersistPeer count") printed for `id`, in the order they came.
std::vector<std::string> namesOf(const std::string &output, int id) {
    std::vector<std::string> names;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word, name;
        int got = 0, value = 0;
        if (words >> word >> got >> value && word == "valid" && got == id) {
            words >> name;
            names.push_back(name);
        }
    }
    return names;
}

// An application's PERSISTENT keep-last writer made with our DDS layer, in this process: unlike
// a plain Cyclone one, it keeps its samples for readers that match later, such as a restarted
// service's. Deleted, it disposes nothing.
class KeptWriter {
public:
    KeptWriter(int domain, const std::string &topicName, DDS_TypeCode *type) {
        participant_ = DDS_DomainParticipantFactory_create_participant(DDS_TheParticipantFactory,
                                                                       domain, nullptr, nullptr, 0);
        if (participant_ == nullptr || DDS_DomainParticipant_register_type_code(
                                           participant_, kKeyedTypeName, type) != DDS_RETCODE_OK) {
            return;
        }
        DDS_Topic *topic = DDS_DomainParticipant_create_topic(participant_, topicName.c_str(),
                                                              kKeyedTypeName, nullptr, nullptr, 0);
        DDS_Publisher *pub =
            DDS_DomainParticipant_create_publisher(participant_, nullptr, nullptr, 0);
        if (topic == nullptr || pub == nullptr) {
            return;
        }
        DDS_DataWriterQos q;
        DDS_DataWriterQos_initialize(&q);
        DDS_Publisher_get_default_datawriter_qos(pub, &q);
        q.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
        q.durability.kind = DDS_PERSISTENT_DURABILITY_QOS;
        q.history.kind = DDS_KEEP_LAST_HISTORY_QOS;
        q.history.depth = 1;
        q.writer_data_lifecycle.autodispose_unregistered_instances = DDS_BOOLEAN_FALSE;
        writer_ = DDS_Publisher_create_datawriter(pub, topic, &q, nullptr, 0);
        DDS_DataWriterQos_finalize(&q);
    }
    ~KeptWriter() {
        if (participant_ != nullptr) {
            DDS_DomainParticipant_delete_contained_entities(participant_);
            DDS_DomainParticipantFactory_delete_participant(DDS_TheParticipantFactory,
                                                            participant_);
        }
    }
    KeptWriter(const KeptWriter &) = delete;
    KeptWriter &operator=(const KeptWriter &) = delete;

    bool ok() const { return writer_ != nullptr; }
    // Waits for the `total`th reader to match.
    bool matched(int total) const {
        return qel::dds::testing::waitFor(
            [&] {
                DDS_PublicationMatchedStatus st = {};
                return DDS_DataWriter_get_publication_matched_status(writer_, &st) ==
                           DDS_RETCODE_OK &&
                       st.total_count >= total && st.current_count > 0;
            },
            60s);
    }
    // Writes {id, "s<id>", value (10*id unless given)} and waits for the readers'
    // acknowledgments.
    bool write(int id, int value = -1) const {
        const std::vector<DDS_Octet> bytes = keyedBytes(id, value < 0 ? 10 * id : value);
        DDS_SerializedSample s = {bytes.data(), static_cast<DDS_UnsignedLong>(bytes.size()),
                                  DDS_BOOLEAN_FALSE, nullptr};
        const DDS_Duration_t wait = {30, 0};
        return DDS_DataWriter_write_serialized(writer_, &s, nullptr) == DDS_RETCODE_OK &&
               DDS_DataWriter_wait_for_acknowledgments(writer_, &wait) == DDS_RETCODE_OK;
    }

private:
    DDS_DomainParticipant *participant_ = nullptr;
    DDS_DataWriter *writer_ = nullptr;
};

// The one persisted topic's history file in `directory`; empty when there is none.
std::string historyFile(const std::string &directory) {
    for (const auto &entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("PSWH", 0) == 0 && entry.path().extension() == ".db") {
            return entry.path().string();
        }
    }
    return "";
}

// The application writers the reader state stored in `directory` names; -1 when it cannot be
// read.
int stateWriters(const std::string &directory) {
    int writers = -1;
    const std::string file = historyFile(directory);
    sqlite3 *db = nullptr;
    sqlite3_stmt *count = nullptr;
    if (!file.empty() &&
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT COUNT(DISTINCT virtual_guid) FROM WH_READER_STATE", -1,
                           &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
        writers = sqlite3_column_int(count, 0);
    }
    sqlite3_finalize(count);
    sqlite3_close(db);
    return writers;
}

// Runs `sql` on the history file in `directory`; whether it could.
bool changeHistory(const std::string &directory, const std::string &sql) {
    const std::string file = historyFile(directory);
    sqlite3 *db = nullptr;
    const bool changed = !file.empty() && sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                         sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return changed;
}

// A service restarted on its storage does not take again what it took of an application writer
// whose samples its keep-last history no longer holds: writer A writes id 1 named "s1", a plain
// Cyclone writer B replaces it (named ""), the service stops and starts again, and A, still
// there, sends its history to the new reader. Taken again, A's old sample would be re-published
// and become the instance's value for late joiners. A's next sample (id 2), which comes after its
// history, tells when the service got that far; the late joiner that checks comes once A is gone,
// so that it hears the service alone. With the reader state written at every sample, with it
// written at the stop only, and with a service killed once its checkpoints stored both writers'
// samples (with the state written at every sample, a kill loses none of it).
TEST_F(PersistenceServiceTopic, ARestartDoesNotTakeAgainWhatAReplacedWriterSent) {
    const qel::testing::OwnedTypeCode type(keyedType());
    const struct {
        const char *name;
        const char *frequency;
        bool killed;
    } cases[] = {{"every", "1", false}, {"atStop", "1000", false}, {"killed", "1", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string directory = dir_ + "/" + c.name;
        fs::create_directories(directory);
        const std::string storage = "<persistent_storage><filesystem><directory>" + directory +
                                    "</directory></filesystem><restore>true</restore>"
                                    "</persistent_storage>";
        const std::string topic = std::string("Replaced") + c.name;
        const std::string group = std::string("<reader_checkpoint_frequency>") + c.frequency +
                                  "</reader_checkpoint_frequency>";
        {
            KeptWriter a(std::stoi(domain_), topic, type.get());
            ASSERT_TRUE(a.ok());
            {
                Process service = host(group, {}, storage);
                ASSERT_TRUE(service.waitForOutput("running")) << service.output();
                ASSERT_TRUE(a.matched(1)) << service.output();
                ASSERT_TRUE(a.write(1)) << service.output();
                Process b(QEL_PERSIST_PEER,
                          {"rounds", domain_, topic, "1", "1", "1", "persistent"});
                ASSERT_EQ(b.waitForExit(), 0) << b.output() << service.output();
                if (c.killed) {
                    ASSERT_TRUE(qel::dds::testing::waitFor(
                        [&] { return stateWriters(directory) == 2; }, 60s))
                        << service.output();
                    service.signal(SIGKILL);
                    service.waitForExit();
                } else {
                    service.signal(SIGINT);
                    ASSERT_EQ(service.waitForExit(), 0) << service.output();
                }
            }
            Process service = host(group, {}, storage);
            ASSERT_TRUE(service.waitForOutput("running")) << service.output();
            ASSERT_TRUE(a.matched(2)) << service.output();
            ASSERT_TRUE(a.write(2)) << service.output();
            service.signal(SIGINT);
            ASSERT_EQ(service.waitForExit(), 0) << service.output();
        }
        Process service = host(group, {}, storage);
        ASSERT_TRUE(service.waitForOutput("running")) << service.output();
        Process late(QEL_PERSIST_PEER, {"count", domain_, topic, "2"});
        ASSERT_EQ(late.waitForExit(90s), 0) << late.output() << service.output();
        EXPECT_EQ(namesOf(late.output(), 1), std::vector<std::string>{""}) << late.output();
        EXPECT_EQ(namesOf(late.output(), 2), std::vector<std::string>{"s2"}) << late.output();
        service.signal(SIGINT);
        EXPECT_EQ(service.waitForExit(), 0) << service.output();
    }
}

// A service killed while it stored a take may leave a writer's later sample of one instance
// stored and its earlier sample of another not: it stores a take instance by instance, and a
// take's instances hold what came before. The restart takes that sample again from the writer,
// which sends its history to the new reader, and still drops the older samples of the instance
// it stored. Writer A writes id 1 (value 10), id 2 (20) and id 1 again (11); the stopped service's
// history file is then left as such a kill leaves it, with the reader state written at every
// checkpoint: A's sample of id 2 neither stored nor named by the state. A's next sample (id 3)
// tells when the restarted service got that far; a late joiner of a third run, once A is gone,
// must get id 1 at 11 and id 2 at 20.
TEST_F(PersistenceServiceTopic, ARestartTakesAgainWhatAKillLeftUnstoredOfAnotherInstance) {
    const qel::testing::OwnedTypeCode type(keyedType());
    const std::string storage = "<persistent_storage><filesystem><directory>" + dir_ +
                                "</directory></filesystem><restore>true</restore>"
                                "</persistent_storage>";
    const std::string topic = "Unstored";
    {
        KeptWriter a(std::stoi(domain_), topic, type.get());
        ASSERT_TRUE(a.ok());
        {
            Process service = host("", {}, storage);
            ASSERT_TRUE(service.waitForOutput("running")) << service.output();
            ASSERT_TRUE(a.matched(1)) << service.output();
            ASSERT_TRUE(a.write(1, 10) && a.write(2, 20) && a.write(1, 11)) << service.output();
            service.signal(SIGINT);
            ASSERT_EQ(service.waitForExit(), 0) << service.output();
        }
        ASSERT_TRUE(changeHistory(dir_,
                                  "DELETE FROM WH_SAMPLE WHERE original_seq=2;"
                                  "INSERT INTO WH_READER_STATE SELECT virtual_guid, 3, "
                                  "last_seq FROM WH_READER_STATE WHERE first_seq=1;"
                                  "UPDATE WH_READER_STATE SET last_seq=1 WHERE first_seq=1;"));
        Process service = host("", {}, storage);
        ASSERT_TRUE(service.waitForOutput("running")) << service.output();
        ASSERT_TRUE(a.matched(2)) << service.output();
        ASSERT_TRUE(a.write(3)) << service.output();
        service.signal(SIGINT);
        ASSERT_EQ(service.waitForExit(), 0) << service.output();
    }
    Process service = host("", {}, storage);
    ASSERT_TRUE(service.waitForOutput("running")) << service.output();
    Process late(QEL_PERSIST_PEER, {"count", domain_, topic, "3"});
    ASSERT_EQ(late.waitForExit(90s), 0) << late.output() << service.output();
    const std::map<int, std::vector<int>> expected = {{1, {11}}, {2, {20}}, {3, {30}}};
    EXPECT_EQ(valuesById(late.output()), expected) << late.output();
    service.signal(SIGINT);
    EXPECT_EQ(service.waitForExit(), 0) << service.output();
}

} // namespace
