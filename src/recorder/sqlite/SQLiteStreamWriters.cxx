#include "recorder/sqlite/SQLiteStreamWriters.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/storage/BatchDropped.hpp"

#include <algorithm>
#include <mutex>

namespace qel::recording::sqlite {

namespace {

// The index's failure to write its rest must not stop the writer's destruction.
void store_index(InstanceHistoryIndexOutputView &instance_index) {
    try {
        instance_index.store();
    } catch (const std::exception &exception) {
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_FAILURE_s, exception.what());
    }
}

// After the batch's commit: the batch is stored whatever happens here. The file table keeps the
// new range and writes it with a later batch, or when the file closes.
void update_time_range(metadata::MetadataFile &metadata_file,
                       const std::vector<DDS_SampleInfo *> &info_seq) {
    try {
        metadata_file.files_table()->update_min_max(info_seq);
    } catch (const std::exception &exception) {
        RECORDERLog_warn(
            RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_ss,
            "batch stored, but the file's time range is not written yet: ", exception.what());
    }
}

void index_rows(InstanceHistoryIndexOutputView &instance_index, const IndexedRows &rows) {
    for (const IndexedRow &row : rows) {
        instance_index.instance_update(row);
    }
}

} // namespace

// ---- User data -----------------------------------------------------------------------------

SQLiteStorageStreamWriter::SQLiteStorageStreamWriter(
    const qel::routing::StreamInfo &stream_info, int32_t domain_id,
    const config::InstanceIndexingProperty &instance_indexing,
    std::shared_ptr<SQLiteStorageGuard> storage_guard,
    OutputSQLiteUserDataFileSet &user_data_fileset, metadata::MetadataFile &metadata_file,
    const storage::FieldProviderPtr &field_provider,
    const TableNameBuilderFactory &table_name_builder_factory)
    : storage_guard_(std::move(storage_guard)), user_data_fileset_(user_data_fileset),
      metadata_file_(metadata_file) {
    std::lock_guard<std::mutex> guard(storage_guard_->mutex());
    const std::string table_name =
        table_name_builder_factory.create()->build(stream_info.stream_name(), domain_id);
    table_ = user_data_fileset_.create_table(table_name, field_provider);
    user_data_fileset_.add_rollover_listener(*table_);
    if (!instance_indexing.enabled() || !field_provider->keyed_data()) {
        return;
    }
    // Files are numbered by their place in the recording's file table, as the readers number
    // them, also for a stream first recorded after rollovers.
    const std::vector<std::string> files = metadata_file_.files_table()->files_in_recording_order();
    const auto current =
        std::find(files.begin(), files.end(), user_data_fileset_.current_filename());
    instance_index_ = std::make_unique<InstanceHistoryIndexOutputView>(
        instance_indexing.timestamp_kinds(), metadata_file_.instance_history_table(),
        metadata_file_.instance_data_blocks_table(), table_name, files,
        static_cast<uint32_t>(current - files.begin()));
    // After the table: on a rollover the table is created in the new file first.
    user_data_fileset_.add_rollover_listener(*instance_index_);
}

SQLiteStorageStreamWriter::~SQLiteStorageStreamWriter() {
    std::lock_guard<std::mutex> guard(storage_guard_->mutex());
    user_data_fileset_.remove_rollover_listener(*table_);
    if (instance_index_ != nullptr) {
        user_data_fileset_.remove_rollover_listener(*instance_index_);
        store_index(*instance_index_);
    }
}

void SQLiteStorageStreamWriter::store(const std::vector<void *> &sample_seq,
                                      const std::vector<void *> &info_seq) {
    // Asked before the guard, so that a stopped recording costs no wait, and again under it: a
    // rollover that failed while this store waited left no file to store into.
    drop_unless_recording();
    std::lock_guard<std::mutex> guard(storage_guard_->mutex());
    drop_unless_recording();
    info_seq_.resize(info_seq.size());
    for (std::size_t i = 0; i < info_seq.size(); ++i) {
        info_seq_[i] = static_cast<DDS_SampleInfo *>(info_seq[i]);
    }
    if (instance_index_ == nullptr) {
        user_data_fileset_.bind_samples(*table_, sample_seq, info_seq_);
        update_time_range(metadata_file_, info_seq_);
        return;
    }
    user_data_fileset_.indexed_bind_samples(*table_, sample_seq, info_seq_, indexed_rows_);
    update_time_range(metadata_file_, info_seq_);
    // Indexed once committed: the rows of a batch rolled back never reach the index.
    index_rows(*instance_index_, indexed_rows_);
}

void SQLiteStorageStreamWriter::drop_unless_recording() {
    if (!user_data_fileset_.validate_store_enable()) {
        throw storage::BatchDropped();
    }
}

// ---- Discovery -----------------------------------------------------------------------------

template <typename Data>
SQLiteDiscoveryStorageWriter<Data>::SQLiteDiscoveryStorageWriter(
    SQLiteDiscoveryFile &discovery_file, const std::string &topic_name,
    const storage::FieldProviderPtr &field_provider,
    const TableNameBuilderFactory &table_name_builder_factory)
    : discovery_file_(discovery_file),
      table_(table_name_builder_factory.create_discovery()->build(topic_name, 0), discovery_file,
             field_provider) {}

template <typename Data>
SQLiteDiscoveryStorageWriter<Data>::SQLiteDiscoveryStorageWriter(
    SQLiteDiscoveryFile &discovery_file, const std::string &topic_name,
    const storage::FieldProviderPtr &field_provider,
    const TableNameBuilderFactory &table_name_builder_factory,
    const config::InstanceIndexingProperty &instance_indexing,
    metadata::MetadataFile &metadata_file, std::shared_ptr<SQLiteStorageGuard> storage_guard)
    : SQLiteDiscoveryStorageWriter(discovery_file, topic_name, field_provider,
                                   table_name_builder_factory) {
    storage_guard_ = std::move(storage_guard);
    if (!instance_indexing.enabled()) {
        return;
    }
    std::lock_guard<std::mutex> guard(storage_guard_->mutex());
    // The discovery database never rolls over: it is the index's only file.
    instance_index_ = std::make_unique<InstanceHistoryIndexOutputView>(
        instance_indexing.timestamp_kinds(), metadata_file.instance_history_table(),
        metadata_file.instance_data_blocks_table(), table_.name(),
        std::vector<std::string>{"discovery"}, 0);
}

template <typename Data> SQLiteDiscoveryStorageWriter<Data>::~SQLiteDiscoveryStorageWriter() {
    if (instance_index_ != nullptr) {
        std::lock_guard<std::mutex> guard(storage_guard_->mutex());
        store_index(*instance_index_);
    }
}

template <typename Data>
void SQLiteDiscoveryStorageWriter<Data>::store(const std::vector<Data *> &sample_seq,
                                               const std::vector<DDS_SampleInfo *> &info_seq) {
    try {
        discovery_file_.connection().transaction([&] {
            auto insert = discovery_file_.connection().begin(table_.insert_statement(), true, true);
            if (instance_index_ != nullptr) {
                table_.indexed_bind_samples(sample_seq, info_seq, insert, indexed_rows_);
            } else {
                table_.bind_samples(sample_seq, info_seq, insert);
            }
        });
    } catch (const std::exception &exception) {
        throw apputils::ServiceException("store", &QEL_LOG_ANY_FAILURE_s, exception.what());
    }
    if (instance_index_ != nullptr) {
        std::lock_guard<std::mutex> guard(storage_guard_->mutex());
        index_rows(*instance_index_, indexed_rows_);
    }
}

template class SQLiteDiscoveryStorageWriter<DDS_ParticipantBuiltinTopicData>;
template class SQLiteDiscoveryStorageWriter<DDS_PublicationBuiltinTopicData>;
template class SQLiteDiscoveryStorageWriter<DDS_SubscriptionBuiltinTopicData>;

} // namespace qel::recording::sqlite
