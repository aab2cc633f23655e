// The recording a built-in storage writer makes: the model built from the configuration, and
// the instance of one run, which creates the execution directory with its metadata, discovery
// and user-data databases, switches user-data files under the storage guard and owns the
// rollover timer.
#pragma once

#include "apputils/util/VersionableComponent.hpp"
#include "recorder/config/StorageProperty.hpp"
#include "recorder/sqlite/SQLiteDiscoveryFile.hpp"
#include "recorder/sqlite/SQLiteStorageGuard.hpp"
#include "recorder/sqlite/SQLiteUserDataFileSet.hpp"
#include "recorder/sqlite/metadata/MetadataFile.hpp"
#include "recorder/storage/filesets/ExpressionParser.hpp"
#include "recorder/storage/filesets/FileRolloverTimer.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace qel::recording::storage::filesets {

class OutputFileSetInstance {
public:
    static const apputils::util::ComponentVersion &VERSION();

    // Creates `execution_dir` under the workspace directory and the databases in it.
    OutputFileSetInstance(const config::SqliteOutputFileSetProperty &fileset_property,
                          const std::string &execution_dir,
                          config::OverwritePolicyKind overwrite_policy,
                          std::shared_ptr<sqlite::SQLiteStorageGuard> storage_guard,
                          const config::InstanceIndexingProperty &instance_indexing = {});
    OutputFileSetInstance(const OutputFileSetInstance &) = delete;
    OutputFileSetInstance &operator=(const OutputFileSetInstance &) = delete;
    // Stops the timer, then writes the last file's time range while recording is still on.
    ~OutputFileSetInstance();

    sqlite::metadata::MetadataFile &metadata_file() { return metadata_file_; }
    sqlite::SQLiteDiscoveryFile &discovery_file() { return discovery_file_; }
    sqlite::OutputSQLiteUserDataFileSet &user_data_fileset() { return user_data_files_; }
    const apputils::util::Path &database_path() const { return database_path_; }

    // Switches to the next user-data file under the storage guard.
    void rollover();
    // The size of the file being written, read under the storage guard as a rollover renames it.
    uint64_t current_user_data_file_size();
    // A tag in the metadata; serialized with every other use of the metadata connection.
    void store_symbolic_timestamp(const std::string &tag_name, int64_t timestamp,
                                  const std::string &tag_description);
    void start_rollover_timer() { rollover_timer_.start(); }

private:
    // Hands the closing file's four timestamps to the file table.
    void store_current_file_range();

    config::SqliteOutputFileSetProperty fileset_property_;
    apputils::util::Path database_path_;
    sqlite::metadata::MetadataFile metadata_file_;
    sqlite::SQLiteDiscoveryFile discovery_file_;
    sqlite::OutputSQLiteUserDataFileSet user_data_files_;
    FileRolloverTimer rollover_timer_;
    std::shared_ptr<sqlite::SQLiteStorageGuard> storage_guard_;
};

class OutputFileSetModel : public apputils::util::DefaultVersionableComponent {
public:
    static const apputils::util::ComponentVersion &CURRENT_VERSION() {
        return OutputFileSetInstance::VERSION();
    }

    OutputFileSetModel(const config::StorageProperty &storage_property,
                       std::shared_ptr<sqlite::SQLiteStorageGuard> storage_guard);

    void set_property(const config::StorageProperty &storage_property);
    // A new execution directory, chosen with the directory expression's free-name search.
    std::shared_ptr<OutputFileSetInstance> instantiate();
    // As above, after refusing a stored version newer than this model's.
    std::shared_ptr<OutputFileSetInstance>
    instantiate(const apputils::util::ComponentVersion &stored_version);

private:
    config::SqliteOutputFileSetProperty fileset_property_;
    config::OverwritePolicyKind overwrite_policy_ = config::OverwritePolicyKind::OVERWRITE;
    config::InstanceIndexingProperty instance_indexing_property_;
    ExpressionParser execution_dir_parser_;
    std::shared_ptr<sqlite::SQLiteStorageGuard> storage_guard_;
};

} // namespace qel::recording::storage::filesets
