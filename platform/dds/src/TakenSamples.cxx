// The samples a reader has taken (see TakenSamples.hpp).
#include "TakenSamples.hpp"

#include <algorithm>

namespace qel::dds {

TakenSamples::Writer &TakenSamples::writerFor(const Guid &writer) {
    if (last_ != nullptr && lastGuid_ == writer)
        return *last_;
    auto found = writers_.find(writer);
    if (found == writers_.end()) {
        if (writers_.size() >= kWritersKept)
            writers_.erase(std::min_element(
                writers_.begin(), writers_.end(),
                [](const auto &a, const auto &b) { return a.second.lastUse < b.second.lastUse; }));
        found = writers_.emplace(writer, Writer{}).first;
    }
    last_ = &found->second;
    lastGuid_ = writer;
    return *last_;
}

bool TakenSamples::takenBefore(const Guid &writer, int64_t seq) {
    Writer &w = writerFor(writer);
    w.lastUse = ++uses_;
    auto &ranges = w.ranges;
    // The usual case: the next sample of the writer.
    if (ranges.empty() || seq > ranges.back().second + 1) {
        ranges.emplace_back(seq, seq);
    } else if (seq == ranges.back().second + 1) {
        ranges.back().second = seq;
        return false;
    } else {
        // The first range that starts above seq, and the one before it.
        auto after = std::upper_bound(ranges.begin(), ranges.end(), seq,
                                      [](int64_t s, const auto &r) { return s < r.first; });
        const bool joinsBefore = after != ranges.begin() && std::prev(after)->second + 1 >= seq;
        if (joinsBefore && std::prev(after)->second >= seq)
            return true;
        const bool joinsAfter = after != ranges.end() && after->first == seq + 1;
        if (joinsBefore && joinsAfter) {
            std::prev(after)->second = after->second;
            ranges.erase(after);
        } else if (joinsBefore) {
            std::prev(after)->second = seq;
        } else if (joinsAfter) {
            after->first = seq;
        } else {
            ranges.emplace(after, seq, seq);
        }
    }
    if (ranges.size() > kRangesKept)
        ranges.erase(ranges.begin());
    return false;
}

size_t TakenSamples::rangeCount(const Guid &writer) const {
    auto found = writers_.find(writer);
    return found == writers_.end() ? 0 : found->second.ranges.size();
}

} // namespace qel::dds
