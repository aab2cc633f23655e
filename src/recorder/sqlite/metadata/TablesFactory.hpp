// Makes the file and tags tables of a stored version.
#pragma once

#include "recorder/sqlite/metadata/FilesTable.hpp"
#include "recorder/sqlite/metadata/TagsTable.hpp"

namespace qel::recording::sqlite::metadata {

class TablesFactory {
public:
    static const apputils::util::ComponentVersion &CURRENT_FILES_TABLE_VERSION() {
        return FilesTable_2_0::VERSION();
    }
    static const apputils::util::ComponentVersion &CURRENT_TAGS_TABLE_VERSION() {
        return TagsTable::VERSION();
    }

    TablesFactory();
    virtual ~TablesFactory() = default;

    // A newer version than this code writes is refused (dds::core::IllegalOperationError).
    FilesTablePtr create_files_table(apputils::SQLiteConnection &connection,
                                     const apputils::util::ComponentVersion &version) const;
    // The same for the tags table.
    TagsTablePtr create_tags_table(apputils::SQLiteConnection &connection,
                                   const apputils::util::ComponentVersion &version) const;
    const apputils::util::DefaultVersionableComponent &versionable_files_component() const {
        return versionable_files_component_;
    }

private:
    apputils::util::DefaultVersionableComponent versionable_files_component_;
    apputils::util::DefaultVersionableComponent versionable_tags_component_;
};

} // namespace qel::recording::sqlite::metadata
