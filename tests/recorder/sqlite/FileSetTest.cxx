/*
 * Exercises the recorder's SQLite file sets against real databases in a RecordingDirectory,
 * together with the helpers that name tables and files. The usual pattern is to build a file set
 * with an overwrite policy, give it a directory through database_path(), which opens the first
 * file, and then step it with rollover(). Files that must collide are planted beforehand with
 * dir.run(), and dir.column() reads results back by file name. Several failures are compared by
 * their full text, since it names both the step that failed and the file concerned.
 */
#include "RecordingDirectory.hpp"

#include "LogCapture.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "recorder/sqlite/SQLiteDiscoveryFile.hpp"
#include "recorder/sqlite/SQLiteUserDataFileSet.hpp"
#include "recorder/sqlite/TableNameBuilder.hpp"
#include "recorder/storage/filesets/ExpressionParser.hpp"

#include "ErrorText.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <vector>

using qel::apputils::SQLiteConnection;
using qel::recording::config::OverwritePolicyKind;
using qel::recording::config::SqliteOutputFileSetProperty;
using qel::recording::sqlite::IRolloverListener;
using qel::recording::sqlite::OutputSQLiteUserDataFileSet;
using qel::recording::sqlite::SQLiteDiscoveryFile;
using qel::recording::storage::filesets::ExpressionParser;
using qel::recording::storage::filesets::FileAccessMode;
using qel::recording::testing::RecordingDirectory;
using qel::testing::error_of;

namespace {

// Makes a table in every new file, as the stream tables do, and records the names it is told.
class TableMaker : public IRolloverListener {
public:
    explicit TableMaker(OutputSQLiteUserDataFileSet &files) : files_(files) {}
    // Relies on the file set having switched its connection to the new file before it tells its
    // listeners. Told any earlier, the second CREATE TABLE S would run in the previous file, which
    // already has that table, and fail.
    void on_rollover(const std::string &new_file_name) override {
        names.push_back(new_file_name);
        files_.connection().exec("CREATE TABLE S (SampleInfo_reception_timestamp INTEGER, "
                                 "SampleInfo_source_timestamp INTEGER)");
    }
    std::vector<std::string> names;

private:
    // Held as the file set and not as its connection, so that each call asks for the connection
    // current at that moment.
    OutputSQLiteUserDataFileSet &files_;
};

// Turns rollover on and leaves the file name expression at its default, which yields
// qel_recorder_default_0.db, then _1 and so on.
SqliteOutputFileSetProperty rolling() {
    SqliteOutputFileSetProperty property;
    qel::recording::config::SqliteRolloverProperty rollover;
    rollover.enabled(true);
    property.rollover_property(rollover);
    return property;
}

} // namespace

TEST(DiscoveryFile, OpensWritesAndReadsBothLayouts) {
    RecordingDirectory dir;
    {
        // The inner scope closes this database before the next block opens the same path for
        // overwriting.
        SQLiteDiscoveryFile output(FileAccessMode::OUTPUT, OverwritePolicyKind::OVERWRITE);
        output.database_path(dir.path());
        output.connection().exec("CREATE TABLE DCPSParticipant (x INTEGER)");
        EXPECT_EQ(output.database_path().str(), dir.file("discovery.db"));
    }
    // Writing again: OVERWRITE starts a new file, DO_NOT_TOUCH refuses to.
    {
        SQLiteDiscoveryFile output(FileAccessMode::OUTPUT, OverwritePolicyKind::OVERWRITE);
        output.database_path(dir.path());
        // The table made in the first block is the evidence: finding it here would mean the old
        // file had been opened again and not replaced.
        EXPECT_FALSE(output.connection().table_exists("DCPSParticipant"));
    }
    // The constructor touches no file, so the refusal is expected from database_path(), where the
    // directory becomes known.
    SQLiteDiscoveryFile untouched(FileAccessMode::OUTPUT, OverwritePolicyKind::DO_NOT_TOUCH);
    EXPECT_EQ(
        error_of<qel::apputils::ServiceException>([&] { untouched.database_path(dir.path()); }),
        "file_check:File exists and overwrite policy set to DO_NOT_TOUCH: " +
            dir.file("discovery.db"));

    RecordingDirectory old_layout;
    // In the older layout the discovery database has no extension. Reading must find it although
    // writing produces discovery.db.
    old_layout.run("discovery", "CREATE TABLE DCPSPublication (x INTEGER)");
    SQLiteDiscoveryFile input(FileAccessMode::INPUT, OverwritePolicyKind::DO_NOT_TOUCH);
    input.database_path(old_layout.path());
    EXPECT_TRUE(input.connection().table_exists("DCPSPublication"));

    RecordingDirectory empty;
    SQLiteDiscoveryFile missing(FileAccessMode::INPUT, OverwritePolicyKind::DO_NOT_TOUCH);
    EXPECT_EQ(
        error_of<qel::apputils::ServiceException>([&] { missing.database_path(empty.path()); }),
        "file_check:File not found in directory: " + empty.file("discovery"));
    // SQLite creates a database on opening unless told otherwise, so a failed lookup could leave
    // an empty file behind that the next attempt would take for a recording.
    EXPECT_FALSE(empty.exists("discovery"));
}

TEST(UserDataFiles, RolloverNamesFilesByCounterAndReArmsListeners) {
    RecordingDirectory dir;
    OutputSQLiteUserDataFileSet files(rolling(), OverwritePolicyKind::OVERWRITE);
    TableMaker tables(files);
    files.add_rollover_listener(tables);
    files.database_path(dir.path());
    EXPECT_EQ(files.current_filename(), "qel_recorder_default_0.db");
    // database_path() does not tell listeners about the first file, so the table for file 0 is
    // made by hand. If it did, the name ending in _0 would appear twice in the list checked below.
    tables.on_rollover(files.current_filename());
    files.rollover();
    files.rollover();
    // The count is of rollovers and not of files: two rollovers leave three files, numbered 0 to
    // 2.
    EXPECT_EQ(files.rollover_count(), 2u);
    EXPECT_EQ(tables.names,
              (std::vector<std::string>{"qel_recorder_default_0.db", "qel_recorder_default_1.db",
                                        "qel_recorder_default_2.db"}));
    for (const std::string &name : tables.names) {
        // A count of 0 shows that the table exists and is empty in that file, so each CREATE TABLE
        // reached the database whose name was announced.
        EXPECT_EQ(dir.column(name, "SELECT COUNT(*) FROM S"), std::vector<std::string>{"0"});
    }
    // A removed listener (a stream no longer recorded) is no longer told; the file set, which
    // other streams still write, goes on rolling over.
    files.remove_rollover_listener(tables);
    files.rollover();
    EXPECT_EQ(files.current_filename(), "qel_recorder_default_3.db");
    EXPECT_EQ(tables.names.size(), 3u);
}

TEST(UserDataFiles, OverwritePolicyAppliesToEveryFile) {
    RecordingDirectory dir;
    dir.run("qel_recorder_default_0.db", "CREATE TABLE Old (x INTEGER)");
    OutputSQLiteUserDataFileSet files(rolling(), OverwritePolicyKind::OVERWRITE);
    files.database_path(dir.path());
    // Checks the very first file: it was planted with a table Old, and the name counter starts at
    // 0 without skipping names already taken.
    EXPECT_FALSE(files.connection().table_exists("Old"));

    dir.run("qel_recorder_default_1.db", "CREATE TABLE Old (x INTEGER)");
    OutputSQLiteUserDataFileSet untouched(rolling(), OverwritePolicyKind::DO_NOT_TOUCH);
    // The name refused is the one ending in _0, which exists because the file set above has just
    // created it. A new file set starts its own counter at 0 and does not look for the next free
    // number.
    EXPECT_EQ(
        error_of<qel::apputils::ServiceException>([&] { untouched.database_path(dir.path()); }),
        "file_check:File exists and overwrite policy set to DO_NOT_TOUCH: " +
            dir.file("qel_recorder_default_0.db"));
}

// A rollover that fails leaves the file set without a file: recording must be off before the
// error leaves the rollover (and with it the storage guard), so no waiting store reaches it.
TEST(UserDataFiles, FailedRolloverStopsRecordingBeforeItReturns) {
    RecordingDirectory dir;
    // Only the second name is taken. Opening file 0 therefore succeeds under DO_NOT_TOUCH, and the
    // collision comes from the rollover.
    dir.run("qel_recorder_default_1.db", "CREATE TABLE Old (x INTEGER)");
    OutputSQLiteUserDataFileSet files(rolling(), OverwritePolicyKind::DO_NOT_TOUCH);
    files.database_path(dir.path());
    EXPECT_TRUE(files.validate_store_enable());
    qel::testing::LogCapture log;
    EXPECT_THROW(files.rollover(), qel::apputils::ServiceException);
    EXPECT_FALSE(files.recording_enabled());
    // The previous file is already closed when the next one is refused, and the file set does not
    // fall back to it.
    EXPECT_FALSE(files.connection().connected());
    // The old file is kept.
    EXPECT_EQ(dir.column("qel_recorder_default_1.db", "SELECT COUNT(*) FROM Old"),
              std::vector<std::string>{"0"});
    // Stands for stores that arrive after the failure. Each must be turned away, but the warning
    // may be logged just once, or a busy recording would flood the log.
    for (int batch = 0; batch < 3; ++batch) {
        EXPECT_FALSE(files.validate_store_enable());
    }
    int warnings = 0;
    for (const std::string &line : log.lines()) {
        // The comparison adds 0 or 1, so this counts lines and not occurrences within a line.
        warnings += line.find("Recording user data is disabled.") != std::string::npos;
    }
    EXPECT_EQ(warnings, 1);
}

TEST(UserDataFiles, ExhaustedCounterWithoutRolloverStopsRecording) {
    RecordingDirectory dir;
    SqliteOutputFileSetProperty property;
    // The range allows two names, part_0.db and part_1.db. Rollover is not enabled in the
    // property, so the counter must not wrap back to 0 and overwrite the first file.
    property.filename_expression("part_%auto:0-1%.db");
    OutputSQLiteUserDataFileSet files(property, OverwritePolicyKind::OVERWRITE);
    files.database_path(dir.path());
    files.rollover();
    EXPECT_EQ(files.current_filename(), "part_1.db");
    // The first rollover() used up the last number, so this one fails while the name is being
    // made, before any file is checked or opened. Recording has to stop in this case too.
    EXPECT_EQ(error_of<qel::apputils::ServiceException>([&] { files.rollover(); }),
              "transform:Auto-numeric limit reached and rollover disabled failure");
    EXPECT_FALSE(files.recording_enabled());
}

namespace {

// The four ends as "min-max min-max" (reception, then source).
std::string ranges_text(OutputSQLiteUserDataFileSet &files) {
    const OutputSQLiteUserDataFileSet::CurrentRanges ranges = files.current_timestamp_ranges();
    return std::to_string(ranges.reception.min) + "-" + std::to_string(ranges.reception.max) + " " +
           std::to_string(ranges.source.min) + "-" + std::to_string(ranges.source.max);
}

} // namespace

TEST(UserDataFiles, TimeRangeOfTheCurrentFile) {
    RecordingDirectory dir;
    OutputSQLiteUserDataFileSet files(SqliteOutputFileSetProperty{},
                                      OverwritePolicyKind::OVERWRITE);
    files.database_path(dir.path());
    // The neutral range of a file without usable rows: the minimum starts at the largest value and
    // the maximum at 0, so the first positive timestamp replaces both.
    const std::string none = std::to_string(std::numeric_limits<int64_t>::max()) + "-0";
    EXPECT_EQ(ranges_text(files), none + " " + none);

    // Stream names come from the network: the quotes in them must not break the queries.
    const char *columns = " (SampleInfo_reception_timestamp INTEGER, "
                          "SampleInfo_source_timestamp INTEGER)";
    // The name is a]b"c'@0, its double quote doubled for SQL. It holds the closing character of
    // bracket, double-quote and string-literal quoting, so a query that pastes it in unescaped
    // breaks.
    files.connection().exec(std::string("CREATE TABLE \"a]b\"\"c'@0\"") + columns);
    files.connection().exec(std::string("CREATE TABLE [T@0]") + columns);
    files.connection().exec("INSERT INTO \"a]b\"\"c'@0\" VALUES (300, 0), (0, -5), (900, 40)");
    // Both tables count. Reception merges 300 and 900 with 200 into 200-900, and source merges 40
    // with 70 into 40-70. The row of NULLs contributes nothing.
    files.connection().exec("INSERT INTO [T@0] VALUES (200, 70), (NULL, NULL)");
    // Rows with timestamps of 0 or below never lower the minimum.
    EXPECT_EQ(ranges_text(files), "200-900 40-70");

    // A table that cannot be read makes the query log and give the neutral values.
    files.connection().exec("CREATE TABLE Broken (x INTEGER)");
    qel::testing::LogCapture log;
    // One unreadable table makes both ranges neutral, although the other two tables still hold
    // good rows. The error is logged and does not reach the caller.
    EXPECT_EQ(ranges_text(files), none + " " + none);
    EXPECT_TRUE(log.contains("Caught exception: "));
}

TEST(TableNames, StreamAtDomainAndDiscoveryTopics) {
    qel::recording::sqlite::TableNameBuilderFactory factory;
    // The number is the domain, joined with @. Discovery tables keep their bare name whatever
    // domain is passed.
    EXPECT_EQ(factory.create()->build("Square", 12), "Square@12");
    EXPECT_EQ(factory.create_discovery()->build("DCPSPublication", 12), "DCPSPublication");
    using qel::apputils::util::ComponentVersion;
    // An older version gives the same form, and the builder leaves special characters alone:
    // quoting is up to whoever writes the SQL.
    EXPECT_EQ(qel::recording::sqlite::TableNameBuilderFactory(ComponentVersion(0, 9))
                  .create()
                  ->build("a]b", 0),
              "a]b@0");
    EXPECT_THROW(qel::recording::sqlite::TableNameBuilderFactory(ComponentVersion(1, 1)),
                 dds::core::IllegalOperationError);
    EXPECT_THROW(factory.create_discovery(ComponentVersion(2, 0)),
                 dds::core::IllegalOperationError);
}

TEST(FileNameExpression, AutoNumericCounter) {
    // Each row lists what successive substitute() calls on one parser return. With 3-5, the fourth
    // call fails without rollover and starts again at 3 with it. Only the first counter of an
    // expression is replaced, leading zeros are dropped (007 gives 7), and a plain name repeats
    // unchanged.
    const struct {
        const char *expression;
        bool rollover;
        std::vector<std::string> names; // "!" for a failed substitution
    } cases[] = {
        {"f_%auto:3-5%.db", false, {"f_3.db", "f_4.db", "f_5.db", "!"}},
        {"f_%auto:3-5%.db", true, {"f_3.db", "f_4.db", "f_5.db", "f_3.db"}},
        {"%auto:7%_%auto:7%", false, {"7_%auto:7%", "8_%auto:7%"}},
        {"f_%auto:007%", false, {"f_7", "f_8"}},
        {"plain.db", false, {"plain.db", "plain.db"}},
    };
    for (const auto &c : cases) {
        ExpressionParser parser(c.expression, c.rollover);
        for (const std::string &expected : c.names) {
            // Stays as it is when substitute() throws, which is how a row expects a failure.
            std::string name = "!";
            try {
                name = parser.substitute();
            } catch (const qel::apputils::ServiceException &) {
            }
            EXPECT_EQ(name, expected) << c.expression;
        }
    }
    // The range is checked when the parser is built, so a bad expression is reported before any
    // name is asked for.
    EXPECT_EQ(error_of<qel::apputils::ServiceException>(
                  [] { ExpressionParser parser("f_%auto:5-3%", false); }),
              "detect:Invalid range (upper < lower) in auto-numeric expression: %auto:5-3% "
              "failure");
    // A counter that is no range of numbers is refused, never taken as part of the name.
    for (const char *expression : {"f_%auto:-3%", "f_%auto:x-3%", "f_%auto:%", "f_%auto:1-%",
                                   "f_%auto:4294967296%", "f_%auto:3"}) {
        // The cases cover a missing or non-numeric bound, an empty counter, a number one above the
        // largest 32-bit unsigned value, and a counter without its closing percent sign.
        EXPECT_NE(error_of<qel::apputils::ServiceException>([&] {
                      ExpressionParser parser(expression, false);
                  }).find("Invalid auto-numeric expression"),
                  std::string::npos)
            << expression;
    }
}

namespace {

// Makes `file` in `directory` impossible to remove: a read-only directory, or for the superuser
// (whom permissions do not stop) the immutable attribute. False when neither is available.
bool set_unremovable(const std::string &directory, const std::string &file, bool on) {
    // Deleting a file needs write permission on its directory and not on the file itself, so the
    // directory loses its write bits.
    if (geteuid() != 0) {
        return chmod(directory.c_str(), on ? 0555 : 0755) == 0;
    }
    const int fd = open(file.c_str(), O_RDONLY);
    int flags = 0;
    bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Changes one bit of the flags just read, so the file's other attributes survive. If reading
    // them failed, the result is never written, because done is already false.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return done;
}

} // namespace

// Recording on into a file that should have been replaced would mix two recordings in it.
TEST(DiscoveryFile, OverwriteThatCannotRemoveTheFileIsRefused) {
    RecordingDirectory dir;
    dir.run("discovery.db", "CREATE TABLE Old (x INTEGER)");
    if (!set_unremovable(dir.path(), dir.file("discovery.db"), true)) {
        // The superuser path depends on the filesystem supporting inode flags and on the process
        // being allowed to set the immutable one, which containers often deny.
        GTEST_SKIP() << "no way to make a file unremovable here";
    }
    qel::testing::LogCapture log;
    SQLiteDiscoveryFile discovery(FileAccessMode::OUTPUT, OverwritePolicyKind::OVERWRITE);
    // The text is kept and checked later, so that the protection comes off first. A file left
    // immutable or a directory left read-only could not be deleted afterwards.
    const std::string error =
        error_of<qel::apputils::ServiceException>([&] { discovery.database_path(dir.path()); });
    set_unremovable(dir.path(), dir.file("discovery.db"), false);
    EXPECT_EQ(error, "file_check:File could not be overwritten: " + dir.file("discovery.db"));
    // The message is matched up to the reason, which differs between a read-only directory and an
    // immutable file.
    EXPECT_TRUE(log.contains("Delete file (overwrite): " + dir.file("discovery.db") + "; error: "));
    EXPECT_EQ(dir.column("discovery.db", "SELECT COUNT(*) FROM Old"),
              std::vector<std::string>{"0"});
}
