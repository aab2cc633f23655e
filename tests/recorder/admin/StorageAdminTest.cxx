// The storage commands of a record service: rollover and timestamp tags, in process and over DDS.
#include "AdminFixture.hpp"

#include "LogCapture.hpp"

#include "apputils/SQLiteConnection.hpp"
#include "qel/recording/RecordingServiceTypes.hpp"
#include "recorder/admin/StorageAdminObject.hpp"
#include "recorder/sqlite/SQLiteStorageWriter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace qel::recording::testing {
namespace {

using QEL::RecordingService::DataTagParams;
using service::Service;

// Wall-clock time in whole milliseconds. The cast truncates, so 1999.9 ms reads as 1999. The tag
// tests take one reading before a command and one after it, which only works if the tag is stamped
// from the same clock.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The octets a tag_timestamp command carries. The description is derived from the name, so tests
// need to tell tags apart by name alone.
std::vector<uint8_t> tag(float offset, const std::string &name) {
    return to_cdr(DataTagParams(offset, name, "about " + name));
}

// Runs record services on the built-in storage inside the fixture's directory. Tests with a
// configuration of their own write it through storage_config() or write_config() and bypass file_.
class StorageAdminTest : public AdminFixture {
protected:
    // The base set-up has to come first: the configuration text built here contains dir_, which
    // belongs to the base fixture.
    void SetUp() override {
        AdminFixture::SetUp();
        file_ = storage_config("rec1", fileset(""));
    }

    // A record service "rec1" of the built-in storage holding `sqlite`.
    std::string storage_config(const std::string &name, const std::string &sqlite) const {
        return write_config(name, "<recording_service name=\"rec1\"><storage><sqlite>" + sqlite +
                                      "</sqlite></storage><domain_participant name=\"P\">"
                                      "<domain_id>0</domain_id></domain_participant><session "
                                      "name=\"S\" default_participant_ref=\"P\"><topic_group "
                                      "name=\"G\"><allow_topic_name_filter>*"
                                      "</allow_topic_name_filter></topic_group></session>"
                                      "</recording_service>");
    }

    // The file set in <dir>/run, with `extra` elements.
    std::string fileset(const std::string &extra) const {
        // The run directory is fixed here because tag_time() and the counter case spell out paths
        // below <dir>/run. Change the expression and those paths must follow.
        return "<fileset><workspace_dir>" + dir_ +
               "</workspace_dir><execution_dir_expression>run</execution_dir_expression>" + extra +
               "</fileset>";
    }

    // This declaration hides the base class's property(), so tests that load another file than
    // file_ have to call AdminFixture::property() by its full name.
    ServiceProperty property(bool administration = false) const {
        return AdminFixture::property("record", file_, "rec1", administration);
    }

    // The writer is dereferenced without a check, so call this only for a service whose factory
    // has a default writer; the plugin test does without it. The reference must not outlive the
    // service.
    static sqlite::SQLiteStorageWriter &writer(Service &service) {
        return *service.storage_adapter()->writer_factory().default_storage_writer();
    }

    // The stored time of a tag, as text ("" when missing).
    std::string tag_time(const std::string &name) const {
        // Reads the metadata database over a connection of its own while the service still runs,
        // so a time found here was really stored and not just acknowledged in a reply.
        apputils::SQLiteConnection connection;
        connection.connect(dir_ + "/run/metadata.db", false, true);
        auto row = connection.begin(
            "SELECT timestamp_ms FROM SymbolicTimestamps WHERE tag_name = ?1;", false, true);
        // The parameter must be bound before the first step. Parameters count from 1 and result
        // columns from 0, hence bind(1) but get(0). With no matching row the cursor is at its end
        // at once and the text stays empty.
        row.bind(1, name);
        ++row;
        std::string value;
        if (!row.at_end()) {
            row.get(0, value);
        }
        return value;
    }

    // The configuration that property() loads, written anew in SetUp() for each test.
    std::string file_;
};

// Each refusal names its cause; only UPDATE of the built-in storage element with a known method
// on a started service reaches the storage.
TEST_F(StorageAdminTest, RefusesWhatItCannotServe) {
    // The same service object is first asked before start() and then after it, so the first
    // refusal can only come from its state.
    Service service(property(), nullptr);
    Reply reply = execute(service, UPDATE, "/recording_services/rec1/storage/sqlite:rollover");
    EXPECT_TRUE(says(reply, "cannot invoke remote command if service is not started"))
        << reply.string_body();
    service.start();
    // The rows go from a resource that is too short, through an unknown storage, a missing method
    // and an unknown method, to arguments that cannot be read, and end with actions other than
    // UPDATE. Both the full path and the short "/storage" form appear, since either must lead to
    // the same checks. Of the two tag rows one has no octets and one has five; neither can be read
    // as a tag.
    const struct {
        int action;
        std::string resource;
        std::vector<uint8_t> octets;
        std::string text;
    } cases[] = {
        {UPDATE,
         "/recording_services/rec1/storage",
         {},
         "on_storage_command:!process remote "
         "command: Resource identifier 'storage' "
         "has no associated commands"},
        {UPDATE, "/storage/mystorage:rollover", {}, "Unrecognized storage name: mystorage"},
        {UPDATE, "/storage/sqlite", {}, "no method to invoke"},
        {UPDATE,
         "/storage/sqlite:compact",
         {},
         "unrecognized SQLite plugin command method: compact"},
        {UPDATE, "/storage/sqlite:tag_timestamp", {}, "deserialize tag arguments from cdr buffer"},
        {UPDATE, "/storage/sqlite:tag_timestamp", {0, 1, 0, 0, 9}, "deserialize tag arguments"},
        {GET,
         "/recording_services/rec1/storage/sqlite",
         {},
         "command=GET not supported for resource=/recording_services/rec1/storage/sqlite"},
        {DELETE, "/storage/sqlite", {}, "command=DELETE not supported"},
        {9, "/storage/sqlite", {}, "unknown command action=9"},
    };
    // One started service answers all rows, so a refusal must leave it able to answer the next
    // command. The checks do not end the loop, and the trace names the row that failed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.resource);
        reply = execute(service, c.action, c.resource, "", c.octets);
        EXPECT_FALSE(is_ok(reply));
        EXPECT_TRUE(says(reply, c.text)) << reply.string_body();
    }
    // Counts over the whole test, so it also covers the rollover asked for before the start.
    EXPECT_EQ(writer(service).rollover_count(), 0u);
}

TEST_F(StorageAdminTest, APluginStorageHasNoCommands) {
    // The storage here comes from a plugin library, but the commands still address "sqlite", the
    // only storage name that gets as far as the check for the built-in plugin.
    const std::string file = write_config(
        "plugged", "<plugin_library name=\"Lib\"><storage_plugin name=\"Test\"><dll>" +
                       std::string(QEL_TEST_STORAGE_PATH) +
                       "</dll><create_function>TestStorage_create_writer</create_function>"
                       "</storage_plugin></plugin_library><recording_service name=\"rec1\">"
                       "<storage><plugin plugin_name=\"Lib::Test\"/></storage>"
                       "<domain_participant name=\"P\"><domain_id>0</domain_id>"
                       "</domain_participant><session name=\"S\" default_participant_ref=\"P\">"
                       "<topic_group name=\"G\"><allow_topic_name_filter>*"
                       "</allow_topic_name_filter></topic_group></session></recording_service>");
    Service service(AdminFixture::property("record", file, "rec1"), nullptr);
    service.start();
    // Both methods are ones the built-in storage knows, and the octets are a readable tag. Neither
    // the method name nor the arguments can therefore be the cause of the refusal.
    for (const std::string method : {"rollover", "tag_timestamp"}) {
        const Reply reply =
            execute(service, UPDATE, "/storage/sqlite:" + method, "", tag(0.0f, "t"));
        EXPECT_TRUE(says(reply, "on_sqlite_command:!process remote command: command only "
                                "applies to the built-in SQLite plugin"))
            << reply.string_body();
    }
}

TEST_F(StorageAdminTest, RolloverContinuesInTheNextFile) {
    Service service(property(), nullptr);
    service.start();
    // Taken before any rollover, as the writer only tells the name of its current file.
    const std::string first = writer(service).current_user_data_file().str();
    // The storage element is top-level whatever the service's name.
    for (const std::string resource :
         {"/recording_services/rec1/storage/sqlite:rollover", "/storage/sqlite:rollover"}) {
        // The reply repeats the resource exactly as it was sent, so the short form is answered
        // with "/storage/sqlite:rollover: invoked rollover operation".
        const Reply reply = execute(service, UPDATE, resource);
        ASSERT_TRUE(is_ok(reply)) << reply.string_body();
        EXPECT_EQ(reply.string_body(), resource + ": invoked rollover operation");
    }
    EXPECT_EQ(writer(service).rollover_count(), 2u);
    // Two rollovers have closed two files, so this is the third. The first must still be on disk
    // beside it: a rollover leaves finished files in place.
    const std::string third = writer(service).current_user_data_file().str();
    EXPECT_NE(first, third);
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(third));
}

// Marks the current user-data file with a table of its own.
std::string mark_current_file(sqlite::SQLiteStorageWriter &writer, int mark) {
    // The table acts as a witness: if the file were created again, the table would be gone. `mark`
    // has to equal the file's index in the caller's list, because the later check looks for "Mark"
    // plus that index. The path returned is the one marked, even if the writer moves on
    // afterwards.
    const std::string file = writer.current_user_data_file().str();
    apputils::SQLiteConnection connection;
    connection.connect(file, false, false);
    connection.exec("CREATE TABLE Mark" + std::to_string(mark) + " (x INTEGER)");
    return file;
}

// A rollover never reopens a file the recording wrote, which would erase it: the command is
// refused and recording goes on in the current file. Only a counter's wrap reuses its names.
TEST_F(StorageAdminTest, RolloverNeverReopensAFileOfTheRecording) {
    // `refused` tells whether some rollover within three tries must be turned down. The first
    // three rows can produce a name already used, while the counter is configured to come round
    // again.
    const struct {
        const char *name;
        std::string sqlite;
        bool refused;
    } cases[] = {
        {"fixed", fileset("<filename_expression>fixed.db</filename_expression>"), true},
        {"file", "<file>" + dir_ + "/single/rec.db</file><file_suffix>db</file_suffix>", true},
        // Two rollovers within one second give the same name.
        {"seconds", fileset("<filename_expression>f_%ts%.db</filename_expression>"), true},
        {"counter",
         fileset("<filename_expression>c_%auto:0-1%.db</filename_expression><rollover>"
                 "<enabled>true</enabled></rollover>"),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own configuration and its own service, so the names one recording has
        // used do not count against the next.
        Service service(AdminFixture::property("record", storage_config(c.name, c.sqlite), "rec1"),
                        nullptr);
        service.start();
        std::vector<std::string> marked;
        std::optional<Reply> refusal;
        // More than one try is needed for the "seconds" row: a rollover just after the clock
        // enters a new second gets a fresh name and succeeds, and a later one in that same second
        // is refused. The loop ends at the first refusal, leaving the last marked file as the
        // current one.
        for (int mark = 0; mark < 3 && !refusal; ++mark) {
            marked.push_back(mark_current_file(writer(service), mark));
            const Reply reply = execute(service, UPDATE, "/storage/sqlite:rollover");
            if (!is_ok(reply)) {
                refusal = reply;
            }
        }
        // Must be an assertion that ends the test, since the refusal is dereferenced below.
        ASSERT_EQ(refusal.has_value(), c.refused);
        if (!c.refused) {
            // The configured wrap went back to the first name.
            EXPECT_EQ(writer(service).rollover_count(), 3u);
            // Three rollovers over the range 0-1 run c_0, c_1, c_0, c_1. Names are reused on
            // purpose here, so the marks are not checked.
            EXPECT_EQ(writer(service).current_user_data_file().str(), dir_ + "/run/c_1.db");
            continue;
        }
        EXPECT_TRUE(says(*refusal, "Rollover refused: the next file name is a file of this "
                                   "recording: "))
            << refusal->string_body();
        // The refused rollover must leave the writer in the file it was in, which is the one
        // marked last.
        EXPECT_EQ(writer(service).current_user_data_file().str(), marked.back());
        // Checks the files left by successful rollovers as well as the current one; a missing
        // table would mean that a file was erased.
        for (std::size_t mark = 0; mark < marked.size(); ++mark) {
            apputils::SQLiteConnection connection;
            connection.connect(marked[mark], false, true);
            EXPECT_TRUE(connection.table_exists("Mark" + std::to_string(mark))) << marked[mark];
        }
    }
}

// The rollover timer refuses the same names, logs the refusal once and records on in the file.
TEST_F(StorageAdminTest, TimedRolloverToTheSameNameIsRefused) {
    // Declared before the service so that it is in place when the service starts and is destroyed
    // after it.
    qel::testing::LogCapture log;
    Service service(AdminFixture::property(
                        "record",
                        storage_config("timed", fileset("<filename_expression>fixed.db"
                                                        "</filename_expression><rollover><enabled>"
                                                        "true</enabled><time_limit><seconds>1"
                                                        "</seconds></time_limit></rollover>")),
                        "rec1"),
                    nullptr);
    service.start();
    const std::string file = mark_current_file(writer(service), 0);
    // Leaves out the file name that follows in the message, so that the search does not depend on
    // the path.
    const std::string refused = "Rollover refused: the next file name is a file of this recording";
    ASSERT_TRUE(wait_until([&] { return log.contains(refused); }));
    // Tried again on every tick, logged once.
    const auto refusals = [&] {
        int count = 0;
        for (const std::string &line : log.lines()) {
            // The comparison adds 1 for each line that holds the message and 0 for the others.
            count += line.find(refused) != std::string::npos;
        }
        return count;
    };
    // This wait is meant to run out, so a passing test spends the full 500 ms here. It shows only
    // that no second line came within that time.
    EXPECT_FALSE(wait_until([&] { return refusals() > 1; }, std::chrono::milliseconds(500)));
    EXPECT_EQ(writer(service).rollover_count(), 0u);
    apputils::SQLiteConnection connection;
    connection.connect(file, false, true);
    EXPECT_TRUE(connection.table_exists("Mark0"));
}

// The tag lands at the command's time moved by the offset, rounded to the millisecond and held
// within what a DDS time can hold; offsets that are no number are refused.
TEST_F(StorageAdminTest, TagsTheCommandTimeMovedByTheOffset) {
    Service service(property(), nullptr);
    service.start();
    const std::string resource = "/recording_services/rec1/storage/sqlite:tag_timestamp";
    // Offsets are in seconds and shifts in milliseconds: 1.5 gives 1500, and 0.0015 is 1.5 ms,
    // which rounds up to 2.
    for (const auto &[offset, shift] :
         {std::pair<float, int64_t>{0.0f, 0}, {1.5f, 1500}, {-2.0f, -2000}, {0.0015f, 2}}) {
        // The shift makes the name unique, as in "t1500" or "t-2000", so each query finds the tag
        // of its own row.
        const std::string name = "t" + std::to_string(shift);
        const int64_t before = now_ms();
        const Reply reply = execute(service, UPDATE, resource, "", tag(offset, name));
        const int64_t after = now_ms();
        ASSERT_TRUE(is_ok(reply)) << reply.string_body();
        EXPECT_EQ(reply.string_body(), resource + ": invoked tag_timestamp operation");
        // A missing tag reads as "", on which std::stoll throws, so the test fails here too when
        // nothing was stored.
        const int64_t stored = std::stoll(tag_time(name));
        // With readings of 10000 and 10003 around the command and a shift of 1500, the stored time
        // must lie in 11500 to 11503.
        EXPECT_GE(stored, before + shift) << name;
        EXPECT_LE(stored, after + shift) << name;
    }
    // The largest signed 32-bit count of seconds, 2147483647, as 2147483647000 ms. The product
    // does not fit 32 bits, hence the 64-bit factor.
    const int64_t max_ms = int64_t{0x7fffffff} * 1000;
    EXPECT_TRUE(is_ok(execute(service, UPDATE, resource, "", tag(1e30f, "far"))));
    EXPECT_EQ(tag_time("far"), std::to_string(max_ms));
    EXPECT_TRUE(is_ok(execute(service, UPDATE, resource, "", tag(-1e30f, "before"))));
    EXPECT_EQ(tag_time("before"), "0");
    // What decides is whether the offset is finite, not how large it is: 1e30 is accepted and held
    // at the limit, infinity is refused.
    for (const float offset :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        const Reply reply = execute(service, UPDATE, resource, "", tag(offset, "nan"));
        EXPECT_FALSE(is_ok(reply));
        EXPECT_TRUE(says(reply, "tag timestamp offset is not a finite number"))
            << reply.string_body();
    }
    // Both refused commands used this name, so an empty result shows that neither stored a row.
    EXPECT_EQ(tag_time("nan"), "");
}

// Checks the arithmetic without a service or a clock. 1000 ms plus 2.5 s is 3500; 1000 ms minus
// 2.5 s would be -1500 and is held at 0; 10 ms below the limit plus 1 s is held at the limit. The
// largest and lowest floats are finite, so they are held at the ends as well.
TEST(TagTimeTest, StaysWithinTheTimeRange) {
    const int64_t max_ms = int64_t{0x7fffffff} * 1000;
    EXPECT_EQ(service::tag_time_millis(1000, 2.5f), 3500);
    EXPECT_EQ(service::tag_time_millis(1000, -2.5f), 0);
    EXPECT_EQ(service::tag_time_millis(max_ms - 10, 1.0f), max_ms);
    EXPECT_EQ(service::tag_time_millis(0, std::numeric_limits<float>::max()), max_ms);
    EXPECT_EQ(service::tag_time_millis(0, std::numeric_limits<float>::lowest()), 0);
}

// Over DDS the tag takes the client's write time.
TEST_F(StorageAdminTest, ClientRollsOverAndTagsOverDds) {
    // Passing true turns remote administration on, which the DDS client below depends on.
    Service service(property(true), nullptr);
    service.start();
    AdminClient client(domain_);
    ASSERT_TRUE(client.matched());
    std::optional<Reply> reply = client.send("rec1", UPDATE, "/storage/sqlite:rollover");
    // The reply is optional, so its presence is asserted before it is read.
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->string_body(), "/storage/sqlite:rollover: invoked rollover operation");
    EXPECT_EQ(writer(service).rollover_count(), 1u);

    const int64_t before = now_ms();
    reply = client.send("rec1", UPDATE, "/recording_services/rec1/storage/sqlite:tag_timestamp", "",
                        tag(-2.0f, "crash here"));
    const int64_t after = now_ms();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(is_ok(*reply)) << reply->string_body();
    const int64_t stored = std::stoll(tag_time("crash here"));
    // Client and service share this machine's clock, so the write time lies between the two
    // readings and the stored time 2000 ms below that span.
    EXPECT_GE(stored, before - 2000);
    EXPECT_LE(stored, after - 2000);
}

} // namespace
} // namespace qel::recording::testing
