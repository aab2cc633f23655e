// The writer-history store over the real SQLite ODBC driver: what a commit makes durable, read
// back by SQLite itself, and what a store opened again with restore hands back.
#include "odbc/HistoryStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

struct Stored {
    int keyOnly;
    unsigned statusInfo;
    long long timestamp;
    Bytes data;
    bool operator==(const Stored &) const = default;
};

// Sample bytes of `size` octets that differ from one sequence number to the next.
Bytes bytesOf(long long seq, unsigned size) {
    Bytes b(size);
    for (unsigned i = 0; i < size; ++i)
        b[i] = static_cast<unsigned char>(seq * 31 + i);
    return b;
}

class HistoryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/history_store_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(DLDRIVEROdbc_load(&driver_), 1);
    }
    void TearDown() override {
        QELOdbcHistoryStore_close(store_);
        fs::remove_all(dir_);
    }
    std::string file() const { return dir_ + "/WH.db"; }
    QELOdbcHistoryStore *open(bool restore) {
        const std::string connection = "SyncPragma=OFF;JournalMode=WAL;Database=" + file();
        return QELOdbcHistoryStore_open(&driver_, connection.c_str(), nullptr, nullptr,
                                        restore ? 1 : 0);
    }
    // Adds the sample `seq` (a dispose when seq is a multiple of 7) and remembers it.
    void add(long long seq, unsigned size) {
        Stored s{seq % 7 == 0, seq % 7 == 0 ? 1u : 0u, 1000 + seq, bytesOf(seq, size)};
        const QELOdbcHistoryRow row{seq,         s.keyOnly,     s.statusInfo,
                                    s.timestamp, s.data.data(), static_cast<unsigned>(size)};
        ASSERT_EQ(QELOdbcHistoryStore_add(store_, &row), 1);
        added_[seq] = s;
    }
    // What another connection reads from the file: what was committed.
    std::map<long long, Stored> committed() const {
        std::map<long long, Stored> rows;
        sqlite3 *db = nullptr;
        sqlite3_stmt *stmt = nullptr;
        EXPECT_EQ(sqlite3_open_v2(file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT seq, key_only, status_info, source_timestamp, data "
                                     "FROM WH_SAMPLE",
                                     -1, &stmt, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto *data = static_cast<const unsigned char *>(sqlite3_column_blob(stmt, 4));
            rows[sqlite3_column_int64(stmt, 0)] = {
                sqlite3_column_int(stmt, 1), static_cast<unsigned>(sqlite3_column_int(stmt, 2)),
                sqlite3_column_int64(stmt, 3), Bytes(data, data + sqlite3_column_bytes(stmt, 4))};
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return rows;
    }

    DLDRIVEROdbc driver_ = {};
    std::string dir_;
    QELOdbcHistoryStore *store_ = nullptr;
    std::map<long long, Stored> added_;
};

// Rows are written several in one statement, the statements kept prepared: every count, across
// and within a statement's worth, and any size, also sizes that change from one execution of a
// statement to the next, lands whole once committed, and not before.
TEST_F(HistoryStoreTest, CommitStoresEveryAddedRowByteExact) {
    struct Case {
        int rows;
        unsigned size;
        bool varying; // sizes from 0 to `size`, by sequence number
    };
    for (const Case c : {Case{1, 16, false}, Case{63, 16, false}, Case{64, 1024, false},
                         Case{65, 16, false}, Case{200, 1024, false}, Case{3, 0, false},
                         Case{130, 70000, false}, Case{400, 1100, true}}) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows of " + std::to_string(c.size) +
                     (c.varying ? " at most" : ""));
        store_ = open(false);
        ASSERT_NE(store_, nullptr);
        added_.clear();
        for (long long seq = 1; seq <= c.rows; ++seq)
            add(seq, c.varying ? static_cast<unsigned>(seq * 131 % (c.size + 1)) : c.size);
        EXPECT_TRUE(committed().empty());
        ASSERT_EQ(QELOdbcHistoryStore_commit(store_), 1);
        EXPECT_EQ(committed(), added_);
        QELOdbcHistoryStore_close(store_);
        store_ = nullptr;
    }
}

// Rows that cannot be stored fail the commit that writes them, and the statements that failed
// still write the next batches.
TEST_F(HistoryStoreTest, AFailedInsertLeavesTheStoreWorking) {
    store_ = open(false);
    ASSERT_NE(store_, nullptr);
    for (long long seq = 1; seq <= 70; ++seq)
        add(seq, 16);
    ASSERT_EQ(QELOdbcHistoryStore_commit(store_), 1);
    // Sequence numbers already stored, in a statement of 64 rows (written as the 64th is added)
    // and one of a single row (written by the commit).
    const std::map<long long, Stored> before = committed();
    for (long long seq = 1; seq <= 65; ++seq) {
        const Bytes data = bytesOf(seq, 8);
        const QELOdbcHistoryRow row{seq, 0, 0, 0, data.data(), 8};
        EXPECT_EQ(QELOdbcHistoryStore_add(store_, &row), seq == 64 ? 0 : 1);
    }
    EXPECT_EQ(QELOdbcHistoryStore_commit(store_), 0);
    EXPECT_EQ(committed(), before);
    for (long long seq = 71; seq <= 135; ++seq)
        add(seq, 24);
    ASSERT_EQ(QELOdbcHistoryStore_commit(store_), 1);
    EXPECT_EQ(committed(), added_);
}

// A KEEP_LAST history removes what it no longer holds, written or not yet written.
TEST_F(HistoryStoreTest, RemovedRowsAreGoneWhetherWrittenOrNot) {
    store_ = open(false);
    ASSERT_NE(store_, nullptr);
    for (long long seq = 1; seq <= 100; ++seq)
        add(seq, 32);
    ASSERT_EQ(QELOdbcHistoryStore_commit(store_), 1);
    for (long long seq = 101; seq <= 150; ++seq)
        add(seq, 32);
    // Written and committed, written in this transaction, and still kept in memory.
    for (const long long seq : {1LL, 50LL, 100LL, 110LL, 149LL, 150LL, 10LL}) {
        EXPECT_EQ(QELOdbcHistoryStore_remove(store_, seq), 1);
        added_.erase(seq);
    }
    add(151, 32);
    ASSERT_EQ(QELOdbcHistoryStore_commit(store_), 1);
    EXPECT_EQ(committed(), added_);
}

// What was added and not committed is written when the store closes; opened again with restore,
// the store hands every row back in sequence order and is then empty.
TEST_F(HistoryStoreTest, RestoreHandsBackWhatCloseCommitted) {
    store_ = open(false);
    ASSERT_NE(store_, nullptr);
    for (long long seq = 1; seq <= 70; ++seq)
        add(seq, seq % 2 == 0 ? 16 : 1024);
    QELOdbcHistoryStore_close(store_);
    store_ = open(true);
    ASSERT_NE(store_, nullptr);
    using Rows = std::vector<std::pair<long long, Stored>>;
    Rows taken;
    auto keep = [](void *arg, const QELOdbcHistoryRow *row) {
        static_cast<Rows *>(arg)->push_back(
            {row->seq,
             {row->keyOnly, row->statusInfo, row->sourceTimestamp,
              Bytes(row->data, row->data + row->size)}});
    };
    ASSERT_EQ(QELOdbcHistoryStore_takeAll(store_, keep, &taken), 1);
    EXPECT_EQ(taken, Rows(added_.begin(), added_.end()));
    EXPECT_TRUE(committed().empty());
}

} // namespace
