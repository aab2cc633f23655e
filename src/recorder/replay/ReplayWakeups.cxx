/*
 * Keeps at most one pending wake-up per key and runs each on a background thread once the replay's
 * wall clock reaches its time. The thread sleeps until the earliest request and looks at the whole
 * set again whenever it wakes. The mutex guards the requests, the stop flag and the key being
 * called, but it is released during the callback. One condition variable serves both the thread
 * and callers waiting in cancel().
 */
#include "recorder/replay/ReplayWakeups.hpp"

#include "log/Log.h"
#include "log/Messages.h"
#include "recorder/log/RecorderLog.hpp"

#include <algorithm>
#include <chrono>
#include <exception>

namespace qel::recording::storage {

ReplayWakeups::ReplayWakeups(ReplayTimerFactory &clock) : clock_(clock) {
    // Started in the body, when the members that the thread uses have been constructed.
    thread_ = std::thread([this] { run(); });
}

ReplayWakeups::~ReplayWakeups() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so that the thread cannot miss it between testing the flag and
        // starting to wait. Pending requests are dropped, while a running callback finishes before
        // the join returns.
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ReplayWakeups::request(const void *key, int64_t wall_time, std::function<void()> wake) {
    const std::optional<int64_t> now = wall_now();
    // An unreadable clock falls through to queueing the request.
    if (now && wall_time <= *now) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.erase(key);
        }
        // Called without the lock, so the callback may itself make a request.
        wake();
        return;
    }
    bool earliest = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto &[other, request] : requests_) {
            // An equal time does not count as earlier, since the thread wakes then anyway. With 50
            // pending, a request for 70 stays quiet and one for 30 notifies.
            if (other != key && request.wall_time <= wall_time) {
                earliest = false;
                break;
            }
        }
        requests_[key] = Request{wall_time, std::move(wake)};
    }
    // The thread waits for the earliest request: only an earlier one changes its wait.
    if (earliest) {
        changed_.notify_all();
    }
}

std::optional<int64_t> ReplayWakeups::wall_now() const {
    try {
        return clock_.time_now();
    } catch (const std::exception &) {
        // Left to the thread, which says why the clock fails.
        return std::nullopt;
    }
}

void ReplayWakeups::wait_until(int64_t wall_time) const {
    const std::optional<int64_t> now = wall_now();
    // The upper bound keeps a reader from blocking for long: 1.5 ms away it sleeps, 3 ms away it
    // returns at once.
    if (now && wall_time > *now && wall_time - *now <= LEAD) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(wall_time - *now));
    }
}

void ReplayWakeups::cancel(const void *key) {
    std::unique_lock<std::mutex> lock(mutex_);
    requests_.erase(key);
    // Must not be called from the key's own callback on the background thread, which would wait
    // for itself to finish.
    changed_.wait(lock, [this, key] { return calling_ != key; });
}

void ReplayWakeups::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        if (requests_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto next = std::min_element(
            requests_.begin(), requests_.end(),
            [](const auto &left, const auto &right) {
                return left.second.wall_time < right.second.wall_time;
            });
        int64_t now = 0;
        try {
            now = clock_.time_now();
        } catch (const std::exception &error) {
            // Without a clock the periodic action alone paces the replay.
            RECORDERLog_exception(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_FAILURE_s, error.what());
            // Emptying the set sends the thread back to an untimed wait; otherwise it would loop
            // on the failing clock.
            requests_.clear();
            continue;
        }
        if (next->second.wall_time > now) {
            // May end early through a new request or a stray wake-up, so the loop starts over and
            // picks the earliest again.
            changed_.wait_for(lock, std::chrono::nanoseconds(next->second.wall_time - now));
            continue;
        }
        const void *key = next->first;
        const std::function<void()> wake = std::move(next->second.wake);
        requests_.erase(next);
        // Set before unlocking, so cancel() finds either the request still queued or its call in
        // progress.
        calling_ = key;
        lock.unlock();
        wake();
        lock.lock();
        calling_ = nullptr;
        // Lets a cancel() waiting for this key return.
        changed_.notify_all();
    }
}

} // namespace qel::recording::storage
