// JSON text of samples: the dialect's shape, round trips through our parser, and bad text.
#include "xtypes/DynamicDataJson.h"

#include "AgreeTypes.hpp"
#include "SampleFiller.hpp"
#include "TypeBuilder.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace qel::xtypes::testing;

namespace {

// Formats in two passes. A null buffer yields the length without the terminator; the second call
// gets that length plus one as room and reports the length again. For {"a":1} that is 7, then 8
// going in and 7 coming out. The final resize drops the terminator from the string.
std::string toJson(const DDS_DynamicData *sample) {
    DDS_UnsignedLong length = 0;
    EXPECT_EQ(DDS_RETCODE_OK, DDS_DynamicDataFormatter_to_json(sample, nullptr, &length))
        << DDS_DynamicData_get_last_error(sample);
    std::string text(length + 1, '\0');
    DDS_UnsignedLong room = length + 1;
    EXPECT_EQ(DDS_RETCODE_OK, DDS_DynamicDataFormatter_to_json(sample, text.data(), &room));
    EXPECT_EQ(length, room);
    text.resize(room);
    return text;
}

TEST(Json, EveryTypeRoundTripsThroughItsText) {
    for (const auto &[name, type] : agreeTypes()) {
        // fillSample() handles structs, unions, sequences and arrays at the top level, so a bare
        // enum could not be filled.
        if (DDS_TypeCode_kind(type.get(), nullptr) == DDS_TK_ENUM)
            continue;
        // Several seeds per type, because one seed fixes which optional members are present, which
        // branch is chosen and how long sequences are.
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            Sample in = newSample(type.get());
            ASSERT_TRUE(fillSample(in.get(), seed)) << name;
            const std::string text = toJson(in.get());
            Sample out = newSample(type.get());
            ASSERT_EQ(DDS_RETCODE_OK, DDS_DynamicDataFormatter_from_json(out.get(), text.c_str()))
                << name << ": " << DDS_DynamicData_get_last_error(out.get()) << "\n"
                << text;
            EXPECT_TRUE(DDS_DynamicData_equal(in.get(), out.get())) << name << "\n" << text;
        }
    }
}

// One type with a member for each form of JSON value, plus a sample with fixed contents whose text
// can be written out in full.
struct Shapes {
    Shapes()
        : str(stringTc()),
          wstr(TypeCodeHandle(DDS_TypeCodeFactory_create_wstring_tc(factory(), 0, nullptr))),
          color(enumTc("Color", {"RED", "GREEN"})), longs(seqTc(prim(DDS_TK_LONG))),
          choice(UnionBuilder("Choice", DDS_FINAL_EXTENSIBILITY, prim(DDS_TK_LONG))
                     .branch("n", prim(DDS_TK_LONG), {1, 2})
                     .branch("s", str.get(), {3})
                     .build()),
          type(StructBuilder("Shapes", DDS_EXTENSIBLE_EXTENSIBILITY)
                   .key("id", prim(DDS_TK_LONG))
                   .member("text", str.get())
                   .member("wide", wstr.get())
                   .member("c", prim(DDS_TK_CHAR))
                   .member("color", color.get())
                   .member("flag", prim(DDS_TK_BOOLEAN))
                   .member("big", prim(DDS_TK_ULONGLONG))
                   .member("x", prim(DDS_TK_DOUBLE))
                   .member("longs", longs.get())
                   .member("choice", choice.get())
                   .optional("maybe", prim(DDS_TK_FLOAT))
                   .build()) {}

    // Returns the same contents on each call; the bad-text test relies on this to compare a sample
    // with an untouched twin.
    Sample sample() const {
        Sample s = newSample(type.get());
        DDS_DynamicData_set_long(s.get(), "id", 0, -7);
        // A quote, a backslash, a newline and a control character need escapes, while the two
        // bytes of the UTF-8 letter are to pass through as they are.
        DDS_DynamicData_set_string(s.get(), "text", 0, "a\"b\\c\n\x01\xc3\xa9");
        const DDS_Wchar wide[] = {'h', 0xE9, 0x1F600, 0};
        DDS_DynamicData_set_wstring(s.get(), "wide", 0, wide);
        DDS_DynamicData_set_char(s.get(), "c", 0, 'q');
        DDS_DynamicData_set_long(s.get(), "color", 0, 1);
        DDS_DynamicData_set_boolean(s.get(), "flag", 0, DDS_BOOLEAN_TRUE);
        // Too large for a double to hold exactly, so it catches a parser that reads integers as
        // floating point.
        DDS_DynamicData_set_ulonglong(s.get(), "big", 0, UINT64_MAX);
        DDS_DynamicData_set_double(s.get(), "x", 0, 0.1);
        const DDS_Long values[] = {1, -2};
        DDS_DynamicData_set_long_array(s.get(), "longs", 0, 2, values);
        Sample choiceView = newSample(nullptr);
        DDS_DynamicData_bind_complex_member(s.get(), choiceView.get(), "choice", 0);
        // Label 2 is the second label of branch "n", so a reader that picked the first label from
        // the member name alone would lose it.
        DDS_DynamicData_set_discriminator_value(choiceView.get(), 2);
        DDS_DynamicData_set_long(choiceView.get(), "n", 0, 5);
        DDS_DynamicData_unbind_complex_member(s.get(), choiceView.get());
        return s;
    }

    // Members are initialized in this order, whatever the constructor's list says. The string and
    // union codes must stay ahead of the codes that use them.
    TypeCodeHandle str, wstr, color, longs, choice, type;
};

TEST(Json, CompactTextOfEachKindOfMember) {
    Shapes shapes;
    Sample s = shapes.sample();
    const std::string text = toJson(s.get());
    // Members appear in declaration order, the enum by its name, and the absent "maybe" not at
    // all. 0.1 has 17 significant digits so that it reads back as the same double.
    EXPECT_EQ(
        "{\"id\":-7,\"text\":\"a\\\"b\\\\c\\n\\u0001\xc3\xa9\",\"wide\":\"h\\u00e9\\ud83d\\ude00\","
        "\"c\":\"q\",\"color\":\"GREEN\",\"flag\":true,\"big\":18446744073709551615,"
        "\"x\":0.10000000000000001,\"longs\":[1,-2],\"choice\":{\"_d\":2,\"n\":5}}",
        text);
    // Both labels of a branch survive, and the optional member stays absent.
    Sample back = newSample(shapes.type.get());
    ASSERT_EQ(DDS_RETCODE_OK, DDS_DynamicDataFormatter_from_json(back.get(), text.c_str()))
        << DDS_DynamicData_get_last_error(back.get());
    EXPECT_TRUE(DDS_DynamicData_equal(s.get(), back.get()));
}

TEST(Json, NarrowTextKeepsItsBytesAndReadsEscapesAsUtf8) {
    Shapes shapes;
    Sample s = shapes.sample();
    // These bytes are not valid UTF-8, so they survive the round trip only if narrow text is
    // copied without being decoded.
    DDS_DynamicData_set_string(s.get(), "text", 0, "\xff\xe9 not UTF-8");
    DDS_DynamicData_set_char(s.get(), "c", 0, static_cast<DDS_Char>(0xE9));
    Sample back = newSample(shapes.type.get());
    ASSERT_EQ(DDS_RETCODE_OK,
              DDS_DynamicDataFormatter_from_json(back.get(), toJson(s.get()).c_str()))
        << DDS_DynamicData_get_last_error(back.get());
    EXPECT_TRUE(DDS_DynamicData_equal(s.get(), back.get()));

    // The two conversions cross over: an escape in a narrow string becomes the two bytes c3 a9,
    // and those two bytes in a wide string become the one character 0xE9.
    ASSERT_EQ(DDS_RETCODE_OK, DDS_DynamicDataFormatter_from_json(
                                  back.get(), "{\"text\":\"caf\\u00e9\",\"wide\":\"\xc3\xa9\"}"));
    char *text = nullptr;
    DDS_UnsignedLong size = 0;
    ASSERT_EQ(DDS_RETCODE_OK, DDS_DynamicData_get_string(back.get(), &text, &size, "text", 0));
    EXPECT_STREQ("caf\xc3\xa9", text);
    DDS_String_free(text);
    DDS_Wchar *wide = nullptr;
    ASSERT_EQ(DDS_RETCODE_OK, DDS_DynamicData_get_wstring(back.get(), &wide, &size, "wide", 0));
    EXPECT_EQ(0xE9u, wide[0]);
    EXPECT_EQ(0u, wide[1]);
    DDS_Wstring_free(wide);
}

TEST(Json, BadTextFailsAndLeavesTheSampleAsItWas) {
    Shapes shapes;
    // Each text breaks a different rule. For instance, 4294967296 is 2^32 and overflows a 32-bit
    // long, "BLUE" is not among this enum's names, and a lone c3 byte starts a UTF-8 sequence that
    // never ends.
    const char *bad[] = {
        "",
        "{\"id\":1",
        "{\"id\":1}x",
        "{\"nosuch\":1}",
        "{\"id\":\"one\"}",
        "{\"id\":4294967296}",
        "{\"big\":-1}",
        "{\"color\":\"BLUE\"}",
        "{\"c\":\"ab\"}",
        "{\"text\":\"\\q\"}",
        "{\"longs\":[1,]}",
        "{\"wide\":\"\xc3\"}",
        "[1]",
    };
    for (const char *text : bad) {
        Sample s = shapes.sample();
        Sample before = shapes.sample();
        EXPECT_NE(DDS_RETCODE_OK, DDS_DynamicDataFormatter_from_json(s.get(), text)) << text;
        EXPECT_STRNE("", DDS_DynamicData_get_last_error(s.get())) << text;
        // A parser that wrote members as it went would fail here whenever the mistake comes after
        // a good value, as in {"id":1}x.
        EXPECT_TRUE(DDS_DynamicData_equal(s.get(), before.get())) << text;
    }
}

TEST(Json, TooSmallABufferIsRefusedWithTheRoomNeeded) {
    Shapes shapes;
    Sample s = shapes.sample();
    DDS_UnsignedLong length = 0;
    ASSERT_EQ(DDS_RETCODE_OK, DDS_DynamicDataFormatter_to_json(s.get(), nullptr, &length));
    // Room for the text but not for its terminator, the smallest possible shortage.
    std::string text(length, '\0');
    DDS_UnsignedLong room = length;
    EXPECT_EQ(DDS_RETCODE_OUT_OF_RESOURCES,
              DDS_DynamicDataFormatter_to_json(s.get(), text.data(), &room));
    // On refusal the count includes the terminator, while on success it does not, so the value can
    // be used directly as the next buffer size.
    EXPECT_EQ(length + 1, room);
}

} // namespace
