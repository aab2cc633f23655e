// The built-in storage reader: opens a recording for replay or conversion and reads each stream
// back in the order of a timestamp, forward or in reverse, across its user-data files.
#pragma once

#include "qel/recording/storage/StoragePlugin.hpp"
#include "recorder/config/PlaybackProperty.hpp"
#include "recorder/config/StorageProperty.hpp"
#include "recorder/fieldProviders/FieldProvider.hpp"
#include "recorder/sqlite/InstanceHistoryIndexInputView.hpp"
#include "recorder/sqlite/SQLiteConnectionSet.hpp"
#include "recorder/sqlite/TableNameBuilder.hpp"
#include "recorder/storage/StoredSerializedSample.hpp"
#include "recorder/storage/filesets/InputFileSet.hpp"
#include "xtypes/DynamicData.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qel::recording::sqlite {

// Sets the sample information and the sample (dynamic data, or the record of a discovery
// topic) from the columns of the row under `row`, in the provider's column order; NULL columns
// (the sample of a dispose) are left unset.
template <typename Row>
void set_row_values(const storage::FieldCollection &fields, const Row &row, DDS_SampleInfo &info,
                    QEL_RoutingServiceSample sample);

// With `serialized_samples`, a recording stored in an XCDR format hands out each valid row's
// sample as the bytes stored (a StoredSerializedSample); otherwise every sample is decoded. With
// `instance_keys`, each dispose or unregister of a keyed stream gets the values of a valid row of
// its instance, and one whose instance has none is left out.
class SQLiteStorageStreamReader : public storage::StorageStreamReader {
public:
    SQLiteStorageStreamReader(storage::filesets::InputFileSetInstance &fileset,
                              int64_t start_timestamp, int64_t end_timestamp,
                              int64_t jump_timestamp, config::SampleOrder sample_order,
                              const qel::routing::StreamInfo &stream_info, int32_t domain_id,
                              const storage::FieldProviderPtr &field_provider,
                              const TableNameBuilderFactory &table_name_builder_factory,
                              InstanceHistoryIndexInputView &instance_history_index,
                              bool reverse_mode, bool serialized_samples = false,
                              bool instance_keys = false);

    // The rows from the current position up to the selector's end (down to it in reverse), at
    // most its maximum when that is above 0; a selector start other than 0 jumps there first.
    // With an instance history depth, each instance's last row before the selector's end
    // instead, the position unchanged.
    void read(std::vector<void *> &sample_seq, std::vector<void *> &info_seq,
              const storage::SelectorState &selector) override;
    void return_loan(std::vector<void *> &sample_seq, std::vector<void *> &info_seq) override;
    bool finished() override { return finished_; }
    void reset() override;

private:
    struct SampleDeleter {
        void operator()(DDS_DynamicData *sample) const { DDS_DynamicData_delete(sample); }
    };

    // Runs the query from `bound` and stands on its first row; false when there is none.
    bool reposition(int64_t bound);
    // Moves the begin of the next query past the current row.
    void settle_on_row();
    // Adds the row of the file at `file` in the connection set to the loan; false when it is
    // left out: a dispose or unregister whose instance's key no row of the recording holds.
    template <typename Row> bool take_row(const Row &row, std::size_t file);
    // Gives a dispose or unregister, stored without its sample, the values of a valid row of
    // its instance: the writer that publishes it needs the key, which the handle only hashes.
    template <typename Row>
    bool fill_instance_key(const Row &row, std::size_t file, QEL_RoutingServiceSample sample);
    // Fills `sample` from the newest valid row of the instance that the query finds in the file
    // at `file`, and remembers where that row is; false when there is none.
    bool fill_from_valid_row(std::size_t file, const std::string &query,
                             const storage::OctetVector &handle, QEL_RoutingServiceSample sample);
    // Notes that the valid row `row_id` of the file at `file` holds the key of the instance.
    void remember_valid_row(const storage::OctetVector &handle, std::size_t file, int64_t row_id);
    // A sample to fill from a row: its stored bytes when they are handed out as they are.
    template <typename Row> QEL_RoutingServiceSample sample_for(const Row &row);
    void read_history(int64_t end_timestamp);
    void publish(std::vector<void *> &sample_seq, std::vector<void *> &info_seq);

    storage::FieldProviderPtr field_provider_;
    const storage::FieldCollection &fields_;
    const DDS_TypeCode *type_code_;
    int64_t current_timestamp_ = INT64_MAX;
    // The loan's samples in row order, and their owners.
    std::vector<void *> loaned_samples_;
    std::vector<std::unique_ptr<DDS_DynamicData, SampleDeleter>> loaned_data_samples_;
    // Kept from loan to loan with their buffers; the first `serialized_in_use_` are on loan.
    std::vector<std::unique_ptr<storage::StoredSerializedSample>> serialized_samples_;
    std::size_t serialized_in_use_ = 0;
    // The valid-data column when samples are handed out as stored bytes, else -1.
    int32_t serialized_valid_index_ = -1;
    // The instance-handle column when instance keys are looked up, else -1; the row id follows
    // the fields.
    int32_t handle_index_ = -1;
    int32_t row_id_index_;
    // Where the last valid row of each instance read or looked up so far is, by its handle: a
    // dispose then finds its key with one look-up by RowID. Without it, an instance with no
    // earlier row in the dispose's file costs a scan of every file, as no index on the handle
    // exists in a recording.
    struct RowPlace {
        std::size_t file;
        int64_t row_id;
    };
    using InstanceHandle = std::array<uint8_t, 16>;
    struct InstanceHandleHash {
        std::size_t operator()(const InstanceHandle &handle) const;
    };
    static std::optional<InstanceHandle> instance_handle_of(const storage::OctetVector &handle);
    std::unordered_map<InstanceHandle, RowPlace, InstanceHandleHash> valid_rows_;
    storage::OctetVector handle_;
    std::vector<std::unique_ptr<DDS_SampleInfo>> loaned_data_infos_;
    std::vector<std::unique_ptr<DDS_SampleInfo>> spare_data_infos_;
    std::string table_name_;
    std::string statement_template_;
    int64_t start_timestamp_;
    int64_t current_begin_timestamp_;
    int64_t end_timestamp_;
    bool finished_ = false;
    SQLiteConnectionSet::SQLiteRowIteratorSet row_iterator_set_;
    config::InstanceIndexingTimestamps timestamp_kind_;
    int32_t timestamp_index_;
    storage::filesets::InputFileSetInstance &fileset_;
    InstanceHistoryIndexInputView &instance_history_index_;
    bool reverse_mode_;
};

class SQLiteStorageReader : public storage::StorageReader {
public:
    // Opens the recording the model found, refusing component versions newer than this code.
    // A history replay of a recording made without an instance history index builds it.
    SQLiteStorageReader(const config::StorageProperty &storage_property,
                        storage::filesets::InputFileSetModel &fileset_model,
                        config::TimeRangeProperty &time_range_property,
                        const config::PlaybackProperty &playback_property);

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
    std::shared_ptr<storage::filesets::InputFileSetInstance> fileset_instance_;
    TableNameBuilderFactory table_name_builder_factory_;
    InstanceHistoryIndexInputView instance_history_index_;
};

} // namespace qel::recording::sqlite
