// The SQL filter builder: the composition a route's ports make of their readers' filters.
#include "router/ddsAdapter/FilterBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Filter {
    std::string expression;
    std::vector<std::string> parameters;
};

// Owns the sequence a descriptor points at.
struct Descriptor {
    // Builds the C descriptor from a Filter. The texts array dies with the constructor, while seq,
    // finalized in the destructor, must last as long as descriptor points at it.
    explicit Descriptor(const Filter &filter) {
        DDS_StringSeq_initialize(&seq);
        std::vector<const char *> texts;
        for (const auto &p : filter.parameters) {
            texts.push_back(p.c_str());
        }
        DDS_StringSeq_from_array(&seq, texts.data(), static_cast<DDS_Long>(texts.size()));
        expression = filter.expression;
        // descriptor borrows the member expression's buffer, not the argument's, so expression has
        // to be assigned first and this object must stay alive and in place while the descriptor
        // is used.
        descriptor = {DDS_SQLFILTER_NAME, expression.c_str(), &seq};
    }
    ~Descriptor() { DDS_StringSeq_finalize(&seq); }
    std::string expression;
    DDS_StringSeq seq;
    ROUTERFilterDescriptor descriptor;
};

// Copies the builder's current filter into strings, so that a test can compare it after the
// builder has changed. The checks are EXPECT because gtest's ASSERT macros need a function that
// returns void.
Filter describe(ROUTERFilterBuilder *builder) {
    ROUTERFilterDescriptor d{};
    EXPECT_EQ(1, ROUTERFilterBuilder_getFilterDescriptor(builder, &d));
    EXPECT_STREQ(DDS_SQLFILTER_NAME, d.filterClass);
    Filter out{d.filterExpression, {}};
    for (DDS_Long i = 0; i < DDS_StringSeq_get_length(d.expressionParameters); ++i) {
        out.parameters.emplace_back(*DDS_StringSeq_get_reference(d.expressionParameters, i));
    }
    return out;
}

using BuilderPtr = std::unique_ptr<ROUTERFilterBuilder, void (*)(ROUTERFilterBuilder *)>;

// The default limits leave room for short filters; a test of one limit lowers that one alone. The
// unique_ptr hands the builder to ROUTERFilterBuilder_delete when the test ends, also after a
// failed ASSERT.
BuilderPtr newBuilder(int expressionMax = 256, int countMax = 100, int streamMax = 256) {
    return BuilderPtr(ROUTERSqlFilterBuilder_new(expressionMax, countMax, streamMax),
                      ROUTERFilterBuilder_delete);
}

enum Op { Union, Intersection };

// The descriptor and its strings are gone when this returns, so what describe() reads later has to
// be the builder's own copy.
int apply(ROUTERFilterBuilder *builder, Op op, const Filter &filter) {
    Descriptor d(filter);
    return op == Union ? ROUTERFilterBuilder_union(builder, &d.descriptor)
                       : ROUTERFilterBuilder_intersection(builder, &d.descriptor);
}

TEST(FilterBuilder, WorkedExample) {
    BuilderPtr b = newBuilder();
    struct Step {
        Op op;
        Filter filter;
        Filter expected;
    };
    // The references are already renumbered here: the second filter's %0 and %1 become %1 and %2
    // because x > %0 holds one parameter. The third has none, so the parameters stay at three and
    // the later v = %0 becomes %3.
    const std::string composed =
        "((x > %0) OR (y < %1 AND z = %2)) OR (w = 3)";
    // One builder runs through the steps in order, so each expected filter depends on the ones
    // before it. 5<>5 changes nothing in a union and empties an intersection; 1=1 swallows a union
    // along with its parameters and is replaced by the next intersection.
    const std::vector<Step> steps = {
        {Union, {"x > %0", {"5"}}, {"x > %0", {"5"}}},
        {Union,
         {"y < %0 AND z = %1", {"7", "'a'"}},
         {"(x > %0) OR (y < %1 AND z = %2)", {"5", "7", "'a'"}}},
        {Union, {"w = 3", {}}, {composed, {"5", "7", "'a'"}}},
        {Union, {"5<>5", {}}, {composed, {"5", "7", "'a'"}}},
        {Intersection,
         {"v = %0", {"9"}},
         {"(" + composed + ") AND (v = %3)", {"5", "7", "'a'", "9"}}},
        {Union, {"1=1", {}}, {"1=1", {}}},
        {Union, {"x > %0", {"5"}}, {"1=1", {}}},
        {Intersection, {"x > %0", {"5"}}, {"x > %0", {"5"}}},
        {Intersection, {"5<>5", {}}, {"5<>5", {}}},
        {Intersection, {"x > %0", {"5"}}, {"5<>5", {}}},
    };
    // A new builder lets nothing through until a filter is joined, which is why the first union
    // takes its text over without parentheses.
    Filter initial = describe(b.get());
    EXPECT_EQ("5<>5", initial.expression);
    EXPECT_TRUE(initial.parameters.empty());
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(1, apply(b.get(), steps[i].op, steps[i].filter));
        Filter now = describe(b.get());
        EXPECT_EQ(steps[i].expected.expression, now.expression);
        EXPECT_EQ(steps[i].expected.parameters, now.parameters);
    }
}

// Joins `second` into a builder holding `first`; a failed join leaves `first` as it was.
TEST(FilterBuilder, JoinTable) {
    struct Case {
        const char *name;
        Filter first;
        Filter second;
        int ok;
        Filter expected;
    };
    const std::vector<Case> cases = {
        // A reference keeps naming its own parameter, whatever its position.
        {"references keep their numbers",
         {"a = %0 AND d = %1 AND e = %2", {"1", "2", "3"}},
         {"b = %1 OR c = %0", {"p", "q"}},
         1,
         {"(a = %0 AND d = %1 AND e = %2) OR (b = %4 OR c = %3)", {"1", "2", "3", "p", "q"}}},
        {"multi-digit reference",
         {"a = %0", {"1"}},
         {"b = %10", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"}},
         1,
         {"(a = %0) OR (b = %11)", {"1", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"}}},
        {"percent inside a quoted literal",
         {"a = %0", {"1"}},
         {"name LIKE 'x%' AND b = %0", {"2"}},
         1,
         {"(a = %0) OR (name LIKE 'x%' AND b = %1)", {"1", "2"}}},
        {"escaped quote inside a literal",
         {"a = %0", {"1"}},
         {"name = 'it''s %' OR b = %0", {"2"}},
         1,
         {"(a = %0) OR (name = 'it''s %' OR b = %1)", {"1", "2"}}},
        {"reference beyond the parameters", {"a = %0", {"1"}}, {"b = %1", {"p"}}, 0, {}},
        {"percent without digits", {"a = %0", {"1"}}, {"b = %x", {}}, 0, {}},
        {"stop-band text inside parentheses is ordinary",
         {"a = 1", {}},
         {"(5<>5)", {}},
         1,
         {"(a = 1) OR ((5<>5))", {}}},
        {"all-pass text with a blank is ordinary",
         {"a = 1", {}},
         {" 1=1", {}},
         1,
         {"(a = 1) OR ( 1=1)", {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BuilderPtr b = newBuilder();
        ASSERT_EQ(1, apply(b.get(), Union, c.first));
        EXPECT_EQ(c.ok, apply(b.get(), Union, c.second));
        Filter now = describe(b.get());
        // Cases with ok 0 leave expected empty; what counts for them is that first survives,
        // parameters included.
        const Filter &expected = c.ok ? c.expected : c.first;
        EXPECT_EQ(expected.expression, now.expression);
        EXPECT_EQ(expected.parameters, now.parameters);
    }
}

// The percent here has no digits after it, which fails outside quotes, and this path joins no
// second filter, so it needs its own test beside the join table.
TEST(FilterBuilder, QuotedPercentIsTakenOverUnchangedByAStopBandBuilder) {
    BuilderPtr b = newBuilder();
    EXPECT_EQ(1, apply(b.get(), Union, {"name LIKE 'x%'", {}}));
    EXPECT_EQ("name LIKE 'x%'", describe(b.get()).expression);
}

TEST(FilterBuilder, LimitsRefuseAndKeepTheComposition) {
    {
        // One parameter held and two more make three, over the limit of 2, so neither of the two
        // is added.
        BuilderPtr b = newBuilder(256, 2, 256);
        ASSERT_EQ(1, apply(b.get(), Union, {"a = %0", {"1"}}));
        EXPECT_EQ(0, apply(b.get(), Union, {"b = %0 AND c = %1", {"2", "3"}}));
        EXPECT_EQ((std::vector<std::string>{"1"}), describe(b.get()).parameters);
    }
    {
        // Joined, the text would be (a = 1) OR (bbbbbbbbbb = 2), 27 characters against a limit of
        // 20, though each part fits by itself.
        BuilderPtr b = newBuilder(20, 100, 256);
        ASSERT_EQ(1, apply(b.get(), Union, {"a = 1", {}}));
        EXPECT_EQ(0, apply(b.get(), Union, {"bbbbbbbbbb = 2", {}}));
        EXPECT_EQ("a = 1", describe(b.get()).expression);
    }
    {
        // The nine-character value exceeds the limit of 8 on its own; the refusal leaves the fresh
        // builder at 5<>5.
        BuilderPtr b = newBuilder(256, 100, 8);
        EXPECT_EQ(0, apply(b.get(), Union, {"a = %0", {"123456789"}}));
        EXPECT_EQ("5<>5", describe(b.get()).expression);
    }
}

// Sixty joins grow the expression to 882 characters, hence limits of 4096 instead of the default
// 256.
TEST(FilterBuilder, ManyParametersKeepTheirTexts) {
    BuilderPtr b = newBuilder(4096, 100, 4096);
    std::vector<std::string> expected;
    for (int i = 0; i < 60; ++i) {
        // Lengths run from 1 to 7 and letters from a to z, so a mixed-up text shows: i = 27 gives
        // seven times b.
        std::string value(static_cast<size_t>(i % 7 + 1), static_cast<char>('a' + i % 26));
        expected.push_back(value);
        ASSERT_EQ(1, apply(b.get(), Union, {"m = %0", {value}}));
    }
    EXPECT_EQ(expected, describe(b.get()).parameters);
}

TEST(FilterBuilder, AbsentArgumentsFail) {
    BuilderPtr b = newBuilder();
    ROUTERFilterDescriptor noExpression{DDS_SQLFILTER_NAME, nullptr, nullptr};
    EXPECT_EQ(0, ROUTERFilterBuilder_union(b.get(), &noExpression));
    EXPECT_EQ(0, ROUTERFilterBuilder_intersection(b.get(), &noExpression));
    EXPECT_EQ(0, ROUTERFilterBuilder_union(b.get(), nullptr));
    EXPECT_EQ(0, ROUTERFilterBuilder_getFilterDescriptor(b.get(), nullptr));
    ROUTERFilterDescriptor d{};
    EXPECT_EQ(0, ROUTERFilterBuilder_getFilterDescriptor(nullptr, &d));
    EXPECT_EQ(0, ROUTERSqlFilterBuilder_isAllPassExpression(nullptr));
    // Parameters may be absent: they count as none.
    ROUTERFilterDescriptor noParameters{DDS_SQLFILTER_NAME, "a = 1", nullptr};
    // The failed calls above left the builder at 5<>5, so this union yields a = 1 alone.
    EXPECT_EQ(1, ROUTERFilterBuilder_union(b.get(), &noParameters));
    EXPECT_EQ("a = 1", describe(b.get()).expression);
}

TEST(FilterBuilder, DescriptorEquality) {
    BuilderPtr b = newBuilder();
    ASSERT_EQ(1, apply(b.get(), Union, {"x > %0", {"5"}}));
    // same is a separate object with equal text, so a match means contents are compared, not
    // pointers; the other two differ in one parameter value and in one operator.
    Descriptor same({"x > %0", {"5"}});
    Descriptor otherParameter({"x > %0", {"6"}});
    Descriptor otherExpression({"x >= %0", {"5"}});
    EXPECT_EQ(1, ROUTERFilterBuilder_filterDescriptorEquals(b.get(), &same.descriptor));
    EXPECT_EQ(0, ROUTERFilterBuilder_filterDescriptorEquals(b.get(), &otherParameter.descriptor));
    EXPECT_EQ(0, ROUTERFilterBuilder_filterDescriptorEquals(b.get(), &otherExpression.descriptor));
}

} // namespace
