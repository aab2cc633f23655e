// The process-wide service mutex: created once however many threads ask, deleted by finalize,
// and created afresh by the next use.
#include "persistence/service/ServiceMutex.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

TEST(ServiceMutex, CreatedOnceAndAfreshAfterFinalize) {
    // Starts from no mutex, whatever an earlier test in this process left behind.
    PERSISTENCE_finalizeGlobals();
    PERSISTENCE_finalizeGlobals(); // nothing to delete: does nothing

    // Sized before the threads start, so each thread writes its own slot and the vector never
    // reallocates; the slots are read only after the joins.
    std::vector<QELOsapiSemaphore *> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = PERSISTENCE_getGlobalMutex(); });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    // Eight equal pointers collapse to one set element. Eight nulls would too, hence the null
    // check that follows.
    EXPECT_EQ(std::set<QELOsapiSemaphore *>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_NE(seen[0], nullptr);
    // Initializing again while the mutex exists succeeds and keeps it: the pointer stays seen[0].
    EXPECT_EQ(PERSISTENCE_initializeGlobals(), 1);
    EXPECT_EQ(PERSISTENCE_initializeGlobals(), 1);
    EXPECT_EQ(PERSISTENCE_getGlobalMutex(), seen[0]);

    PERSISTENCE_finalizeGlobals();
    // Locks without initializing first, so the lock itself has to create the mutex. The new
    // pointer is not compared with seen[0], because an allocator may hand out the same address
    // again.
    ASSERT_EQ(PERSISTENCE_globalLock(), 1);
    EXPECT_NE(PERSISTENCE_getGlobalMutex(), nullptr);
    EXPECT_EQ(PERSISTENCE_globalUnlock(), 1);
    PERSISTENCE_finalizeGlobals();
}

TEST(ServiceMutex, SerialisesItsHolders) {
    int counter = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&counter] {
            for (int n = 0; n < 10000; ++n) {
                ASSERT_EQ(PERSISTENCE_globalLock(), 1);
                // A plain int on purpose: only the mutex keeps increments from being lost, so 4
                // threads of 10000 rounds must give exactly 40000.
                ++counter;
                ASSERT_EQ(PERSISTENCE_globalUnlock(), 1);
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    EXPECT_EQ(counter, 40000);
}

} // namespace
