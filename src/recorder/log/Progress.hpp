// Progress of long work, told at the default verbosity: how much of the total is done and at
// what rate, at most once an interval, and a summary at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace qel::recording::log {

class Progress {
public:
    using Clock = std::chrono::steady_clock;

    // `action` is the past participle the lines start with ("converted"), `unit` what is
    // counted ("samples").
    Progress(std::string action, std::string unit,
             Clock::duration interval = std::chrono::seconds(5));

    // May be called from any thread.
    void add_total(uint64_t count);
    // Prints "<action> <done> of <total> <unit> (<p>%), <rate> <unit>/s" when an interval has
    // passed since the last line (without "of <total>" while there is none).
    void advance(uint64_t count);
    // Prints "<action> <done> <unit> in <seconds> s (<rate> <unit>/s)", once.
    void finish();

    uint64_t done() const;

private:
    std::string rate_locked(Clock::time_point now) const;
    void print_locked(Clock::time_point now);

    const std::string action_;
    const std::string unit_;
    const Clock::duration interval_;
    const Clock::time_point start_ = Clock::now();
    mutable std::mutex mutex_;
    Clock::time_point last_line_ = start_;
    uint64_t total_ = 0;
    uint64_t done_ = 0;
    bool finished_ = false;
};

} // namespace qel::recording::log
