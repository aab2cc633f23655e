// Wake-ups of a replay's readers on the OS's clock: each comes once, at or after its time (at
// once when due already); a new request of a reader replaces its earlier one, and a cancelled
// reader is never called again. A reader may wait itself for a time close enough.
#include "recorder/replay/ReplayWakeups.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qel::recording::testing {
namespace {

using storage::ReplayTimerFactory;
using storage::ReplayWakeups;

constexpr int64_t MS = 1000000;

class ReplayWakeupsTest : public ::testing::Test {
protected:
    // Waits up to 10 s for `calls` to reach `count`.
    static bool reaches(const std::atomic<int> &calls, int count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (calls.load() < count && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return calls.load() >= count;
    }

    ReplayTimerFactory clock_{ApplicationRoleKind::REPLAY_APPLICATION, 0, 0, 1.0, false};
    ReplayWakeups wakeups_{clock_};
};

TEST_F(ReplayWakeupsTest, EachRequestIsCalledOnceAtOrAfterItsTime) {
    std::atomic<int> calls{0};
    std::atomic<int64_t> called_at{0};
    const int64_t due = clock_.time_now() + 30 * MS;
    wakeups_.request(this, due, [&] {
        called_at = clock_.time_now();
        ++calls;
    });
    ASSERT_TRUE(reaches(calls, 1));
    EXPECT_GE(called_at.load(), due);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(ReplayWakeupsTest, ANewRequestReplacesTheEarlierOneOfItsReader) {
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    std::atomic<int> other{0};
    const int64_t now = clock_.time_now();
    wakeups_.request(this, now + 3600000 * MS, [&] { ++first; });
    wakeups_.request(&other, now + 20 * MS, [&] { ++other; });
    wakeups_.request(this, now + 10 * MS, [&] { ++second; });
    ASSERT_TRUE(reaches(second, 1));
    ASSERT_TRUE(reaches(other, 1));
    EXPECT_EQ(first.load(), 0);
}

// A request whose time has come is called at once on the caller's thread, in place of the
// reader's earlier one.
TEST_F(ReplayWakeupsTest, ARequestDueAlreadyIsCalledAtOnceByItsCaller) {
    std::atomic<int> earlier{0};
    int calls = 0;
    std::thread::id caller;
    wakeups_.request(this, clock_.time_now() + 20 * MS, [&] { ++earlier; });
    wakeups_.request(this, clock_.time_now() - MS, [&] {
        caller = std::this_thread::get_id();
        ++calls;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(caller, std::this_thread::get_id());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(earlier.load(), 0);
}

TEST_F(ReplayWakeupsTest, ACancelledReaderIsNeverCalledAgain) {
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    wakeups_.request(this, clock_.time_now() + MS, [&] {
        inside = true;
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ++calls;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!inside && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(inside);
    // A cancel waits for the call under way.
    std::atomic<bool> cancelled{false};
    std::thread canceller([&] {
        wakeups_.cancel(this);
        cancelled = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(cancelled);
    release = true;
    canceller.join();
    EXPECT_EQ(calls.load(), 1);

    std::atomic<int> later{0};
    wakeups_.request(this, clock_.time_now() + 20 * MS, [&] { ++later; });
    wakeups_.cancel(this);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(later.load(), 0);
}

// A reader woken ahead of its sample waits out the rest itself: the wait never ends before its
// time, and is none for a time passed already or further off than the lead (a wake-up comes for
// that one later).
TEST_F(ReplayWakeupsTest, AWaitEndsAtItsTimeAndOnlyWithinTheLead) {
    const int64_t due = clock_.time_now() + ReplayWakeups::LEAD / 2;
    wakeups_.wait_until(due);
    EXPECT_GE(clock_.time_now(), due);
    for (const int64_t ahead : {-MS, 3600000 * MS}) {
        SCOPED_TRACE(ahead);
        const auto start = std::chrono::steady_clock::now();
        wakeups_.wait_until(clock_.time_now() + ahead);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
}

} // namespace
} // namespace qel::recording::testing
