// The changes an operator makes to a running replay: a jump, a rate change and breakpoint edits.
// Each touches the clock, every reader's timer and the breakpoints in several steps, so each is
// applied whole while the engine's sessions and discovery are held (SessionSuspension): no reader
// ever reads the clock half changed.
#pragma once

#include "qel/routing/RoutingServiceAdmin.h"
#include "recorder/adapters/StorageAdapterReader.hpp"
#include "recorder/replay/BreakpointManager.hpp"

#include <cstdint>
#include <functional>

namespace qel::recording::adapters {
class StorageAdapterInputConnection;
}

namespace qel::recording::storage {

class PlaybackControl {
public:
    PlaybackControl(QEL_RoutingService *engine, adapters::StorageAdapterInputConnection &input);

    // Every stream reader takes `state` (unless NONE) and, with the discovery reader (JUMPING
    // unless NONE) and the bootstrap timer, goes on from `timestamp`.
    void jump(int64_t timestamp, adapters::StorageReaderState state);
    // The replay goes on from where it is at `rate`; a rate that is not a number above 0 is
    // refused and changes nothing.
    void change_rate(double rate);
    // Runs `edit` on the breakpoints; refused outside debug mode. What `edit` throws propagates
    // after the sessions run again.
    void edit_breakpoints(const std::function<void(AbstractBreakpointManager &)> &edit);
    // Runs `edit` on the breakpoints, jumps (as `jump`) to the timestamp it returns and puts the
    // clock in `clock_state`, all in one hold; refused outside debug mode. What `edit` throws
    // propagates after the sessions run again, with no jump made.
    void step(const std::function<int64_t(AbstractBreakpointManager &)> &edit,
              adapters::StorageReaderState state, ReplayTimerState clock_state);

private:
    void jump_held(int64_t timestamp, adapters::StorageReaderState state);

    QEL_RoutingService *engine_;
    adapters::StorageAdapterInputConnection &input_;
};

} // namespace qel::recording::storage
