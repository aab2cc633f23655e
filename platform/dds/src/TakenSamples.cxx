// The samples a reader has taken (see TakenSamples.hpp).
#include "TakenSamples.hpp"

#include <algorithm>
#include <cstring>

namespace qel::dds {

namespace {

// The word of `bits` (a power of two of them) that holds seq (> 0).
inline size_t wordOf(const std::vector<uint64_t> &bits, int64_t seq) {
    return (static_cast<uint64_t>(seq) / 64) & (bits.size() - 1);
}

inline bool hasBit(const std::vector<uint64_t> &bits, int64_t seq) {
    return (bits[wordOf(bits, seq)] >> (static_cast<uint64_t>(seq) % 64) & 1) != 0;
}

// Whether seq's bit was set; sets it when `set`, clears it otherwise.
inline bool takeBit(std::vector<uint64_t> &bits, int64_t seq, bool set) {
    uint64_t &word = bits[wordOf(bits, seq)];
    const uint64_t bit = uint64_t{1} << (static_cast<uint64_t>(seq) % 64);
    const bool was = (word & bit) != 0;
    word = set ? word | bit : word & ~bit;
    return was;
}

} // namespace

TakenSamples::Writer &TakenSamples::writerFor(const Guid &writer, int64_t seq) {
    auto found = writers_.find(writer);
    if (found == writers_.end()) {
        if (writers_.size() >= kWritersKept)
            writers_.erase(std::min_element(
                writers_.begin(), writers_.end(),
                [](const auto &a, const auto &b) { return a.second.lastUse < b.second.lastUse; }));
        found = writers_.emplace(writer, Writer{}).first;
        // The first sample in the middle of the window: those just before it may come later.
        found->second.base = std::max<int64_t>(0, seq - kWindow / 2);
        found->second.runStart = found->second.base + 1;
        found->second.top = found->second.base;
    }
    last_ = &found->second;
    std::memcpy(lastGuid_, writer.data(), sizeof lastGuid_);
    return *last_;
}

// Extends the run over the numbers taken just above it.
inline void TakenSamples::advance(Writer &w) {
    while (takeBit(w.bits, w.base + 1, false))
        ++w.base;
    w.top = std::max(w.top, w.base);
}

// Once nothing above the run is left, the window goes back to its narrowest.
inline void TakenSamples::narrow(Writer &w) {
    if (w.base == w.top && w.window() > kWindow)
        w.bits = Bits(kWindow / 64);
}

// Makes the window reach seq, beyond it: wider when moving it up would leave a gap behind, and
// moved up if still short.
void TakenSamples::reach(Writer &w, int64_t seq) {
    if (w.window() < kMaxWindow && leavesGap(w, seq - w.window()))
        widen(w, seq);
    if (seq > w.base + w.window())
        slide(w, seq);
}

// Whether moving the window up to start above `base` would leave below it a number not taken
// above one taken: a gap that a later take may fill, one range more each time.
bool TakenSamples::leavesGap(const Writer &w, int64_t base) {
    bool takenBelow = w.runStart <= w.base || !w.ranges.empty();
    for (int64_t s = w.base + 1; s <= base; ++s) {
        if (s > w.top)
            return takenBelow;
        const bool taken = hasBit(w.bits, s);
        if (takenBelow && !taken)
            return true;
        takenBelow = takenBelow || taken;
    }
    return false;
}

// Makes the window twice as wide, as many times as it takes to reach seq or kMaxWindow.
void TakenSamples::widen(Writer &w, int64_t seq) {
    size_t words = w.bits.size();
    while (seq > w.base + static_cast<int64_t>(words) * 64 && words < kMaxWindow / 64)
        words *= 2;
    Bits bits(words);
    for (int64_t s = w.base + 1; s <= w.top; ++s)
        if (takeBit(w.bits, s, false))
            takeBit(bits, s, true);
    w.bits = std::move(bits);
}

// Moves the window up so that it ends at seq: the run and what was taken below the new window
// go to the ranges, and the run starts again above what is missing.
void TakenSamples::slide(Writer &w, int64_t seq) {
    if (w.runStart <= w.base)
        keepBelow(w, w.runStart, w.base);
    const int64_t base = seq - w.window();
    for (int64_t s = w.base + 1; s <= std::min(base, w.top); ++s) {
        // A sparse writer's window is mostly empty words.
        if (s % 64 == 0 && w.bits[wordOf(w.bits, s)] == 0)
            s += 63;
        else if (takeBit(w.bits, s, false))
            keepBelow(w, s, s);
    }
    w.base = base;
    w.runStart = base + 1;
    advance(w);
}

// Records [first, last], below the run, among the ranges.
void TakenSamples::keepBelow(Writer &w, int64_t first, int64_t last) {
    auto &ranges = w.ranges;
    auto after = std::upper_bound(ranges.begin(), ranges.end(), first,
                                  [](int64_t s, const auto &r) { return s < r.first; });
    const bool joinsBefore = after != ranges.begin() && std::prev(after)->second + 1 == first;
    const bool joinsAfter = after != ranges.end() && after->first == last + 1;
    if (joinsBefore && joinsAfter) {
        std::prev(after)->second = after->second;
        ranges.erase(after);
    } else if (joinsBefore) {
        std::prev(after)->second = last;
    } else if (joinsAfter) {
        after->first = first;
    } else {
        ranges.emplace(after, first, last);
        if (ranges.size() > kRangesKept)
            ranges.erase(ranges.begin());
    }
}

bool TakenSamples::takenBelow(const Writer &w, int64_t seq) {
    auto after = std::upper_bound(w.ranges.begin(), w.ranges.end(), seq,
                                  [](int64_t s, const auto &r) { return s < r.first; });
    return after != w.ranges.begin() && std::prev(after)->second >= seq;
}

bool TakenSamples::takenBefore(const Guid &writer, int64_t seq) {
    uint64_t guid[2];
    std::memcpy(guid, writer.data(), sizeof guid);
    Writer &w = last_ != nullptr && guid[0] == lastGuid_[0] && guid[1] == lastGuid_[1]
                    ? *last_
                    : writerFor(writer, seq);
    w.lastUse = ++uses_;
    if (seq <= w.base) {
        if (seq >= w.runStart || takenBelow(w, seq))
            return true;
        if (seq + 1 == w.runStart)
            w.runStart = seq;
        else
            keepBelow(w, seq, seq);
        return false;
    }
    if (seq > w.base + w.window())
        reach(w, seq);
    if (seq == w.base + 1) {
        ++w.base;
        advance(w);
        narrow(w);
        return false;
    }
    w.top = std::max(w.top, seq);
    return takeBit(w.bits, seq, true);
}

void TakenSamples::takenUpTo(const Guid &writer, int64_t seq) {
    Writer &w = writerFor(writer, seq);
    w.lastUse = ++uses_;
    if (seq > w.base) {
        // What the window held up to seq is in the run now.
        for (int64_t s = w.base + 1; s <= std::min(seq, w.top); ++s)
            takeBit(w.bits, s, false);
        w.base = seq;
        advance(w);
        narrow(w);
    }
    if (seq + 1 >= w.runStart) {
        w.runStart = 1;
        w.ranges.clear();
        return;
    }
    // Below the run: [1, seq] takes in the ranges it meets.
    auto &ranges = w.ranges;
    int64_t last = seq;
    auto met = ranges.begin();
    for (; met != ranges.end() && met->first <= seq + 1; ++met)
        last = std::max(last, met->second);
    ranges.erase(ranges.begin(), met);
    if (last + 1 >= w.runStart) {
        w.runStart = 1;
        return;
    }
    ranges.emplace(ranges.begin(), 1, last);
}

void TakenSamples::takenUpTo(const Guid &writer, const Guid &key, int64_t seq) {
    int64_t &upTo = instancesUpTo_[{writer, key}];
    upTo = std::max(upTo, seq);
}

bool TakenSamples::takenBefore(const Guid &writer, const Guid &key, int64_t seq) {
    if (!instancesUpTo_.empty()) {
        const auto found = instancesUpTo_.find({writer, key});
        if (found != instancesUpTo_.end() && seq <= found->second)
            return true;
    }
    return takenBefore(writer, seq);
}

size_t TakenSamples::rangeCount(const Guid &writer) const {
    auto found = writers_.find(writer);
    return found == writers_.end() ? 0 : found->second.ranges.size();
}

int64_t TakenSamples::windowSize(const Guid &writer) const {
    auto found = writers_.find(writer);
    return found == writers_.end() ? 0 : found->second.window();
}

} // namespace qel::dds
