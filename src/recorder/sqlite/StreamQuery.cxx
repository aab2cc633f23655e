#include "recorder/sqlite/StreamQuery.hpp"

#include <algorithm>
#include <cstdint>

namespace qel::recording::sqlite {

namespace {

constexpr __int128 PAST_LAST_ROWID = static_cast<__int128>(INT64_MAX) + 1;

int64_t clamped(__int128 value) {
    if (value > INT64_MAX) {
        return INT64_MAX;
    }
    return value < INT64_MIN ? INT64_MIN : static_cast<int64_t>(value);
}

} // namespace

StreamQuery::StreamQuery(SQLiteConnectionSet &connections, const std::string &select,
                         const std::string &table, const std::string &timestamp_field,
                         int32_t timestamp_index, int64_t start, int64_t end, int64_t begin,
                         bool reverse)
    : rows_(connections.connections()), start_(start), end_(end), begin_timestamp_(begin),
      reverse_(reverse),
      stored_order_(stored_in_timestamp_order(connections, table, timestamp_field)) {
    std::string statement = select + "WHERE ";
    if (stored_order_ && !reverse_) {
        statement = rowid_range_statement(select);
    } else if (stored_order_) {
        statement += "RowID <= ?1 AND RowID >= ?2 AND SampleInfo_valid_data = TRUE "
                     "ORDER BY RowID DESC";
    } else if (reverse_) {
        statement += timestamp_field + " >= " + std::to_string(start) + " AND " + timestamp_field +
                     " <= ? AND SampleInfo_valid_data = TRUE ORDER BY " + timestamp_field + " DESC";
    } else {
        statement += timestamp_field + " >= ? AND " + timestamp_field +
                     " <= " + std::to_string(end) + " ORDER BY " + timestamp_field;
    }
    connections.begin(statement, rows_, false, false);
    if (stored_order_) {
        prepare_probes(connections, table, timestamp_field);
    }
    // Files overlap in time (late joiners' history, several writers, clock skew): their rows
    // are merged, so the next query's bound past the last row read repeats none. The merge
    // reads each row's timestamp.
    rows_.merge_by(timestamp_index, reverse_);
}

std::string StreamQuery::rowid_range_statement(const std::string &select) {
    return select + "WHERE RowID >= ?1 AND RowID <= ?2 ORDER BY RowID";
}

bool StreamQuery::stored_in_timestamp_order(SQLiteConnectionSet &connections,
                                            const std::string &table,
                                            const std::string &timestamp_field) {
    const std::string statement = "SELECT " + timestamp_field + ",typeof(" + timestamp_field +
                                  ")='integer' FROM " + apputils::sql_identifier(table) +
                                  " ORDER BY RowID";
    for (SQLiteConnectionSet::SQLiteConnection &connection : connections.connections()) {
        if (!connection.table_exists(table)) {
            continue;
        }
        const SQLiteConnectionSet::SQLiteConnection::HandleLock lock(connection);
        int64_t previous = INT64_MIN;
        for (auto row = connection.begin(statement, true, true); !row.at_end(); ++row) {
            int64_t timestamp = 0;
            int64_t integer = 0;
            row.get(0, timestamp);
            row.get(1, integer);
            if (integer == 0 || timestamp < previous) {
                return false;
            }
            previous = timestamp;
        }
    }
    return true;
}

void StreamQuery::prepare_probes(SQLiteConnectionSet &connections, const std::string &table,
                                 const std::string &timestamp_field) {
    const std::string statement = "SELECT RowID," + timestamp_field + " FROM " +
                                  apputils::sql_identifier(table) +
                                  " WHERE RowID >= ? ORDER BY RowID LIMIT 1";
    const std::string last = "SELECT max(RowID) FROM " + apputils::sql_identifier(table);
    // Registered with their connections by address: the vectors never grow past this.
    probes_.reserve(rows_.size());
    last_probes_.reserve(rows_.size());
    for (const std::size_t index : rows_.connection_indexes()) {
        probes_.push_back(connections.connections()[index].begin(statement, false, false));
        last_probes_.push_back(connections.connections()[index].begin(last, false, false));
    }
}

__int128 StreamQuery::first_row_at(std::size_t file, __int128 timestamp) {
    SQLiteConnectionSet::SQLiteConnection::RowIterator &row = probes_[file];
    // The rows at or after a rowid: the first of them, when there is one. The probe is reset
    // at once: a statement left on a row would keep the file's read lock, and a recorder
    // writing the file would wait for it.
    const auto first_from = [&row](int64_t rowid, int64_t &found, int64_t &found_timestamp) {
        row.bind(1, rowid);
        ++row;
        const bool exists = !row.at_end();
        if (exists) {
            row.get(0, found);
            row.get(1, found_timestamp);
        }
        row.reset();
        return exists;
    };
    int64_t rowid = 0;
    int64_t row_timestamp = 0;
    if (timestamp > INT64_MAX || !first_from(INT64_MIN, rowid, row_timestamp)) {
        return PAST_LAST_ROWID;
    }
    // Every row before `low` is earlier than `timestamp`, every row from `high` on is not.
    __int128 low = rowid;
    __int128 high = PAST_LAST_ROWID;
    while (low < high) {
        const __int128 middle = low + (high - low) / 2;
        if (!first_from(clamped(middle), rowid, row_timestamp) || row_timestamp >= timestamp) {
            high = middle;
        } else {
            low = static_cast<__int128>(rowid) + 1;
        }
    }
    return low;
}

void StreamQuery::bind_stored_order(int64_t bound) {
    ranges_.clear();
    for (std::size_t file = 0; file < rows_.size(); ++file) {
        // Forward the rows from the bound to the end, in reverse from the bound down to the
        // start; a range whose first rowid is past its last is empty.
        const __int128 from = reverse_ ? first_row_at(file, static_cast<__int128>(bound) + 1) - 1
                                       : first_row_at(file, bound);
        const __int128 to = reverse_ ? first_row_at(file, start_)
                                     : first_row_at(file, static_cast<__int128>(end_) + 1) - 1;
        const bool empty = reverse_ ? from < to : from > to;
        SQLiteConnectionSet::SQLiteConnection::RowIterator &rows = rows_.iterator(file);
        rows.bind(1, empty ? (reverse_ ? INT64_MIN : INT64_MAX) : clamped(from));
        rows.bind(2, empty ? (reverse_ ? INT64_MAX : INT64_MIN) : clamped(to));
        // Forward, up to the file's last row now: rows stored later are in the next run's.
        const __int128 stored_to = reverse_ ? to : std::min(to, last_row(file));
        ranges_.emplace_back(empty ? (reverse_ ? INT64_MIN : INT64_MAX) : clamped(from),
                             empty ? (reverse_ ? INT64_MAX : INT64_MIN) : clamped(stored_to));
    }
}

__int128 StreamQuery::last_row(std::size_t file) {
    SQLiteConnectionSet::SQLiteConnection::RowIterator &row = last_probes_[file];
    ++row;
    // A table without rows has none: before any rowid.
    int64_t last = INT64_MIN;
    const bool found = !row.at_end() && !row.is_null(0);
    if (found) {
        row.get(0, last);
    }
    row.reset();
    return found ? static_cast<__int128>(last) : static_cast<__int128>(INT64_MIN) - 1;
}

bool StreamQuery::reposition(int64_t bound) {
    rows_.reset();
    if (stored_order_) {
        bind_stored_order(bound);
    } else {
        rows_.bind(1, bound);
    }
    rows_.begin();
    if (rows_.at_end()) {
        current_timestamp_ = INT64_MAX;
        return false;
    }
    current_timestamp_ = rows_.merge_key();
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
        current_timestamp_ = rows_.merge_key();
        begin_timestamp_ = past(current_timestamp_);
    }
}

} // namespace qel::recording::sqlite
