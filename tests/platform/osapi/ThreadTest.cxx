/*
 * Covers how thread names are made from patterns and how threads are started, identified and
 * joined. Each # in a pattern stands for one digit of a counter kept for that pattern across the
 * whole process, so tests that expect exact numbers use patterns of their own. Started threads run
 * recordIdentity, which fills a Seen owned by the test. Semaphores in that structure tell the test
 * when the fields are ready, or hold the thread back until the test lets it go on.
 */
#include "osapi/Thread.h"
#include "osapi/Sync.h"

#include "FailingAllocation.hpp"
#include "LogCapture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A call uses up one number of the pattern, so the order of calls within a test decides the names.
std::string nextName(const char *pattern) {
    char name[QEL_OSAPI_THREAD_NAME_MAX];
    EXPECT_TRUE(QELOsapiThread_createCustomThreadName(name, sizeof(name), pattern));
    return name;
}

TEST(ThreadName, EachPatternHasItsOwnCounter) {
    // Patterns unique to this test, so that other tests do not move their counters.
    EXPECT_EQ("tNameA00", nextName("tNameA##"));
    EXPECT_EQ("tNameA01", nextName("tNameA##"));
    // The marks need not be adjacent: they share one number, whose digits are spread over them
    // from left to right. So 00 becomes 0x0 and 01 becomes 0x1.
    EXPECT_EQ("tNameB0x0", nextName("tNameB#x#"));
    EXPECT_EQ("tNameA02", nextName("tNameA##"));
    EXPECT_EQ("tNameB0x1", nextName("tNameB#x#"));
    EXPECT_EQ("tPlain", nextName("tPlain"));
}

// A pattern's counter that cannot be kept for want of memory gives no name, with the failure
// logged: the C caller gets its failure result, not an exception.
TEST(ThreadName, ACounterThatCannotBeKeptGivesNoName) {
    char name[QEL_OSAPI_THREAD_NAME_MAX];
    qel::testing::LogCapture log;
    // The three functions are the setup, the attempt and the check made after a failed attempt.
    const int attempts = qel::router::testing::failEachAllocationInTurn(
        [] {},
        [&] { return QELOsapiThread_createCustomThreadName(name, sizeof(name), "tMemory#") == 1; },
        [&](int nth) {
            EXPECT_TRUE(log.contains("QELOsapiThread_createCustomThreadName: out of resources"))
                << nth;
        });
    // At least one attempt has to fail before one succeeds. Otherwise the naming made no
    // allocation that could fail, and the check above would never have run.
    EXPECT_GT(attempts, 1);
    // The name ends in 0, so the failed attempts did not use up a number.
    EXPECT_STREQ(name, "tMemory0");
}

TEST(ThreadName, DigitsWrapAround) {
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ("tWrap" + std::to_string(i), nextName("tWrap#"));
    }
    // One mark has room for 0 to 9, so the eleventh name repeats the first. Names are unique only
    // while the digits last.
    EXPECT_EQ("tWrap0", nextName("tWrap#"));
}

TEST(ThreadName, TooSmallBufferFailsWithoutUsingANumber) {
    // The name tSmall0 needs 8 bytes with its terminator, so 6 are too few.
    char small[6];
    EXPECT_FALSE(QELOsapiThread_createCustomThreadName(small, sizeof(small), "tSmall#"));
    // On failure the buffer holds an empty string, not a name cut short.
    EXPECT_STREQ("", small);
    EXPECT_EQ("tSmall0", nextName("tSmall#"));
    EXPECT_FALSE(QELOsapiThread_createCustomThreadName(nullptr, 10, "x"));
    EXPECT_FALSE(QELOsapiThread_createCustomThreadName(small, sizeof(small), nullptr));
}

TEST(ThreadName, CountersAreThreadSafe) {
    constexpr int kThreads = 4;
    // Four threads with 250 names each use exactly the 1000 numbers that three digits allow. Any
    // more would wrap around and repeat names even with correct locking.
    constexpr int kEach = 250;
    std::vector<std::vector<std::string>> names(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop changes it while threads start. Each
        // thread appends to its own inner vector, so the lists need no lock and only the name
        // counter is contended.
        threads.emplace_back([&names, t] {
            for (int i = 0; i < kEach; ++i) {
                names[t].push_back(nextName("tRace###"));
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    std::set<std::string> distinct;
    for (const auto &list : names) {
        distinct.insert(list.begin(), list.end());
    }
    // A number handed out twice would merge two names in the set and make it smaller than 1000.
    EXPECT_EQ(static_cast<size_t>(kThreads * kEach), distinct.size());
}

// Written by the started thread and read by the test, so it must outlive the thread's use of it.
// The two semaphores are optional, and null means that step is skipped.
struct Seen {
    std::string name;
    char osName[32] = "";
    uint64_t id = 0;
    QELOsapiSemaphore *done = nullptr;
    QELOsapiSemaphore *release = nullptr;
};

void *recordIdentity(void *param) {
    Seen *seen = static_cast<Seen *>(param);
    seen->name = QELOsapiThread_getName();
    pthread_getname_np(pthread_self(), seen->osName, sizeof(seen->osName));
    seen->id = QELOsapiThread_getCurrentThreadID();
    // The identity is recorded before this wait, and the thread then stays alive until the test
    // gives the semaphore.
    if (seen->release != nullptr) {
        QELOsapiSemaphore_take(seen->release, nullptr);
    }
    // Given last, after the fields are written, so a test that has taken it can read them.
    if (seen->done != nullptr) {
        QELOsapiSemaphore_give(seen->done);
    }
    return nullptr;
}

TEST(Thread, RunsNamedFromThePatternAndCutForTheOs) {
    Seen seen;
    seen.done = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_BINARY);
    ASSERT_TRUE(QELOsapiThread_new("tLongThreadName####Evt", QEL_OSAPI_THREAD_PRIORITY_DEFAULT, 0,
                                   QEL_OSAPI_THREAD_STACK_SIZE_DEFAULT, recordIdentity, &seen));
    ASSERT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_OK, QELOsapiSemaphore_take(seen.done, nullptr));
    EXPECT_THAT(seen.name, ::testing::MatchesRegex("tLongThreadName[0-9]{4}Evt"));
    // Linux limits a thread name to 16 bytes with the terminator, so the system sees the first 15
    // characters. The full name of 22 characters stays available through QELOsapiThread_getName.
    EXPECT_STREQ("tLongThreadName", seen.osName);
    EXPECT_NE(0u, seen.id);
    EXPECT_NE(QELOsapiThread_getCurrentThreadID(), seen.id);
    EXPECT_STREQ("", QELOsapiThread_getName()) << "a thread not started by this layer";
    QELOsapiSemaphore_delete(seen.done);
}

TEST(Thread, CurrentIdIsStable) {
    EXPECT_EQ(QELOsapiThread_getCurrentThreadID(), QELOsapiThread_getCurrentThreadID());
}

TEST(JoinableThread, StopAndDeleteWaitsForTheEnd) {
    Seen seen;
    seen.release = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_BINARY);
    QELOsapiThread *thread = QELOsapiJoinableThread_new("tJoin#", QEL_OSAPI_THREAD_PRIORITY_DEFAULT,
                                                        0, 256 * 1024, recordIdentity, &seen);
    ASSERT_NE(nullptr, thread);
    // Still blocked: the timed wait gives up and leaves the thread alone.
    EXPECT_FALSE(QELOsapiJoinableThread_stopAndDelete(thread, 50));
    QELOsapiSemaphore_give(seen.release);
    // A negative timeout waits until the thread has ended. After that its name can be read and its
    // semaphore deleted.
    EXPECT_TRUE(QELOsapiJoinableThread_stopAndDelete(thread, -1));
    EXPECT_THAT(seen.name, ::testing::MatchesRegex("tJoin[0-9]"));
    QELOsapiSemaphore_delete(seen.release);
}

TEST(JoinableThread, RefusesBadArguments) {
    // The missing thread function is what gets this call refused.
    EXPECT_EQ(nullptr, QELOsapiJoinableThread_new("tBad", 0, 0, -1, nullptr, nullptr));
    char tooLong[QEL_OSAPI_THREAD_NAME_MAX + 10];
    // Fills all but the last byte, which leaves a name 9 characters longer than the whole name
    // buffer. Such a name must be refused and not cut.
    std::fill(tooLong, tooLong + sizeof(tooLong) - 1, 'x');
    tooLong[sizeof(tooLong) - 1] = '\0';
    EXPECT_EQ(nullptr, QELOsapiJoinableThread_new(tooLong, 0, 0, -1, recordIdentity, nullptr));
    EXPECT_FALSE(QELOsapiJoinableThread_stopAndDelete(nullptr, -1));
}

} // namespace
