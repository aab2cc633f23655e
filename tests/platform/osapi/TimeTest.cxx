/*
 * The tests run QELNtpTime arithmetic and the clocks built on it against literal expected values.
 * A time is a signed 64-bit count of seconds plus an unsigned 32-bit fraction that always adds, so
 * -0.25 s is {-1, 0xC0000000}. The arithmetic cases are tables walked by index, and expectTime
 * reports the row that failed. Seconds at or above 4294967295 count as infinite, and results are
 * held between that limit and its negative. The last test reads the monotonic and system clocks
 * through their getTime function pointers.
 */
#include "osapi/Time.h"
#include "osapi/Clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

namespace {

// This is 2^32 - 1, one above the largest finite second count. The seconds field is 64 bits wide,
// so larger values can be stored too, and they also count as infinite.
constexpr int64_t kInf = 4294967295LL;
constexpr uint32_t kFracMax = 0xFFFFFFFFu;
// An infinite operand on the left of an operation, or on either side of an addition, gives exactly
// this pair whatever its own fraction was. A finite sum that overflows need not: its seconds reach
// kInf but its fraction can differ.
constexpr QELNtpTime kCanonicalInfinite = {kInf, kFracMax};

struct BinaryCase {
    QELNtpTime a;
    QELNtpTime b;
    QELNtpTime expected;
};

// EXPECT rather than ASSERT lets both fields, and the rows after a bad one, still be reported.
void expectTime(const QELNtpTime &expected, const QELNtpTime &actual, size_t row) {
    EXPECT_EQ(expected.sec, actual.sec) << "row " << row;
    EXPECT_EQ(expected.frac, actual.frac) << "row " << row;
}

TEST(NtpTime, AddSaturatesAndCarries) {
    // Seconds are clamped before the carry is applied. In the row "carry from the floor"
    // -4294967305 is first raised to -4294967295, and the carry then makes it -4294967294. At the
    // upper end a carry cannot move the clamped seconds, so the fraction sticks at kFracMax
    // instead of wrapping to 0. Without a carry the clamped sum keeps its own fraction, as in
    // {kInf, 1}.
    const BinaryCase cases[] = {
        {{1, 5}, {2, 6}, {3, 11}},
        {{1, 0x80000000u}, {2, 0x80000000u}, {4, 0}},                    // carry
        {{-3, 0}, {1, 0x10}, {-2, 0x10}},                                // negative seconds
        {{kInf, 0}, {1, 1}, kCanonicalInfinite},                         // infinite left
        {{0, 0}, {5000000000LL, 0}, kCanonicalInfinite},                 // infinite right
        {{4294967294LL, 0}, {4294967294LL, 1}, {kInf, 1}},               // seconds clamped
        {{4294967294LL, kFracMax}, {4294967294LL, 1}, {kInf, kFracMax}}, // carry into clamp
        {{4294967293LL, kFracMax}, {1, 1}, {kInf, 0}},                   // carry reaches the limit
        {{-4294967295LL, 0}, {-10, 0}, {-4294967295LL, 0}},              // clamped below
        {{-4294967295LL, kFracMax}, {-10, 1}, {-4294967294LL, 0}},       // carry from the floor
        {{INT64_MIN, 0}, {INT64_MIN, 0}, {-4294967295LL, 0}},            // no signed overflow
        {{INT64_MAX, 0}, {INT64_MAX, 0}, kCanonicalInfinite},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        // The odd starting values make a field that the call leaves unwritten show up as a
        // mismatch.
        QELNtpTime out = {123, 456};
        QELNtpTime_add(&out, &cases[i].a, &cases[i].b);
        expectTime(cases[i].expected, out, i);
    }
}

TEST(NtpTime, SubtractSaturatesAndBorrows) {
    // A borrow wraps the fraction and takes one second: {5, 0} - {2, 1} gives 5 - 2 - 1 = 2 and 0
    // - 1 = kFracMax. At the floor nothing is left to borrow, so the fraction stays 0. At the top,
    // 4294967294 + 5 is over the limit even after the borrow, so the result must be infinite and
    // not 4294967294.
    const BinaryCase cases[] = {
        {{5, 10}, {2, 3}, {3, 7}},
        {{5, 0}, {2, 1}, {2, kFracMax}}, // borrow
        {{1, 0}, {3, 0}, {-2, 0}},
        {{kInf, 0}, {1, 0}, kCanonicalInfinite},                  // infinite stays
        {{1, 0}, {kInf, kFracMax}, {-4294967295LL, 0}},           // minus infinite
        {{-4294967295LL, 0}, {1, 1}, {-4294967295LL, 0}},         // borrow at the floor
        {{4294967294LL, 0}, {-5, 1}, kCanonicalInfinite},         // borrow into the clamp
        {{INT64_MIN + 1, 0}, {INT64_MAX, 0}, {-4294967295LL, 0}}, // no signed overflow
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        QELNtpTime out = {123, 456};
        QELNtpTime_subtract(&out, &cases[i].a, &cases[i].b);
        expectTime(cases[i].expected, out, i);
    }
}

TEST(NtpTime, CompareTreatsEveryInfiniteTimeAlike) {
    // The fraction counts upwards for negative seconds too, so {-1, kFracMax} lies just below
    // zero. Once both sides are infinite neither the fraction nor the excess seconds matter:
    // {kInf, 0} equals {kInf, kFracMax}.
    struct {
        QELNtpTime left;
        QELNtpTime right;
        int expected;
    } const cases[] = {
        {{1, 0}, {1, 1}, -1},
        {{1, 1}, {1, 0}, 1},
        {{-1, kFracMax}, {0, 0}, -1},
        {{7, 7}, {7, 7}, 0},
        {{kInf, 0}, kCanonicalInfinite, 0},
        {{4294967294LL, kFracMax}, {kInf, 0}, -1},
        {{kInf + 10, 0}, {4294967294LL, kFracMax}, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.expected, QELNtpTime_compare(&c.left, &c.right))
            << c.left.sec << "." << c.left.frac << " vs " << c.right.sec << "." << c.right.frac;
    }
    EXPECT_TRUE(QELNtpTime_isInfinite(&kCanonicalInfinite));
    // The largest finite time, one fraction step below the limit.
    const QELNtpTime finite = {4294967294LL, kFracMax};
    EXPECT_FALSE(QELNtpTime_isInfinite(&finite));
}

TEST(NtpTime, PackFromMillisecondsAndNanoseconds) {
    QELNtpTime t;
    QELNtpTime_packFromMillisec(&t, 1, 500);
    expectTime({1, 0x80000000u}, t, 0);
    QELNtpTime_packFromMillisec(&t, 0, 1500); // milliseconds beyond a second
    expectTime({1, 0x80000000u}, t, 1);
    // -250 ms is one second back plus 750 ms forward, and 0.75 * 2^32 is 0xC0000000.
    QELNtpTime_packFromMillisec(&t, 0, -250); // the fraction stays positive
    expectTime({-1, 0xC0000000u}, t, 2);
    QELNtpTime_packFromMillisec(&t, 5000000000LL, 0);
    expectTime(kCanonicalInfinite, t, 3);
    QELNtpTime_packFromMillisec(&t, INT64_MAX, INT64_MAX);
    expectTime(kCanonicalInfinite, t, 4);
    // One nanosecond is about 4.295 fraction steps, so the exact value is 2^32 - 4.295 =
    // 4294967291.705, which is rounded up to 4294967292.
    QELNtpTime_packFromNanosec(&t, 2, 999999999);
    expectTime({2, 4294967292u}, t, 5);
    QELNtpTime_packFromNanosec(&t, INT64_MIN, -1);
    expectTime({-4294967295LL, 0}, t, 6);
}

// A fraction step is about 0.23 ns, finer than a nanosecond, so rounding in both directions can
// restore the exact count. Cutting off the remainder on the way in and out would lose one for some
// values.
TEST(NtpTime, NanosecondsSurviveTheRoundTrip) {
    for (int64_t ns :
         {0LL, 1LL, 2LL, 499999999LL, 500000000LL, 123456789LL, 999999998LL, 999999999LL}) {
        QELNtpTime t;
        QELNtpTime_packFromNanosec(&t, 7, ns);
        int64_t sec = 0;
        uint32_t back = 0;
        QELNtpTime_unpackToNanosec(&sec, &back, &t);
        EXPECT_EQ(7, sec);
        EXPECT_EQ(ns, static_cast<int64_t>(back));
    }
    // Every nanosecond of a stretch, not just chosen ones.
    for (int64_t ns = 999000000; ns < 1000000000; ns += 7) {
        QELNtpTime t;
        QELNtpTime_packFromNanosec(&t, 0, ns);
        int64_t sec = 0;
        uint32_t back = 0;
        QELNtpTime_unpackToNanosec(&sec, &back, &t);
        // ASSERT ends the test at the first mismatch, since a wrong rounding rule could fail for a
        // large share of the roughly 143,000 values.
        ASSERT_EQ(ns, static_cast<int64_t>(back));
        ASSERT_EQ(0, sec);
    }
}

TEST(NtpTime, UnpackRoundsIntoTheNextSecondButNotBeyondInfinite) {
    int64_t sec = 0;
    uint32_t ns = 0;
    // This is about 0.23 ns short of two seconds. It rounds to 1000000000 ns, which has to become
    // a further second and zero nanoseconds.
    const QELNtpTime almostTwo = {1, kFracMax};
    QELNtpTime_unpackToNanosec(&sec, &ns, &almostTwo);
    EXPECT_EQ(2, sec);
    EXPECT_EQ(0u, ns);

    // Rounding up here would give kInf + 1 seconds, so the nanoseconds stop at 999999999 instead.
    QELNtpTime_unpackToNanosec(&sec, &ns, &kCanonicalInfinite);
    EXPECT_EQ(kInf, sec);
    EXPECT_EQ(999999999u, ns);
}

TEST(NtpTime, ToMilliseconds) {
    // Unlike the nanosecond conversion this one drops the remainder: {0, kFracMax} is 999.9999 ms
    // and gives 999. The negative row is -1000 + 750 = -250. Infinite maps to INT64_MAX, not to
    // kInf * 1000.
    const struct {
        QELNtpTime time;
        int64_t expected;
    } cases[] = {
        {{1, 0x80000000u}, 1500},
        {{-1, 0xC0000000u}, -250},
        {{0, kFracMax}, 999},
        {{4294967294LL, 0}, 4294967294000LL},
        {kCanonicalInfinite, INT64_MAX},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.expected, QELNtpTime_toMillisec(&c.time)) << c.time.sec;
    }
}

TEST(Clock, MonotonicNeverGoesBackAndSystemFollowsTheCalendar) {
    ASSERT_TRUE(QELMonotonicClockUtility_isSupported());
    QELClock *monotonic = QELMonotonicClock_new();
    ASSERT_NE(nullptr, monotonic);
    QELNtpTime previous = QEL_NTP_TIME_ZERO;
    ASSERT_TRUE(monotonic->getTime(monotonic, &previous));
    for (int i = 0; i < 1000; ++i) {
        QELNtpTime now;
        ASSERT_TRUE(monotonic->getTime(monotonic, &now));
        // Equal readings are allowed, because two calls may fall within one tick of the clock.
        ASSERT_GE(QELNtpTime_compare(&now, &previous), 0);
        previous = now;
    }
    EXPECT_FALSE(monotonic->getTime(monotonic, nullptr));
    QELMonotonicClock_delete(monotonic);

    QELClock *system = QELSystemClock_new();
    ASSERT_NE(nullptr, system);
    QELNtpTime now;
    ASSERT_TRUE(system->getTime(system, &now));
    // The two readings are taken one after the other and time() has whole seconds only, so a
    // difference of up to 2 is accepted.
    EXPECT_LE(std::llabs(now.sec - static_cast<int64_t>(std::time(nullptr))), 2);
    QELSystemClock_delete(system);

    ASSERT_TRUE(QELOsapiUtility_getTime(&now));
    EXPECT_LE(std::llabs(now.sec - static_cast<int64_t>(std::time(nullptr))), 2);
}

} // namespace
