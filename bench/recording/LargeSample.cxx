// qel_large_sample publish <domain> <MiB>
// qel_large_sample take <domain> <MiB> <timeout seconds>
// qel_large_sample peak <program> [argument...]
//
// What a replay of one large sample holds at its peak (recording_bench.sh large):
//   publish  writes one sample of ddsperf's keyed-sequence topic "DDSPerfRDataKS" on <domain>
//            (reliable, keep-all) whose baggage is <MiB> MiB, once a reader matched, then disposes
//            its instance, each acknowledged before the next, and exits
//   take     subscribes to that topic, prints "ready", and waits for the sample and its dispose:
//            prints "took <n> octets intact and the dispose" and exits 0 when every octet is the
//            one published, else says what was missing or wrong and exits 1
//   peak     runs the program and prints "peak <KiB> KiB resident" (the most it was resident in
//            at once, as the kernel counted it) with its exit status, which it exits with
#include "ReplayProbe.hpp"

#include "KeyedSeq.h"
#include "dds/dds.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace qel::recording::bench;

namespace {

constexpr uint32_t KEY = 7;

// The octet at `index` of the baggage: not a repeating page, so that a piece of it read twice or
// at the wrong place shows.
uint8_t octet_at(uint32_t index) {
    return static_cast<uint8_t>((index * 31u) ^ (index >> 12));
}

uint32_t octets_of(const char *mebibytes) {
    return static_cast<uint32_t>(std::strtoul(mebibytes, nullptr, 10)) << 20;
}

int publish(int domain, uint32_t octets) {
    const dds_entity_t participant = dds_create_participant(domain, nullptr, nullptr);
    const dds_entity_t topic =
        dds_create_topic(participant, &KeyedSeq_desc, "DDSPerfRDataKS", nullptr, nullptr);
    dds_qos_t *qos = dds_create_qos();
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(10));
    dds_qset_history(qos, DDS_HISTORY_KEEP_ALL, 0);
    const dds_entity_t writer = dds_create_writer(participant, topic, qos, nullptr);
    dds_delete_qos(qos);
    if (writer < 0) {
        std::fprintf(stderr, "create the writer: %s\n", dds_strretcode(writer));
        return 1;
    }
    dds_publication_matched_status_t matched{};
    const int64_t deadline = monotonic_ns() + 60 * INT64_C(1000000000);
    while (matched.current_count == 0 && monotonic_ns() < deadline) {
        dds_sleepfor(DDS_MSECS(20));
        dds_get_publication_matched_status(writer, &matched);
    }
    if (matched.current_count == 0) {
        std::fprintf(stderr, "no reader matched\n");
        return 1;
    }
    KeyedSeq sample{};
    sample.seq = 1;
    sample.keyval = KEY;
    sample.baggage._buffer = static_cast<uint8_t *>(std::malloc(octets));
    sample.baggage._length = octets;
    sample.baggage._maximum = octets;
    for (uint32_t i = 0; i < octets; ++i) {
        sample.baggage._buffer[i] = octet_at(i);
    }
    int status = 0;
    if (dds_write(writer, &sample) < 0 || dds_wait_for_acks(writer, DDS_SECS(120)) < 0 ||
        dds_dispose(writer, &sample) < 0 || dds_wait_for_acks(writer, DDS_SECS(120)) < 0) {
        std::fprintf(stderr, "the sample or its dispose was not acknowledged\n");
        status = 1;
    }
    std::free(sample.baggage._buffer);
    dds_delete(participant);
    return status;
}

int take(int domain, uint32_t octets, int64_t timeout_s) {
    const ReplayProbe probe = replay_probe(domain);
    const int64_t deadline = monotonic_ns() + timeout_s * INT64_C(1000000000);
    bool intact = false;
    bool disposed = false;
    while (!disposed && monotonic_ns() < deadline) {
        if (dds_waitset_wait(probe.waitset, nullptr, 0, DDS_MSECS(100)) <= 0) {
            continue;
        }
        void *samples[4] = {};
        dds_sample_info_t infos[4];
        const dds_return_t taken = dds_take(probe.reader, samples, infos, 4, 4);
        for (dds_return_t i = 0; i < taken; ++i) {
            const auto *sample = static_cast<const KeyedSeq *>(samples[i]);
            if (!infos[i].valid_data) {
                disposed = infos[i].instance_state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE &&
                           sample->keyval == KEY;
                continue;
            }
            if (sample->keyval != KEY || sample->baggage._length != octets) {
                std::printf("took a sample of key %u with %u octets\n", sample->keyval,
                            sample->baggage._length);
                return 1;
            }
            for (uint32_t at = 0; at < octets; ++at) {
                if (sample->baggage._buffer[at] != octet_at(at)) {
                    std::printf("octet %u differs\n", at);
                    return 1;
                }
            }
            intact = true;
        }
        if (taken > 0) {
            dds_return_loan(probe.reader, samples, taken);
        }
    }
    dds_delete(probe.participant);
    if (!intact || !disposed) {
        std::printf("took %s and %s\n", intact ? "the sample" : "no sample",
                    disposed ? "the dispose" : "no dispose");
        return 1;
    }
    std::printf("took %u octets intact and the dispose\n", octets);
    return 0;
}

int peak(char **command) {
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        execvp(command[0], command);
        std::perror(command[0]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) {
        std::perror("wait4");
        return 1;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("peak %ld KiB resident, exit status %d\n", usage.ru_maxrss, code);
    return code;
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "publish" && argc == 4) {
        return publish(std::atoi(argv[2]), octets_of(argv[3]));
    }
    if (mode == "take" && argc == 5) {
        return take(std::atoi(argv[2]), octets_of(argv[3]), std::atoll(argv[4]));
    }
    if (mode == "peak" && argc > 2) {
        return peak(argv + 2);
    }
    std::fprintf(stderr, "usage: qel_large_sample publish <domain> <MiB> | take <domain> <MiB> "
                         "<timeout> | peak <program> [argument...]\n");
    return 2;
}
