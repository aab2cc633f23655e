/* Which disposes and unregisters a batch taken from a DataReader carries. A dispose or
 * unregister reaches a reader either as a sample without data or folded into the instance
 * state of the instance's samples; either way it must go out once, after the instance's last
 * sample. The rule: at the last sample of an instance in the batch whose state is not alive,
 * when that state differs from the one last forwarded for the instance and the reader holds no
 * more samples of it (they come in a later batch, which forwards the state then). */
#ifndef router_ddsAdapter_DdsInstanceStateFolding_h
#define router_ddsAdapter_DdsInstanceStateFolding_h

#include "dds/DataReader.h"

#include <array>
#include <cstddef>
#include <deque>
#include <map>
#include <vector>

namespace qel::router {

class InstanceStateFolding {
public:
    /* Remembers the states of at most `capacity` instances that are not alive; the oldest are
     * forgotten first. */
    explicit InstanceStateFolding(std::size_t capacity);
    InstanceStateFolding() : InstanceStateFolding(65536) {}

    /* Fills `positions` (ascending) with the indices of the batch's samples after which their
     * instance's state (the info's instance_state) must be forwarded. */
    void fold(DDS_DataReader *reader, const DDS_SampleInfo *const *infos, int count,
              std::vector<int> &positions);

    std::size_t rememberedInstances() const { return forwarded_.size(); }

private:
    typedef std::array<unsigned char, 16> Key;
    std::size_t capacity_;
    std::map<Key, DDS_InstanceStateKind> forwarded_; /* last state forwarded, not alive */
    std::deque<Key> order_;                          /* insertion order, for forgetting */
    std::map<Key, int> lastOf_;                      /* per batch, kept for its storage */
};

} // namespace qel::router

#endif /* router_ddsAdapter_DdsInstanceStateFolding_h */
