// The instance history index of one recorded table, built in memory while the table is written:
// for every instance, timestamp kind and user-data file, the (row id, timestamp) pairs of its
// samples. Full blocks of pairs go to "InstanceDataBlocks" at once; `store` writes the rest and
// one "InstanceHistoryIndex" row per instance and file.
#pragma once

#include "qel/recording/InstanceHistoryIndex.hpp"
#include "recorder/config/StorageProperty.hpp"
#include "recorder/sqlite/IRolloverListener.hpp"
#include "recorder/sqlite/metadata/InstanceBlocksTable.hpp"
#include "recorder/sqlite/metadata/InstanceHistoryIndexTable.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qel::recording::sqlite {

// One inserted row as the index records it.
struct IndexedRow {
    metadata::InstanceHistoryIndexTable::InstanceHandle instance_handle;
    int64_t reception_timestamp;
    int64_t source_timestamp;
    int64_t row_id;
};
typedef std::vector<IndexedRow> IndexedRows;

class InstanceHistoryIndexOutputView : public types::InstanceHistoryIndex,
                                       public IRolloverListener {
public:
    // `files` are the user-data files recorded so far, in the order of the recording's file
    // table (a file's position is its index in every index row); `current_file_index` is the
    // position of the file being written.
    InstanceHistoryIndexOutputView(config::InstanceIndexingTimestamps timestamp_type,
                                   metadata::InstanceHistoryIndexTable &instance_history_table,
                                   metadata::InstanceBlocksTable &metadata_blocks_table,
                                   const std::string &topic_user_data_table,
                                   const std::vector<std::string> &files,
                                   uint32_t current_file_index);
    InstanceHistoryIndexOutputView(const InstanceHistoryIndexOutputView &) = delete;
    InstanceHistoryIndexOutputView &operator=(const InstanceHistoryIndexOutputView &) = delete;

    // One stored sample of the current file. Takes no lock: its callers are serialized.
    void instance_update(const IndexedRow &row);
    // A new file is added; a file the set used before is reused (its old blocks are deleted).
    void on_rollover(const std::string &new_file_name) override;
    void add_file(const std::string &file_name);
    void rollover(const std::string &file_name);
    // Writes the unfinished blocks and the index rows; called once, at the end.
    void store();

    uint32_t current_file_index() const { return current_file_index_; }

private:
    typedef std::vector<types::FileBlockIndex> FileBlockIndexSeq;
    struct IndexedKind {
        FileBlockIndexSeq *sequence;
        bool reception;
    };

    // The sequences of the kinds indexed, for one instance.
    std::vector<IndexedKind> indexed_kinds(types::InstanceEntry &entry);
    void size_to_files(FileBlockIndexSeq &sequence);
    void add_instance_update(types::FileBlockIndex &file_index, int64_t timestamp, int64_t row_id);
    void store_current_block(types::FileBlockIndex &file_index);
    // Deletes a reused file's blocks and starts its index afresh.
    void clean(types::FileBlockIndex &file_index);
    void store_rows(types::InstanceEntry &entry);

    config::InstanceIndexingTimestamps timestamp_type_;
    std::string topic_user_data_table_;
    uint32_t current_file_index_;
    metadata::InstanceHistoryIndexTable &instance_history_table_;
    metadata::InstanceBlocksTable &metadata_blocks_table_;
    std::mutex mutex_;
};

} // namespace qel::recording::sqlite
