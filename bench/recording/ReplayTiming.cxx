// qel_replay_timing <domain> <recording dir> <table> <count> <timeout seconds> [samples file]
//
// How closely a replay keeps the recorded pace: reads the first <count> rows of ddsperf's
// keyed-sequence topic from the recording, subscribes to its topic "DDSPerfRDataKS" on <domain>
// (reliable, keep-all), prints "ready", and takes what the replay publishes until it has them all
// or the timeout passes. It takes in the reader's listener, on the thread that received the
// samples, so that a sample's arrival is not the wake-up of a thread of its own. Each sample's
// lateness is its arrival time minus its recorded reception time, less the smallest such
// difference of the run (the path's own latency, common to all samples), so that the figures say
// how far each sample strays from the recorded time offsets.
// Prints, for every sample and then for those recorded 100 ms or more after the first (once the
// replay's routes run: those before are released together as soon as their route exists):
//   all: received <n> of <count> p50 <us> p99 <us> max <us>
//   after 100 ms: <n> samples p50 <us> p99 <us> max <us>
//   largest lateness <us> us: sample <seq>, recorded <ms> ms after the first
// With a samples file, writes there one line per sample received: its sequence number, its
// recorded offset from the first and its lateness, in microseconds.
#include "RecordedRows.hpp"
#include "ReplayProbe.hpp"

#include "KeyedSeq.h"
#include "dds/dds.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

using namespace qel::recording::bench;

namespace {

// The recorded samples' reception times by sequence number (ddsperf publishes one key: the
// sequence identifies), and when each of them arrived.
struct Arrivals {
    std::map<uint32_t, int64_t> recorded;
    std::mutex mutex; // guards what follows
    std::condition_variable all_arrived;
    std::map<uint32_t, int64_t> arrived;
};

void on_data_available(dds_entity_t reader, void *arg) {
    auto &arrivals = *static_cast<Arrivals *>(arg);
    const int64_t now = monotonic_ns();
    void *samples[64] = {};
    dds_sample_info_t infos[64];
    dds_return_t taken = 0;
    do {
        taken = dds_take(reader, samples, infos, 64, 64);
        std::lock_guard<std::mutex> lock(arrivals.mutex);
        for (dds_return_t i = 0; i < taken; ++i) {
            const auto *sample = static_cast<const KeyedSeq *>(samples[i]);
            if (infos[i].valid_data && arrivals.recorded.count(sample->seq) != 0) {
                arrivals.arrived.emplace(sample->seq, now);
            }
        }
        if (taken > 0) {
            dds_return_loan(reader, samples, taken);
        }
        if (arrivals.arrived.size() == arrivals.recorded.size()) {
            arrivals.all_arrived.notify_all();
        }
    } while (taken == 64);
}

double percentile(const std::vector<int64_t> &sorted, double fraction) {
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
    return static_cast<double>(sorted[at]) / 1000.0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: qel_replay_timing <domain> <recording dir> <table> <count> "
                             "<timeout> [samples file]\n");
        return 2;
    }
    const std::vector<RecordedRow> rows =
        recorded_rows(user_data_file(argv[2]), argv[3], std::atol(argv[4]));
    Arrivals arrivals;
    for (const RecordedRow &row : rows) {
        arrivals.recorded.emplace(row.seq, row.reception_ns);
    }

    dds_listener_t *listener = dds_create_listener(&arrivals);
    dds_lset_data_available(listener, on_data_available);
    const ReplayProbe probe = replay_probe(std::atoi(argv[1]), listener);
    dds_delete_listener(listener);
    {
        std::unique_lock<std::mutex> lock(arrivals.mutex);
        arrivals.all_arrived.wait_for(lock, std::chrono::seconds(std::atoll(argv[5])), [&] {
            return arrivals.arrived.size() == arrivals.recorded.size();
        });
    }
    dds_delete(probe.participant); // waits for a listener call under way
    std::map<uint32_t, int64_t> &recorded = arrivals.recorded;
    const std::map<uint32_t, int64_t> &arrived = arrivals.arrived;

    if (arrived.empty()) {
        std::printf("received 0 of %zu\n", recorded.size());
        return 1;
    }
    std::vector<int64_t> offsets;
    for (const auto &[seq, time] : arrived) {
        offsets.push_back(time - recorded[seq]);
    }
    const int64_t floor = *std::min_element(offsets.begin(), offsets.end());
    const int64_t first = rows.front().reception_ns;
    std::vector<int64_t> all;
    std::vector<int64_t> steady;
    for (const auto &[seq, time] : arrived) {
        all.push_back(time - recorded[seq] - floor);
        if (recorded[seq] - first >= 100000000) {
            steady.push_back(all.back());
        }
    }
    if (argc == 7) {
        FILE *out = std::fopen(argv[6], "w");
        if (out == nullptr) {
            std::perror(argv[6]);
            return 1;
        }
        for (const auto &[seq, time] : arrived) {
            std::fprintf(out, "%u %.0f %.0f\n", seq,
                         static_cast<double>(recorded[seq] - first) / 1000.0,
                         static_cast<double>(time - recorded[seq] - floor) / 1000.0);
        }
        std::fclose(out);
    }
    uint32_t latest = arrived.begin()->first;
    for (const auto &[seq, time] : arrived) {
        if (time - recorded[seq] > arrived.at(latest) - recorded[latest]) {
            latest = seq;
        }
    }
    std::sort(all.begin(), all.end());
    std::sort(steady.begin(), steady.end());
    std::printf("all: received %zu of %zu p50 %.0f p99 %.0f max %.0f\n", arrived.size(),
                recorded.size(), percentile(all, 0.5), percentile(all, 0.99), percentile(all, 1.0));
    if (!steady.empty()) {
        std::printf("after 100 ms: %zu samples p50 %.0f p99 %.0f max %.0f\n", steady.size(),
                    percentile(steady, 0.5), percentile(steady, 0.99), percentile(steady, 1.0));
    }
    std::printf("largest lateness %.0f us: sample %u, recorded %.1f ms after the first\n",
                percentile(all, 1.0), latest, static_cast<double>(recorded[latest] - first) / 1e6);
    return arrived.size() == recorded.size() ? 0 : 1;
}
