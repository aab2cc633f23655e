/*
 * Reads the user-data tables of one stream and merges their rows by timestamp. Each table runs one
 * query sorted by time and keeps the timestamp of its next row, with INT64_MAX once it has none;
 * the two subclasses supply the query and the timestamp for their layout. The collection
 * repeatedly takes the earliest next row among its tables, up to the selector's limit. Samples
 * stay in per-table lists until the loan is returned. A row that cannot be decoded, a failing read
 * or a table that cannot be opened is added to the losses, and reading goes on with the rest.
 */
#include "recorder/legacy/LegacyTable.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "recorder/legacy/FieldProvider500.hpp"
#include "recorder/legacy/FieldProvider51Plus.hpp"
#include "recorder/legacy/LegacyStreams.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/sqlite/RowValues.hpp"
#include "recorder/storage/UnreadableRow.hpp"

namespace qel::recording::legacy {

namespace {

constexpr int64_t NANOSECS_PER_SEC = 1000000000;

// Both ends are included. The ORDER BY is needed by the merge, which looks only at the next row of
// each table and would put samples out of order if a later row were earlier.
std::string range_clause(const std::string &timestamp, int64_t begin, int64_t end) {
    return timestamp + " >= " + std::to_string(begin) + " AND " + timestamp +
           " <= " + std::to_string(end) + " ORDER BY " + timestamp;
}

} // namespace

// ---- One table ------------------------------------------------------------------------------

LegacyTable::LegacyTable(int64_t begin_timestamp, int64_t end_timestamp,
                         const std::string &table_name, const qel::routing::StreamInfo &stream_info,
                         storage::EStorageFormat storage_format, LegacyFileSet &file_set,
                         storage::DataLosses &losses)
    : table_name_(table_name), type_deserializer_(storage_format, stream_type(stream_info),
                                                  table_name_, file_set.db_schema_cache()),
      type_code_(stream_type(stream_info)), file_set_(file_set), begin_timestamp_(begin_timestamp),
      end_timestamp_(end_timestamp), connection_set_(file_set.connection_set()),
      row_iterator_set_(connection_set_.connections()), storage_format_(storage_format),
      losses_(losses), failed_read_(losses, storage::table_rows(table_name)) {
    // read_next() creates its samples from this type. Thrown during construction, the exception
    // makes the collection leave this table out.
    if (type_code_ == nullptr)
        throw apputils::ServiceException("LegacyTable", &QEL_LOG_INIT_FAILURE_s,
                                         "dynamic data type support instance");
}

LegacyTable::~LegacyTable() = default;

// The cast is unchecked: a subclass must set a field provider whose value provider is a
// LegacyValueProvider.
LegacyValueProvider &LegacyTable::value_provider() const {
    return static_cast<LegacyValueProvider &>(*field_provider_->field_value_provider());
}

// Ends in a space because the callers append "WHERE" directly.
std::string LegacyTable::statement_for_table(const std::string &table_name) const {
    return file_set_.select_fields(table_name, field_provider_->fields()) + " ";
}

// Needs field_provider_ for the column list and calls virtual methods, so it runs from the
// subclass constructors and not from the base one.
void LegacyTable::begin_rows() {
    row_iterator_set_.reset(statement(), true);
    sqlite::add_unread_files(connection_set_, row_iterator_set_, table_name_, losses_);
    current_timestamp_ = row_iterator_set_.at_end() ? INT64_MAX : current_timestamp();
}

int64_t LegacyTable::column_value(const std::string &column) const {
    int64_t value = 0;
    row_iterator_set_.get(field_provider_->index_of(column), value);
    return value;
}

void LegacyTable::take_row(DDS_DynamicData *sample, DDS_SampleInfo &info) {
    value_provider().begin_row();
    // Fills the sample and the info together. The check below relies on valid_data from this row:
    // only a row that claims valid data must have a decoded sample.
    sqlite::set_row_values(field_provider_->fields(), row_iterator_set_, info, sample,
                           sqlite::CellTypes::CONVERTED);
    // A sample that did not decode would go out with default members.
    if (storage_format_ == storage::EStorageFormat::XCDR() && info.valid_data &&
        !value_provider().sample_loaded())
        throw storage::UnreadableRow("the stored sample does not decode as the stream's type");
}

// Takes the next row and moves on. False means that no sample was added, either because the row
// was skipped or because the read failed; the caller can simply choose again.
bool LegacyTable::read_next(SampleList &samples, InfoList &infos) {
    QEL_DDSCPP_EXPECTS(!finished());
    std::unique_ptr<DDS_DynamicData, void (*)(DDS_DynamicData *)> sample(
        DDS_DynamicData_new(type_code_, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT),
        &DDS_DynamicData_delete);
    if (!sample)
        throw apputils::ServiceException("read", &QEL_LOG_INIT_FAILURE_s, "DynamicData sample");
    DDS_SampleInfo info;
    DDS_SampleInfo_initialize(&info);
    std::string unreadable;
    const bool read = failed_read_.attempt([&] {
        // An unreadable row is caught inside the attempt so that it costs one row and not the rest
        // of the table.
        try {
            take_row(sample.get(), info);
        } catch (const storage::UnreadableRow &error) {
            unreadable = error.what();
        }
        // Runs for an unreadable row too; without it the same row would be chosen again and again.
        current_timestamp_ = advance_timestamp();
    });
    if (!read) {
        // Moves the table behind the rows of all the others, so the merge turns to those.
        current_timestamp_ = INT64_MAX;
        return false;
    }
    if (!unreadable.empty()) {
        losses_.add(storage::table_rows(table_name_), 1, "skipped: " + unreadable);
        return false;
    }
    // From here the list owns the sample, and return_loan() deletes it. On the earlier returns the
    // unique_ptr still frees it.
    samples.push_back(sample.release());
    infos.push_back(info);
    return true;
}

void LegacyTable::return_loan(SampleList &samples, InfoList &infos) {
    for (DDS_DynamicData *sample : samples)
        DDS_DynamicData_delete(sample);
    samples.clear();
    infos.clear();
}

// Runs the query again from the start of the range. Unlike in the constructors, a failure does not
// escape as an exception that drops the table.
void LegacyTable::reset() {
    failed_read_.attempt([&] { begin_rows(); });
}

// ---- 4.x and 5.0 tables ---------------------------------------------------------------------

LegacyTable500::LegacyTable500(int64_t begin_timestamp, int64_t end_timestamp,
                               config::SampleOrder sample_order, const std::string &table_name,
                               const qel::routing::StreamInfo &stream_info,
                               storage::EStorageFormat storage_format, LegacyFileSet &file_set,
                               storage::DataLosses &losses)
    : LegacyTable(begin_timestamp, end_timestamp, table_name, stream_info, storage_format, file_set,
                  losses),
      sample_order_(sample_order),
      formatted_timestamp_field_(sample_order == config::SampleOrder::RECEPTION_TIMESTAMP
                                     ? "(reception_timestamp * 1000)"
                                     : "((source_timestamp_sec * 1000000000) + "
                                       "source_timestamp_nsec)") {
    // Must be set before begin_rows(), which builds its SELECT list from the provider's fields.
    field_provider_ = std::make_shared<FieldProvider500>(stream_info, storage_format, file_set,
                                                         type_deserializer_);
    begin_rows();
}

// Filters and sorts on the computed nanoseconds, so the limits compare directly whichever columns
// hold the time.
std::string LegacyTable500::statement() const {
    return statement_for_table(table_name_) + "WHERE " +
           range_clause(formatted_timestamp_field_, begin_timestamp_, end_timestamp_);
}

// Must give the same value as formatted_timestamp_field_, or the merge order would differ from the
// query's. 12 s and 5 ns give 12000000005.
int64_t LegacyTable500::current_timestamp() const {
    if (sample_order_ == config::SampleOrder::RECEPTION_TIMESTAMP)
        return column_value("reception_timestamp") * 1000;
    return column_value("source_timestamp_sec") * NANOSECS_PER_SEC +
           column_value("source_timestamp_nsec");
}

// The end is tested before the columns are read, as there is no row behind it.
int64_t LegacyTable500::advance_timestamp() {
    ++row_iterator_set_;
    return row_iterator_set_.at_end() ? INT64_MAX : current_timestamp();
}

// ---- 5.1 and later tables -------------------------------------------------------------------

LegacyTable51Plus::LegacyTable51Plus(int64_t begin_timestamp, int64_t end_timestamp,
                                     config::SampleOrder sample_order,
                                     const std::string &table_name,
                                     const qel::routing::StreamInfo &stream_info,
                                     storage::EStorageFormat storage_format,
                                     bool use_raw_cdr_format, LegacyFileSet &file_set,
                                     storage::DataLosses &losses)
    : LegacyTable(begin_timestamp, end_timestamp, table_name, stream_info, storage_format, file_set,
                  losses),
      timestamp_field_name_(sample_order == config::SampleOrder::RECEPTION_TIMESTAMP
                                ? storage::FieldProvider::RECEPTION_TIMESTAMP_FIELD_NAME_STR
                                : storage::FieldProvider::SOURCE_TIMESTAMP_FIELD_NAME_STR) {
    field_provider_ =
        std::make_shared<FieldProvider51Plus>(stream_info, storage_format, type_deserializer_,
                                              file_set, use_raw_cdr_format, sample_order);
    begin_rows();
}

// The column holds the time in one number, so it is compared and sorted without conversion.
std::string LegacyTable51Plus::statement() const {
    return statement_for_table(table_name_) + "WHERE " +
           range_clause(timestamp_field_name_, begin_timestamp_, end_timestamp_);
}

int64_t LegacyTable51Plus::current_timestamp() const {
    return column_value(timestamp_field_name_);
}

int64_t LegacyTable51Plus::advance_timestamp() {
    ++row_iterator_set_;
    return row_iterator_set_.at_end() ? INT64_MAX : current_timestamp();
}

// ---- The tables of one stream ---------------------------------------------------------------

LegacyTableCollection::LegacyTableCollection(
    int64_t begin_timestamp, int64_t end_timestamp, config::SampleOrder sample_order,
    const qel::routing::StreamInfo &stream_info, const std::vector<std::string> &table_names,
    const std::vector<storage::EStorageFormat> &storage_formats,
    const std::vector<bool> &use_raw_cdr_formats, LegacyFileSet &file_set, bool tables_500,
    storage::DataLosses &losses) {
    // The three vectors are parallel: entry i of each describes the same table.
    QEL_DDSCPP_EXPECTS(table_names.size() == storage_formats.size());
    QEL_DDSCPP_EXPECTS(table_names.size() == use_raw_cdr_formats.size());
    for (std::size_t i = 0; i < table_names.size(); ++i) {
        try {
            if (tables_500)
                tables_.push_back(std::make_shared<LegacyTable500>(
                    begin_timestamp, end_timestamp, sample_order, table_names[i], stream_info,
                    storage_formats[i], file_set, losses));
            else
                tables_.push_back(std::make_shared<LegacyTable51Plus>(
                    begin_timestamp, end_timestamp, sample_order, table_names[i], stream_info,
                    storage_formats[i], use_raw_cdr_formats[i], file_set, losses));
        } catch (const std::exception &error) {
            // The stream's other tables are read still.
            storage::add_table_not_read(losses, table_names[i], error);
        }
    }
    // Sized by the tables that opened, not by the names given: one that failed is missing from
    // tables_, and list t must belong to table t.
    loaned_data_samples_.resize(tables_.size());
    loaned_data_infos_.resize(tables_.size());
}

// Merges in two passes, first taking rows and noting their tables, then collecting pointers. Say
// table 0 has rows at 10 and 30, table 1 at 10 and 20, and the limit is 25. The picks are 10 from
// table 0, which wins the tie, then 10 and 20 from table 1; 30 is past the limit. Origins are 0,
// 1, 1.
void LegacyTableCollection::read(std::vector<void *> &sample_seq, std::vector<void *> &info_seq,
                                 const storage::SelectorState &selector) {
    QEL_DDSCPP_EXPECTS(sample_seq.empty());
    QEL_DDSCPP_EXPECTS(info_seq.empty());
    // The samples of the last read stay in the tables' lists until their loan is returned.
    for (const LegacyTable::SampleList &loaned : loaned_data_samples_)
        QEL_DDSCPP_EXPECTS(loaned.empty());
    const int64_t limit = selector.timestamp_range_end();
    // Zero or a negative maximum means no bound on the count.
    const std::size_t max_samples =
        selector.max_samples() > 0 ? static_cast<std::size_t>(selector.max_samples()) : SIZE_MAX;
    // Which table each merged row came from: the pointers into the tables' lists are taken once
    // all rows are read, as reading grows those lists.
    std::vector<std::size_t> origins;
    while (origins.size() < max_samples) {
        // The table count is no valid index and stands for "none chosen yet"; if it is still there
        // after the scan, no table has a row within the limit.
        std::size_t chosen = tables_.size();
        for (std::size_t t = 0; t < tables_.size(); ++t) {
            // Only a strictly earlier row wins: ties go to the earlier table.
            if (tables_[t]->next_timestamp() <= limit && !tables_[t]->finished() &&
                (chosen == tables_.size() ||
                 tables_[t]->next_timestamp() < tables_[chosen]->next_timestamp()))
                chosen = t;
        }
        if (chosen == tables_.size())
            break;
        // Kept for the log before read_next() replaces it with the time of the following row.
        const int64_t timestamp = tables_[chosen]->next_timestamp();
        RECORDERLog_debug(
            RECORDER_SUBMODULE_MASK_ALL, RECORDER_LOG_REPLAY_TAKING_SAMPLE_TIMESTAMPS_sdddd,
            tables_[chosen]->table_name().c_str(), static_cast<long>(timestamp / NANOSECS_PER_SEC),
            static_cast<int>(timestamp % NANOSECS_PER_SEC),
            static_cast<long>(limit / NANOSECS_PER_SEC),
            static_cast<int>(limit % NANOSECS_PER_SEC));
        // Only rows that gave a sample are noted, so skipped ones do not use up the maximum.
        if (tables_[chosen]->read_next(loaned_data_samples_[chosen], loaned_data_infos_[chosen]))
            origins.push_back(chosen);
    }
    // Each cursor counts how many samples of its table have been handed out. For origins 0, 1, 1
    // the output is the first of table 0, then the first and second of table 1.
    std::vector<std::size_t> cursors(tables_.size(), 0);
    for (std::size_t table : origins) {
        sample_seq.push_back(loaned_data_samples_[table][cursors[table]]);
        // Points into the table's info list, so it holds only until return_loan() clears that
        // list.
        info_seq.push_back(&loaned_data_infos_[table][cursors[table]]);
        ++cursors[table];
    }
}

// Returns everything lent since the last return, whatever the two sequences contain; they are only
// emptied.
void LegacyTableCollection::return_loan(std::vector<void *> &sample_seq,
                                        std::vector<void *> &info_seq) {
    for (std::size_t t = 0; t < tables_.size(); ++t)
        tables_[t]->return_loan(loaned_data_samples_[t], loaned_data_infos_[t]);
    sample_seq.clear();
    info_seq.clear();
}

// With no tables at all, for instance when none could be opened, the stream is finished from the
// start.
bool LegacyTableCollection::finished() const {
    for (const auto &table : tables_)
        if (!table->finished())
            return false;
    return true;
}

// Does not touch the loan, which has to be returned before the next read all the same.
void LegacyTableCollection::reset() {
    for (const auto &table : tables_)
        table->reset();
}

} // namespace qel::recording::legacy
