/*
 * Counts work under one mutex and prints a line when an interval has passed, then a summary on
 * finish. Callers raise the total with add_total and report work with advance, which prints while
 * holding the lock, so lines from several threads come out one at a time. The _locked helpers
 * expect the caller to hold the mutex, which is not recursive; they therefore read done_ directly
 * and not through done().
 */
#include "recorder/log/Progress.hpp"

#include "recorder/log/RecorderLog.hpp"

#include <cstdio>
#include <utility>

namespace qel::recording::log {

namespace {

double seconds(Progress::Clock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

// Printed as it stands, at the level the default verbosity shows: it is no failure.
void print(const std::string &line) {
    print_string(QEL_LOG_BIT_EXCEPTION, (line + "\n").c_str());
}

} // namespace

Progress::Progress(std::string action, std::string unit, Clock::duration interval)
    : action_(std::move(action)), unit_(std::move(unit)), interval_(interval) {}

void Progress::add_total(uint64_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    total_ += count;
}

void Progress::advance(uint64_t count) {
    // Read before the lock, so a thread that waited may hold a time earlier than last_line_; the
    // difference is then negative and prints nothing.
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    done_ += count;
    if (!finished_ && now - last_line_ >= interval_) {
        print_locked(now);
    }
}

void Progress::finish() {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) {
        return;
    }
    // Stops further interval lines and a second summary, while advance goes on counting.
    finished_ = true;
    char line[256];
    std::snprintf(line, sizeof line, "%s %llu %s in %.1f s (%s)", action_.c_str(),
                  static_cast<unsigned long long>(done_), unit_.c_str(), seconds(now - start_),
                  rate_locked(now).c_str());
    print(line);
}

uint64_t Progress::done() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
}

std::string Progress::rate_locked(Clock::time_point now) const {
    const double elapsed = seconds(now - start_);
    char rate[64];
    // Zero elapsed time gives a rate of 0 instead of a division by zero.
    std::snprintf(rate, sizeof rate, "%.0f %s/s",
                  elapsed > 0 ? static_cast<double>(done_) / elapsed : 0.0, unit_.c_str());
    return rate;
}

void Progress::print_locked(Clock::time_point now) {
    last_line_ = now;
    char line[256];
    // With 250 of 1000 done after 5 s, the line shows 25% and 50 per second. A total of 0 takes
    // the other branch, which avoids dividing by it.
    if (total_ > 0) {
        std::snprintf(line, sizeof line, "%s %llu of %llu %s (%.0f%%), %s", action_.c_str(),
                      static_cast<unsigned long long>(done_),
                      static_cast<unsigned long long>(total_), unit_.c_str(),
                      100.0 * static_cast<double>(done_) / static_cast<double>(total_),
                      rate_locked(now).c_str());
    } else {
        std::snprintf(line, sizeof line, "%s %llu %s, %s", action_.c_str(),
                      static_cast<unsigned long long>(done_), unit_.c_str(),
                      rate_locked(now).c_str());
    }
    print(line);
}

} // namespace qel::recording::log
