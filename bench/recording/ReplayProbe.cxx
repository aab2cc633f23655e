/*
 * Builds the subscriber side of a replay measurement under one participant, so deleting that
 * participant also deletes the topic, reader and wait set.
 */
#include "ReplayProbe.hpp"

#include "KeyedSeq.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace qel::recording::bench {

ReplayProbe replay_probe(int domain, const dds_listener_t *listener) {
    ReplayProbe probe{};
    probe.participant = dds_create_participant(domain, nullptr, nullptr);
    const dds_entity_t topic =
        dds_create_topic(probe.participant, &KeyedSeq_desc, "DDSPerfRDataKS", nullptr, nullptr);
    dds_qos_t *qos = dds_create_qos();
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
    dds_qset_history(qos, DDS_HISTORY_KEEP_ALL, 0);
    probe.reader = dds_create_reader(probe.participant, topic, qos, listener);
    dds_delete_qos(qos);
    // A failed participant or topic handle makes creating the reader fail too, so this one check
    // covers all three calls.
    if (probe.reader < 0) {
        std::fprintf(stderr, "create the reader: %s\n", dds_strretcode(probe.reader));
        std::exit(1);
    }
    probe.waitset = dds_create_waitset(probe.participant);
    dds_waitset_attach(probe.waitset, dds_create_readcondition(probe.reader, DDS_ANY_STATE), 0);
    std::printf("ready\n");
    // Piped stdout is block-buffered: without the flush, a process waiting for the line would not
    // see it yet.
    std::fflush(stdout);
    return probe;
}

int64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 2 s and 5 ns give 2000000005.
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace qel::recording::bench
