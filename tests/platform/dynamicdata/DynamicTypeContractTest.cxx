// The contract the dynamic-type library of the legacy reader expects of type codes and dynamic
// data: members addressed by id and name, holders that view members, sequences that grow on an
// element write, union branches selected by name, member information and whole-sequence access.
#include "TypeBuilder.hpp"

#include "dds/DynamicDataSeq.h"

#include <gtest/gtest.h>

namespace {

using namespace qel::xtypes::testing;

// Starts as dynamic data without a type and takes on the type of the member it is bound to. The
// destructor deletes the data at the end of the scope, so tests unbind the holder before that. It
// must not be copied, since both copies would delete the same pointer.
struct Holder {
    DDS_DynamicData *data = DDS_DynamicData_new(nullptr, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    ~Holder() { DDS_DynamicData_delete(data); }
};

class DynamicTypeContract : public ::testing::Test {
protected:
    // Inner types are built first because the struct and union builders are given their raw
    // pointers. The tests rely on the details chosen here: v is bounded at 4, s has no bound,
    // branch p carries two labels, and the members of T have indexes 0 to 4 in the order id, pos,
    // v, u, s.
    void SetUp() override {
        point_ = StructBuilder("Point", DDS_FINAL_EXTENSIBILITY)
                     .member("x", prim(DDS_TK_DOUBLE))
                     .member("y", prim(DDS_TK_DOUBLE))
                     .build();
        shorts_ = seqTc(prim(DDS_TK_SHORT), 4);
        chars_ = seqTc(prim(DDS_TK_CHAR));
        union_ = UnionBuilder("U", DDS_FINAL_EXTENSIBILITY, prim(DDS_TK_LONG))
                     .branch("a", prim(DDS_TK_SHORT), {1})
                     .branch("p", point_.get(), {2, 3})
                     .build();
        type_ = StructBuilder("T", DDS_FINAL_EXTENSIBILITY)
                    .member("id", prim(DDS_TK_LONG))
                    .member("pos", point_.get())
                    .member("v", shorts_.get())
                    .member("u", union_.get())
                    .member("s", chars_.get())
                    .build();
        sample_ = newSample(type_.get());
    }

    // Members are destroyed in reverse order of declaration, so sample_, declared last, goes
    // before the type codes it was made from.
    TypeCodeHandle point_, shorts_, chars_, union_, type_;
    Sample sample_;
};

TEST_F(DynamicTypeContract, StructMembersAreAddressedByTheIdTheTypeDeclares) {
    DDS_ExceptionCode_t ex;
    // The id is asked of the type code rather than assumed. Writing with a null name and this id,
    // then reading by name with id 0, shows that both forms reach the same member.
    DDS_MemberId id = DDS_TypeCode_member_id(type_.get(), 0, &ex);
    ASSERT_EQ(ex, DDS_NO_EXCEPTION_CODE);
    ASSERT_EQ(DDS_DynamicData_set_long(sample_.get(), nullptr, id, 42), DDS_RETCODE_OK);
    DDS_Long value = 0;
    ASSERT_EQ(DDS_DynamicData_get_long(sample_.get(), &value, "id", 0), DDS_RETCODE_OK);
    EXPECT_EQ(value, 42);
}

TEST_F(DynamicTypeContract, WritesThroughABoundHolderChangeTheSample) {
    Holder pos;
    DDS_ExceptionCode_t ex;
    DDS_MemberId pos_id = DDS_TypeCode_member_id(type_.get(), 1, &ex);
    ASSERT_EQ(DDS_DynamicData_bind_complex_member(sample_.get(), pos.data, nullptr, pos_id),
              DDS_RETCODE_OK);
    // The holder was created without a type, so its kind now comes from the bound member.
    EXPECT_EQ(DDS_DynamicData_get_type_kind(pos.data), DDS_TK_STRUCT);
    ASSERT_EQ(DDS_DynamicData_set_double(pos.data, "y", 0, 2.5), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_DynamicData_unbind_complex_member(sample_.get(), pos.data), DDS_RETCODE_OK);

    // A fresh holder reads the value back, which proves that 2.5 reached the sample and did not
    // merely stay in the first holder.
    Holder again;
    ASSERT_EQ(DDS_DynamicData_bind_complex_member(sample_.get(), again.data, "pos", 0),
              DDS_RETCODE_OK);
    DDS_Double y = 0;
    EXPECT_EQ(DDS_DynamicData_get_double(again.data, &y, "y", 0), DDS_RETCODE_OK);
    EXPECT_EQ(y, 2.5);
    EXPECT_EQ(DDS_DynamicData_unbind_complex_member(sample_.get(), again.data), DDS_RETCODE_OK);
}

TEST_F(DynamicTypeContract, WritingElementNOfASequenceMakesItAtLeastNLong) {
    Holder v;
    ASSERT_EQ(DDS_DynamicData_bind_complex_member(sample_.get(), v.data, "v", 0), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_DynamicData_get_member_count(v.data), 0u);
    // Element ids start at 1. Writing element 2 of an empty sequence makes its length 2, and the
    // skipped element 1 reads as 0; first starts at -1 so that this zero must come from the read.
    ASSERT_EQ(DDS_DynamicData_set_short(v.data, nullptr, 2, 7), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_DynamicData_get_member_count(v.data), 2u);
    DDS_Short first = -1;
    EXPECT_EQ(DDS_DynamicData_get_short(v.data, &first, nullptr, 1), DDS_RETCODE_OK);
    EXPECT_EQ(first, 0);
    // Not beyond the bound, and reads do not grow it.
    EXPECT_NE(DDS_DynamicData_set_short(v.data, nullptr, 5, 1), DDS_RETCODE_OK);
    DDS_Short none;
    EXPECT_NE(DDS_DynamicData_get_short(v.data, &none, nullptr, 3), DDS_RETCODE_OK);
    // The length is still 2 after the refused write to element 5 and the failed read of element 3,
    // so element 2 exists and element 3 does not.
    EXPECT_FALSE(DDS_DynamicData_member_exists(v.data, nullptr, 3));
    EXPECT_TRUE(DDS_DynamicData_member_exists(v.data, nullptr, 2));
    EXPECT_EQ(DDS_DynamicData_unbind_complex_member(sample_.get(), v.data), DDS_RETCODE_OK);
}

TEST_F(DynamicTypeContract, SettingAUnionMemberByNameSelectsItsBranch) {
    Holder u;
    ASSERT_EQ(DDS_DynamicData_bind_complex_member(sample_.get(), u.data, "u", 0), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_DynamicData_set_short(u.data, "a", 0, 9), DDS_RETCODE_OK);
    DDS_DynamicDataMemberInfo info;
    // Index 0 of a union gives the member currently selected, not the first one declared, which is
    // why the same call reports "p" further down.
    ASSERT_EQ(DDS_DynamicData_get_member_info_by_index(u.data, &info, 0), DDS_RETCODE_OK);
    EXPECT_STREQ(info.member_name, "a");
    EXPECT_EQ(info.member_kind, DDS_TK_SHORT);
    EXPECT_FALSE(DDS_DynamicData_member_exists(u.data, "p", 0));

    // Binding a branch by name selects it too.
    Holder p;
    ASSERT_EQ(DDS_DynamicData_bind_complex_member(u.data, p.data, "p", 0), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_DynamicData_get_member_info_by_index(u.data, &info, 0), DDS_RETCODE_OK);
    EXPECT_STREQ(info.member_name, "p");
    DDS_Long disc = 0;
    EXPECT_EQ(DDS_DynamicData_get_discriminator_value(u.data, &disc), DDS_RETCODE_OK);
    // Branch p has the labels 2 and 3; selecting it by name sets the discriminator to the first of
    // them.
    EXPECT_EQ(disc, 2);
    // Bindings are nested, so they are undone from the inside out: p from the union first, then
    // the union from the sample.
    EXPECT_EQ(DDS_DynamicData_unbind_complex_member(u.data, p.data), DDS_RETCODE_OK);
    EXPECT_EQ(DDS_DynamicData_unbind_complex_member(sample_.get(), u.data), DDS_RETCODE_OK);
}

TEST_F(DynamicTypeContract, MemberInformationGivesKindsCountsAndElementKinds) {
    DDS_DynamicDataMemberInfo info;
    ASSERT_EQ(DDS_DynamicData_get_member_info(sample_.get(), &info, "v", 0), DDS_RETCODE_OK);
    EXPECT_EQ(info.member_kind, DDS_TK_SEQUENCE);
    EXPECT_EQ(info.element_kind, DDS_TK_SHORT);
    // Indexes here count from 0 in declaration order, so 1 is pos, whereas element ids within a
    // sequence start at 1.
    ASSERT_EQ(DDS_DynamicData_get_member_info_by_index(sample_.get(), &info, 1), DDS_RETCODE_OK);
    EXPECT_STREQ(info.member_name, "pos");
    EXPECT_EQ(info.member_kind, DDS_TK_STRUCT);
    const DDS_TypeCode *member = nullptr;
    ASSERT_EQ(DDS_DynamicData_get_member_type(sample_.get(), &member, "u", 0), DDS_RETCODE_OK);
    DDS_ExceptionCode_t ex;
    EXPECT_EQ(DDS_TypeCode_kind(member, &ex), DDS_TK_UNION);
    EXPECT_EQ(DDS_DynamicData_get_member_count(sample_.get()), 5u);
}

TEST_F(DynamicTypeContract, UnboundedSequencesReportTheLargestBound) {
    DDS_ExceptionCode_t ex;
    EXPECT_EQ(DDS_TypeCode_length(chars_.get(), &ex), 2147483647u);
    // The answer for a struct takes its members into account: s has no bound, which makes T
    // unbounded although v is limited to 4. Point holds two doubles and nothing that can grow.
    EXPECT_TRUE(DDS_TypeCode_is_unbounded(type_.get(), DDS_BOOLEAN_FALSE, &ex));
    EXPECT_FALSE(DDS_TypeCode_is_unbounded(point_.get(), DDS_BOOLEAN_FALSE, &ex));
}

TEST_F(DynamicTypeContract, WholeSequencesAreWrittenAndReadThroughSequences) {
    DDS_Char text[] = {'a', 'b', 'c'};
    DDS_CharSeq loaned = DDS_SEQUENCE_INITIALIZER;
    // A loan owns no memory: the caller's buffer is used as it is.
    ASSERT_TRUE(DDS_CharSeq_loan_contiguous(&loaned, text, 3, 3));
    EXPECT_FALSE(DDS_CharSeq_has_ownership(&loaned));
    ASSERT_EQ(DDS_DynamicData_set_char_seq(sample_.get(), "s", 0, &loaned), DDS_RETCODE_OK);
    // The loan is given back rather than finalized, because the characters live in the local array
    // and are not the sequence's to free.
    DDS_CharSeq_unloan(&loaned);

    DDS_CharSeq read = DDS_SEQUENCE_INITIALIZER;
    // This sequence starts empty and without a loan, so the read can allocate room for the three
    // characters, and finalizing it releases them.
    ASSERT_EQ(DDS_DynamicData_get_char_seq(sample_.get(), &read, "s", 0), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_CharSeq_get_length(&read), 3);
    EXPECT_EQ(*DDS_CharSeq_get_reference(&read, 2), 'c');
    DDS_CharSeq_finalize(&read);

    DDS_ShortSeq shorts = DDS_SEQUENCE_INITIALIZER;
    // Five elements are one more than the bound of 4 on v.
    ASSERT_TRUE(DDS_ShortSeq_ensure_length(&shorts, 5, 5));
    // Longer than the bound: refused, and the member keeps what it had.
    EXPECT_NE(DDS_DynamicData_set_short_seq(sample_.get(), "v", 0, &shorts), DDS_RETCODE_OK);
    // Shortening to two elements brings the same sequence within the bound. Only the element at
    // index 1 is given a value, and that is the one checked at the end.
    ASSERT_TRUE(DDS_ShortSeq_set_length(&shorts, 2));
    *DDS_ShortSeq_get_reference(&shorts, 1) = 11;
    ASSERT_EQ(DDS_DynamicData_set_short_seq(sample_.get(), "v", 0, &shorts), DDS_RETCODE_OK);
    DDS_ShortSeq_finalize(&shorts);

    // A loaned sequence too small for the elements is not overrun.
    DDS_Short one[1];
    DDS_ShortSeq small = DDS_SEQUENCE_INITIALIZER;
    // The loan has length 0 and room for one element, while v holds two. Borrowed memory cannot be
    // enlarged, so the read reports a lack of resources.
    ASSERT_TRUE(DDS_ShortSeq_loan_contiguous(&small, one, 0, 1));
    EXPECT_EQ(DDS_DynamicData_get_short_seq(sample_.get(), &small, "v", 0),
              DDS_RETCODE_OUT_OF_RESOURCES);
    DDS_ShortSeq_unloan(&small);
    DDS_ShortSeq all = DDS_SEQUENCE_INITIALIZER;
    // The same read into a sequence that owns its memory succeeds, which also shows that the
    // failed attempt left the member's two elements in place.
    ASSERT_EQ(DDS_DynamicData_get_short_seq(sample_.get(), &all, "v", 0), DDS_RETCODE_OK);
    ASSERT_EQ(DDS_ShortSeq_get_length(&all), 2);
    EXPECT_EQ(*DDS_ShortSeq_get_reference(&all, 1), 11);
    DDS_ShortSeq_finalize(&all);
}

} // namespace
