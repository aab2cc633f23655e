// Filling a sample with neutral values for every member its type declares.
#include "SampleInitializer.hpp"

#include "DrtLog.hpp"
#include "WalkSupport.hpp"

#include <cstdlib>
#include <vector>

namespace {

// The elements a sequence of `bound` is filled with.
DDS_Long fill_length(DDS_UnsignedLong bound) {
    // Bounds from 0x7FFFFFFF, the largest signed 32-bit value, upward count as unbounded, which
    // also keeps the cast below in range. A smaller bound is used as it is until
    // DRT_SEQUENCE_EXPANSION_MAX caps it.
    if (bound >= 0x7FFFFFFFu)
        return 0; // unbounded: nothing says how many
    return static_cast<DDS_Long>(bound < DRT_SEQUENCE_EXPANSION_MAX ? bound
                                                                    : DRT_SEQUENCE_EXPANSION_MAX);
}

// Writes `count` zeros as the elements of a sequence or array member of a number, character or
// flag kind; false in `handled` for other element kinds.
DDS_ReturnCode_t write_zeros(DDS_DynamicData *sample, const char *name, DDS_DynamicDataMemberId id,
                             DDS_UnsignedLong count, DDS_TCKind kind, bool &handled) {
    // When no handler takes the kind, this OK is returned along with `handled` false, so callers
    // must look at `handled` before the return code.
    DDS_ReturnCode_t rc = DDS_RETCODE_OK;
    handled = false;
    qel::xtypes::members::visit(kind, [&](auto descriptor) {
        using Kind = decltype(descriptor);
        // Text kinds are left to the caller, which fills them element by element. With if
        // constexpr the array call is not even compiled for them.
        if constexpr (!qel::xtypes::members::isText<Kind>) {
            // The vector value-initializes its items, which makes them zero, and one call then
            // writes the whole collection.
            std::vector<typename Kind::Type> zeros(count);
            rc = Kind::setArray(sample, name, id, count, zeros.data());
            handled = true;
        }
    });
    return rc;
}

// Fills `count` elements of the collection member named or numbered (name NULL) by `name`/`id`,
// whose elements are of `element_type`, neither primitive nor string.
DDS_ReturnCode_t fill_complex_elements(DDS_DynamicData *sample, const char *name,
                                       DDS_DynamicDataMemberId id, DDS_UnsignedLong count,
                                       const DDS_TypeCode *element_type, DDS_TCKind element_kind) {
    // Two holders for two levels: `collection` is bound to the member for the whole loop, while
    // `element` is bound to one struct, union or value element after another.
    drt::Holder collection, element;
    if (collection.data == nullptr || element.data == nullptr) {
        DRT_LOG_EXCEPTION("Failed to allocate DDS_DynamicData instance.\n");
        return DDS_RETCODE_ERROR;
    }
    // A name takes precedence and goes with id 0; the id counts just when there is no name.
    DDS_ReturnCode_t rc = DDS_DynamicData_bind_complex_member(sample, collection.data, name,
                                                              name != nullptr ? 0 : id);
    if (rc != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to bind complex member.\n");
        return rc;
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    // Stops at the first element that fails, and the failure reaches the final unbind. A count of
    // 0 binds and unbinds the member without filling an element.
    for (DDS_UnsignedLong i = 0; i < count && rc == DDS_RETCODE_OK; ++i) {
        auto element_id = static_cast<DDS_DynamicDataMemberId>(i + 1);
        switch (element_kind) {
        // Text elements do come through here, since write_zeros does not handle them; each gets
        // its kind's neutral value under its own id.
        case DDS_TK_STRING:
        case DDS_TK_WSTRING: {
            rc = DRT_DynamicData_add_data(collection.data, element_kind, nullptr, element_id);
            if (rc != DDS_RETCODE_OK)
                DRT_LOG_EXCEPTION(element_kind == DDS_TK_STRING
                                      ? "Failed to set value for member of type string.\n"
                                      : "Failed to set value for member of type wstring.\n");
            break;
        }
        case DDS_TK_SEQUENCE: {
            const DDS_TypeCode *inner;
            DDS_TCKind inner_kind;
            // This is the bound of the inner sequence, read from the element's type, not that of
            // the collection being filled.
            DDS_UnsignedLong bound = DDS_TypeCode_length(element_type, &ex);
            if (ex != DDS_NO_EXCEPTION_CODE) {
                DRT_LOG_EXCEPTION("Failed to retrieve length from DDS_TypeCode.\n");
                rc = DDS_RETCODE_ERROR;
                break;
            }
            if ((rc = DRT_DynamicData_dealias_content_type(element_type, &inner, &inner_kind)) !=
                DDS_RETCODE_OK) {
                DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
                break;
            }
            // Comes back to this function when the inner elements are complex too, one nesting
            // level per round. For a sequence of 2 sequences bounded at 3, with the cap at 3 or
            // more, elements 1 and 2 each get 3 inner elements.
            rc = DRT_DynamicData_add_sequence(collection.data, nullptr, element_id,
                                              fill_length(bound), inner_kind);
            if (rc != DDS_RETCODE_OK)
                DRT_LOG_EXCEPTION("Failed to add sequence to sample.\n");
            break;
        }
        case DDS_TK_ARRAY: {
            const DDS_TypeCode *inner;
            DDS_TCKind inner_kind;
            if ((rc = DRT_DynamicData_dealias_content_type(element_type, &inner, &inner_kind)) !=
                DDS_RETCODE_OK) {
                DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
                break;
            }
            // Takes the position `i` and not element_id, because DRT_DynamicData_add_array adds
            // the 1 itself: position 0 becomes id 1.
            rc = DRT_DynamicData_add_array(collection.data, nullptr, i, element_type, inner_kind);
            if (rc != DDS_RETCODE_OK)
                DRT_LOG_EXCEPTION("Failed to add array to sample.\n");
            break;
        }
        case DDS_TK_STRUCT:
        case DDS_TK_UNION:
        case DDS_TK_VALUE:
            rc = DDS_DynamicData_bind_complex_member(collection.data, element.data, nullptr,
                                                     element_id);
            // The break skips the unbind below, as a failed bind leaves nothing to release; the
            // loop then ends because of `rc`.
            if (rc != DDS_RETCODE_OK) {
                DRT_LOG_EXCEPTION("Failed to bind complex member.\n");
                break;
            }
            rc = DRT_DynamicData_initialize_sample(element.data);
            if (rc != DDS_RETCODE_OK)
                DRT_LOG_EXCEPTION("Failed to initialize DDS_DynamicData sample.\n");
            // Runs whether or not the element could be filled, so that the holder is free for the
            // next element and the collection can be unbound.
            rc = drt::unbind(collection.data, element, rc);
            break;
        default:
            DRT_LOG_EXCEPTION("Kind is not supported.\n");
            rc = DDS_RETCODE_ERROR;
            break;
        }
    }
    return drt::unbind(sample, collection, rc);
}

} // namespace

// Writes the neutral value that the handler for `kind` defines. A kind without a handler gives
// UNSUPPORTED, apart from the codes of a failed write.
DDS_ReturnCode_t DRT_DynamicData_add_data(DDS_DynamicData *sample, DDS_TCKind kind,
                                          const char *name, DDS_DynamicDataMemberId id) {
    DDS_ReturnCode_t rc = DDS_RETCODE_OK;
    if (!qel::xtypes::members::visit(kind, [&](auto descriptor) {
            using Kind = decltype(descriptor);
            rc = Kind::set(sample, name, id, Kind::neutral());
        })) {
        DRT_LOG_EXCEPTION("Kind of member %s is not supported.\n", name != nullptr ? name : "");
        return DDS_RETCODE_UNSUPPORTED;
    }
    if (rc != DDS_RETCODE_OK)
        DRT_LOG_EXCEPTION("Error adding data to sample.\n");
    return rc;
}

// Simple element kinds are written as one block of zeros. For the others the element type has to
// be looked up first, since the caller passes just the element's kind, and the elements are then
// filled one by one.
DDS_ReturnCode_t DRT_DynamicData_add_sequence(DDS_DynamicData *sample, const char *member_name,
                                              DDS_DynamicDataMemberId member_id, DDS_Long length,
                                              DDS_TCKind element_kind) {
    // Must come before the cast to unsigned, where -1 would turn into 4294967295 elements.
    if (length < 0)
        length = 0;
    bool handled;
    DDS_ReturnCode_t rc = write_zeros(sample, member_name, member_name != nullptr ? 0 : member_id,
                                      static_cast<DDS_UnsignedLong>(length), element_kind, handled);
    if (handled) {
        if (rc != DDS_RETCODE_OK)
            DRT_LOG_EXCEPTION("Failed to set value to sequence.\n");
        return rc;
    }
    // The element type is the bound sequence's content, once bound.
    const DDS_TypeCode *sequence_type = nullptr;
    // The sample is asked for the member's type, which may be an alias; the condition below strips
    // that before it asks for the content type.
    rc = DDS_DynamicData_get_member_type(sample, &sequence_type, member_name,
                                         member_name != nullptr ? 0 : member_id);
    const DDS_TypeCode *element_type;
    DDS_TCKind kind;
    // `kind` is filled twice: first with the sequence's own kind, then with that of its elements,
    // which is the one passed on below.
    if (rc != DDS_RETCODE_OK ||
        DRT_DynamicData_dealias_with_type(&sequence_type, &kind) != DDS_RETCODE_OK ||
        DRT_DynamicData_dealias_content_type(sequence_type, &element_type, &kind) !=
            DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
        // The lookup may have worked and the de-aliasing failed; `rc` is then still OK and must
        // not be returned as the result.
        return rc != DDS_RETCODE_OK ? rc : DDS_RETCODE_ERROR;
    }
    return fill_complex_elements(sample, member_name, member_id,
                                 static_cast<DDS_UnsignedLong>(length), element_type, kind);
}

// Fills the full element count that the type declares, without the cap that applies to sequences.
// `index` counts from 0 and matters when there is no name.
DDS_ReturnCode_t DRT_DynamicData_add_array(DDS_DynamicData *sample, const char *member_name,
                                           DDS_UnsignedLong index, const DDS_TypeCode *array_type,
                                           DDS_TCKind element_kind) {
    // Unsigned arithmetic wraps, so the index 0xFFFFFFFF that DRT_DynamicData_initialize_data
    // passes for a named member becomes id 0.
    auto id = static_cast<DDS_DynamicDataMemberId>(index + 1u);
    DDS_TCKind kind;
    const DDS_TypeCode *element_type;
    if (DRT_DynamicData_dealias_with_type(&array_type, &kind) != DDS_RETCODE_OK ||
        DRT_DynamicData_dealias_content_type(array_type, &element_type, &kind) != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    // Read after the aliases are stripped, because the count belongs to the array type itself.
    DDS_UnsignedLong count = DDS_TypeCode_element_count(array_type, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        DRT_LOG_EXCEPTION("Failed to retrieve length from DDS_TypeCode.\n");
        return DDS_RETCODE_ERROR;
    }
    bool handled;
    DDS_ReturnCode_t rc = write_zeros(sample, member_name, member_name != nullptr ? 0 : id, count,
                                      element_kind, handled);
    if (handled) {
        if (rc != DDS_RETCODE_OK)
            DRT_LOG_EXCEPTION("Failed to set value for member in sample.\n");
        return rc;
    }
    return fill_complex_elements(sample, member_name, id, count, element_type, element_kind);
}

// Picks the way to fill one named member by its kind. Kind and type must already be free of
// aliases, as the switch has no case for them. `member_type` is read for sequences and arrays; a
// nested struct or union finds its type through the bound holder.
DDS_ReturnCode_t DRT_DynamicData_initialize_data(DDS_DynamicData *sample,
                                                 const DDS_TypeCode *member_type,
                                                 const char *member_name, DDS_TCKind member_kind) {
    DDS_ReturnCode_t rc;
    if (DRT_DynamicType_is_primitive(member_kind)) {
        rc = DRT_DynamicData_add_data(sample, member_kind, member_name);
        if (rc != DDS_RETCODE_OK)
            DRT_LOG_EXCEPTION("Failed to add data.\n");
        return rc;
    }
    switch (member_kind) {
    case DDS_TK_STRUCT:
    case DDS_TK_UNION:
    case DDS_TK_VALUE: {
        drt::Holder holder;
        if (holder.data == nullptr) {
            DRT_LOG_EXCEPTION("Failed to allocate DDS_DynamicData instance.\n");
            return DDS_RETCODE_ERROR;
        }
        // Binding a union's branch by name selects it.
        rc = DDS_DynamicData_bind_complex_member(sample, holder.data, member_name, 0);
        if (rc != DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Failed to bind complex member.\n");
            return rc;
        }
        // Recursion into the nested member: the walk starts again with the holder as its sample.
        rc = DRT_DynamicData_initialize_sample(holder.data);
        if (rc != DDS_RETCODE_OK)
            DRT_LOG_EXCEPTION("Failed to initialize DDS_DynamicData sample.\n");
        return drt::unbind(sample, holder, rc);
    }
    case DDS_TK_SEQUENCE:
    case DDS_TK_ARRAY: {
        const DDS_TypeCode *element_type;
        DDS_TCKind element_kind;
        rc = DRT_DynamicData_dealias_content_type(member_type, &element_type, &element_kind);
        if (rc != DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
            return rc;
        }
        // An array's length is part of its type and is read in DRT_DynamicData_add_array, so the
        // bound lookup below is for sequences.
        if (member_kind == DDS_TK_ARRAY) {
            rc = DRT_DynamicData_add_array(sample, member_name, 0xFFFFFFFFu, member_type,
                                           element_kind);
            if (rc != DDS_RETCODE_OK)
                DRT_LOG_EXCEPTION("Failed to add array to sample.\n");
            return rc;
        }
        DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
        DDS_UnsignedLong bound = DDS_TypeCode_length(member_type, &ex);
        if (ex != DDS_NO_EXCEPTION_CODE) {
            DRT_LOG_EXCEPTION("Failed to retrieve length from DDS_TypeCode.\n");
            return DDS_RETCODE_ERROR;
        }
        // The member is addressed by name, so the id is 0. An unbounded sequence gets length 0 and
        // ends up with no filled elements.
        rc = DRT_DynamicData_add_sequence(sample, member_name, 0, fill_length(bound), element_kind);
        if (rc != DDS_RETCODE_OK)
            DRT_LOG_EXCEPTION("Failed to add sequence to sample.\n");
        return rc;
    }
    default:
        DRT_LOG_EXCEPTION("Kind of member %s is not supported.\n", member_name);
        return DDS_RETCODE_UNSUPPORTED;
    }
}

// Fills a single branch, the one at `index` counted from 0 in the type's declaration. Its name is
// looked up because branches are written by name.
DDS_ReturnCode_t DRT_DynamicData_initialize_union(DDS_DynamicData *sample, DDS_UnsignedLong index) {
    const DDS_TypeCode *type;
    DDS_TCKind kind;
    // The kind is tested first, so a sample that is not a union is turned down before its type is
    // resolved.
    if (DDS_DynamicData_get_type_kind(sample) != DDS_TK_UNION ||
        DRT_DynamicData_dealias_dynamic_data(sample, &type, &kind) != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Tried to initialize union on incorrect kind.\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const char *name = DDS_TypeCode_member_name(type, index, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        DRT_LOG_EXCEPTION("Failed to retrieve member name from DDS_TypeCode.\n");
        return DDS_RETCODE_ERROR;
    }
    const DDS_TypeCode *member_type;
    DDS_TCKind member_kind;
    DDS_ReturnCode_t rc =
        DRT_DynamicData_dealias_member_type(type, index, &member_type, &member_kind);
    if (rc != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
        return rc;
    }
    // Writing a member selects it and the discriminator follows; whole collections are written
    // into a selected branch only, so binding selects theirs first.
    if (member_kind == DDS_TK_SEQUENCE || member_kind == DDS_TK_ARRAY) {
        // This holder is bound and released again just to select the branch; the elements are
        // written afterwards through the sample and the branch name.
        drt::Holder holder;
        if (holder.data == nullptr) {
            DRT_LOG_EXCEPTION("Failed to allocate DDS_DynamicData instance.\n");
            return DDS_RETCODE_ERROR;
        }
        if ((rc = DDS_DynamicData_bind_complex_member(sample, holder.data, name, 0)) !=
            DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Failed to bind complex member.\n");
            return rc;
        }
        if ((rc = drt::unbind(sample, holder, rc)) != DDS_RETCODE_OK)
            return rc;
    }
    return DRT_DynamicData_initialize_data(sample, member_type, name, member_kind);
}

// Inherited members are filled before the type's own, all into the same sample. `type` may be an
// alias and is replaced by what it stands for.
DDS_ReturnCode_t DRT_DynamicData_initialize_struct(DDS_DynamicData *sample,
                                                   const DDS_TypeCode *type) {
    DDS_TCKind kind;
    if (DRT_DynamicData_dealias_with_type(&type, &kind) != DDS_RETCODE_OK)
        return DDS_RETCODE_ERROR;
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    // The base type is null when there is no parent, which ends the recursion. With C derived from
    // B and B from A, the members of A are filled first, then those of B and C.
    const DDS_TypeCode *base = DDS_TypeCode_concrete_base_type(type, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        DRT_LOG_EXCEPTION("Failed to get type-code concrete base type\n");
        return DDS_RETCODE_ERROR;
    }
    // A failure in the base ends the call before the type's own members are tried, unlike a
    // failure among those members.
    if (base != nullptr && DRT_DynamicData_initialize_struct(sample, base) != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to initialize DDS_DynamicData sample.\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_UnsignedLong count = DDS_TypeCode_member_count(type, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        DRT_LOG_EXCEPTION("Failed to retrieve member count from DDS_TypeCode.\n");
        return DDS_RETCODE_ERROR;
    }
    // A member that cannot be filled does not keep the others from being filled; the first
    // failure is the result.
    DDS_ReturnCode_t result = DDS_RETCODE_OK;
    for (DDS_UnsignedLong i = 0; i < count; ++i) {
        // A name or type that cannot be read ends the loop at once, whatever `result` holds; only
        // failures in filling a member let it go on.
        const char *name = DDS_TypeCode_member_name(type, i, &ex);
        if (ex != DDS_NO_EXCEPTION_CODE) {
            DRT_LOG_EXCEPTION("Failed to retrieve member name from DDS_TypeCode.\n");
            return DDS_RETCODE_ERROR;
        }
        const DDS_TypeCode *member_type;
        DDS_TCKind member_kind;
        DDS_ReturnCode_t rc =
            DRT_DynamicData_dealias_member_type(type, i, &member_type, &member_kind);
        if (rc != DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
            return rc;
        }
        rc = DRT_DynamicData_initialize_data(sample, member_type, name, member_kind);
        // Keeps the first failure: if b of the members a, b and c gives UNSUPPORTED, c is still
        // filled and UNSUPPORTED is returned, even when c fails with another code.
        if (result == DDS_RETCODE_OK)
            result = rc;
    }
    return result;
}

// Starts the walk for a whole sample, and is called again for each nested struct, union or value.
// The type comes from the sample itself, so the caller must have bound or created it with its
// type.
DDS_ReturnCode_t DRT_DynamicData_initialize_sample(DDS_DynamicData *sample) {
    const DDS_TypeCode *type;
    DDS_TCKind kind;
    DDS_ReturnCode_t rc = DRT_DynamicData_dealias_dynamic_data(sample, &type, &kind);
    if (rc != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
        return rc;
    }
    switch (kind) {
    case DDS_TK_UNION:
        // Index 0 selects the first declared branch, whatever its labels are.
        return DRT_DynamicData_initialize_union(sample, 0);
    case DDS_TK_STRUCT:
    case DDS_TK_VALUE:
        return DRT_DynamicData_initialize_struct(sample, type);
    // Samples of other kinds are left as they are and count as initialized.
    default:
        return DDS_RETCODE_OK;
    }
}
