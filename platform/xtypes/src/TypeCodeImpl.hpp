#pragma once

// Inside view of type codes, shared by the type code, dynamic data and codec sources.

#include "xtypes/TypeCode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct DDS_TypeCode;

namespace qel::xtypes {

using TypeCodePtr = std::shared_ptr<DDS_TypeCode>;

struct Member {
    std::string name;
    int32_t id = 0;
    TypeCodePtr type;
    bool key = false;
    bool optional = false;
    bool isDefault = false;      // union default branch
    std::vector<int32_t> labels; // union case labels
    int32_t ordinal = 0;         // enumerator value
};

} // namespace qel::xtypes

struct DDS_TypeCode {
    DDS_TCKind kind = DDS_TK_NULL;
    bool isConstant = false; // the shared primitive type codes
    std::string name;
    DDS_ExtensibilityKind extensibility = DDS_FINAL_EXTENSIBILITY;
    DDS_AutoIdKind autoid = DDS_SEQUENTIAL_AUTOID;
    qel::xtypes::TypeCodePtr base;    // struct base type
    qel::xtypes::TypeCodePtr content; // element, aliased or discriminator type
    uint32_t bound = 0;               // strings and sequences; 0 is unbounded
    std::vector<uint32_t> dimensions;
    uint16_t bitBound = 32;
    std::vector<qel::xtypes::Member> members;
    int32_t defaultIndex = -1;
    // Base members first, then the own ones: what samples and encodings walk.
    std::vector<const qel::xtypes::Member *> allMembers;

    DDS_TypeCode() = default;
    explicit DDS_TypeCode(DDS_TCKind k, bool constant = false) : kind(k), isConstant(constant) {}
    void rebuildAllMembers();
};

namespace qel::xtypes {

// Follows aliases to the type they stand for.
inline const DDS_TypeCode *resolve(const DDS_TypeCode *tc) {
    while (tc != nullptr && tc->kind == DDS_TK_ALIAS)
        tc = tc->content.get();
    return tc;
}

bool isPrimitiveKind(DDS_TCKind kind);
// Serialized size of a primitive (enums by their bit bound); 0 for other kinds.
uint32_t primitiveSize(const DDS_TypeCode *tc, bool xcdr2);
TypeCodePtr deepClone(const DDS_TypeCode &tc);
uint32_t elementCount(const DDS_TypeCode *array);
// Index in allMembers, -1 when absent.
int findMemberByName(const DDS_TypeCode *tc, const char *name);
int findMemberById(const DDS_TypeCode *tc, int32_t id);
// Union: index of the member a discriminator value selects, -1 when none.
int unionMemberForDiscriminator(const DDS_TypeCode *tc, int64_t disc);
// A discriminator value that selects no labelled case (for the default branch).
int64_t unionDefaultDiscriminator(const DDS_TypeCode *tc);
bool isKeyed(const DDS_TypeCode *tc);
uint32_t hashMemberId(const std::string &name);

} // namespace qel::xtypes
