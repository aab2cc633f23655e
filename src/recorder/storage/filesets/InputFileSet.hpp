// A recording opened for replay or conversion: the model checks the directory and resolves the
// time range's tags, the instance opens the discovery database and the user-data files that
// overlap the time range, in the order the replay reads them.
#pragma once

#include "apputils/util/VersionableComponent.hpp"
#include "recorder/config/PlaybackProperty.hpp"
#include "recorder/config/StorageProperty.hpp"
#include "recorder/sqlite/InstanceHistoryIndexOutputView.hpp"
#include "recorder/sqlite/SQLiteDiscoveryFile.hpp"
#include "recorder/sqlite/SQLiteUserDataFileSet.hpp"
#include "recorder/sqlite/metadata/MetadataFile.hpp"

#include <memory>

namespace qel::recording::log {
class Progress;
}

namespace qel::recording::storage::filesets {

class InputFileSetInstance {
public:
    InputFileSetInstance(const config::SqliteInputFileSetProperty &fileset_property,
                         const config::TimeRangeProperty &time_range,
                         config::SampleOrder sample_order, bool history_replay_enabled,
                         bool reverse_mode,
                         std::shared_ptr<sqlite::metadata::MetadataFile> metadata_file);
    InputFileSetInstance(const InputFileSetInstance &) = delete;
    InputFileSetInstance &operator=(const InputFileSetInstance &) = delete;

    sqlite::metadata::MetadataFile &metadata_file() { return *metadata_file_; }
    sqlite::SQLiteDiscoveryFile &discovery_file() { return discovery_file_; }
    sqlite::InputSQLiteUserDataFileSet &user_data_fileset() { return user_data_files_; }
    // Builds the instance history index of every keyed user-data table and of the
    // publications that has none, over every file of the recording, for one timestamp kind
    // (RECEPTION or SOURCE) read from the tables; whether it indexed any. A recorder stores a
    // stream's index when the stream ends: one that was killed left none for the streams it
    // was recording, beside those of the streams that had ended.
    bool build_instance_index(config::InstanceIndexingTimestamps timestamp_kind);
    // Indexes every user-data table of every file by its reception and its source timestamps,
    // those of the two columns the table has.
    void add_sqlite_indexes();
    // The rows of every user-data table of every file.
    uint64_t count_samples();

private:
    // Opens every data file of the recording into `all_files`; `files` are their names.
    void open_all_files(sqlite::InputSQLiteUserDataFileSet &all_files,
                        std::vector<std::string> &files);
    // Tells `progress`, when given, of the rows indexed.
    void index_table(sqlite::InstanceHistoryIndexOutputView &instance_index,
                     apputils::SQLiteConnection &connection, const std::string &table_name,
                     const char *timestamp_column, log::Progress *progress);

    config::SqliteInputFileSetProperty fileset_property_;
    apputils::util::Path database_path_;
    std::shared_ptr<sqlite::metadata::MetadataFile> metadata_file_;
    sqlite::SQLiteDiscoveryFile discovery_file_;
    sqlite::InputSQLiteUserDataFileSet user_data_files_;
};

class InputFileSetModel {
public:
    static const apputils::util::ComponentVersion &CURRENT_VERSION();

    InputFileSetModel() = default;
    virtual ~InputFileSetModel() = default;

    // Opens the directory's metadata database (ServiceException when there is none) and writes
    // the times of the range's tags into `time_range`.
    void set_properties(const config::SqliteInputFileSetProperty &fileset_property,
                        config::TimeRangeProperty &time_range, bool history_replay_enabled);
    // The stored "File Set component" version; 1.0 when it cannot be read.
    apputils::util::ComponentVersion find_file_set_version();
    // Refuses a stored version newer than this code reads.
    std::shared_ptr<InputFileSetInstance>
    instantiate(const apputils::util::ComponentVersion &stored_version,
                const config::TimeRangeProperty &time_range, config::SampleOrder sample_order,
                bool reverse_mode);
    bool history_replay_enabled() const { return history_replay_enabled_; }

private:
    void find_metadata_file_v1();

    config::SqliteInputFileSetProperty fileset_property_;
    bool history_replay_enabled_ = false;
    std::shared_ptr<sqlite::metadata::MetadataFile> metadata_file_v1_;
};

// Builds the instance history index of the recording in `db_directory` for the timestamp kind,
// as a history replay of it would first; false, and nothing written, when the recording already
// has an index of that kind. The recording's errors are thrown (ServiceException).
bool build_recording_instance_index(const std::string &db_directory,
                                    config::InstanceIndexingTimestamps timestamp_kind =
                                        config::InstanceIndexingTimestamps::RECEPTION);

// Adds the timestamp indexes of every user-data table to the recording in `db_directory`; the
// recording's errors are thrown (ServiceException).
void add_recording_timestamp_indexes(const std::string &db_directory);

// The samples the recording in `db_directory` holds, in every user-data table; the recording's
// errors are thrown (ServiceException).
uint64_t count_recorded_samples(const std::string &db_directory);

} // namespace qel::recording::storage::filesets
