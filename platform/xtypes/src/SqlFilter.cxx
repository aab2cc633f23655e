/*
 * Evaluates SQL-like filter expressions against samples, given either as a value tree or as
 * serialized bytes. Creating a filter parses the expression, converts the parameters to the types
 * they are compared with, and records which members the expression reads. Evaluation then walks
 * each operand's path through the tree, turns the node found into a Value and compares Values
 * recursively up the expression. A path that leads nowhere counts as null, and a comparison with
 * null is false. Changing parameters replaces only the bound values, so the parsed expression and
 * the recorded members stay as they are.
 */
#include "xtypes/SqlFilter.h"

#include "CBoundary.hpp"
#include "SqlFilterExpr.hpp"

#include "CdrCodec.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

namespace qel::xtypes::sql {
namespace {

bool isStringKind(DDS_TCKind k) {
    return k == DDS_TK_STRING || k == DDS_TK_WSTRING || k == DDS_TK_CHAR || k == DDS_TK_WCHAR;
}

// Accepts text only if all of it is one number, and prefers exact integers over floating point.
// Base 0 applies to integers, so "0x10" is 16 and "010" is 8.
bool parseNumber(const std::string &text, Value &out) {
    if (text.empty())
        return false;
    const char *s = text.c_str();
    char *end = nullptr;
    errno = 0;
    // A dot or exponent sends the text straight to strtod. Hex is let through first because E is
    // also a hex digit, as in 0x1E.
    if (text.find_first_of(".eE") == std::string::npos || text.rfind("0x", 0) == 0 ||
        text.rfind("-0x", 0) == 0) {
        if (text[0] == '-') {
            long long v = std::strtoll(s, &end, 0);
            if (*end == '\0' && errno == 0) {
                out.kind = Value::Int;
                out.i = v;
                return true;
            }
        } else {
            unsigned long long v = std::strtoull(s, &end, 0);
            if (*end == '\0' && errno == 0) {
                // Int is used whenever the value fits, and UInt only above INT64_MAX, for example
                // for 9223372036854775808.
                if (v <= static_cast<unsigned long long>(INT64_MAX)) {
                    out.kind = Value::Int;
                    out.i = static_cast<int64_t>(v);
                } else {
                    out.kind = Value::UInt;
                    out.u = v;
                }
                return true;
            }
        }
        // A failed integer attempt may have left ERANGE in errno, which would make the check after
        // strtod reject a good number. This is how 18446744073709551616, too big for 64 bits,
        // still becomes a Float.
        errno = 0;
    }
    double d = std::strtod(s, &end);
    // Rejects trailing characters, values out of range such as 1e999, and the words "inf" and
    // "nan", which strtod itself accepts.
    if (*end != '\0' || errno != 0 || !std::isfinite(d))
        return false;
    out.kind = Value::Float;
    out.d = d;
    return true;
}

// The node at the end of the path; an element of a packed collection is copied into scratch.
const Node *walk(const Operand &o, const Node &root, Node &scratch) {
    // Returns null when the path meets an absent optional member, a union member that is not
    // selected, or an index past the end. The result may point into scratch, so scratch has to
    // live as long as the result is used.
    const Node *n = &root;
    for (const Step &s : o.path) {
        switch (s.kind) {
        case Step::StructMember:
            n = &n->kids[s.index];
            if (!n->present)
                return nullptr;
            break;
        case Step::UnionMember:
            if (n->branch != static_cast<int32_t>(s.index))
                return nullptr;
            // The step's index names the member, but the selected member's value is always the
            // only child.
            n = &n->kids[0];
            break;
        case Step::Element:
            if (s.index >= n->count())
                return nullptr;
            if (n->packed()) {
                // A packed element is primitive and has nothing below it, so overwriting scratch
                // cannot disturb a later step.
                scratch = n->element(s.index);
                n = &scratch;
            } else {
                n = &n->kids[s.index];
            }
            break;
        }
    }
    return n;
}

// The operand's type, not the node's, decides which field of the node is read and what kind of
// Value comes out. False means null, and v must not be used then.
bool fieldValue(const Operand &o, const Node &root, Value &v) {
    Node scratch;
    const Node *n = walk(o, root, scratch);
    if (n == nullptr)
        return false;
    switch (o.type->kind) {
    case DDS_TK_STRING:
        v.kind = Value::String;
        v.s = n->s;
        return true;
    case DDS_TK_WSTRING:
        v.kind = Value::String;
        v.s.clear();
        for (char32_t c : n->ws)
            v.s.push_back(c < 128 ? static_cast<char>(c) : '?');
        return true;
    case DDS_TK_CHAR:
        v.kind = Value::String;
        // A char becomes a one-character string, so it can be compared with quoted literals and
        // used with LIKE and MATCH.
        v.s.assign(1, static_cast<char>(n->v.i));
        return true;
    case DDS_TK_FLOAT:
    case DDS_TK_DOUBLE:
        v.kind = Value::Float;
        v.d = n->v.d;
        return true;
    case DDS_TK_LONGDOUBLE:
        v.kind = Value::Float;
        v.d = static_cast<double>(n->v.ld);
        return true;
    case DDS_TK_SHORT:
    case DDS_TK_LONG:
    case DDS_TK_LONGLONG:
    case DDS_TK_INT8:
    case DDS_TK_ENUM:
        v.kind = Value::Int;
        v.i = n->v.i;
        return true;
    default:
        // Booleans arrive here as 0 or 1, which matches the integers that convertLiteral makes of
        // FALSE and TRUE.
        v.kind = Value::UInt;
        v.u = n->v.u;
        return true;
    }
}

// -1, 0, 1; 2 when the values cannot be compared.
int compare(const Value &a, const Value &b) {
    if (a.kind == Value::Null || b.kind == Value::Null)
        return 2;
    // A string compares only with another string; there is no conversion between text and numbers.
    if ((a.kind == Value::String) != (b.kind == Value::String))
        return 2;
    if (a.kind == Value::String) {
        int c = a.s.compare(b.s);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (a.kind != Value::Float && b.kind != Value::Float) {
        // 128 bits hold both the signed and the unsigned 64-bit range, so -1 is correctly less
        // than 18446744073709551615. A cast to either 64-bit type would get such pairs wrong.
        __int128 x = a.kind == Value::Int ? a.i : static_cast<__int128>(a.u);
        __int128 y = b.kind == Value::Int ? b.i : static_cast<__int128>(b.u);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // As soon as one side is floating point, both are compared as doubles, so integers beyond 2^53
    // may be rounded.
    auto toDouble = [](const Value &v) {
        return v.kind == Value::Float ? v.d
               : v.kind == Value::Int ? static_cast<double>(v.i)
                                      : static_cast<double>(v.u);
    };
    double x = toDouble(a), y = toDouble(b);
    // NaN has no order, and without this check the line below would report it as equal.
    if (std::isnan(x) || std::isnan(y))
        return 2;
    return x < y ? -1 : x > y ? 1 : 0;
}

// SQL LIKE: '%' any run, '_' any one character.
bool like(const char *s, const char *p) {
    // Both pointers advance together, one character each, until a '%' hands the rest over to
    // recursion.
    for (; *p != '\0'; ++p, ++s) {
        if (*p == '%') {
            while (*p == '%')
                ++p;
            if (*p == '\0')
                return true;
            // Tries the rest of the pattern at each position: "abc" against "%c" fails at "abc"
            // and "bc" and succeeds at "c". The end of the text needs no try, because the rest
            // starts with something other than '%' and so needs at least one character.
            for (; *s != '\0'; ++s)
                if (like(s, p))
                    return true;
            return false;
        }
        if (*s == '\0' || (*p != '_' && *p != *s))
            return false;
    }
    // The pattern is used up, so the text must be too: "ab" does not match "abc".
    return *s == '\0';
}

// One MATCH pattern: '*' any run, '?' any one character, '\' quotes the next.
bool glob(const char *s, const char *p, const char *pe) {
    // The pattern ends at pe, not at a NUL, because it is a slice of a comma-separated list. The
    // text is still NUL-terminated.
    for (; p < pe; ++p, ++s) {
        if (*p == '*') {
            while (p < pe && *p == '*')
                ++p;
            if (p == pe)
                return true;
            // As in like, the remaining pattern needs at least one character, so the end of the
            // text is not tried.
            for (; *s != '\0'; ++s)
                if (glob(s, p, pe))
                    return true;
            return false;
        }
        char want = *p;
        // The quoted character is compared literally, so "\*" matches only a star. A backslash at
        // the very end has nothing to quote and stands for itself.
        if (want == '\\' && p + 1 < pe)
            want = *++p;
        else if (want == '?') {
            if (*s == '\0')
                return false;
            continue;
        }
        if (*s != want)
            return false;
    }
    return *s == '\0';
}

// True as soon as one pattern of the list fits the whole string. With "a*,b?" the text "bx" fails
// the first and matches the second. An empty pattern matches only empty text.
bool match(const std::string &s, const std::string &patterns) {
    size_t b = 0;
    for (;;) {
        size_t e = patterns.find(',', b);
        size_t end = e == std::string::npos ? patterns.size() : e;
        if (glob(s.c_str(), patterns.data() + b, patterns.data() + end))
            return true;
        if (e == std::string::npos)
            return false;
        b = e + 1;
    }
}

// Literals and bound parameters both carry their value in the operand. False means null, just as
// for a field.
bool operandValue(const Operand &o, const Node &root, Value &v) {
    if (o.kind == Operand::Field)
        return fieldValue(o, root, v);
    v = o.value;
    return v.kind != Value::Null;
}

// Gathers pointers into the expression itself so that the caller can write values back. They stay
// valid only while no operand list is resized.
void collectParameters(Expr &e, std::vector<Operand *> &out) {
    if (e.left)
        collectParameters(*e.left, out);
    if (e.right)
        collectParameters(*e.right, out);
    for (Operand &o : e.operands)
        if (o.kind == Operand::Parameter)
            out.push_back(&o);
}

} // namespace

// Converts text to the kind its partner operand will produce, so that compare later finds matching
// kinds. A null partner means the other side gives no type, and then quoting alone decides between
// string and number. On failure error is set and out must not be used.
bool convertLiteral(const std::string &text, bool quoted, const DDS_TypeCode *partner, Value &out,
                    std::string &error) {
    out = Value{};
    if (partner != nullptr && partner->kind == DDS_TK_ENUM) {
        std::string name = text;
        // Only the part after the last "::" counts, so "Color::RED" is looked up as "RED".
        size_t scope = name.rfind("::");
        if (scope != std::string::npos)
            name = name.substr(scope + 2);
        for (const Member &m : partner->members)
            if (m.name == name) {
                out.kind = Value::Int;
                out.i = m.ordinal;
                return true;
            }
        // An unquoted integer is taken as the ordinal directly, without checking that an
        // enumerator has it.
        if (!quoted && parseNumber(text, out) && out.kind == Value::Int)
            return true;
        error = "'" + text + "' is no enumerator of '" + partner->name + "'";
        return false;
    }
    if (partner != nullptr && isStringKind(partner->kind)) {
        if (!quoted) {
            error = "string member compared with the unquoted value '" + text + "'";
            return false;
        }
        out.kind = Value::String;
        out.s = text;
        return true;
    }
    if (quoted) {
        // Quoted text is an error against a numeric member, but with no partner type there is
        // nothing to contradict it.
        if (partner == nullptr) {
            out.kind = Value::String;
            out.s = text;
            return true;
        }
        error = "numeric member compared with the string '" + text + "'";
        return false;
    }
    if (strcasecmp(text.c_str(), "TRUE") == 0 || strcasecmp(text.c_str(), "FALSE") == 0) {
        out.kind = Value::Int;
        // Stored as 1 or 0, so the keywords can be compared with any numeric operand.
        out.i = strcasecmp(text.c_str(), "TRUE") == 0;
        return true;
    }
    if (!parseNumber(text, out)) {
        error = "'" + text + "' is not a number";
        return false;
    }
    return true;
}

// Returns -1 when the expression has no parameters, so the result plus one is the number of
// parameters it needs.
int highestParameter(const Expr &e) {
    int highest = -1;
    if (e.left)
        highest = std::max(highest, highestParameter(*e.left));
    if (e.right)
        highest = std::max(highest, highestParameter(*e.right));
    for (const Operand &o : e.operands)
        if (o.kind == Operand::Parameter)
            highest = std::max(highest, o.parameter);
    return highest;
}

// Binds all parameters or none. Everything is converted into a separate list first, so a bad
// parameter leaves the earlier values in force. Parameters that the expression does not use are
// ignored.
bool bindParameters(Expr &e, const std::vector<std::string> &params, std::string &error) {
    std::vector<Operand *> uses;
    collectParameters(e, uses);
    std::vector<Value> values(uses.size());
    for (size_t i = 0; i < uses.size(); ++i) {
        const Operand &o = *uses[i];
        // Numbering starts at 0: with two parameters given, %0 and %1 are valid and %2 is
        // reported.
        if (o.parameter >= static_cast<int>(params.size())) {
            error = "parameter %" + std::to_string(o.parameter) + " is not given (" +
                    std::to_string(params.size()) + " parameters)";
            return false;
        }
        std::string text = params[o.parameter];
        // The length check keeps a single quote character from counting as both the opening and
        // the closing one.
        bool quoted = text.size() >= 2 && text.front() == '\'' && text.back() == '\'';
        if (quoted)
            text = text.substr(1, text.size() - 2);
        else if (o.partner != nullptr &&
                 (isStringKind(o.partner->kind) || o.partner->kind == DDS_TK_ENUM))
            quoted = true; // strings and enumerators may be given bare
        if (!convertLiteral(text, quoted, o.partner, values[i], error)) {
            error = "parameter %" + std::to_string(o.parameter) + ": " + error;
            return false;
        }
    }
    // Nothing can be rejected any more, so the old values are replaced only now.
    for (size_t i = 0; i < uses.size(); ++i)
        uses[i]->value = std::move(values[i]);
    return true;
}

// Logic has two values, not SQL's three: a comparison with null is simply false. If x is absent,
// both x = 5 and x <> 5 are false, while NOT x = 5 is true.
bool evaluate(const Expr &e, const Node &root) {
    switch (e.kind) {
    case Expr::And:
        return evaluate(*e.left, root) && evaluate(*e.right, root);
    case Expr::Or:
        return evaluate(*e.left, root) || evaluate(*e.right, root);
    case Expr::Not:
        return !evaluate(*e.left, root);
    case Expr::IsNull: {
        Node scratch;
        // Null here means that the path leads nowhere, as decided by walk; an empty string or a
        // zero is not null.
        return walk(e.operands[0], root, scratch) == nullptr;
    }
    case Expr::Between: {
        Value v, lo, hi;
        if (!operandValue(e.operands[0], root, v) || !operandValue(e.operands[1], root, lo) ||
            !operandValue(e.operands[2], root, hi))
            return false;
        // Both bounds are included. If the lower bound is above the upper one, no value is inside.
        int a = compare(lo, v), b = compare(v, hi);
        // Has to come before the negation, so that values that cannot be compared fail NOT BETWEEN
        // as well.
        if (a == 2 || b == 2)
            return false;
        bool inside = a <= 0 && b <= 0;
        return e.negated ? !inside : inside;
    }
    case Expr::Compare: {
        Value a, b;
        if (!operandValue(e.operands[0], root, a) || !operandValue(e.operands[1], root, b))
            return false;
        if (e.op == Op::Like || e.op == Op::Match) {
            // Patterns apply to text only; a number on either side makes the result false.
            if (a.kind != Value::String || b.kind != Value::String)
                return false;
            return e.op == Op::Like ? like(a.s.c_str(), b.s.c_str()) : match(a.s, b.s);
        }
        int c = compare(a, b);
        // Without this, the 2 would count as greater and satisfy <>, > and >=.
        if (c == 2)
            return false;
        switch (e.op) {
        case Op::Eq:
            return c == 0;
        case Op::Ne:
            return c != 0;
        case Op::Lt:
            return c < 0;
        case Op::Le:
            return c <= 0;
        case Op::Gt:
            return c > 0;
        case Op::Ge:
            return c >= 0;
        default:
            return false;
        }
    }
    }
    return false;
}

} // namespace qel::xtypes::sql

struct DDS_SqlFilter {
    // Not owned, and deleting the filter does not release it, so the type code must outlive the
    // filter.
    const DDS_TypeCode *type = nullptr;
    std::unique_ptr<qel::xtypes::sql::Expr> expr;
    // The members the expression reads: a serialized sample is decoded only that far.
    qel::xtypes::Selection selection;
};

namespace {

// Marks every member that a field operand refers to, on both sides of each operator. For a path
// a.b[3] it goes down to a, then b, and marks b whole because the walk stops at the element step.
// Parameters and literals read nothing from the sample, so binding new values leaves the selection
// valid.
void selectFields(const qel::xtypes::sql::Expr &e, qel::xtypes::Selection &selection) {
    using qel::xtypes::sql::Step;
    for (const qel::xtypes::sql::Operand &o : e.operands) {
        if (o.kind != qel::xtypes::sql::Operand::Field)
            continue;
        qel::xtypes::Selection *at = &selection;
        for (const Step &step : o.path) {
            // A collection is read whole: its elements are packed, or few.
            if (step.kind == Step::Element)
                break;
            at = &at->members[step.index];
        }
        at->whole = true;
    }
    if (e.left != nullptr)
        selectFields(*e.left, selection);
    if (e.right != nullptr)
        selectFields(*e.right, selection);
}

// Cuts the message to fit and always terminates it: a buffer of 8 bytes gets the first 7
// characters. Callers without a buffer may pass null or size 0.
void report(char *error, size_t size, const std::string &msg) {
    if (error == nullptr || size == 0)
        return;
    size_t n = std::min(size - 1, msg.size());
    std::memcpy(error, msg.data(), n);
    error[n] = '\0';
}

// Copies the strings, so the caller's array is not needed afterwards. ok becomes false for a null
// entry, or for a null array with a count above 0; with count 0 the array may be null.
std::vector<std::string> texts(const char *const *parameters, DDS_UnsignedLong count, bool &ok) {
    std::vector<std::string> out;
    ok = count == 0 || parameters != nullptr;
    for (DDS_UnsignedLong i = 0; ok && i < count; ++i) {
        if (parameters[i] == nullptr)
            ok = false;
        else
            out.emplace_back(parameters[i]);
    }
    return out;
}

} // namespace

extern "C" {

DDS_SqlFilter *DDS_SqlFilter_new(const DDS_TypeCode *type, const char *expression,
                                 const char *const *parameters, DDS_UnsignedLong parameter_count,
                                 char *error, size_t error_size) try {
    // On any failure the result is null and the reason goes to error. On success the caller owns
    // the filter and releases it with DDS_SqlFilter_delete.
    if (type == nullptr || expression == nullptr) {
        report(error, error_size, "type or expression is NULL");
        return nullptr;
    }
    bool ok;
    std::vector<std::string> params = texts(parameters, parameter_count, ok);
    if (!ok) {
        report(error, error_size, "a parameter is NULL");
        return nullptr;
    }
    std::string msg;
    auto expr = qel::xtypes::sql::parse(type, expression, msg);
    // Binding is part of creation, so a filter never exists with missing or unconvertible
    // parameters. Either step leaves its reason in msg.
    if (!expr || !qel::xtypes::sql::bindParameters(*expr, params, msg)) {
        report(error, error_size, msg);
        return nullptr;
    }
    std::unique_ptr<DDS_SqlFilter> self(new (std::nothrow) DDS_SqlFilter);
    if (self == nullptr) {
        report(error, error_size, "out of memory");
        return nullptr;
    }
    // Stored resolved, because nodes hold resolved types as well and evaluation can then usually
    // settle the type check by comparing pointers.
    self->type = qel::xtypes::resolve(type);
    self->expr = std::move(expr);
    // Has to run after the expression has moved into the filter, since it reads it from there.
    selectFields(*self->expr, self->selection);
    return self.release();
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::reportOutOfMemory(error, error_size, nullptr))

void DDS_SqlFilter_delete(DDS_SqlFilter *self) try { delete self; }
QEL_XTYPES_C_BOUNDARY()

DDS_ReturnCode_t DDS_SqlFilter_set_parameters(DDS_SqlFilter *self, const char *const *parameters,
                                              DDS_UnsignedLong parameter_count, char *error,
                                              size_t error_size) try {
    bool ok;
    std::vector<std::string> params = texts(parameters, parameter_count, ok);
    if (self == nullptr || !ok) {
        report(error, error_size, "filter or a parameter is NULL");
        return DDS_RETCODE_BAD_PARAMETER;
    }
    std::string msg;
    // If this fails, the filter goes on working with its previous parameters. On success it
    // overwrites values that evaluation reads, and no lock is taken here, so the two must not run
    // at the same time on one filter.
    if (!qel::xtypes::sql::bindParameters(*self->expr, params, msg)) {
        report(error, error_size, msg);
        return DDS_RETCODE_BAD_PARAMETER;
    }
    return DDS_RETCODE_OK;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_Boolean DDS_SqlFilter_evaluate(const DDS_SqlFilter *self, const DDS_DynamicData *sample) try {
    if (self == nullptr || sample == nullptr || sample->node() == nullptr)
        return DDS_BOOLEAN_FALSE;
    const qel::xtypes::Node &root = *sample->node();
    // The pointer comparison comes first and spares the structural check in the common case. A
    // sample without a type, or of a type that is not equivalent, does not pass.
    if (root.type != self->type &&
        (root.type == nullptr || !DDS_TypeCode_equivalent(root.type, self->type, nullptr)))
        return DDS_BOOLEAN_FALSE;
    // Paths hold member indexes; an equivalent type has the same layout.
    return qel::xtypes::sql::evaluate(*self->expr, root) ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
}
// Out of memory: the sample passes rather than being lost.
QEL_XTYPES_C_BOUNDARY(DDS_BOOLEAN_TRUE)

DDS_Boolean DDS_SqlFilter_evaluate_cdr(const DDS_SqlFilter *self, const char *buffer,
                                       DDS_UnsignedLong length) try {
    if (self == nullptr || buffer == nullptr)
        return DDS_BOOLEAN_FALSE;
    qel::xtypes::Node root;
    std::string error;
    // Passing the selection limits decoding to what the expression reads, so root is no complete
    // sample and serves only this evaluation. If the bytes cannot be decoded, the sample does not
    // pass and the error text is dropped.
    if (!qel::xtypes::decodeSample(reinterpret_cast<const uint8_t *>(buffer), length, self->type,
                                   false, root, error, false, &self->selection))
        return DDS_BOOLEAN_FALSE;
    return qel::xtypes::sql::evaluate(*self->expr, root) ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
}
// Out of memory: the sample passes rather than being lost.
QEL_XTYPES_C_BOUNDARY(DDS_BOOLEAN_TRUE)

} // extern "C"
