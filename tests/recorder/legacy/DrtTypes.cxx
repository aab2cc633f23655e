/*
 * Turns the member descriptors that a walk reports into values a test can compare once the walk is
 * over, and builds the example type the tests share. A test passes a Recorder as the walk's opaque
 * handle. Each report is then stored twice, as a plain Field and as a descriptor copy that can be
 * looked up by name afterwards. The copies belong to the recorder, which finalizes them when it is
 * destroyed.
 */
#include "DrtTypes.hpp"

#include <stdexcept>

namespace qel::recording::legacy::testing {

// Strings, parents and labels are copied out, so the Field outlives the descriptor. A null member
// name becomes an empty string, but the path must not be null.
Field to_field(const char *path, const DRT_DynamicTypeMemberInfo *info) {
    Field f;
    f.path = path;
    f.member_name = info->member_name != nullptr ? info->member_name : "";
    f.member_id = info->member_id;
    f.member_kind = info->member_kind;
    for (DDS_UnsignedLong i = 0; i < info->parents_id._count; ++i)
        f.parents.push_back(info->parents_id._members_id[i]);
    for (DDS_Long i = 0; i < DDS_LongSeq_get_length(&info->labels); ++i)
        f.labels.push_back(*DDS_LongSeq_get_reference(&info->labels, i));
    f.element_count = info->element_count;
    f.element_kind = info->element_kind;
    f.is_sequence_element = info->is_sequence_element != 0;
    f.is_blob = info->is_blob != 0;
    return f;
}

// Destroying the vector would not finalize these C structs, hence the loop.
Recorder::~Recorder() {
    for (DRT_DynamicTypeMemberInfo &info : kept)
        DRT_DynamicTypeMemberInfo_finalize(&info);
}

DDS_ReturnCode_t Recorder::on_field(void *handle, const char *path,
                                    const DRT_DynamicTypeMemberInfo *info) {
    auto *self = static_cast<Recorder *>(handle);
    self->fields.push_back(to_field(path, info));
    // This reference holds only until the next report, whose emplace_back may move the array.
    DRT_DynamicTypeMemberInfo &copy = self->kept.emplace_back();
    DRT_DynamicTypeMemberInfo_initialize(&copy);
    DRT_DynamicTypeMemberInfo_copy(&copy, info);
    // The size already includes this report: with stop_at 3 the third field is recorded and then
    // stop_with is returned. The default 0 can't match.
    return static_cast<int>(self->fields.size()) == self->stop_at ? self->stop_with
                                                                  : DDS_RETCODE_OK;
}

const DRT_DynamicTypeMemberInfo &Recorder::info(const std::string &path) const {
    for (const DRT_DynamicTypeMemberInfo &i : kept)
        if (path == i.full_member_name)
            return i;
    throw std::out_of_range("no field " + path);
}

ExampleType::ExampleType() {
    point = StructBuilder("Point", DDS_FINAL_EXTENSIBILITY)
                .member("x", prim(DDS_TK_DOUBLE), 0, 1)
                .member("y", prim(DDS_TK_DOUBLE), 0, 2)
                .build();
    shorts = seqTc(prim(DDS_TK_SHORT), 2);
    chars = arrayTc(prim(DDS_TK_CHAR), {4});
    choice = UnionBuilder("Choice", DDS_FINAL_EXTENSIBILITY, prim(DDS_TK_LONG))
                 .branch("a", prim(DDS_TK_SHORT), {1})
                 .branch("p", point.get(), {2, 3})
                 .build();
    type = StructBuilder("Example", DDS_FINAL_EXTENSIBILITY)
               .member("id", prim(DDS_TK_LONG), 0, 1)
               .member("pos", point.get(), 0, 2)
               .member("v", shorts.get(), 0, 3)
               .member("name", chars.get(), 0, 4)
               .member("u", choice.get(), 0, 5)
               .build();
}

} // namespace qel::recording::legacy::testing
