/*
 * Creates the storage writer or reader that the configured storage kind calls for. The public
 * create method picks a member function by kind. The plugin path opens a library, finds its create
 * function and calls it, while the built-in and legacy paths wrap a C++ object in a forwarder.
 * Each path returns a shared pointer that ends the object through its own delete_instance. The
 * factory keeps the library handle, which must stay open while a plugin object lives, because that
 * object's code is in the library.
 */
#include "recorder/storage/StorageFactories.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "log/Messages.h"
#include "osapi/Library.h"
#include "osapi/Messages.h"
#include "qel/recording/storage/StorageForwarders.hpp"
#include "recorder/legacy/LegacySQLiteStorageReader.hpp"
#include "recorder/storage/StorageKind.hpp"

namespace qel::recording::storage {

// A shared pointer calls its deleter even for a null pointer it was given, so the handle has to be
// checked before it is stored.
void LibraryDeleter::operator()(QELOsapiLibrary *lib_handle) const {
    QEL_DDSCPP_EXPECTS(lib_handle != NULL);
    QELOsapiLibrary_close(lib_handle);
}

namespace {

// The library is opened by its name exactly as configured: no prefix, suffix or search path.
QELOsapiLibrary *open_library(const std::string &name) {
    // Binding all symbols now makes a library with unresolved ones fail here, not at a later call
    // into it.
    return name.empty() ? nullptr : QELOsapiLibrary_open(name.c_str(), QEL_OSAPI_LIBRARY_RTLD_NOW);
}

// The type of the create function is a parameter because writers and readers use different ones.
// The cast cannot be checked: the configured name must belong to a function of exactly that type.
// `throwing_context` only names the failed step in the exception.
template <typename Function>
Function library_function(QELOsapiLibrary *lib_handle, const config::PluginStorageProperty &plugin,
                          const char *throwing_context) {
    void *symbol = QELOsapiLibrary_getSymbolAddress(lib_handle, plugin.create_function().c_str());
    if (symbol == nullptr) {
        throw apputils::ServiceException(
            throwing_context, &QEL_OSAPI_LIBRARY_LOG_SYMBOL_NOT_FOUND_ss,
            plugin.create_function().c_str(), plugin.dynamic_library().c_str());
    }
    return reinterpret_cast<Function>(symbol);
}

} // namespace

// ---- Writer --------------------------------------------------------------------------------

StorageWriterFactory::StorageWriterFactory(const config::StorageProperty &storage_property)
    : storage_property_(storage_property) {}

StorageWriterSharedPtr
StorageWriterFactory::create_storage_writer(const QEL_RoutingServiceProperties &properties) {
    // The entry of the kind holds a pointer to the member function that builds it, so this call
    // needs no switch over the kinds.
    return (this->*storage_kind(storage_property_.kind()).create_writer)(properties);
}

StorageWriterSharedPtr
StorageWriterFactory::create_plugin_writer(const QEL_RoutingServiceProperties &properties) {
    const config::PluginStorageProperty &plugin = storage_property_.plugin_storage();
    // Without a library name nothing is opened and the handle already held is used, which the
    // check after this block requires.
    if (!plugin.dynamic_library().empty()) {
        QELOsapiLibrary *handle = open_library(plugin.dynamic_library());
        if (handle == nullptr) {
            throw apputils::ServiceException("load_storage_library",
                                             &QEL_OSAPI_LIBRARY_LOG_FAILURE_OPEN_LIBRARY_s,
                                             plugin.dynamic_library().c_str());
        }
        // The handle gets its owner before the symbol is looked up, so the library is still closed
        // in the end if that lookup throws.
        lib_handle_.reset(handle);
    }
    QEL_DDSCPP_EXPECTS(lib_handle_.get() != nullptr);
    create_instance_function_ = library_function<QEL_RecordingServiceStorageWriter_CreateFcn>(
        lib_handle_.get(), plugin, "load_storage_library_function");
    QEL_RecordingServiceStorageWriter *writer = create_instance_function_(&properties);
    if (writer == nullptr) {
        throw apputils::ServiceException(
            "create_storage_writer", &QEL_LOG_ANY_s,
            "!create QEL_RecordingServiceStorageWriter instance from dynamic library");
    }
    // The deleter is read from the object now, so the plugin must have set delete_instance by the
    // time its create function returns. The plugin frees what it allocated itself.
    return StorageWriterSharedPtr(writer, writer->delete_instance);
}

StorageWriterSharedPtr
StorageWriterFactory::create_builtin_writer(const QEL_RoutingServiceProperties &) {
    // The format comes from the part of the configuration in use: the file set for an output
    // storage, the input storage otherwise.
    const EStorageFormat format = storage_property_.is_output_storage()
                                      ? storage_property_.sqlite_fileset_storage().storage_format()
                                      : storage_property_.sqlite_input_storage().storage_format();
    // The file set model and the writer share this one guard.
    auto guard = std::make_shared<sqlite::SQLiteStorageGuard>();
    // The factory owns the model and hands the writer a reference to it. Another call replaces the
    // model and destroys the one handed out before.
    fileset_model_ = std::make_unique<filesets::OutputFileSetModel>(storage_property_, guard);
    auto writer = std::make_unique<sqlite::SQLiteStorageWriter>(
        format, guard, *fileset_model_, storage_property_.instance_indexing());
    // Taken before release(), which leaves the unique pointer null.
    sqlite::SQLiteStorageWriter *built_in = writer.get();
    auto *forwarder = new detail::StorageWriterForwarder(writer.release());
    // Does not own the writer: it is usable only while the object behind the returned pointer
    // lives.
    sqlite_storage_writer_ = built_in;
    return StorageWriterSharedPtr(forwarder, forwarder->delete_instance);
}

// ---- Reader --------------------------------------------------------------------------------

StorageReaderFactory::StorageReaderFactory(const config::StorageProperty &storage_property,
                                           config::TimeRangeProperty &time_range_property,
                                           const config::PlaybackProperty &playback_property,
                                           DataLosses &losses)
    : storage_property_(storage_property), time_range_property_(time_range_property),
      playback_property_(playback_property), losses_(losses) {}

StorageReaderSharedPtr
StorageReaderFactory::create_storage_reader(const QEL_RoutingServiceProperties &properties) {
    // The same choice by kind as for writers, through the entry's create_reader.
    return (this->*storage_kind(storage_property_.kind()).create_reader)(properties);
}

StorageReaderSharedPtr
StorageReaderFactory::create_plugin_reader(const QEL_RoutingServiceProperties &properties) {
    const config::PluginStorageProperty &plugin = storage_property_.plugin_storage();
    if (!plugin.dynamic_library().empty()) {
        QELOsapiLibrary *handle = open_library(plugin.dynamic_library());
        if (handle == nullptr) {
            throw apputils::ServiceException(
                "load_library", &QEL_LOG_ANY_s,
                "Failed to load dynamic library with discovery stream reader implementation");
        }
        // The deleter must be named here: a shared pointer's type does not carry it, and without
        // it the handle would be passed to a plain delete.
        lib_handle_.reset(handle, LibraryDeleter());
    }
    QEL_DDSCPP_EXPECTS(lib_handle_.get() != NULL);
    create_instance_function_ = library_function<QEL_RecordingServiceStorageReader_CreateFcn>(
        lib_handle_.get(), plugin, "load_library_function");
    // A null result is the plugin's way to report failure, and is turned into an exception before
    // delete_instance is read from it.
    QEL_RecordingServiceStorageReader *reader = create_instance_function_(&properties);
    if (reader == nullptr) {
        throw apputils::ServiceException(
            "create_storage_reader", &QEL_LOG_ANY_s,
            "!create QEL_RecordingServiceStorageReader instance from dynamic library");
    }
    return StorageReaderSharedPtr(reader, reader->delete_instance);
}

StorageReaderSharedPtr
StorageReaderFactory::create_legacy_reader(const QEL_RoutingServiceProperties &) {
    // Of the playback settings this reader gets only the sample order, and it is not handed the
    // time range. The pointer to the built-in reader stays as it was.
    auto *forwarder = new detail::StorageReaderForwarder(new legacy::LegacySQLiteStorageReader(
        storage_property_, playback_property_.sample_order(), losses_));
    return StorageReaderSharedPtr(forwarder, forwarder->delete_instance);
}

StorageReaderSharedPtr
StorageReaderFactory::create_builtin_reader(const QEL_RoutingServiceProperties &) {
    // The model is local and gone when this method returns, so the reader has to take what it
    // needs from it while it is constructed.
    filesets::InputFileSetModel model;
    // Filled before the reader is built, since the reader receives the model in its constructor.
    model.set_properties(storage_property_.sqlite_input_storage(), time_range_property_,
                         playback_property_.instance_history_replay());
    auto reader = std::make_unique<sqlite::SQLiteStorageReader>(
        storage_property_, model, time_range_property_, playback_property_, losses_);
    sqlite::SQLiteStorageReader *built_in = reader.get();
    auto *forwarder = new detail::StorageReaderForwarder(reader.release());
    // Set once the forwarder exists, so an exception before this point leaves the former value in
    // place.
    sqlite_storage_reader_ = built_in;
    return StorageReaderSharedPtr(forwarder, forwarder->delete_instance);
}

} // namespace qel::recording::storage
