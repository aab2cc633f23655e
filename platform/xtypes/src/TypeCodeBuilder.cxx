/*
 * Builds type codes through the C factory while owning every part it creates, so that callers can
 * nest calls without checking each one. Created types pass through keep, which records failure and
 * stores ownership; the pointers handed out are borrowed. Errors are remembered until finish,
 * which returns null after any recorded failure and otherwise hands the requested type to the
 * caller. The remaining parts stay with the builder.
 */
#include "xtypes/TypeCodeBuilder.hpp"

#include <algorithm>

namespace qel::xtypes {
namespace {

DDS_TypeCodeFactory *factory() {
    return DDS_TypeCodeFactory_get_instance();
}

} // namespace

void TypeCodeBuilder::Delete::operator()(DDS_TypeCode *type) const {
    DDS_TypeCodeFactory_delete_tc(factory(), type, nullptr);
}

const DDS_TypeCode *TypeCodeBuilder::keep(DDS_TypeCode *type) {
    // Ownership is taken before anything else, so the type is deleted even if growing parts_
    // throws.
    Part part(type);
    if (type == nullptr || ex_ != DDS_NO_EXCEPTION_CODE) {
        // The flag is needed besides ex_, because a later successful call overwrites ex_ and would
        // hide this failure.
        failed_ = true;
    }
    if (part != nullptr) {
        parts_.push_back(std::move(part));
    }
    return type;
}

const DDS_TypeCode *TypeCodeBuilder::primitive(DDS_TCKind kind) {
    // Primitives do not go through keep, so the builder does not own them and finish returns null
    // when asked for one.
    return DDS_TypeCodeFactory_get_primitive_tc(factory(), kind);
}

const DDS_TypeCode *TypeCodeBuilder::string(DDS_UnsignedLong bound) {
    return keep(DDS_TypeCodeFactory_create_string_tc(factory(), bound, &ex_));
}

const DDS_TypeCode *TypeCodeBuilder::sequence(const DDS_TypeCode *element) {
    return keep(DDS_TypeCodeFactory_create_sequence_tc(factory(), DDS_TYPECODE_BOUND_UNLIMITED,
                                                       element, &ex_));
}

const DDS_TypeCode *TypeCodeBuilder::array(const DDS_TypeCode *element, DDS_UnsignedLong length) {
    return keep(DDS_TypeCodeFactory_create_array_tc(factory(), &length, 1, element, &ex_));
}

const DDS_TypeCode *TypeCodeBuilder::enumeration(const char *name,
                                                 std::initializer_list<const char *> names) {
    const auto *type = keep(DDS_TypeCodeFactory_create_enum_tc(factory(), name, 32, &ex_));
    // Enumerators are numbered from 0 in list order, so reordering the names changes their values.
    DDS_Long value = 0;
    for (const char *enumerator : names) {
        if (type == nullptr ||
            DDS_TypeCode_add_member_to_enum(const_cast<DDS_TypeCode *>(type), enumerator, value++,
                                            &ex_) == DDS_TYPECODE_INDEX_INVALID) {
            failed_ = true;
        }
    }
    return type;
}

template <typename Members>
const DDS_TypeCode *TypeCodeBuilder::makeStructure(const char *name, const Members &members,
                                                   DDS_ExtensibilityKind extensibility) {
    const auto *type =
        keep(DDS_TypeCodeFactory_create_struct_tc(factory(), name, extensibility, nullptr, &ex_));
    for (const TypeMember &m : members) {
        // A null member type usually comes from a failed nested call; testing it first skips the
        // add and marks the build as failed.
        if (type == nullptr || m.type == nullptr ||
            DDS_TypeCode_add_member(const_cast<DDS_TypeCode *>(type), m.name,
                                    DDS_TYPECODE_MEMBER_ID_INVALID, m.type,
                                    m.key ? DDS_TYPECODE_KEY_MEMBER : DDS_TYPECODE_NONKEY_MEMBER,
                                    &ex_) == DDS_TYPECODE_INDEX_INVALID) {
            failed_ = true;
        }
    }
    return type;
}

const DDS_TypeCode *TypeCodeBuilder::structure(const char *name,
                                               std::initializer_list<TypeMember> members,
                                               DDS_ExtensibilityKind extensibility) {
    return makeStructure(name, members, extensibility);
}

const DDS_TypeCode *TypeCodeBuilder::structure(const char *name,
                                               const std::vector<TypeMember> &members,
                                               DDS_ExtensibilityKind extensibility) {
    return makeStructure(name, members, extensibility);
}

DDS_TypeCode *TypeCodeBuilder::finish(const DDS_TypeCode *type) {
    if (failed_ || ex_ != DDS_NO_EXCEPTION_CODE) {
        return nullptr;
    }
    // Only a type still held in parts_ can be handed out, so a second call for the same type
    // returns null.
    auto it = std::find_if(parts_.begin(), parts_.end(),
                           [type](const Part &part) { return part.get() == type; });
    if (it == parts_.end()) {
        return nullptr;
    }
    // Ownership is released before the erase, which would otherwise delete the type being
    // returned.
    DDS_TypeCode *result = it->release();
    parts_.erase(it);
    return result;
}

} // namespace qel::xtypes
