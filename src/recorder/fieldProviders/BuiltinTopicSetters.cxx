// Members of the built-in discovery topics written back from column values. A recording is an
// input file: values of the wrong size or form are logged and never read or written past the
// member's end.
#include "recorder/fieldProviders/FieldValueProvider.hpp"

#include "dds/Builtin.h"
#include "dds/core/Exception.hpp"
#include "log/Messages.h"
#include "recorder/fieldProviders/BuiltinTopicRecords.hpp"
#include "recorder/fieldProviders/ValueConversions.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "xtypes/TypeCodeFactory.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace qel::recording::storage {

namespace {

constexpr int64_t NANOSECS_PER_SEC = 1000000000;
// How the getters store the infinite duration: 2,147,483,647 s and 2,147,483,647 ns.
constexpr int64_t STORED_INFINITE_DURATION =
    int64_t{DDS_DURATION_INFINITE_SEC} * NANOSECS_PER_SEC + DDS_DURATION_INFINITE_NSEC;

template <typename R, typename T> void assign_INT32(R &, T &member, int64_t value, const char *) {
    member = static_cast<T>(static_cast<int32_t>(static_cast<uint32_t>(value)));
}

template <typename R> void assign_BOOLEAN(R &, DDS_Boolean &member, int64_t value, const char *) {
    member = static_cast<DDS_Boolean>(value & 0xFF);
}

template <typename R>
void assign_DURATION(R &, DDS_Duration_t &member, int64_t value, const char *) {
    if (value == STORED_INFINITE_DURATION) {
        member = DDS_Duration_t DDS_DURATION_INFINITE;
        return;
    }
    int64_t sec = 0;
    int64_t nanosec = 0;
    split_nanosecs(value, sec, nanosec);
    if (sec > std::numeric_limits<int32_t>::max()) {
        sec = std::numeric_limits<int32_t>::max();
    } else if (sec < std::numeric_limits<int32_t>::min()) {
        sec = std::numeric_limits<int32_t>::min();
    }
    member = DDS_Duration_t{static_cast<DDS_Long>(sec), static_cast<DDS_UnsignedLong>(nanosec)};
}

template <typename R>
void assign_OCTETS(R &, DDS_OctetSeq &member, const OctetVector &value, const char *text) {
    if (value.empty()) {
        return;
    }
    QEL_DDSCPP_EXPECTS(value.size() <= (size_t)std::numeric_limits<int32_t>::max());
    const auto length = static_cast<DDS_Long>(value.size());
    if (!DDS_OctetSeq_ensure_length(&member, length, length)) {
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_FIELD_PROVIDERS, QEL_LOG_ANY_FAILURE_s, text);
        return;
    }
    std::memcpy(DDS_OctetSeq_get_contiguous_buffer(&member), value.data(), value.size());
}

template <typename R>
void assign_GUID(R &, DDS_GUID_t &member, const OctetVector &value, const char *) {
    if (value.empty()) {
        RECORDERLog_warn(RECORDER_SUBMODULE_MASK_FIELD_PROVIDERS, QEL_LOG_INVALID_s,
                         "vector for GUID (empty)");
        return;
    }
    copy_octets(member.value, value, "GUID");
}

template <typename R>
void assign_VENDOR(R &, DDS_VendorId_t &member, const OctetVector &value, const char *) {
    if (!value.empty()) {
        copy_octets(member.vendorId, value, "setting RTPS vendor ID");
    }
}

// A type object from the platform's serialized form; null when the bytes are not one.
DDS_TypeObject *type_object_from(const OctetVector &value) {
    std::unique_ptr<DDS_TypeObjectFactory, decltype(&DDS_TypeObjectFactory_delete)> factory(
        DDS_TypeObjectFactory_new(), DDS_TypeObjectFactory_delete);
    if (factory == nullptr) {
        return nullptr;
    }
    return DDS_TypeObjectFactory_create_typeobject_from_serialize_buffer(
        factory.get(), reinterpret_cast<const char *>(value.data()),
        static_cast<DDS_UnsignedLong>(value.size()));
}

void clear_type(DDS_PublicationBuiltinTopicData &record, DDS_TypeObject *&member) {
    DDS_TypeCodeFactory_delete_tc(DDS_TypeCodeFactory_get_instance(), record.type_code, nullptr);
    record.type_code = nullptr;
    DDS_TypeObject_delete(member);
    member = nullptr;
}

// The endpoint's type from its serialized type object; the type code it had goes.
void assign_TYPE_OBJECT(DDS_PublicationBuiltinTopicData &record, DDS_TypeObject *&member,
                        const OctetVector &value, const char *text) {
    clear_type(record, member);
    if (value.empty()) {
        return;
    }
    member = type_object_from(value);
    if (member == nullptr) {
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_FIELD_PROVIDERS, QEL_LOG_CREATION_FAILURE_s,
                              text);
    }
}

// Our type codes have no serialized form of their own: they are stored as serialized type
// objects. The column decides the type as the type object's column does: an empty blob, or one
// that holds no type, leaves none.
void assign_TYPE_CODE(DDS_PublicationBuiltinTopicData &record, DDS_TypeObject *&member,
                      const OctetVector &value, const char *text) {
    clear_type(record, member);
    if (value.empty()) {
        return;
    }
    member = type_object_from(value);
    if (member == nullptr) {
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_FIELD_PROVIDERS, QEL_LOG_ANY_FAILURE_s, text);
    }
}

// Decimal numbers separated by '.' up to the end of the first line, each kept as its low-order
// octet; false (nothing stored) unless there are exactly `count` of them.
bool parse_version(const std::string &value, size_t count, std::vector<uint8_t> &parts) {
    const std::string line = value.substr(0, value.find_first_of("\r\n"));
    parts.clear();
    size_t start = 0;
    while (parts.size() < count) {
        const size_t end = parts.size() + 1 < count ? line.find('.', start) : line.size();
        if (end == std::string::npos || end == start) {
            return false;
        }
        const std::string part = line.substr(start, end - start);
        char *stop = nullptr;
        const long long number = std::strtoll(part.c_str(), &stop, 10);
        if (*stop != '\0') {
            return false;
        }
        parts.push_back(static_cast<uint8_t>(number & 0xFF));
        start = end + 1;
    }
    return true;
}

// The `count` parts of a stored version; false, leaving the member as it is, for an empty text
// and for a malformed one, which is logged as a malformed `what`.
bool stored_version(const std::string &value, size_t count, const char *what,
                    std::vector<uint8_t> &parts) {
    if (value.empty()) {
        return false;
    }
    if (!parse_version(value, count, parts)) {
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_FIELD_PROVIDERS, QEL_LOG_BAD_STRING_FORMAT_ss,
                              what, value.c_str());
        return false;
    }
    return true;
}

template <typename R>
void assign_PROTOCOL(R &, DDS_ProtocolVersion_t &member, const std::string &value, const char *) {
    std::vector<uint8_t> parts;
    if (!stored_version(value, 2, "RTPS protocol version", parts)) {
        return;
    }
    member.major = parts[0];
    member.minor = parts[1];
}

template <typename R>
void assign_PRODUCT(R &, DDS_ProductVersion_t &member, const std::string &value, const char *) {
    std::vector<uint8_t> parts;
    if (!stored_version(value, 4, "product version", parts)) {
        return;
    }
    member.major = static_cast<signed char>(parts[0]);
    member.minor = static_cast<signed char>(parts[1]);
    member.release = static_cast<signed char>(parts[2]);
    member.revision = static_cast<signed char>(parts[3]);
}

template <typename R>
void assign_DUPLICATED_TEXT(R &, char *&member, const std::string &value, const char *text) {
    if (value.empty()) {
        return;
    }
    DDS_String_free(member);
    member = DDS_String_dup(value.c_str());
    if (member == nullptr) {
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_FIELD_PROVIDERS, QEL_LOG_ANY_FAILURE_s, text);
    }
}

// Topic and type names keep to the 255 characters the wire allows them; a longer one is left
// empty.
template <typename R>
void assign_BOUNDED_TEXT(R &, char *&member, const std::string &value, const char *text) {
    constexpr size_t NAME_SIZE_MAX = 255;
    if (value.empty()) {
        return;
    }
    if (member == nullptr) {
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_FIELD_PROVIDERS, QEL_LOG_INVALID_s, text);
        return;
    }
    DDS_String_replace(&member, value.size() < NAME_SIZE_MAX ? value.c_str() : "");
}

} // namespace

#define QEL_DEFINE_BUILTIN_SETTER(family, topic, suffix, member, text)                             \
    void FieldValueProvider::set_##topic##_##suffix(                                               \
        DDS_SampleInfo &, QEL_RoutingServiceSample sample,                                         \
        QEL_BUILTIN_SETTER_VALUE_##family value, void *) {                                         \
        auto &record = as_##topic(sample);                                                         \
        assign_##family(record, record.member, value, text);                                       \
    }
QEL_BUILTIN_TOPIC_MEMBER_SETTERS(QEL_DEFINE_BUILTIN_SETTER)

} // namespace qel::recording::storage
