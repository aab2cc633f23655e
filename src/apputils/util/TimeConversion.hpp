// Conversions of times into the signed 64-bit nanoseconds stored in recordings.
#pragma once

#include "dds/core/Time.hpp"

#include <cstdint>

namespace qel::apputils::util {

// The value when it fits in a signed 64-bit integer, else 2^63 - 1.
int64_t convert_uint64_into_int64(uint64_t value);

// The time in nanoseconds; every bit set when it does not fit in 64 bits.
uint64_t to_nanosecs(const dds::core::Time &time);

} // namespace qel::apputils::util
