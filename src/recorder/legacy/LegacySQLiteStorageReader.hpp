// The storage reader of a recording made by an older recorder: the family of readers of the
// version that made it (4.x and 5.0, or 5.1 and later 5.x), over one file set.
#pragma once

#include "qel/recording/storage/StoragePlugin.hpp"
#include "recorder/config/StorageProperty.hpp"
#include "recorder/config/XmlVocabulary.hpp"
#include "recorder/legacy/LegacyFileSet.hpp"
#include "recorder/legacy/LegacyTable.hpp"
#include "recorder/legacy/LegacyTableCache.hpp"

#include <memory>

namespace qel::recording::legacy {

// The samples of one stream, from all its tables, merged by timestamp.
class LegacySQLiteStorageStreamReader : public storage::StorageStreamReader {
public:
    LegacySQLiteStorageStreamReader(int64_t begin_timestamp, int64_t end_timestamp,
                                    config::SampleOrder sample_order,
                                    const qel::routing::StreamInfo &stream_info,
                                    const std::vector<storage::EStorageFormat> &storage_formats,
                                    const std::vector<std::string> &table_names,
                                    LegacyFileSet &file_set,
                                    const std::vector<bool> &use_raw_cdr_formats, bool tables_500,
                                    storage::DataLosses &losses);

    // Jumps (a selector with a range start) are refused: older recordings have no index.
    void read(std::vector<void *> &sample_seq, std::vector<void *> &info_seq,
              const storage::SelectorState &selector) override;
    void return_loan(std::vector<void *> &sample_seq, std::vector<void *> &info_seq) override;
    bool finished() override { return table_collection_.finished(); }
    void reset() override { table_collection_.reset(); }

private:
    LegacyTableCollection table_collection_;
};

class LegacySQLiteStorageReader : public storage::StorageReader {
public:
    // Throws qel::apputils::ServiceException for a recording that cannot be read, made by a
    // recorder of another version than 4.x or 5.x. Rows its readers cannot read are added to
    // `losses`.
    LegacySQLiteStorageReader(const config::StorageProperty &storage_property,
                              config::SampleOrder sample_order, storage::DataLosses &losses);

    storage::StorageStreamInfoReader *
    create_stream_info_reader(const PropertySet &properties) override;
    void delete_stream_info_reader(storage::StorageStreamInfoReader *reader) override;
    storage::StorageStreamReader *create_stream_reader(const qel::routing::StreamInfo &stream_info,
                                                       const PropertySet &properties) override;
    void delete_stream_reader(storage::StorageStreamReader *reader) override;

private:
    // 5.1 and later 5.x.
    bool is_51_plus() const;

    config::StorageProperty storage_property_;
    config::SampleOrder sample_order_;
    storage::DataLosses &losses_;
    // Declared before the cache and the readers that refer to it, so destroyed after them.
    LegacyFileSet legacy_fileset_;
    std::shared_ptr<LegacyTableCache> table_cache_;
};

} // namespace qel::recording::legacy
