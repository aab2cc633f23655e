// "InstanceHistoryIndex": one row per indexed table, instance and user-data file, with the
// instance's time range in that file and the serialized list of its stored blocks, per
// timestamp kind; and the search that finds each instance's rows around a time.
#pragma once

#include "apputils/SQLiteConnection.hpp"
#include "recorder/config/StorageProperty.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel::recording::sqlite::metadata {

// The 16 handle bytes in hexadecimal, for logs.
std::string instance_handle_text(const std::array<uint8_t, 16> &handle);

class InstanceHistoryIndexTable {
public:
    static const char *const TABLE_NAME;
    typedef std::array<uint8_t, 16> InstanceHandle;

    InstanceHistoryIndexTable(apputils::SQLiteConnection &connection,
                              const config::InstanceIndexingProperty &instance_indexing)
        : connection_(connection), instance_indexing_(instance_indexing) {}
    InstanceHistoryIndexTable(const InstanceHistoryIndexTable &) = delete;
    InstanceHistoryIndexTable &operator=(const InstanceHistoryIndexTable &) = delete;
    // With indexing on, builds the SQL indexes once every row is in; a failure is logged.
    ~InstanceHistoryIndexTable();

    void create();
    void create_statements();
    bool exists();
    // An empty block index is stored as NULL.
    void store_instance_file_entry(const std::string &table_name, const InstanceHandle &handle,
                                   uint32_t file_index, int64_t min_reception_timestamp,
                                   int64_t max_reception_timestamp,
                                   const std::vector<uint8_t> &reception_block_index,
                                   int64_t min_source_timestamp, int64_t max_source_timestamp,
                                   const std::vector<uint8_t> &source_block_index);
    // Stands on the first of the rows of `table_name` that may hold an instance's last sample
    // before `start_timestamp`: the rows whose range contains start - 1, and each instance's
    // row with the greatest maximum below it. Columns: handle, file index, block index.
    apputils::SQLiteConnection::RowIterator search(const std::string &table_name,
                                                   config::InstanceIndexingTimestamps kind,
                                                   int64_t start_timestamp);
    void create_indexes();
    // The search's statement; the table name is its parameter 1.
    std::string search_statement(int64_t t0, const std::string &block_index_column,
                                 const std::string &min_column,
                                 const std::string &max_column) const;
    // Whether any row holds entries of the kind (both kinds for BOTH), whatever its table.
    bool has_index_for(config::InstanceIndexingTimestamps kind) const;
    // The latest timestamp of the kind (RECEPTION or SOURCE) among the entries of `table_name`;
    // none when no row of the table holds entries of the kind.
    std::optional<int64_t> indexed_until(const std::string &table_name,
                                         config::InstanceIndexingTimestamps kind) const;
    // Removes every row of `table_name`, to index it again.
    void remove_index_of(const std::string &table_name);

    apputils::SQLiteConnection &connection() { return connection_; }

private:
    bool has_rows_with(const char *min_column) const;

    apputils::SQLiteConnection &connection_;
    config::InstanceIndexingProperty instance_indexing_;
    std::optional<apputils::SQLiteConnection::RowIterator> insert_it_;
};

} // namespace qel::recording::sqlite::metadata
