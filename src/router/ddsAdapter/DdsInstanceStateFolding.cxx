/*
 * Picks the samples of a batch after which the end of their instance must be forwarded. One pass
 * notes the last not-alive sample per instance and forgets instances that got new data; a second
 * compares the rest with the states remembered from earlier batches and asks the reader for
 * leftovers. That memory outlives the call, so batches must be folded in the order they were
 * taken.
 */
#include "router/ddsAdapter/DdsInstanceStateFolding.h"

#include <algorithm>
#include <cstring>

namespace qel::router {

namespace {

// Reads at most one sample and leaves it in the reader, since a later batch must still deliver it.
// Any result but OK counts as no more.
bool holdsMore(DDS_DataReader *reader, const DDS_InstanceHandle_t &handle) {
    DDS_SerializedSample *samples = nullptr;
    DDS_Long count = 0;
    struct DDS_SampleInfoSeq infos = DDS_SEQUENCE_INFO_INITIALIZER;
    if (DDS_DataReader_read_or_take_instance_serialized(
            reader, &samples, &count, &infos, 1, &handle, DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
            DDS_ANY_INSTANCE_STATE, DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK) {
        return false;
    }
    DDS_DataReader_return_loan_serialized(reader, samples, &infos);
    return true;
}

} // namespace

InstanceStateFolding::InstanceStateFolding(std::size_t capacity) : capacity_(capacity) {}

void InstanceStateFolding::fold(DDS_DataReader *reader, const DDS_SampleInfo *const *infos,
                                int count, std::vector<int> &positions) {
    positions.clear();
    lastOf_.clear();
    for (int i = 0; i < count; ++i) {
        Key key;
        std::memcpy(key.data(), infos[i]->instance_handle.keyHash.value, key.size());
        /* Asked only when an instance's end was forwarded: most batches hold live samples of
         * instances that never ended. */
        if (infos[i]->valid_data && !forwarded_.empty()) {
            // This also happens when the sample's state is already disposed again: with the old
            // record gone, the second dispose goes out too.
            forwarded_.erase(key); /* alive again */
        }
        if (infos[i]->instance_state != DDS_ALIVE_INSTANCE_STATE) {
            // Later indices overwrite earlier ones: not-alive samples of one instance at 0, 2 and
            // 5 leave 5.
            lastOf_[key] = i;
        }
    }
    for (const auto &[key, i] : lastOf_) {
        const DDS_SampleInfo *info = infos[i];
        auto known = forwarded_.find(key);
        if (known != forwarded_.end() && known->second == info->instance_state) {
            continue;
        }
        if (holdsMore(reader, info->instance_handle)) {
            continue;
        }
        positions.push_back(i);
        if (known != forwarded_.end()) {
            known->second = info->instance_state;
            continue;
        }
        forwarded_.emplace(key, info->instance_state);
        order_.push_back(key);
        while (forwarded_.size() > capacity_ && !order_.empty()) {
            forwarded_.erase(order_.front());
            order_.pop_front();
        }
        /* Keys erased when their instance came back stay in the order until reached. */
        if (order_.size() > 2 * capacity_ + 16) {
            std::deque<Key> live;
            for (const Key &k : order_) {
                if (forwarded_.count(k) != 0) {
                    live.push_back(k);
                }
            }
            order_.swap(live);
        }
    }
    // The map is walked in key order, not batch order.
    std::sort(positions.begin(), positions.end());
}

} // namespace qel::router
