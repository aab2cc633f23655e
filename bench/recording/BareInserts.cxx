/*
 * Loads a sample of a table's rows into memory, then replays them into a new database file with
 * plain SQLite calls to measure how fast they go in. The stored rows keep their values in one flat
 * array and their blob and text bytes in one shared buffer, which the table object refers to
 * without copying, so the rows must outlive it. An insert belongs between a begin and a commit.
 * SQLite failures passed to the shared check end the process, so callers get no error codes.
 */
#include "BareInserts.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace qel::recording::bench {

namespace {

using Clock = std::chrono::steady_clock;

std::string quoted(const std::string &table) {
    return "\"" + table + "\"";
}

} // namespace

void check(int rc, sqlite3 *db, const char *what) {
    // ROW passes too, so the result of a step can be checked whether or not it yields a row.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The table's own CREATE statement is read first, so that the copy can be made with the same
// definition.
StoredRows stored_rows(const std::string &file, const std::string &table, long limit) {
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
    StoredRows rows;
    rows.table = table;
    sqlite3_stmt *statement = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?",
                             -1, &statement, nullptr),
          db, "prepare");
    sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(statement) == SQLITE_ROW) {
        rows.create_statement = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    const std::string query =
        "SELECT * FROM " + quoted(table) + " ORDER BY rowid LIMIT " + std::to_string(limit);
    check(sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr), db, "prepare");
    rows.columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int column = 0; column < rows.columns; ++column) {
            // The offset is the buffer's size before this value is appended: after a first blob of
            // 16 bytes, the next value starts at 16. An offset stays valid when the growing vector
            // reallocates, where a pointer would not.
            StoredRows::Value value{sqlite3_column_type(statement, column), 0, rows.bytes.size(),
                                    0};
            if (value.type == SQLITE_INTEGER || value.type == SQLITE_FLOAT) {
                // A REAL is kept as an integer, its fraction dropped: 2.9 becomes 2.
                value.type = SQLITE_INTEGER;
                value.integer = sqlite3_column_int64(statement, column);
            } else if (value.type != SQLITE_NULL) {
                const auto *bytes = static_cast<const unsigned char *>(
                    value.type == SQLITE_TEXT ? sqlite3_column_text(statement, column)
                                              : sqlite3_column_blob(statement, column));
                // The length is asked for after the text or blob call, which may convert the value
                // and so change its size.
                value.length = sqlite3_column_bytes(statement, column);
                rows.bytes.insert(rows.bytes.end(), bytes, bytes + value.length);
            }
            rows.values.push_back(value);
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (rows.create_statement.empty() || rows.rows() == 0) {
        std::fprintf(stderr, "no rows in table %s of %s\n", table.c_str(), file.c_str());
        std::exit(1);
    }
    return rows;
}

BareTable::BareTable(const std::string &file, const StoredRows &rows) : rows_(rows) {
    // Without SQLite's own mutex, as the recorder's connections (one thread each) are opened.
    check(sqlite3_open_v2(file.c_str(), &db_,
                          SQLITE_OPEN_CREATE | SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                          nullptr),
          db_, "open");
    check(sqlite3_exec(db_, "PRAGMA SYNCHRONOUS = OFF; PRAGMA JOURNAL_MODE = DELETE;", nullptr,
                       nullptr, nullptr),
          db_, "pragma");
    // Fails, and so exits, if the file already holds this table.
    check(sqlite3_exec(db_, rows.create_statement.c_str(), nullptr, nullptr, nullptr), db_,
          "create");
    // Three columns give VALUES (?,?,?).
    std::string insert = "INSERT INTO " + quoted(rows.table) + " VALUES (";
    for (int column = 0; column < rows.columns; ++column) {
        insert += column ? ",?" : "?";
    }
    check(sqlite3_prepare_v2(db_, (insert + ")").c_str(), -1, &insert_, nullptr), db_, "prepare");
}

BareTable::~BareTable() {
    // The statement goes first: sqlite3_close refuses a connection that still has unfinalized
    // statements.
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
}

void BareTable::begin() {
    check(sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr), db_, "begin");
}

void BareTable::insert(std::size_t row) {
    // With 9 columns, row 2 starts at value 18.
    const StoredRows::Value *values = &rows_.values[row * rows_.columns];
    for (int column = 0; column < rows_.columns; ++column) {
        const StoredRows::Value &value = values[column];
        const unsigned char *bytes = rows_.bytes.data() + value.offset;
        switch (value.type) {
        case SQLITE_INTEGER:
            sqlite3_bind_int64(insert_, column + 1, value.integer);
            break;
        case SQLITE_BLOB:
            // SQLITE_STATIC makes SQLite use the bytes in place, so the buffer must not change or
            // move before the step below.
            sqlite3_bind_blob(insert_, column + 1, bytes, value.length, SQLITE_STATIC);
            break;
        case SQLITE_TEXT:
            sqlite3_bind_text(insert_, column + 1, reinterpret_cast<const char *>(bytes),
                              value.length, SQLITE_STATIC);
            break;
        default:
            // For an INTEGER PRIMARY KEY, NULL lets SQLite choose the next number, so a row can be
            // inserted repeatedly without a key conflict.
            sqlite3_bind_null(insert_, column + 1);
            break;
        }
    }
    check(sqlite3_step(insert_), db_, "step");
    // Reset keeps the bindings, but the next insert binds every column anew, so no old value
    // carries over.
    sqlite3_reset(insert_);
}

void BareTable::commit() {
    check(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr), db_, "commit");
}

// The table is opened and created before the clocks start, so only the batches are timed. The
// deadline is tested after each commit: at least one whole batch runs, and the rate divides by the
// time really elapsed.
InsertRate bare_insert_rate(const std::string &file, const StoredRows &rows, double seconds) {
    BareTable table(file, rows);
    int64_t inserted = 0;
    std::size_t row = 0;
    const double cpu_start = thread_cpu_seconds();
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    do {
        table.begin();
        for (int batch = 0; batch < BATCH; ++batch, ++inserted) {
            table.insert(row);
            row = (row + 1) % rows.rows();
        }
        table.commit();
    } while (Clock::now() < end);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = thread_cpu_seconds() - cpu_start;
    return {static_cast<double>(inserted) / elapsed, static_cast<double>(inserted) / cpu};
}

} // namespace qel::recording::bench
