// The built-in topics' records as dynamic data, so that discovery samples can travel as the
// samples of any other stream.
#include "DdsLog.hpp"
#include "dds/Builtin.h"
#include "xtypes/DynamicData.h"
#include "xtypes/TypeCodeFactory.h"

#include <vector>

namespace {

struct Member {
    const char *name;
    const DDS_TypeCode *type;
    bool key;
};

class TypeBuilder {
public:
    TypeBuilder() : factory_(DDS_TypeCodeFactory_get_instance()) {}
    ~TypeBuilder() {
        for (DDS_TypeCode *type : made_) {
            DDS_TypeCodeFactory_delete_tc(factory_, type, nullptr);
        }
    }

    const DDS_TypeCode *primitive(DDS_TCKind kind) {
        return DDS_TypeCodeFactory_get_primitive_tc(factory_, kind);
    }
    const DDS_TypeCode *string() {
        return keep(
            DDS_TypeCodeFactory_create_string_tc(factory_, DDS_TYPECODE_BOUND_UNLIMITED, &ex_));
    }
    const DDS_TypeCode *sequence(const DDS_TypeCode *element) {
        return keep(DDS_TypeCodeFactory_create_sequence_tc(factory_, DDS_TYPECODE_BOUND_UNLIMITED,
                                                           element, &ex_));
    }
    const DDS_TypeCode *key() {
        const DDS_UnsignedLong four = 4;
        return keep(
            DDS_TypeCodeFactory_create_array_tc(factory_, &four, 1, primitive(DDS_TK_LONG), &ex_));
    }
    // A structure; `owned` hands it to the caller instead of to the builder.
    DDS_TypeCode *structure(const char *name, const std::vector<Member> &members,
                            bool owned = false) {
        DDS_TypeCode *type = DDS_TypeCodeFactory_create_struct_tc(
            factory_, name, DDS_EXTENSIBLE_EXTENSIBILITY, nullptr, &ex_);
        if (type == nullptr) {
            failed_ = true;
            return nullptr;
        }
        for (const Member &m : members) {
            if (m.type == nullptr ||
                DDS_TypeCode_add_member(type, m.name, DDS_TYPECODE_MEMBER_ID_INVALID, m.type,
                                        m.key ? DDS_TYPECODE_KEY_MEMBER
                                              : DDS_TYPECODE_NONKEY_MEMBER,
                                        &ex_) == DDS_TYPECODE_INDEX_INVALID) {
                failed_ = true;
            }
        }
        return owned ? type : keep(type);
    }
    const DDS_TypeCode *kindPolicy(const char *name) {
        return structure(name, {{"kind", primitive(DDS_TK_LONG), false}});
    }
    const DDS_TypeCode *entityName() {
        return structure("DDS_EntityNameQosPolicy",
                         {{"name", string(), false}, {"role_name", string(), false}});
    }
    const DDS_TypeCode *partition() {
        return structure("DDS_PartitionQosPolicy", {{"name", sequence(string()), false}});
    }
    const DDS_TypeCode *octets() { return sequence(primitive(DDS_TK_OCTET)); }
    bool failed() const { return failed_ || ex_ != DDS_NO_EXCEPTION_CODE; }

private:
    DDS_TypeCode *keep(DDS_TypeCode *type) {
        if (type == nullptr) {
            failed_ = true;
        } else {
            made_.push_back(type);
        }
        return type;
    }

    DDS_TypeCodeFactory *factory_;
    DDS_ExceptionCode_t ex_ = DDS_NO_EXCEPTION_CODE;
    bool failed_ = false;
    std::vector<DDS_TypeCode *> made_;
};

DDS_TypeCode *finish(TypeBuilder &builder, DDS_TypeCode *type) {
    if (builder.failed()) {
        DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), type, nullptr);
        return nullptr;
    }
    return type;
}

DDS_TypeCode *participantType() {
    TypeBuilder b;
    const DDS_TypeCode *property =
        b.structure("DDS_Property_t", {{"name", b.string(), false}, {"value", b.string(), false}});
    DDS_TypeCode *type = b.structure(DDS_ParticipantBuiltinTopicDataTypeSupport_get_type_name(),
                                     {{"key", b.key(), true},
                                      {"user_data", b.octets(), false},
                                      {"property", b.sequence(property), false},
                                      {"participant_name", b.entityName(), false}},
                                     true);
    return finish(b, type);
}

DDS_TypeCode *endpointType(bool publication) {
    TypeBuilder b;
    const DDS_TypeCode *filter =
        publication ? nullptr
                    : b.structure("DDS_ContentFilterProperty_t",
                                  {{"content_filter_topic_name", b.string(), false},
                                   {"related_topic_name", b.string(), false},
                                   {"filter_class_name", b.string(), false},
                                   {"filter_expression", b.string(), false},
                                   {"expression_parameters", b.sequence(b.string()), false}});
    const char *name = publication ? DDS_PublicationBuiltinTopicDataTypeSupport_get_type_name()
                                   : DDS_SubscriptionBuiltinTopicDataTypeSupport_get_type_name();
    const char *entityName = publication ? "publication_name" : "subscription_name";
    std::vector<Member> members = {{"key", b.key(), true},
                                   {"participant_key", b.key(), false},
                                   {"topic_name", b.string(), false},
                                   {"type_name", b.string(), false},
                                   {"durability", b.kindPolicy("DDS_DurabilityQosPolicy"), false},
                                   {"reliability", b.kindPolicy("DDS_ReliabilityQosPolicy"), false},
                                   {"ownership", b.kindPolicy("DDS_OwnershipQosPolicy"), false},
                                   {"user_data", b.octets(), false},
                                   {"partition", b.partition(), false},
                                   {entityName, b.entityName(), false}};
    if (!publication) {
        members.push_back({"content_filter_property", filter, false});
    }
    DDS_TypeCode *type = b.structure(name, members, true);
    return finish(b, type);
}

// Writes go through a view of one member of a sample; each step remembers the first failure.
class Writer {
public:
    explicit Writer(DDS_DynamicData *data) : data_(data) {}

    void string(const char *name, DDS_DynamicDataMemberId id, const char *value) {
        check(DDS_DynamicData_set_string(data_, name, id, value != nullptr ? value : ""));
    }
    void key(const char *name, const DDS_BuiltinTopicKey_t &key) {
        check(DDS_DynamicData_set_long_array(data_, name, 0, 4, key.value));
    }
    void kind(const char *name, int value) {
        member(name, [&](Writer &policy) {
            policy.check(DDS_DynamicData_set_long(policy.data_, "kind", 0, value));
        });
    }
    void octets(const char *name, const DDS_OctetSeq &value) {
        DDS_Long length = DDS_OctetSeq_get_length(&value);
        check(DDS_DynamicData_set_octet_array(data_, name, 0, static_cast<DDS_UnsignedLong>(length),
                                              DDS_OctetSeq_get_contiguous_buffer(&value)));
    }
    void strings(const char *name, const DDS_StringSeq &value) {
        member(name, [&](Writer &seq) {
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
    template <typename F> void member(const char *name, F write, DDS_DynamicDataMemberId id = 0) {
        DDS_DynamicData *view = DDS_DynamicData_new(nullptr, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
        if (view == nullptr) {
            rc_ = DDS_RETCODE_OUT_OF_RESOURCES;
            return;
        }
        if (check(DDS_DynamicData_bind_complex_member(data_, view, name, id))) {
            Writer inner(view);
            write(inner);
            check(inner.rc_);
            check(DDS_DynamicData_unbind_complex_member(data_, view));
        }
        DDS_DynamicData_delete(view);
    }
    bool check(DDS_ReturnCode_t rc) {
        if (rc_ == DDS_RETCODE_OK) {
            rc_ = rc;
        }
        return rc == DDS_RETCODE_OK;
    }
    DDS_ReturnCode_t result() const { return rc_; }

private:
    DDS_DynamicData *data_;
    DDS_ReturnCode_t rc_ = DDS_RETCODE_OK;
};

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
    w.member("partition", [&](Writer &p) { p.strings("name", data.partition.name); });
}

} // namespace

extern "C" {

const DDS_TypeCode *DDS_ParticipantBuiltinTopicData_get_typecode(void) {
    static const DDS_TypeCode *const type = participantType();
    return type;
}

const DDS_TypeCode *DDS_PublicationBuiltinTopicData_get_typecode(void) {
    static const DDS_TypeCode *const type = endpointType(true);
    return type;
}

const DDS_TypeCode *DDS_SubscriptionBuiltinTopicData_get_typecode(void) {
    static const DDS_TypeCode *const type = endpointType(false);
    return type;
}

DDS_ReturnCode_t
DDS_ParticipantBuiltinTopicData_to_dynamic_data(const struct DDS_ParticipantBuiltinTopicData *self,
                                                DDS_DynamicData *out) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(out == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    Writer w(out);
    w.key("key", self->key);
    w.octets("user_data", self->user_data.value);
    w.member("property", [&](Writer &seq) {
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

} // extern "C"
