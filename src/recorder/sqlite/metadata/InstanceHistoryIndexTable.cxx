/*
 * Maintains one row per topic table, instance and file, holding the instance's time ranges and its
 * serialized block indexes for reception and source timestamps. Recording adds rows through a
 * statement prepared once, so create() or create_statements() must run before
 * store_instance_file_entry(). The SQL indexes that support look-ups are created separately, at
 * the latest on destruction when instance indexing is enabled. Readers can ask which kinds are
 * indexed and up to what time, then use search() to find the rows that lead to each instance's
 * last samples before a start time.
 */
#include "recorder/sqlite/metadata/InstanceHistoryIndexTable.hpp"

#include "dds/core/Exception.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/sqlite/SQLiteTable.hpp"

namespace qel::recording::sqlite::metadata {

using apputils::SQLiteConnection;
using config::InstanceIndexingTimestamps;

const char *const InstanceHistoryIndexTable::TABLE_NAME = "InstanceHistoryIndex";

namespace {

bool indexes_reception(InstanceIndexingTimestamps kinds) {
    return kinds == InstanceIndexingTimestamps::RECEPTION ||
           kinds == InstanceIndexingTimestamps::BOTH;
}

bool indexes_source(InstanceIndexingTimestamps kinds) {
    return kinds == InstanceIndexingTimestamps::SOURCE || kinds == InstanceIndexingTimestamps::BOTH;
}

} // namespace

// Gives two lower-case digits per octet, high half first, so 0xA5 becomes "a5" and a handle always
// has 32 characters.
std::string instance_handle_text(const std::array<uint8_t, 16> &handle) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (uint8_t octet : handle) {
        text += DIGITS[octet >> 4];
        text += DIGITS[octet & 0xF];
    }
    return text;
}

// The rows are in place by now, so their inserts did not have to maintain the indexes unless
// create_indexes() was called earlier. The connection must still be usable here. A failure is
// logged, as an exception must not leave a destructor.
InstanceHistoryIndexTable::~InstanceHistoryIndexTable() {
    if (!instance_indexing_.enabled()) {
        return;
    }
    try {
        create_indexes();
    } catch (const std::exception &exception) {
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_FAILURE_s, exception.what());
    }
}

// The column order is a contract with the insert, which fills the nine columns by position through
// ?1 to ?9.
void InstanceHistoryIndexTable::create() {
    connection_.exec(std::string("CREATE TABLE ") + TABLE_NAME + "(" +
                     "    topic_user_data_table TEXT," + "    instance_handle BLOB," +
                     "    file_index INTEGER," + "    min_reception_timestamp INTEGER," +
                     "    max_reception_timestamp INTEGER," + "    reception_block_index BLOB," +
                     "    min_source_timestamp INTEGER," + "    max_source_timestamp INTEGER," +
                     "    source_block_index BLOB);");
    create_statements();
}

void InstanceHistoryIndexTable::create_statements() {
    insert_it_.reset();
    insert_it_.emplace(connection_.begin(std::string("INSERT INTO ") + TABLE_NAME +
                                             " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9);",
                                         false, false));
}

bool InstanceHistoryIndexTable::exists() {
    return connection_.table_exists(TABLE_NAME);
}

// The handle and block indexes are passed as pointers into the caller's memory, so they must stay
// unchanged until the final step has run the insert. The file index is the file's position in
// recording order, from 0.
void InstanceHistoryIndexTable::store_instance_file_entry(
    const std::string &table_name, const InstanceHandle &handle, uint32_t file_index,
    int64_t min_reception_timestamp, int64_t max_reception_timestamp,
    const std::vector<uint8_t> &reception_block_index, int64_t min_source_timestamp,
    int64_t max_source_timestamp, const std::vector<uint8_t> &source_block_index) {
    QEL_DDSCPP_EXPECTS(insert_it_.has_value());
    typedef apputils::util::LockedBuffer<uint8_t> Bytes;
    SQLiteConnection::RowIterator &insert = *insert_it_;
    insert.bind(1, table_name);
    insert.bind(2, Bytes(handle.data(), static_cast<uint32_t>(handle.size())));
    insert.bind(3, int64_t{file_index});
    insert.bind(4, min_reception_timestamp);
    insert.bind(5, max_reception_timestamp);
    if (!reception_block_index.empty()) {
        insert.bind(6, Bytes(reception_block_index.data(),
                             static_cast<uint32_t>(reception_block_index.size())));
    }
    insert.bind(7, min_source_timestamp);
    insert.bind(8, max_source_timestamp);
    if (!source_block_index.empty()) {
        insert.bind(
            9, Bytes(source_block_index.data(), static_cast<uint32_t>(source_block_index.size())));
    }
    ++insert;
}

// Each index begins with the table name and the handle, the two columns a search compares for
// equality, followed by the time range. UNIQUE also makes creation fail when two rows agree in all
// four columns. An index is built just for the timestamp kinds that are configured.
void InstanceHistoryIndexTable::create_indexes() {
    QEL_DDSCPP_EXPECTS(instance_indexing_.enabled());
    const InstanceIndexingTimestamps kinds = instance_indexing_.timestamp_kinds();
    // The bracket opened here is closed by the suffix added below, giving for example
    // [InstanceHistoryIndex_rec_idx].
    const std::string start = std::string("CREATE UNIQUE INDEX IF NOT EXISTS [") + TABLE_NAME;
    const std::string columns = std::string("ON ") + TABLE_NAME + "(" +
                                "    topic_user_data_table," + "    instance_handle,";
    if (indexes_reception(kinds)) {
        connection_.exec(start + "_rec_idx] " + columns + "    min_reception_timestamp," +
                         "    max_reception_timestamp)");
    }
    if (indexes_source(kinds)) {
        connection_.exec(start + "_src_idx] " + columns + "    min_source_timestamp," +
                         "    max_source_timestamp)");
    }
}

// Take an instance with rows covering 10 to 20 and 30 to 40. For t0 = 5 nothing matches, for 25
// the first row does, as 20 is the largest maximum below 25, and for 50 the second does. For 35
// both match: the second contains t0 and the first has the largest maximum below it. Readers must
// therefore expect more than one row per instance.
std::string InstanceHistoryIndexTable::search_statement(int64_t t0,
                                                        const std::string &block_index_column,
                                                        const std::string &min_column,
                                                        const std::string &max_column) const {
    // The table name is bound: it comes from the network. When no row of an instance contains
    // t0, its last row before t0 holds its last sample, even when the instance is missing from
    // the files recorded after that row.
    const std::string t = std::to_string(t0);
    // Inside the subquery, names without a prefix belong to ihi_max, so only ihi.instance_handle
    // ties it to the outer row. Both uses of ?1 are filled by a single bind.
    const std::string statement =
        "SELECT instance_handle, file_index, " + block_index_column + " FROM " + TABLE_NAME +
        " AS ihi " + " WHERE topic_user_data_table = ?1 AND " + block_index_column +
        " IS NOT NULL AND (" + "(" + min_column + " <= " + t + " AND " + t + " <= " + max_column +
        ")" + " OR (" + t + " > " + max_column + " AND " + max_column + " =      (SELECT max(" +
        max_column + ")" + "      FROM " + TABLE_NAME +
        " AS ihi_max      WHERE topic_user_data_table = ?1" + "     AND " + block_index_column +
        " IS NOT NULL" + "     AND ihi.instance_handle = ihi_max.instance_handle" +
        "     AND ihi_max." + max_column + " < " + t + "))" + ")";
    RECORDERLog_local(
        RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s,
        ("InstanceHistoryIndexTable::search_statement(): generated SQL:\n    " + statement)
            .c_str());
    return statement;
}

// Searches at one nanosecond before the start, so a start of 100 looks for the state at 99 and
// samples at exactly 100 are not counted as earlier. BOTH is rejected because a search compares a
// single pair of time columns.
SQLiteConnection::RowIterator InstanceHistoryIndexTable::search(const std::string &table_name,
                                                                InstanceIndexingTimestamps kind,
                                                                int64_t start_timestamp) {
    QEL_DDSCPP_EXPECTS(kind != InstanceIndexingTimestamps::BOTH);
    const bool reception = kind == InstanceIndexingTimestamps::RECEPTION;
    const std::string statement =
        reception ? search_statement(start_timestamp - 1, "reception_block_index",
                                     "min_reception_timestamp", "max_reception_timestamp")
                  : search_statement(start_timestamp - 1, "source_block_index",
                                     "min_source_timestamp", "max_source_timestamp");
    RECORDERLog_local(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_ss,
                      "Instance search SQL: ", statement.c_str());
    // The query is not stepped on creation, since the name has to be bound first. The step after
    // the bind puts the returned iterator on the first match, or at its end when there is none;
    // its columns are handle, file index and block index.
    SQLiteConnection::RowIterator rows = connection_.begin(statement, false, true);
    rows.bind(1, table_name);
    ++rows;
    return rows;
}

// A minimum of 0 marks a row as not indexed for that kind, and NULL fails the comparison as well.
// LIMIT 1 ends the query at the first hit.
bool InstanceHistoryIndexTable::has_rows_with(const char *min_column) const {
    return !connection_
                .begin(std::string("SELECT ") + min_column + " FROM " + TABLE_NAME + " WHERE " +
                           min_column + " != 0 LIMIT 1",
                       true, true)
                .at_end();
}

// Returns the latest indexed time of one topic table across all files: rows ending at 40 and 70
// give 70. Rows whose minimum is 0 are left out, as in has_rows_with().
std::optional<int64_t>
InstanceHistoryIndexTable::indexed_until(const std::string &table_name,
                                         InstanceIndexingTimestamps kind) const {
    QEL_DDSCPP_EXPECTS(kind != InstanceIndexingTimestamps::BOTH);
    const bool reception = kind == InstanceIndexingTimestamps::RECEPTION;
    const char *const min_column = reception ? "min_reception_timestamp" : "min_source_timestamp";
    const char *const max_column = reception ? "max_reception_timestamp" : "max_source_timestamp";
    SQLiteConnection::RowIterator row =
        connection_.begin(std::string("SELECT MAX(") + max_column + ") FROM " + TABLE_NAME +
                              " WHERE topic_user_data_table = ?1 AND " + min_column + " != 0",
                          false, true);
    row.bind(1, table_name);
    ++row;
    // MAX without matching rows still yields one row, holding NULL. The null test is what
    // separates "nothing indexed" from a real time.
    if (row.at_end() || row.is_null(0)) {
        return std::nullopt;
    }
    int64_t until = 0;
    row.get(0, until);
    return until;
}

// Removes the rows of both timestamp kinds for every file of this topic table. The blocks they
// refer to live in another table and are not touched here.
void InstanceHistoryIndexTable::remove_index_of(const std::string &table_name) {
    SQLiteConnection::RowIterator remove = connection_.begin(
        std::string("DELETE FROM ") + TABLE_NAME + " WHERE topic_user_data_table = ?1", false,
        true);
    remove.bind(1, table_name);
    ++remove;
}

// Each half passes when its kind is not asked for, so RECEPTION ignores the source columns while
// BOTH needs rows of each kind. The answer covers the whole recording, not one topic table;
// indexed_until() answers for a single one.
bool InstanceHistoryIndexTable::has_index_for(InstanceIndexingTimestamps kind) const {
    return (!indexes_reception(kind) || has_rows_with("min_reception_timestamp")) &&
           (!indexes_source(kind) || has_rows_with("min_source_timestamp"));
}

} // namespace qel::recording::sqlite::metadata
