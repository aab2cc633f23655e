// The scoped lock the engine and the persistence service share: taken for the scope and given
// back once on every way out, its failures logged as its owner names them or left to the caller.
#include "osapi/ScopedLock.hpp"

#include "LogCapture.hpp"
#include "osapi/Time.h"

#include <gtest/gtest.h>

namespace {

constexpr QELLogPath kLog = {QEL_LOG_MODULE_PERSISTENCE, 0x5000u, nullptr};

// A lock whose take and give succeed or fail as a test says, counting what it did.
struct CountingLock {
    // Lives outside the lock because take() and give() are const and count through the pointer,
    // and because the tests read the counts after the lock is gone.
    struct State {
        bool takeFails = false;
        bool giveFails = false;
        int takes = 0;
        int gives = 0;
    };
    State *state;
    // A failed attempt is counted too, so takes says how often the lock was asked for, not how
    // often it was held.
    bool take() const {
        ++state->takes;
        return !state->takeFails;
    }
    bool give() const {
        ++state->gives;
        return !state->giveFails;
    }
};

TEST(ScopedLock, ALockIsGivenBackOnceOnEveryWayOut) {
    CountingLock::State state;
    {
        qel::osapi::ScopedLock<CountingLock> lock({&state}, qel::osapi::lockLog(kLog, "state"));
        EXPECT_TRUE(lock.held());
        EXPECT_TRUE(lock.leave());
        EXPECT_FALSE(lock.held());
        // Leaving again succeeds without another give. Together with the destructor at the end of
        // this block that makes three chances to give back, and the count must still be 1.
        EXPECT_TRUE(lock.leave());
    }
    EXPECT_EQ(state.takes, 1);
    EXPECT_EQ(state.gives, 1);
    {
        qel::osapi::ScopedLock<CountingLock> lock({&state}, qel::osapi::lockLog(kLog, "state"));
    }
    // Nothing left this second lock by hand, so its destructor made the give that raises the count
    // from 1 to 2.
    EXPECT_EQ(state.gives, 2);
}

TEST(ScopedLock, FailuresAreLoggedAsTheOwnerNamesThem) {
    struct Case {
        bool takeFails;
        bool giveFails;
        qel::osapi::LockLog log;
        // Null means that nothing may be logged, because the caller reports the failure itself.
        const char *expected;
    };
    const Case cases[] = {
        {true, false, qel::osapi::lockLog(kLog, "state mutex"), "Failed to lock state mutex"},
        {false, true, qel::osapi::lockLog(kLog, "state mutex"), "Failed to unlock state mutex"},
        {true, false,
         {kLog, {&QEL_LOG_ANY_FAILURE_s, "take global lock"}, {&QEL_LOG_ANY_FAILURE_s, "give"}},
         "take global lock failure"},
        {true, false, qel::osapi::callerReports(kLog), nullptr},
        {false, true, qel::osapi::callerReports(kLog), nullptr},
    };
    for (const Case &c : cases) {
        CountingLock::State state;
        state.takeFails = c.takeFails;
        state.giveFails = c.giveFails;
        qel::testing::LogCapture log;
        {
            // A failed take does not throw. The lock exists but is not held, so code that uses it
            // has to ask held() before it touches what the lock guards.
            qel::osapi::ScopedLock<CountingLock> lock({&state}, c.log);
            EXPECT_EQ(lock.held(), !c.takeFails);
            if (lock.held()) {
                EXPECT_FALSE(lock.leave()) << "a failed give is reported";
            }
        }
        // After a failed give the count is still 1: the destructor does not try again. After a
        // failed take it is 0.
        EXPECT_EQ(state.gives, c.takeFails ? 0 : 1) << "nothing given back that was not taken";
        if (c.expected != nullptr) {
            // Exactly one line: a failed leave must not be logged a second time when the scope
            // ends.
            EXPECT_EQ(log.lines().size(), 1u) << log.text();
            EXPECT_TRUE(log.contains(c.expected)) << log.text();
            EXPECT_TRUE(log.contains("0x170000")) << "logged as the owner's module";
        } else {
            EXPECT_TRUE(log.lines().empty()) << log.text();
        }
    }
}

TEST(ScopedLock, ADeferredLockIsTakenWhenAskedAndOnlyThenGivenBack) {
    CountingLock::State state;
    {
        // With deferTake the constructor only remembers the lock. This suits code that finds out
        // later whether it needs it.
        qel::osapi::ScopedLock<CountingLock> lock({&state}, qel::osapi::lockLog(kLog, "table"),
                                                  qel::osapi::deferTake);
        EXPECT_FALSE(lock.held());
        EXPECT_EQ(state.takes, 0);
        EXPECT_TRUE(lock.take());
        // Taking a lock that is already held reports success without a second take, so the single
        // give at the end of the scope still balances.
        EXPECT_TRUE(lock.take()) << "taken once";
        EXPECT_EQ(state.takes, 1);
    }
    EXPECT_EQ(state.gives, 1);
    {
        qel::osapi::ScopedLock<CountingLock> never({&state}, qel::osapi::lockLog(kLog, "table"),
                                                   qel::osapi::deferTake);
    }
    // The count stays at 1 from the block before, since a lock that was never taken has nothing to
    // give back.
    EXPECT_EQ(state.gives, 1);
}

TEST(ScopedLock, ASemaphoreIsHeldForTheScope) {
    QELOsapiSemaphore *mutex = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_BINARY);
    ASSERT_NE(mutex, nullptr);
    // A new binary semaphore is empty, so it needs one give before it can serve as a free mutex.
    // Without it the scoped lock below would wait for a give that does not come.
    ASSERT_EQ(QELOsapiSemaphore_give(mutex), QEL_OSAPI_SEMAPHORE_STATUS_OK);
    const QELNtpTime noWait = QEL_NTP_TIME_ZERO;
    {
        qel::osapi::ScopedSemaphore lock({mutex}, qel::osapi::lockLog(kLog, "mutex"));
        ASSERT_TRUE(lock.held());
        // A binary semaphore is not recursive, so even the holding thread times out. That makes
        // this a simple proof that the scope really holds it.
        EXPECT_EQ(QELOsapiSemaphore_take(mutex, &noWait), QEL_OSAPI_SEMAPHORE_STATUS_TIMEOUT);
    }
    // Succeeds without waiting because the end of the scope gave the semaphore back.
    EXPECT_EQ(QELOsapiSemaphore_take(mutex, &noWait), QEL_OSAPI_SEMAPHORE_STATUS_OK);
    QELOsapiSemaphore_delete(mutex);
    // No semaphore is nothing to take: an object whose mutex was never made has nothing to guard.
    qel::osapi::ScopedSemaphore none({nullptr}, qel::osapi::lockLog(kLog, "mutex"));
    EXPECT_TRUE(none.held());
}

} // namespace
