// The replay clock: turns the wall-clock time passed since the replay (re)started into the
// recorded timestamp the replay has reached, scaled by a rate, backwards in reverse mode, held
// while paused and, in debug mode, halted at breakpoints.
//
// The factory is the one clock of a replay; each reader holds a timer of it. All values are
// signed 64-bit nanoseconds. Session threads read the clock while the administration thread
// changes it, so every field is atomic or guarded by the factory's mutex; a jump or a rate
// change touches several of them and is applied while the sessions are suspended
// (SessionSuspension), so that no reader sees it half done.
#pragma once

#include "osapi/Clock.h"
#include "qel/recording/ServiceProperty.hpp"
#include "recorder/replay/BreakpointManager.hpp"

#include "dds/core/Time.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qel::recording::storage {

enum class ReplayTimerState { IDLE = 0, WORKING = 1, PAUSED = 2, BREAKPOINT = 3 };

class ReplayTimerFactory;

// The factory's wall-clock bookkeeping as of one instant.
struct ReplayWallClock {
    ReplayTimerState state;
    int64_t start;
    int64_t paused_at;
    int64_t paused_time;
    // While the clock waits for its first stream: the wall time elapsed it stands at.
    bool held;
    int64_t held_elapsed;
};

class ReplayTimer {
public:
    // Starts from the factory's current initial timestamp at its rate; IDLE.
    explicit ReplayTimer(ReplayTimerFactory &parent);
    virtual ~ReplayTimer() = default;
    ReplayTimer(const ReplayTimer &) = delete;
    ReplayTimer &operator=(const ReplayTimer &) = delete;

    // WORKING, unless at BREAKPOINT.
    void start();
    void stop();
    // WORKING from the factory's recorded initial timestamp.
    void reset();
    // WORKING from `recorded_timestamp`.
    void move(int64_t recorded_timestamp);

    ReplayTimerState state() const { return state_.load(); }
    double rate() const { return rate_.load(); }
    void rate(double value) { rate_ = value; }
    ReplayTimerFactory &parent() const { return parent_; }

    // The wall-clock position of this timer: 0 while it does not run (unless the clock is
    // paused, when it is where the pause began).
    virtual int64_t current_playback_timestamp();
    // The recorded timestamp reached; in debug mode this halts the timer at the breakpoint.
    virtual int64_t current_recorded_timestamp();
    virtual int64_t current_initial_timestamp() const { return current_initial_timestamp_.load(); }

private:
    int64_t playback_timestamp(const ReplayWallClock &clock);
    int64_t recorded_timestamp_from_clock();

    ReplayTimerFactory &parent_;
    std::atomic<int64_t> current_initial_timestamp_;
    std::atomic<double> rate_;
    std::atomic<ReplayTimerState> state_{ReplayTimerState::IDLE};
};

class ReplayTimerFactory {
public:
    // `clock` reads the wall clock; the OS's monotonic clock when none is given. In reverse mode
    // the replay starts at `recorded_end_timestamp`.
    ReplayTimerFactory(ApplicationRoleKind application_role, int64_t recorded_initial_timestamp,
                       int64_t recorded_end_timestamp, double rate, bool reverse_mode,
                       std::shared_ptr<QELClock> clock = nullptr);
    virtual ~ReplayTimerFactory() = default;
    ReplayTimerFactory(const ReplayTimerFactory &) = delete;
    ReplayTimerFactory &operator=(const ReplayTimerFactory &) = delete;

    std::shared_ptr<ReplayTimer> create_timer();
    int64_t current_recorded_timestamp();
    void mark_start();
    void pause();
    void resume();
    void reset();
    // A replay can publish only once a stream's route runs, some time after the stream was
    // announced: until then the clock stands still, so that the samples due meanwhile do not go
    // out in one burst. Holds a replay's clock unless a stream has been read already; a hold
    // that no stream ends is given up after MAX_HOLD.
    void hold_for_first_stream();
    // A stream reader reads: the clock runs on from where it stood.
    void first_stream_ready();
    // The wall time at which `timer` will reach `recorded_timestamp` if the clock runs on as it
    // does; 0 when that cannot be told (the clock or the timer does not run, or may stop at a
    // breakpoint first).
    int64_t wall_time_of(const ReplayTimer &timer, int64_t recorded_timestamp) const;
    static constexpr int64_t MAX_HOLD = 1000000000;

    // A jump: the factory and every timer start again from `recorded_timestamp`.
    void jump(int64_t recorded_timestamp, const std::vector<std::shared_ptr<ReplayTimer>> &timers);
    // A rate change: the replay goes on from the recorded timestamp reached now at `rate`.
    void change_rate(double rate, const std::vector<std::shared_ptr<ReplayTimer>> &timers);

    int64_t time_now();
    void time_now(dds::core::Time &now);

    int64_t recorded_initial_timestamp() const { return recorded_initial_timestamp_; }
    int64_t playback_start_timestamp() const;
    int64_t playback_paused_timestamp() const;
    int64_t playback_elapsed_paused_time() const;
    ApplicationRoleKind application_role() const { return application_role_; }
    int64_t current_initial_timestamp() const { return current_initial_timestamp_.load(); }
    void current_initial_timestamp(int64_t value) { current_initial_timestamp_ = value; }
    double rate() const { return rate_.load(); }
    void rate(double value) { rate_ = value; }
    bool debug_mode() const { return debug_mode_.load(); }
    void debug_mode(bool value) { debug_mode_ = value; }
    bool reverse_mode() const { return reverse_mode_.load(); }
    void reverse_mode(bool value) { reverse_mode_ = value; }
    ReplayTimerState state() const;
    void state(ReplayTimerState value);
    bool at_breakpoint() const { return state() == ReplayTimerState::BREAKPOINT; }
    AbstractBreakpointManager &breakpoint_manager() { return *breakpoints_; }

private:
    friend class ReplayTimer;

    ReplayWallClock wall_clock() const;
    // The bookkeeping as the timers read it: a hold that lasted too long is given up first.
    ReplayWallClock running_wall_clock();
    void release_hold_locked(int64_t now);

    const ApplicationRoleKind application_role_;
    const int64_t recorded_initial_timestamp_;
    std::atomic<int64_t> current_initial_timestamp_;
    std::atomic<double> rate_;
    std::atomic<bool> debug_mode_{false};
    std::atomic<bool> reverse_mode_;
    std::unique_ptr<AbstractBreakpointManager> breakpoints_;
    std::shared_ptr<QELClock> clock_;

    mutable std::mutex mutex_; // guards what follows
    ReplayTimerState state_ = ReplayTimerState::WORKING;
    int64_t playback_start_timestamp_ = 0;
    int64_t playback_paused_timestamp_ = 0;
    int64_t playback_elapsed_paused_time_ = 0;
    bool held_ = false;
    int64_t held_since_ = 0;
    int64_t held_elapsed_ = 0;
    // Read on every take: set once, then never held again.
    std::atomic<bool> first_stream_ready_{false};
};

} // namespace qel::recording::storage
