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

    // Per writer: the run of sequence numbers taken without a gap up to the highest such one
    // (`base`), then kWindow numbers above it as one bit each (takes come in instance order, not
    // in sequence order), and below the run the older numbers taken as ranges, at most
    // kRangesKept: beyond, the lowest range is forgotten, so a copy of a very old sample may come
    // through again rather than a missing sample that arrives late be dropped. A number beyond
    // the window moves it up, leaving behind what is missing below.
    static constexpr int64_t kWindow = 512;
    static constexpr size_t kRangesKept = 64;
    // Writers kept at most; the one taken from least recently is forgotten first.
    static constexpr size_t kWritersKept = 4096;

    // Whether the sample `seq` (> 0) of `writer` was taken before; records it when not.
    bool takenBefore(const Guid &writer, int64_t seq);
    // Records every sample of `writer` up to `seq` (> 0) as taken.
    void takenUpTo(const Guid &writer, int64_t seq);
    // The same for the instance `key` alone: a sample of the writer for that instance is taken
    // before when its number is not above `seq`, or as takenBefore says. Kept for good: a
    // persistence service sets it once for each writer and instance its history restored.
    void takenUpTo(const Guid &writer, const Guid &key, int64_t seq);
    // takenBefore, for a sample of the instance `key`.
    bool takenBefore(const Guid &writer, const Guid &key, int64_t seq);

    size_t writerCount() const { return writers_.size(); }
    // Ranges kept below the writer's window.
    size_t rangeCount(const Guid &writer) const;

private:
    static constexpr size_t kWords = kWindow / 64;
    struct Writer {
        int64_t runStart = 1; // [runStart, base] were all taken (empty when runStart > base)
        int64_t base = 0;
        std::array<uint64_t, kWords> bits{}; // bit seq % kWindow, for base < seq <= base + kWindow
        std::vector<std::pair<int64_t, int64_t>> ranges; // below runStart: [first, last]
        uint64_t lastUse = 0;
    };
    Writer &writerFor(const Guid &writer, int64_t seq);
    static bool takeBit(Writer &w, int64_t seq, bool set);
    static void advance(Writer &w);
    static void slide(Writer &w, int64_t seq);
    static bool takenBelow(const Writer &w, int64_t seq);
    static void keepBelow(Writer &w, int64_t first, int64_t last);

    std::map<Guid, Writer> writers_;
    std::map<std::pair<Guid, Guid>, int64_t> instancesUpTo_; // by writer and instance
    Writer *last_ = nullptr; // samples come in runs from one writer
    uint64_t lastGuid_[2] = {};
    uint64_t uses_ = 0;
};

} // namespace qel::dds
