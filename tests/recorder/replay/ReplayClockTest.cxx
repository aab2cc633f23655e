// The replay clock on a wall clock the tests move by hand: rate, direction, pauses, the converter
// role, breakpoints in debug mode, jumps and rate changes.
#include "FakeClock.hpp"
#include "apputils/ServiceException.hpp"
#include "recorder/replay/ReplayTimerFactory.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace qel::recording::testing {
namespace {

using storage::ReplayTimer;
using storage::ReplayTimerFactory;
using storage::ReplayTimerState;

constexpr int64_t I = 1700000000 * SEC; // the recording's first timestamp
constexpr int64_t E = I + 600 * SEC;    // its last

class ReplayClockTest : public ::testing::Test {
protected:
    std::unique_ptr<ReplayTimerFactory>
    factory(double rate, bool reverse = false,
            ApplicationRoleKind role = ApplicationRoleKind::REPLAY_APPLICATION) {
        auto made = std::make_unique<ReplayTimerFactory>(role, I, E, rate, reverse, wall_.clock());
        made->mark_start();
        return made;
    }

    FakeClock wall_;
};

TEST_F(ReplayClockTest, ForwardAtRateTwoIsSixSecondsOnAfterThreeSeconds) {
    auto clock = factory(2.0);
    auto timer = clock->create_timer();
    timer->start();
    wall_.advance(3 * SEC);
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 6 * SEC);
    EXPECT_EQ(clock->current_recorded_timestamp(), I + 6 * SEC);
}

TEST_F(ReplayClockTest, ReverseStartsAtTheEndAndGoesBack) {
    auto clock = factory(1.0, true);
    EXPECT_EQ(clock->recorded_initial_timestamp(), E);
    auto timer = clock->create_timer();
    timer->start();
    wall_.advance(3 * SEC);
    EXPECT_EQ(timer->current_recorded_timestamp(), E - 3 * SEC);
}

TEST_F(ReplayClockTest, APauseIsCountedOnceAndHoldsTheClock) {
    auto clock = factory(0.5);
    auto timer = clock->create_timer();
    timer->start();
    wall_.advance(10 * SEC);
    clock->pause();
    wall_.advance(2 * SEC);
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 5 * SEC);
    clock->pause(); // a second pause changes nothing
    wall_.advance(3 * SEC);
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 5 * SEC);
    clock->resume();
    clock->resume(); // nor does a resume of a running clock
    EXPECT_EQ(clock->playback_elapsed_paused_time(), 5 * SEC);
    wall_.advance(5 * SEC);
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 7500000000LL);
}

TEST_F(ReplayClockTest, ATimerRunsOnlyOnceStartedUnlessTheClockIsPaused) {
    auto clock = factory(1.0);
    auto timer = clock->create_timer();
    wall_.advance(SEC);
    EXPECT_EQ(timer->state(), ReplayTimerState::IDLE);
    EXPECT_EQ(timer->current_playback_timestamp(), 0);
    clock->pause();
    EXPECT_EQ(timer->current_playback_timestamp(), clock->playback_start_timestamp() + SEC);
    clock->resume();
    timer->start();
    wall_.advance(SEC);
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 2 * SEC);
    timer->stop();
    EXPECT_EQ(timer->state(), ReplayTimerState::IDLE);
}

// From the first stream announced until a stream is read, the clock stands where it was, also
// across a pause made meanwhile; it then runs on from there, the pause counted once and the hold
// not at all.
TEST_F(ReplayClockTest, TheClockStandsStillUntilTheFirstStreamIsRead) {
    constexpr int64_t MS = SEC / 1000;
    auto clock = factory(2.0);
    auto timer = clock->create_timer();
    timer->start();
    wall_.advance(100 * MS);
    clock->hold_for_first_stream();
    wall_.advance(100 * MS);
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 200 * MS);
    clock->pause();
    wall_.advance(100 * MS);
    clock->resume();
    wall_.advance(100 * MS);
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 200 * MS);
    clock->first_stream_ready();
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 200 * MS);
    wall_.advance(100 * MS);
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 400 * MS);
    EXPECT_EQ(clock->playback_elapsed_paused_time(), 100 * MS);
    // Once a stream has been read, streams announced later never hold the clock.
    clock->hold_for_first_stream();
    wall_.advance(100 * MS);
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 600 * MS);
}

// A clock still held when paused stays paused where it stood after the stream is read, and
// resumes from there.
TEST_F(ReplayClockTest, AClockPausedWhileHeldResumesWhereItStood) {
    constexpr int64_t MS = SEC / 1000;
    auto clock = factory(1.0);
    auto timer = clock->create_timer();
    timer->start();
    wall_.advance(100 * MS);
    clock->hold_for_first_stream();
    wall_.advance(100 * MS);
    clock->pause();
    wall_.advance(100 * MS);
    clock->first_stream_ready();
    wall_.advance(SEC);
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 100 * MS);
    clock->resume();
    wall_.advance(SEC);
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 1100 * MS);
}

// A stream that never comes to be read holds the clock no longer than MAX_HOLD; a restart marked
// while held starts from the initial timestamp, still held; the converter never holds.
TEST_F(ReplayClockTest, AHoldEndsByItselfAndRestartsKeepIt) {
    auto clock = factory(1.0);
    auto timer = clock->create_timer();
    timer->start();
    clock->hold_for_first_stream();
    wall_.advance(ReplayTimerFactory::MAX_HOLD + 3 * SEC);
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 3 * SEC);

    auto restarted = factory(1.0);
    auto other = restarted->create_timer();
    other->start();
    wall_.advance(SEC);
    restarted->hold_for_first_stream();
    restarted->jump(I + 10 * SEC, {other});
    wall_.advance(SEC / 4);
    EXPECT_EQ(other->current_recorded_timestamp(), I + 10 * SEC);
    restarted->first_stream_ready();
    wall_.advance(SEC / 2);
    EXPECT_EQ(other->current_recorded_timestamp(), I + 10 * SEC + SEC / 2);

    auto converter = factory(1.0, false, ApplicationRoleKind::CONVERTER_APPLICATION);
    auto converting = converter->create_timer();
    converting->start();
    converter->hold_for_first_stream();
    wall_.advance(SEC);
    EXPECT_EQ(converting->current_playback_timestamp(), converter->playback_start_timestamp() + SEC);
}

TEST_F(ReplayClockTest, ElapsedTimesTheRateIsTruncatedTowardZero) {
    auto clock = factory(0.5);
    auto timer = clock->create_timer();
    timer->start();
    wall_.advance(3);
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 1);
    auto reverse = factory(0.5, true);
    auto back = reverse->create_timer();
    back->start();
    wall_.advance(5); // 2.5 ns back
    EXPECT_EQ(back->current_recorded_timestamp(), E - 2);
}

TEST_F(ReplayClockTest, TheConverterHasEverySampleDueAtOnce) {
    auto clock = factory(1.0, false, ApplicationRoleKind::CONVERTER_APPLICATION);
    auto timer = clock->create_timer();
    EXPECT_EQ(timer->current_recorded_timestamp(), std::numeric_limits<int64_t>::max());
    clock->pause();
    EXPECT_EQ(timer->current_recorded_timestamp(), std::numeric_limits<int64_t>::max());
}

TEST_F(ReplayClockTest, DebugModeHaltsAtTheBreakpointUntilMoved) {
    auto clock = factory(1.0);
    clock->debug_mode(true);
    clock->breakpoint_manager().initial_breakpoint(I);
    clock->breakpoint_manager().add(I + 5 * SEC, "five");
    clock->breakpoint_manager().next();
    auto timer = clock->create_timer();
    timer->start();
    wall_.advance(4 * SEC);
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 4 * SEC);
    wall_.advance(3 * SEC);
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 5 * SEC);
    EXPECT_EQ(timer->state(), ReplayTimerState::BREAKPOINT);
    timer->start(); // a started timer stays at its breakpoint
    wall_.advance(10 * SEC);
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 5 * SEC);
    EXPECT_EQ(timer->state(), ReplayTimerState::BREAKPOINT);

    clock->jump(I + 5 * SEC, {timer});
    clock->breakpoint_manager().next(); // none left
    wall_.advance(SEC);
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 6 * SEC);
    EXPECT_EQ(timer->state(), ReplayTimerState::WORKING);
}

// With no breakpoint left, a timer standing at one runs on from where the clock is: its
// position is measured after it is running again, not while it still stood.
TEST_F(ReplayClockTest, ATimerLeavingABreakpointReportsTheRunningClock) {
    auto clock = factory(1.0);
    clock->debug_mode(true);
    clock->breakpoint_manager().initial_breakpoint(I);
    clock->breakpoint_manager().add(I + 2 * SEC, "two");
    clock->breakpoint_manager().next();
    auto timer = clock->create_timer();
    timer->start();
    wall_.advance(3 * SEC);
    ASSERT_EQ(timer->current_recorded_timestamp(), I + 2 * SEC);
    clock->breakpoint_manager().next();
    ASSERT_EQ(clock->breakpoint_manager().current_timestamp(), 0);
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 3 * SEC);
    EXPECT_EQ(timer->state(), ReplayTimerState::WORKING);
}

TEST_F(ReplayClockTest, BreakpointStateSurvivesResetAndPause) {
    auto clock = factory(1.0);
    clock->pause();
    wall_.advance(SEC);
    clock->state(ReplayTimerState::BREAKPOINT);
    clock->reset();
    EXPECT_EQ(clock->state(), ReplayTimerState::BREAKPOINT);
    EXPECT_EQ(clock->playback_paused_timestamp(), 0);
    EXPECT_EQ(clock->playback_elapsed_paused_time(), 0);
    clock->pause();
    EXPECT_TRUE(clock->at_breakpoint());
    clock->resume();
    EXPECT_TRUE(clock->at_breakpoint());
}

// A clock set IDLE and resumed had no pause: nothing is added to the paused time.
TEST_F(ReplayClockTest, ResumingAnIdleClockAddsNoPausedTime) {
    auto clock = factory(1.0);
    auto timer = clock->create_timer();
    timer->start();
    clock->state(ReplayTimerState::IDLE);
    wall_.advance(SEC);
    clock->resume();
    EXPECT_EQ(clock->playback_elapsed_paused_time(), 0);
    EXPECT_EQ(timer->current_recorded_timestamp(), I + SEC);
}

TEST_F(ReplayClockTest, AJumpRestartsEveryTimerFromTheTarget) {
    auto clock = factory(2.0);
    auto first = clock->create_timer();
    auto second = clock->create_timer();
    first->start();
    wall_.advance(10 * SEC);
    clock->pause();
    clock->jump(I + 100 * SEC, {first, second});
    EXPECT_EQ(clock->state(), ReplayTimerState::WORKING);
    EXPECT_EQ(clock->current_initial_timestamp(), I + 100 * SEC);
    wall_.advance(SEC);
    EXPECT_EQ(first->current_recorded_timestamp(), I + 102 * SEC);
    EXPECT_EQ(second->current_recorded_timestamp(), I + 102 * SEC);
    EXPECT_EQ(clock->create_timer()->current_initial_timestamp(), I + 100 * SEC);
}

TEST_F(ReplayClockTest, ARateChangeGoesOnFromTheTimestampReached) {
    auto clock = factory(1.0);
    auto timer = clock->create_timer();
    timer->start();
    wall_.advance(4 * SEC);
    clock->change_rate(3.0, {timer});
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 4 * SEC);
    wall_.advance(2 * SEC);
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 10 * SEC);
    EXPECT_EQ(clock->create_timer()->rate(), 3.0);
}

// The wall time a running timer reaches a recorded timestamp at, and when it cannot be told.
TEST_F(ReplayClockTest, TheWallTimeOfARecordedTimestamp) {
    auto clock = factory(2.0);
    const int64_t start = clock->playback_start_timestamp();
    auto timer = clock->create_timer();
    EXPECT_EQ(clock->wall_time_of(*timer, I + 4 * SEC), 0); // not started
    timer->start();
    EXPECT_EQ(clock->wall_time_of(*timer, I + 4 * SEC), start + 2 * SEC);
    EXPECT_EQ(clock->wall_time_of(*timer, I + 3), start + 2); // the first reaching nanosecond
    wall_.advance(SEC);
    clock->pause();
    EXPECT_EQ(clock->wall_time_of(*timer, I + 4 * SEC), 0);
    wall_.advance(SEC);
    clock->resume();
    EXPECT_EQ(clock->wall_time_of(*timer, I + 4 * SEC), start + 3 * SEC);
    wall_.advance(SEC / 2);
    EXPECT_EQ(timer->current_recorded_timestamp(), I + 3 * SEC);
    clock->debug_mode(true);
    EXPECT_EQ(clock->wall_time_of(*timer, I + 4 * SEC), 0);

    auto reverse = factory(1.0, true);
    auto back = reverse->create_timer();
    back->start();
    EXPECT_EQ(reverse->wall_time_of(*back, E - SEC), reverse->playback_start_timestamp() + SEC);
    reverse->hold_for_first_stream();
    EXPECT_EQ(reverse->wall_time_of(*back, E - SEC), 0);
}

TEST_F(ReplayClockTest, AFailedClockReadIsAServiceException) {
    auto clock = factory(1.0);
    auto timer = clock->create_timer();
    timer->start();
    wall_.fails = true;
    try {
        timer->current_recorded_timestamp();
        FAIL() << "no exception";
    } catch (const apputils::ServiceException &error) {
        EXPECT_STREQ(error.what(), "time_now:get current time failure");
    }
    EXPECT_EQ(clock->state(), ReplayTimerState::WORKING);
}

TEST_F(ReplayClockTest, TheSystemClockIsUsedWhenNoneIsGiven) {
    ReplayTimerFactory clock(ApplicationRoleKind::REPLAY_APPLICATION, I, E, 1.0, false);
    clock.mark_start();
    auto timer = clock.create_timer();
    timer->start();
    const int64_t reached = timer->current_recorded_timestamp();
    EXPECT_GE(reached, I);
    EXPECT_LT(reached, I + 60 * SEC);
}

} // namespace
} // namespace qel::recording::testing
