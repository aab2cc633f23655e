// Fixed-size octet members (handles, GUIDs, vendor ids) restored from blobs of a recording, which
// is an input file: a blob of another size never reads or writes past either end.
#pragma once

#include "recorder/fieldProviders/FieldModel.hpp"
#include "xtypes/DdsBasicTypes.h"

#include <cstddef>

namespace qel::recording::storage {

// Copies at most the member's size from the blob and zeroes what the blob does not cover; a
// blob of another size is logged as a warning naming `what`.
void copy_octets(DDS_Octet *target, size_t target_size, const OctetVector &value, const char *what);

template <size_t N>
void copy_octets(DDS_Octet (&target)[N], const OctetVector &value, const char *what) {
    copy_octets(target, N, value, what);
}

} // namespace qel::recording::storage
