// The record processor in a running record route: when samples move (arrival, periodic action,
// flush in chunks), what a paused route drops, and the statistics it keeps.
#include "RecordRouteFixture.hpp"

#include <chrono>
#include <thread>

namespace qel::recording::testing {
namespace {

using processors::AbstractProcessorProperty;
using processors::BufferingModeState;

const char *const kReliableKeepAll =
    "<datareader_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
    "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datareader_qos>";

// Depth 10 per instance, read 4 at a time.
const char *const kKeepLast10By4 =
    "<datareader_qos><reliability><kind>RELIABLE_RELIABILITY_QOS</kind></reliability>"
    "<history><kind>KEEP_LAST_HISTORY_QOS</kind><depth>10</depth></history>"
    "<reader_resource_limits><max_samples_per_read>4</max_samples_per_read>"
    "</reader_resource_limits></datareader_qos>";

// Nothing more happens for a while: a wrong extra move would show by then.
void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

class RecordProcessorTest : public RecordRouteFixture {};

TEST_F(RecordProcessorTest, ArrivingSamplesAreStoredAndCounted) {
    start(AbstractProcessorProperty().enable_statistics_collection(true), kReliableKeepAll);
    int64_t expected_bytes = 0;
    for (int i = 0; i < 3; ++i) {
        const std::string color = std::string("COLOR") + std::string(i * 3, 'X');
        DDS_DynamicData *sample = publisher_->sample(color, i, 0);
        const int64_t size = DDS_DynamicData_get_serialized_size(sample, DDS_BOOLEAN_TRUE) + 4;
        expected_bytes += (size + 7) / 8 * 8;
        DDS_DynamicData_delete(sample);
        publish(color, i);
    }
    ASSERT_TRUE(waitFor([this] { return stored() == 3; })) << log_.text();
    ASSERT_TRUE(
        waitFor([this] { return processor().performance_metrics().received_samples == 3; }));
    EXPECT_EQ(processor().performance_metrics().received_bytes, expected_bytes);
    EXPECT_EQ(processor().matched_status().current_count(), 1);
    EXPECT_EQ(processor().matched_status().total_count(), 1);
}

TEST_F(RecordProcessorTest, WithoutStatisticsNothingIsCounted) {
    start(AbstractProcessorProperty(), kReliableKeepAll);
    publish("RED", 1);
    ASSERT_TRUE(waitFor([this] { return stored() == 1; })) << log_.text();
    EXPECT_EQ(processor().performance_metrics().received_samples, 0);
    EXPECT_EQ(processor().performance_metrics().latency_ms, 0);
}

TEST_F(RecordProcessorTest, SamplesArrivingWhilePausedAreNeverStored) {
    start(AbstractProcessorProperty(), kReliableKeepAll);
    ASSERT_TRUE(ROUTERTopicRoute_pause(route()));
    ASSERT_TRUE(waitFor([this] { return !ROUTERTopicRoute_isRunning(route()); }));
    publish("RED", 1);
    publish("RED", 2);
    ASSERT_TRUE(ROUTERTopicRoute_run(route()));
    ASSERT_TRUE(waitFor([this] { return ROUTERTopicRoute_isRunning(route()); }));
    publish("RED", 3);
    ASSERT_TRUE(waitFor([this] { return stored() == 1; })) << log_.text();
    settle();
    EXPECT_EQ(stored(), 1);
}

// A route that pauses (as it does before it stops, when its publication goes or the service
// stops) first stores what its reader holds, which a flush period would have moved only later.
// Buffering mode stores only on a flush.
TEST_F(RecordProcessorTest, WhatTheReaderHoldsIsStoredWhenTheRoutePauses) {
    const std::string hourly =
        "<periodic_action><sec>3600</sec><nanosec>0</nanosec></periodic_action>";
    struct Case {
        const char *name;
        AbstractProcessorProperty property;
        const char *reader_qos;
        long long stored;
    } cases[] = {
        {"flush period", AbstractProcessorProperty().process_on_periodic(true), kReliableKeepAll,
         2},
        {"buffering", AbstractProcessorProperty().buffering_mode_enabled(true), kKeepLast10By4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(c.property, c.reader_qos, hourly);
        publish("RED", 1);
        publish("BLUE", 2);
        settle();
        ASSERT_EQ(stored(), 0) << log_.text();
        ASSERT_TRUE(ROUTERTopicRoute_pause(route()));
        ASSERT_TRUE(waitFor([this] { return !ROUTERTopicRoute_isRunning(route()); }));
        EXPECT_TRUE(waitFor([&] { return stored() == c.stored; })) << stored() << log_.text();
        settle();
        EXPECT_EQ(stored(), c.stored);
        TearDown();
        service_ = nullptr;
    }
}

// With a flush period, arrival moves nothing; a wake-up (a flush) moves everything.
TEST_F(RecordProcessorTest, ProcessOnPeriodicWaitsForThePeriodOrAFlush) {
    start(AbstractProcessorProperty().process_on_periodic(true), kReliableKeepAll,
          "<periodic_action><sec>3600</sec><nanosec>0</nanosec></periodic_action>");
    publish("RED", 1);
    publish("BLUE", 2);
    settle();
    EXPECT_EQ(stored(), 0);
    QEL_RoutingServiceRoute_wakeup_route(route()->_route);
    EXPECT_TRUE(waitFor([this] { return stored() == 2; })) << log_.text();
}

TEST_F(RecordProcessorTest, APeriodicActionMovesEverything) {
    start(AbstractProcessorProperty().process_on_periodic(true), kReliableKeepAll,
          "<periodic_action><sec>0</sec><nanosec>100000000</nanosec></periodic_action>");
    publish("RED", 1);
    publish("BLUE", 2);
    EXPECT_TRUE(waitFor([this] { return stored() == 2; })) << log_.text();
}

// 25 samples of three instances wait in a reader of depth 10 read 4 at a time: each flush stores
// at most 10, in chunks of 4, 4 and 2, one chunk per wake-up; the last flush finds the reader dry.
TEST_F(RecordProcessorTest, ABufferedFlushStoresTheDepthInChunks) {
    start(AbstractProcessorProperty().buffering_mode_enabled(true), kKeepLast10By4);
    const char *colors[] = {"RED", "BLUE", "GREEN"};
    for (int i = 0; i < 25; ++i) {
        publish(colors[i % 3], i);
    }
    settle();
    ASSERT_EQ(stored(), 0) << "arrival moves nothing in buffering mode";
    const long long expected[] = {10, 20, 25};
    const size_t writes[] = {3, 6, 8};
    for (int flush = 0; flush < 3; ++flush) {
        processor().native()->update(processor().native()->processor_data, nullptr, nullptr);
        ASSERT_TRUE(waitFor([&] {
            return stored() == expected[flush] &&
                   processor().state() == BufferingModeState::STANDBY;
        })) << "flush "
            << flush << ": " << stored() << log_.text();
        settle();
        EXPECT_EQ(stored(), expected[flush]);
        EXPECT_EQ(adapter_.writer("Square")->writeOrder.size(), writes[flush]) << "flush " << flush;
    }
}

TEST_F(RecordProcessorTest, BufferingWithKeepAllWarnsAndStoresAllAtOnce) {
    start(AbstractProcessorProperty().buffering_mode_enabled(true), kReliableKeepAll);
    EXPECT_TRUE(waitFor([this] {
        return log_.contains("history kind set to KEEP_ALL and buffering mode enabled is not "
                             "recommended");
    })) << log_.text();
    for (int i = 0; i < 5; ++i) {
        publish("RED", i);
    }
    QEL_RoutingServiceRoute_wakeup_route(route()->_route);
    EXPECT_TRUE(waitFor([this] { return stored() == 5; })) << log_.text();
    EXPECT_EQ(adapter_.writer("Square")->writeOrder.size(), 1u);
}

} // namespace
} // namespace qel::recording::testing
