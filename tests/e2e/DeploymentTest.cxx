// The services deployed together, as a site runs them: an application (DeploymentPeer, typed by
// idlc) writes keyed instances on domain A, TRANSIENT or PERSISTENT and reliable, beside the
// persistence service; the routing service carries its topic to domain B (reliable TRANSIENT
// keep-all input, TRANSIENT keep-last-1 output, unregisters not propagated, so that late joiners
// there get each instance's last change); a recorder records domain B; once everything ended, the
// recording is replayed onto domain C. A direct subscriber of the application on A is the
// reference: late joiners on A and B (plain Cyclone or Fast DDS), a subscriber on B that was there
// from the start, the recording (its samples converted to JSON) and a subscriber of the replay
// on C must all end with each instance as the reference does (its last value, field by field, or
// disposed), with nothing repeated where nothing is sent twice and nothing a writer did not write.
// Each scenario of the table varies the late joiners' vendor, how the application ends (its
// default autodispose, or keeping its instances), the fault the services go through while the
// application writes (the routing service stopped and started again, the persistence service
// killed with SIGKILL and started again) and the kind of route.
//
// CI runs the scenarios marked so, with a few instances; QEL_DEPLOYMENT_LONG=1 in the
// environment runs every scenario with 100 instances.
#include "Process.hpp"
#include "StoredRows.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

extern "C" {
#include "peer/DeploymentValues.h"
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qel::testing::forEachStoredRow;
using qel::testing::Process;
using qel::testing::storageFiles;
using qel::testing::storedSequenceNumbers;
namespace fs = std::filesystem;

enum class Fault { None, RouteRestarted, PersistenceKilled };

struct Scenario {
    const char *name;
    bool fastViewers; // the late joiners are Fast DDS programs
    bool autodispose; // the application's unregisters and exit dispose
    Fault fault;      // between the first and the last third of the application's writes
    bool autoRoute;   // an auto_topic_route instead of the explicit topic_route
    bool persistent;  // PERSISTENT data and a persistence service with storage
    bool ci;          // run in the short form too
};

const Scenario kScenarios[] = {
    {"Baseline", false, false, Fault::None, false, false, true},
    {"FastViewersAutodispose", true, true, Fault::None, false, false, true},
    {"PersistenceKilledInMemory", false, false, Fault::PersistenceKilled, false, false, false},
    {"PersistenceKilledOnDisk", false, false, Fault::PersistenceKilled, false, true, false},
    {"PersistenceKilledOnDiskFastViewersAutodispose", true, true, Fault::PersistenceKilled, false,
     true, false},
    {"RouteRestarted", false, false, Fault::RouteRestarted, false, false, false},
    {"RouteRestartedOnDiskFastViewersAutodispose", true, true, Fault::RouteRestarted, false, true,
     false},
    {"AutoRoute", false, false, Fault::None, true, false, false},
    {"AutoRouteFastViewersAutodispose", true, true, Fault::None, true, false, false},
    {"AutoRoutePersistenceKilled", false, false, Fault::PersistenceKilled, true, false, false},
};

bool environmentSays(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr && std::string(value) == "1";
}

// The environment entry of the test's Cyclone configuration with `more` of it.
std::string cycloneWith(const std::string &more) {
    const char *uri = std::getenv("CYCLONEDDS_URI");
    return std::string("CYCLONEDDS_URI=") + (uri != nullptr ? uri : "") + more;
}

// Participants leased for a second, which others soon forget when they are killed.
const std::string kShortLease = ",<Discovery><LeaseDuration>1s</LeaseDuration></Discovery>";

const bool kLong = environmentSays("QEL_DEPLOYMENT_LONG");
const int kInstances = kLong ? 100 : 20;
const int kRounds = kLong ? 30 : 6;
const std::string kTopic = "DeployedGauge";

// The type the explicit route registers, before any application exists (DeploymentTypes.idl).
const std::string kTypes =
    "<types><module name=\"deploy\"><struct name=\"Gauge\" extensibility=\"final\">"
    "<member name=\"id\" type=\"int32\" key=\"true\"/>"
    "<member name=\"site\" type=\"string\" stringMaxLength=\"12\" key=\"true\"/>"
    "<member name=\"value\" type=\"int32\"/><member name=\"level\" type=\"float64\"/>"
    "<member name=\"note\" type=\"string\" stringMaxLength=\"24\"/>"
    "<member name=\"marks\" type=\"int16\" sequenceMaxLength=\"4\"/>"
    "</struct></module></types>";

const std::string kReliable = "<reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>";
const std::string kTransient = "<durability><kind>TRANSIENT_DURABILITY_QOS</kind></durability>";

// `service` and `group`: further settings of the service (after its storage) and of its group.
std::string persistenceConfiguration(int domain, bool persistent, const std::string &group = "",
                                     const std::string &service = "") {
    return "<dds><persistence_service name=\"deploy\">" +
           std::string(persistent ? "<persistent_storage><filesystem><directory>.</directory>"
                                    "</filesystem><restore>true</restore></persistent_storage>"
                                  : "") +
           service + "<participant name=\"p\"><domain_id>" + std::to_string(domain) +
           "</domain_id><persistence_group name=\"all\" filter=\"*\">" + group +
           "</persistence_group></participant></persistence_service></dds>\n";
}

// The stored samples' bytes stay out of the service's memory.
const std::string kInStorageOnly = "<writer_in_memory_state>false</writer_in_memory_state>";
// Redundant services that fill each other's gaps, choosing their providers often.
const std::string kSynchronised =
    "<synchronization><data_synchronization><enable>true</enable>"
    "<remote_provider_selection_period>100</remote_provider_selection_period>"
    "</data_synchronization></synchronization>";

std::string routeConfiguration(int from, int to, bool automatic) {
    const std::string readerQos = "<datareader_qos>" + kReliable + kTransient +
                                  "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history>"
                                  "</datareader_qos>";
    const std::string writerQos = "<datawriter_qos>" + kReliable + kTransient +
                                  "<history><kind>KEEP_LAST_HISTORY_QOS</kind><depth>1</depth>"
                                  "</history></datawriter_qos>";
    const std::string registered =
        "<register_type name=\"deploy::Gauge\" type_ref=\"deploy::Gauge\"/>";
    const std::string topic = "<topic_name>" + kTopic +
                              "</topic_name><registered_type_name>"
                              "deploy::Gauge</registered_type_name>"
                              "<creation_mode>IMMEDIATE</creation_mode>";
    const std::string filter = "<allow_topic_name_filter>" + kTopic + "</allow_topic_name_filter>";
    const std::string route =
        automatic
            ? "<auto_topic_route name=\"R\"><propagate_unregister>false</propagate_unregister>"
              "<input participant=\"from\">" +
                  filter + readerQos + "</input><output participant=\"to\">" + filter + writerQos +
                  "</output></auto_topic_route>"
            : "<topic_route name=\"R\"><input participant=\"from\">" + topic +
                  "<propagate_unregister>false</propagate_unregister>" + readerQos +
                  "</input><output participant=\"to\">" + topic + writerQos +
                  "</output></topic_route>";
    return "<dds>" + (automatic ? std::string() : kTypes) +
           "<routing_service name=\"deploy\"><domain_route name=\"D\"><participant name=\"from\">"
           "<domain_id>" +
           std::to_string(from) + "</domain_id>" + (automatic ? "" : registered) +
           "</participant><participant name=\"to\"><domain_id>" + std::to_string(to) +
           "</domain_id>" + (automatic ? "" : registered) + "</participant><session name=\"S\">" +
           route + "</session></domain_route></routing_service></dds>\n";
}

// The recording service's configuration for `role` (record, replay or convert), of the topic on
// domain 0 (moved by -domainIdBase) and the recording in "recording".
std::string recordingConfiguration(const std::string &role) {
    const std::string participant = "<domain_participant name=\"P\"><domain_id>0</domain_id>"
                                    "</domain_participant><session name=\"S\" "
                                    "default_participant_ref=\"P\"><topic_group name=\"G\">"
                                    "<allow_topic_name_filter>" +
                                    kTopic + "</allow_topic_name_filter>";
    const std::string end = "</topic_group></session>";
    if (role == "record") {
        return "<dds><recording_service name=\"record\"><storage><sqlite>"
               "<storage_format>XCDR_AUTO</storage_format><fileset><workspace_dir>.</workspace_dir>"
               "<execution_dir_expression>recording</execution_dir_expression></fileset>"
               "</sqlite></storage>" +
               participant + end + "</recording_service></dds>\n";
    }
    if (role == "replay") {
        // Faster than recorded; writers that keep what they replayed for a subscriber that
        // discovers them late, and leave the instances alive when the replay ends.
        return "<dds><replay_service name=\"replay\"><storage><sqlite><database_dir>recording"
               "</database_dir></sqlite></storage><playback><rate>4</rate></playback>" +
               participant + "<datawriter_qos>" + kReliable +
               "<durability><kind>TRANSIENT_LOCAL_DURABILITY_QOS</kind></durability>"
               "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history><writer_data_lifecycle>"
               "<autodispose_unregistered_instances>false</autodispose_unregistered_instances>"
               "</writer_data_lifecycle></datawriter_qos>" +
               end + "</replay_service></dds>\n";
    }
    return "<dds><converter name=\"convert\"><input_storage><sqlite><database_dir>recording"
           "</database_dir></sqlite></input_storage><output_storage><sqlite><fileset>"
           "<workspace_dir>converted</workspace_dir></fileset><storage_format>JSON_SQLITE"
           "</storage_format></sqlite></output_storage>" +
           participant + end + "</converter></dds>\n";
}

// What every reader is to end with, as DeploymentView prints it. With `beforeLost`, the
// persistence service was killed and started again: it gets what the application writes from
// then on, and of what came before only what it had stored (see the persistence service's
// limits). So an instance that changed last before the restart is "*" (any state), and with
// autodispose one that the application's exit ends is "~": disposed, or nothing at all when the
// killed service had stored none of it (a late joiner's view, never alive).
std::string expectedFinal(bool autodispose, bool beforeLost = false) {
    std::string text;
    for (int k = 0; k < kInstances; ++k) {
        const int last = deploymentLastRound(k, kRounds);
        const bool lost = beforeLost && last < 2 * kRounds / 3;
        text += k > 0 ? "," : "";
        text += deploymentEnd(k) == 'D' ? "x"
                : autodispose           ? (lost && deploymentEnd(k) == 'A' ? "~" : "x")
                : lost                  ? "*"
                                        : std::to_string(deploymentValue(kInstances, k, last));
    }
    return text;
}

// Whether `seen` is `expected`, "*" standing for any state there and "~" for disposed or nothing.
bool matches(const std::string &seen, const std::string &expected) {
    static const std::regex any("\\*"), endedOrNone("~");
    const std::string pattern =
        std::regex_replace(std::regex_replace(expected, any, "[^,]+"), endedOrNone, "[x?]");
    return std::regex_match(seen, std::regex(pattern));
}

// The instances a reader saw, which a late joiner gets one sample each of.
int instancesIn(const std::string &final) {
    int seen = 0;
    std::stringstream tokens(final);
    for (std::string token; std::getline(tokens, token, ',');) {
        seen += token != "?";
    }
    return seen;
}

// What a reader printed: its instances' last states and its counts.
struct Seen {
    std::string final;
    int samples = -1, repeats = -1, bad = -1;
};

Seen seenBy(const std::string &output) {
    static const std::regex line("final=([^ ]*) samples=([0-9]+) repeats=([0-9]+) bad=([0-9]+)");
    Seen seen;
    std::smatch m;
    if (std::regex_search(output, m, line)) {
        seen.final = m[1];
        seen.samples = std::stoi(m[2]);
        seen.repeats = std::stoi(m[3]);
        seen.bad = std::stoi(m[4]);
    }
    return seen;
}

// What a reader that exits by itself, or was asked to, saw.
Seen ended(Process &reader) {
    EXPECT_EQ(reader.waitForExit(120s), 0) << reader.output();
    return seenBy(reader.output());
}

// The recording's samples of the topic (converted to JSON) in the order they were received, as a
// reader that took them would tell: DeploymentView over every row, each member checked.
Seen recorded(const fs::path &converted) {
    DeploymentView view;
    deploymentView_init(&view, kInstances);
    int tables = 0;
    for (const auto &entry : fs::directory_iterator(converted)) {
        if (entry.path().extension() != ".db") {
            continue;
        }
        sqlite3 *db = nullptr;
        sqlite3_stmt *tableQuery = nullptr;
        std::vector<std::string> names;
        if (sqlite3_open_v2(entry.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
                SQLITE_OK &&
            sqlite3_prepare_v2(db,
                               "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                               "name LIKE ?1 || '@%'",
                               -1, &tableQuery, nullptr) == SQLITE_OK &&
            sqlite3_bind_text(tableQuery, 1, kTopic.c_str(), -1, SQLITE_STATIC) == SQLITE_OK) {
            while (sqlite3_step(tableQuery) == SQLITE_ROW) {
                names.emplace_back(
                    reinterpret_cast<const char *>(sqlite3_column_text(tableQuery, 0)));
            }
        }
        sqlite3_finalize(tableQuery);
        for (const std::string &name : names) {
            ++tables;
            // The instance of a row without data is the one its handle had in a row with data.
            const std::string query =
                "SELECT SampleInfo_valid_data, SampleInfo_instance_state, "
                "coalesce(json_extract(qel_json_sample, '$.id'), (SELECT "
                "json_extract(o.qel_json_sample, '$.id') FROM [" +
                name +
                "] o WHERE o.SampleInfo_instance_handle = t.SampleInfo_instance_handle AND "
                "o.SampleInfo_valid_data LIMIT 1), -1), json_extract(qel_json_sample, '$.site'), "
                "json_extract(qel_json_sample, '$.value'), json_extract(qel_json_sample, "
                "'$.level'), json_extract(qel_json_sample, '$.note'), "
                "json_extract(qel_json_sample, '$.marks') FROM [" +
                name + "] t ORDER BY SampleInfo_reception_timestamp, rowid";
            sqlite3_stmt *rows = nullptr;
            if (sqlite3_prepare_v2(db, query.c_str(), -1, &rows, nullptr) != SQLITE_OK) {
                ADD_FAILURE() << sqlite3_errmsg(db);
            }
            while (rows != nullptr && sqlite3_step(rows) == SQLITE_ROW) {
                const bool valid = sqlite3_column_int(rows, 0) != 0;
                const int state = sqlite3_column_int(rows, 1);
                const int k = sqlite3_column_int(rows, 2);
                const int v = sqlite3_column_int(rows, 4);
                const DeploymentValues e = deploymentValues(k, v);
                std::string marks = "[";
                for (uint32_t i = 0; i < e.markCount; ++i) {
                    marks += (i > 0 ? "," : "") + std::to_string(e.marks[i]);
                }
                marks += "]";
                auto text = [&](int column) {
                    const unsigned char *t = sqlite3_column_text(rows, column);
                    return t != nullptr ? std::string(reinterpret_cast<const char *>(t)) : "";
                };
                const bool exact = text(3) == e.site && sqlite3_column_double(rows, 5) == e.level &&
                                   text(6) == e.note && text(7) == marks;
                deploymentView_note(&view, k >= 0 && k < kInstances ? k : -1,
                                    state == 1   ? 'A'
                                    : state == 2 ? 'D'
                                                 : 'U',
                                    valid, v, exact);
            }
            sqlite3_finalize(rows);
        }
        sqlite3_close(db);
    }
    EXPECT_EQ(tables, 1) << "tables of " << kTopic << " in " << converted;
    Seen seen;
    for (int k = 0; k < kInstances; ++k) {
        seen.final += k > 0 ? "," : "";
        seen.final += view.state[k] == 0     ? "?"
                      : view.state[k] == 'D' ? "x"
                      : view.value[k] < 0    ? "-"
                                             : std::to_string(view.value[k]);
    }
    seen.samples = view.samples;
    seen.repeats = view.repeats;
    seen.bad = view.bad;
    return seen;
}

class DeploymentTest : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        const Scenario &s = GetParam();
        if (!s.ci && !kLong) {
            GTEST_SKIP() << "runs with QEL_DEPLOYMENT_LONG=1";
        }
        char pattern[] = "/tmp/qel_e2e_deployment_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ / "persistence.xml") << persistenceConfiguration(a_, s.persistent);
        std::ofstream(dir_ / "route.xml") << routeConfiguration(a_, b_, s.autoRoute);
        for (const char *role : {"record", "replay", "convert"}) {
            std::ofstream(dir_ / (std::string(role) + ".xml")) << recordingConfiguration(role);
        }
        fs::create_directories(dir_ / "persistence");
    }
    void TearDown() override {
        if (!dir_.empty() && !HasFailure()) {
            fs::remove_all(dir_);
        }
    }

    // The services' hosts lease their participants for a second, so that the application soon
    // forgets one that was killed.
    std::unique_ptr<Process> host(const char *program, const std::vector<std::string> &args,
                                  const fs::path &directory) const {
        return std::make_unique<Process>(program, args, directory.string(),
                                         std::vector<std::string>{cycloneWith(kShortLease)});
    }
    std::unique_ptr<Process> startPersistence() const {
        auto p = host(QEL_PERSISTENCE_SERVICE_HOST,
                      {"-cfgFile", (dir_ / "persistence.xml").string(), "-cfgName", "deploy"},
                      dir_ / "persistence");
        EXPECT_TRUE(p->waitForOutput("running", 120s)) << p->output();
        return p;
    }
    std::unique_ptr<Process> startRoute() const {
        auto p = host(QEL_ROUTING_SERVICE_HOST,
                      {"-cfgFile", (dir_ / "route.xml").string(), "-cfgName", "deploy",
                       "-skipDefaultFiles", "-verbosity", "WARN:ERROR"},
                      dir_);
        EXPECT_TRUE(p->waitForOutput("running", 120s)) << p->output();
        return p;
    }
    std::unique_ptr<Process> recording(const std::string &role, int base) const {
        std::vector<std::string> args = {role,       "-cfgFile", (dir_ / (role + ".xml")).string(),
                                         "-cfgName", role,       "-verbosity",
                                         "WARN:WARN"};
        if (base >= 0) {
            args.insert(args.end(), {"-domainIdBase", std::to_string(base)});
        }
        return host(QEL_RECORDING_SERVICE_HOST, args, dir_);
    }
    // A reader of the application on `domain` that ends once it took `least` samples and none
    // came for two seconds, or when it is asked to.
    std::unique_ptr<Process> view(bool fast, int domain, int least) const {
        return std::make_unique<Process>(
            fast ? QEL_DEPLOYMENT_FAST_PEER : QEL_DEPLOYMENT_PEER,
            std::vector<std::string>{"view", std::to_string(domain), kTopic,
                                     std::to_string(kInstances), std::to_string(least)});
    }
    static void stop(std::unique_ptr<Process> &service, int signal, int status) {
        service->signal(signal);
        EXPECT_EQ(service->waitForExit(120s), status) << service->output();
    }

    const int a_ = qel::testing::reserveDomainId();
    const int b_ = qel::testing::reserveDomainId();
    const int c_ = qel::testing::reserveDomainId();
    fs::path dir_;
};

TEST_P(DeploymentTest, EveryReaderEndsWithWhatTheApplicationLeft) {
    const Scenario &s = GetParam();
    auto persistence = startPersistence();
    auto route = startRoute();
    auto recorder = recording("record", b_);
    ASSERT_TRUE(recorder->waitForOutput("running", 120s)) << recorder->output();
    // Readers there from the start, which end when asked: the reference on A, one on B.
    const int never = 1 << 30;
    auto direct = view(false, a_, never);
    auto liveB = view(false, b_, never);
    if (!s.autoRoute) {
        // The explicit route's writer is there before the application.
        ASSERT_TRUE(liveB->waitForOutput("matched", 120s)) << liveB->output();
    }
    // The persistence service, the route's input and the direct reader.
    Process app(QEL_DEPLOYMENT_PEER,
                {"app", std::to_string(a_), kTopic, std::to_string(kInstances),
                 std::to_string(kRounds), s.persistent ? "persistent" : "transient", "3",
                 s.autodispose ? "autodispose" : "keep"});
    ASSERT_TRUE(app.waitForOutput("part 1 written", 120s)) << app.output();
    std::unique_ptr<Process> &faulty = s.fault == Fault::RouteRestarted ? route : persistence;
    if (s.fault == Fault::RouteRestarted) {
        stop(route, SIGINT, 0);
    } else if (s.fault == Fault::PersistenceKilled) {
        stop(persistence, SIGKILL, -1);
    }
    app.signal(SIGUSR1);
    ASSERT_TRUE(app.waitForOutput("part 2 written", 120s)) << app.output();
    if (s.fault != Fault::None) {
        faulty = s.fault == Fault::RouteRestarted ? startRoute() : startPersistence();
    }
    app.signal(SIGUSR1);
    EXPECT_EQ(app.waitForExit(120s), 0) << app.output();

    const std::string expected = expectedFinal(s.autodispose);
    // The late joiners come once B carried what the application left, as the reader there from
    // the start shows. The route ends an instance on B when it ends at the route's input, and
    // there an instance the persistence service re-published under the application's identity
    // ends only once that service's dispose comes, after the application left: a late joiner
    // started before would rightly get the instance's last value and then its dispose.
    ASSERT_TRUE(liveB->waitForOutput("now=" + expected + "\n", 120s)) << liveB->output();
    auto lateA = view(s.fastViewers, a_, kInstances);
    auto lateB = view(s.fastViewers, b_, kInstances);
    const Seen seenLateA = ended(*lateA), seenLateB = ended(*lateB);
    direct->signal(SIGTERM);
    liveB->signal(SIGTERM);
    const Seen seenDirect = ended(*direct), seenLiveB = ended(*liveB);
    EXPECT_EQ(seenDirect.final, expected) << direct->output();
    const std::string expectedA = expectedFinal(s.autodispose, s.fault == Fault::PersistenceKilled);
    EXPECT_TRUE(matches(seenLateA.final, expectedA))
        << "late joiner on A: " << seenLateA.final << "\nexpected: " << expectedA << "\n"
        << persistence->output();
    // A late joiner gets each instance's last change once.
    EXPECT_EQ(seenLateA.samples, instancesIn(seenLateA.final)) << lateA->output();
    EXPECT_EQ(seenLateB.samples, instancesIn(seenLateB.final)) << lateB->output();

    stop(recorder, SIGINT, 0);
    // The replay keeps the recorded pauses (a service stopped and started again): its reader
    // ends once it has ended. A Cyclone one: the replay of a short recording ends before a Fast
    // DDS 2 reader has discovered its writers, which then reach it with nothing.
    auto replayed = view(false, c_, never);
    auto replay = recording("replay", c_);
    EXPECT_EQ(replay->waitForExit(120s), 0) << replay->output();
    replayed->signal(SIGTERM);
    const Seen seenReplayed = ended(*replayed);
    auto convert = recording("convert", -1);
    EXPECT_EQ(convert->waitForExit(120s), 0) << convert->output();
    const Seen seenRecorded = recorded(dir_ / "converted");
    // What B carried, as B carried it.
    EXPECT_EQ(seenRecorded.final, seenLiveB.final) << "the recording";
    EXPECT_EQ(seenReplayed.final, seenRecorded.final) << "the replay on C\n" << replay->output();
    EXPECT_EQ(seenRecorded.repeats, seenLiveB.repeats) << "the recording";
    EXPECT_EQ(seenReplayed.repeats, seenRecorded.repeats) << "the replay on C";
    for (const Seen *seen :
         {&seenDirect, &seenLateA, &seenLiveB, &seenLateB, &seenRecorded, &seenReplayed}) {
        EXPECT_EQ(seen->bad, 0);
    }

    stop(route, SIGINT, 0);
    stop(persistence, SIGINT, 0);
    for (const auto &[reader, seen] : {std::pair{"direct on A", &seenDirect},
                                       {"late on A", &seenLateA},
                                       {"live on B", &seenLiveB},
                                       {"late on B", &seenLateB},
                                       {"recording", &seenRecorded},
                                       {"replay on C", &seenReplayed}}) {
        std::printf("%s: samples=%d repeats=%d\n", reader, seen->samples, seen->repeats);
    }

    // What B carried is what the application left, each change once unless the route itself
    // started again, and a late joiner there gets what a reader there from the start ended with.
    EXPECT_EQ(seenLiveB.final, expected) << "reader on B from the start\n" << route->output();
    EXPECT_EQ(seenLateB.final, seenLiveB.final) << "late joiner and reader from the start on B";
    if (s.fault != Fault::RouteRestarted) {
        EXPECT_EQ(seenLiveB.repeats, 0) << "repeats on B";
    }
}

// Whether `done` holds within a generous deadline, asked every 50 ms.
bool waitFor(const std::function<bool()> &done) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The sequence number of each instance's last sample in the application's first `parts` parts:
// what a service holds of them once it has them all. A service stores a take instance by
// instance, so the highest of them stored says nothing of the others.
std::set<long long> lastOfParts(int parts) {
    std::vector<long long> last(kInstances, 0);
    long long seq = 0;
    for (int part = 0; part < parts; ++part) {
        for (int round = part * kRounds / 3; round < (part + 1) * kRounds / 3; ++round) {
            for (int k = 0; k < kInstances; ++k) {
                last[k] = deploymentWritten(k, part) ? ++seq : last[k];
            }
        }
    }
    return std::set<long long>(last.begin(), last.end());
}

// Hands `row` each row that "SELECT <what> FROM <table> <where>" selects in the data files of the
// sample log of the persistence service in `dir`, read as another process reads them.
void forEachLoggedRow(const fs::path &dir, const std::string &what, const std::string &where,
                      const std::function<void(sqlite3_stmt *)> &row) {
    static const std::regex dataFile("LG.*_[0-9]+\\.db$");
    for (const fs::path &file : storageFiles(dir, "LG")) {
        if (!std::regex_search(file.filename().string(), dataFile)) {
            continue;
        }
        std::string table;
        forEachStoredRow(file, "SELECT name FROM sqlite_master WHERE type='table' LIMIT 1",
                         [&](sqlite3_stmt *named) {
                             table = reinterpret_cast<const char *>(sqlite3_column_text(named, 0));
                         });
        if (!table.empty()) {
            forEachStoredRow(file, "SELECT " + what + " FROM " + table + " " + where, row);
        }
    }
}

// The sequence numbers of the application's writer whose samples the sample log holds.
std::set<long long> loggedSequences(const fs::path &dir) {
    std::set<long long> logged;
    forEachLoggedRow(dir, "virtual_sn", "",
                     [&](sqlite3_stmt *row) { logged.insert(sqlite3_column_int64(row, 0)); });
    return logged;
}

// The instances (their handles) that the sample log holds disposed.
size_t loggedDisposedInstances(const fs::path &dir) {
    std::set<std::string> handles;
    forEachLoggedRow(dir, "instance_handle", "WHERE instance_state = 2", [&](sqlite3_stmt *row) {
        handles.emplace(static_cast<const char *>(sqlite3_column_blob(row, 0)),
                        static_cast<size_t>(sqlite3_column_bytes(row, 0)));
    });
    return handles.size();
}

// How the persistence service goes before it starts again on its storage, and how the
// application ends.
struct Restart {
    const char *name;
    bool killed;      // SIGKILL, else SIGINT
    bool autodispose; // the application's exit disposes what it leaves
    bool fastViewer;  // the late joiner is a Fast DDS program
    bool inStorageOnly = false;
};

const Restart kRestarts[] = {
    {"StoppedAutodispose", false, true, false},
    {"KilledAutodispose", true, true, false},
    {"StoppedKeep", false, false, false},
    {"KilledKeep", true, false, false},
    {"StoppedAutodisposeFastViewer", false, true, true},
    {"KilledKeepFastViewer", true, false, true},
    // The instances restored are adopted by their keys alone.
    {"StoppedAutodisposeInStorageOnly", false, true, false, true},
};

class DeploymentRestored : public ::testing::TestWithParam<Restart> {};

// A persistence service started again on its storage holds instances the application wrote
// before, which its new reader never received (a Cyclone PERSISTENT writer keeps no history for
// a reader that matches later). When the application leaves, a late joiner of the
// service is to see those instances as a subscriber of the application does: disposed when the
// application disposes what it leaves, else alive with their last values. The service stops
// (or is killed) once it stored the application's first two parts, and is back before the last
// part, in which the application changes the instances 2 mod 3 and ends some (the others are
// left to its exit). The late joiner is a Cyclone or a Fast DDS program.
TEST_P(DeploymentRestored, InstancesRestoredEndWithTheWriterThatLeaves) {
    const Restart &r = GetParam();
    const int domain = qel::testing::reserveDomainId();
    char pattern[] = "/tmp/qel_e2e_restored_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    std::ofstream(dir / "persistence.xml")
        << persistenceConfiguration(domain, true, r.inStorageOnly ? kInStorageOnly : "");
    auto start = [&] {
        auto p = std::make_unique<Process>(
            QEL_PERSISTENCE_SERVICE_HOST,
            std::vector<std::string>{"-cfgFile", (dir / "persistence.xml").string(), "-cfgName",
                                     "deploy"},
            dir.string());
        EXPECT_TRUE(p->waitForOutput("running", 120s)) << p->output();
        return p;
    };
    auto view = [&](bool fast, int least) {
        return std::make_unique<Process>(
            fast ? QEL_DEPLOYMENT_FAST_PEER : QEL_DEPLOYMENT_PEER,
            std::vector<std::string>{"view", std::to_string(domain), kTopic,
                                     std::to_string(kInstances), std::to_string(least)});
    };
    const std::set<long long> lastWritten = lastOfParts(2);
    auto persistence = start();
    auto direct = view(false, 1 << 30);
    Process app(QEL_DEPLOYMENT_PEER, {"app", std::to_string(domain), kTopic,
                                      std::to_string(kInstances), std::to_string(kRounds),
                                      "persistent", "2", r.autodispose ? "autodispose" : "keep"});
    ASSERT_TRUE(app.waitForOutput("part 1 written", 120s)) << app.output();
    app.signal(SIGUSR1);
    ASSERT_TRUE(app.waitForOutput("part 2 written", 120s)) << app.output();
    waitFor([&] { return storedSequenceNumbers(dir) == lastWritten; });
    ASSERT_EQ(storedSequenceNumbers(dir), lastWritten) << persistence->output();
    persistence->signal(r.killed ? SIGKILL : SIGINT);
    EXPECT_EQ(persistence->waitForExit(120s), r.killed ? -1 : 0) << persistence->output();
    persistence = start();
    app.signal(SIGUSR1);
    EXPECT_EQ(app.waitForExit(120s), 0) << app.output();

    auto late = view(r.fastViewer, kInstances);
    const Seen seenLate = ended(*late);
    direct->signal(SIGTERM);
    const Seen seenDirect = ended(*direct);
    EXPECT_EQ(seenDirect.final, expectedFinal(r.autodispose)) << direct->output();
    // A killed service's reader is still matched at the application until its lease lapses, so
    // the application may write its last part before the new reader matched: that is not
    // persisted (see the limits), and the instances it changes are any state there unless the
    // application's exit disposes them all.
    std::string expected;
    std::stringstream tokens(seenDirect.final);
    int k = 0;
    for (std::string token; std::getline(tokens, token, ','); ++k) {
        const bool changedLast = deploymentWritten(k, 2) || deploymentEnd(k) != 'A';
        expected += (k > 0 ? "," : "") +
                    (r.killed && !r.autodispose && changedLast ? std::string("*") : token);
    }
    EXPECT_TRUE(matches(seenLate.final, expected))
        << "late joiner: " << seenLate.final << "\nexpected: " << expected << "\n"
        << persistence->output();
    EXPECT_EQ(seenLate.bad, 0) << late->output();
    persistence->signal(SIGINT);
    EXPECT_EQ(persistence->waitForExit(120s), 0) << persistence->output();
    if (!::testing::Test::HasFailure()) {
        fs::remove_all(dir);
    }
}

// A persistence service stopped while its sample log held what its writer had not published yet
// (a reader that never acknowledges holds the writer up) publishes that when it starts again,
// after its new reader was made, which never received those samples either. When the application
// leaves with autodispose, a late joiner of the service is to see those instances disposed too,
// as a subscriber of the application does. The service publishes in a partition of its own, where
// the reader that holds it up reads; its writer keeps all, as only such a writer waits for a
// reader (one that keeps the last sample of each instance replaces what is not acknowledged).
class DeploymentLogged : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qel_e2e_logged_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ / "persistence.xml") << persistenceConfiguration(
            domain_, true,
            "<writer_qos><history><kind>KEEP_ALL_HISTORY_QOS</kind></history></writer_qos>"
            "<publisher_qos><partition><name><element>P</element></name></partition>"
            "</publisher_qos><sample_logging><enable>true</enable></sample_logging>");
    }
    void TearDown() override {
        if (!dir_.empty() && !HasFailure()) {
            fs::remove_all(dir_);
        }
    }

    // `cyclone`: more of the service's Cyclone configuration.
    std::unique_ptr<Process> start(const std::string &cyclone) const {
        auto p = std::make_unique<Process>(
            QEL_PERSISTENCE_SERVICE_HOST,
            std::vector<std::string>{"-cfgFile", (dir_ / "persistence.xml").string(), "-cfgName",
                                     "deploy", "-verbosity", "2"},
            dir_.string(), std::vector<std::string>{cycloneWith(cyclone)});
        EXPECT_TRUE(p->waitForOutput("running", 120s)) << p->output();
        return p;
    }
    std::unique_ptr<Process> view(const char *mode, int least) const {
        return std::make_unique<Process>(
            QEL_DEPLOYMENT_PEER,
            std::vector<std::string>{mode, std::to_string(domain_), kTopic,
                                     std::to_string(kInstances), std::to_string(least)});
    }
    static bool holds(const std::set<long long> &held, const std::set<long long> &wanted) {
        return std::includes(held.begin(), held.end(), wanted.begin(), wanted.end());
    }

    // The first run: the application writes its first two parts, which the service's sample log
    // keeps while the stuck reader holds the service's writer up, and the service stops. The
    // application writes once the service's reader and the direct subscriber matched it; the
    // stuck reader matches the service's writer, made for the application's, before the direct
    // subscriber comes. So the log holds instances of which the writer published nothing: only
    // the log has them after the restart.
    void logWhileHeldUp() {
        auto persistence = start(kHeldUp);
        app_ = std::make_unique<Process>(
            QEL_DEPLOYMENT_PEER,
            std::vector<std::string>{"app", std::to_string(domain_), kTopic,
                                     std::to_string(kInstances), std::to_string(kRounds),
                                     "persistent", "2", "autodispose"});
        // It is killed (see releaseStuck).
        stuck_ = std::make_unique<Process>(
            QEL_DEPLOYMENT_PEER,
            std::vector<std::string>{"stuck-P", std::to_string(domain_), kTopic}, "",
            std::vector<std::string>{cycloneWith(kShortLease)});
        ASSERT_TRUE(stuck_->waitForOutput("matched", 120s)) << stuck_->output();
        direct_ = view("view", 1 << 30);
        ASSERT_TRUE(app_->waitForOutput("part 1 written", 120s)) << app_->output();
        app_->signal(SIGUSR1);
        ASSERT_TRUE(app_->waitForOutput("part 2 written", 120s)) << app_->output();
        ASSERT_TRUE(waitFor([&] { return holds(loggedSequences(dir_), lastOfParts(2)); }))
            << persistence->output();
        // A stop leaves in the log what the writer could not publish.
        persistence->signal(SIGINT);
        EXPECT_EQ(persistence->waitForExit(120s), 0) << persistence->output();
        ASSERT_FALSE(holds(storedSequenceNumbers(dir_), lastOfParts(2)))
            << "nothing was left to the sample log\n"
            << persistence->output();
    }
    // Killed: Cyclone does not delete a reader that a writer still sends to while its history is
    // full. The service's writer forgets it once its lease lapses.
    void releaseStuck() {
        stuck_->signal(SIGKILL);
        EXPECT_EQ(stuck_->waitForExit(120s), -1) << stuck_->output();
    }
    // What the direct subscriber saw, once the application left.
    Seen directlySeen() {
        direct_->signal(SIGTERM);
        const Seen seen = ended(*direct_);
        EXPECT_EQ(seen.final, expectedFinal(true)) << direct_->output();
        return seen;
    }
    void expectLateJoinerSees(const Seen &direct, const Process &persistence) const {
        auto late = view("view-P", kInstances);
        const Seen seen = ended(*late);
        EXPECT_EQ(seen.final, direct.final) << "late joiner\n" << persistence.output();
        EXPECT_EQ(seen.bad, 0) << late->output();
    }
    static void stop(std::unique_ptr<Process> &persistence) {
        persistence->signal(SIGINT);
        EXPECT_EQ(persistence->waitForExit(120s), 0) << persistence->output();
    }

    // The service's writer holds little unacknowledged data, so that the reader that never
    // acknowledges holds it up at once.
    static inline const std::string kHeldUp =
        ",<Internal><Watermarks><WhcAdaptive>false</WhcAdaptive><WhcLow>100B</WhcLow>"
        "<WhcHighInit>200B</WhcHighInit><WhcHigh>200B</WhcHigh></Watermarks></Internal>";
    const int domain_ = qel::testing::reserveDomainId();
    fs::path dir_;
    std::unique_ptr<Process> app_, stuck_, direct_;
};

// The log's publication goes on before the application leaves.
TEST_F(DeploymentLogged, InstancesOfTheSampleLogEndWithTheWriterThatLeaves) {
    ASSERT_NO_FATAL_FAILURE(logWhileHeldUp());
    releaseStuck();
    auto persistence = start("");
    ASSERT_TRUE(waitFor([&] { return holds(storedSequenceNumbers(dir_), lastOfParts(2)); }))
        << persistence->output();
    app_->signal(SIGUSR1);
    EXPECT_EQ(app_->waitForExit(120s), 0) << app_->output();
    expectLateJoinerSees(directlySeen(), *persistence);
    stop(persistence);
}

// The reader that holds the service up is still there when the service starts again, so the
// log's publication waits while the application's last part comes and the application leaves;
// only then does the log publish what the earlier run received, under the identity of a writer
// the service's reader lost already. A late joiner is to see those instances disposed, also
// from the service started once more on its storage.
TEST_F(DeploymentLogged, InstancesOfTheSampleLogPublishedAfterTheirWriterLeftEnd) {
    ASSERT_NO_FATAL_FAILURE(logWhileHeldUp());
    auto persistence = start(kHeldUp);
    app_->signal(SIGUSR1);
    EXPECT_EQ(app_->waitForExit(120s), 0) << app_->output();
    // The disposes the service's reader took in this run: the application's own, and those of
    // the instances it held from the application's writer when it lost that writer. Only the
    // loss brings the latter.
    size_t disposed = 0;
    for (int k = 0; k < kInstances; ++k) {
        disposed += deploymentEnd(k) != 'A' || deploymentWritten(k, 2) ? 1 : 0;
    }
    ASSERT_TRUE(waitFor([&] { return loggedDisposedInstances(dir_) >= disposed; }))
        << persistence->output();
    ASSERT_FALSE(holds(storedSequenceNumbers(dir_), lastOfParts(2)))
        << "the log was published before the service's reader lost the application's writer\n"
        << persistence->output();
    releaseStuck();
    ASSERT_TRUE(waitFor([&] { return holds(storedSequenceNumbers(dir_), lastOfParts(3)); }))
        << persistence->output();
    const Seen direct = directlySeen();
    expectLateJoinerSees(direct, *persistence);
    stop(persistence);
    persistence = start("");
    expectLateJoinerSees(direct, *persistence);
    stop(persistence);
}

class DeploymentSynchronised : public ::testing::TestWithParam<bool> {};

// Two synchronising services under the application: B starts after the application's first two
// parts, which it takes from A's stream (its reader never received them from the application),
// and is there for the last part. When the application leaves, a late joiner of B alone is to see
// what a subscriber of the application saw: the instances disposed when the application disposes
// what it leaves (the parameter), those B filled from A too, else alive with their last values.
TEST_P(DeploymentSynchronised, InstancesFilledFromAPeerEndWithTheWriterThatLeaves) {
    const bool autodispose = GetParam();
    const int domain = qel::testing::reserveDomainId();
    char pattern[] = "/tmp/qel_e2e_synchronised_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    std::ofstream(dir / "persistence.xml")
        << persistenceConfiguration(domain, true, "", kSynchronised);
    auto start = [&](const char *name) {
        fs::create_directories(dir / name);
        auto p = std::make_unique<Process>(
            QEL_PERSISTENCE_SERVICE_HOST,
            std::vector<std::string>{"-cfgFile", (dir / "persistence.xml").string(), "-cfgName",
                                     "deploy"},
            (dir / name).string());
        EXPECT_TRUE(p->waitForOutput("running", 120s)) << p->output();
        return p;
    };
    auto view = [&](int least) {
        return std::make_unique<Process>(
            QEL_DEPLOYMENT_PEER,
            std::vector<std::string>{"view", std::to_string(domain), kTopic,
                                     std::to_string(kInstances), std::to_string(least)});
    };
    auto a = start("a");
    auto direct = view(1 << 30);
    // The application writes once A's reader and the direct subscriber matched it: A has to hold
    // all it wrote, which its writer keeps for nobody that matches later.
    Process app(QEL_DEPLOYMENT_PEER,
                {"app", std::to_string(domain), kTopic, std::to_string(kInstances),
                 std::to_string(kRounds), "persistent", "2", autodispose ? "autodispose" : "keep"});
    ASSERT_TRUE(app.waitForOutput("part 1 written", 120s)) << app.output();
    app.signal(SIGUSR1);
    ASSERT_TRUE(app.waitForOutput("part 2 written", 120s)) << app.output();
    auto b = start("b");
    const std::set<long long> lastWritten = lastOfParts(2);
    waitFor([&] { return storedSequenceNumbers(dir / "b") == lastWritten; });
    ASSERT_EQ(storedSequenceNumbers(dir / "b"), lastWritten) << b->output();
    app.signal(SIGUSR1);
    EXPECT_EQ(app.waitForExit(120s), 0) << app.output();
    a->signal(SIGINT);
    EXPECT_EQ(a->waitForExit(120s), 0) << a->output();

    auto late = view(kInstances);
    const Seen seenLate = ended(*late);
    direct->signal(SIGTERM);
    const Seen seenDirect = ended(*direct);
    EXPECT_EQ(seenDirect.final, expectedFinal(autodispose)) << direct->output();
    EXPECT_EQ(seenLate.final, seenDirect.final) << "late joiner of B\n" << b->output();
    EXPECT_EQ(seenLate.bad, 0) << late->output();
    b->signal(SIGINT);
    EXPECT_EQ(b->waitForExit(120s), 0) << b->output();
    if (!::testing::Test::HasFailure()) {
        fs::remove_all(dir);
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, DeploymentSynchronised, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Autodispose" : "Keep");
                         });

INSTANTIATE_TEST_SUITE_P(Restarts, DeploymentRestored, ::testing::ValuesIn(kRestarts),
                         [](const ::testing::TestParamInfo<Restart> &info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Scenarios, DeploymentTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
