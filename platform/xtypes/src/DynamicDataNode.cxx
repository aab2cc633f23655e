#include "DynamicDataImpl.hpp"

#include <cmath>
#include <cstring>

namespace qel::xtypes {

void Node::init(const DDS_TypeCode *tc) {
    type = resolve(tc);
    v.ld = 0;
    std::memset(&v, 0, sizeof v);
    s.clear();
    ws.clear();
    kids.clear();
    branch = -1;
    present = true;
    if (type == nullptr)
        return;
    switch (type->kind) {
    case DDS_TK_ENUM:
        v.i = type->members.empty() ? 0 : type->members.front().ordinal;
        break;
    case DDS_TK_STRUCT:
    case DDS_TK_VALUE:
        kids.reserve(type->allMembers.size());
        for (const Member *m : type->allMembers) {
            kids.emplace_back(m->type.get());
            if (m->optional)
                kids.back().present = false;
        }
        break;
    case DDS_TK_ARRAY: {
        uint32_t count = elementCount(type);
        kids.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            kids.emplace_back(type->content.get());
        break;
    }
    case DDS_TK_UNION: {
        const DDS_TypeCode *d = resolve(type->content.get());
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

void Node::selectDiscriminator(int64_t disc) {
    v.i = disc;
    int idx = unionMemberForDiscriminator(type, disc);
    if (idx == branch)
        return;
    kids.clear();
    branch = idx;
    if (idx >= 0)
        kids.emplace_back(type->members[idx].type.get());
}

bool nodesEqual(const Node &a, const Node &b) {
    if (a.present != b.present)
        return false;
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
        return a.v.d == b.v.d || (std::isnan(a.v.d) && std::isnan(b.v.d));
    case DDS_TK_LONGDOUBLE:
        return a.v.ld == b.v.ld || (std::isnan(a.v.ld) && std::isnan(b.v.ld));
    case DDS_TK_STRUCT:
    case DDS_TK_VALUE:
    case DDS_TK_SEQUENCE:
    case DDS_TK_ARRAY:
    case DDS_TK_UNION:
        if (t->kind == DDS_TK_UNION && (a.v.i != b.v.i || a.branch != b.branch))
            return false;
        if (a.kids.size() != b.kids.size())
            return false;
        for (size_t i = 0; i < a.kids.size(); ++i)
            if (!nodesEqual(a.kids[i], b.kids[i]))
                return false;
        return true;
    default:
        return a.v.u == b.v.u;
    }
}

} // namespace qel::xtypes
