#include "recorder/legacy/SchemaCache.hpp"

namespace qel::recording::legacy {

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
