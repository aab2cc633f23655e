/*
 * Gives a test its own directory, settings objects that point into it and plain SQL access to the
 * database file there. SetUp makes the directory, storage() adds each settings object to a list
 * the fixture owns, and TearDown deletes those objects before it removes the directory with its
 * contents. query() opens and closes a connection of its own on each call, so it holds no lock
 * between calls.
 */
#include "DatabaseTestSupport.hpp"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qel::testing {

void StorageFixture::SetUp() {
    // mkdtemp writes the generated name over the X's, so the pattern must be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/persistence_db_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
}

void StorageFixture::TearDown() {
    for (PERSISTENCECfgFileDatabaseCx *storage : storages_) {
        PERSISTENCECfgFileDatabaseCx_delete(storage);
    }
    std::filesystem::remove_all(dir_);
}

PERSISTENCECfgFileDatabaseCx *StorageFixture::storage(bool restore, const std::string &directory) {
    PERSISTENCECfgFileDatabaseCx *cfg = PERSISTENCECfgFileDatabaseCx_new();
    EXPECT_NE(cfg, nullptr);
    storages_.push_back(cfg);
    const std::string where = directory.empty() ? dir_ : directory;
    // Replays the end tags in a parser's order, the inner element before the one that encloses it.
    // The settings stay owned by the fixture, so a test must not delete them.
    PERSISTENCECfgFileDatabaseCx_onEndElement(cfg, "directory", where.c_str(), nullptr);
    PERSISTENCECfgFileDatabaseCx_onEndElement(cfg, "filesystem", "", nullptr);
    cfg->restore = restore ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE;
    return cfg;
}

std::vector<std::string> StorageFixture::query(const std::string &sql) const {
    std::vector<std::string> rows;
    sqlite3 *db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing database is a test failure and not a new empty file.
    // SQLite may hand out a handle even when the open fails, hence the close on that path.
    if (sqlite3_open_v2(groupInfoPath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << groupInfoPath();
        sqlite3_close(db);
        return rows;
    }
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    } else {
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const unsigned char *text = sqlite3_column_text(stmt, i);
                // A NULL column becomes empty text, so the row (1, NULL, 'a') reads "1||a", the
                // same as with an empty string in the middle.
                row += (i > 0 ? "|" : "") + std::string(text != nullptr ? (const char *)text : "");
            }
            rows.push_back(row);
        }
        if (rc != SQLITE_DONE) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        }
    }
    // Reached after a failed prepare as well, where stmt is still null and finalizing it does
    // nothing. The statement has to go before the connection, which sqlite3_close refuses to close
    // while one is open.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

void StorageFixture::touch(const std::string &name) const {
    std::ofstream(dir_ + "/" + name) << "x";
}

bool StorageFixture::exists(const std::string &name) const {
    return std::filesystem::exists(dir_ + "/" + name);
}

std::string guidText(const DDS_GUID_t &guid) {
    MIGRtpsGuid rtps;
    PERSISTENCE_guidToRtpsGuid(&guid, &rtps);
    char text[MIG_RTPS_GUID_BASE32_SIZE];
    MIGRtpsGuid_toBase32(&rtps, text);
    return text;
}

DDS_GUID_t guidOf(unsigned char seed) {
    DDS_GUID_t guid;
    for (int i = 0; i < 16; ++i) {
        // The cast wraps at 256: seed 250 gives 250 to 255 and then 0 to 9.
        guid.value[i] = static_cast<unsigned char>(seed + i);
    }
    return guid;
}

} // namespace qel::testing
