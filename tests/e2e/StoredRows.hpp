// What a persistence service's storage holds, read as another process reads it (what a crash now
// would keep).
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace qel::testing {

// The database files in `dir` whose names hold `marker` (e.g. "PSWH" for writer histories).
inline std::vector<std::filesystem::path> storageFiles(const std::filesystem::path &dir,
                                                       const std::string &marker) {
    std::vector<std::filesystem::path> found;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.find(marker) != std::string::npos && entry.path().extension() == ".db") {
            found.push_back(entry.path());
        }
    }
    return found;
}

// Hands each row that `sql` selects in the database `file` to `row`, waiting up to 10 s for the
// service's locks; none when the file or the query cannot be read.
inline void forEachStoredRow(const std::filesystem::path &file, const std::string &sql,
                             const std::function<void(sqlite3_stmt *)> &row) {
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_busy_timeout(db, 10000) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            row(stmt);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// The original sequence numbers of the samples (disposes and unregisters included) that the
// writer histories in `dir` have committed.
inline std::set<long long> storedSequenceNumbers(const std::filesystem::path &dir) {
    std::set<long long> numbers;
    for (const std::filesystem::path &file : storageFiles(dir, "PSWH")) {
        forEachStoredRow(file, "SELECT original_seq FROM WH_SAMPLE",
                         [&](sqlite3_stmt *row) { numbers.insert(sqlite3_column_int64(row, 0)); });
    }
    return numbers;
}

} // namespace qel::testing
