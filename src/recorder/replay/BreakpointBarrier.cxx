/*
 * Counts the readers standing at a breakpoint and moves the clock to BREAKPOINT when the count
 * reaches the participants, or back to WORKING when a release leaves it different.
 */
#include "recorder/replay/BreakpointBarrier.hpp"

namespace qel::recording::storage {

void BreakpointBarrier::hit(size_t participants) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    if (count_ == participants && !clock_.at_breakpoint()) {
        clock_.state(ReplayTimerState::BREAKPOINT);
    }
}

void BreakpointBarrier::release(size_t participants) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps an unmatched release from wrapping the unsigned count.
    if (count_ > 0) {
        --count_;
    }
    if (count_ != participants && clock_.at_breakpoint()) {
        clock_.state(ReplayTimerState::WORKING);
    }
}

uint32_t BreakpointBarrier::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

} // namespace qel::recording::storage
