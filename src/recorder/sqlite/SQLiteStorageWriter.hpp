// The built-in storage writer: one recording directory per writer, stamped with the versions of
// its on-disk components, with one stream writer per recorded stream and discovery topic.
#pragma once

#include "qel/recording/storage/StoragePlugin.hpp"
#include "recorder/sqlite/IRolloverListener.hpp"
#include "recorder/sqlite/SQLiteStorageGuard.hpp"
#include "recorder/storage/StorageFormat.hpp"
#include "recorder/storage/filesets/OutputFileSet.hpp"

#include <memory>
#include <string>

namespace qel::recording::sqlite {

class SQLiteStorageWriter : public storage::StorageWriter {
public:
    // Creates the recording directory and starts its rollover timer.
    SQLiteStorageWriter(const storage::EStorageFormat &storage_format,
                        std::shared_ptr<SQLiteStorageGuard> storage_guard,
                        storage::filesets::OutputFileSetModel &fileset_model,
                        const config::InstanceIndexingProperty &instance_indexing = {});

    // The stream's type code must be given, and the domain id property.
    storage::StorageStreamWriter *create_stream_writer(const qel::routing::StreamInfo &stream_info,
                                                       const PropertySet &properties) override;
    storage::ParticipantStorageWriter *create_participant_writer() override;
    storage::PublicationStorageWriter *create_publication_writer() override;
    storage::SubscriptionStorageWriter *create_subscription_writer() override;
    void delete_stream_writer(storage::StorageStreamWriter *writer) override;

    void rollover() { fileset_instance_->rollover(); }
    void store_symbolic_timestamp(const std::string &tag_name, int64_t timestamp,
                                  const std::string &tag_description) {
        fileset_instance_->store_symbolic_timestamp(tag_name, timestamp, tag_description);
    }
    const apputils::util::Path &current_db_directory() const {
        return fileset_instance_->database_path();
    }
    apputils::util::Path current_user_data_file() const;
    void add_rollover_listener(IRolloverListener &listener);
    void remove_rollover_listener(IRolloverListener &listener);
    uint32_t rollover_count() const;

private:
    template <typename Writer, typename... Extra>
    Writer *create_discovery_writer(const char *topic_name, Extra &&...extra);

    storage::EStorageFormat storage_format_;
    std::shared_ptr<SQLiteStorageGuard> storage_guard_;
    std::shared_ptr<storage::filesets::OutputFileSetInstance> fileset_instance_;
    config::InstanceIndexingProperty instance_indexing_;
};

} // namespace qel::recording::sqlite
