// qel_paced_writer <domain> <recording dir> <table> <count>
//
// The anchor of the replay's lateness: what a plain Cyclone writer does on this machine when it
// publishes the same samples at the same offsets. Reads the first <count> rows of ddsperf's
// keyed-sequence topic from the recording, waits for a reader of "DDSPerfRDataKS" on <domain>
// (reliable, keep-all, as the replay's writer), and writes each sample once the monotonic clock
// has reached its recorded offset from the first, sleeping in between. qel_replay_timing measures
// it as it measures a replay.
#include "RecordedRows.hpp"

#include "KeyedSeq.h"
#include "dds/dds.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

using namespace qel::recording::bench;

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: qel_paced_writer <domain> <recording dir> <table> <count>\n");
        return 2;
    }
    const std::vector<RecordedRow> rows =
        recorded_rows(user_data_file(argv[2]), argv[3], std::atol(argv[4]));
    if (rows.empty()) {
        std::fprintf(stderr, "no rows to write\n");
        return 1;
    }
    const dds_entity_t participant = dds_create_participant(std::atoi(argv[1]), nullptr, nullptr);
    const dds_entity_t topic =
        dds_create_topic(participant, &KeyedSeq_desc, "DDSPerfRDataKS", nullptr, nullptr);
    dds_qos_t *qos = dds_create_qos();
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
    dds_qset_history(qos, DDS_HISTORY_KEEP_ALL, 0);
    const dds_entity_t writer = dds_create_writer(participant, topic, qos, nullptr);
    dds_delete_qos(qos);
    if (writer < 0) {
        std::fprintf(stderr, "create the writer: %s\n", dds_strretcode(writer));
        return 1;
    }
    dds_set_status_mask(writer, DDS_PUBLICATION_MATCHED_STATUS);
    const dds_entity_t waitset = dds_create_waitset(participant);
    dds_waitset_attach(waitset, writer, 0);
    dds_publication_matched_status_t matched{};
    while (dds_get_publication_matched_status(writer, &matched) == DDS_RETCODE_OK &&
           matched.current_count == 0) {
        dds_waitset_wait(waitset, nullptr, 0, DDS_MSECS(100));
    }

    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const int64_t start_ns = static_cast<int64_t>(start.tv_sec) * 1000000000 + start.tv_nsec;
    std::vector<uint8_t> baggage;
    for (const RecordedRow &row : rows) {
        const int64_t due = start_ns + row.reception_ns - rows.front().reception_ns;
        const timespec at{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
        }
        // The stored bytes less the encoding header and the three words before the baggage.
        baggage.resize(row.size > 16 ? row.size - 16 : 0);
        KeyedSeq sample{row.seq, row.key, {}};
        sample.baggage._buffer = baggage.data();
        sample.baggage._length = static_cast<uint32_t>(baggage.size());
        sample.baggage._maximum = sample.baggage._length;
        const dds_return_t rc = dds_write(writer, &sample);
        if (rc != DDS_RETCODE_OK) {
            std::fprintf(stderr, "write sample %u: %s\n", row.seq, dds_strretcode(rc));
            return 1;
        }
    }
    // The reader is given what it has not acknowledged yet before the writer goes.
    dds_wait_for_acks(writer, DDS_SECS(10));
    dds_delete(participant);
    return 0;
}
