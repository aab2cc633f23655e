// Runs the distributed-log publisher as a child process for as long as the object lives.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char **environ;

namespace qel::testing {

class DistLogPeer {
public:
    explicit DistLogPeer(int domain) {
        const std::string domainText = std::to_string(domain);
        const char *argv[] = {QEL_DISTLOG_PUBLISHER, domainText.c_str(), nullptr};
        // The child inherits CYCLONEDDS_URI (the loopback configuration) from this process.
        if (posix_spawn(&pid_, QEL_DISTLOG_PUBLISHER, nullptr, nullptr, const_cast<char **>(argv),
                        environ) != 0) {
            pid_ = -1;
        }
    }
    ~DistLogPeer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    DistLogPeer(const DistLogPeer &) = delete;
    DistLogPeer &operator=(const DistLogPeer &) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

} // namespace qel::testing
