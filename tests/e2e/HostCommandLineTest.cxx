// The command-line conventions every program shares: the long spellings of help and version,
// exit status 2 and one line that says why for a command line that cannot run, 1 for a failure
// of the work, and a configuration name that is not there named with those that are.
#include "Process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qel::testing::Process;

const std::string ROUTING = QEL_ROUTING_SERVICE_HOST;
const std::string RECORDING = QEL_RECORDING_SERVICE_HOST;
const std::string PERSISTENCE = QEL_PERSISTENCE_SERVICE_HOST;
const std::string ADMIN = QEL_SERVICE_ADMIN;
const std::string SOURCE = QEL_SOURCE_DIR;

struct Case {
    std::string program;
    std::vector<std::string> args;
    int status;
    std::string text; // a regular expression the output holds
};

std::string describe(const Case &c) {
    std::string line = c.program.substr(c.program.rfind('/') + 1);
    for (const std::string &arg : c.args) {
        line += " " + arg;
    }
    return line;
}

void run(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(describe(c));
        Process process(c.program, c.args);
        EXPECT_EQ(process.waitForExit(), c.status) << process.output();
        EXPECT_TRUE(std::regex_search(process.output(), std::regex(c.text))) << process.output();
    }
}

// The lines of the output that are not empty.
std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(HostCommandLine, HelpAndVersionAnswerTheirLongSpellingsToo) {
    std::vector<Case> cases;
    for (const char *help : {"-help", "--help"}) {
        cases.push_back({ROUTING, {help}, 0, "qelroutingservice usage:"});
        cases.push_back({RECORDING, {help}, 0, "qelrecordingservice record"});
        cases.push_back({RECORDING, {"replay", help}, 0, "^qelrecordingservice replay usage:"});
        cases.push_back({PERSISTENCE, {help}, 0, "Usage: qelpersistenceservice"});
        cases.push_back({ADMIN, {help}, 0, "Usage: qelserviceadmin"});
    }
    for (const char *version : {"-version", "--version"}) {
        cases.push_back({ROUTING, {version}, 0, "qelroutingservice 7\\.7\\.0"});
        cases.push_back({RECORDING, {version}, 0, "qelrecordingservice 7\\.7\\.0"});
        cases.push_back({RECORDING, {"convert", version}, 0, "qelrecordingservice 7\\.7\\.0"});
        cases.push_back({PERSISTENCE, {version}, 0, "QEL Persistence Service v7\\.7\\.0"});
        cases.push_back({ADMIN, {version}, 0, "qelserviceadmin 7\\.7\\.0"});
    }
    // The help says what the exit statuses mean.
    for (const std::string &program : {ROUTING, RECORDING, PERSISTENCE, ADMIN}) {
        cases.push_back({program, {"-help"}, 0, "2 for a bad command line"});
    }
    run(cases);
}

TEST(HostCommandLine, ACommandLineThatCannotRunEndsWithStatus2AndSaysWhy) {
    run({
        {ROUTING, {"-cfgNme", "x"}, 2, "unrecognized argument: -cfgNme\\. Try -help"},
        {ROUTING, {"-cfgFile"}, 2, "missing argument for -cfgFile"},
        {ROUTING, {"-cfgFile", "x.xml"}, 2, "no service to run"},
        {RECORDING, {}, 2, "role: role must be specified in the invocation\\. Try -help"},
        {RECORDING, {"record", "-cfgNme", "x"}, 2, "unrecognized argument: -cfgNme"},
        {RECORDING, {"xmlconvert", "record"}, 2, "missing argument: -cfgFile"},
        {RECORDING, {"record", "-debugMode"}, 2, "-debugMode is an option of replay only"},
        {RECORDING, {"record", "-reverseMode"}, 2, "-reverseMode is an option of replay only"},
        {PERSISTENCE, {"-cfgNme", "x"}, 2, "bad command-line parameter 'cfgNme'"},
        {PERSISTENCE, {"-heapSnapshotPeriod", "5"}, 2, "heap snapshots .* are not supported"},
        {ADMIN, {"frobnicate", "/x"}, 2, "unknown command 'frobnicate'\\. Try -help"},
        {ADMIN, {"get"}, 2, "get needs a resource"},
        {ADMIN, {"status"}, 2, "-service is required"},
    });
}

// A configuration name that is not there is one line, which names the ones that are, and a
// failure of the run (status 1), not of the command line.
TEST(HostCommandLine, AMistypedConfigurationNameIsOneLineNamingTheConfigurations) {
    const std::string routing = SOURCE + "/apps/qelroutingservice/example.xml";
    const std::string recording = SOURCE + "/apps/qelrecordingservice/record.xml";
    const std::string persistence = SOURCE + "/resource/xml/QEL_PERSISTENCE_SERVICE.xml";
    const std::vector<Case> cases = {
        {ROUTING,
         {"-cfgFile", routing, "-cfgName", "exmple", "-skipDefaultFiles"},
         1,
         "no routing_service \"exmple\".*: example \\("},
        {RECORDING,
         {"record", "-cfgFile", recording, "-cfgName", "exmple"},
         1,
         "no recording_service \"exmple\".*: .*example \\("},
        {PERSISTENCE, {"-cfgFile", persistence, "-cfgName", "defaultInMemry"}, 1, "defaultInMemry"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(describe(c));
        Process process(c.program, c.args);
        EXPECT_EQ(process.waitForExit(), c.status) << process.output();
        EXPECT_TRUE(std::regex_search(process.output(), std::regex(c.text))) << process.output();
        // No failures reported on the way up bury it.
        const std::vector<std::string> lines = linesOf(process.output());
        EXPECT_LE(std::count_if(lines.begin(), lines.end(),
                                [](const std::string &line) {
                                    return line.find("ERROR") != std::string::npos;
                                }),
                  1)
            << process.output();
    }
}

} // namespace
