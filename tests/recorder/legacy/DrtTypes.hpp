// Types and walk recorders shared by the tests of the legacy type mapping.
#pragma once

#include "TypeBuilder.hpp"
#include "recorder/legacy/drt/DynamicType.h"

#include <string>
#include <vector>

namespace qel::recording::legacy::testing {

using namespace qel::xtypes::testing;

// One reported field, as plain values.
struct Field {
    std::string path;
    std::string member_name;
    DDS_DynamicDataMemberId member_id = 0;
    DDS_TCKind member_kind = DDS_TK_NULL;
    std::vector<DDS_DynamicDataMemberId> parents;
    std::vector<DDS_Long> labels;
    DDS_UnsignedLong element_count = 0;
    DDS_TCKind element_kind = DDS_TK_NULL;
    bool is_sequence_element = false;
    bool is_blob = false;
};

Field to_field(const char *path, const DRT_DynamicTypeMemberInfo *info);

// Collects every field a walk reports; returns `stop_with` at field number `stop_at` (from 1).
struct Recorder {
    std::vector<Field> fields;
    std::vector<DRT_DynamicTypeMemberInfo> kept; // copies, for writing and reading back
    int stop_at = 0;
    DDS_ReturnCode_t stop_with = DDS_RETCODE_OK;

    Recorder() = default;
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;
    static DDS_ReturnCode_t on_field(void *handle, const char *path,
                                     const DRT_DynamicTypeMemberInfo *info);
    const DRT_DynamicTypeMemberInfo &info(const std::string &path) const;
};

// The example of the flattening: id, pos {x, y}, v (sequence of at most 2 shorts), name (4
// chars) and u (a union on a long: a short a for case 1, a point p for cases 2 and 3). The
// structs number their members from 1.
struct ExampleType {
    TypeCodeHandle point, shorts, chars, choice, type;
    ExampleType();
};

} // namespace qel::recording::legacy::testing
