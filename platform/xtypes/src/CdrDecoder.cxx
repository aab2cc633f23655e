/*
 * Turns the XCDR bytes of a sample back into a tree of Node values. decodeSample reads the 4-byte
 * encapsulation header, sets up a CdrReader with the representation and byte order found there,
 * and lets a Decoder walk the type and the bytes together. value and the methods that store for it
 * accept a NULL Node: the bytes are then checked and passed over without being stored, which is
 * how key extraction and selections leave members out. A failure returns false up the whole chain,
 * and the first message is kept.
 */
#include "CdrCodec.hpp"

#include "LongDouble.hpp"

namespace qel::xtypes {
namespace {

// Parameter ids with a meaning of their own. They are compared without the two top bits of the
// pid, so 0x7F02 ends a list just as 0x3F02 does.
constexpr uint16_t kPidExtended = 0x3F01;
constexpr uint16_t kPidListEnd = 0x3F02;
constexpr uint16_t kPidIgnore = 0x3F03;
constexpr int kMaxDepth = 100;

// Collections of primitives go without DHEADER in XCDR2; enums are no primitives there.
bool isPrimitiveElement(const DDS_TypeCode *collection) {
    return isPrimitiveKind(resolve(collection->content.get())->kind);
}

// Fewest bytes a value of the type takes (alignment aside); bounds how many elements a sequence
// length may claim, so a short buffer cannot make us allocate much.
size_t minimumSize(const DDS_TypeCode *t, bool xcdr2, int depth = 0) {
    // Types that are too deep or do not resolve count as 0 bytes. The estimate may be too low,
    // which only weakens the test in collection, but not too high, or valid sequences would be
    // refused.
    t = resolve(t);
    if (t == nullptr || depth > 16)
        return 0;
    if (size_t p = primitiveSize(t, xcdr2))
        return p;
    switch (t->kind) {
    case DDS_TK_STRING:
        return 5;
    case DDS_TK_WSTRING:
    case DDS_TK_SEQUENCE:
        return 4;
    case DDS_TK_ARRAY:
        return std::min<size_t>(SIZE_MAX / 2, size_t(elementCount(t)) *
                                                  minimumSize(t->content.get(), xcdr2, depth + 1));
    case DDS_TK_UNION:
        return minimumSize(t->content.get(), xcdr2, depth + 1);
    case DDS_TK_STRUCT:
    case DDS_TK_VALUE: {
        if (t->extensibility == DDS_MUTABLE_EXTENSIBILITY)
            return 4; // DHEADER, or the end marker of the parameter list
        if (xcdr2 && t->extensibility == DDS_EXTENSIBLE_EXTENSIBILITY)
            return 4; // an older writer may have sent fewer members
        size_t total = 0;
        // An absent optional member still costs its flag byte in XCDR2 or its 4-byte parameter
        // header in XCDR1. A final struct of a long and an optional member thus takes at least 4 +
        // 1 = 5 bytes in XCDR2 and 4 + 4 = 8 in XCDR1.
        for (const Member *m : t->allMembers)
            total += m->optional ? (xcdr2 ? 1 : 4) : minimumSize(m->type.get(), xcdr2, depth + 1);
        return std::min<size_t>(total, SIZE_MAX / 2);
    }
    default:
        return 0;
    }
}

bool validEnumerator(const DDS_TypeCode *e, int64_t v) {
    for (const Member &m : e->members)
        if (m.ordinal == v)
            return true;
    return false;
}

// Serves a single decode: it borrows the reader and the error string, and skipNonKeyMembers and
// select must be called before value. After a failure the reader's limit and origin may still be
// narrowed, so decoding cannot go on from there.
class Decoder {
public:
    Decoder(CdrReader &r, std::string &error) : r_(r), error_(error) {}

    // Top-level non-key members are only validated, not stored (key extraction).
    void skipNonKeyMembers() { skipNonKey_ = true; }
    // Only the selected members are stored.
    void select(const Selection *selection) { selection_ = selection; }

    // The flat key form written by encodeKeyFields.
    bool keyFields(Node *n, const DDS_TypeCode *t, int depth = 0) {
        t = resolve(t);
        if (depth > kMaxDepth)
            return fail("nesting too deep");
        if (t->kind != DDS_TK_STRUCT && t->kind != DDS_TK_VALUE)
            return value(n, t, false, depth);
        // A struct without keys gives all its members. With a (key), b and c (key), only a and c
        // are read, one right after the other. Unlike in value, n must not be NULL here, since its
        // kids are addressed without a test.
        bool keyed = isKeyed(t);
        for (size_t i = 0; i < t->allMembers.size(); ++i)
            if (!keyed || t->allMembers[i]->key)
                if (!keyFields(&n->kids[i], t->allMembers[i]->type.get(), depth + 1))
                    return false;
        return true;
    }

    // n NULL validates and skips.
    bool value(Node *n, const DDS_TypeCode *t, bool keyOnly, int depth = 0) {
        t = resolve(t);
        if (depth > kMaxDepth)
            return fail("nesting too deep");
        switch (t->kind) {
        case DDS_TK_STRING:
            return string(n, t);
        case DDS_TK_WSTRING:
            return wstring(n, t);
        case DDS_TK_STRUCT:
        case DDS_TK_VALUE:
            return structure(n, t, keyOnly, depth);
        case DDS_TK_UNION:
            return unionValue(n, t, depth);
        case DDS_TK_SEQUENCE:
        case DDS_TK_ARRAY:
            return collection(n, t, depth);
        default:
            // Enums come here too: primitive reads their number and checks it against the
            // enumerators.
            return primitive(n, t);
        }
    }

private:
    // Keeps only the first message, which has the offset of the innermost failure; error_ must
    // therefore be empty at the start, as decodeSample makes sure. The false result lets a check
    // end in a single return statement.
    bool fail(const std::string &msg) {
        if (error_.empty())
            error_ = msg + " at offset " + std::to_string(r_.pos());
        return false;
    }

    bool truncated() { return fail("buffer truncated"); }

    // Gives the same value twice, zero-extended in bits and sign-extended in sbits, and leaves the
    // choice to the caller, who knows the kind. The byte 0xFF gives bits 255 and sbits -1.
    bool readBits(const DDS_TypeCode *t, uint64_t &bits, int64_t &sbits) {
        uint32_t size = primitiveSize(t, r_.xcdr2());
        switch (size) {
        case 1: {
            uint8_t v;
            if (!r_.u8(v))
                return truncated();
            bits = v;
            sbits = static_cast<int8_t>(v);
            return true;
        }
        case 2: {
            uint16_t v;
            if (!r_.u16(v))
                return truncated();
            bits = v;
            sbits = static_cast<int16_t>(v);
            return true;
        }
        case 4: {
            uint32_t v;
            if (!r_.u32(v))
                return truncated();
            bits = v;
            sbits = static_cast<int32_t>(v);
            return true;
        }
        case 8: {
            uint64_t v;
            if (!r_.prim(&v, 8))
                return truncated();
            bits = v;
            sbits = static_cast<int64_t>(v);
            return true;
        }
        default:
            return fail("unsupported primitive kind");
        }
    }

    bool primitive(Node *n, const DDS_TypeCode *t) {
        if (t->kind == DDS_TK_FLOAT) {
            float f;
            if (!r_.prim(&f, 4))
                return truncated();
            if (n != nullptr)
                n->v.d = f;
            return true;
        }
        if (t->kind == DDS_TK_DOUBLE) {
            double d;
            if (!r_.prim(&d, 8))
                return truncated();
            if (n != nullptr)
                n->v.d = d;
            return true;
        }
        if (t->kind == DDS_TK_LONGDOUBLE) {
            uint8_t q[16];
            if (!r_.prim(q, 16))
                return truncated();
            if (n != nullptr)
                n->v.ld = fromBinary128(q);
            return true;
        }
        uint64_t bits = 0;
        int64_t sbits = 0;
        if (!readBits(t, bits, sbits))
            return false;
        if (t->kind == DDS_TK_BOOLEAN && bits > 1)
            return fail("boolean value " + std::to_string(bits) + " is neither 0 nor 1");
        if (t->kind == DDS_TK_ENUM && !validEnumerator(t, static_cast<int64_t>(bits)))
            return fail("value " + std::to_string(bits) + " is no enumerator of '" + t->name + "'");
        if (n == nullptr)
            return true;
        // Picks the field of v that is filled, and readers of the node must use the same one. The
        // byte 0x80 becomes -128 in v.i for DDS_TK_INT8 but 128 in v.u for DDS_TK_OCTET.
        bool isSigned = t->kind == DDS_TK_SHORT || t->kind == DDS_TK_LONG ||
                        t->kind == DDS_TK_LONGLONG || t->kind == DDS_TK_INT8 ||
                        t->kind == DDS_TK_CHAR;
        if (isSigned)
            n->v.i = sbits;
        else if (t->kind == DDS_TK_ENUM)
            n->v.i = static_cast<int64_t>(bits);
        else
            n->v.u = bits;
        return true;
    }

    // The length counts the terminating NUL, so a string of three characters arrives as 4 and fits
    // a bound of 3. Length 0 is refused first because len - 1 would wrap round, and the length is
    // held against the remaining bytes before the last one is looked at.
    bool string(Node *n, const DDS_TypeCode *t) {
        uint32_t len = 0;
        if (!r_.u32(len))
            return truncated();
        if (len == 0)
            return fail("string without terminating NUL");
        if (len > r_.remaining())
            return fail("string length " + std::to_string(len) + " exceeds the buffer");
        const char *p = reinterpret_cast<const char *>(r_.peek());
        if (p[len - 1] != '\0')
            return fail("string without terminating NUL");
        if (t->bound != 0 && len - 1 > t->bound)
            return fail("string longer than its bound");
        if (n != nullptr)
            n->s.assign(p, len - 1);
        r_.skip(len);
        return true;
    }

    // The representations count differently: XCDR2 gives the length in bytes of 2-byte units
    // without a terminator, XCDR1 the number of 4-byte units with one. Three characters are length
    // 6 in XCDR2 and 4 in XCDR1; chars is 3 in both cases, and the last XCDR1 unit is read but not
    // stored.
    bool wstring(Node *n, const DDS_TypeCode *t) {
        uint32_t len = 0;
        if (!r_.u32(len))
            return truncated();
        size_t unit = r_.xcdr2() ? 2 : 4;
        if (r_.xcdr2() ? len % 2 != 0 : len == 0)
            return fail("bad wide string length");
        size_t count = r_.xcdr2() ? len / 2 : len;
        // Dividing the room, rather than multiplying the count, keeps a huge length from
        // overflowing the test.
        if (count > r_.remaining() / unit)
            return fail("wide string length exceeds the buffer");
        size_t chars = r_.xcdr2() ? count : count - 1;
        if (t->bound != 0 && chars > t->bound)
            return fail("wide string longer than its bound");
        if (n != nullptr)
            n->ws.clear();
        for (size_t i = 0; i < count; ++i) {
            uint32_t c = 0;
            uint16_t c16 = 0;
            if (unit == 2 ? !r_.u16(c16) : !r_.u32(c))
                return truncated();
            if (unit == 2)
                c = c16;
            if (n != nullptr && i < chars)
                n->ws.push_back(static_cast<char32_t>(c));
        }
        return true;
    }

    // Reads a DHEADER and narrows the reader to it; restore with endDelimited.
    bool beginDelimited(size_t &outerEnd, size_t &innerEnd) {
        uint32_t size = 0;
        if (!r_.u32(size))
            return truncated();
        if (size > r_.remaining())
            return fail("delimited size " + std::to_string(size) + " exceeds the buffer");
        innerEnd = r_.pos() + size;
        outerEnd = r_.limit(innerEnd);
        return true;
    }
    // Goes to the end of the region however much was read, so members that a newer writer appended
    // are passed over. Only then does the outer limit come back.
    void endDelimited(size_t outerEnd, size_t innerEnd) {
        r_.seek(innerEnd);
        r_.limit(outerEnd);
    }

    bool collection(Node *n, const DDS_TypeCode *t, int depth) {
        bool delimited = r_.xcdr2() && !isPrimitiveElement(t);
        size_t outerEnd = 0, innerEnd = 0;
        if (delimited && !beginDelimited(outerEnd, innerEnd))
            return false;
        uint32_t count = 0;
        if (t->kind == DDS_TK_SEQUENCE) {
            if (!r_.u32(count))
                return truncated();
            if (t->bound != 0 && count > t->bound)
                return fail("sequence length " + std::to_string(count) + " exceeds its bound");
            // Every element takes some bytes; a longer claim is a lie.
            size_t each = std::max<size_t>(1, minimumSize(t->content.get(), r_.xcdr2()));
            // Must come before the resize below, which allocates for count elements. With 20 bytes
            // left and elements of at least 4 bytes, a count of 5 passes and 6 fails.
            if (count > r_.remaining() / each)
                return fail("sequence length " + std::to_string(count) + " exceeds the buffer");
        } else {
            count = elementCount(t);
        }
        const DDS_TypeCode *e = t->content.get();
        // Packed elements are stored in the collection's own node, others as one kid each, so the
        // two paths must not be mixed.
        if (packedWidth(e) != 0) {
            if (!packedElements(n, resolve(e), count))
                return false;
        } else {
            // Only a sequence is resized; an array's node must already hold its elements, as
            // kids[i] is used for both below.
            if (n != nullptr && t->kind == DDS_TK_SEQUENCE) {
                n->kids.clear();
                n->kids.resize(count, Node(e));
            }
            for (uint32_t i = 0; i < count; ++i)
                if (!value(n != nullptr ? &n->kids[i] : nullptr, e, false, depth + 1))
                    return false;
        }
        if (delimited)
            endDelimited(outerEnd, innerEnd);
        return true;
    }

    // Elements of a primitive kind into the collection's packed storage: elements whose wire
    // form is their stored form are copied as one block, and only checked when booleans.
    bool packedElements(Node *n, const DDS_TypeCode *e, uint32_t count) {
        if (n != nullptr)
            n->resizeElements(0);
        if (count == 0)
            return true;
        const size_t wire = primitiveSize(e, r_.xcdr2());
        if (!r_.align(wire) || count > r_.remaining() / wire)
            return truncated();
        const size_t bytes = size_t(count) * wire;
        // A block copy needs equal widths on the wire and in storage. Where they differ, and for
        // long double, which primitive converts with fromBinary128, elements are decoded one by
        // one.
        const bool block = e->kind != DDS_TK_LONGDOUBLE && wire == packedWidth(e);
        if (!block) {
            if (n != nullptr)
                n->resizeElements(count);
            for (uint32_t i = 0; i < count; ++i) {
                Node element(e);
                if (!primitive(&element, e))
                    return false;
                if (n != nullptr)
                    n->setElement(i, element);
            }
            return true;
        }
        const uint8_t *p = r_.peek();
        if (e->kind == DDS_TK_BOOLEAN) {
            for (size_t i = 0; i < bytes; ++i)
                if (p[i] > 1)
                    return fail("boolean value " + std::to_string(p[i]) + " is neither 0 nor 1");
        }
        if (n != nullptr) {
            n->s.assign(reinterpret_cast<const char *>(p), bytes);
            // Turns each element round by itself when the sample's byte order is not the stored
            // one: with wire 4, the bytes 00 00 00 05 become 05 00 00 00.
            if (r_.swapped() && wire > 1)
                for (size_t at = 0; at < bytes; at += wire)
                    std::reverse(n->s.begin() + at, n->s.begin() + at + wire);
        }
        r_.skip(bytes);
        return true;
    }

    bool structure(Node *n, const DDS_TypeCode *t, bool keyOnly, int depth) {
        bool keyed = keyOnly && isKeyed(t);
        if (t->extensibility == DDS_MUTABLE_EXTENSIBILITY)
            return r_.xcdr2() ? mutableXcdr2(n, t, depth) : mutableXcdr1(n, t, depth);
        bool delimited = r_.xcdr2() && t->extensibility == DDS_EXTENSIBLE_EXTENSIBILITY;
        size_t outerEnd = 0, innerEnd = 0;
        if (delimited && !beginDelimited(outerEnd, innerEnd))
            return false;
        // Key extraction stops after the last key member; what follows is not needed.
        size_t last = t->allMembers.size();
        // With keys at 0 and 2 of 5 members, last becomes 3: member 1 is checked but not stored,
        // while 3 and 4 are not read at all. Where there is a DHEADER, endDelimited moves past
        // them; elsewhere the reader simply stops early, which is possible only at depth 0, where
        // no outer value follows.
        if (skipNonKey_ && depth == 0 && isKeyed(t)) {
            while (last > 0 && !t->allMembers[last - 1]->key)
                --last;
        }
        for (size_t i = 0; i < last; ++i) {
            const Member *m = t->allMembers[i];
            if (keyed && !m->key)
                continue;
            // An appendable sample from an older writer may end early: the rest keep defaults.
            if (delimited && r_.remaining() == 0)
                break;
            Node *k = n != nullptr ? &n->kids[i] : nullptr;
            if (skipNonKey_ && depth == 0 && !m->key && isKeyed(t))
                k = nullptr;
            // Must stand before the member is decoded, since it may set k to NULL. Its destructor
            // puts the selection back at the end of each round, also on the return after a
            // failure.
            Selected selected(selection_, static_cast<uint32_t>(i), k);
            bool ok = m->optional ? optionalMember(k, m, depth)
                                  : value(k, m->type.get(), keyOnly, depth + 1);
            if (!ok)
                return false;
        }
        if (delimited)
            endDelimited(outerEnd, innerEnd);
        return true;
    }

    // In XCDR2 a flag byte says whether a value follows. In XCDR1 the member comes as a parameter,
    // and a length of 0 means that it is absent.
    bool optionalMember(Node *k, const Member *m, int depth) {
        if (r_.xcdr2()) {
            uint8_t flag = 0;
            if (!r_.u8(flag))
                return truncated();
            if (flag > 1)
                return fail("optional flag " + std::to_string(flag) + " is neither 0 nor 1");
            if (k != nullptr)
                k->present = flag == 1;
            return flag == 0 || value(k, m->type.get(), false, depth + 1);
        }
        uint32_t id = 0;
        size_t size = 0;
        if (!parameterHeader(id, size))
            return false;
        if (id == kPidListEnd)
            return fail("unexpected end of parameter list");
        if ((id & 0x3FFF) != static_cast<uint32_t>(m->id) && id != static_cast<uint32_t>(m->id))
            return fail("optional member " + m->name + " has a mismatched parameter id");
        if (k != nullptr)
            k->present = size != 0;
        return size == 0 || parameterValue(k, m->type.get(), size, depth);
    }

    // XCDR1 parameter header; id carries no flags.
    bool parameterHeader(uint32_t &id, size_t &size) {
        if (!r_.align(4))
            return truncated();
        uint16_t pid = 0, len = 0;
        if (!r_.u16(pid) || !r_.u16(len))
            return truncated();
        uint16_t plain = pid & 0x3FFF;
        // The short form holds id and length in 16 bits each. In the extended form both follow as
        // 32-bit numbers, 8 bytes that len must cover; what len counts beyond them is skipped.
        if (plain == kPidExtended) {
            uint32_t eid = 0, esize = 0;
            if (len < 8 || !r_.u32(eid) || !r_.u32(esize))
                return truncated();
            if (!r_.skip(len - 8))
                return truncated();
            id = eid & 0x0FFFFFFF;
            size = esize;
        } else {
            id = plain;
            size = len;
        }
        if (size > r_.remaining())
            return fail("parameter length exceeds the buffer");
        return true;
    }

    // Decodes a value inside its parameter: the limit keeps it from reading into the next one, and
    // the origin moves to its start because alignment in XCDR1 parameters counts from there.
    // Afterwards the reader goes to the declared end, even if the value took fewer bytes than
    // size.
    bool parameterValue(Node *k, const DDS_TypeCode *t, size_t size, int depth) {
        size_t start = r_.pos();
        size_t outerEnd = r_.limit(start + size);
        size_t savedOrigin = r_.origin();
        r_.setOrigin(start);
        bool ok = value(k, t, false, depth + 1);
        r_.setOrigin(savedOrigin);
        r_.seek(start + size);
        r_.limit(outerEnd);
        return ok;
    }

    // A mutable struct may leave members out, so its optional ones begin as absent and are marked
    // present when they are met. Other missing members keep their defaults.
    void markAbsent(Node *n, const DDS_TypeCode *t) {
        if (n == nullptr)
            return;
        for (size_t i = 0; i < t->allMembers.size(); ++i)
            if (t->allMembers[i]->optional)
                n->kids[i].present = false;
    }

    // Reads parameters in whatever order they come, until kPidListEnd; if the bytes run out before
    // it, parameterHeader fails. Parameters with an id the type does not have are skipped by their
    // length.
    bool mutableXcdr1(Node *n, const DDS_TypeCode *t, int depth) {
        markAbsent(n, t);
        for (;;) {
            uint32_t id = 0;
            size_t size = 0;
            if (!parameterHeader(id, size))
                return false;
            if (id == kPidListEnd)
                return true;
            if (id == kPidIgnore) {
                r_.skip(size);
                continue;
            }
            int idx = findMemberById(t, static_cast<int32_t>(id));
            if (idx < 0) {
                r_.skip(size);
                continue;
            }
            Node *k = n != nullptr ? &n->kids[idx] : nullptr;
            if (skipNonKey_ && depth == 0 && !t->allMembers[idx]->key)
                k = nullptr;
            // Comes before present is set, so an optional member outside the selection has a NULL
            // k here and stays marked absent.
            Selected selected(selection_, static_cast<uint32_t>(idx), k);
            if (k != nullptr)
                k->present = true;
            if (!parameterValue(k, t->allMembers[idx]->type.get(), size, depth))
                return false;
        }
    }

    // Reads an EMHEADER (and NEXTINT) and tells where the member's value ends.
    bool emHeader(uint32_t &id, bool &mustUnderstand, size_t &valueEnd, bool &lengthInValue) {
        // The top bit is must-understand, the next 3 are the length code and the low 28 the id.
        // Codes 0 to 3 mean 1, 2, 4 or 8 bytes; code 4 puts the size into the next 4 bytes.
        uint32_t em = 0;
        if (!r_.u32(em))
            return truncated();
        mustUnderstand = (em & 0x80000000u) != 0;
        uint32_t lc = (em >> 28) & 7;
        id = em & 0x0FFFFFFF;
        lengthInValue = false;
        size_t size;
        if (lc < 4) {
            size = size_t(1) << lc;
        } else {
            uint32_t next = 0;
            if (!r_.u32(next))
                return truncated();
            if (lc == 4) {
                size = next;
            } else {
                // NEXTINT is also the value's own leading length: step back onto it.
                uint64_t scaled = lc == 5   ? next
                                  : lc == 6 ? uint64_t(next) * 4
                                            : uint64_t(next) * 8;
                // The 4 added bytes are the length itself, which is part of the value again: code
                // 6 with a next of 3 gives 3 * 4 + 4 = 16 bytes. Scaling in 64 bits keeps a large
                // next from wrapping before it is held against the buffer.
                size = static_cast<size_t>(std::min<uint64_t>(scaled + 4, SIZE_MAX));
                r_.seek(r_.pos() - 4);
                lengthInValue = true;
            }
        }
        if (size > r_.remaining())
            return fail("member length exceeds the buffer");
        valueEnd = r_.pos() + size;
        return true;
    }

    // The DHEADER tells where the members end, so there is no end marker. Each known member is
    // read under its own limit, and the reader then goes to valueEnd even if the member's type
    // took less than was sent.
    bool mutableXcdr2(Node *n, const DDS_TypeCode *t, int depth) {
        size_t outerEnd, innerEnd;
        if (!beginDelimited(outerEnd, innerEnd))
            return false;
        markAbsent(n, t);
        while (r_.remaining() > 0) {
            uint32_t id = 0;
            bool mu = false, inValue = false;
            size_t valueEnd = 0;
            if (!emHeader(id, mu, valueEnd, inValue))
                return false;
            int idx = findMemberById(t, static_cast<int32_t>(id));
            if (idx < 0) {
                if (mu)
                    return fail("unknown member id " + std::to_string(id) +
                                " marked must-understand");
                r_.seek(valueEnd);
                continue;
            }
            Node *k = n != nullptr ? &n->kids[idx] : nullptr;
            if (skipNonKey_ && depth == 0 && !t->allMembers[idx]->key)
                k = nullptr;
            Selected selected(selection_, static_cast<uint32_t>(idx), k);
            if (k != nullptr)
                k->present = true;
            size_t limitEnd = r_.limit(valueEnd);
            bool ok = value(k, t->allMembers[idx]->type.get(), false, depth + 1);
            r_.limit(limitEnd);
            if (!ok)
                return false;
            r_.seek(valueEnd);
        }
        endDelimited(outerEnd, innerEnd);
        return true;
    }

    // Decodes into a scratch node, so the boolean and enumerator checks of primitive apply here
    // too. The result is then taken from the field primitive filled: v.u for the kinds listed, v.i
    // for the others.
    bool discriminator(const DDS_TypeCode *dt, int64_t &disc) {
        dt = resolve(dt);
        Node d(dt);
        if (!primitive(&d, dt))
            return false;
        disc = d.v.i;
        if (dt->kind == DDS_TK_OCTET || dt->kind == DDS_TK_USHORT || dt->kind == DDS_TK_ULONG ||
            dt->kind == DDS_TK_ULONGLONG || dt->kind == DDS_TK_UINT8 || dt->kind == DDS_TK_WCHAR ||
            dt->kind == DDS_TK_BOOLEAN)
            disc = static_cast<int64_t>(d.v.u);
        return true;
    }

    // The discriminator picks the branch, and the node holds just that branch, as kids[0];
    // selectDiscriminator must therefore run before kids[0] is taken. If no branch matches, idx is
    // negative and nothing is read after the discriminator.
    bool unionValue(Node *n, const DDS_TypeCode *t, int depth) {
        if (t->extensibility == DDS_MUTABLE_EXTENSIBILITY)
            return mutableUnion(n, t, depth);
        bool delimited = r_.xcdr2() && t->extensibility == DDS_EXTENSIBLE_EXTENSIBILITY;
        size_t outerEnd = 0, innerEnd = 0;
        if (delimited && !beginDelimited(outerEnd, innerEnd))
            return false;
        int64_t disc;
        if (!discriminator(t->content.get(), disc))
            return false;
        int idx = unionMemberForDiscriminator(t, disc);
        Node *target = n;
        if (n != nullptr)
            n->selectDiscriminator(disc);
        if (idx >= 0) {
            Node *k = target != nullptr ? &target->kids[0] : nullptr;
            Selected selected(selection_, static_cast<uint32_t>(idx), k);
            if (!value(k, t->members[idx].type.get(), false, depth + 1))
                return false;
        }
        if (delimited)
            endDelimited(outerEnd, innerEnd);
        return true;
    }

    bool mutableUnion(Node *n, const DDS_TypeCode *t, int depth) {
        // Discriminator as member 0, then the selected branch.
        size_t outerEnd = 0, innerEnd = 0;
        if (r_.xcdr2() && !beginDelimited(outerEnd, innerEnd))
            return false;
        bool haveDisc = false;
        int64_t disc = 0;
        for (;;) {
            uint32_t id = 0;
            size_t valueEnd = 0, size = 0;
            bool mu = false, inValue = false;
            // In XCDR2 the loop ends with the region of the DHEADER, in XCDR1 at kPidListEnd.
            // Either header yields valueEnd, so the rest of the loop serves both.
            if (r_.xcdr2()) {
                if (r_.remaining() == 0)
                    break;
                if (!emHeader(id, mu, valueEnd, inValue))
                    return false;
            } else {
                if (!parameterHeader(id, size))
                    return false;
                if (id == kPidListEnd)
                    break;
                valueEnd = r_.pos() + size;
            }
            size_t limitEnd = r_.limit(valueEnd);
            size_t savedOrigin = r_.origin();
            if (!r_.xcdr2())
                r_.setOrigin(r_.pos());
            bool ok = true;
            // The discriminator comes first; branch ids may be 0 too.
            if (!haveDisc) {
                ok = discriminator(t->content.get(), disc);
                haveDisc = ok;
                if (ok && n != nullptr)
                    n->selectDiscriminator(disc);
            } else {
                int idx = -1;
                for (size_t i = 0; i < t->members.size(); ++i)
                    if (t->members[i].id == static_cast<int32_t>(id))
                        idx = static_cast<int>(i);
                if (idx >= 0) {
                    // Another branch than the picked one would not fit the node, whose kids[0]
                    // belongs to the branch the discriminator selected.
                    if (!haveDisc || unionMemberForDiscriminator(t, disc) != idx)
                        ok = fail("union branch does not match its discriminator");
                    else {
                        Node *k = n != nullptr ? &n->kids[0] : nullptr;
                        Selected selected(selection_, static_cast<uint32_t>(idx), k);
                        ok = value(k, t->members[idx].type.get(), false, depth + 1);
                    }
                } else if (mu) {
                    ok = fail("unknown union member id marked must-understand");
                }
            }
            r_.setOrigin(savedOrigin);
            r_.limit(limitEnd);
            if (!ok)
                return false;
            r_.seek(valueEnd);
        }
        if (!haveDisc)
            return fail("union without discriminator");
        if (r_.xcdr2())
            endDelimited(outerEnd, innerEnd);
        return true;
    }

    // Narrows the selection to a member for as long as it is decoded; a member outside the
    // selection is decoded without being stored.
    class Selected {
    public:
        // Without a selection nothing changes. Below a member selected as whole the selection is
        // turned off, so everything is stored; a partly selected one brings its own map. Outside
        // the selection the caller's pointer, taken by reference, becomes NULL; the current
        // selection can then stay, as nothing below a NULL node is stored.
        Selected(const Selection *&current, uint32_t index, Node *&member)
            : current_(current), saved_(current) {
            if (current == nullptr)
                return;
            auto it = current->members.find(index);
            if (it == current->members.end())
                member = nullptr;
            else
                current = it->second.whole ? nullptr : &it->second;
        }
        ~Selected() { current_ = saved_; }
        Selected(const Selected &) = delete;
        Selected &operator=(const Selected &) = delete;

    private:
        const Selection *&current_;
        const Selection *saved_;
    };

    CdrReader &r_;
    std::string &error_;
    bool skipNonKey_ = false;
    const Selection *selection_ = nullptr; // nullptr: everything
};

} // namespace

bool decodeSample(const uint8_t *data, size_t size, const DDS_TypeCode *type, bool keyOnly,
                  Node &node, std::string &error, bool keysOnlyStored, const Selection *selection) {
    error.clear();
    if (data == nullptr || size < 4) {
        error = "buffer shorter than the encapsulation header";
        return false;
    }
    // The id itself is big-endian in each sample, and its lowest bit gives the byte order of the
    // payload, 1 for little-endian. Id 0x0007 is thus kind 0x0006 in little-endian, read as XCDR2.
    uint16_t id = static_cast<uint16_t>(data[0] << 8 | data[1]);
    bool bigEndian = (id & 1) == 0;
    bool xcdr2;
    uint16_t kind = id & ~1;
    switch (kind) {
    case 0x0000:
    case 0x0002:
        xcdr2 = false;
        break;
    case 0x0006:
    case 0x0008:
    case 0x000a:
        xcdr2 = true;
        break;
    default:
        error = "unknown encapsulation kind " + std::to_string(id);
        return false;
    }
    // The header must be the one this type itself is written with. A known kind that belongs to
    // another form of type is refused here, before its payload is read with the wrong layout.
    if (data[0] != 0 || encapsulationId(type, xcdr2, bigEndian) != id) {
        error = "encapsulation kind " + std::to_string(id) + " does not suit type '" +
                resolve(type)->name + "'";
        return false;
    }
    CdrReader r(data + 4, size - 4, xcdr2, bigEndian);
    Decoder d(r, error);
    if (keysOnlyStored)
        d.skipNonKeyMembers();
    d.select(selection);
    // A fresh node brings the defaults for members that are missing or not stored, so nothing of
    // an earlier sample in node shows through.
    Node result(type);
    // Key-only samples have the flat form of keyFields whatever the extensibility of the type.
    // Bytes left after the value, such as the encoder's final padding, are no error.
    if (!(keyOnly ? d.keyFields(&result, type) : d.value(&result, type, false)))
        return false;
    node = std::move(result);
    return true;
}

} // namespace qel::xtypes
