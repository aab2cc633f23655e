// The DDS layer's uses of the type system.
#include "TypeGlue.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "DdsLog.hpp"
#include "xtypes/DynamicData.h"
#include "xtypes/TypeCodeFactory.h"
#include "xtypes/TypeObject.h"

namespace qel::dds::glue {

// The general way to a key hash, for types and encodings fixedKeyHash declines. `keyOnly` tells
// whether the buffer holds just the key members or a full sample.
bool keyHash(const DDS_TypeCode *type, const unsigned char *buf, uint32_t len, bool keyOnly,
             unsigned char out[16]) {
    DDS_KeyHash_t hash{};
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    // Success needs both the return code and the exception code to be clear. The hash goes into a
    // local first, so `out` is unchanged on failure.
    if (DDS_TypeCode_get_key_hash_from_cdr_buffer(type, reinterpret_cast<const char *>(buf), len,
                                                  keyOnly ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE,
                                                  &hash, &ex) != DDS_RETCODE_OK ||
        ex != DDS_NO_EXCEPTION_CODE)
        return false;
    for (int i = 0; i < 16; ++i)
        out[i] = hash.value[i];
    return true;
}

// Reads the encoding from the header's first two octets, the representation identifier with its
// high octet first. On false, `rep` and `bigEndian` are not set and must not be used.
bool encapsulationInfo(const unsigned char *buf, uint32_t len, DDS_DataRepresentationId_t &rep,
                       bool &bigEndian) {
    if (buf == nullptr || len < DDS_ENCAPSULATION_HEADER_SIZE || buf[0] != 0)
        return false;
    switch (buf[1]) {
    case DDS_ENCAPSULATION_ID_CDR_BE:
    case DDS_ENCAPSULATION_ID_CDR_LE:
    case DDS_ENCAPSULATION_ID_PL_CDR_BE:
    case DDS_ENCAPSULATION_ID_PL_CDR_LE:
        rep = DDS_XCDR_DATA_REPRESENTATION;
        break;
    case DDS_ENCAPSULATION_ID_CDR2_BE:
    case DDS_ENCAPSULATION_ID_CDR2_LE:
    case DDS_ENCAPSULATION_ID_D_CDR2_BE:
    case DDS_ENCAPSULATION_ID_D_CDR2_LE:
    case DDS_ENCAPSULATION_ID_PL_CDR2_BE:
    case DDS_ENCAPSULATION_ID_PL_CDR2_LE:
        rep = DDS_XCDR2_DATA_REPRESENTATION;
        break;
    default:
        return false;
    }
    // The identifiers accepted above come in pairs, the even one big-endian and the odd one
    // little-endian: CDR_BE is 0 and CDR_LE is 1.
    bigEndian = (buf[1] & 1) == 0;
    return true;
}

// Decodes a full sample and writes its keys again in the same representation and byte order. This
// works for types fixedKeys cannot describe, at the cost of a decoded sample on each call. When it
// returns false, the contents of `out` mean nothing.
bool keyOnlyBuffer(const DDS_TypeCode *type, const unsigned char *buf, uint32_t len,
                   std::vector<unsigned char> &out) {
    DDS_DataRepresentationId_t rep;
    bool bigEndian;
    if (!encapsulationInfo(buf, len, rep, bigEndian))
        return false;
    DDS_DynamicData *sample = DDS_DynamicData_new(type, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    if (sample == nullptr)
        return false;
    bool ok = false;
    DDS_UnsignedLong size = 0;
    // The sample has to be filled before its keys can be measured, and && keeps that order. With a
    // null buffer the second call only reports the size needed.
    if (DDS_DynamicData_from_cdr_buffer(sample, reinterpret_cast<const char *>(buf), len) ==
            DDS_RETCODE_OK &&
        DDS_DynamicData_to_key_cdr_buffer(sample, nullptr, &size, rep, bigEndian) ==
            DDS_RETCODE_OK) {
        out.resize(size);
        ok = DDS_DynamicData_to_key_cdr_buffer(sample, reinterpret_cast<char *>(out.data()), &size,
                                               rep, bigEndian) == DDS_RETCODE_OK;
        // `size` now holds what was really written, which the vector is cut to.
        out.resize(size);
    }
    DDS_DynamicData_delete(sample);
    return ok;
}

// A null type, or an error while asking, counts as not keyed.
bool isKeyed(const DDS_TypeCode *type) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    return type != nullptr && DDS_TypeCode_is_keyed(type, &ex) && ex == DDS_NO_EXCEPTION_CODE;
}

namespace {

// Follows aliases to the type they stand for. The limit keeps a chain that leads back to itself
// from looping forever: 63 aliases in a row are resolved, 64 give nullptr.
const DDS_TypeCode *resolved(const DDS_TypeCode *t) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    for (int depth = 0; t != nullptr && depth < 64; ++depth) {
        if (DDS_TypeCode_kind(t, &ex) != DDS_TK_ALIAS)
            return t;
        t = DDS_TypeCode_content_type(t, &ex);
    }
    return nullptr;
}

// The octets a member takes when it is the same in both encodings (a wide character takes 4 in
// XCDR and 2 in XCDR2, so a key behind one is decoded); 0 when it is no primitive.
uint32_t fixedSize(const DDS_TypeCode *t, DDS_ExceptionCode_t &ex) {
    const uint32_t size = DDS_TypeCode_primitive_sizeI(t, DDS_XCDR_DATA_REPRESENTATION, &ex);
    return size == DDS_TypeCode_primitive_sizeI(t, DDS_XCDR2_DATA_REPRESENTATION, &ex) ? size : 0;
}

// XCDR aligns a primitive to its size up to 8, XCDR2 and the hash up to 4.
constexpr uint32_t kXcdr1Alignment = 8;
constexpr uint32_t kXcdr2Alignment = 4;

// Rounds up to a multiple: alignTo(5, 4) is 8 / 4 * 4 = 8, and alignTo(8, 4) is 11 / 4 * 4, which
// stays 8. `alignment` must not be 0, which is why fixedKeys turns away members of size 0 first.
uint32_t alignTo(uint32_t off, uint32_t alignment) {
    return (off + alignment - 1) / alignment * alignment;
}

// The word at `from` with its bytes reversed, written to `to`.
template <typename Word> void storeSwapped(unsigned char *to, const unsigned char *from) {
    // Copied through a local because neither address need be aligned for the word. `Word` must
    // have 2, 4 or 8 octets, as any other size would end in the 64-bit branch.
    Word w;
    std::memcpy(&w, from, sizeof w);
    if constexpr (sizeof w == 2)
        w = __builtin_bswap16(w);
    else if constexpr (sizeof w == 4)
        w = __builtin_bswap32(w);
    else
        w = __builtin_bswap64(w);
    std::memcpy(to, &w, sizeof w);
}

} // namespace

// Works out where each key lies, so that samples can be handled without decoding. Four offsets run
// side by side: the member in an XCDR and in an XCDR2 sample, and the key in the hash and in an
// XCDR key-only buffer. For a final struct of an octet and a 64-bit key, the key sits at 8 in XCDR
// and at 4 in XCDR2, so the ends are 16 and 12; in the hash and the key-only buffer it sits at 0.
FixedKeys fixedKeys(const DDS_TypeCode *type) {
    FixedKeys keys;
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    type = resolved(type);
    // A base type's members would come first in the encoding and are not walked here, so derived
    // types are left to decoding.
    if (type == nullptr || DDS_TypeCode_kind(type, &ex) != DDS_TK_STRUCT ||
        DDS_TypeCode_concrete_base_type(type, &ex) != nullptr || !isKeyed(type))
        return keys;
    DDS_ExtensibilityKind kind = DDS_TypeCode_extensibility_kind(type, &ex);
    // Members of a mutable type carry their own headers and may come in any order, so they have no
    // fixed offsets.
    if (kind != DDS_FINAL_EXTENSIBILITY && kind != DDS_EXTENSIBLE_EXTENSIBILITY)
        return keys;
    keys.appendable = kind == DDS_EXTENSIBLE_EXTENSIBILITY;
    // In XCDR2 an appendable struct starts with a 4-octet DHEADER, so its members begin at 4. XCDR
    // has none, and neither do the keys in the hash.
    uint32_t x1 = 0, x2 = keys.appendable ? 4 : 0, hash = 0, key1 = 0;
    DDS_UnsignedLong count = DDS_TypeCode_member_count(type, &ex);
    DDS_UnsignedLong lastKey = 0;
    // Only what lies in front of a key can move it, so the walk stops at the last key; strings or
    // sequences after it do no harm.
    for (DDS_UnsignedLong i = 0; i < count; ++i)
        if (DDS_TypeCode_is_member_key(type, i, &ex))
            lastKey = i;
    for (DDS_UnsignedLong i = 0; i <= lastKey; ++i) {
        const DDS_TypeCode *m = DDS_TypeCode_member_type(type, i, &ex);
        const uint32_t size = m == nullptr ? 0 : fixedSize(m, ex);
        // An optional member or one of varying size shifts everything behind it. Fields gathered
        // so far may stay in `keys`, since fixedKeysPayload looks at `usable` before anything
        // else.
        if (size == 0 || DDS_TypeCode_is_member_optional(type, i, &ex) ||
            ex != DDS_NO_EXCEPTION_CODE)
            return keys;
        x1 = alignTo(x1, std::min(size, kXcdr1Alignment));
        x2 = alignTo(x2, std::min(size, kXcdr2Alignment));
        if (DDS_TypeCode_is_member_key(type, i, &ex)) {
            // The two key layouts differ once an 8-octet key follows a smaller one: for a 32-bit
            // and then a 64-bit key, the second sits at 4 in the hash and at 8 in the XCDR
            // key-only buffer.
            hash = alignTo(hash, std::min(size, kXcdr2Alignment));
            key1 = alignTo(key1, std::min(size, kXcdr1Alignment));
            keys.fields.push_back({x1, x2, hash, key1, size});
            hash += size;
            key1 += size;
        }
        x1 += size;
        x2 += size;
    }
    // Longer keys are hashed with MD5: those are decoded.
    keys.usable = hash <= 16;
    // The sample ends are the least payload a sample must have for all keys to lie inside it.
    // key1End may exceed the 16 octets of the hash: keys of 4, 8 and 4 octets end at 16 there but
    // at 20 in XCDR.
    keys.xcdr1End = x1;
    keys.xcdr2End = x2;
    keys.key1End = key1;
    keys.key2End = hash;
    return keys;
}

namespace {

// The payload of a full sample whose keys sit at the fixed offsets, in an encoding they fit;
// nullptr when they do not fit it (then it must be decoded).
const unsigned char *fixedKeysPayload(const FixedKeys &keys, const unsigned char *buf, uint32_t len,
                                      bool &xcdr2) {
    // The length is tested before the header is read, and it also keeps the unsigned subtraction
    // further down from wrapping.
    if (!keys.usable || len < DDS_ENCAPSULATION_HEADER_SIZE || buf[0] != 0)
        return nullptr;
    switch (buf[1]) {
    case DDS_ENCAPSULATION_ID_CDR_BE:
    case DDS_ENCAPSULATION_ID_CDR_LE:
        xcdr2 = false;
        break;
    case DDS_ENCAPSULATION_ID_CDR2_BE:
    case DDS_ENCAPSULATION_ID_CDR2_LE:
        // Plain CDR2 has no DHEADER, while the XCDR2 offsets of an appendable type count one;
        // reading them here would be 4 octets off. The delimited encodings below are the reverse
        // case.
        if (keys.appendable)
            return nullptr;
        xcdr2 = true;
        break;
    case DDS_ENCAPSULATION_ID_D_CDR2_BE:
    case DDS_ENCAPSULATION_ID_D_CDR2_LE:
        if (!keys.appendable)
            return nullptr;
        xcdr2 = true;
        break;
    default:
        return nullptr;
    }
    // The payload need only reach the end of the last key; what follows is not examined.
    if (len - DDS_ENCAPSULATION_HEADER_SIZE < (xcdr2 ? keys.xcdr2End : keys.xcdr1End))
        return nullptr;
    return buf + DDS_ENCAPSULATION_HEADER_SIZE;
}

} // namespace

// Gathers the hash straight from the encoded sample. False means the shortcut does not apply, not
// that the sample is bad: the caller then has to decode it. `buf` must hold a full sample, as the
// offsets do not fit a key-only one.
bool fixedKeyHash(const FixedKeys &keys, const unsigned char *buf, uint32_t len,
                  unsigned char out[16]) {
    bool xcdr2;
    const unsigned char *payload = fixedKeysPayload(keys, buf, len, xcdr2);
    if (payload == nullptr)
        return false;
    const bool bigEndian = (buf[1] & 1) == 0;
    // Gaps from alignment and the octets after a short key have to be zero for equal keys to hash
    // equally. A 32-bit key of value 1 gives 0, 0, 0, 1 and then twelve zeros. The writes stay
    // within 16 octets because `usable` requires it.
    std::memset(out, 0, 16);
    for (const FixedKeyField &f : keys.fields) {
        const unsigned char *from = payload + (xcdr2 ? f.xcdr2 : f.xcdr1);
        unsigned char *to = out + f.hash;
        // The hash holds the key big-endian. Runs for every sample received: whole words.
        if (bigEndian) {
            std::memcpy(to, from, f.size);
            continue;
        }
        switch (f.size) {
        case 2:
            storeSwapped<uint16_t>(to, from);
            break;
        case 4:
            storeSwapped<uint32_t>(to, from);
            break;
        case 8:
            storeSwapped<uint64_t>(to, from);
            break;
        default: // one octet, or the 16 of a long double
            std::reverse_copy(from, from + f.size, to);
        }
    }
    return true;
}

// The counterpart of keyOnlyBuffer for fixed keys. Returns the octets written to `out`, header
// included, or 0 when the sample has to be decoded instead.
uint32_t fixedKeyOnlyBuffer(const FixedKeys &keys, const unsigned char *buf, uint32_t len,
                            unsigned char out[kFixedKeyOnlyMax]) {
    bool xcdr2;
    const unsigned char *payload = fixedKeysPayload(keys, buf, len, xcdr2);
    if (payload == nullptr)
        return 0;
    // The keys alone, in the sample's encoding and byte order, without a DHEADER; the payload
    // padded to 4 octets, the options' low bits saying by how many.
    const uint32_t end = xcdr2 ? keys.key2End : keys.key1End;
    // For keys ending at 5 this is 8: the options then say 3, and the function returns 12.
    const uint32_t padded = (end + 3) & ~3u;
    out[0] = 0;
    out[1] = buf[1];
    out[2] = 0;
    out[3] = static_cast<unsigned char>(padded - end);
    unsigned char *key = out + DDS_ENCAPSULATION_HEADER_SIZE;
    // Clears the alignment gaps between keys as well as the padding at the end, so that no stale
    // octets of `out` are passed on.
    std::memset(key, 0, padded);
    // The byte order is kept, so nothing is swapped. For XCDR2 the hash offsets serve as they are,
    // because both align to 4 at most.
    for (const FixedKeyField &f : keys.fields)
        std::memcpy(key + (xcdr2 ? f.hash : f.key1), payload + (xcdr2 ? f.xcdr2 : f.xcdr1), f.size);
    return DDS_ENCAPSULATION_HEADER_SIZE + padded;
}

// Two null types match, and one null type matches nothing.
TypeMatch typesMatch(const DDS_TypeCode *a, const DDS_TypeCode *b) {
    if (a == nullptr || b == nullptr)
        return a == b ? TypeMatch::same : TypeMatch::different;
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const bool equal = DDS_TypeCode_equal(a, b, &ex);
    // Running out of memory says nothing about the types, so it gets an answer of its own;
    // reported as `different`, it would make two equal types look like two types. Any other
    // exception counts as different.
    if (ex == DDS_NO_MEMORY_SYSTEM_EXCEPTION_CODE) {
        DDSLog_exception(QEL_LOG_ANY_FAILURE_ss, "type comparison", ": out of resources");
        return TypeMatch::unknown;
    }
    return equal && ex == DDS_NO_EXCEPTION_CODE ? TypeMatch::same : TypeMatch::different;
}

// The copy belongs to the caller, who gives it back with deleteType; nullptr when it could not be
// made.
DDS_TypeCode *cloneType(const DDS_TypeCode *type) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *copy =
        DDS_TypeCodeFactory_clone_tc(DDS_TypeCodeFactory_get_instance(), type, &ex);
    return ex == DDS_NO_EXCEPTION_CODE ? copy : nullptr;
}

void deleteType(DDS_TypeCode *type) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    if (type != nullptr)
        DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type, &ex);
}

// Final types default to XCDR, others to XCDR2. No type at all gives XCDR, and a failure to learn
// the extensibility gives XCDR2.
DDS_DataRepresentationId_t defaultRepresentation(const DDS_TypeCode *type) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const DDS_TypeCode *base = type;
    // Aliases describe their original type's encoding.
    while (base != nullptr && DDS_TypeCode_kind(base, &ex) == DDS_TK_ALIAS)
        base = DDS_TypeCode_content_type(base, &ex);
    if (base == nullptr)
        return DDS_XCDR_DATA_REPRESENTATION;
    DDS_ExtensibilityKind kind = DDS_TypeCode_extensibility_kind(base, &ex);
    return (ex == DDS_NO_EXCEPTION_CODE && kind == DDS_FINAL_EXTENSIBILITY)
               ? DDS_XCDR_DATA_REPRESENTATION
               : DDS_XCDR2_DATA_REPRESENTATION;
}

namespace {

// Whether a type holds an int8 or uint8 anywhere: Cyclone does not know those kinds and crashes
// on a type object that has them. Called on types that type objects describe, so not recursive.
bool holdsEightBitIntegers(const DDS_TypeCode *t) {
    // Ends the recursion for structs without a base type, whose base comes back as null.
    if (t == nullptr)
        return false;
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    switch (DDS_TypeCode_kind(t, &ex)) {
    case DDS_TK_INT8:
    case DDS_TK_UINT8:
        return true;
    case DDS_TK_ALIAS:
    case DDS_TK_SEQUENCE:
    case DDS_TK_ARRAY:
        return holdsEightBitIntegers(DDS_TypeCode_content_type(t, &ex));
    case DDS_TK_UNION:
        if (holdsEightBitIntegers(DDS_TypeCode_discriminator_type(t, &ex)))
            return true;
        break;
    case DDS_TK_STRUCT:
    case DDS_TK_VALUE:
        // The loop below asks for the type's own members, so the base is searched separately.
        if (holdsEightBitIntegers(DDS_TypeCode_concrete_base_type(t, &ex)))
            return true;
        break;
    default:
        return false;
    }
    const DDS_UnsignedLong count = DDS_TypeCode_member_count(t, &ex);
    for (DDS_UnsignedLong i = 0; i < count; ++i)
        if (holdsEightBitIntegers(DDS_TypeCode_member_type(t, i, &ex)))
            return true;
    return false;
}

} // namespace

// Returns false when the type has no usable type objects, but throws std::bad_alloc when memory
// ran out, so that a passing shortage is not taken for a property of the type.
bool typeObjectsOf(const DDS_TypeCode *type, std::vector<unsigned char> &typeInformation,
                   std::vector<unsigned char> &typeMapping) {
    DDS_ReturnCode_t retcode = DDS_RETCODE_OK;
    std::unique_ptr<DDS_TypeObject, void (*)(DDS_TypeObject *)> held(
        DDS_TypeObject_create_from_typecode_w_retcode(type, &retcode), DDS_TypeObject_delete);
    if (held == nullptr) {
        if (retcode == DDS_RETCODE_OUT_OF_RESOURCES)
            throw std::bad_alloc();
        return false;
    }
    // Has to come after the type objects were created: that step has already turned away recursive
    // types, on which this search would not end.
    if (holdsEightBitIntegers(type))
        return false;
    const DDS_TypeObject *objects = held.get();
    const auto succeeded = [](DDS_ReturnCode_t rc) {
        if (rc == DDS_RETCODE_OUT_OF_RESOURCES)
            throw std::bad_alloc();
        return rc == DDS_RETCODE_OK;
    };
    // Asks for the length with a null buffer, then fills the vector and cuts it to the length
    // reported. An empty result counts as a failure.
    auto get = [objects, &succeeded](auto fn, std::vector<unsigned char> &out) {
        DDS_UnsignedLong length = 0;
        if (!succeeded(fn(objects, nullptr, &length)) || length == 0)
            return false;
        out.resize(length);
        if (!succeeded(fn(objects, reinterpret_cast<char *>(out.data()), &length)))
            return false;
        out.resize(length);
        return true;
    };
    bool ok = get(DDS_TypeObject_get_type_information, typeInformation) &&
              get(DDS_TypeObject_get_type_mapping, typeMapping);
    // The two are of use only together, so a failure in the second also drops the first.
    if (!ok) {
        typeInformation.clear();
        typeMapping.clear();
    }
    return ok;
}

DDS_TypeCode *typeCodeFromTypeObjects(const unsigned char *typeInformation, uint32_t infoSize,
                                      const unsigned char *typeMapping, uint32_t mapSize) {
    DDS_TypeObjectFactory *factory = DDS_TypeObjectFactory_new();
    if (factory == nullptr)
        return nullptr;
    char error[256] = "";
    DDS_TypeObject *objects = DDS_TypeObjectFactory_create_typeobject_from_type_information(
        factory, reinterpret_cast<const char *>(typeInformation), infoSize,
        reinterpret_cast<const char *>(typeMapping), mapSize, error, sizeof(error));
    // The conversion has to come before the deletes, as it reads `objects`. The factory and the
    // objects are released on failure too, and the caller then sees only nullptr: the text in
    // `error` is not passed on.
    DDS_TypeCode *type = objects != nullptr ? DDS_TypeObject_convert_to_typecode(objects) : nullptr;
    DDS_TypeObject_delete(objects);
    DDS_TypeObjectFactory_delete(factory);
    return type;
}

} // namespace qel::dds::glue
