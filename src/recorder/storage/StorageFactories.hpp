// Where a storage connection's storage comes from, as its kind says: a plug-in loaded from a
// shared library by its exact name and create function, the reader of a recording of the earlier
// format, or the built-in SQLite storage. Either is handed out as the C
// structure of the plug-in interface, freed by its own delete operation.
#pragma once

#include "recorder/config/PlaybackProperty.hpp"
#include "recorder/config/StorageProperty.hpp"
#include "recorder/sqlite/SQLiteStorageReader.hpp"
#include "recorder/sqlite/SQLiteStorageWriter.hpp"
#include "recorder/storage/DataLosses.hpp"
#include "recorder/storage/StorageProperties.hpp"
#include "recorder/storage/filesets/OutputFileSet.hpp"

#include <memory>

struct QELOsapiLibrary;

namespace qel::recording::storage {

// Closes a plug-in library.
struct LibraryDeleter {
    void operator()(QELOsapiLibrary *lib_handle) const;
};

class StorageWriterFactory {
public:
    explicit StorageWriterFactory(const config::StorageProperty &storage_property);

    // One per output connection; ServiceException when the plug-in cannot be loaded or made.
    StorageWriterSharedPtr create_storage_writer(const QEL_RoutingServiceProperties &properties);
    // The built-in writer of the last built-in creation, until its connection is deleted.
    sqlite::SQLiteStorageWriter *default_storage_writer() const { return sqlite_storage_writer_; }
    void notify_connection_deleted() { sqlite_storage_writer_ = nullptr; }

    // The ways a kind makes its writer (its descriptor's create_writer).
    StorageWriterSharedPtr create_plugin_writer(const QEL_RoutingServiceProperties &properties);
    StorageWriterSharedPtr create_builtin_writer(const QEL_RoutingServiceProperties &properties);

private:
    std::unique_ptr<QELOsapiLibrary, LibraryDeleter> lib_handle_;
    config::StorageProperty storage_property_;
    QEL_RecordingServiceStorageWriter_CreateFcn create_instance_function_ = nullptr;
    sqlite::SQLiteStorageWriter *sqlite_storage_writer_ = nullptr;
    std::unique_ptr<filesets::OutputFileSetModel> fileset_model_;
};

class StorageReaderFactory {
public:
    // The built-in reader resolves symbolic times into `time_range_property` and adds what it
    // cannot read to `losses`.
    StorageReaderFactory(const config::StorageProperty &storage_property,
                         config::TimeRangeProperty &time_range_property,
                         const config::PlaybackProperty &playback_property, DataLosses &losses);

    // One per input connection; the built-in reader needs a recording directory with a
    // metadata database.
    StorageReaderSharedPtr create_storage_reader(const QEL_RoutingServiceProperties &properties);
    // The built-in reader of the last built-in creation, until its connection is deleted.
    sqlite::SQLiteStorageReader *default_storage_reader() const { return sqlite_storage_reader_; }
    void notify_connection_deleted() { sqlite_storage_reader_ = nullptr; }

    // The ways a kind makes its reader (its descriptor's create_reader).
    StorageReaderSharedPtr create_plugin_reader(const QEL_RoutingServiceProperties &properties);
    StorageReaderSharedPtr create_legacy_reader(const QEL_RoutingServiceProperties &properties);
    StorageReaderSharedPtr create_builtin_reader(const QEL_RoutingServiceProperties &properties);

private:
    config::StorageProperty storage_property_;
    config::TimeRangeProperty &time_range_property_;
    config::PlaybackProperty playback_property_;
    DataLosses &losses_;
    std::shared_ptr<QELOsapiLibrary> lib_handle_;
    QEL_RecordingServiceStorageReader_CreateFcn create_instance_function_ = nullptr;
    sqlite::SQLiteStorageReader *sqlite_storage_reader_ = nullptr;
};

} // namespace qel::recording::storage
