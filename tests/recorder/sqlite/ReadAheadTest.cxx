// The read-ahead of a replayed stream hands out the rows its maker made, in order and each once,
// whichever thread made them: rows left out are skipped, a failure reaches the reader once,
// after the rows made before it, and a restart drops what was made ahead.
#include "recorder/sqlite/ReadAhead.hpp"
#include "recorder/sqlite/ReadAheadWorkers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

using qel::recording::sqlite::ReadAhead;
using qel::recording::sqlite::ReadAheadWorkers;
using qel::recording::sqlite::RowSample;
using qel::recording::sqlite::RowSamples;

// Rows 0 to `count` - 1 as timestamps; `left_out` rows are skipped, and making row `failing`
// throws once.
struct CountingMaker {
    int64_t count = 0;
    int64_t left_out_every = 0;
    int64_t failing = -1;
    // The row made next; moved by a restart.
    std::atomic<int64_t> next{0};
    bool failed = false;

    ReadAhead::Made make(RowSample &holder) {
        const int64_t row = next.load();
        if (row >= count) {
            return ReadAhead::Made::END;
        }
        if (row == failing && !failed) {
            failed = true;
            throw std::runtime_error("row not readable");
        }
        next = row + 1;
        if (left_out_every > 0 && row % left_out_every == 0) {
            return ReadAhead::Made::LEFT_OUT;
        }
        holder.timestamp = row;
        holder.size = 16;
        return ReadAhead::Made::ROW;
    }
};

// Every row the read-ahead hands out until none is left, or until what making one threw.
std::vector<int64_t> drain(ReadAhead &ahead) {
    std::vector<int64_t> rows;
    RowSamples spares;
    while (RowSample *row = ahead.next()) {
        rows.push_back(row->timestamp);
        spares.push_back(ahead.take());
        if (spares.size() == 10) {
            ahead.give_back(spares);
        }
    }
    return rows;
}

std::vector<int64_t> expected_rows(int64_t from, int64_t to, int64_t left_out_every) {
    std::vector<int64_t> rows;
    for (int64_t row = from; row < to; ++row) {
        if (left_out_every == 0 || row % left_out_every != 0) {
            rows.push_back(row);
        }
    }
    return rows;
}

TEST(ReadAhead, HandsOutEveryRowMadeInOrderOnceAndSkipsThoseLeftOut) {
    // More rows than are read ahead at once, so that making stops and starts again.
    const int64_t count = 3 * static_cast<int64_t>(ReadAhead::MAX_ROWS) + 7;
    for (const int64_t left_out_every : {int64_t{0}, int64_t{3}}) {
        ReadAheadWorkers workers;
        CountingMaker maker;
        maker.count = count;
        maker.left_out_every = left_out_every;
        ReadAhead ahead(workers, [&maker](RowSample &holder) { return maker.make(holder); });
        EXPECT_EQ(drain(ahead), expected_rows(0, count, left_out_every))
            << "every " << left_out_every << " left out";
        EXPECT_TRUE(ahead.exhausted());
        EXPECT_EQ(ahead.next(), nullptr);
    }
}

TEST(ReadAhead, AFailureReachesTheReaderOnceAfterTheRowsBeforeIt) {
    ReadAheadWorkers workers;
    CountingMaker maker;
    maker.count = 100;
    maker.failing = 40;
    ReadAhead ahead(workers, [&maker](RowSample &holder) { return maker.make(holder); });
    std::vector<int64_t> rows;
    RowSamples spares;
    EXPECT_THROW(
        {
            while (RowSample *row = ahead.next()) {
                rows.push_back(row->timestamp);
                spares.push_back(ahead.take());
            }
        },
        std::runtime_error);
    EXPECT_EQ(rows, expected_rows(0, 40, 0));
    // Handed over once: the next read goes on from the row that failed.
    EXPECT_EQ(drain(ahead), expected_rows(40, 100, 0));
}

TEST(ReadAhead, ARestartDropsTheRowsMadeAheadAndMakesFromWhereTheMakerStands) {
    ReadAheadWorkers workers;
    CountingMaker maker;
    maker.count = 1000;
    ReadAhead ahead(workers, [&maker](RowSample &holder) { return maker.make(holder); });
    ASSERT_NE(ahead.next(), nullptr);
    EXPECT_EQ(ahead.next()->timestamp, 0);
    ahead.take();
    {
        // No row is made while held: the maker may be moved meanwhile (a jump).
        const ReadAhead::Hold hold = ahead.hold(true);
        maker.next = 900;
    }
    EXPECT_EQ(drain(ahead), expected_rows(900, 1000, 0));
}

} // namespace
