/*
 * Converts the integers and text of a 4.x or 5.0 table into DDS sample information and discovery
 * records. Each setter handles one column and writes only its own part of the target, so a
 * timestamp, key or handle split over several columns is put together over several calls. Text
 * that cannot be parsed as a number leaves its target unchanged.
 */
#include "recorder/legacy/FieldValueProvider500.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Messages.h"
#include "recorder/legacy/LegacyRecords.hpp"
#include "recorder/legacy/LegacyTextValues.hpp"

namespace qel::recording::legacy {

namespace {

// Splits a 64-bit number into the signed high and unsigned low half that DDS uses. For
// "4294967298", which is 2^32 + 2, high becomes 1 and low becomes 2.
void set_sequence_number(DDS_SequenceNumber_t &member, const std::string &text) {
    int64_t value = 0;
    if (!parse_int64(text, value))
        return;
    member.high = static_cast<DDS_Long>(value >> 32);
    member.low = static_cast<DDS_UnsignedLong>(value);
}

} // namespace

FieldValueProvider500::FieldValueProvider500(const DDS_TypeCode *type,
                                             storage::EStorageFormat storage_format)
    : LegacyValueProvider(type, storage_format) {
    // Only XCDR storage needs a readable type code here, so other formats return before the type
    // is touched.
    if (storage_format != storage::EStorageFormat::XCDR())
        return;
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    // The returned kind is ignored; the call serves to find out, through the exception code,
    // whether the type code can be read at all.
    DDS_TypeCode_kind(type, &ex);
    if (ex != DDS_NO_EXCEPTION_CODE)
        throw apputils::ServiceException("FieldValueProvider500", &QEL_LOG_ANY_FAILURE_s,
                                         "Failed to get type kind from type-code");
}

void FieldValueProvider500::set_source_timestamp_sec(DDS_SampleInfo &info, QEL_RoutingServiceSample,
                                                     int64_t value, void *) {
    assign_low32(info.source_timestamp.sec, value);
}

void FieldValueProvider500::set_source_timestamp_nsec(DDS_SampleInfo &info,
                                                      QEL_RoutingServiceSample, int64_t value,
                                                      void *) {
    assign_low32(info.source_timestamp.nanosec, value);
}

// Word must be 0 to 3, as it selects four of the 16 key hash bytes. Word 1 with value 0x01020304
// sets bytes 4 to 7 to 01 02 03 04. The cast to uint32_t drops the upper half, so a negative
// column value such as -2 gives FF FF FF FE. Each call marks the handle valid, even if other words
// are not yet written.
void FieldValueProvider500::set_instance_handle_word(DDS_SampleInfo &info, int word,
                                                     int64_t value) {
    DDS_Octet *bytes = info.instance_handle.keyHash.value + 4 * word;
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<DDS_Octet>(static_cast<uint32_t>(value) >> (24 - 8 * i));
    info.instance_handle.keyHash.length = 16;
    info.instance_handle.isValid = 1;
}

// The argument becomes part of the method names and is also the word index, so it must be a
// literal digit from 0 to 3.
#define QEL_INSTANCE_HANDLE_SETTER(n)                                                              \
    void FieldValueProvider500::set_instance_handle##n(                                            \
        DDS_SampleInfo &info, QEL_RoutingServiceSample, int64_t value, void *) {                   \
        set_instance_handle_word(info, n, value);                                                  \
    }                                                                                              \
    void FieldValueProvider500::set_publication_handle##n(                                         \
        DDS_SampleInfo &, QEL_RoutingServiceSample, int64_t, void *) {}
QEL_INSTANCE_HANDLE_SETTER(0)
QEL_INSTANCE_HANDLE_SETTER(1)
QEL_INSTANCE_HANDLE_SETTER(2)
QEL_INSTANCE_HANDLE_SETTER(3)
#undef QEL_INSTANCE_HANDLE_SETTER

void FieldValueProvider500::set_reception_timestamp(DDS_SampleInfo &info, QEL_RoutingServiceSample,
                                                    const std::string &value, void *) {
    int64_t microseconds = 0;
    if (!parse_int64(value, microseconds))
        return;
    // "1500000" gives 1 second and 500000000 nanoseconds: the remainder is taken first and then
    // scaled from microseconds.
    info.reception_timestamp.sec = static_cast<DDS_Long>(microseconds / 1000000);
    info.reception_timestamp.nanosec = static_cast<DDS_UnsignedLong>(microseconds % 1000000 * 1000);
}

void FieldValueProvider500::set_publication_seq_nr(DDS_SampleInfo &info, QEL_RoutingServiceSample,
                                                   const std::string &value, void *) {
    set_sequence_number(info.publication_sequence_number, value);
}

void FieldValueProvider500::set_subscription_seq_nr(DDS_SampleInfo &info, QEL_RoutingServiceSample,
                                                    const std::string &value, void *) {
    // The subscription column feeds the reception sequence number, as it does in the 5.1 tables.
    set_sequence_number(info.reception_sequence_number, value);
}

// Defines a body for each entry of the list that also declares the setters in the class, so a new
// entry gets both. The entry (publicationdata_host_id, publication, key.value[0]) becomes
// set_publicationdata_host_id, which writes to as_publication(sample).key.value[0].
#define QEL_LEGACY500_MEMBER_SETTER_BODY(suffix, record, member)                                   \
    void FieldValueProvider500::set_##suffix(DDS_SampleInfo &, QEL_RoutingServiceSample sample,    \
                                             int64_t value, void *) {                              \
        assign_low32(as_##record(sample).member, value);                                           \
    }
QEL_LEGACY500_INT32_MEMBERS(QEL_LEGACY500_MEMBER_SETTER_BODY)
#undef QEL_LEGACY500_MEMBER_SETTER_BODY

void FieldValueProvider500::set_publicationdata_virtual_guid(DDS_SampleInfo &,
                                                             QEL_RoutingServiceSample sample,
                                                             const std::string &value, void *) {
    parse_guid(value, as_publication(sample).virtual_guid);
}

void FieldValueProvider500::set_subscriptiondata_virtual_guid(DDS_SampleInfo &,
                                                              QEL_RoutingServiceSample sample,
                                                              const std::string &value, void *) {
    parse_guid(value, as_subscription(sample).virtual_guid);
}

void FieldValueProvider500::set_publicationdata_product_version(DDS_SampleInfo &,
                                                                QEL_RoutingServiceSample sample,
                                                                const std::string &value, void *) {
    // Empty text leaves the version as it was, and the other parts of the version are not written
    // in either case.
    if (!value.empty())
        as_publication(sample).product_version.major = 5;
}

void FieldValueProvider500::set_subscriptiondata_product_version(DDS_SampleInfo &,
                                                                 QEL_RoutingServiceSample sample,
                                                                 const std::string &value, void *) {
    if (!value.empty())
        as_subscription(sample).product_version.major = 5;
}

} // namespace qel::recording::legacy
