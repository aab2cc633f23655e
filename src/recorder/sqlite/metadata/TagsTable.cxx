/*
 * Keeps named times in a SQLite table and turns the tag bounds of a time range into durations.
 * Resolving a range looks up each symbolic bound by its tag, and a lookup that fails ends the
 * resolution with an exception. The table must exist before rows are stored or read.
 */
#include "recorder/sqlite/metadata/TagsTable.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Messages.h"
#include "recorder/sqlite/SQLiteTable.hpp"

namespace qel::recording::sqlite::metadata {

const char *const TagsTable::TABLE_NAME = "SymbolicTimestamps";

const apputils::util::ComponentVersion &TagsTable::VERSION() {
    static const apputils::util::ComponentVersion version(0, 0);
    return version;
}

// There is no IF NOT EXISTS, so SQLite refuses the statement when the table is already there.
void TagsTable::create() {
    connection_.exec(std::string("CREATE TABLE ") + TABLE_NAME + "(tag_name TEXT PRIMARY KEY," +
                     "timestamp_ms INT, " + "tag_description TEXT)");
}

bool TagsTable::exists() {
    return connection_.table_exists(TABLE_NAME);
}

void TagsTable::store_symbolic_timestamp(const std::string &tag_name, int64_t timestamp,
                                         const std::string &tag_description) {
    auto row = connection_.begin(
        std::string("INSERT INTO ") + TABLE_NAME + " VALUES( ?1 ,?2, ?3 );", true, true);
    // Parameters are numbered from 1, while the columns read with get() count from 0.
    row.bind(1, tag_name);
    row.bind(2, timestamp);
    row.bind(3, tag_description);
    // The step executes the insert. The primary key admits a tag name once, so a second row for it
    // is refused, not overwritten.
    ++row;
}

int64_t TagsTable::retrieve_symbolic_timestamp(const std::string &tag_name) const {
    auto row = connection_.begin(std::string("SELECT timestamp_ms FROM ") + TABLE_NAME +
                                     " WHERE tag_name = ?1; ",
                                 false, true);
    row.bind(1, tag_name);
    ++row;
    if (row.at_end()) {
        throw apputils::ServiceException("retrieve_symbolic_timestamp", &QEL_LOG_ANY_FAILURE_ss,
                                         "tag not present in the tags table ", tag_name.c_str());
    }
    int64_t timestamp = 0;
    row.get(0, timestamp);
    // Steps past the row just read: a single match must leave the iterator at its end.
    ++row;
    if (!row.at_end()) {
        throw apputils::ServiceException(
            "retrieve_symbolic_timestamp", &QEL_LOG_ANY_FAILURE_s,
            "expected a single result for timestamp lookup but got many");
    }
    return timestamp;
}

void TagsTable::resolve_symbolic_timestamps(config::TimeRangeProperty &time_range) const {
    if (time_range.is_resolved()) {
        return;
    }
    if (time_range.is_begin_time_symbolic()) {
        // A tag stored as 1500 becomes a begin time of 1.5 seconds.
        time_range.begin_time(dds::core::Duration::from_millisecs(
            retrieve_symbolic_timestamp(time_range.begin_tag())));
    }
    if (time_range.is_end_time_symbolic()) {
        time_range.end_time(
            dds::core::Duration::from_millisecs(retrieve_symbolic_timestamp(time_range.end_tag())));
    }
    // Marked only after both lookups, so a missing tag leaves the range unresolved. The order
    // check comes last because a symbolic bound has no time to compare before this point.
    time_range.is_resolved(true);
    config::check_time_range_order(time_range);
}

} // namespace qel::recording::sqlite::metadata
