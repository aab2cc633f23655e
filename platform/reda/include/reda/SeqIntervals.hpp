// A set of sequence numbers kept as disjoint intervals, both ends included: adjacent or
// overlapping intervals merge, so a run of numbers costs one entry.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>

namespace qel::reda {

class SeqIntervals {
public:
    // Whether the set grew. Throws std::bad_alloc.
    bool add(int64_t first, int64_t last) {
        if (first > last)
            return false;
        auto it = runs_.upper_bound(first);
        if (it != runs_.begin()) {
            auto before = std::prev(it);
            if (before->second >= last)
                return false;
            if (before->second >= first - 1) {
                first = before->first;
                it = before;
            }
        }
        while (it != runs_.end() && it->first <= last + 1) {
            if (it->second > last)
                last = it->second;
            it = runs_.erase(it);
        }
        runs_.emplace_hint(it, first, last);
        return true;
    }
    bool add(const SeqIntervals &other) {
        bool grew = false;
        for (const auto &run : other.runs_)
            grew = add(run.first, run.second) || grew;
        return grew;
    }
    bool contains(int64_t seq) const {
        auto it = runs_.upper_bound(seq);
        return it != runs_.begin() && std::prev(it)->second >= seq;
    }
    bool empty() const { return runs_.empty(); }
    // first -> last, ascending.
    const std::map<int64_t, int64_t> &runs() const { return runs_; }

private:
    std::map<int64_t, int64_t> runs_;
};

} // namespace qel::reda
