/*
 * Implements type codes, the run-time descriptions of data types, as internal helpers plus a C
 * interface that queries and extends them. A type code holds its own members by value, while
 * allMembers is a derived list of raw pointers in which inherited members come first. The C
 * functions use indexes into the type's own members, whereas findMemberByName and findMemberById
 * use indexes into allMembers, so the two must not be mixed. Adding a member validates everything
 * first, then stores a deep copy of its type and rebuilds the derived list. Results travel by
 * return value, and failures through an optional exception code.
 */
#include "TypeCodeImpl.hpp"

#include "CBoundary.hpp"
#include "Md5.hpp"

#include <cstdlib>
#include <cstring>
#include <set>

using qel::xtypes::Member;
using qel::xtypes::resolve;

// There is one shared const object for each kind that isPrimitiveKind accepts, plus one for the
// null kind.
const DDS_TypeCode DDS_g_tc_null(DDS_TK_NULL, true);
const DDS_TypeCode DDS_g_tc_short(DDS_TK_SHORT, true);
const DDS_TypeCode DDS_g_tc_long(DDS_TK_LONG, true);
const DDS_TypeCode DDS_g_tc_ushort(DDS_TK_USHORT, true);
const DDS_TypeCode DDS_g_tc_ulong(DDS_TK_ULONG, true);
const DDS_TypeCode DDS_g_tc_float(DDS_TK_FLOAT, true);
const DDS_TypeCode DDS_g_tc_double(DDS_TK_DOUBLE, true);
const DDS_TypeCode DDS_g_tc_boolean(DDS_TK_BOOLEAN, true);
const DDS_TypeCode DDS_g_tc_char(DDS_TK_CHAR, true);
const DDS_TypeCode DDS_g_tc_octet(DDS_TK_OCTET, true);
const DDS_TypeCode DDS_g_tc_longlong(DDS_TK_LONGLONG, true);
const DDS_TypeCode DDS_g_tc_ulonglong(DDS_TK_ULONGLONG, true);
const DDS_TypeCode DDS_g_tc_longdouble(DDS_TK_LONGDOUBLE, true);
const DDS_TypeCode DDS_g_tc_wchar(DDS_TK_WCHAR, true);
const DDS_TypeCode DDS_g_tc_int8(DDS_TK_INT8, true);
const DDS_TypeCode DDS_g_tc_uint8(DDS_TK_UINT8, true);

// Must run after any change to base or to the members of a struct or union, because allMembers
// points into those vectors and a reallocation leaves the old pointers dangling. With base members
// a and b and own members c and d, the result is a, b, c, d.
void DDS_TypeCode::rebuildAllMembers() {
    allMembers.clear();
    // The inherited entries still point at members stored in the base, so this list is usable only
    // while the base is alive and its member vector is unchanged.
    if (const DDS_TypeCode *b = resolve(base.get()))
        allMembers = b->allMembers;
    for (const Member &m : members)
        allMembers.push_back(&m);
}

namespace qel::xtypes {

// Enums are not counted as primitive here, even though primitiveSize returns a width for them.
bool isPrimitiveKind(DDS_TCKind kind) {
    switch (kind) {
    case DDS_TK_SHORT:
    case DDS_TK_LONG:
    case DDS_TK_USHORT:
    case DDS_TK_ULONG:
    case DDS_TK_FLOAT:
    case DDS_TK_DOUBLE:
    case DDS_TK_BOOLEAN:
    case DDS_TK_CHAR:
    case DDS_TK_OCTET:
    case DDS_TK_LONGLONG:
    case DDS_TK_ULONGLONG:
    case DDS_TK_LONGDOUBLE:
    case DDS_TK_WCHAR:
    case DDS_TK_INT8:
    case DDS_TK_UINT8:
        return true;
    default:
        return false;
    }
}

// Gives the size in bytes of one value, or 0 for a kind without a fixed primitive size, such as a
// string or struct. The caller has to treat 0 as "not primitive" and not as an empty value.
uint32_t primitiveSize(const DDS_TypeCode *tc, bool xcdr2) {
    tc = resolve(tc);
    switch (tc->kind) {
    case DDS_TK_BOOLEAN:
    case DDS_TK_CHAR:
    case DDS_TK_OCTET:
    case DDS_TK_INT8:
    case DDS_TK_UINT8:
        return 1;
    case DDS_TK_SHORT:
    case DDS_TK_USHORT:
        return 2;
    // Wide characters are the one kind whose size depends on the encoding version: 2 bytes with
    // xcdr2 set and 4 without.
    case DDS_TK_WCHAR:
        return xcdr2 ? 2 : 4;
    case DDS_TK_LONG:
    case DDS_TK_ULONG:
    case DDS_TK_FLOAT:
        return 4;
    case DDS_TK_LONGLONG:
    case DDS_TK_ULONGLONG:
    case DDS_TK_DOUBLE:
        return 8;
    case DDS_TK_LONGDOUBLE:
        return 16;
    // The width is the smallest of 1, 2 or 4 bytes that holds bitBound bits: a bound of 8 gives 1,
    // 9 gives 2, 16 gives 2 and 17 gives 4.
    case DDS_TK_ENUM:
        return tc->bitBound <= 8 ? 1 : tc->bitBound <= 16 ? 2 : 4;
    default:
        return 0;
    }
}

// Copies the whole tree recursively, covering base, content and member types, so that later
// changes to the source cannot reach the copy. The isConstant flag is not carried over; the copy
// keeps whatever a default-constructed type code has.
TypeCodePtr deepClone(const DDS_TypeCode &tc) {
    auto copy = std::make_shared<DDS_TypeCode>();
    copy->kind = tc.kind;
    copy->name = tc.name;
    copy->extensibility = tc.extensibility;
    copy->autoid = tc.autoid;
    if (tc.base)
        copy->base = deepClone(*tc.base);
    if (tc.content)
        copy->content = deepClone(*tc.content);
    copy->bound = tc.bound;
    copy->dimensions = tc.dimensions;
    copy->bitBound = tc.bitBound;
    // This copies the member records, but their type pointers still refer to the source's types
    // until the loop below replaces each one with a clone.
    copy->members = tc.members;
    for (Member &m : copy->members)
        if (m.type)
            m.type = deepClone(*m.type);
    copy->defaultIndex = tc.defaultIndex;
    // The allMembers list cannot be copied from the source, since its pointers would lead into the
    // source's storage. It is rebuilt last, when base and members are in their final place.
    copy->rebuildAllMembers();
    return copy;
}

// Multiplies the dimensions in 64 bits so that a product too large for the return type can be seen
// and clamped. Dimensions 3 and 4 give 12, while 65536 by 65536 gives 2^32 and is returned as
// 0xFFFFFFFF. An empty dimension list gives 1.
uint32_t elementCount(const DDS_TypeCode *array) {
    uint64_t n = 1;
    for (uint32_t d : array->dimensions)
        n *= d;
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

// Searches inherited members as well and returns an index into allMembers, not into members, or -1
// when nothing matches. For a type with two inherited members, its first own member is found at 2,
// although the C functions address it as 0.
int findMemberByName(const DDS_TypeCode *tc, const char *name) {
    if (name == nullptr)
        return -1;
    for (size_t i = 0; i < tc->allMembers.size(); ++i)
        if (tc->allMembers[i]->name == name)
            return static_cast<int>(i);
    return -1;
}

// Covers inherited members too, which is what lets the add functions reject an id already used in
// a base. As with the search by name, the index refers to allMembers.
int findMemberById(const DDS_TypeCode *tc, int32_t id) {
    for (size_t i = 0; i < tc->allMembers.size(); ++i)
        if (tc->allMembers[i]->id == id)
            return static_cast<int>(i);
    return -1;
}

// Returns an index into members. An explicit label wins over the default member, and when no label
// matches the result is defaultIndex, which is negative if the union has no default.
int unionMemberForDiscriminator(const DDS_TypeCode *tc, int64_t disc) {
    for (size_t i = 0; i < tc->members.size(); ++i)
        for (int32_t label : tc->members[i].labels)
            if (label == disc)
                return static_cast<int>(i);
    return tc->defaultIndex;
}

// Finds a discriminator value that no member claims as a label, so that it selects the default
// member or no member at all.
int64_t unionDefaultDiscriminator(const DDS_TypeCode *tc) {
    std::set<int64_t> used;
    // Labels of the default member count as used too, because a default member may also carry
    // explicit labels.
    for (const Member &m : tc->members)
        used.insert(m.labels.begin(), m.labels.end());
    const DDS_TypeCode *d = resolve(tc->content.get());
    // For an enum discriminator the value has to be one of its enumerators, so they are tried in
    // declaration order. With ordinals 0, 1, 2 and labels 0 and 2, the result is 1.
    if (d != nullptr && d->kind == DDS_TK_ENUM) {
        for (const Member &e : d->members)
            if (!used.count(e.ordinal))
                return e.ordinal;
    }
    if (d != nullptr && d->kind == DDS_TK_BOOLEAN) {
        for (int64_t v : {0, 1})
            if (!used.count(v))
                return v;
    }
    // Takes the smallest non-negative value not in use: labels 0, 1 and 3 give 2. The loop ends
    // because the set of labels is finite.
    int64_t v = 0;
    while (used.count(v))
        ++v;
    return v;
}

// A struct is keyed as soon as one member is a key, and a key inherited from a base is enough
// because allMembers is searched. Null is accepted and gives false.
bool isKeyed(const DDS_TypeCode *tc) {
    tc = resolve(tc);
    if (tc == nullptr || tc->kind != DDS_TK_STRUCT)
        return false;
    for (const Member *m : tc->allMembers)
        if (m->key)
            return true;
    return false;
}

// Derives a member id from the name alone, so the same name gives the same id in every type and on
// every run.
uint32_t hashMemberId(const std::string &name) {
    auto digest = md5(reinterpret_cast<const uint8_t *>(name.data()), name.size());
    // The first four digest bytes are combined with the lowest byte first, independent of the byte
    // order of the host. Bytes 78 56 34 F2 (hex) form 0xF2345678, and the mask below keeps 28
    // bits, giving 0x02345678. That keeps the id within the range the add functions accept.
    uint32_t v = uint32_t(digest[0]) | uint32_t(digest[1]) << 8 | uint32_t(digest[2]) << 16 |
                 uint32_t(digest[3]) << 24;
    return v & 0x0FFFFFFFu;
}

} // namespace qel::xtypes

namespace {

// The exception pointer is optional throughout the C interface, so codes are written through this
// helper rather than by direct assignment.
void setEx(DDS_ExceptionCode_t *ex, DDS_ExceptionCode_t code) {
    if (ex != nullptr)
        *ex = code;
}

bool isAggregation(const DDS_TypeCode *tc) {
    return tc->kind == DDS_TK_STRUCT || tc->kind == DDS_TK_UNION || tc->kind == DDS_TK_VALUE;
}

// Enums store their enumerators in the same members vector as structs and unions, so the
// index-based functions can share one check.
bool hasMembers(const DDS_TypeCode *tc) {
    return isAggregation(tc) || tc->kind == DDS_TK_ENUM;
}

// Checks the type code and the member index; on success ex is cleared.
const Member *memberAt(const DDS_TypeCode *self, DDS_UnsignedLong index, DDS_ExceptionCode_t *ex) {
    if (self == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return nullptr;
    }
    // The kind is tested before the index, so a type that cannot have members reports a bad kind
    // whatever index was passed.
    if (!hasMembers(self)) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return nullptr;
    }
    if (index >= self->members.size()) {
        setEx(ex, DDS_BOUNDS_USER_EXCEPTION_CODE);
        return nullptr;
    }
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    // The pointer leads into the members vector and stops being valid when a later add makes that
    // vector reallocate.
    return &self->members[index];
}

} // namespace

extern "C" {

const char *DDS_TCKind_toString(DDS_TCKind kind) try {
    switch (kind) {
// The macro turns the enumerator's own spelling into the returned string, so name and value cannot
// drift apart. The strings are literals, which the caller must not free.
#define QEL_KIND_NAME(k)                                                                           \
    case k:                                                                                        \
        return #k;
        QEL_KIND_NAME(DDS_TK_NULL)
        QEL_KIND_NAME(DDS_TK_SHORT)
        QEL_KIND_NAME(DDS_TK_LONG)
        QEL_KIND_NAME(DDS_TK_USHORT)
        QEL_KIND_NAME(DDS_TK_ULONG)
        QEL_KIND_NAME(DDS_TK_FLOAT)
        QEL_KIND_NAME(DDS_TK_DOUBLE)
        QEL_KIND_NAME(DDS_TK_BOOLEAN)
        QEL_KIND_NAME(DDS_TK_CHAR)
        QEL_KIND_NAME(DDS_TK_OCTET)
        QEL_KIND_NAME(DDS_TK_STRUCT)
        QEL_KIND_NAME(DDS_TK_UNION)
        QEL_KIND_NAME(DDS_TK_ENUM)
        QEL_KIND_NAME(DDS_TK_STRING)
        QEL_KIND_NAME(DDS_TK_SEQUENCE)
        QEL_KIND_NAME(DDS_TK_ARRAY)
        QEL_KIND_NAME(DDS_TK_ALIAS)
        QEL_KIND_NAME(DDS_TK_LONGLONG)
        QEL_KIND_NAME(DDS_TK_ULONGLONG)
        QEL_KIND_NAME(DDS_TK_LONGDOUBLE)
        QEL_KIND_NAME(DDS_TK_WCHAR)
        QEL_KIND_NAME(DDS_TK_WSTRING)
        QEL_KIND_NAME(DDS_TK_VALUE)
        QEL_KIND_NAME(DDS_TK_INT8)
        QEL_KIND_NAME(DDS_TK_UINT8)
        QEL_KIND_NAME(DDS_TK_RAW_BYTES)
        QEL_KIND_NAME(DDS_TK_RAW_BYTES_KEYED)
#undef QEL_KIND_NAME
    }
    // There is no default case, so a value outside the listed enumerators ends up here and yields
    // null.
    return nullptr;
}
// The function body is a function try block, which needs handlers after its closing brace; the
// macro supplies them, so the line cannot be dropped.
QEL_XTYPES_C_BOUNDARY(nullptr)

DDS_TCKind DDS_TypeCode_kind(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex) try {
    if (self == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        // The same value is a legitimate answer for the null type code, so only the exception code
        // tells the two cases apart.
        return DDS_TK_NULL;
    }
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    return self->kind;
}
// Parameters stay in scope in the handlers of a function try block, which is why ex can be used
// here. Locals of the body cannot.
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, DDS_TK_NULL))

const char *DDS_TypeCode_name(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex) try {
    if (self == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return nullptr;
    }
    // Aliases have a name but no members, so they are admitted separately from the kinds that
    // hasMembers covers.
    if (!hasMembers(self) && self->kind != DDS_TK_ALIAS) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return nullptr;
    }
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    // The string belongs to the type code and must not be freed or used after the type code is
    // gone.
    return self->name.c_str();
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, nullptr))

DDS_ExtensibilityKind DDS_TypeCode_extensibility_kind(const DDS_TypeCode *self,
                                                      DDS_ExceptionCode_t *ex) try {
    if (self == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return DDS_FINAL_EXTENSIBILITY;
    }
    // There is no kind check here: any non-null type code answers with its stored value.
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    return self->extensibility;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, DDS_FINAL_EXTENSIBILITY))

DDS_TypeCode *DDS_TypeCode_content_type(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex) try {
    if (self == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return nullptr;
    }
    // A union also uses the content field, but for its discriminator. It is refused here and
    // served by DDS_TypeCode_discriminator_type instead.
    if (self->kind != DDS_TK_SEQUENCE && self->kind != DDS_TK_ARRAY && self->kind != DDS_TK_ALIAS) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return nullptr;
    }
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    // The caller gets a borrowed pointer; the type code keeps ownership of its content.
    return self->content.get();
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, nullptr))

DDS_UnsignedLong DDS_TypeCode_length(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex) try {
    if (self == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return 0;
    }
    if (self->kind != DDS_TK_SEQUENCE && self->kind != DDS_TK_STRING &&
        self->kind != DDS_TK_WSTRING) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return 0;
    }
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    // Internally a bound of 0 means unbounded. Callers see the dedicated constant instead, so a
    // successful call never returns 0.
    return self->bound == 0 ? DDS_TYPECODE_BOUND_UNLIMITED : self->bound;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, 0))

DDS_UnsignedLong DDS_TypeCode_array_dimension_count(const DDS_TypeCode *self,
                                                    DDS_ExceptionCode_t *ex) try {
    if (self == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return 0;
    }
    if (self->kind != DDS_TK_ARRAY) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return 0;
    }
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    return static_cast<DDS_UnsignedLong>(self->dimensions.size());
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, 0))

DDS_UnsignedLong DDS_TypeCode_array_dimension(const DDS_TypeCode *self, DDS_UnsignedLong index,
                                              DDS_ExceptionCode_t *ex) try {
    DDS_UnsignedLong count = DDS_TypeCode_array_dimension_count(self, ex);
    // The count call has already stored the reason for a failure, so the code is left as it is.
    if (ex != nullptr && *ex != DDS_NO_EXCEPTION_CODE)
        return 0;
    // With a null ex the test above cannot notice a failure, so the same conditions are checked
    // again before dimensions is read.
    if (self == nullptr || self->kind != DDS_TK_ARRAY)
        return 0;
    if (index >= count) {
        setEx(ex, DDS_BOUNDS_USER_EXCEPTION_CODE);
        return 0;
    }
    return self->dimensions[index];
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, 0))

DDS_UnsignedLong DDS_TypeCode_element_count(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex) try {
    if (self == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return 0;
    }
    if (self->kind != DDS_TK_ARRAY) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return 0;
    }
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    return qel::xtypes::elementCount(self);
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, 0))

DDS_UnsignedLong DDS_TypeCode_member_count(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex) try {
    if (self == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return 0;
    }
    if (!hasMembers(self)) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return 0;
    }
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    // Only the type's own members are counted. To reach inherited ones, a caller walks the chain
    // with DDS_TypeCode_concrete_base_type.
    return static_cast<DDS_UnsignedLong>(self->members.size());
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, 0))

const char *DDS_TypeCode_member_name(const DDS_TypeCode *self, DDS_UnsignedLong index,
                                     DDS_ExceptionCode_t *ex) try {
    const Member *m = memberAt(self, index, ex);
    return m != nullptr ? m->name.c_str() : nullptr;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, nullptr))

DDS_TypeCode *DDS_TypeCode_member_type(const DDS_TypeCode *self, DDS_UnsignedLong index,
                                       DDS_ExceptionCode_t *ex) try {
    const Member *m = memberAt(self, index, ex);
    // Enumerators have no type. The index is checked first, so an enum reports a bounds error for
    // a bad index and a bad kind for a good one, replacing the success code that memberAt stored.
    if (m != nullptr && self->kind == DDS_TK_ENUM) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return nullptr;
    }
    return m != nullptr ? m->type.get() : nullptr;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, nullptr))

DDS_MemberId DDS_TypeCode_member_id(const DDS_TypeCode *self, DDS_UnsignedLong index,
                                    DDS_ExceptionCode_t *ex) try {
    const Member *m = memberAt(self, index, ex);
    // An id of 0 is valid, since sequential numbering starts there, so callers need ex to
    // recognise a failure.
    return m != nullptr ? m->id : 0;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, 0))

DDS_Boolean DDS_TypeCode_is_member_key(const DDS_TypeCode *self, DDS_UnsignedLong index,
                                       DDS_ExceptionCode_t *ex) try {
    const Member *m = memberAt(self, index, ex);
    return m != nullptr && m->key ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, DDS_BOOLEAN_FALSE))

DDS_Boolean DDS_TypeCode_is_member_optional(const DDS_TypeCode *self, DDS_UnsignedLong index,
                                            DDS_ExceptionCode_t *ex) try {
    const Member *m = memberAt(self, index, ex);
    return m != nullptr && m->optional ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, DDS_BOOLEAN_FALSE))

DDS_UnsignedLong DDS_TypeCode_find_member_by_name(const DDS_TypeCode *self, const char *name,
                                                  DDS_ExceptionCode_t *ex) try {
    if (self == nullptr || name == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return DDS_TYPECODE_INDEX_INVALID;
    }
    if (!hasMembers(self)) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return DDS_TYPECODE_INDEX_INVALID;
    }
    // Searches the type's own members only, so the index fits the other member functions. An
    // inherited name is reported as a bad member name.
    for (size_t i = 0; i < self->members.size(); ++i)
        if (self->members[i].name == name) {
            setEx(ex, DDS_NO_EXCEPTION_CODE);
            return static_cast<DDS_UnsignedLong>(i);
        }
    setEx(ex, DDS_BAD_MEMBER_NAME_USER_EXCEPTION_CODE);
    return DDS_TYPECODE_INDEX_INVALID;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, DDS_TYPECODE_INDEX_INVALID))

DDS_UnsignedLong DDS_TypeCode_find_member_by_id(const DDS_TypeCode *self, DDS_MemberId id,
                                                DDS_ExceptionCode_t *ex) try {
    if (self == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return DDS_TYPECODE_INDEX_INVALID;
    }
    // Enums are excluded, because enumerators are identified by ordinal and
    // DDS_TypeCode_add_member_to_enum assigns them no id.
    if (!isAggregation(self)) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return DDS_TYPECODE_INDEX_INVALID;
    }
    for (size_t i = 0; i < self->members.size(); ++i)
        if (self->members[i].id == id) {
            setEx(ex, DDS_NO_EXCEPTION_CODE);
            return static_cast<DDS_UnsignedLong>(i);
        }
    setEx(ex, DDS_BAD_MEMBER_ID_USER_EXCEPTION_CODE);
    return DDS_TYPECODE_INDEX_INVALID;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, DDS_TYPECODE_INDEX_INVALID))

DDS_Long DDS_TypeCode_member_ordinal(const DDS_TypeCode *self, DDS_UnsignedLong index,
                                     DDS_ExceptionCode_t *ex) try {
    // A null self is let through on purpose: memberAt then reports it as a bad parameter. The kind
    // has to be tested here because memberAt would also accept a struct or union.
    if (self != nullptr && self->kind != DDS_TK_ENUM) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return 0;
    }
    const Member *m = memberAt(self, index, ex);
    return m != nullptr ? m->ordinal : 0;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, 0))

DDS_UnsignedShort DDS_TypeCode_bit_bound(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex) try {
    if (self == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return 0;
    }
    if (self->kind != DDS_TK_ENUM) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return 0;
    }
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    return self->bitBound;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, 0))

DDS_TypeCode *DDS_TypeCode_discriminator_type(const DDS_TypeCode *self,
                                              DDS_ExceptionCode_t *ex) try {
    if (self == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return nullptr;
    }
    if (self->kind != DDS_TK_UNION) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return nullptr;
    }
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    // A union keeps its discriminator type in the content field, the one that holds the element
    // type of a sequence or array.
    return self->content.get();
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, nullptr))

DDS_UnsignedLong DDS_TypeCode_member_label_count(const DDS_TypeCode *self, DDS_UnsignedLong index,
                                                 DDS_ExceptionCode_t *ex) try {
    if (self != nullptr && self->kind != DDS_TK_UNION) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return 0;
    }
    const Member *m = memberAt(self, index, ex);
    // Zero is also a valid count: a default member may have been added without any labels.
    return m != nullptr ? static_cast<DDS_UnsignedLong>(m->labels.size()) : 0;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, 0))

DDS_Long DDS_TypeCode_member_label(const DDS_TypeCode *self, DDS_UnsignedLong index,
                                   DDS_UnsignedLong label_index, DDS_ExceptionCode_t *ex) try {
    if (self != nullptr && self->kind != DDS_TK_UNION) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return 0;
    }
    const Member *m = memberAt(self, index, ex);
    if (m == nullptr)
        return 0;
    // By now memberAt has cleared ex, so a bad label index needs its own error code.
    if (label_index >= m->labels.size()) {
        setEx(ex, DDS_BOUNDS_USER_EXCEPTION_CODE);
        return 0;
    }
    return m->labels[label_index];
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, 0))

DDS_Long DDS_TypeCode_default_index(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex) try {
    if (self == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return -1;
    }
    if (self->kind != DDS_TK_UNION) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return -1;
    }
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    return self->defaultIndex;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, -1))

DDS_TypeCode *DDS_TypeCode_concrete_base_type(const DDS_TypeCode *self,
                                              DDS_ExceptionCode_t *ex) try {
    if (self == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return nullptr;
    }
    if (self->kind != DDS_TK_STRUCT && self->kind != DDS_TK_VALUE) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return nullptr;
    }
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    // A null result with no exception means that the type has no base.
    return self->base.get();
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, nullptr))

DDS_Boolean DDS_TypeCode_is_keyed(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex) try {
    if (self == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return DDS_BOOLEAN_FALSE;
    }
    const DDS_TypeCode *tc = resolve(self);
    if (!isAggregation(tc)) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return DDS_BOOLEAN_FALSE;
    }
    // A union passes the kind check and gets a plain false, because isKeyed looks for keys in
    // structs only.
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    return qel::xtypes::isKeyed(tc) ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, DDS_BOOLEAN_FALSE))

DDS_UnsignedLong DDS_TypeCode_primitive_sizeI(const DDS_TypeCode *self,
                                              DDS_DataRepresentationId_t rep,
                                              DDS_ExceptionCode_t *ex) try {
    if (self == nullptr ||
        (rep != DDS_XCDR_DATA_REPRESENTATION && rep != DDS_XCDR2_DATA_REPRESENTATION)) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return 0;
    }
    // A type without a primitive size is not an error here: the result is 0 and ex is cleared.
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    return qel::xtypes::primitiveSize(self, rep == DDS_XCDR2_DATA_REPRESENTATION);
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, 0))

DDS_UnsignedLong DDS_TypeCode_add_member(DDS_TypeCode *self, const char *name, DDS_MemberId id,
                                         const DDS_TypeCode *type, DDS_TypeCodeMemberFlags flags,
                                         DDS_ExceptionCode_t *ex) try {
    if (self == nullptr || name == nullptr || *name == '\0' || type == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return DDS_TYPECODE_INDEX_INVALID;
    }
    if (self->isConstant) {
        setEx(ex, DDS_IMMUTABLE_TYPECODE_SYSTEM_EXCEPTION_CODE);
        return DDS_TYPECODE_INDEX_INVALID;
    }
    if (self->kind != DDS_TK_STRUCT && self->kind != DDS_TK_VALUE) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return DDS_TYPECODE_INDEX_INVALID;
    }
    // A key has to be present in every sample, so a member cannot be both key and optional.
    if ((flags & DDS_TYPECODE_KEY_MEMBER) && (flags & DDS_TYPECODE_OPTIONAL_MEMBER)) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return DDS_TYPECODE_INDEX_INVALID;
    }
    // The search includes inherited members, so a derived type cannot reuse a name from its base.
    if (qel::xtypes::findMemberByName(self, name) >= 0) {
        setEx(ex, DDS_BAD_MEMBER_NAME_USER_EXCEPTION_CODE);
        return DDS_TYPECODE_INDEX_INVALID;
    }
    Member m;
    m.name = name;
    // Sequential numbering continues from the last entry of allMembers, so a derived type goes on
    // from its base: if the base ends at id 7, the first own member gets 8.
    if (id == DDS_TYPECODE_MEMBER_ID_INVALID) {
        if (self->autoid == DDS_HASH_AUTOID)
            id = static_cast<DDS_MemberId>(qel::xtypes::hashMemberId(m.name));
        else
            id = self->allMembers.empty() ? 0 : self->allMembers.back()->id + 1;
    }
    // Generated ids pass the same test as given ones. Two names may hash alike, and sequential
    // numbering can collide too: after ids 5 and 4 the next is 5, which is refused.
    if (id < 0 || id > 0x0FFFFFFF || qel::xtypes::findMemberById(self, id) >= 0) {
        setEx(ex, DDS_BAD_MEMBER_ID_USER_EXCEPTION_CODE);
        return DDS_TYPECODE_INDEX_INVALID;
    }
    m.id = id;
    // The member gets its own copy, so the caller keeps ownership of type and may change or delete
    // it afterwards.
    m.type = qel::xtypes::deepClone(*type);
    m.key = (flags & DDS_TYPECODE_KEY_MEMBER) != 0;
    m.optional = (flags & DDS_TYPECODE_OPTIONAL_MEMBER) != 0;
    // Room first: once the member is in, rebuilding the list of all members cannot fail.
    self->allMembers.reserve(self->allMembers.size() + 1);
    // Growing the vector may move the existing members, so allMembers must not be read between
    // this line and the rebuild.
    self->members.push_back(std::move(m));
    self->rebuildAllMembers();
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    return static_cast<DDS_UnsignedLong>(self->members.size() - 1);
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, DDS_TYPECODE_INDEX_INVALID))

DDS_UnsignedLong DDS_TypeCode_add_member_to_union(DDS_TypeCode *self, const char *name,
                                                  DDS_MemberId id, const DDS_Long *labels,
                                                  DDS_UnsignedLong label_count,
                                                  DDS_Boolean is_default, const DDS_TypeCode *type,
                                                  DDS_ExceptionCode_t *ex) try {
    // A member without labels could never be selected unless it is the default, so an empty label
    // list is accepted only together with is_default.
    if (self == nullptr || name == nullptr || *name == '\0' || type == nullptr ||
        (label_count > 0 && labels == nullptr) || (label_count == 0 && !is_default)) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return DDS_TYPECODE_INDEX_INVALID;
    }
    if (self->kind != DDS_TK_UNION) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return DDS_TYPECODE_INDEX_INVALID;
    }
    // A non-negative defaultIndex means that a default member already exists, and a union may have
    // only one.
    if (is_default && self->defaultIndex >= 0) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return DDS_TYPECODE_INDEX_INVALID;
    }
    // A label held by an existing member is refused, because unionMemberForDiscriminator returns
    // the first match and the later member would be unreachable through it.
    for (DDS_UnsignedLong i = 0; i < label_count; ++i)
        for (const Member &other : self->members)
            for (int32_t l : other.labels)
                if (l == labels[i]) {
                    setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
                    return DDS_TYPECODE_INDEX_INVALID;
                }
    if (qel::xtypes::findMemberByName(self, name) >= 0) {
        setEx(ex, DDS_BAD_MEMBER_NAME_USER_EXCEPTION_CODE);
        return DDS_TYPECODE_INDEX_INVALID;
    }
    Member m;
    m.name = name;
    if (id == DDS_TYPECODE_MEMBER_ID_INVALID) {
        if (self->autoid == DDS_HASH_AUTOID)
            id = static_cast<DDS_MemberId>(qel::xtypes::hashMemberId(m.name));
        else
            id = self->members.empty() ? 0 : self->members.back().id + 1;
    }
    if (id < 0 || id > 0x0FFFFFFF || qel::xtypes::findMemberById(self, id) >= 0) {
        setEx(ex, DDS_BAD_MEMBER_ID_USER_EXCEPTION_CODE);
        return DDS_TYPECODE_INDEX_INVALID;
    }
    m.id = id;
    m.type = qel::xtypes::deepClone(*type);
    m.labels.assign(labels, labels + label_count);
    m.isDefault = is_default != 0;
    // Reserving before the insertion leaves the rebuild below with no need to allocate, so it
    // cannot fail with the member half registered.
    self->allMembers.reserve(self->allMembers.size() + 1);
    self->members.push_back(std::move(m));
    // The index is taken after the insertion, so a default added as the third member is recorded
    // as 2.
    if (is_default)
        self->defaultIndex = static_cast<int32_t>(self->members.size() - 1);
    self->rebuildAllMembers();
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    return static_cast<DDS_UnsignedLong>(self->members.size() - 1);
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, DDS_TYPECODE_INDEX_INVALID))

DDS_UnsignedLong DDS_TypeCode_add_member_to_enum(DDS_TypeCode *self, const char *name,
                                                 DDS_Long ordinal, DDS_ExceptionCode_t *ex) try {
    if (self == nullptr || name == nullptr || *name == '\0') {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return DDS_TYPECODE_INDEX_INVALID;
    }
    if (self->kind != DDS_TK_ENUM) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return DDS_TYPECODE_INDEX_INVALID;
    }
    // The limit is the largest value that fits in bitBound bits, capped at the signed 32-bit
    // maximum: a bound of 8 allows 0 to 255, so 256 is a bounds error. Shifting in 64 bits keeps a
    // bound of 31 from overflowing.
    int64_t limit = self->bitBound >= 32 ? INT64_C(0x7FFFFFFF) : (INT64_C(1) << self->bitBound) - 1;
    if (ordinal < 0 || ordinal > limit) {
        setEx(ex, DDS_BOUNDS_USER_EXCEPTION_CODE);
        return DDS_TYPECODE_INDEX_INVALID;
    }
    // Names and ordinals must both be unique within the enum; a clash of either kind gives the
    // same exception code.
    for (const Member &other : self->members)
        if (other.name == name || other.ordinal == ordinal) {
            setEx(ex, DDS_BAD_MEMBER_NAME_USER_EXCEPTION_CODE);
            return DDS_TYPECODE_INDEX_INVALID;
        }
    Member m;
    m.name = name;
    m.ordinal = ordinal;
    self->members.push_back(std::move(m));
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    return static_cast<DDS_UnsignedLong>(self->members.size() - 1);
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, DDS_TYPECODE_INDEX_INVALID))

void DDS_TypeCode_set_autoid(DDS_TypeCode *self, DDS_AutoIdKind kind, DDS_ExceptionCode_t *ex) try {
    if (self == nullptr || (kind != DDS_SEQUENTIAL_AUTOID && kind != DDS_HASH_AUTOID)) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return;
    }
    if (self->isConstant || !isAggregation(self)) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return;
    }
    // The setting affects only members added later with an invalid id; ids already assigned stay
    // as they are.
    self->autoid = kind;
    setEx(ex, DDS_NO_EXCEPTION_CODE);
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex))

} // extern "C"
