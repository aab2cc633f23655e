/*
 * Decides whether samples written with a source type can be read with a target type. isAssignable
 * hands both types to a Checker, which compares them kind by kind and descends into elements,
 * members and union branches; a mismatch in a compared part makes the whole answer false. The
 * target goes first and the source second, and the order matters: a wider target takes a narrower
 * source, not the reverse. The caller's property relaxes or tightens the name, bound and id rules.
 */
#include "Assignability.hpp"

#include "TypeCodeImpl.hpp"

#include <set>

namespace qel::xtypes {
namespace {

class Checker {
public:
    explicit Checker(const DDS_TypeObjectAssignabilityProperty &p) : p_(p) {}

    // Both sides go through resolve first, so the kinds compared are those of the resolved types.
    // Nesting past depth 64 counts as not assignable, which bounds the recursion.
    bool assignable(const DDS_TypeCode *t, const DDS_TypeCode *s, int depth = 0) {
        t = resolve(t);
        s = resolve(s);
        if (t == nullptr || s == nullptr || depth > 64)
            return false;
        if (t->kind != s->kind)
            return false;
        switch (t->kind) {
        case DDS_TK_STRING:
        case DDS_TK_WSTRING:
            return p_.ignoreStringBounds || boundFits(t->bound, s->bound);
        case DDS_TK_SEQUENCE:
            return (p_.ignoreSequenceBounds || boundFits(t->bound, s->bound)) &&
                   assignable(t->content.get(), s->content.get(), depth + 1);
        case DDS_TK_ARRAY:
            // Arrays know no widening: 2 by 6 does not fit 3 by 4, though both hold 12 elements.
            return t->dimensions == s->dimensions &&
                   assignable(t->content.get(), s->content.get(), depth + 1);
        case DDS_TK_ENUM:
            return enumeration(t, s);
        case DDS_TK_STRUCT:
        case DDS_TK_VALUE:
            return structure(t, s, depth);
        case DDS_TK_UNION:
            return unionType(t, s, depth);
        default:
            return true; // same primitive kind
        }
    }

private:
    // Bound 0 is unbounded.
    bool boundFits(uint32_t t, uint32_t s) const {
        // With target 10 and source 5 the last line gives true, with 5 and 10 false; strict
        // checking or preventTypeWidening refuses both. The strict test comes first, so that an
        // unbounded target then takes only an unbounded source.
        if (p_.strictBoundEqualityChecking)
            return t == s;
        if (t == 0)
            return true;
        if (s == 0)
            return false;
        // A wider target takes every sample of a narrower source.
        return p_.preventTypeWidening ? t == s : t >= s;
    }

    // Works one way: each source literal is looked up in the target by ordinal, and extra target
    // literals do no harm. A target with ordinals 0 and 1 takes a source with only 0, but not one
    // that also has 2.
    bool enumeration(const DDS_TypeCode *t, const DDS_TypeCode *s) const {
        if (t->bitBound != s->bitBound)
            return false;
        if (!p_.ignoreEnumLiteralNames && t->name != s->name)
            return false;
        // Every literal the source can send must mean the same to the target.
        for (const Member &sl : s->members) {
            bool found = false;
            for (const Member &tl : t->members)
                if (tl.ordinal == sl.ordinal) {
                    found = p_.ignoreEnumLiteralNames || tl.name == sl.name;
                    break;
                }
            if (!found)
                return false;
        }
        return true;
    }

    bool sameMember(const Member &a, const Member &b, int depth) {
        if (!p_.ignoreMemberNames && a.name != b.name)
            return false;
        if (a.key != b.key)
            return false;
        return assignable(a.type.get(), b.type.get(), depth + 1);
    }

    bool structure(const DDS_TypeCode *t, const DDS_TypeCode *s, int depth) {
        if (t->extensibility != s->extensibility)
            return false;
        const auto &tm = t->allMembers;
        const auto &sm = s->allMembers;
        switch (t->extensibility) {
        case DDS_FINAL_EXTENSIBILITY:
            if (tm.size() != sm.size())
                return false;
            for (size_t i = 0; i < tm.size(); ++i)
                if (tm[i]->id != sm[i]->id || !sameMember(*tm[i], *sm[i], depth))
                    return false;
            return true;
        // Source {a, b, c} and target {a, b} have 2 members in common and c is left unread. The
        // other way round c keeps its default, which is why it must not be a key there.
        case DDS_EXTENSIBLE_EXTENSIBILITY: {
            // One must be a prefix of the other, sharing at least one member.
            size_t common = std::min(tm.size(), sm.size());
            if (common == 0 && (tm.size() + sm.size()) > 0)
                return false;
            for (size_t i = 0; i < common; ++i)
                if (tm[i]->id != sm[i]->id || !sameMember(*tm[i], *sm[i], depth))
                    return false;
            // A key the target expects must come from the source.
            for (size_t i = common; i < tm.size(); ++i)
                if (tm[i]->key)
                    return false;
            return true;
        }
        // Members carry their ids on the wire, so order does not matter and target members are
        // looked up by id. A non-key member missing on one side is passed over, a key missing on
        // either side is a refusal.
        default: {
            size_t matched = 0;
            for (const Member *m : tm) {
                int j = findMemberById(s, m->id);
                if (j < 0) {
                    if (m->key)
                        return false;
                    continue;
                }
                if (!sameMember(*m, *sm[j], depth))
                    return false;
                ++matched;
            }
            for (const Member *m : sm)
                if (m->key && findMemberById(t, m->id) < 0)
                    return false;
            return matched > 0 || (tm.empty() && sm.empty());
        }
        }
    }

    // Walks the source's labels, not the target's. If the source has labels 1 and 2 and only 1
    // finds a target branch, the two branches for 1 are compared and 2 is passed over; in a final
    // union, label 2 makes the answer false.
    bool unionType(const DDS_TypeCode *t, const DDS_TypeCode *s, int depth) {
        if (t->extensibility != s->extensibility)
            return false;
        const DDS_TypeCode *td = resolve(t->content.get());
        const DDS_TypeCode *sd = resolve(s->content.get());
        if (td->kind != sd->kind || (td->kind == DDS_TK_ENUM && !enumeration(td, sd)))
            return false;
        // Branches selected by the same label must agree.
        bool shared = false;
        for (const Member &sm : s->members) {
            for (int32_t label : sm.labels) {
                int ti = unionMemberForDiscriminator(t, label);
                if (ti < 0) {
                    if (t->extensibility == DDS_FINAL_EXTENSIBILITY)
                        return false;
                    continue;
                }
                shared = true;
                const Member &tm = t->members[ti];
                if (tm.id != sm.id && !p_.useTypeObjectV1Rules)
                    return false;
                if (!assignable(tm.type.get(), sm.type.get(), depth + 1) ||
                    (!p_.ignoreMemberNames && tm.name != sm.name))
                    return false;
            }
        }
        return shared || s->members.empty();
    }

    const DDS_TypeObjectAssignabilityProperty &p_;
};

} // namespace

bool isAssignable(const DDS_TypeCode *target, const DDS_TypeCode *source,
                  const DDS_TypeObjectAssignabilityProperty &property) {
    return Checker(property).assignable(target, source);
}

} // namespace qel::xtypes
