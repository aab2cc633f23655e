/*
 * Exercises the dynamic-data C API on one struct type that mixes scalars, bounded strings, an
 * enum, a nested struct, a union, sequences, an array and an optional member. The fixture builds
 * the type codes, and each fixture test creates its own samples from them, so no values carry over
 * between tests. Nested values are reached by binding an empty holder to a member, working through
 * the holder and unbinding it again. The tests check return codes as well as values, including
 * what a refused call leaves behind and what happens to holders whose member disappears.
 */
#include "TypeBuilder.hpp"
#include "TypeCodeHolder.hpp"

#include "xtypes/DynamicData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qel::xtypes::testing {
namespace {

// A struct with a bit of everything the accessors must handle.
class DynamicDataTest : public ::testing::Test {
protected:
    // Inner type codes are built before the ones that refer to them. The bounds and labels chosen
    // here are the numbers the tests count on.
    DynamicDataTest() {
        color_ = enumTc("Color", {"RED", "GREEN", "BLUE"});
        point_ = StructBuilder("Point", DDS_FINAL_EXTENSIBILITY)
                     .member("x", prim(DDS_TK_LONG))
                     .member("y", prim(DDS_TK_LONG))
                     .build();
        str_ = stringTc(5);
        // Label 0 is left to no named branch, so a new union, whose discriminator is 0, starts on
        // the default branch "other".
        union_ = UnionBuilder("Choice", DDS_FINAL_EXTENSIBILITY, prim(DDS_TK_LONG))
                     .branch("num", prim(DDS_TK_LONG), {1, 2})
                     .branch("text", str_.get(), {3})
                     .branch("other", point_.get(), {}, true)
                     .build();
        points_ = seqTc(point_.get(), 3);
        longs_ = seqTc(prim(DDS_TK_LONG));
        grid_ = arrayTc(prim(DDS_TK_SHORT), {2, 2});
        // Member ids follow the declaration order from 0: "points" is 5, "maybe" is 8 and "ll" is
        // 9. The tests use these numbers directly, so new members belong at the end.
        type_ = StructBuilder("All", DDS_EXTENSIBLE_EXTENSIBILITY)
                    .key("id", prim(DDS_TK_LONG))
                    .member("name", str_.get())
                    .member("color", color_.get())
                    .member("where", point_.get())
                    .member("choice", union_.get())
                    .member("points", points_.get())
                    .member("longs", longs_.get())
                    .member("grid", grid_.get())
                    .optional("maybe", prim(DDS_TK_DOUBLE))
                    .member("ll", prim(DDS_TK_LONGLONG))
                    .build();
    }

    TypeCodeHandle color_, point_, str_, union_, points_, longs_, grid_, type_;
};

TEST_F(DynamicDataTest, MembersByNameAndByIdWithCheckedTypes) {
    Sample s = newSample(type_.get());
    ASSERT_EQ(DDS_DynamicData_set_long(s.get(), "id", 0, 42), DDS_RETCODE_OK);
    DDS_Long id = 0;
    // A null name makes the call look the member up by id.
    EXPECT_EQ(DDS_DynamicData_get_long(s.get(), &id, nullptr, 0), DDS_RETCODE_OK); // id 0 is "id"
    EXPECT_EQ(id, 42);
    EXPECT_EQ(DDS_DynamicData_set_longlong(s.get(), nullptr, 9, -5), DDS_RETCODE_OK); // "ll"
    DDS_LongLong ll = 0;
    EXPECT_EQ(DDS_DynamicData_get_longlong(s.get(), &ll, "ll", 0), DDS_RETCODE_OK);
    EXPECT_EQ(ll, -5);
    // Lossless widening on read; no narrowing, no writes of another kind.
    EXPECT_EQ(DDS_DynamicData_get_longlong(s.get(), &ll, "id", 0), DDS_RETCODE_OK);
    EXPECT_EQ(ll, 42);
    DDS_Short sh;
    // The check goes by type and not by value: 42 would fit a short, yet reading a long member as
    // short is refused.
    EXPECT_EQ(DDS_DynamicData_get_short(s.get(), &sh, "id", 0), DDS_RETCODE_BAD_PARAMETER);
    EXPECT_EQ(DDS_DynamicData_set_short(s.get(), "id", 0, 1), DDS_RETCODE_BAD_PARAMETER);
    EXPECT_EQ(DDS_DynamicData_set_long(s.get(), "nope", 0, 1), DDS_RETCODE_BAD_PARAMETER);
    // The error text must name the member that was not found, so a user can tell which lookup
    // failed.
    EXPECT_NE(std::string(DDS_DynamicData_get_last_error(s.get())).find("nope"), std::string::npos);

    // Strings within their bound; the getter allocates or fills the caller's buffer.
    EXPECT_EQ(DDS_DynamicData_set_string(s.get(), "name", 0, "abcde"), DDS_RETCODE_OK);
    // Six characters against a bound of 5. The refused write leaves "abcde" in place, as the read
    // below shows.
    EXPECT_EQ(DDS_DynamicData_set_string(s.get(), "name", 0, "abcdef"), DDS_RETCODE_BAD_PARAMETER);
    // A null pointer asks the getter to allocate the text, which the caller then releases with
    // DDS_String_free.
    char *text = nullptr;
    DDS_UnsignedLong size = 0;
    ASSERT_EQ(DDS_DynamicData_get_string(s.get(), &text, &size, "name", 0), DDS_RETCODE_OK);
    EXPECT_STREQ(text, "abcde");
    DDS_String_free(text);
    char small[3];
    char *p = small;
    // On input the size is the room in the caller's buffer. On refusal it becomes the room needed:
    // five characters and the terminator make 6.
    size = sizeof small;
    EXPECT_EQ(DDS_DynamicData_get_string(s.get(), &p, &size, "name", 0),
              DDS_RETCODE_OUT_OF_RESOURCES);
    EXPECT_EQ(size, 6u);

    // Enums take only their enumerators.
    EXPECT_EQ(DDS_DynamicData_set_long(s.get(), "color", 0, 2), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_DynamicData_set_long(s.get(), "color", 0, 7), DDS_RETCODE_BAD_PARAMETER);
    DDS_Long color = 0;
    // Reads back 2, so the refused 7 did not overwrite the earlier value.
    DDS_DynamicData_get_long(s.get(), &color, "color", 0);
    EXPECT_EQ(color, 2);
}

TEST_F(DynamicDataTest, BoundMembersWriteThroughToTheSample) {
    Sample s = newSample(type_.get());
    // Created without a type, a holder has no members until it is bound, so the write to "x" below
    // is refused.
    Sample holder(DDS_DynamicData_new(nullptr, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT));
    EXPECT_EQ(DDS_DynamicData_set_long(holder.get(), "x", 0, 1), DDS_RETCODE_PRECONDITION_NOT_MET);

    ASSERT_EQ(DDS_DynamicData_bind_complex_member(s.get(), holder.get(), "where", 0),
              DDS_RETCODE_OK);
    // While bound, the holder takes on the type of the member it stands for.
    EXPECT_EQ(DDS_DynamicData_get_type_kind(holder.get()), DDS_TK_STRUCT);
    EXPECT_EQ(DDS_DynamicData_set_long(holder.get(), "y", 0, 7), DDS_RETCODE_OK);
    // A bound holder cannot be bound twice.
    EXPECT_EQ(DDS_DynamicData_bind_complex_member(s.get(), holder.get(), "where", 0),
              DDS_RETCODE_PRECONDITION_NOT_MET);
    ASSERT_EQ(DDS_DynamicData_unbind_complex_member(s.get(), holder.get()), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_DynamicData_unbind_complex_member(s.get(), holder.get()),
              DDS_RETCODE_PRECONDITION_NOT_MET);

    // Elements by 1-based index; writing element n grows the sequence up to its bound.
    ASSERT_EQ(DDS_DynamicData_bind_complex_member(s.get(), holder.get(), "points", 0),
              DDS_RETCODE_OK);
    Sample element(DDS_DynamicData_new(nullptr, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT));
    // The sequence is still empty here, so binding element 2 also creates element 1, and the count
    // below is 2.
    ASSERT_EQ(DDS_DynamicData_bind_complex_member(holder.get(), element.get(), nullptr, 2),
              DDS_RETCODE_OK);
    EXPECT_EQ(DDS_DynamicData_set_long(element.get(), "x", 0, 9), DDS_RETCODE_OK);
    // The element holder has to be released before it can be tried on index 4, or the refusal
    // would come from its being bound already.
    DDS_DynamicData_unbind_complex_member(holder.get(), element.get());
    EXPECT_EQ(DDS_DynamicData_get_member_count(holder.get()), 2u);
    EXPECT_EQ(DDS_DynamicData_bind_complex_member(holder.get(), element.get(), nullptr, 4),
              DDS_RETCODE_BAD_PARAMETER); // bound 3
    // The refused index must not have grown the sequence part of the way.
    EXPECT_EQ(DDS_DynamicData_get_member_count(holder.get()), 2u);
    DDS_DynamicData_unbind_complex_member(s.get(), holder.get());

    const DDS_Long values[] = {5, 6, 7};
    EXPECT_EQ(DDS_DynamicData_set_long_array(s.get(), "longs", 0, 3, values), DDS_RETCODE_OK);
    DDS_Long out[3] = {};
    // The count goes in as the room in the array and comes out as the number of elements. With 2
    // the call fails and sets n to 3, which is just what the second call needs.
    DDS_UnsignedLong n = 2;
    EXPECT_EQ(DDS_DynamicData_get_long_array(s.get(), out, &n, "longs", 0),
              DDS_RETCODE_OUT_OF_RESOURCES);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(DDS_DynamicData_get_long_array(s.get(), out, &n, "longs", 0), DDS_RETCODE_OK);
    EXPECT_EQ(out[2], 7);
    const DDS_Short cells[] = {1, 2, 3, 4};
    // An array takes exactly its full number of elements, here 2 * 2 = 4, so three are refused
    // instead of filling part of it.
    EXPECT_EQ(DDS_DynamicData_set_short_array(s.get(), "grid", 0, 3, cells),
              DDS_RETCODE_BAD_PARAMETER);
    EXPECT_EQ(DDS_DynamicData_set_short_array(s.get(), "grid", 0, 4, cells), DDS_RETCODE_OK);

    DDS_DynamicDataMemberInfo info;
    ASSERT_EQ(DDS_DynamicData_get_member_info(s.get(), &info, "points", 0), DDS_RETCODE_OK);
    EXPECT_EQ(info.member_kind, DDS_TK_SEQUENCE);
    EXPECT_EQ(info.element_kind, DDS_TK_STRUCT);
    // Two elements remain from the binding above, which shows that growth made through a holder
    // stays in the sample after unbinding.
    EXPECT_EQ(info.element_count, 2u);
    EXPECT_EQ(info.member_id, 5);
    // Lookup by index still describes an absent optional member; member_exists tells that it has
    // no value.
    ASSERT_EQ(DDS_DynamicData_get_member_info_by_index(s.get(), &info, 8), DDS_RETCODE_OK);
    EXPECT_STREQ(info.member_name, "maybe");
    EXPECT_FALSE(info.member_exists);

    char *printed = DDS_DynamicData_to_string(s.get());
    ASSERT_NE(printed, nullptr);
    EXPECT_NE(std::string(printed).find("maybe: <absent>"), std::string::npos) << printed;
    DDS_String_free(printed);
}

TEST_F(DynamicDataTest, UnionBranchFollowsTheMemberSetOrTheDiscriminator) {
    Sample s = newSample(type_.get());
    Sample u(DDS_DynamicData_new(nullptr, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT));
    ASSERT_EQ(DDS_DynamicData_bind_complex_member(s.get(), u.get(), "choice", 0), DDS_RETCODE_OK);
    DDS_Long disc = -1;
    // The default discriminator 0 selects the default branch.
    EXPECT_EQ(DDS_DynamicData_get_discriminator_value(u.get(), &disc), DDS_RETCODE_OK);
    DDS_DynamicDataMemberInfo info;
    // In a union, index 0 is the branch now selected and not the first one declared: "other" is
    // declared last.
    ASSERT_EQ(DDS_DynamicData_get_member_info_by_index(u.get(), &info, 0), DDS_RETCODE_OK);
    EXPECT_STREQ(info.member_name, "other");

    // Setting a member of another branch also moves the discriminator, here to 3, the single label
    // of "text".
    EXPECT_EQ(DDS_DynamicData_set_string(u.get(), "text", 0, "hi"), DDS_RETCODE_OK);
    DDS_DynamicData_get_discriminator_value(u.get(), &disc);
    EXPECT_EQ(disc, 3);
    DDS_Long num;
    // Reading a branch that is not selected gives NO_DATA, unlike an unknown member name, which is
    // a bad parameter.
    EXPECT_EQ(DDS_DynamicData_get_long(u.get(), &num, "num", 0), DDS_RETCODE_NO_DATA);
    // Label 2 belongs to "num". Arriving from another branch gives it a default value, so it reads
    // 0.
    EXPECT_EQ(DDS_DynamicData_set_discriminator_value(u.get(), 2), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_DynamicData_get_long(u.get(), &num, "num", 0), DDS_RETCODE_OK);
    EXPECT_EQ(num, 0);
    // Switching between labels of the same branch keeps its value.
    DDS_DynamicData_set_long(u.get(), "num", 0, 11);
    DDS_DynamicData_set_discriminator_value(u.get(), 1);
    DDS_DynamicData_get_long(u.get(), &num, "num", 0);
    EXPECT_EQ(num, 11);
    // A union counts just its selected branch, however many it declares.
    EXPECT_EQ(DDS_DynamicData_get_member_count(u.get()), 1u);
    DDS_DynamicData_unbind_complex_member(s.get(), u.get());
}

TEST_F(DynamicDataTest, OptionalCopyEqualityAndClear) {
    Sample a = newSample(type_.get());
    DDS_Double d;
    EXPECT_EQ(DDS_DynamicData_get_double(a.get(), &d, "maybe", 0), DDS_RETCODE_NO_DATA);
    EXPECT_FALSE(DDS_DynamicData_member_exists(a.get(), "maybe", 0));
    // The type declares ten members; the absent optional one is not counted.
    EXPECT_EQ(DDS_DynamicData_get_member_count(a.get()), 9u);
    EXPECT_EQ(DDS_DynamicData_set_double(a.get(), "maybe", 0, 2.5), DDS_RETCODE_OK);
    EXPECT_TRUE(DDS_DynamicData_member_exists(a.get(), "maybe", 0));
    DDS_DynamicData_set_string(a.get(), "name", 0, "n");

    // A copy into a sample of an equivalent but distinct type code.
    const qel::testing::OwnedTypeCode clone(
        DDS_TypeCodeFactory_clone_tc(factory(), type_.get(), nullptr));
    Sample b(DDS_DynamicData_new(clone.get(), nullptr));
    // The samples differ at this point, which proves that the equality below comes from the copy.
    EXPECT_FALSE(DDS_DynamicData_equal(a.get(), b.get()));
    ASSERT_EQ(DDS_DynamicData_copy(b.get(), a.get()), DDS_RETCODE_OK);
    EXPECT_TRUE(DDS_DynamicData_equal(a.get(), b.get()));
    a.reset(); // b must not depend on a's type code or values
    EXPECT_EQ(DDS_DynamicData_get_double(b.get(), &d, "maybe", 0), DDS_RETCODE_OK);
    EXPECT_EQ(d, 2.5);

    Sample other = newSample(point_.get());
    // A point and the large struct are not equivalent types, so nothing can be copied between
    // them.
    EXPECT_EQ(DDS_DynamicData_copy(other.get(), b.get()), DDS_RETCODE_BAD_PARAMETER);

    EXPECT_EQ(DDS_DynamicData_clear_member(b.get(), "maybe", 0), DDS_RETCODE_OK);
    EXPECT_FALSE(DDS_DynamicData_member_exists(b.get(), "maybe", 0));
    EXPECT_EQ(DDS_DynamicData_clear_all_members(b.get()), DDS_RETCODE_OK);
    // Clearing all members must give the same state as a new sample, including the absent optional
    // member.
    Sample fresh(DDS_DynamicData_new(clone.get(), nullptr));
    EXPECT_TRUE(DDS_DynamicData_equal(b.get(), fresh.get()));
    b.reset();
    fresh.reset();
}

// The holders form chains, such as sample to "points" to its first element. A change at the top
// must be noticed at the bottom, where a plain pointer to the old storage would dangle.
TEST_F(DynamicDataTest, HoldersOutlivingTheirMemberFailCleanly) {
    Sample s = newSample(type_.get());
    Sample points(DDS_DynamicData_new(nullptr, nullptr));
    Sample first(DDS_DynamicData_new(nullptr, nullptr));
    ASSERT_EQ(DDS_DynamicData_bind_complex_member(s.get(), points.get(), "points", 0),
              DDS_RETCODE_OK);
    ASSERT_EQ(DDS_DynamicData_bind_complex_member(points.get(), first.get(), nullptr, 1),
              DDS_RETCODE_OK);
    // Growing the sequence keeps the element reachable.
    Sample third(DDS_DynamicData_new(nullptr, nullptr));
    // Grows the sequence from 1 to 3 elements while the first is still bound, so the element
    // storage may have to move under that holder.
    ASSERT_EQ(DDS_DynamicData_bind_complex_member(points.get(), third.get(), nullptr, 3),
              DDS_RETCODE_OK);
    EXPECT_EQ(DDS_DynamicData_set_long(first.get(), "x", 0, 4), DDS_RETCODE_OK);
    // Clearing the sample takes the elements away.
    DDS_DynamicData_clear_all_members(s.get());
    EXPECT_EQ(DDS_DynamicData_set_long(first.get(), "x", 0, 5), DDS_RETCODE_PRECONDITION_NOT_MET);
    // This function has no return code to carry the error, so a holder that lost its element
    // reports 0 members.
    EXPECT_EQ(DDS_DynamicData_get_member_count(third.get()), 0u);

    // A union branch replaced by another.
    Sample u(DDS_DynamicData_new(nullptr, nullptr));
    Sample other(DDS_DynamicData_new(nullptr, nullptr));
    ASSERT_EQ(DDS_DynamicData_bind_complex_member(s.get(), u.get(), "choice", 0), DDS_RETCODE_OK);
    // The clear above put the union back on its default branch, so "other" can be bound without
    // setting a discriminator.
    ASSERT_EQ(DDS_DynamicData_bind_complex_member(u.get(), other.get(), "other", 0),
              DDS_RETCODE_OK);
    // Selecting "num" through the union's holder ends the branch that the second holder is bound
    // to.
    EXPECT_EQ(DDS_DynamicData_set_long(u.get(), "num", 0, 1), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_DynamicData_set_long(other.get(), "x", 0, 1), DDS_RETCODE_PRECONDITION_NOT_MET);

    // The sample deleted under its holders.
    s.reset();
    EXPECT_EQ(DDS_DynamicData_set_long(first.get(), "x", 0, 5), DDS_RETCODE_PRECONDITION_NOT_MET);
    // The union's own holder still worked before the reset; now that the sample is gone it has no
    // type either.
    EXPECT_EQ(DDS_DynamicData_get_type(u.get()), nullptr);
    EXPECT_EQ(DDS_DynamicData_set_long(other.get(), "x", 0, 1), DDS_RETCODE_PRECONDITION_NOT_MET);
}

TEST(DynamicData, NullArgumentsAreRefused) {
    EXPECT_EQ(DDS_DynamicData_set_long(nullptr, "a", 0, 1), DDS_RETCODE_BAD_PARAMETER);
    EXPECT_EQ(DDS_DynamicData_get_type(nullptr), nullptr);
    EXPECT_EQ(DDS_DynamicData_get_member_count(nullptr), 0u);
    EXPECT_EQ(DDS_DynamicData_copy(nullptr, nullptr), DDS_RETCODE_BAD_PARAMETER);
    // Two nulls are not equal samples: a missing argument gives false even when both are missing.
    EXPECT_FALSE(DDS_DynamicData_equal(nullptr, nullptr));
    // Must simply return, so cleanup code may pass null.
    DDS_DynamicData_delete(nullptr);
    auto tc = StructBuilder("S", DDS_FINAL_EXTENSIBILITY).member("a", prim(DDS_TK_LONG)).build();
    Sample s(DDS_DynamicData_new(tc.get(), nullptr));
    EXPECT_EQ(DDS_DynamicData_get_long(s.get(), nullptr, "a", 0), DDS_RETCODE_BAD_PARAMETER);
    EXPECT_EQ(DDS_DynamicData_set_string(s.get(), "a", 0, nullptr), DDS_RETCODE_BAD_PARAMETER);
    EXPECT_EQ(DDS_DynamicData_bind_complex_member(s.get(), nullptr, "a", 0),
              DDS_RETCODE_BAD_PARAMETER);
}

} // namespace
} // namespace qel::xtypes::testing
