// The command-line conventions every program shares: the long spellings of help and version,
// exit status 2 and one line that says why for a command line that cannot run, 1 for a failure
// of the work, and a configuration name that is not there named with those that are.
#include "Process.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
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
    // Every service host offers heap snapshots.
    for (const std::string &program : {ROUTING, PERSISTENCE}) {
        cases.push_back({program, {"-help"}, 0, "-heapSnapshotPeriod +<sec>"});
        cases.push_back({program, {"-help"}, 0, "-heapSnapshotDir +<dir>"});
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
        {PERSISTENCE,
         {"--cfgName", "x"},
         2,
         "bad command-line parameter '--cfgName': options begin with one dash, as '-cfgName'"},
        {PERSISTENCE, {"-heapSnapshotPeriod", "86401"}, 2, "-heapSnapshotPeriod 86401 is above"},
        {PERSISTENCE,
         {"-heapSnapshotPeriod", "often"},
         2,
         "bad command-line parameter 'heapSnapshotPeriod'"},
        {ADMIN, {"frobnicate", "/x"}, 2, "unknown command 'frobnicate'\\. Try -help"},
        {ADMIN, {"get"}, 2, "get needs a resource"},
        {ADMIN, {"status"}, 2, "-service is required"},
    });
}

// Heap snapshots that cannot be written are refused before a service starts, the same way by
// every host.
TEST(HostCommandLine, EveryHostRefusesAHeapSnapshotDirItCannotWriteInto) {
    char pattern[] = "/tmp/hostcmd_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string missing = std::string(pattern) + "/missing";
    const std::string file = std::string(pattern) + "/file";
    std::ofstream(file) << "not a directory\n";
    const std::string routing = SOURCE + "/apps/qelroutingservice/example.xml";
    std::vector<Case> cases;
    for (const auto &[dir, why] :
         {std::pair{missing, "No such file or directory"}, {file, "Not a directory"}}) {
        const std::string text = "cannot write heap snapshots into -heapSnapshotDir " + dir + ": " +
                                 why + "\\. Try -help";
        const std::vector<std::string> heap = {"-heapSnapshotPeriod", "1", "-heapSnapshotDir", dir};
        const auto with = [&](std::vector<std::string> args) {
            args.insert(args.end(), heap.begin(), heap.end());
            return args;
        };
        cases.push_back({ROUTING, with({"-cfgFile", routing, "-cfgName", "example"}), 2, text});
        cases.push_back({RECORDING, with({"record"}), 2, text});
        cases.push_back({PERSISTENCE, with({"-cfgName", "default"}), 2, text});
    }
    run(cases);
    std::filesystem::remove_all(pattern);
}

// Without -cfgName a role runs its shipped "default", which exists for each; with a -cfgFile
// of one's own the name is required, and its absence is told with the names the file holds,
// instead of the shipped configuration running in the file's place.
TEST(HostCommandLine, WithoutCfgNameAHostRunsAConfigurationThatExistsOrNamesThoseOfItsFile) {
    const std::string examples = SOURCE + "/apps/qelrecordingservice/";
    std::vector<Case> cases = {{ROUTING,
                                {"-cfgFile", SOURCE + "/apps/qelroutingservice/example.xml"},
                                2,
                                "give -cfgName with one of the routing_services of -cfgFile: "
                                "example \\(.*example\\.xml\\)"}};
    for (const auto &[role, tag] : {std::pair{"record", "recording_service"},
                                    {"replay", "replay_service"},
                                    {"convert", "converter"}}) {
        cases.push_back({RECORDING,
                         {role, "-cfgFile", examples + role + ".xml"},
                         2,
                         std::string("-cfgFile needs -cfgName, the name of one of its ") + tag +
                             "s: example \\(.*" + role + "\\.xml\\)"});
    }
    run(cases);
    // The shipped converter runs, and fails only for want of a recording to read.
    char pattern[] = "/tmp/hostcmd_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Process convert(RECORDING,
                    {"convert", "-domainIdBase", std::to_string(qel::testing::reserveDomainId())},
                    pattern);
    EXPECT_EQ(convert.waitForExit(), 1) << convert.output();
    EXPECT_NE(convert.output().find("the recording could not be opened"), std::string::npos)
        << convert.output();
    std::filesystem::remove_all(pattern);
}

// Each role's help lists every option the role accepts, and a role refuses the options of
// another.
TEST(HostCommandLine, EachRolesHelpListsTheOptionsItAccepts) {
    const std::vector<std::string> common = {"-appName <string>",
                                             "-cfgFile <file(s)>",
                                             "-cfgName <string>",
                                             "-domainIdBase <int>",
                                             "-D<name>=<value>",
                                             "-help",
                                             "-heapSnapshotDir <dir>",
                                             "-heapSnapshotPeriod <sec>",
                                             "-ignoreXsdValidation",
                                             "-logFormat <format>",
                                             "-maxObjectsPerThread <int>",
                                             "-remoteAdministrationDomainId <int>",
                                             "-remoteMonitoringDomainId <int>",
                                             "-verbosity <service_level>[:<dds_level>]",
                                             "-version"};
    for (const char *role : {"record", "replay", "convert"}) {
        SCOPED_TRACE(role);
        Process help(RECORDING, {role, "-help"});
        EXPECT_EQ(help.waitForExit(), 0) << help.output();
        // An option starts its line, followed by its description on the line or the next.
        const auto lists = [&](const std::string &option) {
            const std::string &text = help.output();
            return text.find("    " + option + " ") != std::string::npos ||
                   text.find("    " + option + "\n") != std::string::npos;
        };
        for (const std::string &option : common) {
            EXPECT_TRUE(lists(option)) << option << "\n" << help.output();
        }
        const bool replay = std::string(role) == "replay";
        EXPECT_EQ(help.output().find("-debugMode") != std::string::npos, replay) << help.output();
        EXPECT_EQ(help.output().find("-reverseMode") != std::string::npos, replay) << help.output();
    }
    run({
        {RECORDING, {"convert", "-debugMode"}, 2, "-debugMode is an option of replay only"},
        {RECORDING, {"convert", "-reverseMode"}, 2, "-reverseMode is an option of replay only"},
    });
}

// The administration tool names what it could not do: a state that is none (with those that
// are), a body file it cannot read, a domain where no service takes requests; and it waits for a
// service and its reply within the one timeout. An error reply is the service's text, with no
// empty line after it.
TEST(HostCommandLine, TheAdministrationToolSaysWhatWentWrong) {
    char pattern[] = "/tmp/hostadmin_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::ofstream(dir + "/adm.xml") << "<dds><routing_service name=\"adm\"/></dds>";
    const std::string domain = std::to_string(qel::testing::reserveDomainId());
    const std::string empty = std::to_string(qel::testing::reserveDomainId());
    Process service(ROUTING,
                    {"-cfgFile", dir + "/adm.xml", "-cfgName", "adm", "-skipDefaultFiles",
                     "-remoteAdministrationDomainId", domain},
                    dir);
    ASSERT_TRUE(service.waitForOutput("running")) << service.output();
    run({
        {ADMIN,
         {"update", "/routing_services/adm/state", "-service", "adm", "-domainId", domain, "-body",
          "pasued"},
         1,
         "ERROR: the body 'pasued' is no state: a state is ENABLED, DISABLED, STARTED, STOPPED, "
         "RUNNING or PAUSED"},
        {ADMIN,
         {"get", "/routing_services/adm/state", "-service", "adm", "-domainId", domain},
         1,
         "^ERROR: unsupported resource\n$"},
        {ADMIN,
         {"update", "/routing_services/adm", "-service", "adm", "-domainId", domain, "-body",
          "file://" + dir + "/missing.xml"},
         1,
         "qelserviceadmin: cannot read the body's file \\(file://.*/missing\\.xml\\)\n$"},
        {ADMIN,
         {"get", "/routing_services/adm", "-service", "adm", "-domainId", empty, "-timeout", "1"},
         1,
         "no service takes administration requests on domain " + empty},
    });
    service.signal(SIGINT);
    EXPECT_EQ(service.waitForExit(), 0) << service.output();
    std::filesystem::remove_all(dir);
}

// With several services on the administration domain, a request for a service or a resource
// that none of them is says so at once (within a timeout that a wait for the reply would
// outlast), naming the services there; a request for each of them still reaches it.
TEST(HostCommandLine, TheAdministrationToolNamesTheServicesThereForAServiceThatIsNone) {
    char pattern[] = "/tmp/hostadmin_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::ofstream(dir + "/two.xml")
        << "<dds><routing_service name=\"adm\"/><routing_service name=\"other\"/></dds>";
    const std::string domain = std::to_string(qel::testing::reserveDomainId());
    std::vector<std::unique_ptr<Process>> services;
    for (const char *name : {"adm", "other"}) {
        services.push_back(std::make_unique<Process>(
            ROUTING,
            std::vector<std::string>{"-cfgFile", dir + "/two.xml", "-cfgName", name,
                                     "-skipDefaultFiles", "-remoteAdministrationDomainId", domain},
            dir));
    }
    for (const auto &service : services) {
        ASSERT_TRUE(service->waitForOutput("running")) << service->output();
    }
    const auto admin = [&](const std::string &resource, const std::string &service) {
        return std::vector<std::string>{"get",       resource, "-service", service,
                                        "-domainId", domain,   "-timeout", "600"};
    };
    run({
        {ADMIN, admin("/routing_services/amd", "amd"), 1,
         "no service \"amd\" on domain " + domain +
             ": the services there are \"adm\" and \"other\""},
        {ADMIN, admin("/routing_services/amd", "adm"), 1,
         "no resource /routing_services/amd at service \"adm\" on domain " + domain +
             ": its resources are under /routing_services/adm"},
        {ADMIN, admin("/routing_services/adm", "adm"), 0, "<routing_service name=\"adm\"/>"},
        {ADMIN, admin("/routing_services/other", "other"), 0, "<routing_service name=\"other\"/>"},
    });
    for (const auto &service : services) {
        service->signal(SIGINT);
        EXPECT_EQ(service->waitForExit(), 0) << service->output();
    }
    std::filesystem::remove_all(dir);
}

// A persistence command for a pattern goes to every service it matches, and each answer is
// printed with the name of its service; a name or pattern that no service has is told at once
// with the names of those there are.
TEST(HostCommandLine, TheAdministrationToolNamesThePersistenceServicesThatAnswer) {
    char pattern[] = "/tmp/hostadmin_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string domain = std::to_string(qel::testing::reserveDomainId());
    std::vector<std::unique_ptr<Process>> services;
    for (const char *name : {"alpha", "beta"}) {
        std::filesystem::create_directory(dir + "/" + name);
        services.push_back(std::make_unique<Process>(
            PERSISTENCE,
            std::vector<std::string>{
                "-cfgFile", SOURCE + "/resource/xml/QEL_PERSISTENCE_SERVICE.xml", "-cfgName",
                "defaultInMemory", "-appName", name, "-domainId", domain,
                "-remoteAdministrationDomainId", domain, "-infoDir", dir + "/" + name},
            dir + "/" + name));
    }
    for (const auto &service : services) {
        ASSERT_TRUE(service->waitForOutput("running")) << service->output();
    }
    const auto admin = [&](const std::string &command, const std::string &service) {
        return std::vector<std::string>{command, "-service", service, "-domainId",
                                        domain,  "-timeout", "600"};
    };
    run({
        {ADMIN, admin("status", "*"), 0, "^alpha: OK: STARTED\nbeta: OK: STARTED\n$"},
        {ADMIN, admin("stop", "b*"), 0, "^beta: OK: OK\n$"},
        {ADMIN, admin("status", "beta"), 0, "^OK: STOPPED\n$"},
        {ADMIN, admin("status", "gamma"), 1,
         "no service \"gamma\" on domain " + domain +
             ": the services there are \"alpha\" and \"beta\""},
        {ADMIN, admin("start", "g*"), 1, "no service \"g\\*\" on domain"},
    });
    for (const auto &service : services) {
        service->signal(SIGINT);
        EXPECT_EQ(service->waitForExit(), 0) << service->output();
    }
    std::filesystem::remove_all(dir);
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
