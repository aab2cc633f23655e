// A program the end-to-end tests run as a separate process, its output read as it comes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

extern char **environ;

namespace qel::testing {

using namespace std::chrono_literals;

// One run of a program with its standard output and error merged into one pipe; killed when
// still running at destruction.
class Process {
public:
    // Spawned, never forked: the test process runs DDS and sanitizer threads, and a forked
    // copy of it may find a lock (the allocator's, say) held by a thread it does not have and
    // wait on it forever before it comes to exec. Both ends of the pipe close on exec, so the
    // child keeps only its output and later children hold no end of it.
    // `directory`, when given, is the child's working directory.
    Process(const std::string &program, const std::vector<std::string> &args,
            const std::string &directory = "") {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &arg : args) {
            argv.push_back(const_cast<char *>(arg.c_str()));
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        if (!directory.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
        }
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        fd_ = fds[0];
    }
    ~Process() {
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
        return waitUntil(
            [&](const std::string &output) { return output.find(text) != std::string::npos; },
            deadline);
    }

    // Reads output until `done` holds for all output so far or the deadline passes.
    bool waitUntil(const std::function<bool(const std::string &)> &done,
                   std::chrono::seconds deadline = 60s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!done(output_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) {
                return done(output_);
            }
        }
        return true;
    }

    // Waits for the exit and returns its status code (-1 when killed or still running).
    int waitForExit(std::chrono::seconds deadline = 60s) {
        if (pid_ <= 0) {
            return -1;
        }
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

    // A process that never started is not signalled: kill(-1) would reach every process of
    // the user.
    void signal(int number) {
        if (pid_ > 0) {
            kill(pid_, number);
        }
    }
    pid_t pid() const { return pid_; }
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

} // namespace qel::testing
