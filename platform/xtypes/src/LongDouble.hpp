#pragma once

// CDR carries long double as IEEE binary128; the host's may be x87 80-bit or plain double.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qel::xtypes {

// q is little-endian (byte 15 holds the sign).
inline void toBinary128(long double x, uint8_t q[16]) {
    std::memset(q, 0, 16);
#if LDBL_MANT_DIG == 64
    uint8_t raw[16] = {};
    std::memcpy(raw, &x, 10);
    uint64_t mant;
    std::memcpy(&mant, raw, 8);
    uint16_t se = static_cast<uint16_t>(raw[8] | raw[9] << 8);
    // Drop the explicit integer bit; keep 63 fraction bits at the top of 112.
    uint64_t frac = mant << 1;
    // binary128 fraction bits: 112 = 64 (low) + 48 (high).
    uint64_t lo = frac << 48;
    uint64_t hi = (frac >> 16) | (static_cast<uint64_t>(se) << 48);
    std::memcpy(q, &lo, 8);
    std::memcpy(q + 8, &hi, 8);
#else
    double d = static_cast<double>(x);
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    uint64_t sign = bits >> 63;
    int64_t exp = static_cast<int64_t>((bits >> 52) & 0x7FF);
    uint64_t frac = bits & ((uint64_t(1) << 52) - 1);
    uint64_t e128 = 0;
    if (exp == 0x7FF)
        e128 = 0x7FFF;
    else if (exp != 0)
        e128 = static_cast<uint64_t>(exp - 1023 + 16383);
    uint64_t hi = (sign << 63) | (e128 << 48) | (frac >> 4);
    uint64_t lo = frac << 60;
    std::memcpy(q, &lo, 8);
    std::memcpy(q + 8, &hi, 8);
#endif
}

inline long double fromBinary128(const uint8_t q[16]) {
    uint64_t lo, hi;
    std::memcpy(&lo, q, 8);
    std::memcpy(&hi, q + 8, 8);
    uint16_t se = static_cast<uint16_t>(hi >> 48);
    uint64_t fracHigh = hi & ((uint64_t(1) << 48) - 1);
#if LDBL_MANT_DIG == 64
    uint64_t frac = (fracHigh << 16) | (lo >> 48); // top 64 of 112 fraction bits
    uint16_t exp = se & 0x7FFF;
    uint64_t mant = (frac >> 1) | (exp != 0 ? (uint64_t(1) << 63) : 0);
    uint8_t raw[16] = {};
    std::memcpy(raw, &mant, 8);
    raw[8] = static_cast<uint8_t>(se);
    raw[9] = static_cast<uint8_t>(se >> 8);
    long double x;
    std::memcpy(&x, raw, sizeof x < 16 ? sizeof x : 16);
    return x;
#else
    int exp = se & 0x7FFF;
    double m = std::ldexp(static_cast<double>(fracHigh), -48);
    double v = exp == 0 ? std::ldexp(m, -16382) : std::ldexp(1.0 + m, exp - 16383);
    return (se & 0x8000) ? -v : v;
#endif
}

} // namespace qel::xtypes
