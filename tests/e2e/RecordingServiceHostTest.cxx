#include "Process.hpp"
#include "Recorded.hpp"
#include "TestDomain.hpp"
#include "TextFile.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using qel::recording::testing::recorded;
using qel::recording::testing::wait_for_recorded;
using qel::testing::Process;
using qel::testing::read_file;

namespace {

const std::string HOST = QEL_RECORDING_SERVICE_HOST;
const std::string ADMIN = QEL_SERVICE_ADMIN;
const std::string EXAMPLES = std::string(QEL_SOURCE_DIR) + "/apps/qelrecordingservice";

class RecordingServiceHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/rechost_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string dir_;
};

// The shipped record configuration, storing on a flush period of an hour instead of on
// arrival: only a route's pause or stop stores anything within a test's time.
std::string write_hourly_record_config(const std::string &dir) {
    std::string xml = read_file(EXAMPLES + "/record.xml");
    const std::string storage = "<storage>";
    xml.insert(xml.find(storage) + storage.size(),
               "<flush_period><sec>3600</sec><nanosec>0</nanosec></flush_period>");
    const std::string path = dir + "/hourly.xml";
    std::ofstream(path) << xml;
    return path;
}

} // namespace

TEST_F(RecordingServiceHostTest, BadInvocationsSayWhyAndFail) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{}, "role must be specified in the invocation. Try -help"},
        {{"recorder"}, "expected role name"},
        {{"xmlconvert", "record"}, "missing argument: -cfgFile"},
        {{"record", "-remoteAdministrationDomainId", "-2"}, "cannot be negative"},
        {{"record", "-verbosity", "WARN:"}, "Unrecognized dds verbosity value"},
        {{"record", "-cfgFile", "/nonexistent/rec.xml", "-cfgName", "x"}, "rec.xml"},
        {{"index", "tables", "-dbDirectory", "/nonexistent/recording"}, "metadata"},
        {{"index", "instances", "-dbDirectory", "/nonexistent/recording"}, "metadata"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        Process host(HOST, c.args);
        EXPECT_NE(host.waitForExit(), 0);
        EXPECT_NE(host.output().find(c.message), std::string::npos) << host.output();
    }
}

TEST_F(RecordingServiceHostTest, XmlConvertWritesTheUpgradedConfiguration) {
    const std::string input = dir_ + "/old.xml";
    std::ofstream(input) << "<dds><recorder name='Old'><recorder_database><database_name>old.dat"
                            "</database_name></recorder_database><domain name='D0'><domain_id>4"
                            "</domain_id></domain><record_group name='RG'><domain_ref>D0"
                            "</domain_ref><topic_expr>Sq*</topic_expr></record_group></recorder>"
                            "</dds>";
    Process convert(HOST, {"xmlconvert", "record", "-cfgFile", input});
    ASSERT_EQ(convert.waitForExit(), 0) << convert.output();
    const std::string converted = read_file(dir_ + "/old_converted.xml");
    EXPECT_NE(converted.find("<recording_service name=\"Old\">"), std::string::npos) << converted;

    const std::string output = dir_ + "/chosen.xml";
    Process chosen(HOST, {"xmlconvert", "record", "-cfgFile", input, "-cfgFileOut", output});
    ASSERT_EQ(chosen.waitForExit(), 0) << chosen.output();
    EXPECT_EQ(read_file(output), converted);
    // Nothing but the two outputs and the input: no temporary file is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator()),
              3);
}

TEST_F(RecordingServiceHostTest, RecordRunsUntilInterrupted) {
    const int domain = qel::testing::reserveDomainId();
    Process host(HOST,
                 {"record", "-cfgFile", EXAMPLES + "/record.xml", "-cfgName", "example",
                  "-domainIdBase", std::to_string(domain)},
                 dir_);
    ASSERT_TRUE(host.waitForOutput("service \"example\" running")) << host.output();
    host.signal(SIGINT);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
    EXPECT_NE(host.output().find("stopped"), std::string::npos) << host.output();
}

// Another process controls the running recorder through the administration client.
TEST_F(RecordingServiceHostTest, AdministrationClientTagsAndRollsOverARunningRecorder) {
    const int domain = qel::testing::reserveDomainId();
    // The example, recording into the test's directory.
    std::string config = read_file(EXAMPLES + "/record.xml");
    const std::string workspace = "<workspace_dir>.</workspace_dir>";
    config.replace(config.find(workspace), workspace.size(),
                   "<workspace_dir>" + dir_ + "</workspace_dir>");
    std::ofstream(dir_ + "/record.xml") << config;
    Process host(HOST, {"record", "-cfgFile", dir_ + "/record.xml", "-cfgName", "example",
                        "-domainIdBase", std::to_string(domain), "-remoteAdministrationDomainId",
                        std::to_string(domain)});
    ASSERT_TRUE(host.waitForOutput("service \"example\" running")) << host.output();
    const auto admin = [&](const std::vector<std::string> &args, int status,
                           const std::string &text) {
        std::vector<std::string> all = args;
        // A loaded machine may take longer than the client's default to discover the service.
        all.insert(all.end(),
                   {"-service", "example", "-domainId", std::to_string(domain), "-timeout", "30"});
        Process client(ADMIN, all);
        EXPECT_EQ(client.waitForExit(), status) << client.output();
        EXPECT_NE(client.output().find(text), std::string::npos) << client.output();
    };
    admin({"update", "/storage/sqlite:tag_timestamp", "-tag", "before", "-offset", "-2"}, 0,
          "OK: /storage/sqlite:tag_timestamp: invoked tag_timestamp operation");
    admin({"update", "/storage/sqlite:rollover"}, 0, "invoked rollover operation");
    admin({"update", "/storage/sqlite:tag_timestamp"}, 1,
          "ERROR: on_sqlite_command:!process remote command: deserialize tag arguments");
    admin({"update", "/storage/sqlite:tag_timestamp", "-tag", "x", "-offset", "soon"}, 2,
          "-offset takes a number, not 'soon'");
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/recording/metadata.db"));
    host.signal(SIGINT);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
}

// A start that fails ends the host with that failure, the heap snapshot thread stopped first.
TEST_F(RecordingServiceHostTest, AFailedStartEndsWithItsErrorWhileTakingHeapSnapshots) {
    // The recording file exists and must not be touched: the storage refuses to start.
    std::ofstream(dir_ + "/rec.db") << "";
    std::ofstream(dir_ + "/record.xml")
        << "<dds><recording_service name=\"r\"><storage><sqlite><file>" << dir_
        << "/rec.db</file><overwrite_policy_kind>DO_NOT_TOUCH</overwrite_policy_kind></sqlite>"
           "</storage><domain_participant name=\"P\"><domain_id>0</domain_id>"
           "</domain_participant><session name=\"S\" default_participant_ref=\"P\">"
           "<topic_group name=\"G\"><allow_topic_name_filter>*</allow_topic_name_filter>"
           "</topic_group></session></recording_service></dds>";
    Process host(HOST, {"record", "-cfgFile", dir_ + "/record.xml", "-cfgName", "r",
                        "-domainIdBase", std::to_string(qel::testing::reserveDomainId()),
                        "-heapSnapshotPeriod", "1", "-heapSnapshotDir", dir_});
    EXPECT_EQ(host.waitForExit(), 1) << host.output();
    EXPECT_NE(host.output().find("qelrecordingservice: failed to start"), std::string::npos)
        << host.output();
}

// Numbers the client cannot hold are refused before anything is sent, never wrapped to another
// domain or timeout.
TEST_F(RecordingServiceHostTest, AdministrationClientRefusesOutOfRangeNumbers) {
    const struct {
        const char *option;
        const char *value;
    } cases[] = {{"-domainId", "4294967296"},
                 {"-domainId", "-1"},
                 {"-timeout", "4294967297"},
                 {"-timeout", "-5"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        std::vector<std::string> args = {"get", "/playback/state", "-service",
                                         "rep", c.option,          c.value};
        if (std::string(c.option) != "-timeout") {
            args.insert(args.end(), {"-timeout", "1"});
        }
        Process client(ADMIN, args);
        EXPECT_EQ(client.waitForExit(), 2) << client.output();
        EXPECT_NE(client.output().find(std::string(c.option) + " must be between 0 and " +
                                       "2147483647, not " + c.value),
                  std::string::npos)
            << client.output();
    }
}

// The three roles as the README runs them, with the shipped example configurations in one
// working directory: a typed publisher's samples are recorded until SIGINT, replayed on another
// domain to a subscriber that checks every field of every sample, and converted to JSON.
TEST_F(RecordingServiceHostTest, RecordReplayAndConvertTheExamplesTraffic) {
    const int recorded_domain = qel::testing::reserveDomainId();
    const int replayed_domain = qel::testing::reserveDomainId();
    const std::string count = "50";
    // The examples record and replay the streams of domain 0: the base moves both.
    Process record(HOST,
                   {"record", "-cfgFile", EXAMPLES + "/record.xml", "-cfgName", "example",
                    "-domainIdBase", std::to_string(recorded_domain)},
                   dir_);
    ASSERT_TRUE(record.waitForOutput("running")) << record.output();
    Process publisher(QEL_SERVICE_PEER, {"pub", std::to_string(recorded_domain), count, "0"});
    ASSERT_TRUE(publisher.waitForOutput("written")) << publisher.output();
    // Tables are named after the configured domain id.
    const std::string rows = "SELECT COUNT(*) FROM \"Reading@0\"";
    EXPECT_TRUE(wait_for_recorded(dir_ + "/recording", rows, [&](const auto &counts) {
        return counts == std::vector<std::string>{count};
    })) << record.output();
    record.signal(SIGINT);
    EXPECT_EQ(record.waitForExit(), 0) << record.output();
    EXPECT_EQ(publisher.waitForExit(), 0) << publisher.output();

    // The example's replay, whose writers keep what they wrote for a subscriber that discovers
    // them a moment after they start publishing.
    Process subscriber(QEL_SERVICE_PEER,
                       {"sub", std::to_string(replayed_domain), count, "transientlocal"});
    ASSERT_TRUE(subscriber.waitForOutput("ready")) << subscriber.output();
    Process replay(HOST,
                   {"replay", "-cfgFile", EXAMPLES + "/replay.xml", "-cfgName", "example",
                    "-domainIdBase", std::to_string(replayed_domain)},
                   dir_);
    // The replay ends the service once the recording is read, and says so: not Ctrl-C.
    EXPECT_EQ(replay.waitForExit(), 0) << replay.output();
    EXPECT_EQ(replay.output().find("Ctrl-C"), std::string::npos) << replay.output();
    EXPECT_EQ(subscriber.waitForExit(), 0) << subscriber.output();

    // A converter publishes its monitoring as the other roles do, with nothing to complain of.
    Process convert(HOST,
                    {"convert", "-cfgFile", EXAMPLES + "/convert.xml", "-cfgName", "example",
                     "-remoteMonitoringDomainId", std::to_string(replayed_domain)},
                    dir_);
    EXPECT_EQ(convert.waitForExit(), 0) << convert.output();
    EXPECT_EQ(convert.output().find("Ctrl-C"), std::string::npos) << convert.output();
    EXPECT_EQ(convert.output().find("ERROR"), std::string::npos) << convert.output();
    // Every member of every sample, as SQLite reads it from the JSON rows.
    const std::vector<std::string> converted = recorded(
        dir_ + "/converted",
        "SELECT printf('%d %d %s %g %d %s %g %g %s %s', json_extract(j, '$.id'), "
        "json_extract(j, '$.seq'), json_extract(j, '$.name'), json_extract(j, '$.value'), "
        "json_extract(j, '$.flag'), json_extract(j, '$.level'), json_extract(j, '$.where.x'), "
        "json_extract(j, '$.where.y'), json_extract(j, '$.history'), json_extract(j, '$.raw')) "
        "FROM (SELECT qel_json_sample AS j FROM \"Reading@0\") "
        "ORDER BY json_extract(j, '$.seq')");
    std::vector<std::string> expected;
    for (int seq = 0; seq < std::stoi(count); ++seq) {
        std::string history;
        for (int i = 0; i < seq % 5; ++i) {
            history += (i > 0 ? "," : "") + std::to_string(seq * 10 + i);
        }
        const char *const levels[] = {"LOW", "MEDIUM", "HIGH"};
        char row[256];
        std::snprintf(row, sizeof(row), "%d %d reading-%d %g %d %s %g %g [%s] [%d,%d,%d,%d]",
                      seq % 3, seq, seq, seq * 0.5 + 0.25, seq % 2 == 0, levels[seq % 3],
                      double(seq), -seq * 2.0 - 0.5, history.c_str(), seq, seq + 1, seq + 2,
                      seq + 3);
        expected.emplace_back(row);
    }
    EXPECT_EQ(converted, expected);
    // Long work tells what it did at the default verbosity.
    EXPECT_NE(convert.output().find("converted " + count + " samples in "), std::string::npos)
        << convert.output();
    Process index(HOST, {"index", "instances", "-dbDirectory", "recording"}, dir_);
    EXPECT_EQ(index.waitForExit(), 0) << index.output();
    EXPECT_NE(index.output().find("indexed the instances of " + count + " samples in "),
              std::string::npos)
        << index.output();

    // Run again, the examples erase neither the recording nor the conversion: each refuses to
    // start, saying why.
    for (const std::string role : {"record", "convert"}) {
        SCOPED_TRACE(role);
        std::vector<std::string> args = {role, "-cfgFile", EXAMPLES + "/" + role + ".xml",
                                         "-cfgName", "example"};
        if (role == "record") {
            args.insert(args.end(), {"-domainIdBase", std::to_string(recorded_domain)});
        }
        Process again(HOST, args, dir_);
        EXPECT_EQ(again.waitForExit(), 1) << again.output();
        EXPECT_NE(again.output().find("the output storage could not be opened: file_check:File "
                                      "exists and overwrite policy set to DO_NOT_TOUCH"),
                  std::string::npos)
            << again.output();
    }
    EXPECT_EQ(recorded(dir_ + "/recording", rows), std::vector<std::string>{count});
    EXPECT_EQ(recorded(dir_ + "/converted", "SELECT COUNT(*) FROM \"Reading@0\""),
              std::vector<std::string>{count});
}

// A recorder that stops stores what its readers received and a flush period had not yet moved:
// more than one take of a reader gives (1024 samples by default).
TEST_F(RecordingServiceHostTest, AStoppingRecorderStoresWhatItsReadersHold) {
    const int domain = qel::testing::reserveDomainId();
    Process record(HOST,
                   {"record", "-cfgFile", write_hourly_record_config(dir_), "-cfgName", "example",
                    "-domainIdBase", std::to_string(domain)},
                   dir_);
    ASSERT_TRUE(record.waitForOutput("running")) << record.output();
    const std::string count = "2500";
    Process publisher(QEL_SERVICE_PEER, {"pub", std::to_string(domain), count, "0"});
    ASSERT_TRUE(publisher.waitForOutput("acknowledged")) << publisher.output();
    const std::string rows = "SELECT COUNT(*) FROM \"Reading@0\"";
    // Nothing stored yet; on a slow machine the table may not even have been made.
    const std::vector<std::string> before = recorded(dir_ + "/recording", rows);
    EXPECT_TRUE(before.empty() || before == std::vector<std::string>{"0"}) << before.front();
    record.signal(SIGINT);
    EXPECT_EQ(record.waitForExit(), 0) << record.output();
    EXPECT_EQ(recorded(dir_ + "/recording", rows), std::vector<std::string>{count});
    EXPECT_EQ(publisher.waitForExit(), 0) << publisher.output();
}

// A publisher's whole life is recorded although it leaves: 100 samples of five instances, then
// instance 1 disposed, 2 unregistered, 3 disposed and unregistered at once, and at its exit the
// unregisters of 4 and 5 (1 is already disposed), which reach the recorder as the publication
// goes. Per instance (its id read from a stored sample): the samples, the instance states of the
// rows without data (2 disposed, 4 no writers), and 1 when those come after the samples. Every
// row without data, the unregisters of the exit too, names the writer of the instance's samples.
TEST_F(RecordingServiceHostTest, ADepartingPublishersWholeLifeIsRecorded) {
    const std::string per_instance =
        "SELECT id || ' ' || samples || ' ' || ends || ' ' || ends_last FROM (SELECT (SELECT "
        "hex(substr(v.qel_cdr_sample, 9, 1)) FROM \"Life@0\" v WHERE "
        "v.SampleInfo_instance_handle = t.SampleInfo_instance_handle AND "
        "v.SampleInfo_valid_data LIMIT 1) AS id, SUM(SampleInfo_valid_data) AS samples, "
        "COALESCE(GROUP_CONCAT(CASE WHEN SampleInfo_valid_data THEN NULL ELSE "
        "SampleInfo_instance_state END), '-') AS ends, "
        "COALESCE(MAX(CASE WHEN SampleInfo_valid_data THEN rowid END) < "
        "MIN(CASE WHEN SampleInfo_valid_data THEN NULL ELSE rowid END), 1) AS ends_last "
        "FROM \"Life@0\" t GROUP BY SampleInfo_instance_handle) ORDER BY id";
    const std::vector<std::string> expected = {"01 20 2 1", "02 20 4 1", "03 20 2 1", "04 20 4 1",
                                               "05 20 4 1"};
    const std::string ends_named =
        "SELECT COUNT(*) FROM \"Life@0\" t WHERE NOT SampleInfo_valid_data AND "
        "SampleInfo_original_publication_virtual_guid = SampleInfo_publication_handle AND "
        "SampleInfo_publication_handle IN (SELECT v.SampleInfo_publication_handle FROM "
        "\"Life@0\" v WHERE v.SampleInfo_valid_data AND "
        "v.SampleInfo_instance_handle = t.SampleInfo_instance_handle)";
    // As shipped (stored on arrival), and on a flush period.
    for (const std::string &config : {EXAMPLES + "/record.xml", write_hourly_record_config(dir_)}) {
        SCOPED_TRACE(config);
        const int domain = qel::testing::reserveDomainId();
        const std::string dir = dir_ + "/" + std::to_string(domain);
        std::filesystem::create_directory(dir);
        Process record(HOST,
                       {"record", "-cfgFile", config, "-cfgName", "example", "-domainIdBase",
                        std::to_string(domain)},
                       dir);
        ASSERT_TRUE(record.waitForOutput("running")) << record.output();
        Process publisher(QEL_LIFECYCLE_PEER,
                          {"pub-tagged", std::to_string(domain), "Life", "100", "0"});
        EXPECT_EQ(publisher.waitForExit(), 0) << publisher.output();
        EXPECT_TRUE(wait_for_recorded(dir + "/recording", per_instance, [&](const auto &rows) {
            return rows == expected;
        })) << ::testing::PrintToString(recorded(dir + "/recording", per_instance));
        record.signal(SIGINT);
        EXPECT_EQ(record.waitForExit(), 0) << record.output();
        EXPECT_EQ(recorded(dir + "/recording", per_instance), expected);
        EXPECT_EQ(recorded(dir + "/recording", ends_named), std::vector<std::string>{"5"});
    }
}
