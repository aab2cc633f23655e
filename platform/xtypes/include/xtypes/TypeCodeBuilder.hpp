// Builds the system's own type codes (built-in topics, request-reply envelopes, ...) from parts it
// keeps until the end: every part and member is checked, and a build with any failure gives no
// type, never half a type. A part that cannot be made, or a member that cannot be added, marks the
// build failed; the parts go with the builder, also when an allocation throws.
#pragma once

#include "xtypes/TypeCodeFactory.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace qel::xtypes {

struct TypeMember {
    const char *name;
    const DDS_TypeCode *type;
    bool key = false;
};

class TypeCodeBuilder {
public:
    TypeCodeBuilder() = default;
    TypeCodeBuilder(const TypeCodeBuilder &) = delete;
    TypeCodeBuilder &operator=(const TypeCodeBuilder &) = delete;

    const DDS_TypeCode *primitive(DDS_TCKind kind);
    const DDS_TypeCode *string(DDS_UnsignedLong bound = DDS_TYPECODE_BOUND_UNLIMITED);
    const DDS_TypeCode *sequence(const DDS_TypeCode *element);
    const DDS_TypeCode *array(const DDS_TypeCode *element, DDS_UnsignedLong length);
    // An enumeration whose names take the values 0, 1, ... in order.
    const DDS_TypeCode *enumeration(const char *name, std::initializer_list<const char *> names);
    const DDS_TypeCode *
    structure(const char *name, std::initializer_list<TypeMember> members,
              DDS_ExtensibilityKind extensibility = DDS_EXTENSIBLE_EXTENSIBILITY);
    const DDS_TypeCode *
    structure(const char *name, const std::vector<TypeMember> &members,
              DDS_ExtensibilityKind extensibility = DDS_EXTENSIBLE_EXTENSIBILITY);

    // `type` (one of this builder's parts) handed to the caller, who deletes it through the
    // factory; NULL when any step of the build failed.
    DDS_TypeCode *finish(const DDS_TypeCode *type);

private:
    struct Delete {
        void operator()(DDS_TypeCode *type) const;
    };
    using Part = std::unique_ptr<DDS_TypeCode, Delete>;

    const DDS_TypeCode *keep(DDS_TypeCode *type);
    template <typename Members>
    const DDS_TypeCode *makeStructure(const char *name, const Members &members,
                                      DDS_ExtensibilityKind extensibility);

    DDS_ExceptionCode_t ex_ = DDS_NO_EXCEPTION_CODE;
    bool failed_ = false;
    std::vector<Part> parts_;
};

} // namespace qel::xtypes
