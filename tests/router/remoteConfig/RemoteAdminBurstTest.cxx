// Administration under a burst of requests from a requester that never takes its replies: the
// others are still answered, and the service stops at once. The requester runs in a process of
// its own, as a foreign program would.
#include "RemoteAdminFixture.hpp"

#include "router/remoteConfig/AdminRequestQueue.h"

#include <condition_variable>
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
    // The child's exit status once the service acknowledged all it sent, -1 when it did not end
    // in time (a loaded service takes a burst slowly).
    int wait() {
        int status = -1;
        const bool ended = waitFor(
            [&] {
                int st = 0;
                if (waitpid(pid_, &st, WNOHANG) != pid_) {
                    return false;
                }
                status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
                return true;
            },
            90s);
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

// A host interceptor that holds the administration thread on every request until released.
// It outlives the service, whose deletion waits for that thread.
class HoldingInterceptor {
public:
    void hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = false;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    static void onRequest(void *data, const QEL_Service_Admin_CommandRequest *,
                          const DDS_SampleInfo *, QEL_RoutingServiceAdminReplier *) {
        auto *self = static_cast<HoldingInterceptor *>(data);
        std::unique_lock<std::mutex> lock(self->mutex_);
        self->changed_.wait(lock, [self] { return self->released_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = true;
};

// While the administration thread is busy, requests wait in the queue up to its bound; one
// beyond it is answered at once rather than left to time out.
TEST_F(RemoteAdminTest, ARequestBeyondTheQueueIsAnsweredAtOnce) {
    static HoldingInterceptor holder;
    holder.hold();
    struct Release {
        ~Release() { holder.release(); }
    } release;
    const QEL_RoutingServiceConfigInterceptor interceptor = {&holder,
                                                             HoldingInterceptor::onRequest};
    create(config("RS"), "RS", true, &interceptor);
    Flooder flooder(domain_, ROUTER_ADMIN_REQUEST_QUEUE_LENGTH_MAX + 100, dir_);
    ASSERT_TRUE(flooder.started());
    // Every request of the burst is in the service's reader, ahead of the next one.
    ASSERT_EQ(flooder.wait(), 0) << "every request of the burst was acknowledged";
    Reply reply;
    ASSERT_TRUE(send(reply, {QEL_Service_Admin_GET_ACTION, "", "", ""}));
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(reply.text(),
              "too many administration requests are waiting: send the request again later");
}

} // namespace
} // namespace qel::router::testing
