// The playback commands of a replay service, on a recording of a typed publisher made by a record
// service (which also tags it): state, rate, jumps and, in debug mode, breakpoints and slices.
#include "AdminFixture.hpp"
#include "PeerRecording.hpp"
#include "Process.hpp"
#include "RecordingDirectory.hpp"
#include "TestDomain.hpp"

#include "apputils/ServiceException.hpp"
#include "qel/recording/RecordingServiceTypes.hpp"
#include "recorder/adapters/StorageAdapterInputConnection.hpp"
#include "recorder/admin/PlaybackAdminObject.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qel::recording::testing {
namespace {

using namespace QEL::RecordingService;
using service::Service;

// Nanoseconds in a millisecond. It converts between the milliseconds of stored tags and the
// nanoseconds used by the replay clock, jumps and breakpoints.
constexpr int64_t MS = 1000000;

// Setting timestamp_nanos also selects the TIMESTAMP branch of the union. A label left out is not
// the same as an empty one: remove_breakpoint refuses a label that is present but empty.
std::vector<uint8_t> breakpoint_at(int64_t timestamp, std::optional<std::string> label = {}) {
    BreakpointUnion value;
    value.timestamp_nanos(timestamp);
    return to_cdr(BreakpointParams(label, value));
}

std::vector<uint8_t> breakpoint_at_tag(const std::string &tag, std::optional<std::string> label) {
    BreakpointUnion value;
    value.tag_name(tag);
    return to_cdr(BreakpointParams(label, value));
}

// A format other than OFFSET is encoded as slices. The amount is not checked here, so that tests
// can send zero and negative values and see the service refuse them.
std::vector<uint8_t> continue_by(ContinueFormat format, int64_t amount) {
    ContinueUnion value;
    if (format == ContinueFormat::OFFSET) {
        value.offset(amount);
    } else {
        value.slices(amount);
    }
    return to_cdr(ContinueParams(value));
}

class PlaybackAdminTest : public AdminFixture {
protected:
    // One recording for every test of the suite, tagged "mid" halfway between its first and
    // last "Unkeyed" sample by a command with a negative offset.
    static void SetUpTestSuite() {
        // Created once and shared by the suite, which deletes it in TearDownTestSuite. Tests
        // replay from it, so they must not change what it holds.
        recording_ = new RecordingDirectory();
        domain_of_recording_ = qel::testing::reserveDomainId();
        const int domain = domain_of_recording_;
        // The domain base is 0 because the written configuration already carries the reserved
        // domain id. The recorder is local to this function, so it is gone before a test opens the
        // recording for replay.
        Service recorder(
            host_property("record", write_record_config(*recording_, domain), "Rec", 0), nullptr);
        recorder.start();
        qel::testing::Process peer(QEL_RECORD_PEER, {"pub", std::to_string(domain)});
        // The peer's output only says that its samples were written. The waits for rows that
        // follow make sure they have also reached the database, since the MIN and MAX queries
        // below would otherwise see part of them and put the tag in the wrong place.
        ASSERT_TRUE(peer.waitForOutput("written"));
        ASSERT_TRUE(wait_for_rows(*recording_, table_of("Unkeyed", domain), "5"));
        ASSERT_TRUE(wait_for_rows(*recording_, table_of("Keyed", domain), "4"));
        const auto received = [&](const char *aggregate) {
            return std::stoll(recording_->column(user_data_file(*recording_),
                                                 std::string("SELECT ") + aggregate +
                                                     "(SampleInfo_reception_timestamp) FROM " +
                                                     table_of("Unkeyed", domain))[0]);
        };
        // Both timestamps are nanoseconds since the epoch, about 1.7e18 each, so their sum of
        // about 3.4e18 still fits the 9.2e18 of an int64_t. Dividing by MS last turns the midpoint
        // into milliseconds, the unit of now_ms.
        const int64_t mid_ms = (received("MIN") + received("MAX")) / 2 / MS;
        const int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
        // The tag's offset is in seconds: a midpoint 1500 ms in the past gives -1.5. The
        // subtraction is done in 64-bit integers first, because a float has only 24 bits of
        // precision and could not hold an epoch time to the millisecond, while it holds a
        // difference of a few seconds well.
        const Reply tagged = execute(
            recorder, UPDATE, "/storage/sqlite:tag_timestamp", "",
            to_cdr(DataTagParams(static_cast<float>(mid_ms - now_ms) / 1000.0f, "mid", "")));
        ASSERT_TRUE(is_ok(tagged)) << tagged.string_body();
        // Tests compare with the stored value and not with mid_ms: the offset has passed through a
        // float, and time has moved on since now_ms was read.
        tag_ms_ = std::stoll(recording_->column("run/metadata.db",
                                                "SELECT timestamp_ms FROM SymbolicTimestamps")[0]);
    }
    static void TearDownTestSuite() { delete recording_; }

    void TearDown() override {
        // The service is destroyed before the base class tears down what the tests share. Without
        // the reset it would live on until the fixture object itself is destroyed, which happens
        // after TearDown.
        replay_.reset();
        AdminFixture::TearDown();
    }

    // Starts replay service "rep1" of the recording onto the recorded domain.
    Service &replay(const std::string &playback = "", bool administration = false) {
        // The playback argument is XML placed between the storage and the participant, which is
        // how a test turns on debug mode. The domain id is written out in full, so the property
        // below is built with a domain base of 0.
        const std::string file = write_config(
            "rep1",
            "<replay_service name=\"rep1\"><storage><sqlite><database_dir>" +
                recording_->file("run") + "</database_dir></sqlite></storage>" + playback +
                "<domain_participant name=\"P\"><domain_id>" +
                std::to_string(domain_of_recording_) +
                "</domain_id></domain_participant><session name=\"S\" "
                "default_participant_ref=\"P\"><topic name=\"K\"><topic_name>Keyed</topic_name>"
                "<registered_type_name>rec::Keyed</registered_type_name></topic><topic "
                "name=\"U\"><topic_name>Unkeyed</topic_name><registered_type_name>rec::Unkeyed"
                "</registered_type_name></topic></session></replay_service>");
        replay_ = std::make_unique<Service>(
            host_property("replay", file, "rep1", 0, administration ? domain_of_recording_ : -1),
            nullptr);
        replay_->start();
        // After start() the input connection may still be missing, and clock() and begin()
        // dereference it, so the helper waits for it before handing out the service. EXPECT is
        // used because a function that returns a value cannot contain a fatal ASSERT.
        EXPECT_TRUE(wait_until([this] { return input() != nullptr; }));
        return *replay_;
    }

    // Looked up on each call and not kept, because the connection appears some time after start
    // and is null again once the service has stopped.
    adapters::StorageAdapterInputConnection *input() const {
        return replay_->storage_adapter()->input_connection();
    }
    // This and begin() need a non-null input(), so they may be called only between the return of
    // replay() and the stop of the service.
    storage::ReplayTimerFactory &clock() const { return input()->timer_factory(); }
    int64_t begin() const { return input()->service_start_time(); }

    static RecordingDirectory *recording_;
    static int domain_of_recording_;
    // Time of the "mid" tag in milliseconds, as the database stores it. Multiply by MS before
    // comparing it with a replay timestamp.
    static int64_t tag_ms_;
    std::unique_ptr<Service> replay_;
};

RecordingDirectory *PlaybackAdminTest::recording_ = nullptr;
int PlaybackAdminTest::domain_of_recording_ = 0;
int64_t PlaybackAdminTest::tag_ms_ = 0;

// A replay service answers below its own role's path, and by the shortcut; a recording service's
// path is another service's, and it has no recording routes to flush.
TEST_F(PlaybackAdminTest, AReplayServiceIsAdministeredUnderItsRolesPath) {
    Service &service = replay();
    for (const std::string state : {"/replay_services/rep1/state", "/state"}) {
        SCOPED_TRACE(state);
        Reply reply = execute(service, UPDATE, state, "paused");
        EXPECT_TRUE(is_ok(reply)) << reply.string_body();
        EXPECT_TRUE(service.is_paused());
        reply = execute(service, UPDATE, state, "running");
        EXPECT_TRUE(is_ok(reply)) << reply.string_body();
        EXPECT_FALSE(service.is_paused());
    }
    const Reply other = execute(service, UPDATE, "/recording_services/rep1/state", "paused");
    // A command meant for another service comes back as OK with an empty text, so the reply alone
    // does not show whether anything ran. The check that the service is not paused does.
    EXPECT_TRUE(is_ok(other));
    EXPECT_EQ(other.string_body(), "");
    EXPECT_FALSE(service.is_paused());
    const Reply flush = execute(service, UPDATE, "/replay_services/rep1:flush");
    EXPECT_FALSE(is_ok(flush));
    EXPECT_TRUE(says(flush, "flush: only a recording service stores what its routes hold"))
        << flush.string_body();
}

TEST_F(PlaybackAdminTest, RefusesWhatItCannotServe) {
    Service &service = replay();
    const std::string playback = "/replay_services/rep1/playback";
    // Each text is a part of the expected reply, not the whole of it. The rates "inf" and "nan"
    // have cases of their own because a test for lower or equal to 0 would let both through:
    // infinity is greater than 0 and comparisons with NaN are false. A timestamp of "1" is a valid
    // number but lies before the recording begins.
    const struct {
        int action;
        std::string resource;
        std::string body;
        std::string text;
    } cases[] = {
        {GET, playback + "/rate", "", "Unrecognized command request: " + playback + "/rate"},
        {UPDATE, playback + "/rewind", "", "Unrecognized command request: rewind"},
        {UPDATE, playback + ":next_slice", "", "Debug mode not enable"},
        {UPDATE, "/playback:add_breakpoint", "", "Debug mode not enable"},
        {UPDATE, playback + "/rate", "fast", "numeric conversion failure: fast"},
        {UPDATE, playback + "/rate", "0", "the rate cannot be lower or equal to 0"},
        {UPDATE, playback + "/rate", "-1", "the rate cannot be lower or equal to 0"},
        {UPDATE, playback + "/rate", "inf", "numeric conversion failure: inf"},
        {UPDATE, playback + "/rate", "nan", "numeric conversion failure: nan"},
        {UPDATE, playback + "/rate", "1e999", "1e999"},
        {UPDATE, playback + "/current_timestamp", "", "deserialize timestamp holder"},
        {UPDATE, playback + "/current_timestamp", "soon", "numeric conversion failure: soon"},
        {UPDATE, playback + "/current_timestamp", "1",
         "requested timestamp out of bound [begin_timestamp, end_timestamp]"},
        {UPDATE, playback + "/current_tag", "nope", "nope"},
        {CREATE, playback, "", "command=CREATE not supported for resource=" + playback},
        {DELETE, "/playback", "", "command=DELETE not supported"},
        {8, "/playback", "", "unknown command action=8"},
        {UPDATE, "/storage/sqlite:rollover", "", "unsupported resource"},
    };
    // Taken before the refused commands, so that the check after the loop compares with the
    // replay's own starting value instead of assuming one.
    const int64_t jumped = input()->current_jump_timestamp();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.resource + " " + c.body);
        const Reply reply = execute(service, c.action, c.resource, c.body);
        EXPECT_FALSE(is_ok(reply));
        EXPECT_TRUE(says(reply, c.text)) << reply.string_body();
    }
    // Nothing moved.
    EXPECT_EQ(clock().rate(), 1.0);
    EXPECT_EQ(input()->current_jump_timestamp(), jumped);

    // The state comes as a CDR body; the next reply starts without it.
    Reply reply = execute(service, GET, playback + "/state");
    ASSERT_TRUE(is_ok(reply)) << reply.string_body();
    EXPECT_EQ(reply.string_body(), playback + "/state: ran get operation");
    // A new DebugStatus already says WORKING, so the comparison below would hold without any
    // decoding. What proves the body is a real sample is from_cdr, which throws on bytes that are
    // not one.
    DebugStatus status;
    from_cdr(status, reply.octet_body());
    EXPECT_EQ(status.status(), TimerState::WORKING);
    reply = execute(service, UPDATE, playback + "/rate", "0");
    EXPECT_TRUE(reply.octet_body().empty());

    // The stopped service object still answers, but playback commands are now refused before they
    // could reach the input connection.
    service.stop();
    reply = execute(service, GET, playback + "/state");
    EXPECT_TRUE(says(reply, "cannot invoke remote command if service is not started"));
}

// A new rate paces the clock from where it is; a jump, to a timestamp or a tag, moves it there.
TEST_F(PlaybackAdminTest, RateAndJumpsMoveTheReplayClock) {
    Service &service = replay();
    // The clock stands still from the first stream announced until its route publishes.
    ASSERT_TRUE(wait_until([this] {
        if (input()->stream_readers().empty()) {
            return false;
        }
        // Two readings 5 ms apart must differ before the rate is measured. If the clock were still
        // standing, the measured interval would include time without progress and the lower bound
        // below would fail.
        const int64_t before = clock().current_recorded_timestamp();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return clock().current_recorded_timestamp() > before;
    }));
    Reply reply = execute(service, UPDATE, "/playback/rate", "2");
    ASSERT_TRUE(is_ok(reply)) << reply.string_body();
    EXPECT_EQ(reply.string_body(), "/playback/rate: updated");
    // The two clock readings are bracketed by two wall-clock intervals: the inner one starts after
    // the first reading and ends before the second, the outer one encloses both. At rate 2, an
    // inner interval of 200 ms and an outer one of 201 ms mean that the replay clock must advance
    // by 400 to 402 ms. The bounds hold however the thread is scheduled, so no tolerance is
    // needed.
    const auto outer_start = std::chrono::steady_clock::now();
    const int64_t first = clock().current_recorded_timestamp();
    const auto inner_start = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until([&] {
        return std::chrono::steady_clock::now() - inner_start > std::chrono::milliseconds(200);
    }));
    const auto inner_end = std::chrono::steady_clock::now();
    const int64_t second = clock().current_recorded_timestamp();
    const auto outer_end = std::chrono::steady_clock::now();
    const auto nanos = [](auto duration) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
    };
    EXPECT_GE(second - first, 2 * nanos(inner_end - inner_start));
    EXPECT_LE(second - first, 2 * nanos(outer_end - outer_start));

    // The target is 100 ms into the recording, because a jump outside its first and last
    // timestamps is refused.
    const int64_t target = begin() + 100 * MS;
    reply = execute(service, UPDATE, "/replay_services/rep1/playback/current_timestamp",
                    std::to_string(target));
    ASSERT_TRUE(is_ok(reply)) << reply.string_body();
    EXPECT_EQ(input()->current_jump_timestamp(), target);
    EXPECT_EQ(clock().current_initial_timestamp(), target);

    // The same command also takes its timestamp as a CDR body with an empty text. The target is 1
    // ms further on, so the result cannot be left over from the jump before.
    reply = execute(service, UPDATE, "/playback/current_timestamp", "",
                    to_cdr(TimestampHolder(target + MS)));
    ASSERT_TRUE(is_ok(reply)) << reply.string_body();
    EXPECT_EQ(input()->current_jump_timestamp(), target + MS);

    // The tag's milliseconds scaled to nanoseconds in 64 bits.
    reply = execute(service, UPDATE, "/playback/current_tag", "mid");
    ASSERT_TRUE(is_ok(reply)) << reply.string_body();
    EXPECT_EQ(input()->current_jump_timestamp(), tag_ms_ * MS);
}

// Debug mode, over DDS: the replay stands at its start; breakpoints are added by time and tag,
// continuing by slices stops again that much recorded time later, and the replay goes to and
// steps between breakpoints.
TEST_F(PlaybackAdminTest, ClientStepsThroughBreakpointsOverDds) {
    // The slice period of 100000000 ns is 100 ms, the unit in which the slice commands below move
    // the replay.
    replay("<playback><debug_mode><enabled>true</enabled><slice_period><sec>0</sec><nanosec>"
           "100000000</nanosec></slice_period></debug_mode></playback>",
           true);
    AdminClient client(domain_of_recording_);
    ASSERT_TRUE(client.matched());
    const std::string playback = "/replay_services/rep1/playback";
    // A missing reply is recorded as a failure and replaced by an empty Reply, so the checks that
    // follow in the test can still run and report.
    const auto command = [&](const std::string &resource, const std::vector<uint8_t> &octets) {
        const std::optional<Reply> reply = client.send("rep1", UPDATE, resource, "", octets);
        EXPECT_TRUE(reply);
        return reply.value_or(Reply());
    };
    // If no reply comes or the command is refused, the default WORKING is returned. The poll for
    // BREAKPOINT that follows simply tries again in that case.
    const auto state = [&] {
        const std::optional<Reply> reply = client.send("rep1", GET, playback + "/state");
        DebugStatus status;
        if (reply && is_ok(*reply)) {
            from_cdr(status, reply->octet_body());
        }
        return status.status();
    };
    ASSERT_TRUE(wait_until([&] { return state() == TimerState::BREAKPOINT; }));
    // The recorded time at which the replay first stands. Later breakpoints and slice results in
    // this test are measured from it.
    const int64_t start = clock().breakpoint_manager().current_timestamp();

    // The bytes {0, 1, 0, 0} have the length of an encapsulation header but carry no payload,
    // while an empty body gets a different message. A label of "" is refused because it is present
    // but empty. None of these commands may move the replay, since the next step counts its slices
    // from start.
    const struct {
        std::string method;
        std::vector<uint8_t> octets;
        std::string text;
    } refused[] = {
        {"add_breakpoint", {}, "Add breakpoint require a serialized BreakpointParams"},
        {"add_breakpoint", {0, 1, 0, 0}, "deserialize breakpoint arguments from cdr buffer"},
        {"add_breakpoint", breakpoint_at(1), "requested timestamp out of bound"},
        {"remove_breakpoint", breakpoint_at_tag("mid", {}),
         "remove breakpoint through tag name is not allowed"},
        {"remove_breakpoint", breakpoint_at(start, ""), "breakpoint label set value"},
        {"goto_breakpoint", breakpoint_at_tag("mid", {}),
         "go to breakpoint through tag name is not allowed"},
        {"continue", continue_by(ContinueFormat::OFFSET, 0),
         "offset can't be equal or lower than 0"},
        {"continue", continue_by(ContinueFormat::SLICE, -1),
         "number of slices can't be equal or lower than 0"},
        {"continue", {1, 2, 3}, "deserialize continue arguments from cdr buffer"},
        {"rewind", {}, "Unrecognized command request: rewind"},
    };
    Reply reply;
    for (const auto &c : refused) {
        SCOPED_TRACE(c.method);
        reply = command(playback + ":" + c.method, c.octets);
        EXPECT_FALSE(is_ok(reply));
        EXPECT_TRUE(says(reply, c.text)) << reply.string_body();
    }

    // Two slices of 100 ms from start end at start + 200 ms. The command's reply does not wait for
    // that, so the position is polled, and the stop itself is checked along with the timestamp.
    reply = command(playback + ":continue", continue_by(ContinueFormat::SLICE, 2));
    ASSERT_TRUE(is_ok(reply)) << reply.string_body();
    EXPECT_TRUE(wait_until([&] {
        return clock().at_breakpoint() &&
               clock().breakpoint_manager().current_timestamp() == start + 200 * MS;
    })) << clock().breakpoint_manager().current_timestamp() - start;

    // This breakpoint lies 100 ms behind the current position of start + 200 ms, so going to it
    // later has to move the replay backwards.
    reply = command(playback + ":add_breakpoint", breakpoint_at(start + 100 * MS, "b"));
    EXPECT_EQ(reply.string_body(), playback + ":add_breakpoint: invoked add breakpoint operation");
    reply = command(playback + ":add_breakpoint", breakpoint_at_tag("mid", "tagged"));
    ASSERT_TRUE(is_ok(reply)) << reply.string_body();
    EXPECT_EQ(clock().breakpoint_manager().find("tagged").first, tag_ms_ * MS);

    // The label "b" picks the breakpoint here. The timestamp of 0 is only there to fill the union,
    // and the replay ends up at the breakpoint's own time.
    reply = command(playback + ":goto_breakpoint", breakpoint_at(0, "b"));
    ASSERT_TRUE(is_ok(reply)) << reply.string_body();
    EXPECT_EQ(clock().breakpoint_manager().current_timestamp(), start + 100 * MS);
    EXPECT_EQ(input()->current_jump_timestamp(), start + 100 * MS);
    EXPECT_EQ(state(), TimerState::BREAKPOINT);

    // From "b" the next breakpoint ahead is the one set through the tag, so the jump must land on
    // the tag's time in nanoseconds.
    reply = command(playback + ":next_breakpoint", {});
    ASSERT_TRUE(is_ok(reply)) << reply.string_body();
    EXPECT_EQ(input()->current_jump_timestamp(), tag_ms_ * MS);
    reply = command(playback + ":remove_breakpoint", breakpoint_at(0, "b"));
    EXPECT_EQ(reply.string_body(),
              playback + ":remove_breakpoint: invoked remove breakpoint operation");
    // Looking up a label that is gone throws, which shows that the breakpoint was really removed
    // and not just that the reply said so.
    EXPECT_THROW(clock().breakpoint_manager().find("b"), apputils::ServiceException);

    // With no breakpoint left ahead, continuing runs the replay to its end.
    reply = command(playback + ":continue", {});
    ASSERT_TRUE(is_ok(reply)) << reply.string_body();
    EXPECT_TRUE(wait_until([&] { return state() == TimerState::WORKING; }));
    // A slice step is accepted only while the replay stands at a breakpoint, and it is running
    // now. Stepping to a breakpoint fails for another reason: the tagged one still exists, but it
    // lies behind the current time.
    reply = command(playback + ":next_slice", {});
    EXPECT_TRUE(says(reply, "Service state should be set to Breakpoint")) << reply.string_body();
    reply = command(playback + ":next_breakpoint", {});
    EXPECT_TRUE(says(reply, "No more breakpoints from the current timestamp"))
        << reply.string_body();
}

// The host's stop waits for the command under way (held here as a command holds it), so a
// playback command never meets the replay's input after the engine deleted it; the next command
// finds the service stopped.
TEST_F(PlaybackAdminTest, StopWaitsForTheCommandUnderWay) {
    Service &service = replay();
    // Holds the same lock a running command holds, until unlock() is called below.
    auto command = service.remote_service().hold_commands();
    std::atomic<bool> stopped{false};
    std::thread host([&] {
        service.stop();
        stopped = true;
    });
    // Gives the other thread time to enter stop(). If stop() did not wait for the lock, the flag
    // would normally be set by now and the input connection gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(stopped);
    EXPECT_NE(input(), nullptr);
    // The lock must be released before the join: stop() is waiting for it, so joining first would
    // block both threads for good.
    command.unlock();
    host.join();
    EXPECT_EQ(input(), nullptr);
    const Reply reply = execute(service, UPDATE, "/playback/rate", "2");
    EXPECT_TRUE(says(reply, "cannot invoke remote command if service is not started"))
        << reply.string_body();
}

// The largest int64_t is 9223372036854775807, so max / MS is 9223372036854 and still converts
// exactly, to 9223372036854000000. One millisecond more would be 9223372036855000000, which is too
// large and becomes max. For replay_target the last argument chooses subtraction: 100 and 10 give
// 90 with true and 110 with false. The final case, 5 - max, is near the lower limit but fits, so
// it must not be clamped.
TEST(PlaybackArithmeticTest, SaturatesInsteadOfOverflowing) {
    const int64_t max = std::numeric_limits<int64_t>::max();
    const int64_t min = std::numeric_limits<int64_t>::min();
    EXPECT_EQ(service::tag_millis_to_nanos(1700000000123), 1700000000123 * MS);
    EXPECT_EQ(service::tag_millis_to_nanos(max / MS), max / MS * MS);
    EXPECT_EQ(service::tag_millis_to_nanos(max / MS + 1), max);
    EXPECT_EQ(service::replay_target(100, 10, false), 110);
    EXPECT_EQ(service::replay_target(100, 10, true), 90);
    EXPECT_EQ(service::replay_target(max - 5, 10, false), max);
    EXPECT_EQ(service::replay_target(min + 5, 10, true), min);
    EXPECT_EQ(service::replay_target(5, max, true), 5 - max);
}

} // namespace
} // namespace qel::recording::testing
