/*
 * Writes the column values of a legacy row into the record or stream information that the sample
 * handle points to. The key setters are generated by macros, four for each key, and each fills one
 * 32-bit word. The two setters of a stream's type share set_stream_type, which turns the stored
 * bytes into a type code through the provider's factory. The domain id goes to no record: it stays
 * in the provider, so a reader of it sees the value of the last row that set it.
 */
#include "recorder/legacy/FieldValueProvider51Plus.hpp"

#include "log/Messages.h"
#include "recorder/legacy/LegacyRecords.hpp"
#include "recorder/legacy/LegacyTypes.hpp"
#include "recorder/log/RecorderLog.hpp"

#include "qel/routing/RoutingService.hpp"

#include <cstdlib>
#include <sstream>

namespace qel::recording::legacy {

// Body of the setter for word n of one key. Going through the low 32 bits makes the sign of the
// stored integer irrelevant: -1 and 4294967295 both give the word 0xFFFFFFFF.
#define QEL_LEGACY51PLUS_KEY_WORD(prefix, record, member, n)                                       \
    void FieldValueProvider51Plus::set_##prefix##_##n(                                             \
        DDS_SampleInfo &, QEL_RoutingServiceSample sample, int64_t value, void *) {                \
        assign_low32(as_##record(sample).member.value[n], value);                                  \
    }
#define QEL_LEGACY51PLUS_KEY_BODIES(prefix, record, member)                                        \
    QEL_LEGACY51PLUS_KEY_WORD(prefix, record, member, 0)                                           \
    QEL_LEGACY51PLUS_KEY_WORD(prefix, record, member, 1)                                           \
    QEL_LEGACY51PLUS_KEY_WORD(prefix, record, member, 2)                                           \
    QEL_LEGACY51PLUS_KEY_WORD(prefix, record, member, 3)
// The header expands the same list for the declarations, so a key added there gets its
// declarations and bodies together.
QEL_LEGACY51PLUS_KEYS(QEL_LEGACY51PLUS_KEY_BODIES)
#undef QEL_LEGACY51PLUS_KEY_BODIES
#undef QEL_LEGACY51PLUS_KEY_WORD

void FieldValueProvider51Plus::set_participantdata_transport_info(DDS_SampleInfo &,
                                                                  QEL_RoutingServiceSample sample,
                                                                  const std::string &value,
                                                                  void *) {
    DDS_TransportInfoSeq &transports = as_participant(sample).transport_info;
    // "1,100;2,200" is read as class id "1" up to the comma, size "100" up to the ';', then "2"
    // and "200". The last size runs into the end of the text and is still stored; the next read of
    // a class id then fails and ends the loop. Trailing text without a comma reaches the end while
    // a class id is read, so it adds no entry.
    std::istringstream in(value);
    std::string class_id, size;
    // Only the read of a class id ends the list: the last size needs no ';'.
    for (DDS_Long n = 1; std::getline(in, class_id, ',') && !in.eof(); ++n) {
        std::getline(in, size, ';');
        // The sequence grows by one for each entry, and n is its new length, hence the index n - 1
        // below. On failure the entries stored so far stay.
        if (!DDS_TransportInfoSeq_ensure_length(&transports, n, n)) {
            RECORDERLog_exception(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_FAILURE_s,
                                  "ensure length of transport info sequence");
            return;
        }
        DDS_TransportInfo_t &info = *DDS_TransportInfoSeq_get_reference(&transports, n - 1);
        info.class_id = static_cast<DDS_Long>(std::strtol(class_id.c_str(), nullptr, 10));
        info.message_size_max = static_cast<DDS_Long>(std::strtol(size.c_str(), nullptr, 10));
    }
}

void FieldValueProvider51Plus::set_publicationdata_typecode(DDS_SampleInfo &info,
                                                            QEL_RoutingServiceSample sample,
                                                            const storage::OctetVector &value,
                                                            void *user_info) {
    // The test sees only what earlier columns of the row have set, so the type-object column has
    // to be applied before this one.
    if (as_publication(sample).type == nullptr)
        set_publication_typecode(info, sample, value, user_info);
}

void FieldValueProvider51Plus::set_metadata_domain_id(DDS_SampleInfo &, QEL_RoutingServiceSample,
                                                      int64_t value, void *) {
    assign_low32(read_domain_id_, value);
}

namespace {

// The cast is unchecked: these setters need a handle to a StreamInfo, not to a discovery record as
// the setters above do.
qel::routing::StreamInfo &as_stream_info(QEL_RoutingServiceSample sample) {
    return *static_cast<qel::routing::StreamInfo *>(sample);
}

} // namespace

void FieldValueProvider51Plus::set_streaminfo_publication_topic_name(
    DDS_SampleInfo &, QEL_RoutingServiceSample sample, const std::string &value, void *) {
    as_stream_info(sample).stream_name(value);
}

void FieldValueProvider51Plus::set_streaminfo_publication_type_name(DDS_SampleInfo &,
                                                                    QEL_RoutingServiceSample sample,
                                                                    const std::string &value,
                                                                    void *) {
    as_stream_info(sample).type_info().type_name(value);
}

// Replaces the stream's type with the one decoded from `value`. Decoding comes before the old type
// is deleted, so an exception thrown there would leave the stream with its previous type.
void FieldValueProvider51Plus::set_stream_type(QEL_RoutingServiceSample sample,
                                               const storage::OctetVector &value,
                                               const char *function) {
    if (value.empty())
        return;
    qel::routing::TypeInfo &type = as_stream_info(sample).type_info();
    DDS_TypeCode *type_code =
        type_code_from_type_object(type_object_factory_.get(), value, function);
    // The type code is held by a plain pointer, so overwriting it without this delete would leak
    // it, for instance when a row fills both type columns.
    if (type.type_representation() != nullptr)
        delete_type_code(type.type_representation());
    type.type_representation(type_code);
    type.type_representation_kind(QEL_ROUTING_SERVICE_TYPE_REPRESENTATION_DYNAMIC_TYPE);
}

void FieldValueProvider51Plus::set_streaminfo_publication_type_object(
    DDS_SampleInfo &, QEL_RoutingServiceSample sample, const storage::OctetVector &value, void *) {
    set_stream_type(sample, value, "set_streaminfo_publication_type_object");
}

void FieldValueProvider51Plus::set_streaminfo_publication_type_code(
    DDS_SampleInfo &, QEL_RoutingServiceSample sample, const storage::OctetVector &value, void *) {
    // Unlike set_publicationdata_typecode, this does not check for a type already set: of two
    // non-empty columns, the one applied last wins.
    set_stream_type(sample, value, "set_streaminfo_publication_type_code");
}

} // namespace qel::recording::legacy
