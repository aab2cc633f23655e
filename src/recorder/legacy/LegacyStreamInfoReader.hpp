// The streams of an older recording, announced from its publication discovery table, and the
// times its recording started and stopped.
#pragma once

#include "qel/recording/storage/StoragePlugin.hpp"
#include "recorder/config/XmlVocabulary.hpp"
#include "recorder/fieldProviders/FieldProvider.hpp"
#include "recorder/legacy/LegacyFileSet.hpp"
#include "recorder/storage/FailedRead.hpp"
#include "xtypes/TypeObject.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::recording::legacy {

class FieldValueProvider51Plus;

// What both layouts share: the discovery query walked file after file (rows unsorted), the
// loan of stream informations, whose type codes it owns, and the stop time.
class LegacyStreamInfoReader : public storage::StorageStreamInfoReader {
public:
    ~LegacyStreamInfoReader() override;

    // ANY reads the selector's range; NOT_READ what was discovered up to its end. A read that
    // fails hands out what it read before and finishes the reader, its failure in the losses.
    void read(std::vector<qel::routing::StreamInfo *> &sample_seq,
              const storage::SelectorState &selector) final;
    void return_loan(std::vector<qel::routing::StreamInfo *> &sample_seq) override;
    int64_t service_stop_time() override;
    bool finished() override { return failed_read_.failed() || pub_iter_.at_end(); }
    void reset() override;

protected:
    using Rows = sqlite::SQLiteConnectionSet::SQLiteRowIteratorSet;

    LegacyStreamInfoReader(int64_t begin_timestamp, int64_t end_timestamp,
                           config::SampleOrder sample_order, LegacyFileSet &file_set,
                           storage::DataLosses &losses);

    // Appends the streams the selector reads to the loan.
    virtual void read_streams(const storage::SelectorState &selector);
    // The discovery query over a range.
    virtual std::string statement(int64_t begin, int64_t end) const = 0;
    // The timestamp of the row, in nanoseconds; INT64_MAX in a reader without timestamps.
    virtual int64_t row_timestamp(const Rows &row) const = 0;
    // Appends the row's stream to the loan when the row announces a live publication.
    virtual void add_stream_info(const Rows &row, const char *function) = 0;
    // The aggregate, in nanoseconds, of a user-data table's latest sample: "MAX(…)".
    virtual std::string stop_time_aggregate() const = 0;
    // Starts the discovery query of the reader's own range.
    void start_query();
    // Runs an aggregate on every file that has `table`; the values other than 0.
    std::vector<int64_t> aggregate(const std::string &statement, const std::string &table);
    void read_up_to(int64_t limit, const char *function);
    void read_in_range(int64_t begin, int64_t end);
    void fill(std::vector<qel::routing::StreamInfo *> &sample_seq);

    int64_t begin_timestamp_;
    int64_t end_timestamp_;
    config::SampleOrder sample_order_;
    LegacyFileSet &legacy_fileset_;
    sqlite::SQLiteConnectionSet &connection_set_;
    Rows pub_iter_;
    int64_t current_timestamp_ = 0;
    std::vector<qel::routing::StreamInfo> loaned_stream_infos_;
    std::unique_ptr<DDS_TypeObjectFactory, void (*)(DDS_TypeObjectFactory *)> type_object_factory_;

private:
    std::optional<int64_t> service_end_time_;
    storage::FailedRead failed_read_;
};

// 4.x and 5.0 recordings: fixed columns, reception timestamps in microseconds.
class LegacyStorageStreamInfoReader500 : public LegacyStreamInfoReader {
public:
    LegacyStorageStreamInfoReader500(const config::StorageProperty &storage_property,
                                     int64_t begin_timestamp, int64_t end_timestamp,
                                     config::SampleOrder sample_order, LegacyFileSet &file_set,
                                     storage::DataLosses &losses);

    int64_t service_start_time() override;

protected:
    std::string statement(int64_t begin, int64_t end) const override;
    int64_t row_timestamp(const Rows &row) const override;
    void add_stream_info(const Rows &row, const char *function) override;
    std::string stop_time_aggregate() const override;

private:
    bool by_reception() const;
    int column(const char *index_name) const;

    config::StorageProperty storage_property_;
    std::string formatted_timestamp_field_;
    std::optional<int64_t> service_start_time_;
};

// 5.1 and later recordings: the columns the recording has, timestamps in nanoseconds. Without
// the timestamp column of the sample order every stream is announced at once.
class LegacyStorageStreamInfoReader51Plus : public LegacyStreamInfoReader {
public:
    LegacyStorageStreamInfoReader51Plus(const config::StorageProperty &storage_property,
                                        int64_t begin_timestamp, int64_t end_timestamp,
                                        config::SampleOrder sample_order, LegacyFileSet &file_set,
                                        storage::DataLosses &losses);

    int64_t service_start_time() override;
    // The position of a column in the discovery query, -1 without it.
    int32_t index_of(const std::string &column) const;

protected:
    void read_streams(const storage::SelectorState &selector) override;
    std::string statement(int64_t begin, int64_t end) const override;
    int64_t row_timestamp(const Rows &row) const override;
    void add_stream_info(const Rows &row, const char *function) override;
    std::string stop_time_aggregate() const override;

private:
    config::StorageProperty storage_property_;
    std::shared_ptr<FieldValueProvider51Plus> field_value_provider_;
    storage::FieldCollection existing_fields_;
    bool timestamp_exists_ = false;
    std::string timestamp_field_name_;
    DDS_SampleInfo scratch_info_;
    std::optional<int64_t> service_start_time_;
};

} // namespace qel::recording::legacy
