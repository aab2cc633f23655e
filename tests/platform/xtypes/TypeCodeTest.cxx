/*
 * Checks type codes made through the public factory: what they report about themselves, which
 * changes and arguments they refuse, how they compare, and how large their samples can get once
 * encoded. Most tests build types with the helpers of TypeBuilder.hpp, then query them with
 * DDS_TypeCode functions that return a value and write an exception code. Tests that expect a
 * failure look at that code, because a plain false or 0 can also be a valid answer. Expected ids,
 * sizes and digests are written out as numbers, so they pin the encoding rules rather than repeat
 * the library's own calculation.
 */
#include "TypeBuilder.hpp"
#include "TypeCodeHolder.hpp"

#include "Md5.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qel::xtypes::testing {
namespace {

TEST(TypeCode, QueriesDescribeAStructWithBaseKeysOptionalsAndIds) {
    auto base =
        StructBuilder("Base", DDS_EXTENSIBLE_EXTENSIBILITY).key("id", prim(DDS_TK_LONG)).build();
    auto str = stringTc(16);
    auto seq = seqTc(prim(DDS_TK_SHORT), 8);
    // The builder is kept in a variable, unlike in the other tests, so that ok() can be asked
    // before build() gives the type away.
    StructBuilder b("Derived", DDS_EXTENSIBLE_EXTENSIBILITY, base.get());
    b.member("name", str.get()).optional("level", prim(DDS_TK_DOUBLE));
    // The explicit id 40 leaves a gap after level, and the member after it shows where automatic
    // numbering resumes.
    b.member("values", seq.get(), DDS_TYPECODE_NONKEY_MEMBER, 40)
        .member("after", prim(DDS_TK_LONG));
    ASSERT_TRUE(b.ok());
    auto tc = b.build();

    DDS_ExceptionCode_t ex;
    EXPECT_EQ(DDS_TypeCode_kind(tc.get(), &ex), DDS_TK_STRUCT);
    EXPECT_STREQ(DDS_TypeCode_name(tc.get(), &ex), "Derived");
    // Inherited members are not counted: these are name, level, values and after, without the id
    // of Base.
    EXPECT_EQ(DDS_TypeCode_member_count(tc.get(), &ex), 4u);
    // Ids continue after the base's, follow explicit ids, and stay unique.
    EXPECT_EQ(DDS_TypeCode_member_id(tc.get(), 0, &ex), 1);
    // The base's id takes 0, so name gets 1 and level 2. values has its explicit 40, and after
    // goes on from there with 41 instead of filling the gap at 3.
    EXPECT_EQ(DDS_TypeCode_member_id(tc.get(), 1, &ex), 2);
    EXPECT_EQ(DDS_TypeCode_member_id(tc.get(), 2, &ex), 40);
    EXPECT_EQ(DDS_TypeCode_member_id(tc.get(), 3, &ex), 41);
    EXPECT_TRUE(DDS_TypeCode_is_member_optional(tc.get(), 1, &ex));
    EXPECT_FALSE(DDS_TypeCode_is_member_key(tc.get(), 1, &ex));
    EXPECT_EQ(DDS_TypeCode_find_member_by_name(tc.get(), "values", &ex), 2u);
    // A failed lookup shows in two ways, as an invalid index and as an exception code. Index 0 is
    // a real member, so it could not stand for "not found".
    EXPECT_EQ(DDS_TypeCode_find_member_by_name(tc.get(), "nothing", &ex),
              DDS_TYPECODE_INDEX_INVALID);
    EXPECT_EQ(ex, DDS_BAD_MEMBER_NAME_USER_EXCEPTION_CODE);
    EXPECT_TRUE(DDS_TypeCode_is_keyed(tc.get(), &ex)); // key inherited from the base
    // ex still held the failed lookup's code before is_keyed was called, so this also shows that a
    // successful call resets it.
    EXPECT_EQ(ex, DDS_NO_EXCEPTION_CODE);
    const DDS_TypeCode *baseOf = DDS_TypeCode_concrete_base_type(tc.get(), &ex);
    ASSERT_NE(baseOf, nullptr);
    EXPECT_STREQ(DDS_TypeCode_name(baseOf, &ex), "Base");
    const DDS_TypeCode *values = DDS_TypeCode_member_type(tc.get(), 2, &ex);
    EXPECT_EQ(DDS_TypeCode_length(values, &ex), 8u);
    EXPECT_EQ(DDS_TypeCode_kind(DDS_TypeCode_content_type(values, &ex), &ex), DDS_TK_SHORT);
    // Both variable-length members have bounds, 16 characters and 8 elements, which makes the
    // whole type bounded.
    EXPECT_FALSE(DDS_TypeCode_is_unbounded(tc.get(), DDS_BOOLEAN_FALSE, &ex));

    auto unbounded = stringTc();
    EXPECT_EQ(DDS_TypeCode_length(unbounded.get(), &ex), DDS_TYPECODE_BOUND_UNLIMITED);
    auto withText = StructBuilder("T", DDS_FINAL_EXTENSIBILITY)
                        .key("k", prim(DDS_TK_LONG))
                        .member("text", unbounded.get())
                        .build();
    EXPECT_TRUE(DDS_TypeCode_is_unbounded(withText.get(), DDS_BOOLEAN_FALSE, &ex));
    // With the flag set only key members are examined. The key k is a plain long, so the unbounded
    // text does not count.
    EXPECT_FALSE(DDS_TypeCode_is_unbounded(withText.get(), DDS_BOOLEAN_TRUE, &ex));
}

TEST(TypeCode, WrongKindAndBadArgumentsReportExceptionCodes) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    // Callers read "bad kind" from is_keyed as "not keyed".
    EXPECT_FALSE(DDS_TypeCode_is_keyed(prim(DDS_TK_LONG), &ex));
    EXPECT_EQ(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
    DDS_TypeCode_member_count(prim(DDS_TK_LONG), &ex);
    EXPECT_EQ(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
    // A null pointer is a bad argument, while DDS_g_tc_null is a genuine type code whose kind
    // happens to be DDS_TK_NULL. The two must not be confused.
    DDS_TypeCode_kind(nullptr, &ex);
    EXPECT_EQ(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
    EXPECT_EQ(DDS_TypeCode_kind(&DDS_g_tc_null, &ex), DDS_TK_NULL);
    EXPECT_EQ(ex, DDS_NO_EXCEPTION_CODE);

    auto s = StructBuilder("S", DDS_FINAL_EXTENSIBILITY).member("a", prim(DDS_TK_LONG)).build();
    // The struct has one member, so 0 is its only valid index.
    DDS_TypeCode_member_name(s.get(), 5, &ex);
    EXPECT_EQ(ex, DDS_BOUNDS_USER_EXCEPTION_CODE);
    // Duplicate names and ids, and key+optional, are refused.
    DDS_TypeCode_add_member(s.get(), "a", DDS_TYPECODE_MEMBER_ID_INVALID, prim(DDS_TK_LONG), 0,
                            &ex);
    EXPECT_EQ(ex, DDS_BAD_MEMBER_NAME_USER_EXCEPTION_CODE);
    // Automatic numbering gave 0 to "a", the first member of a struct without a base, so asking
    // for 0 explicitly collides.
    DDS_TypeCode_add_member(s.get(), "b", 0, prim(DDS_TK_LONG), 0, &ex);
    EXPECT_EQ(ex, DDS_BAD_MEMBER_ID_USER_EXCEPTION_CODE);
    DDS_TypeCode_add_member(s.get(), "c", DDS_TYPECODE_MEMBER_ID_INVALID, prim(DDS_TK_LONG),
                            DDS_TYPECODE_KEY_MEMBER | DDS_TYPECODE_OPTIONAL_MEMBER, &ex);
    EXPECT_EQ(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
    // None of the three refused calls may leave a partly added member behind.
    EXPECT_EQ(DDS_TypeCode_member_count(s.get(), &ex), 1u);
    // Primitive type codes are shared constants.
    DDS_TypeCode_add_member(const_cast<DDS_TypeCode *>(prim(DDS_TK_LONG)), "x",
                            DDS_TYPECODE_MEMBER_ID_INVALID, prim(DDS_TK_LONG), 0, &ex);
    // The const_cast is there to attempt the change at all. Success would alter the long type for
    // every user in the process, so any error code will do.
    EXPECT_NE(ex, DDS_NO_EXCEPTION_CODE);

    // Unions refuse repeated labels, a second default and non-integral discriminators.
    auto u = UnionBuilder("U", DDS_FINAL_EXTENSIBILITY, prim(DDS_TK_LONG))
                 .branch("a", prim(DDS_TK_LONG), {1})
                 .build();
    // Label 1 already selects branch "a". A second branch with it would leave the discriminator
    // value 1 ambiguous.
    DDS_Long one = 1;
    DDS_TypeCode_add_member_to_union(u.get(), "b", DDS_TYPECODE_MEMBER_ID_INVALID, &one, 1, 0,
                                     prim(DDS_TK_LONG), &ex);
    EXPECT_EQ(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
    EXPECT_EQ(DDS_TypeCodeFactory_create_union_tc(factory(), "V", DDS_FINAL_EXTENSIBILITY,
                                                  prim(DDS_TK_DOUBLE), &ex),
              nullptr);
    EXPECT_EQ(ex, DDS_BADKIND_USER_EXCEPTION_CODE);
    // An array with a dimension of zero would have no elements, so the factory returns null for
    // it.
    DDS_UnsignedLong zero = 0;
    EXPECT_EQ(DDS_TypeCodeFactory_create_array_tc(factory(), &zero, 1, prim(DDS_TK_LONG), &ex),
              nullptr);
}

TEST(TypeCode, HashedMemberIdsAreTheMd5OfTheName) {
    // RFC 1321 test vectors first: the ids and the key hashes rest on this digest.
    auto hexOf = [](const std::string &s) {
        auto d = md5(reinterpret_cast<const uint8_t *>(s.data()), s.size());
        std::string out;
        char buf[3];
        for (uint8_t b : d) {
            // Two digits per byte with leading zeros, plus the terminator, fill the three
            // characters of buf. Without the padding a byte such as 0x04 would shorten the text
            // and shift all that follows.
            std::snprintf(buf, sizeof buf, "%02x", b);
            out += buf;
        }
        return out;
    };
    // The lengths are chosen to reach different paths: no input at all, a message well within one
    // 64-byte block, and 80 digits, which need more than one block.
    EXPECT_EQ(hexOf(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hexOf("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(
        hexOf("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
        "57edf4a22be3c955ac49da2e2107b67a");

    auto tc = StructBuilder("H", DDS_MUTABLE_EXTENSIBILITY)
                  .hashed()
                  .member("id", prim(DDS_TK_LONG))
                  .member("label", prim(DDS_TK_LONG))
                  .build();
    // MD5("id") begins b8 0b b7 74; the id is its first four bytes little-endian, 28 bits.
    DDS_ExceptionCode_t ex;
    // Read little-endian, b8 0b b7 74 is 0x74b70bb8. Keeping the low 28 bits clears the top digit
    // and gives 0x04b70bb8.
    EXPECT_EQ(DDS_TypeCode_member_id(tc.get(), 0, &ex), 0x04b70bb8);
}

TEST(TypeCode, EqualityEquivalenceAndSubsets) {
    // Builds variants of one struct that differ in a single respect: the member's name, the string
    // bound, or whether the string is reached through an alias. str and aliased end with the call,
    // so the tests below also depend on the struct not needing its callers' handles.
    auto make = [](const char *memberName, unsigned bound, bool alias) {
        auto str = stringTc(bound);
        auto aliased = aliasTc("Text", str.get());
        return StructBuilder("S", DDS_EXTENSIBLE_EXTENSIBILITY)
            .key("id", prim(DDS_TK_LONG))
            .member(memberName, alias ? aliased.get() : str.get())
            .build();
    };
    auto a = make("name", 8, false);
    auto same = make("name", 8, false);
    auto viaAlias = make("name", 8, true);
    auto renamed = make("label", 8, false);
    auto rebounded = make("name", 9, false);
    DDS_ExceptionCode_t ex;
    EXPECT_TRUE(DDS_TypeCode_equal(a.get(), same.get(), &ex));
    // Equality treats an alias as a type of its own, while equivalence looks through it to the
    // string beneath. The same pair therefore gives false here and true in the next check.
    EXPECT_FALSE(DDS_TypeCode_equal(a.get(), viaAlias.get(), &ex));
    EXPECT_TRUE(DDS_TypeCode_equivalent(a.get(), viaAlias.get(), &ex));
    char reason[128];
    EXPECT_FALSE(
        DDS_TypeCode_equivalent_w_reason(a.get(), renamed.get(), reason, sizeof reason, &ex));
    EXPECT_NE(std::string(reason).find("member names differ"), std::string::npos) << reason;
    EXPECT_FALSE(
        DDS_TypeCode_equivalent_w_reason(a.get(), rebounded.get(), reason, sizeof reason, &ex));
    // The reason carries the path to the difference, S.name, so that a mismatch deep inside a
    // large type can be found.
    EXPECT_NE(std::string(reason).find("S.name: string bounds differ"), std::string::npos)
        << reason;

    const qel::testing::OwnedTypeCode clone(
        DDS_TypeCodeFactory_clone_tc(factory(), viaAlias.get(), &ex));
    // Since equality tells an alias from its target, this shows that cloning keeps the alias
    // rather than resolving it.
    EXPECT_TRUE(DDS_TypeCode_equal(clone.get(), viaAlias.get(), &ex));

    auto small = StructBuilder("S", DDS_MUTABLE_EXTENSIBILITY).key("id", prim(DDS_TK_LONG)).build();
    auto big = StructBuilder("S", DDS_MUTABLE_EXTENSIBILITY)
                   .key("id", prim(DDS_TK_LONG))
                   .member("extra", prim(DDS_TK_DOUBLE))
                   .build();
    // Every member of small is found in big, but "extra" has no counterpart the other way round,
    // so the relation holds in one direction only.
    EXPECT_TRUE(DDS_TypeCode_is_subset_of(small.get(), big.get(), &ex));
    EXPECT_FALSE(DDS_TypeCode_is_subset_of(big.get(), small.get(), &ex));
}

TEST(TypeCode, MaximumSerializedSizes) {
    DDS_ExceptionCode_t ex;
    auto s8 = stringTc(8);
    // The one-byte member comes first on purpose: it forces padding before the 8-byte value, which
    // is where the two representations differ. A string of bound 8 takes 4 bytes of length and 9
    // of text, counting its terminator.
    auto tc = StructBuilder("M", DDS_FINAL_EXTENSIBILITY)
                  .member("c", prim(DDS_TK_CHAR))
                  .member("ll", prim(DDS_TK_LONGLONG))
                  .member("s", s8.get())
                  .build();
    // XCDR1: 1 + 7 padding + 8 + 4 + 9 = 29, padded to 32, plus the header.
    EXPECT_EQ(DDS_TypeCode_get_cdr_serialized_sample_max_size(tc.get(),
                                                              DDS_XCDR_DATA_REPRESENTATION, &ex),
              36u);
    // XCDR2 aligns 8-byte values to 4: 1 + 3 + 8 + 4 + 9 = 25, padded to 28.
    EXPECT_EQ(DDS_TypeCode_get_cdr_serialized_sample_max_size(tc.get(),
                                                              DDS_XCDR2_DATA_REPRESENTATION, &ex),
              32u);
    // Takes the larger of the two results above, 36 and 32, so that one buffer fits either
    // representation.
    EXPECT_EQ(DDS_TypeCode_get_cdr_serialized_sample_max_size_all_representationI(tc.get(), &ex),
              36u);
    auto open = StructBuilder("O", DDS_FINAL_EXTENSIBILITY).member("s", stringTc().get()).build();
    // A string without a bound has no largest size, and the highest 32-bit value stands for that.
    // Code that adds to this result must test for it first, or the sum wraps round.
    EXPECT_EQ(DDS_TypeCode_get_cdr_serialized_sample_max_size(open.get(),
                                                              DDS_XCDR_DATA_REPRESENTATION, &ex),
              0xFFFFFFFFu);
    // The comparison works like strcmp: negative means the first type has the smaller maximum,
    // here 36 against no limit.
    EXPECT_LT(DDS_TypeCode_max_serialized_size_compare(tc.get(), open.get(),
                                                       DDS_XCDR_DATA_REPRESENTATION, &ex),
              0);
}

// The one table of primitive sizes the encoders, the key hash and the DDS layer read.
TEST(TypeCode, PrimitiveSizesPerRepresentation) {
    auto byteEnum = enumTc("E8", {"A", "B"}, 8);
    auto shortEnum = enumTc("E16", {"A", "B"}, 16);
    auto longEnum = enumTc("E32", {"A", "B"});
    auto alias = aliasTc("Wide", prim(DDS_TK_WCHAR));
    auto text = stringTc(8);
    // Expected sizes in bytes for both representations. The wide character is the one entry that
    // differs, 4 against 2, and its alias must follow it. A string has no fixed size and yields 0
    // without being an error.
    struct Case {
        const DDS_TypeCode *type;
        DDS_UnsignedLong xcdr1;
        DDS_UnsignedLong xcdr2;
    } cases[] = {
        {prim(DDS_TK_OCTET), 1, 1},    {prim(DDS_TK_INT8), 1, 1},
        {prim(DDS_TK_USHORT), 2, 2},   {prim(DDS_TK_FLOAT), 4, 4},
        {prim(DDS_TK_LONGLONG), 8, 8}, {prim(DDS_TK_LONGDOUBLE), 16, 16},
        {prim(DDS_TK_WCHAR), 4, 2},    {alias.get(), 4, 2},
        {byteEnum.get(), 1, 1},        {shortEnum.get(), 2, 2},
        {longEnum.get(), 4, 4},        {text.get(), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(DDS_TCKind_toString(DDS_TypeCode_kind(c.type, nullptr)));
        // ex starts as an error so that finding DDS_NO_EXCEPTION_CODE afterwards proves the call
        // wrote it. This matters most for the string, whose size of 0 looks the same as a failure.
        DDS_ExceptionCode_t ex = DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE;
        EXPECT_EQ(DDS_TypeCode_primitive_sizeI(c.type, DDS_XCDR_DATA_REPRESENTATION, &ex), c.xcdr1);
        EXPECT_EQ(ex, DDS_NO_EXCEPTION_CODE);
        EXPECT_EQ(DDS_TypeCode_primitive_sizeI(c.type, DDS_XCDR2_DATA_REPRESENTATION, &ex),
                  c.xcdr2);
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    // XML has no binary primitive sizes. Here 0 does mean failure, and only the exception code
    // separates it from the string's 0 above.
    EXPECT_EQ(DDS_TypeCode_primitive_sizeI(prim(DDS_TK_LONG), DDS_XML_DATA_REPRESENTATION, &ex),
              0u);
    EXPECT_EQ(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
    EXPECT_EQ(DDS_TypeCode_primitive_sizeI(nullptr, DDS_XCDR_DATA_REPRESENTATION, &ex), 0u);
    EXPECT_EQ(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
}

TEST(TypeCode, KindNamesAndIdl) {
    EXPECT_STREQ(DDS_TCKind_toString(DDS_TK_RAW_BYTES_KEYED), "DDS_TK_RAW_BYTES_KEYED");
    EXPECT_STREQ(DDS_TCKind_toString(DDS_TK_UINT8), "DDS_TK_UINT8");
    // A number that is no kind gives null, so callers must check before they print the name.
    EXPECT_EQ(DDS_TCKind_toString(static_cast<DDS_TCKind>(77)), nullptr);
    auto e = enumTc("Color", {"RED", "GREEN"});
    auto tc = StructBuilder("P", DDS_MUTABLE_EXTENSIBILITY)
                  .key("id", prim(DDS_TK_LONG))
                  .member("c", e.get())
                  .build();
    char *idl = DDS_TypeCode_to_idl(tc.get(), nullptr);
    // Building a std::string from null is undefined, so the test stops here if no text came back.
    ASSERT_NE(idl, nullptr);
    EXPECT_NE(std::string(idl).find("enum Color { RED = 0, GREEN = 1 };"), std::string::npos)
        << idl;
    // The text spells out the automatically assigned id and uses the sized name int32 for a long.
    EXPECT_NE(std::string(idl).find("@id(0) @key int32 id;"), std::string::npos) << idl;
    // The text belongs to the caller. The checks above are EXPECTs, which do not leave the test,
    // so this line is reached even when one of them fails.
    DDS_String_free(idl);
}

} // namespace
} // namespace qel::xtypes::testing
