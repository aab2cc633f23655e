#include <sstream>

#include "Emit.hpp"

namespace idlgen {

std::string guardName(const Model &model, const std::string &suffix) {
    std::string g = "QEL_IDL_" + model.baseName + "_" + suffix;
    for (char &c : g)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return g;
}

std::string quoted(const std::string &text) { return "\"" + text + "\""; }

int64_t defaultDiscriminator(const Decl &u) {
    // As dynamic data does: the first enumerator, else zero.
    const TypeRef &d = unalias(u.discriminator);
    if (d.kind == TypeRef::Kind::Named && !d.named->enumerators.empty())
        return d.named->enumerators.front().second;
    return 0;
}

std::string labelList(const Member &m) {
    std::string s = "{";
    for (size_t i = 0; i < m.labels.size(); ++i)
        s += (i ? ", " : "") + std::to_string(m.labels[i]);
    return s + "}";
}

namespace {

const char *extensibility(int e) {
    return e == 0 ? "DDS_FINAL_EXTENSIBILITY"
                  : (e == 2 ? "DDS_MUTABLE_EXTENSIBILITY" : "DDS_EXTENSIBLE_EXTENSIBILITY");
}

std::string tcExpr(const TypeRef &t) {
    using K = TypeRef::Kind;
    switch (t.kind) {
    case K::Prim:
        return std::string("qel::idlgen::Tc::prim(") + primTcKind(t.prim) + ")";
    case K::String:
        return "qel::idlgen::Tc::string(" + std::to_string(t.bound) + ")";
    case K::Sequence:
        return "qel::idlgen::Tc::sequence(" + std::to_string(t.bound) + ", " + tcExpr(*t.elem) +
               ")";
    case K::Array: {
        std::string dims;
        for (size_t i = 0; i < t.dims.size(); ++i)
            dims += (i ? ", " : "") + std::to_string(t.dims[i]);
        return "qel::idlgen::Tc::array({" + dims + "}, " + tcExpr(*t.elem) + ")";
    }
    case K::Named:
        return "qel::idlgen::Tc::shared(" + t.named->cName() + "_get_typecode())";
    }
    return "";
}

bool hasTypeCode(const Decl &d) { return d.kind != Decl::Kind::Const; }

} // namespace

std::string emitTypeCodeHeader(const Model &model) {
    std::ostringstream o;
    std::string guard = guardName(model, "TYPECODE_H");
    o << "/* Generated from " << model.baseName << ".idl: do not edit. */\n"
      << "#ifndef " << guard << "\n#define " << guard << "\n\n"
      << "#include \"xtypes/TypeCode.h\"\n";
    for (const std::string &inc : model.includes)
        o << "#include \"" << inc << "_TypeCode.h\"\n";
    o << "\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n";
    for (const auto &d : model.decls)
        if (d->local && hasTypeCode(*d))
            o << "const DDS_TypeCode *" << d->cName() << "_get_typecode(void);\n";
    o << "\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n";
    return o.str();
}

std::string emitTypeCodeSource(const Model &model) {
    std::ostringstream o;
    o << "/* Generated from " << model.baseName << ".idl: do not edit. */\n"
      << "#include \"" << model.baseName << "_TypeCode.h\"\n\n"
      << "#include \"idlgen/Runtime.hpp\"\n\nnamespace {\n\n";
    for (const auto &dp : model.decls) {
        const Decl &d = *dp;
        if (!d.local || !hasTypeCode(d))
            continue;
        o << "const DDS_TypeCode *build_" << d.cName() << "() {\n";
        switch (d.kind) {
        case Decl::Kind::Enum:
            o << "    return qel::idlgen::TypeCodeBuilder::enumeration(" << quoted(d.idlName())
              << ", " << d.bitBound << ")\n";
            for (const auto &[name, value] : d.enumerators)
                o << "        .enumerator(" << quoted(name) << ", " << value << ")\n";
            o << "        .finish();\n";
            break;
        case Decl::Kind::Alias:
            o << "    return qel::idlgen::TypeCodeBuilder::alias(" << quoted(d.idlName()) << ", "
              << tcExpr(d.aliased) << ");\n";
            break;
        case Decl::Kind::Struct:
            if (d.base != nullptr)
                o << "    const DDS_TypeCode *base = " << d.base->cName() << "_get_typecode();\n"
                  << "    if (base == NULL)\n        return NULL;\n";
            o << "    return qel::idlgen::TypeCodeBuilder::structure(" << quoted(d.idlName())
              << ", " << extensibility(d.extensibility) << ", "
              << (d.base != nullptr ? "base" : "NULL") << ", " << (d.hashAutoid ? "true" : "false")
              << ")\n";
            for (const Member &m : d.members)
                o << "        .member(" << quoted(m.name) << ", " << m.id << ", " << tcExpr(m.type)
                  << ", " << (m.key ? "true" : "false") << ", " << (m.optional ? "true" : "false")
                  << ")\n";
            o << "        .finish();\n";
            break;
        case Decl::Kind::Union:
            o << "    return qel::idlgen::TypeCodeBuilder::unionType(" << quoted(d.idlName())
              << ", " << extensibility(d.extensibility) << ", " << tcExpr(d.discriminator) << ", "
              << (d.hashAutoid ? "true" : "false") << ")\n";
            for (const Member &m : d.members)
                o << "        .branch(" << quoted(m.name) << ", " << m.id << ", " << labelList(m)
                  << ", " << (m.isDefault ? "true" : "false") << ", " << tcExpr(m.type) << ")\n";
            o << "        .finish();\n";
            break;
        case Decl::Kind::Const:
            break;
        }
        o << "}\n\n";
    }
    o << "} // namespace\n\n";
    for (const auto &d : model.decls) {
        if (!d->local || !hasTypeCode(*d))
            continue;
        o << "extern \"C\" const DDS_TypeCode *" << d->cName() << "_get_typecode(void) {\n"
          << "    static const DDS_TypeCode *const type = build_" << d->cName() << "();\n"
          << "    return type;\n}\n\n";
    }
    return o.str();
}

} // namespace idlgen
