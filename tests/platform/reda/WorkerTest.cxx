// Workers, the per-thread worker store and leveled exclusive areas.
#include "reda/Worker.h"

#include "log/Log.h"
#include "osapi/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Returns a copy of the logged messages, so a test can search the text and also print it when the
// expectation fails.
std::string lastErrors() {
    char buffer[4096];
    QELLog_getLastErrorMessages(buffer, sizeof(buffer));
    return buffer;
}

// Gives each test a factory, a worker store made from it and three areas of rising level. Tests
// take their workers from the store, so each thread acts through its own.
class ExclusiveAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        factory = REDAWorkerFactory_new(2);
        ASSERT_NE(factory, nullptr);
        store = REDAWorkerPerThread_new(factory);
        ASSERT_NE(store, nullptr);
        for (int level : {10, 20, 30}) {
            areas.push_back(REDAWorkerFactory_createExclusiveAreaEx(
                factory, level, ("EA" + std::to_string(level)).c_str()));
            ASSERT_NE(areas.back(), nullptr);
        }
        // The flag and the messages belong to the log, not to the factory, so they are cleared
        // last: whatever a test reads from them later was caused by its own calls.
        QELLog_clearPreconditionFlag();
        QELLog_clearLastErrorMessages();
    }

    // Areas go first, then the store, then the factory that made them both. A held area refuses to
    // be destroyed, so expecting 1 here also checks that each test left every area it entered.
    void TearDown() override {
        for (REDAExclusiveArea *ea : areas) {
            EXPECT_EQ(REDAWorkerFactory_destroyExclusiveArea(factory, ea), 1);
        }
        REDAWorkerPerThread_delete(store);
        REDAWorkerFactory_delete(factory);
    }

    REDAWorkerFactory *factory = nullptr;
    REDAWorkerPerThread *store = nullptr;
    // The tests pick areas by index and rely on a higher index having a higher level.
    std::vector<REDAExclusiveArea *> areas; // levels 10, 20, 30
};

TEST_F(ExclusiveAreaTest, AreaKeepsLevelAndNameAndRefusesLevelBelowOne) {
    EXPECT_EQ(REDAExclusiveArea_getLevel(areas[1]), 20);
    EXPECT_STREQ(REDAExclusiveArea_getName(areas[1]), "EA20");
    // Levels start at 1. Zero and negative levels give no area, and the message quotes the
    // condition that failed.
    EXPECT_EQ(REDAWorkerFactory_createExclusiveAreaEx(factory, 0, "zero"), nullptr);
    EXPECT_EQ(REDAWorkerFactory_createExclusiveAreaEx(factory, -5, "negative"), nullptr);
    EXPECT_NE(lastErrors().find("\"level < 1\""), std::string::npos) << lastErrors();
}

// The main thread enters levels 10, 20, 10, 20 and 30, which makes the counts 2, 2 and 1. Each
// successful enter needs its own leave before another thread can get in.
TEST_F(ExclusiveAreaTest, NestedAreasInRisingLevelsAndSameThreadReentry) {
    REDAWorker *worker = REDAWorkerPerThread_createWorker(store, "main");
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(REDAWorker_enterExclusiveArea(worker, areas[0]), 1);
    ASSERT_EQ(REDAWorker_enterExclusiveArea(worker, areas[1]), 1);
    // Re-entering a held area is fine even below the highest level held.
    ASSERT_EQ(REDAWorker_enterExclusiveArea(worker, areas[0]), 1);
    ASSERT_EQ(REDAWorker_enterExclusiveArea(worker, areas[1]), 1);
    ASSERT_EQ(REDAWorker_enterExclusiveArea(worker, areas[2]), 1);
    EXPECT_EQ(REDAWorker_getExclusiveAreaCount(worker, areas[0]), 2);
    EXPECT_EQ(REDAWorker_getExclusiveAreaCount(worker, areas[1]), 2);
    EXPECT_EQ(REDAWorker_getExclusiveAreaCount(worker, areas[2]), 1);
    // A clear flag shows that going back to level 10 while holding 20 was not taken for a breach
    // of the level order.
    EXPECT_EQ(QELLog_getPreconditionFlag(), 0);

    // A held area cannot be destroyed.
    EXPECT_EQ(REDAWorkerFactory_destroyExclusiveArea(factory, areas[2]), 0);

    // Another thread waits for the area until every nesting level is left.
    std::atomic<bool> otherEntered{false};
    // Started while the main thread holds this area twice, so the enter below can return only
    // after both of those holds are left.
    std::thread other([&] {
        REDAWorker *otherWorker = REDAWorkerPerThread_getWorker(store);
        ASSERT_EQ(REDAWorker_enterExclusiveArea(otherWorker, areas[0]), 1);
        otherEntered = true;
        EXPECT_EQ(REDAWorker_leaveExclusiveArea(otherWorker, areas[0]), 1);
    });

    EXPECT_EQ(REDAWorker_leaveExclusiveArea(worker, areas[2]), 1);
    EXPECT_EQ(REDAWorker_leaveExclusiveArea(worker, areas[1]), 1);
    EXPECT_EQ(REDAWorker_leaveExclusiveArea(worker, areas[1]), 1);
    EXPECT_EQ(REDAWorker_leaveExclusiveArea(worker, areas[0]), 1);
    // This cannot be true yet however the threads are scheduled, because the main thread still has
    // one hold on the area.
    EXPECT_FALSE(otherEntered.load()); // still held once
    EXPECT_EQ(REDAWorker_leaveExclusiveArea(worker, areas[0]), 1);
    other.join();
    EXPECT_TRUE(otherEntered.load());

    // Nothing is held any more.
    EXPECT_EQ(REDAWorker_leaveExclusiveArea(worker, areas[0]), 0);
}

// Four threads enter and leave the same area 2000 times each, and two independent checks look for
// overlap.
TEST_F(ExclusiveAreaTest, AreaExcludesOtherThreads) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    // A plain long, not an atomic: the total of 4 * 2000 = 8000 is reliable only if the area
    // serializes the increments and makes them visible to the next thread.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            REDAWorker *worker = REDAWorkerPerThread_getWorker(store);
            for (int i = 0; i < kRounds; ++i) {
                ASSERT_EQ(REDAWorker_enterExclusiveArea(worker, areas[1]), 1);
                // fetch_add returns the earlier value, so anything but 0 means another thread was
                // between enter and leave at that moment.
                if (inside.fetch_add(1) != 0) {
                    overlap = true;
                }
                ++counter;
                inside.fetch_sub(1);
                ASSERT_EQ(REDAWorker_leaveExclusiveArea(worker, areas[1]), 1);
            }
        });
    }
    // The threads use the locals by reference, so all of them must end before the results are read
    // and the locals go away.
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

TEST_F(ExclusiveAreaTest, WrongLevelOrderIsRefusedInDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "the level order is checked in debug builds only";
#else
    // This area is not in `areas`, so TearDown does not know it and the test has to destroy it
    // itself.
    REDAExclusiveArea *sibling = REDAWorkerFactory_createExclusiveAreaEx(factory, 20, "EA20b");
    ASSERT_NE(sibling, nullptr);
    REDAWorker *worker = REDAWorkerPerThread_getWorker(store);
    ASSERT_EQ(REDAWorker_enterExclusiveArea(worker, areas[1]), 1);

    // A refusal returns 0 at once instead of waiting, sets the precondition flag and names both
    // areas with their levels in the log.
    EXPECT_EQ(REDAWorker_enterExclusiveArea(worker, areas[0]), 0); // lower level
    EXPECT_EQ(QELLog_getPreconditionFlag(), 1);
    EXPECT_NE(lastErrors().find("EA10 (level 10) while holding EA20 (level 20)"), std::string::npos)
        << lastErrors();
    // Levels must rise strictly. Only an area that is already held may be entered again at its own
    // level or below.
    EXPECT_EQ(REDAWorker_enterExclusiveArea(worker, sibling), 0); // same level, other area
    EXPECT_EQ(REDAWorker_getExclusiveAreaCount(worker, areas[0]), 0);

    // The refused area was not taken: another thread gets it at once.
    std::thread other([&] {
        REDAWorker *otherWorker = REDAWorkerPerThread_getWorker(store);
        EXPECT_EQ(REDAWorker_enterExclusiveArea(otherWorker, areas[0]), 1);
        EXPECT_EQ(REDAWorker_leaveExclusiveArea(otherWorker, areas[0]), 1);
    });
    // The main thread still holds level 20 here, which does not matter because the other thread
    // takes only level 10. Had the refused call kept the lock, this join would never return.
    other.join();

    EXPECT_EQ(REDAWorker_leaveExclusiveArea(worker, areas[1]), 1);
    EXPECT_EQ(REDAWorker_enterExclusiveArea(worker, areas[0]), 1); // fine once nothing is held
    EXPECT_EQ(REDAWorker_leaveExclusiveArea(worker, areas[0]), 1);
    EXPECT_EQ(REDAWorkerFactory_destroyExclusiveArea(factory, sibling), 1);
#endif
}

// A leave succeeds only on the thread that entered, and a failed one changes nothing.
TEST_F(ExclusiveAreaTest, LeavingFromAnotherThreadOrWithoutHoldingFails) {
    REDAWorker *worker = REDAWorkerPerThread_getWorker(store);
    EXPECT_EQ(REDAWorker_leaveExclusiveArea(worker, areas[0]), 0);
    ASSERT_EQ(REDAWorker_enterExclusiveArea(worker, areas[0]), 1);
    // The other thread passes the very worker that entered and is still refused, so knowing the
    // worker is not enough to release the area.
    std::thread other([&] { EXPECT_EQ(REDAWorker_leaveExclusiveArea(worker, areas[0]), 0); });
    other.join();
    // The refused leave must not have lowered the count, or the owner's own leave would fail next.
    EXPECT_EQ(REDAWorker_getExclusiveAreaCount(worker, areas[0]), 1);
    EXPECT_EQ(REDAWorker_leaveExclusiveArea(worker, areas[0]), 1);
    EXPECT_EQ(REDAWorker_enterExclusiveArea(nullptr, areas[0]), 0);
    EXPECT_EQ(REDAWorker_enterExclusiveArea(worker, nullptr), 0);
}

TEST_F(ExclusiveAreaTest, WorkersOfOneThreadShareItsHold) {
    // A thread may act through two workers (its own and an event thread's); the area is the
    // thread's, so the second worker does not wait for the first.
    REDAWorker *own = REDAWorkerPerThread_getWorker(store);
    REDAWorker *second = REDAWorkerFactory_createWorker(factory, "second");
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(REDAWorker_enterExclusiveArea(own, areas[0]), 1);
    ASSERT_EQ(REDAWorker_enterExclusiveArea(second, areas[0]), 1);
    EXPECT_EQ(REDAWorker_leaveExclusiveArea(second, areas[0]), 1);
    EXPECT_EQ(REDAWorker_leaveExclusiveArea(own, areas[0]), 1);
    // This worker was made by the factory directly and not registered in the store, so the test
    // destroys it itself, after it has left the area.
    REDAWorkerFactory_destroyWorker(factory, second);
}

class WorkerStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        factory = REDAWorkerFactory_new(2);
        ASSERT_NE(factory, nullptr);
        store = REDAWorkerPerThread_new(factory);
        ASSERT_NE(store, nullptr);
    }
    // The store was built on the factory, so it is deleted first. A test that deletes the store
    // must put another one in `store`, or it would be deleted twice.
    void TearDown() override {
        REDAWorkerPerThread_delete(store);
        REDAWorkerFactory_delete(factory);
    }
    REDAWorkerFactory *factory = nullptr;
    REDAWorkerPerThread *store = nullptr;
};

TEST_F(WorkerStoreTest, RegisteredWorkerIsTheThreadsWorkerUntilDeleted) {
    REDAWorker *worker = REDAWorkerPerThread_createWorker(store, "qRsDisc#_0x1234");
    ASSERT_NE(worker, nullptr);
    EXPECT_STREQ(REDAWorker_getName(worker), "qRsDisc#_0x1234");
    // Looking up the worker returns the registered one itself, not a copy or a default.
    EXPECT_EQ(REDAWorkerPerThread_getWorker(store), worker);

    // Other threads do not see it.
    std::thread other([&] { EXPECT_NE(REDAWorkerPerThread_getWorker(store), worker); });
    other.join();

    // Registering again replaces it.
    REDAWorker *renamed = REDAWorkerPerThread_createWorker(store, "renamed");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(REDAWorkerPerThread_getWorker(store), renamed);
    EXPECT_STREQ(REDAWorker_getName(REDAWorkerPerThread_getWorker(store)), "renamed");

    REDAWorkerPerThread_deleteWorker(store);
    // After the deletion the thread is not left without a worker: the lookup makes a default one,
    // under another name.
    REDAWorker *fallback = REDAWorkerPerThread_getWorker(store);
    ASSERT_NE(fallback, nullptr);
    EXPECT_STRNE(REDAWorker_getName(fallback), "renamed");
    // This removes the default worker that the lookup above had made.
    REDAWorkerPerThread_deleteWorker(store);
    REDAWorkerPerThread_deleteWorker(store); // none left: no effect
}

TEST_F(WorkerStoreTest, UnregisteredThreadGetsADefaultWorkerNamedAfterIt) {
    std::string plainName;
    std::thread plain([&] {
        REDAWorker *worker = REDAWorkerPerThread_getWorker(store);
        ASSERT_NE(worker, nullptr);
        EXPECT_EQ(REDAWorkerPerThread_getWorker(store), worker); // created once
        // The name is copied into a string because the worker does not outlive its thread.
        plainName = REDAWorker_getName(worker);
    });
    plain.join(); // the worker is freed at the thread's exit (checked by the leak sanitizer)
    // rfind with position 0 can match only at the start, so a result of 0 means the name begins
    // with this prefix.
    EXPECT_EQ(plainName.rfind("thread_0x", 0), 0u) << plainName;

    // A thread of the OS layer gives its name.
    struct Context {
        REDAWorkerPerThread *store;
        std::string threadName;
        std::string workerName;
    } context{store, {}, {}};
    // The entry function must convert to a plain function pointer, so it captures nothing and
    // reaches the test's variables through the parameter.
    QELOsapiThread *thread = QELOsapiJoinableThread_new(
        "tWrk#", QEL_OSAPI_THREAD_PRIORITY_DEFAULT, 0, QEL_OSAPI_THREAD_STACK_SIZE_DEFAULT,
        [](void *param) -> void * {
            Context *ctx = static_cast<Context *>(param);
            ctx->threadName = QELOsapiThread_getName();
            REDAWorker *worker = REDAWorkerPerThread_getWorker(ctx->store);
            // ASSERT macros need a function returning void, which this is not. A missing worker is
            // therefore turned into an empty name, which fails the prefix check at the end.
            ctx->workerName = worker != nullptr ? REDAWorker_getName(worker) : "";
            return nullptr;
        },
        &context);
    ASSERT_NE(thread, nullptr);
    // The context lives on this stack frame and is read below, so the thread must be finished
    // before the test goes on.
    ASSERT_EQ(QELOsapiJoinableThread_stopAndDelete(thread, 60000), 1);
    ASSERT_FALSE(context.threadName.empty());
    EXPECT_EQ(context.workerName.rfind(context.threadName + "_0x", 0), 0u) << context.workerName;
}

// Both threads have a worker when the store is deleted. The two flags force the order: worker
// made, store deleted, other thread ends.
TEST_F(WorkerStoreTest, DeletingTheStoreFreesWorkersOfLiveThreads) {
    std::mutex mutex;
    std::condition_variable changed;
    bool haveWorker = false;
    bool storeDeleted = false;
    std::thread other([&] {
        REDAWorkerPerThread_createWorker(store, "other");
        {
            std::unique_lock<std::mutex> lock(mutex);
            haveWorker = true;
            changed.notify_all();
            // Waiting releases the mutex, which lets the main thread see haveWorker. The predicate
            // covers a notification sent before the wait began, and the time limit keeps a failure
            // from hanging the test.
            changed.wait_for(lock, std::chrono::seconds(60), [&] { return storeDeleted; });
        }
        // The thread outlives the store: its exit must not touch the freed worker.
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return haveWorker; }));
    }
    // Gives the deleting thread a worker too, so the store has to free its caller's worker as well
    // as another thread's.
    REDAWorkerPerThread_getWorker(store); // the main thread's default worker
    REDAWorkerPerThread_delete(store);
    {
        std::lock_guard<std::mutex> lock(mutex);
        storeDeleted = true;
        changed.notify_all();
    }
    other.join();

    // A new store starts empty for this thread.
    store = REDAWorkerPerThread_new(factory);
    // The new store sits in the fixture's member, so TearDown deletes this one and not the store
    // already gone.
    ASSERT_NE(store, nullptr);
    REDAWorker *worker = REDAWorkerPerThread_getWorker(store);
    ASSERT_NE(worker, nullptr);
    EXPECT_STRNE(REDAWorker_getName(worker), "other");
}

} // namespace
