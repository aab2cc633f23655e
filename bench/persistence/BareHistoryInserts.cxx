// The persistence service's storage against its floor: the rows a persisted topic's writer
// history stored, inserted again into new files, once by bare batched SQLite calls and once
// through the writer-history store the service uses (the ODBC driver table), in transactions of
// the same size and with the same synchronous and journal settings.
//   qel_persist_bare_inserts <history .db> <work directory> [seconds]
// Prints the rows per second and per second of the inserting thread's CPU, bare then store.
#include "BareInserts.hpp"
#include "odbc/HistoryStore.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

namespace bench = qel::recording::bench;
using Clock = std::chrono::steady_clock;

// Copies a stored GUID column into `guid`; false when it is NULL.
bool guidInto(const bench::StoredRows &rows, const bench::StoredRows::Value &v,
              unsigned char (&guid)[16]) {
    if (v.type != SQLITE_BLOB || v.length != 16)
        return false;
    std::memcpy(guid, rows.bytes.data() + v.offset, 16);
    return true;
}

bench::InsertRate storeInsertRate(const std::string &file, const bench::StoredRows &rows,
                                  double seconds) {
    DLDRIVEROdbc driver{};
    if (!DLDRIVEROdbc_load(&driver)) {
        std::fprintf(stderr, "cannot load the ODBC driver\n");
        std::exit(1);
    }
    const std::string connection = "SyncPragma=OFF;JournalMode=MEMORY;Database=" + file;
    QELOdbcHistoryStore *store =
        QELOdbcHistoryStore_open(&driver, connection.c_str(), nullptr, nullptr, 0);
    if (store == nullptr) {
        std::fprintf(stderr, "cannot open the history store in %s\n", file.c_str());
        std::exit(1);
    }
    // Columns as the history stores them: seq, key_only, status_info, source_timestamp, data,
    // original_guid, original_seq, source_guid, related_source_guid (the last four NULL for a
    // sample written under the writer's own identity).
    long long seq = 0;
    std::size_t row = 0;
    const double cpuStart = bench::thread_cpu_seconds();
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    do {
        for (int batch = 0; batch < bench::BATCH; ++batch) {
            const bench::StoredRows::Value *v = &rows.values[row * rows.columns];
            QELOdbcHistoryRow r{};
            r.seq = ++seq;
            r.keyOnly = static_cast<int>(v[1].integer);
            r.statusInfo = static_cast<unsigned>(v[2].integer);
            r.sourceTimestamp = v[3].integer;
            r.data = rows.bytes.data() + v[4].offset;
            r.size = static_cast<unsigned>(v[4].length);
            r.hasOrigin = guidInto(rows, v[5], r.originalGuid) ? 1 : 0;
            r.originalSeq = v[6].integer;
            r.hasSources =
                guidInto(rows, v[7], r.sourceGuid) && guidInto(rows, v[8], r.relatedSourceGuid) ? 1
                                                                                                : 0;
            if (!QELOdbcHistoryStore_add(store, &r)) {
                std::fprintf(stderr, "store failed\n");
                std::exit(1);
            }
            row = (row + 1) % rows.rows();
        }
        if (!QELOdbcHistoryStore_commit(store)) {
            std::fprintf(stderr, "commit failed\n");
            std::exit(1);
        }
    } while (Clock::now() < end);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = bench::thread_cpu_seconds() - cpuStart;
    QELOdbcHistoryStore_close(store);
    return {static_cast<double>(seq) / elapsed, static_cast<double>(seq) / cpu};
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <history .db> <work directory> [seconds]\n", argv[0]);
        return 2;
    }
    const double seconds = argc > 3 ? std::atof(argv[3]) : 2.0;
    const std::string work = argv[2];
    bench::StoredRows rows = bench::stored_rows(argv[1], "WH_SAMPLE", bench::STORED_ROWS);
    if (rows.columns != 9) {
        std::fprintf(stderr, "unexpected WH_SAMPLE layout in %s\n", argv[1]);
        return 1;
    }
    const bench::InsertRate store = storeInsertRate(work + "/store.db", rows, seconds);
    // The rows go in over and over: their sequence number, the table's INTEGER PRIMARY KEY, is
    // left to SQLite, which appends each row as the history's increasing numbers do.
    for (std::size_t row = 0; row < rows.rows(); ++row) {
        rows.values[row * rows.columns].type = SQLITE_NULL;
    }
    const bench::InsertRate bare = bench::bare_insert_rate(work + "/bare.db", rows, seconds);
    std::printf("%.0f %.0f %.0f %.0f\n", bare.per_second, bare.per_cpu_second, store.per_second,
                store.per_cpu_second);
    return 0;
}
