// The query of a stream's rows in the order of a timestamp column, descending in reverse, merged
// across the recording's files, and where it stands: the row it is on and the bound the next
// query starts from, past the rows read.
#pragma once

#include "recorder/sqlite/SQLiteConnectionSet.hpp"

#include <cstdint>
#include <string>

namespace qel::recording::sqlite {

class StreamQuery {
public:
    // `select` selects the row's columns, the timestamp at `timestamp_index`, from the stream's
    // table; forward the rows from the bound up to `end`, in reverse the valid rows from
    // `start` up to the bound.
    StreamQuery(SQLiteConnectionSet &connections, const std::string &select,
                const std::string &timestamp_field, int32_t timestamp_index, int64_t start,
                int64_t end, int64_t begin, bool reverse);

    // Runs the query from `bound` and stands on its first row; false when there is none.
    bool reposition(int64_t bound);
    // Moves the begin of the next query past the current row.
    void settle_on_row();
    // Steps to the next row; the begin of the next query goes past the row left.
    void advance();

    SQLiteConnectionSet::SQLiteRowIteratorSet &rows() { return rows_; }
    bool at_end() const { return rows_.at_end(); }
    // The timestamp of the current row; INT64_MAX past the last.
    int64_t current_timestamp() const { return current_timestamp_; }
    void clear_current_timestamp() { current_timestamp_ = INT64_MAX; }
    int64_t begin_timestamp() const { return begin_timestamp_; }
    void set_begin_timestamp(int64_t begin) { begin_timestamp_ = begin; }

private:
    // The bound past `timestamp` in the query's order.
    int64_t past(int64_t timestamp) const { return reverse_ ? timestamp - 1 : timestamp + 1; }

    SQLiteConnectionSet::SQLiteRowIteratorSet rows_;
    int32_t timestamp_index_;
    int64_t current_timestamp_ = INT64_MAX;
    int64_t begin_timestamp_;
    bool reverse_;
};

} // namespace qel::recording::sqlite
