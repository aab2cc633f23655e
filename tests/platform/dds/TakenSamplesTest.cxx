// A reader's record of the samples it took: a copy of a taken sample is recognised in any
// order, nothing else is, and the record stays bounded.
#include "TakenSamples.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using qel::dds::TakenSamples;

TakenSamples::Guid writer(unsigned char n) {
    TakenSamples::Guid g{};
    g[15] = n;
    return g;
}

TEST(TakenSamples, RecognisesACopyOfEachTakenSampleInAnyOrder) {
    constexpr int64_t w = TakenSamples::kWindow, m = TakenSamples::kMaxWindow;
    struct Case {
        const char *name;
        std::vector<int64_t> arrivals; // of one writer
        std::vector<bool> copies;      // whether each arrival is a copy of one taken before
    };
    const Case cases[] = {
        {"in order, then copies", {1, 2, 3, 1, 2, 3}, {false, false, false, true, true, true}},
        {"copies first, then the rest",
         {2, 3, 2, 1, 3, 4},
         {false, false, true, false, true, false}},
        {"a gap filled later",
         {1, 2, 5, 6, 3, 5, 4, 4},
         {false, false, false, false, false, true, false, true}},
        // Far apart: the older ones leave the window and are still known.
        {"beyond the window",
         {1, 5, 3 * w, 1, 5, 3, 3 * w, 5 * w, 3 * w},
         {false, false, false, true, true, false, true, false, true}},
        {"started high, then lower ones", {10 * w, 1, 10 * w - 1, 1}, {false, false, false, true}},
        // Beyond the widest window, then one in the window it moved up to.
        {"far apart, then one between",
         {1, 3 * m, 2 * m + w, 3 * m, 2 * m + w, 1},
         {false, false, false, true, true, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TakenSamples taken;
        for (size_t i = 0; i < c.arrivals.size(); ++i)
            EXPECT_EQ(taken.takenBefore(writer(1), c.arrivals[i]), c.copies[i]) << i;
    }
}

// A take hands out a burst instance by instance: one writer's numbers come in strides of the
// number of instances, and their gaps fill only with the last instance. Each sample of the burst
// is new when it first comes, and known when a copy of it comes again, whether the writer's
// earlier samples were taken or the burst is the first the reader gets of it. Once the gaps are
// filled, the record of a writer taken from its first sample is as small as before.
TEST(TakenSamples, RecognisesEveryCopyOfABurstTakenInstanceByInstance) {
    constexpr int64_t first = 2001, last = 12000;
    const auto takeInInstanceOrder = [&](TakenSamples &taken, int64_t instances, bool copies) {
        for (int64_t i = 0; i < instances; ++i)
            for (int64_t seq = first + i; seq <= last; seq += instances)
                ASSERT_EQ(taken.takenBefore(writer(1), seq), copies) << seq;
    };
    for (int64_t instances : {2, 7, 50}) {
        for (bool earlierTaken : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << instances << " instances, earlier samples taken " << earlierTaken);
            TakenSamples taken;
            for (int64_t seq = 1; earlierTaken && seq < first; ++seq)
                taken.takenBefore(writer(1), seq);
            takeInInstanceOrder(taken, instances, false);
            if (earlierTaken) {
                EXPECT_EQ(taken.windowSize(writer(1)), TakenSamples::kWindow);
            }
            takeInInstanceOrder(taken, instances, true);
            EXPECT_FALSE(taken.takenBefore(writer(1), last + 1));
        }
    }
}

// Everything up to a number counts as taken, whatever was taken before, near or far; what
// comes above it does not, and a second writer is not touched.
TEST(TakenSamples, EverythingUpToANumberCountsAsTaken) {
    constexpr int64_t w = TakenSamples::kWindow;
    struct Case {
        const char *name;
        std::vector<int64_t> before;
        int64_t upTo;
    };
    const Case cases[] = {
        {"a new writer", {}, 3 * w},
        {"below what was taken", {5 * w, 5 * w + 2}, 100},
        {"inside the window", {1, 2, 7}, 5},
        {"beyond the window", {1, 40}, 4 * w + 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TakenSamples taken;
        for (int64_t seq : c.before)
            taken.takenBefore(writer(1), seq);
        taken.takenUpTo(writer(1), c.upTo);
        for (int64_t seq : {int64_t{1}, c.upTo / 2, c.upTo - 1, c.upTo})
            EXPECT_TRUE(taken.takenBefore(writer(1), seq)) << seq;
        for (int64_t seq : c.before)
            EXPECT_TRUE(taken.takenBefore(writer(1), seq)) << seq;
        EXPECT_FALSE(taken.takenBefore(writer(1), c.upTo + 1));
        EXPECT_FALSE(taken.takenBefore(writer(2), 1));
    }
}

// Everything of one writer and instance up to a number counts as taken, whatever came after it,
// and nothing of the writer's other instances or of another writer; those are told apart by
// their numbers, as before.
TEST(TakenSamples, EverythingOfAnInstanceUpToANumberCountsAsTaken) {
    const TakenSamples::Guid a = writer(10), b = writer(11);
    TakenSamples taken;
    taken.takenUpTo(writer(1), a, 5);
    EXPECT_TRUE(taken.takenBefore(writer(1), a, 3));
    EXPECT_FALSE(taken.takenBefore(writer(1), b, 2));
    EXPECT_FALSE(taken.takenBefore(writer(1), b, 4));
    EXPECT_FALSE(taken.takenBefore(writer(2), a, 1));
    EXPECT_FALSE(taken.takenBefore(writer(1), a, 6));
    EXPECT_TRUE(taken.takenBefore(writer(1), a, 5));
    EXPECT_TRUE(taken.takenBefore(writer(1), a, 4));
    EXPECT_TRUE(taken.takenBefore(writer(1), b, 2));
    EXPECT_TRUE(taken.takenBefore(writer(1), a, 6));
}

TEST(TakenSamples, WritersAreToldApartAndTheRecordStaysBounded) {
    TakenSamples taken;
    EXPECT_FALSE(taken.takenBefore(writer(1), 7));
    EXPECT_FALSE(taken.takenBefore(writer(2), 7));
    EXPECT_TRUE(taken.takenBefore(writer(1), 7));
    // Every other sequence number: the window grows to its widest, then below it one range each,
    // the lowest forgotten beyond the bound (a copy of it then comes through again rather than a
    // missing sample being dropped).
    const int64_t last =
        100 + TakenSamples::kMaxWindow + 4 * static_cast<int64_t>(TakenSamples::kRangesKept);
    for (int64_t seq = 100; seq <= last; seq += 2)
        EXPECT_FALSE(taken.takenBefore(writer(3), seq));
    EXPECT_EQ(taken.rangeCount(writer(3)), TakenSamples::kRangesKept);
    EXPECT_EQ(taken.windowSize(writer(3)), TakenSamples::kMaxWindow);
    EXPECT_FALSE(taken.takenBefore(writer(3), 100));
    EXPECT_TRUE(taken.takenBefore(writer(3), last));
    EXPECT_TRUE(taken.takenBefore(writer(3), last - TakenSamples::kMaxWindow - 2));
    // A writer first met far into its stream, taken in order, keeps its narrowest window.
    for (int64_t seq = 10000; seq <= 10000 + 4 * TakenSamples::kMaxWindow; ++seq)
        taken.takenBefore(writer(4), seq);
    EXPECT_EQ(taken.windowSize(writer(4)), TakenSamples::kWindow);
    EXPECT_TRUE(taken.takenBefore(writer(4), 10000));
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
    EXPECT_FALSE(taken.takenBefore(writer(1), 7)); // forgotten
    EXPECT_TRUE(taken.takenBefore(writer(2), 7));
}

} // namespace
