// The plain-structure mapping: C structs with initialize/finalize/copy, conversion to and from
// dynamic data, XCDR serialization and, for topic types, the type plug-in registration.
#include <sstream>
#include <stdexcept>

#include "Emit.hpp"

namespace idlgen {

namespace {

using K = TypeRef::Kind;

bool isTopic(const Decl &d) { return d.kind == Decl::Kind::Struct && !d.nested; }

std::string enumeratorC(const Decl &e, const std::string &name) {
    std::string n;
    for (const std::string &s : e.scope)
        n += s + "_";
    return n + name;
}

std::string seqName(const TypeRef &elem) {
    const TypeRef &u = unalias(elem);
    if (u.kind == K::Prim && u.prim == Prim::Octet)
        return "DDS_OctetSeq";
    if (u.kind == K::Prim && u.prim == Prim::Char)
        return "DDS_CharSeq";
    if (u.kind == K::Prim && u.prim == Prim::Long)
        return "DDS_LongSeq";
    if (u.kind == K::String)
        return "DDS_StringSeq";
    if (u.kind == K::Named)
        return u.named->cName() + "Seq";
    throw std::runtime_error("the plain-structure mapping has no sequence of this element type");
}

std::string cType(const TypeRef &t) {
    switch (t.kind) {
    case K::Prim: return primCType(t.prim);
    case K::String: return "char *";
    case K::Sequence: return "struct " + seqName(*t.elem);
    case K::Named: return t.named->cName();
    case K::Array: break;
    }
    throw std::runtime_error("arrays of arrays are not supported");
}

std::string dimsSuffix(const TypeRef &t) {
    std::string s;
    for (uint32_t d : t.dims)
        s += "[" + std::to_string(d) + "]";
    return s;
}

std::string declare(const TypeRef &t, const std::string &name, bool optional) {
    if (t.kind == K::Array)
        return cType(*t.elem) + " " + name + dimsSuffix(t);
    std::string type = cType(t);
    bool pointer = optional && !isStringLike(t);
    std::string sep = type.back() == '*' ? "" : " ";
    return type + sep + (pointer ? "*" : "") + name;
}

uint32_t total(const TypeRef &array) {
    uint32_t n = 1;
    for (uint32_t d : array.dims)
        n *= d;
    return n;
}

// Generated statements, one member operation at a time; counter_ keeps local names unique.
class Body {
public:
    explicit Body(std::ostringstream &o) : o_(o) {}

    std::string var(const char *stem) { return std::string(stem) + std::to_string(counter_++); }
    std::ostringstream &line(int indent) {
        o_ << std::string(static_cast<size_t>(indent) * 4, ' ');
        return o_;
    }

    // Calls f(elementLvalue, flatIndexExpr, indent) for every element of an array.
    template <class F> void eachElement(const TypeRef &t, const std::string &lv, int indent, F f) {
        std::string flat = var("i");
        line(indent) << "for (DDS_UnsignedLong " << flat << " = 0; " << flat << " < "
                     << total(t) << "u; ++" << flat << ") {\n";
        f("(" + std::string("(") + cType(*t.elem) + " *)(" + lv + "))[" + flat + "]", flat,
          indent + 1);
        line(indent) << "}\n";
    }

    void init(const TypeRef &t, const std::string &lv, int indent) {
        const TypeRef &u = unalias(t);
        if (isEnum(u))
            line(indent) << lv << " = " << enumeratorC(*u.named, u.named->enumerators.front().first)
                         << ";\n";
        else if (u.kind == K::String)
            line(indent) << "if (params->allocate_memory)\n"
                         << std::string(static_cast<size_t>(indent + 1) * 4, ' ')
                         << "qel::idlgen::assignCString(&" << lv << ", \"\");\n";
        else if (u.kind == K::Sequence)
            line(indent) << seqName(*u.elem) << "_initialize(&" << lv << ");\n";
        else if (isAggregate(u))
            line(indent) << "qel_idlgen_c::" << u.named->cName() << "_init(&" << lv
                         << ", params);\n";
        else if (u.kind == K::Array && needsInit(*u.elem))
            eachElement(u, lv, indent, [&](const std::string &e, const std::string &, int in) {
                init(*u.elem, e, in);
            });
    }

    static bool needsInit(const TypeRef &t) {
        const TypeRef &u = unalias(t);
        return u.kind != K::Prim && !(u.kind == K::Array && !needsInit(*u.elem));
    }

    void fini(const TypeRef &t, const std::string &lv, int indent) {
        const TypeRef &u = unalias(t);
        if (u.kind == K::String)
            line(indent) << "if (deletePointers) {\n"
                         << pad(indent + 1) << "DDS_String_free(" << lv << ");\n"
                         << pad(indent + 1) << lv << " = NULL;\n"
                         << pad(indent) << "}\n";
        else if (u.kind == K::Sequence)
            line(indent) << seqName(*u.elem) << "_finalize(&" << lv << ");\n";
        else if (isAggregate(u))
            line(indent) << "qel_idlgen_c::" << u.named->cName() << "_fini(&" << lv
                         << ", deletePointers);\n";
        else if (u.kind == K::Array && needsInit(*u.elem) && !isEnum(*u.elem))
            eachElement(u, lv, indent, [&](const std::string &e, const std::string &, int in) {
                fini(*u.elem, e, in);
            });
    }

    void copy(const TypeRef &t, const std::string &dst, const std::string &src, int indent) {
        const TypeRef &u = unalias(t);
        if (u.kind == K::Prim || isEnum(u))
            line(indent) << dst << " = " << src << ";\n";
        else if (u.kind == K::String)
            line(indent) << "if (!qel::idlgen::copyCString(&" << dst << ", " << src
                         << "))\n" << pad(indent + 1) << "throw std::bad_alloc();\n";
        else if (u.kind == K::Sequence)
            line(indent) << "if (" << seqName(*u.elem) << "_copy(&" << dst << ", &" << src
                         << ") == NULL)\n" << pad(indent + 1) << "throw std::bad_alloc();\n";
        else if (isAggregate(u))
            line(indent) << "qel_idlgen_c::" << u.named->cName() << "_copyI(&" << dst << ", &"
                         << src << ");\n";
        else if (u.kind == K::Array) {
            std::string s = "((const " + cType(*u.elem) + " *)(" + src + "))";
            eachElement(u, dst, indent, [&](const std::string &e, const std::string &i, int in) {
                copy(*u.elem, e, s + "[" + i + "]", in);
            });
        }
    }

    void put(const TypeRef &t, const std::string &lv, const std::string &data,
             const std::string &id, const std::string &what, int indent) {
        const TypeRef &u = unalias(t);
        if (u.kind == K::Prim)
            line(indent) << "qel::idlgen::check(DDS_DynamicData_set_" << primAccessor(u.prim) << "("
                         << data << ", NULL, " << id << ", " << lv << "), " << data << ", " << what
                         << ");\n";
        else if (isEnum(u))
            line(indent) << "qel::idlgen::check(DDS_DynamicData_set_long(" << data << ", NULL, "
                         << id << ", (DDS_Long)" << lv << "), " << data << ", " << what << ");\n";
        else if (u.kind == K::String)
            line(indent) << "qel::idlgen::putString(" << data << ", " << id << ", " << lv << ", "
                         << u.bound << "u, " << what << ");\n";
        else if (isAggregate(u)) {
            std::string h = var("h");
            line(indent) << "{\n";
            line(indent + 1) << "qel::idlgen::Holder " << h << "(" << data << ", " << id << ", "
                             << what << ");\n";
            line(indent + 1) << "qel_idlgen_c::" << u.named->cName() << "_toDD(&" << lv << ", "
                             << h << ".get());\n";
            line(indent) << "}\n";
        } else if (u.kind == K::Sequence) {
            line(indent) << "qel::idlgen::checkBound((size_t)" << lv << "._length, " << u.bound
                         << "u, " << what << ");\n";
            const TypeRef &e = unalias(*u.elem);
            if (e.kind == K::Prim) {
                line(indent) << "qel::idlgen::check(DDS_DynamicData_set_" << primAccessor(e.prim)
                             << "_array(" << data << ", NULL, " << id << ", (DDS_UnsignedLong)"
                             << lv << "._length, " << lv << "._contiguous_buffer), " << data
                             << ", " << what << ");\n";
                return;
            }
            std::string h = var("h"), i = var("i");
            line(indent) << "{\n";
            line(indent + 1) << "qel::idlgen::Holder " << h << "(" << data << ", " << id << ", "
                             << what << ");\n";
            line(indent + 1) << "for (DDS_Long " << i << " = 0; " << i << " < " << lv
                             << "._length; ++" << i << ")\n";
            put(e, lv + "._contiguous_buffer[" + i + "]", h + ".get()", "(" + i + " + 1)", what,
                indent + 2);
            line(indent) << "}\n";
        } else if (u.kind == K::Array) {
            std::string h = var("h");
            line(indent) << "{\n";
            line(indent + 1) << "qel::idlgen::Holder " << h << "(" << data << ", " << id << ", "
                             << what << ");\n";
            std::string s = "((const " + cType(*u.elem) + " *)(" + lv + "))";
            eachElement(u, lv, indent + 1,
                        [&](const std::string &, const std::string &i, int in) {
                            put(*u.elem, s + "[" + i + "]", h + ".get()",
                                "(DDS_DynamicDataMemberId)(" + i + " + 1)", what, in);
                        });
            line(indent) << "}\n";
        }
    }

    void get(const TypeRef &t, const std::string &lv, const std::string &data,
             const std::string &id, const std::string &what, int indent) {
        const TypeRef &u = unalias(t);
        if (u.kind == K::Prim)
            line(indent) << "qel::idlgen::check(DDS_DynamicData_get_" << primAccessor(u.prim)
                         << "(" << data << ", &" << lv << ", NULL, " << id << "), " << data << ", "
                         << what << ");\n";
        else if (isEnum(u)) {
            std::string v = var("v");
            line(indent) << "{\n";
            line(indent + 1) << "DDS_Long " << v << " = 0;\n";
            line(indent + 1) << "qel::idlgen::check(DDS_DynamicData_get_long(" << data << ", &"
                             << v << ", NULL, " << id << "), " << data << ", " << what << ");\n";
            line(indent + 1) << lv << " = (" << u.named->cName() << ")" << v << ";\n";
            line(indent) << "}\n";
        } else if (u.kind == K::String)
            line(indent) << "qel::idlgen::assignCString(&" << lv << ", qel::idlgen::getString("
                         << data << ", " << id << ", " << what << "));\n";
        else if (isAggregate(u)) {
            std::string h = var("h");
            line(indent) << "{\n";
            line(indent + 1) << "qel::idlgen::Holder " << h << "(" << data << ", " << id << ", "
                             << what << ");\n";
            line(indent + 1) << "qel_idlgen_c::" << u.named->cName() << "_fromDD(&" << lv << ", "
                             << h << ".get());\n";
            line(indent) << "}\n";
        } else if (u.kind == K::Sequence) {
            const TypeRef &e = unalias(*u.elem);
            std::string seq = seqName(e), n = var("n");
            line(indent) << "{\n";
            if (e.kind == K::Prim) {
                line(indent + 1) << "DDS_UnsignedLong " << n << " = qel::idlgen::elementCount("
                                 << data << ", " << id << ", " << what << ");\n";
                line(indent + 1) << "qel::idlgen::checkBound(" << n << ", " << u.bound << "u, "
                                 << what << ");\n";
                line(indent + 1) << "if (!" << seq << "_ensure_length(&" << lv << ", (DDS_Long)"
                                 << n << ", (DDS_Long)" << n << "))\n"
                                 << pad(indent + 2) << "throw std::bad_alloc();\n";
                line(indent + 1) << "qel::idlgen::check(DDS_DynamicData_get_"
                                 << primAccessor(e.prim) << "_array(" << data << ", " << lv
                                 << "._contiguous_buffer, &" << n << ", NULL, " << id << "), "
                                 << data << ", " << what << ");\n";
            } else {
                std::string h = var("h"), i = var("i");
                line(indent + 1) << "qel::idlgen::Holder " << h << "(" << data << ", " << id
                                 << ", " << what << ");\n";
                line(indent + 1) << "DDS_UnsignedLong " << n << " = qel::idlgen::memberCount(" << h
                                 << ".get());\n";
                line(indent + 1) << "qel::idlgen::checkBound(" << n << ", " << u.bound << "u, "
                                 << what << ");\n";
                line(indent + 1) << "if (!" << seq << "_ensure_length(&" << lv << ", (DDS_Long)"
                                 << n << ", (DDS_Long)" << n << "))\n"
                                 << pad(indent + 2) << "throw std::bad_alloc();\n";
                line(indent + 1) << "for (DDS_Long " << i << " = 0; " << i << " < (DDS_Long)" << n
                                 << "; ++" << i << ")\n";
                get(e, lv + "._contiguous_buffer[" + i + "]", h + ".get()", "(" + i + " + 1)",
                    what, indent + 2);
            }
            line(indent) << "}\n";
        } else if (u.kind == K::Array) {
            std::string h = var("h");
            line(indent) << "{\n";
            line(indent + 1) << "qel::idlgen::Holder " << h << "(" << data << ", " << id << ", "
                             << what << ");\n";
            eachElement(u, lv, indent + 1,
                        [&](const std::string &e, const std::string &i, int in) {
                            get(*u.elem, e, h + ".get()",
                                "(DDS_DynamicDataMemberId)(" + i + " + 1)", what, in);
                        });
            line(indent) << "}\n";
        }
    }

    static std::string pad(int indent) { return std::string(static_cast<size_t>(indent) * 4, ' '); }

private:
    std::ostringstream &o_;
    int counter_ = 0;
};

// Default allocation parameters for a member allocated on the way, as "params".
std::string defaultParams(int indent) {
    std::string pad = Body::pad(indent);
    return pad + "const struct DDS_TypeAllocationParams_t defaults = "
                 "DDS_TYPE_ALLOCATION_PARAMS_DEFAULT;\n" +
           pad + "const struct DDS_TypeAllocationParams_t *params = &defaults;\n";
}

std::string what(const Decl &d, const Member &m) { return quoted(d.idlName() + "." + m.name); }

// An absent optional member (lv NULL) made present with its default value.
void presentOptional(std::ostringstream &o, Body &b, const Decl &d, const Member &m,
                     const std::string &lv, int indent) {
    std::string pad = Body::pad(indent);
    o << pad << "if (" << lv << " == NULL) {\n"
      << pad << "    " << lv << " = (" << cType(m.type) << " *)qel::idlgen::allocate(sizeof *"
      << lv << ", " << what(d, m) << ");\n"
      << defaultParams(indent + 1);
    b.init(m.type, "(*" + lv + ")", indent + 1);
    o << pad << "    (void)params;\n" << pad << "}\n";
}

// A present optional member (lv not NULL) released and made absent.
void absentOptional(std::ostringstream &o, Body &b, const Member &m, const std::string &lv,
                    int indent) {
    std::string pad = Body::pad(indent);
    o << pad << "if (" << lv << " != NULL) {\n" << pad << "    bool deletePointers = true;\n";
    b.fini(m.type, "(*" + lv + ")", indent + 1);
    o << pad << "    (void)deletePointers;\n"
      << pad << "    std::free(" << lv << ");\n" << pad << "    " << lv << " = NULL;\n"
      << pad << "}\n";
}

void emitStructFunctions(std::ostringstream &o, const Decl &d) {
    const std::string c = d.cName();
    Body b(o);
    o << "void " << c << "_init(" << c
      << " *self, const struct DDS_TypeAllocationParams_t *params) {\n";
    if (d.base)
        o << "    " << d.base->cName() << "_init(&self->parent, params);\n";
    for (const Member &m : d.members) {
        std::string lv = "self->" + m.ident;
        if (!m.optional)
            b.init(m.type, lv, 1);
        else if (isStringLike(m.type))
            o << "    if (params->allocate_optional_members && params->allocate_memory)\n"
              << "        qel::idlgen::assignCString(&" << lv << ", \"\");\n";
        else {
            o << "    if (params->allocate_optional_members) {\n"
              << "        " << lv << " = (" << cType(m.type) << " *)qel::idlgen::allocate(sizeof *"
              << lv << ", " << what(d, m) << ");\n";
            b.init(m.type, "(*" + lv + ")", 2);
            o << "    }\n";
        }
    }
    o << "    (void)self;\n    (void)params;\n}\n\n";

    o << "void " << c << "_fini(" << c << " *self, bool deletePointers) {\n";
    if (d.base)
        o << "    " << d.base->cName() << "_fini(&self->parent, deletePointers);\n";
    for (const Member &m : d.members) {
        std::string lv = "self->" + m.ident;
        if (!m.optional || isStringLike(m.type)) {
            b.fini(m.type, lv, 1);
            continue;
        }
        o << "    if (" << lv << " != NULL && deletePointers) {\n";
        b.fini(m.type, "(*" + lv + ")", 2);
        o << "        std::free(" << lv << ");\n        " << lv << " = NULL;\n    }\n";
    }
    o << "    (void)self;\n    (void)deletePointers;\n}\n\n";

    o << "void " << c << "_copyI(" << c << " *dst, const " << c << " *src) {\n";
    if (d.base)
        o << "    " << d.base->cName() << "_copyI(&dst->parent, &src->parent);\n";
    for (const Member &m : d.members) {
        std::string dl = "dst->" + m.ident, sl = "src->" + m.ident;
        if (!m.optional || isStringLike(m.type)) {
            b.copy(m.type, dl, sl, 1);
            continue;
        }
        o << "    if (" << sl << " == NULL) {\n";
        absentOptional(o, b, m, dl, 2);
        o << "    } else {\n";
        presentOptional(o, b, d, m, dl, 2);
        b.copy(m.type, "(*" + dl + ")", "(*" + sl + ")", 2);
        o << "    }\n";
    }
    o << "    (void)dst;\n    (void)src;\n}\n\n";

    o << "void " << c << "_toDD(const " << c << " *self, DDS_DynamicData *data) {\n";
    if (d.base)
        o << "    " << d.base->cName() << "_toDD(&self->parent, data);\n";
    for (const Member &m : d.members) {
        std::string lv = "self->" + m.ident, id = "(DDS_DynamicDataMemberId)" + std::to_string(m.id);
        if (!m.optional) {
            b.put(m.type, lv, "data", id, what(d, m), 1);
            continue;
        }
        o << "    if (" << lv << " != NULL) {\n";
        b.put(m.type, isStringLike(m.type) ? lv : "(*" + lv + ")", "data", id, what(d, m), 2);
        o << "    }\n";
    }
    o << "    (void)self;\n    (void)data;\n}\n\n";

    o << "void " << c << "_fromDD(" << c << " *self, const DDS_DynamicData *data) {\n";
    if (d.base)
        o << "    " << d.base->cName() << "_fromDD(&self->parent, data);\n";
    for (const Member &m : d.members) {
        std::string lv = "self->" + m.ident, id = "(DDS_DynamicDataMemberId)" + std::to_string(m.id);
        if (!m.optional) {
            b.get(m.type, lv, "data", id, what(d, m), 1);
            continue;
        }
        o << "    if (qel::idlgen::exists(data, " << id << ")) {\n";
        if (isStringLike(m.type)) {
            b.get(m.type, lv, "data", id, what(d, m), 2);
            o << "    } else {\n        bool deletePointers = true;\n";
            b.fini(m.type, lv, 2);
            o << "        (void)deletePointers;\n    }\n";
            continue;
        }
        presentOptional(o, b, d, m, lv, 2);
        b.get(m.type, "(*" + lv + ")", "data", id, what(d, m), 2);
        o << "    } else {\n";
        absentOptional(o, b, m, lv, 2);
        o << "    }\n";
    }
    o << "    (void)self;\n    (void)data;\n}\n\n";
}

void emitUnionFunctions(std::ostringstream &o, const Decl &d) {
    const std::string c = d.cName();
    Body b(o);
    auto eachBranch = [&](const std::string &head, auto f) {
        o << "    switch (" << head << ") {\n";
        for (size_t i = 0; i < d.members.size(); ++i) {
            o << "    case " << i << ": {\n";
            f(d.members[i]);
            o << "        break;\n    }\n";
        }
        o << "    default:\n        break;\n    }\n";
    };
    o << "int " << c << "_branch(int64_t d) {\n    switch (d) {\n";
    int defaultBranch = -1;
    for (size_t i = 0; i < d.members.size(); ++i) {
        for (int64_t l : d.members[i].labels)
            o << "    case " << l << "LL:\n";
        if (!d.members[i].labels.empty())
            o << "        return " << i << ";\n";
        if (d.members[i].isDefault)
            defaultBranch = static_cast<int>(i);
    }
    o << "    default:\n        return " << defaultBranch << ";\n    }\n}\n\n";

    o << "void " << c << "_initBranch(" << c
      << " *self, int branch, const struct DDS_TypeAllocationParams_t *params) {\n"
      << "    std::memset(static_cast<void *>(&self->_u), 0, sizeof self->_u);\n";
    eachBranch("branch", [&](const Member &m) { b.init(m.type, "self->_u." + m.ident, 2); });
    o << "    (void)params;\n}\n\n";

    o << "void " << c << "_finiBranch(" << c << " *self, int branch, bool deletePointers) {\n";
    eachBranch("branch", [&](const Member &m) { b.fini(m.type, "self->_u." + m.ident, 2); });
    o << "    (void)self;\n    (void)deletePointers;\n}\n\n";

    o << "void " << c << "_init(" << c
      << " *self, const struct DDS_TypeAllocationParams_t *params) {\n"
      << "    self->_d = (" << cType(d.discriminator) << ")" << defaultDiscriminator(d) << "LL;\n"
      << "    " << c << "_initBranch(self, " << c << "_branch(" << defaultDiscriminator(d)
      << "LL), params);\n}\n\n";

    o << "void " << c << "_fini(" << c << " *self, bool deletePointers) {\n"
      << "    " << c << "_finiBranch(self, " << c
      << "_branch((int64_t)self->_d), deletePointers);\n}\n\n";

    // Switches the branch, when it changes, to the new one's default value.
    o << "void " << c << "_select(" << c << " *self, int64_t d) {\n"
      << "    int branch = " << c << "_branch(d);\n"
      << "    if (branch != " << c << "_branch((int64_t)self->_d)) {\n"
      << "        " << c << "_finiBranch(self, " << c << "_branch((int64_t)self->_d), true);\n"
      << "        const struct DDS_TypeAllocationParams_t params = "
         "DDS_TYPE_ALLOCATION_PARAMS_DEFAULT;\n"
      << "        " << c << "_initBranch(self, branch, &params);\n    }\n"
      << "    self->_d = (" << cType(d.discriminator) << ")d;\n}\n\n";

    o << "void " << c << "_copyI(" << c << " *dst, const " << c << " *src) {\n"
      << "    " << c << "_select(dst, (int64_t)src->_d);\n";
    eachBranch(c + "_branch((int64_t)src->_d)",
               [&](const Member &m) { b.copy(m.type, "dst->_u." + m.ident, "src->_u." + m.ident, 2); });
    o << "}\n\n";

    o << "void " << c << "_toDD(const " << c << " *self, DDS_DynamicData *data) {\n"
      << "    qel::idlgen::check(DDS_DynamicData_set_discriminator_value(data, (DDS_Long)self->_d), "
         "data, "
      << quoted(d.idlName()) << ");\n";
    eachBranch(c + "_branch((int64_t)self->_d)", [&](const Member &m) {
        b.put(m.type, "self->_u." + m.ident, "data",
              "(DDS_DynamicDataMemberId)" + std::to_string(m.id), what(d, m), 2);
    });
    o << "}\n\n";

    o << "void " << c << "_fromDD(" << c << " *self, const DDS_DynamicData *data) {\n"
      << "    " << c << "_select(self, qel::idlgen::discriminator(data, " << quoted(d.idlName())
      << "));\n";
    eachBranch(c + "_branch((int64_t)self->_d)", [&](const Member &m) {
        b.get(m.type, "self->_u." + m.ident, "data",
              "(DDS_DynamicDataMemberId)" + std::to_string(m.id), what(d, m), 2);
    });
    o << "}\n\n";
}

void emitEntryPoints(std::ostringstream &o, const Decl &d) {
    const std::string c = d.cName();
    o << "extern \"C\" {\n\n"
      << "DDS_Boolean " << c << "_initialize(" << c << " *self) {\n"
      << "    const struct DDS_TypeAllocationParams_t params = DDS_TYPE_ALLOCATION_PARAMS_DEFAULT;\n"
      << "    return " << c << "_initialize_w_params(self, &params);\n}\n\n"
      << "DDS_Boolean " << c << "_initialize_ex(" << c
      << " *self, DDS_Boolean allocatePointers, DDS_Boolean allocateMemory) {\n"
      << "    struct DDS_TypeAllocationParams_t params = DDS_TYPE_ALLOCATION_PARAMS_DEFAULT;\n"
      << "    params.allocate_pointers = allocatePointers;\n"
      << "    params.allocate_memory = allocateMemory;\n"
      << "    return " << c << "_initialize_w_params(self, &params);\n}\n\n"
      << "DDS_Boolean " << c << "_initialize_w_params(" << c
      << " *self, const struct DDS_TypeAllocationParams_t *params) {\n"
      << "    if (self == NULL || params == NULL)\n        return DDS_BOOLEAN_FALSE;\n"
      << "    std::memset(static_cast<void *>(self), 0, sizeof *self);\n"
      << "    try {\n        qel_idlgen_c::" << c << "_init(self, params);\n"
      << "    } catch (const std::exception &e) {\n"
      << "        qel::idlgen::logError(" << quoted(d.idlName()) << ", e.what());\n"
      << "        qel_idlgen_c::" << c << "_fini(self, true);\n"
      << "        return DDS_BOOLEAN_FALSE;\n    }\n"
      << "    return DDS_BOOLEAN_TRUE;\n}\n\n"
      << "void " << c << "_finalize(" << c << " *self) {\n"
      << "    " << c << "_finalize_ex(self, DDS_BOOLEAN_TRUE);\n}\n\n"
      << "void " << c << "_finalize_ex(" << c << " *self, DDS_Boolean deletePointers) {\n"
      << "    if (self != NULL)\n"
      << "        qel_idlgen_c::" << c << "_fini(self, deletePointers != 0);\n}\n\n"
      << "void " << c << "_finalize_w_params(" << c
      << " *self, const struct DDS_TypeDeallocationParams_t *params) {\n"
      << "    if (self != NULL && params != NULL)\n"
      << "        qel_idlgen_c::" << c << "_fini(self, params->delete_pointers != 0);\n}\n\n"
      << "DDS_Boolean " << c << "_copy(" << c << " *dst, const " << c << " *src) {\n"
      << "    if (dst == NULL || src == NULL)\n        return DDS_BOOLEAN_FALSE;\n"
      << "    if (dst == src)\n        return DDS_BOOLEAN_TRUE;\n"
      << "    try {\n        qel_idlgen_c::" << c << "_copyI(dst, src);\n"
      << "    } catch (const std::exception &e) {\n"
      << "        qel::idlgen::logError(" << quoted(d.idlName()) << ", e.what());\n"
      << "        return DDS_BOOLEAN_FALSE;\n    }\n"
      << "    return DDS_BOOLEAN_TRUE;\n}\n\n"
      << "DDS_ReturnCode_t " << c << "_to_dynamic_data(const " << c
      << " *self, DDS_DynamicData *data) {\n"
      << "    return qel::idlgen::toDynamicC(qel_idlgen_c::" << c << "_ops, self, data);\n}\n\n"
      << "DDS_ReturnCode_t " << c << "_from_dynamic_data(" << c
      << " *self, const DDS_DynamicData *data) {\n"
      << "    return qel::idlgen::fromDynamicC(qel_idlgen_c::" << c << "_ops, self, data);\n}\n\n"
      << "DDS_ReturnCode_t " << c
      << "Plugin_serialize_to_cdr_buffer(char *buffer, DDS_UnsignedLong *length, const " << c
      << " *sample) {\n"
      << "    return qel::idlgen::serializeC(qel_idlgen_c::" << c
      << "_ops, sample, buffer, length, DDS_AUTO_DATA_REPRESENTATION);\n}\n\n"
      << "DDS_ReturnCode_t " << c
      << "Plugin_serialize_to_cdr_buffer_ex(char *buffer, DDS_UnsignedLong *length, const " << c
      << " *sample, DDS_DataRepresentationId_t representation) {\n"
      << "    return qel::idlgen::serializeC(qel_idlgen_c::" << c
      << "_ops, sample, buffer, length, representation);\n}\n\n"
      << "DDS_ReturnCode_t " << c << "Plugin_deserialize_from_cdr_buffer(" << c
      << " *sample, const char *buffer, DDS_UnsignedLong length) {\n"
      << "    return qel::idlgen::deserializeC(qel_idlgen_c::" << c
      << "_ops, sample, buffer, length);\n}\n\n"
      << c << " *" << c << "PluginSupport_create_data_w_params(const struct "
      << "DDS_TypeAllocationParams_t *params) {\n"
      << "    " << c << " *sample = (" << c << " *)std::calloc(1, sizeof(" << c << "));\n"
      << "    if (sample == NULL) {\n"
      << "        qel::idlgen::logError(" << quoted(d.idlName()) << ", \"out of memory\");\n"
      << "        return NULL;\n    }\n"
      << "    if (!" << c << "_initialize_w_params(sample, params)) {\n"
      << "        std::free(sample);\n        return NULL;\n    }\n"
      << "    return sample;\n}\n\n"
      << c << " *" << c << "PluginSupport_create_data(void) {\n"
      << "    const struct DDS_TypeAllocationParams_t params = DDS_TYPE_ALLOCATION_PARAMS_DEFAULT;\n"
      << "    return " << c << "PluginSupport_create_data_w_params(&params);\n}\n\n"
      << "void " << c << "PluginSupport_destroy_data(" << c << " *sample) {\n"
      << "    if (sample == NULL)\n        return;\n"
      << "    " << c << "_finalize(sample);\n    std::free(sample);\n}\n\n";
    if (isTopic(d)) {
        o << "const char *" << c << "TypeSupport_get_type_name(void) {\n"
          << "    return " << quoted(d.idlName()) << ";\n}\n\n"
          << "const DDS_TypeCode *" << c << "TypeSupport_get_typecode(void) {\n"
          << "    return " << c << "_get_typecode();\n}\n\n"
          << "DDS_ReturnCode_t " << c
          << "TypeSupport_register_type(DDS_DomainParticipant *participant, const char "
             "*type_name) {\n"
          << "    const DDS_TypeCode *type = " << c << "_get_typecode();\n"
          << "    if (participant == NULL || type == NULL)\n"
          << "        return DDS_RETCODE_BAD_PARAMETER;\n"
          << "    return DDS_DomainParticipant_register_type_code(participant, type_name != NULL ? "
             "type_name : "
          << quoted(d.idlName()) << ", type);\n}\n\n"
          << "DDS_ReturnCode_t " << c
          << "TypeSupport_unregister_type(DDS_DomainParticipant *participant, const char "
             "*type_name) {\n"
          << "    if (participant == NULL)\n        return DDS_RETCODE_BAD_PARAMETER;\n"
          << "    return DDS_DomainParticipant_unregister_type(participant, type_name != NULL ? "
             "type_name : "
          << quoted(d.idlName()) << ");\n}\n\n"
          << c << " *" << c << "TypeSupport_create_data(void) {\n"
          << "    return " << c << "PluginSupport_create_data();\n}\n\n"
          << "void " << c << "TypeSupport_delete_data(" << c << " *sample) {\n"
          << "    " << c << "PluginSupport_destroy_data(sample);\n}\n\n";
    }
    o << "} /* extern \"C\" */\n\n";
}

void emitPrototypes(std::ostringstream &o, const Decl &d) {
    const std::string c = d.cName();
    o << "DDS_Boolean " << c << "_initialize(" << c << " *self);\n"
      << "DDS_Boolean " << c << "_initialize_ex(" << c
      << " *self, DDS_Boolean allocatePointers, DDS_Boolean allocateMemory);\n"
      << "DDS_Boolean " << c << "_initialize_w_params(" << c
      << " *self, const struct DDS_TypeAllocationParams_t *params);\n"
      << "void " << c << "_finalize(" << c << " *self);\n"
      << "void " << c << "_finalize_ex(" << c << " *self, DDS_Boolean deletePointers);\n"
      << "void " << c << "_finalize_w_params(" << c
      << " *self, const struct DDS_TypeDeallocationParams_t *params);\n"
      << "DDS_Boolean " << c << "_copy(" << c << " *dst, const " << c << " *src);\n"
      << "DDS_ReturnCode_t " << c << "_to_dynamic_data(const " << c
      << " *self, DDS_DynamicData *data);\n"
      << "DDS_ReturnCode_t " << c << "_from_dynamic_data(" << c
      << " *self, const DDS_DynamicData *data);\n"
      << "/* XCDR2 (or the representation given) with the encapsulation header; buffer NULL: "
         "*length\n * becomes the size needed. Over-bound strings and sequences are refused. */\n"
      << "DDS_ReturnCode_t " << c
      << "Plugin_serialize_to_cdr_buffer(char *buffer, DDS_UnsignedLong *length, const " << c
      << " *sample);\n"
      << "DDS_ReturnCode_t " << c
      << "Plugin_serialize_to_cdr_buffer_ex(char *buffer, DDS_UnsignedLong *length, const " << c
      << " *sample, DDS_DataRepresentationId_t representation);\n"
      << "DDS_ReturnCode_t " << c << "Plugin_deserialize_from_cdr_buffer(" << c
      << " *sample, const char *buffer, DDS_UnsignedLong length);\n"
      << c << " *" << c << "PluginSupport_create_data(void);\n"
      << c << " *" << c << "PluginSupport_create_data_w_params(const struct "
      << "DDS_TypeAllocationParams_t *params);\n"
      << "void " << c << "PluginSupport_destroy_data(" << c << " *sample);\n";
    if (isTopic(d))
        o << "const char *" << c << "TypeSupport_get_type_name(void);\n"
          << "const DDS_TypeCode *" << c << "TypeSupport_get_typecode(void);\n"
          << "DDS_ReturnCode_t " << c
          << "TypeSupport_register_type(DDS_DomainParticipant *participant, const char "
             "*type_name);\n"
          << "DDS_ReturnCode_t " << c
          << "TypeSupport_unregister_type(DDS_DomainParticipant *participant, const char "
             "*type_name);\n"
          << c << " *" << c << "TypeSupport_create_data(void);\n"
          << "void " << c << "TypeSupport_delete_data(" << c << " *sample);\n";
    o << "\n";
}

} // namespace

std::string emitCHeader(const Model &model) {
    std::ostringstream o;
    std::string guard = guardName(model, "H");
    o << "/* Generated from " << model.baseName << ".idl: do not edit. */\n"
      << "#ifndef " << guard << "\n#define " << guard << "\n\n"
      << "#include \"idlgen/TypeSupport.h\"\n"
      << "#include \"" << model.baseName << "_TypeCode.h\"\n";
    for (const std::string &inc : model.includes)
        o << "#include \"" << inc << ".h\"\n";
    o << "\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n";
    for (const auto &dp : model.decls) {
        const Decl &d = *dp;
        if (!d.local)
            continue;
        const std::string c = d.cName();
        switch (d.kind) {
        case Decl::Kind::Const:
            if (isStringLike(d.aliased))
                o << "#define " << c << " " << d.constValue << "\n\n";
            else
                o << "#define " << c << " ((" << cType(unalias(d.aliased)) << ")" << d.constValue
                  << ")\n\n";
            break;
        case Decl::Kind::Enum:
            o << "typedef enum " << c << " {\n";
            for (const auto &[name, value] : d.enumerators)
                o << "    " << enumeratorC(d, name) << " = " << value << ",\n";
            o << "} " << c << ";\nDDS_SEQUENCE_DECLARE(" << c << "Seq, " << c << ");\n\n";
            break;
        case Decl::Kind::Alias:
            o << "typedef " << declare(d.aliased, c, false) << ";\n\n";
            break;
        case Decl::Kind::Struct: {
            o << "typedef struct " << c << " {\n";
            if (d.base)
                o << "    " << d.base->cName() << " parent;\n";
            for (const Member &m : d.members)
                o << "    " << declare(m.type, m.ident, m.optional) << ";\n";
            if (!d.base && d.members.empty())
                o << "    char _dummy;\n";
            o << "} " << c << ";\nDDS_SEQUENCE_DECLARE(" << c << "Seq, " << c << ");\n";
            emitPrototypes(o, d);
            break;
        }
        case Decl::Kind::Union:
            o << "typedef struct " << c << " {\n    " << cType(d.discriminator)
              << " _d;\n    union {\n";
            for (const Member &m : d.members)
                o << "        " << declare(m.type, m.ident, false) << ";\n";
            o << "    } _u;\n} " << c << ";\nDDS_SEQUENCE_DECLARE(" << c << "Seq, " << c
              << ");\n";
            emitPrototypes(o, d);
            break;
        }
    }
    o << "#ifdef __cplusplus\n} /* extern \"C\" */\n\n"
      << "/* The generated conversions, for the support code of other IDL files. */\n"
      << "namespace qel_idlgen_c {\n";
    for (const auto &d : model.decls) {
        if (!d->local || (d->kind != Decl::Kind::Struct && d->kind != Decl::Kind::Union))
            continue;
        const std::string c = d->cName();
        o << "void " << c << "_init(" << c
          << " *self, const struct DDS_TypeAllocationParams_t *params);\n"
          << "void " << c << "_fini(" << c << " *self, bool deletePointers);\n"
          << "void " << c << "_copyI(" << c << " *dst, const " << c << " *src);\n"
          << "void " << c << "_toDD(const " << c << " *self, DDS_DynamicData *data);\n"
          << "void " << c << "_fromDD(" << c << " *self, const DDS_DynamicData *data);\n";
    }
    o << "} // namespace qel_idlgen_c\n#endif\n\n#endif\n";
    return o.str();
}

std::string emitCSource(const Model &model) {
    std::ostringstream o;
    o << "/* Generated from " << model.baseName << ".idl: do not edit. */\n"
      << "#include \"" << model.baseName << ".h\"\n\n"
      << "#include <cstdlib>\n#include <cstring>\n#include <new>\n\n"
      << "#include \"SequenceImpl.hpp\"\n#include \"idlgen/Runtime.hpp\"\n\n";
    for (const auto &dp : model.decls) {
        const Decl &d = *dp;
        if (!d.local)
            continue;
        const std::string c = d.cName();
        if (d.kind == Decl::Kind::Enum) {
            o << "QEL_DDS_SEQUENCE_DEFINE(" << c << "Seq, " << c << ", qel::dds::PodTraits<" << c
              << ">)\n\n";
            continue;
        }
        if (d.kind != Decl::Kind::Struct && d.kind != Decl::Kind::Union)
            continue;
        o << "namespace qel_idlgen_c {\n\n";
        if (d.kind == Decl::Kind::Struct)
            emitStructFunctions(o, d);
        else
            emitUnionFunctions(o, d);
        o << "const qel::idlgen::TypeOps " << c << "_ops = {\n    " << quoted(d.idlName())
          << ",\n    " << c << "_get_typecode,\n"
          << "    [](const void *s, DDS_DynamicData *data) { " << c << "_toDD(static_cast<const "
          << c << " *>(s), data); },\n"
          << "    [](void *s, const DDS_DynamicData *data) { " << c << "_fromDD(static_cast<" << c
          << " *>(s), data); },\n    " << (d.xcdr2Only ? "true" : "false") << "};\n\n"
          << "struct " << c << "_SeqTraits {\n"
          << "    static bool init(" << c << " *e) { return " << c << "_initialize(e) != 0; }\n"
          << "    static bool copy(" << c << " *d, const " << c << " *s) { return " << c
          << "_copy(d, s) != 0; }\n"
          << "    static void fini(" << c << " *e) { " << c << "_finalize(e); }\n};\n\n"
          << "} // namespace qel_idlgen_c\n\n"
          << "QEL_DDS_SEQUENCE_DEFINE(" << c << "Seq, " << c << ", qel_idlgen_c::" << c
          << "_SeqTraits)\n\n";
        emitEntryPoints(o, d);
    }
    return o.str();
}

} // namespace idlgen
