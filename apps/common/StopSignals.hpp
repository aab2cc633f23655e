// How a host ends on SIGINT or SIGTERM, whatever it is doing. The signals are blocked in every
// thread (so that no thread of a library receives them) and one thread of ours waits for them.
// While the service runs, a signal wakes the host's main thread, which stops the service. Before
// that (loading a configuration, indexing a recording) there is nothing to stop cleanly: the
// signal ends the process at once, with status 128 + the signal's number, as an interrupted
// program does; so does a second signal while the stop is under way. A signal the process sends
// itself (a remote shutdown, the end of a replay) always asks for the stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace qel::host {

class StopSignals {
public:
    // Blocks the signals before any other thread starts, so that all threads inherit the mask.
    explicit StopSignals(const char *program) : shared_(std::make_shared<Shared>()) {
        shared_->program = program;
        sigemptyset(&shared_->signals);
        sigaddset(&shared_->signals, SIGINT);
        sigaddset(&shared_->signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &shared_->signals, nullptr);
        // Never joined: it waits for signals until the process ends, and keeps what it shares.
        std::thread([shared = shared_] { shared->waitForSignals(); }).detach();
    }
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // The service runs: from now on a signal asks the main thread to stop it.
    void running() {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->state == State::Loading) {
            shared_->state = State::Running;
        }
    }

    // Waits until a signal asks for the stop (true) or `timeout` passes (false).
    bool waitFor(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        return shared_->arrived.wait_for(lock, timeout,
                                         [this] { return shared_->state == State::Stopping; });
    }
    void wait() {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->arrived.wait(lock, [this] { return shared_->state == State::Stopping; });
    }

private:
    enum class State { Loading, Running, Stopping };

    struct Shared {
        const char *program = "";
        sigset_t signals;
        std::mutex mutex;
        std::condition_variable arrived;
        State state = State::Loading;
        bool userAskedStop = false; // a second signal from outside ends the process

        void waitForSignals() {
            for (;;) {
                siginfo_t info{};
                const int received = sigwaitinfo(&signals, &info);
                if (received < 0) {
                    continue;
                }
                std::lock_guard<std::mutex> lock(mutex);
                const bool fromUser = info.si_pid != getpid();
                if (fromUser && (state == State::Loading || userAskedStop)) {
                    endNow(received);
                }
                userAskedStop = userAskedStop || fromUser;
                state = State::Stopping;
                arrived.notify_all();
            }
        }

        [[noreturn]] void endNow(int received) const {
            const std::string line = std::string(program) + ": interrupted by " +
                                     (received == SIGINT ? "SIGINT" : "SIGTERM") + "\n";
            (void)!::write(STDERR_FILENO, line.data(), line.size());
            _exit(128 + received);
        }
    };

    std::shared_ptr<Shared> shared_;
};

} // namespace qel::host
