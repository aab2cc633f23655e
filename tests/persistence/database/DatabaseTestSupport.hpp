// A storage directory in /tmp with its storage settings, and direct SQLite access to the
// group-information database, for the database manager's tests.
#pragma once

#include "persistence/cfgManager/CfgFileDatabaseCx.h"
#include "persistence/cfgManager/DatabaseManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel::testing {

class StorageFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Settings of a <filesystem> in the fixture's directory (or `directory`).
    PERSISTENCECfgFileDatabaseCx *storage(bool restore, const std::string &directory = "");
    std::string groupInfoPath() const { return dir_ + "/PSGroupInfo.db"; }
    // Runs SQL on the group-information database with SQLite itself; each row's columns are
    // joined with '|'.
    std::vector<std::string> query(const std::string &sql) const;
    void touch(const std::string &name) const;
    bool exists(const std::string &name) const;

    std::string dir_;
    std::vector<PERSISTENCECfgFileDatabaseCx *> storages_;
};

// The file-name text of a GUID.
std::string guidText(const DDS_GUID_t &guid);
DDS_GUID_t guidOf(unsigned char seed);

} // namespace qel::testing
