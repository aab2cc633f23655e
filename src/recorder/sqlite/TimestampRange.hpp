// The range of one timestamp column over every table of a recording file.
#pragma once

#include "apputils/SQLiteConnection.hpp"

#include <cstdint>
#include <limits>
#include <string>

namespace qel::recording::sqlite {

struct TimestampRange {
    // A file without rows: the minimum is the largest value and the maximum 0.
    int64_t min = std::numeric_limits<int64_t>::max();
    int64_t max = 0;
};

// The smallest and largest positive values of `column` in the file's tables. With
// `skip_failing_tables` a table that cannot be queried (one without the column) is left out;
// otherwise its error is thrown.
TimestampRange timestamp_range(apputils::SQLiteConnection &connection, const std::string &column,
                               bool skip_failing_tables);

} // namespace qel::recording::sqlite
