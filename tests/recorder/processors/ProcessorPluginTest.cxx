// The plug-in layer through the engine's tables alone: what the tables hold, port tracking, and
// every exception stopped at the engine boundary with its text in the environment.
#include "apputils/EngineBoundary.hpp"
#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "log/Messages.h"
#include "recorder/processors/PeriodicProcessor.hpp"
#include "recorder/processors/ReplayProcessor.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace qel::recording::testing {
namespace {

using namespace processors;

class ProcessorPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        QEL_RoutingServiceRouteEvent_initialize(&event_, nullptr);
        QEL_RoutingServiceEnvironment_clear_error(&env_);
    }
    void TearDown() override { QEL_RoutingServiceRouteEvent_finalize(&event_); }

    void send(AbstractProcessor &processor, QEL_RoutingServiceRouteEventKind kind,
              void *entity = nullptr) {
        event_.eventKind = kind;
        event_.affectedEntity = entity;
        processor.native()->on_route_event(processor.native()->processor_data, &event_, &env_);
    }

    std::string error() const {
        const char *text = QEL_RoutingServiceEnvironment_get_error_message(&env_);
        return QEL_RoutingServiceEnvironment_error_occurred(&env_) && text != nullptr ? text : "";
    }

    QEL_RoutingServiceRouteEvent event_{};
    QEL_RoutingServiceEnvironment env_{};
};

TEST_F(ProcessorPluginTest, ThePluginTableAndItsNames) {
    auto *plugin = new AbstractProcessorPlugin<PeriodicProcessor>(AbstractProcessorProperty());
    QEL_RoutingServiceProcessorPlugin *table = plugin->native();
    EXPECT_EQ(table->_init, 8765432);
    EXPECT_EQ(table->_rs_version.major, 7);
    EXPECT_EQ(table->_rs_version.minor, 7);
    EXPECT_EQ(table->plugin_version.major, 7);
    EXPECT_EQ(registered_plugin_name<PeriodicProcessor>::get(),
              "qel.recording.processors.periodic_processor");
    EXPECT_EQ(registered_plugin_name<ReplayProcessor>::get(),
              "qel.replay.processors.playback_processor");

    QEL_RoutingServiceProcessor *processor =
        table->create_processor(table->processor_plugin_data, nullptr, nullptr, &env_);
    ASSERT_NE(processor, nullptr) << error();
    QEL_RoutingServiceProcessor empty{};
    table->delete_processor(table->processor_plugin_data, &empty, nullptr, &env_);
    table->delete_processor(table->processor_plugin_data, processor, nullptr, &env_);
    EXPECT_EQ(error(), "");
    table->plugin_delete(table, &env_);
}

// A clock that moves `step` nanoseconds on at every reading, or fails every reading.
struct SteppingClock {
    QELClock base{&SteppingClock::get};
    int64_t step = 250000000;
    int64_t nanoseconds = 0;
    int reads = 0;
    bool fails = false;
    static int get(QELClock *self, QELNtpTime *now) {
        auto *clock = reinterpret_cast<SteppingClock *>(self);
        ++clock->reads;
        clock->nanoseconds += clock->step;
        QELNtpTime_packFromNanosec(now, 0, clock->nanoseconds);
        return clock->fails ? 0 : 1;
    }
};

// Each event's time is added, also for an event that failed; a clock that cannot be read adds
// nothing, and without statistics the clock is never read.
TEST_F(ProcessorPluginTest, EventLatencyIsMeasuredWithStatisticsOnly) {
    SteppingClock clock;
    PeriodicProcessor counted(AbstractProcessorProperty().enable_statistics_collection(true),
                              &clock.base, nullptr);
    int input = 0;
    send(counted, QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_ENABLED, &input);
    EXPECT_EQ(counted.performance_metrics().latency_ms, 250);
    send(counted, QEL_ROUTING_SERVICE_ROUTE_EVENT_PERIODIC_ACTION);
    EXPECT_NE(error(), "");
    EXPECT_EQ(counted.performance_metrics().latency_ms, 500);
    clock.fails = true;
    send(counted, QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_PAUSED);
    EXPECT_EQ(counted.performance_metrics().latency_ms, 500);

    SteppingClock unread;
    PeriodicProcessor uncounted(AbstractProcessorProperty(), &unread.base, nullptr);
    send(uncounted, QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_ENABLED, &input);
    send(uncounted, QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_PAUSED);
    EXPECT_EQ(unread.reads, 0);
    EXPECT_EQ(uncounted.performance_metrics().latency_ms, 0);
}

// Events shorter than a millisecond add up rather than each counting as none.
TEST_F(ProcessorPluginTest, EventsShorterThanAMillisecondAddUp) {
    SteppingClock clock;
    clock.step = 400000; // 0.4 ms per event
    ReplayProcessor processor(AbstractProcessorProperty().enable_statistics_collection(true),
                              &clock.base, nullptr);
    int output = 0;
    send(processor, QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_ENABLED, &output);
    for (int i = 0; i < 9; ++i) {
        send(processor, QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_STREAM_REQUEST);
    }
    EXPECT_EQ(processor.performance_metrics().latency_ms, 4); // 10 events, 4 ms
}

TEST_F(ProcessorPluginTest, OnlyPortEventsChangeTheTrackedPorts) {
    PeriodicProcessor processor(AbstractProcessorProperty(), nullptr, nullptr);
    int input = 0;
    int output = 0;
    send(processor, QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_ENABLED, &output);
    EXPECT_EQ(error(), "");
    // The processor reads its input's statistics only once one is enabled.
    try {
        processor.performance_metrics();
        FAIL() << "no precondition failure";
    } catch (const ::dds::core::PreconditionNotMetError &failure) {
        EXPECT_NE(std::string(failure.what()).find("precondition failed: input_ != NULL"),
                  std::string::npos);
    }
    send(processor, QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_ENABLED, &input);
    EXPECT_NO_THROW(processor.performance_metrics());
    send(processor, QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STOPPED, nullptr);
    EXPECT_NO_THROW(processor.performance_metrics());
    send(processor, QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_DISABLED, &input);
    EXPECT_THROW(processor.performance_metrics(), ::dds::core::PreconditionNotMetError);
}

// A failure inside event handling leaves its text in the environment and the processor usable.
TEST_F(ProcessorPluginTest, AFailedEventLeavesItsTextInTheEnvironment) {
    PeriodicProcessor processor(AbstractProcessorProperty(), nullptr, nullptr);
    send(processor, QEL_ROUTING_SERVICE_ROUTE_EVENT_PERIODIC_ACTION);
    EXPECT_NE(error().find("precondition failed: input_ != NULL"), std::string::npos) << error();
    QEL_RoutingServiceEnvironment_clear_error(&env_);
    send(processor, QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_PAUSED);
    EXPECT_EQ(error(), "");
    // Nothing is taken while there is no output to write it to.
    int input = 0;
    send(processor, QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_ENABLED, &input);
    send(processor, QEL_ROUTING_SERVICE_ROUTE_EVENT_WAKEUP);
    EXPECT_NE(error().find("precondition failed: output_ != NULL"), std::string::npos) << error();
}

// Whatever a processor throws stops at the boundary: a service exception with its text, a fatal
// one as a fatal error, and anything that is no standard exception as "unknown exception".
TEST_F(ProcessorPluginTest, EveryExceptionStopsAtTheEngineBoundary) {
    struct Case {
        std::function<void()> body;
        const char *text;
        int code;
    };
    const Case cases[] = {
        {[] { throw apputils::ServiceException("route", &QEL_LOG_ANY_FAILURE_s, "read"); },
         "route:read failure", 1},
        {[] { throw apputils::FatalServiceException("route", &QEL_LOG_ANY_FAILURE_s, "disk"); },
         "route:disk failure", 2},
        {[] { throw std::runtime_error("plain"); }, "plain", 1},
        {[] { throw 42; }, "unknown exception", 1},
    };
    for (const Case &c : cases) {
        QEL_RoutingServiceEnvironment_clear_error(&env_);
        EXPECT_FALSE(apputils::run_at_engine_boundary({.env = &env_}, c.body));
        EXPECT_EQ(error(), c.text);
        EXPECT_EQ(static_cast<int>(env_.error.error_code), c.code) << c.text;
    }
    EXPECT_FALSE(apputils::run_at_engine_boundary({}, [] { throw 1; }));
    EXPECT_TRUE(apputils::run_at_engine_boundary({.env = &env_}, [] {}));
}

// Without an enabled input the replay processor has no reader timer: a route event that would
// start, stop, pause or resume the clock fails its precondition and changes nothing.
TEST_F(ProcessorPluginTest, ReplayClockEventsNeedAnInput) {
    ReplayProcessor processor(AbstractProcessorProperty(), nullptr, nullptr);
    for (QEL_RoutingServiceRouteEventKind kind : {QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STARTED,
                                                  QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_STOPPED,
                                                  QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_RUNNING,
                                                  QEL_ROUTING_SERVICE_ROUTE_EVENT_ROUTE_PAUSED}) {
        QEL_RoutingServiceEnvironment_clear_error(&env_);
        send(processor, kind);
        EXPECT_NE(error().find("precondition failed: input_ != NULL"), std::string::npos)
            << kind << ": " << error();
    }
    QEL_RoutingServiceEnvironment_clear_error(&env_);
    processor.native()->update(processor.native()->processor_data, nullptr, &env_);
    send(processor, QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_STREAM_REQUEST);
    EXPECT_EQ(error(), "");
}

TEST_F(ProcessorPluginTest, ReplayStatisticsNeedAnOutput) {
    ReplayProcessor processor(AbstractProcessorProperty(), nullptr, nullptr);
    int input = 0;
    send(processor, QEL_ROUTING_SERVICE_ROUTE_EVENT_INPUT_ENABLED, &input);
    EXPECT_THROW(processor.performance_metrics(), ::dds::core::PreconditionNotMetError);
    int output = 0;
    send(processor, QEL_ROUTING_SERVICE_ROUTE_EVENT_OUTPUT_ENABLED, &output);
    EXPECT_EQ(processor.performance_metrics().received_samples, 0);
}

TEST(ElapsedNanosecondsTest, RoundsTheFractionToTheNearestNanosecond) {
    struct Case {
        QELNtpTime start, end;
        int64_t ns;
    } cases[] = {
        {{0, 0}, {0, 0}, 0},
        {{0, 0}, {1, 0x80000000u}, 1500000000}, // half a second
        {{5, 0x80000000u}, {6, 0}, 500000000},  // a borrowed second
        {{0, 0}, {0, 0xFFFFFFFFu}, 1000000000}, // rounds up into the next second
        {{0, 0}, {0, 2147483u}, 500000},        // just under half a millisecond
        {{0, 0}, {0, 4295u}, 1000},             // a microsecond
        {{3, 0}, {2, 0}, -1000000000},
        {{0, 0}, {INT64_C(1) << 40, 0}, INT64_C(4294967295) * 1000000000}, // seconds held
    };
    for (const Case &c : cases) {
        EXPECT_EQ(elapsed_nanoseconds(c.start, c.end), c.ns)
            << c.end.sec << "." << c.end.frac << " - " << c.start.sec << "." << c.start.frac;
    }
}

} // namespace
} // namespace qel::recording::testing
