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
    // (`base`), then the numbers above it as one bit each, and below the run the older numbers
    // taken as ranges, at most kRangesKept: beyond, the lowest range is forgotten, so a copy of a
    // very old sample may come through again rather than a missing sample that arrives late be
    // dropped. A number beyond the window moves it up, leaving behind what is missing below.
    // A take hands out samples instance by instance, not in sequence order: a burst of many
    // instances comes in strides and leaves a gap between any two numbers of an instance until
    // the last instance is taken. Rather than move up past such gaps, leaving a range for each,
    // the window grows (twice as wide each time) up to kMaxWindow numbers, and goes back to
    // kWindow once a take extends the run over everything above it. So a writer costs at most
    // kMaxWindow / 8 bytes of bits and kRangesKept ranges of 16 bytes (some 6 KiB with the vectors'
    // spare room), the record kWritersKept times that (some 25 MiB) besides the instance marks
    // below.
    static constexpr int64_t kWindow = 512;
    static constexpr int64_t kMaxWindow = 32768;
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
    // Ranges kept below the writer's window, and the numbers the window covers.
    size_t rangeCount(const Guid &writer) const;
    int64_t windowSize(const Guid &writer) const;

private:
    using Bits = std::vector<uint64_t>; // bit seq % (64 * size()), a power of two words
    struct Writer {
        int64_t runStart = 1; // [runStart, base] were all taken (empty when runStart > base)
        int64_t base = 0;
        int64_t top = 0;                // the highest number taken above base, or base
        Bits bits = Bits(kWindow / 64); // for base < seq <= base + window()
        std::vector<std::pair<int64_t, int64_t>> ranges; // below runStart: [first, last]
        uint64_t lastUse = 0;
        int64_t window() const { return static_cast<int64_t>(bits.size()) * 64; }
    };
    Writer &writerFor(const Guid &writer, int64_t seq);
    static void advance(Writer &w);
    static void narrow(Writer &w);
    static void reach(Writer &w, int64_t seq);
    static bool leavesGap(const Writer &w, int64_t base);
    static void widen(Writer &w, int64_t seq);
    static void slide(Writer &w, int64_t seq);
    static bool takenBelow(const Writer &w, int64_t seq);
    static void keepBelow(Writer &w, int64_t first, int64_t last);

    std::map<Guid, Writer> writers_;
    std::map<std::pair<Guid, Guid>, int64_t> instancesUpTo_; // by writer and instance
    Writer *last_ = nullptr;                                 // samples come in runs from one writer
    uint64_t lastGuid_[2] = {};
    uint64_t uses_ = 0;
};

} // namespace qel::dds
