// The floor of the persistence service's storage: the rows a persisted topic's writer history
// stored, inserted again by bare batched SQLite calls.
//   qel_persist_bare_inserts <history .db> <new .db> [seconds]
// Prints the rows inserted per second and per second of the inserting thread's CPU.
#include "BareInserts.hpp"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <history .db> <new .db> [seconds]\n", argv[0]);
        return 2;
    }
    namespace bench = qel::recording::bench;
    bench::StoredRows rows = bench::stored_rows(argv[1], "WH_SAMPLE", bench::STORED_ROWS);
    // The rows go in over and over: their sequence number, the table's INTEGER PRIMARY KEY, is
    // left to SQLite, which appends each row as the history's increasing numbers do.
    for (std::size_t row = 0; row < rows.rows(); ++row) {
        rows.values[row * rows.columns].type = SQLITE_NULL;
    }
    const bench::InsertRate rate =
        bench::bare_insert_rate(argv[2], rows, argc > 3 ? std::atof(argv[3]) : 2.0);
    std::printf("%.0f %.0f\n", rate.per_second, rate.per_cpu_second);
    return 0;
}
