/*
 * Builds, resizes and compares the value tree behind dynamic data. A node keeps a scalar in the
 * union v, text in s or ws, and its children in kids. Sequences and arrays of primitives have no
 * children: their elements lie back to back in s, and packed() decides which of the two forms
 * applies. init gives a node the default value for its type and selectDiscriminator keeps a
 * union's single child in step with its discriminator. element and setElement copy packed elements
 * out of and into s, so code that walks the tree has to test packed() before it touches kids.
 */
#include "DynamicDataImpl.hpp"

#include <cmath>
#include <cstring>

namespace qel::xtypes {

// Resets the node completely, so it can be reused for another type. Sequences, strings and plain
// scalars need nothing beyond the clearing and end up empty or zero. A null type leaves an empty
// node that is still marked present.
void Node::init(const DDS_TypeCode *tc) {
    type = resolve(tc);
    v.ld = 0;
    // Clears every byte of the union, so whichever member is read next starts at zero.
    std::memset(&v, 0, sizeof v);
    s.clear();
    ws.clear();
    kids.clear();
    // Must be reset together with kids. selectDiscriminator returns early when the branch is
    // unchanged, so a stale index here would leave a selected member without its child.
    branch = -1;
    present = true;
    if (type == nullptr)
        return;
    switch (type->kind) {
    case DDS_TK_ENUM:
        // An enum defaults to its first enumerator, whose ordinal need not be 0.
        v.i = type->members.empty() ? 0 : type->members.front().ordinal;
        break;
    case DDS_TK_STRUCT:
    case DDS_TK_VALUE:
        kids.reserve(type->allMembers.size());
        // kids[i] belongs to allMembers[i]. Printing and filter paths index by this position, so
        // an absent optional member still takes up a slot.
        for (const Member *m : type->allMembers) {
            kids.emplace_back(m->type.get());
            if (m->optional)
                kids.back().present = false;
        }
        break;
    case DDS_TK_ARRAY: {
        uint32_t count = elementCount(type);
        // Arrays have their full element count from the start. A packed one is just zero bytes in
        // s, while others get one default child per element.
        if (packed()) {
            resizeElements(count);
            break;
        }
        kids.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            kids.emplace_back(type->content.get());
        break;
    }
    case DDS_TK_UNION: {
        const DDS_TypeCode *d = resolve(type->content.get());
        // The default discriminator is 0, or the first enumerator's ordinal for an enum. The
        // member that this value selects, if there is one, is created along with it.
        int64_t disc = 0;
        if (d->kind == DDS_TK_ENUM && !d->members.empty())
            disc = d->members.front().ordinal;
        selectDiscriminator(disc);
        break;
    }
    default:
        break;
    }
}

// Keeps the rule that kids holds exactly one child when branch is 0 or more, and none when it is
// negative.
void Node::selectDiscriminator(int64_t disc) {
    v.i = disc;
    int idx = unionMemberForDiscriminator(type, disc);
    // Discriminators that select the same member keep its value. If 1 and 2 both select member 0,
    // going from 1 to 2 changes v.i and leaves kids[0] alone.
    if (idx == branch)
        return;
    kids.clear();
    branch = idx;
    if (idx >= 0)
        kids.emplace_back(type->members[idx].type.get());
}

// Packed elements are stored as the accessors' types, whose sizes are the XCDR1 sizes.
static_assert(sizeof(long double) == 16 && sizeof(DDS_Wchar) == 4);

// Bytes per element in packed form, or 0 when the element is not primitive and needs child nodes.
size_t packedWidth(const DDS_TypeCode *element) {
    element = resolve(element);
    return isPrimitiveKind(element->kind) ? primitiveSize(element, false) : 0;
}

bool Node::packed() const {
    return type != nullptr && (type->kind == DDS_TK_SEQUENCE || type->kind == DDS_TK_ARRAY) &&
           packedWidth(type->content.get()) != 0;
}

// The element count is not stored but derived: 12 bytes in s with 4-byte elements make 3.
size_t Node::count() const {
    return packed() ? s.size() / packedWidth(type->content.get()) : kids.size();
}

namespace {

// Goes through memcpy because the bytes of a string need not be aligned for T. The index is not
// checked, so the caller keeps it below count().
template <class T> T packedAt(const std::string &bytes, size_t index) {
    T value;
    std::memcpy(&value, bytes.data() + index * sizeof(T), sizeof(T));
    return value;
}

// Overwrites in place and never grows the string; resizeElements has to make the room first.
template <class T> void packAt(std::string &bytes, size_t index, T value) {
    std::memcpy(bytes.data() + index * sizeof(T), &value, sizeof(T));
}

} // namespace

// Returns a standalone copy, so changing it does not change the collection until setElement writes
// it back. Valid only when packed() holds and index is below count(). Narrow elements are widened
// into v by signedness: the byte 0xFF becomes -1 through v.i as an int8, but 255 through v.u as a
// uint8.
Node Node::element(size_t index) const {
    Node e(type->content.get());
    switch (e.type->kind) {
    case DDS_TK_CHAR:
    case DDS_TK_INT8:
        e.v.i = packedAt<int8_t>(s, index);
        break;
    case DDS_TK_BOOLEAN:
    case DDS_TK_OCTET:
    case DDS_TK_UINT8:
        e.v.u = packedAt<uint8_t>(s, index);
        break;
    case DDS_TK_SHORT:
        e.v.i = packedAt<int16_t>(s, index);
        break;
    case DDS_TK_USHORT:
        e.v.u = packedAt<uint16_t>(s, index);
        break;
    case DDS_TK_LONG:
        e.v.i = packedAt<int32_t>(s, index);
        break;
    case DDS_TK_ULONG:
    case DDS_TK_WCHAR:
        e.v.u = packedAt<uint32_t>(s, index);
        break;
    case DDS_TK_FLOAT:
        // Floats are widened to double, so v.d serves both widths.
        e.v.d = packedAt<float>(s, index);
        break;
    case DDS_TK_LONGLONG:
        e.v.i = packedAt<int64_t>(s, index);
        break;
    case DDS_TK_ULONGLONG:
        e.v.u = packedAt<uint64_t>(s, index);
        break;
    case DDS_TK_DOUBLE:
        e.v.d = packedAt<double>(s, index);
        break;
    case DDS_TK_LONGDOUBLE:
        e.v.ld = packedAt<long double>(s, index);
        break;
    default:
        break;
    }
    return e;
}

// The element type decides which member of value.v is read, and value's own type is not looked at.
// Integers keep just their low bits: 300 written to an int8 element is stored as 44.
void Node::setElement(size_t index, const Node &value) {
    switch (resolve(type->content.get())->kind) {
    case DDS_TK_CHAR:
    case DDS_TK_INT8:
        packAt(s, index, static_cast<int8_t>(value.v.i));
        break;
    case DDS_TK_BOOLEAN:
    case DDS_TK_OCTET:
    case DDS_TK_UINT8:
        packAt(s, index, static_cast<uint8_t>(value.v.u));
        break;
    case DDS_TK_SHORT:
        packAt(s, index, static_cast<int16_t>(value.v.i));
        break;
    case DDS_TK_USHORT:
        packAt(s, index, static_cast<uint16_t>(value.v.u));
        break;
    case DDS_TK_LONG:
        packAt(s, index, static_cast<int32_t>(value.v.i));
        break;
    case DDS_TK_ULONG:
    case DDS_TK_WCHAR:
        packAt(s, index, static_cast<uint32_t>(value.v.u));
        break;
    case DDS_TK_FLOAT:
        packAt(s, index, static_cast<float>(value.v.d));
        break;
    case DDS_TK_LONGLONG:
        packAt(s, index, static_cast<int64_t>(value.v.i));
        break;
    case DDS_TK_ULONGLONG:
        packAt(s, index, static_cast<uint64_t>(value.v.u));
        break;
    case DDS_TK_DOUBLE:
        packAt(s, index, value.v.d);
        break;
    case DDS_TK_LONGDOUBLE:
        packAt(s, index, value.v.ld);
        break;
    default:
        break;
    }
}

// For packed collections only. Elements that stay keep their bytes, and new ones are zero bytes,
// which read back as 0 or false.
void Node::resizeElements(size_t count) {
    s.resize(count * packedWidth(type->content.get()), '\0');
}

// Deep comparison by kind and content. The type codes themselves are not compared, so two structs
// of different types are equal if their children match in order.
bool nodesEqual(const Node &a, const Node &b) {
    if (a.present != b.present)
        return false;
    // Two absent members are equal whatever values they still hold.
    if (!a.present)
        return true;
    const DDS_TypeCode *t = a.type;
    if (t == nullptr || b.type == nullptr)
        return t == b.type;
    if (t->kind != b.type->kind)
        return false;
    switch (t->kind) {
    case DDS_TK_STRING:
        return a.s == b.s;
    case DDS_TK_WSTRING:
        return a.ws == b.ws;
    case DDS_TK_FLOAT:
    case DDS_TK_DOUBLE:
        // NaN counts as equal to NaN here, unlike with ==, so that a node holding one equals its
        // own copy.
        return a.v.d == b.v.d || (std::isnan(a.v.d) && std::isnan(b.v.d));
    case DDS_TK_LONGDOUBLE:
        return a.v.ld == b.v.ld || (std::isnan(a.v.ld) && std::isnan(b.v.ld));
    case DDS_TK_SEQUENCE:
    case DDS_TK_ARRAY:
        if (a.packed()) {
            // Floating-point elements compare by value (0.0 and -0.0, NaNs); the others by bytes.
            const DDS_TCKind e = resolve(t->content.get())->kind;
            if (e != DDS_TK_FLOAT && e != DDS_TK_DOUBLE && e != DDS_TK_LONGDOUBLE)
                return a.s == b.s;
            if (a.count() != b.count())
                return false;
            for (size_t i = 0; i < a.count(); ++i)
                if (!nodesEqual(a.element(i), b.element(i)))
                    return false;
            return true;
        }
        // Collections that are not packed compare child by child, just like structs.
        [[fallthrough]];
    case DDS_TK_STRUCT:
    case DDS_TK_VALUE:
    case DDS_TK_UNION:
        // The discriminator counts by itself: two unions with the same member and value differ if
        // one was selected by 1 and the other by 2.
        if (t->kind == DDS_TK_UNION && (a.v.i != b.v.i || a.branch != b.branch))
            return false;
        if (a.kids.size() != b.kids.size())
            return false;
        for (size_t i = 0; i < a.kids.size(); ++i)
            if (!nodesEqual(a.kids[i], b.kids[i]))
                return false;
        return true;
    default:
        // Integers, chars, booleans and enums all compare through v.u, since equal signed values
        // have equal bits too.
        return a.v.u == b.v.u;
    }
}

} // namespace qel::xtypes
