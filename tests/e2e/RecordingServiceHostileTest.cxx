// The recording service's host against hostile input: configurations that would exhaust or
// block it, impossible values, recordings that name files outside themselves, administration
// requests it cannot decode, and a stop while it indexes.
#include "HostileFiles.hpp"
#include "HostileRequest.hpp"
#include "Process.hpp"
#include "RefusedAtLoad.hpp"
#include "ScratchDirectory.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using qel::testing::Process;

// Starts the recording service's host as a child process for each case and judges it from outside,
// by its exit code, its output and the files it leaves. The tests build XML, mostly with
// service(), write it into the fixture's scratch directory and pass its path on the command line.
// Tests that need an existing recording first call record(), then edit or lock that recording
// directly through SQLite. Where the host is meant to run, a test waits for "running" before it
// acts and ends the host with SIGINT, which must give exit code 0.
const std::string HOST = QEL_RECORDING_SERVICE_HOST;

// A record, replay or convert service of `role` over the recording in `directory`; `storage`
// and `extra` go into the storage's <sqlite> and the service.
std::string service(const std::string &role, const std::string &sqlite,
                    const std::string &extra = "") {
    return "<dds>\n<" + role + " name=\"r\"><storage><sqlite>" + sqlite + "</sqlite></storage>" +
           extra +
           "<domain_participant name=\"P\"><domain_id>0</domain_id></domain_participant>"
           "<session name=\"S\" default_participant_ref=\"P\"><topic_group name=\"G\">"
           "<allow_topic_name_filter>*</allow_topic_name_filter></topic_group></session></" +
           role + "></dds>\n";
}

class RecordingServiceHostileTest : public qel::testing::ScratchDirectoryTest {
protected:
    void SetUp() override {
        ScratchDirectoryTest::SetUp();
        // Kept as text because it is only used as a command-line argument.
        domain_ = std::to_string(qel::testing::reserveDomainId());
    }

    // Records nothing for a moment into <dir>/recording: a recording of its own files.
    void record() {
        // The fixed directory name gives later steps a known path, <dir>/recording, to open, edit
        // or lock.
        const std::string config =
            write("record.xml", service("recording_service",
                                        "<fileset><workspace_dir>" + dir_.string() +
                                            "</workspace_dir><execution_dir_expression>"
                                            "recording</execution_dir_expression></fileset>"));
        Process host(HOST,
                     {"record", "-cfgFile", config, "-cfgName", "r", "-domainIdBase", domain_});
        // Waiting for "running" keeps the signal from reaching a host that is still starting and
        // may not have made its files.
        ASSERT_TRUE(host.waitForOutput("running")) << host.output();
        host.signal(SIGINT);
        // The exit is awaited so that the host no longer has the databases open when a test
        // changes them.
        ASSERT_EQ(host.waitForExit(), 0) << host.output();
    }

    // Passed as -domainIdBase, which moves the configuration's domain 0 to a domain reserved for
    // this test.
    std::string domain_;
};

// Returns void because GoogleTest's ASSERT macros need it. The text may hold several statements
// separated by semicolons; sqlite3_exec runs them in order and stops at the first that fails.
void execute(const std::string &database, const std::string &statement) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    // An EXPECT, not an ASSERT, so that the connection is still closed after a failed statement.
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Each is refused at once with what the file is; none grows the host or blocks it.
TEST_F(RecordingServiceHostileTest, ConfigurationsThatWouldExhaustOrBlockTheHostAreRefused) {
    const std::string valid = service("recording_service", "<file>r.db</file>");
    for (const auto &file : qel::testing::hostileFiles(dir_, valid, "dds")) {
        SCOPED_TRACE(file.path);
        Process host(HOST, {"record", "-cfgFile", file.path, "-cfgName", "r"});
        // The limit bounds the wait on a host that blocks while reading its file.
        EXPECT_EQ(host.waitForExit(30s), 1) << host.output();
        EXPECT_NE(host.output().find(file.message), std::string::npos) << host.output();
        // A "not found" would mean the host had stopped over a missing file or configuration name,
        // and not over what the file contains.
        EXPECT_EQ(host.output().find("not found"), std::string::npos) << host.output();
    }
}

// What no entity or file layout can mean is refused when the configuration loads.
TEST_F(RecordingServiceHostileTest, ImpossibleValuesAreRefused) {
    // Left without its closing tag: the cases below add a file name expression and then close the
    // element.
    const std::string fileset = "<fileset><workspace_dir>" + dir_.string() + "</workspace_dir>";
    const struct {
        std::string role;
        std::string config;
        std::string message;
    } cases[] = {
        {"replay",
         service("replay_service", "<database_dir>x</database_dir>",
                 "<playback><rate>1e308</rate></playback>"),
         "the rate must be at most 1000000"},
        {"record",
         service("recording_service",
                 fileset + "<filename_expression>f_%auto:-1%.db</filename_expression></fileset>"),
         "Invalid auto-numeric expression (expected %auto:<first>% or %auto:<first>-<last>%): "
         "%auto:-1%"},
        {"record",
         service("recording_service",
                 fileset + "<filename_expression>../f_%auto:0%.db</filename_expression></fileset>"),
         "The file name expression must name files inside the recording directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        Process host(HOST, {c.role, "-cfgFile", write("c.xml", c.config), "-cfgName", "r",
                            "-domainIdBase", domain_});
        EXPECT_EQ(host.waitForExit(), 1) << host.output();
        EXPECT_NE(host.output().find(c.message), std::string::npos) << host.output();
    }
    // Taken from the workspace directory, "../f_%auto:0%.db" with its first number 0 would name
    // f_0.db in the parent of the scratch directory. Its absence shows that the host refused the
    // expression before creating such a file.
    EXPECT_FALSE(fs::exists(dir_.parent_path() / "f_0.db"));
}

// The schema refuses it when the configuration loads, with its own message.
TEST_F(RecordingServiceHostileTest, ImpossibleReaderQosIsRefusedNamingTheElement) {
    const struct {
        std::string qos;
        std::string message;
    } cases[] = {
        {"<history><kind>KEEP_LAST_HISTORY_QOS</kind><depth>-5</depth></history>",
         "Element 'depth': [facet 'pattern'] The value '-5' is not accepted"},
        {"<history><kind>KEEP_LAST_HISTORY_QOS</kind><depth>0</depth></history>",
         "Element 'depth': [facet 'pattern'] The value '0' is not accepted"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        std::string config =
            service("recording_service", "<file>" + (dir_ / "r.db").string() + "</file>");
        // Inserting before the closing tag puts the QoS after the topic name filter, inside the
        // group.
        config.insert(config.find("</topic_group>"),
                      "<datareader_qos>" + c.qos + "</datareader_qos>");
        Process host(HOST, {"record", "-cfgFile", write("c.xml", config), "-cfgName", "r",
                            "-domainIdBase", domain_});
        EXPECT_EQ(host.waitForExit(), 1) << host.output();
        EXPECT_NE(host.output().find(c.message), std::string::npos) << host.output();
    }
}

// A topic group's QoS serves routes made later, when a matching topic appears; an impossible
// value stops the host when the configuration loads, named with its element, whether or not
// the schema is checked.
TEST_F(RecordingServiceHostileTest, ImpossibleTopicGroupQosIsRefusedAtLoad) {
    // Only the replay case reads this recording; the record cases are configured with a file of
    // their own, r.db.
    record();
    const std::string recording =
        "<database_dir>" + (dir_ / "recording").string() + "</database_dir>";
    const struct {
        std::string role;
        std::string service;
        std::string sqlite;
        std::string qos;
        std::string element;
        std::string value;
    } cases[] = {
        {"record", "recording_service", "<file>" + (dir_ / "r.db").string() + "</file>",
         "<datareader_qos><resource_limits><max_samples>-7</max_samples></resource_limits>"
         "</datareader_qos>",
         "max_samples", "-7"},
        {"record", "recording_service", "<file>" + (dir_ / "r.db").string() + "</file>",
         "<datareader_qos><history><kind>KEEP_LAST_HISTORY_QOS</kind><depth>0</depth>"
         "</history></datareader_qos>",
         "depth", "0"},
        {"replay", "replay_service", recording,
         "<datawriter_qos><resource_limits><max_samples_per_instance>-4"
         "</max_samples_per_instance></resource_limits></datawriter_qos>",
         "max_samples_per_instance", "-4"},
    };
    for (const auto &c : cases) {
        std::string config = service(c.service, c.sqlite);
        // Each case brings its whole QoS element, since a recorder's group takes reader QoS and a
        // replay's takes writer QoS.
        config.insert(config.find("</topic_group>"), c.qos);
        SCOPED_TRACE(c.role + " " + c.element);
        qel::testing::expectRefusedAtLoad(
            HOST,
            {c.role, "-cfgFile", write("c.xml", config), "-cfgName", "r", "-domainIdBase", domain_},
            c.element, c.value);
    }
}

// The user's choice is kept, and the host says where the recording goes.
TEST_F(RecordingServiceHostileTest, AnExecutionDirectoryOutsideTheWorkspaceIsNamed) {
    // Only the workspace is made here. "../elsewhere" leads from it to <dir>/elsewhere, which the
    // host has to create itself and which still lies inside the scratch directory.
    fs::create_directories(dir_ / "workspace");
    const std::string config =
        write("record.xml", service("recording_service",
                                    "<fileset><workspace_dir>" + (dir_ / "workspace").string() +
                                        "</workspace_dir><execution_dir_expression>../elsewhere"
                                        "</execution_dir_expression></fileset>"));
    Process host(HOST, {"record", "-cfgFile", config, "-cfgName", "r", "-domainIdBase", domain_,
                        "-verbosity", "WARN"});
    ASSERT_TRUE(host.waitForOutput("running")) << host.output();
    // The path expected is the resolved one, without "..", so the user reads where the files
    // really are.
    EXPECT_NE(host.output().find("leads out of the workspace directory: the recording goes to " +
                                 (dir_ / "elsewhere").string()),
              std::string::npos)
        << host.output();
    host.signal(SIGINT);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
    // The metadata file shows that the recording went to the directory announced, and not back
    // into the workspace.
    EXPECT_TRUE(fs::exists(dir_ / "elsewhere" / "metadata.db"));
}

// A recording whose metadata names "../victim.db" makes no tool read or write that file.
TEST_F(RecordingServiceHostileTest, RecordingsNamingFilesOutsideThemselvesAreRefused) {
    record();
    const fs::path recording = dir_ / "recording";
    const fs::path victim = dir_ / "victim.db";
    fs::path userData;
    // The user-data file is found by elimination, as whatever is neither metadata.db nor
    // discovery.db, so the test does not depend on the default file name.
    for (const auto &entry : fs::directory_iterator(recording)) {
        const std::string name = entry.path().filename().string();
        if (name != "metadata.db" && name != "discovery.db") {
            userData = entry.path();
        }
    }
    ASSERT_FALSE(userData.empty());
    // A copy of a real user-data file is a database the tools could open, so a refusal cannot come
    // from a missing or malformed file.
    fs::copy_file(userData, victim);
    // Size and time are taken after the copy and before any tool runs, and compared once all the
    // runs are over.
    const auto size = fs::file_size(victim);
    const auto time = fs::last_write_time(victim);
    // The DELETE leaves "../victim.db" as the one file named, so no tool can get by with the
    // recording's own. Seen from <dir>/recording, that path is <dir>/victim.db.
    // 9223372036854775807 is the largest signed 64-bit integer, the largest SQLite stores.
    execute((recording / "metadata.db").string(),
            "DELETE FROM Files_2_0; INSERT INTO Files_2_0 VALUES ('../victim.db', 0, "
            "9223372036854775807, 0, 9223372036854775807)");
    const std::string input = "<database_dir>" + recording.string() + "</database_dir>";
    const std::string replay = write("replay.xml", service("replay_service", input));
    // Written out here because a converter has an input and an output storage, while service()
    // writes a single one.
    const std::string convert =
        write("convert.xml", "<dds><converter name=\"r\"><input_storage><sqlite>" + input +
                                 "</sqlite></input_storage><output_storage><sqlite><fileset>"
                                 "<workspace_dir>" +
                                 (dir_ / "converted").string() +
                                 "</workspace_dir></fileset></sqlite></output_storage>"
                                 "<domain_participant name=\"P\"><domain_id>0</domain_id>"
                                 "</domain_participant><session name=\"S\" "
                                 "default_participant_ref=\"P\"><topic_group name=\"G\">"
                                 "<allow_topic_name_filter>*</allow_topic_name_filter>"
                                 "</topic_group></session></converter></dds>");
    // The index runs take the directory as an argument; replay and convert reach the same
    // directory through their configurations.
    const std::vector<std::vector<std::string>> runs = {
        {"index", "tables", "-dbDirectory", recording.string()},
        {"index", "instances", "-dbDirectory", recording.string()},
        {"replay", "-cfgFile", replay, "-cfgName", "r", "-domainIdBase", domain_},
        {"convert", "-cfgFile", convert, "-cfgName", "r", "-domainIdBase", domain_},
    };
    for (const auto &args : runs) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        Process host(HOST, args);
        // Any failing exit code will do, but the message must be the same from each tool.
        EXPECT_NE(host.waitForExit(), 0) << host.output();
        EXPECT_NE(host.output().find(
                      "The recording names a user-data file outside its directory: ../victim.db"),
                  std::string::npos)
            << host.output();
    }
    EXPECT_EQ(fs::file_size(victim), size);
    EXPECT_EQ(fs::last_write_time(victim), time);
}

// Indexing waits for a recording another program holds locked: a signal ends it at once.
TEST_F(RecordingServiceHostileTest, ASignalEndsTheHostWhileItIndexes) {
    record();
    const std::string metadata = (dir_ / "recording" / "metadata.db").string();
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(metadata.c_str(), &holder), SQLITE_OK);
    // EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first access. The
    // one transaction stays open through both rounds, so each host meets the same lock.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int signalNumber : {SIGINT, SIGTERM}) {
        Process host(HOST, {"index", "tables", "-dbDirectory", (dir_ / "recording").string()});
        // Waiting once it holds the file open: the lock stops it there.
        const auto opened = [&] {
            // With an error code, a process that has gone or a descriptor closed between listing
            // and reading gives an empty result instead of an exception.
            std::error_code error;
            for (const auto &fd :
                 fs::directory_iterator("/proc/" + std::to_string(host.pid()) + "/fd", error)) {
                // The links in /proc hold absolute, resolved paths, so the match needs the scratch
                // directory's path to be absolute and free of symbolic links.
                if (fs::read_symlink(fd.path(), error).string() == metadata) {
                    return true;
                }
            }
            return false;
        };
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!opened() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        // Asked afresh, not remembered from the loop: the host must still hold the file open just
        // before the signal is sent.
        ASSERT_TRUE(opened()) << host.output();
        host.signal(signalNumber);
        // The shell's convention for an end by signal: 130 for SIGINT (2) and 143 for SIGTERM
        // (15). A recorder stopped by SIGINT exits with 0 instead, since stopping is its normal
        // end, while an index cut short is unfinished.
        EXPECT_EQ(host.waitForExit(5s), 128 + signalNumber) << host.output();
    }
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
}

// A request whose body cannot be decoded is answered with an error, never left to time out.
TEST_F(RecordingServiceHostileTest, UndecodableRequestsAreAnsweredWithAnError) {
    const std::string config =
        write("record.xml",
              service("recording_service", "<file>" + (dir_ / "r.db").string() + "</file>"));
    // Administration gets a domain of its own, apart from the one recorded.
    const int admin = qel::testing::reserveDomainId();
    Process host(HOST, {"record", "-cfgFile", config, "-cfgName", "r", "-domainIdBase", domain_,
                        "-remoteAdministrationDomainId", std::to_string(admin)});
    ASSERT_TRUE(host.waitForOutput("running")) << host.output();
    QEL_Service_Admin_CommandReply reply;
    QEL_Service_Admin_CommandReply_initialize(&reply);
    // The checks below mean something only if a reply came, so its absence ends the test here.
    ASSERT_TRUE(qel::testing::replyToRawRequest(admin, 99, reply)) << host.output();
    EXPECT_EQ(reply.retcode, QEL_Service_Admin_ERROR_RETCODE);
    EXPECT_STREQ(reply.string_body,
                 "the request could not be decoded as an administration request");
    // The reply's strings are released here, so string_body must be compared before this call.
    QEL_Service_Admin_CommandReply_finalize(&reply);
    host.signal(SIGINT);
    // A normal exit shows that the host went on running after the bad request and still stops
    // cleanly.
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
}

} // namespace
