/*
 * Announces the streams of an older recording by walking its publication discovery table, and
 * works out when the recording started and stopped. The base class drives the walk through one
 * long-lived row iterator and asks the layout's subclass for the query text, the row's timestamp
 * and the conversion of a row into a stream. Streams collect in a loan that owns their type codes,
 * so a caller has to return one loan before it reads again. The second half holds the subclass for
 * 4.x and 5.0, whose columns are fixed and whose timestamps need converting to nanoseconds.
 */
#include "recorder/legacy/LegacyStreamInfoReader.hpp"

#include "apputils/SQLiteConnection.hpp"
#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "recorder/legacy/LegacyTypes.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/sqlite/SQLiteStreamInfoReader.hpp"

#include <algorithm>
#include <set>

namespace qel::recording::legacy {

// Leaves the iterator without a query: statement() is still pure virtual while this constructor
// runs, so the subclass constructor calls start_query() once its own members are ready.
LegacyStreamInfoReader::LegacyStreamInfoReader(int64_t begin_timestamp, int64_t end_timestamp,
                                               config::SampleOrder sample_order,
                                               LegacyFileSet &file_set, storage::DataLosses &losses)
    : begin_timestamp_(begin_timestamp), end_timestamp_(end_timestamp), sample_order_(sample_order),
      legacy_fileset_(file_set), connection_set_(file_set.connection_set()),
      pub_iter_(connection_set_.connections()),
      type_object_factory_(DDS_TypeObjectFactory_new(), DDS_TypeObjectFactory_delete),
      failed_read_(losses, "the recording's streams") {}

// Frees the type codes of a loan that was not returned; the empty vector only serves as the
// argument.
LegacyStreamInfoReader::~LegacyStreamInfoReader() {
    std::vector<qel::routing::StreamInfo *> none;
    return_loan(none);
}

// Called bare from the subclass constructors, where a failing query ends construction, and through
// reset(), where the failure is caught.
void LegacyStreamInfoReader::start_query() {
    pub_iter_.reset(statement(begin_timestamp_, end_timestamp_), true);
    if (pub_iter_.at_end()) {
        RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, RECORDER_LOG_SQLITE_NO_PUBLICATIONS_FOUND);
        // There is no row to take a timestamp from; INT64_MAX stands for "nothing left".
        current_timestamp_ = INT64_MAX;
        return;
    }
    current_timestamp_ = row_timestamp(pub_iter_);
}

void LegacyStreamInfoReader::reset() {
    failed_read_.attempt([&] { start_query(); });
}

void LegacyStreamInfoReader::read(std::vector<qel::routing::StreamInfo *> &sample_seq,
                                  const storage::SelectorState &selector) {
    // fill() hands out pointers into the loan vector, so a second read before return_loan() could
    // move the elements under the caller.
    QEL_DDSCPP_EXPECTS(sample_seq.empty());
    QEL_DDSCPP_EXPECTS(loaned_stream_infos_.empty());
    if (!failed_read_.attempt([&] { read_streams(selector); }))
        current_timestamp_ = INT64_MAX;
    // Runs after a failed read too, so the streams appended before the failure still reach the
    // caller.
    fill(sample_seq);
}

void LegacyStreamInfoReader::read_streams(const storage::SelectorState &selector) {
    if (selector.sample_state() == DDS_ANY_SAMPLE_STATE) {
        // Uses an iterator of its own, so such a read neither advances nor depends on the progress
        // of NOT_READ reads.
        read_in_range(selector.timestamp_range_start(), selector.timestamp_range_end());
    } else {
        QEL_DDSCPP_EXPECTS(selector.sample_state() == DDS_NOT_READ_SAMPLE_STATE);
        read_up_to(selector.timestamp_range_end(), "read");
    }
}

// Continues where the last call stopped. With rows at 100, 300 and 150 and a limit of 200, it
// takes 100 and stops at 300; the row at 150 waits for a read whose limit reaches 300.
void LegacyStreamInfoReader::read_up_to(int64_t limit, const char *function) {
    // Rows are not sorted: the read stops at the first row past the limit.
    while (current_timestamp_ <= limit && !pub_iter_.at_end()) {
        add_stream_info(pub_iter_, function);
        ++pub_iter_;
        // A timestamp can be read only from a row, hence the test for the end first. The loop
        // tests the end as well, since a limit of INT64_MAX would let the end marker through.
        current_timestamp_ = pub_iter_.at_end() ? INT64_MAX : row_timestamp(pub_iter_);
    }
}

void LegacyStreamInfoReader::read_in_range(int64_t begin, int64_t end) {
    Rows rows(connection_set_.connections());
    rows.set_statement(statement(begin, end), true, true);
    for (; !rows.at_end(); ++rows)
        add_stream_info(rows, "read_in_range");
}

// Runs once the loan is complete, because appending to it could invalidate the pointers taken
// here.
void LegacyStreamInfoReader::fill(std::vector<qel::routing::StreamInfo *> &sample_seq) {
    sample_seq.resize(loaned_stream_infos_.size());
    for (std::size_t i = 0; i < loaned_stream_infos_.size(); ++i)
        sample_seq[i] = &loaned_stream_infos_[i];
}

// The type codes are held as plain pointers that clearing the vector would leak, so they are
// deleted first. A stream recorded without a type has a null one.
void LegacyStreamInfoReader::return_loan(std::vector<qel::routing::StreamInfo *> &sample_seq) {
    for (qel::routing::StreamInfo &info : loaned_stream_infos_)
        if (info.type_info().type_representation() != nullptr)
            delete_type_code(info.type_info().type_representation());
    loaned_stream_infos_.clear();
    sample_seq.clear();
}

// Gives at most one value per file, not one for the whole recording; the callers reduce them with
// min or max.
std::vector<int64_t> LegacyStreamInfoReader::aggregate(const std::string &statement,
                                                       const std::string &table) {
    std::vector<int64_t> values;
    for (apputils::SQLiteConnection &connection : connection_set_.connections()) {
        if (!connection.table_exists(table))
            continue;
        int64_t value = 0;
        try {
            auto row = connection.begin(statement, true, true);
            // SQL's MIN and MAX over no rows still yield one row, holding NULL, so both cases mean
            // an empty table.
            if (row.at_end() || row.is_null(0)) {
                RECORDERLog_debug(RECORDER_SUBMODULE_MASK_ALL, RECORDER_LOG_SQLITE_EMPTY_TABLE_s,
                                  table.c_str());
                continue;
            }
            row.get(0, value);
        } catch (const apputils::SQLiteConnection::SQLiteException &) {
            // A table without the timestamp columns holds no samples to time.
            continue;
        }
        // A 0 counts as no timestamp; kept, it would win every minimum and put the start at 0.
        if (value != 0)
            values.push_back(value);
    }
    return values;
}

int64_t LegacyStreamInfoReader::service_stop_time() {
    if (service_end_time_)
        return *service_end_time_;
    // The same table can appear in several files; the set keeps each name once, as aggregate()
    // already visits all the files for it.
    std::set<std::string> tables;
    for (apputils::SQLiteConnection &connection : connection_set_.connections())
        for (auto row = connection.begin("SELECT tbl_name FROM sqlite_master WHERE type = 'table'",
                                         true, true);
             !row.at_end(); ++row) {
            std::string name;
            row.get(0, name);
            if (legacy_fileset_.is_user_data_table(name))
                tables.insert(name);
        }
    if (tables.empty())
        throw apputils::ServiceException("service_stop_time", &RECORDER_LOG_SQLITE_NO_TABLES);
    // Stays 0 when no table gives a usable timestamp, and that 0 is cached like any other result.
    int64_t stop = 0;
    for (const std::string &table : tables)
        for (int64_t value : aggregate("SELECT " + stop_time_aggregate() + " FROM " +
                                           apputils::sql_identifier(table),
                                       table))
            stop = std::max(stop, value);
    RECORDERLog_debug(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s,
                      ("Service end time = " + std::to_string(stop) + "\n").c_str());
    service_end_time_ = stop;
    return stop;
}

// ---- 4.x and 5.0 --------------------------------------------------------------------------

namespace {

// The columns of the discovery query after the timestamp columns.
const char *const PUBLICATION_COLUMNS[] = {
    "VALID_DATA_INDEX",        "INSTANCE_STATE_INDEX",    "INSTANCE_HANDLE_0_INDEX",
    "INSTANCE_HANDLE_1_INDEX", "INSTANCE_HANDLE_2_INDEX", "INSTANCE_HANDLE_3_INDEX",
    "TOPIC_NAME_INDEX",        "TYPE_NAME_INDEX",         "TYPECODE_INDEX"};

} // namespace

LegacyStorageStreamInfoReader500::LegacyStorageStreamInfoReader500(
    const config::StorageProperty &storage_property, int64_t begin_timestamp, int64_t end_timestamp,
    config::SampleOrder sample_order, LegacyFileSet &file_set, storage::DataLosses &losses)
    : LegacyStreamInfoReader(begin_timestamp, end_timestamp, sample_order, file_set, losses),
      storage_property_(storage_property),
      formatted_timestamp_field_(by_reception() ? "reception_timestamp * 1000"
                                                : "(source_timestamp_sec * 1000000000) + "
                                                  "source_timestamp_nsec") {
    // Comes last, as the query text is built from formatted_timestamp_field_, which the
    // initializer list has just set.
    start_query();
}

bool LegacyStorageStreamInfoReader500::by_reception() const {
    return sample_order_ == config::SampleOrder::RECEPTION_TIMESTAMP;
}

// Maps a name to its position in the SELECT list of statement(). TOPIC_NAME_INDEX is entry 6 of
// the array, so it is column 7 in reception order and 8 in source order.
int LegacyStorageStreamInfoReader500::column(const char *index_name) const {
    // Reception order selects one timestamp column, source order two.
    const int first = by_reception() ? 1 : 2;
    for (int i = 0; i < static_cast<int>(std::size(PUBLICATION_COLUMNS)); ++i)
        if (std::string(PUBLICATION_COLUMNS[i]) == index_name)
            return first + i;
    return -1;
}

// The order of the columns after the timestamps must match PUBLICATION_COLUMNS, or column() points
// at the wrong cells. The range is tested on an expression in nanoseconds, so the limits go in
// unconverted; both ends are included.
std::string LegacyStorageStreamInfoReader500::statement(int64_t begin, int64_t end) const {
    return std::string(by_reception() ? "SELECT reception_timestamp, "
                                      : "SELECT source_timestamp_sec, source_timestamp_nsec, ") +
           "valid_data, instance_state, instance_handle_0, instance_handle_1, "
           "instance_handle_2, instance_handle_3, topic_name, type_name, typecode "
           "FROM DCPSPublication WHERE (" +
           formatted_timestamp_field_ + ") >= " + std::to_string(begin) + " AND (" +
           formatted_timestamp_field_ + ") <= " + std::to_string(end);
}

// Computes in C++ what formatted_timestamp_field_ computes in SQL; the two must agree. A reception
// time of 1500000 microseconds gives 1500000000, and a source time of 5 s and 250 ns gives
// 5000000250.
int64_t LegacyStorageStreamInfoReader500::row_timestamp(const Rows &row) const {
    int64_t first = 0;
    row.get(0, first);
    if (by_reception())
        return first * 1000;
    int64_t nanoseconds = 0;
    row.get(1, nanoseconds);
    return first * 1000000000 + nanoseconds;
}

void LegacyStorageStreamInfoReader500::add_stream_info(const Rows &row, const char *function) {
    int64_t valid_data = 0, instance_state = 0;
    row.get(column("VALID_DATA_INDEX"), valid_data);
    row.get(column("INSTANCE_STATE_INDEX"), instance_state);
    // Rows without valid data or of an instance no longer alive announce nothing.
    if (valid_data == 0 || instance_state != DDS_ALIVE_INSTANCE_STATE)
        return;
    std::string topic_name, type_name;
    row.get(column("TOPIC_NAME_INDEX"), topic_name);
    row.get(column("TYPE_NAME_INDEX"), type_name);
    storage::OctetVector type;
    row.get(column("TYPECODE_INDEX"), type);
    // An empty cell gives a stream with a null type. Otherwise the loan takes over the type code,
    // and return_loan() deletes it.
    DDS_TypeCode *type_code =
        type.empty() ? nullptr
                     : type_code_from_type_object(type_object_factory_.get(), type, function);
    qel::routing::StreamInfo &info = loaned_stream_infos_.emplace_back(topic_name, type_name);
    info.type_info().type_representation(type_code);
    info.type_info().type_representation_kind(QEL_ROUTING_SERVICE_TYPE_REPRESENTATION_DYNAMIC_TYPE);
}

// Already in nanoseconds for both sample orders, so service_stop_time() uses the result as it is.
std::string LegacyStorageStreamInfoReader500::stop_time_aggregate() const {
    return "MAX(" + formatted_timestamp_field_ + ")";
}

int64_t LegacyStorageStreamInfoReader500::service_start_time() {
    if (service_start_time_)
        return *service_start_time_;
    std::vector<int64_t> minima = aggregate(
        by_reception() ? "SELECT MIN(reception_timestamp) FROM DCPSPublication"
                       : "SELECT MIN(" + formatted_timestamp_field_ + ") FROM DCPSPublication",
        "DCPSPublication");
    // INT64_MAX means that no file has a timed publication.
    int64_t start = minima.empty() ? INT64_MAX : *std::min_element(minima.begin(), minima.end());
    // The reception query returns plain microseconds, while the source query has converted its
    // value already. The "none" marker is left alone, since multiplying it would overflow.
    if (by_reception() && start != INT64_MAX)
        start *= 1000;
    RECORDERLog_debug(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s,
                      ("Service start time = " + std::to_string(start) + "\n").c_str());
    service_start_time_ = start;
    return start;
}

} // namespace qel::recording::legacy
