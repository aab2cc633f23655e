// Pattern lists, boolean and number texts.
#include "reda/String.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// The result is compared with `expected` by equality, so the function must return exactly 1 or 0,
// not just a non-zero value.
struct MatchCase {
    const char *left;
    const char *right;
    int expected;
};

TEST(StringTest, HasMatchingElement) {
    // clang-format off
    const MatchCase cases[] = {
        {"A", "A", 1},
        {"A", "B", 0},
        {"a", "A", 0},          // names are case-sensitive
        {"A*", "ABC", 1},
        {"ABC", "A*", 1},       // a pattern on either side
        {"A?", "AB", 1},
        {"A?", "A", 0},
        {"[ab]c", "bc", 1},
        {"[ab]c", "cc", 0},
        {"[!ab]c", "cc", 1},
        {"*", "x.y/z", 1},      // no special meaning of '.' or '/'
        {"A*", "A*", 0},        // two patterns never match
        {"A*", "B?", 0},
        {"", "", 1},            // the empty name matches itself
        {"*", "", 1},           // and a pattern that accepts the empty text
        {"A*", "", 0},
        {"", "A", 0},
        {"X,Y", "Z,Y", 1},
        {"X,Y", "Z,W", 0},
        {"X,", "", 1},          // an empty element
        {"A*,B", "C,B", 1},
        {"A*,B", "C,D", 0},
        {"Q*", "Z,QX", 1},
        {"Foo, Bar", "Bar", 1}, // blanks around an element are not part of it
        {"A ", "A", 1},
        {" ", "", 1},
        {"A b", "A b", 1},
        {"A b", "Ab", 0},
    };
    // clang-format on
    for (const MatchCase &c : cases) {
        // Every row uses ',' as the separator. A match needs one element of the left list to fit
        // one of the right: "X,Y" and "Z,Y" match through Y alone.
        EXPECT_EQ(REDAString_hasMatchingElement(c.left, c.right, ','), c.expected)
            << "'" << c.left << "' vs '" << c.right << "'";
    }
    // The separator argument alone decides what an element is. With ',' the text "a;b" is one name
    // and equals itself. With ';' the text "a,b" is one name that equals neither "a" nor "b".
    EXPECT_EQ(REDAString_hasMatchingElement("a;b", "b", ';'), 1);
    EXPECT_EQ(REDAString_hasMatchingElement("a;b", "a;b", ','), 1);
    EXPECT_EQ(REDAString_hasMatchingElement("a,b", "a;b", ';'), 0);
    // A null list matches nothing, unlike an empty one, which holds one empty name.
    EXPECT_EQ(REDAString_hasMatchingElement(nullptr, "a", ','), 0);
    EXPECT_EQ(REDAString_hasMatchingElement("a", nullptr, ','), 0);
}

TEST(StringTest, IsPatternAndFnmatch) {
    // A lone ']' opens no set, so "a]b" is a plain name.
    const std::pair<const char *, int> patterns[] = {
        {"A", 0}, {"", 0}, {"a.b", 0}, {"A*", 1}, {"?", 1}, {"[xy]", 1}, {"a]b", 0},
    };
    for (const auto &[text, expected] : patterns) {
        EXPECT_EQ(REDAString_isPattern(text), expected) << text;
    }
    // Zero means a match here, the reverse of REDAString_hasMatchingElement, which returns 1.
    EXPECT_EQ(REDAString_fnmatch("a*c", "abbc", 0), 0);
    EXPECT_EQ(REDAString_fnmatch("a*c", "abbd", 0), REDA_STRING_FNM_NOMATCH);
    // The pattern is the three characters a, backslash and star. The backslash makes the star
    // literal, so only the text "a*" fits.
    EXPECT_EQ(REDAString_fnmatch("a\\*", "a*", 0), 0);
    EXPECT_EQ(REDAString_fnmatch("a\\*", "ab", 0), REDA_STRING_FNM_NOMATCH);
    EXPECT_EQ(REDAString_fnmatch(nullptr, "a", 0), REDA_STRING_FNM_NOMATCH);
}

TEST(StringTest, StrToBoolean) {
    const std::pair<const char *, int> accepted[] = {
        {"true", 1}, {"TRUE", 1},    {"True", 1},     {"1", 1},     {"yes", 1},
        {"YES", 1},  {" true\n", 1}, {"false", 0},    {"FALSE", 0}, {"0", 0},
        {"no", 0},   {"No", 0},      {"\tfalse ", 0},
    };
    for (const auto &[text, expected] : accepted) {
        // Starting at -1, which is neither result, shows that the call really wrote the value.
        int value = -1;
        EXPECT_EQ(REDAString_strToBoolean(text, &value), 1) << text;
        EXPECT_EQ(value, expected) << text;
    }
    // Blanks are dropped only around the word, so "1 0" is refused, and numbers other than a plain
    // 0 or 1 are no booleans. A refused text leaves the output as it was.
    for (const char *text : {"", " ", "2", "01", "truex", "t", "on", "off", "y", "-1", "1 0"}) {
        int value = -1;
        EXPECT_EQ(REDAString_strToBoolean(text, &value), 0) << text;
        EXPECT_EQ(value, -1) << text;
    }
    int value = -1;
    EXPECT_EQ(REDAString_strToBoolean(nullptr, &value), 0);
    EXPECT_EQ(REDAString_strToBoolean("true", nullptr), 0);
}

TEST(StringTest, ICompare) {
    EXPECT_EQ(REDAString_iCompare("abc", "ABC"), 0);
    EXPECT_EQ(REDAString_iCompare("1", "1"), 0);
    EXPECT_LT(REDAString_iCompare("abc", "ABD"), 0);
    // By character code 'B' comes before 'a', so this order holds only when case is folded before
    // comparing.
    EXPECT_GT(REDAString_iCompare("B", "a"), 0);
    EXPECT_LT(REDAString_iCompare("ab", "abc"), 0);
    EXPECT_GT(REDAString_iCompare("abc", "AB"), 0);
    // Null sorts before the empty text and equals only another null.
    EXPECT_LT(REDAString_iCompare(nullptr, ""), 0);
    EXPECT_EQ(REDAString_iCompare(nullptr, nullptr), 0);
}

TEST(StringTest, StrToNumbers) {
    const std::pair<const char *, long> longs[] = {
        {"42", 42},   {"-7", -7}, {"+3", 3},
        {" 12 ", 12}, {"0", 0},   {"9223372036854775807", LONG_MAX},
    };
    for (const auto &[text, expected] : longs) {
        long value = 0;
        EXPECT_EQ(REDAString_strToLong(text, &value), 1) << text;
        EXPECT_EQ(value, expected) << text;
    }
    // The whole text must be a decimal number in range. 9223372036854775808 is one more than
    // LONG_MAX and must fail rather than be clamped, and the 5 must survive each failure.
    for (const char *text : {"", " ", "-", "12a", "0x10", "1 2", "9223372036854775808", "1.5"}) {
        long value = 5;
        EXPECT_EQ(REDAString_strToLong(text, &value), 0) << text;
        EXPECT_EQ(value, 5) << text;
    }

    unsigned long value = 5;
    EXPECT_EQ(REDAString_strToUnsignedLong("4294967295", &value), 1);
    EXPECT_EQ(value, 4294967295UL);
    EXPECT_EQ(REDAString_strToUnsignedLong(" 7 ", &value), 1);
    EXPECT_EQ(value, 7UL);
    // The C function strtoul accepts a minus sign and wraps the value, so the sign has to be
    // refused separately, even for " -0". The long number is 2^64, one more than 64 bits hold.
    for (const char *text : {"-1", " -0", "", "abc", "18446744073709551616", "3x"}) {
        unsigned long kept = 5;
        EXPECT_EQ(REDAString_strToUnsignedLong(text, &kept), 0) << text;
        EXPECT_EQ(kept, 5UL) << text;
    }
}

TEST(StringTest, Trim) {
    const std::pair<const char *, const char *> cases[] = {
        {"  a b  ", "a b"}, {"abc", "abc"}, {"", ""}, {" \t\n ", ""}, {"\ta", "a"}, {"a\r\n", "a"},
    };
    for (const auto &[text, expected] : cases) {
        // Trimming works in place, so each literal is first copied to a writable buffer. The
        // string's own size does not change, hence the comparison through c_str(), which stops at
        // the new terminator.
        std::string buffer = text;
        EXPECT_EQ(REDAString_trim(buffer.data()), 1);
        EXPECT_STREQ(buffer.c_str(), expected);
    }
    EXPECT_EQ(REDAString_trim(nullptr), 0);
}

} // namespace
