// A reader's record of the samples it took: a copy of a taken sample is recognised in any
// order, nothing else is, and the record stays bounded.
#include "TakenSamples.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qel::dds::TakenSamples;

TakenSamples::Guid writer(unsigned char n) {
    TakenSamples::Guid g{};
    g[15] = n;
    return g;
}

TEST(TakenSamples, RecognisesACopyOfEachTakenSampleInAnyOrder) {
    struct Case {
        const char *name;
        std::vector<int64_t> arrivals; // of one writer
        std::vector<bool> copies;      // whether each arrival is a copy of one taken before
        size_t ranges;                 // kept once all have arrived
    };
    const Case cases[] = {
        {"in order, then copies", {1, 2, 3, 1, 2, 3}, {false, false, false, true, true, true}, 1},
        {"copies first, then the rest",
         {2, 3, 2, 1, 3, 4},
         {false, false, true, false, true, false},
         1},
        {"a gap filled later",
         {1, 2, 5, 6, 3, 5, 4, 4},
         {false, false, false, false, false, true, false, true},
         1},
        {"gaps kept apart", {10, 1, 5, 10, 1, 5}, {false, false, false, true, true, true}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TakenSamples taken;
        for (size_t i = 0; i < c.arrivals.size(); ++i)
            EXPECT_EQ(taken.takenBefore(writer(1), c.arrivals[i]), c.copies[i]) << i;
        EXPECT_EQ(taken.rangeCount(writer(1)), c.ranges);
    }
}

TEST(TakenSamples, WritersAreToldApartAndTheRecordStaysBounded) {
    TakenSamples taken;
    EXPECT_FALSE(taken.takenBefore(writer(1), 7));
    EXPECT_FALSE(taken.takenBefore(writer(2), 7));
    EXPECT_TRUE(taken.takenBefore(writer(1), 7));
    // Every other sequence number: one range each, the lowest forgotten beyond the bound (a copy
    // of it then comes through again rather than a missing sample being dropped).
    for (int64_t seq = 100; seq < 100 + 4 * int64_t{TakenSamples::kRangesKept}; seq += 2)
        EXPECT_FALSE(taken.takenBefore(writer(3), seq));
    EXPECT_EQ(taken.rangeCount(writer(3)), TakenSamples::kRangesKept);
    EXPECT_FALSE(taken.takenBefore(writer(3), 100));
    EXPECT_TRUE(taken.takenBefore(writer(3), 100 + 4 * int64_t{TakenSamples::kRangesKept} - 2));
    // The writer taken from least recently goes first.
    for (size_t n = 0; n < TakenSamples::kWritersKept; ++n) {
        TakenSamples::Guid g{};
        g[0] = 1;
        g[1] = static_cast<unsigned char>(n >> 8);
        g[2] = static_cast<unsigned char>(n);
        taken.takenBefore(g, 1);
        if (n == 10) {
            EXPECT_TRUE(taken.takenBefore(writer(2), 7)); // writer 2 used again
        }
    }
    EXPECT_EQ(taken.writerCount(), TakenSamples::kWritersKept);
    EXPECT_EQ(taken.rangeCount(writer(1)), 0u);
    EXPECT_EQ(taken.rangeCount(writer(2)), 1u);
}

} // namespace
