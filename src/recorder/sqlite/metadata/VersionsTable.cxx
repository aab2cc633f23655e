/*
 * Stores one version string per component name and reads it back, which lets the opening of a
 * recording tell its layout.
 */
#include "recorder/sqlite/metadata/VersionsTable.hpp"

#include "recorder/sqlite/SQLiteTable.hpp"

namespace qel::recording::sqlite::metadata {

const char *const VersionsTable::TABLE_NAME = "Versions";

void VersionsTable::create() {
    connection_.exec(std::string("CREATE TABLE ") + TABLE_NAME +
                     "(versioned_module TEXT PRIMARY KEY," + "version_string TEXT)");
}

bool VersionsTable::exists() {
    return connection_.table_exists(TABLE_NAME);
}

void VersionsTable::store_version(const std::string &component_name,
                                  const apputils::util::ComponentVersion &version) {
    auto row = connection_.begin(std::string("INSERT INTO ") + TABLE_NAME + " VALUES( ?1 ,?2 );",
                                 true, true);
    row.bind(1, component_name);
    row.bind(2, version.to_string());
    // The component name is the primary key, so a component's version can be inserted once and a
    // second insert is refused.
    ++row;
}

apputils::util::ComponentVersion
VersionsTable::get_stored_version(const std::string &component_name) {
    auto row = connection_.begin(std::string("SELECT version_string FROM ") + TABLE_NAME +
                                     " WHERE versioned_module = ?1",
                                 false, true);
    row.bind(1, component_name);
    ++row;
    std::string text;
    if (!row.at_end()) {
        row.get(0, text);
    }
    // A missing row and an empty string both give the default version. MetadataFile takes major
    // version 0 as the sign of a recording to migrate, so this must not become an error.
    return text.empty() ? apputils::util::ComponentVersion()
                        : apputils::util::ComponentVersion(text);
}

} // namespace qel::recording::sqlite::metadata
