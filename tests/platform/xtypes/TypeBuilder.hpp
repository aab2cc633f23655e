// Small helpers that build type codes for tests through the public factory.
#pragma once

// Also built into fuzz targets, which do not have the test support folder on their path.
#include "../../support/TypeCodeHolder.hpp"
#include "xtypes/DynamicData.h"
#include "xtypes/TypeCodeFactory.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace qel::xtypes::testing {

using TypeCodeHandle = qel::testing::OwnedTypeCode;

// Lets Sample own dynamic data, including in early returns from a failed assertion.
struct SampleDeleter {
    void operator()(DDS_DynamicData *d) const { DDS_DynamicData_delete(d); }
};
using Sample = std::unique_ptr<DDS_DynamicData, SampleDeleter>;

// The sample refers to the type code passed in, so callers keep the handle of that type alive for
// as long as the sample.
inline Sample newSample(const DDS_TypeCode *tc) {
    return Sample(DDS_DynamicData_new(tc, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT));
}

inline DDS_TypeCodeFactory *factory() {
    return DDS_TypeCodeFactory_get_instance();
}
// Gives back a plain pointer, not a handle, because primitive type codes are shared constants that
// a caller must not delete.
inline const DDS_TypeCode *prim(DDS_TCKind kind) {
    return DDS_TypeCodeFactory_get_primitive_tc(factory(), kind);
}
// A bound of 0 means no limit; DDS_TypeCode_length then reports DDS_TYPECODE_BOUND_UNLIMITED.
inline TypeCodeHandle stringTc(unsigned bound = 0) {
    return TypeCodeHandle(DDS_TypeCodeFactory_create_string_tc(factory(), bound, nullptr));
}
inline TypeCodeHandle seqTc(const DDS_TypeCode *element, unsigned bound = 0) {
    return TypeCodeHandle(
        DDS_TypeCodeFactory_create_sequence_tc(factory(), bound, element, nullptr));
}
// Dimensions run from the outermost inwards: {2, 3} gives two rows of three elements.
inline TypeCodeHandle arrayTc(const DDS_TypeCode *element, std::vector<DDS_UnsignedLong> dims) {
    return TypeCodeHandle(DDS_TypeCodeFactory_create_array_tc(
        factory(), dims.data(), static_cast<DDS_UnsignedLong>(dims.size()), element, nullptr));
}
inline TypeCodeHandle aliasTc(const char *name, const DDS_TypeCode *original) {
    return TypeCodeHandle(DDS_TypeCodeFactory_create_alias_tc(factory(), name, original, nullptr));
}
// Ordinals follow the order of the list from 0, so {"RED", "GREEN", "BLUE"} become 0, 1 and 2.
// bitBound sets the encoded size: 8 bits take one byte, 16 take two and the default 32 take four.
inline TypeCodeHandle enumTc(const char *name, std::initializer_list<const char *> literals,
                             DDS_UnsignedShort bitBound = 32) {
    TypeCodeHandle tc(DDS_TypeCodeFactory_create_enum_tc(factory(), name, bitBound, nullptr));
    DDS_Long ordinal = 0;
    for (const char *l : literals)
        DDS_TypeCode_add_member_to_enum(tc.get(), l, ordinal++, nullptr);
    return tc;
}

// Collects members in call order on a type code it owns, until build() hands that over.
class StructBuilder {
public:
    StructBuilder(const char *name, DDS_ExtensibilityKind ext, const DDS_TypeCode *base = nullptr)
        : tc_(DDS_TypeCodeFactory_create_struct_tc(factory(), name, ext, base, nullptr)) {}
    // Switches the type to ids hashed from member names. Call it before adding the members, as the
    // test of hashed ids does.
    StructBuilder &hashed() {
        DDS_TypeCode_set_autoid(tc_.get(), DDS_HASH_AUTOID, nullptr);
        return *this;
    }
    // With the default id the library picks the next one, so adding a member between others shifts
    // the ids of those after it. Every outcome is folded into ok_, which stays false after the
    // first refusal even if later members are accepted.
    StructBuilder &member(const char *name, const DDS_TypeCode *type,
                          DDS_TypeCodeMemberFlags flags = DDS_TYPECODE_NONKEY_MEMBER,
                          DDS_MemberId id = DDS_TYPECODE_MEMBER_ID_INVALID) {
        DDS_ExceptionCode_t ex;
        DDS_TypeCode_add_member(tc_.get(), name, id, type, flags, &ex);
        ok_ = ok_ && ex == DDS_NO_EXCEPTION_CODE;
        return *this;
    }
    // The key flag is passed alone, since a member cannot be both key and optional.
    StructBuilder &key(const char *name, const DDS_TypeCode *type) {
        return member(name, type, DDS_TYPECODE_KEY_MEMBER);
    }
    StructBuilder &optional(const char *name, const DDS_TypeCode *type) {
        return member(name, type, DDS_TYPECODE_OPTIONAL_MEMBER);
    }
    bool ok() const { return ok_; }
    // Moves the type code out, so a builder builds once and takes no members afterwards. Read ok()
    // to learn whether all members were accepted; build() does not check it.
    TypeCodeHandle build() { return std::move(tc_); }

private:
    TypeCodeHandle tc_;
    bool ok_ = true;
};

class UnionBuilder {
public:
    UnionBuilder(const char *name, DDS_ExtensibilityKind ext, const DDS_TypeCode *disc)
        : tc_(DDS_TypeCodeFactory_create_union_tc(factory(), name, ext, disc, nullptr)) {}
    // One branch may carry several labels. Refusals are not reported from here, so tests that
    // expect one call DDS_TypeCode_add_member_to_union themselves.
    UnionBuilder &branch(const char *name, const DDS_TypeCode *type, std::vector<DDS_Long> labels,
                         bool isDefault = false) {
        DDS_TypeCode_add_member_to_union(
            tc_.get(), name, DDS_TYPECODE_MEMBER_ID_INVALID, labels.data(),
            static_cast<DDS_UnsignedLong>(labels.size()), isDefault, type, nullptr);
        return *this;
    }
    TypeCodeHandle build() { return std::move(tc_); }

private:
    TypeCodeHandle tc_;
};

} // namespace qel::xtypes::testing
