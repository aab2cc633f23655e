#include "BareInserts.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace qel::recording::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int COLUMNS = 28;
constexpr int SAMPLE_COLUMN = 6;
// The sample-information columns that hold 16-octet handles and GUIDs (0-based).
constexpr int BLOB_COLUMNS[] = {4, 9, 17, 19, 21, 24, 25, 26, 27};

bool is_guid_column(int column) {
    for (int blob : BLOB_COLUMNS) {
        if (blob == column) {
            return true;
        }
    }
    return false;
}

} // namespace

void check(int rc, sqlite3 *db, const char *what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

InsertRate bare_insert_rate(const std::string &file, std::size_t sample_size, double seconds) {
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_CREATE | SQLITE_OPEN_READWRITE, nullptr),
          db, "open");
    check(sqlite3_exec(db, "PRAGMA SYNCHRONOUS = OFF; PRAGMA JOURNAL_MODE = MEMORY;", nullptr,
                       nullptr, nullptr),
          db, "pragma");
    std::string create = "CREATE TABLE [Bench@0] (";
    std::string insert = "INSERT INTO [Bench@0] VALUES (";
    for (int column = 0; column < COLUMNS; ++column) {
        const bool blob = column == SAMPLE_COLUMN || is_guid_column(column);
        create += (column ? ",\"c" : "\"c") + std::to_string(column) + "\" " +
                  (blob ? "BLOB" : "INTEGER");
        insert += column ? ",?" : "?";
    }
    check(sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr), db, "create");
    sqlite3_stmt *statement = nullptr;
    check(sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &statement, nullptr), db, "prepare");

    const std::vector<unsigned char> sample(sample_size, 0x5a);
    const unsigned char guid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    int64_t rows = 0;
    const double cpu_start = thread_cpu_seconds();
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    do {
        check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
        for (int row = 0; row < BATCH; ++row, ++rows) {
            for (int column = 0; column < COLUMNS; ++column) {
                if (column == SAMPLE_COLUMN) {
                    sqlite3_bind_blob(statement, column + 1, sample.data(),
                                      static_cast<int>(sample.size()), SQLITE_STATIC);
                } else if (is_guid_column(column)) {
                    sqlite3_bind_blob(statement, column + 1, guid, sizeof guid, SQLITE_TRANSIENT);
                } else {
                    sqlite3_bind_int64(statement, column + 1, rows + column);
                }
            }
            check(sqlite3_step(statement), db, "step");
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    } while (Clock::now() < end);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = thread_cpu_seconds() - cpu_start;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return {static_cast<double>(rows) / elapsed, static_cast<double>(rows) / cpu};
}

} // namespace qel::recording::bench
