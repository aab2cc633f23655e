// What a route's input notes of the samples it delivered: exactly those sequence numbers, in any
// order, and within its bound it forgets the oldest, never takes a number for one it noted.
#include "router/ddsAdapter/DdsDeliveredSamples.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

TEST(DdsDeliveredSamples, NotesExactlyTheDeliveredNumbersInAnyOrder) {
    const std::vector<std::vector<long long>> cases = {
        {1, 2, 3, 4},
        {5, 1, 2, 3},                // a later one first, the earlier ones after it
        {10, 30, 20, 11, 29, 21, 9}, // several runs growing at both ends
        {3, 1, 2, 2, 3},             // a gap filled, and numbers again
    };
    for (const auto &delivered : cases) {
        SCOPED_TRACE(::testing::PrintToString(delivered));
        ROUTERDdsDeliveredRanges ranges;
        std::set<long long> noted;
        for (long long seq : delivered) {
            ASSERT_TRUE(ranges.add(seq));
            noted.insert(seq);
        }
        for (long long seq = 0; seq <= 32; ++seq) {
            EXPECT_EQ(ranges.contains(seq), noted.count(seq) == 1) << seq;
        }
    }
}

TEST(DdsDeliveredSamples, BeyondItsBoundTheLowestNumbersAreForgotten) {
    ROUTERDdsDeliveredRanges ranges;
    constexpr long long kRanges = ROUTER_DDS_DELIVERED_RANGES_MAX + 10;
    // Every other number: each a range of its own.
    for (long long i = 0; i < kRanges; ++i) {
        ASSERT_TRUE(ranges.add(2 * i + 1));
    }
    EXPECT_EQ(ranges._ranges.size(), static_cast<size_t>(ROUTER_DDS_DELIVERED_RANGES_MAX));
    for (long long i = 0; i < kRanges; ++i) {
        EXPECT_EQ(ranges.contains(2 * i + 1), i >= 10) << 2 * i + 1;
        EXPECT_FALSE(ranges.contains(2 * i + 2)) << 2 * i + 2;
    }
}

} // namespace
