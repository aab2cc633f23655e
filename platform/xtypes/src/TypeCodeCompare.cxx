/*
 * Decides whether two type codes describe the same type, and whether the members of one struct all
 * occur in another. The equality and equivalence calls share one helper, which checks for null,
 * runs a recursive comparison and copies out the first mismatch if a buffer is given. Strict mode
 * tells an alias from the type it stands for; the other mode looks through aliases at each nesting
 * level. The subset check pairs struct members by id and falls back to equivalence for other
 * kinds. A path string grows along the recursion so that a mismatch can be located.
 */
#include "TypeCodeImpl.hpp"

#include "CBoundary.hpp"

#include <cstring>
#include <string>

using qel::xtypes::Member;
using qel::xtypes::resolve;

namespace {

void setEx(DDS_ExceptionCode_t *ex, DDS_ExceptionCode_t code) {
    if (ex != nullptr)
        *ex = code;
}

// Compares two type codes; strict keeps aliases (and their names) significant.
class Comparer {
public:
    explicit Comparer(bool strict) : strict_(strict) {}

    bool same(const DDS_TypeCode *a, const DDS_TypeCode *b, const std::string &path) {
        // Resolving here, not once at the top, also looks through aliases in members, elements and
        // base types, because the recursion comes back through this method. In strict mode an
        // alias and its target fail at the kind check below.
        if (!strict_) {
            a = resolve(a);
            b = resolve(b);
        }
        // Ends the walk early for shared nodes such as the constant primitives, and also accepts
        // two null pointers. After the next check both pointers can be dereferenced.
        if (a == b)
            return true;
        if (a == nullptr || b == nullptr)
            return fail(path, "one type is missing");
        if (a->kind != b->kind)
            return fail(path, std::string("kinds differ (") + DDS_TCKind_toString(a->kind) +
                                  " vs " + DDS_TCKind_toString(b->kind) + ")");
        switch (a->kind) {
        case DDS_TK_STRING:
        case DDS_TK_WSTRING:
            return a->bound == b->bound || fail(path, "string bounds differ");
        case DDS_TK_SEQUENCE:
            if (a->bound != b->bound)
                return fail(path, "sequence bounds differ");
            // "[]" marks the step into the element type: a mismatch in the elements of member pts
            // of struct Shape is reported under "Shape.pts[]".
            return same(a->content.get(), b->content.get(), path + "[]");
        case DDS_TK_ARRAY:
            if (a->dimensions != b->dimensions)
                return fail(path, "array dimensions differ");
            return same(a->content.get(), b->content.get(), path + "[]");
        case DDS_TK_ALIAS:
            if (a->name != b->name)
                return fail(path, "alias names differ ('" + a->name + "' vs '" + b->name + "')");
            // Reached only in strict mode, since resolve() has removed the aliases otherwise. The
            // path is passed on unchanged because an alias adds no nesting.
            return same(a->content.get(), b->content.get(), path);
        case DDS_TK_ENUM:
            return sameEnum(a, b, path);
        case DDS_TK_STRUCT:
        case DDS_TK_VALUE:
        case DDS_TK_UNION:
            return sameAggregate(a, b, path);
        default:
            return true;
        }
    }

    // Stays empty while the types match. Callers return as soon as a check fails, so it holds the
    // first mismatch met.
    std::string reason;

private:
    // Returns false so that a caller can record the reason and leave in one statement. An empty
    // path means the outermost type and gives, for example, "type: sequence bounds differ".
    bool fail(const std::string &path, const std::string &what) {
        reason = (path.empty() ? std::string("type") : path) + ": " + what;
        return false;
    }

    bool sameEnum(const DDS_TypeCode *a, const DDS_TypeCode *b, const std::string &path) {
        if (a->name != b->name)
            return fail(path, "enum names differ ('" + a->name + "' vs '" + b->name + "')");
        if (a->bitBound != b->bitBound)
            return fail(path, "enum bit bounds differ");
        if (a->members.size() != b->members.size())
            return fail(path, "enumerator counts differ");
        // Compares by position, so the same enumerators in another order do not match. The size
        // check above keeps the index valid for b.
        for (size_t i = 0; i < a->members.size(); ++i)
            if (a->members[i].name != b->members[i].name ||
                a->members[i].ordinal != b->members[i].ordinal)
                return fail(path, "enumerator '" + a->members[i].name + "' differs");
        return true;
    }

    bool sameAggregate(const DDS_TypeCode *a, const DDS_TypeCode *b, const std::string &path) {
        // Starts the path with the type name at the top level, giving "Shape.pts" for a member.
        std::string where = path.empty() ? a->name : path;
        if (a->name != b->name)
            return fail(path, "type names differ ('" + a->name + "' vs '" + b->name + "')");
        if (a->extensibility != b->extensibility)
            return fail(where, "extensibility kinds differ");
        // Leaves either two base types or none, so the recursion below never sees just one.
        if ((a->base == nullptr) != (b->base == nullptr))
            return fail(where, "only one type has a base type");
        if (a->base && !same(a->base.get(), b->base.get(), where + "(base)"))
            return false;
        if (a->kind == DDS_TK_UNION) {
            if (!same(a->content.get(), b->content.get(), where + "(discriminator)"))
                return false;
            if (a->defaultIndex != b->defaultIndex)
                return fail(where, "default members differ");
        }
        // Only the own members are walked here; inherited ones were covered by the comparison of
        // the base types.
        if (a->members.size() != b->members.size())
            return fail(where, "member counts differ");
        for (size_t i = 0; i < a->members.size(); ++i) {
            const Member &ma = a->members[i];
            const Member &mb = b->members[i];
            std::string mpath = where + "." + ma.name;
            if (ma.name != mb.name)
                return fail(where, "member names differ ('" + ma.name + "' vs '" + mb.name + "')");
            if (ma.id != mb.id)
                return fail(mpath, "member ids differ");
            if (ma.key != mb.key)
                return fail(mpath, "key flags differ");
            if (ma.optional != mb.optional)
                return fail(mpath, "optional flags differ");
            if (ma.labels != mb.labels)
                return fail(mpath, "case labels differ");
            // The nested call has already stored a reason with the longer path, so a plain false
            // keeps it.
            if (!same(ma.type.get(), mb.type.get(), mpath))
                return false;
        }
        return true;
    }

    bool strict_;
};

DDS_Boolean compare(const DDS_TypeCode *self, const DDS_TypeCode *other, bool strict, char *reason,
                    size_t reasonSize, DDS_ExceptionCode_t *ex) {
    if (self == nullptr || other == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return DDS_BOOLEAN_FALSE;
    }
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    Comparer c(strict);
    bool result = c.same(self, other, "");
    // Cuts the text to fit: a reasonSize of 8 leaves room for 7 characters and the terminator.
    // Equal types give an empty string.
    if (reason != nullptr && reasonSize > 0) {
        size_t n = std::min(reasonSize - 1, c.reason.size());
        std::memcpy(reason, c.reason.data(), n);
        reason[n] = '\0';
    }
    return result ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
}

} // namespace

extern "C" {

// The function try block takes its handler from the macro after the body, so a new entry point in
// this style needs both.
DDS_Boolean DDS_TypeCode_equal(const DDS_TypeCode *self, const DDS_TypeCode *other,
                               DDS_ExceptionCode_t *ex) try {
    return compare(self, other, true, nullptr, 0, ex);
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, DDS_BOOLEAN_FALSE))

DDS_Boolean DDS_TypeCode_equivalent(const DDS_TypeCode *self, const DDS_TypeCode *other,
                                    DDS_ExceptionCode_t *ex) try {
    return compare(self, other, false, nullptr, 0, ex);
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, DDS_BOOLEAN_FALSE))

DDS_Boolean DDS_TypeCode_equivalent_w_reason(const DDS_TypeCode *self, const DDS_TypeCode *other,
                                             char *reason, size_t reason_size,
                                             DDS_ExceptionCode_t *ex) try {
    return compare(self, other, false, reason, reason_size, ex);
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, DDS_BOOLEAN_FALSE))

DDS_Boolean DDS_TypeCode_is_subset_of(const DDS_TypeCode *self, const DDS_TypeCode *other,
                                      DDS_ExceptionCode_t *ex) try {
    if (self == nullptr || other == nullptr) {
        setEx(ex, DDS_BAD_PARAM_SYSTEM_EXCEPTION_CODE);
        return DDS_BOOLEAN_FALSE;
    }
    setEx(ex, DDS_NO_EXCEPTION_CODE);
    const DDS_TypeCode *a = resolve(self);
    const DDS_TypeCode *b = resolve(other);
    if (a->kind != DDS_TK_STRUCT || b->kind != DDS_TK_STRUCT)
        return DDS_TypeCode_equivalent(a, b, ex);
    // Walks inherited members too. A struct without members is a subset of any struct, since the
    // loop finds nothing to reject.
    for (const Member *m : a->allMembers) {
        int j = qel::xtypes::findMemberById(b, m->id);
        if (j < 0)
            return DDS_BOOLEAN_FALSE;
        // The index returned by findMemberById() counts in allMembers, not in members.
        const Member *o = b->allMembers[j];
        if (o->name != m->name || o->key != m->key)
            return DDS_BOOLEAN_FALSE;
        // Member types must be equivalent as a whole: a nested struct that is merely a subset is
        // refused.
        if (!DDS_TypeCode_equivalent(m->type.get(), o->type.get(), ex))
            return DDS_BOOLEAN_FALSE;
    }
    return DDS_BOOLEAN_TRUE;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::noMemory(ex, DDS_BOOLEAN_FALSE))

} // extern "C"
