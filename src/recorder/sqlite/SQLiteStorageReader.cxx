#include "recorder/sqlite/SQLiteStorageReader.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "log/PrintString.h"
#include "recorder/fieldProviders/FieldProviderFactory.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/sqlite/SQLiteStreamInfoReader.hpp"
#include "recorder/sqlite/TimestampRange.hpp"
#include "recorder/storage/StorageProperties.hpp"

#include <algorithm>
#include <sstream>

namespace qel::recording::sqlite {

template <typename Row>
void set_row_values(const storage::FieldCollection &fields, const Row &row, DDS_SampleInfo &info,
                    QEL_RoutingServiceSample sample) {
    // One buffer for every blob and text column of the row: a row has a dozen of them.
    storage::OctetVector blob;
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const storage::FieldModel &field = *fields[i];
        const int column = static_cast<int>(i);
        if (row.is_null(column)) {
            continue;
        }
        switch (field.type()) {
        case storage::INTEGER_FIELD: {
            int64_t value = 0;
            row.get(column, value);
            field.set_int64_value(info, sample, value);
            break;
        }
        case storage::DOUBLE_FIELD: {
            double value = 0;
            row.get(column, value);
            field.set_double_value(info, sample, value);
            break;
        }
        case storage::BLOB_FIELD:
            blob.clear();
            row.get(column, blob);
            field.set_blob_value(info, sample, blob);
            break;
        case storage::LOCKED_BLOB_FIELD: {
            storage::OctetLockedBuffer value;
            row.get(column, value);
            field.set_locked_blob_value(info, sample, value);
            break;
        }
        case storage::STRING_FIELD:
            text.clear();
            row.get(column, text);
            field.set_string_value(info, sample, text);
            break;
        case storage::WSTRING_FIELD: {
            storage::WString value;
            row.get(column, value);
            field.set_wstring_value(info, sample, value);
            break;
        }
        default:
            throw apputils::ServiceException("set_row_values",
                                             &RECORDER_LOG_SQLITE_UNSUPPORTED_FIELD_TYPE_d,
                                             static_cast<int>(field.type()));
        }
    }
}

template void set_row_values(const storage::FieldCollection &,
                             const apputils::SQLiteConnection::RowIterator &, DDS_SampleInfo &,
                             QEL_RoutingServiceSample);
template void set_row_values(const storage::FieldCollection &,
                             const SQLiteConnectionSet::SQLiteRowIteratorSet &, DDS_SampleInfo &,
                             QEL_RoutingServiceSample);

// ---- Stream reader -------------------------------------------------------------------------

namespace {

// The remembered rows of a replay are bounded: past this many instances they are forgotten and
// found again, by the look-ups they save.
constexpr std::size_t MAX_REMEMBERED_INSTANCES = 1 << 16;

} // namespace

SQLiteStorageStreamReader::SQLiteStorageStreamReader(
    storage::filesets::InputFileSetInstance &fileset, int64_t start_timestamp,
    int64_t end_timestamp, int64_t jump_timestamp, config::SampleOrder sample_order,
    const qel::routing::StreamInfo &stream_info, int32_t domain_id,
    const storage::FieldProviderPtr &field_provider,
    const TableNameBuilderFactory &table_name_builder_factory,
    InstanceHistoryIndexInputView &instance_history_index, bool reverse_mode,
    bool serialized_samples, bool instance_keys)
    : field_provider_(field_provider), fields_(field_provider_->fields()),
      type_code_(static_cast<const DDS_TypeCode *>(stream_info.type_info().type_representation())),
      table_name_(table_name_builder_factory.create()->build(stream_info.stream_name(), domain_id)),
      start_timestamp_(start_timestamp), current_begin_timestamp_(jump_timestamp),
      end_timestamp_(end_timestamp),
      row_iterator_set_(fileset.user_data_fileset().connection_set().connections()),
      timestamp_kind_(sample_order == config::SampleOrder::RECEPTION_TIMESTAMP
                          ? config::InstanceIndexingTimestamps::RECEPTION
                          : config::InstanceIndexingTimestamps::SOURCE),
      fileset_(fileset), instance_history_index_(instance_history_index),
      reverse_mode_(reverse_mode) {
    if (type_code_ == nullptr) {
        throw apputils::ServiceException("SQLiteStorageStreamReader", &QEL_LOG_INIT_FAILURE_s,
                                         "dynamic data type support instance");
    }
    const std::string timestamp_field =
        sample_order == config::SampleOrder::RECEPTION_TIMESTAMP
            ? storage::FieldProvider::RECEPTION_TIMESTAMP_FIELD_NAME_STR
            : storage::FieldProvider::SOURCE_TIMESTAMP_FIELD_NAME_STR;
    timestamp_index_ = field_provider_->index_of(timestamp_field);
    if (serialized_samples &&
        field_provider_->storage_format() != storage::EStorageFormat::JSON_SQLITE()) {
        serialized_valid_index_ =
            field_provider_->index_of(storage::FieldProvider::VALID_DATA_FIELD_NAME_STR);
    }
    DDS_ExceptionCode_t keyed_exception = DDS_NO_EXCEPTION_CODE;
    if (instance_keys && DDS_TypeCode_is_keyed(type_code_, &keyed_exception)) {
        handle_index_ =
            field_provider_->index_of(storage::FieldProvider::INSTANCE_HANDLE_FIELD_NAME_STR);
    }
    row_id_index_ = static_cast<int32_t>(fields_.size());
    SQLiteConnectionSet &connections = fileset.user_data_fileset().connection_set();
    if (!connections.table_exists_in_set(table_name_)) {
        throw apputils::ServiceException(
            "SQLiteStorageStreamReader", &QEL_LOG_ANY_FAILURE_ss,
            "Table not found in database files: ", table_name_.c_str());
    }
    statement_template_ = "SELECT ";
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        statement_template_ += (i == 0 ? "" : ",") + fields_[i]->name();
    }
    statement_template_ += ",RowID FROM " + apputils::sql_identifier(table_name_) + " ";
    std::string statement = statement_template_ + "WHERE " + timestamp_field;
    if (reverse_mode_) {
        statement += " >= " + std::to_string(start_timestamp_) + " AND " + timestamp_field +
                     " <= ? AND SampleInfo_valid_data = TRUE ORDER BY " + timestamp_field + " DESC";
    } else {
        statement += " >= ? AND " + timestamp_field + " <= " + std::to_string(end_timestamp_) +
                     " ORDER BY " + timestamp_field;
    }
    connections.begin(statement, row_iterator_set_, false, false);
    // Files overlap in time (late joiners' history, several writers, clock skew): their rows
    // are merged, so the next query's bound past the last row read repeats none.
    row_iterator_set_.merge_by(timestamp_index_, reverse_mode_);
    if (!reposition(reverse_mode_ ? end_timestamp_ : jump_timestamp)) {
        finished_ = true;
    }
    const std::string text = "Created SQLiteStorageStreamReader:\n    begin timestamp = " +
                             timestamp_text(start_timestamp_) +
                             "\n    end timestamp   = " + timestamp_text(end_timestamp_);
    QELLog_printMessage(QEL_LOG_MODULE_RECORDER, 0xFFFFFFFFu, QEL_LOG_BIT_LOCAL, __FILE__, __LINE__,
                        "SQLiteStorageStreamReader", &QEL_LOG_ANY_s, text.c_str());
}

bool SQLiteStorageStreamReader::reposition(int64_t bound) {
    row_iterator_set_.reset();
    row_iterator_set_.bind(1, bound);
    row_iterator_set_.begin();
    if (row_iterator_set_.at_end()) {
        current_timestamp_ = INT64_MAX;
        return false;
    }
    row_iterator_set_.get(timestamp_index_, current_timestamp_);
    return true;
}

void SQLiteStorageStreamReader::settle_on_row() {
    current_begin_timestamp_ = reverse_mode_ ? current_timestamp_ - 1 : current_timestamp_ + 1;
    finished_ = false;
}

template <typename Row>
QEL_RoutingServiceSample SQLiteStorageStreamReader::sample_for(const Row &row) {
    int64_t valid = 0;
    if (serialized_valid_index_ >= 0 && !row.is_null(serialized_valid_index_)) {
        row.get(serialized_valid_index_, valid);
    }
    // A dispose or unregister stores no sample bytes: it stays dynamic data.
    if (valid != 0) {
        if (serialized_in_use_ == serialized_samples_.size()) {
            serialized_samples_.push_back(std::make_unique<storage::StoredSerializedSample>());
        }
        storage::StoredSerializedSample &holder = *serialized_samples_[serialized_in_use_++];
        // A row without stored bytes must not pass on an earlier loan's.
        holder.clear();
        return holder.sample();
    }
    loaned_data_samples_.emplace_back(
        DDS_DynamicData_new(type_code_, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT));
    if (loaned_data_samples_.back() == nullptr) {
        loaned_data_samples_.pop_back();
        throw apputils::ServiceException("read", &QEL_LOG_INIT_FAILURE_s, "DynamicData sample");
    }
    return loaned_data_samples_.back().get();
}

template <typename Row> bool SQLiteStorageStreamReader::take_row(const Row &row, std::size_t file) {
    const QEL_RoutingServiceSample sample = sample_for(row);
    // Sample informations of earlier loans are used again.
    if (spare_data_infos_.empty()) {
        loaned_data_infos_.push_back(std::make_unique<DDS_SampleInfo>());
    } else {
        loaned_data_infos_.push_back(std::move(spare_data_infos_.back()));
        spare_data_infos_.pop_back();
    }
    DDS_SampleInfo &info = *loaned_data_infos_.back();
    DDS_SampleInfo_initialize(&info);
    loaned_samples_.push_back(sample);
    set_row_values(fields_, row, info, sample);
    if (handle_index_ < 0) {
        return true;
    }
    if (info.valid_data) {
        if (!row.is_null(handle_index_)) {
            row.get(handle_index_, handle_);
            int64_t row_id = 0;
            row.get(row_id_index_, row_id);
            remember_valid_row(handle_, file, row_id);
        }
        return true;
    }
    if (fill_instance_key(row, file, sample)) {
        return true;
    }
    // Published without its key it would end whatever instance an empty key names.
    const std::string text = "left out a dispose or unregister of table [" + table_name_ +
                             "]: no sample of its instance in the recording gives its key";
    QELLog_printMessage(QEL_LOG_MODULE_RECORDER, 0xFFFFFFFFu, QEL_LOG_BIT_WARN, __FILE__, __LINE__,
                        "take_row", &QEL_LOG_ANY_s, text.c_str());
    loaned_samples_.pop_back();
    loaned_data_samples_.pop_back(); // a dispose's sample is always dynamic data
    spare_data_infos_.push_back(std::move(loaned_data_infos_.back()));
    loaned_data_infos_.pop_back();
    return false;
}

template <typename Row>
bool SQLiteStorageStreamReader::fill_instance_key(const Row &row, std::size_t file,
                                                  QEL_RoutingServiceSample sample) {
    if (row.is_null(handle_index_)) {
        return false;
    }
    row.get(handle_index_, handle_);
    int64_t row_id = 0;
    row.get(row_id_index_, row_id);
    const std::string query = statement_template_ +
                              "WHERE SampleInfo_instance_handle = ? AND SampleInfo_valid_data = "
                              "TRUE";
    // Any valid row of the instance holds its key. The remembered one first; else the nearest,
    // as an instance is mostly written shortly before it ends: its last row before this one in
    // this file, then its last row in each file from the newest on.
    const std::optional<InstanceHandle> key = instance_handle_of(handle_);
    const auto known = key ? valid_rows_.find(*key) : valid_rows_.end();
    if (known != valid_rows_.end() &&
        fill_from_valid_row(known->second.file,
                            query + " AND RowID = " + std::to_string(known->second.row_id), handle_,
                            sample)) {
        return true;
    }
    if (fill_from_valid_row(file, query + " AND RowID < " + std::to_string(row_id), handle_,
                            sample)) {
        return true;
    }
    const std::size_t files = fileset_.user_data_fileset().connection_set().connections().size();
    for (std::size_t index = files; index-- > 0;) {
        if (fill_from_valid_row(index, query, handle_, sample)) {
            return true;
        }
    }
    return false;
}

bool SQLiteStorageStreamReader::fill_from_valid_row(std::size_t file, const std::string &query,
                                                    const storage::OctetVector &handle,
                                                    QEL_RoutingServiceSample sample) {
    apputils::SQLiteConnection &connection =
        fileset_.user_data_fileset().connection_set().connections()[file];
    if (handle.empty() || !connection.table_exists(table_name_)) {
        return false;
    }
    apputils::SQLiteConnection::RowIterator row =
        connection.begin(query + " ORDER BY RowID DESC LIMIT 1", false, true);
    row.bind(1, handle);
    ++row;
    if (row.at_end()) {
        return false;
    }
    DDS_SampleInfo info;
    DDS_SampleInfo_initialize(&info);
    set_row_values(fields_, row, info, sample);
    int64_t row_id = 0;
    row.get(row_id_index_, row_id);
    remember_valid_row(handle, file, row_id);
    return true;
}

void SQLiteStorageStreamReader::remember_valid_row(const storage::OctetVector &handle,
                                                   std::size_t file, int64_t row_id) {
    const std::optional<InstanceHandle> key = instance_handle_of(handle);
    if (!key) {
        return;
    }
    if (valid_rows_.size() >= MAX_REMEMBERED_INSTANCES && valid_rows_.count(*key) == 0) {
        valid_rows_.clear();
    }
    valid_rows_.insert_or_assign(*key, RowPlace{file, row_id});
}

std::optional<SQLiteStorageStreamReader::InstanceHandle>
SQLiteStorageStreamReader::instance_handle_of(const storage::OctetVector &handle) {
    // A handle column holds the 16 octets of a key hash; another length is left to the queries.
    if (handle.size() != InstanceHandle().size()) {
        return std::nullopt;
    }
    InstanceHandle key;
    std::copy(handle.begin(), handle.end(), key.begin());
    return key;
}

std::size_t
SQLiteStorageStreamReader::InstanceHandleHash::operator()(const InstanceHandle &handle) const {
    // FNV-1a: a short key hash is the zero-padded key itself, not spread over its octets.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const uint8_t octet : handle) {
        hash = (hash ^ octet) * 0x100000001b3ull;
    }
    return static_cast<std::size_t>(hash);
}

void SQLiteStorageStreamReader::publish(std::vector<void *> &sample_seq,
                                        std::vector<void *> &info_seq) {
    sample_seq = loaned_samples_;
    info_seq.resize(loaned_data_infos_.size());
    for (std::size_t i = 0; i < loaned_data_infos_.size(); ++i) {
        info_seq[i] = loaned_data_infos_[i].get();
    }
}

void SQLiteStorageStreamReader::read_history(int64_t end_timestamp) {
    const std::vector<types::InstanceDataLocator> locators =
        instance_history_index_.historical_samples(table_name_, timestamp_kind_, end_timestamp, 0);
    // The index numbers files by their place in the recording's file table.
    const std::vector<std::string> files =
        fileset_.metadata_file().files_table()->files_in_recording_order();
    SQLiteConnectionSet &connections = fileset_.user_data_fileset().connection_set();
    for (const types::InstanceDataLocator &locator : locators) {
        if (locator.file_ref() >= files.size()) {
            const std::string text = "damaged instance history index: file index " +
                                     std::to_string(locator.file_ref()) + " of table " +
                                     table_name_ + " names no file of the recording";
            throw apputils::ServiceException("read", &QEL_LOG_ANY_s, text.c_str());
        }
        const std::string &file = files[locator.file_ref()];
        take_row(connections.locate_data(file, locator.data_ref().row_id(),
                                         locator.data_ref().timestamp(), timestamp_kind_,
                                         statement_template_),
                 connections.file_index(file));
    }
    QELLog_debug(
        QEL_LOG_MODULE_RECORDER, 0xFFFFFFFFu, QEL_LOG_ANY_s,
        ("Read " + std::to_string(locators.size()) + " samples as instance history").c_str());
}

void SQLiteStorageStreamReader::read(std::vector<void *> &sample_seq, std::vector<void *> &info_seq,
                                     const storage::SelectorState &selector) {
    QEL_DDSCPP_EXPECTS(loaned_samples_.empty());
    QEL_DDSCPP_EXPECTS(loaned_data_infos_.empty());
    if (selector.instance_history_depth() >= 1) {
        read_history(selector.timestamp_range_end());
        publish(sample_seq, info_seq);
        return;
    }
    const int64_t limit = selector.timestamp_range_end();
    const int max_samples = selector.max_samples();
    const int64_t jump = selector.timestamp_range_start();
    if (jump != 0) {
        current_begin_timestamp_ = jump;
        if (reposition(jump)) {
            settle_on_row();
        }
        if (max_samples == 0) {
            return;
        }
    }
    if (row_iterator_set_.at_end()) {
        // Forward play looks again past the last row read: rows recorded since then are read.
        if (reverse_mode_ || !reposition(current_begin_timestamp_)) {
            current_timestamp_ = INT64_MAX;
            finished_ = true;
        } else {
            settle_on_row();
        }
    }
    const bool reverse_due = reverse_mode_ && max_samples != 1;
    int taken = 0;
    while (!row_iterator_set_.at_end() &&
           (reverse_due ? current_timestamp_ >= limit : current_timestamp_ <= limit) &&
           (max_samples <= 0 || taken < max_samples)) {
        if (take_row(row_iterator_set_, row_iterator_set_.connection_index())) {
            ++taken;
        }
        const int64_t last = current_timestamp_;
        ++row_iterator_set_;
        if (row_iterator_set_.at_end()) {
            current_timestamp_ = INT64_MAX;
            current_begin_timestamp_ = reverse_mode_ ? last - 1 : last + 1;
        } else {
            row_iterator_set_.get(timestamp_index_, current_timestamp_);
            current_begin_timestamp_ =
                reverse_mode_ ? current_timestamp_ - 1 : current_timestamp_ + 1;
        }
    }
    publish(sample_seq, info_seq);
}

void SQLiteStorageStreamReader::return_loan(std::vector<void *> &sample_seq,
                                            std::vector<void *> &info_seq) {
    loaned_samples_.clear();
    loaned_data_samples_.clear();
    serialized_in_use_ = 0;
    for (auto &info : loaned_data_infos_) {
        spare_data_infos_.push_back(std::move(info));
    }
    loaned_data_infos_.clear();
    sample_seq.clear();
    info_seq.clear();
    if (row_iterator_set_.at_end()) {
        finished_ = true;
    }
}

void SQLiteStorageStreamReader::reset() {
    const std::string text = "Resetting stream reader for table [" + table_name_ + "]";
    QELLog_printMessage(QEL_LOG_MODULE_RECORDER, 0xFFFFFFFFu, QEL_LOG_BIT_LOCAL, __FILE__, __LINE__,
                        "reset", &QEL_LOG_ANY_s, text.c_str());
    current_begin_timestamp_ = start_timestamp_;
    if (reposition(reverse_mode_ ? end_timestamp_ : start_timestamp_)) {
        settle_on_row();
    } else {
        finished_ = true;
    }
}

// ---- Storage reader ------------------------------------------------------------------------

SQLiteStorageReader::SQLiteStorageReader(const config::StorageProperty &storage_property,
                                         storage::filesets::InputFileSetModel &fileset_model,
                                         config::TimeRangeProperty &time_range_property,
                                         const config::PlaybackProperty &playback_property)
    : StorageReader(PropertySet()), storage_property_(storage_property),
      time_range_property_(time_range_property), playback_property_(playback_property),
      fileset_instance_(fileset_model.instantiate(
          fileset_model.find_file_set_version(), time_range_property_,
          playback_property_.sample_order(), playback_property_.reverse_mode())),
      table_name_builder_factory_(
          fileset_instance_->metadata_file().versions_table().get_stored_version(
              TableNameBuilderFactory().component_name())),
      instance_history_index_(fileset_instance_->metadata_file().instance_history_table(),
                              fileset_instance_->metadata_file().instance_data_blocks_table()) {
    const storage::FieldProviderFactory field_providers;
    field_providers.verify_version(
        fileset_instance_->metadata_file().versions_table().get_stored_version(
            field_providers.component_name()));
    if (!fileset_model.history_replay_enabled()) {
        return;
    }
    const config::InstanceIndexingTimestamps kind =
        playback_property_.sample_order() == config::SampleOrder::RECEPTION_TIMESTAMP
            ? config::InstanceIndexingTimestamps::RECEPTION
            : config::InstanceIndexingTimestamps::SOURCE;
    if (!instance_history_index_.historical_samples_available(kind)) {
        // Progress, shown at the default verbosity, and no failure: printed as it stands.
        QELLog_printString(QEL_LOG_MODULE_RECORDER, 0xFFFFFFFFu, QEL_LOG_BIT_EXCEPTION,
                           "Instance index not found in database. Starting instance indexing "
                           "process\n");
        fileset_instance_->build_instance_index(kind);
    }
}

storage::StorageStreamInfoReader *
SQLiteStorageReader::create_stream_info_reader(const PropertySet &properties) {
    return new SQLiteStorageStreamInfoReader(
        *fileset_instance_, get_from_properties<long>(properties, start_timestamp_property_name()),
        get_from_properties<long>(properties, end_timestamp_property_name()),
        playback_property_.sample_order(), instance_history_index_);
}

void SQLiteStorageReader::delete_stream_info_reader(storage::StorageStreamInfoReader *reader) {
    delete reader;
}

storage::StorageStreamReader *
SQLiteStorageReader::create_stream_reader(const qel::routing::StreamInfo &stream_info,
                                          const PropertySet &properties) {
    const int domain_id = get_from_properties<int>(properties, domain_id_property_name());
    const long start = get_from_properties<long>(properties, start_timestamp_property_name());
    const long end = get_from_properties<long>(properties, end_timestamp_property_name());
    const long jump = get_from_properties<long>(properties, jump_timestamp_property_name());
    const long reverse = get_from_properties<long>(properties, reverse_mode_property_name());
    const auto serialized = properties.find(serialized_samples_property_name());
    const auto instance_keys = properties.find(instance_keys_property_name());
    const storage::FieldProviderFactory field_providers;
    const storage::FieldProviderPtr provider(field_providers.create(
        fileset_instance_->metadata_file().versions_table().get_stored_version(
            field_providers.component_name()),
        stream_info, storage_property_.sqlite_input_storage().storage_format()));
    return new SQLiteStorageStreamReader(
        *fileset_instance_, start, end, jump, playback_property_.sample_order(), stream_info,
        domain_id, provider, table_name_builder_factory_, instance_history_index_, reverse != 0,
        serialized != properties.end() && serialized->second == "1",
        instance_keys != properties.end() && instance_keys->second == "1");
}

void SQLiteStorageReader::delete_stream_reader(storage::StorageStreamReader *reader) {
    delete reader;
}

} // namespace qel::recording::sqlite
