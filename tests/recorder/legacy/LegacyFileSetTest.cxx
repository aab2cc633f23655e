// Finding, ordering and opening the segments of an older recording.
#include "LegacyRecording.hpp"

#include "apputils/ServiceException.hpp"
#include "recorder/legacy/LegacyFileSet.hpp"

#include <gtest/gtest.h>

namespace {

using namespace qel::recording::legacy;
using namespace qel::recording::legacy::testing;
using qel::apputils::ServiceException;
using qel::recording::config::LegacyStorageProperty;

LegacyStorageProperty from(const std::string &path) {
    return LegacyStorageProperty().file_path(path);
}

TEST(LegacyFileSetTest, SegmentsOpenInCreationOrderWhicheverOneIsNamed) {
    // Start 0 with five segments makes 0 to 4 the range; 4 has no file either, and the set must
    // open without it. The creation times run against the numbers, so an order by segment number
    // would give 0, 2, 3 and fail.
    LegacyRecording recording("rec", 1, 0, 5);
    // Segment 1 of the range is missing; 3 was made first, 0 last.
    recording.add_segment(0, 300);
    recording.add_segment(2, 200);
    recording.add_segment(3, 100);
    // Opening by the newest segment and then by the oldest must give the same list, so the named
    // file only leads to the set and does not become its first entry.
    for (int named : {0, 3}) {
        LegacyFileSet set(from(recording.segment(named)));
        EXPECT_EQ(set.connection_set().files(),
                  (std::vector<std::string>{recording.segment(3), recording.segment(2),
                                            recording.segment(0)}));
        EXPECT_EQ(set.separator_char(), '$');
        EXPECT_TRUE(set.check_table_exists("QELLog"));
        EXPECT_TRUE(set.check_column_exists("QELVersion", "minor"));
        // add_segment creates QELVersion with product, major, minor and release, so this name is
        // absent from a table that does exist.
        EXPECT_FALSE(set.check_column_exists("QELVersion", "patch"));
    }
}

TEST(LegacyFileSetTest, SetNumbersOfSeveralDigitsFindTheirSegments) {
    // The base name holds an underscore itself, giving rec_x_12_4 and rec_x_12_5. Set and segment
    // numbers therefore have to be taken from the end of the name.
    LegacyRecording recording("rec_x", 12, 4, 2);
    recording.add_segment(4, 1);
    recording.add_segment(5, 2);
    LegacyFileSet set(from(recording.segment(5)));
    EXPECT_EQ(set.connection_set().files(),
              (std::vector<std::string>{recording.segment(4), recording.segment(5)}));
}

// The range of segment numbers is as large as the configuration entry says, and only names in
// the recorder's own decimal form are segments.
TEST(LegacyFileSetTest, AHugeRangeOfSegmentsFindsThoseOnDisk) {
    // The range runs from 3 to 3 + 2000000000 - 1 = 2000000002, so 1999999999 is inside and
    // 2000000003 is one past the end. Probing every number for a file would take two billion
    // lookups.
    LegacyRecording recording("rec", 1, 3, 2000000000);
    recording.add_segment(3, 1);
    recording.add_segment(1999999999, 2);
    recording.add_segment(2000000003, 3);
    // Read as a number, 03 would be 3 and inside the range, so the leading zero alone must exclude
    // it. The next file, number 2, is well formed but lies below the start.
    recording.run("rec_1_03", "CREATE TABLE QELLog (LogEntry TEXT, Timestamp INTEGER);");
    recording.run("rec_1_2", "CREATE TABLE QELLog (LogEntry TEXT, Timestamp INTEGER);");
    LegacyFileSet set(from(recording.segment(3)));
    EXPECT_EQ(set.connection_set().files(),
              (std::vector<std::string>{recording.segment(3), recording.segment(1999999999)}));
}

TEST(LegacyFileSetTest, SegmentsAreOpenedReadOnly) {
    LegacyRecording recording;
    recording.add_segment(0, 1);
    LegacyFileSet set(from(recording.segment(0)));
    EXPECT_THROW(set.connection_set().exec("CREATE TABLE t (x INTEGER)", ""), std::exception);
}

TEST(LegacyFileSetTest, RecorderVersionsDecideTheRawFormat) {
    // The change falls between 5.2.2 and 5.2.3. Versions have to be compared part by part from the
    // major number: 4.9.9 and 5.0.3 have releases of 3 or more and are still raw.
    const struct {
        RecorderVersion version;
        bool raw;
    } cases[] = {{{4, 9, 9}, true}, {{5, 0, 3}, true},  {{5, 1, 0}, true},
                 {{5, 2, 2}, true}, {{5, 2, 3}, false}, {{5, 3, 0}, false}};
    for (const auto &c : cases) {
        LegacyRecording recording;
        recording.add_segment(0, 1, c.version);
        LegacyFileSet set(from(recording.segment(0)));
        EXPECT_EQ(set.product_version().major, c.version.major);
        EXPECT_EQ(set.product_version().minor, c.version.minor);
        EXPECT_EQ(set.product_version().release, c.version.release);
        // The version table has no revision column, so this part is expected to be zero.
        EXPECT_EQ(set.product_version().revision, 0);
        EXPECT_EQ(set.use_raw_cdr_format(), c.raw)
            << c.version.major << "." << c.version.minor << "." << c.version.release;
    }
    LegacyRecording recording;
    recording.add_segment(0, 1, {6, 0, 0});
    // Opening a 6.0.0 recording must succeed, as an exception here would fail the test. Only the
    // question about its raw format is refused.
    LegacyFileSet set(from(recording.segment(0)));
    EXPECT_THROW(set.use_raw_cdr_format(), ServiceException);
}

TEST(LegacyFileSetTest, PathsThatNameNoSegmentAreRefused) {
    LegacyRecording recording;
    // The name has the form of a segment, but no such file was created.
    EXPECT_THROW(LegacyFileSet(from(recording.file("nothing_1_0"))), ServiceException);
    // This file exists and has a log table, but its name carries no set and segment numbers.
    recording.run("plain", "CREATE TABLE QELLog (LogEntry TEXT, Timestamp INTEGER);");
    EXPECT_THROW(LegacyFileSet(from(recording.file("plain"))), ServiceException);
    // A segment without a version row.
    recording.run("bare_1_0", "CREATE TABLE QELLog (LogEntry TEXT, Timestamp INTEGER);"
                              "INSERT INTO QELLog VALUES ('CONFIG: x: $, a=1, b=0, c=1', 0);"
                              "CREATE TABLE QELVersion (product TEXT, major INTEGER, "
                              "minor INTEGER, release INTEGER);");
    EXPECT_THROW(LegacyFileSet(from(recording.file("bare_1_0"))), ServiceException);
}

} // namespace
