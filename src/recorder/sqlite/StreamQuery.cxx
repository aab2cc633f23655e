#include "recorder/sqlite/StreamQuery.hpp"

namespace qel::recording::sqlite {

StreamQuery::StreamQuery(SQLiteConnectionSet &connections, const std::string &select,
                         const std::string &timestamp_field, int32_t timestamp_index, int64_t start,
                         int64_t end, int64_t begin, bool reverse)
    : rows_(connections.connections()), timestamp_index_(timestamp_index), begin_timestamp_(begin),
      reverse_(reverse) {
    std::string statement = select + "WHERE " + timestamp_field;
    if (reverse_) {
        statement += " >= " + std::to_string(start) + " AND " + timestamp_field +
                     " <= ? AND SampleInfo_valid_data = TRUE ORDER BY " + timestamp_field + " DESC";
    } else {
        statement += " >= ? AND " + timestamp_field + " <= " + std::to_string(end) + " ORDER BY " +
                     timestamp_field;
    }
    connections.begin(statement, rows_, false, false);
    // Files overlap in time (late joiners' history, several writers, clock skew): their rows
    // are merged, so the next query's bound past the last row read repeats none.
    rows_.merge_by(timestamp_index_, reverse_);
}

bool StreamQuery::reposition(int64_t bound) {
    rows_.reset();
    rows_.bind(1, bound);
    rows_.begin();
    if (rows_.at_end()) {
        current_timestamp_ = INT64_MAX;
        return false;
    }
    rows_.get(timestamp_index_, current_timestamp_);
    return true;
}

void StreamQuery::settle_on_row() {
    begin_timestamp_ = past(current_timestamp_);
}

void StreamQuery::advance() {
    const int64_t last = current_timestamp_;
    ++rows_;
    if (rows_.at_end()) {
        current_timestamp_ = INT64_MAX;
        begin_timestamp_ = past(last);
    } else {
        rows_.get(timestamp_index_, current_timestamp_);
        begin_timestamp_ = past(current_timestamp_);
    }
}

} // namespace qel::recording::sqlite
