// The built-in storage reader: opens a recording for replay or conversion and makes the readers
// of its streams (SQLiteStorageStreamReader) and of their descriptions.
#pragma once

#include "qel/recording/storage/StoragePlugin.hpp"
#include "recorder/config/PlaybackProperty.hpp"
#include "recorder/config/StorageProperty.hpp"
#include "recorder/sqlite/InstanceHistoryIndexInputView.hpp"
#include "recorder/sqlite/ReadAheadWorkers.hpp"
#include "recorder/sqlite/TableNameBuilder.hpp"
#include "recorder/storage/DataLosses.hpp"
#include "recorder/storage/filesets/InputFileSet.hpp"

#include <memory>

namespace qel::recording::sqlite {

class SQLiteStorageReader : public storage::StorageReader {
public:
    // Opens the recording the model found, refusing component versions newer than this code.
    // A history replay of a recording made without an instance history index builds it. What
    // its readers cannot read of the recording is added to `losses`.
    SQLiteStorageReader(const config::StorageProperty &storage_property,
                        storage::filesets::InputFileSetModel &fileset_model,
                        config::TimeRangeProperty &time_range_property,
                        const config::PlaybackProperty &playback_property,
                        storage::DataLosses &losses);

    storage::StorageStreamInfoReader *
    create_stream_info_reader(const PropertySet &properties) override;
    void delete_stream_info_reader(storage::StorageStreamInfoReader *reader) override;
    storage::StorageStreamReader *create_stream_reader(const qel::routing::StreamInfo &stream_info,
                                                       const PropertySet &properties) override;
    void delete_stream_reader(storage::StorageStreamReader *reader) override;

    std::shared_ptr<storage::filesets::InputFileSetInstance> fileset_instance() const {
        return fileset_instance_;
    }

private:
    config::StorageProperty storage_property_;
    config::TimeRangeProperty &time_range_property_;
    config::PlaybackProperty playback_property_;
    storage::DataLosses &losses_;
    std::shared_ptr<storage::filesets::InputFileSetInstance> fileset_instance_;
    TableNameBuilderFactory table_name_builder_factory_;
    InstanceHistoryIndexInputView instance_history_index_;
    // Of the stream readers that read ahead; they are deleted before this reader.
    ReadAheadWorkers read_ahead_workers_;
};

} // namespace qel::recording::sqlite
