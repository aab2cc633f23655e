// The replay processor in the routes of a running replay, driven as the recording service drives
// it, on a recording of a typed publisher's two topics: pausing the replay pauses its clock once,
// and a jump made through the playback control replays the samples again from the target.
#include "PeerRecording.hpp"
#include "Process.hpp"
#include "RecorderRun.hpp"
#include "TestDomain.hpp"

#include "recorder/adapters/StorageAdapterInputConnection.hpp"
#include "recorder/config/XmlSupport.hpp"
#include "recorder/processors/ReplayProcessor.hpp"
#include "recorder/replay/PlaybackControl.hpp"
#include "router/service/Processor.h"
#include "router/service/Service.h"
#include "router/service/TopicRoute.h"
#include "router/serviceLib/RoutingServiceHandle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace qel::recording::testing {
namespace {

using processors::AbstractProcessorPlugin;
using processors::AbstractProcessorProperty;
using processors::ReplayProcessor;

bool wait_until(const std::function<bool()> &condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class ReplayRouteTest : public ::testing::Test {
protected:
    // One recording for every test of the suite.
    static void SetUpTestSuite() {
        recording_ = new RecordingDirectory();
        domain_ = qel::testing::reserveDomainId();
        const int domain = domain_;
        config::XmlSupport::initialize_globals();
        {
            RecorderRun run(ApplicationRoleKind::RECORD_APPLICATION,
                            write_record_config(*recording_, domain), "Rec");
            qel::testing::Process peer(QEL_RECORD_PEER, {"pub", std::to_string(domain)});
            recorded_ = peer.waitForOutput("written") &&
                        wait_for_rows(*recording_, table_of("Unkeyed", domain), "5") &&
                        wait_for_rows(*recording_, table_of("Keyed", domain), "4");
        }
        config::XmlSupport::finalize_globals();
    }
    static void TearDownTestSuite() { delete recording_; }

    void SetUp() override {
        config::XmlSupport::initialize_globals();
        // Every test counts on the whole recording.
        ASSERT_TRUE(recorded_) << "the suite's recording is incomplete";
    }
    void TearDown() override {
        run_.reset();
        config::XmlSupport::finalize_globals();
    }

    // Replays the recording onto the recorded domain (its tables are named after it), the replay
    // processor counting what it publishes, and marks the clock's start as the service does once
    // the engine runs.
    void replay(const std::string &playback = "") {
        std::ofstream(out_.file("replay.xml"))
            << "<dds><replay_service name=\"Svc\"><storage><sqlite><database_dir>"
            << recording_->file("run") << "</database_dir></sqlite></storage>" << playback
            << "<domain_participant name=\"P\"><domain_id>" << domain_
            << "</domain_id></domain_participant><session name=\"S\" "
               "default_participant_ref=\"P\"><topic name=\"K\"><topic_name>Keyed</topic_name>"
               "<registered_type_name>rec::Keyed</registered_type_name></topic><topic "
               "name=\"U\"><topic_name>Unkeyed</topic_name><registered_type_name>rec::Unkeyed"
               "</registered_type_name></topic></session></replay_service></dds>";
        run_ = std::make_unique<RecorderRun>(ApplicationRoleKind::REPLAY_APPLICATION,
                                             out_.file("replay.xml"), "Svc", false);
        auto plugin = std::make_unique<AbstractProcessorPlugin<ReplayProcessor>>(
            AbstractProcessorProperty().enable_statistics_collection(true));
        ASSERT_TRUE(QEL_RoutingService_attach_processor_plugin(
            run_->engine(), plugin->native(),
            processors::registered_plugin_name<ReplayProcessor>::get().c_str()));
        plugin.release(); // the engine owns it now
        run_->start();
        input_ = run_->adapter().input_connection();
        ASSERT_NE(input_, nullptr);
        input_->timer_factory().mark_start();
    }

    ROUTERService *engine() { return run_->engine()->_impl; }

    // What the replay processor of a topic's route published so far, -1 before the route runs.
    int64_t published(const char *route_name) {
        ROUTERTopicRoute *route =
            ROUTERService_findTopicRoute(engine(), "DomainRoute", "S", route_name);
        if (route == nullptr || !ROUTERTopicRoute_isRunning(route)) {
            return -1;
        }
        auto *processor = static_cast<processors::AbstractProcessor *>(
            ROUTERTopicRoute_getProcessor(route)->_processor->processor_data);
        return processor->performance_metrics().received_samples;
    }

    static RecordingDirectory *recording_;
    static int domain_;
    static bool recorded_;
    RecordingDirectory out_;
    std::unique_ptr<RecorderRun> run_;
    adapters::StorageAdapterInputConnection *input_ = nullptr;
};

RecordingDirectory *ReplayRouteTest::recording_ = nullptr;
bool ReplayRouteTest::recorded_ = false;
int ReplayRouteTest::domain_ = 0;

// Pausing the service pauses every route; the clock, shared by all, counts the pause once.
TEST_F(ReplayRouteTest, PausingEveryRouteCountsThePauseOnce) {
    replay();
    ASSERT_TRUE(wait_until([this] { return published("U") >= 0 && published("K") >= 0; }));
    storage::ReplayTimerFactory &clock = input_->timer_factory();
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(ROUTERService_pause(engine()));
    ASSERT_TRUE(wait_until([&] { return clock.state() == storage::ReplayTimerState::PAUSED; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(ROUTERService_resume(engine()));
    ASSERT_TRUE(wait_until([&] { return clock.state() == storage::ReplayTimerState::WORKING; }));
    const int64_t wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - before)
                             .count();
    EXPECT_GE(clock.playback_elapsed_paused_time(), 300000000);
    EXPECT_LE(clock.playback_elapsed_paused_time(), wall);
}

// After the replay published everything, a jump back to the start replays it all again; a rate
// that is no number above 0 and breakpoint edits outside debug mode are refused.
TEST_F(ReplayRouteTest, AJumpReplaysFromTheTarget) {
    replay();
    ASSERT_TRUE(wait_until([this] { return published("U") == 5 && published("K") == 4; }))
        << published("U") << " " << published("K");
    storage::PlaybackControl control(run_->engine(), *input_);
    EXPECT_THROW(control.change_rate(0.0), apputils::ServiceException);
    EXPECT_THROW(control.change_rate(std::nan("")), apputils::ServiceException);
    EXPECT_EQ(input_->timer_factory().rate(), 1.0);
    EXPECT_THROW(control.edit_breakpoints([](storage::AbstractBreakpointManager &) {}),
                 apputils::ServiceException);

    const int64_t start = input_->timer_factory().recorded_initial_timestamp();
    control.jump(start, adapters::StorageReaderState::JUMPING);
    EXPECT_EQ(input_->current_jump_timestamp(), start);
    EXPECT_TRUE(wait_until([this] { return published("U") == 10 && published("K") == 8; }))
        << published("U") << " " << published("K");
    control.change_rate(2.0);
    EXPECT_EQ(input_->timer_factory().rate(), 2.0);
}

// In debug mode the replay stands at its start until told to go on; a step past the last
// breakpoint and a jump back to the start then replay everything.
TEST_F(ReplayRouteTest, DebugModeHoldsTheReplayUntilContinued) {
    replay("<playback><debug_mode><enabled>true</enabled></debug_mode></playback>");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LE(published("U"), 0);
    EXPECT_LE(published("K"), 0);
    storage::ReplayTimerFactory &clock = input_->timer_factory();
    const int64_t start = clock.recorded_initial_timestamp();
    EXPECT_EQ(clock.breakpoint_manager().current_timestamp(), start);
    EXPECT_TRUE(clock.at_breakpoint());
    EXPECT_TRUE(wait_until([this] {
        return input_->discovery_reader()->timer()->state() ==
               storage::ReplayTimerState::BREAKPOINT;
    }));

    storage::PlaybackControl control(run_->engine(), *input_);
    control.edit_breakpoints([](storage::AbstractBreakpointManager &breakpoints) {
        breakpoints.remove_virtual_breakpoint();
        breakpoints.next();
    });
    EXPECT_EQ(clock.breakpoint_manager().current_timestamp(), 0);
    control.jump(start, adapters::StorageReaderState::NONE);
    EXPECT_TRUE(wait_until([this] { return published("U") == 5 && published("K") == 4; }))
        << published("U") << " " << published("K");
}

} // namespace
} // namespace qel::recording::testing
