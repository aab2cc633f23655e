// Bare SQLite inserts of recording rows: the floor the recording benchmarks compare with.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string>

namespace qel::recording::bench {

// Rows inserted per batch and transaction, by the bare inserts and the recording benchmarks.
constexpr int BATCH = 1000;

// Exits the process with the database's message when `rc` is neither OK nor DONE.
void check(int rc, sqlite3 *db, const char *what);

// Seconds of CPU time the calling thread has used.
double thread_cpu_seconds();

struct InsertRate {
    double per_second;
    // Rows per second of the inserting thread's CPU time: what the machine's load changes least.
    double per_cpu_second;
};

// Rows inserted, measured for about `seconds`, of rows shaped as a user-data table's (27
// sample-information columns and a sample of `sample_size` bytes) inserted into a new file by
// SQLite calls alone: one prepared INSERT, batches of BATCH rows in one transaction each,
// synchronous writes off and the journal in memory, as the recording sets them.
InsertRate bare_insert_rate(const std::string &file, std::size_t sample_size, double seconds);

} // namespace qel::recording::bench
