/*
 * Opens an older recording and hands out readers for its stream information and its samples. The
 * storage reader accepts or rejects the recording by its version and publication table, then fills
 * a table cache that matches the layout. To read a stream, it asks that cache for the stream's
 * tables in a domain and passes them to a stream reader, which leaves reading and loans to its
 * table collection. Created readers receive the file set and the loss record by reference, so the
 * storage reader should outlive them.
 */
#include "recorder/legacy/LegacySQLiteStorageReader.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "recorder/legacy/LegacyStreamInfoReader.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/storage/StorageProperties.hpp"

namespace qel::recording::legacy {

// ---- Stream reader ----------------------------------------------------------------------------

LegacySQLiteStorageStreamReader::LegacySQLiteStorageStreamReader(
    int64_t begin_timestamp, int64_t end_timestamp, config::SampleOrder sample_order,
    const qel::routing::StreamInfo &stream_info,
    const std::vector<storage::EStorageFormat> &storage_formats,
    const std::vector<std::string> &table_names, LegacyFileSet &file_set,
    const std::vector<bool> &use_raw_cdr_formats, bool tables_500, storage::DataLosses &losses)
    : table_collection_(begin_timestamp, end_timestamp, sample_order, stream_info, table_names,
                        storage_formats, use_raw_cdr_formats, file_set, tables_500, losses) {}

// Both sequences must arrive empty; what is put in them is on loan until it is passed to
// return_loan.
void LegacySQLiteStorageStreamReader::read(std::vector<void *> &sample_seq,
                                           std::vector<void *> &info_seq,
                                           const storage::SelectorState &selector) {
    QEL_DDSCPP_EXPECTS(sample_seq.empty());
    QEL_DDSCPP_EXPECTS(info_seq.empty());
    // A start other than 0 asks to move to another time, which is refused before any table is
    // read.
    if (selector.timestamp_range_start() != 0)
        throw apputils::ServiceException(
            "read", &QEL_LOG_INIT_FAILURE_s,
            "The remote options /current_timestamp and /current_tagare not allowed on Legacy "
            "mode. Please convert yourdatabase to the latest Recording Service versionto use "
            "those remote option.");
    table_collection_.read(sample_seq, info_seq, selector);
}

// The loan goes back to the same table collection that made it in read, so sequences must be
// returned to the reader that filled them.
void LegacySQLiteStorageStreamReader::return_loan(std::vector<void *> &sample_seq,
                                                  std::vector<void *> &info_seq) {
    table_collection_.return_loan(sample_seq, info_seq);
}

// ---- Storage reader ---------------------------------------------------------------------------

LegacySQLiteStorageReader::LegacySQLiteStorageReader(
    const config::StorageProperty &storage_property, config::SampleOrder sample_order,
    storage::DataLosses &losses)
    : storage::StorageReader(PropertySet()), storage_property_(storage_property),
      sample_order_(sample_order), losses_(losses),
      legacy_fileset_(storage_property_.legacy_storage()) {
    // The version is checked first because it selects the table layout below and the later choice
    // of sample format.
    const DDS_ProductVersion_t version = legacy_fileset_.product_version();
    if (version.major != 4 && version.major != 5)
        throw apputils::ServiceException("LegacySQLiteStorageReader", &QEL_LOG_INVALID_s,
                                         "Recorder product version");
    // Streams are found by their publications alone.
    if (!legacy_fileset_.check_table_exists("DCPSPublication"))
        throw apputils::ServiceException(
            "LegacySQLiteStorageReader", &QEL_LOG_ANY_s,
            "no segment of the recording has a DCPSPublication table to name its streams");
    // Recordings of 4.x and 5.0 share the older layout and its cache.
    if (is_51_plus())
        table_cache_ = std::make_shared<LegacyTableCache51Plus>(storage_property_, legacy_fileset_);
    else
        table_cache_ = std::make_shared<LegacyTableCache500>(storage_property_, legacy_fileset_);
    // The cache is filled once, during construction; create_stream_reader later looks its tables
    // up there.
    table_cache_->cache_tables();
}

// The major has to be tested as well as the minor: 4.2 has a non-zero minor but uses the older
// layout. So 5.1 gives true, while 5.0 and 4.2 give false.
bool LegacySQLiteStorageReader::is_51_plus() const {
    const DDS_ProductVersion_t version = legacy_fileset_.product_version();
    return version.major == 5 && version.minor != 0;
}

storage::StorageStreamInfoReader *
LegacySQLiteStorageReader::create_stream_info_reader(const PropertySet &properties) {
    // The time bounds come from the caller's properties, not from the storage configuration. The
    // result is a plain pointer that the caller gives back through delete_stream_info_reader.
    const auto start = get_from_properties<int64_t>(properties, start_timestamp_property_name());
    const auto end = get_from_properties<int64_t>(properties, end_timestamp_property_name());
    if (is_51_plus())
        return new LegacyStorageStreamInfoReader51Plus(storage_property_, start, end, sample_order_,
                                                       legacy_fileset_, losses_);
    return new LegacyStorageStreamInfoReader500(storage_property_, start, end, sample_order_,
                                                legacy_fileset_, losses_);
}

void LegacySQLiteStorageReader::delete_stream_info_reader(
    storage::StorageStreamInfoReader *reader) {
    delete reader;
}

storage::StorageStreamReader *
LegacySQLiteStorageReader::create_stream_reader(const qel::routing::StreamInfo &stream_info,
                                                const PropertySet &properties) {
    const auto domain_id = get_from_properties<int32_t>(properties, domain_id_property_name());
    const auto start = get_from_properties<int64_t>(properties, start_timestamp_property_name());
    const auto end = get_from_properties<int64_t>(properties, end_timestamp_property_name());
    std::vector<std::string> table_names;
    std::vector<storage::EStorageFormat> storage_formats;
    std::vector<bool> raw_formats;
    table_cache_->get_tables_for_stream(stream_info, domain_id, table_names, storage_formats,
                                        raw_formats);
    // A stream with no table in this domain is an error naming both, rather than a reader that
    // would never return a sample.
    if (table_names.empty())
        throw apputils::ServiceException("create_stream_reader",
                                         &RECORDER_LOG_REPLAY_NO_TABLE_FOR_STREAM_IN_DOMAIN_sd,
                                         stream_info.stream_name().c_str(), domain_id);
    // For 5.1 to 5.2.2 the recorder's version overrides the cache's answer for every table. For
    // 5.2.3 and later the cached flags stand. They also stand for 4.x and 5.0, although
    // use_raw_cdr_format is true there, because the layout test comes first.
    if (is_51_plus() && legacy_fileset_.use_raw_cdr_format())
        raw_formats.assign(raw_formats.size(), true);
    // The flag `!is_51_plus()` tells the table collection that the tables have the 4.x and 5.0
    // layout. The caller owns the reader until delete_stream_reader.
    return new LegacySQLiteStorageStreamReader(start, end, sample_order_, stream_info,
                                               storage_formats, table_names, legacy_fileset_,
                                               raw_formats, !is_51_plus(), losses_);
}

// Takes a reader made by create_stream_reader; outstanding loans should be returned before this,
// since return_loan needs the reader.
void LegacySQLiteStorageReader::delete_stream_reader(storage::StorageStreamReader *reader) {
    delete reader;
}

} // namespace qel::recording::legacy
