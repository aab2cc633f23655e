// The stream writers of the built-in storage: batches of one user-data stream into its table of
// the rolling user-data files, and batches of the three discovery topics into "discovery.db".
// With instance indexing on, the rows of keyed streams and of the publications are indexed.
#pragma once

#include "dds/Builtin.h"
#include "dds/SampleInfo.h"
#include "qel/recording/storage/StoragePlugin.hpp"
#include "recorder/config/StorageProperty.hpp"
#include "recorder/sqlite/InstanceHistoryIndexOutputView.hpp"
#include "recorder/sqlite/SQLiteDiscoveryFile.hpp"
#include "recorder/sqlite/SQLiteStorageGuard.hpp"
#include "recorder/sqlite/SQLiteTable.hpp"
#include "recorder/sqlite/SQLiteUserDataFileSet.hpp"
#include "recorder/sqlite/TableNameBuilder.hpp"
#include "recorder/sqlite/metadata/MetadataFile.hpp"

#include <memory>

namespace qel::recording::sqlite {

class SQLiteStorageStreamWriter : public storage::StorageStreamWriter {
public:
    // Creates the stream's table in the current file under the storage guard, so that no
    // rollover runs between the table's creation and its registration as a listener.
    SQLiteStorageStreamWriter(const qel::routing::StreamInfo &stream_info, int32_t domain_id,
                              const config::InstanceIndexingProperty &instance_indexing,
                              std::shared_ptr<SQLiteStorageGuard> storage_guard,
                              OutputSQLiteUserDataFileSet &user_data_fileset,
                              metadata::MetadataFile &metadata_file,
                              const storage::FieldProviderPtr &field_provider,
                              const TableNameBuilderFactory &table_name_builder_factory);
    // Writes what the instance index still holds; a failure is logged.
    ~SQLiteStorageStreamWriter() override;

    // One transaction in the current file; a batch is never split by a rollover. Once the file
    // set has stopped recording, dropped at once with storage::BatchDropped.
    void store(const std::vector<void *> &sample_seq, const std::vector<void *> &info_seq) override;

private:
    void drop_unless_recording();

    std::shared_ptr<SQLiteStorageGuard> storage_guard_;
    OutputSQLiteUserDataFileSet &user_data_fileset_;
    metadata::MetadataFile &metadata_file_;
    std::unique_ptr<SQLiteTable> table_;
    std::unique_ptr<InstanceHistoryIndexOutputView> instance_index_;
    std::vector<DDS_SampleInfo *> info_seq_;
    IndexedRows indexed_rows_;
};

// A discovery topic's writer: one transaction on the discovery connection per batch.
template <typename Data>
class SQLiteDiscoveryStorageWriter : public storage::TStorageStreamWriter<Data, DDS_SampleInfo> {
public:
    SQLiteDiscoveryStorageWriter(SQLiteDiscoveryFile &discovery_file, const std::string &topic_name,
                                 const storage::FieldProviderPtr &field_provider,
                                 const TableNameBuilderFactory &table_name_builder_factory);
    // The publications' writer, indexing its rows when indexing is on. The index lives in the
    // metadata database, whose connection the user-data writers use under the storage guard:
    // the index is written under the guard too.
    SQLiteDiscoveryStorageWriter(SQLiteDiscoveryFile &discovery_file, const std::string &topic_name,
                                 const storage::FieldProviderPtr &field_provider,
                                 const TableNameBuilderFactory &table_name_builder_factory,
                                 const config::InstanceIndexingProperty &instance_indexing,
                                 metadata::MetadataFile &metadata_file,
                                 std::shared_ptr<SQLiteStorageGuard> storage_guard);
    ~SQLiteDiscoveryStorageWriter() override;

    using storage::TStorageStreamWriter<Data, DDS_SampleInfo>::store;
    void store(const std::vector<Data *> &sample_seq,
               const std::vector<DDS_SampleInfo *> &info_seq) override;

private:
    SQLiteDiscoveryFile &discovery_file_;
    SQLiteTable table_;
    std::shared_ptr<SQLiteStorageGuard> storage_guard_;
    std::unique_ptr<InstanceHistoryIndexOutputView> instance_index_;
    IndexedRows indexed_rows_;
};

typedef SQLiteDiscoveryStorageWriter<DDS_ParticipantBuiltinTopicData>
    SQLiteParticipantStorageWriter;
typedef SQLiteDiscoveryStorageWriter<DDS_PublicationBuiltinTopicData>
    SQLitePublicationStorageWriter;
typedef SQLiteDiscoveryStorageWriter<DDS_SubscriptionBuiltinTopicData>
    SQLiteSubscriptionStorageWriter;

} // namespace qel::recording::sqlite
