// Holds a replay at a breakpoint once every reader of it stands there: each stream reader and the
// discovery reader report when their timer enters or leaves BREAKPOINT, and the clock's factory
// is at BREAKPOINT exactly while all of them are.
#pragma once

#include "recorder/replay/ReplayTimerFactory.hpp"

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace qel::recording::storage {

class BreakpointBarrier {
public:
    explicit BreakpointBarrier(ReplayTimerFactory &clock) : clock_(clock) {}

    // `participants`: the stream readers of the replay plus its discovery reader.
    void hit(size_t participants);
    void release(size_t participants);
    uint32_t count() const;

private:
    ReplayTimerFactory &clock_;
    mutable std::mutex mutex_; // the count and the clock state change that follows it
    uint32_t count_ = 0;
};

} // namespace qel::recording::storage
