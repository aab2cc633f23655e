/*
 * Decodes little-endian XCDR2 type information, type mappings and type objects, and turns the
 * complete objects into type codes. Parsing fills a set with objects whose hashes have been
 * checked; conversion then starts at the set's complete top identifier and follows hashes from
 * object to object. The read helpers advance one shared stream position, so their calls must
 * follow the order of the encoded fields. Delimited parts are left by seeking to their end, which
 * skips fields this code does not read. Failures come back as false or NULL, and the public parse
 * and conversion functions add a message.
 */
#include "TypeObjectImpl.hpp"

#include "Md5.hpp"

#include <cstring>
#include <set>

namespace qel::xtypes::xt {
namespace {

// Reads a DHEADER and tells where the delimited part ends.
bool delimited(CdrReader &r, size_t &end) {
    uint32_t size = 0;
    // The size excludes its own four bytes. Checking it against what remains keeps the computed
    // end inside the buffer: read at position 0 with a size of 20, the header leaves the position
    // at 4 and the end is 24.
    if (!r.u32(size) || size > r.remaining())
        return false;
    end = r.pos() + size;
    return true;
}

bool readString(CdrReader &r, std::string &s) {
    uint32_t len = 0;
    // The encoded length counts the terminating NUL, so "abc" arrives with length 4 and even an
    // empty string has length 1. A length of 0 is therefore malformed, and rejecting it also
    // protects the len - 1 index below.
    if (!r.u32(len) || len == 0 || len > r.remaining())
        return false;
    const char *p = reinterpret_cast<const char *>(r.peek());
    if (p[len - 1] != '\0')
        return false;
    s.assign(p, len - 1);
    return r.skip(len);
}

// An optional member whose type starts with a DHEADER: skipped when present.
bool skipOptional(CdrReader &r) {
    uint8_t present = 0;
    // The presence flag is a single byte, and values other than 0 and 1 are treated as corruption.
    if (!r.u8(present) || present > 1)
        return false;
    if (present == 0)
        return true;
    size_t end;
    if (!delimited(r, end))
        return false;
    r.seek(end);
    return true;
}

// Type details hold two optional annotation parts before the name, while member details below have
// the name first. Neither helper seeks to the end of the enclosing part; the callers do that.
bool completeTypeDetail(CdrReader &r, std::string &name) {
    return skipOptional(r) && skipOptional(r) && readString(r, name);
}

bool memberDetail(CdrReader &r, std::string &name) {
    return readString(r, name) && skipOptional(r) && skipOptional(r);
}

// Maps primitive kinds only. DDS_TK_NULL means "not a primitive" and sends build() on to strings,
// collections and hashed types.
DDS_TCKind ourKind(uint8_t k) {
    switch (k) {
    case TK_BOOLEAN:
        return DDS_TK_BOOLEAN;
    case TK_BYTE:
        return DDS_TK_OCTET;
    case TK_INT16:
        return DDS_TK_SHORT;
    case TK_INT32:
        return DDS_TK_LONG;
    case TK_INT64:
        return DDS_TK_LONGLONG;
    case TK_UINT16:
        return DDS_TK_USHORT;
    case TK_UINT32:
        return DDS_TK_ULONG;
    case TK_UINT64:
        return DDS_TK_ULONGLONG;
    case TK_FLOAT32:
        return DDS_TK_FLOAT;
    case TK_FLOAT64:
        return DDS_TK_DOUBLE;
    case TK_FLOAT128:
        return DDS_TK_LONGDOUBLE;
    case TK_INT8:
        return DDS_TK_INT8;
    case TK_UINT8:
        return DDS_TK_UINT8;
    case TK_CHAR8:
        return DDS_TK_CHAR;
    case TK_CHAR16:
        return DDS_TK_WCHAR;
    default:
        return DDS_TK_NULL;
    }
}

DDS_ExtensibilityKind extensibilityOf(uint16_t flags) {
    // Mutable wins if both bits are set, and flags with neither bit give final.
    return (flags & TYPE_IS_MUTABLE)      ? DDS_MUTABLE_EXTENSIBILITY
           : (flags & TYPE_IS_APPENDABLE) ? DDS_EXTENSIBLE_EXTENSIBILITY
                                          : DDS_FINAL_EXTENSIBILITY;
}

// Builds a type code tree by recursion: build() handles an identifier, named() finds the object
// behind a hash, and parse() decodes it and calls build() for each type it uses. The set and the
// error string are held by reference and must outlive the converter.
class Converter {
public:
    Converter(const TypeObjectSet &set, std::string &error) : set_(set), error_(error) {}

    TypeCodePtr build(const TypeId &id, int depth = 0) {
        // Each step into an element, member, base, discriminator or alias target adds one, so
        // hostile or damaged input cannot exhaust the stack. Depth 64 is still accepted, 65 is
        // not.
        if (depth > 64)
            return fail("type nested too deeply");
        DDS_TCKind prim = ourKind(id.kind);
        if (prim != DDS_TK_NULL)
            return std::make_shared<DDS_TypeCode>(prim);
        switch (id.kind) {
        case TI_STRING8_SMALL:
        case TI_STRING8_LARGE:
        case TI_STRING16_SMALL:
        case TI_STRING16_LARGE: {
            // The small and large forms differ only in how wide the bound is encoded, so both give
            // the same type code.
            bool narrow = id.kind == TI_STRING8_SMALL || id.kind == TI_STRING8_LARGE;
            auto tc = std::make_shared<DDS_TypeCode>(narrow ? DDS_TK_STRING : DDS_TK_WSTRING);
            tc->bound = id.bound;
            return tc;
        }
        case TI_PLAIN_SEQUENCE_SMALL:
        case TI_PLAIN_SEQUENCE_LARGE:
        case TI_PLAIN_ARRAY_SMALL:
        case TI_PLAIN_ARRAY_LARGE: {
            bool seq = id.kind == TI_PLAIN_SEQUENCE_SMALL || id.kind == TI_PLAIN_SEQUENCE_LARGE;
            auto tc = std::make_shared<DDS_TypeCode>(seq ? DDS_TK_SEQUENCE : DDS_TK_ARRAY);
            // Both fields are copied for either kind; the one that does not apply still has its
            // default, a bound of 0 or no dimensions.
            tc->bound = id.bound;
            tc->dimensions = id.dims;
            if (!seq) {
                uint64_t total = 1;
                for (uint32_t d : id.dims) {
                    // Checking after every factor keeps the product from overflowing 64 bits,
                    // since the previous total is below 2^31 and the next factor below 2^32.
                    // Dimensions 65536 and 32768 give 2147483648, one more than the limit, and are
                    // rejected.
                    total *= d;
                    if (d == 0 || total > 0x7FFFFFFF)
                        return fail("bad array dimensions");
                }
                // The loop above accepts an empty list with a total of 1, so this case needs its
                // own check.
                if (id.dims.empty())
                    return fail("array without dimensions");
            }
            if (!id.element)
                return fail("collection without element type");
            tc->content = build(*id.element, depth + 1);
            return tc->content ? tc : nullptr;
        }
        case EK_COMPLETE:
            return named(id.hash, depth);
        case EK_MINIMAL:
            return fail("a minimal type object has no names; a complete one is needed");
        default:
            return fail("unsupported type identifier kind " + std::to_string(id.kind));
        }
    }

private:
    // Keeps the first message, so an outer level cannot overwrite the cause found deeper down.
    // This relies on the string being empty when conversion starts.
    TypeCodePtr fail(const std::string &msg) {
        if (error_.empty())
            error_ = msg;
        return nullptr;
    }

    TypeCodePtr named(const Hash &hash, int depth) {
        // A type used several times is parsed once, and its users share the same type code.
        auto cached = cache_.find(hash);
        if (cached != cache_.end())
            return cached->second;
        auto it = set_.complete.find(hash);
        if (it == set_.complete.end())
            return fail("type object of a member type is missing");
        // The set holds the hashes on the current path from the top type. Finding one again means
        // the type contains itself, which would otherwise recurse until the depth limit.
        if (!inProgress_.insert(hash).second)
            return fail("recursive types are not supported");
        TypeCodePtr tc = parse(it->second, depth);
        // Removed as soon as the type is done, so a second use beside the first is not mistaken
        // for recursion.
        inProgress_.erase(hash);
        if (tc)
            cache_[hash] = tc;
        return tc;
    }

    TypeCodePtr bad() { return fail("malformed type object"); }

    TypeCodePtr parse(const Bytes &bytes, int depth) {
        CdrReader r(bytes.data(), bytes.size(), true, false);
        size_t end;
        uint8_t ek = 0, kind = 0;
        if (!delimited(r, end) || !r.u8(ek) || ek != EK_COMPLETE || !r.u8(kind))
            return bad();
        uint16_t flags = 0;
        if (!r.u16(flags))
            return bad();
        auto tc = std::make_shared<DDS_TypeCode>();
        size_t part;
        switch (kind) {
        case TK_STRUCTURE: {
            tc->kind = DDS_TK_STRUCT;
            tc->extensibility = extensibilityOf(flags);
            tc->autoid = (flags & TYPE_IS_AUTOID_HASH) ? DDS_HASH_AUTOID : DDS_SEQUENTIAL_AUTOID;
            TypeId base;
            // The header part holds the base identifier and then the type detail. A struct without
            // a base carries the kind TK_NONE here.
            if (!delimited(r, part) || !readTypeId(r, base) || !completeTypeDetail(r, tc->name))
                return bad();
            r.seek(part);
            if (base.kind != TK_NONE) {
                tc->base = build(base, depth + 1);
                if (!tc->base)
                    return nullptr;
                // The kind is tested on what resolve() returns, not directly on the base type
                // code.
                if (resolve(tc->base.get())->kind != DDS_TK_STRUCT)
                    return fail("base type is no struct");
            }
            uint32_t count = 0;
            // A member takes at least one byte, so a count above the remaining bytes must be
            // wrong. The test stops a huge count before the loop starts.
            if (!delimited(r, part) || !r.u32(count) || count > r.remaining())
                return bad();
            for (uint32_t i = 0; i < count; ++i) {
                Member m;
                uint32_t id = 0;
                uint16_t mflags = 0;
                TypeId type;
                size_t memberEnd;
                if (!delimited(r, memberEnd) || !r.u32(id) || !r.u16(mflags) ||
                    !readTypeId(r, type) || !memberDetail(r, m.name))
                    return bad();
                // Continues at the next member, whatever the optional details contained. Building
                // the member's type does not move this reader, as nested objects get their own.
                r.seek(memberEnd);
                // Only the low 28 bits are the member ID, so 0xF0000005 becomes 5 and the signed
                // result is never negative.
                m.id = static_cast<int32_t>(id & 0x0FFFFFFF);
                m.key = (mflags & FLAG_IS_KEY) != 0;
                m.optional = (mflags & FLAG_IS_OPTIONAL) != 0;
                if (!(m.type = build(type, depth + 1)))
                    return nullptr;
                tc->members.push_back(std::move(m));
            }
            // Called after the base and the struct's own members are in place, since later
            // additions would not be covered.
            tc->rebuildAllMembers();
            return tc;
        }
        case TK_UNION: {
            tc->kind = DDS_TK_UNION;
            tc->extensibility = extensibilityOf(flags);
            // A union is read in three delimited parts: type detail, discriminator, then members.
            // The discriminator's type is stored as the type code's content.
            if (!delimited(r, part) || !completeTypeDetail(r, tc->name))
                return bad();
            r.seek(part);
            uint16_t dflags = 0;
            TypeId disc;
            if (!delimited(r, part) || !r.u16(dflags) || !readTypeId(r, disc))
                return bad();
            r.seek(part);
            if (!(tc->content = build(disc, depth + 1)))
                return nullptr;
            uint32_t count = 0;
            if (!delimited(r, part) || !r.u32(count) || count > r.remaining())
                return bad();
            for (uint32_t i = 0; i < count; ++i) {
                Member m;
                uint32_t id = 0, labels = 0;
                uint16_t mflags = 0;
                TypeId type;
                size_t memberEnd;
                // Dividing by 4 makes sure that all labels fit in the remaining bytes, which is
                // why the label reads below go unchecked.
                if (!delimited(r, memberEnd) || !r.u32(id) || !r.u16(mflags) ||
                    !readTypeId(r, type) || !r.u32(labels) || labels > r.remaining() / 4)
                    return bad();
                for (uint32_t l = 0; l < labels; ++l) {
                    uint32_t v = 0;
                    r.u32(v);
                    // Labels travel as unsigned values and are reinterpreted as signed: 0xFFFFFFFF
                    // becomes -1.
                    m.labels.push_back(static_cast<int32_t>(v));
                }
                if (!memberDetail(r, m.name))
                    return bad();
                r.seek(memberEnd);
                m.id = static_cast<int32_t>(id & 0x0FFFFFFF);
                m.isDefault = (mflags & FLAG_IS_DEFAULT) != 0;
                // The member has not been added yet, so the current size is the index it will get:
                // 2 for the third member. If several are flagged, the last one counts.
                if (m.isDefault)
                    tc->defaultIndex = static_cast<int32_t>(tc->members.size());
                if (!(m.type = build(type, depth + 1)))
                    return nullptr;
                tc->members.push_back(std::move(m));
            }
            tc->rebuildAllMembers();
            return tc;
        }
        case TK_ENUM: {
            tc->kind = DDS_TK_ENUM;
            if (!delimited(r, part) || !r.u16(tc->bitBound) || !completeTypeDetail(r, tc->name))
                return bad();
            r.seek(part);
            // Literal values are read as 32 bits, so a wider enum is refused along with a width of
            // 0.
            if (tc->bitBound == 0 || tc->bitBound > 32)
                return fail("bad enum bit bound");
            uint32_t count = 0;
            if (!delimited(r, part) || !r.u32(count) || count > r.remaining())
                return bad();
            for (uint32_t i = 0; i < count; ++i) {
                Member m;
                uint32_t value = 0;
                uint16_t lflags = 0;
                size_t literalEnd, commonEnd;
                // A literal has two nested headers, one for the whole and one for the value and
                // flags. Seeking to the inner end first finds the name even if the inner part has
                // grown.
                if (!delimited(r, literalEnd) || !delimited(r, commonEnd) || !r.u32(value) ||
                    !r.u16(lflags))
                    return bad();
                r.seek(commonEnd);
                if (!memberDetail(r, m.name))
                    return bad();
                r.seek(literalEnd);
                m.ordinal = static_cast<int32_t>(value);
                tc->members.push_back(std::move(m));
            }
            return tc;
        }
        case TK_ALIAS: {
            tc->kind = DDS_TK_ALIAS;
            if (!delimited(r, part) || !completeTypeDetail(r, tc->name))
                return bad();
            r.seek(part);
            uint16_t rflags = 0;
            TypeId related;
            if (!delimited(r, part) || !r.u16(rflags) || !readTypeId(r, related))
                return bad();
            // The alias keeps its own name and points to the related type; it is not collapsed
            // into it.
            if (!(tc->content = build(related, depth + 1)))
                return nullptr;
            return tc;
        }
        default:
            return fail("unsupported type object kind " + std::to_string(kind));
        }
    }

    const TypeObjectSet &set_;
    std::string &error_;
    // Finished types by hash. Failed ones are not stored.
    std::map<Hash, TypeCodePtr> cache_;
    std::set<Hash> inProgress_;
};

// Reads an identifier followed by the serialized size of its object. The size must be present but
// is not kept.
bool withSize(CdrReader &r, TypeId &id) {
    size_t end;
    uint32_t size = 0;
    if (!delimited(r, end) || !readTypeId(r, id) || !r.u32(size))
        return false;
    r.seek(end);
    return true;
}

// Reads identifier and object pairs, keeping objects of the requested kind in the map and their
// first-seen order in the list. The map sorts by hash, so the order would be lost without the
// list.
bool readPairs(CdrReader &r, std::map<Hash, Bytes> &objects, std::vector<Hash> &order, uint8_t kind,
               std::string &error) {
    size_t end;
    uint32_t count = 0;
    if (!delimited(r, end) || !r.u32(count) || count > r.remaining()) {
        error = "malformed type mapping";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        TypeId id;
        size_t objectEnd;
        // Padding has to be consumed before the start is recorded, or it would be counted into the
        // object's bytes and change the hash.
        if (!readTypeId(r, id) || !r.align(4)) {
            error = "malformed type mapping";
            return false;
        }
        size_t start = r.pos();
        if (!delimited(r, objectEnd)) {
            error = "malformed type mapping";
            return false;
        }
        // The four header bytes belong to the hashed object, but the reader has already passed
        // them, so the copy begins 4 bytes back. With a start of 40 and a size of 20, the object
        // ends at 64 and 24 bytes are copied.
        Bytes bytes(r.peek() - 4, r.peek() - 4 + (objectEnd - start));
        r.seek(objectEnd);
        // Objects of another kind are dropped only after the seek, so the next pair is read from
        // the right place.
        if (id.kind != kind)
            continue;
        auto digest = md5(bytes.data(), bytes.size());
        // Compares the 14 bytes an identifier carries, not the full digest. This ties each stored
        // object to the hash other types use to refer to it.
        if (std::memcmp(digest.data(), id.hash.data(), id.hash.size()) != 0) {
            error = "type object does not match its hash";
            return false;
        }
        // A repeated hash keeps the first object and is listed once.
        if (objects.emplace(id.hash, std::move(bytes)).second)
            order.push_back(id.hash);
    }
    r.seek(end);
    return true;
}

bool readIdentifierPairs(CdrReader &r, std::map<Hash, Hash> &pairs) {
    size_t end;
    uint32_t count = 0;
    if (!delimited(r, end) || !r.u32(count) || count > r.remaining())
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        TypeId a, b;
        if (!readTypeId(r, a) || !readTypeId(r, b))
            return false;
        // Pairs in any other combination of kinds are read and ignored. A later pair for the same
        // complete hash replaces the earlier one.
        if (a.kind == EK_COMPLETE && b.kind == EK_MINIMAL)
            pairs[a.hash] = b.hash;
    }
    r.seek(end);
    return true;
}

} // namespace

bool readTypeId(CdrReader &r, TypeId &id, int depth) {
    if (depth > 64)
        return false;
    // Clears values from earlier use, so fields that a kind does not encode keep their defaults.
    id = TypeId{};
    if (!r.u8(id.kind))
        return false;
    switch (id.kind) {
    case TI_STRING8_SMALL:
    case TI_STRING16_SMALL: {
        uint8_t b = 0;
        if (!r.u8(b))
            return false;
        // The small form has a one-byte bound, so it reaches at most 255; larger bounds use the
        // four-byte form.
        id.bound = b;
        return true;
    }
    case TI_STRING8_LARGE:
    case TI_STRING16_LARGE:
        return r.u32(id.bound);
    case TI_PLAIN_SEQUENCE_SMALL:
    case TI_PLAIN_SEQUENCE_LARGE:
    case TI_PLAIN_ARRAY_SMALL:
    case TI_PLAIN_ARRAY_LARGE: {
        if (!r.u8(id.equivKind) || !r.u16(id.elementFlags))
            return false;
        if (id.kind == TI_PLAIN_SEQUENCE_SMALL) {
            uint8_t b = 0;
            if (!r.u8(b))
                return false;
            id.bound = b;
        } else if (id.kind == TI_PLAIN_SEQUENCE_LARGE) {
            if (!r.u32(id.bound))
                return false;
        } else {
            uint32_t n = 0;
            // Every dimension takes at least one byte, so this limits the loop and the growth of
            // the list. A dimension of 0 passes here and is refused later by build().
            if (!r.u32(n) || n == 0 || n > r.remaining())
                return false;
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t d = 0;
                if (id.kind == TI_PLAIN_ARRAY_SMALL) {
                    uint8_t b = 0;
                    if (!r.u8(b))
                        return false;
                    d = b;
                } else if (!r.u32(d)) {
                    return false;
                }
                id.dims.push_back(d);
            }
        }
        // The element identifier follows inline and may be a collection again, so the depth is
        // passed on to bound the nesting.
        id.element = std::make_shared<TypeId>();
        return readTypeId(r, *id.element, depth + 1);
    }
    case EK_MINIMAL:
    case EK_COMPLETE:
        return r.bytes(id.hash.data(), id.hash.size());
    default:
        // These kinds have no further bytes. Values in the range without a known meaning are
        // accepted too: 0x0E reads successfully here and fails in build() as unsupported kind 14.
        return id.kind <= TK_CHAR16;
    }
}

bool parseTypeInformationAndMapping(const uint8_t *info, size_t infoSize, const uint8_t *map,
                                    size_t mapSize, TypeObjectSet &out, std::string &error) {
    out = TypeObjectSet{};
    error.clear();
    CdrReader r(info, infoSize, true, false);
    size_t end;
    if (info == nullptr || !delimited(r, end)) {
        error = "malformed type information";
        return false;
    }
    bool haveComplete = false;
    // Each member starts with a 4-byte header and a 4-byte size, so fewer than 8 bytes before the
    // end cannot hold another one.
    while (r.pos() + 8 <= end) {
        uint32_t em = 0, size = 0;
        if (!r.u32(em) || !r.u32(size) || size > r.remaining()) {
            error = "malformed type information";
            return false;
        }
        size_t memberEnd = r.pos() + size;
        size_t part;
        TypeId top;
        // Only the top identifier and its size are read; whatever else the member holds is skipped
        // by the seek to its end.
        if (!delimited(r, part) || !withSize(r, top)) {
            error = "malformed type information";
            return false;
        }
        // The low 28 bits are the member ID: 0x1001 carries the minimal identifier and 0x1002 the
        // complete one. The upper bits are masked off because they do not belong to the ID.
        if ((em & 0x0FFFFFFF) == 0x1002) {
            out.completeTop = top;
            haveComplete = true;
        } else if ((em & 0x0FFFFFFF) == 0x1001) {
            out.minimalTop = top;
        }
        r.seek(memberEnd);
    }
    // The minimal identifier is optional, but conversion starts from the complete one and cannot
    // do without it.
    if (!haveComplete) {
        error = "type information without a complete type identifier";
        return false;
    }
    // Without a mapping, a hashed top type has no object to look up. The comma expression stores
    // the message and yields false in that case.
    if (map == nullptr)
        return !out.completeTop.isHashed() || (error = "type mapping missing", false);
    CdrReader m(map, mapSize, true, false);
    // The mapping holds minimal objects, complete objects and identifier pairs in this order, all
    // read from one stream, so the calls cannot be swapped.
    if (!readPairs(m, out.minimal, out.minimalDeps, EK_MINIMAL, error) ||
        !readPairs(m, out.complete, out.completeDeps, EK_COMPLETE, error))
        return false;
    // Without complete-to-minimal pairs the set still converts; it just cannot be re-announced.
    if (m.remaining() > 0 && !readIdentifierPairs(m, out.completeToMinimal)) {
        error = "malformed type mapping";
        return false;
    }
    // The mapping lists the top type among the rest, while the dependency lists are meant to hold
    // only the types below it.
    std::erase(out.minimalDeps, out.minimalTop.hash);
    std::erase(out.completeDeps, out.completeTop.hash);
    return true;
}

// The converter and its cache last for this one call; the type codes live on through their shared
// pointers. Clearing the error first lets fail() record a new message.
TypeCodePtr toTypeCode(const TypeObjectSet &set, std::string &error) {
    error.clear();
    return Converter(set, error).build(set.completeTop);
}

} // namespace qel::xtypes::xt
