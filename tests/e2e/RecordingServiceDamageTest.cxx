// Recordings damaged after they were made, converted and replayed through the host, and a
// recorder that runs out of disk: nothing comes out that was not recorded, what could not be
// read, stored or published is counted, and the run fails on one line that says what was lost.
#include "Process.hpp"
#include "Recorded.hpp"
#include "TestDomain.hpp"
#include "TextFile.hpp"
#include "apputils/SQLiteConnection.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using qel::recording::testing::recorded;
using qel::recording::testing::wait_for_recorded;
using qel::testing::Process;
using qel::testing::read_file;

namespace {

const std::string HOST = QEL_RECORDING_SERVICE_HOST;
const std::string EXAMPLES = std::string(QEL_SOURCE_DIR) + "/apps/qelrecordingservice";
const std::string USER_DATA = "qel_recorder_default_0.db";
const std::string ROWS = "SELECT COUNT(*) FROM \"Reading@0\"";
// The converted rows that are samples the publisher wrote: their name tells their sequence number.
const std::string GENUINE_ROWS =
    "SELECT COUNT(*) FROM \"Reading@0\" WHERE json_extract(qel_json_sample, '$.name') = "
    "'reading-' || json_extract(qel_json_sample, '$.seq')";
constexpr int SAMPLES = 300;
// The lifecycle publisher's rows: samples, disposes and unregisters.
const std::string LIFE_ROWS = "SELECT COUNT(*) FROM \"Life@0\"";

// How a recording is damaged: given its directory.
using Damage = std::function<void(const std::string &)>;

Damage sql(const std::string &file, const std::string &statement) {
    return [=](const std::string &recording) {
        qel::apputils::SQLiteConnection connection;
        connection.connect(recording + "/" + file, false, false);
        connection.exec(statement);
    };
}

Damage emptied(const std::string &file) {
    return [=](const std::string &recording) {
        std::ofstream(recording + "/" + file, std::ios::trunc);
    };
}

// The whole file overwritten with text of its size, header and all.
Damage overwritten_from_start(const std::string &file) {
    return [=](const std::string &recording) {
        const std::string path = recording + "/" + file;
        const std::string text(std::filesystem::file_size(path), 'X');
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    };
}

// The first pages of a table's rows overwritten, as a disk that lost them would leave them: pages
// 3 and 4 of a file whose schema is page 1 and whose one table has its root at page 2, in the
// file's own page size.
Damage overwritten_pages(const std::string &file) {
    return [=](const std::string &recording) {
        std::fstream out(recording + "/" + file, std::ios::in | std::ios::out | std::ios::binary);
        unsigned char size[2] = {};
        out.seekg(16);
        out.read(reinterpret_cast<char *>(size), sizeof(size));
        const std::streamoff page = size[0] == 0 && size[1] == 1 ? 65536 : size[0] << 8 | size[1];
        out.seekp(2 * page);
        const std::string garbage(static_cast<std::size_t>(2 * page), 'X');
        out.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    };
}

class RecordingServiceDamageTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/recdamage_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        replay_domain_ = qel::testing::reserveDomainId();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The example records into dir_/fixture/recording what a typed peer publishes (run as
    // `peer` `mode` <domain> `args`) until `rows` gives `count`.
    void record_fixture(const std::string &peer, const std::string &mode,
                        const std::vector<std::string> &args, const std::string &rows, int count) {
        const std::string fixture = dir_ + "/fixture";
        std::filesystem::create_directory(fixture);
        const int domain = qel::testing::reserveDomainId();
        Process record(HOST,
                       {"record", "-cfgFile", EXAMPLES + "/record.xml", "-cfgName", "example",
                        "-domainIdBase", std::to_string(domain)},
                       fixture);
        ASSERT_TRUE(record.waitForOutput("running")) << record.output();
        std::vector<std::string> peer_args = {mode, std::to_string(domain)};
        peer_args.insert(peer_args.end(), args.begin(), args.end());
        Process publisher(peer, peer_args);
        const std::vector<std::string> expected = {std::to_string(count)};
        ASSERT_TRUE(wait_for_recorded(fixture + "/recording", rows,
                                      [&](const auto &values) { return values == expected; }))
            << ::testing::PrintToString(recorded(fixture + "/recording", rows))
            << publisher.output();
        record.signal(SIGINT);
        ASSERT_EQ(record.waitForExit(), 0) << record.output();
        ASSERT_EQ(recorded(fixture + "/recording", rows), expected);
    }
    // The typed publisher's samples.
    void record_fixture() {
        record_fixture(QEL_SERVICE_PEER, "pub", {std::to_string(SAMPLES), "0"}, ROWS, SAMPLES);
    }

    // A copy of the fixture's recording, damaged, in a working directory of its own.
    std::string damaged(const std::string &name, const Damage &damage) {
        const std::string dir = dir_ + "/" + name;
        std::filesystem::create_directory(dir);
        std::filesystem::copy(dir_ + "/fixture/recording", dir + "/recording");
        damage(dir + "/recording");
        return dir;
    }

    // The replay example at a hundred times the recorded pace, with `playback` (settings after
    // the rate) and `selection` (elements of the service) added, written into `dir`.
    std::string replay_config(const std::string &dir, const std::string &playback = "",
                              const std::string &selection = "") {
        std::string xml = read_file(EXAMPLES + "/replay.xml");
        const std::string rate = "<rate>1</rate>";
        xml.replace(xml.find(rate), rate.size(), "<rate>100</rate>" + playback);
        const std::string storage = "</storage>";
        xml.insert(xml.find(storage) + storage.size(), selection);
        const std::string path = dir + "/replay.xml";
        std::ofstream(path) << xml;
        return path;
    }

    // Runs the role's example (or `config`, of the same name) in `dir`, with `environment` added
    // to the test's, and checks it fails on `line`, its last, printed once.
    void expect_failure(const std::string &dir, const std::string &role, const std::string &line,
                        const std::vector<std::string> &environment = {},
                        const std::string &config = "") {
        SCOPED_TRACE(role + ::testing::PrintToString(environment));
        std::vector<std::string> args = {role, "-cfgFile",
                                         config.empty() ? EXAMPLES + "/" + role + ".xml" : config,
                                         "-cfgName", "example"};
        if (role == "replay") {
            args.insert(args.end(), {"-domainIdBase", std::to_string(replay_domain_)});
        }
        Process host(HOST, args, dir, environment);
        EXPECT_EQ(host.waitForExit(), 1) << host.output();
        const std::string output = host.output();
        const std::string expected = "qelrecordingservice: " + line + "\n";
        ASSERT_GE(output.size(), expected.size()) << output;
        EXPECT_EQ(output.substr(output.size() - expected.size()), expected) << output;
        EXPECT_EQ(output.find(line), output.rfind(line)) << output;
    }

    std::string dir_;
    int replay_domain_ = 0;
};

// Each damaged row is left out of the conversion, never written as a sample of made-up values,
// and replay and conversion each count what they left out: a replay the same whether its rows
// are read ahead or on its session thread.
TEST_F(RecordingServiceDamageTest, RowsThatCannotBeReadAreLeftOutCountedAndFailTheRun) {
    record_fixture();
    const std::string every_third = " WHERE rowid % 3 = 0";
    const std::string every_second = " WHERE rowid % 2 = 0";
    struct Case {
        std::string name;
        Damage damage;
        int rows_left;
        std::string converted;
        // Empty: the replay publishes every row as stored.
        std::string replayed;
    };
    const std::string lost_rows = "data lost: 100 rows of table [Reading@0] skipped: ";
    const std::string undecodable = lost_rows + "the stored sample does not decode as the "
                                                "stream's type";
    const std::vector<Case> cases = {
        {"undecodable",
         sql(USER_DATA,
             "UPDATE \"Reading@0\" SET qel_cdr_sample = x'0009000001020304'" + every_third),
         200, undecodable, "data lost: 100 samples of stream Reading not published"},
        // Bytes a writer of another type published under the same name (an id, a short string
        // and no more): a replay publishes them as they were recorded, undecoded, as they came.
        {"another layout",
         sql(USER_DATA, "UPDATE \"Reading@0\" SET qel_cdr_sample = "
                        "x'000900000c0000000700000003000000616200'" +
                            every_third),
         200, undecodable, ""},
        {"no sample bytes",
         sql(USER_DATA, "UPDATE \"Reading@0\" SET qel_cdr_sample = NULL" + every_third), 200,
         lost_rows + "the stored sample is missing", lost_rows + "the stored sample is missing"},
        {"short sample bytes",
         sql(USER_DATA, "UPDATE \"Reading@0\" SET qel_cdr_sample = x'0001'" + every_third), 200,
         undecodable, lost_rows + "the stored sample is shorter than an encapsulation header"},
        {"text for a number",
         sql(USER_DATA, "UPDATE \"Reading@0\" SET SampleInfo_valid_data = 'yes'" + every_second),
         150,
         "data lost: 150 rows of table [Reading@0] skipped: column SampleInfo_valid_data holds "
         "text, not INTEGER",
         "data lost: 150 rows of table [Reading@0] skipped: column SampleInfo_valid_data holds "
         "text, not INTEGER"},
        {"text for a blob",
         sql(USER_DATA,
             "UPDATE \"Reading@0\" SET SampleInfo_instance_handle = 'abc'" + every_third),
         200, lost_rows + "column SampleInfo_instance_handle holds text, not BLOB",
         lost_rows + "column SampleInfo_instance_handle holds text, not BLOB"},
        {"latest timestamp",
         sql(USER_DATA,
             "UPDATE \"Reading@0\" SET SampleInfo_reception_timestamp = 9223372036854775807" +
                 every_third),
         200, lost_rows + "their SampleInfo_reception_timestamp is no time",
         lost_rows + "their SampleInfo_reception_timestamp is no time"},
        {"earliest timestamp",
         sql(USER_DATA,
             "UPDATE \"Reading@0\" SET SampleInfo_reception_timestamp = -9223372036854775808" +
                 every_third),
         200, lost_rows + "their SampleInfo_reception_timestamp is no time",
         lost_rows + "their SampleInfo_reception_timestamp is no time"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = damaged(c.name, c.damage);
        expect_failure(dir, "convert", c.converted);
        // Every row converted is one the publisher wrote, none of made-up values.
        EXPECT_EQ(recorded(dir + "/converted", GENUINE_ROWS),
                  std::vector<std::string>{std::to_string(c.rows_left)});
        EXPECT_EQ(recorded(dir + "/converted", ROWS),
                  std::vector<std::string>{std::to_string(c.rows_left)});
        if (!c.replayed.empty()) {
            for (const char *read_ahead : {"QEL_REPLAY_READ_AHEAD=1", "QEL_REPLAY_READ_AHEAD=0"}) {
                expect_failure(dir, "replay", c.replayed, {read_ahead});
            }
        }
    }
}

// An instance whose only sample cannot be read back ends the run promptly on that one loss,
// replayed or converted: its dispose, whose key no other row gives, is left out, and the
// instances around it are read on.
TEST_F(RecordingServiceDamageTest, AnEndedInstanceWhoseOnlySampleCannotBeReadIsLeftOut) {
    record_fixture(QEL_LIFECYCLE_PEER, "pub-tagged", {"Life", "5", "0"}, LIFE_ROWS, 10);
    // Instance 1, disposed, has one sample.
    const std::string first_instance =
        " WHERE SampleInfo_valid_data AND hex(substr(qel_cdr_sample, 9, 1)) = '01'";
    const std::string line =
        "data lost: 1 rows of table [Life@0] skipped: column qel_cdr_sample holds text, not BLOB";
    // Its bytes made text: other text, or the bytes and more.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"text", "'abc'"}, {"bytes as text", "qel_cdr_sample || randomblob(4)"}};
    for (const auto &[name, text] : texts) {
        SCOPED_TRACE(name);
        const std::string dir =
            damaged(name, sql(USER_DATA,
                              "UPDATE \"Life@0\" SET qel_cdr_sample = " + text + first_instance));
        expect_failure(dir, "convert", line);
        // The other four samples and the five ends, none made up.
        EXPECT_EQ(recorded(dir + "/converted", LIFE_ROWS), std::vector<std::string>{"9"});
        EXPECT_EQ(recorded(dir + "/converted", LIFE_ROWS + " WHERE SampleInfo_valid_data"),
                  std::vector<std::string>{"4"});
        for (const char *read_ahead : {"QEL_REPLAY_READ_AHEAD=1", "QEL_REPLAY_READ_AHEAD=0"}) {
            expect_failure(dir, "replay", line, {read_ahead}, replay_config(dir));
        }
    }
}

// A replay whose instance history cannot be read, its index damaged after it was built, reads
// no more of that stream and fails on what it did not read, whether it reads ahead or not.
TEST_F(RecordingServiceDamageTest, AnInstanceHistoryThatCannotBeReadFailsTheReplay) {
    record_fixture(QEL_LIFECYCLE_PEER, "pub-tagged", {"Life", "5", "0"}, LIFE_ROWS, 10);
    const std::string fixture = dir_ + "/fixture/recording";
    // Just after the last sample: the history holds every instance's last row up to it, which
    // may share its reception time with an end received in the same message.
    const long long begin =
        std::stoll(recorded(fixture,
                            "SELECT MAX(SampleInfo_reception_timestamp) FROM \"Life@0\" WHERE "
                            "SampleInfo_valid_data")
                       .at(0)) +
        1;
    // The first instance recorded: its rows, and the one its history locates.
    const std::string first_instance =
        "SampleInfo_instance_handle = (SELECT SampleInfo_instance_handle FROM \"Life@0\" WHERE "
        "rowid = 1)";
    const std::vector<std::string> located =
        recorded(fixture, "SELECT 'row_id = ' || rowid || ' timestamp = ' || "
                          "SampleInfo_reception_timestamp FROM \"Life@0\" WHERE " +
                              first_instance + " AND SampleInfo_reception_timestamp < " +
                              std::to_string(begin) +
                              " ORDER BY SampleInfo_reception_timestamp DESC, rowid DESC LIMIT 1");
    ASSERT_EQ(located.size(), 1u);
    const auto indexed = [](const Damage &damage) {
        return [=](const std::string &recording) {
            Process index(HOST, {"index", "instances", "-dbDirectory", recording});
            ASSERT_EQ(index.waitForExit(), 0) << index.output();
            damage(recording);
        };
    };
    struct Case {
        std::string name;
        Damage damage;
        std::string line;
    };
    const std::string not_all_read = "data lost: rows of table [Life@0] not all read: ";
    const std::vector<Case> cases = {
        {"no such file",
         indexed(sql("metadata.db", "UPDATE InstanceHistoryIndex SET file_index = 7")),
         not_all_read + "read:damaged instance history index: file index 7 of table Life@0 names "
                        "no file of the recording"},
        // A message whose details stand on lines of their own reads on one line.
        {"no such row", indexed(sql(USER_DATA, "DELETE FROM \"Life@0\" WHERE " + first_instance)),
         not_all_read + "locate_data:Failed to locate instance data: file name = " + USER_DATA +
             " " + located.front() + " timestamp_kind = 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = damaged(c.name, c.damage);
        const std::string config = replay_config(
            dir, "<instance_history_replay><enabled>true</enabled></instance_history_replay>",
            "<data_selection><time_range><begin_time><sec>" + std::to_string(begin / 1000000000) +
                "</sec><nanosec>" + std::to_string(begin % 1000000000) +
                "</nanosec></begin_time></time_range></data_selection>");
        for (const char *read_ahead : {"QEL_REPLAY_READ_AHEAD=1", "QEL_REPLAY_READ_AHEAD=0"}) {
            expect_failure(dir, "replay", c.line, {read_ahead}, config);
        }
    }
}

// A recording of which a whole table, or everything, cannot be read fails at once.
TEST_F(RecordingServiceDamageTest, TablesThatCannotBeReadFailTheRun) {
    record_fixture();
    struct Case {
        std::string name;
        Damage damage;
        std::string line;
    };
    // A publication without a table is one the recorder did not record: no stream is left.
    const std::string no_table = "nothing read: no stream of the recording matches the "
                                 "configuration with a table and a type to read it by";
    const std::string no_publications = "data lost: the recording's streams not read: its "
                                        "discovery.db has no DCPSPublication table to name them";
    const std::vector<Case> cases = {
        {"table dropped", sql(USER_DATA, "DROP TABLE \"Reading@0\""), no_table},
        // A file that holds no database is named, not taken for one without the stream.
        {"user data emptied", emptied(USER_DATA),
         "data lost: the recording's file " + USER_DATA + " not read: it is empty, no database"},
        {"user data overwritten", overwritten_from_start(USER_DATA),
         "failed to start RoutingService: the recording could not be opened: open:the file " +
             USER_DATA + ": file is not a database"},
        {"column dropped", sql(USER_DATA, "ALTER TABLE \"Reading@0\" DROP COLUMN qel_cdr_sample"),
         "data lost: table [Reading@0] not read: set_statement:SQLite statement could not be "
         "prepared in any of the connections: no such column: qel_cdr_sample failure"},
        {"user data pages lost", overwritten_pages(USER_DATA),
         "data lost: table [Reading@0] not read: database disk image is malformed"},
        {"publications dropped", sql("discovery.db", "DROP TABLE DCPSPublication"),
         no_publications},
        {"discovery emptied", emptied("discovery.db"), no_publications},
        {"publication types undecodable",
         sql("discovery.db", "UPDATE DCPSPublication SET PublicationData_type = x'00112233' "
                             "WHERE PublicationData_type IS NOT NULL"),
         "data lost: the recording's streams not all read: read:TypeObject from serialized "
         "buffer creation failure"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = damaged(c.name, c.damage);
        expect_failure(dir, "convert", c.line);
        // The output's table may be made, and stays empty, when the output is made at all.
        const std::vector<std::string> converted = std::filesystem::exists(dir + "/converted")
                                                       ? recorded(dir + "/converted", ROWS)
                                                       : std::vector<std::string>{};
        EXPECT_TRUE(converted.empty() || converted == std::vector<std::string>{"0"})
            << ::testing::PrintToString(converted);
        expect_failure(dir, "replay", c.line);
    }
}

// A recorder whose files cannot grow (a file size limit stands for a full disk) says so once for
// the stream, counts every sample it took but could not store, and says so in one line at the
// end, without a rollback of its own after SQLite's.
TEST_F(RecordingServiceDamageTest, ARecorderThatCannotStoreSaysHowManySamplesItLost) {
    const int domain = qel::testing::reserveDomainId();
    const int samples = 1000;
    // 64 KiB a file: the discovery and metadata databases fit, the user data does not. Writing
    // past the limit fails with EFBIG instead of ending the process.
    Process record("/bin/sh",
                   {"-c", "trap '' XFSZ; ulimit -f 128; exec \"$0\" \"$@\"", HOST, "record",
                    "-cfgFile", EXAMPLES + "/record.xml", "-cfgName", "example", "-domainIdBase",
                    std::to_string(domain)},
                   dir_);
    ASSERT_TRUE(record.waitForOutput("running")) << record.output();
    Process publisher(QEL_SERVICE_PEER,
                      {"pub", std::to_string(domain), std::to_string(samples), "0"});
    ASSERT_TRUE(publisher.waitForOutput("acknowledged")) << publisher.output();
    record.signal(SIGINT);
    EXPECT_EQ(record.waitForExit(), 1) << record.output();
    const std::vector<std::string> stored = recorded(dir_ + "/recording", ROWS);
    ASSERT_EQ(stored.size(), 1u);
    const int lost = samples - std::stoi(stored.front());
    EXPECT_GT(lost, 0);
    const std::string output = record.output();
    const std::string line = "qelrecordingservice: data lost: " + std::to_string(lost) +
                             " samples of stream Reading not stored\n";
    ASSERT_GE(output.size(), line.size()) << output;
    EXPECT_EQ(output.substr(output.size() - line.size()), line) << output;
    EXPECT_EQ(output.find("cannot rollback"), std::string::npos) << output;
    // The stream's failure is told when it starts, not again at every batch it fails.
    const std::string failure = "Error writing samples from output Everything: store:store "
                                "samples of stream: Reading failure";
    EXPECT_NE(output.find(failure), std::string::npos) << output;
    EXPECT_EQ(output.find(failure), output.rfind(failure)) << output;
}

} // namespace
