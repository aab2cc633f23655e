// The two earlier walks and the column count.
#include "DrtTypes.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace qel::recording::legacy::testing;

// Collects what the version 2 walk reports; sets the stop flag at report number `stop_at`.
struct RecorderV2 {
    std::vector<Field> fields;
    int stop_at = 0;
    // This callback returns nothing, so a walk is ended through the stop flag instead of a return
    // code. It is static to fit a C function pointer, and the recorder comes back through the
    // handle.
    static void on_field(void *handle, const char *path, const DRT_DynamicTypeMemberInfo *info,
                         DDS_Long *stop) {
        auto *self = static_cast<RecorderV2 *>(handle);
        self->fields.push_back(to_field(path, info));
        // Compared after the append, so the field that triggers the stop is itself recorded. The
        // default 0 never equals a size of at least 1.
        if (static_cast<int>(self->fields.size()) == self->stop_at)
            *stop = 1;
    }
};

// Keeps the order of the reports, so comparing the result with a list checks the order as well as
// the names.
std::vector<std::string> paths(const std::vector<Field> &fields) {
    std::vector<std::string> out;
    for (const Field &f : fields)
        out.push_back(f.path);
    return out;
}

// The return code is checked with a non-fatal EXPECT, so the fields reported up to a failure still
// come back. They are copied out before the recorder is destroyed.
std::vector<Field> walk_v1(const DDS_TypeCode *type, DDS_Long flags, const char *expression = "*",
                           DDS_ReturnCode_t expected = DDS_RETCODE_OK) {
    Recorder r;
    EXPECT_EQ(DRT_DynamicType_get_matching_fields(type, expression, Recorder::on_field, flags, &r),
              expected);
    return r.fields;
}

// Success is expected even when stop_at ends the walk early, because this version does not treat a
// stop as an error.
std::vector<Field> walk_v2(const DDS_TypeCode *type, DDS_Long flags, int stop_at = 0) {
    RecorderV2 r;
    r.stop_at = stop_at;
    EXPECT_EQ(DRT_DynamicType_get_matching_fields_v2(type, "*", RecorderV2::on_field, flags, &r),
              DDS_RETCODE_OK);
    return r.fields;
}

// The types track_ and raw_ differ only in the element type of samples, shorts against octets,
// both bounded at 3. That lets the tests compare a sequence spread over elements with one reported
// whole.
class FieldMatchers : public ::testing::Test {
protected:
    TypeCodeHandle lat_ =
        StructBuilder("Fix", DDS_FINAL_EXTENSIBILITY).member("lat", prim(DDS_TK_LONG)).build();
    TypeCodeHandle shorts_ = seqTc(prim(DDS_TK_SHORT), 3);
    TypeCodeHandle octets_ = seqTc(prim(DDS_TK_OCTET), 3);
    TypeCodeHandle track_ = StructBuilder("Track", DDS_FINAL_EXTENSIBILITY)
                                .member("pos", lat_.get())
                                .member("samples", shorts_.get())
                                .build();
    TypeCodeHandle raw_ = StructBuilder("Raw", DDS_FINAL_EXTENSIBILITY)
                              .member("pos", lat_.get())
                              .member("samples", octets_.get())
                              .build();
};

TEST_F(FieldMatchers, BothWalksReportTheSamePathsAndTheCountFollows) {
    // A bounded sequence yields its length and then one path per possible element, whatever a
    // sample holds: 1 for pos.lat, 1 for the length and 3 elements make the 5 columns counted
    // below.
    const std::vector<std::string> expected = {"pos.lat", "samples.length", "samples[0]",
                                               "samples[1]", "samples[2]"};
    std::vector<Field> v1 = walk_v1(track_.get(), 0);
    EXPECT_EQ(paths(v1), expected);
    EXPECT_EQ(paths(walk_v2(track_.get(), 0)), expected);
    EXPECT_EQ(DRT_DynamicData_get_column_count(track_.get(), 0), 5);
    // Version 1 descriptors are complete.
    ASSERT_EQ(v1.size(), 5u);
    // Index 3 is samples[1], after pos.lat, samples.length and samples[0].
    EXPECT_EQ(v1[3].member_id, 3);
    EXPECT_TRUE(v1[3].is_sequence_element);
    EXPECT_EQ(v1[3].parents.size(), 1u);

    // With flags 4 the octet sequence arrives as one blob after its length, not octet by octet.
    // The bound of 3 moves into element_count, and the column count is 1 + 2 = 3.
    for (const auto &fields : {walk_v1(raw_.get(), 4), walk_v2(raw_.get(), 4)}) {
        EXPECT_EQ(paths(fields),
                  (std::vector<std::string>{"pos.lat", "samples.length", "samples"}));
        ASSERT_EQ(fields.size(), 3u);
        EXPECT_TRUE(fields[2].is_blob);
        EXPECT_EQ(fields[2].element_count, 3u);
    }
    EXPECT_EQ(DRT_DynamicData_get_column_count(raw_.get(), 4), 3);
    // The length field is reported only when the sequence's own path matches.
    EXPECT_TRUE(walk_v1(track_.get(), 0, "samples.length").empty());
}

TEST_F(FieldMatchers, UnionsBasesAndArrays) {
    ExampleType example;
    // The two versions spell a top-level discriminator differently, "._d" against "_d". Branch p
    // has the labels 2 and 3 but its members are reported once, not once per label.
    EXPECT_EQ(paths(walk_v1(example.choice.get(), 0)),
              (std::vector<std::string>{"._d", "a", "p.x", "p.y"}));
    EXPECT_EQ(paths(walk_v2(example.choice.get(), 0)),
              (std::vector<std::string>{"_d", "a", "p.x", "p.y"}));

    // Derived inherits lat from its base. Inherited members come before its own, and the path does
    // not mention the base: inner.lat, then inner.alt.
    TypeCodeHandle derived = StructBuilder("Derived", DDS_FINAL_EXTENSIBILITY, lat_.get())
                                 .member("alt", prim(DDS_TK_DOUBLE))
                                 .build();
    TypeCodeHandle outer =
        StructBuilder("Outer", DDS_FINAL_EXTENSIBILITY).member("inner", derived.get()).build();
    EXPECT_EQ(paths(walk_v2(outer.get(), 0)), (std::vector<std::string>{"inner.lat", "inner.alt"}));

    TypeCodeHandle grid = arrayTc(prim(DDS_TK_LONG), {2, 3});
    TypeCodeHandle gridded =
        StructBuilder("Gridded", DDS_FINAL_EXTENSIBILITY).member("grid", grid.get()).build();
    // The last index runs fastest, and member ids count the cells from 1 across both dimensions:
    // grid[1][0] is the fourth cell and has id 4.
    std::vector<Field> v1 = walk_v1(gridded.get(), 0);
    const std::vector<std::string> cells = {"grid[0][0]", "grid[0][1]", "grid[0][2]",
                                            "grid[1][0]", "grid[1][1]", "grid[1][2]"};
    EXPECT_EQ(paths(v1), cells);
    EXPECT_EQ(paths(walk_v2(gridded.get(), 0)), cells);
    for (size_t i = 0; i < v1.size(); ++i)
        EXPECT_EQ(v1[i].member_id, static_cast<DDS_DynamicDataMemberId>(i + 1));

    // Eleven dimensions of size 1 hold a single octet, so it is the number of dimensions, not the
    // size, that makes the walk fail. The call is made directly because walk_v2 expects success.
    TypeCodeHandle deep = arrayTc(prim(DDS_TK_OCTET), std::vector<DDS_UnsignedLong>(11, 1));
    TypeCodeHandle deeply =
        StructBuilder("Deep", DDS_FINAL_EXTENSIBILITY).member("d", deep.get()).build();
    RecorderV2 r;
    EXPECT_EQ(
        DRT_DynamicType_get_matching_fields_v2(deeply.get(), "*", RecorderV2::on_field, 0, &r),
        DDS_RETCODE_ERROR);
}

TEST_F(FieldMatchers, StoppingAndCounting) {
    // A version 1 callback stops the walk with its return code, which comes back unchanged as the
    // walk's result, here 7.
    Recorder r;
    r.stop_at = 3; // samples[0]
    r.stop_with = 7;
    EXPECT_EQ(DRT_DynamicType_get_matching_fields(track_.get(), "*", Recorder::on_field, 0, &r), 7);
    EXPECT_EQ(r.fields.size(), 3u);

    // A stop at the length field ends the walk successfully, with no further report.
    EXPECT_EQ(paths(walk_v2(track_.get(), 0, 2)),
              (std::vector<std::string>{"pos.lat", "samples.length"}));

    TypeCodeHandle open = seqTc(prim(DDS_TK_LONG));
    TypeCodeHandle unbounded =
        StructBuilder("Open", DDS_FINAL_EXTENSIBILITY).member("values", open.get()).build();
    // A sequence without a bound has no finite number of columns; the count is then the largest
    // 32-bit signed value, not an error. A null type, by contrast, gives -1 and a log message.
    EXPECT_EQ(DRT_DynamicData_get_column_count(unbounded.get(), 0), 2147483647);
    qel::testing::LogCapture log;
    EXPECT_EQ(DRT_DynamicData_get_column_count(nullptr, 0), -1);
    EXPECT_TRUE(log.contains("bad parameter")) << log.text();
}

TEST_F(FieldMatchers, FieldInfoOfAUnionSample) {
    ExampleType example;
    Sample sample = newSample(example.choice.get());
    DRT_DynamicTypeMemberIdCollection parents;
    DRT_DynamicTypeMemberIdCollection_initialize(&parents);
    DRT_DynamicTypeMemberInfo info;
    DRT_DynamicTypeMemberInfo_initialize(&info);
    ASSERT_EQ(DRT_DynamicType_get_field_info(&info, sample.get(), &parents, 0, "._d"),
              DDS_RETCODE_OK);
    EXPECT_STREQ(info.member_name, "_d");
    EXPECT_EQ(info.member_id, 0);
    DRT_DynamicTypeMemberInfo_finalize(&info);
    // The descriptor is finalized and initialized again before it is reused, so nothing from the
    // discriminator can satisfy the checks on p.
    DRT_DynamicTypeMemberInfo_initialize(&info);
    ASSERT_EQ(DRT_DynamicType_get_field_info(&info, sample.get(), &parents, 2, "p"),
              DDS_RETCODE_OK);
    EXPECT_STREQ(info.member_name, "p");
    EXPECT_EQ(info.member_id, 2);
    EXPECT_EQ(info.member_kind, DDS_TK_STRUCT);
    DRT_DynamicTypeMemberInfo_finalize(&info);
}

TEST_F(FieldMatchers, AnElementNameLongerThanItsBufferFailsTheWalk) {
    // The path has room for the name; the element's own name does not.
    std::string long_name(200, 'm');
    TypeCodeHandle array = arrayTc(prim(DDS_TK_SHORT), {3});
    // Sequences and arrays are both tried, as each builds element names from the 200-character
    // member name.
    for (const DDS_TypeCode *collection : {shorts_.get(), array.get()}) {
        TypeCodeHandle type = StructBuilder("Outer", DDS_FINAL_EXTENSIBILITY)
                                  .member(long_name.c_str(), collection)
                                  .build();
        walk_v1(type.get(), 0, "*", DDS_RETCODE_ERROR);
    }
}

} // namespace
