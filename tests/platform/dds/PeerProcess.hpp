// Runs the typed interop peer as a child process.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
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
    // Runs `program` with `args`, and with `environment` ("NAME=value" each) in place of the
    // test's own entries of those names; its standard output is kept for output().
    PeerProcess(const std::string &program, const std::vector<std::string> &args,
                const std::vector<std::string> &environment = {}) {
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
        // The child inherits this process's environment, CYCLONEDDS_URI (the loopback
        // configuration) with it, but for what `environment` replaces.
        std::vector<const char *> envp;
        for (const std::string &entry : environment)
            envp.push_back(entry.c_str());
        for (char **entry = environ; *entry != nullptr; ++entry) {
            const std::string name(*entry, std::strcspn(*entry, "=") + 1);
            bool replaced = false;
            for (const std::string &given : environment)
                replaced = replaced || given.compare(0, name.size(), name) == 0;
            if (!replaced)
                envp.push_back(*entry);
        }
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, const_cast<char **>(argv.data()),
                        const_cast<char **>(envp.data())) != 0)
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
