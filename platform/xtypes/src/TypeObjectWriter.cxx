/*
 * Turns a type code tree into XTypes type identifiers and type objects, in a minimal and a
 * complete form, and serializes the result as type information and type mapping.
 * buildTypeObjects() has to run first: it walks the tree recursively, encodes a named type after
 * the types it refers to, and keys the bytes by a hash cut from their MD5. typeInformation() and
 * typeMapping() then only read the finished set. Lengths are patched in on scope exit, so the
 * inner braces around Delimited objects decide what a length covers.
 */
#include "TypeObjectImpl.hpp"

#include "Md5.hpp"

#include <cstring>
#include <set>

namespace qel::xtypes::xt {
namespace {

// A DHEADER whose value is filled in when the scope closes.
class Delimited {
public:
    // The members initialize in declaration order, so start_ is taken after the four reserved
    // bytes and the patched length leaves out the header itself. Moving start_ above at_ would
    // change the encoded value.
    explicit Delimited(CdrWriter &w) : w_(w), at_(w.reserve32()), start_(w.pos()) {}
    ~Delimited() { w_.patch32(at_, static_cast<uint32_t>(w_.pos() - start_)); }

private:
    CdrWriter &w_;
    size_t at_;
    size_t start_;
};

// The length counts the terminating NUL: "abc" is written as 4, then the three characters, then
// one zero byte.
void writeString(CdrWriter &w, const std::string &s) {
    w.u32(static_cast<uint32_t>(s.size() + 1));
    w.bytes(s.data(), s.size());
    w.zeros(1);
}

// Minimal objects carry the first four bytes of the name's MD5 in place of the name; the digest
// covers the characters without a terminating NUL.
std::array<uint8_t, 4> nameHash(const std::string &name) {
    auto d = md5(reinterpret_cast<const uint8_t *>(name.data()), name.size());
    return {d[0], d[1], d[2], d[3]};
}

// TK_NONE means "not a primitive" here. ids() relies on it being zero to go on to strings,
// collections and named types.
uint8_t primitiveKind(DDS_TCKind k) {
    switch (k) {
    case DDS_TK_BOOLEAN:
        return TK_BOOLEAN;
    case DDS_TK_OCTET:
        return TK_BYTE;
    case DDS_TK_SHORT:
        return TK_INT16;
    case DDS_TK_LONG:
        return TK_INT32;
    case DDS_TK_LONGLONG:
        return TK_INT64;
    case DDS_TK_USHORT:
        return TK_UINT16;
    case DDS_TK_ULONG:
        return TK_UINT32;
    case DDS_TK_ULONGLONG:
        return TK_UINT64;
    case DDS_TK_FLOAT:
        return TK_FLOAT32;
    case DDS_TK_DOUBLE:
        return TK_FLOAT64;
    case DDS_TK_LONGDOUBLE:
        return TK_FLOAT128;
    case DDS_TK_INT8:
        return TK_INT8;
    case DDS_TK_UINT8:
        return TK_UINT8;
    case DDS_TK_CHAR:
        return TK_CHAR8;
    case DDS_TK_WCHAR:
        return TK_CHAR16;
    default:
        return TK_NONE;
    }
}

// An extensibility that is neither mutable nor extensible is encoded as final, so exactly one of
// the three flags is set.
uint16_t typeFlags(const DDS_TypeCode *t) {
    uint16_t f = t->extensibility == DDS_MUTABLE_EXTENSIBILITY      ? TYPE_IS_MUTABLE
                 : t->extensibility == DDS_EXTENSIBLE_EXTENSIBILITY ? TYPE_IS_APPENDABLE
                                                                    : TYPE_IS_FINAL;
    if (t->autoid == DDS_HASH_AUTOID && t->kind == DDS_TK_STRUCT)
        f |= TYPE_IS_AUTOID_HASH;
    return f;
}

class Builder {
public:
    Builder(TypeObjectSet &set, std::string &error) : set_(set), error_(error) {}

    // Fills in both identifiers of a type. Primitives, strings and plain collections are described
    // by the identifier alone; named types go through named(), which also stores their objects.
    // False means error_ has been set and the identifiers must not be used.
    bool ids(const DDS_TypeCode *tc, TypeId &minimal, TypeId &complete, int depth = 0) {
        // The limit also ends the recursion for a type that contains itself. The top type has
        // depth 0, so 64 levels below it are still accepted.
        if (tc == nullptr || depth > 64)
            return fail("type nested too deeply or missing");
        if (uint8_t p = primitiveKind(tc->kind)) {
            minimal.kind = complete.kind = p;
            return true;
        }
        switch (tc->kind) {
        case DDS_TK_STRING:
        case DDS_TK_WSTRING: {
            bool narrow = tc->kind == DDS_TK_STRING;
            // Small kinds write the bound in one byte: 255 is still small, 256 takes the large
            // kind with four bytes.
            bool small = tc->bound < 256;
            minimal.kind = narrow ? (small ? TI_STRING8_SMALL : TI_STRING8_LARGE)
                                  : (small ? TI_STRING16_SMALL : TI_STRING16_LARGE);
            minimal.bound = tc->bound;
            complete = minimal;
            return true;
        }
        case DDS_TK_SEQUENCE:
        case DDS_TK_ARRAY: {
            // The element gets two identifiers because a hashed element differs between the
            // minimal and the complete form.
            auto em = std::make_shared<TypeId>(), ec = std::make_shared<TypeId>();
            if (!ids(tc->content.get(), *em, *ec, depth + 1))
                return false;
            // One large dimension makes the whole array large: with dimensions 3 and 300, both are
            // written as four bytes.
            bool small = true;
            if (tc->kind == DDS_TK_SEQUENCE) {
                small = tc->bound < 256;
                minimal.kind = small ? TI_PLAIN_SEQUENCE_SMALL : TI_PLAIN_SEQUENCE_LARGE;
                minimal.bound = tc->bound;
            } else {
                for (uint32_t d : tc->dimensions)
                    small = small && d < 256;
                minimal.kind = small ? TI_PLAIN_ARRAY_SMALL : TI_PLAIN_ARRAY_LARGE;
                minimal.dims = tc->dimensions;
            }
            minimal.elementFlags = FLAG_TRY_CONSTRUCT1;
            // The copy is made while only the common fields are set; element and equivKind are
            // then filled in separately for the two forms.
            complete = minimal;
            minimal.element = em;
            complete.element = ec;
            // Checking the minimal element is enough, since hashes appear at the same nesting
            // level in both forms. A sequence of sequences of long holds no hash and gets EK_BOTH;
            // a sequence of structures gets EK_MINIMAL in one form and EK_COMPLETE in the other.
            bool plain = !em->isHashed() && !hashedInside(*em);
            minimal.equivKind = plain ? EK_BOTH : EK_MINIMAL;
            complete.equivKind = plain ? EK_BOTH : EK_COMPLETE;
            return true;
        }
        case DDS_TK_STRUCT:
        case DDS_TK_VALUE:
            if (tc->members.empty())
                return memberless(tc, minimal, complete, depth);
            return named(tc, minimal, complete, depth);
        case DDS_TK_UNION:
        case DDS_TK_ENUM:
        case DDS_TK_ALIAS:
            return named(tc, minimal, complete, depth);
        default:
            return fail(std::string("type objects cannot describe ") +
                        DDS_TCKind_toString(tc->kind));
        }
    }

private:
    // Cyclone refuses the type object of a structure without members of its own, idlc's too.
    // One that inherits all its members is encoded as its base is, in every extensibility, so
    // it is described as an alias of its base under its own name. A topic type cannot be an
    // alias, and a structure without any member has nothing to stand for: those go without.
    bool memberless(const DDS_TypeCode *tc, TypeId &minimal, TypeId &complete, int depth) {
        if (!tc->base || depth == 0)
            return fail("type objects cannot describe a structure without members of its own");
        // The temporary alias only has to live through named(), which encodes it before returning.
        // If the base has no members of its own either, named() comes back here through ids() and
        // describes that base as an alias too.
        DDS_TypeCode alias(DDS_TK_ALIAS);
        alias.name = tc->name;
        alias.content = tc->base;
        return named(&alias, minimal, complete, depth);
    }

    // Follows the element chain of nested collections down to the innermost type; the identifier
    // passed in is not tested itself, which is why the caller checks it separately.
    static bool hashedInside(const TypeId &id) {
        return id.element && (id.element->isHashed() || hashedInside(*id.element));
    }

    // Keeps the first message, and returns false so that callers can fail in a single return
    // statement.
    bool fail(const std::string &msg) {
        if (error_.empty())
            error_ = msg;
        return false;
    }

public:
    // Types in the order first reached, each before the types it uses.
    std::vector<std::pair<Hash, bool>> minimalSlots, completeSlots;

private:
    // Keys the object by the leading bytes of its MD5. The flag in the slot is true only if the
    // hash was new, so a type reached again leaves a false slot that buildTypeObjects() skips.
    // With members of types A, B and A, the second A adds no dependency.
    Hash store(std::map<Hash, Bytes> &objects, std::pair<Hash, bool> &slot, Bytes bytes) {
        auto digest = md5(bytes.data(), bytes.size());
        Hash h;
        std::memcpy(h.data(), digest.data(), h.size());
        slot = {h, objects.emplace(h, std::move(bytes)).second};
        return h;
    }

    void detail(CdrWriter &w, const std::string &typeName) {
        w.u8(0); // no builtin annotations
        w.u8(0); // no custom annotations
        writeString(w, typeName);
    }

    // Complete members carry the full name and two zero bytes for absent annotations; minimal ones
    // carry only the name hash.
    void memberDetail(CdrWriter &w, const std::string &name, bool complete) {
        if (complete) {
            writeString(w, name);
            w.u8(0);
            w.u8(0);
        } else {
            auto h = nameHash(name);
            w.bytes(h.data(), h.size());
        }
    }

    // Works in two phases: first it resolves the identifiers of the member, base and content
    // types, then it encodes the minimal and the complete object from them. The order is forced,
    // because an object embeds the hashes of the types it uses and its own hash depends on those
    // bytes.
    bool named(const DDS_TypeCode *tc, TypeId &minimal, TypeId &complete, int depth) {
        // The slot is reserved before the recursion to record the order of first reach, and filled
        // in after it. An index is kept rather than a reference because nested calls grow the
        // vectors and may move their elements.
        size_t slot = minimalSlots.size();
        minimalSlots.emplace_back();
        completeSlots.emplace_back();
        // Ids of everything this type refers to first: their hashes go into its objects.
        struct Ref {
            TypeId minimal, complete;
        };
        std::vector<Ref> refs;
        // disc stands for whatever tc->content is: the discriminator type of a union or the target
        // of an alias.
        Ref base, disc;
        auto add = [&](const DDS_TypeCode *t, Ref &r) {
            return ids(t, r.minimal, r.complete, depth + 1);
        };
        // Enumeration members are literals without a type of their own, so refs stays empty for
        // them. For the kinds listed here, refs[i] belongs to members[i].
        if (tc->kind == DDS_TK_STRUCT || tc->kind == DDS_TK_VALUE || tc->kind == DDS_TK_UNION) {
            for (const Member &m : tc->members) {
                refs.emplace_back();
                if (!add(m.type.get(), refs.back()))
                    return false;
            }
        }
        if (tc->base && !add(tc->base.get(), base))
            return false;
        if ((tc->kind == DDS_TK_UNION || tc->kind == DDS_TK_ALIAS) && !add(tc->content.get(), disc))
            return false;

        for (bool isComplete : {false, true}) {
            Bytes bytes;
            CdrWriter w(&bytes, true, false);
            {
                // This scope must close before store() runs. Its destructor patches the outermost
                // length, and hashing earlier would cover a header that is not filled in yet.
                Delimited object(w);
                w.u8(isComplete ? EK_COMPLETE : EK_MINIMAL);
                // Keeps the forms apart: a minimal object refers to hashed types by minimal
                // hashes, a complete one by complete hashes.
                auto pick = [isComplete](const Ref &r) -> const TypeId & {
                    return isComplete ? r.complete : r.minimal;
                };
                switch (tc->kind) {
                case DDS_TK_STRUCT:
                case DDS_TK_VALUE: {
                    w.u8(TK_STRUCTURE);
                    w.u16(typeFlags(tc));
                    {
                        Delimited header(w);
                        // The base position is written even without a base, as a default
                        // identifier, so the fields after it keep their place.
                        writeTypeId(w, tc->base ? pick(base) : TypeId{});
                        if (isComplete)
                            detail(w, tc->name);
                    }
                    // Stays open until the end of the case, so its length covers the member count
                    // and all members.
                    Delimited seq(w);
                    w.u32(static_cast<uint32_t>(tc->members.size()));
                    for (size_t i = 0; i < tc->members.size(); ++i) {
                        const Member &m = tc->members[i];
                        Delimited member(w);
                        w.u32(static_cast<uint32_t>(m.id));
                        uint16_t flags = FLAG_TRY_CONSTRUCT1;
                        // A key member is also marked must-understand; the two flags are set
                        // together.
                        if (m.key)
                            flags |= FLAG_IS_KEY | FLAG_IS_MUST_UNDERSTAND;
                        if (m.optional)
                            flags |= FLAG_IS_OPTIONAL;
                        w.u16(flags);
                        writeTypeId(w, pick(refs[i]));
                        memberDetail(w, m.name, isComplete);
                    }
                    break;
                }
                case DDS_TK_UNION: {
                    w.u8(TK_UNION);
                    w.u16(typeFlags(tc));
                    {
                        // The minimal form puts nothing in this scope, so its length is 0. The
                        // header itself still has to be there.
                        Delimited header(w);
                        if (isComplete)
                            detail(w, tc->name);
                    }
                    {
                        Delimited discriminator(w);
                        w.u16(FLAG_TRY_CONSTRUCT1 | FLAG_IS_MUST_UNDERSTAND);
                        writeTypeId(w, pick(disc));
                        if (isComplete) {
                            w.u8(0);
                            w.u8(0);
                        }
                    }
                    Delimited seq(w);
                    w.u32(static_cast<uint32_t>(tc->members.size()));
                    for (size_t i = 0; i < tc->members.size(); ++i) {
                        const Member &m = tc->members[i];
                        Delimited member(w);
                        w.u32(static_cast<uint32_t>(m.id));
                        w.u16(FLAG_TRY_CONSTRUCT1 | (m.isDefault ? FLAG_IS_DEFAULT : 0));
                        writeTypeId(w, pick(refs[i]));
                        // Labels are written as a count and 32-bit values; the cast keeps the bit
                        // pattern, so label -1 becomes 0xFFFFFFFF.
                        w.u32(static_cast<uint32_t>(m.labels.size()));
                        for (int32_t l : m.labels)
                            w.u32(static_cast<uint32_t>(l));
                        memberDetail(w, m.name, isComplete);
                    }
                    break;
                }
                case DDS_TK_ENUM: {
                    w.u8(TK_ENUM);
                    // Enumerations are written as final whatever extensibility the type code
                    // carries.
                    w.u16(TYPE_IS_FINAL);
                    {
                        Delimited header(w);
                        w.u16(tc->bitBound);
                        if (isComplete)
                            detail(w, tc->name);
                    }
                    Delimited seq(w);
                    w.u32(static_cast<uint32_t>(tc->members.size()));
                    for (size_t i = 0; i < tc->members.size(); ++i) {
                        const Member &m = tc->members[i];
                        Delimited literal(w);
                        {
                            // The common part has its own length inside the literal's: four bytes
                            // of value and two of flags make 6. The name or its hash follows
                            // outside it.
                            Delimited common(w);
                            w.u32(static_cast<uint32_t>(m.ordinal));
                            w.u16(0);
                        }
                        memberDetail(w, m.name, isComplete);
                    }
                    break;
                }
                case DDS_TK_ALIAS: {
                    w.u8(TK_ALIAS);
                    w.u16(0);
                    {
                        Delimited header(w);
                        if (isComplete)
                            detail(w, tc->name);
                    }
                    // The target type sits in a body of its own, after a header that is empty in
                    // the minimal form.
                    Delimited body(w);
                    w.u16(0);
                    writeTypeId(w, pick(disc));
                    if (isComplete) {
                        w.u8(0);
                        w.u8(0);
                    }
                    break;
                }
                // ids() sends only the kinds above to this method; a kind added there needs a case
                // here as well.
                default:
                    return fail("unexpected kind");
                }
            }
            TypeId &id = isComplete ? complete : minimal;
            id.kind = isComplete ? EK_COMPLETE : EK_MINIMAL;
            // The bytes are moved into the set, so they cannot be used after this call.
            id.hash = isComplete ? store(set_.complete, completeSlots[slot], std::move(bytes))
                                 : store(set_.minimal, minimalSlots[slot], std::move(bytes));
        }
        // Several complete hashes may map to one minimal hash: type names are left out of minimal
        // objects, so two structures that differ only in their type name share one.
        set_.completeToMinimal[complete.hash] = minimal.hash;
        return true;
    }

    TypeObjectSet &set_;
    std::string &error_;
};

} // namespace

// Writes the kind and then only the fields that kind needs. A sequence of long with bound 10
// becomes the sequence kind, EK_BOTH, the element flags, the byte 10 and the kind of long.
// Collections recurse into their element, which must be set.
void writeTypeId(CdrWriter &w, const TypeId &id) {
    w.u8(id.kind);
    switch (id.kind) {
    case TI_STRING8_SMALL:
    case TI_STRING16_SMALL:
        // The narrowing loses nothing for identifiers from ids(), which picks the small kinds only
        // for bounds below 256.
        w.u8(static_cast<uint8_t>(id.bound));
        return;
    case TI_STRING8_LARGE:
    case TI_STRING16_LARGE:
        w.u32(id.bound);
        return;
    case TI_PLAIN_SEQUENCE_SMALL:
    case TI_PLAIN_SEQUENCE_LARGE:
    case TI_PLAIN_ARRAY_SMALL:
    case TI_PLAIN_ARRAY_LARGE:
        w.u8(id.equivKind);
        w.u16(id.elementFlags);
        if (id.kind == TI_PLAIN_SEQUENCE_SMALL) {
            w.u8(static_cast<uint8_t>(id.bound));
        } else if (id.kind == TI_PLAIN_SEQUENCE_LARGE) {
            w.u32(id.bound);
        } else {
            w.u32(static_cast<uint32_t>(id.dims.size()));
            for (uint32_t d : id.dims) {
                if (id.kind == TI_PLAIN_ARRAY_SMALL)
                    w.u8(static_cast<uint8_t>(d));
                else
                    w.u32(d);
            }
        }
        writeTypeId(w, *id.element);
        return;
    case EK_MINIMAL:
    case EK_COMPLETE:
        w.bytes(id.hash.data(), id.hash.size());
        return;
    // For primitives and the empty identifier, the kind byte is the whole encoding.
    default:
        return;
    }
}

// Resets the set and the error text, then fills them through the Builder, which holds references
// to both. On failure the set may already contain objects of nested types, so it is to be used
// only when the result is true.
bool buildTypeObjects(const DDS_TypeCode *tc, TypeObjectSet &out, std::string &error) {
    out = TypeObjectSet{};
    error.clear();
    Builder builder(out, error);
    if (!builder.ids(tc, out.minimalTop, out.completeTop))
        return false;
    // The lists are filtered separately because a type may be new in its complete form while its
    // minimal object is already stored.
    for (const auto &[hash, first] : builder.minimalSlots)
        if (first)
            out.minimalDeps.push_back(hash);
    for (const auto &[hash, first] : builder.completeSlots)
        if (first)
            out.completeDeps.push_back(hash);
    // The top type is no dependency of itself.
    auto drop = [](std::vector<Hash> &order, const TypeId &top) {
        if (top.isHashed())
            std::erase(order, top.hash);
    };
    drop(out.minimalDeps, out.minimalTop);
    drop(out.completeDeps, out.completeTop);
    return true;
}

namespace {

// Pairs an identifier with the byte size of its stored object. Identifiers without a hash, such as
// a primitive or a string, have no object and get size 0.
void identifierWithSize(CdrWriter &w, const TypeId &id, const std::map<Hash, Bytes> &objects) {
    Delimited d(w);
    writeTypeId(w, id);
    auto it = id.isHashed() ? objects.find(id.hash) : objects.end();
    w.u32(it != objects.end() ? static_cast<uint32_t>(it->second.size()) : 0);
}

// The first count is the number of dependencies and the second is the length of the sequence. They
// are equal because the full list is written.
void withDependencies(CdrWriter &w, const TypeId &top, const std::vector<Hash> &deps,
                      const std::map<Hash, Bytes> &objects, uint8_t kind) {
    Delimited d(w);
    identifierWithSize(w, top, objects);
    w.u32(static_cast<uint32_t>(deps.size()));
    Delimited seq(w);
    w.u32(static_cast<uint32_t>(deps.size()));
    for (const Hash &h : deps) {
        // The lists hold bare hashes, so the identifier is rebuilt with the kind of the form being
        // written.
        TypeId id;
        id.kind = kind;
        id.hash = h;
        identifierWithSize(w, id, objects);
    }
}

// The top type first, then the others in the order they were reached.
std::vector<Hash> ordered(const TypeId &top, const std::vector<Hash> &deps) {
    std::vector<Hash> order;
    if (top.isHashed())
        order.push_back(top.hash);
    order.insert(order.end(), deps.begin(), deps.end());
    return order;
}

// Writes a sequence of identifiers, each followed by its object. Both a hashed top type and its
// dependencies are included, unlike in the dependency lists.
void pairs(CdrWriter &w, const TypeId &top, const std::vector<Hash> &deps,
           const std::map<Hash, Bytes> &objects, uint8_t kind) {
    std::vector<Hash> order = ordered(top, deps);
    Delimited seq(w);
    w.u32(static_cast<uint32_t>(order.size()));
    for (const Hash &hash : order) {
        TypeId id;
        id.kind = kind;
        id.hash = hash;
        writeTypeId(w, id);
        // Stored objects were encoded from offset 0 and begin with a 32-bit length. Starting them
        // on a multiple of four keeps their inner padding valid at the new position.
        w.align(4);
        const Bytes &bytes = objects.at(hash);
        w.bytes(bytes.data(), bytes.size());
    }
}

} // namespace

Bytes typeInformation(const TypeObjectSet &set) {
    Bytes out;
    CdrWriter w(&out, true, false);
    {
        // The braces make the length get patched before out is returned.
        Delimited info(w);
        for (bool isComplete : {false, true}) {
            // Member header with length code 4 in bits 28 to 30, which announces a separate 32-bit
            // length; for the minimal part the value is 0x40001001.
            w.u32((4u << 28) | (isComplete ? 0x1002u : 0x1001u));
            size_t at = w.reserve32();
            size_t start = w.pos();
            if (isComplete)
                withDependencies(w, set.completeTop, set.completeDeps, set.complete, EK_COMPLETE);
            else
                withDependencies(w, set.minimalTop, set.minimalDeps, set.minimal, EK_MINIMAL);
            // This length includes the four-byte header that withDependencies() writes first: a
            // body of 40 bytes gives 44 here.
            w.patch32(at, static_cast<uint32_t>(w.pos() - start));
        }
    }
    return out;
}

// Writes three sequences in a row: minimal objects, complete objects, and the pairs that lead from
// a complete identifier to its minimal one.
Bytes typeMapping(const TypeObjectSet &set) {
    Bytes out;
    CdrWriter w(&out, true, false);
    pairs(w, set.minimalTop, set.minimalDeps, set.minimal, EK_MINIMAL);
    pairs(w, set.completeTop, set.completeDeps, set.complete, EK_COMPLETE);
    {
        std::vector<Hash> order = ordered(set.completeTop, set.completeDeps);
        Delimited seq(w);
        w.u32(static_cast<uint32_t>(order.size()));
        for (const Hash &c : order) {
            TypeId a, b;
            a.kind = EK_COMPLETE;
            a.hash = c;
            b.kind = EK_MINIMAL;
            // at() finds an entry because named() records one whenever it finishes a complete
            // object.
            b.hash = set.completeToMinimal.at(c);
            writeTypeId(w, a);
            writeTypeId(w, b);
        }
    }
    return out;
}

} // namespace qel::xtypes::xt
