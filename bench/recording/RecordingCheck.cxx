// qel_recording_check <recording dir> <table> <seconds of bare inserts>
//
// What recording_bench.sh reads of a recording of ddsperf's keyed-sequence topic, on one line:
//   rows <n> rate <rows/s> lost <n> size <bytes> bare <rows/s> barecpu <rows/s> bare2 <rows/s>
//   barecpu2 <rows/s> batch <rows>
// rate: rows over the span of their reception times; lost: sequence numbers missing between the
// first and the last recorded of each key of each writer (the samples published before the
// recorder matched the publisher are not counted); size: the stored bytes of a sample; bare: the
// recorded rows themselves (the first STORED_ROWS of them) inserted again per second by SQLite
// calls alone (BareInserts.hpp), measured right after, into a file beside the recording; barecpu:
// the same per second of the inserting thread's CPU time; bare2 and barecpu2: the same inserts
// measured again at once, into a second file. On a shared machine the CPU time a row takes changes
// from a few seconds to the next (the more so, the more of it is memory traffic), so the two tell
// how far a ratio against either can be trusted. batch: the rows the recorder stored per batch
// on average (a batch's rows share the reception time of the take that got them).
#include "BareInserts.hpp"
#include "RecordedRows.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

using namespace qel::recording::bench;

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: qel_recording_check <recording dir> <table> <seconds>\n");
        return 2;
    }
    const std::string file = user_data_file(argv[1]);
    const std::vector<RecordedRow> rows = recorded_rows(file, argv[2]);
    if (rows.size() < 2) {
        std::fprintf(stderr, "only %zu rows recorded\n", rows.size());
        return 1;
    }
    // Sequence numbers are a writer's own: two writers' samples of one key are counted apart.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> by_key;
    for (const RecordedRow &row : rows) {
        by_key[{row.writer, row.key}].push_back(row.seq);
    }
    long long lost = 0;
    for (auto &[writer_key, seqs] : by_key) {
        std::sort(seqs.begin(), seqs.end());
        seqs.erase(std::unique(seqs.begin(), seqs.end()), seqs.end());
        lost += static_cast<long long>(seqs.back() - seqs.front() + 1) -
                static_cast<long long>(seqs.size());
    }
    std::size_t batches = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        batches += i == 0 || rows[i].reception_ns != rows[i - 1].reception_ns;
    }
    const double span =
        static_cast<double>(rows.back().reception_ns - rows.front().reception_ns) / 1e9;
    const StoredRows stored = stored_rows(file, argv[2], STORED_ROWS);
    const std::string workspace = std::string(argv[1]) + "/../";
    const InsertRate bare = bare_insert_rate(workspace + "bare.db", stored, std::atof(argv[3]));
    const InsertRate again = bare_insert_rate(workspace + "bare2.db", stored, std::atof(argv[3]));
    std::printf("rows %zu rate %.0f lost %lld size %zu bare %.0f barecpu %.0f bare2 %.0f "
                "barecpu2 %.0f batch %.0f\n",
                rows.size(), static_cast<double>(rows.size() - 1) / span, lost, rows.front().size,
                bare.per_second, bare.per_cpu_second, again.per_second, again.per_cpu_second,
                static_cast<double>(rows.size()) / static_cast<double>(batches));
    return 0;
}
