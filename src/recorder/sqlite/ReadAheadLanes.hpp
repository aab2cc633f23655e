// The rows of one stream made ahead on several threads at once. The stream is read in chunks
// dealt to its lanes in turn, each lane a ReadAhead of its own on a thread of ReadAheadWorkers
// that ends each of its chunks with a mark (RowSample::ends_chunk); the reader takes the chunks
// in order, lane after lane, and so gets the rows in the stream's order.
#pragma once

#include "recorder/sqlite/ReadAhead.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace qel::recording::sqlite {

class ReadAheadLanes {
public:
    // Makes the next row of the lane at `lane` as ReadAhead's maker does; each chunk of the lane
    // ends with a row made a mark, and the lane's last chunk with END.
    typedef std::function<ReadAhead::Made(std::size_t lane, RowSample &holder)> Maker;

    ReadAheadLanes(ReadAheadWorkers &workers, std::size_t lanes, const Maker &make);
    ReadAheadLanes(const ReadAheadLanes &) = delete;
    ReadAheadLanes &operator=(const ReadAheadLanes &) = delete;

    // As ReadAhead's, across the lanes.
    RowSample *next();
    RowSample *ready();
    std::unique_ptr<RowSample> take();
    bool exhausted();
    void give_back(RowSamples &spares);

    // Every lane held (ReadAhead::Hold); with `restart`, the reader starts again with the first
    // lane, whose maker then starts the first chunk.
    class Hold {
    public:
        explicit Hold(std::vector<ReadAhead::Hold> holds) : holds_(std::move(holds)) {}

    private:
        std::vector<ReadAhead::Hold> holds_;
    };
    Hold hold(bool restart);

private:
    // The current lane's next row, past the marks that end chunks, each moving the reader to
    // the next lane; null when there is none (made yet, unless it is to `wait`).
    RowSample *head(bool wait);

    std::vector<std::unique_ptr<ReadAhead>> lanes_;
    // The lane whose chunk the reader reads.
    std::size_t current_ = 0;
};

} // namespace qel::recording::sqlite
