/*
 * Runs SQLiteConnection against real database files, and checks the version and time helpers
 * beside it. A statement goes from begin to a RowIterator: values are bound, ++ steps the
 * statement, get reads the current row. Iterators depend on the connection's open handle, so
 * disconnecting, or connecting to another file, makes the ones tested here invalid. One test has a
 * second process lock the file while a statement on another thread waits for it.
 */
#include "apputils/SQLiteConnection.hpp"
#include "apputils/util/TimeConversion.hpp"
#include "apputils/util/VersionableComponent.hpp"
#include "dds/core/Exception.hpp"

#include "LogCapture.hpp"
#include "Process.hpp"

#include "ErrorText.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using qel::apputils::SQLiteConnection;
using qel::apputils::util::ComponentVersion;
using qel::apputils::util::LockedBuffer;
using RowIterator = SQLiteConnection::RowIterator;
using qel::testing::error_of;

namespace {

// Gives each test its own directory and an open database with one table T, closed and removed
// again afterwards.
class SQLiteFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qel_sqlite_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The two flags are create_on_open and readonly; they exclude each other.
        db_.connect(file("test.db"), true, false);
        db_.exec("CREATE TABLE T (a INTEGER, b BLOB, c TEXT)");
    }
    void TearDown() override {
        db_.disconnect();
        std::filesystem::remove_all(dir_);
    }
    std::string file(const std::string &name) const { return dir_ + "/" + name; }
    int64_t count(const std::string &table = "T") {
        int64_t rows = -1;
        // begin has already stepped to the only row, so get can follow at once. The iterator is a
        // temporary and is gone when the statement ends.
        db_.begin("SELECT COUNT(*) FROM " + table, true, true).get(0, rows);
        return rows;
    }

    std::string dir_;
    SQLiteConnection db_;
};

// Counts the disconnect notifications it gets.
class CountingListener : public SQLiteConnection::AbstractSQLiteDisconnectListener {
public:
    explicit CountingListener(SQLiteConnection &connection)
        : AbstractSQLiteDisconnectListener(connection, false) {}
    void on_disconnect() override { ++count; }
    int count = 0;
};

} // namespace

TEST_F(SQLiteFiles, OpenErrorsNameFileDirectoryAndMode) {
    SQLiteConnection connection;
    const std::string missing = file("missing.db");
    EXPECT_EQ(error_of<std::runtime_error>([&] { connection.connect(missing, true, true); }),
              "precondition not met: not (create_on_open and readonly)");
    EXPECT_FALSE(std::filesystem::exists(missing));

    const std::string text = error_of<SQLiteConnection::SQLiteOpenException>(
        [&] { connection.connect(missing, false, true); });
    EXPECT_NE(text.find("SQLite - failed to open DB file; sqlite returned error: "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  [File = " + missing + " from working directory " +
                        std::filesystem::current_path().string() + " for readonly ]\n"),
              std::string::npos)
        << text;
    EXPECT_FALSE(connection.connected());
    EXPECT_FALSE(std::filesystem::exists(missing));

    // A failing initialization string leaves the connection unconnected, with the statement.
    SQLiteConnection bad_init("NOT SQL");
    const std::string init_error = error_of<SQLiteConnection::SQLiteException>(
        [&] { bad_init.connect(file("init.db"), true, false); });
    EXPECT_NE(init_error.find("  [SQL statement = NOT SQL]\n"), std::string::npos) << init_error;
    EXPECT_FALSE(bad_init.connected());
}

TEST_F(SQLiteFiles, BeginStepsQueriesButNeverOutputStatements) {
    // The query's first step is taken inside begin, so an empty table is at its end at once.
    EXPECT_TRUE(db_.begin("SELECT a FROM T", true, true).at_end());
    db_.exec("INSERT INTO T (a) VALUES (1)");
    // Any letter case is an output statement: it runs on the first step only.
    for (const char *statement : {"insert into T (a) VALUES (2)", "DeLeTe FrOm T WHERE a = 1"}) {
        // The insert takes the table from one row to two, the delete of a = 1 back to one. Before
        // ++ the count must not have moved.
        const int64_t before = count();
        RowIterator iterator = db_.begin(statement, true, true);
        EXPECT_EQ(count(), before) << statement;
        ++iterator;
        EXPECT_NE(count(), before) << statement;
    }
    // UPDATE is not held back in this way: no ++ follows, yet the remaining row, a = 2 from the
    // loop, reads 7.
    db_.begin("UPDATE T SET a = 7", true, true);
    int64_t a = 0;
    db_.begin("SELECT a FROM T", true, true).get(0, a);
    EXPECT_EQ(a, 7);
}

TEST_F(SQLiteFiles, BoundInsertSteppedTwiceGivesTwoRowsAndClearsBindings) {
    const std::vector<uint8_t> bytes = {1, 2, 3};
    RowIterator insert = db_.begin("INSERT INTO T VALUES (?, ?, ?)", true, false);
    // Parameters count from 1, while the columns in get below count from 0.
    insert.bind(1, int64_t{10});
    insert.bind(2, LockedBuffer<uint8_t>(bytes.data(), 3));
    insert.bind(3, std::string("ten"));
    // The step writes the row and then readies the statement for the next one, dropping the bound
    // values, so what is not bound again is stored as NULL.
    ++insert;
    // The second row binds only the integer: the others are NULL again, an empty vector too.
    insert.bind(1, int64_t{20});
    insert.bind(2, std::vector<uint8_t>());
    ++insert;
    EXPECT_EQ(count(), 2);

    RowIterator rows = db_.begin("SELECT a, b, c FROM T ORDER BY a", true, false);
    int64_t a = 0;
    LockedBuffer<uint8_t> blob;
    std::string text;
    rows.get(0, a);
    rows.get(1, blob);
    rows.get(2, text);
    EXPECT_EQ(a, 10);
    ASSERT_EQ(blob.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(blob.buffer(), blob.buffer() + 3), bytes);
    EXPECT_EQ(text, "ten");
    ++rows;
    // NULL leaves strings, vectors and views as they were and reads as 0 into numbers.
    std::vector<uint8_t> vector = {9};
    std::u16string wide = u"kept";
    double real = 5.0;
    rows.get(1, blob);
    rows.get(1, vector);
    rows.get(2, text);
    rows.get(2, wide);
    rows.get(1, real);
    EXPECT_TRUE(rows.is_null(1));
    EXPECT_TRUE(rows.has_no_data(2));
    // Only the size is compared: memory SQLite hands out for a column is valid no longer than
    // until the next step.
    EXPECT_EQ(blob.size(), 3u);
    EXPECT_EQ(vector, std::vector<uint8_t>{9});
    EXPECT_EQ(text, "ten");
    EXPECT_EQ(wide, u"kept");
    EXPECT_EQ(real, 0.0);
    ++rows;
    EXPECT_TRUE(rows.at_end());
}

TEST_F(SQLiteFiles, FailedInsertLeavesTheStatementUsable) {
    db_.exec("CREATE TABLE U (k INTEGER PRIMARY KEY)");
    RowIterator insert = db_.begin("INSERT INTO U VALUES (?)", true, false);
    insert.bind(1, int64_t{1});
    ++insert;
    insert.bind(1, int64_t{1});
    const std::string text = error_of<SQLiteConnection::SQLiteException>([&] { ++insert; });
    EXPECT_NE(text.find("[SQL statement = INSERT INTO U VALUES (?)]"), std::string::npos) << text;
    // A later batch makes a new iterator on the same statement and goes on.
    RowIterator again = db_.begin(db_.prepare("INSERT INTO U VALUES (?)"), true, true);
    again.bind(1, int64_t{2});
    ++again;
    // Binding works only on a statement that was reset; had the failed step left it unreset,
    // SQLite would refuse these later binds.
    insert.bind(1, int64_t{3});
    ++insert;
    EXPECT_EQ(count("U"), 3);
}

TEST_F(SQLiteFiles, IteratorsAreInvalidAfterDisconnect) {
    RowIterator registered = db_.begin("SELECT a FROM T", false, false);
    EXPECT_TRUE(registered.is_valid());
    // The iterator is still alive here. Closing must release its statement too and mark the
    // iterator, so that the ++ below throws instead of stepping a finalized statement.
    db_.disconnect();
    EXPECT_FALSE(db_.connected());
    EXPECT_FALSE(registered.is_valid());
    const std::string text = error_of<dds::core::PreconditionNotMetError>([&] { ++registered; });
    EXPECT_NE(text.find("precondition failed: is_valid()"), std::string::npos) << text;
    db_.connect(file("test.db"), false, false);
    // The statement of the closed handle is gone for good, even with the file open again.
    EXPECT_FALSE(registered.is_valid());
}

TEST_F(SQLiteFiles, ConnectOnAnOpenConnectionTellsTheListenersFirst) {
    CountingListener listener(db_);
    RowIterator registered = db_.begin("SELECT a FROM T", false, false);
    db_.connect(file("other.db"), true, false);
    EXPECT_EQ(listener.count, 1);
    // The iterator must not step a statement of the previous file on the new one.
    EXPECT_FALSE(registered.is_valid());
    // The connection reports the resolved path, which differs from the given one where /tmp is a
    // symbolic link.
    EXPECT_EQ(db_.db_filename(), std::filesystem::canonical(file("other.db")).string());
    EXPECT_FALSE(db_.table_exists("T"));
}

TEST_F(SQLiteFiles, TableExistsAndQuotedNames) {
    const std::string odd = "a]b\"c'd";
    EXPECT_FALSE(db_.table_exists(odd));
    // The text has to be looked up as a name; run as SQL it would drop T, which the next line
    // still finds.
    EXPECT_FALSE(db_.table_exists("T] ; DROP TABLE T; --"));
    EXPECT_TRUE(db_.table_exists("T"));
    EXPECT_EQ(qel::apputils::sql_identifier("T@0"), "[T@0]");
    // Brackets have no way to escape "]", so such a name goes into double quotes, with the inner
    // one doubled.
    EXPECT_EQ(qel::apputils::sql_identifier(odd), "\"a]b\"\"c'd\"");
    db_.exec("CREATE TABLE " + qel::apputils::sql_identifier(odd) + " (" +
             qel::apputils::sql_column_name(odd) + " INTEGER)");
    db_.exec("INSERT INTO " + qel::apputils::sql_identifier(odd) + " VALUES (1)");
    EXPECT_TRUE(db_.table_exists(odd));
    std::string name;
    db_.begin("SELECT name FROM sqlite_master WHERE name = " +
                  qel::apputils::sql_string_literal(odd),
              true, true)
        .get(0, name);
    EXPECT_EQ(name, odd);
}

TEST_F(SQLiteFiles, TransactionTokenCommitsOrRollsBack) {
    {
        // The transaction begins with the token and ends in its destructor, which is why each has
        // its own block: the first commits, the second rolls back after set_error.
        SQLiteConnection::TransactionToken token(db_);
        db_.exec("INSERT INTO T (a) VALUES (1)");
    }
    {
        SQLiteConnection::TransactionToken token(db_);
        db_.exec("INSERT INTO T (a) VALUES (2)");
        token.set_error(true);
    }
    EXPECT_EQ(count(), 1);
}

// Another process holds the file's exclusive lock: the insert waits in the busy handler and
// goes through once the lock is given back.
TEST_F(SQLiteFiles, BusyHandlerWaitsForAnotherProcessLock) {
    // Declared first, so that on a failed assertion the holder is killed (and the lock given
    // back) before the insert is waited for.
    std::future<int64_t> insert;
    qel::testing::Process holder(QEL_SQLITE_LOCK_HOLDER, {file("test.db")});
    // Inserting before the lock is held would succeed at once and test nothing.
    ASSERT_TRUE(holder.waitForOutput("locked")) << holder.output();

    qel::testing::LogCapture log(0xFFu);
    // exec blocks while the lock is held, so it runs on its own thread and leaves this one free to
    // have the lock given back.
    insert = std::async(std::launch::async, [this] {
        db_.exec("INSERT INTO T (a) VALUES (1)");
        return count();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The log line is the sign that the insert has reached the busy handler; the deadline keeps a
    // lost message from hanging the test.
    while (!log.contains("Executing SQLite busy handler: waiting for") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(log.contains("Executing SQLite busy handler: waiting for"));
    EXPECT_EQ(insert.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    holder.signal(SIGUSR1);
    ASSERT_EQ(insert.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // The holder's row and ours.
    EXPECT_EQ(insert.get(), 2);
    EXPECT_EQ(holder.waitForExit(), 0) << holder.output();
}

TEST(ComponentVersion, ParsesOrdersAndRefusesNewer) {
    EXPECT_EQ(ComponentVersion("1.0"), ComponentVersion(1, 0));
    // Blanks before a number or the dot and text after the minor number are skipped, so this reads
    // as 2.10.
    EXPECT_EQ(ComponentVersion(" 2 .10xyz"), ComponentVersion(2, 10));
    EXPECT_EQ(ComponentVersion(2, 0).to_string(), "2.0");
    for (const char *bad : {"1x0", "a.0", "1.", "", ".1", "256.0", "1.-1"}) {
        const std::string text =
            error_of<dds::core::InvalidArgumentError>([&] { ComponentVersion version(bad); });
        EXPECT_EQ(text, std::string("VersionableComponent: invalid version string: ") + bad);
    }
    // Numbers are compared, not text: 10 is above 9 although "10" sorts before "9", and the major
    // number decides first, as 3.0 against 2.99.
    EXPECT_TRUE(ComponentVersion("2.10") > ComponentVersion("2.9"));
    EXPECT_FALSE(ComponentVersion("2.9") > ComponentVersion("2.10"));
    EXPECT_TRUE(ComponentVersion("3.0") > ComponentVersion("2.99"));

    const qel::apputils::util::DefaultVersionableComponent component("Table Name Builder component",
                                                                     ComponentVersion(1, 0));
    EXPECT_NO_THROW(component.verify_version(ComponentVersion(1, 0)));
    EXPECT_NO_THROW(component.verify_version(ComponentVersion(0, 9)));
    EXPECT_EQ(error_of<dds::core::IllegalOperationError>(
                  [&] { component.verify_version(ComponentVersion(1, 1)); }),
              "VersionableComponent: Table Name Builder component: detected newer version. The "
              "current version of the component in this tool (1.0) is unable to read the newer "
              "Table Name Builder component version (1.1) found ");
}

TEST(TimeConversion, SaturatesAtTheLargestSignedValue) {
    using qel::apputils::util::convert_uint64_into_int64;
    using qel::apputils::util::to_nanosecs;
    constexpr int64_t LARGEST = std::numeric_limits<int64_t>::max();
    // 2^63 is one more than LARGEST and a plain cast would turn it negative, so it is clamped.
    EXPECT_EQ(convert_uint64_into_int64(uint64_t{1} << 63), LARGEST);
    EXPECT_EQ(convert_uint64_into_int64(42), 42);
    EXPECT_EQ(to_nanosecs(dds::core::Time(3, 5)), 3000000005u);
    // 2^40 seconds are about 1.1 * 10^21 ns, above the 1.8 * 10^19 a uint64_t holds.
    EXPECT_EQ(to_nanosecs(dds::core::Time(int64_t{1} << 40, 0)),
              std::numeric_limits<uint64_t>::max());
    // The largest Time is about 2.1 * 10^18 ns, below the 9.2 * 10^18 of int64_t, so it comes
    // through exactly.
    EXPECT_EQ(convert_uint64_into_int64(to_nanosecs(dds::core::Time::maximum())),
              int64_t{0x7fffffff} * 1000000000 + 999999999);
}
