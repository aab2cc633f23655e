/* What a route's input keeps per writer across the DataReaders it replaces: the original sequence
 * numbers it delivered, and whether the next DataReader matches a writer. */
#ifndef router_ddsAdapter_DdsDeliveredSamples_h
#define router_ddsAdapter_DdsDeliveredSamples_h

#include "dds/Infrastructure.h"

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

/* A value per writer, for at most ROUTER_DDS_PER_WRITER_MAX writers (the one made first is
 * forgotten first). */
#define ROUTER_DDS_PER_WRITER_MAX 256
template <typename Value> struct ROUTERDdsPerWriter {
    std::vector<std::pair<DDS_GUID_t, Value>> _writers;
    size_t _last = 0;
    /* The writer's entry, made when missing and `make` (else NULL). */
    Value *find(const DDS_GUID_t &writer, bool make) {
        auto same = [&writer](const std::pair<DDS_GUID_t, Value> &entry) {
            return std::memcmp(entry.first.value, writer.value, sizeof(writer.value)) == 0;
        };
        if (_last < _writers.size() && same(_writers[_last])) {
            return &_writers[_last].second;
        }
        for (size_t i = 0; i < _writers.size(); ++i) {
            if (same(_writers[i])) {
                _last = i;
                return &_writers[i].second;
            }
        }
        if (!make) {
            return nullptr;
        }
        if (_writers.size() >= ROUTER_DDS_PER_WRITER_MAX) {
            _writers.erase(_writers.begin());
        }
        _writers.emplace_back(writer, Value{});
        _last = _writers.size() - 1;
        return &_writers.back().second;
    }
};

/* The sequence numbers of one writer's samples delivered, as ranges in order. Samples come in
 * instance order, not in sequence order, so a range can begin anywhere. At most
 * ROUTER_DDS_DELIVERED_RANGES_MAX are kept: beyond, the lowest goes, so that a copy of a sample
 * that old may be delivered again, never a sample that was not delivered be taken for one that
 * was. */
#define ROUTER_DDS_DELIVERED_RANGES_MAX 64
struct ROUTERDdsDeliveredRanges {
    std::vector<std::pair<long long, long long>> _ranges; /* [first, last], ascending */
    bool contains(long long sequence) const;
    /* Notes the sequence number; false when there was no memory for it. */
    bool add(long long sequence);
};

/* Whether the next DataReader matches a writer: unknown until asked. */
struct ROUTERDdsNextMatch {
    int matched = -1;
};

#endif /* router_ddsAdapter_DdsDeliveredSamples_h */
