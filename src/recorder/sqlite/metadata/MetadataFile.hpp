// The metadata database of a recording: its user-data files with their time ranges, its tags,
// the versions of the components that wrote it and its instance history index.
#pragma once

#include "apputils/SQLiteConnection.hpp"
#include "recorder/config/StorageProperty.hpp"
#include "recorder/sqlite/metadata/FilesTable.hpp"
#include "recorder/sqlite/metadata/InstanceBlocksTable.hpp"
#include "recorder/sqlite/metadata/InstanceHistoryIndexTable.hpp"
#include "recorder/sqlite/metadata/TablesFactory.hpp"
#include "recorder/sqlite/metadata/TagsTable.hpp"
#include "recorder/sqlite/metadata/VersionsTable.hpp"
#include "recorder/storage/filesets/DatabasePathObject.hpp"

namespace qel::recording::sqlite::metadata {

class MetadataFile : public apputils::AbstractSQLiteObject,
                     public storage::filesets::AbstractDatabasePathObject {
public:
    MetadataFile(storage::filesets::FileAccessMode file_mode,
                 config::OverwritePolicyKind overwrite_policy,
                 const config::InstanceIndexingProperty &instance_indexing = {});

    // Whether the directory holds a metadata database ("metadata", or "metadata.db") that can be
    // opened for reading.
    static bool detect(const apputils::util::Path &directory);

    // OUTPUT: creates "metadata.db" and its tables. INPUT: opens the existing database,
    // migrates the file table of the older layout, all or nothing, and adds the index tables
    // a recording made without them lacks.
    void database_path(const apputils::util::Path &directory) override;
    using AbstractDatabasePathObject::database_path;

    FilesTablePtr &files_table() { return files_table_; }
    TagsTable &tags_table() { return tags_table_; }
    VersionsTable &versions_table() { return versions_table_; }
    InstanceBlocksTable &instance_data_blocks_table() { return instance_blocks_table_; }
    InstanceHistoryIndexTable &instance_history_table() { return instance_history_table_; }

private:
    void open_input(const apputils::util::Path &directory);
    void migrate(const apputils::util::Path &directory);

    config::OverwritePolicyKind overwrite_policy_;
    TablesFactory factory_;
    // Destroyed in reverse order: the history table builds its SQL indexes first, the file table
    // writes its last row before the tags go, and the connection (a base) closes after all.
    TagsTable tags_table_;
    FilesTablePtr files_table_;
    VersionsTable versions_table_;
    InstanceBlocksTable instance_blocks_table_;
    InstanceHistoryIndexTable instance_history_table_;
};

} // namespace qel::recording::sqlite::metadata
