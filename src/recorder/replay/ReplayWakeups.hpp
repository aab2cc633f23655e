// Wakes a replay's stream readers when their next sample falls due. The session's periodic
// action samples the replay clock once per period, so a sample would otherwise go out up to a
// period late; a wake-up asked for the sample's wall time lets its route take it then. A wake-up
// that comes early or never only leaves the sample to the periodic action.
//
// A reader asks to be woken LEAD before its sample falls due and, woken, waits out the rest
// itself (wait_until): the sample then goes out when one thread wakes, the reader's own, as a
// writer sleeping to its samples' times would send it, not when this thread and then the
// reader's have woken one after the other.
#pragma once

#include "recorder/replay/ReplayTimerFactory.hpp"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace qel::recording::storage {

class ReplayWakeups {
public:
    // Runs its own thread, on the wall clock of `clock`.
    explicit ReplayWakeups(ReplayTimerFactory &clock);
    ~ReplayWakeups();
    ReplayWakeups(const ReplayWakeups &) = delete;
    ReplayWakeups &operator=(const ReplayWakeups &) = delete;

    // Calls `wake` once the clock's wall time reaches `wall_time`, in place of what `key` asked
    // for before: at once, on the caller's thread, when it has reached it already (a replay
    // behind its clock asks so after each read, and a wake-up of this thread for each would
    // cost it as much as a read of a few samples).
    void request(const void *key, int64_t wall_time, std::function<void()> wake);
    // Forgets what `key` asked for; once this returns, no call for it runs.
    void cancel(const void *key);
    // Sleeps the caller until the clock's wall time reaches `wall_time` if that is at most LEAD
    // away; returns at once otherwise, or when the clock cannot be read.
    void wait_until(int64_t wall_time) const;

    static constexpr int64_t LEAD = 2000000;

private:
    struct Request {
        int64_t wall_time;
        std::function<void()> wake;
    };

    // The clock's wall time; none when it cannot be read.
    std::optional<int64_t> wall_now() const;
    void run();

    ReplayTimerFactory &clock_;
    std::mutex mutex_; // guards what follows
    std::condition_variable changed_;
    std::map<const void *, Request> requests_;
    const void *calling_ = nullptr;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace qel::recording::storage
