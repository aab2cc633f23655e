#pragma once

// MD5, needed for hashed member ids and key hashes of long keys.

#include <array>
#include <cstddef>
#include <cstdint>

namespace qel::xtypes {

std::array<uint8_t, 16> md5(const uint8_t *data, size_t size);

} // namespace qel::xtypes
