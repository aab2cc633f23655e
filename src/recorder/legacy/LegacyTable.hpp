// One user-data table of a stream of an older recording, read in time order within a range, and
// the tables of one stream merged into one sequence ordered by timestamp.
#pragma once

#include "qel/recording/storage/StoragePlugin.hpp"
#include "qel/routing/RoutingService.hpp"
#include "recorder/config/XmlVocabulary.hpp"
#include "recorder/fieldProviders/FieldProvider.hpp"
#include "recorder/legacy/LegacyFileSet.hpp"
#include "recorder/legacy/LegacyValueProvider.hpp"
#include "recorder/legacy/TypeDeserializer.hpp"
#include "recorder/storage/DataLosses.hpp"
#include "recorder/storage/FailedRead.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel::recording::legacy {

class LegacyTable {
public:
    // The samples of one read, owned by the table until the loan is returned.
    using SampleList = std::vector<DDS_DynamicData *>;
    using InfoList = std::vector<DDS_SampleInfo>;

    virtual ~LegacyTable();
    LegacyTable(const LegacyTable &) = delete;
    LegacyTable &operator=(const LegacyTable &) = delete;

    // The timestamp of the next row to read, INT64_MAX past the last.
    int64_t next_timestamp() const { return current_timestamp_; }
    // Appends the next row to the lists; there must be one. A row that cannot give what was
    // recorded (its stored sample does not decode, a cell is not what its column holds) is passed
    // over and added to the losses instead: false. A table whose file fails is read no more.
    bool read_next(SampleList &samples, InfoList &infos);
    void return_loan(SampleList &samples, InfoList &infos);
    bool finished() const { return failed_read_.failed() || row_iterator_set_.at_end(); }
    // Back on the first row of the range.
    void reset();
    const std::string &table_name() const { return table_name_; }
    // "SELECT "c1","c2"… FROM [table] ", NULL for a column the table lacks.
    std::string statement_for_table(const std::string &table_name) const;

protected:
    LegacyTable(int64_t begin_timestamp, int64_t end_timestamp, const std::string &table_name,
                const qel::routing::StreamInfo &stream_info, storage::EStorageFormat storage_format,
                LegacyFileSet &file_set, storage::DataLosses &losses);

    virtual std::string statement() const = 0;
    // Steps to the next row; the timestamp of the row stood on, INT64_MAX past the last.
    virtual int64_t advance_timestamp() = 0;
    // The timestamp of the current row.
    virtual int64_t current_timestamp() const = 0;
    // Runs the statement and stands on its first row.
    void begin_rows();
    int64_t column_value(const std::string &column) const;
    LegacyValueProvider &value_provider() const;
    // The row stood on as a sample and its information; throws storage::UnreadableRow.
    void take_row(DDS_DynamicData *sample, DDS_SampleInfo &info);

    const std::string table_name_;
    TypeDeserializer type_deserializer_;
    storage::FieldProviderPtr field_provider_;
    int64_t current_timestamp_ = INT64_MAX;
    const DDS_TypeCode *type_code_;
    const LegacyFileSet &file_set_;
    int64_t begin_timestamp_;
    int64_t end_timestamp_;
    sqlite::SQLiteConnectionSet &connection_set_;
    sqlite::SQLiteConnectionSet::SQLiteRowIteratorSet row_iterator_set_;
    storage::EStorageFormat storage_format_;
    storage::DataLosses &losses_;
    storage::FailedRead failed_read_;
};

// Tables of 4.x and 5.0 recorders: reception timestamps in microseconds, source timestamps as
// seconds and nanoseconds.
class LegacyTable500 : public LegacyTable {
public:
    LegacyTable500(int64_t begin_timestamp, int64_t end_timestamp, config::SampleOrder sample_order,
                   const std::string &table_name, const qel::routing::StreamInfo &stream_info,
                   storage::EStorageFormat storage_format, LegacyFileSet &file_set,
                   storage::DataLosses &losses);

protected:
    std::string statement() const override;
    int64_t advance_timestamp() override;
    int64_t current_timestamp() const override;

private:
    config::SampleOrder sample_order_;
    std::string formatted_timestamp_field_;
};

// Tables of 5.1 and later recorders: timestamps in nanoseconds.
class LegacyTable51Plus : public LegacyTable {
public:
    LegacyTable51Plus(int64_t begin_timestamp, int64_t end_timestamp,
                      config::SampleOrder sample_order, const std::string &table_name,
                      const qel::routing::StreamInfo &stream_info,
                      storage::EStorageFormat storage_format, bool use_raw_cdr_format,
                      LegacyFileSet &file_set, storage::DataLosses &losses);

protected:
    std::string statement() const override;
    int64_t advance_timestamp() override;
    int64_t current_timestamp() const override;

private:
    std::string timestamp_field_name_;
};

class LegacyTableCollection {
public:
    // The three lists are parallel; `tables_500` is set for 4.x and 5.0 recordings. A table that
    // cannot be read at all is added to the losses and left out.
    LegacyTableCollection(int64_t begin_timestamp, int64_t end_timestamp,
                          config::SampleOrder sample_order,
                          const qel::routing::StreamInfo &stream_info,
                          const std::vector<std::string> &table_names,
                          const std::vector<storage::EStorageFormat> &storage_formats,
                          const std::vector<bool> &use_raw_cdr_formats, LegacyFileSet &file_set,
                          bool tables_500, storage::DataLosses &losses);
    virtual ~LegacyTableCollection() = default;

    // The rows due by the selector's end, at most its maximum when that is above 0, merged by
    // timestamp; on equal timestamps the earlier table first. Rows beyond the maximum stay
    // unread in their tables. The loan of the previous read must have been returned.
    void read(std::vector<void *> &sample_seq, std::vector<void *> &info_seq,
              const storage::SelectorState &selector);
    void return_loan(std::vector<void *> &sample_seq, std::vector<void *> &info_seq);
    bool finished() const;
    void reset();

private:
    std::vector<std::shared_ptr<LegacyTable>> tables_;
    std::vector<LegacyTable::SampleList> loaned_data_samples_;
    std::vector<LegacyTable::InfoList> loaned_data_infos_;
};

} // namespace qel::recording::legacy
