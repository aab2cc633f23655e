/*
 * Stores serialized index blocks as single blobs and hands out the RowID of each as its address.
 * Storing and removing go through two statements that are prepared once, so create() or
 * create_statements() has to run first; reading prepares its own query and needs neither.
 */
#include "recorder/sqlite/metadata/InstanceBlocksTable.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "log/Messages.h"
#include "recorder/sqlite/SQLiteTable.hpp"

#include <limits>

namespace qel::recording::sqlite::metadata {

const char *const InstanceBlocksTable::TABLE_NAME = "InstanceDataBlocks";

// The order matters: SQLite cannot prepare a statement on a table that does not exist yet. For a
// table that is already there, create_statements() alone is enough.
void InstanceBlocksTable::create() {
    connection_.exec(std::string("CREATE TABLE ") + TABLE_NAME + "(instance_values BLOB)");
    create_statements();
}

void InstanceBlocksTable::create_statements() {
    insert_it_.reset();
    delete_it_.reset();
    insert_it_.emplace(
        connection_.begin(std::string("INSERT INTO ") + TABLE_NAME + " VALUES(?1);", false, false));
    delete_it_.emplace(connection_.begin(
        std::string("DELETE FROM ") + TABLE_NAME + " WHERE rowID = ?1", false, false));
}

bool InstanceBlocksTable::exists() {
    return connection_.table_exists(TABLE_NAME);
}

// The size limit comes from the 32-bit length passed with the buffer.
int64_t InstanceBlocksTable::store_block(const std::vector<uint8_t> &buffer) {
    QEL_DDSCPP_EXPECTS(buffer.size() <= std::numeric_limits<uint32_t>::max());
    QEL_DDSCPP_EXPECTS(insert_it_.has_value());
    insert_it_->bind(1, apputils::util::LockedBuffer<uint8_t>(
                            buffer.data(), static_cast<uint32_t>(buffer.size())));
    ++*insert_it_;
    // Read directly after the insert: another insert on this connection would change the answer.
    return connection_.last_rowid();
}

// Removing an unknown id does nothing. SQLite can give a removed highest id to the next block:
// with blocks 1 to 3, removing 3 lets the next block become 3, so no reference to the old one may
// remain.
void InstanceBlocksTable::remove_block(int64_t block_row_id) {
    QEL_DDSCPP_EXPECTS(delete_it_.has_value());
    delete_it_->bind(1, block_row_id);
    ++*delete_it_;
}

const std::vector<uint8_t> &InstanceBlocksTable::get_block(int64_t block_row_id) {
    auto row = connection_.begin(std::string("SELECT instance_values FROM ") + TABLE_NAME +
                                     " WHERE RowID = " + std::to_string(block_row_id),
                                 true, true);
    if (row.at_end()) {
        const std::string text = "damaged instance history index: block row " +
                                 std::to_string(block_row_id) + " is missing from " + TABLE_NAME;
        throw apputils::ServiceException("get_block", &QEL_LOG_ANY_s, text.c_str());
    }
    block_buffer_.clear();
    row.get(0, block_buffer_);
    return block_buffer_;
}

} // namespace qel::recording::sqlite::metadata
