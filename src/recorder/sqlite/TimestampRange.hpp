// The ranges of timestamp columns over every table of a recording file.
#pragma once

#include "apputils/SQLiteConnection.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace qel::recording::sqlite {

struct TimestampRange {
    // A file without rows: the minimum is the largest value and the maximum 0.
    int64_t min = std::numeric_limits<int64_t>::max();
    int64_t max = 0;
};

// The smallest and largest positive values of each column in the file's tables, in the order of
// `columns`, read in one scan of each table. With `skip_failing_tables` a table that cannot be
// queried (one without a column) is left out; otherwise its error is thrown.
std::vector<TimestampRange> timestamp_ranges(apputils::SQLiteConnection &connection,
                                             const std::vector<std::string> &columns,
                                             bool skip_failing_tables);

// A timestamp in nanoseconds as log lines give it: seconds, a colon, then nanoseconds.
std::string timestamp_text(int64_t timestamp);

inline TimestampRange timestamp_range(apputils::SQLiteConnection &connection,
                                      const std::string &column, bool skip_failing_tables) {
    return timestamp_ranges(connection, {column}, skip_failing_tables).front();
}

} // namespace qel::recording::sqlite
