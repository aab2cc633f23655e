// The flattening of a type into the fields of a deserialized table: a depth-first walk over the
// type code that reports every primitive leaf, union discriminator, sequence length and blob
// with its path and member descriptor.
#include "DrtLog.hpp"
#include "WalkSupport.hpp"

#include <cstdio>

namespace {

using drt::entered;
using drt::is_blob;
using drt::LabelSeq;
using drt::Walk;

// Declared ahead because the walks call each other: a structure may hold a sequence of unions that
// hold arrays, and so on. The depth of the recursion follows the nesting of the type.
DDS_ReturnCode_t walk_type(Walk &w, const DDS_TypeCode *type, const DDS_LongSeq *labels,
                           const char *element_name);
DDS_ReturnCode_t walk_struct(Walk &w, const DDS_TypeCode *type, const DDS_LongSeq *labels);
DDS_ReturnCode_t expand_sequence(Walk &w, const DDS_TypeCode *type, const DDS_LongSeq *labels,
                                 const char *element_name);
DDS_ReturnCode_t expand_array(Walk &w, const DDS_TypeCode *type, DDS_UnsignedLong dimension,
                              const DDS_LongSeq *labels, const char *element_name,
                              DDS_Long *counter);

// What a walked member of a structure or union is: its type, the id the sample knows it by (the
// writer and reader address it with it) and its case labels.
struct Member {
    const DDS_TypeCode *type = nullptr;
    DDS_TCKind kind = DDS_TK_NULL;
    DDS_DynamicDataMemberId id = 0;
    // Points either at the labels handed down from the enclosing type or at `own_labels.seq`
    // below. In the second case it is valid only as long as this `Member` exists.
    const DDS_LongSeq *labels = nullptr;
    LabelSeq own_labels; // a union member's
};

// Walks the members of `type` at the path's end, each under its own name; `describe(i, name,
// member)` tells what member `i` is. The first failure ends the walk and is its result.
template <typename Describe>
DDS_ReturnCode_t walk_members(Walk &w, const DDS_TypeCode *type, Describe describe) {
    // The length of the path on entry marks the common prefix of all the members. Every member is
    // appended after it and cut off again.
    size_t start = DRT_StringBuilder_length(w.path);
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_UnsignedLong count = DDS_TypeCode_member_count(type, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        DRT_LOG_EXCEPTION("Failed to get type-code member count\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_ReturnCode_t rc = DDS_RETCODE_OK;
    for (DDS_UnsignedLong i = 0; i < count && rc == DDS_RETCODE_OK; ++i) {
        // Cuts off what the previous member left. With the prefix "a.", the path goes from "a.x"
        // back to "a." and then to "a.y".
        DRT_StringBuilder_trim(w.path, start);
        const char *name = DDS_TypeCode_member_name(type, i, &ex);
        if (ex != DDS_NO_EXCEPTION_CODE) {
            DRT_LOG_EXCEPTION("Failed to get type-code member name\n");
            return DDS_RETCODE_ERROR;
        }
        // A fresh member for each round, alive until the nested walk below has returned, so labels
        // stored inside it can be passed down by pointer.
        Member member;
        // The name goes onto the path before the member is described, and both must succeed before
        // anything is reported. Leaving through `break` rather than `return` lets the trim after
        // the loop restore the path.
        if ((rc = w.append_name(name)) != DDS_RETCODE_OK ||
            (rc = describe(i, name, member)) != DDS_RETCODE_OK)
            break;
        // A primitive is a leaf, so the match is tested here and its id travels in the report. Any
        // other member is entered without a test, since a leaf below it may match even when its
        // own path does not. Its id is pushed on the parents for the length of that walk, so the
        // leaves below can be addressed through it.
        if (DRT_DynamicType_is_primitive(member.kind)) {
            if (w.matches() && (rc = w.report({name, member.id, member.kind, 0, DDS_TK_NULL, false,
                                               false, member.labels})) != DDS_RETCODE_OK)
                DRT_LOG_EXCEPTION("Failed to expand field.\n");
        } else {
            rc = entered(w, member.id, "Failed to push parent ID into parent ID collection\n",
                         "Failed to pop parent ID from parent ID collection\n",
                         [&] { return walk_type(w, member.type, member.labels, name); });
            if (rc != DDS_RETCODE_OK)
                DRT_LOG_EXCEPTION("Internal process to get field matching fields failed.\n");
        }
    }
    // Gives the path back as it was received, also after a failure. `walk_struct` relies on this
    // when it walks a base type and then the type's own members with the same prefix.
    DRT_StringBuilder_trim(w.path, start);
    return rc;
}

// A union's members carry their own case labels, not those of what encloses the union.
DDS_ReturnCode_t walk_union(Walk &w, const DDS_TypeCode *type) {
    // Taken before "._d" is appended, because afterwards the path is no longer empty and the root
    // could not be told from a nested union.
    bool at_root = DRT_StringBuilder_length(w.path) == 0;
    size_t start = DRT_StringBuilder_length(w.path);
    // The text brings its own dot, so a union member "u" gives "u._d". A failed append changes
    // nothing, so there is nothing to trim before returning.
    if (!DRT_StringBuilder_append(w.path, "._d"))
        return DDS_RETCODE_ERROR;
    DDS_ReturnCode_t rc = DDS_RETCODE_OK;
    if (w.matches()) {
        const DDS_TypeCode *disc;
        DDS_TCKind disc_kind;
        rc = DRT_DynamicData_dealias_discriminator(type, &disc, &disc_kind);
        // The discriminator has id 0, which leaves 1 and up for the members. It gets no labels
        // because it is present whichever case is selected.
        if (rc == DDS_RETCODE_OK)
            rc = w.report({"_d", 0, disc_kind, 0, DDS_TK_NULL, false, false, nullptr});
    }
    // Trimmed before the result is looked at, so the path is restored on failure as well.
    DRT_StringBuilder_trim(w.path, start);
    if (rc != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to get discriminator for union field.\n");
        return rc;
    }
    // Separates a nested union from its members: "u" becomes "u.", then "u.x". At the root the
    // members stand alone as "x". `walk_members` takes the dot as part of its prefix and leaves it
    // there, so the caller that entered the union trims it.
    if (!at_root && (rc = w.append_name(".")) != DDS_RETCODE_OK)
        return rc;
    return walk_members(w, type, [type](DDS_UnsignedLong i, const char *, Member &member) {
        DDS_ReturnCode_t rc =
            DRT_DynamicData_dealias_member_type(type, i, &member.type, &member.kind);
        if (rc != DDS_RETCODE_OK)
            return rc;
        // The labels are read into the member itself, so each case has its own sequence and the
        // pointer set below stays good while that case is walked.
        if (!member.own_labels.read(type, i))
            return DDS_RETCODE_ERROR;
        member.labels = &member.own_labels.seq;
        // Union members are numbered by position from 1: the first has id 1, the third id 3. The
        // field info functions below use the same numbering.
        member.id = static_cast<DDS_DynamicDataMemberId>(i + 1);
        return DDS_RETCODE_OK;
    });
}

DDS_ReturnCode_t walk_struct(Walk &w, const DDS_TypeCode *type, const DDS_LongSeq *labels) {
    DDS_TCKind kind;
    // Resolves the local copy of the pointer, so the caller's is unchanged. It is needed here
    // because a base type and the type given to the internal entry point do not pass through
    // `walk_type` first.
    if (DRT_DynamicData_dealias_with_type(&type, &kind) != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
        return DDS_RETCODE_ERROR;
    }
    // `walk_type` sends only these two kinds, but the internal entry point and the recursion into
    // a base can bring others, and those end the walk with an error.
    if (kind != DDS_TK_STRUCT && kind != DDS_TK_VALUE) {
        std::printf("%s: %s\n", "DRT_DynamicType_get_matching_fields_internal_valuetype_v3",
                    "Unexpected type-code kind");
        return DDS_RETCODE_ERROR;
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    // Null when the type inherits from nothing, which ends the recursion. For C derived from B
    // derived from A, the fields come out as A's, then B's, then C's.
    const DDS_TypeCode *base = DDS_TypeCode_concrete_base_type(type, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        DRT_LOG_EXCEPTION("Failed to get type-code concrete base type\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_ReturnCode_t rc = DDS_RETCODE_OK;
    // Inherited members come first, on the same path level as the type's own.
    if (base != nullptr && (rc = walk_struct(w, base, labels)) != DDS_RETCODE_OK)
        return rc;
    // Covers only the type's own members, as the inherited ones were walked above. The path is
    // back at its prefix by then, so both groups get paths of the same form.
    return walk_members(
        w, type, [type, labels](DDS_UnsignedLong, const char *name, Member &member) {
            DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
            // The position that `walk_members` passes is ignored and the member is looked up by
            // name. The index found here is used for both the type and the id, so the two describe
            // the same member.
            DDS_UnsignedLong index = DDS_TypeCode_find_member_by_name(type, name, &ex);
            if (ex != DDS_NO_EXCEPTION_CODE) {
                DRT_LOG_EXCEPTION("Failed to find member by name in type-code\n");
                return DDS_RETCODE_ERROR;
            }
            if (DRT_DynamicData_dealias_member_type(type, index, &member.type, &member.kind) !=
                DDS_RETCODE_OK) {
                DRT_LOG_EXCEPTION("Failed to get member type-code\n");
                return DDS_RETCODE_ERROR;
            }
            // Structures use the id the type code gives the member, not the position plus one that
            // unions use.
            member.id = DDS_TypeCode_member_id(type, index, &ex);
            if (ex != DDS_NO_EXCEPTION_CODE) {
                DRT_LOG_EXCEPTION("Failed to get type-code member id\n");
                return DDS_RETCODE_ERROR;
            }
            // Members take over the labels of what encloses the structure. A structure that is a
            // case of a union thus passes the labels of that case on to all its fields.
            member.labels = labels;
            return DDS_RETCODE_OK;
        });
}

DDS_ReturnCode_t expand_sequence(Walk &w, const DDS_TypeCode *type, const DDS_LongSeq *labels,
                                 const char *element_name) {
    // The path already ends in the sequence's own name; the length field and the elements are each
    // appended after this point.
    size_t start = DRT_StringBuilder_length(w.path);
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_UnsignedLong bound = DDS_TypeCode_length(type, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        DRT_LOG_EXCEPTION("Failed to retrieve length from DDS_TypeCode.\n");
        return DDS_RETCODE_ERROR;
    }
    const DDS_TypeCode *element_type;
    DDS_TCKind element_kind;
    if (DRT_DynamicData_dealias_content_type(type, &element_type, &element_kind) !=
        DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_ReturnCode_t rc = DDS_RETCODE_OK;
    // The length is a field of its own with id 1, reported with the full bound even when fewer
    // elements are expanded below. For a sequence "s" the path tested was "s", and the one
    // reported is "s.length".
    if (w.matches()) {
        if (!DRT_StringBuilder_append(w.path, ".length"))
            return DDS_RETCODE_ERROR;
        rc = w.report({"length", 1, DDS_TK_ULONG, bound, element_kind, true, false, labels});
        // Has to come before the blob test and the elements, which need the path without
        // ".length".
        DRT_StringBuilder_trim(w.path, start);
        if (rc != DDS_RETCODE_OK)
            return rc;
    }
    // When the flags ask for it, a character or octet sequence becomes one field instead of one
    // per element. It takes id 2, the id the first primitive element would have, since 1 is the
    // length.
    if (is_blob(element_kind, w.flags, DRT_MATCH_FLAG_CHAR_SEQUENCE,
                DRT_MATCH_FLAG_OCTET_SEQUENCE)) {
        return w.matches() ? w.report({element_name, 2, DDS_TK_SEQUENCE, bound, element_kind, true,
                                       true, labels})
                           : DDS_RETCODE_OK;
    }
    // Caps the number of elements listed, so a huge bound cannot flood the table. A bound under
    // the cap is used as it is; a bound of 0 leaves the length as the only field.
    DDS_UnsignedLong count =
        bound < DRT_SEQUENCE_EXPANSION_MAX ? bound : DRT_SEQUENCE_EXPANSION_MAX;
    for (DDS_UnsignedLong i = 0; i < count && rc == DDS_RETCODE_OK; ++i) {
        auto index = static_cast<DDS_Long>(i);
        char name[drt::kElementNameCapacity];
        // The path still carries the previous element's text at this point, which is why `start`
        // is handed over along with the index. `name` is filled for this element and serves as its
        // field name or as the stem for deeper indexes.
        if ((rc = w.enter_element(start, index, element_name, name,
                                  "Failed to generate sequence element name\n")) != DDS_RETCODE_OK)
            break;
        if (DRT_DynamicType_is_primitive(element_kind)) {
            // Primitive elements are numbered after the length: element 0 has id 2, element 4 has
            // id 6. Composite elements below are pushed as `index + 1` instead, so element 0 is
            // parent 1. The two numberings must not be mixed.
            if (w.matches())
                rc = w.report({name, index + 2, element_kind, 0, DDS_TK_NULL, true, false, labels});
            // A failed report still ends the loop, because the loop condition tests `rc` before
            // the next round.
            continue;
        }
        const char *push_failure = "Failed to push member ID into parents ID collection\n";
        const char *pop_failure = "Failed to pop member ID from parents ID collection\n";
        switch (element_kind) {
        case DDS_TK_ARRAY:
            rc = entered(w, index + 1, push_failure, pop_failure, [&] {
                // Each element that is an array counts its own elements from 1, so the counter
                // starts afresh here.
                DDS_Long counter = 0;
                return expand_array(w, element_type, 0, labels, name, &counter);
            });
            if (rc != DDS_RETCODE_OK)
                DRT_LOG_EXCEPTION("Failed to process an array field.\n");
            break;
        case DDS_TK_SEQUENCE:
            rc = entered(w, index + 1, push_failure, pop_failure,
                         [&] { return expand_sequence(w, element_type, labels, name); });
            if (rc != DDS_RETCODE_OK)
                DRT_LOG_EXCEPTION("Failed to process a sequence field.\n");
            break;
        case DDS_TK_STRUCT:
        case DDS_TK_UNION:
        case DDS_TK_VALUE:
            // Elements of a sequence of structures carry no case labels.
            rc = entered(w, index + 1, push_failure, pop_failure,
                         [&] { return walk_type(w, element_type, nullptr, name); });
            if (rc != DDS_RETCODE_OK)
                DRT_LOG_EXCEPTION("Internal process to get field matching fields failed.\n");
            break;
        // An element kind that is neither primitive nor composite yields no field and is not an
        // error; the length has been dealt with already.
        default:
            break;
        }
    }
    DRT_StringBuilder_trim(w.path, start);
    return rc;
}

// Handles one dimension per call. `type` stays the same while `dimension` grows, and `counter` is
// shared by all the calls for one array, so the elements get one running number. In a [2][3] array
// the first row has ids 1 to 3, and element [1][0] has id 4.
DDS_ReturnCode_t expand_array(Walk &w, const DDS_TypeCode *type, DDS_UnsignedLong dimension,
                              const DDS_LongSeq *labels, const char *element_name,
                              DDS_Long *counter) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_UnsignedLong dimensions = DDS_TypeCode_array_dimension_count(type, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        DRT_LOG_EXCEPTION("Failed to retrieve array length from DDS_TypeCode.\n");
        return DDS_RETCODE_ERROR;
    }
    const DDS_TypeCode *element_type;
    DDS_TCKind element_kind;
    if (DRT_DynamicData_dealias_content_type(type, &element_type, &element_kind) !=
        DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
        return DDS_RETCODE_ERROR;
    }
    // Neither the type nor the flags change between dimensions, so a blob is caught in the first
    // call and no index is ever added to its path. The whole array is then one field with id 1;
    // arrays have no length field to make room for.
    if (is_blob(element_kind, w.flags, DRT_MATCH_FLAG_CHAR_ARRAY, DRT_MATCH_FLAG_OCTET_ARRAY)) {
        DDS_UnsignedLong count = DDS_TypeCode_element_count(type, &ex);
        if (ex != DDS_NO_EXCEPTION_CODE) {
            DRT_LOG_EXCEPTION("Failed to get array dimension from type-code\n");
            return DDS_RETCODE_ERROR;
        }
        return w.matches() ? w.report({element_name, 1, DDS_TK_ARRAY, count, element_kind, false,
                                       true, labels})
                           : DDS_RETCODE_OK;
    }
    DDS_UnsignedLong length = DDS_TypeCode_array_dimension(type, dimension, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        DRT_LOG_EXCEPTION("Failed to get array dimension from type-code\n");
        return DDS_RETCODE_ERROR;
    }
    size_t start = DRT_StringBuilder_length(w.path);
    // Only the last dimension has real elements. With two dimensions, 0 recurses and 1 reports.
    bool last = dimension + 1 == dimensions;
    DDS_ReturnCode_t rc = DDS_RETCODE_OK;
    const char *push_failure = "Failed to add member ID to parent ID collection\n";
    const char *pop_failure = "Failed to pop member ID from parent ID collection\n";
    for (DDS_UnsignedLong i = 0; i < length && rc == DDS_RETCODE_OK; ++i) {
        auto index = static_cast<DDS_Long>(i);
        char name[drt::kElementNameCapacity];
        if ((rc = w.enter_element(start, index, element_name, name,
                                  "Failed to generate array field name\n")) != DDS_RETCODE_OK)
            break;
        if (!last) {
            // Passes the name built so far, so the next index is added to it, and the same
            // counter, so the numbering carries on from row to row.
            rc = expand_array(w, type, dimension + 1, labels, name, counter);
            continue;
        }
        // Counted before the match is tested and for every kind of element. The id therefore
        // depends only on the element's place in the array, never on which fields the expression
        // selects.
        DDS_Long id = ++*counter;
        if (DRT_DynamicType_is_primitive(element_kind)) {
            if (w.matches())
                rc = w.report({name, id, element_kind, 0, DDS_TK_NULL, false, false, labels});
            continue;
        }
        switch (element_kind) {
        case DDS_TK_STRUCT:
        case DDS_TK_UNION:
        case DDS_TK_VALUE:
            // Unlike the elements of a sequence, these keep the labels of what encloses the array.
            // The empty name is enough because structures and unions name their members
            // themselves.
            rc = entered(w, id, push_failure, pop_failure,
                         [&] { return walk_type(w, element_type, labels, ""); });
            if (rc != DDS_RETCODE_OK)
                DRT_LOG_EXCEPTION("Internal process to get field matching fields failed.\n");
            break;
        case DDS_TK_SEQUENCE:
            rc = entered(w, id, push_failure, pop_failure,
                         [&] { return expand_sequence(w, element_type, labels, name); });
            if (rc != DDS_RETCODE_OK)
                DRT_LOG_EXCEPTION("Failed to process a sequence field.\n");
            break;
        case DDS_TK_ARRAY:
            rc = entered(w, id, push_failure, pop_failure, [&] {
                // An array whose elements are arrays is a separate type, not a further dimension.
                // The inner one starts at dimension 0 with its own counter, and the outer id is
                // pushed as its parent.
                DDS_Long inner = 0;
                return expand_array(w, element_type, 0, labels, name, &inner);
            });
            if (rc != DDS_RETCODE_OK)
                DRT_LOG_EXCEPTION("Failed to process an array field.\n");
            break;
        default:
            break;
        }
    }
    DRT_StringBuilder_trim(w.path, start);
    return rc;
}

// The switchboard for every composite type: resolves aliases, then picks the walk for the kind.
// `element_name` is used only by sequences and arrays, which build their element names from it.
DDS_ReturnCode_t walk_type(Walk &w, const DDS_TypeCode *type, const DDS_LongSeq *labels,
                           const char *element_name) {
    // Printing a type as IDL builds a whole string, so it is done only when debug logging is on.
    // The string is allocated for this call and freed right after the message.
    if (RECORDERLog_isEnabled(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_BIT_DEBUG)) {
        DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
        char *idl = DDS_TypeCode_to_idl(type, &ex);
        DRT_LOG_DEBUG("Processing type:\n%s", idl != nullptr ? idl : "");
        DDS_String_free(idl);
    }
    DDS_TCKind kind;
    if (DRT_DynamicData_dealias_with_type(&type, &kind) != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Exception getting type-code kind\n");
        return DDS_RETCODE_ERROR;
    }
    switch (kind) {
    case DDS_TK_UNION:
        return walk_union(w, type);
    case DDS_TK_SEQUENCE: {
        DDS_ReturnCode_t rc = expand_sequence(w, type, labels, element_name);
        if (rc != DDS_RETCODE_OK)
            DRT_LOG_EXCEPTION("Failed to process a sequence field.\n");
        return rc;
    }
    case DDS_TK_ARRAY: {
        DDS_Long counter = 0;
        DDS_ReturnCode_t rc = expand_array(w, type, 0, labels, element_name, &counter);
        if (rc != DDS_RETCODE_OK)
            DRT_LOG_EXCEPTION("Failed to process an array field.\n");
        return rc;
    }
    case DDS_TK_STRUCT:
    case DDS_TK_VALUE:
        // Puts the dot between a nested structure and its members: "s" becomes "s.", then "s.x".
        // An empty path means the root, where no dot is wanted. `walk_union` adds its own dot
        // because the discriminator has to come first.
        if (DRT_StringBuilder_length(w.path) != 0 && w.append_name(".") != DDS_RETCODE_OK)
            return DDS_RETCODE_ERROR;
        return walk_struct(w, type, labels);
    // Other kinds have no fields to walk, so they are passed over and the walk goes on. A
    // primitive given as the top-level type ends here as well: success with no field reported.
    default:
        return DDS_RETCODE_OK;
    }
}

} // namespace

extern "C" {

// Continues a walk with a path and parents that the caller already holds. It goes straight to
// `walk_struct`, so no dot is added: the path must be empty or end where a member name can follow.
// The unnamed parameters are ignored.
DDS_ReturnCode_t DRT_DynamicType_get_matching_fields_internal_valuetype_v3(
    const DDS_TypeCode *, const DDS_TypeCode *type, DRT_DynamicTypeMemberIdCollection *parents,
    const DDS_LongSeq *labels, const char *, DRT_StringBuilder *path, const char *expression,
    DRT_DynamicType_onMatchedFieldCallback cb, DDS_Long flags, DDS_Boolean, void *handle) {
    DRT_PRECONDITION(type == NULL, DDS_RETCODE_ERROR);
    DRT_PRECONDITION(parents == NULL, DDS_RETCODE_ERROR);
    DRT_PRECONDITION(path == NULL, DDS_RETCODE_ERROR);
    DRT_PRECONDITION(expression == NULL, DDS_RETCODE_ERROR);
    DRT_PRECONDITION(cb == NULL, DDS_RETCODE_ERROR);
    Walk w{expression, cb, flags, handle, path, parents};
    return walk_struct(w, type, labels);
}

DDS_ReturnCode_t DRT_DynamicType_get_matching_fields_v3(const DDS_TypeCode *type,
                                                        const char *expression,
                                                        DRT_DynamicType_onMatchedFieldCallback cb,
                                                        DDS_Long flags, DDS_Boolean check_unbounded,
                                                        void *handle) {
    DRT_PRECONDITION(type == NULL, DDS_RETCODE_ERROR);
    DRT_PRECONDITION(expression == NULL, DDS_RETCODE_ERROR);
    DRT_PRECONDITION(cb == NULL, DDS_RETCODE_ERROR);
    if (check_unbounded) {
        DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
        // The name is wanted only for the messages, so it has its own exception code. A type
        // without a readable name then cannot be mistaken for a failed bound check.
        DDS_ExceptionCode_t name_ex = DDS_NO_EXCEPTION_CODE;
        DDS_Boolean unbounded = DDS_TypeCode_is_unbounded(type, DDS_BOOLEAN_FALSE, &ex);
        const char *name = DDS_TypeCode_name(type, &name_ex);
        bool named = name_ex == DDS_NO_EXCEPTION_CODE && name != nullptr;
        if (ex != DDS_NO_EXCEPTION_CODE) {
            if (named)
                DRT_LOG_EXCEPTION("Failed to get unbounded status for type %s\n", name);
            else
                DRT_LOG_EXCEPTION("Failed to get unbounded status for type\n");
            return DDS_RETCODE_ERROR;
        }
        // Refused before the first callback, so the receiver never sees part of an unbounded type.
        // The result differs from the plain error used for a failed query, which lets a caller
        // tell the two apart.
        if (unbounded) {
            if (named)
                DRT_LOG_EXCEPTION("Invalid operation: type cannot be unbounded; type name = %s\n",
                                  name);
            else
                DRT_LOG_EXCEPTION("Invalid operation: type cannot be unbounded\n");
            return DDS_RETCODE_ILLEGAL_OPERATION;
        }
    }
    // Every call starts from an empty path and no parents. Both live on this stack frame and are
    // shared by the whole walk through `Walk`.
    drt::PathBuffer buffer;
    DRT_DynamicTypeMemberIdCollection parents;
    DRT_DynamicTypeMemberIdCollection_initialize(&parents);
    Walk w{expression, cb, flags, handle, &buffer.builder, &parents};
    DDS_ReturnCode_t rc = walk_type(w, type, nullptr, "");
    // Reached after success and failure alike, since the walk reports errors through `rc` and does
    // not return early from here.
    DRT_DynamicTypeMemberIdCollection_finalize(&parents);
    return rc;
}

// Describes a single member by position without walking or matching. The id is the position plus
// one, as for union members in the walk, so index 0 gives id 1.
DDS_ReturnCode_t DRT_DynamicType_get_field_info_from_type_code(
    DRT_DynamicTypeMemberInfo *info, const DDS_TypeCode *type,
    const DRT_DynamicTypeMemberIdCollection *parents, DDS_UnsignedLong index, const char *path) {
    if (info == nullptr || type == nullptr || parents == nullptr || path == nullptr) {
        DRT_LOG_EXCEPTION("bad parameter\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const char *name = DDS_TypeCode_member_name(type, index, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        DRT_LOG_EXCEPTION("Failed to retrieve member name from DDS_TypeCode.\n");
        return DDS_RETCODE_ERROR;
    }
    const DDS_TypeCode *member_type;
    DDS_TCKind kind;
    if (DRT_DynamicData_dealias_member_type(type, index, &member_type, &kind) != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
        return DDS_RETCODE_ERROR;
    }
    return drt::fill_info(info,
                          {name, static_cast<DDS_DynamicDataMemberId>(index + 1), kind, 0,
                           DDS_TK_NULL, false, false, nullptr},
                          path, parents);
}

DDS_ReturnCode_t DRT_DynamicType_get_field_info_v3(DRT_DynamicTypeMemberInfo *info,
                                                   const DDS_TypeCode *type,
                                                   const DRT_DynamicTypeMemberIdCollection *parents,
                                                   DDS_UnsignedLong index, const char *path) {
    if (info == nullptr || type == nullptr || parents == nullptr || path == nullptr) {
        DRT_LOG_EXCEPTION("bad parameter\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_TCKind kind;
    if (DRT_DynamicData_dealias_with_type(&type, &kind) != DDS_RETCODE_OK)
        return DDS_RETCODE_ERROR;
    if (kind == DDS_TK_UNION) {
        // For a union, index 0 stands for the discriminator and the members follow from 1. Index 3
        // becomes position 2, which gets id 3, so the index asked for and the id returned agree.
        if (index > 0)
            return DRT_DynamicType_get_field_info_from_type_code(info, type, parents, index - 1,
                                                                 path);
        const DDS_TypeCode *disc;
        DDS_TCKind disc_kind;
        if (DRT_DynamicData_dealias_discriminator(type, &disc, &disc_kind) != DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
            return DDS_RETCODE_ERROR;
        }
        return drt::fill_info(info, {"_d", 0, disc_kind, 0, DDS_TK_NULL, false, false, nullptr},
                              path, parents);
    }
    // Outside unions `index` is the plain member position, and the id is the one held in the type
    // code.
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const char *name = DDS_TypeCode_member_name(type, index, &ex);
    DDS_DynamicDataMemberId id = DDS_TypeCode_member_id(type, index, &ex);
    const DDS_TypeCode *member_type = DDS_TypeCode_member_type(type, index, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        DRT_LOG_EXCEPTION("Failed to retrieve member name from DDS_TypeCode.\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_TCKind member_kind = DDS_TypeCode_kind(member_type, &ex);
    return drt::fill_info(info, {name, id, member_kind, 0, DDS_TK_NULL, false, false, nullptr},
                          path, parents);
}

DDS_ReturnCode_t
DRT_DynamicType_get_field_info_by_name_v3(DRT_DynamicTypeMemberInfo *info, const DDS_TypeCode *type,
                                          const DRT_DynamicTypeMemberIdCollection *parents,
                                          const char *member_name, const char *path) {
    if (info == nullptr || type == nullptr || parents == nullptr || member_name == nullptr ||
        path == nullptr) {
        DRT_LOG_EXCEPTION("bad parameter\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_TCKind kind;
    if (DRT_DynamicData_dealias_with_type(&type, &kind) != DDS_RETCODE_OK)
        return DDS_RETCODE_ERROR;
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_UnsignedLong index = DDS_TypeCode_find_member_by_name(type, member_name, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        DRT_LOG_EXCEPTION("Failed to find member by name in type-code\n");
        return DDS_RETCODE_ERROR;
    }
    // The same two numberings as in the walk: position plus one for a union, the type code's own
    // id otherwise. A member found by name thus gets the id the walk reports for it.
    DDS_DynamicDataMemberId id = kind == DDS_TK_UNION
                                     ? static_cast<DDS_DynamicDataMemberId>(index + 1)
                                     : DDS_TypeCode_member_id(type, index, &ex);
    const DDS_TypeCode *member_type;
    DDS_TCKind member_kind;
    // A failed id lookup is caught first and skips the alias resolution, so both failures share
    // one exit.
    if (ex != DDS_NO_EXCEPTION_CODE ||
        DRT_DynamicData_dealias_member_type(type, index, &member_type, &member_kind) !=
            DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
        return DDS_RETCODE_ERROR;
    }
    return drt::fill_info(
        info, {member_name, id, member_kind, 0, DDS_TK_NULL, false, false, nullptr}, path, parents);
}

} // extern "C"
