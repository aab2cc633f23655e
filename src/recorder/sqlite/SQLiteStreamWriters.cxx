#include "recorder/sqlite/SQLiteStreamWriters.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Messages.h"

#include <mutex>

namespace qel::recording::sqlite {

// ---- User data -----------------------------------------------------------------------------

SQLiteStorageStreamWriter::SQLiteStorageStreamWriter(
    const qel::routing::StreamInfo &stream_info, int32_t domain_id,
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
}

SQLiteStorageStreamWriter::~SQLiteStorageStreamWriter() {
    std::lock_guard<std::mutex> guard(storage_guard_->mutex());
    user_data_fileset_.remove_rollover_listener(*table_);
}

void SQLiteStorageStreamWriter::store(const std::vector<void *> &sample_seq,
                                      const std::vector<void *> &info_seq) {
    if (!user_data_fileset_.validate_store_enable()) {
        return;
    }
    std::lock_guard<std::mutex> guard(storage_guard_->mutex());
    info_seq_.resize(info_seq.size());
    for (std::size_t i = 0; i < info_seq.size(); ++i) {
        info_seq_[i] = static_cast<DDS_SampleInfo *>(info_seq[i]);
    }
    user_data_fileset_.bind_samples(*table_, sample_seq, info_seq_);
    metadata_file_.files_table()->update_min_max(info_seq_);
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
void SQLiteDiscoveryStorageWriter<Data>::store(const std::vector<Data *> &sample_seq,
                                               const std::vector<DDS_SampleInfo *> &info_seq) {
    try {
        discovery_file_.connection().transaction([&] {
            auto insert = discovery_file_.connection().begin(table_.insert_statement(), true, true);
            table_.bind_samples(sample_seq, info_seq, insert);
        });
    } catch (const std::exception &exception) {
        throw apputils::ServiceException("store", &QEL_LOG_ANY_FAILURE_s, exception.what());
    }
}

template class SQLiteDiscoveryStorageWriter<DDS_ParticipantBuiltinTopicData>;
template class SQLiteDiscoveryStorageWriter<DDS_PublicationBuiltinTopicData>;
template class SQLiteDiscoveryStorageWriter<DDS_SubscriptionBuiltinTopicData>;

} // namespace qel::recording::sqlite
