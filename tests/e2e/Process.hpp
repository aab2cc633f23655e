// A program the end-to-end tests run as a separate process, its output read as it comes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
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
    // `environment`, when given, is added to the test's own ("NAME=value" each; a name given
    // here wins).
    Process(const std::string &program, const std::vector<std::string> &args,
            const std::string &directory = "", const std::vector<std::string> &environment = {}) {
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
        std::vector<char *> envp;
        for (const std::string &entry : environment) {
            envp.push_back(const_cast<char *>(entry.c_str()));
        }
        for (char **entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('=') + 1);
            bool replaced = false;
            for (const std::string &given : environment) {
                replaced = replaced || given.compare(0, name.size(), name) == 0;
            }
            if (!replaced) {
                envp.push_back(*entry);
            }
        }
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        fd_ = fds[0];
        reader_ = std::thread([this] { read(); });
    }
    ~Process() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        stopReading_ = true;
        if (reader_.joinable()) {
            reader_.join();
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    // Waits until the output contains `text` or the deadline passes.
    bool waitForOutput(const std::string &text, std::chrono::seconds deadline = 60s) {
        return waitUntil(
            [&](const std::string &output) { return output.find(text) != std::string::npos; },
            deadline);
    }

    // Waits until `done` holds for all output so far or the deadline passes. `done` is called
    // with the output locked, so it reads the output it is given, never output().
    bool waitUntil(const std::function<bool(const std::string &)> &done,
                   std::chrono::seconds deadline = 60s) {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait_for(lock, deadline, [&] { return done(output_) || ended_; });
        return done(output_);
    }

    // Waits for the exit and returns its status code (-1 when killed or still running). The
    // output is complete once the child and whatever inherited its output have closed it, or
    // after a short while when something the child started keeps it open.
    int waitForExit(std::chrono::seconds deadline = 60s) {
        if (pid_ <= 0) {
            return -1;
        }
        const auto end = std::chrono::steady_clock::now() + deadline;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exited_ = true;
                std::unique_lock<std::mutex> lock(mutex_);
                arrived_.wait_for(lock, 5s, [&] { return ended_; });
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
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
    // Stops reading and closes the pipe, as a reader of the output that ended would: the child's
    // next writes find no reader. What it wrote before stays in output().
    void closeOutput() {
        stopReading_ = true;
        if (reader_.joinable()) {
            reader_.join();
        }
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    pid_t pid() const { return pid_; }
    // All output so far.
    std::string output() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return output_;
    }

private:
    // Drains the pipe as the child writes, so a verbose child never blocks on a full pipe while
    // the test waits for something else. Polls so that it stops at destruction even when a
    // process the child started still holds the pipe open.
    void read() {
        while (!stopReading_) {
            pollfd pfd{fd_, POLLIN, 0};
            const int ready = poll(&pfd, 1, 100);
            if (ready == 0 || (ready < 0 && errno == EINTR)) {
                continue;
            }
            if (ready < 0) {
                break;
            }
            char buffer[65536];
            const ssize_t n = ::read(fd_, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            output_.append(buffer, static_cast<size_t>(n));
            arrived_.notify_all();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        arrived_.notify_all();
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    bool exited_ = false;
    std::atomic<bool> stopReading_{false};
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::string output_; // guarded by mutex_
    bool ended_ = false; // guarded by mutex_: the pipe is closed or no longer read
    std::thread reader_;
};

} // namespace qel::testing
