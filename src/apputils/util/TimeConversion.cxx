/*
 * Caps values too large for their type instead of letting them wrap: a time beyond 64 bits becomes
 * 2^64 - 1, which convert_uint64_into_int64() then lowers to 2^63 - 1.
 */
#include "apputils/util/TimeConversion.hpp"

#include <limits>
#include <stdexcept>

namespace qel::apputils::util {

int64_t convert_uint64_into_int64(uint64_t value) {
    constexpr uint64_t LARGEST = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(value > LARGEST ? LARGEST : value);
}

uint64_t to_nanosecs(const dds::core::Time &time) {
    try {
        return time.to_nanosecs();
    } catch (const std::overflow_error &) {
        return std::numeric_limits<uint64_t>::max();
    }
}

} // namespace qel::apputils::util
