// The samples a reader has taken, by original writer and sequence number, so that a copy that
// comes again is dropped: a persistence service re-publishes an application's samples under the
// application writer's identity, and a reader that gets both keeps the first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace qel::dds {

class TakenSamples {
public:
    using Guid = std::array<unsigned char, 16>;

    // Per writer, the sequence numbers taken as ranges (one while nothing is missing), at most
    // this many: beyond, the lowest range is forgotten, so a very old copy may come through again
    // rather than a sample that was missing be dropped.
    static constexpr size_t kRangesKept = 64;
    // Writers kept at most; the one taken from least recently is forgotten first.
    static constexpr size_t kWritersKept = 4096;

    // Whether the sample `seq` (> 0) of `writer` was taken before; records it when not.
    bool takenBefore(const Guid &writer, int64_t seq);

    size_t writerCount() const { return writers_.size(); }
    size_t rangeCount(const Guid &writer) const;

private:
    struct Writer {
        std::vector<std::pair<int64_t, int64_t>> ranges; // [first, last], ascending, apart
        uint64_t lastUse = 0;
    };
    Writer &writerFor(const Guid &writer);

    std::map<Guid, Writer> writers_;
    Writer *last_ = nullptr; // samples come in runs from one writer
    Guid lastGuid_{};
    uint64_t uses_ = 0;
};

} // namespace qel::dds
