// The route's three state machines: what each setter does from every state a route can hold.
#include "router/service/TopicRouteState.h"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qel::router::testing {
namespace {

using Setter = int (*)(ROUTERTopicRouteState *);

// "ESR": enabled/started/running as letters, lower case when off.
std::string text(const ROUTERTopicRouteState &state) {
    // Reads the state through the getters, while fromText writes the slots of stateMachine
    // directly, so a comparison of the two also checks that slots 0, 1 and 2 are the ones
    // isEnabled, isStarted and isRunning look at.
    return std::string(ROUTERTopicRouteState_isEnabled(&state) ? "E" : "e") +
           (ROUTERTopicRouteState_isStarted(&state) ? "S" : "s") +
           (ROUTERTopicRouteState_isRunning(&state) ? "R" : "r");
}

// Inverse of text(). It writes the slots directly, so a starting state does not depend on the
// setters under test. The argument needs at least three characters, and anything but the expected
// upper-case letter counts as off.
ROUTERTopicRouteState fromText(const std::string &state) {
    ROUTERTopicRouteState s;
    ROUTERTopicRouteState_initialize(&s);
    s.stateMachine[0] = state[0] == 'E' ? ROUTERTopicRouteStateKind_ENABLED
                                        : ROUTERTopicRouteStateKind_DISABLED;
    s.stateMachine[1] = state[1] == 'S' ? ROUTERTopicRouteStateKind_STARTED
                                        : ROUTERTopicRouteStateKind_STOPPED;
    s.stateMachine[2] = state[2] == 'R' ? ROUTERTopicRouteStateKind_RUNNING
                                        : ROUTERTopicRouteStateKind_PAUSED;
    return s;
}

TEST(TopicRouteStateTest, InitialStateIsDisabledStoppedPaused) {
    ROUTERTopicRouteState state;
    ASSERT_TRUE(ROUTERTopicRouteState_initialize(&state));
    EXPECT_EQ(text(state), "esr");
}

// Leaving a state also switches off the machines below it: setStopped takes "ESR" to "Esr", and
// setDisabled takes it to "esr". Entering pulls nothing along: setRunning takes "esr" to "esR",
// although the route is neither enabled nor started.
TEST(TopicRouteStateTest, LeavingCascadesDownAndEnteringChangesOneMachine) {
    struct Case {
        const char *name;
        Setter setter;
        // Result from each of the eight states "esr", "esR", "eSr", "eSR", "Esr", "EsR", "ESr", "ESR".
        const char *results[8];
    } cases[] = {
        {"setEnabled", ROUTERTopicRouteState_setEnabled,
         {"Esr", "EsR", "ESr", "ESR", "Esr", "EsR", "ESr", "ESR"}},
        {"setStarted", ROUTERTopicRouteState_setStarted,
         {"eSr", "eSR", "eSr", "eSR", "ESr", "ESR", "ESr", "ESR"}},
        {"setRunning", ROUTERTopicRouteState_setRunning,
         {"esR", "esR", "eSR", "eSR", "EsR", "EsR", "ESR", "ESR"}},
        {"setPaused", ROUTERTopicRouteState_setPaused,
         {"esr", "esr", "eSr", "eSr", "Esr", "Esr", "ESr", "ESr"}},
        {"setStopped", ROUTERTopicRouteState_setStopped,
         {"esr", "esr", "esr", "esr", "Esr", "Esr", "Esr", "Esr"}},
        {"setDisabled", ROUTERTopicRouteState_setDisabled,
         {"esr", "esr", "esr", "esr", "esr", "esr", "esr", "esr"}},
    };
    // Must keep the order of the results arrays, because the index i pairs a starting state with
    // its expected result.
    const char *from[8] = {"esr", "esR", "eSr", "eSR", "Esr", "EsR", "ESr", "ESR"};
    for (const Case &c : cases) {
        for (int i = 0; i < 8; ++i) {
            // A fresh state for each step keeps one setter's result from becoming the next one's
            // starting point.
            ROUTERTopicRouteState state = fromText(from[i]);
            // A setter reports success even when nothing changes, as with setEnabled from "Esr".
            ASSERT_TRUE(c.setter(&state));
            EXPECT_EQ(text(state), c.results[i]) << c.name << " from " << from[i];
        }
    }
}

TEST(TopicRouteStateTest, TableEventsGoWithTheChangesOfState) {
    // Only the changes of the start and run machines carry an event.
    auto at = [](ROUTERTopicRouteStateKind current, ROUTERTopicRouteStateKind requested) {
        // The table is flat, with one row of COUNT entries for each current state and the
        // requested state as the column.
        return ROUTERTopicRouteState_g_TRANSITIONS[current * ROUTERTopicRouteStateKind_COUNT +
                                                   requested];
    };
    for (int current = 0; current < ROUTERTopicRouteStateKind_COUNT; ++current) {
        for (int requested = 0; requested < ROUTERTopicRouteStateKind_COUNT; ++requested) {
            const auto t = at(static_cast<ROUTERTopicRouteStateKind>(current),
                              static_cast<ROUTERTopicRouteStateKind>(requested));
            const bool changed = t.nextState != current;
            // Each machine stays within its own pair of states.
            EXPECT_EQ(t.nextState / 2, current / 2) << current << "," << requested;
            // No event is due when the state stays as it is, or when the pair is the enable
            // machine's, which is pair 0.
            if (!changed || current / 2 == 0) {
                EXPECT_EQ(t.eventKind, QEL_ROUTING_SERVICE_ROUTE_EVENT_NONE);
                continue;
            }
            // Indexed by the state being entered, so it relies on the enum's order. The first two
            // entries only fill the slots of the enable pair, which the branch above has dealt
            // with.
            const QEL_RoutingServiceRouteEventKind expected[] = {
                QEL_ROUTING_SERVICE_ROUTE_EVENT_NONE, QEL_ROUTING_SERVICE_ROUTE_EVENT_NONE,
                QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STARTED,
                QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STOPPED,
                QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_RUNNING,
                QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_PAUSED};
            EXPECT_EQ(t.eventKind, expected[t.nextState]) << current << "," << requested;
        }
    }
}

TEST(TopicRouteStateTest, NullRecordIsAPreconditionFailure) {
    qel::testing::LogCapture log(0xFF);
    // False is also what a stopped or disabled route would give, so the log text is what shows
    // that the null pointer was noticed.
    EXPECT_FALSE(ROUTERTopicRouteState_setStarted(nullptr));
    EXPECT_FALSE(ROUTERTopicRouteState_isEnabled(nullptr));
    EXPECT_TRUE(log.contains("self == ((void *)0)")) << log.text();
}

} // namespace
} // namespace qel::router::testing
