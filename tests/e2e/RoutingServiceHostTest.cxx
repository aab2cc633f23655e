// Runs the engine's host program as users do: options, a configuration file, a signal.
#include "router/remoteConfig/AdminSupport.h"

#include "TestDomain.hpp"
#include "qel/routing/RemoteConfigClient.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

// One run of the host with its standard output and error merged into one pipe.
class Host {
public:
    explicit Host(const std::vector<std::string> &args) {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char *> argv;
            static std::string program = QEL_ROUTING_SERVICE_HOST;
            argv.push_back(program.data());
            for (const std::string &arg : args) {
                argv.push_back(const_cast<char *>(arg.c_str()));
            }
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        fd_ = fds[0];
    }
    ~Host() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    // Reads output until it contains `text` or the deadline passes.
    bool waitForOutput(const std::string &text, std::chrono::seconds deadline = 60s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (output_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) {
                return output_.find(text) != std::string::npos;
            }
        }
        return true;
    }

    // Waits for the exit and returns its status code (-1 when killed or still running).
    int waitForExit(std::chrono::seconds deadline = 60s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            readSome(100);
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exited_ = true;
                while (readSome(100)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return -1;
    }

    void signal(int number) { kill(pid_, number); }
    const std::string &output() const { return output_; }

private:
    bool readSome(int timeoutMs) {
        pollfd pfd{fd_, POLLIN, 0};
        if (poll(&pfd, 1, timeoutMs) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = read(fd_, buffer, sizeof(buffer));
        if (n <= 0) {
            return false;
        }
        output_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    bool exited_ = false;
    std::string output_;
};

class RoutingServiceHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qel_e2e_host_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        cfg_ = (dir_ / "f.xml").string();
        std::ofstream(cfg_) << "<dds>\n"
                               "  <routing_service name=\"s\">\n"
                               "    <domain_route name=\"D\"/>\n"
                               "  </routing_service>\n"
                               "</dds>\n";
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string cfg_;
};

TEST_F(RoutingServiceHostTest, StartsAndStopsCleanlyOnSigint) {
    for (int signalNumber : {SIGINT, SIGTERM}) {
        Host host({"-cfgFile", cfg_, "-cfgName", "s", "-skipDefaultFiles", "-DUNUSED=1", "-appName",
                   "e2e", "-verbosity", "WARN:ERROR"});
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
    for (const Case &c : cases) {
        Host host(c.args);
        EXPECT_NE(host.waitForExit(), 0) << c.message;
        EXPECT_NE(host.output().find(c.message), std::string::npos) << host.output();
    }
}

TEST_F(RoutingServiceHostTest, HelpAndVersionPrintAndExit) {
    Host help({"-help"});
    EXPECT_EQ(help.waitForExit(), 0);
    EXPECT_NE(help.output().find("-cfgFile <file(s)>"), std::string::npos) << help.output();
    Host version({"-ver"});
    EXPECT_EQ(version.waitForExit(), 0);
    EXPECT_NE(version.output().find("7.7.0"), std::string::npos) << version.output();
}

TEST_F(RoutingServiceHostTest, RemoteAdministrationReadsTheConfigurationAndShutsTheHostDown) {
    const int domain = qel::testing::reserveDomainId();
    Host host({"-cfgFile", cfg_, "-cfgName", "s", "-skipDefaultFiles",
               "-remoteAdministrationDomainId", std::to_string(domain)});
    ASSERT_TRUE(host.waitForOutput("running")) << host.output();
    ROUTERRemoteConfigClient *client = ROUTERRemoteConfigClient_new(domain, 30);
    ASSERT_NE(client, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!ROUTERRemoteConfigClient_hasMatchingServer(client) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    QEL_Service_Admin_CommandReply reply;
    QEL_Service_Admin_CommandReply_initialize(&reply);
    ASSERT_TRUE(ROUTERRemoteConfigClient_sendCommandWithUriOrAssignment(
        client, &reply, "s", QEL_Service_Admin_GET_ACTION, "", "", 0))
        << host.output();
    EXPECT_EQ(reply.retcode, QEL_Service_Admin_OK_RETCODE);
    EXPECT_NE(std::string(reply.string_body).find("<routing_service name=\"s\">"),
              std::string::npos)
        << reply.string_body;
    // Deleting the service asks the host to end, as a signal does.
    ASSERT_TRUE(ROUTERRemoteConfigClient_sendCommandWithUriOrAssignment(
        client, &reply, "s", QEL_Service_Admin_DELETE_ACTION, "/routing_services/s", "", 0));
    EXPECT_EQ(reply.retcode, QEL_Service_Admin_OK_RETCODE) << reply.string_body;
    EXPECT_EQ(host.waitForExit(), 0) << host.output();
    EXPECT_NE(host.output().find("stopped"), std::string::npos) << host.output();
    QEL_Service_Admin_CommandReply_finalize(&reply);
    ROUTERRemoteConfigClient_delete(client);
}

} // namespace
