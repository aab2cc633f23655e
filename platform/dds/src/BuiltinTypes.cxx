// The built-in topics' records as dynamic data, so that discovery samples can travel as the
// samples of any other stream.
#include "DdsLog.hpp"
#include "dds/Builtin.h"
#include "dds/Sequence.h"
#include "osapi/Heap.h"
#include "xtypes/DynamicData.h"
#include "xtypes/LazyTypeCode.hpp"
#include "xtypes/TypeCodeBuilder.hpp"
#include "xtypes/TypeCodeFactory.h"
#include "xtypes/TypeObject.h"

#include <memory>

#include <vector>

namespace {

using qel::xtypes::TypeCodeBuilder;
using qel::xtypes::TypeMember;

// Four longs, the length that Writer::key and Reader::key pass for DDS_BuiltinTopicKey_t. A change
// of the count has to be made in all three places.
const DDS_TypeCode *builtinKey(TypeCodeBuilder &b) {
    return b.array(b.primitive(DDS_TK_LONG), 4);
}

// Only the policy's `kind` travels; `name` is the name of the structure, not of a member.
// Writer::kind and Reader::kind open this structure and look for "kind", so the member name has to
// stay the same there.
const DDS_TypeCode *kindPolicy(TypeCodeBuilder &b, const char *name) {
    return b.structure(name, {{"kind", b.primitive(DDS_TK_LONG)}});
}

// Both member names are repeated as lookups in Writer::entityName and Reader::entityName, since
// samples are addressed by name and not by position.
const DDS_TypeCode *entityName(TypeCodeBuilder &b) {
    return b.structure("DDS_EntityNameQosPolicy",
                       {{"name", b.string()}, {"role_name", b.string()}});
}

// The strings sit two levels down, in a structure whose one member is the sequence. Writing or
// reading a partition therefore opens one view for the structure and another for "name".
const DDS_TypeCode *partition(TypeCodeBuilder &b) {
    return b.structure("DDS_PartitionQosPolicy", {{"name", b.sequence(b.string())}});
}

// Serves two members of an endpoint: the user data and the serialized type object.
const DDS_TypeCode *octets(TypeCodeBuilder &b) {
    return b.sequence(b.primitive(DDS_TK_OCTET));
}

// All nested types come from one builder, and only the outermost structure is passed to finish().
// The member names here are the contract for the participant's two conversion functions below.
DDS_TypeCode *participantType() {
    TypeCodeBuilder b;
    // Element type of the "property" sequence. The sequence is a direct member of the sample,
    // whereas the C record wraps it in a policy as `property.value`.
    const DDS_TypeCode *property =
        b.structure("DDS_Property_t", {{"name", b.string()}, {"value", b.string()}});
    return b.finish(b.structure(DDS_ParticipantBuiltinTopicDataTypeSupport_get_type_name(),
                                {{"key", builtinKey(b), true},
                                 {"user_data", octets(b)},
                                 {"property", b.sequence(property)},
                                 {"participant_name", entityName(b)}}));
}

// Builds both endpoint types, because they differ only in the type name, the name of the entity
// name member and the content filter. A publication gets 11 members; a subscription gets 12.
DDS_TypeCode *endpointType(bool publication) {
    TypeCodeBuilder b;
    // Stays null for a publication, which is harmless because the member list takes it only in the
    // subscription branch below.
    const DDS_TypeCode *filter =
        publication ? nullptr
                    : b.structure("DDS_ContentFilterProperty_t",
                                  {{"content_filter_topic_name", b.string()},
                                   {"related_topic_name", b.string()},
                                   {"filter_class_name", b.string()},
                                   {"filter_expression", b.string()},
                                   {"expression_parameters", b.sequence(b.string())}});
    const char *name = publication ? DDS_PublicationBuiltinTopicDataTypeSupport_get_type_name()
                                   : DDS_SubscriptionBuiltinTopicDataTypeSupport_get_type_name();
    // Has to match the names given to entityName() in the conversions: "publication_name" for
    // publications, "subscription_name" for subscriptions.
    const char *nameMember = publication ? "publication_name" : "subscription_name";
    // The initial ten members are common to both kinds, apart from the name of the last. `key` and
    // `participant_key` have the same array type, but only `key` carries the extra `true`.
    std::vector<TypeMember> members = {{"key", builtinKey(b), true},
                                       {"participant_key", builtinKey(b)},
                                       {"topic_name", b.string()},
                                       {"type_name", b.string()},
                                       {"durability", kindPolicy(b, "DDS_DurabilityQosPolicy")},
                                       {"reliability", kindPolicy(b, "DDS_ReliabilityQosPolicy")},
                                       {"ownership", kindPolicy(b, "DDS_OwnershipQosPolicy")},
                                       {"user_data", octets(b)},
                                       {"partition", partition(b)},
                                       {nameMember, entityName(b)}};
    // Added ahead of "type", which makes "type" the eleventh member of a publication and the
    // twelfth of a subscription. Conversions find it by name, so the shift does not matter to
    // them.
    if (!publication) {
        members.push_back({"content_filter_property", filter});
    }
    // The endpoint's type as a serialized type object (empty when unknown), so that a recording
    // of discovery keeps the types its streams are replayed with.
    members.push_back({"type", octets(b)});
    return b.finish(b.structure(name, members));
}

// Goes through a sample member by member, each through a view bound to it; each step remembers
// the first failure.
template <typename Self> class MemberWalker {
public:
    // The walker borrows the sample and does not delete it; a walker made by member() borrows the
    // view in the same way.
    explicit MemberWalker(DDS_DynamicData *data) : data_(data) {}

    // Lets code outside the class, such as the lambda that counts properties, reach the view, as
    // `data_` itself is protected.
    DDS_DynamicData *data() const { return data_; }
    // Runs `visit` on a walker of the same kind over the named member (or element `id`).
    template <typename F> void member(const char *name, F visit, DDS_DynamicDataMemberId id = 0) {
        // The view is created without a type and gets its content from the bind. Each nesting
        // level makes its own, so a property inside the sequence is reached through two views at
        // once.
        DDS_DynamicData *view = DDS_DynamicData_new(nullptr, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
        if (view == nullptr) {
            rc_ = DDS_RETCODE_OUT_OF_RESOURCES;
            return;
        }
        // When the bind fails, `visit` is not run and there is nothing to unbind, but the view
        // still has to be deleted.
        if (check(DDS_DynamicData_bind_complex_member(data_, view, name, id))) {
            Self inner(view);
            visit(inner);
            // The inner walker keeps its own result, so it must be handed to this one before the
            // walker goes out of scope. Taking it ahead of the unbind's result lets the earlier
            // cause win.
            check(inner.result());
            // Unbinding follows the visit even if a step in it failed, and comes before the view
            // is deleted. Only afterwards do the callers go on with the parent sample.
            check(DDS_DynamicData_unbind_complex_member(data_, view));
        }
        DDS_DynamicData_delete(view);
    }
    // Returns whether this one step succeeded, not whether all did so far. After OK, ERROR and
    // then OUT_OF_RESOURCES, result() is ERROR. A later successful step still returns true, so the
    // walk continues past a failure.
    bool check(DDS_ReturnCode_t rc) {
        if (rc_ == DDS_RETCODE_OK) {
            rc_ = rc;
        }
        return rc == DDS_RETCODE_OK;
    }
    DDS_ReturnCode_t result() const { return rc_; }

protected:
    DDS_DynamicData *data_;

private:
    DDS_ReturnCode_t rc_ = DDS_RETCODE_OK;
};

// Writes go through a view of one member of a sample; each step remembers the first failure.
class Writer : public MemberWalker<Writer> {
public:
    using MemberWalker::MemberWalker;

    // A member is addressed either by name with id 0, or by a null name with the 1-based id of a
    // sequence element. A null `value` is written as "", so the sample does not tell null from
    // empty.
    void string(const char *name, DDS_DynamicDataMemberId id, const char *value) {
        check(DDS_DynamicData_set_string(data_, name, id, value != nullptr ? value : ""));
    }
    // The 4 is the array length declared by builtinKey().
    void key(const char *name, const DDS_BuiltinTopicKey_t &key) {
        check(DDS_DynamicData_set_long_array(data_, name, 0, 4, key.value));
    }
    // The number lies inside a policy structure, so a view of that structure is needed first.
    // Enumerators of the different policies all arrive here as int.
    void kind(const char *name, int value) {
        member(name, [&](Writer &policy) {
            policy.check(DDS_DynamicData_set_long(policy.data_, "kind", 0, value));
        });
    }
    // Takes a whole octet sequence in one call, without a view per element. An empty vector passes
    // length 0, which is how an unknown type is recorded.
    void bytes(const char *name, const std::vector<char> &value) {
        check(DDS_DynamicData_set_octet_array(data_, name, 0,
                                              static_cast<DDS_UnsignedLong>(value.size()),
                                              reinterpret_cast<const DDS_Octet *>(value.data())));
    }
    // Hands over the record's own buffer directly, so the octets are not gathered in a vector
    // first as they are for the serialized type.
    void octets(const char *name, const DDS_OctetSeq &value) {
        DDS_Long length = DDS_OctetSeq_get_length(&value);
        check(DDS_DynamicData_set_octet_array(data_, name, 0, static_cast<DDS_UnsignedLong>(length),
                                              DDS_OctetSeq_get_contiguous_buffer(&value)));
    }
    void strings(const char *name, const DDS_StringSeq &value) {
        member(name, [&](Writer &seq) {
            // C sequences count from 0 and dynamic data elements from 1: the string at index 0 is
            // written to id 1, the one at index 2 to id 3.
            for (DDS_Long i = 0; i < DDS_StringSeq_get_length(&value); ++i) {
                seq.string(nullptr, static_cast<DDS_DynamicDataMemberId>(i + 1),
                           *DDS_StringSeq_get_reference(&value, i));
            }
        });
    }
    void entityName(const char *name, const DDS_EntityNameQosPolicy &value) {
        member(name, [&](Writer &policy) {
            policy.string("name", 0, value.name);
            policy.string("role_name", 0, value.role_name);
        });
    }
};

// The serialized type object of an endpoint record: its type object, else one made from its
// type code; empty when it has neither.
template <typename T> std::vector<char> serializedType(const T &data) {
    // Owns only a type object made here from the type code. `data.type` belongs to the record, so
    // it is used through the plain pointer and never placed in this holder.
    std::unique_ptr<DDS_TypeObject, void (*)(DDS_TypeObject *)> created(nullptr,
                                                                        DDS_TypeObject_delete);
    const DDS_TypeObject *type = data.type;
    if (type == nullptr && data.type_code != nullptr) {
        // If no type object can be made, `type` stays null and the result is empty, as for a
        // record without any type.
        created.reset(DDS_TypeObject_create_from_typecode(data.type_code));
        type = created.get();
    }
    std::vector<char> bytes;
    if (type != nullptr) {
        // `length` goes in as the room available and comes back as the bytes used. With a size of
        // 200 and 180 bytes written, the vector is cut to 180.
        DDS_UnsignedLong length = DDS_TypeObject_get_serialized_size(type);
        bytes.resize(length);
        if (DDS_TypeObject_serialize(type, bytes.data(), &length) != DDS_RETCODE_OK) {
            // A failed serialization yields an empty vector, so the record is still written, only
            // without its type.
            length = 0;
        }
        bytes.resize(length);
    }
    return bytes;
}

// The members publications and subscriptions share.
template <typename T> void writeEndpoint(Writer &w, const T &data) {
    w.key("key", data.key);
    w.key("participant_key", data.participant_key);
    w.string("topic_name", 0, data.topic_name);
    w.string("type_name", 0, data.type_name);
    w.kind("durability", data.durability.kind);
    w.kind("reliability", data.reliability.kind);
    w.kind("ownership", data.ownership.kind);
    w.octets("user_data", data.user_data.value);
    // `p` is a view of the policy structure; strings() then opens a second view for the sequence
    // inside it.
    w.member("partition", [&](Writer &p) { p.strings("name", data.partition.name); });
    const std::vector<char> type = serializedType(data);
    w.bytes("type", type);
}

// Reads go through a view of one member of a sample, as writes do; each step remembers the first
// failure. Strings read replace the record's.
class Reader : public MemberWalker<Reader> {
public:
    using MemberWalker::MemberWalker;

    void string(const char *name, DDS_DynamicDataMemberId id, char *&target) {
        // Starting from null leaves it to the getter to provide the string, which then becomes the
        // record's own. The old text is freed only after a successful read, so a failure leaves
        // `target` as it was. `target` must therefore hold null or a string that DDS_String_free
        // may release.
        char *value = nullptr;
        DDS_UnsignedLong size = 0;
        if (check(DDS_DynamicData_get_string(data_, &value, &size, name, id))) {
            DDS_String_free(target);
            target = value;
        }
    }
    void key(const char *name, DDS_BuiltinTopicKey_t &key) {
        // Goes in as the capacity of `key.value`, which matches the four longs of builtinKey().
        DDS_UnsignedLong length = 4;
        check(DDS_DynamicData_get_long_array(data_, key.value, &length, name, 0));
    }
    // K is deduced from the record's field, so one method serves the three policy enumerations.
    // The field is assigned only when the read succeeded.
    template <typename K> void kind(const char *name, K &value) {
        member(name, [&](Reader &policy) {
            DDS_Long kind = 0;
            if (policy.check(DDS_DynamicData_get_long(policy.data_, &kind, "kind", 0))) {
                value = static_cast<K>(kind);
            }
        });
    }
    // Needs two passes: a view to learn the element count, then one read of the whole array from
    // the parent. An empty result can mean an empty member or a failed bind; result() tells them
    // apart.
    std::vector<char> bytes(const char *name) {
        std::vector<char> value;
        member(name,
               [&](Reader &seq) { value.resize(DDS_DynamicData_get_member_count(seq.data_)); });
        DDS_UnsignedLong length = static_cast<DDS_UnsignedLong>(value.size());
        // With no elements there is nothing to fetch, so the read is skipped and no error arises
        // from it. Otherwise the count that comes back sets the final size.
        if (!value.empty() &&
            check(DDS_DynamicData_get_octet_array(
                data_, reinterpret_cast<DDS_Octet *>(value.data()), &length, name, 0))) {
            value.resize(length);
        }
        return value;
    }
    void octets(const char *name, DDS_OctetSeq &target) {
        const std::vector<char> value = bytes(name);
        const auto length = static_cast<DDS_Long>(value.size());
        // The sequence function reports success as a boolean, so it is turned into a return code
        // for check(). Length 0 is also passed on, which empties a sequence the record had filled
        // before.
        if (check(DDS_OctetSeq_ensure_length(&target, length, length)
                      ? DDS_RETCODE_OK
                      : DDS_RETCODE_OUT_OF_RESOURCES)) {
            for (DDS_Long i = 0; i < length; ++i) {
                *DDS_OctetSeq_get_reference(&target, i) = static_cast<DDS_Octet>(value[i]);
            }
        }
    }
    void strings(const char *name, DDS_StringSeq &target) {
        member(name, [&](Reader &seq) {
            const auto length = static_cast<DDS_Long>(DDS_DynamicData_get_member_count(seq.data_));
            // The length has to be set before the loop, which takes references to the elements. A
            // failure is recorded in `seq`, and member() passes it up to the outer reader.
            if (!seq.check(DDS_StringSeq_ensure_length(&target, length, length)
                               ? DDS_RETCODE_OK
                               : DDS_RETCODE_OUT_OF_RESOURCES)) {
                return;
            }
            for (DDS_Long i = 0; i < length; ++i) {
                // Passes the sequence's own slot by reference, so string() frees the text in it
                // and puts the new one there. Index 0 again corresponds to id 1.
                seq.string(nullptr, static_cast<DDS_DynamicDataMemberId>(i + 1),
                           *DDS_StringSeq_get_reference(&target, i));
            }
        });
    }
    void entityName(const char *name, DDS_EntityNameQosPolicy &value) {
        member(name, [&](Reader &policy) {
            policy.string("name", 0, value.name);
            policy.string("role_name", 0, value.role_name);
        });
    }
    // Puts the id first for callers that visit sequence elements; the null name makes the id
    // decide.
    template <typename F> void element(DDS_DynamicDataMemberId id, F read) {
        member(nullptr, read, id);
    }
};

// The members publications and subscriptions share; the type comes back as a type object and
// its type code.
template <typename T> void readEndpoint(Reader &r, T &data) {
    r.key("key", data.key);
    r.key("participant_key", data.participant_key);
    r.string("topic_name", 0, data.topic_name);
    r.string("type_name", 0, data.type_name);
    r.kind("durability", data.durability.kind);
    r.kind("reliability", data.reliability.kind);
    r.kind("ownership", data.ownership.kind);
    r.octets("user_data", data.user_data.value);
    r.member("partition", [&](Reader &p) { p.strings("name", data.partition.name); });
    const std::vector<char> type = r.bytes("type");
    // Without type bytes the function ends here, and the record keeps the type, type code and
    // resolution it already had.
    if (type.empty()) {
        return;
    }
    DDS_TypeObjectFactory *factory = DDS_TypeObjectFactory_new();
    DDS_TypeObject *object =
        factory == nullptr ? nullptr
                           : DDS_TypeObjectFactory_create_typeobject_from_serialize_buffer(
                                 factory, type.data(), static_cast<DDS_UnsignedLong>(type.size()));
    // The factory is needed only to create the object, so it goes before the conversion and does
    // not have to be released on each of the paths below.
    DDS_TypeObjectFactory_delete(factory);
    DDS_TypeCode *code = object != nullptr ? DDS_TypeObject_convert_to_typecode(object) : nullptr;
    // Covers a missing factory, unreadable bytes and a failed conversion alike. The record's type
    // fields are still untouched at this point, and only the new object has to be discarded.
    if (code == nullptr) {
        DDS_TypeObject_delete(object);
        r.check(DDS_RETCODE_ERROR);
        return;
    }
    // The old pair is released only once both replacements exist, so the record never holds a type
    // object and a type code from different types. From here on the record owns the new pair.
    DDS_TypeObject_delete(data.type);
    DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), data.type_code, nullptr);
    data.type = object;
    data.type_code = code;
    data.type_code_resolution = DDS_TYPE_CODE_RESOLVED;
}

} // namespace

extern "C" {

const DDS_TypeCode *DDS_ParticipantBuiltinTopicData_get_typecode(void) try {
    // A static inside the function gives each of the three getters its own holder, which outlasts
    // the call.
    static qel::xtypes::LazyTypeCode type;
    return type.get(participantType);
}
// Completes the function-level `try` above, so that C++ exceptions do not pass into C callers. The
// argument fits the function's return type.
QEL_DDS_C_BOUNDARY(nullptr)

const DDS_TypeCode *DDS_PublicationBuiltinTopicData_get_typecode(void) try {
    static qel::xtypes::LazyTypeCode type;
    // endpointType() takes an argument, so a lambda without captures fixes the kind.
    return type.get([] { return endpointType(true); });
}
QEL_DDS_C_BOUNDARY(nullptr)

const DDS_TypeCode *DDS_SubscriptionBuiltinTopicData_get_typecode(void) try {
    static qel::xtypes::LazyTypeCode type;
    return type.get([] { return endpointType(false); });
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t
DDS_ParticipantBuiltinTopicData_to_dynamic_data(const struct DDS_ParticipantBuiltinTopicData *self,
                                                DDS_DynamicData *out) try {
    // The first argument states the failing case, and the second is the action taken then.
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(out == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    Writer w(out);
    w.key("key", self->key);
    w.octets("user_data", self->user_data.value);
    w.member("property", [&](Writer &seq) {
        // Each property needs two levels of views: `seq` over the sequence and `element` over one
        // structure in it. The property at index 0 becomes element 1.
        for (DDS_Long i = 0; i < DDS_PropertySeq_get_length(&self->property.value); ++i) {
            const DDS_Property_t *p = DDS_PropertySeq_get_reference(&self->property.value, i);
            seq.member(
                nullptr,
                [&](Writer &element) {
                    element.string("name", 0, p->name);
                    element.string("value", 0, p->value);
                },
                static_cast<DDS_DynamicDataMemberId>(i + 1));
        }
    });
    w.entityName("participant_name", self->participant_name);
    // Steps are not cut short by an earlier failure, so on an error `out` may be partly filled.
    return w.result();
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_PublicationBuiltinTopicData_to_dynamic_data(const struct DDS_PublicationBuiltinTopicData *self,
                                                DDS_DynamicData *out) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(out == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    Writer w(out);
    writeEndpoint(w, *self);
    w.entityName("publication_name", self->publication_name);
    return w.result();
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_SubscriptionBuiltinTopicData_to_dynamic_data(
    const struct DDS_SubscriptionBuiltinTopicData *self, DDS_DynamicData *out) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(out == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    Writer w(out);
    writeEndpoint(w, *self);
    w.entityName("subscription_name", self->subscription_name);
    const DDS_ContentFilterProperty_t &filter = self->content_filter_property;
    // Only the subscription type declares this member. The parameters inside it are a sequence of
    // their own and take one more view.
    w.member("content_filter_property", [&](Writer &f) {
        f.string("content_filter_topic_name", 0, filter.content_filter_topic_name);
        f.string("related_topic_name", 0, filter.related_topic_name);
        f.string("filter_class_name", 0, filter.filter_class_name);
        f.string("filter_expression", 0, filter.filter_expression);
        f.strings("expression_parameters", filter.expression_parameters);
    });
    return w.result();
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_ParticipantBuiltinTopicData_from_dynamic_data(struct DDS_ParticipantBuiltinTopicData *self,
                                                  const DDS_DynamicData *in) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(in == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // Binding a view needs a non-const sample, even for reading. Each view that was bound is
    // unbound again by member().
    Reader r(const_cast<DDS_DynamicData *>(in));
    r.key("key", self->key);
    r.octets("user_data", self->user_data.value);
    r.member("property", [&](Reader &seq) {
        const auto length = static_cast<DDS_Long>(DDS_DynamicData_get_member_count(seq.data()));
        if (!DDS_PropertySeq_ensure_length(&self->property.value, length, length)) {
            // Recorded in the view's walker, from which member() carries it to `r`, so the
            // function returns it at the end.
            seq.check(DDS_RETCODE_OUT_OF_RESOURCES);
            return;
        }
        for (DDS_Long i = 0; i < length; ++i) {
            DDS_Property_t *p = DDS_PropertySeq_get_reference(&self->property.value, i);
            // The element is visited before the next turn of the loop, so capturing `p` by
            // reference is sound.
            seq.element(static_cast<DDS_DynamicDataMemberId>(i + 1), [&](Reader &element) {
                element.string("name", 0, p->name);
                element.string("value", 0, p->value);
            });
        }
    });
    r.entityName("participant_name", self->participant_name);
    // On an error the fields read successfully keep their new values, so `self` can be a mix of
    // old and new.
    return r.result();
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_PublicationBuiltinTopicData_from_dynamic_data(struct DDS_PublicationBuiltinTopicData *self,
                                                  const DDS_DynamicData *in) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(in == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    Reader r(const_cast<DDS_DynamicData *>(in));
    readEndpoint(r, *self);
    r.entityName("publication_name", self->publication_name);
    return r.result();
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_SubscriptionBuiltinTopicData_from_dynamic_data(struct DDS_SubscriptionBuiltinTopicData *self,
                                                   const DDS_DynamicData *in) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(in == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    Reader r(const_cast<DDS_DynamicData *>(in));
    readEndpoint(r, *self);
    r.entityName("subscription_name", self->subscription_name);
    // A reference into the record, so the reads below replace the strings and parameters in place.
    DDS_ContentFilterProperty_t &filter = self->content_filter_property;
    r.member("content_filter_property", [&](Reader &f) {
        f.string("content_filter_topic_name", 0, filter.content_filter_topic_name);
        f.string("related_topic_name", 0, filter.related_topic_name);
        f.string("filter_class_name", 0, filter.filter_class_name);
        f.string("filter_expression", 0, filter.filter_expression);
        f.strings("expression_parameters", filter.expression_parameters);
    });
    return r.result();
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

} // extern "C"
