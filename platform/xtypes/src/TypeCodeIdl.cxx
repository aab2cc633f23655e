/*
 * Turns a type code into IDL text, returned as a string or printed with indentation. The writer
 * walks the type depth first and appends a definition only after those it depends on, so the
 * output reads from the innermost types to the requested one. Two helpers split a declaration: one
 * spells the type in front of the name, the other the array dimensions behind it. A set of names
 * already seen stops a type from being written twice. Printing builds the whole string first and
 * then goes through it line by line.
 */
#include "TypeCodeImpl.hpp"

#include "CBoundary.hpp"

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>

using qel::xtypes::Member;

namespace {

void setEx(DDS_ExceptionCode_t *ex, DDS_ExceptionCode_t code) {
    if (ex != nullptr)
        *ex = code;
}

// Writes named types before their users, each once.
class IdlWriter {
public:
    std::string text() const { return out_.str(); }

    void define(const DDS_TypeCode *tc) {
        if (tc == nullptr)
            return;
        // Sequences and arrays have no definition of their own, so only their element type is
        // followed. Primitives and strings need none and end the walk.
        switch (tc->kind) {
        case DDS_TK_SEQUENCE:
        case DDS_TK_ARRAY:
            define(tc->content.get());
            return;
        case DDS_TK_ALIAS:
        case DDS_TK_ENUM:
        case DDS_TK_STRUCT:
        case DDS_TK_VALUE:
        case DDS_TK_UNION:
            break;
        default:
            return;
        }
        // Marked before descending, so a type met again among its own members ends the recursion.
        // The name is the key, not the address, so separate copies of one type are written once.
        if (!done_.insert(tc->name).second)
            return;
        if (tc->kind == DDS_TK_ALIAS) {
            define(tc->content.get());
            // An alias of a 3 by 4 array of DDS_TK_LONG comes out as "typedef int32 Grid[3][4];",
            // with the dimensions after the name as IDL requires.
            out_ << "typedef " << ref(tc->content.get()) << " " << tc->name
                 << dims(tc->content.get()) << ";\n";
            return;
        }
        if (tc->kind == DDS_TK_ENUM) {
            out_ << "enum " << tc->name << " {";
            // Gives, for example, "enum Color { RED = 0, GREEN = 1 };". The values are written out
            // even where they are consecutive.
            for (size_t i = 0; i < tc->members.size(); ++i)
                out_ << (i ? ", " : " ") << tc->members[i].name << " = " << tc->members[i].ordinal;
            out_ << " };\n";
            return;
        }
        // Nothing of this type may be written before these walks are done, because they append to
        // the same stream and would land in the middle of its body.
        if (tc->base)
            define(tc->base.get());
        if (tc->kind == DDS_TK_UNION)
            define(tc->content.get());
        for (const Member &m : tc->members)
            define(m.type.get());
        // Indexed by the extensibility value, so the order of the strings must follow the enum.
        static const char *const ext[] = {"@final", "@appendable", "@mutable"};
        out_ << ext[tc->extensibility] << "\n";
        if (tc->kind == DDS_TK_UNION) {
            out_ << "union " << tc->name << " switch (" << ref(tc->content.get()) << ") {\n";
            for (const Member &m : tc->members) {
                // A member may carry several labels, and the default branch may have labels too,
                // so all of them are written before the one declaration they share.
                for (int32_t l : m.labels)
                    out_ << "    case " << l << ":\n";
                if (m.isDefault)
                    out_ << "    default:\n";
                out_ << "        " << ref(m.type.get()) << " " << m.name << dims(m.type.get())
                     << ";\n";
            }
        } else {
            out_ << "struct " << tc->name;
            if (tc->base)
                out_ << " : " << tc->base->name;
            out_ << " {\n";
            // Lists the own members only; inherited ones are covered by the base type named after
            // the colon.
            for (const Member &m : tc->members) {
                out_ << "    @id(" << m.id << ")" << (m.key ? " @key" : "")
                     << (m.optional ? " @optional" : "") << " " << ref(m.type.get()) << " "
                     << m.name << dims(m.type.get()) << ";\n";
            }
        }
        out_ << "};\n";
    }

private:
    static std::string dims(const DDS_TypeCode *tc) {
        std::string s;
        if (tc != nullptr && tc->kind == DDS_TK_ARRAY)
            for (uint32_t d : tc->dimensions) {
                s += '[';
                s += std::to_string(d);
                s += ']';
            }
        return s;
    }

    // "string", "string<8>", "sequence<long>", "sequence<long, 8>".
    static std::string bounded(const char *kind, const std::string &element, uint32_t bound) {
        std::string s(kind);
        if (element.empty() && bound == 0)
            return s;
        s += '<';
        s += element;
        if (bound != 0) {
            if (!element.empty())
                s += ", ";
            s += std::to_string(bound);
        }
        s += '>';
        return s;
    }

    // Spells a type as used inside a declaration. Integers get their sized names, so a sequence of
    // DDS_TK_LONG bounded by 8 reads "sequence<int32, 8>". The argument must not be null, unlike
    // in dims().
    static std::string ref(const DDS_TypeCode *tc) {
        switch (tc->kind) {
        case DDS_TK_SHORT:
            return "int16";
        case DDS_TK_LONG:
            return "int32";
        case DDS_TK_USHORT:
            return "uint16";
        case DDS_TK_ULONG:
            return "uint32";
        case DDS_TK_FLOAT:
            return "float";
        case DDS_TK_DOUBLE:
            return "double";
        case DDS_TK_BOOLEAN:
            return "boolean";
        case DDS_TK_CHAR:
            return "char";
        case DDS_TK_OCTET:
            return "octet";
        case DDS_TK_LONGLONG:
            return "int64";
        case DDS_TK_ULONGLONG:
            return "uint64";
        case DDS_TK_LONGDOUBLE:
            return "long double";
        case DDS_TK_WCHAR:
            return "wchar";
        case DDS_TK_INT8:
            return "int8";
        case DDS_TK_UINT8:
            return "uint8";
        case DDS_TK_STRING:
        case DDS_TK_WSTRING:
            return bounded(tc->kind == DDS_TK_STRING ? "string" : "wstring", "", tc->bound);
        case DDS_TK_SEQUENCE:
            return bounded("sequence", ref(tc->content.get()), tc->bound);
        case DDS_TK_ARRAY:
            return ref(tc->content.get());
        default:
            // Named types are referred to by name, which is why define() must have written them
            // earlier. An unnamed one falls back to the name of its kind.
            return tc->name.empty() ? DDS_TCKind_toString(tc->kind) : tc->name;
        }
    }

    std::ostringstream out_;
    std::set<std::string> done_;
};

} // namespace

extern "C" {

char *DDS_TypeCode_to_idl(const DDS_TypeCode *self, DDS_ExceptionCode_t *ex) try {
    if (self == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return nullptr;
    }
    IdlWriter w;
    w.define(self);
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    // The caller owns the copy and frees it with DDS_String_free, as the print function below
    // does. A primitive or string type yields an empty text.
    return DDS_String_dup(w.text().c_str());
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, nullptr))

void DDS_TypeCode_print_IDL(const DDS_TypeCode *self, DDS_UnsignedLong indent,
                            DDS_ExceptionCode_t *ex) try {
    // Holds the C string with its matching release function, so it is freed on each way out. On
    // failure the nested call has already set ex.
    std::unique_ptr<char, void (*)(char *)> text(DDS_TypeCode_to_idl(self, ex), &DDS_String_free);
    if (text == nullptr)
        return;
    std::istringstream lines(text.get());
    for (std::string line; std::getline(lines, line);)
        std::printf("%*s%s\n", static_cast<int>(indent * 4), "", line.c_str());
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex))

} // extern "C"
