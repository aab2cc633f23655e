#include "recorder/sqlite/TimestampRange.hpp"

namespace qel::recording::sqlite {

std::vector<TimestampRange> timestamp_ranges(apputils::SQLiteConnection &connection,
                                             const std::vector<std::string> &columns,
                                             bool skip_failing_tables) {
    std::vector<std::string> tables;
    for (auto row = connection.begin("SELECT tbl_name FROM sqlite_master WHERE type = 'table'",
                                     true, true);
         !row.at_end(); ++row) {
        tables.emplace_back();
        row.get(0, tables.back());
    }
    // Rows without a known time (0 or below) are left out of both ends: a MIN over all rows
    // would let one such row hide the table's positive minimum, and with it the file from a
    // replay's time range. Every end of every column comes from one pass over the table: the
    // ranges are read under the storage guard, at each rollover.
    std::string aggregates;
    for (const std::string &column : columns) {
        const std::string known = "(CASE WHEN " + column + " > 0 THEN " + column + " END)";
        aggregates += (aggregates.empty() ? "MIN" : ", MIN") + known + ", MAX" + known;
    }
    std::vector<TimestampRange> ranges(columns.size());
    for (const std::string &table : tables) {
        try {
            auto row = connection.begin(
                "SELECT " + aggregates + " FROM " + apputils::sql_identifier(table), true, true);
            for (std::size_t i = 0; i < columns.size(); ++i) {
                int64_t min = 0;
                int64_t max = 0;
                row.get(static_cast<int>(2 * i), min);
                row.get(static_cast<int>(2 * i + 1), max);
                if (min > 0 && min < ranges[i].min) { // NULL, read as 0: no row with a known time
                    ranges[i].min = min;
                }
                if (max > ranges[i].max) {
                    ranges[i].max = max;
                }
            }
        } catch (const std::exception &) {
            if (!skip_failing_tables) {
                throw;
            }
        }
    }
    return ranges;
}

std::string timestamp_text(int64_t timestamp) {
    return std::to_string(timestamp / 1000000000) + ":" + std::to_string(timestamp % 1000000000);
}

} // namespace qel::recording::sqlite
