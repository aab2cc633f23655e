// Fields of the sample types this layer lays out by hand (XCDR1 little-endian).
#pragma once

#include <cstdint>

namespace qel::dds {

inline void putU32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline uint32_t getU32(const unsigned char *p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace qel::dds
