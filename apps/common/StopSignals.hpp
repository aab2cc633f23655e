// How a host ends on SIGINT, SIGTERM or SIGHUP, whatever it is doing and whichever thread the
// signal reaches. A handler hands each signal to one thread of ours through a pipe: a thread that
// started before main (a preloaded library's) does not block the signals, and without a handler it
// would drop them (SIG_IGN) or end the process (SIG_DFL). The handler is installed even where
// SIGINT was ignored, as a job started with `&` by a script inherits it: a service stops on SIGINT
// and SIGTERM however it was started. Our own threads keep the signals blocked, all but the one
// that waits for them.
//
// While the service runs, a signal wakes the host's main thread, which stops the service. Before
// that (loading a configuration, indexing a recording) there is nothing to stop cleanly: the
// signal ends the process at once, with status 128 + the signal's number, as an interrupted
// program does. A signal from outside that comes a second or more after the first one also ends
// it at once: a person asked again. One that comes sooner is the same request (GNU timeout
// signals the program and then its process group). A signal the process sends itself (a remote
// shutdown, the end of a replay) always asks for the stop.
//
// SIGHUP (the terminal the host runs in closed, the session that started it ended) stops the
// service as SIGINT does, rather than ending the process in the middle of what it holds; a host
// started with SIGHUP ignored (`nohup`) keeps ignoring it.
//
// SIGPIPE is ignored: a host whose output went away (`host | tee log`, tee ended) finishes its
// stop and ends with its own status; only its writes fail.
#pragma once

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace qel::host {

class StopSignals {
public:
    // Blocks the signals before any thread of ours starts, so that they all inherit the mask, and
    // installs the handler.
    explicit StopSignals(const char *program) : shared_(std::make_shared<Shared>()) {
        shared_->program = program;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            shared_->endNow("cannot make the pipe its stop signals go through", 1);
        }
        // The handler never waits for room: the waiting thread reads all a second signal needs.
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        shared_->readEnd = fds[0];
        handlerPipe() = fds[1];
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        struct sigaction hangup {};
        const bool hangupIgnored =
            sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler == SIG_IGN;
        if (!hangupIgnored) {
            sigaddset(&stops, SIGHUP);
        }
        pthread_sigmask(SIG_BLOCK, &stops, nullptr);
        struct sigaction action {};
        action.sa_sigaction = onSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigfillset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        if (!hangupIgnored) {
            sigaction(SIGHUP, &action, nullptr);
        }
        std::signal(SIGPIPE, SIG_IGN);
        // Never joined: it waits for signals until the process ends, and keeps what it shares.
        std::thread([shared = shared_, stops] {
            pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
            shared->waitForSignals();
        }).detach();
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

    // What the handler tells of one signal: which, whether the process sent it itself, and when
    // it was handled (the monotonic clock's nanoseconds).
    struct Arrival {
        int number;
        int fromSelf;
        long long at;
    };

    // A signal from outside this much after the first one is a person asking again.
    static constexpr long long kRepeatNanos = 1000000000LL;

    // The pipe's write end, for the handler; one per process.
    static int &handlerPipe() {
        static int fd = -1;
        return fd;
    }

    // Async-signal-safe: reads the clock and writes one record.
    static void onSignal(int number, siginfo_t *info, void *) {
        const int saved = errno;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const Arrival arrival{number, info != nullptr && info->si_pid == getpid() ? 1 : 0,
                              now.tv_sec * 1000000000LL + now.tv_nsec};
        (void)!::write(handlerPipe(), &arrival, sizeof arrival);
        errno = saved;
    }

    struct Shared {
        const char *program = "";
        int readEnd = -1;
        std::mutex mutex;
        std::condition_variable arrived;
        State state = State::Loading;
        long long firstFromOutside = -1; // when the first signal from outside was handled

        void waitForSignals() {
            for (;;) {
                Arrival arrival{};
                const ssize_t got = ::read(readEnd, &arrival, sizeof arrival);
                if (got != static_cast<ssize_t>(sizeof arrival)) {
                    continue; // interrupted; a record is written whole or not at all
                }
                std::lock_guard<std::mutex> lock(mutex);
                if (!arrival.fromSelf) {
                    if (state == State::Loading ||
                        (firstFromOutside >= 0 && arrival.at - firstFromOutside >= kRepeatNanos)) {
                        endNow(std::string("interrupted by ") + nameOf(arrival.number),
                               128 + arrival.number);
                    }
                    if (firstFromOutside < 0) {
                        firstFromOutside = arrival.at;
                    }
                }
                state = State::Stopping;
                arrived.notify_all();
            }
        }

        static const char *nameOf(int number) {
            switch (number) {
            case SIGINT:
                return "SIGINT";
            case SIGHUP:
                return "SIGHUP";
            default:
                return "SIGTERM";
            }
        }

        [[noreturn]] void endNow(const std::string &why, int status) const {
            const std::string line = std::string(program) + ": " + why + "\n";
            (void)!::write(STDERR_FILENO, line.data(), line.size());
            _exit(status);
        }
    };

    std::shared_ptr<Shared> shared_;
};

} // namespace qel::host
