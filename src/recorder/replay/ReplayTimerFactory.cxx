/*
 * Computes the recorded position as a starting timestamp plus, or in reverse minus, the elapsed
 * running time multiplied by the rate. The factory keeps the start mark, the pauses and the hold
 * under one mutex. Each timer adds its own starting timestamp, rate and state to a copy of that
 * bookkeeping. Jumps and rate changes give the factory and the timers a new starting timestamp and
 * then restart the elapsed time from zero. The reverse calculation, from a recorded timestamp to a
 * wall time, serves the wake-ups.
 */
#include "recorder/replay/ReplayTimerFactory.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "recorder/log/RecorderLog.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace qel::recording::storage {

namespace {

constexpr int64_t NANOS_PER_SEC = 1000000000;

// Both kinds take the bounds in recorded order, lower one first, even though a reverse replay
// begins at the end.
std::unique_ptr<AbstractBreakpointManager> make_breakpoints(bool reverse_mode, int64_t start,
                                                            int64_t end) {
    if (reverse_mode) {
        return std::make_unique<ReverseBreakpointManager>(start, end);
    }
    return std::make_unique<BreakpointManager>(start, end);
}

// Tests the log level first so that the text is built only when it will be written. A timestamp of
// 1500000000 is printed as 1:500000000.
void log_creation(int64_t initial_timestamp) {
    if (!RECORDERLog_isEnabled(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_BIT_DEBUG)) {
        return;
    }
    const std::string text = "ReplayTimerFactory created:\n    recorded timestamp used initial "
                             "timestamp = " +
                             std::to_string(initial_timestamp / NANOS_PER_SEC) + ":" +
                             std::to_string(initial_timestamp % NANOS_PER_SEC) + "\n";
    RECORDERLog_logFrom("ReplayTimerFactory", RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_BIT_DEBUG,
                        QEL_LOG_ANY_s, text.c_str());
}

} // namespace

// ---- Timer ---------------------------------------------------------------------------------

ReplayTimer::ReplayTimer(ReplayTimerFactory &parent)
    : parent_(parent), current_initial_timestamp_(parent.current_initial_timestamp()),
      rate_(parent.rate()) {}

// A failed exchange loads the actual state into `expected`, so the loop tries again from there and
// gives up once it sees BREAKPOINT. A plain store could overwrite a breakpoint that another thread
// had just reached.
void ReplayTimer::start() {
    ReplayTimerState expected = ReplayTimerState::IDLE;
    while (expected != ReplayTimerState::BREAKPOINT &&
           !state_.compare_exchange_weak(expected, ReplayTimerState::WORKING)) {
    }
}

// Also clears BREAKPOINT, so a later start() can set the timer running again.
void ReplayTimer::stop() {
    state_ = ReplayTimerState::IDLE;
}

// Goes back to where the whole recording starts, not to the target of the latest jump.
void ReplayTimer::reset() {
    state_ = ReplayTimerState::WORKING;
    current_initial_timestamp_ = parent_.recorded_initial_timestamp();
}

// The order matters: reset() also writes the starting timestamp, so the new one has to be stored
// after it. A timer halted at a breakpoint runs again.
void ReplayTimer::move(int64_t recorded_timestamp) {
    reset();
    current_initial_timestamp_ = recorded_timestamp;
}

// Works on the copy it is given, so that a caller can combine the result with the same start mark.
int64_t ReplayTimer::playback_timestamp(const ReplayWallClock &clock) {
    if (clock.state != ReplayTimerState::PAUSED && state_.load() != ReplayTimerState::WORKING) {
        return 0;
    }
    // A held clock stands at the elapsed time saved when the hold began, whatever the time is now.
    int64_t elapsed = clock.held_elapsed;
    if (!clock.held) {
        const int64_t until =
            clock.state == ReplayTimerState::PAUSED ? clock.paused_at : parent_.time_now();
        // With a start of 100, a pause begun at 160 and 20 of earlier pauses, the elapsed time is
        // 40 and stays so until the clock resumes.
        elapsed = until - clock.start - clock.paused_time;
    }
    // Truncated toward zero, as the conversion does; a clock that ran out of the timestamps'
    // range stays at its end.
    const double scaled = rate_.load() * static_cast<double>(elapsed);
    // Converting a double outside the integer's range is undefined, hence the clamp before the
    // cast. Half the range leaves room for adding the start mark.
    constexpr double kLimit = static_cast<double>(std::numeric_limits<int64_t>::max() / 2);
    int64_t increment = static_cast<int64_t>(std::clamp(scaled, -kLimit, kLimit));
    if (parent_.reverse_mode()) {
        increment = -increment;
    }
    // In reverse, a start of 1000 with 30 elapsed at rate 2 gives 940.
    return clock.start + increment;
}

int64_t ReplayTimer::current_playback_timestamp() {
    return playback_timestamp(parent_.running_wall_clock());
}

int64_t ReplayTimer::recorded_timestamp_from_clock() {
    // One reading of the bookkeeping for both terms.
    const ReplayWallClock clock = parent_.running_wall_clock();
    // The start mark inside the playback position cancels out, leaving the starting timestamp plus
    // or minus the scaled elapsed time. Two separate readings could straddle a new mark and shift
    // the result by the difference.
    return current_initial_timestamp_.load() + playback_timestamp(clock) - clock.start;
}

int64_t ReplayTimer::current_recorded_timestamp() {
    if (parent_.application_role() == ApplicationRoleKind::CONVERTER_APPLICATION) {
        // The largest value makes every recorded timestamp count as reached, so a conversion is
        // not paced by the clock.
        return std::numeric_limits<int64_t>::max();
    }
    if (!parent_.debug_mode()) {
        return recorded_timestamp_from_clock();
    }
    // Zero stands for no breakpoint ahead.
    const int64_t breakpoint = parent_.breakpoint_manager().current_timestamp();
    if (state_.load() == ReplayTimerState::BREAKPOINT) {
        if (breakpoint != 0) {
            return breakpoint;
        }
        // No breakpoint lies ahead any more: run on, measured as a running timer.
        state_ = ReplayTimerState::WORKING;
        return recorded_timestamp_from_clock();
    }
    const int64_t recorded = recorded_timestamp_from_clock();
    // Readings rarely land exactly on a breakpoint, so passing it counts too. Going forward with a
    // breakpoint at 500, a reading of 512 halts the timer and returns 500, which keeps later
    // samples from falling due.
    const bool reached = parent_.reverse_mode() ? recorded <= breakpoint : recorded >= breakpoint;
    if (breakpoint != 0 && state_.load() == ReplayTimerState::WORKING && reached) {
        state_ = ReplayTimerState::BREAKPOINT;
        return breakpoint;
    }
    return recorded;
}

// ---- Factory -------------------------------------------------------------------------------

ReplayTimerFactory::ReplayTimerFactory(ApplicationRoleKind application_role,
                                       int64_t recorded_initial_timestamp,
                                       int64_t recorded_end_timestamp, double rate,
                                       bool reverse_mode, std::shared_ptr<QELClock> clock)
    : application_role_(application_role),
      recorded_initial_timestamp_(reverse_mode ? recorded_end_timestamp
                                               : recorded_initial_timestamp),
      current_initial_timestamp_(recorded_initial_timestamp_), rate_(rate),
      reverse_mode_(reverse_mode),
      breakpoints_(
          make_breakpoints(reverse_mode, recorded_initial_timestamp, recorded_end_timestamp)),
      clock_(clock != nullptr
                 ? std::move(clock)
                 : std::shared_ptr<QELClock>(QELMonotonicClock_new(), &QELMonotonicClock_delete)) {
    // Only the creation of the default clock can leave this null, since a null argument was
    // already replaced by it.
    if (clock_ == nullptr) {
        throw apputils::ServiceException("ReplayTimerFactory", &QEL_LOG_CREATION_FAILURE_s,
                                         "high resolution clock");
    }
    log_creation(recorded_initial_timestamp);
}

// The timer keeps a reference to this factory, which must therefore outlive it.
std::shared_ptr<ReplayTimer> ReplayTimerFactory::create_timer() {
    return std::make_shared<ReplayTimer>(*this);
}

// Uses a throwaway timer with the factory's own starting timestamp and rate, so reaching a
// breakpoint here does not halt any reader's timer.
int64_t ReplayTimerFactory::current_recorded_timestamp() {
    ReplayTimer timer(*this);
    timer.start();
    return timer.current_recorded_timestamp();
}

int64_t ReplayTimerFactory::time_now() {
    dds::core::Time now;
    time_now(now);
    return now.sec() * NANOS_PER_SEC + now.nanosec();
}

// Throws when the clock cannot be read. The methods below read the time before they lock and
// change anything, so such a failure leaves the bookkeeping as it was.
void ReplayTimerFactory::time_now(dds::core::Time &now) {
    QELNtpTime ntp;
    if (!clock_->getTime(clock_.get(), &ntp)) {
        throw apputils::ServiceException("time_now", &QEL_LOG_GET_FAILURE_s, "current time");
    }
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    QELNtpTime_unpackToNanosec(&seconds, &nanoseconds, &ntp);
    now = dds::core::Time(seconds, nanoseconds);
}

void ReplayTimerFactory::mark_start() {
    const int64_t now = time_now();
    std::lock_guard<std::mutex> lock(mutex_);
    playback_start_timestamp_ = now;
    // A held clock answers from this value, so it too must go back to zero or a jump during the
    // hold would keep the old elapsed time.
    held_elapsed_ = 0;
}

void ReplayTimerFactory::pause() {
    const int64_t now = time_now();
    std::lock_guard<std::mutex> lock(mutex_);
    // A second pause must not move the mark of the first, or the time between them would count as
    // played.
    if (state_ == ReplayTimerState::PAUSED || state_ == ReplayTimerState::BREAKPOINT) {
        return;
    }
    playback_paused_timestamp_ = now;
    state_ = ReplayTimerState::PAUSED;
}

void ReplayTimerFactory::resume() {
    const int64_t now = time_now();
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == ReplayTimerState::WORKING || state_ == ReplayTimerState::BREAKPOINT) {
        return;
    }
    // Only a pause that began adds to the paused time (the clock may have been IDLE).
    if (state_ == ReplayTimerState::PAUSED) {
        // With 20 already paused, a pause from 160 to 200 brings the total to 60.
        playback_elapsed_paused_time_ += now - playback_paused_timestamp_;
    }
    state_ = ReplayTimerState::WORKING;
}

// Leaves the start mark and any hold alone; jump() and change_rate() call mark_start() afterwards
// to complete the restart.
void ReplayTimerFactory::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != ReplayTimerState::BREAKPOINT) {
        state_ = ReplayTimerState::WORKING;
    }
    playback_paused_timestamp_ = 0;
    playback_elapsed_paused_time_ = 0;
}

void ReplayTimerFactory::jump(int64_t recorded_timestamp,
                              const std::vector<std::shared_ptr<ReplayTimer>> &timers) {
    current_initial_timestamp(recorded_timestamp);
    for (const auto &timer : timers) {
        timer->move(recorded_timestamp);
    }
    reset();
    // Without a new mark, the time elapsed before the jump would be added on top of the target.
    mark_start();
}

void ReplayTimerFactory::change_rate(double rate,
                                     const std::vector<std::shared_ptr<ReplayTimer>> &timers) {
    // Must be read before any rate or mark changes. From 100 s at rate 1, 10 s of play reach 110
    // s; 5 s later at rate 2 the replay is at 120 s. Applying rate 2 to all 15 s would give 130 s.
    const int64_t reached = current_recorded_timestamp();
    for (const auto &timer : timers) {
        timer->rate(rate);
        timer->move(reached);
    }
    current_initial_timestamp(reached);
    this->rate(rate);
    reset();
    mark_start();
}

void ReplayTimerFactory::hold_for_first_stream() {
    if (application_role_ != ApplicationRoleKind::REPLAY_APPLICATION || first_stream_ready_) {
        return;
    }
    const int64_t now = time_now();
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked again under the lock, because a stream may have become ready since the first test.
    if (held_ || first_stream_ready_) {
        return;
    }
    held_ = true;
    held_since_ = now;
    // A paused clock stopped advancing at its pause mark, so the time since then must not count.
    const int64_t until = state_ == ReplayTimerState::PAUSED ? playback_paused_timestamp_ : now;
    held_elapsed_ = until - playback_start_timestamp_ - playback_elapsed_paused_time_;
}

void ReplayTimerFactory::first_stream_ready() {
    if (first_stream_ready_.load(std::memory_order_relaxed)) {
        return;
    }
    const int64_t now = time_now();
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex together with the release, so no new hold can begin once a stream has
    // been read.
    first_stream_ready_ = true;
    release_hold_locked(now);
}

// Inverts the timer's calculation. A timestamp already passed gives a wall time in the past, which
// a caller can treat as due now.
int64_t ReplayTimerFactory::wall_time_of(const ReplayTimer &timer,
                                         int64_t recorded_timestamp) const {
    const double rate = timer.rate();
    if (application_role_ != ApplicationRoleKind::REPLAY_APPLICATION || debug_mode() ||
        timer.state() != ReplayTimerState::WORKING || !(rate > 0)) {
        return 0;
    }
    const ReplayWallClock clock = wall_clock();
    if (clock.state != ReplayTimerState::WORKING || clock.held) {
        return 0;
    }
    const int64_t initial = timer.current_initial_timestamp();
    const int64_t ahead = reverse_mode() ? initial - recorded_timestamp : recorded_timestamp - initial;
    // The first nanosecond at which the truncated elapsed time times the rate reaches it.
    const double elapsed = std::ceil(static_cast<double>(ahead) / rate);
    // A very small rate can push the result beyond what the cast can represent.
    if (!(elapsed < static_cast<double>(std::numeric_limits<int64_t>::max() / 2))) {
        return 0;
    }
    // Elapsed time excludes pauses, so they are added back to get a wall time.
    return clock.start + clock.paused_time + static_cast<int64_t>(elapsed);
}

// The caller must hold the mutex. `now` is the instant at which the clock starts moving again.
void ReplayTimerFactory::release_hold_locked(int64_t now) {
    if (!held_) {
        return;
    }
    held_ = false;
    // The start mark moves so that the clock goes on from the elapsed time it stood at; the
    // pause bookkeeping stays as it is, pauses made meanwhile included.
    const int64_t until = state_ == ReplayTimerState::PAUSED ? playback_paused_timestamp_ : now;
    // Held at 40 elapsed with 10 paused and released at 500, the mark becomes 450, and 500 - 450 -
    // 10 gives 40 again.
    playback_start_timestamp_ = until - playback_elapsed_paused_time_ - held_elapsed_;
}

ReplayWallClock ReplayTimerFactory::running_wall_clock() {
    // Only a held clock reads the time here.
    const int64_t now = first_stream_ready_.load(std::memory_order_relaxed) ? 0 : time_now();
    std::lock_guard<std::mutex> lock(mutex_);
    if (held_ && now - held_since_ >= MAX_HOLD) {
        // Released as of the limit, not as of this call, so the result does not depend on when a
        // timer happens to ask. If the first reading comes 1.5 s after the hold began, the clock
        // has already run for 0.5 s.
        release_hold_locked(held_since_ + MAX_HOLD);
    }
    return {state_,         playback_start_timestamp_, playback_paused_timestamp_,
            playback_elapsed_paused_time_, held_, held_elapsed_};
}

// Does not end an overdue hold: wall_time_of() sees the clock as held until a timer reads it.
ReplayWallClock ReplayTimerFactory::wall_clock() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {state_,         playback_start_timestamp_, playback_paused_timestamp_,
            playback_elapsed_paused_time_, held_, held_elapsed_};
}

// This and the next three getters each take a separate copy, so values from two calls may belong
// to different instants.
int64_t ReplayTimerFactory::playback_start_timestamp() const {
    return wall_clock().start;
}

int64_t ReplayTimerFactory::playback_paused_timestamp() const {
    return wall_clock().paused_at;
}

int64_t ReplayTimerFactory::playback_elapsed_paused_time() const {
    return wall_clock().paused_time;
}

ReplayTimerState ReplayTimerFactory::state() const {
    return wall_clock().state;
}

// Sets any state directly, BREAKPOINT included, which pause() and resume() neither set nor leave.
void ReplayTimerFactory::state(ReplayTimerState value) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = value;
}

} // namespace qel::recording::storage
