/*
 * Splits nanosecond counts into a seconds and nanoseconds pair and fills fixed-size octet arrays
 * from blobs of any length.
 */
#include "recorder/fieldProviders/ValueConversions.hpp"

#include "recorder/log/RecorderLog.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace qel::recording::storage {

void split_nanosecs(int64_t value, int64_t &sec, int64_t &nanosec) {
    constexpr int64_t NANOSECS_PER_SEC = 1000000000;
    sec = value / NANOSECS_PER_SEC;
    nanosec = value % NANOSECS_PER_SEC;
    // Division truncates toward zero, so -1 first gives sec 0 and nanosec -1; borrowing one second
    // turns that into sec -1 and nanosec 999999999.
    if (nanosec < 0) {
        sec -= 1;
        nanosec += NANOSECS_PER_SEC;
    }
}

void copy_octets(DDS_Octet *target, size_t target_size, const OctetVector &value,
                 const char *what) {
    const size_t copied = std::min(target_size, value.size());
    if (copied > 0) {
        std::memcpy(target, value.data(), copied);
    }
    // For a 16-octet target, a 12-octet blob clears the last 4 octets, and a blob of 16 or more
    // clears none.
    std::memset(target + copied, 0, target_size - copied);
    if (value.size() != target_size) {
        const std::string detail = std::string("size of value vector for ") + what + " (" +
                                   std::to_string(value.size()) + " octets instead of " +
                                   std::to_string(target_size) + ")";
        RECORDERLog_warn(RECORDER_SUBMODULE_MASK_FIELD_PROVIDERS, QEL_LOG_INVALID_s,
                         detail.c_str());
    }
}

} // namespace qel::recording::storage
