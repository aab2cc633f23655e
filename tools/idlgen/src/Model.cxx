/*
 * Turns one IDL file into the Model that the generator reads. parseIdl() first flattens the file
 * and its includes into one text, has the parser library build a tree from it, then walks that
 * tree and copies what is needed into Decl objects. Types are resolved during the same walk
 * through a map from parser nodes to finished declarations, so a type must be registered before
 * anything refers to it. The functions after the two classes answer questions about the result:
 * qualified names, alias-free types and the spelling of primitives in the generated code.
 */
#include "Model.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "IdlAccess.h"

namespace fs = std::filesystem;

namespace idlgen {

namespace {

// Reads the whole file in binary mode, so the bytes reach the parser as they are on disk. An empty
// file gives an empty string: the insertion then sets failbit on the string stream, but str()
// still works.
std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The parser library has no preprocessor: includes are expanded here, each file once, with
// #line directives so every declaration knows the file it comes from.
class Preprocessor {
public:
    explicit Preprocessor(const std::vector<std::string> &dirs) : dirs_(dirs) {}

    // Returns the text of the file with its includes pasted in place, depth first. directIncludes
    // collects the stems of the files named by this file itself; the recursive call passes
    // nullptr, so includes of includes are not listed. Since seen_ outlives the call, a second
    // expand() of the same file on this object gives an empty string.
    std::string expand(const fs::path &file, std::vector<std::string> *directIncludes) {
        fs::path canonical = fs::weakly_canonical(file);
        // The path is recorded before the file is read, so two files that include each other end
        // the recursion here. The canonical form makes different spellings of one path, such as
        // a/../b.idl and b.idl, count as the same file.
        if (!seen_.insert(canonical.string()).second)
            return "";
        std::istringstream lines(readFile(canonical));
        std::string out = "#line 1 \"" + canonical.string() + "\"\n";
        std::string line;
        unsigned number = 0;
        while (std::getline(lines, line)) {
            ++number;
            size_t start = line.find_first_not_of(" \t");
            // Lines that don't start with #include after leading blanks go through unchanged,
            // other directives among them. Each is one line in and one line out, which keeps the
            // parser's line count right.
            if (start == std::string::npos || line.compare(start, 8, "#include") != 0) {
                out += line + "\n";
                continue;
            }
            // The quote and angle forms are treated alike. For #include "a/B.idl" the name is
            // a/B.idl, and the stem stored for the model is B.
            size_t open = line.find_first_of("\"<", start + 8);
            size_t close = open == std::string::npos ? open : line.find_first_of("\">", open + 1);
            if (close == std::string::npos)
                throw std::runtime_error(canonical.string() + ":" + std::to_string(number) +
                                         ": malformed #include");
            std::string name = line.substr(open + 1, close - open - 1);
            fs::path found = locate(name, canonical.parent_path());
            // Stored before the expansion, so a direct include is listed even when its text was
            // already pulled in through another file and expand() returns nothing for it.
            if (directIncludes != nullptr)
                directIncludes->push_back(found.stem().string());
            out += expand(found, nullptr);
            out += "#line " + std::to_string(number + 1) + " \"" + canonical.string() + "\"\n";
        }
        return out;
    }

private:
    // The directory of the including file wins over the search directories, which are tried in the
    // order given. The first match is taken, so the order of dirs_ decides between files of the
    // same name.
    fs::path locate(const std::string &name, const fs::path &from) const {
        if (fs::exists(from / name))
            return from / name;
        for (const std::string &dir : dirs_)
            if (fs::exists(fs::path(dir) / name))
                return fs::path(dir) / name;
        throw std::runtime_error("include file not found: " + name);
    }

    std::vector<std::string> dirs_;
    std::set<std::string> seen_;
};

class Builder {
public:
    Builder(Model &model, std::string mainFile) : model_(model), mainFile_(std::move(mainFile)) {}

    // Walks a sibling list and calls itself for nested modules. Each nested module gets its own
    // copy of the scope, so the siblings that follow still see the outer one. Declarations are
    // handled in source order, which typeOf() relies on, and a forward declaration adds nothing to
    // the model.
    void module(const void *node, const std::vector<std::string> &scope) {
        for (const void *d = node; d != nullptr; d = idlgen_next(d)) {
            switch (idlgen_kind_of(d)) {
            case IDLGEN_MODULE: {
                std::vector<std::string> inner = scope;
                inner.push_back(idlgen_identifier(d));
                module(idlgen_module_definitions(d), inner);
                break;
            }
            case IDLGEN_STRUCT: structure(d, scope); break;
            case IDLGEN_UNION: unionType(d, scope); break;
            case IDLGEN_ENUM: enumeration(d, scope); break;
            case IDLGEN_TYPEDEF: alias(d, scope); break;
            case IDLGEN_CONST: constant(d, scope); break;
            case IDLGEN_FORWARD: break;
            default:
                throw std::runtime_error(std::string("unsupported declaration: ") +
                                         idlgen_construct(d));
            }
        }
    }

private:
    // Creates the Decl, registers its node and appends it to the model. The Decl is allocated on
    // its own, so the returned reference and the pointers in byNode_ stay valid when the decls
    // vector grows. Callers fill in the rest through the reference.
    Decl &add(const void *node, Decl::Kind kind, const std::vector<std::string> &scope,
              const std::string &name) {
        auto decl = std::make_unique<Decl>();
        decl->kind = kind;
        decl->scope = scope;
        decl->name = name;
        // An exact string comparison: mainFile_ must be spelled as expand() spells the path in its
        // #line directives. Both come from weakly_canonical, and changing one alone would mark the
        // main file's declarations as not local.
        decl->local = mainFile_ == idlgen_file(node);
        Decl &ref = *decl;
        byNode_[node] = &ref;
        model_.decls.push_back(std::move(decl));
        return ref;
    }

    // Translates a type node into a TypeRef, calling itself for sequence elements:
    // sequence<string<8>, 4> becomes a Sequence with bound 4 whose elem is a String with bound 8.
    // Copies of a TypeRef share elem, so a change made through one copy shows in the others.
    TypeRef typeOf(const void *node) {
        TypeRef t;
        switch (idlgen_kind_of(node)) {
        case IDLGEN_BASE: {
            // Indexed by the library's idlgen_base value, so the order here has to match that
            // enum. The unsupported value is rejected before the lookup because it has no entry.
            static const Prim prims[] = {Prim::Bool,  Prim::Char,  Prim::Octet,    Prim::Int8,
                                         Prim::UInt8, Prim::Short, Prim::UShort,   Prim::Long,
                                         Prim::ULong, Prim::LongLong, Prim::ULongLong,
                                         Prim::Float, Prim::Double};
            idlgen_base b = idlgen_base_type(node);
            if (b == IDLGEN_UNSUPPORTED)
                throw std::runtime_error(std::string("unsupported base type: ") +
                                         idlgen_construct(node));
            t.kind = TypeRef::Kind::Prim;
            t.prim = prims[b];
            return t;
        }
        case IDLGEN_STRING:
            if (idlgen_is_wide_string(node))
                throw std::runtime_error("wide strings are not supported");
            t.kind = TypeRef::Kind::String;
            t.bound = idlgen_bound(node);
            return t;
        case IDLGEN_SEQUENCE:
            t.kind = TypeRef::Kind::Sequence;
            t.bound = idlgen_bound(node);
            t.elem = std::make_shared<TypeRef>(typeOf(idlgen_sequence_element(node)));
            return t;
        default: {
            // A named type is found by the address of its node, not by its name. It must have gone
            // through add() already, otherwise the type is reported as unsupported.
            auto it = byNode_.find(node);
            if (it == byNode_.end())
                throw std::runtime_error(std::string("unsupported type: ") +
                                         idlgen_construct(node));
            t.kind = TypeRef::Kind::Named;
            t.named = it->second;
            return t;
        }
        }
    }

    // Applies the array part of a declarator to the type it shares with its neighbours. In "long
    // a, b[2][3]" a stays a plain Long, while b becomes one Array with dims {2, 3} and a Long
    // elem, not an array of arrays. The type is taken by value so that the caller can use it again
    // for the next declarator.
    static TypeRef declaratorType(const void *declarator, TypeRef t) {
        const void *dims = idlgen_declarator_dims(declarator);
        if (dims == nullptr)
            return t;
        TypeRef array;
        array.kind = TypeRef::Kind::Array;
        for (const void *e = dims; e != nullptr; e = idlgen_next(e))
            array.dims.push_back(static_cast<uint32_t>(idlgen_literal_uint(e)));
        array.elem = std::make_shared<TypeRef>(std::move(t));
        return array;
    }

    // Copies the annotations that structs and unions have in common. Keyed is not among them:
    // structure() works it out from the base and the members, and a union keeps the default false.
    void aggregate(Decl &d, const void *node) {
        d.extensibility = idlgen_extensibility(node);
        d.hashAutoid = idlgen_hash_autoid(node);
        d.nested = idlgen_nested(node);
        d.xcdr2Only = idlgen_xcdr2_only(node);
    }

    void structure(const void *s, const std::vector<std::string> &scope) {
        // Registered before the members are read, so a member that refers to this same node, for
        // example through a sequence, finds the Decl while it is still being filled.
        Decl &d = add(s, Decl::Kind::Struct, scope, idlgen_identifier(s));
        aggregate(d, s);
        if (const void *base = idlgen_struct_base(s)) {
            auto it = byNode_.find(base);
            if (it == byNode_.end())
                throw std::runtime_error("unknown base of " + d.name);
            d.base = it->second;
            // A derived struct starts with the base's answer, so it counts as keyed even when none
            // of its own members is a key. The base was completed earlier in the walk, which makes
            // its flag final.
            d.keyed = d.base->keyed;
        }
        for (const void *m = idlgen_struct_members(s); m; m = idlgen_next(m)) {
            TypeRef type = typeOf(idlgen_member_type(m));
            // One member declaration can name several members. They share the type, key and
            // optional settings, but each has its own name, id and array dimensions.
            for (const void *dcl = idlgen_member_declarators(m); dcl; dcl = idlgen_next(dcl)) {
                Member member;
                member.name = idlgen_identifier(dcl);
                member.ident = escapeIdent(member.name);
                member.type = declaratorType(dcl, type);
                member.id = idlgen_declarator_id(dcl);
                member.key = idlgen_member_key(m);
                member.optional = idlgen_member_optional(m);
                if (member.optional && member.type.kind == TypeRef::Kind::Array)
                    throw std::runtime_error("optional arrays are not supported: " + member.name);
                d.keyed = d.keyed || member.key;
                d.members.push_back(std::move(member));
            }
        }
    }

    void unionType(const void *u, const std::vector<std::string> &scope) {
        Decl &d = add(u, Decl::Kind::Union, scope, idlgen_identifier(u));
        aggregate(d, u);
        d.discriminator = typeOf(idlgen_union_discriminator(u));
        // Aliases are looked through for the check only; d.discriminator keeps the type as
        // declared. A primitive or an enum passes, anything else stops the run.
        const TypeRef &disc = unalias(d.discriminator);
        if (disc.kind != TypeRef::Kind::Prim &&
            !(disc.kind == TypeRef::Kind::Named && disc.named->kind == Decl::Kind::Enum))
            throw std::runtime_error("unsupported discriminator of " + d.name);
        for (const void *c = idlgen_union_cases(u); c; c = idlgen_next(c)) {
            const void *dcl = idlgen_case_declarator(c);
            Member member;
            member.name = idlgen_identifier(dcl);
            member.ident = escapeIdent(member.name);
            member.type = declaratorType(dcl, typeOf(idlgen_case_type(c)));
            member.id = idlgen_declarator_id(dcl);
            // A branch can have several labels. "case 1: case 2:" gives labels {1, 2}, and a
            // default label sets the flag without adding a value, so a branch may have both.
            for (const void *l = idlgen_case_labels(c); l; l = idlgen_next(l)) {
                if (idlgen_label_is_default(l))
                    member.isDefault = true;
                else
                    member.labels.push_back(idlgen_label_value(l));
            }
            d.members.push_back(std::move(member));
        }
    }

    void enumeration(const void *e, const std::vector<std::string> &scope) {
        Decl &d = add(e, Decl::Kind::Enum, scope, idlgen_identifier(e));
        d.extensibility = idlgen_extensibility(e);
        // A bit bound of 0 from the library is replaced by 32, the same value that Decl starts
        // with.
        d.bitBound = idlgen_enum_bit_bound(e) == 0 ? 32 : idlgen_enum_bit_bound(e);
        for (const void *x = idlgen_enum_enumerators(e); x; x = idlgen_next(x))
            d.enumerators.emplace_back(idlgen_identifier(x), idlgen_enumerator_value(x));
    }

    void alias(const void *t, const std::vector<std::string> &scope) {
        // The type is resolved before the alias itself is registered, so an alias refers to an
        // earlier declaration and unalias() comes to an end.
        TypeRef type = typeOf(idlgen_typedef_type(t));
        for (const void *dcl = idlgen_typedef_declarators(t); dcl; dcl = idlgen_next(dcl)) {
            // Each declarator becomes an alias of its own, registered under the declarator node
            // rather than the typedef node. "typedef long A, B[3];" adds A as a Long and B as an
            // Array of three.
            Decl &d = add(dcl, Decl::Kind::Alias, scope, idlgen_identifier(dcl));
            d.aliased = declaratorType(dcl, type);
        }
    }

    // Stores the value as source text to be pasted into generated code. The declared type stays in
    // d.aliased, while the form of the literal follows the type behind its aliases. Enum and other
    // non-primitive types apart from strings are rejected.
    void constant(const void *c, const std::vector<std::string> &scope) {
        Decl &d = add(c, Decl::Kind::Const, scope, idlgen_identifier(c));
        d.aliased = typeOf(idlgen_const_type(c));
        const TypeRef &t = unalias(d.aliased);
        const void *lit = idlgen_const_value(c);
        if (t.kind == TypeRef::Kind::String) {
            std::string text = "\"";
            // Quotes and backslashes get a backslash in front so that they don't end or alter the
            // generated literal: a"b is stored as "a\"b" with its outer quotes.
            for (const char *p = idlgen_literal_string(lit); *p; ++p) {
                if (*p == '"' || *p == '\\')
                    text += '\\';
                text += *p;
            }
            d.constValue = text + "\"";
            return;
        }
        if (t.kind != TypeRef::Kind::Prim)
            throw std::runtime_error("unsupported constant type: " + d.name);
        // The suffix gives the literal a matching type in C and C++: an unsigned long of 7 becomes
        // 7u, a long long of 7 becomes 7ll. Bool becomes 1 or 0, which needs no header in C, and
        // Char is written as its number. The remaining integer types share the default case and
        // have no suffix.
        switch (t.prim) {
        case Prim::Bool: d.constValue = idlgen_literal_bool(lit) ? "1" : "0"; break;
        case Prim::Char: d.constValue = std::to_string(static_cast<int>(idlgen_literal_char(lit))); break;
        case Prim::Float: d.constValue = std::to_string(idlgen_literal_double(lit)) + "f"; break;
        case Prim::Double: d.constValue = std::to_string(idlgen_literal_double(lit)); break;
        case Prim::ULong: d.constValue = std::to_string(idlgen_literal_uint(lit)) + "u"; break;
        case Prim::ULongLong: d.constValue = std::to_string(idlgen_literal_uint(lit)) + "ull"; break;
        case Prim::LongLong: d.constValue = std::to_string(idlgen_literal_int(lit)) + "ll"; break;
        default: d.constValue = std::to_string(idlgen_literal_int(lit)); break;
        }
    }

    Model &model_;
    std::string mainFile_;
    std::map<const void *, const Decl *> byNode_;
};

} // namespace

std::string Decl::cName() const {
    std::string n;
    for (const std::string &s : scope)
        n += s + "_";
    return n + name;
}

std::string Decl::idlName() const {
    std::string n;
    for (const std::string &s : scope)
        n += s + "::";
    return n + name;
}

// The leading :: starts the lookup at the global namespace, so generated code inside a namespace
// with the same name as an outer one still finds the right type.
std::string Decl::cxxName() const { return "::" + idlName(); }

// Returns a reference to the argument itself or to a type held by a Decl. Don't pass a temporary
// and keep the result, and keep the Model alive as long as the reference is used.
const TypeRef &unalias(const TypeRef &t) {
    if (t.kind == TypeRef::Kind::Named && t.named->kind == Decl::Kind::Alias)
        return unalias(t.named->aliased);
    return t;
}

bool isStringLike(const TypeRef &t) { return unalias(t).kind == TypeRef::Kind::String; }

bool isEnum(const TypeRef &t) {
    const TypeRef &u = unalias(t);
    return u.kind == TypeRef::Kind::Named && u.named->kind == Decl::Kind::Enum;
}

// Looks through aliases first, so a typedef of a struct counts as well. Arrays and sequences of
// structs do not.
bool isAggregate(const TypeRef &t) {
    const TypeRef &u = unalias(t);
    return u.kind == TypeRef::Kind::Named &&
           (u.named->kind == Decl::Kind::Struct || u.named->kind == Decl::Kind::Union);
}

// This table and the three after it are indexed by the numeric value of Prim. A new or moved
// enumerator needs the same change in all four, and nothing checks the index.
const char *primAccessor(Prim p) {
    static const char *const names[] = {"boolean", "char",  "octet",    "int8",      "uint8",
                                        "short",   "ushort", "long",    "ulong",     "longlong",
                                        "ulonglong", "float", "double"};
    return names[static_cast<int>(p)];
}

const char *primCType(Prim p) {
    static const char *const names[] = {
        "DDS_Boolean", "DDS_Char",          "DDS_Octet",    "DDS_Int8",           "DDS_UInt8",
        "DDS_Short",   "DDS_UnsignedShort", "DDS_Long",     "DDS_UnsignedLong",   "DDS_LongLong",
        "DDS_UnsignedLongLong", "DDS_Float", "DDS_Double"};
    return names[static_cast<int>(p)];
}

// Octet and UInt8 both map to uint8_t, so the C++ type alone can't tell them apart; the other
// three tables keep them distinct.
const char *primCxxType(Prim p) {
    static const char *const names[] = {"bool",    "char",     "uint8_t", "int8_t",  "uint8_t",
                                        "int16_t", "uint16_t", "int32_t", "uint32_t", "int64_t",
                                        "uint64_t", "float",   "double"};
    return names[static_cast<int>(p)];
}

const char *primTcKind(Prim p) {
    static const char *const names[] = {
        "DDS_TK_BOOLEAN", "DDS_TK_CHAR",  "DDS_TK_OCTET", "DDS_TK_INT8",     "DDS_TK_UINT8",
        "DDS_TK_SHORT",   "DDS_TK_USHORT", "DDS_TK_LONG", "DDS_TK_ULONG",    "DDS_TK_LONGLONG",
        "DDS_TK_ULONGLONG", "DDS_TK_FLOAT", "DDS_TK_DOUBLE"};
    return names[static_cast<int>(p)];
}

// Matches whole names and is case-sensitive: class becomes _cxx_class, while Class stays as it is.
// The callers keep the unescaped name in Member::name next to the result.
std::string escapeIdent(const std::string &name) {
    static const std::set<std::string> reserved = {
        "and",      "auto",     "bool",      "break",    "case",     "catch",    "char",
        "class",    "const",    "continue",  "default",  "delete",   "do",       "double",
        "else",     "enum",     "explicit",  "export",   "extern",   "false",    "float",
        "for",      "friend",   "goto",      "if",       "inline",   "int",      "long",
        "mutable",  "namespace", "new",      "not",      "operator", "or",       "private",
        "protected", "public",  "register",  "return",   "short",    "signed",   "sizeof",
        "static",   "struct",   "switch",    "template", "this",     "throw",    "true",
        "try",      "typedef",  "typeid",    "typename", "union",    "unsigned", "using",
        "virtual",  "void",     "volatile",  "while"};
    return reserved.count(name) ? "_cxx_" + name : name;
}

Model parseIdl(const std::string &path, const std::vector<std::string> &includeDirs) {
    Model model;
    model.baseName = fs::path(path).stem().string();
    Preprocessor pre(includeDirs);
    std::string text = pre.expand(path, &model.includes);

    // Owns the parse tree, so it is also released when the builder throws. A null result is not
    // passed to the deleter.
    std::unique_ptr<void, void (*)(void *)> pstate(idlgen_parse(text.c_str()), idlgen_delete);
    if (!pstate)
        throw std::runtime_error("cannot parse " + path);
    Builder builder(model, fs::weakly_canonical(path).string());
    // Must finish before the tree is released, since the walk reads its nodes. The finished model
    // keeps no pointers into the tree: names are copied, and types point to Decl objects that the
    // model owns. Those stay in place when the model is moved out.
    builder.module(idlgen_root(pstate.get()), {});
    return model;
}

} // namespace idlgen
