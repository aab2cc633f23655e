#include "Process.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using qel::testing::Process;

namespace {

const std::string HOST = QEL_RECORDING_SERVICE_HOST;
const std::string ADMIN = QEL_RECORDING_ADMIN;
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

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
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
        {{"xmlconvert", "record"}, "missing argument-cfgFile"},
        {{"record", "-remoteAdministrationDomainId", "-2"}, "cannot be negative"},
        {{"record", "-verbosity", "WARN:"}, "Unrecognized dds verbosity value"},
        {{"record", "-cfgFile", "/nonexistent/rec.xml", "-cfgName", "x"}, "rec.xml"},
        {{"index", "tables", "-dbDirectory", "."}, "not supported"},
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
    Process host(HOST, {"record", "-cfgFile", EXAMPLES + "/record.xml", "-cfgName", "example",
                        "-domainIdBase", std::to_string(domain)});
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
        all.insert(all.end(), {"-service", "example", "-domainId", std::to_string(domain)});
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
