// Member descriptors, the member-id stack, the path builder and the descriptor utilities.
#include "DrtTypes.hpp"
#include "LogCapture.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace qel::recording::legacy::testing;

TEST(MemberIdCollection, GrowsByDoublingAndRefusesAnEmptyPop) {
    DRT_DynamicTypeMemberIdCollection stack;
    ASSERT_TRUE(DRT_DynamicTypeMemberIdCollection_initialize(&stack));
    std::vector<DDS_UnsignedLong> capacities;
    // The capacity is noted after each push. The first push allocates one slot, the second finds
    // it full and doubles to 2, the third doubles to 4, the fourth still fits, and the fifth
    // doubles to 8.
    for (DDS_DynamicDataMemberId id : {3, 7, 9, 11, 13}) {
        ASSERT_TRUE(DRT_DynamicTypeMemberIdCollection_push_member_id(&stack, id));
        capacities.push_back(stack._max_size);
    }
    EXPECT_EQ(capacities, (std::vector<DDS_UnsignedLong>{1, 2, 4, 4, 8}));
    // The bottom is the id pushed first and the top the one pushed last. Indexes count from the
    // bottom, so index 2 is the third id, 9.
    EXPECT_EQ(DRT_DynamicTypeMemberIdCollection_bottom_member_id(&stack), 3);
    EXPECT_EQ(DRT_DynamicTypeMemberIdCollection_top_member_id(&stack), 13);
    EXPECT_EQ(DRT_DynamicTypeMemberIdCollection_get_index(&stack, 2), 9);
    EXPECT_EQ(DRT_DynamicTypeMemberIdCollection_pop_member_id(&stack), 13);
    EXPECT_EQ(DRT_DynamicTypeMemberIdCollection_get_count(&stack), 4u);

    qel::testing::LogCapture log;
    // Clearing drops the ids but keeps the allocated array, so the capacity stays at 8 and later
    // pushes can reuse it.
    DRT_DynamicTypeMemberIdCollection_clear(&stack);
    EXPECT_EQ(stack._max_size, 8u);
    EXPECT_EQ(DRT_DynamicTypeMemberIdCollection_top_member_id(&stack), -1);
    // On an empty stack, top and pop both return -1. The count is unsigned, so a pop that still
    // subtracted one would wrap it to a huge value; the check after it shows that it stays 0.
    EXPECT_EQ(DRT_DynamicTypeMemberIdCollection_pop_member_id(&stack), -1);
    EXPECT_EQ(DRT_DynamicTypeMemberIdCollection_get_count(&stack), 0u);
    EXPECT_TRUE(log.contains("PRECONDITION")) << log.text();
    EXPECT_TRUE(log.contains("self->_count == 0")) << log.text();
    DRT_DynamicTypeMemberIdCollection_finalize(&stack);
}

TEST(MemberIdCollection, AFinalizedStackIsEmptyAndCanBePushedAgain) {
    DRT_DynamicTypeMemberIdCollection stack;
    DRT_DynamicTypeMemberIdCollection_initialize(&stack);
    DRT_DynamicTypeMemberIdCollection_push_member_id(&stack, 1);
    DRT_DynamicTypeMemberIdCollection_push_member_id(&stack, 2);
    DRT_DynamicTypeMemberIdCollection_finalize(&stack);
    // The count, the capacity and the pointer must be reset together, because a push decides from
    // the first two whether it needs a new array.
    EXPECT_EQ(stack._count, 0u);
    EXPECT_EQ(stack._max_size, 0u);
    EXPECT_EQ(stack._members_id, nullptr);
    // Left with its count and capacity, this push would write through the freed array.
    ASSERT_TRUE(DRT_DynamicTypeMemberIdCollection_push_member_id(&stack, 5));
    EXPECT_EQ(DRT_DynamicTypeMemberIdCollection_top_member_id(&stack), 5);
    DRT_DynamicTypeMemberIdCollection_finalize(&stack);
}

TEST(MemberIdCollection, NewCopiesTheSourcesIdsAndCapacity) {
    DRT_DynamicTypeMemberIdCollection source;
    DRT_DynamicTypeMemberIdCollection_initialize(&source);
    // Reserving four slots for two ids makes the capacity differ from the count. Two pushes alone
    // would end with a capacity of 2, and the test could not tell which of the two was copied.
    DRT_DynamicTypeMemberIdCollection_ensure_length(&source, 4);
    DRT_DynamicTypeMemberIdCollection_push_member_id(&source, 4);
    DRT_DynamicTypeMemberIdCollection_push_member_id(&source, 6);
    DRT_DynamicTypeMemberIdCollection *copy = DRT_DynamicTypeMemberIdCollection_new(&source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->_count, 2u);
    EXPECT_EQ(copy->_max_size, 4u);
    EXPECT_EQ(DRT_DynamicTypeMemberIdCollection_top_member_id(copy), 6);
    // The copy and the source are released separately, so each needs an array of its own; a shared
    // one would be freed twice.
    DRT_DynamicTypeMemberIdCollection_delete(copy);
    // A null source is allowed and gives an empty collection that has no array yet.
    DRT_DynamicTypeMemberIdCollection *empty = DRT_DynamicTypeMemberIdCollection_new(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->_members_id, nullptr);
    DRT_DynamicTypeMemberIdCollection_delete(empty);
    DRT_DynamicTypeMemberIdCollection_finalize(&source);
}

TEST(StringBuilder, HoldsAtMostItsCapacityLessOneCharacters) {
    // The builder works in memory supplied by the caller, so the buffer has to live as long as the
    // builder is used.
    char buffer[1024];
    DRT_StringBuilder b;
    ASSERT_TRUE(DRT_StringBuilder_initialize(&b, buffer, sizeof buffer));
    std::string text(1000, 'a');
    ASSERT_TRUE(DRT_StringBuilder_append(&b, text.c_str()));
    // Reaching 1,024 characters fails and leaves the text as it was.
    EXPECT_FALSE(DRT_StringBuilder_append(&b, std::string(24, 'b').c_str()));
    EXPECT_EQ(DRT_StringBuilder_length(&b), 1000u);
    // The terminator needs one byte, so 1000 + 23 = 1023 characters still fit, while the 24 tried
    // before would have taken its place.
    EXPECT_TRUE(DRT_StringBuilder_append(&b, std::string(23, 'b').c_str()));
    EXPECT_EQ(DRT_StringBuilder_length(&b), 1023u);
    // Appending a null string counts as success, not as an error.
    EXPECT_TRUE(DRT_StringBuilder_append(&b, nullptr));

    // A formatted append that does not fit keeps the text cut at 1,023 characters.
    ASSERT_TRUE(DRT_StringBuilder_trim(&b, 1000));
    // Unlike the plain append, this one keeps what fits: of the 30 characters, 23 go in after the
    // first 1000. The call still returns false, so a caller must not take false to mean that the
    // text is unchanged.
    EXPECT_FALSE(DRT_StringBuilder_append_format(&b, "%s", std::string(30, 'c').c_str()));
    EXPECT_EQ(DRT_StringBuilder_length(&b), 1023u);
    // The stored length is compared with the position of the terminator, as a cut text could leave
    // the two apart.
    EXPECT_EQ(std::strlen(DRT_StringBuilder_get_string(&b)), 1023u);

    EXPECT_TRUE(DRT_StringBuilder_trim(&b, 1023));
    // Trimming can only shorten: the current length is accepted, while one more is refused and
    // leaves the text as it was.
    EXPECT_FALSE(DRT_StringBuilder_trim(&b, 1024));
    EXPECT_EQ(DRT_StringBuilder_length(&b), 1023u);
    DRT_StringBuilder_finalize(&b);
}

TEST(StringBuilder, LastMemberNameAndWildcards) {
    char buffer[64];
    DRT_StringBuilder b;
    DRT_StringBuilder_initialize(&b, buffer, sizeof buffer);
    // The last name is what follows the last dot. Without a dot it is the whole text, with any
    // index kept, and after a trailing dot it is an empty string rather than null.
    const struct {
        const char *path, *last;
    } cases[] = {{"pos.fix.lat", "lat"}, {"samples[2]", "samples[2]"}, {"pos.", ""}};
    for (const auto &c : cases) {
        DRT_StringBuilder_trim(&b, 0);
        DRT_StringBuilder_append(&b, c.path);
        EXPECT_STREQ(DRT_StringBuilder_get_last_member_name(&b), c.last);
    }
    DRT_StringBuilder_trim(&b, 0);
    // The wildcard must also match dots and brackets: "*" covers the whole path and "u.*" covers
    // "p[1].x". The brackets are in the text and not in the pattern, so they are plain characters.
    DRT_StringBuilder_append(&b, "u.p[1].x");
    EXPECT_TRUE(DRT_StringBuilder_fnmatch(&b, "*", 0));
    EXPECT_TRUE(DRT_StringBuilder_fnmatch(&b, "u.*", 0));
    EXPECT_FALSE(DRT_StringBuilder_fnmatch(&b, "pos.*", 0));
}

TEST(MemberInfo, CopiesNullStringsLabelsAndParents) {
    DRT_DynamicTypeMemberInfo src, dst;
    DRT_DynamicTypeMemberInfo_initialize(&src);
    DRT_DynamicTypeMemberInfo_initialize(&dst);
    // Null names must stay null in the copy, without being passed to a string function that would
    // read through them.
    ASSERT_TRUE(DRT_DynamicTypeMemberInfo_copy(&dst, &src));
    EXPECT_EQ(dst.member_name, nullptr);
    EXPECT_EQ(dst.full_member_name, nullptr);

    src.member_name = DDS_String_dup("x");
    src.member_kind = DDS_TK_LONG;
    DRT_DynamicTypeMemberIdCollection_push_member_id(&src.parents_id, 2);
    DDS_LongSeq_ensure_length(&src.labels, 1, 1);
    *DDS_LongSeq_get_reference(&src.labels, 0) = 3;
    DRT_DynamicTypeMemberInfo copy;
    DRT_DynamicTypeMemberInfo_initialize(&copy);
    ASSERT_TRUE(DRT_DynamicTypeMemberInfo_copy(&copy, &src));
    EXPECT_STREQ(copy.member_name, "x");
    // The name has to be duplicated, since both descriptors are finalized below and a shared
    // string would be released twice.
    EXPECT_NE(copy.member_name, src.member_name);
    EXPECT_EQ(DRT_DynamicTypeMemberIdCollection_top_member_id(&copy.parents_id), 2);
    EXPECT_TRUE(DRT_DynamicTypeMemberInfo_containsLabel(&copy, 3));
    EXPECT_FALSE(DRT_DynamicTypeMemberInfo_containsLabel(&copy, 4));
    DRT_DynamicTypeMemberInfo_finalize(&copy);
    DRT_DynamicTypeMemberInfo_finalize(&src);
    DRT_DynamicTypeMemberInfo_finalize(&dst);
}

TEST(MemberInfo, PrintsEveryFieldIndentedAndNullStringsReadably) {
    DRT_DynamicTypeMemberInfo *info = DRT_DynamicTypeMemberInfo_new();
    ASSERT_NE(info, nullptr);
    info->member_kind = DDS_TK_LONG;
    DRT_DynamicTypeMemberIdCollection_push_member_id(&info->parents_id, 1);
    DRT_DynamicTypeMemberIdCollection_push_member_id(&info->parents_id, 3);
    // Printing goes to standard output, so it is captured around this one call.
    testing::internal::CaptureStdout();
    DRT_DynamicTypeMemberInfo_print(info, 2, 0);
    std::string out = testing::internal::GetCapturedStdout();
    // The whole text is compared, so a new field, another order or other spacing in the printout
    // means changing this string too. The parent ids appear from the bottom of the stack to the
    // top, and fields not set above show their initial values.
    EXPECT_EQ(out, "[0]:\n"
                   "  member_name = (null)\n"
                   "  full_member_name = (null)\n"
                   "  member_id = 0\n"
                   "  member_kind = DDS_TK_LONG\n"
                   "  is_sequence_element = false\n"
                   "  element_count = 0\n"
                   "  element_kind = DDS_TK_NULL\n"
                   "  is_blob = false\n"
                   "  parent_ids = {1,3}\n");
    DRT_DynamicTypeMemberInfo_delete(info);
}

TEST(MemberInfo, KindNamesAndAliasResolution) {
    EXPECT_STREQ(DDS_TCKind_toString(DDS_TK_FLOAT), "DDS_TK_FLOAT");
    // A value that is no known kind gives null and not a placeholder text, so callers must check
    // the result before printing it.
    EXPECT_EQ(DDS_TCKind_toString(static_cast<DDS_TCKind>(25)), nullptr);
    EXPECT_STREQ(DDS_TCKind_toString(DDS_TK_RAW_BYTES_KEYED), "DDS_TK_RAW_BYTES_KEYED");

    ExampleType example;
    TypeCodeHandle once = aliasTc("Once", example.point.get());
    TypeCodeHandle twice = aliasTc("Twice", once.get());
    const DDS_TypeCode *type = twice.get();
    DDS_TCKind kind;
    // Both pointers are outputs: type is moved from Twice through Once to the struct beneath, and
    // kind receives the kind of that struct. The handles keep their type codes, so nothing is
    // released by moving the pointer.
    ASSERT_EQ(DRT_DynamicData_dealias_with_type(&type, &kind), DDS_RETCODE_OK);
    EXPECT_EQ(kind, DDS_TK_STRUCT);
    DDS_ExceptionCode_t ex;
    EXPECT_STREQ(DDS_TypeCode_name(type, &ex), "Point");
}

} // namespace
