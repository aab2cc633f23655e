/*
 * Does arithmetic on times held as signed seconds plus an unsigned fraction in units of 1/2^32
 * second. The fraction counts upwards even for negative times, so -0.25 s is -1 second and a
 * fraction of 0.75. Results saturate instead of wrapping: large ones become infinite and small
 * ones stop at the lowest second. Conversions from milliseconds and nanoseconds share pack, while
 * the ones back handle infinite times first.
 */
#include "osapi/Time.h"

#include "OsapiLog.hpp"

#include <cstdint>

namespace {

constexpr int64_t kSecInfiniteMin = QEL_NTP_TIME_SEC_INFINITE_MIN;
constexpr int64_t kSecClampMax = QEL_NTP_TIME_SEC_MAX;
constexpr int64_t kSecClampMin = -QEL_NTP_TIME_SEC_MAX;
constexpr __int128 kFracOne = static_cast<__int128>(1) << 32;

void setInfinite(QELNtpTime *out) {
    out->sec = QEL_NTP_TIME_SEC_MAX;
    out->frac = QEL_NTP_TIME_FRAC_MAX;
}

// The seconds alone decide; the fraction plays no part.
bool infinite(const QELNtpTime *time) {
    return time->sec >= kSecInfiniteMin;
}

// Takes 128 bits so that the caller can add or subtract two 64-bit seconds without overflow before
// the clamp.
int64_t clampSeconds(__int128 sec) {
    if (sec > kSecClampMax) {
        return kSecClampMax;
    }
    if (sec < kSecClampMin) {
        return kSecClampMin;
    }
    return static_cast<int64_t>(sec);
}

// Seconds and a non-negative part of a second (in `unitsPerSecond` units), saturated like the
// arithmetic: beyond 0xFFFFFFFE seconds the time is infinite, below -0xFFFFFFFF it is clamped.
void pack(QELNtpTime *out, int64_t sec, int64_t units, int64_t unitsPerSecond) {
    __int128 totalSec = static_cast<__int128>(sec) + units / unitsPerSecond;
    int64_t rest = units % unitsPerSecond;
    // C++ division truncates towards zero, so a negative rest borrows a second: 0 s and -1 ms
    // become -1 s and 999 ms.
    if (rest < 0) {
        rest += unitsPerSecond;
        totalSec -= 1;
    }
    // Adding half a unit rounds to the nearest fraction: 500 of 1000 gives 0x80000000.
    __int128 frac = (static_cast<__int128>(rest) * kFracOne + unitsPerSecond / 2) / unitsPerSecond;
    if (frac >= kFracOne) { // cannot happen for ms/ns, kept for safety of the rounding
        frac -= kFracOne;
        totalSec += 1;
    }
    if (totalSec >= kSecInfiniteMin) {
        setInfinite(out);
        return;
    }
    if (totalSec < kSecClampMin) {
        out->sec = kSecClampMin;
        out->frac = 0;
        return;
    }
    out->sec = static_cast<int64_t>(totalSec);
    out->frac = static_cast<uint32_t>(frac);
}

} // namespace

extern "C" {

int QELNtpTime_isInfinite(const QELNtpTime *time) try { return time != nullptr && infinite(time); }
QEL_OSAPI_C_BOUNDARY(0)

int QELNtpTime_compare(const QELNtpTime *left, const QELNtpTime *right) try {
    // Every infinite time is the same time, whatever its fraction.
    const bool leftInfinite = infinite(left);
    const bool rightInfinite = infinite(right);
    if (leftInfinite || rightInfinite) {
        return leftInfinite == rightInfinite ? 0 : (leftInfinite ? 1 : -1);
    }
    // Since fractions count upwards for negative times as well, comparing seconds and then
    // fractions gives the right order on both sides of zero.
    if (left->sec != right->sec) {
        return left->sec < right->sec ? -1 : 1;
    }
    if (left->frac != right->frac) {
        return left->frac < right->frac ? -1 : 1;
    }
    return 0;
}
QEL_OSAPI_C_BOUNDARY(0)

void QELNtpTime_add(QELNtpTime *out, const QELNtpTime *a, const QELNtpTime *b) try {
    // An infinite operand wins, even against a negative one.
    if (infinite(a) || infinite(b)) {
        setInfinite(out);
        return;
    }
    int64_t sec = clampSeconds(static_cast<__int128>(a->sec) + b->sec);
    const uint32_t frac = a->frac + b->frac; // modulo 2^32
    uint32_t outFrac = frac;
    // An unsigned sum smaller than an operand has wrapped: 0xC0000000 + 0x80000000 leaves
    // 0x40000000 and carries one second.
    if (frac < a->frac) { // carry
        if (sec > kSecInfiniteMin - 1) {
            // No finite second is left to carry into, so the fraction is filled instead.
            outFrac = QEL_NTP_TIME_FRAC_MAX;
        } else {
            sec += 1;
        }
    }
    // Written after the last read of a and b, so out may be either of them.
    out->sec = sec;
    out->frac = outFrac;
}
QEL_OSAPI_C_BOUNDARY()

void QELNtpTime_subtract(QELNtpTime *out, const QELNtpTime *a, const QELNtpTime *b) try {
    // Tested before b, so infinite minus infinite is infinite too.
    if (infinite(a)) {
        setInfinite(out);
        return;
    }
    if (infinite(b)) {
        out->sec = kSecClampMin;
        out->frac = 0;
        return;
    }
    int64_t sec = clampSeconds(static_cast<__int128>(a->sec) - b->sec);
    uint32_t frac = a->frac - b->frac; // modulo 2^32
    // 2.25 s - 0.5 s: 0x40000000 - 0x80000000 wraps to 0xC0000000, and the borrow turns 2 into 1,
    // giving 1.75 s.
    if (a->frac < b->frac) {           // borrow
        if (sec > kSecInfiniteMin - 1) {
            frac = QEL_NTP_TIME_FRAC_MAX; // the clamp already swallowed the borrow
        } else if (sec == kSecClampMin) {
            // The borrow would go below the lowest second, so the result stays exactly on that
            // bound.
            frac = 0;
        } else {
            sec -= 1;
        }
    }
    out->sec = sec;
    out->frac = frac;
}
QEL_OSAPI_C_BOUNDARY()

void QELNtpTime_packFromMillisec(QELNtpTime *out, int64_t sec, int64_t millisec) try {
    pack(out, sec, millisec, 1000);
}
QEL_OSAPI_C_BOUNDARY()

void QELNtpTime_packFromNanosec(QELNtpTime *out, int64_t sec, int64_t nanosec) try {
    pack(out, sec, nanosec, 1000000000);
}
QEL_OSAPI_C_BOUNDARY()

void QELNtpTime_unpackToNanosec(int64_t *sec, uint32_t *nanosec, const QELNtpTime *time) try {
    if (infinite(time)) {
        // Rounding must not carry an infinite time into a different second.
        *sec = time->sec;
        *nanosec = 999999999u;
        return;
    }
    int64_t outSec = time->sec;
    // Rounds to the nearest nanosecond. The product stays below 2^62, so 64 bits are enough.
    uint64_t ns = (static_cast<uint64_t>(time->frac) * 1000000000u + (1ull << 31)) >> 32;
    // A fraction just under one second can round up to a full one: 0xFFFFFFFF gives 1000000000,
    // which becomes 0 and one more second.
    if (ns >= 1000000000u) {
        ns -= 1000000000u;
        outSec += 1;
    }
    *sec = outSec;
    *nanosec = static_cast<uint32_t>(ns);
}
QEL_OSAPI_C_BOUNDARY()

int64_t QELNtpTime_toMillisec(const QELNtpTime *time) try {
    if (infinite(time)) {
        return INT64_MAX;
    }
    // The shift drops what is below a millisecond. For -1 s and a fraction of 0x80000000 the sum
    // is -1000 + 500 = -500.
    const __int128 ms = static_cast<__int128>(time->sec) * 1000 +
                        ((static_cast<__int128>(time->frac) * 1000) >> 32);
    if (ms > INT64_MAX) {
        return INT64_MAX;
    }
    if (ms < INT64_MIN) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(ms);
}
QEL_OSAPI_C_BOUNDARY(0)

} // extern "C"
