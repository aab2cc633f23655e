// What a reader received at the protocol level, in all and from each writer it receives from:
// the samples that arrived, those its content filter dropped and those a take dropped as copies
// of samples taken before, and the highest sequence number each writer's samples reached. The
// counts of the last writers lost stay, so that what a writer sent before it went can still be
// told; beyond them a lost one goes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace qel::dds {

class ProtocolCounts {
public:
    struct Counts {
        int64_t received = 0;
        int64_t filtered = 0;
        int64_t duplicates = 0;
    };
    using Guid = std::array<unsigned char, 16>;

    // Called by Cyclone's receive threads for each sample that arrives from the writer, its
    // sequence number `seq` (0 when unknown); one lost on arrival is not counted as received.
    void arrived(uint64_t writerIid, const unsigned char guid[16], int64_t seq, bool lost) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!lost)
            ++total_.received;
        if (Writer *w = byIid(writerIid, guid)) {
            if (!lost)
                ++w->counts.received;
            w->highest = std::max(w->highest, seq);
        }
    }
    // Whether the writer, which the reader received samples from and did not lose, has yet to
    // deliver its sample `seq`: samples of one writer arrive in its order.
    bool behind(const unsigned char guid[16], int64_t seq) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Writer &w : writers_)
            if (!w.lost && w.highest > 0 && std::memcmp(w.guid.data(), guid, 16) == 0)
                return w.highest < seq;
        return false;
    }
    void filtered(uint64_t writerIid) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++total_.filtered;
        if (Writer *w = byIid(writerIid, nullptr))
            ++w->counts.filtered;
    }
    void duplicate(const unsigned char guid[16]) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++total_.duplicates;
        if (Writer *w = byGuid(guid))
            ++w->counts.duplicates;
    }
    void writerLost(const unsigned char guid[16]) {
        std::lock_guard<std::mutex> lock(mutex_);
        Writer *w = byGuid(guid);
        if (w == nullptr || w->lost)
            return;
        w->lost = true;
        w->iid = 0;
        if (++lost_ <= kLostKept)
            return;
        for (size_t i = 0; i < writers_.size(); ++i) {
            if (writers_[i].lost) {
                writers_.erase(writers_.begin() + static_cast<std::ptrdiff_t>(i));
                --lost_;
                last_ = 0;
                return;
            }
        }
    }
    Counts total() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return total_;
    }
    // False for a writer the reader received nothing from, or lost long ago.
    bool ofWriter(const unsigned char guid[16], Counts &out) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Writer &w : writers_) {
            if (std::memcmp(w.guid.data(), guid, 16) == 0) {
                out = w.counts;
                return true;
            }
        }
        return false;
    }

private:
    static constexpr size_t kLostKept = 64;
    struct Writer {
        uint64_t iid; // 0 once lost
        Guid guid;
        Counts counts;
        bool lost;
        int64_t highest;
    };
    // The writer of that instance id; a new one (with `guid`) when not known yet and `guid` is
    // given. NULL when unknown, or out of memory (its sample still counts in the total).
    Writer *byIid(uint64_t iid, const unsigned char *guid) {
        if (last_ < writers_.size() && writers_[last_].iid == iid)
            return &writers_[last_];
        for (size_t i = 0; i < writers_.size(); ++i) {
            if (writers_[i].iid == iid) {
                last_ = i;
                return &writers_[i];
            }
        }
        if (guid == nullptr)
            return nullptr;
        try {
            Writer w{iid, {}, {}, false, 0};
            std::memcpy(w.guid.data(), guid, 16);
            writers_.push_back(w);
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
        last_ = writers_.size() - 1;
        return &writers_.back();
    }
    Writer *byGuid(const unsigned char guid[16]) {
        for (Writer &w : writers_)
            if (std::memcmp(w.guid.data(), guid, 16) == 0)
                return &w;
        return nullptr;
    }

    mutable std::mutex mutex_;
    Counts total_;
    std::vector<Writer> writers_;
    size_t lost_ = 0;
    size_t last_ = 0;
};

} // namespace qel::dds
