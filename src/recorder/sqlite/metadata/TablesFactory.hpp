// Makes the file table of a stored version.
#pragma once

#include "recorder/sqlite/metadata/FilesTable.hpp"

namespace qel::recording::sqlite::metadata {

class TablesFactory {
public:
    static const apputils::util::ComponentVersion &CURRENT_FILES_TABLE_VERSION() {
        return FilesTable_2_0::VERSION();
    }

    TablesFactory();
    virtual ~TablesFactory() = default;

    // A newer version than this code writes is refused (dds::core::IllegalOperationError).
    FilesTablePtr create_files_table(apputils::SQLiteConnection &connection,
                                     const apputils::util::ComponentVersion &version) const;
    const apputils::util::DefaultVersionableComponent &versionable_files_component() const {
        return versionable_files_component_;
    }

private:
    apputils::util::DefaultVersionableComponent versionable_files_component_;
};

} // namespace qel::recording::sqlite::metadata
