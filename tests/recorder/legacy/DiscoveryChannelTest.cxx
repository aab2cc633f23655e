// The discovery tables of older recordings copied into a current discovery database.
#include "LegacyShapes.hpp"

#include "recorder/legacy/DiscoveryChannel.hpp"

#include <gtest/gtest.h>

namespace {

using namespace qel::recording::legacy;
using namespace qel::recording::legacy::testing;
using qel::recording::config::LegacyStorageProperty;
using qel::recording::testing::RecordingDirectory;

std::size_t column_count(const RecordingDirectory &output, const std::string &table) {
    return output.column("discovery.db", "SELECT name FROM pragma_table_info('" + table + "')")
        .size();
}

// Two segments hold one publication each, but the property names just the first file. The second
// row in the results shows that the copy goes on to the following segment by itself.
TEST(DiscoveryChannelTest, A50PublicationTableBecomesACurrentOne) {
    LegacyRecording recording;
    recording.add_segment(0, 1, {5, 0, 0});
    recording.add_segment(1, 2, {5, 0, 0});
    Recording500 writer(recording);
    writer.add_publication(0, "A", 7, 1500000);
    writer.add_publication(1, "B", 8, 2500000);
    RecordingDirectory output;
    // Puts a database with a foreign table in the way before the copy; the list of tables below
    // would show "stale" if the file were merely extended.
    output.run("discovery.db", "CREATE TABLE stale (x INTEGER);");

    DiscoveryChannel(LegacyStorageProperty().file_path(recording.segment(0)), output.path())
        .copy_discovery();
    // Only the tables the old recording has, in the current layout; the old file is replaced.
    EXPECT_EQ(output.column("discovery.db",
                            "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              std::vector<std::string>{"DCPSPublication"});
    EXPECT_EQ(column_count(output, "DCPSPublication"), 73u);
    // File after file; microseconds become nanoseconds.
    EXPECT_EQ(
        output.column("discovery.db", "SELECT SampleInfo_reception_timestamp FROM DCPSPublication"),
        (std::vector<std::string>{"1500000", "2500000"}));
    EXPECT_EQ(
        output.column("discovery.db", "SELECT PublicationData_topic_name FROM DCPSPublication"),
        (std::vector<std::string>{"Shape", "Shape"}));
    EXPECT_EQ(output.column("discovery.db", "SELECT SampleInfo_valid_data FROM DCPSPublication"),
              (std::vector<std::string>{"1", "1"}));
    // In SQL the length of NULL is NULL, which fails the comparison, so a row counts only if its
    // type was really carried over. Both rows must count.
    EXPECT_EQ(output.column("discovery.db", "SELECT count(*) FROM DCPSPublication WHERE "
                                            "length(PublicationData_type) > 0"),
              std::vector<std::string>{"2"});
}

// Columns absent from an old table must not narrow the copy or stop it. The participant table
// starts with three columns and the subscription table with two, and both must come out at full
// width.
TEST(DiscoveryChannelTest, A51PlusRecordingCopiesEveryTableWithWhatItHas) {
    LegacyRecording recording;
    recording.add_segment(0, 1, {5, 1, 0});
    Recording51Plus writer(recording);
    writer.add_publication(0, "A", 7, 1000);
    // Tables recorded with only some of their columns.
    recording.run(recording.segment_name(0),
                  "CREATE TABLE DCPSParticipant (ParticipantData_key_0 INTEGER, "
                  "ParticipantData_participant_name TEXT, SampleInfo_valid_data INTEGER);"
                  "INSERT INTO DCPSParticipant VALUES (5, 'writer app', NULL);"
                  "CREATE TABLE DCPSSubscription (SubscriptionData_topic_name TEXT, "
                  "SubscriptionData_partition TEXT);"
                  "INSERT INTO DCPSSubscription VALUES ('Shape', 'p1;p2;');"
                  // An empty type code beside the type object.
                  "ALTER TABLE DCPSPublication ADD COLUMN PublicationData_typecode BLOB;"
                  "UPDATE DCPSPublication SET PublicationData_typecode = X'';");
    RecordingDirectory output;
    DiscoveryChannel(LegacyStorageProperty().file_path(recording.segment(0)), output.path())
        .copy_discovery();
    // The widths belong to the output layout, not to the source: 3 recorded participant columns
    // become 48 and 2 subscription columns become 67. The publication table has the same 73 as in
    // the 5.0 test.
    EXPECT_EQ(column_count(output, "DCPSParticipant"), 48u);
    EXPECT_EQ(column_count(output, "DCPSPublication"), 73u);
    EXPECT_EQ(column_count(output, "DCPSSubscription"), 67u);
    // Two columns are selected, but the expected list holds just the first one's value, so the
    // valid flag gets its own query below.
    EXPECT_EQ(output.column("discovery.db", "SELECT ParticipantData_participant_name, "
                                            "SampleInfo_valid_data FROM DCPSParticipant"),
              std::vector<std::string>{"writer app"});
    // The source row stores NULL for this flag, and the copy must turn it into 1.
    EXPECT_EQ(output.column("discovery.db", "SELECT SampleInfo_valid_data FROM DCPSParticipant"),
              std::vector<std::string>{"1"});
    // The source offers the type twice, as a type object and as a zero-length type code. The empty
    // one must not displace the other, or this count would be 0.
    EXPECT_EQ(output.column("discovery.db", "SELECT count(*) FROM DCPSPublication WHERE "
                                            "length(PublicationData_type) > 0"),
              std::vector<std::string>{"1"});
    EXPECT_EQ(output.column("discovery.db", "SELECT SubscriptionData_topic_name FROM "
                                            "DCPSSubscription"),
              std::vector<std::string>{"Shape"});
}

} // namespace
