/*
 * Keeps the delivered sequence numbers of one writer as sorted ranges that neither overlap nor
 * touch. Both methods find their place by binary search, and contains relies on the order and
 * merging that add keeps up.
 */
#include "router/ddsAdapter/DdsDeliveredSamples.h"

#include <algorithm>
#include <iterator>
#include <new>

namespace {

using Range = std::pair<long long, long long>;

/* The first range that begins after the sequence number. */
std::vector<Range>::const_iterator after(const std::vector<Range> &ranges, long long sequence) {
    return std::upper_bound(ranges.begin(), ranges.end(), sequence,
                            [](long long s, const Range &r) { return s < r.first; });
}

} // namespace

bool ROUTERDdsDeliveredRanges::contains(long long sequence) const {
    // Only the last range that begins at or before the number can hold it.
    auto next = after(_ranges, sequence);
    return next != _ranges.begin() && std::prev(next)->second >= sequence;
}

bool ROUTERDdsDeliveredRanges::add(long long sequence) {
    /* Most come next in their writer's order. */
    if (!_ranges.empty() && _ranges.back().second + 1 == sequence) {
        ++_ranges.back().second;
        return true;
    }
    auto next = _ranges.begin() + (after(_ranges, sequence) - _ranges.cbegin());
    const bool joinsBefore = next != _ranges.begin() && std::prev(next)->second + 1 >= sequence;
    const bool joinsAfter = next != _ranges.end() && next->first == sequence + 1;
    // With [1,3] and [5,7], adding 4 joins both into [1,7]; adding 2 changes nothing, as max keeps
    // the 3.
    if (joinsBefore && joinsAfter) {
        std::prev(next)->second = next->second;
        _ranges.erase(next);
    } else if (joinsBefore) {
        std::prev(next)->second = std::max(std::prev(next)->second, sequence);
    } else if (joinsAfter) {
        next->first = sequence;
    } else {
        try {
            _ranges.emplace(next, sequence, sequence);
        } catch (const std::bad_alloc &) {
            return false;
        }
        // The dropped range may be the one just added, and the result is still true.
        if (_ranges.size() > ROUTER_DDS_DELIVERED_RANGES_MAX) {
            _ranges.erase(_ranges.begin());
        }
    }
    return true;
}
