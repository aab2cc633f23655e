#pragma once

// Compiled form of SQL filter expressions.

#include "DynamicDataImpl.hpp"

#include <memory>
#include <string>
#include <vector>

namespace qel::xtypes::sql {

struct Value {
    enum Kind { Null, Int, UInt, Float, String } kind = Null;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    std::string s;
};

// One step of a member path: a member index, or an element index.
struct Step {
    enum Kind { StructMember, UnionMember, Element } kind;
    uint32_t index;
};

struct Operand {
    enum Kind { Field, Literal, Parameter } kind = Literal;
    std::vector<Step> path;                // Field
    const DDS_TypeCode *type = nullptr;    // Field: resolved type at the end of the path
    Value value;                           // Literal, or the converted Parameter
    int parameter = -1;                    // Parameter: its number
    std::string text;                      // Literal as written
    bool quoted = false;                   // Literal was a quoted string
    std::string enumName;                  // Literal written as an identifier
    const DDS_TypeCode *partner = nullptr; // Parameter and enum literal: the field compared to
};

enum class Op { Eq, Ne, Lt, Le, Gt, Ge, Like, Match };

struct Expr {
    enum Kind { And, Or, Not, Compare, Between, IsNull } kind;
    std::unique_ptr<Expr> left, right; // And, Or; Not uses left
    Op op = Op::Eq;
    std::vector<Operand> operands; // Compare: 2, Between: 3 (field, low, high), IsNull: 1
    bool negated = false;          // NOT BETWEEN
};

// Parses and checks expression against type. Returns NULL with error set on failure.
std::unique_ptr<Expr> parse(const DDS_TypeCode *type, const std::string &expression,
                            std::string &error);
// Highest parameter number used, -1 when none.
int highestParameter(const Expr &e);
// Converts the parameter texts for every place they are used; false with error on failure.
bool bindParameters(Expr &e, const std::vector<std::string> &params, std::string &error);
// Converts a literal text to a value suited to a field of type partner.
bool convertLiteral(const std::string &text, bool quoted, const DDS_TypeCode *partner, Value &out,
                    std::string &error);
bool evaluate(const Expr &e, const Node &root);

} // namespace qel::xtypes::sql
