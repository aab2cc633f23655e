/*
 * Serializes a tree of Node values, guided by its DDS_TypeCode, into CDR bytes in XCDR1 or XCDR2
 * form. Encoder::value is the recursive centre: it dispatches on the resolved kind, and
 * structures, unions and collections call back into it for their parts. All of them share one
 * CdrWriter, which carries the position, alignment origin, encoding version and byte order. XCDR2
 * sizes are reserved first and patched once the content is written, whereas XCDR1 parameters are
 * measured in a dry run before their header goes out. Key-only samples take a separate route that
 * writes bare key values without member headers.
 */
#include "CdrCodec.hpp"

#include "LongDouble.hpp"

namespace qel::xtypes {
namespace {

constexpr uint32_t kMustUnderstand = 0x80000000u;
// Ids from here up do not fit the short parameter header, so parameter() moves them to a 32-bit
// field.
constexpr uint16_t kPidExtended = 0x3F01;
constexpr uint16_t kPidListEnd = 0x3F02;
// Lies just above the 14-bit id range, so it can be ORed onto a short id without changing it.
constexpr uint16_t kPidMustUnderstand = 0x4000;

// Collections of primitives go without DHEADER in XCDR2; enums are no primitives there.
bool isPrimitiveElement(const DDS_TypeCode *collection) {
    return isPrimitiveKind(resolve(collection->content.get())->kind);
}

// EMHEADER length code: 0-3 for 1 to 8 bytes, 5-7 when the value's own leading length (times
// 1, 4 or 8) gives the size, 4 for an explicit NEXTINT.
uint32_t lengthCode(const DDS_TypeCode *t) {
    // Sizes are asked for in their XCDR2 form because EMHEADERs exist only there. A long double
    // takes 16 bytes, which no fixed code covers, so it ends at 4.
    if (t->kind != DDS_TK_LONGDOUBLE) {
        switch (primitiveSize(t, true)) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 4:
            return 2;
        case 8:
            return 3;
        default:
            break;
        }
    }
    // The string's length counts its terminator, so it equals the bytes that follow: "abc" stores
    // 4.
    if (t->kind == DDS_TK_STRING)
        return 5;
    if (t->kind == DDS_TK_SEQUENCE || t->kind == DDS_TK_ARRAY) {
        const DDS_TypeCode *e = resolve(t->content.get());
        // A DHEADER in front of the elements doubles as NEXTINT.
        if (!isPrimitiveKind(e->kind))
            return 5;
        // The element count can stand in for NEXTINT when a code multiplies it by the element
        // size: three 4-byte integers give count 3, code 6, 12 bytes. There is no factor for
        // 2-byte elements, and a primitive array has no leading count, so both take code 4.
        if (t->kind == DDS_TK_SEQUENCE && e->kind != DDS_TK_LONGDOUBLE) {
            switch (primitiveSize(e, true)) {
            case 1:
                return 5;
            case 4:
                return 6;
            case 8:
                return 7;
            default:
                break;
            }
        }
    }
    return 4;
}

void writePrimitive(CdrWriter &w, const Node &n, const DDS_TypeCode *t) {
    switch (t->kind) {
    case DDS_TK_FLOAT: {
        // Node keeps a float as a double, so it must be narrowed before its 4 bytes are taken.
        float f = static_cast<float>(n.v.d);
        w.prim(&f, 4);
        return;
    }
    case DDS_TK_DOUBLE:
        w.prim(&n.v.d, 8);
        return;
    case DDS_TK_LONGDOUBLE: {
        uint8_t q[16];
        toBinary128(n.v.ld, q);
        w.prim(q, 16);
        return;
    }
    default:
        break;
    }
    // Integer kinds are held in 64 bits and cut to their wire width, which keeps the low bytes and
    // so also works for negative values.
    switch (primitiveSize(t, w.xcdr2())) {
    case 1:
        w.u8(static_cast<uint8_t>(n.v.u));
        return;
    case 2:
        w.u16(static_cast<uint16_t>(n.v.u));
        return;
    case 4:
        w.u32(static_cast<uint32_t>(n.v.u));
        return;
    case 8:
        w.u64(n.v.u);
        return;
    default:
        return;
    }
}

void writeDiscriminator(CdrWriter &w, int64_t disc, const DDS_TypeCode *dt) {
    Node d;
    // Stored through v.i but read back by writePrimitive through v.u, so this relies on both
    // sharing storage.
    d.v.i = disc;
    writePrimitive(w, d, resolve(dt));
}

class Encoder {
public:
    explicit Encoder(CdrWriter &w) : w_(w) {}

    void value(const Node &n, const DDS_TypeCode *t, bool keyOnly) {
        // Resolving here lets callers pass a member or element type that is still an alias.
        t = resolve(t);
        switch (t->kind) {
        case DDS_TK_STRING:
            w_.u32(static_cast<uint32_t>(n.s.size() + 1));
            w_.bytes(n.s.data(), n.s.size());
            w_.zeros(1);
            return;
        case DDS_TK_WSTRING:
            wstring(n);
            return;
        case DDS_TK_STRUCT:
        case DDS_TK_VALUE:
            structure(n, t, keyOnly);
            return;
        case DDS_TK_UNION:
            unionValue(n, t);
            return;
        case DDS_TK_SEQUENCE:
        case DDS_TK_ARRAY:
            collection(n, t);
            return;
        default:
            writePrimitive(w_, n, t);
            return;
        }
    }

private:
    void wstring(const Node &n) {
        // XCDR2 stores the byte count and no terminator, XCDR1 the character count including a
        // terminator. For "ab" that is 4 and two 2-byte units, against 3 and three 4-byte units.
        if (w_.xcdr2()) {
            w_.u32(static_cast<uint32_t>(n.ws.size() * 2));
            for (char32_t c : n.ws)
                w_.u16(static_cast<uint16_t>(c));
        } else {
            w_.u32(static_cast<uint32_t>(n.ws.size() + 1));
            for (char32_t c : n.ws)
                w_.u32(static_cast<uint32_t>(c));
            w_.u32(0);
        }
    }

    void collection(const Node &n, const DDS_TypeCode *t) {
        size_t dh = 0;
        bool delimited = w_.xcdr2() && !isPrimitiveElement(t);
        if (delimited)
            dh = w_.reserve32();
        // Taken after the DHEADER, so the patched size leaves out the header itself but includes a
        // sequence's element count.
        size_t start = w_.pos();
        if (t->kind == DDS_TK_SEQUENCE)
            w_.u32(static_cast<uint32_t>(n.count()));
        const DDS_TypeCode *e = t->content.get();
        if (n.packed())
            packedElements(n, resolve(e));
        else
            for (const Node &k : n.kids)
                value(k, e, false);
        if (delimited)
            w_.patch32(dh, static_cast<uint32_t>(w_.pos() - start));
    }

    // Packed elements whose stored form is their wire form go as one block.
    void packedElements(const Node &n, const DDS_TypeCode *e) {
        const size_t count = n.count();
        // Returning before align() keeps an empty sequence free of padding after its count.
        if (count == 0)
            return;
        const size_t wire = primitiveSize(e, w_.xcdr2());
        // A block copy also needs matching byte order, except for single bytes, which have none.
        // Long doubles always go through the conversion in writePrimitive.
        if (e->kind != DDS_TK_LONGDOUBLE && wire == packedWidth(e) &&
            (wire == 1 || !w_.swapped())) {
            w_.align(wire);
            w_.bytes(n.s.data(), n.s.size());
            return;
        }
        for (size_t i = 0; i < count; ++i)
            writePrimitive(w_, n.element(i), e);
    }

    static bool included(const Member *m, bool keyed) { return !keyed || m->key; }

    void structure(const Node &n, const DDS_TypeCode *t, bool keyOnly) {
        // A type without key members is written whole even when only keys are wanted.
        bool keyed = keyOnly && isKeyed(t);
        if (t->extensibility == DDS_MUTABLE_EXTENSIBILITY) {
            if (w_.xcdr2())
                mutableXcdr2(n, t, keyed);
            else
                mutableXcdr1(n, t, keyed);
            return;
        }
        size_t dh = 0;
        bool delimited = w_.xcdr2() && t->extensibility == DDS_EXTENSIBLE_EXTENSIBILITY;
        if (delimited)
            dh = w_.reserve32();
        size_t start = w_.pos();
        // The kids run parallel to allMembers, so index i must name the same member in both, and
        // skipped or absent members still need their slot.
        for (size_t i = 0; i < t->allMembers.size(); ++i) {
            const Member *m = t->allMembers[i];
            if (!included(m, keyed))
                continue;
            if (m->optional)
                optionalMember(n.kids[i], m);
            else
                value(n.kids[i], m->type.get(), keyOnly);
        }
        if (delimited)
            w_.patch32(dh, static_cast<uint32_t>(w_.pos() - start));
    }

    void optionalMember(const Node &k, const Member *m) {
        if (w_.xcdr2()) {
            w_.u8(k.present ? 1 : 0);
            if (k.present)
                value(k, m->type.get(), false);
            return;
        }
        // XCDR1 carries optional members of non-mutable types as parameters.
        parameter(k.present ? &k : nullptr, m->type.get(), m->id, false);
    }

    // Size of a value serialized from a fresh alignment origin.
    size_t measure(const Node &k, const DDS_TypeCode *t, bool keyOnly) {
        // A writer without an output buffer only counts. It must use the same encoding version as
        // the real one, since sizes and alignment depend on it.
        CdrWriter counter(nullptr, w_.xcdr2(), w_.bigEndian());
        Encoder(counter).value(k, t, keyOnly);
        return counter.pos();
    }

    void parameter(const Node *k, const DDS_TypeCode *t, int32_t id, bool mustUnderstand) {
        // The size is needed up front because it decides which header form is used. Nested
        // parameters are measured again at each level, so a value two parameters deep is encoded
        // four times.
        size_t size = k != nullptr ? measure(*k, t, false) : 0;
        size_t padded = (size + 3) / 4 * 4;
        w_.align(4);
        uint16_t mu = mustUnderstand ? kPidMustUnderstand : 0;
        // The short form holds a 16-bit length, and padded is a multiple of 4, so 65532 is the
        // largest that fits. Otherwise an extended header carries the id and length in 8 further
        // bytes.
        if (id < kPidExtended && padded <= 0xFFFF) {
            w_.u16(static_cast<uint16_t>(id) | mu);
            w_.u16(static_cast<uint16_t>(padded));
        } else {
            w_.u16(kPidExtended | kPidMustUnderstand);
            w_.u16(8);
            w_.u32(static_cast<uint32_t>(id) | (mustUnderstand ? 0x40000000u : 0));
            w_.u32(static_cast<uint32_t>(padded));
        }
        // An absent optional member ends here as a header with length 0.
        if (k == nullptr)
            return;
        size_t savedOrigin = w_.origin();
        // The value aligns from its own start, just as measure() assumed. With the outer origin
        // kept, inner padding could differ and the length in the header would be wrong.
        w_.setOrigin(w_.pos());
        value(*k, t, false);
        // Fills up to the announced length: a 5-byte value gets 3 zeros to reach 8.
        w_.zeros(padded - size);
        w_.setOrigin(savedOrigin);
    }

    void mutableXcdr1(const Node &n, const DDS_TypeCode *t, bool keyed) {
        for (size_t i = 0; i < t->allMembers.size(); ++i) {
            const Member *m = t->allMembers[i];
            // Absent members leave no trace here. The present flag is tested for non-optional
            // members too, so it must be set on them as well.
            if (included(m, keyed) && n.kids[i].present)
                parameter(&n.kids[i], m->type.get(), m->id, m->key);
        }
        w_.align(4);
        // No total size precedes the parameters, so this marker is what tells a reader where the
        // list stops.
        w_.u16(kPidListEnd);
        w_.u16(0);
    }

    void emMember(const Node &k, const DDS_TypeCode *t, int32_t id, bool mustUnderstand) {
        uint32_t flags = (mustUnderstand ? kMustUnderstand : 0) | static_cast<uint32_t>(id);
        uint32_t lc = lengthCode(resolve(t));
        // The flag takes bit 31, the length code bits 28 to 30 and the id the rest, so ids must
        // stay below 0x10000000. A 4-byte key member with id 5 gives 0xA0000005.
        w_.u32(flags | lc << 28);
        if (lc != 4) {
            // The size is implied or already in the value's own length field.
            value(k, t, false);
            return;
        }
        size_t at = w_.reserve32();
        size_t start = w_.pos();
        value(k, t, false);
        w_.patch32(at, static_cast<uint32_t>(w_.pos() - start));
    }

    void mutableXcdr2(const Node &n, const DDS_TypeCode *t, bool keyed) {
        // The DHEADER bounds the member list, so no end marker follows as in XCDR1.
        size_t dh = w_.reserve32();
        size_t start = w_.pos();
        for (size_t i = 0; i < t->allMembers.size(); ++i) {
            const Member *m = t->allMembers[i];
            if (included(m, keyed) && n.kids[i].present)
                emMember(n.kids[i], m->type.get(), m->id, m->key);
        }
        w_.patch32(dh, static_cast<uint32_t>(w_.pos() - start));
    }

    void unionValue(const Node &n, const DDS_TypeCode *t) {
        // A negative branch index means the discriminator selects no member, and then only the
        // discriminator is written. Otherwise kids[0] holds the selected value.
        const Member *branch = n.branch >= 0 ? &t->members[n.branch] : nullptr;
        if (t->extensibility == DDS_MUTABLE_EXTENSIBILITY) {
            // In a mutable union the discriminator travels as a member with id 0, so it is wrapped
            // in a Node of its own to pass through the member writers.
            Node disc;
            disc.type = resolve(t->content.get());
            disc.v.i = n.v.i;
            if (w_.xcdr2()) {
                size_t dh = w_.reserve32();
                size_t start = w_.pos();
                emMember(disc, t->content.get(), 0, true);
                if (branch != nullptr)
                    emMember(n.kids[0], branch->type.get(), branch->id, false);
                w_.patch32(dh, static_cast<uint32_t>(w_.pos() - start));
            } else {
                parameter(&disc, t->content.get(), 0, true);
                if (branch != nullptr)
                    parameter(&n.kids[0], branch->type.get(), branch->id, false);
                w_.align(4);
                w_.u16(kPidListEnd);
                w_.u16(0);
            }
            return;
        }
        size_t dh = 0;
        bool delimited = w_.xcdr2() && t->extensibility == DDS_EXTENSIBLE_EXTENSIBILITY;
        if (delimited)
            dh = w_.reserve32();
        size_t start = w_.pos();
        writeDiscriminator(w_, n.v.i, t->content.get());
        if (branch != nullptr)
            value(n.kids[0], branch->type.get(), false);
        if (delimited)
            w_.patch32(dh, static_cast<uint32_t>(w_.pos() - start));
    }

    CdrWriter &w_;
};

} // namespace

uint16_t encapsulationId(const DDS_TypeCode *type, bool xcdr2, bool bigEndian) {
    const DDS_TypeCode *t = resolve(type);
    uint16_t id;
    if (xcdr2) {
        id = t->extensibility == DDS_MUTABLE_EXTENSIBILITY      ? 0x000a
             : t->extensibility == DDS_EXTENSIBLE_EXTENSIBILITY ? 0x0008
                                                                : 0x0006;
    } else {
        id = t->extensibility == DDS_MUTABLE_EXTENSIBILITY ? 0x0002 : 0x0000;
    }
    // The low bit marks little-endian, so mutable XCDR2 gives 0x000a or 0x000b. XCDR1 does not
    // tell final from extensible types.
    return bigEndian ? id : static_cast<uint16_t>(id | 1);
}

void encodeValue(CdrWriter &w, const Node &node, const DDS_TypeCode *type, bool keyOnly) {
    Encoder(w).value(node, type, keyOnly);
}

// Flattens the key: nested structures are opened recursively and add no DHEADER or member header.
// Each level applies its own rule, so a key member whose type marks no keys contributes all its
// fields. Unions and collections are written whole.
void encodeKeyFields(CdrWriter &w, const Node &n, const DDS_TypeCode *t) {
    t = resolve(t);
    if (t->kind != DDS_TK_STRUCT && t->kind != DDS_TK_VALUE) {
        Encoder(w).value(n, t, false);
        return;
    }
    bool keyed = isKeyed(t);
    for (size_t i = 0; i < t->allMembers.size(); ++i)
        if (!keyed || t->allMembers[i]->key)
            encodeKeyFields(w, n.kids[i], t->allMembers[i]->type.get());
}

// Appends to out, keeping what it already holds, and returns the bytes added. With a null out it
// only computes that size.
size_t encodeSample(const Node &node, const DDS_TypeCode *type, bool xcdr2, bool bigEndian,
                    bool keyOnly, std::vector<uint8_t> *out) {
    size_t base = out != nullptr ? out->size() : 0;
    uint16_t id = encapsulationId(type, xcdr2, bigEndian);
    if (out != nullptr) {
        // The id goes high byte first whatever the payload's byte order, since a reader needs it
        // to learn that order.
        out->push_back(static_cast<uint8_t>(id >> 8));
        out->push_back(static_cast<uint8_t>(id));
        out->push_back(0);
        out->push_back(0);
    }
    CdrWriter w(out, xcdr2, bigEndian);
    // Positions and alignment count from after the 4-byte header, wherever the sample starts in
    // the buffer.
    w.setBase(base + 4);
    if (keyOnly)
        encodeKeyFields(w, node, type);
    else
        Encoder(w).value(node, type, false);
    // The payload is padded to 4 bytes; the options' low bits tell how many were added.
    size_t padding = (4 - w.pos() % 4) % 4;
    w.zeros(padding);
    if (out != nullptr)
        (*out)[base + 3] = static_cast<uint8_t>(padding);
    return 4 + w.pos();
}

} // namespace qel::xtypes
