/*
 * Fills segment files with the tables and rows of two older column layouts, and builds the Shape
 * type and samples stored in them. Tables are created through the recording's run(), while rows go
 * through a local insert helper that opens its own connection to the same file. A table has to be
 * added before its samples, because samples are plain INSERT statements. A shape is written either
 * as column values or as CDR bytes, and those bytes come from the same type that the publication
 * rows carry as a type object.
 */
#include "LegacyShapes.hpp"

#include "apputils/SQLiteConnection.hpp"
#include "xtypes/DynamicDataCdr.h"
#include "xtypes/TypeObject.h"

namespace qel::recording::legacy::testing {

using qel::apputils::SQLiteConnection;
using namespace qel::xtypes::testing;

namespace {

// The handle is static because shape_type passes its raw pointer to the struct builder; the string
// type thus stays valid however long a built struct lives.
TypeCodeHandle &color_type() {
    static TypeCodeHandle type = stringTc(32);
    return type;
}

// Writes one row over a connection of its own. The statement may hold a single placeholder for the
// blob; with an empty blob it stays unbound, which SQLite stores as NULL.
void insert(LegacyRecording &recording, int segment, const std::string &statement,
            const std::vector<uint8_t> &blob = {}) {
    SQLiteConnection connection;
    connection.connect(recording.segment(segment), false, false);
    auto row = connection.begin(statement, false, true);
    if (!blob.empty())
        row.bind(1, blob);
    // SQLite accepts a bind only before a statement is first stepped, so the blob is bound ahead
    // of this increment, which runs the INSERT.
    ++row;
}

// Table names contain the separator character and a domain name, so they are quoted as SQL
// identifiers. The name must not contain a double quote itself.
std::string quoted(const std::string &table) {
    return "\"" + table + "\"";
}

} // namespace

std::vector<uint8_t> stored_cdr(const Shape &shape, bool with_header) {
    // Declared before the sample so that it is destroyed after it; dynamic data refers to its type
    // code for as long as it lives.
    TypeCodeHandle type = shape_type();
    Sample sample = shape_sample(type.get(), shape);
    char buffer[256];
    // Goes in as the capacity of the buffer and comes back as the number of bytes written. The
    // longest color, 32 characters, needs 60 bytes with the header, well within 256.
    DDS_UnsignedLong length = sizeof buffer;
    DDS_DynamicData_to_cdr_buffer_ex(sample.get(), buffer, &length, DDS_XCDR_DATA_REPRESENTATION,
                                     DDS_BOOLEAN_FALSE);
    // The encapsulation header is the first four bytes. For color RED the body is 4 bytes of id, 4
    // of string length, 4 of text with its terminator, 4 of padding to align the double and 8 of
    // x: 24 bytes, or 28 with the header.
    return std::vector<uint8_t>(buffer + (with_header ? 0 : 4), buffer + length);
}

// Member order fixes the order of the CDR bytes, and the member names are also the column names of
// the deserialized tables, so a change here must be made in both add_table and add_sample methods
// too.
TypeCodeHandle shape_type() {
    return StructBuilder("Shape", DDS_FINAL_EXTENSIBILITY)
        .key("id", prim(DDS_TK_LONG))
        .member("color", color_type().get())
        .member("x", prim(DDS_TK_DOUBLE))
        .build();
}

// Members are found by name, the 0 being the unspecified member id, so the type passed in must
// have id, color and x as shape_type builds them.
Sample shape_sample(const DDS_TypeCode *type, const Shape &shape) {
    Sample sample = newSample(type);
    DDS_DynamicData_set_long(sample.get(), "id", 0, shape.id);
    DDS_DynamicData_set_string(sample.get(), "color", 0, shape.color.c_str());
    DDS_DynamicData_set_double(sample.get(), "x", 0, shape.x);
    return sample;
}

// The size is asked for first so the vector fits exactly. The type object belongs to this function
// and is deleted once its bytes are copied out, leaving the caller nothing to release.
std::vector<uint8_t> serialized_type_object(const DDS_TypeCode *type) {
    DDS_TypeObject *object = DDS_TypeObject_create_from_typecode(type);
    std::vector<uint8_t> bytes(DDS_TypeObject_get_serialized_size(object));
    DDS_UnsignedLong length = static_cast<DDS_UnsignedLong>(bytes.size());
    DDS_TypeObject_serialize(object, reinterpret_cast<char *>(bytes.data()), &length);
    DDS_TypeObject_delete(object);
    return bytes;
}

// ---- 4.x and 5.0 ------------------------------------------------------------------------------

namespace {

// Shared by the discovery table and the user-data tables of this layout, so a change affects both.
// The source time is split into seconds and nanoseconds, and columns that the inserts leave out
// become NULL.
const char *const SAMPLE_INFO_500 =
    "sample_state INTEGER, view_state INTEGER, instance_state INTEGER, "
    "source_timestamp_sec INTEGER, source_timestamp_nsec INTEGER, instance_handle_0 INTEGER, "
    "instance_handle_1 INTEGER, instance_handle_2 INTEGER, instance_handle_3 INTEGER, "
    "publication_handle_0 INTEGER, publication_handle_1 INTEGER, publication_handle_2 INTEGER, "
    "publication_handle_3 INTEGER, disposed_generation_count INTEGER, "
    "no_writers_generation_count INTEGER, sample_rank INTEGER, generation_rank INTEGER, "
    "absolute_generation_rank INTEGER, reception_timestamp TEXT, publication_seq_nr TEXT, "
    "subscription_seq_nr TEXT, valid_data INTEGER";

} // namespace

void Recording500::add_publication(int segment, const std::string &domain, int domain_id,
                                   int64_t reception_ns, int instance_state) {
    // IF NOT EXISTS lets several publications go into one segment, each as a further row of the
    // same table.
    recording_.run(recording_.segment_name(segment),
                   "CREATE TABLE IF NOT EXISTS DCPSPublication (topic_name TEXT, type_name TEXT, "
                   "typecode BLOB, domain TEXT, domain_id INTEGER, " +
                       std::string(SAMPLE_INFO_500) + ");");
    TypeCodeHandle type = shape_type();
    // Reception time is divided down to microseconds: 1500000000 ns is stored as 1500000. The
    // domain name is placed between single quotes as it is, so it must not contain one.
    insert(recording_, segment,
           "INSERT INTO DCPSPublication (topic_name, type_name, typecode, domain, domain_id, "
           "instance_state, valid_data, reception_timestamp, source_timestamp_sec, "
           "source_timestamp_nsec) VALUES ('Shape', 'Shape', ?, '" +
               domain + "', " + std::to_string(domain_id) + ", " + std::to_string(instance_state) +
               ", 1, " + std::to_string(reception_ns / 1000) + ", 0, 0)",
           serialized_type_object(type.get()));
}

// Both serialized forms give the same columns in this layout, and nothing in the table records
// which was asked for.
void Recording500::add_table(int segment, const std::string &table, TableForm form) {
    const std::string sample_columns = form == TableForm::DESERIALIZED
                                           ? "id INTEGER, color TEXT, x REAL"
                                           : "serialized_endian INTEGER, serialized_sample BLOB";
    recording_.run(recording_.segment_name(segment), "CREATE TABLE " + quoted(table) + " (" +
                                                         SAMPLE_INFO_500 + ", " + sample_columns +
                                                         ");");
}

void Recording500::add_sample(const RecordedShape &sample, TableForm form) {
    const std::string info = "reception_timestamp, source_timestamp_sec, source_timestamp_nsec, "
                             "instance_state, valid_data, publication_seq_nr";
    // The values follow the column order of info. The source time is 1 second plus the id in
    // nanoseconds, and the sequence number is the undivided reception time: id 2 received at
    // 2000000 ns gives 2000, 1, 2, 1, 1, '2000000'.
    const std::string info_values = std::to_string(sample.reception_ns / 1000) + ", 1, " +
                                    std::to_string(sample.shape.id) + ", 1, 1, '" +
                                    std::to_string(sample.reception_ns) + "'";
    if (form == TableForm::DESERIALIZED) {
        // The double is written with six decimals, so -2.25 becomes -2.250000; a value needing
        // more digits would not read back equal.
        insert(recording_, sample.segment,
               "INSERT INTO " + quoted(sample.table) + " (" + info + ", id, color, x) VALUES (" +
                   info_values + ", " + std::to_string(sample.shape.id) + ", '" +
                   sample.shape.color + "', " + std::to_string(sample.shape.x) + ")");
        return;
    }
    // Bytes are stored without the header whichever serialized form is passed.
    insert(recording_, sample.segment,
           "INSERT INTO " + quoted(sample.table) + " (" + info +
               ", serialized_endian, serialized_sample) VALUES (" + info_values + ", 1, ?)",
           stored_cdr(sample.shape, false));
}

// ---- 5.1 and later ------------------------------------------------------------------------------

namespace {

// Here the source time is a single integer, and the domain id is part of the shared columns, so
// user-data rows carry it as well as publications.
const char *const SAMPLE_INFO_51PLUS =
    "SampleInfo_reception_timestamp INTEGER, SampleInfo_source_timestamp INTEGER, "
    "SampleInfo_valid_data INTEGER, SampleInfo_publication_seq_nr INTEGER, "
    "SampleInfo_instance_state INTEGER, Metadata_domain_id INTEGER";

} // namespace

void Recording51Plus::add_publication(int segment, const std::string &domain, int domain_id,
                                      int64_t reception_ns, int instance_state) {
    recording_.run(recording_.segment_name(segment),
                   "CREATE TABLE IF NOT EXISTS DCPSPublication (PublicationData_topic_name TEXT, "
                   "PublicationData_type_name TEXT, PublicationData_typeobject BLOB, "
                   "Metadata_domain_name TEXT, " +
                       std::string(SAMPLE_INFO_51PLUS) + ");");
    TypeCodeHandle type = shape_type();
    // Reception time goes in as full nanoseconds, unlike the older layout, which divides by 1000.
    insert(recording_, segment,
           "INSERT INTO DCPSPublication (PublicationData_topic_name, PublicationData_type_name, "
           "PublicationData_typeobject, Metadata_domain_name, Metadata_domain_id, "
           "SampleInfo_instance_state, SampleInfo_valid_data, SampleInfo_reception_timestamp, "
           "SampleInfo_source_timestamp) VALUES ('Shape', 'Shape', ?, '" +
               domain + "', " + std::to_string(domain_id) + ", " + std::to_string(instance_state) +
               ", 1, " + std::to_string(reception_ns) + ", 0)",
           serialized_type_object(type.get()));
}

void Recording51Plus::add_table(int segment, const std::string &table, TableForm form) {
    const std::string sample_columns =
        form == TableForm::DESERIALIZED
            ? "id INTEGER, color TEXT, x REAL"
            : "qel_serialized_endian INTEGER, qel_serialized_sample BLOB";
    recording_.run(recording_.segment_name(segment), "CREATE TABLE " + quoted(table) + " (" +
                                                         SAMPLE_INFO_51PLUS + ", " +
                                                         sample_columns + ");");
    // The two serialized forms have identical columns, so this log entry is the only thing that
    // marks a table as raw. It needs the log table, so add_segment must have run for the segment
    // first.
    if (form == TableForm::RAW_SERIALIZED)
        insert(recording_, segment,
               "INSERT INTO QELLog VALUES ('TABLE_CREATE: " + table + " #Raw=1', 1)");
}

namespace {

// The order must match sample_info_51plus_values, which supplies the values by position.
const char *const SAMPLE_INFO_51PLUS_COLUMNS =
    "SampleInfo_reception_timestamp, SampleInfo_source_timestamp, SampleInfo_instance_state, "
    "SampleInfo_valid_data, SampleInfo_publication_seq_nr, Metadata_domain_id";

// The id doubles as the source time and the reception time as the sequence number. Id 1 received
// at 3000000000 in domain 7 with valid data gives 3000000000, 1, 1, 1, 3000000000, 7.
std::string sample_info_51plus_values(const RecordedShape &sample, int domain_id, bool valid_data) {
    return std::to_string(sample.reception_ns) + ", " + std::to_string(sample.shape.id) + ", 1, " +
           (valid_data ? "1" : "0") + ", " + std::to_string(sample.reception_ns) + ", " +
           std::to_string(domain_id);
}

} // namespace

void Recording51Plus::add_sample(const RecordedShape &sample, TableForm form, int domain_id) {
    if (form == TableForm::DESERIALIZED) {
        insert(recording_, sample.segment,
               "INSERT INTO " + quoted(sample.table) + " (" + SAMPLE_INFO_51PLUS_COLUMNS +
                   ", id, color, x) VALUES (" + sample_info_51plus_values(sample, domain_id, true) +
                   ", " + std::to_string(sample.shape.id) + ", '" + sample.shape.color + "', " +
                   std::to_string(sample.shape.x) + ")");
        return;
    }
    // Only the form with a header keeps the four leading bytes. The form must be the one given to
    // add_table, since the row itself does not say which it holds.
    add_stored(sample, domain_id,
               stored_cdr(sample.shape, form == TableForm::SERIALIZED_WITH_HEADER));
}

// The shape's color and x are not used here; its id still supplies the source time. The endian
// column is 1 whatever the bytes are, and empty bytes with valid_data false make a row without a
// payload.
void Recording51Plus::add_stored(const RecordedShape &sample, int domain_id,
                                 const std::vector<uint8_t> &bytes, bool valid_data) {
    insert(recording_, sample.segment,
           "INSERT INTO " + quoted(sample.table) + " (" + SAMPLE_INFO_51PLUS_COLUMNS +
               ", qel_serialized_endian, qel_serialized_sample) VALUES (" +
               sample_info_51plus_values(sample, domain_id, valid_data) + ", 1, ?)",
           bytes);
}

} // namespace qel::recording::legacy::testing
