// The subscriber the replay benchmarks take a replay of ddsperf's keyed-sequence topic with.
#pragma once

#include "dds/dds.h"

#include <cstdint>

namespace qel::recording::bench {

struct ReplayProbe {
    dds_entity_t participant;
    dds_entity_t reader;
    dds_entity_t waitset; // woken when the reader has samples
};

// A reader of "DDSPerfRDataKS" on `domain` (reliable, keep-all), with `listener` when given, and
// its wait set; prints "ready" once they are made, exits with a message when the reader cannot be.
ReplayProbe replay_probe(int domain, const dds_listener_t *listener = nullptr);

// The monotonic clock, in nanoseconds.
int64_t monotonic_ns();

} // namespace qel::recording::bench
