// The writer-history store over the real SQLite ODBC driver: what a commit makes durable, read
// back by SQLite itself, and what a store opened again with restore hands back.
#include "odbc/HistoryStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

struct Stored {
    int keyOnly;
    unsigned statusInfo;
    long long timestamp;
    Bytes data;
    // The identity it was written under when not the writer's own: empty GUIDs and -1 for NULL.
    Bytes original;
    long long originalSeq = -1;
    Bytes source;
    Bytes relatedSource;
    bool operator==(const Stored &) const = default;
};

// A sample written under the writer's own identity.
Stored sampleOf(int keyOnly, unsigned statusInfo, long long timestamp, Bytes data) {
    Stored s;
    s.keyOnly = keyOnly;
    s.statusInfo = statusInfo;
    s.timestamp = timestamp;
    s.data = std::move(data);
    return s;
}

// The row of such a sample for the store.
QELOdbcHistoryRow rowOf(long long seq, const Stored &s) {
    QELOdbcHistoryRow row{};
    row.seq = seq;
    row.keyOnly = s.keyOnly;
    row.statusInfo = s.statusInfo;
    row.sourceTimestamp = s.timestamp;
    row.data = s.data.data();
    row.size = static_cast<unsigned>(s.data.size());
    return row;
}

Bytes guidOf(unsigned char tag) { return Bytes(16, tag); }

// What the store hands back for a row, in the terms of Stored.
Stored storedOf(const QELOdbcHistoryRow &row) {
    Stored s = sampleOf(row.keyOnly, row.statusInfo, row.sourceTimestamp,
                        Bytes(row.data, row.data + row.size));
    if (row.hasOrigin) {
        s.original = Bytes(row.originalGuid, row.originalGuid + 16);
        s.originalSeq = row.originalSeq;
    }
    if (row.hasSources) {
        s.source = Bytes(row.sourceGuid, row.sourceGuid + 16);
        s.relatedSource = Bytes(row.relatedSourceGuid, row.relatedSourceGuid + 16);
    }
    return s;
}

using Rows = std::vector<std::pair<long long, Stored>>;

void keepRow(void *arg, const QELOdbcHistoryRow *row) {
    static_cast<Rows *>(arg)->push_back({row->seq, storedOf(*row)});
}

// Reads back every stored row, `batch` rows at a time, as a restore does; 1 when all was.
int readAll(QELOdbcHistoryStore *store, Rows &rows, int batch = 16) {
    for (size_t before = rows.size() + 1; rows.size() != before;) {
        before = rows.size();
        const long long from = rows.empty() ? LLONG_MIN : rows.back().first + 1;
        if (!QELOdbcHistoryStore_read(store, from, batch, keepRow, &rows))
            return 0;
    }
    return 1;
}

// An acknowledged run: role name, virtual writer (the tag its GUID repeats), first and last.
using Ack = std::tuple<std::string, unsigned char, long long, long long>;
using Acks = std::vector<Ack>;

QELOdbcHistoryAck ackOf(unsigned char writer, long long first, long long last) {
    QELOdbcHistoryAck a{};
    std::fill(a.virtualGuid, a.virtualGuid + 16, writer);
    a.firstSeq = first;
    a.lastSeq = last;
    return a;
}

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
    // Adds the sample `seq` (a dispose when seq is a multiple of 7) and remembers it. By seq
    // modulo 3: written under another writer's identity with its sources, without them, or
    // under the writer's own.
    void add(long long seq, unsigned size) {
        Stored s = sampleOf(seq % 7 == 0, seq % 7 == 0 ? 1u : 0u, 1000 + seq, bytesOf(seq, size));
        QELOdbcHistoryRow row = rowOf(seq, s);
        if (seq % 3 != 2) {
            row.hasOrigin = 1;
            s.original = guidOf(static_cast<unsigned char>(seq));
            s.originalSeq = row.originalSeq = 500 + seq;
            std::copy(s.original.begin(), s.original.end(), row.originalGuid);
        }
        if (seq % 3 == 0) {
            row.hasSources = 1;
            s.source = guidOf(0x51);
            s.relatedSource = guidOf(0x52);
            std::copy(s.source.begin(), s.source.end(), row.sourceGuid);
            std::copy(s.relatedSource.begin(), s.relatedSource.end(), row.relatedSourceGuid);
        }
        ASSERT_EQ(QELOdbcHistoryStore_add(store_, &row), 1);
        added_[seq] = s;
    }
    // Adds a plain sample of `size` octets that the test does not expect to be stored; what the
    // store answered.
    int addUnexpected(long long seq, unsigned size) {
        const Stored sample = sampleOf(0, 0, seq, bytesOf(seq, size));
        const QELOdbcHistoryRow row = rowOf(seq, sample);
        return QELOdbcHistoryStore_add(store_, &row);
    }
    // What another connection reads from the file: what was committed.
    std::map<long long, Stored> committed() const {
        std::map<long long, Stored> rows;
        sqlite3 *db = nullptr;
        sqlite3_stmt *stmt = nullptr;
        EXPECT_EQ(sqlite3_open_v2(file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT seq, key_only, status_info, source_timestamp, data, "
                                     "original_guid, original_seq, source_guid, "
                                     "related_source_guid FROM WH_SAMPLE",
                                     -1, &stmt, nullptr),
                  SQLITE_OK);
        auto blob = [&stmt](int column) {
            const auto *b = static_cast<const unsigned char *>(sqlite3_column_blob(stmt, column));
            return Bytes(b, b + sqlite3_column_bytes(stmt, column));
        };
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            Stored &row = rows[sqlite3_column_int64(stmt, 0)];
            row = sampleOf(sqlite3_column_int(stmt, 1),
                           static_cast<unsigned>(sqlite3_column_int(stmt, 2)),
                           sqlite3_column_int64(stmt, 3), blob(4));
            row.original = blob(5);
            if (sqlite3_column_type(stmt, 6) != SQLITE_NULL)
                row.originalSeq = sqlite3_column_int64(stmt, 6);
            row.source = blob(7);
            row.relatedSource = blob(8);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return rows;
    }

    // The acknowledged runs the store hands back, and those another connection reads from the
    // file, in order.
    Acks acks() {
        Acks read;
        EXPECT_EQ(QELOdbcHistoryStore_readAcks(
                      store_,
                      [](void *arg, const QELOdbcHistoryAck *a) {
                          static_cast<Acks *>(arg)->push_back(
                              {a->roleName, a->virtualGuid[0], a->firstSeq, a->lastSeq});
                      },
                      &read),
                  1);
        std::sort(read.begin(), read.end());
        return read;
    }
    Acks committedAcks() const {
        Acks read;
        sqlite3 *db = nullptr;
        sqlite3_stmt *stmt = nullptr;
        EXPECT_EQ(sqlite3_open_v2(file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT role_name, virtual_guid, first_seq, last_seq "
                                     "FROM WH_ACK ORDER BY 1, 2, 3",
                                     -1, &stmt, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto *guid = static_cast<const unsigned char *>(sqlite3_column_blob(stmt, 1));
            read.push_back({reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)),
                            guid != nullptr ? guid[0] : 0, sqlite3_column_int64(stmt, 2),
                            sqlite3_column_int64(stmt, 3)});
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return read;
    }

    // The reader state's runs the store hands back, and those another connection reads from the
    // file: (writer tag, first, last), in order.
    using Runs = std::vector<std::tuple<unsigned char, long long, long long>>;
    Runs readerState() {
        Runs read;
        EXPECT_EQ(
            QELOdbcHistoryStore_readReaderState(
                store_,
                [](void *arg, const unsigned char *guid, const QELOdbcSeqRun *run) {
                    static_cast<Runs *>(arg)->push_back({guid[0], run->firstSeq, run->lastSeq});
                },
                &read),
            1);
        return read;
    }
    Runs committedReaderState() const {
        Runs read;
        sqlite3 *db = nullptr;
        sqlite3_stmt *stmt = nullptr;
        EXPECT_EQ(sqlite3_open_v2(file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT virtual_guid, first_seq, last_seq "
                                     "FROM WH_READER_STATE ORDER BY 1, 2",
                                     -1, &stmt, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto *guid = static_cast<const unsigned char *>(sqlite3_column_blob(stmt, 0));
            read.push_back({guid != nullptr ? guid[0] : 0, sqlite3_column_int64(stmt, 1),
                            sqlite3_column_int64(stmt, 2)});
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return read;
    }
    int setReaderState(unsigned char writer, const std::vector<QELOdbcSeqRun> &runs) {
        const Bytes guid = guidOf(writer);
        return QELOdbcHistoryStore_setReaderState(store_, guid.data(), runs.data(),
                                                  static_cast<int>(runs.size()));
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
    for (long long seq = 1; seq <= 65; ++seq)
        EXPECT_EQ(addUnexpected(seq, 8), seq == 64 ? 0 : 1);
    EXPECT_EQ(QELOdbcHistoryStore_commit(store_), 0);
    EXPECT_EQ(committed(), before);
    for (long long seq = 71; seq <= 135; ++seq)
        add(seq, 24);
    ASSERT_EQ(QELOdbcHistoryStore_commit(store_), 1);
    EXPECT_EQ(committed(), added_);
}

// A full disk (a file size limit here) fails the commit of what it could not hold; every row that
// did not reach the file is counted, one line says so rather than one per row, and once there is
// room again the store commits in transactions as before: nothing shows before its commit, and
// the rows of the failed one stay out.
TEST_F(HistoryStoreTest, AFullDiskCountsWhatWasNotStoredAndTheStoreGoesOn) {
    store_ = open(false);
    ASSERT_NE(store_, nullptr);
    for (long long seq = 1; seq <= 10; ++seq)
        add(seq, 100);
    ASSERT_EQ(QELOdbcHistoryStore_commit(store_), 1);
    const std::map<long long, Stored> before = committed();
    const long long unstoredBefore = QELOdbcHistoryStore_unstoredCount();
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlim_t unlimited = limit.rlim_cur;
    void (*xfsz)(int) = signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = static_cast<rlim_t>(fs::file_size(file()) + 16384);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int full = 200;
    ::testing::internal::CaptureStderr();
    for (long long seq = 11; seq < 11 + full; ++seq)
        addUnexpected(seq, 4096);
    const int committedWhenFull = QELOdbcHistoryStore_commit(store_);
    const std::string log = ::testing::internal::GetCapturedStderr();
    limit.rlim_cur = unlimited;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    signal(SIGXFSZ, xfsz);
    EXPECT_EQ(committedWhenFull, 0);
    EXPECT_EQ(committed(), before);
    EXPECT_EQ(QELOdbcHistoryStore_unstoredCount() - unstoredBefore, full);
    EXPECT_NE(log.find("writer history store"), std::string::npos) << log;
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 2) << log;
    added_ = before;
    for (long long seq = 300; seq < 310; ++seq)
        add(seq, 100);
    EXPECT_EQ(committed(), before);
    ASSERT_EQ(QELOdbcHistoryStore_commit(store_), 1);
    EXPECT_EQ(committed(), added_);
    EXPECT_EQ(QELOdbcHistoryStore_unstoredCount() - unstoredBefore, full);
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
// the store hands every row back in sequence order, batch after batch, with the identity it was
// written under, and leaves them where they are: nothing of them waits for a commit. The last
// sequence number stored is where the rows added from then on go; opened without restore, the
// store has none.
TEST_F(HistoryStoreTest, RestoreHandsBackWhatCloseCommittedAndLeavesItInPlace) {
    store_ = open(false);
    ASSERT_NE(store_, nullptr);
    for (long long seq = 1; seq <= 70; ++seq)
        add(seq, seq % 2 == 0 ? 16 : 1024);
    QELOdbcHistoryStore_close(store_);
    store_ = open(true);
    ASSERT_NE(store_, nullptr);
    long long last = 0;
    ASSERT_EQ(QELOdbcHistoryStore_lastSeq(store_, &last), 1);
    EXPECT_EQ(last, 70);
    Rows taken;
    ASSERT_EQ(readAll(store_, taken), 1);
    const std::map<long long, Stored> stored = added_;
    EXPECT_EQ(taken, Rows(stored.begin(), stored.end()));
    EXPECT_EQ(committed(), stored);
    for (long long seq = last + 1; seq <= last + 3; ++seq)
        add(seq, 8);
    ASSERT_EQ(QELOdbcHistoryStore_lastSeq(store_, &last), 1);
    EXPECT_EQ(last, 73);
    EXPECT_EQ(committed(), stored);
    ASSERT_EQ(QELOdbcHistoryStore_commit(store_), 1);
    EXPECT_EQ(committed(), added_);
    QELOdbcHistoryStore_close(store_);
    store_ = open(false);
    ASSERT_NE(store_, nullptr);
    ASSERT_EQ(QELOdbcHistoryStore_lastSeq(store_, &last), 1);
    EXPECT_EQ(last, 0);
}

// A table an earlier build stored, without the identity columns, opens with restore: its rows
// come back under the writer's own identity, and rows added then keep theirs.
TEST_F(HistoryStoreTest, TableOfTheEarlierLayoutRestoresItsRowsAndStoresIdentities) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE WH_SAMPLE (seq INTEGER PRIMARY KEY, "
                           "key_only INTEGER NOT NULL, status_info INTEGER NOT NULL, "
                           "source_timestamp INTEGER NOT NULL, data BLOB NOT NULL);"
                           "INSERT INTO WH_SAMPLE VALUES (4, 0, 0, 1004, x'00010000aabb'),"
                           "(9, 1, 1, 1009, x'00010000cc')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    store_ = open(true);
    ASSERT_NE(store_, nullptr);
    Rows taken;
    ASSERT_EQ(readAll(store_, taken), 1);
    const Rows earlier = {{4, sampleOf(0, 0, 1004, {0, 1, 0, 0, 0xaa, 0xbb})},
                          {9, sampleOf(1, 1, 1009, {0, 1, 0, 0, 0xcc})}};
    EXPECT_EQ(taken, earlier);
    added_.insert(earlier.begin(), earlier.end());
    // It had no acknowledgments and no reader state, and stores them from now on.
    EXPECT_EQ(acks(), Acks{});
    EXPECT_EQ(readerState(), Runs{});
    ASSERT_EQ(setReaderState(7, {{1, 4}}), 1);
    const QELOdbcHistoryAck ack = ackOf(7, 1, 4);
    ASSERT_EQ(QELOdbcHistoryStore_setAcks(store_, "ds", &ack, 1), 1);
    for (long long seq = 10; seq <= 12; ++seq)
        add(seq, 8);
    ASSERT_EQ(QELOdbcHistoryStore_commit(store_), 1);
    EXPECT_EQ(committed(), added_);
    EXPECT_EQ(acks(), (Acks{{"ds", 7, 1, 4}}));
    EXPECT_EQ(committedReaderState(), (Runs{{7, 1, 4}}));
}

// The reader state is stored by writer: setting a writer's runs replaces that writer's alone, in
// the transaction the next commit ends, with the rows added in it (none of it is seen before); a
// restore reads them back, a store opened without restore has none.
TEST_F(HistoryStoreTest, ReaderStateIsReplacedByWriterAndCommittedWithTheRows) {
    store_ = open(false);
    ASSERT_NE(store_, nullptr);
    add(1, 8);
    ASSERT_EQ(setReaderState(1, {{1, 3}, {5, 5}}), 1);
    ASSERT_EQ(setReaderState(2, {{10, 12}}), 1);
    EXPECT_EQ(committedReaderState(), Runs{});
    EXPECT_TRUE(committed().empty());
    ASSERT_EQ(QELOdbcHistoryStore_commit(store_), 1);
    EXPECT_EQ(committed(), added_);
    EXPECT_EQ(committedReaderState(), (Runs{{1, 1, 3}, {1, 5, 5}, {2, 10, 12}}));
    ASSERT_EQ(setReaderState(1, {{1, 6}}), 1);
    QELOdbcHistoryStore_close(store_);
    store_ = open(true);
    ASSERT_NE(store_, nullptr);
    EXPECT_EQ(readerState(), (Runs{{1, 1, 6}, {2, 10, 12}}));
    // A writer's rows go with no runs.
    ASSERT_EQ(setReaderState(2, {}), 1);
    ASSERT_EQ(QELOdbcHistoryStore_commit(store_), 1);
    EXPECT_EQ(readerState(), (Runs{{1, 1, 6}}));
    QELOdbcHistoryStore_close(store_);
    store_ = open(false);
    ASSERT_NE(store_, nullptr);
    EXPECT_EQ(readerState(), Runs{});
}

// What a durable subscription acknowledged is stored by group: setting a group's runs replaces
// that group's alone, in the transaction the next commit ends; a restore reads them back, a
// store opened without restore has none.
TEST_F(HistoryStoreTest, AcknowledgmentsAreReplacedByGroupAndKeptForTheRestore) {
    store_ = open(false);
    ASSERT_NE(store_, nullptr);
    const QELOdbcHistoryAck first[] = {ackOf(1, 1, 3), ackOf(1, 5, 5), ackOf(2, 10, 12)};
    const QELOdbcHistoryAck other = ackOf(1, 1, 9);
    ASSERT_EQ(QELOdbcHistoryStore_setAcks(store_, "ds", first, 3), 1);
    ASSERT_EQ(QELOdbcHistoryStore_setAcks(store_, "other", &other, 1), 1);
    EXPECT_EQ(committedAcks(), Acks{});
    ASSERT_EQ(QELOdbcHistoryStore_commit(store_), 1);
    const Acks both = {{"ds", 1, 1, 3}, {"ds", 1, 5, 5}, {"ds", 2, 10, 12}, {"other", 1, 1, 9}};
    EXPECT_EQ(committedAcks(), both);
    const QELOdbcHistoryAck later = ackOf(1, 1, 6);
    ASSERT_EQ(QELOdbcHistoryStore_setAcks(store_, "ds", &later, 1), 1);
    QELOdbcHistoryStore_close(store_);
    store_ = open(true);
    ASSERT_NE(store_, nullptr);
    EXPECT_EQ(acks(), (Acks{{"ds", 1, 1, 6}, {"other", 1, 1, 9}}));
    // A group's runs go with an empty set.
    ASSERT_EQ(QELOdbcHistoryStore_setAcks(store_, "other", nullptr, 0), 1);
    ASSERT_EQ(QELOdbcHistoryStore_commit(store_), 1);
    EXPECT_EQ(acks(), (Acks{{"ds", 1, 1, 6}}));
    QELOdbcHistoryStore_close(store_);
    store_ = open(false);
    ASSERT_NE(store_, nullptr);
    EXPECT_EQ(acks(), Acks{});
}

// An earlier version's restore moved the rows to WH_RESTORED while it wrote them again, and left
// there those a later batch could not be read of: opened with restore, the store takes them back
// in front of the rows of WH_SAMPLE (the rows written again and those written since), in their
// order, and the table goes.
TEST_F(HistoryStoreTest, RowsAnEarlierVersionsRestoreLeftComeBackFirst) {
    store_ = open(false);
    ASSERT_NE(store_, nullptr);
    for (long long seq = 1; seq <= 10; ++seq)
        add(seq, 24);
    QELOdbcHistoryStore_close(store_);
    store_ = nullptr;
    // Rows 1 to 4 were written again as 1 to 4 (their timestamps tell them apart here), rows 5 to
    // 10 left.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "ALTER TABLE WH_SAMPLE RENAME TO WH_RESTORED;"
                           "CREATE TABLE WH_SAMPLE AS SELECT * FROM WH_RESTORED WHERE seq <= 4;"
                           "UPDATE WH_SAMPLE SET source_timestamp = source_timestamp + 100;"
                           "DELETE FROM WH_RESTORED WHERE seq <= 4",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::vector<Stored> expected;
    for (long long seq = 5; seq <= 10; ++seq)
        expected.push_back(added_.at(seq));
    for (long long seq = 1; seq <= 4; ++seq) {
        expected.push_back(added_.at(seq));
        expected.back().timestamp += 100;
    }
    store_ = open(true);
    ASSERT_NE(store_, nullptr);
    Rows again;
    ASSERT_EQ(readAll(store_, again, 3), 1);
    std::vector<Stored> got;
    for (size_t i = 0; i < again.size(); ++i) {
        got.push_back(again[i].second);
        if (i > 0) {
            EXPECT_LT(again[i - 1].first, again[i].first);
        }
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(committed().size(), expected.size());
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    int left = -1;
    ASSERT_EQ(sqlite3_exec(
                  db, "SELECT COUNT(*) FROM sqlite_master WHERE name='WH_RESTORED'",
                  [](void *arg, int, char **values, char **) {
                      *static_cast<int *>(arg) = std::atoi(values[0]);
                      return 0;
                  },
                  &left, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(left, 0);
}

} // namespace
