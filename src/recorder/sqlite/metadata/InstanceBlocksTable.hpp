// "InstanceDataBlocks": the full blocks of the instance history index, one serialized block of
// (row id, timestamp) pairs per row, addressed by its RowID.
#pragma once

#include "apputils/SQLiteConnection.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace qel::recording::sqlite::metadata {

class InstanceBlocksTable {
public:
    static const char *const TABLE_NAME;

    explicit InstanceBlocksTable(apputils::SQLiteConnection &connection)
        : connection_(connection) {}
    InstanceBlocksTable(const InstanceBlocksTable &) = delete;
    InstanceBlocksTable &operator=(const InstanceBlocksTable &) = delete;

    // Creates the table, then prepares its statements.
    void create();
    void create_statements();
    bool exists();
    // The new block's row id. The bytes are not copied: they are read by the insert.
    int64_t store_block(const std::vector<uint8_t> &buffer);
    void remove_block(int64_t block_row_id);
    // The block's bytes, valid until the next call. A missing row means the index refers to a
    // block that was never stored: a ServiceException says the index is damaged.
    const std::vector<uint8_t> &get_block(int64_t block_row_id);

    apputils::SQLiteConnection &connection() { return connection_; }

private:
    apputils::SQLiteConnection &connection_;
    std::optional<apputils::SQLiteConnection::RowIterator> insert_it_;
    std::optional<apputils::SQLiteConnection::RowIterator> delete_it_;
    std::vector<uint8_t> block_buffer_;
};

} // namespace qel::recording::sqlite::metadata
