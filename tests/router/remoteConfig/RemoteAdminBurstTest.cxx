// Administration under a burst of requests from a requester that never takes its replies: the
// others are still answered. The requester runs in a process of its own, as a foreign program
// would.
#include "RemoteAdminFixture.hpp"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace qel::router::testing {
namespace {

constexpr int kBurst = 500;
// Set in the child: "<domain> <count> <file>", the domain to flood, how many requests and the
// file it creates once 100 requests are out.
constexpr const char *kFloodVariable = "QEL_TEST_ADMIN_FLOOD";

// The child's part: GET requests to "RS" as fast as the service takes them, no reply read.
TEST(RemoteAdminFlooder, SendsRequestsAndReadsNoReply) {
    const char *setting = std::getenv(kFloodVariable);
    if (setting == nullptr) {
        GTEST_SKIP() << "runs only as the flooding process of the burst tests";
    }
    int domain = 0;
    int count = 0;
    char file[512] = "";
    ASSERT_EQ(std::sscanf(setting, "%d %d %511s", &domain, &count, file), 3);
    ROUTERRemoteConfigClient *client = ROUTERRemoteConfigClient_new(domain, kReplyTimeoutSec);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(waitFor([&] { return ROUTERRemoteConfigClient_hasMatchingServer(client); }));
    ROUTERRemoteConfigClient_setIgnoreReply(client, 1);
    QEL_Service_Admin_CommandRequest request;
    QEL_Service_Admin_CommandRequest_initialize(&request);
    QEL_RoutingServiceAdminSupport_setAction(&request, QEL_Service_Admin_GET_ACTION);
    DDS_String_replace(&request.resource_identifier, "");
    Reply ignored;
    for (int sent = 0; sent < count; ++sent) {
        ASSERT_TRUE(
            ROUTERRemoteConfigClient_sendCommandRequest(client, &ignored.value, "RS", &request, 0))
            << sent;
        if (sent == 100) {
            std::ofstream(file) << sent;
        }
    }
    QEL_Service_Admin_CommandRequest_finalize(&request);
    ROUTERRemoteConfigClient_delete(client);
}

class Flooder {
public:
    Flooder(int domain, int count, const std::string &dir) : started_(dir + "/flooding") {
        const std::string setting = std::string(kFloodVariable) + "=" + std::to_string(domain) +
                                    " " + std::to_string(count) + " " + started_;
        std::vector<char *> env;
        for (char **e = environ; *e != nullptr; ++e) {
            env.push_back(*e);
        }
        env.push_back(const_cast<char *>(setting.c_str()));
        env.push_back(nullptr);
        const char *argv[] = {"/proc/self/exe",
                              "--gtest_filter=RemoteAdminFlooder.SendsRequestsAndReadsNoReply",
                              nullptr};
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char **>(argv), env.data()) !=
            0) {
            pid_ = -1;
        }
    }
    ~Flooder() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Flooder(const Flooder &) = delete;
    Flooder &operator=(const Flooder &) = delete;

    bool started() const { return pid_ > 0; }
    // 100 requests are out.
    bool flooding() const { return access(started_.c_str(), F_OK) == 0; }
    // The child's exit status once it sent all it had to, -1 when it did not end in time.
    int wait() {
        int status = -1;
        const bool ended = waitFor([&] {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) != pid_) {
                return false;
            }
            status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
            return true;
        });
        if (ended) {
            pid_ = -1;
        }
        return status;
    }

private:
    pid_t pid_ = -1;
    std::string started_;
};

TEST_F(RemoteAdminTest, ARequesterThatTakesNoRepliesHoldsNoOtherBack) {
    create(config("RS"), "RS");
    Flooder flooder(domain_, kBurst, dir_);
    ASSERT_TRUE(flooder.started());
    ASSERT_TRUE(waitFor([&] { return flooder.flooding(); }));
    // Another requester is answered within its reply timeout while the burst goes on, and again
    // after it.
    for (int i = 0; i < 3; ++i) {
        Reply reply;
        ASSERT_TRUE(send(reply, {QEL_Service_Admin_GET_ACTION, "", "", ""})) << log_.text();
        EXPECT_TRUE(reply.ok()) << reply.text();
        EXPECT_NE(reply.text().find("routing_service name=\"RS\""), std::string::npos);
        if (i == 1) {
            EXPECT_EQ(flooder.wait(), 0) << "every request of the burst was taken";
        }
    }
}

} // namespace
} // namespace qel::router::testing
