// The flattening of a type into the column paths and member descriptors of a deserialized table.
#include "DrtTypes.hpp"

#include <gtest/gtest.h>

namespace {

using namespace qel::recording::legacy::testing;

// The paths in the order the fields were reported, so comparing them also checks the order of the
// walk.
std::vector<std::string> paths(const Recorder &r) {
    std::vector<std::string> out;
    for (const Field &f : r.fields)
        out.push_back(f.path);
    return out;
}

TEST(TypeFlattening, ExampleTypeGivesItsFieldsInWalkOrder) {
    ExampleType example;
    Recorder r;
    // The expression * lets every path through, and 0 sets no match flag, so collections are split
    // into their elements. The callback gets the Recorder through the last argument.
    ASSERT_EQ(DRT_DynamicType_get_matching_fields_v3(example.type.get(), "*", Recorder::on_field, 0,
                                                     DDS_BOOLEAN_FALSE, &r),
              DDS_RETCODE_OK);
    struct Row {
        const char *path, *name;
        DDS_DynamicDataMemberId id;
        DDS_TCKind kind;
        // The member ids of the enclosing members, outermost first. For u.p.x they are 5 for u and
        // 2 for p.
        std::vector<DDS_DynamicDataMemberId> parents;
        // The labels of the union branch the field lies in. Both fields of p have 2 and 3, because
        // two labels select that branch; a field outside a union has none.
        std::vector<DDS_Long> labels;
        bool sequence_element;
    };
    // Ids count from 1 within the direct parent. In a sequence the length takes id 1 and the
    // elements follow from 2, so v[0] has id 2, whereas an array has no length and name[0] has id
    // 1. The discriminator has id 0 and no labels, as it doesn't belong to a branch.
    const std::vector<Row> expected = {
        {"id", "id", 1, DDS_TK_LONG, {}, {}, false},
        {"pos.x", "x", 1, DDS_TK_DOUBLE, {2}, {}, false},
        {"pos.y", "y", 2, DDS_TK_DOUBLE, {2}, {}, false},
        {"v.length", "length", 1, DDS_TK_ULONG, {3}, {}, true},
        {"v[0]", "v[0]", 2, DDS_TK_SHORT, {3}, {}, true},
        {"v[1]", "v[1]", 3, DDS_TK_SHORT, {3}, {}, true},
        {"name[0]", "name[0]", 1, DDS_TK_CHAR, {4}, {}, false},
        {"name[1]", "name[1]", 2, DDS_TK_CHAR, {4}, {}, false},
        {"name[2]", "name[2]", 3, DDS_TK_CHAR, {4}, {}, false},
        {"name[3]", "name[3]", 4, DDS_TK_CHAR, {4}, {}, false},
        {"u._d", "_d", 0, DDS_TK_LONG, {5}, {}, false},
        {"u.a", "a", 1, DDS_TK_SHORT, {5}, {1}, false},
        {"u.p.x", "x", 1, DDS_TK_DOUBLE, {5, 2}, {2, 3}, false},
        {"u.p.y", "y", 2, DDS_TK_DOUBLE, {5, 2}, {2, 3}, false},
    };
    // The sizes have to agree before the loop, which uses one index for both lists.
    ASSERT_EQ(r.fields.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Field &f = r.fields[i];
        // Adds the path to the message of a failed check, since the loop runs the same checks for
        // all rows.
        SCOPED_TRACE(f.path);
        EXPECT_EQ(f.path, expected[i].path);
        EXPECT_EQ(f.member_name, expected[i].name);
        EXPECT_EQ(f.member_id, expected[i].id);
        EXPECT_EQ(f.member_kind, expected[i].kind);
        EXPECT_EQ(f.parents, expected[i].parents);
        EXPECT_EQ(f.labels, expected[i].labels);
        EXPECT_EQ(f.is_sequence_element, expected[i].sequence_element);
        EXPECT_FALSE(f.is_blob);
    }
    // The length of v is a ULONG itself but also describes the sequence: elements of kind SHORT
    // and a bound of 2.
    EXPECT_EQ(r.fields[3].element_kind, DDS_TK_SHORT);
    EXPECT_EQ(r.fields[3].element_count, 2u);
}

TEST(TypeFlattening, MatchFlagsMakeCharAndOctetCollectionsOneBlob) {
    ExampleType example;
    Recorder r;
    // The value 15 sets the four lowest flag bits at once.
    ASSERT_EQ(DRT_DynamicType_get_matching_fields_v3(example.type.get(), "*", Recorder::on_field,
                                                     15, DDS_BOOLEAN_FALSE, &r),
              DDS_RETCODE_OK);
    // Without flags there are 14 fields. The four elements of name become one, which gives 14 - 4
    // + 1 = 11. The sequence v holds shorts and stays split.
    ASSERT_EQ(r.fields.size(), 11u);
    // Six fields come before it: id, pos.x, pos.y, v.length, v[0] and v[1].
    const Field &name = r.fields[6];
    EXPECT_EQ(name.path, "name");
    EXPECT_EQ(name.member_name, "name");
    // The blob has the id of the first element it replaces, 1 in an array.
    EXPECT_EQ(name.member_id, 1);
    EXPECT_EQ(name.member_kind, DDS_TK_ARRAY);
    EXPECT_EQ(name.element_kind, DDS_TK_CHAR);
    EXPECT_EQ(name.element_count, 4u);
    EXPECT_TRUE(name.is_blob);
    EXPECT_FALSE(name.is_sequence_element);

    TypeCodeHandle octets = seqTc(prim(DDS_TK_OCTET), 3);
    TypeCodeHandle holder =
        StructBuilder("Blobs", DDS_FINAL_EXTENSIBILITY).member("samples", octets.get()).build();
    Recorder s;
    ASSERT_EQ(DRT_DynamicType_get_matching_fields_v3(holder.get(), "*", Recorder::on_field,
                                                     DRT_MATCH_FLAG_OCTET_SEQUENCE,
                                                     DDS_BOOLEAN_FALSE, &s),
              DDS_RETCODE_OK);
    // The length remains a field of its own next to the blob. It holds id 1, so the blob has the
    // id of the first element, 2, as checked below.
    EXPECT_EQ(paths(s), (std::vector<std::string>{"samples.length", "samples"}));
    EXPECT_EQ(s.fields[1].member_id, 2);
    EXPECT_TRUE(s.fields[1].is_blob);
    EXPECT_TRUE(s.fields[1].is_sequence_element);
    EXPECT_EQ(s.fields[1].element_count, 3u);
}

TEST(TypeFlattening, ACallbackResultStopsTheWalkAndIsItsResult) {
    ExampleType example;
    Recorder r;
    // The walk ends with the third field, and the 7 comes back unchanged as the result of the
    // call. A callback can thus pass its own code to the caller, and the later fields of the type
    // are not visited.
    r.stop_at = 3;
    r.stop_with = 7;
    EXPECT_EQ(DRT_DynamicType_get_matching_fields_v3(example.type.get(), "*", Recorder::on_field, 0,
                                                     DDS_BOOLEAN_FALSE, &r),
              7);
    EXPECT_EQ(paths(r), (std::vector<std::string>{"id", "pos.x", "pos.y"}));
}

TEST(TypeFlattening, InheritedMembersComeFirstAndOwnIdsContinueTheBases) {
    TypeCodeHandle base = StructBuilder("Base", DDS_FINAL_EXTENSIBILITY)
                              .member("a", prim(DDS_TK_LONG), 0, 1)
                              .member("b", prim(DDS_TK_LONG))
                              .member("c", prim(DDS_TK_LONG))
                              .build();
    TypeCodeHandle derived = StructBuilder("Derived", DDS_FINAL_EXTENSIBILITY, base.get())
                                 .member("d", prim(DDS_TK_SHORT))
                                 .build();
    Recorder r;
    ASSERT_EQ(DRT_DynamicType_get_matching_fields_v3(derived.get(), "*", Recorder::on_field, 0,
                                                     DDS_BOOLEAN_FALSE, &r),
              DDS_RETCODE_OK);
    EXPECT_EQ(paths(r), (std::vector<std::string>{"a", "b", "c", "d"}));
    std::vector<DDS_DynamicDataMemberId> ids;
    for (const Field &f : r.fields)
        ids.push_back(f.member_id);
    // The id of d goes on from the three members of the base: 3 + 1 = 4. Starting again at 1 would
    // give d the same id as the inherited a.
    EXPECT_EQ(ids, (std::vector<DDS_DynamicDataMemberId>{1, 2, 3, 4}));
    DDS_ExceptionCode_t ex;
    // The total includes the inherited members: three from Base and one from Derived.
    EXPECT_EQ(DRT_DynamicType_total_member_count(derived.get(), &ex), 4u);
}

TEST(TypeFlattening, ShapesOfPathsAndIds) {
    TypeCodeHandle grid = arrayTc(prim(DDS_TK_LONG), {2, 3});
    // The alias must leave no trace: the paths below are those of the array itself, under the name
    // of the member.
    TypeCodeHandle alias = aliasTc("Grid", grid.get());
    TypeCodeHandle shorts = seqTc(prim(DDS_TK_SHORT), 3);
    TypeCodeHandle inner =
        StructBuilder("Inner", DDS_FINAL_EXTENSIBILITY).member("lat", prim(DDS_TK_LONG)).build();
    TypeCodeHandle type = StructBuilder("Shapes", DDS_FINAL_EXTENSIBILITY)
                              .member("grid", alias.get())
                              .member("s", shorts.get())
                              .member("pos", inner.get())
                              .build();
    Recorder all;
    ASSERT_EQ(DRT_DynamicType_get_matching_fields_v3(type.get(), "*", Recorder::on_field, 0,
                                                     DDS_BOOLEAN_FALSE, &all),
              DDS_RETCODE_OK);
    EXPECT_EQ(paths(all), (std::vector<std::string>{
                              "grid[0][0]", "grid[0][1]", "grid[0][2]", "grid[1][0]", "grid[1][1]",
                              "grid[1][2]", "s.length", "s[0]", "s[1]", "s[2]", "pos.lat"}));
    // The ids of a multi-dimensional array are flat and start at 1. For grid[1][2] that is 1 * 3 +
    // 2 + 1 = 6.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(all.fields[i].member_id, i + 1);

    // The expression filters reports: a sequence whose own path does not match loses its length.
    Recorder some;
    // The backslash makes the bracket an ordinary character. Otherwise it would open a character
    // set in the expression.
    ASSERT_EQ(DRT_DynamicType_get_matching_fields_v3(type.get(), "s\\[*", Recorder::on_field, 0,
                                                     DDS_BOOLEAN_FALSE, &some),
              DDS_RETCODE_OK);
    EXPECT_EQ(paths(some), (std::vector<std::string>{"s[0]", "s[1]", "s[2]"}));
    Recorder pos;
    // The expression is compared with full paths, so it finds pos.lat although pos itself isn't a
    // field.
    ASSERT_EQ(DRT_DynamicType_get_matching_fields_v3(type.get(), "pos.*", Recorder::on_field, 0,
                                                     DDS_BOOLEAN_FALSE, &pos),
              DDS_RETCODE_OK);
    EXPECT_EQ(paths(pos), (std::vector<std::string>{"pos.lat"}));

    // Nothing to report in a primitive root.
    Recorder none;
    // Success with no fields, not an error: a caller has to check for an empty result itself.
    EXPECT_EQ(DRT_DynamicType_get_matching_fields_v3(prim(DDS_TK_LONG), "*", Recorder::on_field, 0,
                                                     DDS_BOOLEAN_FALSE, &none),
              DDS_RETCODE_OK);
    EXPECT_TRUE(none.fields.empty());
}

TEST(TypeFlattening, ARootUnionReportsItsDiscriminatorWithALeadingDot) {
    ExampleType example;
    Recorder r;
    ASSERT_EQ(DRT_DynamicType_get_matching_fields_v3(example.choice.get(), "*", Recorder::on_field,
                                                     0, DDS_BOOLEAN_FALSE, &r),
              DDS_RETCODE_OK);
    // The root has no name, so the discriminator is left with just the dot in front of it, while
    // the branches start without one. As a column name this path becomes $_d.
    EXPECT_EQ(paths(r), (std::vector<std::string>{"._d", "a", "p.x", "p.y"}));
    // The root isn't listed among the parents. For p.x there is only the id 2 of p.
    EXPECT_EQ(r.fields[2].parents, (std::vector<DDS_DynamicDataMemberId>{2}));
}

TEST(TypeFlattening, UnboundedSequences) {
    TypeCodeHandle longs = seqTc(prim(DDS_TK_LONG));
    TypeCodeHandle type = StructBuilder("Open", DDS_FINAL_EXTENSIBILITY)
                              .member("id", prim(DDS_TK_LONG))
                              .member("values", longs.get())
                              .build();
    Recorder refused;
    // With the check on, the type is refused before the first report: id comes ahead of the
    // sequence and would be a valid field, yet the callback never sees it.
    EXPECT_EQ(DRT_DynamicType_get_matching_fields_v3(type.get(), "*", Recorder::on_field, 0,
                                                     DDS_BOOLEAN_TRUE, &refused),
              DDS_RETCODE_ILLEGAL_OPERATION);
    EXPECT_TRUE(refused.fields.empty());

    // Without the check the expansion ends at a fixed maximum instead of 2^31 - 1 elements.
    Recorder counted;
    // The expression matches the elements only, which keeps id and values.length out of the count.
    // The count is then exactly the maximum.
    ASSERT_EQ(DRT_DynamicType_get_matching_fields_v3(type.get(), "values\\[*]", Recorder::on_field,
                                                     0, DDS_BOOLEAN_FALSE, &counted),
              DDS_RETCODE_OK);
    EXPECT_EQ(counted.fields.size(), DRT_SEQUENCE_EXPANSION_MAX);
}

TEST(TypeFlattening, APathLongerThanTheBufferFailsTheFieldInsteadOfSharingAColumn) {
    // Outer and inner name together with the dot make a path of 1201 characters. The two inner
    // members differ only in the final 2, so cutting the path short would give both the same one.
    std::string long_name(600, 'm');
    TypeCodeHandle inner = StructBuilder("Inner", DDS_FINAL_EXTENSIBILITY)
                               .member(long_name.c_str(), prim(DDS_TK_LONG))
                               .member((long_name + "2").c_str(), prim(DDS_TK_LONG))
                               .build();
    TypeCodeHandle type = StructBuilder("Outer", DDS_FINAL_EXTENSIBILITY)
                              .member(long_name.c_str(), inner.get())
                              .build();
    Recorder r;
    EXPECT_EQ(DRT_DynamicType_get_matching_fields_v3(type.get(), "*", Recorder::on_field, 0,
                                                     DDS_BOOLEAN_FALSE, &r),
              DDS_RETCODE_ERROR);
    // The error comes with the first field, and no shortened path reaches the callback.
    EXPECT_TRUE(r.fields.empty());
}

TEST(TypeFlattening, AnElementNameLongerThanItsBufferFailsTheWalk) {
    // The path has room for the name; the element's own name does not.
    std::string long_name(200, 'm');
    // The index is added to the 200 characters of the member name, so the first element would be
    // called by a name of 203 characters.
    TypeCodeHandle longs = seqTc(prim(DDS_TK_LONG), 2);
    TypeCodeHandle array = arrayTc(prim(DDS_TK_LONG), {2});
    // Sequences and arrays are both tried, as the limit on the element name has to hold for either
    // kind of collection.
    for (const DDS_TypeCode *collection : {longs.get(), array.get()}) {
        TypeCodeHandle type = StructBuilder("Outer", DDS_FINAL_EXTENSIBILITY)
                                  .member(long_name.c_str(), collection)
                                  .build();
        Recorder r;
        EXPECT_EQ(DRT_DynamicType_get_matching_fields_v3(type.get(), "*", Recorder::on_field, 0,
                                                         DDS_BOOLEAN_FALSE, &r),
                  DDS_RETCODE_ERROR);
    }
}

} // namespace
