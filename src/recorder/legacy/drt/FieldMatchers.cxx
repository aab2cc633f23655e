// The two earlier walks: version 1 over a sample built from the type, with complete descriptors;
// version 2 over the type code, with names and kinds only and a stop flag; and the column count.
#include "DrtLog.hpp"
#include "SampleInitializer.hpp"
#include "WalkSupport.hpp"

namespace {

using drt::entered;
using drt::Holder;
using drt::is_blob;
using drt::LabelSeq;
using drt::Walk;

/* ---- Version 1 ---- */

DDS_ReturnCode_t level_v1(const Walk &w, DDS_DynamicData *data, const DDS_LongSeq *labels,
                          const char *element_name);
DDS_ReturnCode_t sequence_v1(const Walk &w, DDS_DynamicData *data, const DDS_LongSeq *labels,
                             const char *element_name);
// `counter` is shared by all dimensions of one array, so that its elements are numbered in one
// run.
DDS_ReturnCode_t array_v1(const Walk &w, DDS_DynamicData *data, DDS_UnsignedLong dimension,
                          DDS_Long *counter, const DDS_LongSeq *labels, const char *element_name);

// Binds `holder` to member `id` (or `name`) of `data` for the length of `body`.
template <typename Body>
DDS_ReturnCode_t with_bound(DDS_DynamicData *data, Holder &holder, const char *name,
                            DDS_DynamicDataMemberId id, Body body) {
    // The holder is created by the caller, so its allocation can only be checked here, before
    // anything is bound to it.
    if (holder.data == nullptr) {
        DRT_LOG_EXCEPTION("Failed to allocate DDS_DynamicData instance.\n");
        return DDS_RETCODE_ERROR;
    }
    // The member is looked up by `name` when one is given, with 0 as the id, and otherwise by
    // `id`. If binding fails, `body` is not run and there is nothing to unbind.
    DDS_ReturnCode_t rc = DDS_DynamicData_bind_complex_member(data, holder.data, name, id);
    if (rc != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to bind complex member.\n");
        return rc;
    }
    // `body()` is an argument, so it has finished before unbind starts. Its result goes through
    // unbind, which therefore runs after a failed body too; a member left bound would block the
    // binding of the next one.
    return drt::unbind(data, holder, body());
}

// Reports a member of `data` by name, described as the sample describes it.
DDS_ReturnCode_t expand_field(const Walk &w, const DDS_DynamicData *data, const char *name,
                              const DDS_LongSeq *labels) {
    // Lives for this one report: it is finalized on success and on failure alike, so the callback
    // has to copy what it keeps.
    DRT_DynamicTypeMemberInfo info;
    DRT_DynamicTypeMemberInfo_initialize(&info);
    DDS_ReturnCode_t rc = DRT_DynamicType_get_field_info_by_name(
        &info, data, w.parents, name, DRT_StringBuilder_get_string(w.path));
    // The description taken from the sample knows nothing of the union branch around it, so the
    // labels are added here. Null labels mean the field lies in no branch and leave the list as
    // initialized.
    if (rc == DDS_RETCODE_OK && labels != nullptr &&
        DDS_LongSeq_copy(&info.labels, labels) == nullptr)
        rc = DDS_RETCODE_ERROR;
    if (rc == DDS_RETCODE_OK)
        rc = w.callback(w.handle, DRT_StringBuilder_get_string(w.path), &info);
    DRT_DynamicTypeMemberInfo_finalize(&info);
    return rc;
}

// Reports the discriminator of a union at path "u" as "u._d", then trims the path back to "u" so
// that the branches start from the same place. It gets no labels, since it exists whichever branch
// is selected.
DDS_ReturnCode_t expand_discriminator(const Walk &w, const DDS_DynamicData *data) {
    size_t start = DRT_StringBuilder_length(w.path);
    if (!DRT_StringBuilder_append(w.path, "._d"))
        return DDS_RETCODE_ERROR;
    DDS_ReturnCode_t rc = DDS_RETCODE_OK;
    if (w.matches()) {
        DRT_DynamicTypeMemberInfo info;
        DRT_DynamicTypeMemberInfo_initialize(&info);
        // On a union, index 0 means the discriminator; the branches follow from index 1.
        rc = DRT_DynamicType_get_field_info(&info, data, w.parents, 0,
                                            DRT_StringBuilder_get_string(w.path));
        if (rc == DDS_RETCODE_OK)
            rc = w.callback(w.handle, DRT_StringBuilder_get_string(w.path), &info);
        DRT_DynamicTypeMemberInfo_finalize(&info);
    }
    DRT_StringBuilder_trim(w.path, start);
    return rc;
}

// Visits all branches of a union one after another on the same sample, selecting each in turn, so
// a single walk reports fields that could never be present together in real data.
DDS_ReturnCode_t union_v1(const Walk &w, DDS_DynamicData *data, const DDS_TypeCode *type,
                          bool at_root) {
    DDS_ReturnCode_t rc;
    if (!at_root && (rc = w.append_name(".")) != DDS_RETCODE_OK)
        return rc;
    // Taken after the ".", so trimming to it leaves "u." ready for the next branch name.
    size_t start = DRT_StringBuilder_length(w.path);
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_UnsignedLong count = DDS_TypeCode_member_count(type, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE)
        return DDS_RETCODE_ERROR;
    for (DDS_UnsignedLong i = 0; i < count; ++i) {
        const char *name = DDS_TypeCode_member_name(type, i, &ex);
        if (ex != DDS_NO_EXCEPTION_CODE)
            return DDS_RETCODE_ERROR;
        // Trimming at the head of the loop removes the previous branch's name, whether that branch
        // was a leaf or was walked.
        DRT_StringBuilder_trim(w.path, start);
        if ((rc = w.append_name(name)) != DDS_RETCODE_OK)
            return rc;
        const DDS_TypeCode *member_type;
        DDS_TCKind kind;
        if ((rc = DRT_DynamicData_dealias_member_type(type, i, &member_type, &kind)) !=
            DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
            return rc;
        }
        // The walk selects each branch before it describes it.
        if ((rc = DRT_DynamicData_initialize_union(data, i)) != DDS_RETCODE_OK)
            return rc;
        // These labels replace those of an enclosing union: a field inside two nested unions
        // carries the labels of the inner branch alone. They must stay alive until the branch has
        // been walked, because the levels below hold a pointer to them.
        LabelSeq labels;
        if (!labels.read(type, i))
            return DDS_RETCODE_ERROR;
        if (DRT_DynamicType_is_primitive(kind)) {
            if (w.matches() && (rc = expand_field(w, data, name, &labels.seq)) != DDS_RETCODE_OK) {
                DRT_LOG_EXCEPTION("Failed to expand field.\n");
                return rc;
            }
            continue;
        }
        Holder holder;
        // The branch is bound by name, while the id pushed for its fields is its position counted
        // from 1. The first branch gives parent id 1, in line with the discriminator having index
        // 0.
        rc = with_bound(data, holder, name, 0, [&] {
            return entered(w, static_cast<DDS_DynamicDataMemberId>(i + 1),
                           "Failed to push parent ID into parent ID collection\n",
                           "Failed to pop parent ID from parent ID collection\n",
                           [&] { return level_v1(w, holder.data, &labels.seq, name); });
        });
        if (rc != DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Internal process to get field matching fields failed.\n");
            return rc;
        }
    }
    // The "." added on entry stays in the path. The caller took its own start before it and trims
    // further back.
    DRT_StringBuilder_trim(w.path, start);
    return DDS_RETCODE_OK;
}

// Walks the members in the order the sample lists them. The labels are passed on unchanged, so
// every field of a struct that is a union branch carries that branch's labels, at whatever depth
// nested structs put it.
DDS_ReturnCode_t struct_v1(const Walk &w, DDS_DynamicData *data, const DDS_LongSeq *labels,
                           bool at_root) {
    DDS_ReturnCode_t rc;
    if (!at_root && (rc = w.append_name(".")) != DDS_RETCODE_OK)
        return rc;
    size_t start = DRT_StringBuilder_length(w.path);
    DDS_UnsignedLong count = DDS_DynamicData_get_member_count(data);
    for (DDS_UnsignedLong i = 0; i < count; ++i) {
        DDS_DynamicDataMemberInfo member;
        if ((rc = DDS_DynamicData_get_member_info_by_index(data, &member, i)) != DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Failed to get member info by index from DDS_DynamicData "
                              "instance.\n");
            return rc;
        }
        // Drops what the previous member left, including the trailing "." of a nested struct.
        DRT_StringBuilder_trim(w.path, start);
        if ((rc = w.append_name(member.member_name)) != DDS_RETCODE_OK)
            return rc;
        // The expression is tested for leaves only. A struct whose own path does not match is
        // still entered, since a field below it may match.
        if (DRT_DynamicType_is_primitive(member.member_kind)) {
            if (w.matches() &&
                (rc = expand_field(w, data, member.member_name, labels)) != DDS_RETCODE_OK) {
                DRT_LOG_EXCEPTION("Failed to expand field.\n");
                return rc;
            }
            continue;
        }
        // A new holder for each complex member: it is bound to this member for the walk below it
        // and released at the end of the iteration.
        Holder holder;
        rc = with_bound(data, holder, nullptr, member.member_id, [&] {
            return entered(w, member.member_id,
                           "Failed to push parent ID into parent ID collection\n",
                           "Failed to pop parent ID from parent ID collection\n",
                           [&] { return level_v1(w, holder.data, labels, member.member_name); });
        });
        if (rc != DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Failed to get matching fields from a sample's complex member.\n");
            return rc;
        }
    }
    DRT_StringBuilder_trim(w.path, start);
    return DDS_RETCODE_OK;
}

// One step of the version 1 recursion: resolves the type of `data` and hands it to the walk for
// its kind, which comes back here for complex members. `element_name` matters only to sequences
// and arrays, which build the names of their elements from it.
DDS_ReturnCode_t level_v1(const Walk &w, DDS_DynamicData *data, const DDS_LongSeq *labels,
                          const char *element_name) {
    // An empty path marks the outermost type. Its members get no leading ".", which gives "x" and
    // not ".x".
    bool at_root = DRT_StringBuilder_length(w.path) == 0;
    const DDS_TypeCode *type;
    DDS_TCKind kind;
    DDS_ReturnCode_t rc = DRT_DynamicData_dealias_dynamic_data(data, &type, &kind);
    if (rc != DDS_RETCODE_OK)
        return rc;
    switch (kind) {
    case DDS_TK_UNION:
        if ((rc = expand_discriminator(w, data)) != DDS_RETCODE_OK) {
            DRT_LOG_EXCEPTION("Failed to get discriminator for union field.\n");
            return rc;
        }
        return union_v1(w, data, type, at_root);
    case DDS_TK_SEQUENCE:
        if ((rc = sequence_v1(w, data, labels, element_name)) != DDS_RETCODE_OK)
            DRT_LOG_EXCEPTION("Failed to process a sequence field.\n");
        return rc;
    case DDS_TK_ARRAY: {
        // Starts at 0 for each array, so element ids begin again at 1 whenever an array is
        // entered.
        DDS_Long counter = 0;
        if ((rc = array_v1(w, data, 0, &counter, labels, element_name)) != DDS_RETCODE_OK)
            DRT_LOG_EXCEPTION("Failed to process an array field.\n");
        return rc;
    }
    case DDS_TK_STRUCT:
    case DDS_TK_VALUE:
        return struct_v1(w, data, labels, at_root);
    // A kind that has no members and no elements adds no field and is not an error.
    default:
        return DDS_RETCODE_OK;
    }
}

// The element walk shared by sequences and arrays: `data` is the collection's element holder.
DDS_ReturnCode_t complex_element_v1(const Walk &w, DDS_DynamicData *element,
                                    DDS_TCKind element_kind, const DDS_LongSeq *labels,
                                    const char *name, bool in_sequence) {
    DDS_ReturnCode_t rc = DDS_RETCODE_OK;
    switch (element_kind) {
    // An array or sequence inside a collection takes the element's generated name as its base
    // name, so the inner indexes are added to the outer one.
    case DDS_TK_ARRAY: {
        DDS_Long counter = 0;
        if ((rc = array_v1(w, element, 0, &counter, labels, name)) != DDS_RETCODE_OK)
            DRT_LOG_EXCEPTION("Failed to process an array field.\n");
        break;
    }
    case DDS_TK_SEQUENCE:
        if ((rc = sequence_v1(w, element, labels, name)) != DDS_RETCODE_OK)
            DRT_LOG_EXCEPTION("Failed to process a sequence field.\n");
        break;
    case DDS_TK_STRUCT:
    case DDS_TK_UNION:
    case DDS_TK_VALUE:
        // Structures that are elements of a sequence start again without labels.
        if ((rc = level_v1(w, element, in_sequence ? nullptr : labels, in_sequence ? name : "")) !=
            DDS_RETCODE_OK)
            DRT_LOG_EXCEPTION("Internal process to get field matching fields failed.\n");
        break;
    default:
        break;
    }
    return rc;
}

// Reports the length first and then either one blob or the elements up to the bound. How many
// elements the sample itself holds plays no part, because the columns have to fit any sample of
// the type.
DDS_ReturnCode_t sequence_v1(const Walk &w, DDS_DynamicData *data, const DDS_LongSeq *labels,
                             const char *element_name) {
    size_t start = DRT_StringBuilder_length(w.path);
    const DDS_TypeCode *type, *element_type;
    DDS_TCKind kind, element_kind;
    if (DRT_DynamicData_dealias_dynamic_data(data, &type, &kind) != DDS_RETCODE_OK ||
        DRT_DynamicData_dealias_content_type(type, &element_type, &element_kind) !=
            DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    // The greatest length the type allows; an unbounded sequence gives 2,147,483,647.
    DDS_UnsignedLong bound = DDS_TypeCode_length(type, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        DRT_LOG_EXCEPTION("Failed to retrieve length from DDS_TypeCode.\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_ReturnCode_t rc;
    // The expression is tested against the path of the sequence itself, before ".length" is added.
    if (w.matches()) {
        if (!DRT_StringBuilder_append(w.path, ".length"))
            return DDS_RETCODE_ERROR;
        // The bound travels in the element count of the length field, which is where a callback
        // can recognise an unbounded sequence before any element arrives.
        rc = w.report({"length", 1, DDS_TK_ULONG, bound, element_kind, true, false, labels});
        DRT_StringBuilder_trim(w.path, start);
        if (rc != DDS_RETCODE_OK)
            return rc;
    }
    // The blob uses the sequence's own path and id 2, the id that element [0] would have; the two
    // never occur together because this branch returns.
    if (is_blob(element_kind, w.flags, DRT_MATCH_FLAG_CHAR_SEQUENCE, DRT_MATCH_FLAG_OCTET_SEQUENCE))
        return w.matches() ? w.report({element_name, 2, DDS_TK_SEQUENCE, bound, element_kind, true,
                                       true, labels})
                           : DDS_RETCODE_OK;
    // The kind is the same for all elements, so the choice between reporting and entering them is
    // made once, outside the loop.
    bool primitive = DRT_DynamicType_is_primitive(element_kind);
    DDS_UnsignedLong count =
        bound < DRT_SEQUENCE_EXPANSION_MAX ? bound : DRT_SEQUENCE_EXPANSION_MAX;
    // Every element has the same fields: one bound element stands for all of them.
    Holder holder;
    // Kept as a lambda so that the same loop can run with an element bound to `holder` or, for
    // primitives and empty sequences, with nothing bound.
    auto elements = [&] {
        DDS_ReturnCode_t result = DDS_RETCODE_OK;
        for (DDS_UnsignedLong i = 0; i < count && result == DDS_RETCODE_OK; ++i) {
            // Cannot overflow, as `count` is capped at 32,768.
            auto index = static_cast<DDS_Long>(i);
            char name[drt::kElementNameCapacity];
            if ((result = w.enter_element(start, index, element_name, name,
                                          "Failed to generate sequence element name\n")) !=
                DDS_RETCODE_OK)
                break;
            // Id 1 is taken by the length, so element [0] has id 2 and element [3] has id 5.
            if (primitive) {
                if (w.matches())
                    result = w.report(
                        {name, index + 2, element_kind, 0, DDS_TK_NULL, true, false, labels});
                continue;
            }
            // As a parent, an element is pushed with its index counted from 1, without the place
            // kept for the length: element [3] gives parent id 4, where a primitive element [3]
            // would have id 5. Code that follows parent ids has to know the difference.
            result = entered(w, index + 1, "Failed to push member ID into parents ID collection\n",
                             "Failed to pop member ID from parents ID collection\n", [&] {
                                 return complex_element_v1(w, holder.data, element_kind, labels,
                                                           name, true);
                             });
        }
        // Reached after a failure as well, so the caller finds the path as it was.
        DRT_StringBuilder_trim(w.path, start);
        return result;
    };
    // Element 1 is bound once for the whole loop. A sequence of bound 0 has no element to bind,
    // and binding one for primitives would serve nothing.
    return primitive || count == 0 ? elements() : with_bound(data, holder, nullptr, 1, elements);
}

// Handles one dimension per call and recurses for the next on the same `data`, since the sample
// holds all dimensions as one array. For [2][3] the outer call makes two inner calls, which number
// their elements 1 to 3 and 4 to 6.
DDS_ReturnCode_t array_v1(const Walk &w, DDS_DynamicData *data, DDS_UnsignedLong dimension,
                          DDS_Long *counter, const DDS_LongSeq *labels, const char *element_name) {
    const DDS_TypeCode *type, *element_type;
    DDS_TCKind kind, element_kind;
    if (DRT_DynamicData_dealias_dynamic_data(data, &type, &kind) != DDS_RETCODE_OK ||
        DRT_DynamicData_dealias_content_type(type, &element_type, &element_kind) !=
            DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to de-alias type.\n");
        return DDS_RETCODE_ERROR;
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_UnsignedLong dimensions = DDS_TypeCode_array_dimension_count(type, &ex);
    DDS_UnsignedLong length = DDS_TypeCode_array_dimension(type, dimension, &ex);
    DDS_UnsignedLong all = DDS_TypeCode_element_count(type, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        DRT_LOG_EXCEPTION("Failed to retrieve array length from DDS_TypeCode.\n");
        return DDS_RETCODE_ERROR;
    }
    // Decided before any index is added, so a blob array is reported once, in the call for the
    // first dimension, with the element count of all dimensions together: 6 for [2][3].
    if (is_blob(element_kind, w.flags, DRT_MATCH_FLAG_CHAR_ARRAY, DRT_MATCH_FLAG_OCTET_ARRAY))
        return w.matches() ? w.report({element_name, 1, DDS_TK_ARRAY, all, element_kind, false,
                                       true, labels})
                           : DDS_RETCODE_OK;
    size_t start = DRT_StringBuilder_length(w.path);
    // Only the innermost dimension has elements to report; the outer ones just add their index to
    // the path.
    bool last = dimension + 1 == dimensions;
    bool primitive = DRT_DynamicType_is_primitive(element_kind);
    Holder holder;
    auto elements = [&] {
        DDS_ReturnCode_t result = DDS_RETCODE_OK;
        for (DDS_UnsignedLong i = 0; i < length && result == DDS_RETCODE_OK; ++i) {
            auto index = static_cast<DDS_Long>(i);
            char name[drt::kElementNameCapacity];
            if ((result = w.enter_element(start, index, element_name, name,
                                          "Failed to generate array element name\n")) !=
                DDS_RETCODE_OK)
                break;
            // No id is pushed here, because an outer index is no member of its own; it shows in
            // the path and in how far the counter has run.
            if (!last) {
                result = array_v1(w, data, dimension + 1, counter, labels, name);
                continue;
            }
            // Counted before the expression is tested, so an element has the same id whichever
            // fields are asked for. In [2][3], element [1][0] follows the three elements of row 0
            // and gets id 4.
            DDS_Long id = ++*counter;
            if (primitive) {
                if (w.matches())
                    result =
                        w.report({name, id, element_kind, 0, DDS_TK_NULL, false, false, labels});
                continue;
            }
            result = entered(w, id, "Failed to add member ID to parent ID collection\n",
                             "Failed to pop member ID from parent ID collection\n", [&] {
                                 return complex_element_v1(w, holder.data, element_kind, labels,
                                                           name, false);
                             });
        }
        DRT_StringBuilder_trim(w.path, start);
        return result;
    };
    // Outer dimensions must not bind: the inner calls work on the same `data` and bind its first
    // element themselves, once for each innermost run. An array of length 0 has no element to
    // bind.
    return !last || primitive || length == 0 ? elements()
                                             : with_bound(data, holder, nullptr, 1, elements);
}

/* ---- Version 2 ---- */

struct WalkV2 {
    const char *expression;
    DRT_DynamicType_onMatchedFieldCallbackWStop callback;
    DDS_Long flags;
    void *handle;
    // Borrowed from the entry function and shared by all levels, so each level has to undo what it
    // appends.
    DRT_StringBuilder *path;
    // Written by the callback through its pointer argument. The walk never clears it, so once set
    // it ends every loop on the way out.
    DDS_Long stop = 0;

    bool matches() const { return DRT_StringBuilder_fnmatch(path, expression, 0) == 1; }

    // Reports one field with the names and kinds the version 2 walk gives.
    DDS_ReturnCode_t report(const char *member_name, DDS_TCKind kind,
                            DDS_TCKind element_kind = DDS_TK_NULL,
                            DDS_UnsignedLong element_count = 0, bool sequence_element = false,
                            bool blob = false) {
        // A field that does not match is passed over with success, so callers can report without
        // testing first.
        if (!matches())
            return DDS_RETCODE_OK;
        DRT_DynamicTypeMemberInfo info;
        // Sets everything the version 2 walk does not know, such as the member id, parent ids and
        // labels, to its initial state.
        if (!DRT_DynamicTypeMemberInfo_initialize(&info))
            return DDS_RETCODE_ERROR;
        info.member_kind = kind;
        info.element_kind = element_kind;
        info.element_count = element_count;
        info.is_sequence_element = sequence_element ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
        info.is_blob = blob ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
        // Both names are copied because finalize frees them; pointing at the path buffer or the
        // type code's own string would free memory the descriptor does not own.
        info.member_name = DDS_String_dup(member_name);
        info.full_member_name = DDS_String_dup(DRT_StringBuilder_get_string(path));
        // Stays an error unless both names were copied. The callback never sees a descriptor that
        // lacks a name, and finalize releases the one copy that may have succeeded.
        DDS_ReturnCode_t rc = DDS_RETCODE_ERROR;
        if (info.member_name != nullptr && info.full_member_name != nullptr) {
            callback(handle, DRT_StringBuilder_get_string(path), &info, &stop);
            rc = DDS_RETCODE_OK;
        }
        DRT_DynamicTypeMemberInfo_finalize(&info);
        return rc;
    }
    // A primitive leaf of type `type`, named `member_name`.
    DDS_ReturnCode_t leaf(const DDS_TypeCode *type, const char *member_name) {
        DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
        DDS_TCKind kind = DDS_TypeCode_kind(type, &ex);
        return ex != DDS_NO_EXCEPTION_CODE ? DDS_RETCODE_ERROR : report(member_name, kind);
    }
    const char *last_name() const { return DRT_StringBuilder_get_last_member_name(path); }
    // Callers test this after each step, as a stop leaves the result at DDS_RETCODE_OK and
    // checking the result alone would let the walk run on.
    bool ended(DDS_ReturnCode_t rc) const { return rc != DDS_RETCODE_OK || stop != 0; }
};

DDS_ReturnCode_t level_v2(WalkV2 &w, const DDS_TypeCode *type);

// A primitive leaf is reported, anything else walked, at the current path.
DDS_ReturnCode_t element_v2(WalkV2 &w, const DDS_TypeCode *type, DDS_TCKind kind) {
    // The leaf takes its name from the end of the path because elements and alias targets have no
    // member name in the type code.
    return DRT_DynamicType_is_primitive(kind) ? w.leaf(type, w.last_name()) : level_v2(w, type);
}

// The members of a struct or value type, its base's first, at the same path level.
DDS_ReturnCode_t members_v2(WalkV2 &w, const DDS_TypeCode *type, size_t start) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    // Null when the type has no base, which ends the recursion. With bases A and B, B derived from
    // A, the order is A's members, B's, then the type's own.
    const DDS_TypeCode *base = DDS_TypeCode_concrete_base_type(type, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE)
        return DDS_RETCODE_ERROR;
    DDS_ReturnCode_t rc;
    if (base != nullptr) {
        DDS_TCKind kind;
        // The base may be named through an alias, and an alias has no members to list.
        if (DRT_DynamicData_dealias_with_type(&base, &kind) != DDS_RETCODE_OK)
            return DDS_RETCODE_ERROR;
        // A base that was walked to its end has trimmed the path to `start`, so the type's own
        // members follow at the same level without a further trim.
        if (w.ended(rc = members_v2(w, base, start)))
            return rc;
    }
    DDS_UnsignedLong count = DDS_TypeCode_member_count(type, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE)
        return DDS_RETCODE_ERROR;
    for (DDS_UnsignedLong i = 0; i < count; ++i) {
        const char *name = DDS_TypeCode_member_name(type, i, &ex);
        const DDS_TypeCode *member_type = DDS_TypeCode_member_type(type, i, &ex);
        DDS_TCKind kind = DDS_TypeCode_kind(member_type, &ex);
        if (ex != DDS_NO_EXCEPTION_CODE || !DRT_StringBuilder_append(w.path, name))
            return DDS_RETCODE_ERROR;
        rc = DRT_DynamicType_is_primitive(kind) ? w.leaf(member_type, name)
                                                : level_v2(w, member_type);
        // Leaves the member's name in the path; level_v2 trims it on its way out.
        if (w.ended(rc))
            return rc;
        DRT_StringBuilder_trim(w.path, start);
    }
    return DDS_RETCODE_OK;
}

// Works on the type code alone, so no branch has to be selected and no element bound: the walk
// only needs the path and the stop flag. On a normal end the path has the length it had on entry.
DDS_ReturnCode_t level_v2(WalkV2 &w, const DDS_TypeCode *type) {
    size_t entry = DRT_StringBuilder_length(w.path);
    DDS_ReturnCode_t rc = DDS_RETCODE_OK;
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TCKind kind = DDS_TypeCode_kind(type, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE)
        return DDS_RETCODE_ERROR;
    switch (kind) {
    case DDS_TK_STRUCT:
    case DDS_TK_VALUE:
    case DDS_TK_UNION: {
        // At the root the path is empty and no separator is wanted; below it, "pos" becomes "pos."
        // before a member is added.
        if (entry != 0 && !DRT_StringBuilder_append(w.path, "."))
            return DDS_RETCODE_ERROR;
        size_t start = DRT_StringBuilder_length(w.path);
        if (kind == DDS_TK_UNION) {
            const DDS_TypeCode *disc = DDS_TypeCode_discriminator_type(type, &ex);
            if (ex != DDS_NO_EXCEPTION_CODE || !DRT_StringBuilder_append(w.path, "_d"))
                return DDS_RETCODE_ERROR;
            // Leaves through the switch and not by returning, so the trim at the end still runs.
            if (w.ended(rc = w.leaf(disc, "_d")))
                break;
            DRT_StringBuilder_trim(w.path, start);
            DDS_UnsignedLong count = DDS_TypeCode_member_count(type, &ex);
            for (DDS_UnsignedLong i = 0; i < count && !w.ended(rc); ++i) {
                const char *name = DDS_TypeCode_member_name(type, i, &ex);
                const DDS_TypeCode *member_type = DDS_TypeCode_member_type(type, i, &ex);
                DDS_TCKind member_kind = DDS_TypeCode_kind(member_type, &ex);
                if (ex != DDS_NO_EXCEPTION_CODE || !DRT_StringBuilder_append(w.path, name))
                    return DDS_RETCODE_ERROR;
                rc = DRT_DynamicType_is_primitive(member_kind) ? w.leaf(member_type, name)
                                                               : level_v2(w, member_type);
                // After the last branch this leaves the separator in the path, which the trim at
                // the end removes.
                if (!w.ended(rc))
                    DRT_StringBuilder_trim(w.path, start);
            }
        } else {
            rc = members_v2(w, type, start);
        }
        break;
    }
    case DDS_TK_SEQUENCE: {
        const DDS_TypeCode *element = DDS_TypeCode_content_type(type, &ex);
        // The kind is read without following aliases, so a typedef'd element shows up as
        // DDS_TK_ALIAS here, where the version 1 walk sees the kind behind the alias. Such
        // elements go through the alias case one level down.
        DDS_TCKind element_kind = DDS_TypeCode_kind(element, &ex);
        DDS_UnsignedLong bound = DDS_TypeCode_length(type, &ex);
        if (ex != DDS_NO_EXCEPTION_CODE)
            return DDS_RETCODE_ERROR;
        // The length is reported only if both paths match: the sequence's own path is tested here,
        // and the path with ".length" inside report.
        if (w.matches()) {
            if (!DRT_StringBuilder_append(w.path, ".length"))
                return DDS_RETCODE_ERROR;
            rc = w.report("length", DDS_TK_ULONG, element_kind, bound, true);
            DRT_StringBuilder_trim(w.path, entry);
            // Lets a callback stop on the bound it has just seen. The column counter relies on it
            // to leave an unbounded sequence before up to 32,768 elements are expanded.
            if (w.ended(rc))
                return rc;
        }
        if (is_blob(element_kind, w.flags, DRT_MATCH_FLAG_CHAR_SEQUENCE,
                    DRT_MATCH_FLAG_OCTET_SEQUENCE))
            return w.report(w.last_name(), DDS_TK_SEQUENCE, element_kind, bound, true, true);
        // Without the cap an unbounded sequence would run through more than two thousand million
        // elements.
        DDS_UnsignedLong count =
            bound < DRT_SEQUENCE_EXPANSION_MAX ? bound : DRT_SEQUENCE_EXPANSION_MAX;
        for (DDS_UnsignedLong i = 0; i < count && !w.ended(rc); ++i) {
            if (!DRT_StringBuilder_append_format(w.path, "[%d]", static_cast<int>(i)))
                return DDS_RETCODE_ERROR;
            rc = element_v2(w, element, element_kind);
            if (!w.ended(rc))
                DRT_StringBuilder_trim(w.path, entry);
        }
        break;
    }
    case DDS_TK_ARRAY: {
        const DDS_TypeCode *element = DDS_TypeCode_content_type(type, &ex);
        DDS_TCKind element_kind = DDS_TypeCode_kind(element, &ex);
        DDS_UnsignedLong dimensions = DDS_TypeCode_array_dimension_count(type, &ex);
        // `lengths` and `indexes` have room for ten dimensions; a type with more is refused, as it
        // would write past them.
        if (ex != DDS_NO_EXCEPTION_CODE || dimensions > 10)
            return DDS_RETCODE_ERROR;
        DDS_UnsignedLong lengths[10];
        DDS_UnsignedLong count = 1;
        for (DDS_UnsignedLong d = 0; d < dimensions; ++d) {
            lengths[d] = DDS_TypeCode_array_dimension(type, d, &ex);
            // A dimension of length 0 makes the product 0. The loop below then never runs, so its
            // "%" and "/" never meet a zero length.
            count *= lengths[d];
        }
        if (ex != DDS_NO_EXCEPTION_CODE)
            return DDS_RETCODE_ERROR;
        // Reported at the array's own path with the count of all dimensions together, so 6 for
        // [2][3].
        if (is_blob(element_kind, w.flags, DRT_MATCH_FLAG_CHAR_ARRAY, DRT_MATCH_FLAG_OCTET_ARRAY))
            return w.report(w.last_name(), DDS_TK_ARRAY, element_kind, count, false, true);
        for (DDS_UnsignedLong flat = 0; flat < count && !w.ended(rc); ++flat) {
            // Row-major: the last index varies fastest.
            DDS_UnsignedLong indexes[10];
            // With lengths [2][3] and flat = 4, the last index is 4 % 3 = 1 and rest becomes 4 / 3
            // = 1; the first index is then 1 % 2 = 1, which gives [1][1].
            DDS_UnsignedLong rest = flat;
            // The test comes before the decrement takes effect, so the unsigned `d` runs from
            // dimensions - 1 down to 0 and the body never sees a wrapped value.
            for (DDS_UnsignedLong d = dimensions; d-- > 0;) {
                indexes[d] = rest % lengths[d];
                rest /= lengths[d];
            }
            // Indexes are found from last to first but must be written first to last, hence the
            // second loop.
            for (DDS_UnsignedLong d = 0; d < dimensions; ++d)
                if (!DRT_StringBuilder_append_format(w.path, "[%d]", static_cast<int>(indexes[d])))
                    return DDS_RETCODE_ERROR;
            rc = element_v2(w, element, element_kind);
            if (!w.ended(rc))
                DRT_StringBuilder_trim(w.path, entry);
        }
        break;
    }
    // An alias adds nothing to the path. A chain of aliases is followed one step per call until a
    // primitive is reported or a struct, sequence or array is walked.
    case DDS_TK_ALIAS: {
        const DDS_TypeCode *content = DDS_TypeCode_content_type(type, &ex);
        DDS_TCKind content_kind = DDS_TypeCode_kind(content, &ex);
        if (ex != DDS_NO_EXCEPTION_CODE)
            return DDS_RETCODE_ERROR;
        rc = element_v2(w, content, content_kind);
        break;
    }
    default:
        break;
    }
    // Covers every way out of the switch by break, including loops ended by an error or a stop
    // with part of a path still appended.
    DRT_StringBuilder_trim(w.path, entry);
    return rc;
}

} // namespace

extern "C" {

DDS_ReturnCode_t DRT_DynamicType_get_field_info(DRT_DynamicTypeMemberInfo *info,
                                                const DDS_DynamicData *type,
                                                const DRT_DynamicTypeMemberIdCollection *parents_id,
                                                DDS_UnsignedLong field_index, const char *path) {
    if (info == nullptr || type == nullptr || parents_id == nullptr || path == nullptr) {
        DRT_LOG_EXCEPTION("bad parameter\n");
        return DDS_RETCODE_ERROR;
    }
    const DDS_TypeCode *type_code;
    DDS_TCKind kind;
    // The kind has to be known first, since an index means something else in a union than in other
    // types.
    if (DRT_DynamicData_dealias_dynamic_data(type, &type_code, &kind) != DDS_RETCODE_OK)
        return DDS_RETCODE_ERROR;
    if (kind == DDS_TK_UNION)
        // The discriminator at index 0, member n - 1 of the type at index n.
        return DRT_DynamicType_get_field_info_v3(info, type_code, parents_id, field_index, path);
    DDS_DynamicDataMemberInfo member;
    // The sample's own description is preferred; the type code serves when the sample has none for
    // this index. Both ways use the same index and fill the same `info`.
    if (DDS_DynamicData_get_member_info_by_index(type, &member, field_index) != DDS_RETCODE_OK)
        return DRT_DynamicType_get_field_info_from_type_code(info, type_code, parents_id,
                                                             field_index, path);
    // Describes a plain member: it is marked neither as a sequence element nor as a blob, and has
    // no labels.
    return drt::fill_info(info,
                          {member.member_name != nullptr ? member.member_name : "",
                           member.member_id, member.member_kind, member.element_count,
                           member.element_kind, false, false, nullptr},
                          path, parents_id);
}

DDS_ReturnCode_t
DRT_DynamicType_get_field_info_by_name(DRT_DynamicTypeMemberInfo *info, const DDS_DynamicData *type,
                                       const DRT_DynamicTypeMemberIdCollection *parentsId,
                                       const char *fieldName, const char *path) {
    DDS_DynamicDataMemberInfo member;
    // The order of the tests matters: each pointer is checked before it is used, and `member` is
    // read only once the lookup has filled it. The lookup goes by name, with 0 as the id.
    if (info == nullptr || type == nullptr || parentsId == nullptr || fieldName == nullptr ||
        path == nullptr ||
        DDS_DynamicData_get_member_info(type, &member, fieldName, 0) != DDS_RETCODE_OK ||
        drt::fill_info(info,
                       {member.member_name, member.member_id, member.member_kind,
                        member.element_count, member.element_kind, false, false, nullptr},
                       path, parentsId) != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to initialize DRT_DynamicTypeMemberInfo.\n");
        return DDS_RETCODE_ERROR;
    }
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DRT_DynamicType_get_matching_fields(const DDS_TypeCode *type,
                                                     const char *expression,
                                                     DRT_DynamicType_onMatchedFieldCallback cb,
                                                     DDS_Long flags, void *handle) {
    DRT_PRECONDITION(type == NULL, DDS_RETCODE_ERROR);
    DRT_PRECONDITION(expression == NULL, DDS_RETCODE_ERROR);
    DRT_PRECONDITION(cb == NULL, DDS_RETCODE_ERROR);
    // Deletes the sample on each return below, so the error paths need no clean-up of their own.
    struct Sample {
        DDS_DynamicData *data;
        ~Sample() { DDS_DynamicData_delete(data); }
    } sample{DRT_DynamicType_custom_new_with_tc(type)};
    if (sample.data == nullptr) {
        DRT_LOG_EXCEPTION("Failed to allocate DDS_DynamicData instance.\n");
        return DDS_RETCODE_ERROR;
    }
    // Every union branch, sequence element and array element the walk binds must be there.
    DDS_ReturnCode_t rc = DRT_DynamicData_initialize_sample(sample.data);
    if (rc != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Failed to initialize DDS_DynamicData sample.\n");
        return rc;
    }
    drt::PathBuffer buffer;
    DRT_DynamicTypeMemberIdCollection parents;
    // Starts empty: fields directly in the root have no parents. There is no return between here
    // and finalize, so the ids are released whatever the walk gives.
    DRT_DynamicTypeMemberIdCollection_initialize(&parents);
    Walk w{expression, cb, flags, handle, &buffer.builder, &parents};
    // The root has no union branch around it and no name, hence null labels and an empty element
    // name.
    rc = level_v1(w, sample.data, nullptr, "");
    DRT_DynamicTypeMemberIdCollection_finalize(&parents);
    return rc;
}

DDS_ReturnCode_t
DRT_DynamicType_get_matching_fields_v2(const DDS_TypeCode *type, const char *expression,
                                       DRT_DynamicType_onMatchedFieldCallbackWStop cb,
                                       DDS_Long flags, void *handle) {
    // Needs neither a sample nor a stack of parent ids, which makes this walk cheaper to start
    // than version 1 and is also why its descriptors carry no ids.
    drt::PathBuffer buffer;
    WalkV2 w{expression, cb, flags, handle, &buffer.builder};
    DDS_ReturnCode_t rc = level_v2(w, type);
    // A walk the callback stopped has succeeded.
    return w.stop != 0 ? DDS_RETCODE_OK : rc;
}

void DRT_DynamicType_onMatchedFieldColumnCount(void *handle, const char *,
                                               const DRT_DynamicTypeMemberInfo *field,
                                               DDS_Long *stop) {
    // The caller's running total; nothing is reset here.
    auto *count = static_cast<DDS_Long *>(handle);
    // An unbounded sequence cannot be counted in columns.
    if (field->is_sequence_element && field->element_count == 0x7FFFFFFFu) {
        *count = 0x7FFFFFFF;
        *stop = 1;
        // Returns before the increment, which would overflow the count just set to the largest
        // value.
        return;
    }
    // Each reported field is one column, the length of a sequence included: a sequence of at most
    // 3 longs adds 4.
    ++*count;
}

DDS_Long DRT_DynamicData_get_column_count(const DDS_TypeCode *type, DDS_Long flags) {
    if (type == nullptr) {
        DRT_LOG_EXCEPTION("bad parameter\n");
        return -1;
    }
    // The walk counts from here with "*", which matches any path. A type without fields gives 0,
    // which is a valid answer and distinct from the -1 of a failure.
    DDS_Long count = 0;
    if (DRT_DynamicType_get_matching_fields_v2(type, "*", DRT_DynamicType_onMatchedFieldColumnCount,
                                               flags, &count) != DDS_RETCODE_OK) {
        DRT_LOG_EXCEPTION("Get matching fields error\n");
        return -1;
    }
    return count;
}

} // extern "C"
