// The reading side of the instance history index: for every instance of a recorded table, its
// last stored sample before a time, found through the index rather than by reading the table.
#pragma once

#include "qel/recording/InstanceHistoryIndex.hpp"
#include "recorder/config/StorageProperty.hpp"
#include "recorder/sqlite/metadata/InstanceBlocksTable.hpp"
#include "recorder/sqlite/metadata/InstanceHistoryIndexTable.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qel::recording::sqlite {

class InstanceHistoryIndexInputView {
public:
    InstanceHistoryIndexInputView(metadata::InstanceHistoryIndexTable &instance_history_table,
                                  metadata::InstanceBlocksTable &metadata_blocks_table)
        : instance_history_table_(instance_history_table),
          metadata_blocks_table_(metadata_blocks_table) {}

    bool historical_samples_available(config::InstanceIndexingTimestamps timestamp_type) const {
        return instance_history_table_.has_index_for(timestamp_type);
    }
    // Per instance of the table, its sample with the greatest timestamp below
    // `start_timestamp`, when that timestamp is above `min_timestamp`; in the order the
    // instances are found. The kind is RECEPTION or SOURCE.
    std::vector<types::InstanceDataLocator>
    historical_samples(const std::string &table_name,
                       config::InstanceIndexingTimestamps timestamp_type, int64_t start_timestamp,
                       int64_t min_timestamp);

private:
    // The latest pair at or before `timestamp` among the blocks of one index row.
    std::optional<types::InstanceDataRef> last_sample(const types::BlockIndex &block_index,
                                                      int64_t timestamp);
    void consider_block(int64_t block_row_id, int64_t timestamp,
                        std::optional<types::InstanceDataRef> &latest);

    metadata::InstanceHistoryIndexTable &instance_history_table_;
    metadata::InstanceBlocksTable &metadata_blocks_table_;
    std::mutex mutex_;
};

} // namespace qel::recording::sqlite
