// Sequence-number intervals: a run of numbers is one interval however it was added, and adding
// what the set holds already changes nothing.
#include "reda/SeqIntervals.hpp"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace {

using Runs = std::map<int64_t, int64_t>;

TEST(SeqIntervals, AdjacentAndOverlappingRunsMergeAndRepeatsChangeNothing) {
    struct Step {
        int64_t first, last;
        bool grows;
        Runs after;
    } steps[] = {
        {5, 7, true, {{5, 7}}},
        {1, 2, true, {{1, 2}, {5, 7}}},
        {3, 4, true, {{1, 7}}},  // fills the gap: one run
        {2, 6, false, {{1, 7}}}, // inside
        {10, 10, true, {{1, 7}, {10, 10}}},
        {8, 8, true, {{1, 8}, {10, 10}}}, // adjacent below
        {6, 12, true, {{1, 12}}},         // overlaps both
        {9, 8, false, {{1, 12}}},         // empty
    };
    qel::reda::SeqIntervals set;
    for (const Step &s : steps) {
        SCOPED_TRACE(std::to_string(s.first) + ".." + std::to_string(s.last));
        EXPECT_EQ(set.add(s.first, s.last), s.grows);
        EXPECT_EQ(set.runs(), s.after);
    }
    EXPECT_TRUE(set.contains(1));
    EXPECT_TRUE(set.contains(12));
    EXPECT_FALSE(set.contains(0));
    EXPECT_FALSE(set.contains(13));
}

TEST(SeqIntervals, AddingASetReportsWhetherAnythingWasNew) {
    qel::reda::SeqIntervals a, b;
    a.add(1, 3);
    b.add(2, 3);
    EXPECT_FALSE(a.add(b));
    b.add(5, 6);
    EXPECT_TRUE(a.add(b));
    EXPECT_EQ(a.runs(), (Runs{{1, 3}, {5, 6}}));
    EXPECT_FALSE(a.contains(4));
}

} // namespace
