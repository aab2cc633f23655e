/*
 * Chooses the table class for a stored version, once the matching versionable component has
 * accepted that version.
 */
#include "recorder/sqlite/metadata/TablesFactory.hpp"

namespace qel::recording::sqlite::metadata {

TablesFactory::TablesFactory()
    : versionable_files_component_("Metadata Files Table component", CURRENT_FILES_TABLE_VERSION()),
      versionable_tags_component_("Metadata Tags Table component", CURRENT_TAGS_TABLE_VERSION()) {}

FilesTablePtr
TablesFactory::create_files_table(apputils::SQLiteConnection &connection,
                                  const apputils::util::ComponentVersion &version) const {
    versionable_files_component_.verify_version(version);
    if (version == FilesTable_2_0::VERSION()) {
        return std::make_shared<FilesTable_2_0>(connection);
    }
    // Every accepted version other than that of FilesTable_2_0 ends here, not just the one of
    // FilesTable_1_0.
    return std::make_shared<FilesTable_1_0>(connection);
}

TagsTablePtr
TablesFactory::create_tags_table(apputils::SQLiteConnection &connection,
                                 const apputils::util::ComponentVersion &version) const {
    versionable_tags_component_.verify_version(version);
    // One class serves all accepted versions, so the version decides only whether a table is made.
    return std::make_shared<TagsTable>(connection);
}

} // namespace qel::recording::sqlite::metadata
