// JSON text of samples and back, through the public dynamic-data calls only.
#include "xtypes/DynamicDataJson.h"

#include "CBoundary.hpp"
#include "DynamicDataImpl.hpp"
#include "xtypes/MemberKinds.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

// The key of a union's discriminator.
#define QEL_JSON_DISCRIMINATOR "_d"

namespace {

// Follows a chain of aliases to the first type that is not one; NULL stays NULL.
const DDS_TypeCode *resolved(const DDS_TypeCode *type) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    while (type != nullptr && DDS_TypeCode_kind(type, &ex) == DDS_TK_ALIAS)
        type = DDS_TypeCode_content_type(type, &ex);
    return type;
}

DDS_TCKind kindOf(const DDS_TypeCode *type) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    return DDS_TypeCode_kind(type, &ex);
}

// The kinds that are reached by binding a holder to the member and recursing; the rest are read
// and written as single values by the member codecs.
bool isComplex(DDS_TCKind kind) {
    return kind == DDS_TK_STRUCT || kind == DDS_TK_VALUE || kind == DDS_TK_UNION ||
           kind == DDS_TK_SEQUENCE || kind == DDS_TK_ARRAY;
}

struct HolderDeleter {
    void operator()(DDS_DynamicData *d) const { DDS_DynamicData_delete(d); }
};
using Holder = std::unique_ptr<DDS_DynamicData, HolderDeleter>;

// Made without a type, so it is empty until bound to a member. The result is null if the holder
// could not be created, which callers check.
Holder newHolder() {
    return Holder(DDS_DynamicData_new(nullptr, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT));
}

// Carries a failure out of any depth of recursion to the two extern "C" functions, which store the
// message in the caller's sample.
struct JsonError {
    std::string message;
};

[[noreturn]] void failWith(const std::string &message) {
    throw JsonError{message};
}

// data must be the object the call was made on, since that is where the reason was recorded. The
// text is copied into the exception at once, because holders and the parsed sample are destroyed
// while it travels up.
void check(DDS_ReturnCode_t rc, const DDS_DynamicData *data, const char *what) {
    if (rc != DDS_RETCODE_OK)
        failWith(std::string(what) + ": " + DDS_DynamicData_get_last_error(data));
}

// Used in messages only; a type without a name gives empty quotes.
std::string typeName(const DDS_TypeCode *type) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const char *name = DDS_TypeCode_name(type, &ex);
    return std::string("type '") + (name != nullptr ? name : "") + "'";
}

// Declared ahead because parseScalar takes a Parser, while Parser::member in turn calls
// parseScalar.
class Parser;

// A member of one of the kinds of xtypes/MemberKinds.hpp, written as JSON and read back; fails for
// a kind that has no JSON form.
void formatScalar(std::string &out, DDS_DynamicData *data, DDS_DynamicDataMemberId id,
                  const DDS_TypeCode *type, DDS_TCKind kind);
void parseScalar(Parser &parser, DDS_DynamicData *data, const char *name,
                 DDS_DynamicDataMemberId id, const DDS_TypeCode *type, DDS_TCKind kind);

// ---- Formatting ----------------------------------------------------------------------------

void appendUtf8(std::string &out, uint32_t c) {
    // The lead byte carries the top bits and the length of the sequence, each following byte six
    // more bits. U+00E9 becomes C3 A9, U+20AC becomes E2 82 AC and U+1F600 becomes F0 9F 98 80.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendEscape(std::string &out, uint32_t unit) {
    char hex[16]; // room for any 32-bit unit: the compiler checks the worst case
    std::snprintf(hex, sizeof(hex), "\\u%04x", static_cast<unsigned>(unit));
    out += hex;
}

// One character of a string: control characters, quotes and backslashes escaped; wide
// characters beyond ASCII as \u escapes (surrogate pairs above the basic plane).
void appendChar(std::string &out, uint32_t c, bool wide) {
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        break;
    }
    // The control characters without a short form of their own above.
    if (c < 0x20) {
        appendEscape(out, c);
    } else if (!wide || c < 0x80) {
        // Narrow text passes bytes from 0x80 up unchanged, so UTF-8 inside a narrow string comes
        // out as the same UTF-8.
        out += static_cast<char>(c);
    } else if (c < 0x10000) {
        appendEscape(out, c);
    } else {
        // Taking off 0x10000 leaves 20 bits, ten for each surrogate. U+1F600 leaves 0xF600, whose
        // upper bits 0x3D give D83D and lower bits 0x200 give DE00.
        c -= 0x10000;
        appendEscape(out, 0xD800 | (c >> 10));
        appendEscape(out, 0xDC00 | (c & 0x3FF));
    }
}

// JSON numbers cannot express NaN or the infinities, so these become the three strings
// Parser::floating accepts. format must match T, with the L modifier for long double, because the
// value goes through a variadic call.
template <typename T> void appendFloat(std::string &out, T value, const char *format) {
    if (std::isnan(value)) {
        out += "\"NaN\"";
    } else if (std::isinf(value)) {
        out += value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    } else {
        char text[64];
        std::snprintf(text, sizeof(text), format, value);
        out += text;
    }
}

// Declared ahead because formatMember and formatValue call each other, one level of nesting per
// round.
void formatValue(std::string &out, DDS_DynamicData *data, const DDS_TypeCode *type);

// The member (by id; sequence and array elements by 1-based index) of `data`.
void formatMember(std::string &out, DDS_DynamicData *data, DDS_DynamicDataMemberId id,
                  const DDS_TypeCode *memberType) {
    const DDS_TypeCode *type = resolved(memberType);
    const DDS_TCKind kind = kindOf(type);
    if (isComplex(kind)) {
        // A holder per nesting level gives access to the member in place, without copying it out.
        // If formatting throws, the unbind below is skipped and Holder deletes the holder while it
        // is still bound.
        Holder holder = newHolder();
        if (!holder)
            failWith("no memory for a member holder");
        check(DDS_DynamicData_bind_complex_member(data, holder.get(), nullptr, id), data,
              "bind member");
        formatValue(out, holder.get(), type);
        DDS_DynamicData_unbind_complex_member(data, holder.get());
        return;
    }
    formatScalar(out, data, id, type, kind);
}

// Expects a type with its aliases resolved, as formatMember and the entry point pass it. The text
// is appended as it is produced, so a failure leaves a partial result in out.
void formatValue(std::string &out, DDS_DynamicData *data, const DDS_TypeCode *type) {
    switch (kindOf(type)) {
    case DDS_TK_STRUCT:
    case DDS_TK_VALUE:
    case DDS_TK_UNION: {
        out += '{';
        bool first = true;
        DDS_DynamicDataMemberInfo info;
        // A union answers index 0 with its selected branch and fails when none is selected.
        const bool isUnion = kindOf(type) == DDS_TK_UNION;
        if (isUnion) {
            // The discriminator too: a branch may have several labels, or none selected.
            DDS_Long discriminator = 0;
            check(DDS_DynamicData_get_discriminator_value(data, &discriminator), data,
                  "get discriminator");
            out += "\"" QEL_JSON_DISCRIMINATOR "\":" + std::to_string(discriminator);
            // The discriminator has been written, so the selected branch needs a comma before it.
            first = false;
        }
        // There is no member count to compare with: the loop ends when the lookup by index fails.
        // A union stops after index 0.
        for (DDS_UnsignedLong i = 0;
             (!isUnion || i == 0) &&
             DDS_DynamicData_get_member_info_by_index(data, &info, i) == DDS_RETCODE_OK;
             ++i) {
            // Optional members that are absent are left out of the text, and no comma is written
            // for them.
            if (!info.member_exists)
                continue;
            const DDS_TypeCode *memberType = nullptr;
            check(DDS_DynamicData_get_member_type(data, &memberType, nullptr, info.member_id), data,
                  "get member type");
            if (!first)
                out += ',';
            first = false;
            out += '"';
            out += info.member_name;
            out += "\":";
            formatMember(out, data, info.member_id, memberType);
        }
        out += '}';
        return;
    }
    case DDS_TK_SEQUENCE:
    case DDS_TK_ARRAY: {
        DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
        const DDS_TypeCode *element = DDS_TypeCode_content_type(type, &ex);
        const DDS_UnsignedLong count = DDS_DynamicData_get_member_count(data);
        out += '[';
        for (DDS_UnsignedLong i = 0; i < count; ++i) {
            if (i > 0)
                out += ',';
            // Element ids start at 1, the index at 0.
            formatMember(out, data, static_cast<DDS_DynamicDataMemberId>(i + 1), element);
        }
        out += ']';
        return;
    }
    default:
        // Reached only for the outermost sample, since formatMember sends no other kinds here.
        failWith("only structs, unions, sequences and arrays are samples");
    }
}

// ---- Parsing -------------------------------------------------------------------------------

class Parser {
public:
    // The text is read in place, so it must stay alive and unchanged for as long as the parser is
    // used.
    explicit Parser(const char *text) : p_(text) {}

    // Fills data, whose type must come with aliases resolved, from the object or array at the
    // current position. The type, not the text, decides which bracket is expected. Members the
    // text does not mention are not touched.
    void value(DDS_DynamicData *data, const DDS_TypeCode *type) {
        const DDS_TCKind kind = kindOf(type);
        if (kind == DDS_TK_SEQUENCE || kind == DDS_TK_ARRAY) {
            DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
            const DDS_TypeCode *element = DDS_TypeCode_content_type(type, &ex);
            expect('[');
            // Elements are addressed by 1-based id and have no name. An empty array sets nothing
            // at all.
            DDS_DynamicDataMemberId id = 1;
            if (!accept(']')) {
                do {
                    member(data, nullptr, id++, element);
                } while (accept(','));
                expect(']');
            }
            return;
        }
        expect('{');
        if (accept('}'))
            return;
        do {
            const std::string name = string();
            expect(':');
            // The discriminator is no member of the type, so it is caught before the lookup by
            // name. formatValue writes it ahead of the branch, and in that order the branch is
            // already selected when its value is read.
            if (kind == DDS_TK_UNION && name == QEL_JSON_DISCRIMINATOR) {
                check(DDS_DynamicData_set_discriminator_value(
                          data, integer<DDS_Long>(INT32_MIN, INT32_MAX)),
                      data, "set discriminator");
                // In a do-while loop this jumps to the condition, so the comma after the
                // discriminator is still consumed.
                continue;
            }
            const DDS_TypeCode *memberType = nullptr;
            // Looking up the type first turns an unknown name into an error that names the member
            // and the type. An id of 0 goes with each lookup by name.
            if (DDS_DynamicData_get_member_type(data, &memberType, name.c_str(), 0) !=
                DDS_RETCODE_OK)
                failWith("no member \"" + name + "\" in " + typeName(type));
            member(data, name.c_str(), 0, memberType);
        } while (accept(','));
        expect('}');
    }

    // value stops right after the closing bracket, so this is what refuses trailing text; blanks
    // are allowed.
    void end() {
        skipBlanks();
        if (*p_ != '\0')
            failWith(std::string("text after the sample at \"") + excerpt() + "\"");
    }

private:
    // At most 20 bytes of what is left, for error messages.
    std::string excerpt() const { return std::string(p_).substr(0, 20); }

    void skipBlanks() {
        while (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')
            ++p_;
    }
    // Skips blanks even when c is not found, but consumes the character only on a match, so a
    // caller can go on to test for another one.
    bool accept(char c) {
        skipBlanks();
        if (*p_ != c)
            return false;
        ++p_;
        return true;
    }
    void expect(char c) {
        if (!accept(c))
            failWith(std::string("expected '") + c + "' at \"" + excerpt() + "\"");
    }

    // Reads exactly four digits, most significant first: "20ac" gives 0x20AC. The terminating NUL
    // is no hex digit, so text that ends early fails here and nothing is read beyond it.
    uint32_t hex4() {
        uint32_t unit = 0;
        for (int i = 0; i < 4; ++i, ++p_) {
            const char c = *p_;
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= static_cast<uint32_t>(c - 'A' + 10);
            else
                failWith("bad \\u escape");
        }
        return unit;
    }

    // The character an escape names; the backslash is behind.
    uint32_t escaped() {
        // If the text ends right after the backslash, this steps over the NUL, but the default
        // case throws before p_ is used again.
        const char e = *p_++;
        switch (e) {
        case '"':
        case '\\':
        case '/':
            return static_cast<uint32_t>(e);
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'u': {
            uint32_t unit = hex4();
            if (unit >= 0xD800 && unit < 0xDC00 && p_[0] == '\\' && p_[1] == 'u') {
                p_ += 2;
                const uint32_t low = hex4();
                if (low < 0xDC00 || low > 0xDFFF)
                    failWith("bad surrogate pair");
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            return unit;
        }
        default:
            failWith("bad escape in string");
        }
    }

    // Calls each(c) for every character up to the closing quote: escapes decoded to code points,
    // other characters handed over byte by byte (raw true).
    template <typename Each> void characters(Each each) {
        skipBlanks();
        expect('"');
        while (*p_ != '"') {
            if (*p_ == '\0')
                failWith("unterminated string");
            // Unsigned, so that bytes from 0x80 up reach the callback as 128 to 255 and not as
            // huge values from sign extension.
            const auto c = static_cast<unsigned char>(*p_++);
            if (c == '\\')
                each(escaped(), false);
            else
                each(c, true);
        }
        ++p_;
    }

public:
    // The readers of one value, for the member codecs.

    // Wide text as code points: raw bytes are UTF-8.
    std::vector<uint32_t> codePoints() {
        std::vector<uint32_t> out;
        // Continuation bytes still owed to the last code point in out.
        int pending = 0;
        characters([&](uint32_t c, bool raw) {
            // An escape or an ASCII character is complete in itself, so it may not interrupt a
            // multi-byte sequence.
            if (!raw || c < 0x80) {
                if (pending > 0)
                    failWith("bad UTF-8 in string");
                out.push_back(c);
            } else if (pending > 0) {
                if ((c & 0xC0) != 0x80)
                    failWith("bad UTF-8 in string");
                out.back() = (out.back() << 6) | (c & 0x3F);
                --pending;
            } else {
                // The lead byte tells how many bytes follow, and the mask below keeps its payload
                // bits: 0x1F, 0x0F or 0x07 for one, two or three. E2 82 AC starts with 0x02, grows
                // to 0x82 and ends as 0x20AC. A continuation byte with no lead before it gives -1
                // and is refused.
                pending = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
                if (pending < 0)
                    failWith("bad UTF-8 in string");
                out.push_back(c & (0x3Fu >> pending));
            }
        });
        // The closing quote came in the middle of a sequence.
        if (pending > 0)
            failWith("bad UTF-8 in string");
        return out;
    }

    // Narrow text keeps its bytes as they are; escapes give the character's UTF-8 bytes.
    std::string string() {
        std::string out;
        characters([&](uint32_t c, bool raw) {
            if (raw)
                out += static_cast<char>(c);
            else
                appendUtf8(out, c);
        });
        return out;
    }

    // Gathers whatever characters a number may contain without checking their order. The callers
    // do that by requiring strtoll, strtoull or strtold to consume the whole text, so "1-2" is
    // taken here and refused there.
    std::string number() {
        skipBlanks();
        const char *start = p_;
        while (*p_ == '-' || *p_ == '+' || *p_ == '.' || *p_ == 'e' || *p_ == 'E' ||
               (*p_ >= '0' && *p_ <= '9'))
            ++p_;
        if (p_ == start)
            failWith(std::string("expected a number at \"") + excerpt() + "\"");
        return std::string(start, p_);
    }

    // low and high are inclusive. For a 16-bit signed T, 40000 converts without trouble and is
    // then refused for exceeding 32767. A fraction or exponent stops the conversion early and is
    // refused as malformed.
    template <typename T> T integer(T low, T high) {
        const std::string text = number();
        char *end = nullptr;
        // The conversions set errno on overflow but do not clear it on success, so an older value
        // would look like a failure.
        errno = 0;
        if constexpr (std::is_signed_v<T>) {
            const long long v = std::strtoll(text.c_str(), &end, 10);
            if (errno != 0 || *end != '\0' || v < low || v > high)
                failWith("integer out of range or malformed: " + text);
            return static_cast<T>(v);
        } else {
            const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
            // strtoull accepts a minus sign and wraps the value around, so "-1" would turn into
            // the largest 64-bit number and pass the range check of a 64-bit T.
            if (errno != 0 || *end != '\0' || text[0] == '-' || v > high)
                failWith("integer out of range or malformed: " + text);
            (void)low;
            return static_cast<T>(v);
        }
    }

    // Takes a JSON number or one of the three strings appendFloat writes. The result has the
    // widest type, and parse narrows it to that of the member.
    long double floating() {
        skipBlanks();
        if (*p_ == '"') {
            const std::string text = string();
            if (text == "NaN")
                return NAN;
            if (text == "Infinity")
                return INFINITY;
            if (text == "-Infinity")
                return -INFINITY;
            failWith("not a number: \"" + text + "\"");
        }
        const std::string text = number();
        char *end = nullptr;
        const long double v = std::strtold(text.c_str(), &end);
        if (*end != '\0')
            failWith("malformed number: " + text);
        return v;
    }

    // strncmp stops at the NUL, so short text is not overrun. Letters right after the word are
    // left in place and fail when the next comma or bracket is expected.
    bool boolean() {
        skipBlanks();
        if (std::strncmp(p_, "true", 4) == 0) {
            p_ += 4;
            return true;
        }
        if (std::strncmp(p_, "false", 5) == 0) {
            p_ += 5;
            return false;
        }
        failWith(std::string("expected true or false at \"") + excerpt() + "\"");
    }

    // One character means one byte here. A character that takes two bytes in UTF-8, such as
    // U+00E9, is refused whether it is written raw or as an escape.
    DDS_Char narrowCharacter() {
        const std::string text = string();
        if (text.size() != 1)
            failWith("expected one character");
        return text[0];
    }

    // Counted in code points, so a surrogate pair written as two escapes is one character.
    DDS_Wchar wideCharacter() {
        const std::vector<uint32_t> text = codePoints();
        if (text.size() != 1)
            failWith("expected one character");
        return text[0];
    }

private:
    // Struct and union members come with a name and id 0, elements with a NULL name and their
    // 1-based id. Complex kinds recurse into value through a bound holder; others go to the codec
    // of their kind.
    void member(DDS_DynamicData *data, const char *name, DDS_DynamicDataMemberId id,
                const DDS_TypeCode *memberType) {
        const DDS_TypeCode *type = resolved(memberType);
        const DDS_TCKind kind = kindOf(type);
        if (isComplex(kind)) {
            Holder holder = newHolder();
            if (!holder)
                failWith("no memory for a member holder");
            check(DDS_DynamicData_bind_complex_member(data, holder.get(), name, id), data,
                  "bind member");
            value(holder.get(), type);
            DDS_DynamicData_unbind_complex_member(data, holder.get());
            return;
        }
        parseScalar(*this, data, name, id, type, kind);
    }

    // The next character to read. The terminating NUL is what stops the scanning loops, so p_ must
    // not be moved beyond it.
    const char *p_;
};

// ---- Member codecs -------------------------------------------------------------------------

namespace members = qel::xtypes::members;
using members::ValueClass;

// Kind is a descriptor that supplies the value type and the typed get and set calls of one member
// kind. The NULL name means the member is looked up by id.
template <class Kind>
typename Kind::Type memberValue(DDS_DynamicData *data, DDS_DynamicDataMemberId id) {
    typename Kind::Type value{};
    check(Kind::get(data, &value, nullptr, id), data, "get member");
    return value;
}

// Passes on both name and id as Parser::member received them, so this serves named members and
// elements alike.
template <class Kind>
void setMember(DDS_DynamicData *data, const char *name, DDS_DynamicDataMemberId id,
               typename Kind::Type value) {
    check(Kind::set(data, name, id, value), data, "set member");
}

// The digits that give a floating-point value back.
template <typename T> constexpr const char *digits() {
    if constexpr (std::is_same_v<T, DDS_Float>)
        return "%.9g";
    else if constexpr (std::is_same_v<T, DDS_Double>)
        return "%.17g";
    else
        return "%.21Lg";
}

// Numbers as JSON numbers (NaN and the infinities as strings), characters as strings of one
// character (a narrow one keeps its byte, a wide one beyond ASCII is escaped), enumerations by the
// name of their enumerator.
template <class Kind>
void format(std::string &out, DDS_DynamicData *data, DDS_DynamicDataMemberId id,
            const DDS_TypeCode *type) {
    // Being constexpr, the class selects a branch at compile time, and the branches that would not
    // fit this Kind's type are not instantiated.
    constexpr ValueClass valueClass = Kind::valueClass;
    if constexpr (members::isText<Kind>) {
        constexpr bool wide = valueClass == ValueClass::WIDE_STRING;
        // The getter allocates the text because it is handed a null pointer; Kind::free below
        // releases it.
        typename Kind::Type text = nullptr;
        check(Kind::get(data, &text, nullptr, id), data, wide ? "get wide string" : "get string");
        out += '"';
        for (auto c = text; *c != 0; ++c) {
            if constexpr (wide)
                appendChar(out, *c, true);
            else
                appendChar(out, static_cast<unsigned char>(*c), false);
        }
        out += '"';
        Kind::free(text);
    } else if constexpr (valueClass == ValueClass::ENUMERATION) {
        const DDS_Long value = memberValue<Kind>(data, id);
        DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
        const DDS_UnsignedLong count = DDS_TypeCode_member_count(type, &ex);
        for (DDS_UnsignedLong i = 0; i < count; ++i) {
            // The search goes by ordinal and not by index, as the two may differ. The first
            // enumerator with the value wins; a value without one fails the whole sample, since
            // there is no name to write.
            if (DDS_TypeCode_member_ordinal(type, i, &ex) == value) {
                out += '"';
                out += DDS_TypeCode_member_name(type, i, &ex);
                out += '"';
                return;
            }
        }
        failWith("enumeration value " + std::to_string(value) + " has no enumerator");
    } else {
        const auto value = memberValue<Kind>(data, id);
        if constexpr (valueClass == ValueClass::BOOLEAN) {
            out += value ? "true" : "false";
        } else if constexpr (valueClass == ValueClass::CHARACTER) {
            out += '"';
            appendChar(out, static_cast<unsigned char>(value), false);
            out += '"';
        } else if constexpr (valueClass == ValueClass::WIDE_CHARACTER) {
            out += '"';
            appendChar(out, value, true);
            out += '"';
        } else if constexpr (valueClass == ValueClass::FLOATING) {
            appendFloat(out, value, digits<typename Kind::Type>());
        } else {
            // Integers narrower than int are promoted by to_string, so an 8-bit value of 65 is
            // written as 65 and not as the letter A.
            out += std::to_string(value);
        }
    }
}

// The forms format writes; integers outside the type's range are refused.
template <class Kind>
void parse(Parser &parser, DDS_DynamicData *data, const char *name, DDS_DynamicDataMemberId id,
           const DDS_TypeCode *type) {
    using T = typename Kind::Type;
    // The class picks the reader that matches what format writes for the same Kind, so the two
    // have to be changed together.
    constexpr ValueClass valueClass = Kind::valueClass;
    if constexpr (valueClass == ValueClass::STRING) {
        check(Kind::set(data, name, id, parser.string().c_str()), data, "set member");
    } else if constexpr (valueClass == ValueClass::WIDE_STRING) {
        std::vector<uint32_t> text = parser.codePoints();
        // The setter receives a bare pointer without a length, so the text needs its terminating
        // zero.
        text.push_back(0);
        check(Kind::set(data, name, id, text.data()), data, "set member");
    } else if constexpr (valueClass == ValueClass::ENUMERATION) {
        const std::string literal = parser.string();
        DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
        const DDS_UnsignedLong index = DDS_TypeCode_find_member_by_name(type, literal.c_str(), &ex);
        // The exception code is what tells a missing name, so it is tested before the index is
        // used.
        if (ex != DDS_NO_EXCEPTION_CODE)
            failWith("no enumerator \"" + literal + "\" in " + typeName(type));
        setMember<Kind>(data, name, id, DDS_TypeCode_member_ordinal(type, index, &ex));
    } else if constexpr (valueClass == ValueClass::BOOLEAN) {
        setMember<Kind>(data, name, id, parser.boolean() ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE);
    } else if constexpr (valueClass == ValueClass::CHARACTER) {
        setMember<Kind>(data, name, id, parser.narrowCharacter());
    } else if constexpr (valueClass == ValueClass::WIDE_CHARACTER) {
        setMember<Kind>(data, name, id, parser.wideCharacter());
    } else if constexpr (valueClass == ValueClass::FLOATING) {
        setMember<Kind>(data, name, id, static_cast<T>(parser.floating()));
    } else {
        // The limits of T are the accepted range, so a value too large for the member is an error
        // and is not cut down to fit.
        setMember<Kind>(
            data, name, id,
            parser.integer<T>(std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    }
}

[[noreturn]] void failWithoutJsonForm(DDS_TCKind kind) {
    failWith(std::string("members of kind ") + DDS_TCKind_toString(kind) + " have no JSON form");
}

// visit runs the lambda with the descriptor that belongs to kind, of which only the type matters,
// and its false result means the kind has no descriptor.
void formatScalar(std::string &out, DDS_DynamicData *data, DDS_DynamicDataMemberId id,
                  const DDS_TypeCode *type, DDS_TCKind kind) {
    if (!members::visit(
            kind, [&](auto descriptor) { format<decltype(descriptor)>(out, data, id, type); }))
        failWithoutJsonForm(kind);
}

void parseScalar(Parser &parser, DDS_DynamicData *data, const char *name,
                 DDS_DynamicDataMemberId id, const DDS_TypeCode *type, DDS_TCKind kind) {
    if (!members::visit(kind, [&](auto descriptor) {
            parse<decltype(descriptor)>(parser, data, name, id, type);
        }))
        failWithoutJsonForm(kind);
}

} // namespace

extern "C" {

// On success *length is the text without its terminating NUL, also when buffer is NULL and the
// call only measures; when the buffer is too small it is the room needed with the NUL. For the
// text {} a NULL buffer yields 2, a buffer of 2 fails and yields 3, and a buffer of 3 succeeds and
// yields 2.
DDS_ReturnCode_t DDS_DynamicDataFormatter_to_json(const DDS_DynamicData *data, char *buffer,
                                                  DDS_UnsignedLong *length) try {
    if (data == nullptr || length == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    const DDS_TypeCode *type = resolved(DDS_DynamicData_get_type(data));
    if (type == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    // Kept by the thread, so that formatting sample after sample allocates nothing once the text
    // has grown to the largest sample.
    thread_local std::string text;
    // Drops the text of the previous call, including a partial one left by a failure, while the
    // string keeps its capacity.
    text.clear();
    try {
        // Binding members to holders does not change the sample; the calls just take it
        // writable.
        formatValue(text, const_cast<DDS_DynamicData *>(data), type);
    } catch (const JsonError &e) {
        // Possible on a const sample because lastError is mutable.
        data->lastError = e.message;
        return DDS_RETCODE_ERROR;
    } catch (const std::bad_alloc &) {
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    if (buffer != nullptr) {
        if (*length < text.size() + 1) {
            *length = static_cast<DDS_UnsignedLong>(text.size() + 1);
            return DDS_RETCODE_OUT_OF_RESOURCES;
        }
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    }
    *length = static_cast<DDS_UnsignedLong>(text.size());
    return DDS_RETCODE_OK;
}
// Also what the handlers above throw when keeping the error text.
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_ReturnCode_t DDS_DynamicDataFormatter_from_json(DDS_DynamicData *data, const char *json) try {
    if (data == nullptr || json == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    // Kept with its aliases for creating the new sample; the parser gets the resolved type, since
    // it looks at the kind directly.
    const DDS_TypeCode *type = DDS_DynamicData_get_type(data);
    if (type == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    // Parsed into a sample of its own, so that a text that fails half way changes nothing.
    Holder parsed(DDS_DynamicData_new(type, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT));
    if (!parsed)
        return DDS_RETCODE_OUT_OF_RESOURCES;
    try {
        Parser parser(json);
        parser.value(parsed.get(), resolved(type));
        // Checked before the copy below, so text after the sample also leaves data unchanged.
        parser.end();
    } catch (const JsonError &e) {
        // Stored in the caller's sample, because the one being parsed is deleted on return.
        data->lastError = e.message;
        return DDS_RETCODE_BAD_PARAMETER;
    } catch (const std::bad_alloc &) {
        return DDS_RETCODE_OUT_OF_RESOURCES;
    }
    // Replaces the contents of data with the parsed sample. A member the text left out therefore
    // ends with the default of a new sample, not with the value data held before.
    return DDS_DynamicData_copy(data, parsed.get());
}
// Also what the handlers above throw when keeping the error text.
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

} // extern "C"
