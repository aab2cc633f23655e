// How every host ends on the stop signals, however they come: two at once (as GNU timeout sends
// them, to the program and then to its process group) are one request for a clean stop, and a
// signal that reaches a thread a preloaded library started before main (which blocks none) stops
// the host too, also with SIGINT ignored as a script's `&` job inherits it. A hangup (the terminal
// closed) stops it as Ctrl-C does, unless it was started to ignore hangups. A host whose output
// went away finishes its stop and ends with its own status.
#include "Process.hpp"
#include "ScratchDirectory.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <sys/syscall.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qel::testing::Process;
namespace fs = std::filesystem;

// A host and a command line that runs a service of it on the test's domain.
struct Host {
    const char *name;
    std::string program;
    std::vector<std::string> args;
};

class HostStopTest : public qel::testing::ScratchDirectoryTest {
protected:
    void SetUp() override {
        ScratchDirectoryTest::SetUp();
        domain_ = std::to_string(qel::testing::reserveDomainId());
    }

    std::vector<Host> hosts() const {
        const std::string routing =
            write("routing.xml", "<dds><routing_service name=\"s\"><domain_route name=\"D\"/>"
                                 "</routing_service></dds>");
        const std::string recording = write(
            "record.xml", "<dds><recording_service name=\"r\"><storage><sqlite><file>" +
                              (dir_ / "r.db").string() +
                              "</file></sqlite></storage><domain_participant name=\"P\">"
                              "<domain_id>0</domain_id></domain_participant><session name=\"S\" "
                              "default_participant_ref=\"P\"><topic_group name=\"G\">"
                              "<allow_topic_name_filter>*</allow_topic_name_filter></topic_group>"
                              "</session></recording_service></dds>");
        const std::string persistence = write(
            "persistence.xml", "<dds><persistence_service name=\"s\"><participant "
                               "name=\"p\"><domain_id>" +
                                   domain_ +
                                   "</domain_id><persistence_group name=\"all\" "
                                   "filter=\"*\"/></participant></persistence_service></dds>");
        return {
            {"routing",
             QEL_ROUTING_SERVICE_HOST,
             {"-cfgFile", routing, "-cfgName", "s", "-skipDefaultFiles"}},
            {"recording",
             QEL_RECORDING_SERVICE_HOST,
             {"record", "-cfgFile", recording, "-cfgName", "r", "-domainIdBase", domain_}},
            {"persistence",
             QEL_PERSISTENCE_SERVICE_HOST,
             {"-cfgFile", persistence, "-cfgName", "s"}},
        };
    }

    std::string domain_;
};

// The signals the process `pid` ignores, as a mask (bit n - 1 for signal n).
unsigned long long ignoredBy(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigIgn:", 0) == 0) {
            return std::stoull(line.substr(7), nullptr, 16);
        }
    }
    return 0;
}

// Whether `signal` is pending for the whole process `pid` (not yet handed to a thread).
bool pendingFor(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("ShdPnd:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (signal - 1) & 1) != 0;
        }
    }
    return false;
}

void expectCleanStop(Process &host) {
    EXPECT_EQ(host.waitForExit(120s), 0) << host.output();
    EXPECT_NE(host.output().find("stopped"), std::string::npos) << host.output();
    EXPECT_EQ(host.output().find("interrupted by"), std::string::npos) << host.output();
}

// The second SIGINT is sent as soon as the host took the first, as GNU timeout's follows it:
// two signals that come one after the other, not one that the kernel merged.
TEST_F(HostStopTest, TwoSignalsAtOnceAreOneCleanStop) {
    for (const Host &h : hosts()) {
        SCOPED_TRACE(h.name);
        Process host(h.program, h.args);
        ASSERT_TRUE(host.waitForOutput("running", 120s)) << host.output();
        host.signal(SIGINT);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (pendingFor(host.pid(), SIGINT) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        host.signal(SIGINT);
        expectCleanStop(host);
    }
}

// The thread the library starts prints its id; the signal is sent to that thread alone.
TEST_F(HostStopTest, ASignalThatReachesAThreadStartedBeforeMainStopsTheHost) {
    const char *asan = std::getenv("ASAN_OPTIONS");
    for (const bool ignored : {false, true}) {
        for (const Host &h : hosts()) {
            SCOPED_TRACE(std::string(h.name) + (ignored ? ", SIGINT ignored" : ""));
            std::vector<std::string> environment{
                std::string("LD_PRELOAD=") + QEL_SIGNAL_THREAD_LIBRARY,
                // The sanitizers' runtime is not the first library loaded then.
                std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                    ":verify_asan_link_order=0"};
            if (ignored) {
                environment.push_back("QEL_SIGNAL_THREAD_IGNORE_SIGINT=1");
            }
            Process host(h.program, h.args, "", environment);
            ASSERT_TRUE(host.waitForOutput("running", 120s)) << host.output();
            std::smatch thread;
            const std::string output = host.output();
            ASSERT_TRUE(std::regex_search(output, thread, std::regex("preloaded thread ([0-9]+)")))
                << output;
            ASSERT_EQ(syscall(SYS_tgkill, host.pid(), std::stoi(thread[1]), SIGINT), 0);
            expectCleanStop(host);
        }
    }
}

// A host started under nohup still ignores SIGHUP once it runs: the kernel drops the hangup, and
// a later SIGINT stops the host cleanly.
TEST_F(HostStopTest, AHangupStopsTheHostUnlessItWasStartedToIgnoreIt) {
    for (const Host &h : hosts()) {
        SCOPED_TRACE(h.name);
        Process host(h.program, h.args);
        ASSERT_TRUE(host.waitForOutput("running", 120s)) << host.output();
        EXPECT_EQ(ignoredBy(host.pid()) >> (SIGHUP - 1) & 1, 0u);
        host.signal(SIGHUP);
        expectCleanStop(host);

        std::vector<std::string> args{h.program};
        args.insert(args.end(), h.args.begin(), h.args.end());
        Process ignoring("/usr/bin/nohup", args);
        ASSERT_TRUE(ignoring.waitForOutput("running", 120s)) << ignoring.output();
        EXPECT_EQ(ignoredBy(ignoring.pid()) >> (SIGHUP - 1) & 1, 1u);
        ignoring.signal(SIGHUP);
        ignoring.signal(SIGINT);
        expectCleanStop(ignoring);
    }
}

// Its output is a pipe whose reader ended before the stop, as a `| tee log` killed with the job:
// the host still stops cleanly and says so by its status.
TEST_F(HostStopTest, AHostWhoseOutputWentAwayStopsWithItsOwnStatus) {
    for (const Host &h : hosts()) {
        SCOPED_TRACE(h.name);
        Process host(h.program, h.args);
        ASSERT_TRUE(host.waitForOutput("running", 120s)) << host.output();
        host.closeOutput();
        host.signal(SIGINT);
        EXPECT_EQ(host.waitForExit(120s), 0) << host.output();
    }
}

} // namespace
