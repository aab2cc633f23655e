// Runs the engine's host program as users do: options, a configuration file, a signal.
#include "AdminClient.hpp"
#include "Process.hpp"
#include "TestDomain.hpp"
#include "qel/Version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One run of the host.
class Host : public qel::testing::Process {
public:
    explicit Host(const std::vector<std::string> &args) : Process(QEL_ROUTING_SERVICE_HOST, args) {}
};

// Each test launches its own hosts, since the options differ; the fixture supplies only a scratch
// directory and a minimal configuration file. The process id in the directory name keeps test
// processes running at the same time apart, while tests within one process use the same path in
// turn.
class RoutingServiceHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qel_e2e_host_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        cfg_ = (dir_ / "f.xml").string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a host opens it. The tests select the service by its name "s", and the "nope" case
        // relies on no other service being defined here.
        std::ofstream(cfg_) << "<dds>\n"
                               "  <routing_service name=\"s\">\n"
                               "    <domain_route name=\"D\"/>\n"
                               "  </routing_service>\n"
                               "</dds>\n";
    }
    // Hosts are locals of the test bodies, so they are destroyed before the directory is removed.
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string cfg_;
};

TEST_F(RoutingServiceHostTest, StartsAndStopsCleanlyOnSigint) {
    // A signal ends the process, so each one gets a new host.
    for (int signalNumber : {SIGINT, SIGTERM}) {
        Host host({"-cfgFile", cfg_, "-cfgName", "s", "-skipDefaultFiles", "-DUNUSED=1", "-appName",
                   "e2e", "-verbosity", "WARN:ERROR"});
        // The signal must wait for this output: a host interrupted while still loading exits with
        // 128 plus the signal number, for example 130 for SIGINT, instead of 0.
        ASSERT_TRUE(host.waitForOutput("running")) << host.output();
        host.signal(signalNumber);
        EXPECT_EQ(host.waitForExit(), 0) << host.output();
        EXPECT_NE(host.output().find("stopped"), std::string::npos) << host.output();
    }
}

TEST_F(RoutingServiceHostTest, BadInvocationsEndWithAClearMessage) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Order matters here, because the expected exit status depends on a row's position. A new
    // command-line error belongs before the missing.xml row, and the limit of 6 in the loop must
    // grow with it.
    const std::vector<Case> cases = {
        {{"-bogus"}, "unrecognized argument: -bogus"},
        {{"-cfgFile"}, "missing argument for -cfgFile"},
        {{"-domainIdBase", "x"}, "numeric conversion failure"},
        {{"-verbosity", "LOUD"}, "Unrecognized service verbosity value"},
        {{"-Dnovalue"}, "expected '='"},
        {{"-cfgFile", cfg_}, "no service to run"},
        {{"-cfgFile", (dir_ / "missing.xml").string(), "-cfgName", "s", "-skipDefaultFiles"},
         "cannot create the routing service"},
        {{"-cfgFile", cfg_, "-cfgName", "nope", "-skipDefaultFiles"},
         "cannot create the routing service"},
    };
    // Iterating by reference lets the address of c give its index; a copy would break that. The
    // lone -cfgFile row with no service name is index 5 and expects 2, while missing.xml is index
    // 6 and expects 1.
    for (const Case &c : cases) {
        Host host(c.args);
        // The first six are command lines the host cannot run, the rest failed runs.
        EXPECT_EQ(host.waitForExit(), &c - cases.data() < 6 ? 2 : 1) << c.message;
        EXPECT_NE(host.output().find(c.message), std::string::npos) << host.output();
    }
}

// The host takes heap snapshots as it says it does, named after it.
TEST_F(RoutingServiceHostTest, HeapSnapshotsAreTakenEveryPeriod) {
    // Snapshots go to the scratch directory, so they start from a count of zero and are removed
    // with it.
    Host host({"-cfgFile", cfg_, "-cfgName", "s", "-skipDefaultFiles", "-heapSnapshotPeriod", "1",
               "-heapSnapshotDir", dir_.string()});
    ASSERT_TRUE(host.waitForOutput("running")) << host.output();
    const auto snapshots = [&] {
        int count = 0;
        for (const auto &entry : fs::directory_iterator(dir_)) {
            // Searching backwards from position 0 can match only at the start of the name, so
            // f.xml in the same directory adds 0 and a snapshot adds 1.
            count += entry.path().filename().string().rfind("QEL_heap_qelroutingservice_", 0) == 0;
        }
        return count;
    };
    // Two files are awaited because a single one would not show that snapshots repeat. The loop
    // ends early once they exist; on a timeout the expectation after it fails with the host's
    // output.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (snapshots() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GE(snapshots(), 2) << host.output();
    host.signal(SIGINT);
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
    EXPECT_EQ(host.output().find("heap snapshots are not available"), std::string::npos)
        << host.output();
}

TEST_F(RoutingServiceHostTest, HelpAndVersionPrintAndExit) {
    // Neither option needs a configuration or a signal: the host must print and end by itself.
    Host help({"-help"});
    EXPECT_EQ(help.waitForExit(), 0);
    EXPECT_NE(help.output().find("-cfgFile <file(s)>"), std::string::npos) << help.output();
    Host version({"-ver"});
    EXPECT_EQ(version.waitForExit(), 0);
    EXPECT_NE(version.output().find(QEL_VERSION_TEXT), std::string::npos) << version.output();
}

TEST_F(RoutingServiceHostTest, RemoteAdministrationReadsTheConfigurationAndShutsTheHostDown) {
    // A reserved domain keeps these requests away from hosts of other tests.
    const int domain = qel::testing::reserveDomainId();
    Host host({"-cfgFile", cfg_, "-cfgName", "s", "-skipDefaultFiles",
               "-remoteAdministrationDomainId", std::to_string(domain)});
    ASSERT_TRUE(host.waitForOutput("running")) << host.output();
    qel::testing::AdminClient admin(domain);
    ASSERT_TRUE(admin.made());
    ASSERT_TRUE(admin.send("s", QEL_Service_Admin_GET_ACTION, "", "")) << host.output();
    EXPECT_EQ(admin.reply().retcode, QEL_Service_Admin_OK_RETCODE);
    EXPECT_NE(std::string(admin.reply().string_body).find("<routing_service name=\"s\">"),
              std::string::npos)
        << admin.reply().string_body;
    // Deleting the service asks the host to end, as a signal does.
    ASSERT_TRUE(admin.send("s", QEL_Service_Admin_DELETE_ACTION, "/routing_services/s", ""));
    // The host has to answer the deletion before it goes, and as no signal is sent, the exit below
    // can come only from the request.
    EXPECT_EQ(admin.reply().retcode, QEL_Service_Admin_OK_RETCODE) << admin.reply().string_body;
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
    EXPECT_NE(host.output().find("stopped"), std::string::npos) << host.output();
}

} // namespace
