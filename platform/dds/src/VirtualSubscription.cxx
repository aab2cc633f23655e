// Durable subscriptions declared by applications, on a topic of this layer that the persistence
// service reads.
#include "DdsLog.hpp"
#include "Impl.hpp"
#include "dds/Builtin.h"
#include "dds/DataWriter.h"
#include "dds/DomainParticipant.h"
#include "dds/Publisher.h"
#include "dds/Topic.h"
#include "osapi/Heap.h"
#include "xtypes/DynamicData.h"
#include "xtypes/LazyTypeCode.hpp"
#include "xtypes/Md5.hpp"
#include "xtypes/TypeCodeBuilder.hpp"
#include "xtypes/TypeCodeFactory.h"

#include <cstring>

namespace {

// Builds the type that both `declaration` and `from_dynamic_data` address by member name, so a
// member renamed here must be renamed in their string literals too. Only `key` is a key member:
// the other three can change from one sample to the next without making a new instance.
DDS_TypeCode *virtualSubscriptionType() {
    qel::xtypes::TypeCodeBuilder b;
    // Bound shared by `topic_name` and `name`; `fitsName` checks the same 255, so the two must
    // change together.
    const DDS_TypeCode *name = b.string(255);
    return b.finish(b.structure(DDS_VirtualSubscriptionBuiltinTopicDataTypeSupport_get_type_name(),
                                {{"key", b.array(b.primitive(DDS_TK_LONG), 4), true},
                                 {"topic_name", name},
                                 {"name", name},
                                 {"quorum", b.primitive(DDS_TK_LONG)}},
                                DDS_FINAL_EXTENSIBILITY));
}

// The participant's writer of declarations, made on first use; NULL on failure.
DDS_DataWriter *declarationWriter(DDS_DomainParticipant *self) {
    // The writer is not remembered in the participant, so it is looked up by topic name under each
    // publisher; this is what makes a second declaration reuse the first one's writer. The caller
    // holds the participant's mutex, or two threads could both find nothing and each create one.
    for (DDS_PublisherImpl *p : self->publishers) {
        DDS_DataWriter *w = DDS_Publisher_lookup_datawriter(p, DDS_VIRTUAL_SUBSCRIPTION_TOPIC_NAME);
        if (w != nullptr)
            return w;
    }
    const char *typeName = DDS_VirtualSubscriptionBuiltinTopicDataTypeSupport_get_type_name();
    const DDS_TypeCode *type = DDS_VirtualSubscriptionBuiltinTopicData_get_typecode();
    // The type has to be registered under this name before a topic can be created with it.
    if (type == nullptr ||
        DDS_DomainParticipant_register_type_code(self, typeName, type) != DDS_RETCODE_OK)
        return nullptr;
    // A topic that already exists under this name is reused. One is created when there is none, or
    // when the description found does not narrow to a topic.
    DDS_TopicDescription *existing =
        DDS_DomainParticipant_lookup_topicdescription(self, DDS_VIRTUAL_SUBSCRIPTION_TOPIC_NAME);
    DDS_Topic *topic = existing != nullptr ? DDS_Topic_narrow(existing) : nullptr;
    if (topic == nullptr)
        topic = DDS_DomainParticipant_create_topic(self, DDS_VIRTUAL_SUBSCRIPTION_TOPIC_NAME,
                                                   typeName, DDS_TOPIC_QOS_DEFAULT, nullptr, 0);
    // Reached only when no publisher had the writer, so the publisher made here is found by the
    // loop above on the next call.
    DDS_Publisher *publisher =
        DDS_DomainParticipant_create_publisher(self, DDS_PUBLISHER_QOS_DEFAULT, nullptr, 0);
    if (topic == nullptr || publisher == nullptr)
        return nullptr;
    DDS_DataWriterQos q;
    DDS_DataWriterQos_initialize(&q);
    // Transient local with a depth of 1 keeps the latest declaration of each name in the writer
    // and hands it to a persistence service that starts or is discovered later; that delivery
    // needs reliable on both sides.
    q.durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
    q.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    q.history.kind = DDS_KEEP_LAST_HISTORY_QOS;
    q.history.depth = 1;
    // Several participants may declare the same name. Ordering by source timestamp makes readers
    // settle on the declaration written last, not on the one that happened to arrive last.
    q.destination_order.kind = DDS_BY_SOURCE_TIMESTAMP_DESTINATIONORDER_QOS;
    // Deleting the writer unregisters its instances. With autodispose on, that would also dispose
    // them, and a durable subscription would end with the application that declared it; only an
    // explicit delete may do that.
    q.writer_data_lifecycle.autodispose_unregistered_instances = DDS_BOOLEAN_FALSE;
    DDS_DataWriter *w = DDS_Publisher_create_datawriter(publisher, topic, &q, nullptr, 0);
    DDS_DataWriterQos_finalize(&q);
    return w;
}

// The declaration of `name` (the key only when `topicName` is NULL).
DDS_DynamicData *declaration(const char *name, const char *topicName, DDS_Long quorum) {
    // The caller owns the returned data and deletes it after the write or dispose.
    DDS_DynamicData *d = DDS_DynamicData_new(DDS_VirtualSubscriptionBuiltinTopicData_get_typecode(),
                                             &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
    if (d == nullptr)
        return nullptr;
    DDS_BuiltinTopicKey_t key;
    // The key comes from the name alone, so a declaration and the later dispose of the same name
    // meet in one instance, whatever topic and quorum they carry.
    DDS_VirtualSubscriptionBuiltinTopicData_key_of(&key, name);
    // The chain stops at the first setter that fails, and the data is deleted: the caller gets a
    // completely filled declaration or NULL. For a dispose the topic name is empty and the quorum
    // 0, as only the key identifies the instance.
    if (DDS_DynamicData_set_long_array(d, "key", 0, 4, key.value) != DDS_RETCODE_OK ||
        DDS_DynamicData_set_string(d, "name", 0, name) != DDS_RETCODE_OK ||
        DDS_DynamicData_set_string(d, "topic_name", 0, topicName != nullptr ? topicName : "") !=
            DDS_RETCODE_OK ||
        DDS_DynamicData_set_long(d, "quorum", 0, quorum) != DDS_RETCODE_OK) {
        DDS_DynamicData_delete(d);
        return nullptr;
    }
    return d;
}

// Counts bytes without the terminator: 255 pass, 256 do not. The text must not be NULL, so callers
// test for that first.
bool fitsName(const char *text) {
    return std::strlen(text) <= 255;
}

} // namespace

extern "C" {

const char *DDS_VirtualSubscriptionBuiltinTopicDataTypeSupport_get_type_name(void) try {
    return "DDS::VirtualSubscriptionBuiltinTopicData";
}
// Handler of the function-level try: C callers cannot take an exception, so they get the macro's
// argument instead.
QEL_DDS_C_BOUNDARY(nullptr)

const DDS_TypeCode *DDS_VirtualSubscriptionBuiltinTopicData_get_typecode(void) try {
    static qel::xtypes::LazyTypeCode type;
    return type.get(virtualSubscriptionType);
}
QEL_DDS_C_BOUNDARY(nullptr)

DDS_ReturnCode_t DDS_VirtualSubscriptionBuiltinTopicData_initialize(
    struct DDS_VirtualSubscriptionBuiltinTopicData *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // Overwrites the string pointers without freeing them, so it is for a fresh struct; one that
    // already holds strings goes through finalize first.
    std::memset(self, 0, sizeof(*self));
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_VirtualSubscriptionBuiltinTopicData_finalize(
    struct DDS_VirtualSubscriptionBuiltinTopicData *self) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDS_String_free(self->topic_name);
    DDS_String_free(self->name);
    // Cleared so that a later finalize or `from_dynamic_data`, which both free these pointers,
    // does not free the same strings twice.
    self->topic_name = self->name = nullptr;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t DDS_VirtualSubscriptionBuiltinTopicData_from_dynamic_data(
    struct DDS_VirtualSubscriptionBuiltinTopicData *self, const struct DDS_DynamicData *in) try {
    // `self` must have been initialized, because its old strings are freed once the new ones are
    // read.
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(in == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    auto *d = const_cast<DDS_DynamicData *>(in);
    // Going in, the room in `key.value`: four longs, as the type declares.
    DDS_UnsignedLong length = 4;
    char *topicName = nullptr;
    char *name = nullptr;
    DDS_UnsignedLong size = 0;
    // Each getter runs only while the ones before it succeeded, so `rc` keeps the first failure.
    // The strings are read into locals, which leaves those of `self` untouched until nothing can
    // fail any more.
    DDS_ReturnCode_t rc = DDS_DynamicData_get_long_array(d, self->key.value, &length, "key", 0);
    if (rc == DDS_RETCODE_OK)
        rc = DDS_DynamicData_get_string(d, &topicName, &size, "topic_name", 0);
    if (rc == DDS_RETCODE_OK)
        rc = DDS_DynamicData_get_string(d, &name, &size, "name", 0);
    if (rc == DDS_RETCODE_OK)
        rc = DDS_DynamicData_get_long(d, &self->quorum, "quorum", 0);
    if (rc != DDS_RETCODE_OK) {
        DDS_String_free(topicName);
        DDS_String_free(name);
        return rc;
    }
    DDS_String_free(self->topic_name);
    DDS_String_free(self->name);
    // Ownership of both strings passes to `self`; finalize frees them.
    self->topic_name = topicName;
    self->name = name;
    return DDS_RETCODE_OK;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

void DDS_VirtualSubscriptionBuiltinTopicData_key_of(DDS_BuiltinTopicKey_t *key,
                                                    const char *name) try {
    // The MD5 of the name gives 16 octets, four to each long. Octets 12 34 56 78 (hex) become
    // 0x12345678 in `value[0]`. They are widened to unsigned before the shift, since an octet of
    // 0x80 or more moved up 24 bits does not fit a signed int. A NULL name hashes like an empty
    // one.
    const auto digest = qel::xtypes::md5(reinterpret_cast<const uint8_t *>(name),
                                         name != nullptr ? std::strlen(name) : 0);
    // Most significant octet first: the key serialized big-endian (the instance handle) is the
    // digest itself.
    for (int i = 0; i < 4; ++i)
        key->value[i] = static_cast<DDS_Long>((static_cast<uint32_t>(digest[4 * i]) << 24) |
                                              (static_cast<uint32_t>(digest[4 * i + 1]) << 16) |
                                              (static_cast<uint32_t>(digest[4 * i + 2]) << 8) |
                                              digest[4 * i + 3]);
}
QEL_DDS_C_BOUNDARY()

DDS_ReturnCode_t
DDS_DomainParticipant_register_durable_subscription(DDS_DomainParticipant *self,
                                                    const struct DDS_EndpointGroup_t *group,
                                                    const char *topic_name) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(group == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(group->role_name == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(topic_name == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    // The length checks follow the NULL checks because they read the strings.
    DDSLog_precondition(!fitsName(group->role_name), return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(!fitsName(topic_name), return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(group->quorum_count <= 0, return DDS_RETCODE_BAD_PARAMETER);
    // Held from the lookup to the write, so that concurrent first declarations share one writer.
    std::lock_guard<std::recursive_mutex> lock(self->mutex);
    DDS_DataWriter *w = declarationWriter(self);
    DDS_DynamicData *d = declaration(group->role_name, topic_name, group->quorum_count);
    // Either may have failed without the other, so a declaration made in vain is deleted here.
    if (w == nullptr || d == nullptr) {
        DDS_DynamicData_delete(d);
        DDSLog_exception(QEL_LOG_CREATION_FAILURE_s, "durable subscription declaration");
        return DDS_RETCODE_ERROR;
    }
    // With a nil handle the instance is found from the key in the data. Registering a name again
    // replaces its topic and quorum.
    const DDS_ReturnCode_t rc = DDS_DataWriter_write_untypedI(w, d, &DDS_HANDLE_NIL);
    DDS_DynamicData_delete(d);
    return rc;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

DDS_ReturnCode_t
DDS_DomainParticipant_delete_durable_subscription(DDS_DomainParticipant *self,
                                                  const struct DDS_EndpointGroup_t *group) try {
    DDSLog_precondition(self == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(group == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    DDSLog_precondition(group->role_name == nullptr, return DDS_RETCODE_BAD_PARAMETER);
    std::lock_guard<std::recursive_mutex> lock(self->mutex);
    DDS_DataWriter *w = nullptr;
    // Looks the writer up without creating it: a participant that has no declaration writer has
    // nothing to withdraw and gets PRECONDITION_NOT_MET.
    for (DDS_PublisherImpl *p : self->publishers) {
        w = DDS_Publisher_lookup_datawriter(p, DDS_VIRTUAL_SUBSCRIPTION_TOPIC_NAME);
        if (w != nullptr)
            break;
    }
    if (w == nullptr)
        return DDS_RETCODE_PRECONDITION_NOT_MET;
    DDS_DynamicData *d = declaration(group->role_name, nullptr, 0);
    if (d == nullptr)
        return DDS_RETCODE_OUT_OF_RESOURCES;
    // The dispose tells readers that the declaration is gone, which unregistering or deleting the
    // writer does not.
    const DDS_ReturnCode_t rc = DDS_DataWriter_dispose_w_params_untyped_generalI(w, d, nullptr);
    DDS_DynamicData_delete(d);
    return rc;
}
QEL_DDS_C_BOUNDARY(DDS_RETCODE_OUT_OF_RESOURCES)

} // extern "C"
