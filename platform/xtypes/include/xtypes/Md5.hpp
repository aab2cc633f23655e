#pragma once

// MD5, needed for hashed member ids, key hashes of long keys and the persistence service's
// virtual GUIDs.

#include <array>
#include <cstddef>
#include <cstdint>

namespace qel::xtypes {

std::array<uint8_t, 16> md5(const uint8_t *data, size_t size);

} // namespace qel::xtypes
