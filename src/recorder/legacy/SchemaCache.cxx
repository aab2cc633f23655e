/*
 * Collects table and column names from the files' own SQLite schema, so that later lookups are
 * answered from memory without a query.
 */
#include "recorder/legacy/SchemaCache.hpp"

namespace qel::recording::legacy {

void SchemaCache::populate_cache(sqlite::SQLiteConnectionSet &connection_set) {
    for (apputils::SQLiteConnection &connection : connection_set.connections())
        populate_cache(connection);
}

void SchemaCache::populate_cache(apputils::SQLiteConnection &connection) {
    std::vector<std::string> names;
    for (auto row = connection.begin("SELECT name FROM sqlite_master", true, true); !row.at_end();
         ++row) {
        std::string name;
        row.get(0, name);
        names.push_back(name);
    }
    for (const std::string &name : names) {
        std::set<std::string> &columns = tables_[name];
        // A name that already has columns, from an earlier file or from add_column, is skipped;
        // one still without columns is read again.
        if (!columns.empty())
            continue;
        for (auto row = connection.begin(
                 "PRAGMA table_info(" + apputils::sql_identifier(name) + ")", true, true);
             !row.at_end(); ++row) {
            std::string column;
            // Field 1 of a table_info row is the column's name; field 0 is its position.
            row.get(1, column);
            columns.insert(column);
        }
    }
}

void SchemaCache::add_column(const std::string &table, const std::string &column) {
    tables_[table].insert(column);
}

bool SchemaCache::table_exists(const std::string &table) const {
    return tables_.find(table) != tables_.end();
}

bool SchemaCache::column_exists(const std::string &table, const std::string &column) const {
    auto it = tables_.find(table);
    return it != tables_.end() && it->second.count(column) != 0;
}

} // namespace qel::recording::legacy
