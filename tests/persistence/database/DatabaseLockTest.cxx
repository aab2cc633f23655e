// The service lock in PERSISTENCE_SERVICE_LOCK: the check by age, one row per process and host,
// the refresh of this process's row, and the unlock of this process's row only.
#include "DatabaseTestSupport.hpp"
#include "LogCapture.hpp"

#include "osapi/Host.h"

#include <string>

namespace {

using qel::testing::StorageFixture;

class DatabaseLock : public StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        manager_ = PERSISTENCEDatabaseManager_new(storage(true));
        ASSERT_NE(manager_, nullptr);
        char host[257] = {};
        ASSERT_TRUE(QELOsapiHost_getHostName(host, sizeof(host)));
        host_ = host;
        pid_ = std::to_string(QELOsapiProcess_getId());
    }
    void TearDown() override {
        if (manager_ != nullptr) {
            PERSISTENCEDatabaseManager_delete(manager_);
        }
        StorageFixture::TearDown();
    }
    // The row another service on this storage holds, stamped long ago.
    void plantOtherService() {
        query("INSERT INTO PERSISTENCE_SERVICE_LOCK VALUES (" +
              std::to_string(QELOsapiProcess_getId() + 1) + ", '" + host_ +
              "', '2001-01-01 00:00:00')");
    }

    PERSISTENCEDatabaseManager *manager_ = nullptr;
    std::string host_;
    std::string pid_;
};

TEST_F(DatabaseLock, ALockIsOneRowPerProcessAndHost) {
    EXPECT_EQ(PERSISTENCEDatabaseManager_isDatabaseLocked(manager_, 4294967295u), 0);
    ASSERT_EQ(PERSISTENCEDatabaseManager_lockDatabase(manager_), 1);
    EXPECT_EQ(query("SELECT pid, hostname FROM PERSISTENCE_SERVICE_LOCK"),
              std::vector<std::string>{pid_ + "|" + host_});
    qel::testing::LogCapture capture;
    EXPECT_EQ(PERSISTENCEDatabaseManager_lockDatabase(manager_), 0);
    EXPECT_TRUE(capture.contains("ODBC error")) << capture.text();
}

TEST_F(DatabaseLock, TheCheckCountsRowsYoungerThanTheAgeAsked) {
    plantOtherService();
    EXPECT_EQ(PERSISTENCEDatabaseManager_isDatabaseLocked(manager_, 20), 0);
    EXPECT_EQ(PERSISTENCEDatabaseManager_isDatabaseLocked(manager_, 4294967295u), 1);
    ASSERT_EQ(PERSISTENCEDatabaseManager_lockDatabase(manager_), 1);
    EXPECT_EQ(PERSISTENCEDatabaseManager_isDatabaseLocked(manager_, 20), 1);
    // A row stamped in the current second is not later than now.
    EXPECT_EQ(PERSISTENCEDatabaseManager_isDatabaseLocked(manager_, 0), 0);
}

TEST_F(DatabaseLock, ARefreshStampsOnlyThisProcesssRow) {
    plantOtherService();
    ASSERT_EQ(PERSISTENCEDatabaseManager_lockDatabase(manager_), 1);
    query("UPDATE PERSISTENCE_SERVICE_LOCK SET timestamp = '2002-02-02 00:00:00' WHERE pid = " +
          pid_);
    for (int run = 0; run < 2; ++run) { // the second run reuses the prepared statement
        ASSERT_EQ(PERSISTENCEDatabaseManager_updateDatabaseLock(manager_), 1);
        EXPECT_EQ(query("SELECT count(*) FROM PERSISTENCE_SERVICE_LOCK WHERE pid = " + pid_ +
                        " AND timestamp > datetime('now', '-60 seconds')"),
                  std::vector<std::string>{"1"});
        EXPECT_EQ(query("SELECT timestamp FROM PERSISTENCE_SERVICE_LOCK WHERE pid != " + pid_),
                  std::vector<std::string>{"2001-01-01 00:00:00"});
    }
}

TEST_F(DatabaseLock, UnlockRemovesOnlyThisProcesssRow) {
    plantOtherService();
    ASSERT_EQ(PERSISTENCEDatabaseManager_lockDatabase(manager_), 1);
    ASSERT_EQ(PERSISTENCEDatabaseManager_unlockDatabase(manager_), 1);
    EXPECT_EQ(query("SELECT pid FROM PERSISTENCE_SERVICE_LOCK"),
              std::vector<std::string>{std::to_string(QELOsapiProcess_getId() + 1)});
    // Nothing of ours left: still a success.
    EXPECT_EQ(PERSISTENCEDatabaseManager_unlockDatabase(manager_), 1);
    // And this process can lock again.
    EXPECT_EQ(PERSISTENCEDatabaseManager_lockDatabase(manager_), 1);
}

} // namespace
