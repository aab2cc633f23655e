/*
 * Turns the text of a filter expression into a tree of Expr nodes, checked against a struct type.
 * Lexer cuts the text into tokens on demand, and Parser descends from OR through AND and NOT to
 * single predicates, looking one token ahead. Member paths are resolved to index steps while they
 * are read. Once all operands of a comparison are known, check() settles what its literals and
 * bare identifiers mean. Lexer and Parser write to the same error string, and a failure at any
 * level unwinds the whole parse as a null pointer or false.
 */
#include "SqlFilterExpr.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <strings.h>

namespace qel::xtypes::sql {
namespace {

struct Token {
    // End is the default kind, so a freshly reset token already means the end of the text.
    enum Kind { End, Ident, Number, String, Param, Symbol } kind = End;
    std::string text;
    size_t pos = 0;
};

// Holds a reference to the text, not a copy, so the string must outlive the lexer.
class Lexer {
public:
    explicit Lexer(const std::string &s) : s_(s) {}

    // Reads the token at i_ into t. Returns false only for malformed text, with error set;
    // reaching the end is a success that yields an End token.
    bool next(Token &t, std::string &error) {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_])))
            ++i_;
        t = Token{};
        // Set before anything can fail, so an error message can point at the start of the
        // offending token.
        t.pos = i_;
        if (i_ >= s_.size())
            return true;
        char c = s_[i_];
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t b = i_;
            // A double colon is taken as part of the name, so a scoped name such as A::B is one
            // token. A single colon ends the identifier.
            while (i_ < s_.size() &&
                   (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_' ||
                    (s_[i_] == ':' && i_ + 1 < s_.size() && s_[i_ + 1] == ':'))) {
                i_ += s_[i_] == ':' ? 2 : 1;
            }
            t.kind = Token::Ident;
            t.text = s_.substr(b, i_ - b);
            return true;
        }
        // A sign or dot starts a number only when a digit or dot follows. There is no arithmetic
        // in the grammar, so a sign can belong to the number; a dot before a letter stays a path
        // separator.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            ((c == '-' || c == '+' || c == '.') && i_ + 1 < s_.size() &&
             (std::isdigit(static_cast<unsigned char>(s_[i_ + 1])) || s_[i_ + 1] == '.'))) {
            size_t b = i_++;
            // Takes in letters as well, so 12abc is a single token whose validity is judged when
            // it is converted. A sign is accepted only straight after e or E, which keeps 1e-5
            // whole. Since i_ has already moved past the first character, s_[i_ - 1] lies inside
            // the token.
            while (i_ < s_.size() &&
                   (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.' ||
                    ((s_[i_] == '-' || s_[i_] == '+') && (s_[i_ - 1] == 'e' || s_[i_ - 1] == 'E'))))
                ++i_;
            t.kind = Token::Number;
            t.text = s_.substr(b, i_ - b);
            return true;
        }
        if (c == '\'' || c == '`') {
            // 'text' or `text'; a doubled quote stands for one.
            ++i_;
            std::string v;
            for (;;) {
                if (i_ >= s_.size()) {
                    error = "unterminated string at position " + std::to_string(t.pos);
                    return false;
                }
                // Either opening quote is closed by a plain single quote, and a backquote inside
                // the text is ordinary. For example 'it''s' gives it's.
                if (s_[i_] == '\'') {
                    if (i_ + 1 < s_.size() && s_[i_ + 1] == '\'') {
                        v.push_back('\'');
                        i_ += 2;
                        continue;
                    }
                    ++i_;
                    break;
                }
                v.push_back(s_[i_++]);
            }
            t.kind = Token::String;
            t.text = v;
            return true;
        }
        if (c == '%') {
            size_t b = ++i_;
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_])))
                ++i_;
            // One to three digits are accepted, so the number lies in 0 to 999 and the later atoi
            // cannot overflow.
            if (b == i_ || i_ - b > 3) {
                error = "bad parameter reference at position " + std::to_string(t.pos);
                return false;
            }
            t.kind = Token::Param;
            t.text = s_.substr(b, i_ - b);
            return true;
        }
        // Two-character symbols must come before their one-character prefixes; otherwise <= would
        // be read as < followed by =.
        static const char *const symbols[] = {"<>", "!=", "<=", ">=", "=", "<", ">",
                                              "(",  ")",  ".",  "[",  "]", ","};
        for (const char *sym : symbols) {
            size_t n = std::char_traits<char>::length(sym);
            // Near the end of the text compare() sees fewer than n characters and reports a
            // mismatch, so no separate length check is needed.
            if (s_.compare(i_, n, sym) == 0) {
                t.kind = Token::Symbol;
                t.text = sym;
                i_ += n;
                return true;
            }
        }
        error =
            std::string("unexpected character '") + c + "' at position " + std::to_string(t.pos);
        return false;
    }

private:
    const std::string &s_;
    size_t i_ = 0;
};

// Keywords match in any letter case. Requiring an Ident token keeps a quoted 'AND' a plain string.
bool keyword(const Token &t, const char *word) {
    return t.kind == Token::Ident && strcasecmp(t.text.c_str(), word) == 0;
}

// Words that cannot begin an operand. TRUE and FALSE are not among them: they pass through path()
// as unknown names and get their value in check(). Names after a dot are not tested against this
// list.
bool isReserved(const Token &t) {
    for (const char *w : {"AND", "OR", "NOT", "BETWEEN", "LIKE", "MATCH", "NULLOR"})
        if (keyword(t, w))
            return true;
    return false;
}

// The types a path may end at; whole structs, unions, sequences and arrays cannot be compared.
bool isScalar(const DDS_TypeCode *t) {
    return isPrimitiveKind(t->kind) || t->kind == DDS_TK_ENUM || t->kind == DDS_TK_STRING ||
           t->kind == DDS_TK_WSTRING;
}

// Character types count as strings here, so a char member may be compared with a string member but
// not with a numeric one.
bool isStringLike(const DDS_TypeCode *t) {
    return t->kind == DDS_TK_STRING || t->kind == DDS_TK_WSTRING || t->kind == DDS_TK_CHAR ||
           t->kind == DDS_TK_WCHAR;
}

// Each parsing method that builds an expression or operand starts with tok_ on its first token
// and, on success, leaves tok_ on the token after it. Keep this when adding rules, since callers
// test tok_ straight after the call.
class Parser {
public:
    Parser(const DDS_TypeCode *type, const std::string &text, std::string &error)
        : type_(resolve(type)), lexer_(text), error_(error) {}

    std::unique_ptr<Expr> parse() {
        if (!advance())
            return nullptr;
        auto e = orExpr();
        // A complete expression must use up the text; in "a = 1 b" the leftover b is refused here.
        if (e && tok_.kind != Token::End)
            return fail("unexpected '" + tok_.text + "'");
        return e;
    }

private:
    bool advance() { return lexer_.next(tok_, error_); }

    std::unique_ptr<Expr> fail(const std::string &msg) {
        // Keeps an earlier message, so a lexer error is not replaced by a vaguer one from the
        // parser. The position is the zero-based offset of the current token.
        if (error_.empty())
            error_ = msg + " at position " + std::to_string(tok_.pos);
        return nullptr;
    }

    // Not passes its operand as l and a null r.
    static std::unique_ptr<Expr> binary(Expr::Kind k, std::unique_ptr<Expr> l,
                                        std::unique_ptr<Expr> r) {
        auto e = std::make_unique<Expr>();
        e->kind = k;
        e->left = std::move(l);
        e->right = std::move(r);
        return e;
    }

    // The loop makes the tree lean left: a OR b OR c becomes Or(Or(a, b), c). Operands come from
    // andExpr(), so AND binds tighter.
    std::unique_ptr<Expr> orExpr() {
        auto l = andExpr();
        while (l && keyword(tok_, "OR")) {
            if (!advance())
                return nullptr;
            auto r = andExpr();
            if (!r)
                return nullptr;
            l = binary(Expr::Or, std::move(l), std::move(r));
        }
        return l;
    }

    std::unique_ptr<Expr> andExpr() {
        auto l = notExpr();
        while (l && keyword(tok_, "AND")) {
            if (!advance())
                return nullptr;
            auto r = notExpr();
            if (!r)
                return nullptr;
            l = binary(Expr::And, std::move(l), std::move(r));
        }
        return l;
    }

    // NOT binds tighter than AND: "NOT a = 1 AND b = 2" becomes And(Not(a = 1), b = 2).
    // Parentheses group conditions, not values, because their content is parsed by orExpr().
    std::unique_ptr<Expr> notExpr() {
        if (keyword(tok_, "NOT")) {
            if (!advance())
                return nullptr;
            auto inner = notExpr();
            if (!inner)
                return nullptr;
            return binary(Expr::Not, std::move(inner), nullptr);
        }
        if (tok_.kind == Token::Symbol && tok_.text == "(") {
            // Each open parenthesis adds a round of recursion, so the limit guards the stack: 100
            // nested levels pass, the 101st fails. Groups side by side do not add up, as the count
            // drops at each closing parenthesis.
            if (++depth_ > 100)
                return fail("expression nested too deeply");
            if (!advance())
                return nullptr;
            auto e = orExpr();
            if (!e)
                return nullptr;
            if (!(tok_.kind == Token::Symbol && tok_.text == ")"))
                return fail("missing ')'");
            --depth_;
            if (!advance())
                return nullptr;
            return e;
        }
        return predicate();
    }

    // A member path, or (when it names no member) an identifier kept for enum literals.
    bool operand(Operand &o) {
        switch (tok_.kind) {
        case Token::Number:
        case Token::String:
            o.kind = Operand::Literal;
            // Only the text is stored for now; conversion waits for check(), when the member on
            // the other side is known.
            o.text = tok_.text;
            o.quoted = tok_.kind == Token::String;
            return advance();
        case Token::Param:
            o.kind = Operand::Parameter;
            o.parameter = std::atoi(tok_.text.c_str());
            return advance();
        case Token::Ident:
            if (isReserved(tok_)) {
                fail("expected a member name or a value, not '" + tok_.text + "'");
                return false;
            }
            return path(o);
        default:
            fail(tok_.kind == Token::End ? "expression ends early"
                                         : "unexpected '" + tok_.text + "'");
            return false;
        }
    }

    // Walks the type tree along the names, with t as the type reached so far, and records one step
    // per member or element. Names such as a[2].b give a struct step, an element step and another
    // member step. Success may also leave o as a Literal, when unknownMember() takes the first
    // name for an enumerator.
    bool path(Operand &o) {
        const DDS_TypeCode *t = type_;
        std::string first = tok_.text;
        bool simple = true;
        o.kind = Operand::Field;
        for (;;) {
            if (tok_.kind != Token::Ident) {
                fail("expected a member name");
                return false;
            }
            std::string name = tok_.text;
            if (t->kind == DDS_TK_STRUCT || t->kind == DDS_TK_VALUE) {
                int idx = findMemberByName(t, name.c_str());
                if (idx < 0)
                    return unknownMember(o, name, first, simple, t);
                // The index counts within allMembers, whereas a union step counts within members;
                // code that follows the path must use the matching list.
                o.path.push_back({Step::StructMember, static_cast<uint32_t>(idx)});
                t = resolve(t->allMembers[idx]->type.get());
            } else if (t->kind == DDS_TK_UNION) {
                int idx = -1;
                for (size_t i = 0; i < t->members.size(); ++i)
                    if (t->members[i].name == name)
                        idx = static_cast<int>(i);
                if (idx < 0)
                    return unknownMember(o, name, first, simple, t);
                o.path.push_back({Step::UnionMember, static_cast<uint32_t>(idx)});
                t = resolve(t->members[idx].type.get());
            } else {
                fail("'" + name +
                     "' follows a member that is no struct or union (index sequences and arrays "
                     "with [n])");
                return false;
            }
            if (!advance())
                return false;
            // A loop, since an element may itself be a sequence or array; index() moves t on to
            // the element type each time.
            while (tok_.kind == Token::Symbol && tok_.text == "[") {
                simple = false;
                if (!index(o, t))
                    return false;
            }
            if (!(tok_.kind == Token::Symbol && tok_.text == "."))
                break;
            simple = false;
            if (!advance())
                return false;
        }
        if (!isScalar(t)) {
            error_ = "member '" + first + "...' is not of a primitive, enum or string type";
            return false;
        }
        o.type = t;
        return true;
    }

    bool unknownMember(Operand &o, const std::string &name, const std::string &first, bool simple,
                       const DDS_TypeCode *t) {
        // An empty path means the very first name was not found. A name that fails later, as b in
        // a.b, is an error at once.
        if (simple && o.path.empty()) {
            // Maybe an enumerator: decided once the other side of the comparison is known.
            o.kind = Operand::Literal;
            o.enumName = first;
            return advance();
        }
        error_ = "no member '" + name + "' in '" + t->name + "'";
        return false;
    }

    // Enters with tok_ on the opening bracket and reads one index for a sequence, or all
    // dimensions of an array. Replaces t with the resolved element type.
    bool index(Operand &o, const DDS_TypeCode *&t) {
        if (t->kind != DDS_TK_SEQUENCE && t->kind != DDS_TK_ARRAY) {
            fail("index on a member that is no sequence or array");
            return false;
        }
        uint64_t flat = 0;
        size_t dims = t->kind == DDS_TK_ARRAY ? t->dimensions.size() : 1;
        for (size_t d = 0; d < dims; ++d) {
            if (d > 0 && !(tok_.kind == Token::Symbol && tok_.text == "[")) {
                fail("array needs " + std::to_string(dims) + " indexes");
                return false;
            }
            if (!advance())
                return false;
            char *end = nullptr;
            errno = 0;
            unsigned long long n = std::strtoull(tok_.text.c_str(), &end, 10);
            // A token such as 1.5 stops strtoull early and fails the end test; -1 wraps to a huge
            // value and fails the upper limit.
            if (tok_.kind != Token::Number || *end != '\0' || errno != 0 || n > 0x7FFFFFFF) {
                fail("bad index");
                return false;
            }
            if (t->kind == DDS_TK_ARRAY) {
                if (n >= t->dimensions[d]) {
                    fail("index " + std::to_string(n) + " out of the array's bounds");
                    return false;
                }
                // Row-major flattening into one Element step: with dimensions 3 and 4, [1][2]
                // gives 0 * 3 + 1 = 1, then 1 * 4 + 2 = 6.
                flat = flat * t->dimensions[d] + n;
            } else {
                // A bound of 0 sets no limit. The actual length of a sequence is a matter of the
                // data, so only the declared bound can be checked here.
                if (t->bound != 0 && n >= t->bound) {
                    fail("index " + std::to_string(n) + " beyond the sequence's bound");
                    return false;
                }
                flat = n;
            }
            if (!advance())
                return false;
            if (!(tok_.kind == Token::Symbol && tok_.text == "]")) {
                fail("missing ']'");
                return false;
            }
            if (!advance())
                return false;
        }
        o.path.push_back({Step::Element, static_cast<uint32_t>(flat)});
        t = resolve(t->content.get());
        return true;
    }

    // Recognises the operator without consuming it; predicate() advances afterwards and can still
    // quote the token in its error message.
    bool relOp(Op &op) {
        if (tok_.kind == Token::Symbol) {
            static const std::pair<const char *, Op> ops[] = {
                {"=", Op::Eq},  {"<>", Op::Ne}, {"!=", Op::Ne}, {"<", Op::Lt},
                {"<=", Op::Le}, {">", Op::Gt},  {">=", Op::Ge}};
            for (const auto &[text, o] : ops)
                if (tok_.text == text) {
                    op = o;
                    return true;
                }
        }
        if (keyword(tok_, "LIKE")) {
            op = Op::Like;
            return true;
        }
        if (keyword(tok_, "MATCH")) {
            op = Op::Match;
            return true;
        }
        return false;
    }

    std::unique_ptr<Expr> predicate() {
        Operand lhs;
        if (!operand(lhs))
            return nullptr;
        bool negated = false;
        // NOT after an operand is accepted only before BETWEEN; a negated LIKE is written with NOT
        // in front of the whole predicate.
        if (keyword(tok_, "NOT")) {
            negated = true;
            if (!advance())
                return nullptr;
            if (!keyword(tok_, "BETWEEN"))
                return fail("expected BETWEEN after NOT");
        }
        if (keyword(tok_, "BETWEEN")) {
            auto e = std::make_unique<Expr>();
            e->kind = Expr::Between;
            e->negated = negated;
            e->operands.resize(3);
            e->operands[0] = std::move(lhs);
            if (!advance() || !operand(e->operands[1]))
                return nullptr;
            // This AND is consumed here, before andExpr() can see it, so "a BETWEEN 1 AND 5 AND b
            // = 2" becomes And(Between, Compare).
            if (!keyword(tok_, "AND"))
                return fail("expected AND in BETWEEN");
            if (!advance() || !operand(e->operands[2]))
                return nullptr;
            if (!check(*e))
                return nullptr;
            return e;
        }
        Op op;
        if (!relOp(op))
            return fail(tok_.kind == Token::End
                            ? "expression ends without an operator"
                            : "expected an operator, found '" + tok_.text + "'");
        if (!advance())
            return nullptr;
        if (op == Op::Eq && keyword(tok_, "NULLOR")) {
            // "m = NULLOR cond": passes when the optional m is absent, else when cond holds.
            if (lhs.kind != Operand::Field)
                return fail("NULLOR needs a member on its left");
            if (!advance())
                return nullptr;
            auto isNull = std::make_unique<Expr>();
            isNull->kind = Expr::IsNull;
            isNull->operands.push_back(std::move(lhs));
            // The condition is a full one that names its own member, as in "m = NULLOR m > 3".
            // Because notExpr() reads it, a following AND applies to the whole NULLOR group, not
            // just to the condition.
            auto rest = notExpr();
            if (!rest)
                return nullptr;
            return binary(Expr::Or, std::move(isNull), std::move(rest));
        }
        auto e = std::make_unique<Expr>();
        e->kind = Expr::Compare;
        e->op = op;
        e->operands.resize(2);
        e->operands[0] = std::move(lhs);
        if (!operand(e->operands[1]))
            return nullptr;
        if (!check(*e))
            return nullptr;
        return e;
    }

    // Gives literals and parameters the type of the member they meet, and refuses mismatches.
    bool check(Expr &e) {
        const DDS_TypeCode *field = nullptr;
        // The first member among the operands sets the type for the others, wherever it stands: in
        // "5 BETWEEN low AND high" the 5 is converted to suit low. Enum members are exempt from
        // the string versus numeric test.
        for (Operand &o : e.operands)
            if (o.kind == Operand::Field) {
                if (field != nullptr && isStringLike(field) != isStringLike(o.type) &&
                    !(field->kind == DDS_TK_ENUM || o.type->kind == DDS_TK_ENUM)) {
                    error_ = "cannot compare a string member with a numeric one";
                    return false;
                }
                field = field ? field : o.type;
            }
        // Stricter than isStringLike(): wide strings and single characters are refused on the
        // left.
        if ((e.op == Op::Like || e.op == Op::Match) && e.kind == Expr::Compare) {
            if (e.operands[0].kind != Operand::Field || e.operands[0].type->kind != DDS_TK_STRING) {
                error_ = "LIKE and MATCH need a string member on their left";
                return false;
            }
        }
        for (Operand &o : e.operands) {
            if (o.kind == Operand::Field)
                continue;
            // Stays null when no operand is a member. Parameters get no value here; the partner is
            // kept so that their text can be converted once it is supplied.
            o.partner = field;
            if (o.kind == Operand::Parameter)
                continue;
            if (!o.enumName.empty() && (strcasecmp(o.enumName.c_str(), "TRUE") == 0 ||
                                        strcasecmp(o.enumName.c_str(), "FALSE") == 0)) {
                if (field != nullptr && isStringLike(field)) {
                    error_ = "string member compared with " + o.enumName;
                    return false;
                }
                // Stored as the integer 1 or 0, without going through convertLiteral().
                o.value.kind = Value::Int;
                o.value.i = strcasecmp(o.enumName.c_str(), "TRUE") == 0;
                continue;
            }
            if (!o.enumName.empty()) {
                // The name was left open by unknownMember(). Without an enum member to compare
                // with, it can only be a mistyped member, hence the wording of the error.
                if (field == nullptr || field->kind != DDS_TK_ENUM) {
                    error_ = "no member '" + o.enumName + "' in '" + type_->name + "'";
                    return false;
                }
                if (!convertLiteral(o.enumName, true, field, o.value, error_))
                    return false;
                continue;
            }
            if (!convertLiteral(o.text, o.quoted, field, o.value, error_))
                return false;
        }
        return true;
    }

    const DDS_TypeCode *type_;
    Lexer lexer_;
    Token tok_;
    // Refers to the caller's string, which is also handed to the lexer and to convertLiteral().
    std::string &error_;
    int depth_ = 0;
};

} // namespace

std::unique_ptr<Expr> parse(const DDS_TypeCode *type, const std::string &expression,
                            std::string &error) {
    // Needed because fail() keeps any text it finds; a stale message would hide the new one.
    error.clear();
    const DDS_TypeCode *t = resolve(type);
    // Parser dereferences its type without a test, so null must be stopped here. A union may occur
    // inside a path but not as the top-level type.
    if (t == nullptr || (t->kind != DDS_TK_STRUCT && t->kind != DDS_TK_VALUE)) {
        error = "filters need a struct type";
        return nullptr;
    }
    return Parser(type, expression, error).parse();
}

} // namespace qel::xtypes::sql
