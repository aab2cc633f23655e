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
