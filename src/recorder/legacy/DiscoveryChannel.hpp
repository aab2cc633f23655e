// The discovery data of an older recording copied into a current discovery database, before a
// conversion: each row read through the old layout's column map and written through the current
// one.
#pragma once

#include "apputils/util/Path.hpp"
#include "recorder/config/StorageProperty.hpp"
#include "recorder/legacy/LegacyFileSet.hpp"
#include "recorder/sqlite/SQLiteDiscoveryFile.hpp"

namespace qel::recording::legacy {

class DiscoveryChannel {
public:
    // Opens the old recording and creates "discovery.db" anew in `destination`.
    DiscoveryChannel(const config::LegacyStorageProperty &legacy_property,
                     const apputils::util::Path &destination);

    // Copies each of the three discovery tables the old recording has.
    void copy_discovery();
    void copy_participant_table();
    void copy_publication_table();
    void copy_subscription_table();

private:
    template <typename Record> void copy_table(const char *table);

    LegacyFileSet legacy_fileset_;
    sqlite::SQLiteDiscoveryFile destination_disc_file_;
};

} // namespace qel::recording::legacy
