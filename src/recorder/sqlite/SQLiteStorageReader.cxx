/*
 * Opens a recording's file set once and makes from it the readers that replay or convert its
 * streams. The constructor checks the stored component versions and, for a history replay, has the
 * instance index built, so the readers made afterwards can rely on both. Each reader borrows the
 * file set, the history index and the loss list held here, so it must be deleted before this
 * object. What cannot be read is added to the losses rather than passed over in silence.
 */
#include "recorder/sqlite/SQLiteStorageReader.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "recorder/fieldProviders/FieldProviderFactory.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/sqlite/SQLiteStorageStreamReader.hpp"
#include "recorder/sqlite/SQLiteStreamInfoReader.hpp"
#include "recorder/sqlite/SQLiteTable.hpp"
#include "recorder/storage/FailedRead.hpp"
#include "recorder/storage/StorageProperties.hpp"

namespace qel::recording::sqlite {

// The table name factory and the history index are initialized from the metadata file of
// fileset_instance_, so that member must stay declared before them in the class.
SQLiteStorageReader::SQLiteStorageReader(const config::StorageProperty &storage_property,
                                         storage::filesets::InputFileSetModel &fileset_model,
                                         config::TimeRangeProperty &time_range_property,
                                         const config::PlaybackProperty &playback_property,
                                         storage::DataLosses &losses)
    : StorageReader(PropertySet()), storage_property_(storage_property),
      time_range_property_(time_range_property), playback_property_(playback_property),
      losses_(losses), fileset_instance_(fileset_model.instantiate(
                           fileset_model.find_file_set_version(), time_range_property_,
                           playback_property_.sample_order(), playback_property_.reverse_mode())),
      table_name_builder_factory_(
          fileset_instance_->metadata_file().versions_table().get_stored_version(
              TableNameBuilderFactory().component_name())),
      instance_history_index_(fileset_instance_->metadata_file().instance_history_table(),
                              fileset_instance_->metadata_file().instance_data_blocks_table()) {
    // The version check comes before the index is built and before a stream reader can be asked
    // for, so a recording refused here gets no further work done on it.
    const storage::FieldProviderFactory field_providers;
    field_providers.verify_version(
        fileset_instance_->metadata_file().versions_table().get_stored_version(
            field_providers.component_name()));
    if (!fileset_model.history_replay_enabled()) {
        return;
    }
    // The same mapping from sample order to timestamp kind is used by the stream readers when they
    // look up history. If the two differed, the index built here would be of the other timestamp.
    const config::InstanceIndexingTimestamps kind =
        playback_property_.sample_order() == config::SampleOrder::RECEPTION_TIMESTAMP
            ? config::InstanceIndexingTimestamps::RECEPTION
            : config::InstanceIndexingTimestamps::SOURCE;
    // The tables without an index (all of them in a recording made without indexing) are
    // indexed, each said as it is.
    fileset_instance_->build_instance_index(kind);
}

storage::StorageStreamInfoReader *
SQLiteStorageReader::create_stream_info_reader(const PropertySet &properties) {
    // Streams are found by their publications alone.
    if (!fileset_instance_->discovery_file().connection().table_exists("DCPSPublication")) {
        // The count is 0 because without that table there is no number to give. The info reader is
        // still made.
        losses_.add("the recording's streams", 0,
                    "not read: its discovery.db has no DCPSPublication table to name them");
    }
    add_empty_files(fileset_instance_->user_data_fileset().connection_set(), losses_);
    return new SQLiteStorageStreamInfoReader(
        *fileset_instance_, get_from_properties<long>(properties, start_timestamp_property_name()),
        get_from_properties<long>(properties, end_timestamp_property_name()),
        playback_property_.sample_order(), instance_history_index_, losses_);
}

// Takes back ownership of what create_stream_info_reader allocated.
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
    // These three switches may be absent. Only the value "1" turns one on, so "true" or "0" leaves
    // it off just as a missing property does.
    const auto serialized = properties.find(serialized_samples_property_name());
    const auto instance_keys = properties.find(instance_keys_property_name());
    const auto read_ahead = properties.find(read_ahead_property_name());
    try {
        const storage::FieldProviderFactory field_providers;
        const storage::FieldProviderPtr provider(field_providers.create(
            fileset_instance_->metadata_file().versions_table().get_stored_version(
                field_providers.component_name()),
            stream_info, storage_property_.sqlite_input_storage().storage_format()));
        // The caller owns the reader and gives it back through delete_stream_reader. A null worker
        // pool makes it read each row on the calling thread.
        return new SQLiteStorageStreamReader(
            *fileset_instance_, start, end, jump, playback_property_.sample_order(), stream_info,
            domain_id, provider, table_name_builder_factory_, instance_history_index_, losses_,
            reverse != 0, serialized != properties.end() && serialized->second == "1",
            instance_keys != properties.end() && instance_keys->second == "1",
            read_ahead != properties.end() && read_ahead->second == "1" ? &read_ahead_workers_
                                                                        : nullptr);
    } catch (const std::exception &error) {
        // None of the stream's rows is replayed or converted.
        const std::string table =
            table_name_builder_factory_.create()->build(stream_info.stream_name(), domain_id);
        // No reader exists to name its table when its constructor throws, so the name is built
        // again here. The loss is noted before the error goes on to the caller.
        storage::add_table_not_read(losses_, table, error);
        throw;
    }
}

void SQLiteStorageReader::delete_stream_reader(storage::StorageStreamReader *reader) {
    delete reader;
}

} // namespace qel::recording::sqlite
