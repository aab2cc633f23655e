/*
 * Checks the locking rules of exclusive areas, the two guards built on them, and the naming of
 * workers. Each test gets its own concurrency object, makes areas from it, and deletes them before
 * tear-down deletes that object. The exclusion tests start a second thread while the first holds
 * an area, and see through an atomic flag whether it got in.
 */
#include "router/common/Concurrency.h"
#include "router/log/RouterLog.h"

#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

class Concurrency : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(concurrency_ = ROUTERConcurrency_new(), nullptr); }
    void TearDown() override { ROUTERConcurrency_delete(concurrency_); }

    // A failed creation is recorded but does not stop the test, since a helper that returns a
    // value cannot use the ASSERT macros.
    REDAExclusiveArea *area(int level, const char *name) {
        REDAExclusiveArea *ea = ROUTERConcurrency_createExclusiveArea(concurrency_, level, name);
        EXPECT_NE(ea, nullptr);
        return ea;
    }

    ROUTERConcurrency *concurrency_ = nullptr;
};

// Entering goes from the service level up to the connection level. The second entry of the service
// area would go down a level, but is accepted because this thread already holds it.
TEST_F(Concurrency, AreasNestInRisingLevelsAndReenterForTheHolder) {
    REDAExclusiveArea *service = area(ROUTERConcurrency_SERVICE_EA_LEVEL, "RS_SERVICE_EA");
    REDAExclusiveArea *connection = area(ROUTERConcurrency_CONNECTION_EA_LEVEL, "RS_CONNECTION_EA");

    ASSERT_TRUE(ROUTERConcurrency_enterExclusiveArea(concurrency_, service));
    ASSERT_TRUE(ROUTERConcurrency_enterExclusiveArea(concurrency_, connection));
    ASSERT_TRUE(ROUTERConcurrency_enterExclusiveArea(concurrency_, service)); // re-entry
    // Each entry needs its own leave: the service area was entered twice, so it is left twice, in
    // the reverse order of entry.
    EXPECT_TRUE(ROUTERConcurrency_leaveExclusiveArea(concurrency_, service));
    EXPECT_TRUE(ROUTERConcurrency_leaveExclusiveArea(concurrency_, connection));
    EXPECT_TRUE(ROUTERConcurrency_leaveExclusiveArea(concurrency_, service));

    ROUTERConcurrency_deleteExclusiveArea(concurrency_, connection);
    ROUTERConcurrency_deleteExclusiveArea(concurrency_, service);
}

#ifndef NDEBUG
// The level order is checked here only when NDEBUG is not defined, so this test is compiled out of
// release builds.
TEST_F(Concurrency, EnteringALowerLevelIsRefusedInDebugBuilds) {
    qel::testing::LogCapture log;
    REDAExclusiveArea *service = area(ROUTERConcurrency_SERVICE_EA_LEVEL, "RS_SERVICE_EA");
    REDAExclusiveArea *connection = area(ROUTERConcurrency_CONNECTION_EA_LEVEL, "RS_CONNECTION_EA");

    ASSERT_TRUE(ROUTERConcurrency_enterExclusiveArea(concurrency_, connection));
    // The refused entry takes nothing, so only the connection area is left afterwards.
    EXPECT_FALSE(ROUTERConcurrency_enterExclusiveArea(concurrency_, service));
    EXPECT_TRUE(log.contains("REDAWorker_enterExclusiveArea"));
    EXPECT_TRUE(ROUTERConcurrency_leaveExclusiveArea(concurrency_, connection));

    ROUTERConcurrency_deleteExclusiveArea(concurrency_, connection);
    ROUTERConcurrency_deleteExclusiveArea(concurrency_, service);
}
#endif

TEST_F(Concurrency, AreaExcludesOtherThreads) {
    REDAExclusiveArea *ea = area(ROUTERConcurrency_SERVICE_EA_LEVEL, "RS_SERVICE_EA");
    // An empty guard has no area and a zero flag; entering fills it in.
    ROUTERExclusiveAreaGuard guard = {nullptr, 0};
    ASSERT_TRUE(ROUTERExclusiveAreaGuard_enter(&guard, ea, concurrency_));

    std::atomic<bool> entered{false};
    std::thread other([&] {
        // A host thread that never registered a worker still gets one.
        ROUTERExclusiveAreaGuard otherGuard = {nullptr, 0};
        EXPECT_TRUE(ROUTERExclusiveAreaGuard_enter(&otherGuard, ea, concurrency_));
        entered = true;
        EXPECT_TRUE(ROUTERExclusiveAreaGuard_leave(&otherGuard, concurrency_));
    });
    // The pause gives the other thread time to reach the area. A slow machine can only make the
    // next check pass too easily, not fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load());
    // The area must be left before the join, or the other thread would wait for it and the join
    // would never return.
    EXPECT_TRUE(ROUTERExclusiveAreaGuard_leave(&guard, concurrency_));
    other.join();
    EXPECT_TRUE(entered.load());
    ROUTERConcurrency_deleteExclusiveArea(concurrency_, ea);
}

TEST_F(Concurrency, GuardLeavesOnlyWhatItHolds) {
    ROUTERExclusiveAreaGuard guard = {nullptr, 0};
    // Leaving a guard that holds nothing succeeds, both before the first entry and again after the
    // area has been left.
    EXPECT_TRUE(ROUTERExclusiveAreaGuard_leave(&guard, concurrency_));

    REDAExclusiveArea *ea = area(ROUTERConcurrency_SESSION_WSR_EA_LEVEL, "EA");
    ASSERT_TRUE(ROUTERExclusiveAreaGuard_enter(&guard, ea, concurrency_));
    EXPECT_TRUE(ROUTERExclusiveAreaGuard_leave(&guard, concurrency_));
    EXPECT_TRUE(ROUTERExclusiveAreaGuard_leave(&guard, concurrency_));
    EXPECT_EQ(guard._isInEA, 0);
    ROUTERConcurrency_deleteExclusiveArea(concurrency_, ea);
}

TEST_F(Concurrency, ScopedGuardHoldsTheAreaUntilItLeaves) {
    qel::testing::LogCapture log;
    REDAExclusiveArea *ea = area(ROUTERConcurrency_SERVICE_EA_LEVEL, "RS_SERVICE_EA");
    std::atomic<bool> entered{false};
    // Declared outside the block so that it can be assigned after the guard is known to hold the
    // area; it is joined inside the block, once the guard has left.
    std::thread other;
    {
        ROUTERAreaGuard guard(concurrency_, ea, "Service EA.", ROUTER_SUBMODULE_MASK_SERVICE);
        ASSERT_TRUE(guard.held());
        other = std::thread([&] {
            ROUTERAreaGuard otherGuard(concurrency_, ea, "Service EA.",
                                       ROUTER_SUBMODULE_MASK_SERVICE);
            entered = otherGuard.held();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(entered.load());
        EXPECT_TRUE(guard.leave());
        EXPECT_FALSE(guard.held());
        other.join();
        EXPECT_TRUE(entered.load());
        EXPECT_TRUE(guard.leave()); // a second leave, and the destructor, leave nothing
    }
    // Were the area still held, this other thread would block forever.
    std::thread([&] {
        ROUTERAreaGuard later(concurrency_, ea, "Service EA.", ROUTER_SUBMODULE_MASK_SERVICE);
        EXPECT_TRUE(later.held());
    }).join();

    // Without an area the guard holds nothing and logs the failure under the given label. The
    // check for unlock messages covers the earlier guards, whose repeated leaves and destructors
    // must stay silent.
    ROUTERAreaGuard none(concurrency_, nullptr, "Missing EA.", ROUTER_SUBMODULE_MASK_SERVICE);
    EXPECT_FALSE(none.held());
    EXPECT_TRUE(log.contains("Failed to lock Missing EA."));
    EXPECT_FALSE(log.contains("Failed to unlock"));
    ROUTERConcurrency_deleteExclusiveArea(concurrency_, ea);
}

TEST_F(Concurrency, WorkerNamesAndBadArguments) {
    qel::testing::LogCapture log;
    const std::string base(60, 'w');
    REDAWorker *worker = ROUTERConcurrency_createWorker(concurrency_, base.c_str());
    ASSERT_NE(worker, nullptr);
    // The 60 characters plus a suffix such as the "_0x" and digits seen on the next name would
    // pass 63, so the name is cut at 63.
    EXPECT_EQ(std::string(REDAWorker_getName(worker)).size(), 63u);
    EXPECT_EQ(ROUTERConcurrency_getWorker(concurrency_), worker);
    // Creating, getting and deleting a worker all act on the calling thread, so the first must go
    // before a second is made.
    ROUTERConcurrency_deleteWorker(concurrency_);

    REDAWorker *named = ROUTERConcurrency_createWorker(concurrency_, "qRsSes##");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(std::string(REDAWorker_getName(named)).rfind("qRsSes##_0x", 0), 0u);
    ROUTERConcurrency_deleteWorker(concurrency_);

    EXPECT_EQ(ROUTERConcurrency_createWorker(concurrency_, ""), nullptr);
    EXPECT_TRUE(log.contains("\"strlen(workerBaseName) == 0\""));
    // Levels start at 1: both 0 and -3 give no area.
    EXPECT_EQ(ROUTERConcurrency_createExclusiveArea(concurrency_, 0, "EA"), nullptr);
    EXPECT_TRUE(log.contains("\"level < 1\""));
    EXPECT_EQ(ROUTERConcurrency_createExclusiveArea(concurrency_, -3, "EA"), nullptr);
    EXPECT_FALSE(ROUTERConcurrency_enterExclusiveArea(concurrency_, nullptr));
    // The logged condition shows NULL already expanded by the preprocessor, so this text depends
    // on how the C library defines it.
    EXPECT_TRUE(log.contains("\"ea == ((void *)0)\""));
}

} // namespace
