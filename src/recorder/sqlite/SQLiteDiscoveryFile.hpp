// The discovery database of a recording: one table per discovery topic.
#pragma once

#include "apputils/SQLiteConnection.hpp"
#include "recorder/storage/filesets/DatabasePathObject.hpp"

namespace qel::recording::sqlite {

class SQLiteDiscoveryFile : public apputils::AbstractSQLiteObject,
                            public storage::filesets::AbstractDatabasePathObject {
public:
    SQLiteDiscoveryFile(storage::filesets::FileAccessMode file_mode,
                        config::OverwritePolicyKind overwrite_policy);

    // Opens "discovery.db" in the recording directory ("discovery" in recordings of the older
    // layout, when read).
    void database_path(const apputils::util::Path &directory) override;
    using AbstractDatabasePathObject::database_path;
    // Whether the directory holds "discovery.db".
    static bool has_extension(const apputils::util::Path &directory);

private:
    config::OverwritePolicyKind overwrite_policy_;
};

} // namespace qel::recording::sqlite
