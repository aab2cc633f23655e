/*
 * Tests reading a recording that is spread over several SQLite files as if it were one. The
 * fixture writes three small databases and opens them as one connection set; begin prepares a
 * query on its connections, and the tests drain the resulting iterator set or check how it fails.
 * Others run a statement across the files, look for a table or fetch one row by file, row id and
 * timestamp. The last test works one level higher, on the input file set that opens a recording's
 * files.
 */
#include "RecordingDirectory.hpp"

#include "LogCapture.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "recorder/sqlite/SQLiteConnectionSet.hpp"
#include "recorder/sqlite/SQLiteUserDataFileSet.hpp"

#include "ErrorText.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qel::apputils::SQLiteConnection;
using qel::recording::config::InstanceIndexingTimestamps;
using qel::recording::sqlite::SQLiteConnectionSet;
using qel::recording::testing::RecordingDirectory;
using qel::testing::error_of;

namespace {

// Files A, B and C: A and C have the stream's table S, B (made just before the stream was
// discovered) has only another one.
class ConnectionSet : public ::testing::Test {
protected:
    // Runs anew for each test, so a test may add tables or indexes without affecting the others.
    void SetUp() override {
        const std::string table = "CREATE TABLE S (v INTEGER, SampleInfo_reception_timestamp "
                                  "INTEGER, SampleInfo_source_timestamp INTEGER);";
        // Each row holds v, the reception timestamp and the source timestamp, the last two always
        // differing so that a lookup by the wrong one fails. SQLite numbers the rows 1 and 2 in
        // order of insertion, which the locate_data test relies on.
        dir_.run("A.db", table + "INSERT INTO S VALUES (5, 500, 50); INSERT INTO S VALUES "
                                 "(6, 600, 60);");
        dir_.run("B.db", "CREATE TABLE Other (x INTEGER);");
        dir_.run("C.db", table + "INSERT INTO S VALUES (1, 100, 10); INSERT INTO S VALUES "
                                 "(2, 200, 20);");
        set_.set_files(dir_.path(), {"A.db", "B.db", "C.db"},
                       SQLiteConnection::default_init_string);
    }

    // Reads the first column from the current position onwards and leaves the iterator at its end,
    // so a second call needs a reset and begin before it.
    std::vector<int64_t> values(SQLiteConnectionSet::SQLiteRowIteratorSet &rows) {
        std::vector<int64_t> read;
        for (; !rows.at_end(); ++rows) {
            read.emplace_back();
            rows.get(0, read.back());
        }
        return read;
    }

    // Declared before the set, so it is destroyed after it: the directory outlives the connections
    // to the files in it.
    RecordingDirectory dir_;
    SQLiteConnectionSet set_;
};

} // namespace

TEST_F(ConnectionSet, RowsComeFileAfterFileSkippingFilesWithoutTheTable) {
    qel::testing::LogCapture log;
    SQLiteConnectionSet::SQLiteRowIteratorSet rows(set_.connections());
    set_.begin("SELECT v FROM [S] ORDER BY v", rows, true, false);
    // A's rows first although C's timestamps are earlier: files are concatenated, not merged.
    EXPECT_EQ(values(rows), (std::vector<int64_t>{5, 6, 1, 2}));
    // The file that lacks the table is skipped but not silently: the log names B.db, and names no
    // file whose statement was prepared.
    EXPECT_TRUE(log.contains("Exception caught while preparing SQLite statement"));
    EXPECT_TRUE(log.contains("    File : " + dir_.file("B.db")));
    EXPECT_FALSE(log.contains("    File : " + dir_.file("A.db")));
    // values has left the iterator at its end, and stepping further must throw.
    const std::string text = error_of<dds::core::PreconditionNotMetError>([&] { ++rows; });
    EXPECT_NE(text.find("precondition failed: !at_end()"), std::string::npos) << text;
}

TEST_F(ConnectionSet, ParameterizedQueryRunsAgainAfterReset) {
    SQLiteConnectionSet::SQLiteRowIteratorSet rows(set_.connections());
    // ?1 has no value yet. SQLite treats an unbound parameter as NULL, for which the comparison
    // matches no row; the loop below binds it before each run.
    set_.begin("SELECT v FROM [S] WHERE v > ?1 ORDER BY v", rows, false, false);
    const struct {
        int64_t above;
        std::vector<int64_t> expected;
    } cases[] = {{1, {5, 6, 2}}, {4, {5, 6}}, {5, {6}}, {6, {}}, {0, {5, 6, 1, 2}}};
    // The order is reset, bind, begin, on statements prepared once. Above 1, A.db gives 5 and 6
    // and C.db gives 2; above 6 nothing is left, and the following run with 0 shows that an empty
    // result does not spoil the next.
    for (const auto &c : cases) {
        rows.reset();
        rows.bind(1, c.above);
        rows.begin();
        EXPECT_EQ(values(rows), c.expected) << c.above;
    }
}

TEST_F(ConnectionSet, StatementsNoFileAcceptsAreErrors) {
    qel::testing::LogCapture log;
    SQLiteConnectionSet::SQLiteRowIteratorSet rows(set_.connections());
    EXPECT_EQ(error_of<qel::apputils::ServiceException>(
                  [&] { set_.begin("SELECT v FROM [Missing]", rows, true, true); }),
              "set_statement:SQLite statement could not be prepared in any of the connections: "
              "no such table: Missing failure");
    // Each connection has its own entry with its reason. The assertion also keeps front() below
    // from being called on an empty list.
    ASSERT_EQ(rows.unprepared().size(), set_.connections().size());
    EXPECT_EQ(rows.unprepared().front().why, "no such table: Missing");
    // After the failed begin the iterator has no statement to read from, so each of these calls
    // must throw, with its own name at the start of the message.
    for (const char *operation : {"at_end", "get", "is_null", "has_no_data"}) {
        const std::string text = error_of<qel::apputils::ServiceException>([&] {
            int64_t value = 0;
            // Copied into a string because == on the char pointers would compare addresses.
            const std::string name = operation;
            if (name == "at_end") {
                rows.at_end();
            } else if (name == "get") {
                rows.get(0, value);
            } else if (name == "is_null") {
                rows.is_null(0);
            } else {
                rows.has_no_data(0);
            }
        });
        EXPECT_EQ(text, std::string(operation) +
                            ":SQLite statement was not be prepared in any of the connections "
                            "failure");
    }
}

TEST_F(ConnectionSet, ExecRunsOnTheFilesThatHaveTheTable) {
    // The second argument names the table a file must have. B.db lacks S, so it is passed over
    // instead of failing the whole call, and gets no index.
    set_.exec("CREATE INDEX IF NOT EXISTS ix ON S (v)", "S");
    EXPECT_EQ(dir_.column("A.db", "SELECT name FROM sqlite_master WHERE type = 'index'"),
              std::vector<std::string>{"ix"});
    EXPECT_TRUE(dir_.column("B.db", "SELECT name FROM sqlite_master WHERE type = 'index'").empty());
    set_.exec("CREATE TABLE Everywhere (x INTEGER)", "");
    for (const char *file : {"A.db", "B.db", "C.db"}) {
        // A count of 0, read as text, shows that the table exists in this file and is empty.
        EXPECT_EQ(dir_.column(file, "SELECT COUNT(*) FROM Everywhere"),
                  std::vector<std::string>{"0"});
    }
    // One file is enough: only B.db has this table.
    EXPECT_TRUE(set_.table_exists_in_set("Other"));
    EXPECT_FALSE(set_.table_exists_in_set("Nowhere"));
}

TEST_F(ConnectionSet, LocateDataFindsOneRowOrSaysWhy) {
    const std::string select = "SELECT v FROM [S] ";
    int64_t value = 0;
    // The select names no row; locate_data narrows it by row id and timestamp. Row 2 of C.db has
    // source timestamp 20 and v = 2, while the next lookup finds row 1 of A.db by its reception
    // timestamp 500.
    set_.locate_data("C.db", 2, 20, InstanceIndexingTimestamps::SOURCE, select).get(0, value);
    EXPECT_EQ(value, 2);
    set_.locate_data("A.db", 1, 500, InstanceIndexingTimestamps::RECEPTION, select).get(0, value);
    EXPECT_EQ(value, 5);

    // For a file outside the set, the message lists the files that are in it.
    EXPECT_EQ(error_of<qel::apputils::ServiceException>([&] {
                  set_.locate_data("Z.db", 1, 7, InstanceIndexingTimestamps::SOURCE, select);
              }),
              "locate_data:Failed to locate instance data: file not found\n"
              "    file name = Z.db\n    row_id = 1\n    timestamp = 7\n"
              "    timestamp_kind = 1\n    # files in connection set = 3\n"
              "        A.db\n        B.db\n        C.db\n");
    // Row 1 exists, but its reception timestamp is 500: the row id alone is not enough, the
    // timestamp has to match as well.
    EXPECT_EQ(error_of<qel::apputils::ServiceException>([&] {
                  set_.locate_data("A.db", 1, 501, InstanceIndexingTimestamps::RECEPTION, select);
              }),
              "locate_data:Failed to locate instance data:\n"
              "    file name = A.db\n    row_id = 1\n    timestamp = 501\n"
              "    timestamp_kind = 0");
    // A lookup compares one timestamp, so the kind that stands for both is refused as a broken
    // precondition.
    const std::string both = error_of<dds::core::PreconditionNotMetError>(
        [&] { set_.locate_data("A.db", 1, 500, InstanceIndexingTimestamps::BOTH, select); });
    EXPECT_NE(both.find("precondition failed: timestamp_kind != "
                        "InstanceIndexingTimestamps::BOTH"),
              std::string::npos);
}

// A recording being read is never added to: a listed file that is missing is reported, not
// created empty inside the recording.
TEST(InputFiles, MissingFileIsReportedAndNotCreated) {
    RecordingDirectory dir;
    dir.run("present.db", "CREATE TABLE S (v INTEGER)");
    qel::recording::sqlite::InputSQLiteUserDataFileSet files(
        qel::recording::config::SqliteInputFileSetProperty{});
    // The names given to set_files are relative to this directory, so it is set first.
    files.database_path(dir.path());
    const std::string text = error_of<SQLiteConnection::SQLiteOpenException>([&] {
        files.set_files({"present.db", "lost.db"}, SQLiteConnection::default_init_string);
    });
    EXPECT_NE(text.find("[File = " + dir.file("lost.db") + " from working directory "),
              std::string::npos)
        << text;
    // SQLite's plain open creates a missing database file, so the absence of the file has to be
    // checked separately from the error.
    EXPECT_FALSE(dir.exists("lost.db"));
    // Only the files that opened stay in the set.
    EXPECT_EQ(files.connection_set().connections().size(), 1u);

    // An empty list is an error of its own, not a recording without data.
    EXPECT_EQ(error_of<qel::apputils::ServiceException>(
                  [&] { files.set_files({}, SQLiteConnection::default_init_string); }),
              "set_files:Empty file set passed to input connection set, nothing to replay");
}
