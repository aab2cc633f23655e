/*
 * Works out how large a serialized sample of a type can get, and whether it has a limit at all.
 * The size calculation carries a byte offset through the type and returns where the value would
 * end at worst, adding padding, length fields and headers as the chosen CDR encoding needs them. A
 * separate walk answers the question about limits and can restrict itself to key members. The
 * public functions pick the encoding, clamp the result to 32 bits and compare types or encodings
 * on top of that.
 */
#include "TypeCodeImpl.hpp"

#include "CBoundary.hpp"

#include <algorithm>

using qel::xtypes::Member;
using qel::xtypes::resolve;

namespace {

// Marks a size without limit. As a real offset it would be absurd, so it can share the return
// value with ordinary results.
constexpr uint64_t kUnbounded = UINT64_MAX;

void setEx(DDS_ExceptionCode_t *ex, DDS_ExceptionCode_t code) {
    if (ex != nullptr)
        *ex = code;
}

bool unbounded(const DDS_TypeCode *tc, bool keyOnly, int depth) {
    tc = resolve(tc);
    if (tc == nullptr || depth > 64)
        return false;
    switch (tc->kind) {
    case DDS_TK_STRING:
    case DDS_TK_WSTRING:
        return tc->bound == 0;
    case DDS_TK_SEQUENCE:
        return tc->bound == 0 || unbounded(tc->content.get(), false, depth + 1);
    case DDS_TK_ARRAY:
        return unbounded(tc->content.get(), false, depth + 1);
    case DDS_TK_STRUCT:
    case DDS_TK_VALUE: {
        // The restriction to keys applies only where the struct has key members; otherwise all
        // members count. It is passed on to member types, so a nested keyed struct is narrowed
        // again, while elements of collections and union members are examined in full.
        bool keyed = keyOnly && qel::xtypes::isKeyed(tc);
        for (const Member *m : tc->allMembers)
            if ((!keyed || m->key) && unbounded(m->type.get(), keyed, depth + 1))
                return true;
        return false;
    }
    case DDS_TK_UNION:
        for (const Member &m : tc->members)
            if (unbounded(m.type.get(), false, depth + 1))
                return true;
        return false;
    default:
        return false;
    }
}

uint64_t align(uint64_t off, uint32_t size, bool xcdr2) {
    // XCDR2 aligns to 4 bytes at most, XCDR1 to 8. An 8-byte value at offset 12 therefore stays at
    // 12 in XCDR2 but moves to 16 in XCDR1. Sizes of 0 and 1 return early, which also avoids a
    // division by zero.
    uint32_t a = std::min<uint32_t>(size, xcdr2 ? 4 : 8);
    return a <= 1 ? off : (off + a - 1) / a * a;
}

// Upper bound on where a value that starts at offset ends.
class MaxSize {
public:
    explicit MaxSize(bool xcdr2) : xcdr2_(xcdr2) {}

    uint64_t end(const DDS_TypeCode *tc, uint64_t off, int depth = 0) {
        tc = resolve(tc);
        // The depth limit ends the recursion for types that contain themselves and reports them as
        // unbounded.
        if (off == kUnbounded || depth > 64)
            return kUnbounded;
        // primitiveSize() returns 0 for kinds that are not primitive, so those go on to the
        // switch.
        if (uint32_t size = qel::xtypes::primitiveSize(tc, xcdr2_))
            return align(off, size, xcdr2_) + size;
        switch (tc->kind) {
        case DDS_TK_STRING:
            // Four bytes of length, the characters and a terminator: a bound of 10 at offset 1
            // aligns to 4 and ends at 4 + 4 + 10 + 1 = 19.
            return tc->bound == 0 ? kUnbounded : align(off, 4, xcdr2_) + 4 + tc->bound + 1;
        case DDS_TK_WSTRING:
            return tc->bound == 0 ? kUnbounded
                                  : align(off, 4, xcdr2_) + 4 + (xcdr2_ ? 2 : 4) * (tc->bound + 1);
        case DDS_TK_SEQUENCE:
        case DDS_TK_ARRAY: {
            uint64_t count = tc->kind == DDS_TK_ARRAY ? qel::xtypes::elementCount(tc) : tc->bound;
            // A bound of 0 means no limit, not an empty sequence.
            if (tc->kind == DDS_TK_SEQUENCE && count == 0)
                return kUnbounded;
            uint64_t pos = off;
            // XCDR2 puts a 4-byte size header before collections whose elements are not primitive;
            // the length of a sequence follows it.
            if (xcdr2_ && !isPrimitiveElement(tc))
                pos = align(pos, 4, xcdr2_) + 4;
            if (tc->kind == DDS_TK_SEQUENCE)
                pos = align(pos, 4, xcdr2_) + 4;
            // One element from the worst alignment, the rest each with worst-case padding.
            uint64_t first = end(tc->content.get(), pos | 7, depth + 1);
            if (first == kUnbounded)
                return kUnbounded;
            // The estimate is deliberately coarse. For a sequence of at most 3 four-byte integers
            // at offset 0, pos is 4 and the trial element runs from 7 to 12, so each counts 5 + 7
            // = 12 bytes and the result is 4 + 36 = 40, against 16 bytes really needed.
            uint64_t each = first - (pos | 7) + 7;
            return pos + each * count;
        }
        case DDS_TK_STRUCT:
        case DDS_TK_VALUE:
            return structEnd(tc, off, depth);
        case DDS_TK_UNION: {
            uint64_t pos = off;
            bool mutableType = tc->extensibility == DDS_MUTABLE_EXTENSIBILITY;
            if (xcdr2_ && tc->extensibility != DDS_FINAL_EXTENSIBILITY)
                pos = align(pos, 4, xcdr2_) + 4;
            if (mutableType)
                pos = align(pos, 4, xcdr2_) + 12;
            pos = end(tc->content.get(), pos, depth + 1);
            // Starts from the end of the discriminator, which covers a value that selects no
            // member. Only one member is ever sent, so the largest end counts, not the sum.
            uint64_t worst = pos;
            for (const Member &m : tc->members) {
                uint64_t p = pos;
                if (mutableType)
                    p = align(p, 4, xcdr2_) + 12;
                worst = std::max(worst, end(m.type.get(), p, depth + 1));
            }
            if (mutableType && !xcdr2_)
                worst = align(worst, 4, xcdr2_) + 4;
            return worst;
        }
        default:
            return off;
        }
    }

private:
    bool isPrimitiveElement(const DDS_TypeCode *collection) const {
        return qel::xtypes::isPrimitiveKind(resolve(collection->content.get())->kind);
    }

    uint64_t structEnd(const DDS_TypeCode *tc, uint64_t off, int depth) {
        uint64_t pos = off;
        bool mutableType = tc->extensibility == DDS_MUTABLE_EXTENSIBILITY;
        // Types that are not final start with a 4-byte size header in XCDR2.
        if (xcdr2_ && tc->extensibility != DDS_FINAL_EXTENSIBILITY)
            pos = align(pos, 4, xcdr2_) + 4;
        for (const Member *m : tc->allMembers) {
            // Members of a mutable type carry a header before the value. In other types only
            // optional members add something: a one-byte presence flag in XCDR2, a 12-byte
            // parameter header in XCDR1.
            if (mutableType)
                pos = align(pos, 4, xcdr2_) + (xcdr2_ ? 8 : 12);
            else if (m->optional)
                pos = xcdr2_ ? pos + 1 : align(pos, 4, xcdr2_) + 12;
            pos = end(m->type.get(), pos, depth + 1);
            // Must return before the next alignment, where adding to UINT64_MAX would wrap around
            // to a small offset.
            if (pos == kUnbounded)
                return kUnbounded;
        }
        // Room for the marker that closes the parameter list of a mutable type in XCDR1.
        if (mutableType && !xcdr2_)
            pos = align(pos, 4, xcdr2_) + 4;
        return pos;
    }

    bool xcdr2_;
};

} // namespace

namespace qel::xtypes {

// Largest size of the sample with its encapsulation header and final padding.
uint64_t maxSerializedSize(const DDS_TypeCode *tc, bool xcdr2) {
    uint64_t end = MaxSize(xcdr2).end(tc, 0);
    if (end == kUnbounded)
        return kUnbounded;
    // Adds the 4-byte encapsulation header and rounds the body up to a multiple of 4: a body that
    // ends at 9 gives 4 + 12 = 16.
    return 4 + (end + 3) / 4 * 4;
}

} // namespace qel::xtypes

extern "C" {

DDS_Boolean DDS_TypeCode_is_unbounded(const DDS_TypeCode *self, DDS_Boolean key_only,
                                      DDS_ExceptionCode_t *ex) try {
    if (self == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return DDS_BOOLEAN_FALSE;
    }
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    return unbounded(self, key_only != 0, 0) ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, DDS_BOOLEAN_FALSE))

DDS_UnsignedLong DDS_TypeCode_get_cdr_serialized_sample_max_size(const DDS_TypeCode *self,
                                                                 DDS_DataRepresentationId_t rep,
                                                                 DDS_ExceptionCode_t *ex) try {
    if (self == nullptr ||
        (rep != DDS_XCDR_DATA_REPRESENTATION && rep != DDS_XCDR2_DATA_REPRESENTATION &&
         rep != DDS_AUTO_DATA_REPRESENTATION)) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return 0;
    }
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    // The automatic choice takes XCDR2 for types that are not final and XCDR1 for the rest.
    // Aliases are resolved first, since the extensibility that counts is that of the target.
    bool xcdr2 = rep == DDS_XCDR2_DATA_REPRESENTATION ||
                 (rep == DDS_AUTO_DATA_REPRESENTATION &&
                  resolve(self)->extensibility != DDS_FINAL_EXTENSIBILITY);
    uint64_t size = qel::xtypes::maxSerializedSize(self, xcdr2);
    // 0xFFFFFFFF stands both for an unbounded type and for a size too large for 32 bits.
    return size >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DDS_UnsignedLong>(size);
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, 0))

DDS_UnsignedLong
DDS_TypeCode_get_cdr_serialized_sample_max_size_all_representationI(const DDS_TypeCode *self,
                                                                    DDS_ExceptionCode_t *ex) try {
    DDS_UnsignedLong a =
        DDS_TypeCode_get_cdr_serialized_sample_max_size(self, DDS_XCDR_DATA_REPRESENTATION, ex);
    // Without ex the failure cannot be seen here, but both calls then return 0 for a null type and
    // the result is the same.
    if (ex != nullptr && *ex != DDS_NO_EXCEPTION_CODE)
        return 0;
    DDS_UnsignedLong b =
        DDS_TypeCode_get_cdr_serialized_sample_max_size(self, DDS_XCDR2_DATA_REPRESENTATION, ex);
    return std::max(a, b);
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, 0))

DDS_Long DDS_TypeCode_max_serialized_size_compare(const DDS_TypeCode *self,
                                                  const DDS_TypeCode *other,
                                                  DDS_DataRepresentationId_t rep,
                                                  DDS_ExceptionCode_t *ex) try {
    if (other == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return 0;
    }
    DDS_UnsignedLong a = DDS_TypeCode_get_cdr_serialized_sample_max_size(self, rep, ex);
    if (ex != nullptr && *ex != DDS_NO_EXCEPTION_CODE)
        return 0;
    DDS_UnsignedLong b = DDS_TypeCode_get_cdr_serialized_sample_max_size(other, rep, ex);
    // Negative when self has the smaller maximum. Two types whose sizes were both clamped to
    // 0xFFFFFFFF compare as equal.
    return a < b ? -1 : a > b ? 1 : 0;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, 0))

} // extern "C"
