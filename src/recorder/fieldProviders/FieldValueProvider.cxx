/*
 * Moves values between a sample with its DDS_SampleInfo and the columns of a recording: the get_
 * functions produce integers, octets, text or CDR bytes, and the set_ functions put such values
 * back. The constructor prepares either a CDR converter or a JSON buffer, depending on the storage
 * format. Getters for octets, text and CDR bytes return references to members that later calls
 * overwrite, so a result must be used before the next such call, and one object cannot serve two
 * threads at once. When a row is read back, valid_data must be set before the sample, because the
 * sample setters do nothing while it is false.
 */
#include "recorder/fieldProviders/FieldValueProvider.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "recorder/fieldProviders/ValueConversions.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/storage/StoredSerializedSample.hpp"
#include "recorder/storage/UnreadableRow.hpp"
#include "router/ddsAdapter/DdsSerializedSample.h"
#include "xtypes/DynamicDataCdr.h"
#include "xtypes/DynamicDataJson.h"

#include <algorithm>
#include <cstring>

namespace qel::recording::storage {

namespace {

using qel::apputils::ServiceException;

// The formats that store a sample as CDR bytes. The constructor keeps the answer in cdr_format_,
// which get_cdr_sample requires for valid data.
bool is_cdr_format(const EStorageFormat &format) {
    return format == EStorageFormat::XCDR() || format == EStorageFormat::XCDR2() ||
           format == EStorageFormat::XCDR_AUTO();
}

// Turns the type-code API's exception code into a ServiceException; failure is the text that
// completes its message.
DDS_TCKind type_kind(const DDS_TypeCode *type, const char *failure) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    DDS_TCKind kind = DDS_TypeCode_kind(type, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE) {
        throw ServiceException("FieldValueProvider", &QEL_LOG_ANY_FAILURE_s, failure);
    }
    return kind;
}

// The largest serialized sample of the type in any representation, limited to what the
// converter is given up front.
uint32_t max_serialized_size(const DDS_TypeCode *type) {
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const uint32_t size =
        DDS_TypeCode_get_cdr_serialized_sample_max_size_all_representationI(type, &ex);
    // A starting size, not a bound on samples: a type whose maximum exceeds
    // DYNAMIC_BUFFER_MIN_SIZE gets that constant, and its larger samples must still be handled by
    // whoever uses the buffer.
    return std::min<uint32_t>(size, FieldValueProvider::DYNAMIC_BUFFER_MIN_SIZE);
}

// The inverse of the DDS_Time_to_nanosecs call in the time getters. The seconds are narrowed to
// DDS_Long, so they have to fit 32 bits.
DDS_Time_t time_from_nanosecs(int64_t value) {
    int64_t sec = 0;
    int64_t nanosec = 0;
    split_nanosecs(value, sec, nanosec);
    return DDS_Time_t{static_cast<DDS_Long>(sec), static_cast<DDS_UnsignedLong>(nanosec)};
}

// The upper 32 bits become the signed high word and the lower 32 the unsigned low word: 4294967301
// gives high 1 and low 5, and -1 gives high -1 and low 4294967295.
DDS_SequenceNumber_t split_sequence_number(int64_t value) {
    return DDS_SequenceNumber_t{static_cast<DDS_Long>(value >> 32),
                                static_cast<DDS_UnsignedLong>(value & 0xFFFFFFFF)};
}

// Replaces the target's contents and returns the target itself. The handle and GUID getters all
// pass generic_octet_array_, so each of them overwrites the result of the one before.
const OctetVector &octets_of(OctetVector &target, const DDS_Octet *value, size_t length) {
    target.assign(value, value + length);
    return target;
}

} // namespace

// Packs the two words into one integer column, the reverse of split_sequence_number: high 1 and
// low 5 give 4294967296 + 5 = 4294967301.
int64_t combine_sequence_number(const DDS_SequenceNumber_t &sequence_number) {
    if (sequence_number.high == DDS_SEQUENCE_NUMBER_UNKNOWN.high &&
        sequence_number.low == DDS_SEQUENCE_NUMBER_UNKNOWN.low) {
        // The unknown sequence number is stored as -1, whatever its two words are.
        return -1;
    }
    // The high word is widened with its sign first, then shifted as unsigned, since left-shifting
    // a negative signed value is undefined before C++20. The low word is unsigned and is added
    // without sign extension.
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(sequence_number.high))
                                << 32) +
           static_cast<int64_t>(sequence_number.low);
}

// The type must not be null. CDR formats get a converter, JSON gets a reserved text buffer,
// DESERIALIZED needs neither, and any other format is refused with a ServiceException.
FieldValueProvider::FieldValueProvider(const DDS_TypeCode *type, EStorageFormat storage_format)
    : storage_format_(storage_format), cdr_format_(is_cdr_format(storage_format)) {
    QEL_DDSCPP_EXPECTS(type != NULL);
    if (cdr_format_) {
        // A type of another kind does not fail construction. It leaves has_converter_ unset, and
        // get_cdr_sample throws only when it has to serialize a sample itself; samples that arrive
        // already serialized still pass.
        switch (type_kind(type, "get type-code kind")) {
        case DDS_TK_STRUCT:
        case DDS_TK_UNION:
        case DDS_TK_VALUE:
        case DDS_TK_ARRAY:
        case DDS_TK_SEQUENCE:
            dynamic_data_converter_.set(
                *type, qel::apputils::DynamicBufferProperty(
                           static_cast<int32_t>(max_serialized_size(type)), false));
            has_converter_ = true;
            break;
        default:
            break;
        }
    } else if (storage_format_ == EStorageFormat::JSON_SQLITE()) {
        DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
        const DDS_Boolean unbounded = DDS_TypeCode_is_unbounded(type, DDS_BOOLEAN_FALSE, &ex);
        if (ex != DDS_NO_EXCEPTION_CODE) {
            // Cleared so that the check below reflects the name lookup alone. The error names the
            // type if its name can be read and otherwise falls back to the message without one.
            ex = DDS_NO_EXCEPTION_CODE;
            const char *name = DDS_TypeCode_name(type, &ex);
            if (ex != DDS_NO_EXCEPTION_CODE || name == nullptr) {
                throw ServiceException("FieldValueProvider", &QEL_LOG_ANY_FAILURE_s,
                                       "get unbounded status for type");
            }
            throw ServiceException("FieldValueProvider", &QEL_LOG_ANY_FAILURE_ss,
                                   "get unbounded status for type: ", name);
        }
        // An unbounded type has no useful maximum, so it starts from a fixed capacity. Both
        // reservations are only first guesses that spare reallocations: get_json_sample enlarges
        // the buffer when a text does not fit.
        if (unbounded) {
            json_sample_buffer_.reserve(SAMPLE_BUFFER_INIT_SIZE);
        } else if (type_kind(type, "Failed to get type kind from type-code") != DDS_TK_NULL) {
            // JSON spells a value out at most about twice as long as its CDR bytes.
            json_sample_buffer_.reserve(static_cast<uint32_t>(2u * max_serialized_size(type)));
        }
    } else if (storage_format_ != EStorageFormat::DESERIALIZED()) {
        throw ServiceException(
            "FieldValueProvider", &QEL_LOG_ANY_FAILURE_ss,
            "unsupported storage format: ", storage_format_.enum_value().c_str());
    }
}

FieldValueProvider::~FieldValueProvider() = default;

// Returns the CDR bytes to store. The result is one shared member, set anew by each call, so it
// has to be consumed before the next sample is fetched.
const OctetLockedBuffer &FieldValueProvider::get_cdr_sample(const DDS_SampleInfo &sample_info,
                                                            QEL_RoutingServiceSample data) {
    QEL_DDSCPP_EXPECTS(data != NULL);
    // A sample without valid data, such as a dispose notification, yields the reset buffer. This
    // comes before the format check, so such a sample is accepted under any storage format, though
    // data itself must still be non-null.
    if (!sample_info.valid_data) {
        sample_locked_buffer_.reset();
        return sample_locked_buffer_;
    }
    QEL_DDSCPP_EXPECTS(cdr_format_);
    // A pass-through sample the recording keeps as it arrived (the storage adapter hands over
    // only those whose encapsulation the format keeps).
    if (ROUTERDdsSerializedSample_is(data)) {
        // The sample handle is untyped, so the test above decides which cast is right; whatever
        // fails it is treated as DDS_DynamicData below. The stored bytes bypass the converter
        // here, which is why this path also works for types that have none.
        const DDS_SerializedSample &serialized =
            static_cast<const ROUTERDdsSerializedSample *>(data)->sample;
        sample_locked_buffer_.set(serialized.buffer, serialized.length);
        return sample_locked_buffer_;
    }
    if (!has_converter_) {
        throw ServiceException("get_cdr_sample", &QEL_LOG_ANY_FAILURE_s,
                               "serialize sample: the stream's type is not one samples are "
                               "serialized from (no CDR converter)");
    }
    // Serializes in the representation the storage format names. The target is a member rather
    // than a local, so the bytes outlive this call and stay until the next conversion.
    dynamic_data_converter_.buffer(scoped_buffer_, *static_cast<const DDS_DynamicData *>(data),
                                   storage_format_.data_representation());
    sample_locked_buffer_.set(scoped_buffer_.get<uint8_t>(), scoped_buffer_.length());
    return sample_locked_buffer_;
}

// Restores a sample from its stored bytes, following the same two paths as get_cdr_sample. Bytes
// that cannot be used raise UnreadableRow, which blames the stored row, unlike the
// ServiceException used for setup problems.
void FieldValueProvider::set_cdr_sample(DDS_SampleInfo &sample_info,
                                        QEL_RoutingServiceSample sample,
                                        const OctetLockedBuffer &value, void *) {
    // Relies on set_sampleinfo_valid_data having run for this row; with the flag still false the
    // sample would stay unfilled.
    if (!sample_info.valid_data) {
        return;
    }
    // A sample handed out as its stored bytes keeps them as they are; bytes without even an
    // encapsulation header cannot be published as anything.
    if (ROUTERDdsSerializedSample_is(sample)) {
        // Only the length is tested, not the content: a value of exactly the header size is
        // accepted, one byte less is refused.
        if (value.size() < DDS_ENCAPSULATION_HEADER_SIZE) {
            throw UnreadableRow("the stored sample is shorter than an encapsulation header");
        }
        StoredSerializedSample::of(sample).assign(value.buffer(), value.size());
        return;
    }
    // Here the bytes are decoded at once, so damaged data shows up as a return code now.
    if (DDS_DynamicData_from_cdr_buffer(static_cast<DDS_DynamicData *>(sample),
                                        reinterpret_cast<const char *>(value.buffer()),
                                        value.size()) != DDS_RETCODE_OK) {
        throw UnreadableRow("the stored sample does not decode as the stream's type");
    }
}

// Returns json_sample_buffer_ on success and the cleared generic_string_ otherwise. A failed
// conversion is logged, not thrown, so an empty result means either no valid data or a failure.
const std::string &FieldValueProvider::get_json_sample(const DDS_SampleInfo &sample_info,
                                                       QEL_RoutingServiceSample sample) {
    generic_string_.clear();
    if (!sample_info.valid_data) {
        return generic_string_;
    }
    const auto *data = static_cast<const DDS_DynamicData *>(sample);
    // Formatted in place into the buffer's whole capacity; only a text longer than any before
    // grows it, and is formatted again.
    json_sample_buffer_.resize(std::max<size_t>(json_sample_buffer_.capacity(), 1));
    // room goes in as the space available and comes back as the size of the text, or as the size
    // needed if it did not fit.
    auto room = static_cast<DDS_UnsignedLong>(json_sample_buffer_.size());
    DDS_ReturnCode_t rc = DDS_DynamicDataFormatter_to_json(data, json_sample_buffer_.data(), &room);
    // With 4096 bytes available and 5000 needed, the first call fails and leaves 5000 in room; the
    // buffer grows to that and the second call formats the text. There is no third attempt.
    if (rc == DDS_RETCODE_OUT_OF_RESOURCES) {
        json_sample_buffer_.resize(room);
        rc = DDS_DynamicDataFormatter_to_json(data, json_sample_buffer_.data(), &room);
        if (rc != DDS_RETCODE_OK) {
            RECORDERLog_exception(RECORDER_SUBMODULE_MASK_FIELD_PROVIDERS,
                                  RECORDER_LOG_SQLITE_GET_JSON_BUFFER_FAILED);
            return generic_string_;
        }
    } else if (rc != DDS_RETCODE_OK) {
        // The two log messages tell the attempts apart: this one means the first call failed for a
        // reason other than space, the one above that the retry failed.
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_FIELD_PROVIDERS,
                              RECORDER_LOG_SQLITE_GET_JSON_BUFFER_LENGTH_FAILED);
        return generic_string_;
    }
    // Trims the string to the reported size so no leftover of the full-capacity resize is stored.
    // The capacity remains, which lets the next call start with all of it.
    json_sample_buffer_.resize(room);
    return json_sample_buffer_;
}

// The counterpart of get_json_sample, with the same dependence on valid_data being set first as
// set_cdr_sample.
void FieldValueProvider::set_json_sample(DDS_SampleInfo &sample_info,
                                         QEL_RoutingServiceSample sample, const std::string &value,
                                         void *) {
    if (!sample_info.valid_data) {
        return;
    }
    // The text is passed as a C string, so parsing ends at the first NUL character.
    if (DDS_DynamicDataFormatter_from_json(static_cast<DDS_DynamicData *>(sample), value.c_str()) !=
        DDS_RETCODE_OK) {
        throw UnreadableRow("the stored sample does not read as the stream's type");
    }
}

// Generates a getter and setter for each time member in the list, stored as one integer of
// nanoseconds. The names are pasted from the member's name, so a member added to the list needs
// matching declarations in the class.
#define QEL_SAMPLEINFO_TIME(member)                                                                \
    int64_t FieldValueProvider::get_sampleinfo_##member(const DDS_SampleInfo &sample_info,         \
                                                        QEL_RoutingServiceSample) {                \
        return DDS_Time_to_nanosecs(&sample_info.member);                                          \
    }                                                                                              \
    void FieldValueProvider::set_sampleinfo_##member(                                              \
        DDS_SampleInfo &sample_info, QEL_RoutingServiceSample, int64_t value, void *) {            \
        sample_info.member = time_from_nanosecs(value);                                            \
    }
QEL_SAMPLEINFO_TIME_MEMBERS(QEL_SAMPLEINFO_TIME)
#undef QEL_SAMPLEINFO_TIME

int64_t FieldValueProvider::get_sampleinfo_valid_data(const DDS_SampleInfo &sample_info,
                                                      QEL_RoutingServiceSample) {
    // Any nonzero flag is stored as exactly 1.
    return sample_info.valid_data ? 1 : 0;
}

void FieldValueProvider::set_sampleinfo_valid_data(DDS_SampleInfo &sample_info,
                                                   QEL_RoutingServiceSample, int64_t value,
                                                   void *) {
    // Keeps the low eight bits, so 1 stays 1 and 0 stays 0. The sample setters test this flag to
    // decide whether there is data to restore.
    sample_info.valid_data = static_cast<DDS_Boolean>(value & 0xFF);
}

// Covers the key hash bytes only, at the array's full size; the validity flag of instance_handle
// has its own pair of functions below. The setter also passes copy_octets a label made of
// "SampleInfo " and the member's name.
#define QEL_SAMPLEINFO_HANDLE(member)                                                              \
    const OctetVector &FieldValueProvider::get_sampleinfo_##member(                                \
        const DDS_SampleInfo &sample_info, QEL_RoutingServiceSample) {                             \
        return octets_of(generic_octet_array_, sample_info.member.keyHash.value,                   \
                         sizeof(sample_info.member.keyHash.value));                                \
    }                                                                                              \
    void FieldValueProvider::set_sampleinfo_##member(                                              \
        DDS_SampleInfo &sample_info, QEL_RoutingServiceSample, const OctetVector &value, void *) { \
        copy_octets(sample_info.member.keyHash.value, value, "SampleInfo " #member);               \
    }
QEL_SAMPLEINFO_HANDLE_MEMBERS(QEL_SAMPLEINFO_HANDLE)
#undef QEL_SAMPLEINFO_HANDLE

int64_t FieldValueProvider::get_sampleinfo_instance_handle_valid(const DDS_SampleInfo &sample_info,
                                                                 QEL_RoutingServiceSample) {
    return sample_info.instance_handle.isValid;
}

void FieldValueProvider::set_sampleinfo_instance_handle_valid(DDS_SampleInfo &sample_info,
                                                              QEL_RoutingServiceSample,
                                                              int64_t value, void *) {
    // Has to be restored separately, because the key hash setter leaves isValid untouched.
    sample_info.instance_handle.isValid = static_cast<DDS_Long>(value);
}

// For members that are plain integers. The decltype cast narrows the column value back to the
// member's own type; an int64_t holds every 32-bit value, signed or unsigned, so what the getter
// stored from such a member comes back unchanged.
#define QEL_SAMPLEINFO_INTEGER(member)                                                             \
    int64_t FieldValueProvider::get_sampleinfo_##member(const DDS_SampleInfo &sample_info,         \
                                                        QEL_RoutingServiceSample) {                \
        return sample_info.member;                                                                 \
    }                                                                                              \
    void FieldValueProvider::set_sampleinfo_##member(                                              \
        DDS_SampleInfo &sample_info, QEL_RoutingServiceSample, int64_t value, void *) {            \
        sample_info.member = static_cast<decltype(sample_info.member)>(value);                     \
    }
// Both lists hold plain integers and share one macro. The sequence numbers and GUIDs after them
// need their own: the first are two-word structs that go through combine_sequence_number and
// split_sequence_number, the second are byte arrays copied whole, like the key hashes.
QEL_SAMPLEINFO_STATE_MEMBERS(QEL_SAMPLEINFO_INTEGER)
QEL_SAMPLEINFO_LONG_MEMBERS(QEL_SAMPLEINFO_INTEGER)
#undef QEL_SAMPLEINFO_INTEGER

#define QEL_SAMPLEINFO_SEQUENCE_NUMBER(member)                                                     \
    int64_t FieldValueProvider::get_sampleinfo_##member(const DDS_SampleInfo &sample_info,         \
                                                        QEL_RoutingServiceSample) {                \
        return combine_sequence_number(sample_info.member);                                        \
    }                                                                                              \
    void FieldValueProvider::set_sampleinfo_##member(                                              \
        DDS_SampleInfo &sample_info, QEL_RoutingServiceSample, int64_t value, void *) {            \
        sample_info.member = split_sequence_number(value);                                         \
    }
QEL_SAMPLEINFO_SEQUENCE_NUMBER_MEMBERS(QEL_SAMPLEINFO_SEQUENCE_NUMBER)
#undef QEL_SAMPLEINFO_SEQUENCE_NUMBER

#define QEL_SAMPLEINFO_GUID(member)                                                                \
    const OctetVector &FieldValueProvider::get_sampleinfo_##member(                                \
        const DDS_SampleInfo &sample_info, QEL_RoutingServiceSample) {                             \
        return octets_of(generic_octet_array_, sample_info.member.value,                           \
                         sizeof(sample_info.member.value));                                        \
    }                                                                                              \
    void FieldValueProvider::set_sampleinfo_##member(                                              \
        DDS_SampleInfo &sample_info, QEL_RoutingServiceSample, const OctetVector &value, void *) { \
        copy_octets(sample_info.member.value, value, "SampleInfo " #member);                       \
    }
QEL_SAMPLEINFO_GUID_MEMBERS(QEL_SAMPLEINFO_GUID)
#undef QEL_SAMPLEINFO_GUID

} // namespace qel::recording::storage
