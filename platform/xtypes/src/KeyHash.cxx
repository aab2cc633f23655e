/*
 * Computes the 16-byte key hash of a sample. The key fields are serialized, then either copied
 * with zero padding or reduced with MD5, depending on the largest size the type allows.
 */
#include "CdrCodec.hpp"

#include "Md5.hpp"

#include <cstring>

namespace qel::xtypes {
namespace {

constexpr uint64_t kUnbounded = UINT64_MAX;

// Alignment is capped at 4, so an 8-byte value at offset 5 starts at 8 and one at 12 stays there.
uint64_t alignUp(uint64_t off, uint32_t size) {
    uint32_t a = size > 4 ? 4 : size;
    return a <= 1 ? off : (off + a - 1) / a * a;
}

// Where the key fields end at most, from offset.
uint64_t maxKeyEnd(const DDS_TypeCode *t, uint64_t off, int depth) {
    t = resolve(t);
    if (depth > 64 || off == kUnbounded)
        return kUnbounded;
    if (uint32_t size = primitiveSize(t, true))
        return alignUp(off, size) + size;
    switch (t->kind) {
    case DDS_TK_STRING:
        // Length word, characters and terminating NUL: a bound of 7 at offset 0 ends at 12.
        return t->bound == 0 ? kUnbounded : alignUp(off, 4) + 4 + t->bound + 1;
    case DDS_TK_ARRAY: {
        const DDS_TypeCode *e = resolve(t->content.get());
        uint32_t size = primitiveSize(e, true);
        if (size == 0)
            return kUnbounded;
        return alignUp(off, size) + uint64_t(size) * elementCount(t);
    }
    case DDS_TK_STRUCT:
    case DDS_TK_VALUE: {
        bool keyed = isKeyed(t);
        // A nested struct without keys counts with all its members.
        for (const Member *m : t->allMembers)
            if (!keyed || m->key)
                off = maxKeyEnd(m->type.get(), off, depth + 1);
        return off;
    }
    default:
        return kUnbounded;
    }
}

} // namespace

void keyHashOf(const Node &node, const DDS_TypeCode *type, uint8_t hash[16]) {
    std::memset(hash, 0, 16);
    if (!isKeyed(type))
        return;
    std::vector<uint8_t> bytes;
    CdrWriter w(&bytes, true, true);
    encodeKeyFields(w, node, type);
    // Decided by the type's maximum, not this sample's size, so every sample of a type is hashed
    // the same way.
    if (maxKeyEnd(type, 0, 0) > 16) {
        auto digest = md5(bytes.data(), bytes.size());
        std::memcpy(hash, digest.data(), 16);
    } else {
        std::memcpy(hash, bytes.data(), bytes.size());
    }
}

} // namespace qel::xtypes
