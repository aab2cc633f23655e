// What the walks share: the path buffer, element names, case labels and the filling and
// reporting of one field's descriptor.
#pragma once

#include "DynamicType.h"

#include "xtypes/MemberKinds.hpp"

namespace drt {

// Paths hold at most 1,023 characters.
constexpr int kPathCapacity = 1024;
// Element names ("name[i]") hold at most 149 characters.
constexpr int kElementNameCapacity = 150;

// A zeroed path buffer with its builder, owned by a walk's entry.
struct PathBuffer {
    char text[kPathCapacity] = {};
    DRT_StringBuilder builder{};
    PathBuffer() { DRT_StringBuilder_initialize(&builder, text, sizeof text); }
    ~PathBuffer() { DRT_StringBuilder_finalize(&builder); }
    PathBuffer(const PathBuffer &) = delete;
    PathBuffer &operator=(const PathBuffer &) = delete;
};

// A member holder: a dynamic data object without a type, deleted with the object. Its user
// unbinds it before it goes.
struct Holder {
    DDS_DynamicData *data = DRT_DynamicType_custom_new();
    Holder() = default;
    ~Holder() { DDS_DynamicData_delete(data); }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;
};

// The member of a field value that holds a T: every member of the union starts at its address.
template <typename T> T *held(DRT_DynamicDataFieldValueUnion &value) {
    return reinterpret_cast<T *>(&value);
}
template <typename T> const T &held(const DRT_DynamicDataFieldValueUnion &value) {
    return *reinterpret_cast<const T *>(&value);
}

// Unbinds `holder` from `data`; `rc`, or the unbinding's failure when `rc` is a success.
DDS_ReturnCode_t unbind(DDS_DynamicData *data, Holder &holder, DDS_ReturnCode_t rc);

// The case labels of one union member, released with the object.
struct LabelSeq {
    DDS_LongSeq seq = DDS_SEQUENCE_INITIALIZER;
    LabelSeq() = default;
    ~LabelSeq() { DDS_LongSeq_finalize(&seq); }
    LabelSeq(const LabelSeq &) = delete;
    LabelSeq &operator=(const LabelSeq &) = delete;
    // The labels of member `index` of the union `type`, in the type's order.
    bool read(const DDS_TypeCode *type, DDS_UnsignedLong index);
};

// The descriptor contents of one reported field, beside its path and parents.
struct FieldReport {
    const char *member_name;
    DDS_DynamicDataMemberId member_id;
    DDS_TCKind member_kind;
    DDS_UnsignedLong element_count;
    DDS_TCKind element_kind;
    bool is_sequence_element;
    bool is_blob;
    const DDS_LongSeq *labels; // NULL: none
};

// A failure message under the failure bit, with the walk's prefix.
void log_failure(const char *message);

// Fills an initialized descriptor; 0, or 1 when a copy fails.
DDS_ReturnCode_t fill_info(DRT_DynamicTypeMemberInfo *info, const FieldReport &field,
                           const char *path, const DRT_DynamicTypeMemberIdCollection *parents);

// Builds the descriptor, hands it to the callback and releases it; the callback's result, or 1
// when the descriptor cannot be built.
DDS_ReturnCode_t report_field(const FieldReport &field, const char *path,
                              const DRT_DynamicTypeMemberIdCollection *parents,
                              DRT_DynamicType_onMatchedFieldCallback callback, void *handle);

// What one walk works with: its expression, callback and flags, the path and the parent ids.
struct Walk {
    const char *expression;
    DRT_DynamicType_onMatchedFieldCallback callback;
    DDS_Long flags;
    void *handle;
    DRT_StringBuilder *path;
    DRT_DynamicTypeMemberIdCollection *parents;

    bool matches() const { return DRT_StringBuilder_fnmatch(path, expression, 0) == 1; }
    DDS_ReturnCode_t report(const FieldReport &field) const {
        return report_field(field, DRT_StringBuilder_get_string(path), parents, callback, handle);
    }
    // A path that does not fit the builder would leave a name out and let two fields share a
    // column: the field fails instead.
    DDS_ReturnCode_t append_name(const char *name) const;
    DDS_ReturnCode_t append_index(DDS_Long index) const;
    // Puts the path back to `start` followed by "[index]" and names the element
    // "<collection>[index]" in `name`. A name that does not fit fails the element as a path does,
    // logged as `name_failure`.
    DDS_ReturnCode_t enter_element(size_t start, DDS_Long index, const char *collection,
                                   char (&name)[kElementNameCapacity],
                                   const char *name_failure) const;
};

// Whether a collection of `element_kind` is one blob field under the match flags.
inline bool is_blob(DDS_TCKind element_kind, DDS_Long flags, int char_flag, int octet_flag) {
    return (element_kind == DDS_TK_CHAR && (flags & char_flag) != 0) ||
           (element_kind == DDS_TK_OCTET && (flags & octet_flag) != 0);
}

// Pushes `id`, walks what `body` walks, pops; a failed push or pop fails the level.
template <typename Body>
DDS_ReturnCode_t entered(const Walk &w, DDS_DynamicDataMemberId id, const char *push_failure,
                         const char *pop_failure, Body body) {
    if (!DRT_DynamicTypeMemberIdCollection_push_member_id(w.parents, id)) {
        log_failure(push_failure);
        return DDS_RETCODE_ERROR;
    }
    DDS_ReturnCode_t rc = body();
    if (DRT_DynamicTypeMemberIdCollection_pop_member_id(w.parents) < 0) {
        log_failure(pop_failure);
        return rc != DDS_RETCODE_OK ? rc : DDS_RETCODE_ERROR;
    }
    return rc;
}

} // namespace drt
