// Older recordings damaged after they were made, converted and replayed through the host: nothing
// comes out that was not recorded, what could not be read is counted, and the run ends promptly,
// failing on one line that says what was lost.
#include "LegacyShapes.hpp"

#include "../../e2e/Process.hpp"
#include "TestDomain.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace {

using namespace qel::recording::legacy::testing;
using qel::recording::testing::RecordingDirectory;
using qel::testing::Process;

const std::string HOST = QEL_RECORDING_SERVICE_HOST;
const char *const SERIALIZED = "Shape$P1$A";
const char *const MEMBERS = "Shape$P2$A";
// Twelve samples spread evenly over two tables and two segments put three in each table of each
// segment. Damage to one table in one segment therefore costs 3 rows and leaves 9, the counts the
// cases below expect; changing this number changes their messages.
constexpr int SAMPLES = 12;

// Sample i, in the serialized table when even and member by member when odd, the first half in
// segment 0. A second before the first gives a replay's subscriber time to match.
RecordedShape sample(int i) {
    static const char *const colors[] = {"RED", "BLUE", "GREEN"};
    return {i < SAMPLES / 2 ? 0 : 1,
            i % 2 == 0 ? SERIALIZED : MEMBERS,
            1000000000 + int64_t{i} * 1000000,
            {i + 1, colors[i % 3], i + 0.5}};
}

// Gives text such as "8 BLUE 7.5". The SQL query on converted rows joins its columns in the same
// order, and x ends in .5 for each sample, so both sides print the number alike.
std::string shown(const Shape &shape) {
    std::ostringstream text;
    text << shape.id << " " << shape.color << " " << shape.x;
    return text.str();
}

// How a recording is damaged: given the recording.
using Damage = std::function<void(const LegacyRecording &)>;

Damage sql(int segment, const std::string &statement) {
    // Captures by copy, because the damage runs long after the arguments of this call are gone.
    return [=](const LegacyRecording &recording) {
        recording.run(recording.segment_name(segment), statement);
    };
}

// The statement run on every segment.
Damage everywhere(const std::string &statement) {
    // Needed where one intact segment could still supply what the statement removes from the
    // other.
    return [=](const LegacyRecording &recording) {
        for (int segment : {0, 1})
            sql(segment, statement)(recording);
    };
}

Damage emptied(int segment) {
    return [=](const LegacyRecording &recording) {
        // Truncating leaves a file of zero bytes, which SQLite opens as a database without tables.
        // That is why the cases using this expect a missing table and not a file that cannot be
        // opened.
        std::ofstream(recording.segment(segment), std::ios::trunc);
    };
}

// The page of the table's rows in the segment overwritten, as a disk that lost it would leave it.
Damage overwritten_rows(int segment, const std::string &table) {
    // SQLite numbers pages from 1, so page n starts at (n - 1) * 4096: a root page of 5 is
    // overwritten from byte 16384 on. This holds for a database with 4096-byte pages.
    return [=](const LegacyRecording &recording) {
        const std::vector<std::string> root =
            recording.column(recording.segment_name(segment),
                             "SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'");
        // Stops before front() is called on an empty list, should the table not exist in that
        // segment.
        ASSERT_EQ(root.size(), 1u);
        // Opening for reading as well as writing keeps the rest of the file; a stream opened for
        // output alone would truncate it.
        std::fstream out(recording.segment(segment),
                         std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(static_cast<std::streamoff>(std::stoi(root.front()) - 1) * 4096);
        const std::string garbage(4096, 'X');
        out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    };
}

class LegacyDamageTest : public ::testing::Test {
protected:
    // The domain number goes into the recording, the service's configuration and the subscriber's
    // arguments, so the three find each other and runs in other reserved domains stay apart.
    void SetUp() override { domain_ = qel::testing::reserveDomainId(); }

    // The undamaged recording, in the 5.1 and later layout (`version`) or the 5.0 one.
    void record(LegacyRecording &recording, RecorderVersion version) {
        recording.add_segment(0, 1, version);
        recording.add_segment(1, 2, version);
        // The minor version picks the layout: 5.3 goes through writer51 and 5.0 through writer500.
        // The other writer is created but writes nothing.
        const bool plus = version.minor != 0;
        Recording51Plus writer51(recording);
        Recording500 writer500(recording);
        const TableForm serialized =
            plus ? TableForm::SERIALIZED_WITH_HEADER : TableForm::RAW_SERIALIZED;
        // Each segment gets its own publication entry and both tables, so damage can strike one
        // segment while the other stays complete.
        for (int segment : {0, 1}) {
            if (plus) {
                writer51.add_publication(segment, "A", domain_, 100);
                writer51.add_table(segment, SERIALIZED, serialized);
                writer51.add_table(segment, MEMBERS, TableForm::DESERIALIZED);
            } else {
                writer500.add_publication(segment, "A", domain_, 100000);
                writer500.add_table(segment, SERIALIZED, serialized);
                writer500.add_table(segment, MEMBERS, TableForm::DESERIALIZED);
            }
        }
        for (int i = 0; i < SAMPLES; ++i) {
            const RecordedShape shape = sample(i);
            // The layout changes just the form of the serialized table; the other one holds its
            // samples member by member in both versions.
            const TableForm form = shape.table == MEMBERS ? TableForm::DESERIALIZED : serialized;
            if (plus)
                writer51.add_sample(shape, form, domain_);
            else
                writer500.add_sample(shape, form);
        }
    }

    std::string service(const std::string &role, const std::string &storage,
                        const std::string &segment, const std::string &output) const {
        // A converter reads the legacy storage and writes JSON to output; any other role gives a
        // replay service, which puts the legacy element inside the element named by storage and
        // does not use output.
        const bool convert = role == "convert";
        const std::string legacy = "<legacy><file_path>" + segment + "</file_path></legacy>";
        return std::string("<dds><") + (convert ? "converter" : "replay_service") +
               " name=\"legacy\">" +
               (convert ? "<input_storage>" + legacy +
                              "</input_storage><output_storage><sqlite><fileset><workspace_dir>" +
                              output +
                              "</workspace_dir></fileset><storage_format>JSON_SQLITE"
                              "</storage_format></sqlite></output_storage>"
                        : "<" + storage + ">" + legacy + "</" + storage + ">") +
               "<domain_participant name=\"P\"><domain_id>" + std::to_string(domain_) +
               "</domain_id></domain_participant><session name=\"S\" "
               "default_participant_ref=\"P\"><topic_group name=\"All\">"
               "<allow_topic_name_filter>*</allow_topic_name_filter><datawriter_qos>"
               "<durability><kind>TRANSIENT_LOCAL_DURABILITY_QOS</kind></durability>"
               "<reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
               "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history>"
               "</datawriter_qos></topic_group></session></" +
               (convert ? "converter" : "replay_service") + "></dds>";
    }

    // Runs the role on the recording and checks it fails promptly on `line`, its last, printed
    // once; returns the host's output.
    std::string expect_failure(const std::string &role, const LegacyRecording &recording,
                               const std::string &output, const std::string &line,
                               const std::vector<std::string> &environment = {}) {
        // Names the role and environment in each failure, since one recording goes through several
        // runs.
        SCOPED_TRACE(role + ::testing::PrintToString(environment));
        const std::string config = output + "/" + role + ".xml";
        // The temporary stream is closed at the end of this statement, so the host finds the
        // configuration complete. The file is named after the role, so a conversion and a replay
        // can share the directory.
        std::ofstream(config) << service(role, "storage", recording.segment(0), output);
        Process host(HOST, {role, "-cfgFile", config, "-cfgName", "legacy"}, "", environment);
        EXPECT_EQ(host.waitForExit(), 1) << host.output();
        const std::string text = host.output();
        const std::string expected = "qelrecordingservice: " + line + "\n";
        // The length is compared first because the subtraction is unsigned: with output shorter
        // than the expected line it would wrap and substr would throw.
        EXPECT_TRUE(text.size() >= expected.size() &&
                    text.substr(text.size() - expected.size()) == expected)
            << text;
        // The first and last match coincide when the line occurs once. They also coincide when it
        // is absent, a case the check above catches.
        EXPECT_EQ(text.find(line), text.rfind(line)) << text;
        return text;
    }

    int domain_ = 0;
};

// Every sample written to the fixture, as the shape reader prints it.
std::set<std::string> genuine() {
    // The ids run from 1 to 12, so the set keeps one entry per sample.
    std::set<std::string> shapes;
    for (int i = 0; i < SAMPLES; ++i)
        shapes.insert(shown(sample(i).shape));
    return shapes;
}

// Each damaged recording is converted once and replayed twice. Every run has to end on the same
// line, and each row or received sample has to be one of the genuine ones.
TEST_F(LegacyDamageTest, DamagedRecordingsFailPromptlyOnOneLineAndInventNothing) {
    const std::string lost = "data lost: ";
    struct Case {
        std::string name;
        RecorderVersion version;
        Damage damage;
        // Rows a conversion still gives.
        int rows_left;
        std::string line;
    };
    const std::string serialized_rows = "rows of table [" + std::string(SERIALIZED) + "] ";
    const std::string member_rows = "rows of table [" + std::string(MEMBERS) + "] ";
    const std::string undecodable =
        "skipped: the stored sample does not decode as the stream's type";
    // The version has to fit the statement: the 5.0 layout keeps its blob in serialized_sample,
    // the 5.3 one in qel_serialized_sample. Each statement hits the three rows of one table in one
    // segment.
    const std::vector<Case> cases = {
        {"undecodable",
         {5, 3, 0},
         sql(0, "UPDATE [Shape$P1$A] SET qel_serialized_sample = x'0009000001020304'"),
         SAMPLES - 3,
         lost + "3 " + serialized_rows + undecodable},
        {"text for a blob",
         {5, 3, 0},
         sql(1, "UPDATE [Shape$P1$A] SET qel_serialized_sample = 'abc'"),
         SAMPLES - 3,
         lost + "3 " + serialized_rows + undecodable},
        {"text for a number",
         {5, 3, 0},
         sql(0, "UPDATE [Shape$P2$A] SET x = 'yes'"),
         SAMPLES - 3,
         lost + "3 " + member_rows + "skipped: column x holds text, not a number"},
        {"text for a flag",
         {5, 3, 0},
         sql(1, "UPDATE [Shape$P2$A] SET SampleInfo_valid_data = 'yes'"),
         SAMPLES - 3,
         lost + "3 " + member_rows +
             "skipped: column SampleInfo_valid_data holds text, not a "
             "number"},
        {"5.0 text for a number",
         {5, 0, 0},
         sql(1, "UPDATE [Shape$P2$A] SET id = 'one'"),
         SAMPLES - 3,
         lost + "3 " + member_rows + "skipped: column id holds text, not a number"},
        {"5.0 undecodable",
         {5, 0, 0},
         sql(1, "UPDATE [Shape$P1$A] SET serialized_sample = x'01'"),
         SAMPLES - 3,
         lost + "3 " + serialized_rows + undecodable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LegacyRecording recording;
        record(recording, c.version);
        // Runs after record, since the statements change rows that must already be there.
        c.damage(recording);
        RecordingDirectory output;
        expect_failure("convert", recording, output.path(), c.line);
        const std::vector<std::string> rows = output.column(
            "qel_recorder_default_0.db", "SELECT json_extract(qel_json_sample, '$.id') || ' ' || "
                                         "json_extract(qel_json_sample, '$.color') || ' ' || "
                                         "json_extract(qel_json_sample, '$.x') FROM [Shape@" +
                                             std::to_string(domain_) + "]");
        // The count shows that the other rows survived, while the lookup below shows that none was
        // altered. Together they rule out both extra losses and invented samples.
        EXPECT_EQ(rows.size(), static_cast<std::size_t>(c.rows_left));
        for (const std::string &row : rows)
            EXPECT_EQ(genuine().count(row), 1u) << row;
        // The replay is run with read-ahead on and off, because losses must be counted and
        // reported alike in both modes.
        for (const char *read_ahead : {"QEL_REPLAY_READ_AHEAD=1", "QEL_REPLAY_READ_AHEAD=0"}) {
            // The subscriber is told how many samples to expect and has to announce that it is
            // reading before the replay starts, so the surviving samples find it there.
            Process reader(QEL_SHAPE_READER,
                           {std::to_string(domain_), std::to_string(c.rows_left)});
            ASSERT_TRUE(reader.waitForOutput("reading")) << reader.output();
            expect_failure("replay", recording, output.path(), c.line, {read_ahead});
            EXPECT_EQ(reader.waitForExit(), 0) << reader.output();
            std::istringstream lines(reader.output());
            for (std::string line; std::getline(lines, line);) {
                // Other output of the reader is skipped. Dropping the seven characters of "sample
                // " leaves text in the form that shown produces.
                if (line.rfind("sample ", 0) == 0) {
                    EXPECT_EQ(genuine().count(line.substr(7)), 1u) << line;
                }
            }
        }
    }
}

// A recording whose tables or files cannot be read fails at once, converting nothing of them.
TEST_F(LegacyDamageTest, UnreadableFilesAndTablesFailTheRun) {
    struct Case {
        std::string name;
        Damage damage;
        std::string line;
    };
    const std::string not_opened = "failed to start RoutingService: the recording could not be "
                                   "opened: ";
    const std::string no_log = not_opened + "no such table: QELLog";
    // Stands for the path of the second segment.
    const std::string second = "<second segment>";
    // Publications and versions are dropped in both segments, as their messages speak of no
    // segment or connection having them, whereas a log missing from one segment already fails the
    // opening. The first and last cases fail later, with the recording open, so their lines lack
    // the common beginning.
    const std::vector<Case> cases = {
        // A publication without a table is no stream to read.
        {"tables dropped", everywhere("DROP TABLE [Shape$P1$A]; DROP TABLE [Shape$P2$A]"),
         "nothing read: no stream of the recording matches the configuration with a table and a "
         "type to read it by"},
        {"publications dropped", everywhere("DROP TABLE DCPSPublication"),
         not_opened + "LegacySQLiteStorageReader:no segment of the recording has a "
                      "DCPSPublication table to name its streams"},
        {"log dropped", sql(0, "DROP TABLE QELLog"), no_log},
        {"version dropped", everywhere("DROP TABLE QELVersion"),
         not_opened + "set_statement:SQLite statement could not be prepared in any of the "
                      "connections: no such table: QELVersion failure"},
        {"first segment emptied", emptied(0), no_log},
        {"second segment emptied", emptied(1), no_log},
        {"table pages lost", overwritten_rows(1, MEMBERS),
         "data lost: rows of table [Shape$P2$A] in file " + second +
             " not read: database disk image is malformed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LegacyRecording recording;
        record(recording, {5, 3, 0});
        c.damage(recording);
        std::string line = c.line;
        // The path is known only now, because each case makes its own recording after the table of
        // cases was built.
        if (line.find(second) != std::string::npos)
            line.replace(line.find(second), second.size(), recording.segment(1));
        RecordingDirectory output;
        // Both roles must end on the same line. No subscriber is started for the replay, as this
        // test checks the exit status and the output alone.
        expect_failure("convert", recording, output.path(), line);
        expect_failure("replay", recording, output.path(), line);
    }
}

} // namespace
