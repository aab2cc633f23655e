// Runs the typed interop peer as a child process.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace qel::dds::testing {

class PeerProcess {
public:
#ifdef QEL_SHAPE_PEER
    PeerProcess(const std::string &mode, int domain, const std::string &topic)
        : PeerProcess(QEL_SHAPE_PEER, {mode, std::to_string(domain), topic}) {}
#endif
    // Runs `program` with `args`; its standard output is kept for output().
    PeerProcess(const std::string &program, const std::vector<std::string> &args) {
        output_ = "/tmp/qel_dds_peer_" + std::to_string(getpid()) + "_" + args.front() + "_" +
                  std::to_string(counter()++) + ".out";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<const char *> argv{program.c_str()};
        for (const std::string &a : args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        // The child inherits CYCLONEDDS_URI (the loopback configuration) from this process.
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, const_cast<char **>(argv.data()),
                        environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~PeerProcess() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::remove(output_.c_str());
    }
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    bool started() const {
        return pid_ > 0;
    }
    pid_t pid() const {
        return pid_;
    }
    // The exit status, or -1 when the peer did not end in time.
    int wait(std::chrono::seconds limit = std::chrono::seconds(90)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (status_ < 0 && pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_)
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status_;
    }
    std::string output() const {
        std::ifstream in(output_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    static int &counter() {
        static int n = 0;
        return n;
    }

    pid_t pid_ = -1;
    int status_ = -1;
    std::string output_;
};

} // namespace qel::dds::testing
