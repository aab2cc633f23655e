// The metadata database of a recording: its user-data files with their time ranges, its tags
// and the versions of the components that wrote it.
#pragma once

#include "apputils/SQLiteConnection.hpp"
#include "recorder/sqlite/metadata/FilesTable.hpp"
#include "recorder/sqlite/metadata/TablesFactory.hpp"
#include "recorder/sqlite/metadata/TagsTable.hpp"
#include "recorder/sqlite/metadata/VersionsTable.hpp"
#include "recorder/storage/filesets/DatabasePathObject.hpp"

namespace qel::recording::sqlite::metadata {

class MetadataFile : public apputils::AbstractSQLiteObject,
                     public storage::filesets::AbstractDatabasePathObject {
public:
    MetadataFile(storage::filesets::FileAccessMode file_mode,
                 config::OverwritePolicyKind overwrite_policy);

    // Whether the directory holds a metadata database ("metadata", or "metadata.db") that can be
    // opened for reading.
    static bool detect(const apputils::util::Path &directory);

    // OUTPUT: creates "metadata.db" and its tables. INPUT: opens the existing database and
    // migrates the file table of the older layout, all or nothing.
    void database_path(const apputils::util::Path &directory) override;
    using AbstractDatabasePathObject::database_path;

    FilesTablePtr &files_table() { return files_table_; }
    TagsTable &tags_table() { return tags_table_; }
    VersionsTable &versions_table() { return versions_table_; }

private:
    void open_input(const apputils::util::Path &directory);
    void migrate(const apputils::util::Path &directory);

    config::OverwritePolicyKind overwrite_policy_;
    TablesFactory factory_;
    // Destroyed in reverse order: the file table writes its last row before the tags go, and
    // the connection (a base) closes after all of them.
    TagsTable tags_table_;
    FilesTablePtr files_table_;
    VersionsTable versions_table_;
};

} // namespace qel::recording::sqlite::metadata
