/*
 * Implements the C API for samples whose type is known only at run time: a sample is a tree of
 * Node values shaped by a DDS_TypeCode. Accessors get the current node from node(), and most then
 * call locate(), which finds a member by name or id, checks its type and reports the result in a
 * Target; typed getters and setters convert between that node and the caller's value. A sample can
 * also be a holder bound to a member of another one. It then stores only a path and looks the node
 * up again at each use, so both samples share the same data. Failures that go through fail() leave
 * a text in the sample's lastError.
 */
#include "DynamicDataImpl.hpp"

#include "CBoundary.hpp"
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

using qel::xtypes::Member;
using qel::xtypes::Node;
using qel::xtypes::resolve;

// Resolves the node this sample stands for. It recurses through boundTo, so a holder bound to
// another holder works as well. The result is a pointer into a live tree: resizing a sequence or
// selecting another union branch may invalidate it, so fetch it again after such a change.
Node *DDS_DynamicData::node() const {
    // An unbound sample uses its own root. One created without a type has no root and yields NULL
    // until it is bound.
    if (boundTo == nullptr)
        return hasRoot ? const_cast<Node *>(&root) : nullptr;
    Node *n = boundTo->node();
    for (const Step &step : path) {
        // A sequence may have shrunk since the bind, so the stored index is checked against the
        // current kids.
        if (n == nullptr || step.index >= n->kids.size())
            return nullptr;
        n = &n->kids[step.index];
        // Types are compared by pointer. If the union now holds a branch of another type, the
        // holder is reported as lost rather than reading a node of the wrong shape.
        if (n->type != step.type)
            return nullptr;
    }
    return n;
}

// Ends a binding and returns the sample to its own type. The root is not touched while bound, so
// whatever it held before is visible again afterwards. On an unbound sample this changes nothing
// of substance.
void DDS_DynamicData::detach() {
    if (boundTo != nullptr)
        std::erase(boundTo->holders, this);
    boundTo = nullptr;
    path.clear();
    type = ownType;
}

DDS_DynamicData::~DDS_DynamicData() {
    // Leaves the parent's holders list first; otherwise the parent would later write to this
    // destroyed object.
    detach();
    // Holders bound to this sample become unbound rather than dangling.
    for (DDS_DynamicData *h : holders) {
        // The fields are reset by hand because h->detach() would erase from the very list this
        // loop is walking.
        h->boundTo = nullptr;
        h->path.clear();
        h->type = h->ownType;
    }
}

const DDS_DynamicDataProperty_t DDS_DYNAMIC_DATA_PROPERTY_DEFAULT =
    DDS_DynamicDataProperty_t_INITIALIZER;

namespace {

// How locate() treats a member that is not there. For an absent optional member, Read returns
// NO_DATA, Peek hands out the node without changing it, and Write marks it present. Only Write may
// select a union branch or grow a sequence.
enum class Access { Read, Peek, Write };

// Stores the message and passes the code through, so callers can write return fail(...). It works
// on const samples too, since getters also report errors. Successful calls do not clear the text,
// so lastError is meaningful only right after a failure.
DDS_ReturnCode_t fail(const DDS_DynamicData *self, DDS_ReturnCode_t rc, const std::string &msg) {
    if (self != nullptr)
        self->lastError = msg;
    return rc;
}

// A name takes precedence over the id, just as it does in locate().
std::string memberText(const char *name, DDS_DynamicDataMemberId id) {
    return name != nullptr ? std::string("member '") + name + "'"
                           : "member id " + std::to_string(id);
}

// The result of locate(). For a packed element, node points at scratch inside this same object, so
// a filled Target must not be copied or moved: the copy's node would still point into the old one.
struct Target {
    Node *node = nullptr;
    const DDS_TypeCode *type = nullptr; // unresolved member or element type
    const Member *member = nullptr;
    uint32_t index = 0; // in the parent node's kids, or among its packed elements
    // An element of a packed collection is read into scratch (node points at it); commit
    // writes a change back.
    Node *packedIn = nullptr;
    Node scratch;

    // Resets packedIn as well, so a Target can be used for a second lookup. For a packed element
    // packedIn must therefore be set after this call.
    void point(Node *n, const DDS_TypeCode *t, const Member *m, uint32_t i) {
        node = n;
        type = t;
        member = m;
        index = i;
        packedIn = nullptr;
    }
};

// Must follow a change to a located node that may be a packed element, or the change stays in
// scratch and is lost. For other nodes it does nothing, because node already points into the tree.
void commit(Target &t) {
    if (t.packedIn != nullptr)
        t.packedIn->setElement(t.index, *t.node);
}

// Finds a member of the sample's current node. Write makes optional members present, selects
// union branches and grows sequences, but only once check() accepted the member's type.
DDS_ReturnCode_t locate(const DDS_DynamicData *cself, const char *name, DDS_DynamicDataMemberId id,
                        Access access, Target &out,
                        const std::function<bool(const DDS_TypeCode *)> &check = {}) {
    if (cself == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    // One lookup serves getters and setters, so const is cast away here. With Read and Peek the
    // tree is left as it is; only lastError may change.
    auto *self = const_cast<DDS_DynamicData *>(cself);
    Node *node = self->node();
    if (node == nullptr || node->type == nullptr)
        return fail(self, DDS_RETCODE_PRECONDITION_NOT_MET,
                    self->boundTo != nullptr ? "the bound member no longer exists"
                                             : "sample has no type (unbound holder)");
    const DDS_TypeCode *t = node->type;
    // Without a check any member type is accepted. The check receives the type as declared,
    // possibly an alias, so callers resolve it themselves.
    auto accept = [&](const DDS_TypeCode *mt) { return !check || check(mt); };
    switch (t->kind) {
    case DDS_TK_STRUCT:
    case DDS_TK_VALUE: {
        // When a name is given the id is ignored.
        int idx = name != nullptr ? qel::xtypes::findMemberByName(t, name)
                                  : qel::xtypes::findMemberById(t, id);
        if (idx < 0)
            return fail(self, DDS_RETCODE_BAD_PARAMETER,
                        "no " + memberText(name, id) + " in type '" + t->name + "'");
        const Member *m = t->allMembers[idx];
        // Tested before the member is made present, so a call with the wrong type leaves the
        // optional member absent.
        if (!accept(m->type.get()))
            return fail(self, DDS_RETCODE_BAD_PARAMETER,
                        "type mismatch for " + memberText(name, id));
        // kids runs parallel to allMembers, so one index serves both.
        Node &kid = node->kids[idx];
        if (!kid.present) {
            if (access == Access::Read)
                return fail(self, DDS_RETCODE_NO_DATA,
                            "optional " + memberText(name, id) + " is absent");
            if (access == Access::Write)
                kid.present = true;
        }
        out.point(&kid, m->type.get(), m, static_cast<uint32_t>(idx));
        return DDS_RETCODE_OK;
    }
    // A union node keeps its discriminator in itself and the selected member's value in kids[0].
    // branch is the index of the selected member, negative when none is selected.
    case DDS_TK_UNION: {
        int idx = -1;
        for (size_t i = 0; i < t->members.size(); ++i)
            if (name != nullptr ? t->members[i].name == name : t->members[i].id == id)
                idx = static_cast<int>(i);
        if (idx < 0)
            return fail(self, DDS_RETCODE_BAD_PARAMETER,
                        "no " + memberText(name, id) + " in union '" + t->name + "'");
        const Member &m = t->members[idx];
        if (!accept(m.type.get()))
            return fail(self, DDS_RETCODE_BAD_PARAMETER,
                        "type mismatch for " + memberText(name, id));
        // When the member is already selected the discriminator stays as it is. Take a member with
        // labels 2 and 3: writing it while the discriminator is 3 keeps 3, but writing it while
        // another member is selected sets the first label, 2. A member without labels is the
        // default one and gets a value computed from the union type.
        if (node->branch != idx) {
            if (access != Access::Write)
                return fail(self, DDS_RETCODE_NO_DATA,
                            "union " + memberText(name, id) + " is not selected");
            node->selectDiscriminator(m.labels.empty() ? qel::xtypes::unionDefaultDiscriminator(t)
                                                       : m.labels.front());
        }
        // The index is 0 and not idx, because the index refers to kids and a union has its value
        // in kids[0].
        out.point(&node->kids[0], m.type.get(), &m, 0);
        return DDS_RETCODE_OK;
    }
    case DDS_TK_SEQUENCE:
    case DDS_TK_ARRAY: {
        // Elements have no names. Id 1 is the first element, so 0 is rejected before the
        // subtraction below could wrap around.
        if (name != nullptr || id < 1)
            return fail(self, DDS_RETCODE_BAD_PARAMETER,
                        "elements are named by their 1-based index as member id");
        if (!accept(t->content.get()))
            return fail(self, DDS_RETCODE_BAD_PARAMETER, "type mismatch for the elements");
        size_t index = static_cast<size_t>(id) - 1;
        // Only a Write on a sequence may go past the end. With 2 elements, writing id 5 gives
        // index 4 and grows the sequence to 5 elements, those in between being newly created. With
        // a bound of 4 the same call fails, as index 4 is not below the bound. A bound of 0 means
        // unbounded.
        if (index >= node->count()) {
            if (t->kind == DDS_TK_ARRAY || access != Access::Write)
                return fail(self, DDS_RETCODE_BAD_PARAMETER,
                            "element " + std::to_string(id) + " is out of range");
            if (t->bound != 0 && index >= t->bound)
                return fail(self, DDS_RETCODE_BAD_PARAMETER,
                            "element " + std::to_string(id) + " exceeds the sequence bound");
            // Packed collections hold their elements in one block instead of kids, so the two
            // forms grow differently.
            if (node->packed())
                node->resizeElements(index + 1);
            else
                node->kids.resize(index + 1, Node(t->content.get()));
        }
        // A packed element has no Node of its own. It is unpacked into scratch, and packedIn
        // remembers the collection so that commit() can write it back.
        if (node->packed()) {
            out.scratch = node->element(index);
            out.point(&out.scratch, t->content.get(), nullptr, static_cast<uint32_t>(index));
            out.packedIn = node;
        } else {
            out.point(&node->kids[index], t->content.get(), nullptr, static_cast<uint32_t>(index));
        }
        return DDS_RETCODE_OK;
    }
    // The sample's own type may be a primitive or a string, which has nothing to look up.
    default:
        return fail(self, DDS_RETCODE_PRECONDITION_NOT_MET, "a sample of this kind has no members");
    }
}

// Tells which kinds keep their value in v.i rather than v.u. store() and load() both rely on it,
// so a kind changed here changes for both at once. DDS_TK_CHAR counts as signed, DDS_TK_OCTET does
// not.
bool isSigned(DDS_TCKind k) {
    return k == DDS_TK_SHORT || k == DDS_TK_LONG || k == DDS_TK_LONGLONG || k == DDS_TK_INT8 ||
           k == DDS_TK_CHAR || k == DDS_TK_ENUM;
}

// Whether a getter of kind g may read a member of kind m without loss.
bool canRead(DDS_TCKind g, DDS_TCKind m) {
    if (g == m)
        return true;
    // Widening goes one way. A long getter takes a short or ushort member, but not a ulong, whose
    // 4294967295 would not fit. Kinds not listed, such as boolean and char, need an exact match.
    switch (g) {
    case DDS_TK_SHORT:
        return m == DDS_TK_INT8 || m == DDS_TK_OCTET || m == DDS_TK_UINT8;
    case DDS_TK_USHORT:
        return m == DDS_TK_OCTET || m == DDS_TK_UINT8;
    case DDS_TK_LONG:
        return m == DDS_TK_SHORT || m == DDS_TK_USHORT || m == DDS_TK_OCTET || m == DDS_TK_INT8 ||
               m == DDS_TK_UINT8 || m == DDS_TK_ENUM;
    case DDS_TK_ULONG:
        return m == DDS_TK_USHORT || m == DDS_TK_OCTET || m == DDS_TK_UINT8 || m == DDS_TK_ENUM;
    case DDS_TK_LONGLONG:
        return m == DDS_TK_SHORT || m == DDS_TK_USHORT || m == DDS_TK_LONG || m == DDS_TK_ULONG ||
               m == DDS_TK_OCTET || m == DDS_TK_INT8 || m == DDS_TK_UINT8 || m == DDS_TK_ENUM;
    case DDS_TK_ULONGLONG:
        return m == DDS_TK_USHORT || m == DDS_TK_ULONG || m == DDS_TK_OCTET || m == DDS_TK_UINT8;
    case DDS_TK_DOUBLE:
        return m == DDS_TK_FLOAT;
    case DDS_TK_LONGDOUBLE:
        return m == DDS_TK_FLOAT || m == DDS_TK_DOUBLE;
    default:
        return false;
    }
}

// Stricter than canRead(): a setter's kind has to equal the member's, with no widening. Enum
// members are the exception and take long or ulong; setValue() then checks that the number is one
// of the enumerators.
bool canWrite(DDS_TCKind s, const DDS_TypeCode *member) {
    DDS_TCKind m = resolve(member)->kind;
    return s == m || (m == DDS_TK_ENUM && (s == DDS_TK_LONG || s == DDS_TK_ULONG));
}

bool validEnumerator(const DDS_TypeCode *e, int64_t value) {
    for (const Member &m : e->members)
        if (m.ordinal == value)
            return true;
    return false;
}

// The member's kind, not the setter's, selects the field of v, and load() must select the same
// one. A ulong 3 written to an enum member goes to v.i, since isSigned() includes enums. Booleans
// are normalised to 0 or 1.
template <class T> void store(Node &n, DDS_TCKind kind, T value) {
    if (kind == DDS_TK_FLOAT || kind == DDS_TK_DOUBLE)
        n.v.d = static_cast<double>(value);
    else if (kind == DDS_TK_LONGDOUBLE)
        n.v.ld = static_cast<long double>(value);
    else if (kind == DDS_TK_BOOLEAN)
        n.v.u = value ? 1 : 0;
    else if (isSigned(kind))
        n.v.i = static_cast<int64_t>(value);
    else
        n.v.u = static_cast<uint64_t>(value);
}

// Picks the field by the node's own kind and converts only afterwards, which is what makes
// widening work: a short member holding -5 is read from v.i and becomes a long -5, while an octet
// 200 comes from v.u and stays 200. Relies on canRead() having accepted the pair of kinds.
template <class T> T load(const Node &n) {
    DDS_TCKind kind = n.type->kind;
    if (kind == DDS_TK_FLOAT || kind == DDS_TK_DOUBLE)
        return static_cast<T>(n.v.d);
    if (kind == DDS_TK_LONGDOUBLE)
        return static_cast<T>(n.v.ld);
    if (isSigned(kind))
        return static_cast<T>(n.v.i);
    return static_cast<T>(n.v.u);
}

// Shared body of the scalar setters. kind is the DDS kind that belongs to T; the accessor macro
// supplies both together.
template <class T>
DDS_ReturnCode_t setValue(DDS_DynamicData *self, const char *name, DDS_DynamicDataMemberId id,
                          DDS_TCKind kind, T value) {
    Target t;
    DDS_ReturnCode_t rc = locate(self, name, id, Access::Write, t,
                                 [&](const DDS_TypeCode *mt) { return canWrite(kind, mt); });
    if (rc != DDS_RETCODE_OK)
        return rc;
    // node->type has aliases resolved, unlike Target::type, so its kind can be tested directly.
    const DDS_TypeCode *mt = t.node->type;
    if (mt->kind == DDS_TK_ENUM && !validEnumerator(mt, static_cast<int64_t>(value)))
        return fail(self, DDS_RETCODE_BAD_PARAMETER,
                    "value " + std::to_string(static_cast<int64_t>(value)) +
                        " is no enumerator of '" + mt->name + "'");
    store(*t.node, mt->kind, value);
    // Needed when the target is an element of a packed sequence or array, where store() changed
    // only the scratch node.
    commit(t);
    return DDS_RETCODE_OK;
}

// Shared body of the scalar getters. An absent optional member or an unselected union member gives
// NO_DATA, and *value is then left untouched.
template <class T>
DDS_ReturnCode_t getValue(const DDS_DynamicData *self, T *value, const char *name,
                          DDS_DynamicDataMemberId id, DDS_TCKind kind) {
    if (value == nullptr)
        return fail(self, DDS_RETCODE_BAD_PARAMETER, "value is NULL");
    Target t;
    DDS_ReturnCode_t rc = locate(self, name, id, Access::Read, t, [&](const DDS_TypeCode *mt) {
        return canRead(kind, resolve(mt)->kind);
    });
    if (rc != DDS_RETCODE_OK)
        return rc;
    *value = load<T>(*t.node);
    return DDS_RETCODE_OK;
}

// The collection member, checked to hold elements of the kind.
DDS_ReturnCode_t locateCollection(const DDS_DynamicData *self, const char *name,
                                  DDS_DynamicDataMemberId id, Access access, DDS_TCKind kind,
                                  Target &t) {
    // The element kind has to match exactly, without the widening canRead() allows, because
    // setArray() and getArray() copy the raw element bytes. Aliases are resolved for both the
    // collection and its elements.
    return locate(self, name, id, access, t, [&](const DDS_TypeCode *mt) {
        const DDS_TypeCode *c = resolve(mt);
        return (c->kind == DDS_TK_SEQUENCE || c->kind == DDS_TK_ARRAY) &&
               resolve(c->content.get())->kind == kind;
    });
}

// Replaces the whole content of a sequence or array member. A sequence takes on the given length,
// down to 0, where array may be NULL; an array accepts only its full element count.
template <class T>
DDS_ReturnCode_t setArray(DDS_DynamicData *self, const char *name, DDS_DynamicDataMemberId id,
                          DDS_TCKind kind, DDS_UnsignedLong length, const T *array) {
    if (array == nullptr && length > 0)
        return fail(self, DDS_RETCODE_BAD_PARAMETER, "array is NULL");
    Target t;
    // Check sizes before anything changes.
    DDS_ReturnCode_t rc = locateCollection(self, name, id, Access::Peek, kind, t);
    if (rc != DDS_RETCODE_OK)
        return rc;
    const DDS_TypeCode *c = t.node->type;
    if (c->kind == DDS_TK_ARRAY && length != qel::xtypes::elementCount(c))
        return fail(self, DDS_RETCODE_BAD_PARAMETER, "array length differs from the type's");
    if (c->kind == DDS_TK_SEQUENCE && c->bound != 0 && length > c->bound)
        return fail(self, DDS_RETCODE_BAD_PARAMETER, "sequence longer than its bound");
    // The same lookup has just succeeded, so its result is not tested again. This time it marks an
    // absent optional member as present and fills t anew.
    locateCollection(self, name, id, Access::Write, kind, t);
    // Collections of the accessors' kinds are packed with the accessor's type: one copy.
    t.node->resizeElements(length);
    if (kind == DDS_TK_BOOLEAN) {
        // Any non-zero input is stored as 1, which a plain copy of the bytes would not ensure. An
        // input of 5 becomes 1.
        for (DDS_UnsignedLong i = 0; i < length; ++i)
            t.node->s[i] = array[i] ? 1 : 0;
    } else if (length > 0) {
        // Length 0 is kept away from memcpy because array may be NULL then. Three 4-byte values
        // copy 12 bytes.
        std::memcpy(t.node->s.data(), array, length * sizeof(T));
    }
    return DDS_RETCODE_OK;
}

// length is the capacity on entry and the element count on return. A NULL array with *length 0
// asks for the size: for 5 elements the call returns OUT_OF_RESOURCES and sets *length to 5, while
// an empty collection simply succeeds with 0.
template <class T>
DDS_ReturnCode_t getArray(const DDS_DynamicData *self, T *array, DDS_UnsignedLong *length,
                          const char *name, DDS_DynamicDataMemberId id, DDS_TCKind kind) {
    if (length == nullptr || (array == nullptr && *length > 0))
        return fail(self, DDS_RETCODE_BAD_PARAMETER, "array or length is NULL");
    Target t;
    DDS_ReturnCode_t rc = locateCollection(self, name, id, Access::Read, kind, t);
    if (rc != DDS_RETCODE_OK)
        return rc;
    size_t n = t.node->count();
    // Nothing is copied when the buffer is too small; the caller gets the needed count and can try
    // again.
    if (n > *length) {
        *length = static_cast<DDS_UnsignedLong>(n);
        return fail(self, DDS_RETCODE_OUT_OF_RESOURCES, "array too small for the elements");
    }
    if (n > 0)
        std::memcpy(array, t.node->s.data(), n * sizeof(T));
    *length = static_cast<DDS_UnsignedLong>(n);
    return DDS_RETCODE_OK;
}

// The name is stored as a pointer, not copied. Callers pass strings owned by the type code, so it
// stays valid only as long as that type does. member_kind and element_kind are resolved kinds; the
// latter is DDS_TK_NULL for members that are no collection.
void fillInfo(DDS_DynamicDataMemberInfo *info, const Node &n, DDS_DynamicDataMemberId id,
              const char *name) {
    info->member_id = id;
    info->member_name = name;
    info->member_exists = n.present ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
    info->member_kind = n.type->kind;
    info->element_count = 0;
    info->element_kind = DDS_TK_NULL;
    if (n.type->kind == DDS_TK_SEQUENCE || n.type->kind == DDS_TK_ARRAY) {
        info->element_count = static_cast<DDS_UnsignedLong>(n.count());
        info->element_kind = resolve(n.type->content.get())->kind;
    }
}

// Points every node at the types of an equivalent type code.
void retype(Node &n, const DDS_TypeCode *tc) {
    // The tree must already have the shape of tc, since kids are paired with members by position.
    // Packed collections have no kids, so setting the type of the collection node is enough for
    // them.
    n.type = resolve(tc);
    switch (n.type->kind) {
    case DDS_TK_STRUCT:
    case DDS_TK_VALUE:
        for (size_t i = 0; i < n.kids.size(); ++i)
            retype(n.kids[i], n.type->allMembers[i]->type.get());
        break;
    case DDS_TK_SEQUENCE:
    case DDS_TK_ARRAY:
        for (Node &k : n.kids)
            retype(k, n.type->content.get());
        break;
    case DDS_TK_UNION:
        // Without a selected branch there is no member type to give to kids[0].
        if (n.branch >= 0)
            retype(n.kids[0], n.type->members[n.branch].type.get());
        break;
    default:
        break;
    }
}

} // namespace

extern "C" {

// With a NULL type this creates an empty holder, of use only once it is bound to a member. The
// type is kept by pointer, not copied, so it must outlive the sample.
DDS_DynamicData *DDS_DynamicData_new(const DDS_TypeCode *type,
                                     const DDS_DynamicDataProperty_t *) try {
    // Rejects a type that does not resolve to an actual one, so that root is never initialised
    // from it.
    if (type != nullptr && resolve(type) == nullptr)
        return nullptr;
    // nothrow covers only the object itself. Building the root may still throw, and the unique_ptr
    // then frees the half-built sample.
    std::unique_ptr<DDS_DynamicData> self(new (std::nothrow) DDS_DynamicData);
    if (self == nullptr)
        return nullptr;
    self->type = type;
    self->ownType = type;
    if (type != nullptr) {
        self->root.init(type);
        self->hasRoot = true;
    }
    return self.release();
}
// The function body is a try block and this macro supplies its handler, as exceptions must not
// travel into C callers.
QEL_XTYPES_C_BOUNDARY(nullptr)

void DDS_DynamicData_delete(DDS_DynamicData *self) try { delete self; }
QEL_XTYPES_C_BOUNDARY()

const DDS_TypeCode *DDS_DynamicData_get_type(const DDS_DynamicData *self) try {
    // Returns the type as it was given or declared, which may be an alias, whereas get_type_kind()
    // reports the resolved kind. A holder whose member has vanished yields NULL.
    return self != nullptr && self->node() != nullptr ? self->type : nullptr;
}
QEL_XTYPES_C_BOUNDARY(nullptr)

DDS_TCKind DDS_DynamicData_get_type_kind(const DDS_DynamicData *self) try {
    return self != nullptr && self->node() != nullptr && self->node()->type != nullptr
               ? self->node()->type->kind
               : DDS_TK_NULL;
}
QEL_XTYPES_C_BOUNDARY(DDS_TK_NULL)

const char *DDS_DynamicData_get_last_error(const DDS_DynamicData *self) try {
    // The pointer refers to the sample's own string. The next failing call on the sample may
    // change or free that text, so copy it if it is needed longer.
    return self != nullptr ? self->lastError.c_str() : "sample is NULL";
}
QEL_XTYPES_C_BOUNDARY("out of memory")

DDS_ReturnCode_t DDS_DynamicData_clear_all_members(DDS_DynamicData *self) try {
    if (self == nullptr || self->node() == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    // Rebuilds the current node from its type. On a bound holder this resets the member inside the
    // parent sample.
    self->node()->init(self->node()->type);
    return DDS_RETCODE_OK;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_ReturnCode_t DDS_DynamicData_clear_member(DDS_DynamicData *self, const char *member_name,
                                              DDS_DynamicDataMemberId member_id) try {
    Target t;
    // Peek lets an already absent optional member be cleared without an error and without making
    // it present first.
    DDS_ReturnCode_t rc = locate(self, member_name, member_id, Access::Peek, t);
    if (rc != DDS_RETCODE_OK)
        return rc;
    bool optional = t.member != nullptr && t.member->optional;
    // An optional member becomes absent and others return to their initial value. A sequence
    // element is reset in place, so the sequence keeps its length.
    t.node->init(t.type);
    if (optional)
        t.node->present = false;
    commit(t);
    return DDS_RETCODE_OK;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_ReturnCode_t DDS_DynamicData_copy(DDS_DynamicData *self, const DDS_DynamicData *src) try {
    if (self == nullptr || src == nullptr || self->node() == nullptr || src->node() == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    if (self == src)
        return DDS_RETCODE_OK;
    // A holder finds its node through the member's type: keep the node, not the lookup.
    Node *target = self->node();
    const Node *source = src->node();
    const DDS_TypeCode *mine = target->type;
    if (mine != source->type && !DDS_TypeCode_equivalent(mine, source->type, nullptr))
        return fail(self, DDS_RETCODE_BAD_PARAMETER, "copy between samples of different types");
    // Presence belongs to the target's place in its parent, not to the copied content, so it
    // survives the assignment.
    bool present = target->present;
    *target = *source;
    target->present = present;
    // The assignment also brought over the source's type pointers. They must lead back to the
    // target's own type code: holders compare types by pointer in node(), and the source's type
    // may be deleted earlier than this sample.
    if (mine != source->type)
        retype(*target, mine);
    return DDS_RETCODE_OK;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_Boolean DDS_DynamicData_equal(const DDS_DynamicData *self, const DDS_DynamicData *other) try {
    if (self == nullptr || other == nullptr || self->node() == nullptr || other->node() == nullptr)
        return DDS_BOOLEAN_FALSE;
    // Equal pointers skip the structural comparison. Samples of separately built but equivalent
    // types can still be equal.
    if (self->node()->type != other->node()->type &&
        !DDS_TypeCode_equivalent(self->node()->type, other->node()->type, nullptr))
        return DDS_BOOLEAN_FALSE;
    return qel::xtypes::nodesEqual(*self->node(), *other->node()) ? DDS_BOOLEAN_TRUE
                                                                  : DDS_BOOLEAN_FALSE;
}
QEL_XTYPES_C_BOUNDARY(DDS_BOOLEAN_FALSE)

DDS_ReturnCode_t DDS_DynamicData_bind_complex_member(DDS_DynamicData *self, DDS_DynamicData *holder,
                                                     const char *member_name,
                                                     DDS_DynamicDataMemberId member_id) try {
    // A sample bound to itself would make node() recurse without end.
    if (self == nullptr || holder == nullptr || holder == self)
        return fail(self, DDS_RETCODE_BAD_PARAMETER, "sample or holder is NULL");
    if (holder->boundTo != nullptr)
        return fail(self, DDS_RETCODE_PRECONDITION_NOT_MET, "holder is already bound");
    Target t;
    DDS_ReturnCode_t rc =
        locate(self, member_name, member_id, Access::Write, t, [](const DDS_TypeCode *mt) {
            DDS_TCKind k = resolve(mt)->kind;
            return k == DDS_TK_STRUCT || k == DDS_TK_VALUE || k == DDS_TK_UNION ||
                   k == DDS_TK_SEQUENCE || k == DDS_TK_ARRAY;
        });
    if (rc != DDS_RETCODE_OK)
        return rc;
    holder->boundTo = self;
    // One step is enough even for nested binds, because node() first resolves the parent. The
    // recorded type is the resolved one, the same pointer node() later compares; the declared type
    // goes into holder->type.
    holder->path = {{t.index, t.node->type}};
    holder->type = t.type;
    // Lets the destructor of self release the holder. The entry is removed again by detach().
    self->holders.push_back(holder);
    return DDS_RETCODE_OK;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_ReturnCode_t DDS_DynamicData_unbind_complex_member(DDS_DynamicData *self,
                                                       DDS_DynamicData *holder) try {
    if (self == nullptr || holder == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    if (holder->boundTo != self)
        return fail(self, DDS_RETCODE_PRECONDITION_NOT_MET, "holder is not bound to this sample");
    holder->detach();
    return DDS_RETCODE_OK;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_UnsignedLong DDS_DynamicData_get_member_count(const DDS_DynamicData *self) try {
    if (self == nullptr || self->node() == nullptr || self->node()->type == nullptr)
        return 0;
    const Node &n = *self->node();
    switch (n.type->kind) {
    case DDS_TK_STRUCT:
    case DDS_TK_VALUE: {
        DDS_UnsignedLong count = 0;
        // Absent optional members are not counted, although they have an entry in kids. A struct
        // of 3 members with one absent gives 2.
        for (const Node &k : n.kids)
            count += k.present ? 1 : 0;
        return count;
    }
    case DDS_TK_UNION:
        return n.branch >= 0 ? 1 : 0;
    case DDS_TK_SEQUENCE:
    case DDS_TK_ARRAY:
        return static_cast<DDS_UnsignedLong>(n.count());
    default:
        return 0;
    }
}
QEL_XTYPES_C_BOUNDARY(0)

DDS_Boolean DDS_DynamicData_member_exists(const DDS_DynamicData *self, const char *member_name,
                                          DDS_DynamicDataMemberId member_id) try {
    Target t;
    // Read is what makes an absent optional member or an unselected union member count as missing.
    // A negative answer also goes through fail() and so replaces lastError.
    return locate(self, member_name, member_id, Access::Read, t) == DDS_RETCODE_OK
               ? DDS_BOOLEAN_TRUE
               : DDS_BOOLEAN_FALSE;
}
QEL_XTYPES_C_BOUNDARY(DDS_BOOLEAN_FALSE)

DDS_ReturnCode_t DDS_DynamicData_get_member_info(const DDS_DynamicData *self,
                                                 DDS_DynamicDataMemberInfo *info,
                                                 const char *member_name,
                                                 DDS_DynamicDataMemberId member_id) try {
    if (info == nullptr)
        return fail(self, DDS_RETCODE_BAD_PARAMETER, "info is NULL");
    Target t;
    // With Peek an absent optional member can be described too; it is reported with member_exists
    // false.
    DDS_ReturnCode_t rc = locate(self, member_name, member_id, Access::Peek, t);
    if (rc != DDS_RETCODE_OK)
        return rc;
    // Elements have no Member. They are described by the index the caller passed as id, without a
    // name.
    if (t.member != nullptr)
        fillInfo(info, *t.node, t.member->id, t.member->name.c_str());
    else
        fillInfo(info, *t.node, member_id, nullptr);
    return DDS_RETCODE_OK;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_ReturnCode_t DDS_DynamicData_get_member_info_by_index(const DDS_DynamicData *self,
                                                          DDS_DynamicDataMemberInfo *info,
                                                          DDS_UnsignedLong index) try {
    if (self == nullptr || info == nullptr || self->node() == nullptr ||
        self->node()->type == nullptr)
        return fail(self, DDS_RETCODE_BAD_PARAMETER, "sample or info is NULL");
    const Node &n = *self->node();
    switch (n.type->kind) {
    case DDS_TK_STRUCT:
    case DDS_TK_VALUE:
        // Here the index covers absent optional members as well, so it can reach beyond
        // get_member_count(): with 3 members and one absent the count is 2, yet indexes 0 to 2 are
        // valid.
        if (index >= n.kids.size())
            break;
        fillInfo(info, n.kids[index], n.type->allMembers[index]->id,
                 n.type->allMembers[index]->name.c_str());
        return DDS_RETCODE_OK;
    case DDS_TK_UNION:
        // A union shows just its selected member, at index 0.
        if (index != 0 || n.branch < 0)
            break;
        fillInfo(info, n.kids[0], n.type->members[n.branch].id,
                 n.type->members[n.branch].name.c_str());
        return DDS_RETCODE_OK;
    case DDS_TK_SEQUENCE:
    case DDS_TK_ARRAY:
        if (index >= n.count())
            break;
        // The index is 0-based while ids start at 1, hence index + 1. The unpacked element needs
        // to last only for the call, since fillInfo() keeps no pointer to the node.
        if (n.packed())
            fillInfo(info, n.element(index), static_cast<DDS_DynamicDataMemberId>(index + 1),
                     nullptr);
        else
            fillInfo(info, n.kids[index], static_cast<DDS_DynamicDataMemberId>(index + 1), nullptr);
        return DDS_RETCODE_OK;
    default:
        return fail(self, DDS_RETCODE_PRECONDITION_NOT_MET, "a sample of this kind has no members");
    }
    return fail(self, DDS_RETCODE_BAD_PARAMETER, "member index out of range");
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_ReturnCode_t DDS_DynamicData_get_member_type(const DDS_DynamicData *self,
                                                 const DDS_TypeCode **type, const char *member_name,
                                                 DDS_DynamicDataMemberId member_id) try {
    if (type == nullptr)
        return fail(self, DDS_RETCODE_BAD_PARAMETER, "type is NULL");
    Target t;
    DDS_ReturnCode_t rc = locate(self, member_name, member_id, Access::Peek, t);
    // Hands out the declared type, aliases included. The pointer belongs to the sample's type code
    // and is not a copy.
    if (rc == DDS_RETCODE_OK)
        *type = t.type;
    return rc;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_ReturnCode_t DDS_DynamicData_get_discriminator_value(const DDS_DynamicData *self,
                                                         DDS_Long *value) try {
    if (self == nullptr || value == nullptr || self->node() == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    if (self->node()->type == nullptr || self->node()->type->kind != DDS_TK_UNION)
        return fail(self, DDS_RETCODE_PRECONDITION_NOT_MET, "sample is no union");
    *value = static_cast<DDS_Long>(self->node()->v.i);
    return DDS_RETCODE_OK;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_ReturnCode_t DDS_DynamicData_set_discriminator_value(DDS_DynamicData *self,
                                                         DDS_Long value) try {
    if (self == nullptr || self->node() == nullptr)
        return DDS_RETCODE_BAD_PARAMETER;
    const DDS_TypeCode *t = self->node()->type;
    if (t == nullptr || t->kind != DDS_TK_UNION)
        return fail(self, DDS_RETCODE_PRECONDITION_NOT_MET, "sample is no union");
    // For a union, content is the discriminator's type. An enum discriminator accepts only its
    // enumerators, even where the union has a default member.
    const DDS_TypeCode *d = resolve(t->content.get());
    if (d->kind == DDS_TK_ENUM && !validEnumerator(d, value))
        return fail(self, DDS_RETCODE_BAD_PARAMETER, "discriminator is no enumerator");
    self->node()->selectDiscriminator(value);
    return DDS_RETCODE_OK;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

#define QEL_DYNAMIC_DATA_ACCESSORS_IMPL(NAME, TYPE, KIND)                                          \
    DDS_ReturnCode_t DDS_DynamicData_set_##NAME(DDS_DynamicData *self, const char *member_name,    \
                                                DDS_DynamicDataMemberId member_id,                 \
                                                TYPE value) try {                                  \
        return setValue(self, member_name, member_id, KIND, value);                                \
    }                                                                                              \
    QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())                                         \
    DDS_ReturnCode_t DDS_DynamicData_get_##NAME(const DDS_DynamicData *self, TYPE *value,          \
                                                const char *member_name,                           \
                                                DDS_DynamicDataMemberId member_id) try {           \
        return getValue(self, value, member_name, member_id, KIND);                                \
    }                                                                                              \
    QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())                                         \
    DDS_ReturnCode_t DDS_DynamicData_set_##NAME##_array(                                           \
        DDS_DynamicData *self, const char *member_name, DDS_DynamicDataMemberId member_id,         \
        DDS_UnsignedLong length, const TYPE *array) try {                                          \
        return setArray(self, member_name, member_id, KIND, length, array);                        \
    }                                                                                              \
    QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())                                         \
    DDS_ReturnCode_t DDS_DynamicData_get_##NAME##_array(                                           \
        const DDS_DynamicData *self, TYPE *array, DDS_UnsignedLong *length,                        \
        const char *member_name, DDS_DynamicDataMemberId member_id) try {                          \
        return getArray(self, array, length, member_name, member_id, KIND);                        \
    }                                                                                              \
    QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

QEL_DYNAMIC_DATA_ACCESSORS_IMPL(short, DDS_Short, DDS_TK_SHORT)
QEL_DYNAMIC_DATA_ACCESSORS_IMPL(long, DDS_Long, DDS_TK_LONG)
QEL_DYNAMIC_DATA_ACCESSORS_IMPL(ushort, DDS_UnsignedShort, DDS_TK_USHORT)
QEL_DYNAMIC_DATA_ACCESSORS_IMPL(ulong, DDS_UnsignedLong, DDS_TK_ULONG)
QEL_DYNAMIC_DATA_ACCESSORS_IMPL(float, DDS_Float, DDS_TK_FLOAT)
QEL_DYNAMIC_DATA_ACCESSORS_IMPL(double, DDS_Double, DDS_TK_DOUBLE)
QEL_DYNAMIC_DATA_ACCESSORS_IMPL(boolean, DDS_Boolean, DDS_TK_BOOLEAN)
QEL_DYNAMIC_DATA_ACCESSORS_IMPL(char, DDS_Char, DDS_TK_CHAR)
QEL_DYNAMIC_DATA_ACCESSORS_IMPL(octet, DDS_Octet, DDS_TK_OCTET)
QEL_DYNAMIC_DATA_ACCESSORS_IMPL(longlong, DDS_LongLong, DDS_TK_LONGLONG)
QEL_DYNAMIC_DATA_ACCESSORS_IMPL(ulonglong, DDS_UnsignedLongLong, DDS_TK_ULONGLONG)
QEL_DYNAMIC_DATA_ACCESSORS_IMPL(longdouble, DDS_LongDouble, DDS_TK_LONGDOUBLE)
QEL_DYNAMIC_DATA_ACCESSORS_IMPL(wchar, DDS_Wchar, DDS_TK_WCHAR)
QEL_DYNAMIC_DATA_ACCESSORS_IMPL(int8, DDS_Int8, DDS_TK_INT8)
QEL_DYNAMIC_DATA_ACCESSORS_IMPL(uint8, DDS_UInt8, DDS_TK_UINT8)
#undef QEL_DYNAMIC_DATA_ACCESSORS_IMPL

DDS_ReturnCode_t DDS_DynamicData_set_string(DDS_DynamicData *self, const char *member_name,
                                            DDS_DynamicDataMemberId member_id,
                                            const char *value) try {
    // Strings are checked before the lookup because their length is part of the check on the type.
    if (value == nullptr)
        return fail(self, DDS_RETCODE_BAD_PARAMETER, "string is NULL");
    size_t len = std::strlen(value);
    Target t;
    DDS_ReturnCode_t rc =
        locate(self, member_name, member_id, Access::Write, t, [&](const DDS_TypeCode *mt) {
            const DDS_TypeCode *r = resolve(mt);
            // The bound counts bytes without the terminator, and 0 means unbounded. A string that
            // is too long is refused inside locate(), before an optional member is made present,
            // and is reported as a type mismatch.
            return r->kind == DDS_TK_STRING && (r->bound == 0 || len <= r->bound);
        });
    if (rc != DDS_RETCODE_OK)
        return rc;
    t.node->s.assign(value, len);
    return DDS_RETCODE_OK;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_ReturnCode_t DDS_DynamicData_get_string(const DDS_DynamicData *self, char **value,
                                            DDS_UnsignedLong *size, const char *member_name,
                                            DDS_DynamicDataMemberId member_id) try {
    // Two ways to call: with *value NULL the string is allocated for the caller and size may be
    // NULL; with a buffer in *value, size must give its capacity.
    if (value == nullptr || (*value != nullptr && size == nullptr))
        return fail(self, DDS_RETCODE_BAD_PARAMETER, "value or size is NULL");
    Target t;
    DDS_ReturnCode_t rc =
        locate(self, member_name, member_id, Access::Read, t,
               [](const DDS_TypeCode *mt) { return resolve(mt)->kind == DDS_TK_STRING; });
    if (rc != DDS_RETCODE_OK)
        return rc;
    const std::string &s = t.node->s;
    if (*value == nullptr) {
        *value = DDS_String_dup(s.c_str());
        if (size != nullptr)
            *size = static_cast<DDS_UnsignedLong>(s.size() + 1);
        return *value != nullptr ? DDS_RETCODE_OK : DDS_RETCODE_OUT_OF_RESOURCES;
    }
    // Sizes include the terminator, so "abc" needs 4. A buffer of 3 is left unwritten and *size is
    // set to 4.
    if (*size < s.size() + 1) {
        *size = static_cast<DDS_UnsignedLong>(s.size() + 1);
        return fail(self, DDS_RETCODE_OUT_OF_RESOURCES, "string buffer too small");
    }
    std::memcpy(*value, s.c_str(), s.size() + 1);
    return DDS_RETCODE_OK;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_ReturnCode_t DDS_DynamicData_set_wstring(DDS_DynamicData *self, const char *member_name,
                                             DDS_DynamicDataMemberId member_id,
                                             const DDS_Wchar *value) try {
    if (value == nullptr)
        return fail(self, DDS_RETCODE_BAD_PARAMETER, "string is NULL");
    size_t len = DDS_Wstring_length(value);
    Target t;
    DDS_ReturnCode_t rc =
        locate(self, member_name, member_id, Access::Write, t, [&](const DDS_TypeCode *mt) {
            const DDS_TypeCode *r = resolve(mt);
            return r->kind == DDS_TK_WSTRING && (r->bound == 0 || len <= r->bound);
        });
    if (rc != DDS_RETCODE_OK)
        return rc;
    // The cast and the copy in get_wstring() require DDS_Wchar to be as wide as char32_t.
    t.node->ws.assign(reinterpret_cast<const char32_t *>(value), len);
    return DDS_RETCODE_OK;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

DDS_ReturnCode_t DDS_DynamicData_get_wstring(const DDS_DynamicData *self, DDS_Wchar **value,
                                             DDS_UnsignedLong *size, const char *member_name,
                                             DDS_DynamicDataMemberId member_id) try {
    // Same calling convention as get_string(), but size counts characters rather than bytes: "abc"
    // gives 4, for which 16 bytes are allocated.
    if (value == nullptr || (*value != nullptr && size == nullptr))
        return fail(self, DDS_RETCODE_BAD_PARAMETER, "value or size is NULL");
    Target t;
    DDS_ReturnCode_t rc =
        locate(self, member_name, member_id, Access::Read, t,
               [](const DDS_TypeCode *mt) { return resolve(mt)->kind == DDS_TK_WSTRING; });
    if (rc != DDS_RETCODE_OK)
        return rc;
    const std::u32string &s = t.node->ws;
    if (*value == nullptr) {
        *value = static_cast<DDS_Wchar *>(std::malloc((s.size() + 1) * sizeof(DDS_Wchar)));
        if (*value == nullptr)
            return DDS_RETCODE_OUT_OF_RESOURCES;
    } else if (*size < s.size() + 1) {
        *size = static_cast<DDS_UnsignedLong>(s.size() + 1);
        return fail(self, DDS_RETCODE_OUT_OF_RESOURCES, "string buffer too small");
    }
    // Copies the characters without a terminator; the next statement adds it, for which both paths
    // above have ensured room.
    std::memcpy(*value, s.data(), s.size() * sizeof(DDS_Wchar));
    (*value)[s.size()] = 0;
    if (size != nullptr)
        *size = static_cast<DDS_UnsignedLong>(s.size() + 1);
    return DDS_RETCODE_OK;
}
QEL_XTYPES_C_BOUNDARY(qel::xtypes::caughtReturnCode())

} // extern "C"
