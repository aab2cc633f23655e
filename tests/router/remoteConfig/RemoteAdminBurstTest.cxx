// Administration under a burst of requests from a requester that never takes its replies: the
// others are still answered, and the service stops at once. The requester runs in a process of
// its own, as a foreign program would.
#include "RemoteAdminFixture.hpp"

#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace qel::router::testing {
namespace {

constexpr int kBurst = 500;

class Flooder {
public:
    Flooder(int domain, int count, const std::string &dir) : started_(dir + "/flooding") {
        const std::string domainText = std::to_string(domain);
        const std::string countText = std::to_string(count);
        const char *argv[] = {QEL_ADMIN_FLOODER, domainText.c_str(), countText.c_str(),
                              started_.c_str(), nullptr};
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ) !=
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

// A stop while the burst fills the request reader: the administration takes the requests aside
// as they come, so the middleware never waits to deliver them and the stop waits for nothing.
TEST_F(RemoteAdminTest, StopsAtOnceUnderABurst) {
    create(config("RS"), "RS");
    Flooder flooder(domain_, kBurst, dir_);
    ASSERT_TRUE(flooder.started());
    ASSERT_TRUE(waitFor([&] { return flooder.flooding(); }));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(QEL_RoutingService_stop(service_));
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, 1s) << std::chrono::duration<double>(took).count() << " s";
}

} // namespace
} // namespace qel::router::testing
