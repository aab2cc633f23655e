// "SymbolicTimestamps": named moments of a recording, in milliseconds.
#pragma once

#include "apputils/SQLiteConnection.hpp"
#include "apputils/util/VersionableComponent.hpp"
#include "recorder/config/PlaybackProperty.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace qel::recording::sqlite::metadata {

class TagsTable {
public:
    static const char *const TABLE_NAME;
    static const apputils::util::ComponentVersion &VERSION();

    explicit TagsTable(apputils::SQLiteConnection &connection) : connection_(connection) {}

    void create();
    bool exists();
    void store_symbolic_timestamp(const std::string &tag_name, int64_t timestamp,
                                  const std::string &tag_description);
    // The stored milliseconds of the tag; ServiceException when it was never stored.
    int64_t retrieve_symbolic_timestamp(const std::string &tag_name) const;
    // Replaces the tag bounds of the range by their times, once.
    void resolve_symbolic_timestamps(config::TimeRangeProperty &time_range) const;

private:
    apputils::SQLiteConnection &connection_;
};

typedef std::shared_ptr<TagsTable> TagsTablePtr;

} // namespace qel::recording::sqlite::metadata
