// Bare SQLite inserts of recording rows: the floor the recording benchmarks compare with.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::recording::bench {

// Rows inserted per batch and transaction, by the bare inserts and the recording benchmarks.
constexpr int BATCH = 1000;
// Rows of a table the bare inserts read: more than the processor's caches hold at 1 KiB a row,
// so that, as in a recording, the bytes of a row inserted are not already in the cache.
constexpr long STORED_ROWS = 50000;

// Exits the process with the database's message when `rc` is neither OK nor DONE.
void check(int rc, sqlite3 *db, const char *what);

// Seconds of CPU time the calling thread has used.
double thread_cpu_seconds();

// Rows of a table as stored, every column's value read once.
struct StoredRows {
    struct Value {
        int type; // SQLITE_INTEGER, SQLITE_BLOB, SQLITE_TEXT or SQLITE_NULL
        int64_t integer;
        std::size_t offset; // of a blob's or text's bytes
        int length;
    };
    std::string create_statement; // the table's own
    std::string table;
    int columns = 0;
    std::vector<Value> values; // row after row
    std::vector<unsigned char> bytes;

    std::size_t rows() const { return columns > 0 ? values.size() / columns : 0; }
};

// The first `limit` rows of a table of a database file, in storage order; exits when the table
// has none.
StoredRows stored_rows(const std::string &file, const std::string &table, long limit);

struct InsertRate {
    double per_second;
    // Rows per second of the inserting thread's CPU time: what the machine's load changes least.
    double per_cpu_second;
};

// A new table of the rows' definition in a new file, opened as the bare inserts open it (no
// SQLite mutex, synchronous writes off, the rollback journal on disk), with its prepared INSERT
// binding every column; exits with the database's message when any of it fails.
class BareTable {
public:
    BareTable(const std::string &file, const StoredRows &rows);
    ~BareTable();
    BareTable(const BareTable &) = delete;
    BareTable &operator=(const BareTable &) = delete;

    void begin();
    // Row `row` of the rows the table was made for, inserted again.
    void insert(std::size_t row);
    void commit();

private:
    const StoredRows &rows_;
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *insert_ = nullptr;
};

// Rows inserted per second, measured for about `seconds`, when the rows are inserted again, one
// after the other and over again, into a new table of the same definition in a new file by
// SQLite calls alone: one prepared INSERT binding every column, batches of BATCH rows in one
// transaction each, synchronous writes off and the rollback journal on disk, as a recording sets
// them by default, and SQLite's other defaults (pages of 4 KiB) as a minimal program leaves them.
InsertRate bare_insert_rate(const std::string &file, const StoredRows &rows, double seconds);

} // namespace qel::recording::bench
