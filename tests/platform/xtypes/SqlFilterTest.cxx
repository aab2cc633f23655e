/*
 * Builds one sample of a type with many kinds of member and checks what DDS_SqlFilter makes of
 * expressions about it. The fixture constructs the type and fills the sample before each test;
 * make() then turns an expression and its parameters into an owned filter, which the tests
 * evaluate against that sample. The tests cover four things: results of valid expressions, an
 * optional member that is absent or set, replacing parameters on a live filter, and refusal of bad
 * input with a telling message. Expected values in the tables depend on what the constructor
 * stores, so a change there must be carried into them.
 */
#include "TypeBuilder.hpp"

#include "xtypes/SqlFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel::xtypes::testing {
namespace {

// unique_ptr does not call its deleter on null, so the null of a refused expression never reaches
// DDS_SqlFilter_delete.
struct FilterDeleter {
    void operator()(DDS_SqlFilter *f) const { DDS_SqlFilter_delete(f); }
};
using Filter = std::unique_ptr<DDS_SqlFilter, FilterDeleter>;

class SqlFilterTest : public ::testing::Test {
protected:
    // Member types are built before the types that use them: point_ needs str_, points_ needs
    // point_, and type_ needs them all. The optional application_name is deliberately never set
    // here, so that tests can start from an absent value.
    SqlFilterTest() {
        color_ = enumTc("Color", {"RED", "GREEN", "BLUE"});
        str_ = stringTc();
        point_ = StructBuilder("Point", DDS_FINAL_EXTENSIBILITY)
                     .member("x", prim(DDS_TK_DOUBLE))
                     .member("tag", str_.get())
                     .build();
        points_ = seqTc(point_.get());
        grid_ = arrayTc(prim(DDS_TK_LONG), {2, 3});
        union_ = UnionBuilder("U", DDS_FINAL_EXTENSIBILITY, prim(DDS_TK_LONG))
                     .branch("n", prim(DDS_TK_LONG), {1})
                     .branch("s", str_.get(), {2})
                     .build();
        type_ = StructBuilder("Request", DDS_EXTENSIBLE_EXTENSIBILITY)
                    .key("id", prim(DDS_TK_LONG))
                    .member("count", prim(DDS_TK_ULONGLONG))
                    .member("ratio", prim(DDS_TK_FLOAT))
                    .member("on", prim(DDS_TK_BOOLEAN))
                    .member("letter", prim(DDS_TK_CHAR))
                    .member("name", str_.get())
                    .member("color", color_.get())
                    .member("points", points_.get())
                    .member("grid", grid_.get())
                    .member("u", union_.get())
                    .optional("application_name", str_.get())
                    .build();
        sample_.reset(DDS_DynamicData_new(type_.get(), nullptr));
        DDS_DynamicData *s = sample_.get();
        DDS_DynamicData_set_long(s, "id", 0, 7);
        // This value is above 9223372036854775807, the largest signed 64-bit number, so the count
        // cases pass only if the filter compares it as unsigned.
        DDS_DynamicData_set_ulonglong(s, "count", 0, 18000000000000000000ull);
        DDS_DynamicData_set_float(s, "ratio", 0, 0.5f);
        DDS_DynamicData_set_boolean(s, "on", 0, 1);
        DDS_DynamicData_set_char(s, "letter", 0, 'q');
        DDS_DynamicData_set_string(s, "name", 0, "routing_service_1");
        DDS_DynamicData_set_long(s, "color", 0, 1);
        // Both helpers start without a type and take on that of the member they are bound to,
        // which lets h serve points, grid and u in turn.
        DDS_DynamicData *h = DDS_DynamicData_new(nullptr, nullptr);
        DDS_DynamicData_bind_complex_member(s, h, "points", 0);
        DDS_DynamicData *p = DDS_DynamicData_new(nullptr, nullptr);
        // Elements are addressed from 1 here but from 0 in filter expressions: element 3 is the
        // points[2] of the cases below. Elements 1 and 2 are left unfilled, and points[7] lies
        // past the end.
        DDS_DynamicData_bind_complex_member(h, p, nullptr, 3);
        DDS_DynamicData_set_double(p, "x", 0, -2.5);
        DDS_DynamicData_set_string(p, "tag", 0, "third");
        // The inner binding is released before the outer one, and h must be free again before it
        // can be bound to grid.
        DDS_DynamicData_unbind_complex_member(h, p);
        DDS_DynamicData_unbind_complex_member(s, h);
        DDS_DynamicData_bind_complex_member(s, h, "grid", 0);
        // Elements are numbered row by row from 1. With dimensions {2, 3}, grid[1][2] is 1 * 3 + 2
        // + 1 = 6.
        DDS_DynamicData_set_long(h, nullptr, 6, 99); // grid[1][2]
        DDS_DynamicData_unbind_complex_member(s, h);
        DDS_DynamicData_bind_complex_member(s, h, "u", 0);
        // Writing s selects the branch with label 2, which is why the case on u.n finds no value.
        DDS_DynamicData_set_string(h, "s", 0, "branch");
        DDS_DynamicData_unbind_complex_member(s, h);
        DDS_DynamicData_delete(p);
        DDS_DynamicData_delete(h);
    }

    // Returns a null Filter when the expression is refused, and leaves it to the caller to check.
    // The message is copied out of buf only when error is given; buf starts as an empty string, so
    // it can be read even if nothing was written to it.
    Filter make(const char *expr, std::vector<const char *> params, std::string *error = nullptr) {
        char buf[256] = "";
        Filter f(DDS_SqlFilter_new(type_.get(), expr, params.data(),
                                   static_cast<DDS_UnsignedLong>(params.size()), buf, sizeof buf));
        if (error != nullptr)
            *error = buf;
        return f;
    }

    // Fields are destroyed in reverse order, so sample_, declared last, goes before the type codes
    // it was made from. Keep it below them.
    TypeCodeHandle color_, str_, point_, points_, grid_, union_, type_;
    Sample sample_;
};

TEST_F(SqlFilterTest, EvaluatesExpressionsAgainstSamples) {
    struct Case {
        const char *expr;
        std::vector<const char *> params;
        bool expected;
    };
    // Cases are worked out from the constructor's values. With id 7, "id > %0 AND id <= %1" and
    // {"6", "7"} gives 7 > 6 and 7 <= 7, so true. In LIKE 'r_uting%1' the underscore takes the "o"
    // and the percent sign takes "_service_". A pattern must cover the whole string, so 'routing'
    // alone fails under both LIKE and MATCH. MATCH also takes a comma-separated list, of which one
    // match is enough. The enumerator GREEN is 1 and RED is 0, hence color > RED.
    const Case cases[] = {
        {"1=1", {}, true},
        {"5<>5", {}, false},
        {"id = 7", {}, true},
        {"id <> 7 OR name = 'x'", {}, false},
        {"id > %0 AND id <= %1", {"6", "7"}, true},
        {"NOT (id < 10)", {}, false},
        {"id BETWEEN 1 AND 7", {}, true},
        {"id NOT BETWEEN %0 AND %1", {"1", "7"}, false},
        {"count > 17000000000000000000", {}, true},
        {"count = 18000000000000000000", {}, true},
        {"ratio = 0.5 AND ratio < 1", {}, true},
        {"on = TRUE", {}, true},
        {"letter = 'q'", {}, true},
        {"name = 'routing_service_1'", {}, true},
        {"name = %0", {"'routing_service_1'"}, true},
        {"name = %0", {"routing_service_1"}, true},
        {"name LIKE 'routing%'", {}, true},
        {"name LIKE 'r_uting%1'", {}, true},
        {"name LIKE 'routing'", {}, false},
        {"name MATCH 'other,routing_*'", {}, true},
        {"name MATCH 'routing_service_?'", {}, true},
        {"name MATCH 'routing'", {}, false},
        {"color = GREEN", {}, true},
        {"color = 'BLUE'", {}, false},
        {"color = Color::GREEN", {}, true},
        {"color = %0", {"GREEN"}, true},
        {"color > RED", {}, true},
        {"points[2].x < -2", {}, true},
        {"points[2].tag = 'third'", {}, true},
        {"points[7].x < 0", {}, false}, // past the end: no value
        {"points[7].x = NULLOR id = 7", {}, true},
        {"grid[1][2] = 99", {}, true},
        {"u.s = 'branch'", {}, true},
        {"u.n = 0", {}, false}, // branch not selected
        {"application_name = NULLOR application_name MATCH 'routing_service_1'", {}, true},
        {"id = 7 AND (name = 'a' OR color = GREEN)", {}, true},
        {"name = 'it''s'", {}, false},
    };
    for (const Case &c : cases) {
        std::string error;
        Filter f = make(c.expr, c.params, &error);
        // A refused expression stops the test here, with the parser's message, before a null
        // filter is evaluated. A wrong result below is only recorded, so the remaining cases still
        // run.
        ASSERT_NE(f, nullptr) << c.expr << ": " << error;
        EXPECT_EQ(DDS_SqlFilter_evaluate(f.get(), sample_.get()), c.expected) << c.expr;
    }
}

TEST_F(SqlFilterTest, NulloRPassesAbsentOrMatchingOptionalMembers) {
    Filter f = make("application_name = NULLOR application_name MATCH 'svc_a'", {});
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(DDS_SqlFilter_evaluate(f.get(), sample_.get()));
    // Once the member has a value, NULLOR no longer lets the sample through and the MATCH half
    // alone decides: svc_b fails, svc_a passes.
    DDS_DynamicData_set_string(sample_.get(), "application_name", 0, "svc_b");
    EXPECT_FALSE(DDS_SqlFilter_evaluate(f.get(), sample_.get()));
    DDS_DynamicData_set_string(sample_.get(), "application_name", 0, "svc_a");
    EXPECT_TRUE(DDS_SqlFilter_evaluate(f.get(), sample_.get()));
}

TEST_F(SqlFilterTest, ParametersChangeWithoutParsingAgain) {
    Filter f = make("id = %0 AND name MATCH %1", {"7", "'routing*'"});
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(DDS_SqlFilter_evaluate(f.get(), sample_.get()));
    const char *other[] = {"8", "'routing*'"};
    // The same filter object is kept, so the next evaluation sees 8 against an id of 7. The
    // message buffer may be left out by passing null with size 0.
    EXPECT_EQ(DDS_SqlFilter_set_parameters(f.get(), other, 2, nullptr, 0), DDS_RETCODE_OK);
    EXPECT_FALSE(DDS_SqlFilter_evaluate(f.get(), sample_.get()));
    // A refused set keeps the previous parameters.
    const char *bad[] = {"eight", "'x'"};
    char error[128];
    // The first parameter is compared with the integer id, so "eight" cannot be converted, and the
    // message must name the parameter at fault.
    EXPECT_EQ(DDS_SqlFilter_set_parameters(f.get(), bad, 2, error, sizeof error),
              DDS_RETCODE_BAD_PARAMETER);
    EXPECT_NE(std::string(error).find("%0"), std::string::npos) << error;
    const char *tooFew[] = {"7"};
    EXPECT_EQ(DDS_SqlFilter_set_parameters(f.get(), tooFew, 1, nullptr, 0),
              DDS_RETCODE_BAD_PARAMETER);
    // The result would turn true if the lone "7" had been stored before the count was checked,
    // since id = 7 and 'routing*' both match. False shows that "8" is still in force.
    EXPECT_FALSE(DDS_SqlFilter_evaluate(f.get(), sample_.get()));
}

TEST_F(SqlFilterTest, RefusesBadExpressionsAtParseTime) {
    struct Case {
        const char *expr;
        std::vector<const char *> params;
        const char *reason;
    };
    // Each reason is a fragment of the expected message, so the rest of its wording is free to
    // change. Indexes count from 0: grid has rows 0 and 1, which puts grid[2][0] out of bounds,
    // and grid[1] names a row rather than an element. In "id = %1" the one value given is %0.
    const Case cases[] = {
        {"", {}, "ends"},
        {"id =", {}, "ends early"},
        {"id = 1 AND", {}, "ends early"},
        {"(id = 1", {}, "missing ')'"},
        {"id = 1)", {}, "unexpected ')'"},
        {"nothing = 1", {}, "no member 'nothing'"},
        {"points.x = 1", {}, "no struct or union"},
        {"name[0] = 1", {}, "index on a member"},
        {"grid[2][0] = 1", {}, "out of the array's bounds"},
        {"grid[1] = 1", {}, "needs 2 indexes"},
        {"points = 1", {}, "not of a primitive"},
        {"name = 5", {}, "unquoted"},
        {"id = 'five'", {}, "string"},
        {"color = PURPLE", {}, "no enumerator"},
        {"id LIKE 'a%'", {}, "LIKE and MATCH need a string member"},
        {"id = %1", {"1"}, "parameter %1 is not given"},
        {"name = 'open", {}, "unterminated string"},
        {"id = 1 # 2", {}, "unexpected character"},
        {"id = 1.2.3", {}, "not a number"},
        {"name = id", {}, "cannot compare"},
        {"u.x = 1", {}, "no member 'x'"},
    };
    for (const Case &c : cases) {
        std::string error;
        Filter f = make(c.expr, c.params, &error);
        EXPECT_EQ(f, nullptr) << c.expr;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.expr << " -> " << error;
    }
    // A filter needs a type with members to resolve names against, so both no type and a primitive
    // type are refused, here without a message buffer.
    EXPECT_EQ(DDS_SqlFilter_new(nullptr, "1=1", nullptr, 0, nullptr, 0), nullptr);
    EXPECT_EQ(DDS_SqlFilter_new(prim(DDS_TK_LONG), "1=1", nullptr, 0, nullptr, 0), nullptr);
    Filter ok = make("id = 7", {});
    EXPECT_FALSE(DDS_SqlFilter_evaluate(ok.get(), nullptr));
    // A sample of another type is rejected by the filter with false; Point has no id to compare.
    Sample wrong(DDS_DynamicData_new(point_.get(), nullptr));
    EXPECT_FALSE(DDS_SqlFilter_evaluate(ok.get(), wrong.get()));
}

} // namespace
} // namespace qel::xtypes::testing
