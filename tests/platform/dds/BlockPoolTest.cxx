// Blocks taken on one thread and given back on another are handed out again, whole and never to
// two takers at once.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "BlockPool.hpp"

namespace {

using qel::dds::blockGet;
using qel::dds::blockPut;

// As a receive thread makes serdatas and a session thread frees them, round after round.
TEST(BlockPool, BlocksGivenBackOnAnotherThreadComeBack) {
    const size_t sizes[] = {1, 200, 256, 1000, 1176, 1272, 5000};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        std::set<void *> seen;
        size_t reused = 0;
        for (int round = 0; round < 20; ++round) {
            std::vector<void *> blocks;
            std::set<void *> held;
            for (int i = 0; i < 100; ++i) {
                void *block = blockGet(size);
                ASSERT_NE(block, nullptr);
                std::memset(block, round, size); // the whole size is ours
                reused += seen.count(block);
                seen.insert(block);
                EXPECT_TRUE(held.insert(block).second) << "handed out twice";
                blocks.push_back(block);
            }
            std::thread([&] {
                for (void *block : blocks) {
                    EXPECT_EQ(static_cast<unsigned char *>(block)[size - 1], round);
                    blockPut(block, size);
                }
            }).join(); // the thread's own blocks go to the shared stock as it ends
        }
        if (size <= 1272) {
            EXPECT_GT(reused, 1000u);
        }
    }
}

} // namespace
