// Type codes from XML type definitions.
#include "Impl.hpp"

#include "reda/String.h"
#include "xtypes/TypeCodeFactory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>

namespace qel::ddsxml {
namespace {

DDS_TypeCodeFactory *factory() {
    return DDS_TypeCodeFactory_get_instance();
}

// A type code holds copies of its members' types, so types nested by reference multiply in size,
// and building and copying them recurse: both are bounded.
constexpr size_t kMaxTypeNodes = 100000;
// The two limits catch different growth. Let T0 hold one long and each further type hold two
// members of the type before it: the nodes are 2, 5, 11 and so on, or 3 * 2^n - 1. T15 has 98303
// and passes; T16 would have 196607 and is refused, at a depth of only 18.
constexpr int kMaxTypeDepth = 100;
constexpr const char *kTooLarge = "type too large or nested too deeply";
// Counts the buildTypeCode calls open on this thread. It bounds recursion while no size is known
// yet: in a chain of types that each refer to the next, none has a size until the last is built. A
// chain built from its inner end finds every member type cached, so there only TypeSize notices
// the depth.
thread_local int t_buildDepth = 0;

// Size of a type with every nested type written out: nodes counts the types, depth the longest
// nesting. The start of 1 and 1 is the type itself and already fits a primitive, a string or an
// enumeration.
struct TypeSize {
    size_t nodes = 1;
    int depth = 1;

    // A type used twice counts twice. A structure with a long (1, 1) and a sequence of long (2, 2)
    // ends at 1 + 1 + 2 = 4 nodes and depth max(1, 2, 3) = 3.
    void add(const TypeSize &member) {
        nodes += member.nodes;
        depth = std::max(depth, member.depth + 1);
    }
    // A sequence or array is one more level around its element type, whatever its bound.
    void wrap() {
        nodes += 1;
        depth += 1;
    }
    bool tooLarge() const { return nodes > kMaxTypeNodes || depth > kMaxTypeDepth; }
};

// Valid only after buildTypeCode has succeeded for the type, because that call stores both
// numbers.
TypeSize sizeOf(const DDS_XMLObject *type) {
    TypeSize size;
    size.nodes = type->typeNodes;
    size.depth = type->typeDepth;
    return size;
}

// Frees the type codes a member built for itself (never those owned by type objects).
struct OwnedTypes {
    // Must stay alive until the create or add call that takes these codes has returned. After that
    // they can go, in any order, since the new code holds copies.
    std::vector<DDS_TypeCode *> codes;
    ~OwnedTypes() {
        for (DDS_TypeCode *code : codes) {
            DDS_TypeCodeFactory_delete_tc(factory(), code, nullptr);
        }
    }
    // Returns its argument so that a create call can be wrapped in place. A null from a failed
    // create is not recorded but still returned, so the caller has to test for it.
    const DDS_TypeCode *keep(DDS_TypeCode *code) {
        if (code != nullptr) {
            codes.push_back(code);
        }
        return code;
    }
};

// Logs place and reason and sets the error flag. The result is always false, so a bool function
// can return the call itself. With a null context the message is still logged.
bool fail(const QELXMLUTILSObject *element, const std::string &text,
          struct DDS_XMLContext *context) {
    DDSXML_ERROR(QELXML_LOG_PARSER_PARSE_FAILURE_sdss, sourceOf(element), lineOf(element),
                 QELXMLUTILSObject_getTagName(element), text.c_str());
    if (context != nullptr) {
        context->error = 1;
    }
    return false;
}

// Names match exactly, case included, and several may share a kind: "long" and "int32" both give
// DDS_TK_LONG. Strings are not listed because they carry a bound; memberType handles them first.
const struct {
    const char *name;
    DDS_TCKind kind;
} kPrimitives[] = {
    {"boolean", DDS_TK_BOOLEAN},     {"char8", DDS_TK_CHAR},
    {"char", DDS_TK_CHAR},           {"char16", DDS_TK_WCHAR},
    {"wchar", DDS_TK_WCHAR},         {"octet", DDS_TK_OCTET},
    {"byte", DDS_TK_OCTET},          {"int8", DDS_TK_INT8},
    {"uint8", DDS_TK_UINT8},         {"short", DDS_TK_SHORT},
    {"int16", DDS_TK_SHORT},         {"unsignedShort", DDS_TK_USHORT},
    {"uint16", DDS_TK_USHORT},       {"long", DDS_TK_LONG},
    {"int32", DDS_TK_LONG},          {"unsignedLong", DDS_TK_ULONG},
    {"uint32", DDS_TK_ULONG},        {"longLong", DDS_TK_LONGLONG},
    {"int64", DDS_TK_LONGLONG},      {"unsignedLongLong", DDS_TK_ULONGLONG},
    {"uint64", DDS_TK_ULONGLONG},    {"float", DDS_TK_FLOAT},
    {"float32", DDS_TK_FLOAT},       {"double", DDS_TK_DOUBLE},
    {"float64", DDS_TK_DOUBLE},      {"longDouble", DDS_TK_LONGDOUBLE},
    {"float128", DDS_TK_LONGDOUBLE},
};

// Looks a type name up from a scope outwards: "A::B" inside module M is M::A::B, then A::B.
DDS_XMLObject *lookUpType(const DDS_XMLObject *from, const std::string &name) {
    const DDS_XMLObject *root = DDS_XMLObject_get_root(from);
    // A leading "::" makes the name absolute, so the enclosing scopes are not tried.
    if (name.rfind("::", 0) == 0) {
        return DDS_XMLObject_lookup(root, name.c_str());
    }
    // Starting at the parent lets a type find itself by its own name, which buildTypeCode then
    // refuses as a cycle. The whole path has to resolve within one scope: if M has an A without B,
    // the search for A::B goes on outside M.
    for (const DDS_XMLObject *scope = from->parent; scope != nullptr; scope = scope->parent) {
        if (scope->kind == ObjKind::Module || scope->kind == ObjKind::Types) {
            // The first hit ends the search whatever its kind, so callers still have to test for
            // ObjKind::Type.
            if (DDS_XMLObject *found = DDS_XMLObject_lookup(scope, name.c_str())) {
                return found;
            }
        }
    }
    return DDS_XMLObject_lookup(root, name.c_str());
}

// Uses a context of its own, so that a bad number leaves the caller's flag alone until the caller
// reports it together with the attribute. Symbolic names such as LENGTH_UNLIMITED are accepted
// too.
bool readUnsigned(const char *text, DDS_UnsignedLong *value) {
    struct DDS_XMLContext context = {0, 0};
    *value = DDS_XMLHelper_str_to_unsigned_int(text, &context);
    return !context.error;
}

// The type of a member, typedef or discriminator element: its "type" (and "nonBasicTypeName"),
// bounded by "stringMaxLength", wrapped by "sequenceMaxLength" and "arrayDimensions".
const DDS_TypeCode *memberType(const DDS_XMLObject *scope, const QELXMLUTILSObject *element,
                               OwnedTypes &owned, struct DDS_XMLContext *context, TypeSize &size) {
    // The caller must not delete the result: it is a primitive, the cached code of a type object,
    // or a code held by owned, which therefore has to outlive every use of it.
    size = TypeSize();
    const char *typeAttribute = QELXMLUTILSObject_getAttribute(element, "type");
    if (typeAttribute == nullptr) {
        fail(element, "missing attribute \"type\"", context);
        return nullptr;
    }
    std::string typeName = typeAttribute;
    // After this step both spellings take the same path, so a user type may also be named directly
    // in "type".
    if (typeName == "nonBasic") {
        const char *nonBasic = QELXMLUTILSObject_getAttribute(element, "nonBasicTypeName");
        if (nonBasic == nullptr) {
            fail(element, "missing attribute \"nonBasicTypeName\"", context);
            return nullptr;
        }
        typeName = nonBasic;
    }
    const DDS_TypeCode *type = nullptr;
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    if (typeName == "string" || typeName == "wstring") {
        DDS_UnsignedLong bound = DDS_TYPECODE_BOUND_UNLIMITED;
        if (const char *max = QELXMLUTILSObject_getAttribute(element, "stringMaxLength")) {
            if (!readUnsigned(max, &bound)) {
                fail(element, std::string("bad stringMaxLength ") + max, context);
                return nullptr;
            }
        }
        type = owned.keep(typeName == "string"
                              ? DDS_TypeCodeFactory_create_string_tc(factory(), bound, &ex)
                              : DDS_TypeCodeFactory_create_wstring_tc(factory(), bound, &ex));
    } else {
        // Primitive names win over user types: a structure called octet is not found by that bare
        // name, only by a scoped one such as ::octet.
        for (const auto &primitive : kPrimitives) {
            if (typeName == primitive.name) {
                type = DDS_TypeCodeFactory_get_primitive_tc(factory(), primitive.kind);
                break;
            }
        }
        if (type == nullptr) {
            DDS_XMLObject *referenced = lookUpType(scope, typeName);
            if (referenced == nullptr || referenced->kind != ObjKind::Type) {
                DDSXML_ERROR(QELXML_LOG_PARSER_TYPE_NOT_FOUND_sds, sourceOf(element),
                             lineOf(element), typeName.c_str());
                if (context != nullptr) {
                    context->error = 1;
                }
                return nullptr;
            }
            // Building on demand lets types be defined in any order. The code stays with the
            // referenced object and must not go into owned, which would free it while the object
            // still points to it.
            type = buildTypeCode(referenced, context);
            if (type != nullptr) {
                size = sizeOf(referenced);
            }
        }
    }
    // After a failed buildTypeCode the inner cause is already logged; this message adds the place
    // of the reference.
    if (type == nullptr) {
        fail(element, "cannot build type " + typeName, context);
        return nullptr;
    }
    // The sequence is wrapped before the array, which fixes what both attributes mean together:
    // sequenceMaxLength 10 with arrayDimensions 3 is an array of 3 sequences of up to 10 elements.
    if (const char *max = QELXMLUTILSObject_getAttribute(element, "sequenceMaxLength")) {
        DDS_UnsignedLong bound = 0;
        if (std::strcmp(max, "-1") == 0) {
            bound = DDS_TYPECODE_BOUND_UNLIMITED;
        } else if (!readUnsigned(max, &bound)) {
            fail(element, std::string("bad sequenceMaxLength ") + max, context);
            return nullptr;
        }
        type = owned.keep(DDS_TypeCodeFactory_create_sequence_tc(factory(), bound, type, &ex));
        size.wrap();
    }
    if (const char *dimensions = QELXMLUTILSObject_getAttribute(element, "arrayDimensions")) {
        std::vector<DDS_UnsignedLong> sizes;
        std::stringstream list(dimensions);
        std::string item;
        // "2,3" gives one array type with two dimensions, not an array of arrays, so it adds a
        // single node. An empty item, as in "2,,3", is no number and fails, and so does a 0.
        while (std::getline(list, item, ',')) {
            DDS_UnsignedLong size = 0;
            if (!readUnsigned(item.c_str(), &size) || size == 0) {
                fail(element, std::string("bad arrayDimensions ") + dimensions, context);
                return nullptr;
            }
            sizes.push_back(size);
        }
        // An empty attribute yields no item, so the loop had nothing to refuse.
        if (sizes.empty()) {
            fail(element, "empty arrayDimensions", context);
            return nullptr;
        }
        type = owned.keep(DDS_TypeCodeFactory_create_array_tc(
            factory(), sizes.data(), static_cast<DDS_UnsignedLong>(sizes.size()), type, &ex));
        size.wrap();
    }
    if (type == nullptr) {
        fail(element, "cannot build member type", context);
    }
    return type;
}

// The result tells whether the attribute was readable; its value goes into *value. A missing
// attribute is valid and means false.
bool boolAttribute(const QELXMLUTILSObject *element, const char *name, bool *value,
                   struct DDS_XMLContext *context) {
    const char *text = QELXMLUTILSObject_getAttribute(element, name);
    if (text == nullptr) {
        *value = false;
        return true;
    }
    int parsed = 0;
    if (!REDAString_strToBoolean(text, &parsed)) {
        return fail(element, std::string("bad value of ") + name + ": " + text, context);
    }
    *value = parsed != 0;
    return true;
}

// A missing attribute means extensible. A bad text returns the same kind, so only *ok tells the
// two apart; the callers log the error.
DDS_ExtensibilityKind extensibilityOf(const QELXMLUTILSObject *element, bool *ok) {
    *ok = true;
    const char *text = QELXMLUTILSObject_getAttribute(element, "extensibility");
    if (text == nullptr || std::strcmp(text, "appendable") == 0 ||
        std::strcmp(text, "extensible") == 0) {
        return DDS_EXTENSIBLE_EXTENSIBILITY;
    }
    if (std::strcmp(text, "final") == 0) {
        return DDS_FINAL_EXTENSIBILITY;
    }
    if (std::strcmp(text, "mutable") == 0) {
        return DDS_MUTABLE_EXTENSIBILITY;
    }
    *ok = false;
    return DDS_EXTENSIBLE_EXTENSIBILITY;
}

// The new code belongs to this function until it is returned, so every error exit after its
// creation has to delete it.
DDS_TypeCode *buildStruct(DDS_XMLObject *type, const std::string &name,
                          struct DDS_XMLContext *context, TypeSize &size) {
    const QELXMLUTILSObject *element = type->element;
    bool ok = true;
    const DDS_ExtensibilityKind extensibility = extensibilityOf(element, &ok);
    if (!ok) {
        fail(element, "bad extensibility", context);
        return nullptr;
    }
    const DDS_TypeCode *base = nullptr;
    // The base is needed to create the structure, so it is built first. It stays owned by its type
    // object and counts in size like a member.
    if (const char *baseName = QELXMLUTILSObject_getAttribute(element, "baseType")) {
        DDS_XMLObject *baseObject = lookUpType(type, baseName);
        if (baseObject == nullptr || baseObject->kind != ObjKind::Type) {
            DDSXML_ERROR(QELXML_LOG_PARSER_TYPE_NOT_FOUND_sds, sourceOf(element), lineOf(element),
                         baseName);
            return nullptr;
        }
        base = buildTypeCode(baseObject, context);
        if (base == nullptr) {
            return nullptr;
        }
        size.add(sizeOf(baseObject));
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *code =
        DDS_TypeCodeFactory_create_struct_tc(factory(), name.c_str(), extensibility, base, &ex);
    if (code == nullptr) {
        fail(element, "cannot create structure", context);
        return nullptr;
    }
    for (const QELXMLUTILSObject *member =
             QELXMLUTILSObject_getFirstChildWithTag(element, "member");
         member != nullptr; member = QELXMLUTILSObject_getNextSiblingWithTag(member, "member")) {
        // One per member: what memberType built is freed at the end of each pass, after
        // DDS_TypeCode_add_member has taken its copy.
        OwnedTypes owned;
        const char *memberName = QELXMLUTILSObject_getName(member);
        TypeSize memberSize;
        const DDS_TypeCode *memberTc = memberType(type, member, owned, context, memberSize);
        bool key = false;
        bool optional = false;
        // memberType and boolAttribute log their own errors, so only a missing name still needs a
        // message here.
        if (memberName == nullptr || memberTc == nullptr ||
            !boolAttribute(member, "key", &key, context) ||
            !boolAttribute(member, "optional", &optional, context)) {
            if (memberName == nullptr) {
                fail(member, "member without name", context);
            }
            DDS_TypeCodeFactory_delete_tc(factory(), code, nullptr);
            return nullptr;
        }
        size.add(memberSize);
        // Tested before the member is added, so that an oversized type is refused before it is
        // copied.
        if (size.tooLarge()) {
            fail(member, kTooLarge, context);
            DDS_TypeCodeFactory_delete_tc(factory(), code, nullptr);
            return nullptr;
        }
        DDS_MemberId id = DDS_TYPECODE_MEMBER_ID_INVALID;
        // An unreadable id is an error and not a 0, which is what the conversion returns on
        // failure.
        if (const char *idText = QELXMLUTILSObject_getAttribute(member, "id")) {
            struct DDS_XMLContext idContext = {0, 0};
            id = DDS_XMLHelper_str_to_int(idText, &idContext);
            if (idContext.error) {
                fail(member, std::string("bad id ") + idText, context);
                DDS_TypeCodeFactory_delete_tc(factory(), code, nullptr);
                return nullptr;
            }
        }
        DDS_TypeCodeMemberFlags flags = DDS_TYPECODE_NONKEY_MEMBER;
        flags |= key ? DDS_TYPECODE_KEY_MEMBER : 0;
        flags |= optional ? DDS_TYPECODE_OPTIONAL_MEMBER : 0;
        ex = DDS_NO_EXCEPTION_CODE;
        if (DDS_TypeCode_add_member(code, memberName, id, memberTc, flags, &ex) ==
            DDS_TYPECODE_INDEX_INVALID) {
            fail(member, std::string("cannot add member ") + memberName, context);
            DDS_TypeCodeFactory_delete_tc(factory(), code, nullptr);
            return nullptr;
        }
    }
    return code;
}

// Enumerators do not count towards the size: an enumeration stays at 1 node and depth 1.
DDS_TypeCode *buildEnum(DDS_XMLObject *type, const std::string &name,
                        struct DDS_XMLContext *context) {
    const QELXMLUTILSObject *element = type->element;
    DDS_UnsignedLong bitBound = 0;
    // Without the attribute the bound passed on is 0. The limit of 32 also keeps the cast to
    // DDS_UnsignedShort lossless; "-1" reads as 4294967295 and fails the same test.
    if (const char *text = QELXMLUTILSObject_getAttribute(element, "bitBound")) {
        if (!readUnsigned(text, &bitBound) || bitBound > 32) {
            fail(element, std::string("bad bitBound ") + text, context);
            return nullptr;
        }
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *code = DDS_TypeCodeFactory_create_enum_tc(
        factory(), name.c_str(), static_cast<DDS_UnsignedShort>(bitBound), &ex);
    if (code == nullptr) {
        fail(element, "cannot create enumeration", context);
        return nullptr;
    }
    // Wider than DDS_Long: the implicit value after INT32_MAX must be refused, not wrap.
    long long next = 0;
    for (const QELXMLUTILSObject *item =
             QELXMLUTILSObject_getFirstChildWithTag(element, "enumerator");
         item != nullptr; item = QELXMLUTILSObject_getNextSiblingWithTag(item, "enumerator")) {
        const char *itemName = QELXMLUTILSObject_getName(item);
        DDS_Long value = static_cast<DDS_Long>(next);
        if (const char *text = QELXMLUTILSObject_getAttribute(item, "value")) {
            struct DDS_XMLContext valueContext = {0, 0};
            value = DDS_XMLHelper_str_to_int(text, &valueContext);
            if (valueContext.error) {
                fail(item, std::string("bad value ") + text, context);
                DDS_TypeCodeFactory_delete_tc(factory(), code, nullptr);
                return nullptr;
            }
        } else if (next > INT32_MAX) {
            fail(item, "implicit enumerator value out of range", context);
            DDS_TypeCodeFactory_delete_tc(factory(), code, nullptr);
            return nullptr;
        }
        ex = DDS_NO_EXCEPTION_CODE;
        if (itemName == nullptr || DDS_TypeCode_add_member_to_enum(code, itemName, value, &ex) ==
                                       DDS_TYPECODE_INDEX_INVALID) {
            fail(item, "bad enumerator", context);
            DDS_TypeCodeFactory_delete_tc(factory(), code, nullptr);
            return nullptr;
        }
        // Counting goes on from the last value, explicit or not: A, B = 5, C gives 0, 5, 6. After
        // 2147483647, next is 2147483648, an error only if an enumerator without a value follows.
        next = static_cast<long long>(value) + 1;
    }
    return code;
}

// Converts a case label according to the discriminator's kind. What no kind-specific step accepts
// is read as a number at the end, so an enumeration label may be a name or a number, and a
// misspelt name fails there.
bool labelValue(const DDS_TypeCode *discriminator, const char *text, DDS_Long *value) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const DDS_TypeCode *resolved = discriminator;
    // Typedefs can be stacked, so aliases are peeled off until the real kind shows.
    while (DDS_TypeCode_kind(resolved, &ex) == DDS_TK_ALIAS) {
        resolved = DDS_TypeCode_content_type(resolved, &ex);
    }
    if (DDS_TypeCode_kind(resolved, &ex) == DDS_TK_ENUM) {
        std::string name = text;
        // The enumeration lists its members by bare name, so M::Color::RED is looked up as RED.
        const auto scope = name.rfind("::");
        if (scope != std::string::npos) {
            name = name.substr(scope + 2);
        }
        const DDS_UnsignedLong index =
            DDS_TypeCode_find_member_by_name(resolved, name.c_str(), &ex);
        if (index != DDS_TYPECODE_INDEX_INVALID) {
            *value = DDS_TypeCode_member_ordinal(resolved, index, &ex);
            return true;
        }
    }
    if (DDS_TypeCode_kind(resolved, &ex) == DDS_TK_BOOLEAN) {
        int flag = 0;
        if (REDAString_strToBoolean(text, &flag)) {
            *value = flag;
            return true;
        }
    }
    // A single character is its own label, even a digit: 5 gives 53. A longer text is read as a
    // number, so 65 gives the label of A. The cast avoids negative values where char is signed.
    if (DDS_TypeCode_kind(resolved, &ex) == DDS_TK_CHAR && std::strlen(text) == 1) {
        *value = static_cast<unsigned char>(text[0]);
        return true;
    }
    struct DDS_XMLContext context = {0, 0};
    *value = DDS_XMLHelper_str_to_int(text, &context);
    return !context.error;
}

DDS_TypeCode *buildUnion(DDS_XMLObject *type, const std::string &name,
                         struct DDS_XMLContext *context, TypeSize &size) {
    const QELXMLUTILSObject *element = type->element;
    bool ok = true;
    const DDS_ExtensibilityKind extensibility = extensibilityOf(element, &ok);
    const QELXMLUTILSObject *discriminatorElement =
        QELXMLUTILSObject_getFirstChildWithTag(element, "discriminator");
    if (!ok || discriminatorElement == nullptr) {
        fail(element, ok ? "union without discriminator" : "bad extensibility", context);
        return nullptr;
    }
    // Lives for the whole function, because labelValue reads the discriminator for each label. The
    // codes of a case member are freed after each pass instead.
    OwnedTypes owned;
    TypeSize discriminatorSize;
    const DDS_TypeCode *discriminator =
        memberType(type, discriminatorElement, owned, context, discriminatorSize);
    if (discriminator == nullptr) {
        return nullptr;
    }
    size.add(discriminatorSize);
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *code = DDS_TypeCodeFactory_create_union_tc(factory(), name.c_str(), extensibility,
                                                             discriminator, &ex);
    if (code == nullptr) {
        fail(element, "cannot create union", context);
        return nullptr;
    }
    for (const QELXMLUTILSObject *branch = QELXMLUTILSObject_getFirstChildWithTag(element, "case");
         branch != nullptr; branch = QELXMLUTILSObject_getNextSiblingWithTag(branch, "case")) {
        // Several labels may lead to one member. "default" sets a flag instead of adding a number:
        // 1, 2 and default give {1, 2} with isDefault true.
        std::vector<DDS_Long> labels;
        bool isDefault = false;
        for (const QELXMLUTILSObject *label =
                 QELXMLUTILSObject_getFirstChildWithTag(branch, "caseDiscriminator");
             label != nullptr;
             label = QELXMLUTILSObject_getNextSiblingWithTag(label, "caseDiscriminator")) {
            const char *text = QELXMLUTILSObject_getAttribute(label, "value");
            DDS_Long value = 0;
            if (text != nullptr && std::strcmp(text, "default") == 0) {
                isDefault = true;
            } else if (text == nullptr || !labelValue(discriminator, text, &value)) {
                fail(label, "bad case label", context);
                DDS_TypeCodeFactory_delete_tc(factory(), code, nullptr);
                return nullptr;
            } else {
                labels.push_back(value);
            }
        }
        const QELXMLUTILSObject *member = QELXMLUTILSObject_getFirstChildWithTag(branch, "member");
        OwnedTypes memberOwned;
        TypeSize memberSize;
        const DDS_TypeCode *memberTc =
            member != nullptr ? memberType(type, member, memberOwned, context, memberSize)
                              : nullptr;
        size.add(memberSize);
        if (memberTc != nullptr && size.tooLarge()) {
            fail(branch, kTooLarge, context);
            DDS_TypeCodeFactory_delete_tc(factory(), code, nullptr);
            return nullptr;
        }
        const char *memberName = member != nullptr ? QELXMLUTILSObject_getName(member) : nullptr;
        ex = DDS_NO_EXCEPTION_CODE;
        if (memberTc == nullptr || memberName == nullptr ||
            DDS_TypeCode_add_member_to_union(
                code, memberName, DDS_TYPECODE_MEMBER_ID_INVALID, labels.data(),
                static_cast<DDS_UnsignedLong>(labels.size()), isDefault, memberTc,
                &ex) == DDS_TYPECODE_INDEX_INVALID) {
            fail(branch, "bad union case", context);
            DDS_TypeCodeFactory_delete_tc(factory(), code, nullptr);
            return nullptr;
        }
    }
    return code;
}

// The typedef element carries the same attributes as a member, so memberType reads it directly. A
// typedef of long has 2 nodes at depth 2.
DDS_TypeCode *buildAlias(DDS_XMLObject *type, const std::string &name,
                         struct DDS_XMLContext *context, TypeSize &size) {
    OwnedTypes owned;
    TypeSize originalSize;
    const DDS_TypeCode *original = memberType(type, type->element, owned, context, originalSize);
    if (original == nullptr) {
        return nullptr;
    }
    size.add(originalSize);
    if (size.tooLarge()) {
        fail(type->element, kTooLarge, context);
        return nullptr;
    }
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TypeCode *code =
        DDS_TypeCodeFactory_create_alias_tc(factory(), name.c_str(), original, &ex);
    if (code == nullptr) {
        fail(type->element, "cannot create alias", context);
    }
    return code;
}

} // namespace

// Common entry for all kinds of types; memberType and buildStruct call it again for the types they
// refer to. The first success caches code and size in the object, whose destructor frees the code.
// A failure caches nothing, so the next call tries and logs again.
const DDS_TypeCode *buildTypeCode(DDS_XMLObject *type, struct DDS_XMLContext *context) {
    if (type->typeCode != nullptr) {
        return type->typeCode;
    }
    // The flag is set while the object is being built further up the call stack, so meeting it
    // again means a cycle, such as Node with a member of type Node, or A holding B holding A.
    if (type->typeBuilding) {
        fail(type->element, "type refers to itself", context);
        return nullptr;
    }
    // Tested before flag and counter change, so this exit has nothing to undo.
    if (t_buildDepth >= kMaxTypeDepth) {
        fail(type->element, kTooLarge, context);
        return nullptr;
    }
    type->typeBuilding = true;
    ++t_buildDepth;
    const std::string name = DDS_XMLObject_get_fully_qualified_name(type);
    DDS_TypeCode *code = nullptr;
    TypeSize size;
    if (type->tag == "struct" || type->tag == "valuetype") {
        code = buildStruct(type, name, context, size);
    } else if (type->tag == "enum") {
        code = buildEnum(type, name, context);
    } else if (type->tag == "union") {
        code = buildUnion(type, name, context, size);
    } else if (type->tag == "typedef" || type->tag == "alias") {
        code = buildAlias(type, name, context, size);
    }
    // Reset on success and failure alike; a flag left set would make each later use of the type
    // look like a cycle.
    --t_buildDepth;
    type->typeBuilding = false;
    // Catches what the builders do not test themselves, such as a structure that has a large base
    // type but no members.
    if (code != nullptr && size.tooLarge()) {
        fail(type->element, kTooLarge, context);
        DDS_TypeCodeFactory_delete_tc(factory(), code, nullptr);
        code = nullptr;
    }
    if (code == nullptr) {
        // Logged once for each enclosing type as the recursion returns, so the log shows the chain
        // from the inner cause outwards.
        DDSXML_ERROR(QELXML_LOG_PARSER_BAD_TYPE_sdss, sourceOf(type->element),
                     lineOf(type->element), type->tag.c_str(), name.c_str());
        if (context != nullptr) {
            context->error = 1;
        }
        return nullptr;
    }
    type->typeCode = code;
    type->typeNodes = size.nodes;
    type->typeDepth = size.depth;
    return code;
}

} // namespace qel::ddsxml

using namespace qel::ddsxml;

extern "C" {

// Narrower than ObjKind::Type: a typedef or alias is a type object too but gives 0 here.
int DDS_XMLObject_is_type_definition(const DDS_XMLObject *self) try {
    DDSXML_PRECONDITION_NULL(self, return 0);
    return self->kind == ObjKind::Type && (self->tag == "struct" || self->tag == "union" ||
                                           self->tag == "enum" || self->tag == "valuetype");
}
QEL_DDSXML_C_BOUNDARY(0)

const DDS_TypeCode *DDS_XMLTypeCode_get_dds_typecode(DDS_XMLObject *self,
                                                     struct DDS_XMLContext *context) try {
    DDSXML_PRECONDITION_NULL(self, return nullptr);
    // Typedefs are accepted here as well. Any other kind sets the flag without a message. The code
    // returned still belongs to the object, so the caller must not delete it.
    if (self->kind != ObjKind::Type) {
        if (context != nullptr) {
            context->error = 1;
        }
        return nullptr;
    }
    return buildTypeCode(self, context);
}
QEL_DDSXML_C_BOUNDARY(nullptr)

} // extern "C"
