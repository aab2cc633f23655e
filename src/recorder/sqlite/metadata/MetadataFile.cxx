#include "recorder/sqlite/metadata/MetadataFile.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Messages.h"

namespace qel::recording::sqlite::metadata {

using storage::filesets::FileAccessMode;

MetadataFile::MetadataFile(FileAccessMode file_mode, config::OverwritePolicyKind overwrite_policy,
                           const config::InstanceIndexingProperty &instance_indexing)
    : AbstractSQLiteObject(apputils::SQLiteConnection::default_init_string),
      AbstractDatabasePathObject(file_mode), overwrite_policy_(overwrite_policy),
      tags_table_(connection()), versions_table_(connection()),
      instance_blocks_table_(connection()),
      instance_history_table_(connection(), instance_indexing) {}

bool MetadataFile::detect(const apputils::util::Path &directory) {
    for (const char *name : {"metadata", "metadata.db"}) {
        apputils::util::Path path(directory);
        path += name;
        try {
            // For writing if it may (a write-protected file opens read-only): a recorder killed
            // mid-transaction leaves a journal that only an opening for writing rolls back.
            apputils::SQLiteConnection probe;
            probe.connect(path.str(), false, false);
            return true;
        } catch (const std::exception &) {
        }
    }
    return false;
}

void MetadataFile::database_path(const apputils::util::Path &directory) {
    files_table_.reset();
    const bool output = file_mode_ == FileAccessMode::OUTPUT;
    apputils::util::Path with_extension(directory);
    with_extension += "metadata.db";
    database_path_ = directory;
    database_path_ += output || with_extension.exists() ? "metadata.db" : "metadata";
    file_check(overwrite_policy_);
    // A recording being read is never created: its database must already be there.
    connection().connect(database_path_.str(), output, false);
    if (!output) {
        open_input(directory);
        return;
    }
    files_table_ =
        factory_.create_files_table(connection(), TablesFactory::CURRENT_FILES_TABLE_VERSION());
    files_table_->create();
    tags_table_.create();
    versions_table_.create();
    instance_blocks_table_.create();
    instance_history_table_.create();
}

void MetadataFile::open_input(const apputils::util::Path &directory) {
    if (!versions_table_.exists()) {
        throw apputils::ServiceException(
            "database_path", &QEL_LOG_ANY_FAILURE_ss,
            "detect metadata files table: ", VersionsTable::TABLE_NAME);
    }
    const apputils::util::ComponentVersion stored =
        versions_table_.get_stored_version(factory_.versionable_files_component().component_name());
    files_table_ =
        factory_.create_files_table(connection(), TablesFactory::CURRENT_FILES_TABLE_VERSION());
    if (!files_table_->exists() && stored.get_major() != 0) {
        throw apputils::ServiceException(
            "database_path", &QEL_LOG_ANY_FAILURE_ss,
            "detect metadata files table: ", files_table_->table_name());
    }
    if (!tags_table_.exists()) {
        throw apputils::ServiceException("database_path", &QEL_LOG_ANY_FAILURE_ss,
                                         "detect metadata files table: ", TagsTable::TABLE_NAME);
    }
    if (stored.get_major() == 0) {
        migrate(directory);
    }
    if (instance_blocks_table_.exists()) {
        instance_blocks_table_.create_statements();
    } else {
        instance_blocks_table_.create();
    }
    if (instance_history_table_.exists()) {
        instance_history_table_.create_statements();
    } else {
        instance_history_table_.create();
    }
}

// A recording written before version rows existed. The version row says the migration is done,
// so it is written with the migrated rows or not at all: a migration that fails half way is
// tried again on the next opening.
void MetadataFile::migrate(const apputils::util::Path &directory) {
    connection().transaction([&] {
        files_table_->update(directory.str());
        versions_table_.store_versionable_component(factory_.versionable_files_component());
    });
}

} // namespace qel::recording::sqlite::metadata
