/*
 * Creates, copies and frees type codes for the C interface. The creators check their arguments,
 * allocate a node through one helper, fill in the fields that their kind uses and hand out a raw
 * pointer, which the caller gives back to the delete function. Types passed in are deep-cloned, so
 * the caller keeps ownership of its arguments. Primitive kinds are not created but looked up among
 * shared constants. Rejected arguments and a failed node allocation show up as a null result with
 * a code in ex.
 */
#include "xtypes/TypeCodeFactory.h"

#include "CBoundary.hpp"
#include "TypeCodeImpl.hpp"

#include <memory>
#include <new>

// Serves only as a handle: the functions below leave their factory parameter unnamed, so its value
// is never read.
struct DDS_TypeCodeFactory {
    int unused = 0;
};

namespace {

void setEx(DDS_ExceptionCode_t *ex, DDS_ExceptionCode_t code) {
    if (ex != nullptr)
        *ex = code;
}

// Type codes handed to callers are raw pointers they delete through the factory.
DDS_TypeCode *release(qel::xtypes::TypeCodePtr tc) {
    // The nothrow form gives null when the node itself cannot be allocated, but copying its
    // strings and vectors can still throw. The base, content and member types stay shared with the
    // clone through their shared_ptr, while the node's own fields are copied.
    return new (std::nothrow) DDS_TypeCode(*tc);
}

// Held until handed out, so that a type code left half made by a failed allocation is freed.
std::unique_ptr<DDS_TypeCode> make(DDS_TCKind kind, const char *name, DDS_ExceptionCode_t *ex) {
    std::unique_ptr<DDS_TypeCode> tc(new (std::nothrow) DDS_TypeCode(kind));
    if (tc == nullptr) {
        setEx(ex, DDS_NO_MEMORY_SYSTEM_EXCEPTION_CODE);
        return nullptr;
    }
    if (name != nullptr)
        tc->name = name;
    // Success is recorded before the creator has filled in the node, so a step that fails later
    // has to set ex again.
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    return tc;
}

bool validName(const char *name) {
    return name != nullptr && *name != '\0';
}

uint32_t normalizedBound(DDS_UnsignedLong bound) {
    // A type code stores "no bound" as 0, so the unlimited constant and anything above it become
    // 0. A bound of 0 passed by the caller therefore also means unbounded, while 8 stays 8.
    return bound >= DDS_TYPECODE_BOUND_UNLIMITED ? 0 : bound;
}

bool isIntegralDiscriminator(const DDS_TypeCode *tc) {
    // Looks through aliases, so a typedef of an enum is accepted. The argument must not be null,
    // because the resolved pointer is dereferenced without a check.
    switch (qel::xtypes::resolve(tc)->kind) {
    case DDS_TK_SHORT:
    case DDS_TK_LONG:
    case DDS_TK_USHORT:
    case DDS_TK_ULONG:
    case DDS_TK_LONGLONG:
    case DDS_TK_ULONGLONG:
    case DDS_TK_BOOLEAN:
    case DDS_TK_CHAR:
    case DDS_TK_WCHAR:
    case DDS_TK_OCTET:
    case DDS_TK_INT8:
    case DDS_TK_UINT8:
    case DDS_TK_ENUM:
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" {

DDS_TypeCodeFactory *DDS_TypeCodeFactory_get_instance(void) try {
    // Built on the first call, which the language makes thread-safe, and kept until the program
    // ends. Callers must not free it.
    static DDS_TypeCodeFactory instance;
    return &instance;
}
QEL_XTYPES_C_BOUNDARY(nullptr)

const DDS_TypeCode *DDS_TypeCodeFactory_get_primitive_tc(DDS_TypeCodeFactory *,
                                                         DDS_TCKind kind) try {
    // Returns the address of a shared constant, so two lookups of one kind give the same pointer
    // and a comparison of them stops at pointer equality.
    switch (kind) {
    case DDS_TK_SHORT:
        return &DDS_g_tc_short;
    case DDS_TK_LONG:
        return &DDS_g_tc_long;
    case DDS_TK_USHORT:
        return &DDS_g_tc_ushort;
    case DDS_TK_ULONG:
        return &DDS_g_tc_ulong;
    case DDS_TK_FLOAT:
        return &DDS_g_tc_float;
    case DDS_TK_DOUBLE:
        return &DDS_g_tc_double;
    case DDS_TK_BOOLEAN:
        return &DDS_g_tc_boolean;
    case DDS_TK_CHAR:
        return &DDS_g_tc_char;
    case DDS_TK_OCTET:
        return &DDS_g_tc_octet;
    case DDS_TK_LONGLONG:
        return &DDS_g_tc_longlong;
    case DDS_TK_ULONGLONG:
        return &DDS_g_tc_ulonglong;
    case DDS_TK_LONGDOUBLE:
        return &DDS_g_tc_longdouble;
    case DDS_TK_WCHAR:
        return &DDS_g_tc_wchar;
    case DDS_TK_INT8:
        return &DDS_g_tc_int8;
    case DDS_TK_UINT8:
        return &DDS_g_tc_uint8;
    // Strings, enums and the constructed kinds need more than a kind to describe them, so they
    // have creators of their own. There is no ex here; null is the only sign of an unsupported
    // kind.
    default:
        return nullptr;
    }
}
QEL_XTYPES_C_BOUNDARY(nullptr)

DDS_TypeCode *DDS_TypeCodeFactory_create_struct_tc(DDS_TypeCodeFactory *, const char *name,
                                                   DDS_ExtensibilityKind extensibility,
                                                   const DDS_TypeCode *base,
                                                   DDS_ExceptionCode_t *ex) try {
    // The range check also protects later code: the IDL writer uses extensibility as an index into
    // a table of three strings.
    if (!validName(name) || extensibility < DDS_FINAL_EXTENSIBILITY ||
        extensibility > DDS_MUTABLE_EXTENSIBILITY) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return nullptr;
    }
    // The kind is tested on the resolved type, so an alias of a struct can serve as base. The
    // clone below is made from the alias itself, which keeps its name.
    if (base != nullptr && qel::xtypes::resolve(base)->kind != DDS_TK_STRUCT) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return nullptr;
    }
    std::unique_ptr<DDS_TypeCode> tc = make(DDS_TK_STRUCT, name, ex);
    if (tc == nullptr)
        return nullptr;
    tc->extensibility = extensibility;
    // The member list of a derived struct starts with the base members, so it has to be rebuilt
    // once base is set. Without that, the new struct would not show its inherited members in
    // allMembers.
    if (base != nullptr) {
        tc->base = qel::xtypes::deepClone(*base);
        tc->rebuildAllMembers();
    }
    return tc.release();
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, nullptr))

DDS_TypeCode *DDS_TypeCodeFactory_create_union_tc(DDS_TypeCodeFactory *, const char *name,
                                                  DDS_ExtensibilityKind extensibility,
                                                  const DDS_TypeCode *discriminator_type,
                                                  DDS_ExceptionCode_t *ex) try {
    if (!validName(name) || discriminator_type == nullptr ||
        extensibility < DDS_FINAL_EXTENSIBILITY || extensibility > DDS_MUTABLE_EXTENSIBILITY) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return nullptr;
    }
    // A missing discriminator was refused above as a bad parameter; one of the wrong kind gets its
    // own code.
    if (!isIntegralDiscriminator(discriminator_type)) {
        setEx(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
        return nullptr;
    }
    std::unique_ptr<DDS_TypeCode> tc = make(DDS_TK_UNION, name, ex);
    if (tc == nullptr)
        return nullptr;
    tc->extensibility = extensibility;
    // For a union, content holds the discriminator type. The union starts without members, and
    // defaultIndex keeps its initial -1.
    tc->content = qel::xtypes::deepClone(*discriminator_type);
    return tc.release();
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, nullptr))

DDS_TypeCode *DDS_TypeCodeFactory_create_enum_tc(DDS_TypeCodeFactory *, const char *name,
                                                 DDS_UnsignedShort bit_bound,
                                                 DDS_ExceptionCode_t *ex) try {
    if (!validName(name) || bit_bound > 32) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return nullptr;
    }
    std::unique_ptr<DDS_TypeCode> tc = make(DDS_TK_ENUM, name, ex);
    // A bit bound of 0 selects 32; values from 1 to 32 are stored as given. If make() failed, ex
    // is already set and releasing the empty pointer returns null.
    if (tc != nullptr)
        tc->bitBound = bit_bound == 0 ? 32 : bit_bound;
    return tc.release();
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, nullptr))

DDS_TypeCode *DDS_TypeCodeFactory_create_alias_tc(DDS_TypeCodeFactory *, const char *name,
                                                  const DDS_TypeCode *original_type,
                                                  DDS_ExceptionCode_t *ex) try {
    if (!validName(name) || original_type == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return nullptr;
    }
    // Only the direct target is stored, so an alias of an alias stays a chain that resolve() walks
    // to its end.
    std::unique_ptr<DDS_TypeCode> tc = make(DDS_TK_ALIAS, name, ex);
    if (tc != nullptr)
        tc->content = qel::xtypes::deepClone(*original_type);
    return tc.release();
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, nullptr))

DDS_TypeCode *DDS_TypeCodeFactory_create_string_tc(DDS_TypeCodeFactory *, DDS_UnsignedLong bound,
                                                   DDS_ExceptionCode_t *ex) try {
    // String types carry no name, so null is passed and the name stays empty.
    std::unique_ptr<DDS_TypeCode> tc = make(DDS_TK_STRING, nullptr, ex);
    if (tc != nullptr)
        tc->bound = normalizedBound(bound);
    return tc.release();
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, nullptr))

DDS_TypeCode *DDS_TypeCodeFactory_create_wstring_tc(DDS_TypeCodeFactory *, DDS_UnsignedLong bound,
                                                    DDS_ExceptionCode_t *ex) try {
    std::unique_ptr<DDS_TypeCode> tc = make(DDS_TK_WSTRING, nullptr, ex);
    if (tc != nullptr)
        tc->bound = normalizedBound(bound);
    return tc.release();
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, nullptr))

DDS_TypeCode *DDS_TypeCodeFactory_create_sequence_tc(DDS_TypeCodeFactory *, DDS_UnsignedLong bound,
                                                     const DDS_TypeCode *element_type,
                                                     DDS_ExceptionCode_t *ex) try {
    if (element_type == nullptr || element_type->kind == DDS_TK_NULL) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return nullptr;
    }
    std::unique_ptr<DDS_TypeCode> tc = make(DDS_TK_SEQUENCE, nullptr, ex);
    if (tc != nullptr) {
        // The element type goes into content, the same field that holds an alias target or a union
        // discriminator.
        tc->bound = normalizedBound(bound);
        tc->content = qel::xtypes::deepClone(*element_type);
    }
    return tc.release();
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, nullptr))

DDS_TypeCode *DDS_TypeCodeFactory_create_array_tc(DDS_TypeCodeFactory *,
                                                  const DDS_UnsignedLong *dimensions,
                                                  DDS_UnsignedLong dimension_count,
                                                  const DDS_TypeCode *element_type,
                                                  DDS_ExceptionCode_t *ex) try {
    if (element_type == nullptr || element_type->kind == DDS_TK_NULL || dimensions == nullptr ||
        dimension_count == 0) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return nullptr;
    }
    // Cannot overflow: the running total is at most 0x7FFFFFFF before a multiplication and a
    // dimension fits in 32 bits, so the product stays below 2^63.
    uint64_t total = 1;
    for (DDS_UnsignedLong i = 0; i < dimension_count; ++i) {
        total *= dimensions[i];
        // A zero dimension needs its own test, as it would turn the total into 0 and slip under
        // the limit. Dimensions {3, 4} give 12 and pass; {70000, 70000} give 4,900,000,000, which
        // exceeds 2,147,483,647, and are refused.
        if (dimensions[i] == 0 || total > 0x7FFFFFFF) {
            setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
            return nullptr;
        }
    }
    std::unique_ptr<DDS_TypeCode> tc = make(DDS_TK_ARRAY, nullptr, ex);
    if (tc != nullptr) {
        tc->dimensions.assign(dimensions, dimensions + dimension_count);
        tc->content = qel::xtypes::deepClone(*element_type);
    }
    return tc.release();
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, nullptr))

DDS_TypeCode *DDS_TypeCodeFactory_clone_tc(DDS_TypeCodeFactory *, const DDS_TypeCode *tc,
                                           DDS_ExceptionCode_t *ex) try {
    if (tc == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return nullptr;
    }
    // The unique_ptr takes the raw copy at once, so the copy is freed if rebuilding its member
    // list throws.
    std::unique_ptr<DDS_TypeCode> copy(release(qel::xtypes::deepClone(*tc)));
    if (copy == nullptr) {
        setEx(ex, DDS_NO_MEMORY_SYSTEM_EXCEPTION_CODE);
        return nullptr;
    }
    // The copy's member list still points into the shared clone: rebuild it on the copy.
    copy->rebuildAllMembers();
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    return copy.release();
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, nullptr))

void DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory *, DDS_TypeCode *tc,
                                   DDS_ExceptionCode_t *ex) try {
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    // The shared primitive constants were not allocated here and must outlive the call, so they
    // are skipped. Both they and null count as success.
    if (tc == nullptr || tc->isConstant)
        return;
    // Nested types are released through their shared_ptr, so pointers borrowed from inside this
    // type code may dangle afterwards.
    delete tc;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex))

} // extern "C"
