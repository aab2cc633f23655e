// Conversions of column values shared by the sample-information and discovery members.
#pragma once

#include "recorder/fieldProviders/FieldModel.hpp"
#include "xtypes/DdsBasicTypes.h"

#include <cstddef>
#include <cstdint>

namespace qel::recording::storage {

// Seconds and nanoseconds of a signed count of nanoseconds, by floor division: a time before
// 1970 keeps its nanoseconds within [0, 1e9).
void split_nanosecs(int64_t value, int64_t &sec, int64_t &nanosec);

// Fixed-size octet members (handles, GUIDs, vendor ids) are restored from blobs of a recording,
// an input file: a blob of another size never reads or writes past either end.

// Copies at most the member's size from the blob and zeroes what the blob does not cover; a
// blob of another size is logged as a warning naming `what`.
void copy_octets(DDS_Octet *target, size_t target_size, const OctetVector &value, const char *what);

template <size_t N>
void copy_octets(DDS_Octet (&target)[N], const OctetVector &value, const char *what) {
    copy_octets(target, N, value, what);
}

} // namespace qel::recording::storage
