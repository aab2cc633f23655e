/*
 * Reads the discovery table of 5.1 and later recordings, where the set of recorded columns varies.
 * The constructor probes which columns exist, refuses a recording without a topic name or type
 * column, and builds the field list that drives everything after it: the SELECT text, the column
 * positions and the setters that fill each stream. Timestamps are used as stored, without scaling.
 * If the one for the sample order was not recorded, the query loses its range and the first read
 * announces all the streams.
 */
#include "apputils/ServiceException.hpp"
#include "dds/Builtin.h"
#include "dds/core/Exception.hpp"
#include "recorder/legacy/FieldValueProvider51Plus.hpp"
#include "recorder/legacy/LegacyColumns.hpp"
#include "recorder/legacy/LegacyStreamInfoReader.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/sqlite/RowValues.hpp"

#include <algorithm>

namespace qel::recording::legacy {

namespace {

using B = storage::FieldValueProvider;
using L = FieldValueProvider51Plus;

const char *const PUBLICATION_TABLE = DDS_PUBLICATION_TOPIC_NAME;

// Does not return. The constructor counts on that: past its checks, a topic name column and one
// type column are known to exist.
void refuse(const std::string &text) {
    throw apputils::ServiceException("LegacyStorageStreamInfoReader51Plus", &QEL_LOG_ANY_FAILURE_s,
                                     text.c_str());
}

} // namespace

LegacyStorageStreamInfoReader51Plus::LegacyStorageStreamInfoReader51Plus(
    const config::StorageProperty &storage_property, int64_t begin_timestamp, int64_t end_timestamp,
    config::SampleOrder sample_order, LegacyFileSet &file_set, storage::DataLosses &losses)
    : LegacyStreamInfoReader(begin_timestamp, end_timestamp, sample_order, file_set, losses),
      storage_property_(storage_property),
      field_value_provider_(
          std::make_shared<L>(&DDS_g_tc_null, storage::EStorageFormat::DESERIALIZED())),
      timestamp_field_name_(sample_order == config::SampleOrder::RECEPTION_TIMESTAMP
                                ? storage::FieldProvider::RECEPTION_TIMESTAMP_FIELD_NAME_STR
                                : storage::FieldProvider::SOURCE_TIMESTAMP_FIELD_NAME_STR) {
    // Asks about the discovery table only; user-data tables may have other columns.
    auto exists = [&](const char *column) {
        return file_set.check_column_exists(PUBLICATION_TABLE, column);
    };
    if (!exists("PublicationData_topic_name"))
        refuse("find column 'PublicationData_topic_name' in DCPSPublication table\n"
               "This column is necessary for Replay/Converter to work\n");
    // Gathers the fields in existing_fields_. Their order there becomes the order of the SELECT
    // list, which is what makes the positions from index_of() valid for a row.
    LegacyColumns<L> columns(existing_fields_, *field_value_provider_, file_set, PUBLICATION_TABLE);
    columns.add("PublicationData_topic_name", &L::set_streaminfo_publication_topic_name);
    columns.add("PublicationData_type_name", &L::set_streaminfo_publication_type_name);
    // The first type column the recording has.
    if (exists("PublicationData_type"))
        columns.add("PublicationData_type", &L::set_streaminfo_publication_type_object);
    else if (exists("PublicationData_typeobject"))
        columns.add("PublicationData_typeobject", &L::set_streaminfo_publication_type_object);
    else if (exists("PublicationData_typecode"))
        columns.add("PublicationData_typecode", &L::set_streaminfo_publication_type_code);
    else
        refuse("find type information column (type code or type object) in DCPSPublication "
               "table\nThis column is necessary for Replay/Converter to work\n");
    // Only the timestamp of the chosen sample order matters here; the other one being recorded
    // does not bring back timed discovery.
    timestamp_exists_ = exists(timestamp_field_name_.c_str());
    if (!timestamp_exists_) {
        const std::string text = "The column '" + timestamp_field_name_ +
                                 "' was not recorded for the DCPSPublication table. That means we "
                                 "cannot create streams as they were discovered, but all at the "
                                 "beginning of the replay session\n";
        RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s, text.c_str());
    }
    columns.add("SampleInfo_reception_timestamp", &B::set_sampleinfo_reception_timestamp);
    columns.add("SampleInfo_source_timestamp", &B::set_sampleinfo_source_timestamp);
    columns.add("SampleInfo_valid_data", &B::set_sampleinfo_valid_data);
    columns.add("SampleInfo_instance_handle", &B::set_sampleinfo_instance_handle);
    columns.add("SampleInfo_instance_state", &B::set_sampleinfo_instance_state);
    DDS_SampleInfo_initialize(&scratch_info_);
    // Has to follow the column setup: statement() reads existing_fields_ and timestamp_exists_,
    // and an earlier call would select nothing and leave out the range.
    start_query();
}

// Doubles as the test for an optional column, as add_stream_info() does with the instance state.
int32_t LegacyStorageStreamInfoReader51Plus::index_of(const std::string &column) const {
    for (std::size_t i = 0; i < existing_fields_.size(); ++i)
        if (existing_fields_[i]->name() == column)
            return static_cast<int32_t>(i);
    return -1;
}

std::string LegacyStorageStreamInfoReader51Plus::statement(int64_t begin, int64_t end) const {
    std::string text = "SELECT ";
    for (std::size_t i = 0; i < existing_fields_.size(); ++i)
        text += (i == 0 ? "" : ",") + existing_fields_[i]->name();
    text += std::string(" FROM ") + PUBLICATION_TABLE;
    // Without the column a WHERE clause naming it would fail, so the whole table is selected and
    // begin and end have no effect.
    if (timestamp_exists_)
        text += " WHERE " + timestamp_field_name_ + " >= " + std::to_string(begin) + " AND " +
                timestamp_field_name_ + " <= " + std::to_string(end);
    return text;
}

int64_t LegacyStorageStreamInfoReader51Plus::row_timestamp(const Rows &row) const {
    // Lies below any real limit, so read_up_to() never stops at a row for its time.
    if (!timestamp_exists_)
        return INT64_MIN;
    int64_t timestamp = 0;
    row.get(index_of(timestamp_field_name_), timestamp);
    return timestamp;
}

// In the timeless case the selector is ignored, its sample state included. The first read drains
// the iterator, and later ones find nothing until reset() runs the query again.
void LegacyStorageStreamInfoReader51Plus::read_streams(const storage::SelectorState &selector) {
    if (timestamp_exists_) {
        LegacyStreamInfoReader::read_streams(selector);
        return;
    }
    // Without timestamps every stream is announced at once.
    read_up_to(INT64_MAX, "read_timeless");
}

void LegacyStorageStreamInfoReader51Plus::add_stream_info(const Rows &row, const char *) {
    const int32_t state = index_of("SampleInfo_instance_state");
    // If the state was not recorded, each row counts as alive. The test comes before the stream is
    // appended, so a skipped row leaves no blank entry in the loan.
    if (state >= 0) {
        int64_t instance_state = 0;
        row.get(state, instance_state);
        if (instance_state != DDS_ALIVE_INSTANCE_STATE)
            return;
    }
    // Starts with empty names; the topic name, type name and type arrive through the setters of
    // the fields, which get this stream as their target.
    qel::routing::StreamInfo &info = loaned_stream_infos_.emplace_back("", "");
    sqlite::set_row_values(existing_fields_, row, scratch_info_, &info,
                           sqlite::CellTypes::CONVERTED);
}

// A user-data table may lack this column. The query then fails, and aggregate() passes over that
// table in that file.
std::string LegacyStorageStreamInfoReader51Plus::stop_time_aggregate() const {
    return "MAX(" + timestamp_field_name_ + ")";
}

// Takes the start from the earliest entry of the QELLog table, not from discovery, so it works
// without publication timestamps. INT64_MAX is the answer when no file has a usable entry, and the
// result is cached.
int64_t LegacyStorageStreamInfoReader51Plus::service_start_time() {
    if (service_start_time_)
        return *service_start_time_;
    std::vector<int64_t> minima = aggregate("SELECT MIN(Timestamp) FROM QELLog", "QELLog");
    const int64_t start =
        minima.empty() ? INT64_MAX : *std::min_element(minima.begin(), minima.end());
    RECORDERLog_debug(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s,
                      ("Service start time = " + std::to_string(start) + "\n").c_str());
    service_start_time_ = start;
    return start;
}

} // namespace qel::recording::legacy
