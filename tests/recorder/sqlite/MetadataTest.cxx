/*
 * Drives the metadata database of a recording directory through MetadataFile and checks the result
 * with plain SQL, so that writer and reader are not merely tested against each other. The open()
 * helper joins access mode, overwrite policy and directory, and hands back a file whose tables for
 * file ranges, versions and tags share one connection. Destroying that file is part of the
 * behaviour under test, because pending rows are written then; the inner scopes and unnamed
 * temporaries set when this happens. Databases in the older layout are built by hand in SQL and
 * reach the current layout by being opened for input.
 */
#include "RecordingDirectory.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "recorder/sqlite/metadata/MetadataFile.hpp"

#include "ErrorText.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using qel::recording::config::OverwritePolicyKind;
using qel::recording::config::SampleOrder;
using qel::recording::sqlite::metadata::FilesTable_2_0;
using qel::recording::sqlite::metadata::MetadataFile;
using qel::recording::storage::filesets::FileAccessMode;
using qel::recording::testing::RecordingDirectory;
using qel::testing::error_of;

namespace {

// Folds the five columns into one string, since RecordingDirectory::column returns just the first
// column of a row. IFNULL keeps a missing value visible as N; in SQL, joining a NULL with || would
// turn the whole string into NULL.
const char *const FILES_ROWS = "SELECT file_name || ',' || IFNULL(min_reception_timestamp, 'N') "
                               "|| ',' || IFNULL(max_reception_timestamp, 'N') || ',' || "
                               "IFNULL(min_source_timestamp, 'N') || ',' || "
                               "IFNULL(max_source_timestamp, 'N') FROM Files_2_0";

// The two clocks get different nanoseconds, 0 and 5, so a mix-up shows in the stored number:
// info(20, 4) is 20000000000 for reception and 4000000005 for source.
DDS_SampleInfo info(int32_t reception_sec, int32_t source_sec) {
    DDS_SampleInfo sample_info;
    DDS_SampleInfo_initialize(&sample_info);
    sample_info.reception_timestamp = {reception_sec, 0};
    sample_info.source_timestamp = {source_sec, 5};
    return sample_info;
}

// An output database is given the file table's version row, as the storage writer does.
std::unique_ptr<MetadataFile> open(const RecordingDirectory &dir, FileAccessMode mode,
                                   OverwritePolicyKind policy = OverwritePolicyKind::OVERWRITE) {
    auto file = std::make_unique<MetadataFile>(mode, policy);
    // Giving the directory is what opens the database. For INPUT this is the last call made on the
    // file here, so the refusals and the migration that the tests expect from open() happen in it.
    file->database_path(dir.path());
    if (mode == FileAccessMode::OUTPUT) {
        file->versions_table().store_versionable_component(
            qel::recording::sqlite::metadata::TablesFactory().versionable_files_component());
    }
    return file;
}

// A recording of the older layout: versions not recorded yet, the file table "Files" with one
// time range, and user-data files whose tables hold the source timestamps.
void write_old_layout(const RecordingDirectory &dir) {
    // Versions exists but is empty, which is what lets this layout be migrated; a database with no
    // Versions table at all is refused when opened.
    dir.run("metadata", "CREATE TABLE Versions (versioned_module TEXT PRIMARY KEY, "
                        "version_string TEXT);"
                        "CREATE TABLE SymbolicTimestamps (tag_name TEXT PRIMARY KEY, "
                        "timestamp_ms INT, tag_description TEXT);"
                        "CREATE TABLE Files (file_name TEXT PRIMARY KEY, min_timestamp INT, "
                        "max_timestamp INT);"
                        "INSERT INTO Files VALUES ('rec_0.db', 100, 200);"
                        "INSERT INTO Files VALUES ('rec_1.db', 300, 400);");
    // The positive timestamps 50, 80 and 20 lie in two tables, so the range 20 to 80 comes out
    // only if both are read and the 0 is passed over. The bracket in "a]b@0" breaks a query that
    // quotes names as [name] without care, and NotAStream has no timestamp column to read.
    dir.run("rec_0.db", "CREATE TABLE [S@0] (SampleInfo_source_timestamp INTEGER);"
                        "INSERT INTO [S@0] VALUES (50), (0), (80);"
                        "CREATE TABLE \"a]b@0\" (SampleInfo_source_timestamp INTEGER);"
                        "INSERT INTO \"a]b@0\" VALUES (20);"
                        "CREATE TABLE NotAStream (x INTEGER);");
    // An empty stream table gives no source time, so this file must end up with the neutral range,
    // 9223372036854775807 to 0.
    dir.run("rec_1.db", "CREATE TABLE [S@0] (SampleInfo_source_timestamp INTEGER);");
}

} // namespace

TEST(MetadataFile, FileRowsFollowTheRecording) {
    RecordingDirectory dir;
    {
        auto metadata = open(dir, FileAccessMode::OUTPUT);
        // The calls that record ranges are made on the concrete table class. The cast is to a
        // reference, so a table of another version ends the test with std::bad_cast instead of a
        // null pointer.
        FilesTable_2_0 &files = dynamic_cast<FilesTable_2_0 &>(*metadata->files_table());
        // The apostrophe in the name would break SQL text into which it is pasted unescaped. The
        // first file gets its row at once, with the neutral range: a minimum of the largest int64
        // and a maximum of 0, which later timestamps narrow from both sides.
        files.current_file("it's_0.db");
        EXPECT_EQ(
            dir.column("metadata.db", FILES_ROWS),
            std::vector<std::string>{"it's_0.db,9223372036854775807,0,9223372036854775807,0"});
        // The sample with the later reception time has the earlier source time. The minima and
        // maxima must therefore be found for each clock on its own: 10 to 20 seconds for
        // reception, 4 to 6 for source.
        std::vector<DDS_SampleInfo> batch = {info(20, 4), info(10, 6)};
        std::vector<DDS_SampleInfo *> infos = {&batch[0], &batch[1]};
        files.update_min_max(infos);
        // An empty batch must leave the range as it is.
        files.update_min_max({});
        EXPECT_EQ(
            dir.column("metadata.db", FILES_ROWS),
            std::vector<std::string>{"it's_0.db,10000000000,20000000000,4000000005,6000000005"});
        // The finished file's row is written when the next file becomes current; the new
        // file's row waits for its first range.
        files.current_file("it's_1.db");
        // Naming the current file again must change nothing; the count stays 1 because it's_1.db
        // has no range yet.
        files.current_file("it's_1.db");
        EXPECT_EQ(dir.column("metadata.db", "SELECT COUNT(*) FROM Files_2_0"),
                  std::vector<std::string>{"1"});
        // A single sample sets both ends, so minimum and maximum are equal for this file.
        std::vector<DDS_SampleInfo> later = {info(30, 30)};
        std::vector<DDS_SampleInfo *> later_infos = {&later[0]};
        files.update_min_max(later_infos);
        // This file never receives a sample; its row shows the neutral range that is written when
        // metadata goes out of scope.
        files.current_file("it's_2.db");
    }
    // Destruction writes the last file's row.
    EXPECT_EQ(dir.column("metadata.db", FILES_ROWS),
              (std::vector<std::string>{"it's_0.db,10000000000,20000000000,4000000005,6000000005",
                                        "it's_1.db,30000000000,30000000000,30000000005,30000000005",
                                        "it's_2.db,9223372036854775807,0,9223372036854775807,0"}));

    auto input = open(dir, FileAccessMode::INPUT);
    auto &files = *input->files_table();
    // A file is expected when its range on the chosen clock overlaps min to max. The third case
    // starts at 6000000006, one nanosecond past the last source time of it's_0.db, so that file
    // drops out. The last case reaches up to the neutral minimum of it's_2.db, but that file's
    // maximum of 0 lies below 1, so a file without samples is still not listed.
    const struct {
        int64_t min;
        int64_t max;
        SampleOrder order;
        bool sorted;
        bool reverse;
        std::vector<std::string> expected;
    } cases[] = {
        // Both ends are inclusive.
        {20000000000,
         30000000000,
         SampleOrder::RECEPTION_TIMESTAMP,
         true,
         false,
         {"it's_0.db", "it's_1.db"}},
        {1, 30000000000, SampleOrder::RECEPTION_TIMESTAMP, true, true, {"it's_1.db", "it's_0.db"}},
        {6000000006, 30000000005, SampleOrder::SOURCE_TIMESTAMP, true, false, {"it's_1.db"}},
        {1,
         9223372036854775807,
         SampleOrder::RECEPTION_TIMESTAMP,
         false,
         false,
         {"it's_0.db", "it's_1.db"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(files.files_in_range(c.min, c.max, c.order, c.sorted, c.reverse), c.expected)
            << c.min << " " << c.max;
    }
    // The index counts from 0, so 1 is the second file. With three rows, 5 is out of range and
    // throws.
    EXPECT_EQ(files.file_name_by_index(1), "it's_1.db");
    EXPECT_THROW(files.file_name_by_index(5), qel::apputils::ServiceException);
}

TEST(MetadataFile, OpeningChecksLayoutAndPolicy) {
    RecordingDirectory dir;
    EXPECT_FALSE(MetadataFile::detect(dir.path()));
    // The returned file is a temporary, destroyed at the end of the statement, so the database is
    // already closed when the next line looks at it.
    open(dir, FileAccessMode::OUTPUT);
    EXPECT_TRUE(MetadataFile::detect(dir.path()));
    EXPECT_EQ(error_of<qel::apputils::ServiceException>(
                  [&] { open(dir, FileAccessMode::OUTPUT, OverwritePolicyKind::DO_NOT_TOUCH); }),
              "file_check:File exists and overwrite policy set to DO_NOT_TOUCH: " +
                  dir.file("metadata.db"));
    // OVERWRITE starts a new database: the tags stored before are gone.
    open(dir, FileAccessMode::OUTPUT)->tags_table().store_symbolic_timestamp("t", 1, "");
    open(dir, FileAccessMode::OUTPUT);
    // A count of 0, and not an SQL error, also shows that the new database has its tags table
    // before any tag is stored.
    EXPECT_EQ(dir.column("metadata.db", "SELECT COUNT(*) FROM SymbolicTimestamps"),
              std::vector<std::string>{"0"});

    // "metadata.db" wins over the older "metadata"; a database without versions is refused.
    dir.run("metadata", "CREATE TABLE Files (x INTEGER)");
    // The older file has no Versions table, so choosing it would make this opening throw, as the
    // next directory shows.
    EXPECT_EQ(open(dir, FileAccessMode::INPUT)->database_path().str(), dir.file("metadata.db"));
    RecordingDirectory old;
    old.run("metadata", "CREATE TABLE Files (x INTEGER)");
    // Detection answers true even for a database that opening then refuses, so it says nothing
    // about the layout.
    EXPECT_TRUE(MetadataFile::detect(old.path()));
    EXPECT_EQ(error_of<qel::apputils::ServiceException>([&] { open(old, FileAccessMode::INPUT); }),
              "database_path:detect metadata files table: Versions failure");

    RecordingDirectory no_files;
    // The version row claims a 2.0 file table that does not exist. The row alone is not enough:
    // opening must find Files_2_0 as well.
    no_files.run("metadata.db", "CREATE TABLE Versions (versioned_module TEXT PRIMARY KEY, "
                                "version_string TEXT);"
                                "INSERT INTO Versions VALUES ('Metadata Files Table component', "
                                "'2.0');");
    EXPECT_EQ(
        error_of<qel::apputils::ServiceException>([&] { open(no_files, FileAccessMode::INPUT); }),
        "database_path:detect metadata files table: Files_2_0 failure");

    RecordingDirectory empty;
    EXPECT_EQ(
        error_of<qel::apputils::ServiceException>([&] { open(empty, FileAccessMode::INPUT); }),
        "file_check:File not found in directory: " + empty.file("metadata"));
    // SQLite can create a missing database when it connects. A failed opening for input must not
    // leave such an empty file behind, since a later detection could take it for a recording.
    EXPECT_FALSE(empty.exists("metadata"));
}

TEST(MetadataFile, OldLayoutIsMigratedOnce) {
    RecordingDirectory dir;
    write_old_layout(dir);
    {
        auto metadata = open(dir, FileAccessMode::INPUT);
        // The migration works in place: the database keeps its older name.
        EXPECT_EQ(metadata->database_path().str(), dir.file("metadata"));
        EXPECT_EQ(metadata->versions_table()
                      .get_stored_version("Metadata Files Table component")
                      .to_string(),
                  "2.0");
        // A component without a row reads as version 0.0 and does not throw, which is how a
        // database not yet migrated can be told apart.
        EXPECT_EQ(metadata->versions_table().get_stored_version("Unknown component").to_string(),
                  "0.0");
    }
    // The old range becomes the reception range; the source range comes from the user-data
    // tables (a file without positive source timestamps keeps the neutral range).
    const std::vector<std::string> migrated = {"rec_0.db,100,200,20,80",
                                               "rec_1.db,300,400,9223372036854775807,0"};
    EXPECT_EQ(dir.column("metadata", FILES_ROWS), migrated);
    // A second opening finds the version row and leaves the table alone.
    dir.run("metadata", "INSERT INTO Files VALUES ('rec_2.db', 500, 600)");
    // Were the migration run again, rec_2.db would turn up among the rows.
    open(dir, FileAccessMode::INPUT);
    EXPECT_EQ(dir.column("metadata", FILES_ROWS), migrated);
}

// The migration is all or nothing: one that fails half way leaves no version row saying it is
// done, and is tried again, whole, on the next opening.
TEST(MetadataFile, FailedMigrationLeavesNothingAndIsRetried) {
    RecordingDirectory dir;
    write_old_layout(dir);
    // rec_0.db stays readable and rec_1.db is missing, so the failure comes after part of the work
    // could have been done.
    std::filesystem::rename(dir.file("rec_1.db"), dir.file("rec_1.moved"));
    EXPECT_EQ(error_of<qel::apputils::ServiceException>([&] { open(dir, FileAccessMode::INPUT); }),
              "update:File not found: " + dir.file("rec_1.db"));
    // Table and version row must vanish together. A table left without its version row would stand
    // in the way of the retry.
    EXPECT_TRUE(
        dir.column("metadata", "SELECT name FROM sqlite_master WHERE name = 'Files_2_0'").empty());
    EXPECT_TRUE(dir.column("metadata", "SELECT * FROM Versions").empty());

    std::filesystem::rename(dir.file("rec_1.moved"), dir.file("rec_1.db"));
    open(dir, FileAccessMode::INPUT);
    EXPECT_EQ(dir.column("metadata", FILES_ROWS),
              (std::vector<std::string>{"rec_0.db,100,200,20,80",
                                        "rec_1.db,300,400,9223372036854775807,0"}));
}

TEST(MetadataFile, TagsAreStoredLookedUpAndResolved) {
    RecordingDirectory dir;
    auto metadata = open(dir, FileAccessMode::OUTPUT);
    auto &tags = metadata->tags_table();
    tags.store_symbolic_timestamp("start", 1500, "the start");
    // Both kinds of quote in a tag, and a time before zero, must survive storing and lookup.
    tags.store_symbolic_timestamp("it's \"odd\"", -1500, "");
    EXPECT_EQ(tags.retrieve_symbolic_timestamp("start"), 1500);
    EXPECT_EQ(tags.retrieve_symbolic_timestamp("it's \"odd\""), -1500);
    EXPECT_EQ(error_of<qel::apputils::ServiceException>(
                  [&] { tags.retrieve_symbolic_timestamp("never"); }),
              "retrieve_symbolic_timestamp:tag not present in the tags table never failure");
    // A tag is not overwritten: storing the same name a second time throws.
    EXPECT_THROW(tags.store_symbolic_timestamp("start", 1, ""),
                 qel::apputils::SQLiteConnection::SQLiteException);

    qel::recording::config::TimeRangeProperty range;
    range.is_begin_time_symbolic(true).begin_tag("it's \"odd\"");
    range.is_end_time_symbolic(true).end_tag("start");
    tags.resolve_symbolic_timestamps(range);
    EXPECT_TRUE(range.is_resolved());
    // Tags are in milliseconds, while a Duration has an unsigned nanosecond part. The seconds are
    // therefore rounded down: -1500 ms becomes -2 s plus 500000000 ns, not -1 s and a negative
    // rest.
    EXPECT_EQ(range.begin_time(), dds::core::Duration(-2, 500000000));
    EXPECT_EQ(range.end_time(), dds::core::Duration(1, 500000000));
    // A resolved range is not looked up again, even when its tags are unknown.
    range.begin_tag("never");
    EXPECT_NO_THROW(tags.resolve_symbolic_timestamps(range));

    qel::recording::config::TimeRangeProperty unknown;
    unknown.is_end_time_symbolic(true).end_tag("never");
    EXPECT_THROW(tags.resolve_symbolic_timestamps(unknown), qel::apputils::ServiceException);
    // A failed lookup must leave the range unresolved, or a later call would skip it and use times
    // that were never set.
    EXPECT_FALSE(unknown.is_resolved());
}

// Tables made by the factory for a stored version: tags written by this version are read back,
// tables of a newer version are refused.
TEST(MetadataFile, TheFactoryMakesTablesOfTheVersionsItReads) {
    RecordingDirectory dir;
    auto metadata = open(dir, FileAccessMode::OUTPUT);
    metadata->tags_table().store_symbolic_timestamp("start", 1500, "");
    using qel::apputils::util::ComponentVersion;
    using qel::recording::sqlite::metadata::TablesFactory;
    const TablesFactory factory;
    // The new table object works on the connection already open, so it sees the tag stored just
    // above without reopening the database.
    EXPECT_EQ(
        factory
            .create_tags_table(metadata->connection(), TablesFactory::CURRENT_TAGS_TABLE_VERSION())
            ->retrieve_symbolic_timestamp("start"),
        1500);
    EXPECT_EQ(factory.create_files_table(metadata->connection(), ComponentVersion(1, 0))->version(),
              ComponentVersion(1, 0));
    // An unsupported version is reported as IllegalOperationError, not as the ServiceException
    // that the opening checks throw.
    EXPECT_THROW(factory.create_tags_table(metadata->connection(), ComponentVersion(0, 1)),
                 dds::core::IllegalOperationError);
    EXPECT_THROW(factory.create_files_table(metadata->connection(), ComponentVersion(2, 1)),
                 dds::core::IllegalOperationError);
}
