/*
 * Resolves the path of a recording's discovery database from its directory and the file mode, has
 * the overwrite policy applied to that path, then connects to it.
 */
#include "recorder/sqlite/SQLiteDiscoveryFile.hpp"

namespace qel::recording::sqlite {

using storage::filesets::FileAccessMode;

SQLiteDiscoveryFile::SQLiteDiscoveryFile(FileAccessMode file_mode,
                                         config::OverwritePolicyKind overwrite_policy)
    : AbstractSQLiteObject(apputils::SQLiteConnection::default_init_string),
      AbstractDatabasePathObject(file_mode), overwrite_policy_(overwrite_policy) {}

bool SQLiteDiscoveryFile::has_extension(const apputils::util::Path &directory) {
    apputils::util::Path path(directory);
    path += "discovery.db";
    return path.exists();
}

void SQLiteDiscoveryFile::database_path(const apputils::util::Path &directory) {
    database_path_ = directory;
    const bool output = file_mode_ == FileAccessMode::OUTPUT;
    // The old name is used only for reading, when no discovery.db is there: output gets
    // discovery.db even in a directory that holds a file named discovery.
    database_path_ += output || has_extension(directory) ? "discovery.db" : "discovery";
    file_check(overwrite_policy_);
    // A recording being read is never added to: its file must already be there.
    connection().connect(database_path_.str(), output, false);
}

} // namespace qel::recording::sqlite
