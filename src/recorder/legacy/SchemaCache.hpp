// The column names of every table of a legacy recording, as its files declare them.
#pragma once

#include "recorder/sqlite/SQLiteConnectionSet.hpp"

#include <map>
#include <set>
#include <string>

namespace qel::recording::legacy {

class SchemaCache {
public:
    // Reads the schema of every file of the set, in file order: a table first met in an earlier
    // file keeps the columns found there.
    void populate_cache(sqlite::SQLiteConnectionSet &connection_set);
    void populate_cache(apputils::SQLiteConnection &connection);
    // Records that `table` has a column `column`.
    void add_column(const std::string &table, const std::string &column);
    bool table_exists(const std::string &table) const;
    // False for an unknown table too.
    bool column_exists(const std::string &table, const std::string &column) const;

private:
    std::map<std::string, std::set<std::string>> tables_;
};

} // namespace qel::recording::legacy
