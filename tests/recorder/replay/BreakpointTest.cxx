// Breakpoints of a replay in debug mode, forwards and in reverse, the virtual breakpoint of
// "continue", and the barrier that holds the replay once all its readers stand at one.
#include "FakeClock.hpp"
#include "apputils/ServiceException.hpp"
#include "recorder/replay/BreakpointBarrier.hpp"
#include "recorder/replay/BreakpointManager.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel::recording::testing {
namespace {

using storage::AbstractBreakpointManager;
using storage::BreakpointManager;
using storage::ReverseBreakpointManager;

// Bounds [100, 1000], the default breakpoint at the start of the replay, breakpoints 300 and 500.
std::unique_ptr<AbstractBreakpointManager> manager(bool reverse) {
    std::unique_ptr<AbstractBreakpointManager> made;
    if (reverse) {
        made = std::make_unique<ReverseBreakpointManager>(100, 1000);
    } else {
        made = std::make_unique<BreakpointManager>(100, 1000);
    }
    made->initial_breakpoint(reverse ? 1000 : 100);
    made->add({{300, "a"}, {500, "b"}});
    return made;
}

std::string failure(const std::function<void()> &call) {
    try {
        call();
    } catch (const apputils::ServiceException &error) {
        return error.what();
    }
    return "no exception";
}

struct Scenario {
    const char *name;
    bool reverse;
    // Each step acts on the manager and gives the current timestamp then expected.
    std::vector<std::pair<std::function<void(AbstractBreakpointManager &)>, int64_t>> steps;
};

auto next = [](AbstractBreakpointManager &m) { m.next(); };
auto virtualAt(int64_t timestamp) {
    return
        [timestamp](AbstractBreakpointManager &m) { m.virtual_breakpoint(timestamp, "virtual"); };
}
auto gotoAt(int64_t timestamp) {
    return [timestamp](AbstractBreakpointManager &m) { m.goto_breakpoint(timestamp); };
}
auto removeAt(int64_t timestamp) {
    return [timestamp](AbstractBreakpointManager &m) { m.remove(timestamp); };
}

TEST(BreakpointTest, ScenariosInReplayOrder) {
    const std::vector<Scenario> scenarios = {
        {"forward steps", false, {{next, 300}, {next, 500}, {next, 0}, {next, 0}}},
        {"reverse steps", true, {{next, 500}, {next, 300}, {next, 0}, {next, 0}}},
        // Stopped at 300: continue to 400; then from 400 continue to 450 (400 goes).
        {"forward continue",
         false,
         {{next, 300},
          {virtualAt(400), 300},
          {next, 400},
          {virtualAt(450), 300},
          {next, 450},
          {next, 500}}},
        {"reverse continue",
         true,
         {{next, 500},
          {virtualAt(400), 500},
          {next, 400},
          {virtualAt(350), 500},
          {next, 350},
          {next, 300}}},
        // Heading for 500, a virtual breakpoint before it is met first; next stays on it.
        {"forward virtual ahead", false, {{gotoAt(500), 500}, {virtualAt(400), 400}, {next, 400}}},
        {"reverse virtual ahead", true, {{gotoAt(300), 300}, {virtualAt(400), 400}, {next, 400}}},
        // Removing the current breakpoint heads for the one after it at the next step.
        {"forward remove current", false, {{next, 300}, {removeAt(300), 300}, {next, 500}}},
        {"reverse remove current", true, {{next, 500}, {removeAt(500), 500}, {next, 300}}},
        {"reverse remove last", true, {{gotoAt(300), 300}, {removeAt(300), 300}, {next, 0}}},
    };
    for (const Scenario &scenario : scenarios) {
        auto breakpoints = manager(scenario.reverse);
        int step = 0;
        for (const auto &[action, expected] : scenario.steps) {
            action(*breakpoints);
            EXPECT_EQ(breakpoints->current_timestamp(), expected)
                << scenario.name << ", step " << step;
            ++step;
        }
    }
}

TEST(BreakpointTest, AVirtualBreakpointOnAnExistingOneReusesIt) {
    auto breakpoints = manager(false);
    breakpoints->next();
    breakpoints->virtual_breakpoint(500, "virtual");
    EXPECT_EQ(breakpoints->size(), 3u);
    breakpoints->remove_virtual_breakpoint();
    EXPECT_EQ(breakpoints->find(500).second, "b");
    breakpoints->next();
    EXPECT_EQ(breakpoints->current_timestamp(), 500);
}

TEST(BreakpointTest, EditsAndTheirErrors) {
    auto breakpoints = manager(false);
    EXPECT_EQ(failure([&] { breakpoints->add(50, "early"); }),
              "add:breakpoint timestamp out of bounds= [100, 1000] failure");
    breakpoints->add(300, "other");
    EXPECT_EQ(breakpoints->find(300).second, "a");
    EXPECT_EQ(breakpoints->find("b").first, 500);
    EXPECT_EQ(failure([&] { breakpoints->remove(100); }),
              "remove:Default breakpoint can't be deleted failure");
    EXPECT_EQ(failure([&] { breakpoints->remove(std::string("default_breakpoint")); }),
              "remove:Default breakpoint can't be deleted failure");
    EXPECT_EQ(failure([&] { breakpoints->remove(700); }), "remove:breakpoint not found failure");
    EXPECT_EQ(failure([&] { breakpoints->goto_breakpoint("none"); }),
              "goto_breakpoint:breakpoint not found failure");
    EXPECT_EQ(failure([&] { breakpoints->find(700); }), "find:breakpoint not found failure");
    EXPECT_EQ(breakpoints->size(), 3u);

    breakpoints->add(800, "b");
    breakpoints->remove(std::string("b")); // the first of that label only
    EXPECT_EQ(breakpoints->find("b").first, 800);
    breakpoints->goto_breakpoint(800);
    breakpoints->remove(std::string("*"));
    EXPECT_EQ(breakpoints->size(), 1u);
    EXPECT_EQ(breakpoints->current().second, "default_breakpoint");
    EXPECT_EQ(breakpoints->current_timestamp(), 100);
}

TEST(BreakpointTest, ResetReturnsToTheDefaultAndDropsTheVirtualBreakpoint) {
    auto breakpoints = manager(true);
    breakpoints->next();
    breakpoints->virtual_breakpoint(450, "virtual");
    breakpoints->reset();
    EXPECT_EQ(breakpoints->current_timestamp(), 1000);
    EXPECT_EQ(breakpoints->size(), 3u);
}

// Two stream readers and the discovery reader: the replay stands at the breakpoint only once
// all three do, and runs again as soon as one of them leaves it.
TEST(BreakpointTest, TheBarrierHoldsTheClockOnTheThirdHitOfTwoReaders) {
    FakeClock wall;
    storage::ReplayTimerFactory clock(ApplicationRoleKind::REPLAY_APPLICATION, 100, 1000, 1.0,
                                      false, wall.clock());
    storage::BreakpointBarrier barrier(clock);
    const size_t participants = 2 + 1;
    barrier.hit(participants);
    barrier.hit(participants);
    EXPECT_EQ(clock.state(), storage::ReplayTimerState::WORKING);
    barrier.hit(participants);
    EXPECT_EQ(clock.state(), storage::ReplayTimerState::BREAKPOINT);
    barrier.release(participants);
    EXPECT_EQ(clock.state(), storage::ReplayTimerState::WORKING);
    EXPECT_EQ(barrier.count(), 2u);
    barrier.release(participants);
    barrier.release(participants);
    barrier.release(participants); // never below 0
    EXPECT_EQ(barrier.count(), 0u);
}

} // namespace
} // namespace qel::recording::testing
