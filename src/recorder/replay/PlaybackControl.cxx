/*
 * Checks what an operator asked for, holds the sessions, and only then passes the change to the
 * replay clock together with the timers of the input's readers. Refusals come before the hold, so
 * a refused change does not interrupt the replay. The hold is a local object and therefore ends on
 * return as well as on an exception. A jump and a step share one routine, which expects the hold
 * to be in place.
 */
#include "recorder/replay/PlaybackControl.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Messages.h"
#include "recorder/adapters/StorageAdapterInputConnection.hpp"
#include "recorder/replay/SessionSuspension.hpp"

#include <memory>
#include <vector>

namespace qel::recording::storage {

namespace {

typedef std::vector<std::shared_ptr<ReplayTimer>> Timers;

// Drops null timers here because the clock calls each timer in the list without checking it.
void add_timer(Timers &timers, const std::shared_ptr<ReplayTimer> &timer) {
    if (timer != nullptr) {
        timers.push_back(timer);
    }
}

// Every timer of the replay: its stream readers', its discovery reader's and the bootstrap one.
Timers replay_timers(adapters::StorageAdapterInputConnection &input) {
    Timers timers;
    for (adapters::StorageAdapterReader *reader : input.stream_readers()) {
        add_timer(timers, reader->timer());
    }
    if (input.discovery_reader() != nullptr) {
        add_timer(timers, input.discovery_reader()->timer());
    }
    add_timer(timers, input.bootstrap_timer());
    return timers;
}

} // namespace

PlaybackControl::PlaybackControl(QEL_RoutingService *engine,
                                 adapters::StorageAdapterInputConnection &input)
    : engine_(engine), input_(input) {}

void PlaybackControl::jump(int64_t timestamp, adapters::StorageReaderState state) {
    SessionSuspension hold(engine_);
    jump_held(timestamp, state);
}

// The caller must already hold the sessions: step() does so itself, which keeps its edit, jump and
// state change within one hold.
void PlaybackControl::jump_held(int64_t timestamp, adapters::StorageReaderState state) {
    // NONE leaves the readers' states as they are, but their timers still move below.
    if (state != adapters::StorageReaderState::NONE) {
        for (adapters::StorageAdapterReader *reader : input_.stream_readers()) {
            reader->state(state);
        }
        if (input_.discovery_reader() != nullptr) {
            input_.discovery_reader()->state(adapters::StorageReaderState::JUMPING);
        }
    }
    input_.current_jump_timestamp(timestamp);
    input_.timer_factory().jump(timestamp, replay_timers(input_));
}

void PlaybackControl::change_rate(double rate) {
    // Also refuses a rate that is not a number.
    if (!(rate > 0)) {
        throw apputils::ServiceException("change_rate", &QEL_LOG_ANY_s,
                                         "the rate cannot be lower or equal to 0");
    }
    SessionSuspension hold(engine_);
    input_.timer_factory().change_rate(rate, replay_timers(input_));
}

void PlaybackControl::edit_breakpoints(
    const std::function<void(AbstractBreakpointManager &)> &edit) {
    ReplayTimerFactory &clock = input_.timer_factory();
    if (!clock.debug_mode()) {
        throw apputils::ServiceException("edit_breakpoints", &QEL_LOG_ANY_s,
                                         "Debug mode not enable");
    }
    SessionSuspension hold(engine_);
    edit(clock.breakpoint_manager());
}

void PlaybackControl::step(const std::function<int64_t(AbstractBreakpointManager &)> &edit,
                           adapters::StorageReaderState state, ReplayTimerState clock_state) {
    ReplayTimerFactory &clock = input_.timer_factory();
    if (!clock.debug_mode()) {
        throw apputils::ServiceException("step", &QEL_LOG_ANY_s, "Debug mode not enable");
    }
    SessionSuspension hold(engine_);
    // The edit runs first, as an argument, so an exception from it leaves before any reader or
    // timer has changed.
    jump_held(edit(clock.breakpoint_manager()), state);
    // Has to follow the jump, whose reset of the clock puts it in WORKING unless it is at
    // BREAKPOINT and would overwrite a state set earlier.
    clock.state(clock_state);
}

} // namespace qel::recording::storage
