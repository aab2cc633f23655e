// The class mapping: value classes with constructors, accessors, equality, swap and printing, and
// XCDR through the shared runtime. The public header includes only the standard library.
#include <sstream>
#include <stdexcept>

#include "Emit.hpp"

namespace idlgen {

namespace {

using K = TypeRef::Kind;


std::string cxxType(const TypeRef &t) {
    switch (t.kind) {
    case K::Prim: return primCxxType(t.prim);
    case K::String: return "std::string";
    case K::Sequence: return "std::vector<" + cxxType(*t.elem) + ">";
    case K::Named: return t.named->cxxName();
    case K::Array: {
        std::string s = cxxType(*t.elem);
        for (size_t i = t.dims.size(); i-- > 0;)
            s = "std::array<" + s + ", " + std::to_string(t.dims[i]) + ">";
        return s;
    }
    }
    return "";
}

std::string memberType(const Member &m) {
    return m.optional ? "std::optional<" + cxxType(m.type) + ">" : cxxType(m.type);
}

std::string initializer(const TypeRef &t) {
    const TypeRef &u = unalias(t);
    if (isEnum(u))
        return "{" + u.named->cxxName() + "::" + u.named->enumerators.front().first + "}";
    return "{}";
}

// All members a constructor takes: the base's first.
std::vector<const Member *> allMembers(const Decl &d) {
    std::vector<const Member *> all = d.base ? allMembers(*d.base) : std::vector<const Member *>{};
    for (const Member &m : d.members)
        all.push_back(&m);
    return all;
}

std::string what(const Decl &d, const Member &m) { return quoted(d.idlName() + "." + m.name); }

std::string pad(int indent) { return std::string(static_cast<size_t>(indent) * 4, ' '); }

class Body {
public:
    explicit Body(std::ostringstream &o) : o_(o) {}
    std::string var(const char *stem) { return std::string(stem) + std::to_string(counter_++); }

    // Calls f(elementLvalue, flatIndex, indent) over every element of a (nested) std::array.
    template <class F> void eachElement(const TypeRef &t, const std::string &lv, int indent, F f) {
        std::string flat = var("f");
        o_ << pad(indent) << "{\n" << pad(indent + 1) << "DDS_UnsignedLong " << flat << " = 0;\n";
        std::string e = lv;
        int in = indent + 1;
        for (uint32_t dim : t.dims) {
            std::string i = var("i");
            o_ << pad(in) << "for (size_t " << i << " = 0; " << i << " < " << dim << "; ++" << i
               << ")\n";
            e += "[" + i + "]";
            ++in;
        }
        o_ << pad(in - 1) << "{\n";
        f(e, flat, in);
        o_ << pad(in) << "++" << flat << ";\n" << pad(in - 1) << "}\n" << pad(indent) << "}\n";
    }

    void put(const TypeRef &t, const std::string &lv, const std::string &data,
             const std::string &id, const std::string &what, int indent) {
        const TypeRef &u = unalias(t);
        std::string chk = "qel::idlgen::check(";
        if (u.kind == K::Prim) {
            std::string v = u.prim == Prim::Bool ? "(" + lv + " ? 1 : 0)" : lv;
            o_ << pad(indent) << chk << "DDS_DynamicData_set_" << primAccessor(u.prim) << "("
               << data << ", NULL, " << id << ", " << v << "), " << data << ", " << what << ");\n";
        } else if (isEnum(u)) {
            o_ << pad(indent) << chk << "DDS_DynamicData_set_long(" << data << ", NULL, " << id
               << ", static_cast<DDS_Long>(" << lv << ")), " << data << ", " << what << ");\n";
        } else if (u.kind == K::String) {
            o_ << pad(indent) << "qel::idlgen::putString(" << data << ", " << id << ", " << lv
               << ", " << u.bound << "u, " << what << ");\n";
        } else if (isAggregate(u)) {
            std::string h = var("h");
            o_ << pad(indent) << "{\n"
               << pad(indent + 1) << "qel::idlgen::Holder " << h << "(" << data << ", " << id
               << ", " << what << ");\n"
               << pad(indent + 1) << "toDD(" << lv << ", " << h << ".get());\n"
               << pad(indent) << "}\n";
        } else if (u.kind == K::Sequence) {
            o_ << pad(indent) << "qel::idlgen::checkBound(" << lv << ".size(), " << u.bound
               << "u, " << what << ");\n";
            const TypeRef &e = unalias(*u.elem);
            if (e.kind == K::Prim && e.prim != Prim::Bool) {
                o_ << pad(indent) << chk << "DDS_DynamicData_set_" << primAccessor(e.prim)
                   << "_array(" << data << ", NULL, " << id << ", static_cast<DDS_UnsignedLong>("
                   << lv << ".size()), " << lv << ".data()), " << data << ", " << what << ");\n";
                return;
            }
            std::string h = var("h"), i = var("i");
            o_ << pad(indent) << "{\n"
               << pad(indent + 1) << "qel::idlgen::Holder " << h << "(" << data << ", " << id
               << ", " << what << ");\n"
               << pad(indent + 1) << "for (size_t " << i << " = 0; " << i << " < " << lv
               << ".size(); ++" << i << ")\n";
            put(e, lv + "[" + i + "]", h + ".get()",
                "static_cast<DDS_DynamicDataMemberId>(" + i + " + 1)", what, indent + 2);
            o_ << pad(indent) << "}\n";
        } else if (u.kind == K::Array) {
            std::string h = var("h");
            o_ << pad(indent) << "{\n"
               << pad(indent + 1) << "qel::idlgen::Holder " << h << "(" << data << ", " << id
               << ", " << what << ");\n";
            eachElement(u, lv, indent + 1, [&](const std::string &e, const std::string &f, int in) {
                put(*u.elem, e, h + ".get()", "static_cast<DDS_DynamicDataMemberId>(" + f + " + 1)",
                    what, in);
            });
            o_ << pad(indent) << "}\n";
        }
    }

    void get(const TypeRef &t, const std::string &lv, const std::string &data,
             const std::string &id, const std::string &what, int indent) {
        const TypeRef &u = unalias(t);
        std::string chk = "qel::idlgen::check(";
        if ((u.kind == K::Prim && u.prim == Prim::Bool) || isEnum(u)) {
            std::string v = var("v");
            const char *acc = isEnum(u) ? "long" : "boolean";
            const char *type = isEnum(u) ? "DDS_Long" : "DDS_Boolean";
            std::string conv = isEnum(u) ? "static_cast<" + u.named->cxxName() + ">(" + v + ")"
                                         : v + " != 0";
            o_ << pad(indent) << "{\n"
               << pad(indent + 1) << type << " " << v << " = 0;\n"
               << pad(indent + 1) << chk << "DDS_DynamicData_get_" << acc << "(" << data << ", &"
               << v << ", NULL, " << id << "), " << data << ", " << what << ");\n"
               << pad(indent + 1) << lv << " = " << conv << ";\n"
               << pad(indent) << "}\n";
        } else if (u.kind == K::Prim) {
            o_ << pad(indent) << chk << "DDS_DynamicData_get_" << primAccessor(u.prim) << "("
               << data << ", &" << lv << ", NULL, " << id << "), " << data << ", " << what
               << ");\n";
        } else if (u.kind == K::String) {
            o_ << pad(indent) << lv << " = qel::idlgen::getString(" << data << ", " << id << ", "
               << what << ");\n";
        } else if (isAggregate(u)) {
            std::string h = var("h");
            o_ << pad(indent) << "{\n"
               << pad(indent + 1) << "qel::idlgen::Holder " << h << "(" << data << ", " << id
               << ", " << what << ");\n"
               << pad(indent + 1) << "fromDD(" << lv << ", " << h << ".get());\n"
               << pad(indent) << "}\n";
        } else if (u.kind == K::Sequence) {
            const TypeRef &e = unalias(*u.elem);
            std::string n = var("n");
            o_ << pad(indent) << "{\n";
            if (e.kind == K::Prim && e.prim != Prim::Bool) {
                o_ << pad(indent + 1) << "DDS_UnsignedLong " << n
                   << " = qel::idlgen::elementCount(" << data << ", " << id << ", " << what
                   << ");\n"
                   << pad(indent + 1) << "qel::idlgen::checkBound(" << n << ", " << u.bound
                   << "u, " << what << ");\n"
                   << pad(indent + 1) << lv << ".resize(" << n << ");\n"
                   << pad(indent + 1) << chk << "DDS_DynamicData_get_" << primAccessor(e.prim)
                   << "_array(" << data << ", " << lv << ".data(), &" << n << ", NULL, " << id
                   << "), " << data << ", " << what << ");\n";
            } else {
                std::string h = var("h"), i = var("i");
                o_ << pad(indent + 1) << "qel::idlgen::Holder " << h << "(" << data << ", " << id
                   << ", " << what << ");\n"
                   << pad(indent + 1) << "DDS_UnsignedLong " << n << " = qel::idlgen::memberCount("
                   << h << ".get());\n"
                   << pad(indent + 1) << "qel::idlgen::checkBound(" << n << ", " << u.bound
                   << "u, " << what << ");\n"
                   << pad(indent + 1) << lv << ".resize(" << n << ");\n"
                   << pad(indent + 1) << "for (size_t " << i << " = 0; " << i << " < " << n
                   << "; ++" << i << ")\n";
                get(e, lv + "[" + i + "]", h + ".get()",
                    "static_cast<DDS_DynamicDataMemberId>(" + i + " + 1)", what, indent + 2);
            }
            o_ << pad(indent) << "}\n";
        } else if (u.kind == K::Array) {
            std::string h = var("h");
            o_ << pad(indent) << "{\n"
               << pad(indent + 1) << "qel::idlgen::Holder " << h << "(" << data << ", " << id
               << ", " << what << ");\n";
            eachElement(u, lv, indent + 1, [&](const std::string &e, const std::string &f, int in) {
                get(*u.elem, e, h + ".get()", "static_cast<DDS_DynamicDataMemberId>(" + f + " + 1)",
                    what, in);
            });
            o_ << pad(indent) << "}\n";
        }
    }

private:
    std::ostringstream &o_;
    int counter_ = 0;
};

void openScope(std::ostringstream &o, std::vector<std::string> &current,
               const std::vector<std::string> &wanted) {
    if (current == wanted)
        return;
    if (!current.empty())
        o << "} // namespace\n\n";
    current = wanted;
    if (current.empty())
        return;
    std::string n;
    for (size_t i = 0; i < current.size(); ++i)
        n += (i ? "::" : "") + current[i];
    o << "namespace " << n << " {\n\n";
}

void emitStructClass(std::ostringstream &o, const Decl &d) {
    std::vector<const Member *> all = allMembers(d);
    o << "class " << d.name;
    if (d.base)
        o << " : public " << d.base->cxxName();
    o << " {\npublic:\n    " << d.name << "() = default;\n";
    if (!all.empty()) {
        o << "    " << (all.size() == 1 ? "explicit " : "") << d.name << "(";
        for (size_t i = 0; i < all.size(); ++i)
            o << (i ? ", " : "") << "const " << memberType(*all[i]) << " &" << all[i]->ident;
        o << ")\n        : ";
        bool first = true;
        if (d.base) {
            std::vector<const Member *> baseMembers = allMembers(*d.base);
            o << d.base->cxxName() << "(";
            for (size_t i = 0; i < baseMembers.size(); ++i)
                o << (i ? ", " : "") << baseMembers[i]->ident;
            o << ")";
            first = false;
        }
        for (const Member &m : d.members) {
            o << (first ? "" : ", ") << "m_" << m.ident << "(" << m.ident << ")";
            first = false;
        }
        o << " {}\n";
    }
    o << "\n";
    for (const Member &m : d.members) {
        std::string t = memberType(m);
        o << "    " << t << " &" << m.ident << "() noexcept { return m_" << m.ident << "; }\n"
          << "    const " << t << " &" << m.ident << "() const noexcept { return m_" << m.ident
          << "; }\n"
          << "    void " << m.ident << "(const " << t << " &value) { m_" << m.ident
          << " = value; }\n";
    }
    o << "\n    bool operator==(const " << d.name << " &other) const {\n        return ";
    std::string cmp = d.base ? d.base->cxxName() + "::operator==(other)" : "";
    for (const Member &m : d.members)
        cmp += (cmp.empty() ? "" : " && ") + std::string("m_") + m.ident + " == other.m_" + m.ident;
    o << (cmp.empty() ? "true" : cmp) << ";\n    }\n"
      << "    bool operator!=(const " << d.name << " &other) const { return !(*this == other); }\n"
      << "    void swap(" << d.name << " &other) noexcept {\n        using std::swap;\n";
    if (d.base)
        o << "        " << d.base->cxxName() << "::swap(other);\n";
    for (const Member &m : d.members)
        o << "        swap(m_" << m.ident << ", other.m_" << m.ident << ");\n";
    o << "    }\n\nprivate:\n";
    for (const Member &m : d.members)
        o << "    " << memberType(m) << " m_" << m.ident
          << (m.optional ? std::string("{}") : initializer(m.type)) << ";\n";
    o << "};\n\n";
}

void emitUnionClass(std::ostringstream &o, const Decl &d) {
    std::string disc = cxxType(d.discriminator);
    o << "class " << d.name << " {\npublic:\n    " << d.name << "();\n\n"
      << "    " << disc << " _d() const noexcept { return m_d; }\n"
      << "    /* Selects the branch the value labels, reset to its default when it changes. */\n"
      << "    void _d(" << disc << " value);\n"
      << "    /* 0 when the discriminator selects no branch, else the branch's position from 1. */\n"
      << "    std::size_t _branch() const noexcept { return m_u.index(); }\n\n";
    for (const Member &m : d.members) {
        std::string t = cxxType(m.type);
        o << "    /* Throw std::logic_error when the discriminator selects another branch. */\n"
          << "    const " << t << " &" << m.ident << "() const;\n"
          << "    " << t << " &" << m.ident << "();\n"
          << "    void " << m.ident << "(const " << t << " &value);\n";
    }
    o << "\n    bool operator==(const " << d.name
      << " &other) const { return m_d == other.m_d && m_u == other.m_u; }\n"
      << "    bool operator!=(const " << d.name << " &other) const { return !(*this == other); }\n"
      << "    void swap(" << d.name << " &other) noexcept {\n"
      << "        std::swap(m_d, other.m_d);\n        m_u.swap(other.m_u);\n    }\n\n"
      << "private:\n    static std::size_t branch_of(int64_t value);\n"
      << "    void reset(std::size_t branch);\n\n"
      << "    " << disc << " m_d;\n    std::variant<std::monostate";
    for (const Member &m : d.members)
        o << ", " << cxxType(m.type);
    o << "> m_u;\n};\n\n";
}

void emitUnionMethods(std::ostringstream &o, const Decl &d) {
    // Defined inside the type's namespace: the class name alone, the full name in messages.
    std::string disc = cxxType(d.discriminator), n = d.name, full = d.cxxName();
    o << "std::size_t " << n << "::branch_of(int64_t value) {\n    switch (value) {\n";
    size_t defaultBranch = 0;
    for (size_t i = 0; i < d.members.size(); ++i) {
        for (int64_t l : d.members[i].labels)
            o << "    case " << l << "LL:\n";
        if (!d.members[i].labels.empty())
            o << "        return " << i + 1 << ";\n";
        if (d.members[i].isDefault)
            defaultBranch = i + 1;
    }
    o << "    default:\n        return " << defaultBranch << ";\n    }\n}\n\n"
      << "void " << n << "::reset(std::size_t branch) {\n    switch (branch) {\n";
    for (size_t i = 0; i < d.members.size(); ++i)
        o << "    case " << i + 1 << ":\n        m_u.emplace<" << i + 1 << ">();\n        break;\n";
    o << "    default:\n        m_u.emplace<0>();\n        break;\n    }\n}\n\n"
      << n << "::" << d.name << "() : m_d(static_cast<" << disc << ">(" << defaultDiscriminator(d)
      << "LL)) {\n    reset(branch_of(" << defaultDiscriminator(d) << "LL));\n}\n\n"
      << "void " << n << "::_d(" << disc << " value) {\n"
      << "    std::size_t branch = branch_of(static_cast<int64_t>(value));\n"
      << "    if (branch != m_u.index())\n        reset(branch);\n    m_d = value;\n}\n\n";
    for (size_t i = 0; i < d.members.size(); ++i) {
        const Member &m = d.members[i];
        std::string t = cxxType(m.type);
        std::string check = "    if (m_u.index() != " + std::to_string(i + 1) +
                            ")\n        throw std::logic_error(\"" + full + "::" + m.name +
                            " not selected by the discriminator\");\n";
        o << "const " << t << " &" << n << "::" << m.ident << "() const {\n"
          << check << "    return std::get<" << i + 1 << ">(m_u);\n}\n\n"
          << t << " &" << n << "::" << m.ident << "() {\n"
          << check << "    return std::get<" << i + 1 << ">(m_u);\n}\n\n"
          << "void " << n << "::" << m.ident << "(const " << t << " &value) {\n";
        if (!m.labels.empty())
            o << "    m_d = static_cast<" << disc << ">(" << m.labels.front() << "LL);\n";
        else
            o << check;
        o << "    m_u.emplace<" << i + 1 << ">(value);\n}\n\n";
    }
}

void emitConversions(std::ostringstream &o, const Decl &d) {
    Body b(o);
    std::string n = d.cxxName();
    o << "void toDD(const " << n << " &self, DDS_DynamicData *data) {\n";
    if (d.kind == Decl::Kind::Struct) {
        if (d.base)
            o << "    toDD(static_cast<const " << d.base->cxxName() << " &>(self), data);\n";
        for (const Member &m : d.members) {
            std::string lv = "self." + m.ident + "()", id = std::to_string(m.id);
            if (!m.optional) {
                b.put(m.type, lv, "data", id, what(d, m), 1);
                continue;
            }
            o << "    if (" << lv << ".has_value()) {\n";
            b.put(m.type, "(*" + lv + ")", "data", id, what(d, m), 2);
            o << "    }\n";
        }
    } else {
        o << "    qel::idlgen::check(DDS_DynamicData_set_discriminator_value(data, "
             "static_cast<DDS_Long>(self._d())), data, "
          << quoted(d.idlName()) << ");\n    switch (self._branch()) {\n";
        for (size_t i = 0; i < d.members.size(); ++i) {
            const Member &m = d.members[i];
            o << "    case " << i + 1 << ":\n";
            b.put(m.type, "self." + m.ident + "()", "data", std::to_string(m.id), what(d, m), 2);
            o << "        break;\n";
        }
        o << "    default:\n        break;\n    }\n";
    }
    o << "    (void)self;\n    (void)data;\n}\n\n";

    o << "void fromDD(" << n << " &self, const DDS_DynamicData *data) {\n";
    if (d.kind == Decl::Kind::Struct) {
        if (d.base)
            o << "    fromDD(static_cast<" << d.base->cxxName() << " &>(self), data);\n";
        for (const Member &m : d.members) {
            std::string lv = "self." + m.ident + "()", id = std::to_string(m.id);
            if (!m.optional) {
                b.get(m.type, lv, "data", id, what(d, m), 1);
                continue;
            }
            o << "    if (qel::idlgen::exists(data, " << id << ")) {\n"
              << "        if (!" << lv << ".has_value())\n"
              << "            " << lv << ".emplace();\n";
            b.get(m.type, "(*" + lv + ")", "data", id, what(d, m), 2);
            o << "    } else {\n        " << lv << ".reset();\n    }\n";
        }
    } else {
        o << "    self._d(static_cast<" << cxxType(d.discriminator)
          << ">(qel::idlgen::discriminator(data, " << quoted(d.idlName()) << ")));\n"
          << "    switch (self._branch()) {\n";
        for (size_t i = 0; i < d.members.size(); ++i) {
            const Member &m = d.members[i];
            o << "    case " << i + 1 << ":\n";
            b.get(m.type, "self." + m.ident + "()", "data", std::to_string(m.id), what(d, m), 2);
            o << "        break;\n";
        }
        o << "    default:\n        break;\n    }\n";
    }
    o << "    (void)self;\n    (void)data;\n}\n\n";
    o << "const qel::idlgen::TypeOps " << d.cName() << "_ops = {\n    " << quoted(d.idlName())
      << ",\n    " << d.cName() << "_get_typecode,\n"
      << "    [](const void *s, DDS_DynamicData *data) { toDD(*static_cast<const " << n
      << " *>(s), data); },\n"
      << "    [](void *s, const DDS_DynamicData *data) { fromDD(*static_cast<" << n
      << " *>(s), data); },\n    " << (d.xcdr2Only ? "true" : "false") << "};\n\n";
}

bool isAggregateDecl(const Decl &d) {
    return d.kind == Decl::Kind::Struct || d.kind == Decl::Kind::Union;
}

} // namespace

std::string emitCxxHeader(const Model &model, const std::string &prefix) {
    std::ostringstream o;
    std::string guard = guardName(model, "HPP");
    o << "// Generated from " << model.baseName << ".idl: do not edit.\n"
      << "#ifndef " << guard << "\n#define " << guard << "\n\n"
      << "#include <array>\n#include <cstddef>\n#include <cstdint>\n#include <optional>\n"
      << "#include <ostream>\n#include <string>\n#include <utility>\n#include <variant>\n"
      << "#include <vector>\n\n";
    // Included files are the shared types, whose headers live under qel/service.
    for (const std::string &inc : model.includes)
        o << "#include \"qel/service/" << inc << ".hpp\"\n";
    (void)prefix;
    o << "\n";
    std::vector<std::string> scope;
    for (const auto &dp : model.decls) {
        const Decl &d = *dp;
        if (!d.local)
            continue;
        openScope(o, scope, d.scope);
        switch (d.kind) {
        case Decl::Kind::Const:
            if (isStringLike(d.aliased))
                o << "inline const std::string " << d.name << " = " << d.constValue << ";\n\n";
            else
                o << "inline constexpr " << cxxType(unalias(d.aliased)) << " " << d.name << " = "
                  << d.constValue << ";\n\n";
            break;
        case Decl::Kind::Enum:
            o << "enum class " << d.name << " : int32_t {\n";
            for (const auto &[name, value] : d.enumerators)
                o << "    " << name << " = " << value << ",\n";
            o << "};\n\n";
            break;
        case Decl::Kind::Alias:
            o << "using " << d.name << " = " << cxxType(d.aliased) << ";\n\n";
            break;
        case Decl::Kind::Struct:
        case Decl::Kind::Union:
            if (d.kind == Decl::Kind::Struct)
                emitStructClass(o, d);
            else
                emitUnionClass(o, d);
            o << "inline void swap(" << d.name << " &a, " << d.name
              << " &b) noexcept { a.swap(b); }\n"
              << "std::ostream &operator<<(std::ostream &os, const " << d.name << " &sample);\n"
              << "/* XCDR2 (the allowed representation) with its encapsulation header. Throws\n"
              << " * std::invalid_argument when a string or sequence exceeds its bound. */\n"
              << "std::vector<uint8_t> to_cdr(const " << d.name << " &sample);\n"
              << "/* Replaces sample; throws std::invalid_argument when the bytes are not a valid "
                 "sample. */\n"
              << "void from_cdr(" << d.name << " &sample, const uint8_t *data, std::size_t size);\n"
              << "inline void from_cdr(" << d.name
              << " &sample, const std::vector<uint8_t> &bytes) {\n"
              << "    from_cdr(sample, bytes.data(), bytes.size());\n}\n\n";
            break;
        }
    }
    openScope(o, scope, {});
    o << "#endif\n";
    return o.str();
}

std::string emitCxxPlugin(const Model &model, const std::string &prefix) {
    std::ostringstream o;
    std::string guard = guardName(model, "PLUGIN_HPP");
    o << "// Generated from " << model.baseName << ".idl: do not edit.\n"
      << "// The class mapping to and from dynamic data, for code built with the platform.\n"
      << "#ifndef " << guard << "\n#define " << guard << "\n\n"
      << "#include \"" << prefix << "/" << model.baseName << ".hpp\"\n"
      << "#include \"" << model.baseName << "_TypeCode.h\"\n"
      << "#include \"xtypes/DynamicData.h\"\n";
    for (const std::string &inc : model.includes)
        o << "#include \"" << inc << "Plugin.hpp\"\n";
    o << "\nnamespace qel_idlgen_cxx {\n\n";
    for (const auto &d : model.decls) {
        if (!d->local || !isAggregateDecl(*d))
            continue;
        o << "/* Throw qel::idlgen::Error. */\n"
          << "void toDD(const " << d->cxxName() << " &self, DDS_DynamicData *data);\n"
          << "void fromDD(" << d->cxxName() << " &self, const DDS_DynamicData *data);\n";
    }
    o << "\n} // namespace qel_idlgen_cxx\n\n#endif\n";
    return o.str();
}

std::string emitCxxSource(const Model &model, const std::string &prefix) {
    std::ostringstream o;
    (void)prefix;
    o << "// Generated from " << model.baseName << ".idl: do not edit.\n"
      << "#include \"" << model.baseName << "Plugin.hpp\"\n\n"
      << "#include <stdexcept>\n\n#include \"idlgen/Runtime.hpp\"\n\n"
      << "namespace qel_idlgen_cxx {\n\n";
    for (const auto &d : model.decls)
        if (d->local && isAggregateDecl(*d))
            emitConversions(o, *d);
    o << "} // namespace qel_idlgen_cxx\n\n";
    std::vector<std::string> scope;
    for (const auto &dp : model.decls) {
        const Decl &d = *dp;
        if (!d.local || !isAggregateDecl(d))
            continue;
        openScope(o, scope, d.scope);
        if (d.kind == Decl::Kind::Union)
            emitUnionMethods(o, d);
        std::string ops = "qel_idlgen_cxx::" + d.cName() + "_ops";
        o << "std::ostream &operator<<(std::ostream &os, const " << d.name << " &sample) {\n"
          << "    try {\n        return os << qel::idlgen::print(" << ops << ", &sample);\n"
          << "    } catch (const qel::idlgen::Error &e) {\n"
          << "        throw std::invalid_argument(e.what());\n    }\n}\n\n"
          << "std::vector<uint8_t> to_cdr(const " << d.name << " &sample) {\n"
          << "    try {\n        return qel::idlgen::serialize(" << ops
          << ", &sample, DDS_AUTO_DATA_REPRESENTATION);\n"
          << "    } catch (const qel::idlgen::Error &e) {\n"
          << "        throw std::invalid_argument(e.what());\n    }\n}\n\n"
          << "void from_cdr(" << d.name << " &sample, const uint8_t *data, std::size_t size) {\n"
          << "    " << d.name << " value;\n"
          << "    try {\n        qel::idlgen::deserialize(" << ops << ", &value, data, size);\n"
          << "    } catch (const qel::idlgen::Error &e) {\n"
          << "        throw std::invalid_argument(e.what());\n    }\n"
          << "    sample.swap(value);\n}\n\n";
    }
    openScope(o, scope, {});
    return o.str();
}

} // namespace idlgen
