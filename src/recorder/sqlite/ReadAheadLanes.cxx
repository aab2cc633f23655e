/*
 * Strings the chunks of several lanes into one stream of rows. Reading, taking and giving back go
 * to the lane at current_, which moves on only when head() meets a mark or a restart sets it back
 * to the first lane. take() uses the lane where next() or ready() left current_, so one of them
 * comes before it.
 */
#include "recorder/sqlite/ReadAheadLanes.hpp"

namespace qel::recording::sqlite {

ReadAheadLanes::ReadAheadLanes(ReadAheadWorkers &workers, std::size_t lanes, const Maker &make) {
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        lanes_.push_back(std::make_unique<ReadAhead>(
            workers, [make, lane](RowSample &holder) { return make(lane, holder); }));
    }
}

RowSample *ReadAheadLanes::head(bool wait) {
    for (;;) {
        ReadAhead &lane = *lanes_[current_];
        RowSample *row = wait ? lane.next() : lane.ready();
        // Null is returned without trying another lane: a later lane's rows would come ahead of
        // what is left of this chunk.
        if (row == nullptr || !row->ends_chunk) {
            return row;
        }
        RowSamples mark;
        mark.push_back(lane.take());
        lane.give_back(mark);
        // With three lanes the reader goes 0, 1, 2 and back to 0.
        current_ = (current_ + 1) % lanes_.size();
    }
}

RowSample *ReadAheadLanes::next() {
    return head(true);
}

RowSample *ReadAheadLanes::ready() {
    return head(false);
}

std::unique_ptr<RowSample> ReadAheadLanes::take() {
    return lanes_[current_]->take();
}

bool ReadAheadLanes::exhausted() {
    return lanes_[current_]->exhausted();
}

void ReadAheadLanes::give_back(RowSamples &spares) {
    // To the lane whose rows are being taken: it makes rows again in their place, while the
    // others are full.
    lanes_[current_]->give_back(spares);
}

ReadAheadLanes::Hold ReadAheadLanes::hold(bool restart) {
    std::vector<ReadAhead::Hold> holds;
    for (const std::unique_ptr<ReadAhead> &lane : lanes_) {
        holds.push_back(lane->hold(restart));
    }
    if (restart) {
        current_ = 0;
    }
    return Hold(std::move(holds));
}

} // namespace qel::recording::sqlite
