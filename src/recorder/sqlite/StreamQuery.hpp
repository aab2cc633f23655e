// The query of a stream's rows in the order of a timestamp column, descending in reverse, merged
// across the recording's files, and where it stands: the row it is on and the bound the next
// query starts from, past the rows read.
#pragma once

#include "recorder/sqlite/SQLiteConnectionSet.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qel::recording::sqlite {

class StreamQuery {
public:
    // `select` selects the row's columns, the timestamp at `timestamp_index`, from the stream's
    // table `table`; forward the rows from the bound up to `end`, in reverse the valid rows from
    // `start` up to the bound.
    StreamQuery(SQLiteConnectionSet &connections, const std::string &select,
                const std::string &table, const std::string &timestamp_field,
                int32_t timestamp_index, int64_t start, int64_t end, int64_t begin, bool reverse);

    // The statement `select` completes to read, in stored order, the rows of a file between two
    // rowids bound as 1 and 2.
    static std::string rowid_range_statement(const std::string &select);

    // Runs the query from `bound` and stands on its first row; false when there is none.
    bool reposition(int64_t bound);
    // Moves the begin of the next query past the current row.
    void settle_on_row();
    // Steps to the next row; the begin of the next query goes past the row left.
    void advance();
    // Moves the begin of the next query past `timestamp`, the last row read otherwise than
    // through the query.
    void pass(int64_t timestamp) { begin_timestamp_ = past(timestamp); }

    SQLiteConnectionSet::SQLiteRowIteratorSet &rows() { return rows_; }
    bool at_end() const { return rows_.at_end(); }
    // The timestamp of the current row; INT64_MAX past the last.
    int64_t current_timestamp() const { return current_timestamp_; }
    void clear_current_timestamp() { current_timestamp_ = INT64_MAX; }
    int64_t begin_timestamp() const { return begin_timestamp_; }
    // Whether the query runs over ranges of rowids (the recording is stored in timestamp order),
    // and since it was last run, the range of rows of the file of each of the rows' iterators,
    // forward up to the file's last row then; the first past the last when it has no row.
    bool stored_order() const { return stored_order_; }
    const std::vector<std::pair<int64_t, int64_t>> &rowid_ranges() const { return ranges_; }
    void set_begin_timestamp(int64_t begin) { begin_timestamp_ = begin; }

private:
    // The bound past `timestamp` in the query's order.
    int64_t past(int64_t timestamp) const { return reverse_ ? timestamp - 1 : timestamp + 1; }
    // Whether every file's rows have integer timestamps that never decrease as their rowids
    // grow, as the recorder stores them.
    static bool stored_in_timestamp_order(SQLiteConnectionSet &connections,
                                          const std::string &table,
                                          const std::string &timestamp_field);
    // The probe of the file of each of the rows' iterators: the first row at or after a rowid.
    void prepare_probes(SQLiteConnectionSet &connections, const std::string &table,
                        const std::string &timestamp_field);
    // The smallest rowid of the file at `file` whose timestamp is `timestamp` or later; past
    // the largest rowid when there is none. The file's rows are in stored order.
    __int128 first_row_at(std::size_t file, __int128 timestamp);
    // The largest rowid of the file at `file`; before every rowid when it has no row.
    __int128 last_row(std::size_t file);
    // Binds the rows of each file between the bound and the query's other end.
    void bind_stored_order(int64_t bound);

    SQLiteConnectionSet::SQLiteRowIteratorSet rows_;
    int64_t start_;
    int64_t end_;
    int64_t current_timestamp_ = INT64_MAX;
    int64_t begin_timestamp_;
    bool reverse_;
    // For a recording stored in timestamp order, the query runs over a range of rowids found
    // by a binary search of each file, where SQLite would otherwise sort every row of the
    // stream (all columns, into temporary files) on every query; one probe per file.
    bool stored_order_ = false;
    std::vector<SQLiteConnectionSet::SQLiteConnection::RowIterator> probes_;
    // The probe of the largest rowid of each file.
    std::vector<SQLiteConnectionSet::SQLiteConnection::RowIterator> last_probes_;
    std::vector<std::pair<int64_t, int64_t>> ranges_;
};

} // namespace qel::recording::sqlite
