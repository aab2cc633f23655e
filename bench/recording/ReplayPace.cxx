// qel_replay_pace <domain> <recording dir> <table> <timeout seconds>
//
// Whether a replay at rate 1 keeps the pace of a recording made at full speed: reads the valid
// rows of ddsperf's keyed-sequence topic in the recording (one writer: the sequence number
// identifies a sample), subscribes to its topic "DDSPerfRDataKS" on <domain> (reliable,
// keep-all), prints "ready", and takes what the replay publishes until it has as many samples,
// the timeout passes or, once samples came, none comes for 30 s. Prints
//   replayed <n> of <count> samples in <s> s, recorded in <s> s: replay/recorded <ratio>;
//   lateness p50 <ms> p99 <ms> max <ms>[; also took <n> samples that were not recorded and <m>
//   again]
// where the replay's time runs from the first sample taken to the last, and a sample's lateness
// is its arrival less its recorded reception time, less the smallest such difference: a replay
// that falls behind the recorded pace makes it grow with every second it replays, one that
// keeps it bounds it. Exits 1 when samples are missing.
#include "RecordedRows.hpp"
#include "ReplayProbe.hpp"

#include "KeyedSeq.h"
#include "dds/dds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qel::recording::bench;

namespace {

double millis(int64_t nanoseconds) {
    return static_cast<double>(nanoseconds) / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: qel_replay_pace <domain> <recording dir> <table> <timeout>\n");
        return 2;
    }
    const std::vector<RecordedRow> rows = recorded_rows(user_data_file(argv[2]), argv[3]);
    if (rows.empty()) {
        std::fprintf(stderr, "no recorded rows in %s\n", argv[3]);
        return 1;
    }
    const auto [lowest, highest] = std::minmax_element(
        rows.begin(), rows.end(),
        [](const RecordedRow &left, const RecordedRow &right) { return left.seq < right.seq; });
    const uint32_t first_seq = lowest->seq;
    std::vector<int64_t> recorded(static_cast<std::size_t>(highest->seq - first_seq) + 1, 0);
    for (const RecordedRow &row : rows) {
        recorded[row.seq - first_seq] = row.reception_ns;
    }
    std::vector<int64_t> offsets; // arrival less recorded time, per sample taken
    offsets.reserve(rows.size());

    const ReplayProbe probe = replay_probe(std::atoi(argv[1]));

    const auto expected = static_cast<long long>(rows.size());
    long long received = 0;
    // Samples taken that are none of the recorded ones (or no valid data), and recorded ones
    // taken again: a replay that loses samples is told from one that sends others.
    long long foreign = 0;
    long long repeated = 0;
    std::vector<bool> seen(recorded.size(), false);
    int64_t first = 0;
    int64_t last = 0;
    const int64_t deadline = monotonic_ns() + std::atoll(argv[4]) * 1000000000;
    // Taken in bulk: a take that found less than a batch is followed by a millisecond's pause
    // rather than a wait for the next sample, so that the probe's own wake-ups, one per few
    // samples at full speed, do not bound what it receives. A sample's arrival is then known to
    // within that millisecond.
    constexpr int batch = 8192;
    std::vector<void *> samples(batch, nullptr);
    std::vector<dds_sample_info_t> infos(batch);
    constexpr int64_t idle_ns = 30000000000;
    dds_return_t taken = 0;
    while (received < expected && monotonic_ns() < deadline &&
           (last == 0 || monotonic_ns() - last < idle_ns)) {
        if (taken == 0) {
            if (dds_waitset_wait(probe.waitset, nullptr, 0, DDS_MSECS(100)) <= 0) {
                continue;
            }
        } else if (taken < batch) {
            dds_sleepfor(DDS_MSECS(1));
        }
        taken = dds_take(probe.reader, samples.data(), infos.data(), batch, batch);
        const int64_t now = monotonic_ns();
        for (dds_return_t i = 0; i < taken; ++i) {
            const auto *sample = static_cast<const KeyedSeq *>(samples[i]);
            if (!infos[i].valid_data || sample->seq < first_seq ||
                sample->seq - first_seq >= recorded.size() ||
                recorded[sample->seq - first_seq] == 0) {
                ++foreign;
                continue;
            }
            if (seen[sample->seq - first_seq]) {
                ++repeated;
                continue;
            }
            seen[sample->seq - first_seq] = true;
            ++received;
            offsets.push_back(now - recorded[sample->seq - first_seq]);
        }
        if (taken > 0) {
            first = first == 0 ? now : first;
            last = now;
            dds_return_loan(probe.reader, samples.data(), taken);
        }
    }
    dds_delete(probe.participant);

    const int64_t recorded_ns = rows.back().reception_ns - rows.front().reception_ns;
    std::printf("replayed %lld of %lld samples in %.2f s, recorded in %.2f s: replay/recorded "
                "%.2f",
                received, expected, millis(last - first) / 1000, millis(recorded_ns) / 1000,
                recorded_ns > 0 ? static_cast<double>(last - first) / recorded_ns : 0.0);
    if (!offsets.empty()) {
        std::sort(offsets.begin(), offsets.end());
        const auto at = [&](double fraction) {
            return millis(offsets[static_cast<std::size_t>(fraction * (offsets.size() - 1))] -
                          offsets.front());
        };
        std::printf("; lateness p50 %.1f ms p99 %.1f ms max %.1f ms", at(0.5), at(0.99), at(1));
    }
    if (foreign > 0 || repeated > 0) {
        std::printf("; also took %lld samples that were not recorded and %lld again", foreign,
                    repeated);
    }
    std::printf("\n");
    return received == expected ? 0 : 1;
}
