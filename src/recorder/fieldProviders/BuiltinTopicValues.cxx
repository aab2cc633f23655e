// Column values of the members of the built-in discovery topics. The textual renderings are
// part of the stored format: fields of an element are separated by US (31), and every element
// of a property, locator or transport list ends with RS (30).
#include "recorder/fieldProviders/FieldValueProvider.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/Builtin.h"
#include "dds/core/Exception.hpp"
#include "log/Messages.h"
#include "recorder/fieldProviders/BuiltinTopicRecords.hpp"

#include <string>

namespace qel::recording::storage {

namespace {

using qel::apputils::ServiceException;

// Both separators are char, so adding one to a string appends a single control character and not
// the digits 31 or 30.
constexpr char US = 31;
constexpr char RS = 30;

// Where the getters of one provider leave their values.
struct Scratch {
    // References to the provider's members: a Scratch passed by value still writes to the
    // provider, and a returned reference stays valid after the Scratch is gone.
    OctetVector &octets;
    // Separate from the octets, so a text getter leaves an earlier octet result intact.
    std::string &text;
};

// Building or assigning a std::string from a null pointer is undefined, so strings that may be
// null pass through here first.
const char *text_or_empty(const char *text) {
    return text != nullptr ? text : "";
}

// Appends without clearing, because value_LOCATOR_FILTER calls it in the middle of its text.
// Callers that want the locators alone clear the string first.
void append_locators(std::string &out, const DDS_LocatorSeq &locators) {
    for (DDS_Long i = 0; i < DDS_LocatorSeq_get_length(&locators); ++i) {
        const DDS_Locator_t *locator = DDS_LocatorSeq_get_reference(&locators, i);
        QEL_DDSCPP_EXPECTS(locator != nullptr);
        // The cast writes a negative kind as an unsigned number, so -1 appears as 4294967295.
        out += "kind=" + std::to_string(static_cast<uint32_t>(locator->kind)) + US;
        out += "port=" + std::to_string(locator->port) + US;
        out += "encapsulations=";
        // Commas go between the ids; with no ids the label is followed directly by the separator.
        for (DDS_Long e = 0; e < DDS_EncapsulationIdSeq_get_length(&locator->encapsulations); ++e) {
            if (e > 0) {
                out += ',';
            }
            out +=
                std::to_string(*DDS_EncapsulationIdSeq_get_reference(&locator->encapsulations, e));
        }
        out += US;
        out += "address=";
        // Writes the whole address array in decimal, leading zeros included, whatever the locator
        // kind.
        for (size_t a = 0; a < DDS_LOCATOR_ADDRESS_LENGTH_MAX; ++a) {
            if (a > 0) {
                out += '.';
            }
            out += std::to_string(locator->address[a]);
        }
        out += RS;
    }
}

template <typename R, typename T>
int64_t value_UNSIGNED(Scratch, const R &, const T &v, const char *) {
    // Going through 32 unsigned bits first keeps the widening to 64 bits from extending a sign.
    return static_cast<uint32_t>(v);
}

template <typename R, typename T>
int64_t value_SIGNED(Scratch, const R &, const T &v, const char *) {
    return static_cast<int32_t>(v);
}

template <typename R> int64_t value_BOOLEAN(Scratch, const R &, DDS_Boolean v, const char *) {
    return v ? 1 : 0;
}

// Infinite is not told apart: it is stored as 2,147,483,647 s and 2,147,483,647 ns.
template <typename R>
int64_t value_DURATION(Scratch, const R &, const DDS_Duration_t &v, const char *) {
    // The seconds are widened before the multiplication; in 32 bits, 3 s would already overflow.
    return static_cast<int64_t>(v.sec) * 1000000000 + static_cast<int64_t>(v.nanosec);
}

// Copies the octets, so the result does not depend on the sample's memory. With length 0 the range
// is empty and the buffer is cleared.
const OctetVector &octets(Scratch s, const DDS_Octet *value, size_t length) {
    s.octets.assign(value, value + length);
    return s.octets;
}

template <typename R>
const OctetVector &value_KEY(Scratch s, const R &, const DDS_BuiltinTopicKey_t &key, const char *) {
    DDS_GUID_t guid = DDS_GUID_UNKNOWN;
    // Keys are stored in GUID form, which makes them comparable with the octets of the GUID
    // family.
    DDS_BuiltinTopicKey_to_guid(&key, &guid);
    return octets(s, guid.value, sizeof(guid.value));
}

template <typename R>
const OctetVector &value_OCTETS(Scratch s, const R &, const DDS_OctetSeq &value, const char *) {
    const DDS_Long length = DDS_OctetSeq_get_length(&value);
    return octets(s, DDS_OctetSeq_get_contiguous_buffer(&value), static_cast<size_t>(length));
}

template <typename R>
const OctetVector &value_VENDOR(Scratch s, const R &, const DDS_VendorId_t &vendor, const char *) {
    return octets(s, vendor.vendorId, sizeof(vendor.vendorId));
}

template <typename R>
const OctetVector &value_GUID(Scratch s, const R &, const DDS_GUID_t &guid, const char *) {
    return octets(s, guid.value, sizeof(guid.value));
}

// The endpoint's type object, made from its type code when it has no type object.
template <typename R>
const OctetVector &value_TYPE_OBJECT(Scratch s, const R &record, DDS_TypeObject *const &,
                                     const char *getter) {
    // Cleared first, so that the early return below cannot hand out the previous getter's octets.
    s.octets.clear();
    const DDS_TypeObject *type = record.type;
    // Stays null when the record has its own type object, which keeps the record's object out of
    // the delete below.
    DDS_TypeObject *created = nullptr;
    if (type == nullptr) {
        if (record.type_code == nullptr) {
            return s.octets;
        }
        created = DDS_TypeObject_create_from_typecode(record.type_code);
        if (created == nullptr) {
            throw ServiceException(getter, &QEL_LOG_ANY_FAILURE_s,
                                   "Failed to create type-object from type-code");
        }
        type = created;
    }
    // The size is both the room offered to the serializer and, after the call, the length used for
    // the final resize.
    DDS_UnsignedLong length = DDS_TypeObject_get_serialized_size(type);
    s.octets.resize(length);
    const bool serialized =
        DDS_TypeObject_serialize(type, reinterpret_cast<char *>(s.octets.data()), &length) ==
        DDS_RETCODE_OK;
    // Released before the result is checked, so the throw below does not leak the converted
    // object.
    DDS_TypeObject_delete(created);
    if (!serialized) {
        s.octets.clear();
        throw ServiceException(getter, &QEL_LOG_ANY_FAILURE_s, "Failed to serialize type-object");
    }
    s.octets.resize(length);
    return s.octets;
}

// The parameter is a plain const pointer, so the name members of all three records bind to it.
template <typename R>
const std::string &value_TEXT(Scratch s, const R &, const char *text, const char *) {
    s.text = text_or_empty(text);
    return s.text;
}

template <typename R>
const std::string &value_PROTOCOL(Scratch s, const R &, const DDS_ProtocolVersion_t &version,
                                  const char *) {
    s.text = std::to_string(version.major) + "." + std::to_string(version.minor);
    return s.text;
}

// Each component is a signed character written as an unsigned 32-bit number (-1: 4294967295).
template <typename R>
const std::string &value_PRODUCT(Scratch s, const R &, const DDS_ProductVersion_t &version,
                                 const char *) {
    auto component = [](signed char c) {
        return std::to_string(static_cast<uint32_t>(static_cast<int32_t>(c)));
    };
    s.text = component(version.major) + "." + component(version.minor) + "." +
             component(version.release) + "." + component(version.revision);
    return s.text;
}

template <typename R>
const std::string &value_PARTITION(Scratch s, const R &, const DDS_StringSeq &names, const char *) {
    // Appending starts from the provider's shared string, so without this the previous column's
    // text would remain in front.
    s.text.clear();
    // The separator is written before every name but the first: A and B give A, US, B.
    for (DDS_Long i = 0; i < names._length; ++i) {
        if (i > 0) {
            s.text += US;
        }
        s.text += text_or_empty(names._contiguous_buffer[i]);
    }
    return s.text;
}

template <typename R>
const std::string &value_PROPERTIES(Scratch s, const R &, const DDS_PropertySeq &properties,
                                    const char *) {
    s.text.clear();
    for (DDS_Long i = 0; i < DDS_PropertySeq_get_length(&properties); ++i) {
        const DDS_Property_t *property = DDS_PropertySeq_get_reference(&properties, i);
        QEL_DDSCPP_EXPECTS(property != nullptr);
        s.text += text_or_empty(property->name);
        s.text += US;
        s.text += text_or_empty(property->value);
        s.text += US;
        // The flag is the last field, so the element end follows it in place of another field
        // separator.
        s.text += property->propagate ? "1" : "0";
        s.text += RS;
    }
    return s.text;
}

template <typename R>
const std::string &value_LOCATORS(Scratch s, const R &, const DDS_LocatorSeq &locators,
                                  const char *) {
    s.text.clear();
    append_locators(s.text, locators);
    return s.text;
}

template <typename R>
const std::string &value_TRANSPORTS(Scratch s, const R &, const DDS_TransportInfoSeq &transports,
                                    const char *) {
    s.text.clear();
    for (DDS_Long i = 0; i < DDS_TransportInfoSeq_get_length(&transports); ++i) {
        const DDS_TransportInfo_t *t_info = DDS_TransportInfoSeq_get_reference(&transports, i);
        QEL_DDSCPP_EXPECTS(t_info != nullptr);
        s.text += "class_id=" + std::to_string(t_info->class_id) + US;
        // The second field closes the element, which is why RS stands here and US on the line
        // before.
        s.text += "message_size_max=" + std::to_string(t_info->message_size_max) + RS;
    }
    return s.text;
}

template <typename R>
const std::string &value_LOCATOR_FILTER(Scratch s, const R &,
                                        const DDS_LocatorFilterQosPolicy &policy, const char *) {
    s.text.clear();
    if (policy.filter_name == nullptr) {
        return s.text;
    }
    // The chain has to start with a std::string: evaluated from the left, each plus then appends,
    // whereas two literals or a literal and a pointer cannot be added.
    s.text = std::string("filter_name=") + policy.filter_name + US + "locator_filters=[[";
    for (DDS_Long i = 0; i < DDS_LocatorFilterSeq_get_length(&policy.locator_filters); ++i) {
        const DDS_LocatorFilter_t *locator_filter =
            DDS_LocatorFilterSeq_get_reference(&policy.locator_filters, i);
        QEL_DDSCPP_EXPECTS(locator_filter != nullptr);
        s.text += std::string("filter_expression=") +
                  text_or_empty(locator_filter->filter_expression) + US + "locators=[[";
        // These locators end with RS too, so RS occurs at two levels; the double brackets show
        // which list an element belongs to.
        append_locators(s.text, locator_filter->locators);
        s.text += "]]";
        s.text += RS;
    }
    s.text += "]]";
    return s.text;
}

template <typename R>
const std::string &value_CONTENT_FILTER(Scratch s, const R &,
                                        const DDS_ContentFilterProperty_t &filter, const char *) {
    s.text.clear();
    // The four pointers are appended directly below, so each must be non-null. The parameters are
    // not checked here; a null one is written as empty text.
    if (filter.content_filter_topic_name == nullptr || filter.related_topic_name == nullptr ||
        filter.filter_class_name == nullptr || filter.filter_expression == nullptr) {
        return s.text;
    }
    s.text = std::string("name=") + filter.content_filter_topic_name + US +
             "topic=" + filter.related_topic_name + US +
             "filter_class=" + filter.filter_class_name + US +
             "filter_expression=" + filter.filter_expression + US + "params=[[";
    const DDS_StringSeq &params = filter.expression_parameters;
    // The same joining as for partitions: separators between parameters, none after the last, so
    // an empty list leaves the brackets empty.
    for (DDS_Long i = 0; i < params._length; ++i) {
        if (i > 0) {
            s.text += US;
        }
        s.text += text_or_empty(params._contiguous_buffer[i]);
    }
    s.text += "]]";
    return s.text;
}

} // namespace

// Defines one getter per entry. The family picks the result type and the value function, the topic
// picks the record cast, and the method's name is passed as text for value_TYPE_OBJECT to name in
// its exceptions. The record is bound as const, so a getter does not alter the sample.
#define QEL_DEFINE_BUILTIN_GETTER(family, topic, suffix, member)                                   \
    QEL_BUILTIN_GETTER_RESULT_##family FieldValueProvider::get_##topic##_##suffix(                 \
        const DDS_SampleInfo &, QEL_RoutingServiceSample sample) {                                 \
        const auto &record = as_##topic(sample);                                                   \
        return value_##family(Scratch{generic_octet_array_, generic_string_}, record,              \
                              record.member, "get_" #topic "_" #suffix);                           \
    }
// No semicolon follows, since the expansion consists of complete function definitions.
QEL_BUILTIN_TOPIC_MEMBER_GETTERS(QEL_DEFINE_BUILTIN_GETTER)

int64_t FieldValueProvider::get_participant_plugin_promiscuity_kind(const DDS_SampleInfo &,
                                                                    QEL_RoutingServiceSample) {
    // Reads neither the sample nor a scratch buffer: the column holds 0 for every participant.
    return 0;
}

} // namespace qel::recording::storage
