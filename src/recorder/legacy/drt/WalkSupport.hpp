// What the walks share: the path buffer, element names, case labels and the filling and
// reporting of one field's descriptor.
#pragma once

#include "DynamicType.h"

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

// "<name>[<index>]" into `out`; false when it does not fit.
bool element_name(char (&out)[kElementNameCapacity], const char *name, DDS_Long index);

// Fills an initialized descriptor; 0, or 1 when a copy fails.
DDS_ReturnCode_t fill_info(DRT_DynamicTypeMemberInfo *info, const FieldReport &field,
                           const char *path, const DRT_DynamicTypeMemberIdCollection *parents);

// Builds the descriptor, hands it to the callback and releases it; the callback's result, or 1
// when the descriptor cannot be built.
DDS_ReturnCode_t report_field(const FieldReport &field, const char *path,
                              const DRT_DynamicTypeMemberIdCollection *parents,
                              DRT_DynamicType_onMatchedFieldCallback callback, void *handle);

} // namespace drt
