/*
 * Pins down the three kinds of semaphore and the process-wide lock, mostly by trying to take from
 * a second thread while the first one holds. A mutex belongs to its holder and nests, a binary
 * semaphore remembers a single give, and a counting one adds them up. A timeout of zero turns a
 * take into a probe that returns at once, while a null timeout waits for as long as it takes.
 * Helper threads are joined before the semaphore they use is deleted.
 */
#include "osapi/Sync.h"
#include "osapi/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Makes a take report TIMEOUT at once when the semaphore is not available, so a wrong result fails
// the test and does not hang it.
const QELNtpTime kNoWait = QEL_NTP_TIME_ZERO;

// Tells whether another thread could take the semaphore right now, and leaves it as it was by
// giving back what it took. The join comes before the return because the thread writes the local
// status. It starts as ERROR, so it cannot look like a success by accident.
QELOsapiSemaphoreStatus takeFromOtherThread(QELOsapiSemaphore *sem, const QELNtpTime *timeout) {
    QELOsapiSemaphoreStatus status = QEL_OSAPI_SEMAPHORE_STATUS_ERROR;
    std::thread other([&] {
        status = QELOsapiSemaphore_take(sem, timeout);
        if (status == QEL_OSAPI_SEMAPHORE_STATUS_OK) {
            QELOsapiSemaphore_give(sem); // a mutex taken here must be released here
        }
    });
    other.join();
    return status;
}

TEST(Semaphore, MutexIsRecursiveForItsHolderOnly) {
    QELOsapiSemaphore *mutex = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_MUTEX);
    ASSERT_NE(nullptr, mutex);
    // Nobody holds it: a give is an error.
    EXPECT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_ERROR, QELOsapiSemaphore_give(mutex));

    ASSERT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_OK, QELOsapiSemaphore_take(mutex, nullptr));
    // The second take by the same thread succeeds even with no wait, which brings the depth to 2.
    // Two gives are needed before another thread can get in.
    ASSERT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_OK, QELOsapiSemaphore_take(mutex, &kNoWait));
    EXPECT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_TIMEOUT, takeFromOtherThread(mutex, &kNoWait));

    // Another thread cannot release it for us.
    QELOsapiSemaphoreStatus foreignGive = QEL_OSAPI_SEMAPHORE_STATUS_OK;
    // The temporary thread is joined in the same statement, so foreignGive is written before it is
    // read.
    std::thread([&] { foreignGive = QELOsapiSemaphore_give(mutex); }).join();
    EXPECT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_ERROR, foreignGive);

    ASSERT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_OK, QELOsapiSemaphore_give(mutex));
    EXPECT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_TIMEOUT, takeFromOtherThread(mutex, &kNoWait))
        << "one give of two nested takes must keep the mutex";
    // This give brings the depth from 1 to 0, and the probe from the other thread now succeeds.
    ASSERT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_OK, QELOsapiSemaphore_give(mutex));
    EXPECT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_OK, takeFromOtherThread(mutex, &kNoWait));
    QELOsapiSemaphore_delete(mutex);
}

TEST(Semaphore, MutexWaiterGetsItWhenReleased) {
    QELOsapiSemaphore *mutex = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_MUTEX);
    ASSERT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_OK, QELOsapiSemaphore_take(mutex, nullptr));
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        // A null timeout blocks until the main thread gives the mutex back.
        if (QELOsapiSemaphore_take(mutex, nullptr) == QEL_OSAPI_SEMAPHORE_STATUS_OK) {
            acquired = true;
            QELOsapiSemaphore_give(mutex);
        }
    });
    // True whether or not the waiter has reached its take yet, because the main thread still holds
    // the mutex. No sleep is needed.
    EXPECT_FALSE(acquired.load());
    ASSERT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_OK, QELOsapiSemaphore_give(mutex));
    waiter.join();
    EXPECT_TRUE(acquired.load());
    QELOsapiSemaphore_delete(mutex);
}

TEST(Semaphore, BinaryRemembersOneGiveAtMost) {
    QELOsapiSemaphore *sem = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_BINARY);
    ASSERT_NE(nullptr, sem);
    EXPECT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_TIMEOUT, QELOsapiSemaphore_take(sem, &kNoWait));
    EXPECT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_OK, QELOsapiSemaphore_give(sem));
    // The second give reports OK but is not stored, so of the two takes that follow only the first
    // succeeds.
    EXPECT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_OK, QELOsapiSemaphore_give(sem));
    EXPECT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_OK, QELOsapiSemaphore_take(sem, &kNoWait));
    EXPECT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_TIMEOUT, QELOsapiSemaphore_take(sem, &kNoWait));
    QELOsapiSemaphore_delete(sem);
}

TEST(Semaphore, CountingKeepsEveryGive) {
    QELOsapiSemaphore *sem = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_COUNTING);
    ASSERT_NE(nullptr, sem);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_OK, QELOsapiSemaphore_give(sem));
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_OK, QELOsapiSemaphore_take(sem, &kNoWait));
    }
    // Three gives allow three takes, and the fourth finds nothing left.
    EXPECT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_TIMEOUT, QELOsapiSemaphore_take(sem, &kNoWait));
    QELOsapiSemaphore_delete(sem);
}

TEST(Semaphore, TimedTakeWaitsTheWholeTimeout) {
    QELOsapiSemaphore *sem = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_BINARY);
    QELNtpTime timeout;
    QELNtpTime_packFromMillisec(&timeout, 0, 100);
    // Read before the take, so the measured span includes the whole wait. The steady clock is not
    // moved by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_TIMEOUT, QELOsapiSemaphore_take(sem, &timeout));
    // Only the lower bound is checked, as a busy machine may wake the thread later than 100 ms but
    // the take must not return early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

    // A negative timeout does not wait; an infinite one is woken by a give.
    const QELNtpTime negative = {-1, 0};
    EXPECT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_TIMEOUT, QELOsapiSemaphore_take(sem, &negative));
    // The give may come before or after the take begins. Both orders work, since a binary
    // semaphore remembers a give that nobody is waiting for yet.
    std::thread giver([&] { QELOsapiSemaphore_give(sem); });
    const QELNtpTime infinite = QEL_NTP_TIME_MAX;
    EXPECT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_OK, QELOsapiSemaphore_take(sem, &infinite));
    giver.join();
    QELOsapiSemaphore_delete(sem);
}

TEST(Semaphore, BadArguments) {
    // The cast makes a value outside the known kinds, which must give null and not a semaphore of
    // some default kind.
    EXPECT_EQ(nullptr, QELOsapiSemaphore_new(static_cast<QELOsapiSemaphoreKind>(7)));
    EXPECT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_ERROR, QELOsapiSemaphore_take(nullptr, nullptr));
    EXPECT_EQ(QEL_OSAPI_SEMAPHORE_STATUS_ERROR, QELOsapiSemaphore_give(nullptr));
    QELOsapiSemaphore_delete(nullptr);
}

TEST(GlobalLock, IsRecursiveAndExcludesOtherThreads) {
    // Taken twice so that one unlock is not enough to let the other thread in.
    ASSERT_TRUE(QELOsapi_global_lock());
    ASSERT_TRUE(QELOsapi_global_lock());
    std::atomic<bool> otherHolds{false};
    std::thread other([&] {
        QELOsapi_global_lock();
        otherHolds = true;
        QELOsapi_global_unlock();
    });
    EXPECT_TRUE(QELOsapi_global_unlock());
    // One of two holds is left, so the other thread must still be waiting in its lock call, if it
    // has got that far.
    EXPECT_FALSE(otherHolds.load());
    EXPECT_TRUE(QELOsapi_global_unlock());
    // The join has to follow the second unlock. Before it the other thread could not finish, and
    // the test would hang.
    other.join();
    EXPECT_TRUE(otherHolds.load());
    EXPECT_FALSE(QELOsapi_global_unlock()) << "unlock without holding it";
}

} // namespace
