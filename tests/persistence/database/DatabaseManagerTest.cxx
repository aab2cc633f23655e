// The database manager on real files through the SQLite ODBC driver: the tables it creates, the
// cleanup of an earlier run's files when restore is off, and the settings it refuses.
#include "DatabaseTestSupport.hpp"
#include "LogCapture.hpp"

#include "xtypes/Md5.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

using qel::testing::guidOf;
using qel::testing::guidText;
using qel::testing::StorageFixture;

// Runs the manager against real database files to check how it creates its tables, opens an
// existing storage, removes what an earlier run left and fails on bad settings. Creating a manager
// opens the storage and makes missing tables, whatever the restore setting. With restore off, the
// files and rows of an earlier run go only in a separate call, which acts once per manager. The
// helpers build rows and recompute file names, so that expected names come from the same
// participant names and GUIDs as the rows.
class DatabaseManager : public StorageFixture {};

// Runs a command through the shell and returns its standard output. The tests use it for the
// sqlite3 command-line tool, which must be installed for them to pass.
std::string run(const std::string &command) {
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        // Appends exactly the count that was read, as the buffer has no terminator; a read of 0
        // ends the loop.
        output.append(buffer, n);
    }
    pclose(pipe);
    return output;
}

// Durable-subscription files are named after a GUID computed from the participant: the 16 bytes of
// the MD5 digest over the name followed directly by the suffix, for example
// "app::durSubParticipantDurSubWriter". No separator or terminator is hashed.
std::string durSubGuidText(const std::string &participant, const std::string &suffix) {
    const std::string text = participant + suffix;
    const auto digest =
        qel::xtypes::md5(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    DDS_GUID_t guid;
    std::memcpy(guid.value, digest.data(), 16);
    return guidText(guid);
}

// A row with no type code, no type object and no durability-service QoS, each of which the
// initializer accepts. The caller chooses the writer GUID because the topic's file names are built
// from it.
PERSISTENCEDatabaseTsInfo topicRow(const char *participant, const DDS_GUID_t &dwGuid) {
    PERSISTENCEDatabaseTsInfo row;
    const DDS_GUID_t drGuid = guidOf(200);
    const PERSISTENCEDatabaseTsInfoValues values = {.participantName = participant,
                                                    .topicSetName = "group",
                                                    .topicName = "Square",
                                                    .typeName = "ShapeType",
                                                    .dwVirtualGuid = &dwGuid,
                                                    .drVirtualGuid = &drGuid,
                                                    .maxSampleSerializedSize = 0,
                                                    .keyedTopic = DDS_BOOLEAN_FALSE,
                                                    .typeId = 0,
                                                    .typeCode = nullptr,
                                                    .typeCodeLength = SQL_NULL_DATA,
                                                    .typeObject = nullptr,
                                                    .typeObjectLength = SQL_NULL_DATA,
                                                    .durabilityService = nullptr};
    EXPECT_EQ(PERSISTENCEDatabaseTsInfo_initialize(&row, &values), 1);
    return row;
}

// SQLite keeps each statement as given, with "CREATE TABLE IF NOT EXISTS " stored as
// "CREATE TABLE ".
TEST_F(DatabaseManager, AFreshManagerCreatesTheThreeTablesWithTheirExactDdl) {
    PERSISTENCECfgFileDatabaseCx *cfg = storage(false);
    cfg->typeObjectMaxSerializedLength = 65536;
    PERSISTENCEDatabaseManager *manager = PERSISTENCEDatabaseManager_new(cfg);
    ASSERT_NE(manager, nullptr);
    // The string must hold the address of this manager's own odbcDriver member, printed with %p. A
    // manager copied or moved elsewhere in memory would carry the address of the old one.
    EXPECT_EQ(std::string(manager->odbcDriverPtrStr), [&] {
        char text[32];
        std::snprintf(text, sizeof(text), "%p", (void *)&manager->odbcDriver);
        return std::string(text);
    }());
    // The comparison is exact, so the runs of spaces are part of the expected text. The configured
    // 65536 appears as the width of type_object, and the tables are listed in the order of their
    // creation.
    const std::string expected =
        "CREATE TABLE PERSISTENCE_GROUP_INFO (     participant_name VARCHAR(230),    "
        "topic_set_name VARCHAR(230),    topic_name VARCHAR(230),    type_name VARCHAR(230) NOT "
        "NULL,    keyed_topic TINYINT NOT NULL,    dw_virtual_guid BINARY(16) NOT NULL,    "
        "dr_virtual_guid BINARY(16) NOT NULL,    max_sample_serialized_size INTEGER NOT NULL,    "
        "type_code VARBINARY(64512),    type_object VARBINARY(65536),    type_id BIGINT NOT "
        "NULL,    qos_history_kind INTEGER,    qos_history_depth INTEGER,    qos_max_samples "
        "INTEGER,    qos_max_instances INTEGER,    qos_max_samples_per_instance INTEGER,    "
        "qos_service_cleanup_delay BIGINT,    PRIMARY "
        "KEY(participant_name,topic_set_name,topic_name,type_name,type_id));\n"
        "CREATE TABLE PERSISTENCE_DUR_SUB_INFO (     participant_name VARCHAR(230),    "
        "instance_handle BINARY(16) NOT NULL,    name VARCHAR(230),    topic_name VARCHAR(230),  "
        "  quorum INTEGER,    timestamp BIGINT NOT NULL,    writer_guid BINARY(16) NOT NULL,    "
        "sequence_number BIGINT NOT NULL,    is_deleted INTEGER,    PRIMARY "
        "KEY(participant_name,instance_handle));\n"
        "CREATE TABLE PERSISTENCE_SERVICE_LOCK (pid INTEGER, hostname VARCHAR(256), timestamp "
        "TIMESTAMP DEFAULT CURRENT_TIMESTAMP, PRIMARY KEY(pid, hostname));\n";
    EXPECT_EQ(run("sqlite3 " + groupInfoPath() + " .schema"), expected);
    // The first manager is gone before the second opens the same storage. The configuration
    // outlives it and is used again with changed settings.
    PERSISTENCEDatabaseManager_delete(manager);

    // A later type-object maximum does not change the table that exists.
    cfg->typeObjectMaxSerializedLength = 1000;
    // Keeps the earlier contents. As the table exists, the create statement leaves it alone and
    // type_object stays at 65536 rather than 1000.
    cfg->restore = DDS_BOOLEAN_TRUE;
    manager = PERSISTENCEDatabaseManager_new(cfg);
    ASSERT_NE(manager, nullptr);
    EXPECT_NE(run("sqlite3 " + groupInfoPath() + " .schema").find("type_object VARBINARY(65536)"),
              std::string::npos);
    PERSISTENCEDatabaseManager_delete(manager);
}

TEST_F(DatabaseManager, InitializeAndFinalizeTwiceDoNothingMore) {
    // Works on a zeroed manager on the stack, so it is paired with initialize and finalize and not
    // with new and delete.
    PERSISTENCEDatabaseManager manager = {};
    PERSISTENCECfgFileDatabaseCx *cfg = storage(true);
    ASSERT_EQ(PERSISTENCEDatabaseManager_initialize(&manager, cfg), 1);
    // Remembered to prove that a second initialize returns success without opening another
    // connection; a new handle would leave the first one without an owner.
    const SQLHDBC connection = manager._hDbc;
    EXPECT_EQ(PERSISTENCEDatabaseManager_initialize(&manager, cfg), 1);
    EXPECT_EQ(manager._hDbc, connection);
    PERSISTENCEDatabaseManager_finalize(&manager);
    // The marker kept after finalize is what the next call finds, so finalizing again must not
    // release the handles a second time.
    EXPECT_EQ(manager._init, 0x7345L);
    PERSISTENCEDatabaseManager_finalize(&manager);
}

// Files of an earlier run: the history, reader-state and sample-log files of a persisted topic,
// and the durable-subscription files of two participants, one of which has durable
// subscriptions only.
class EarlierRun : public DatabaseManager {
protected:
    // Lets a real manager write one topic row, one durable-subscription row and a lock row, then
    // places files under the names belonging to those rows. The manager is deleted first, so the
    // tests open the storage as a later run would.
    void SetUp() override {
        DatabaseManager::SetUp();
        PERSISTENCEDatabaseManager *manager = PERSISTENCEDatabaseManager_new(storage(true));
        ASSERT_NE(manager, nullptr);
        const PERSISTENCEDatabaseTsInfo row = topicRow("app::topicsParticipant", guidOf(1));
        ASSERT_EQ(PERSISTENCEDatabaseManager_assertTsInfo(manager, &row), 0);
        PERSISTENCEDatabaseDurSubInfo durSub;
        const DDS_GUID_t instance = guidOf(50);
        // Timestamp, writer GUID and sequence number may be null; the record is still initialized
        // and stored.
        const PERSISTENCEDatabaseDurSubInfoValues values = {.participantName =
                                                                "app::durSubParticipant",
                                                            .instanceHandle = &instance,
                                                            .name = "ds1",
                                                            .topicName = "Square",
                                                            .quorum = 0,
                                                            .sourceTimestamp = nullptr,
                                                            .writerGuid = nullptr,
                                                            .sequenceNumber = nullptr,
                                                            .isDeleted = DDS_BOOLEAN_FALSE};
        ASSERT_EQ(PERSISTENCEDatabaseDurSubInfo_initialize(&durSub, &values), 1);
        ASSERT_EQ(PERSISTENCEDatabaseManager_assertDurSubInfo(manager, &durSub), 0);
        // Deleting the manager does not unlock: this row is still there when the removal test
        // counts the locks.
        ASSERT_EQ(PERSISTENCEDatabaseManager_lockDatabase(manager), 1);
        PERSISTENCEDatabaseManager_delete(manager);

        // The four topic files carry the writer GUID 1 given to the row, including the PSRS one;
        // the row's reader GUID, 200, appears in no name.
        const std::string topic = guidText(guidOf(1));
        files_ = {"PSWH" + topic + ".db", "PSRS" + topic + ".db", "PSLG" + topic + "_1.db",
                  "PSLG" + topic + "_2.db"};
        // Both participants get a writer and a reader file, though one has only a topic row and
        // the other only a durable subscription. The removal must therefore gather participants
        // from both tables. With the topic's four files this makes eight.
        for (const char *participant : {"app::topicsParticipant", "app::durSubParticipant"}) {
            files_.push_back("PSWH" + durSubGuidText(participant, "DurSubWriter") + ".db");
            files_.push_back("PSRS" + durSubGuidText(participant, "DurSubReader") + ".db");
        }
        for (const std::string &file : files_) {
            touch(file);
        }
        touch("PSWH" + guidText(guidOf(9)) + ".db"); // no row names it
    }
    std::vector<std::string> files_;
};

TEST_F(EarlierRun, RestoreOnKeepsEveryFileAndRow) {
    PERSISTENCEDatabaseManager *manager = PERSISTENCEDatabaseManager_new(storage(true));
    ASSERT_NE(manager, nullptr);
    // Checked while the manager is open, so opening the storage is shown to delete nothing.
    for (const std::string &file : files_) {
        EXPECT_TRUE(exists(file)) << file;
    }
    EXPECT_EQ(query("SELECT topic_name FROM PERSISTENCE_GROUP_INFO").size(), 1u);
    EXPECT_EQ(query("SELECT name FROM PERSISTENCE_DUR_SUB_INFO").size(), 1u);
    PERSISTENCEDatabaseManager_delete(manager);
}

// Without restore, the manager's creation touches nothing (a service refused for another's lock
// creates one too); the removal, once the storage is the service's, takes every file of the rows
// and their rows, once per manager.
TEST_F(EarlierRun, RestoreOffRemovesTheFilesOfEveryRecordedTopicAndParticipantWhenAsked) {
    // Restore is off here, yet the files and rows must survive this call; they go only with the
    // explicit removal below.
    PERSISTENCEDatabaseManager *manager = PERSISTENCEDatabaseManager_new(storage(false));
    ASSERT_NE(manager, nullptr);
    for (const std::string &file : files_) {
        EXPECT_TRUE(exists(file)) << file;
    }
    EXPECT_EQ(query("SELECT topic_name FROM PERSISTENCE_GROUP_INFO").size(), 1u);
    ASSERT_EQ(PERSISTENCEDatabaseManager_removeEarlierRun(manager), 1);
    for (const std::string &file : files_) {
        EXPECT_FALSE(exists(file)) << file;
    }
    // The file of GUID 9 has the same prefix as the removed ones but no row. It stays because
    // removal follows the recorded rows and not a file-name pattern.
    EXPECT_TRUE(exists("PSWH" + guidText(guidOf(9)) + ".db"));
    EXPECT_TRUE(query("SELECT topic_name FROM PERSISTENCE_GROUP_INFO").empty());
    EXPECT_TRUE(query("SELECT name FROM PERSISTENCE_DUR_SUB_INFO").empty());
    // The lock table is left out of the removal, since a lock there may be the one the running
    // service holds.
    EXPECT_EQ(query("SELECT pid FROM PERSISTENCE_SERVICE_LOCK").size(), 1u);
    // Rows of this run stay: the removal is done once per manager.
    const PERSISTENCEDatabaseTsInfo row = topicRow("app::topicsParticipant", guidOf(2));
    // Recorded after the first removal, so it belongs to this run. The second call reports success
    // but must not act again, or it would delete this row.
    ASSERT_EQ(PERSISTENCEDatabaseManager_assertTsInfo(manager, &row), 0);
    ASSERT_EQ(PERSISTENCEDatabaseManager_removeEarlierRun(manager), 1);
    EXPECT_EQ(query("SELECT topic_name FROM PERSISTENCE_GROUP_INFO").size(), 1u);
    PERSISTENCEDatabaseManager_delete(manager);
}

TEST_F(DatabaseManager, RestoreOffInAFreshDirectoryCreatesTheTables) {
    PERSISTENCEDatabaseManager *manager = PERSISTENCEDatabaseManager_new(storage(false));
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"PERSISTENCE_DUR_SUB_INFO", "PERSISTENCE_GROUP_INFO",
                                        "PERSISTENCE_SERVICE_LOCK"}));
    PERSISTENCEDatabaseManager_delete(manager);
}

TEST_F(DatabaseManager, AnEmptyDirectoryMeansTheWorkingDirectory) {
    // The working directory belongs to the whole process, so the old one is saved here.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    // Built by hand because the empty text has to pass through the element handler, as it would
    // from a configuration with an empty filesystem element. The fixture's list keeps it with the
    // other storages.
    PERSISTENCECfgFileDatabaseCx *cfg = PERSISTENCECfgFileDatabaseCx_new();
    storages_.push_back(cfg);
    PERSISTENCECfgFileDatabaseCx_onEndElement(cfg, "filesystem", "", nullptr);
    PERSISTENCEDatabaseManager *manager = PERSISTENCEDatabaseManager_new(cfg);
    // Restored before the assertion, which would leave the function on failure and keep later
    // tests in the wrong directory.
    std::filesystem::current_path(previous);
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(exists("PSGroupInfo.db"));
    PERSISTENCEDatabaseManager_delete(manager);
}

TEST_F(DatabaseManager, RefusedSettingsFailTheManagerWithTheirMessage) {
    struct Case {
        std::string directory;
        std::string message;
    } cases[] = {
        {dir_ + "/missing", "storage directory '" + dir_ + "/missing' does not exist"},
        {dir_ + "/" + std::string(200, 'd'), "connection string too long"},
    };
    // The long directory has to exist, otherwise the manager would fail with the missing-directory
    // message and the length check would not be reached.
    std::filesystem::create_directory(cases[1].directory);
    for (const Case &c : cases) {
        // A fresh capture for each case, so the message of one cannot satisfy the check of the
        // next.
        qel::testing::LogCapture capture;
        EXPECT_EQ(PERSISTENCEDatabaseManager_new(storage(true, c.directory)), nullptr)
            << c.directory;
        EXPECT_TRUE(capture.contains(c.message)) << capture.text();
    }
    // A storage without <filesystem> has nothing to open.
    PERSISTENCECfgFileDatabaseCx *bare = PERSISTENCECfgFileDatabaseCx_new();
    storages_.push_back(bare);
    qel::testing::LogCapture capture;
    // Creation answers null, so there is no manager to delete. Only the failure is checked here,
    // not its message.
    EXPECT_EQ(PERSISTENCEDatabaseManager_new(bare), nullptr);
}

} // namespace
