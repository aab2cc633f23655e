// qel_minimal_recorder <domain> <recording dir> <table> <seconds>
//
// The recording benchmark's minimal program: the least a process does to record ddsperf's topic
// on Cyclone's C API and SQLite. A reader with the recorder's QoS (reliable, keep-all) and a
// thread of its own, named "take", that waits on a wait set for data, takes what has arrived
// serialized (dds_takecdr, at most as many samples as the recorder's session takes at once) and
// inserts one row per sample, in one transaction per take, by the bare inserts' SQLite calls
// (BareInserts.hpp) into a new file beside the recording. The rows are the recording's own (its
// first STORED_ROWS, over again), so that a row costs what storing it costs the recorder; what
// the minimal program leaves out is the recorder's own work: making the row of the sample, and
// the recording's metadata. Prints "ready" once its reader exists, waits up to `seconds` for the
// first sample and stops once samples stop for a second; then
//   rows <n> rate <rows/s> cpu <rows per CPU second of the taking thread> batch <rows per take>
// the rate over the time from the first take to the end of the last one's transaction.
#include "BareInserts.hpp"
#include "RecordedRows.hpp"
#include "ReplayProbe.hpp"

#include "dds/ddsi/ddsi_serdata.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace qel::recording::bench;

namespace {

// The most samples the recorder's session takes at once (its reader's default resource limits).
constexpr int TAKE = 1024;

struct Recorded {
    long long rows = 0;
    long long takes = 0;
    double seconds = 0;
    double cpu_seconds = 0;
};

Recorded record(const ReplayProbe &probe, BareTable &table, std::size_t stored, double seconds) {
    Recorded recorded;
    ddsi_serdata *samples[TAKE];
    dds_sample_info_t infos[TAKE];
    std::size_t row = 0;
    int64_t first_ns = 0;
    int64_t last_ns = 0;
    const double cpu_start = thread_cpu_seconds();
    dds_duration_t wait = DDS_SECS(static_cast<int64_t>(seconds));
    while (dds_waitset_wait(probe.waitset, nullptr, 0, wait) > 0) {
        wait = DDS_SECS(1);
        const dds_return_t taken = dds_takecdr(probe.reader, samples, TAKE, infos, DDS_ANY_STATE);
        if (taken <= 0) {
            continue;
        }
        if (first_ns == 0) {
            first_ns = monotonic_ns();
        }
        table.begin();
        for (dds_return_t i = 0; i < taken; ++i) {
            if (infos[i].valid_data) {
                table.insert(row);
                row = (row + 1) % stored;
                ++recorded.rows;
            }
            ddsi_serdata_unref(samples[i]);
        }
        table.commit();
        ++recorded.takes;
        last_ns = monotonic_ns();
    }
    recorded.cpu_seconds = thread_cpu_seconds() - cpu_start;
    recorded.seconds = static_cast<double>(last_ns - first_ns) / 1e9;
    return recorded;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: qel_minimal_recorder <domain> <recording dir> <table> <seconds> "
                     "(with CYCLONEDDS_URI set)\n");
        return 2;
    }
    const StoredRows stored = stored_rows(user_data_file(argv[2]), argv[3], STORED_ROWS);
    BareTable table(std::string(argv[2]) + "/../minimal.db", stored);
    Recorded recorded;
    // Named before "ready", so that a script may find it then.
    std::thread taker([&] {
        pthread_setname_np(pthread_self(), "take");
        const ReplayProbe probe = replay_probe(std::atoi(argv[1]));
        recorded = record(probe, table, stored.rows(), std::atof(argv[4]));
        dds_delete(probe.participant);
    });
    taker.join();
    if (recorded.rows < 2 || recorded.seconds <= 0) {
        std::fprintf(stderr, "only %lld samples taken\n", recorded.rows);
        return 1;
    }
    std::printf("rows %lld rate %.0f cpu %.0f batch %.0f\n", recorded.rows,
                static_cast<double>(recorded.rows) / recorded.seconds,
                static_cast<double>(recorded.rows) / recorded.cpu_seconds,
                static_cast<double>(recorded.rows) / static_cast<double>(recorded.takes));
    return 0;
}
