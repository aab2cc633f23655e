#include "recorder/sqlite/TimestampRange.hpp"

#include <vector>

namespace qel::recording::sqlite {

namespace {

int64_t aggregate(apputils::SQLiteConnection &connection, const std::string &function,
                  const std::string &column, const std::string &table) {
    int64_t value = 0;
    // Rows without a known time (0 or below) are left out of both ends: a MIN over all rows
    // would let one such row hide the table's positive minimum, and with it the file from a
    // replay's time range.
    connection
        .begin("SELECT " + function + "(" + column + ") FROM " + apputils::sql_identifier(table) +
                   " WHERE " + column + " > 0",
               true, true)
        .get(0, value);
    return value;
}

} // namespace

TimestampRange timestamp_range(apputils::SQLiteConnection &connection, const std::string &column,
                               bool skip_failing_tables) {
    std::vector<std::string> tables;
    for (auto row = connection.begin("SELECT tbl_name FROM sqlite_master WHERE type = 'table'",
                                     true, true);
         !row.at_end(); ++row) {
        tables.emplace_back();
        row.get(0, tables.back());
    }
    TimestampRange range;
    for (const std::string &table : tables) {
        try {
            const int64_t min = aggregate(connection, "MIN", column, table);
            const int64_t max = aggregate(connection, "MAX", column, table);
            if (min > 0 && min < range.min) { // NULL, read as 0: no row with a known time
                range.min = min;
            }
            if (max > range.max) {
                range.max = max;
            }
        } catch (const std::exception &) {
            if (!skip_failing_tables) {
                throw;
            }
        }
    }
    return range;
}

} // namespace qel::recording::sqlite
