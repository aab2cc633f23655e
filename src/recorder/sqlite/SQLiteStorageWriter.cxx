/*
 * Sets up one file set for a recording and builds the writers that fill it. The constructor
 * instantiates the file set and stores the component versions in its metadata file; every writer
 * created later is handed parts of that same file set, together with a field provider made for its
 * stream and the one storage format. User streams go to the user-data files, discovery topics to
 * the discovery file. The mutex of the storage guard, which stream and publication writers also
 * receive, covers changes to the rollover listeners.
 */
#include "recorder/sqlite/SQLiteStorageWriter.hpp"

#include "apputils/ServiceException.hpp"
#include "recorder/fieldProviders/FieldProviderFactory.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/sqlite/SQLiteStreamWriters.hpp"
#include "recorder/sqlite/TableNameBuilder.hpp"
#include "recorder/storage/StorageProperties.hpp"
#include "xtypes/TypeCode.h"

#include <mutex>

namespace qel::recording::sqlite {

SQLiteStorageWriter::SQLiteStorageWriter(const storage::EStorageFormat &storage_format,
                                         std::shared_ptr<SQLiteStorageGuard> storage_guard,
                                         storage::filesets::OutputFileSetModel &fileset_model,
                                         const config::InstanceIndexingProperty &instance_indexing)
    : StorageWriter(PropertySet()), storage_format_(storage_format),
      storage_guard_(std::move(storage_guard)), fileset_instance_(fileset_model.instantiate()),
      instance_indexing_(instance_indexing) {
    metadata::VersionsTable &versions = fileset_instance_->metadata_file().versions_table();
    versions.store_versionable_component(storage::FieldProviderFactory());
    versions.store_versionable_component(TableNameBuilderFactory());
    versions.store_versionable_component(fileset_model);
    versions.store_versionable_component(metadata::TablesFactory().versionable_files_component());
    // Started last, so that no timed rollover can come before the versions are stored.
    fileset_instance_->start_rollover_timer();
}

storage::StorageStreamWriter *
SQLiteStorageWriter::create_stream_writer(const qel::routing::StreamInfo &stream_info,
                                          const PropertySet &properties) {
    // Checked before anything is allocated, so a stream without a type code fails with its type
    // name in the error and leaves nothing to undo.
    if (stream_info.type_info().type_representation() == nullptr) {
        throw apputils::ServiceException("create_stream_writer",
                                         &RECORDER_LOG_NO_TYPE_REPRESENTATION_s,
                                         stream_info.type_info().type_name().c_str());
    }
    const int domain_id = get_from_properties<int>(properties, domain_id_property_name());
    const storage::FieldProviderPtr provider(
        storage::FieldProviderFactory().create(stream_info, storage_format_));
    // The caller gets a raw pointer to hand back to delete_stream_writer. Nothing passed here
    // shares ownership of the file set, so the stream writer should be deleted while this storage
    // writer still exists.
    return new SQLiteStorageStreamWriter(stream_info, domain_id, instance_indexing_, storage_guard_,
                                         fileset_instance_->user_data_fileset(),
                                         fileset_instance_->metadata_file(), provider,
                                         TableNameBuilderFactory());
}

// A Writer's constructor must take the four common arguments first and its own after them, in the
// order of `extra`: the publication writer gets the indexing property, metadata file and guard
// that way.
template <typename Writer, typename... Extra>
Writer *SQLiteStorageWriter::create_discovery_writer(const char *name, Extra &&...extra) {
    qel::routing::StreamInfo stream_info(name, "");
    // Discovery streams carry the null type code, a valid address rather than a null pointer; the
    // cast is there because the setter takes a non-const pointer.
    stream_info.type_info().type_representation(const_cast<DDS_TypeCode *>(&DDS_g_tc_null));
    const storage::FieldProviderPtr provider(
        storage::FieldProviderFactory().create(stream_info, storage_format_));
    return new Writer(fileset_instance_->discovery_file(), name, provider,
                      TableNameBuilderFactory(), std::forward<Extra>(extra)...);
}

storage::ParticipantStorageWriter *SQLiteStorageWriter::create_participant_writer() {
    return create_discovery_writer<SQLiteParticipantStorageWriter>("DCPSParticipant");
}

storage::PublicationStorageWriter *SQLiteStorageWriter::create_publication_writer() {
    return create_discovery_writer<SQLitePublicationStorageWriter>(
        "DCPSPublication", instance_indexing_, fileset_instance_->metadata_file(), storage_guard_);
}

storage::SubscriptionStorageWriter *SQLiteStorageWriter::create_subscription_writer() {
    return create_discovery_writer<SQLiteSubscriptionStorageWriter>("DCPSSubscription");
}

void SQLiteStorageWriter::delete_stream_writer(storage::StorageStreamWriter *writer) {
    delete writer;
}

apputils::util::Path SQLiteStorageWriter::current_user_data_file() const {
    // A copy, as += extends the path in place and the file set's own directory must stay as it is.
    apputils::util::Path path(fileset_instance_->database_path());
    path += fileset_instance_->user_data_fileset().current_filename();
    return path;
}

void SQLiteStorageWriter::add_rollover_listener(IRolloverListener &listener) {
    // Not recursive: a caller already holding the guard's mutex must not add or remove listeners.
    std::lock_guard<std::mutex> guard(storage_guard_->mutex());
    fileset_instance_->user_data_fileset().add_rollover_listener(listener);
}

void SQLiteStorageWriter::remove_rollover_listener(IRolloverListener &listener) {
    std::lock_guard<std::mutex> guard(storage_guard_->mutex());
    fileset_instance_->user_data_fileset().remove_rollover_listener(listener);
}

uint32_t SQLiteStorageWriter::rollover_count() const {
    return fileset_instance_->user_data_fileset().rollover_count();
}

} // namespace qel::recording::sqlite
