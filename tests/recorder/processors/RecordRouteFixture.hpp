// A running engine with one record route as the recording service sets it up: the record
// processor attached under its registered name, a route from a DDS topic on a reserved domain to
// an in-memory output standing for the storage, and a publisher of that topic.
#pragma once

#include "DdsTestSupport.hpp"
#include "LogCapture.hpp"
#include "MemoryAdapter.hpp"
#include "TestDomain.hpp"
#include "recorder/processors/PeriodicProcessor.hpp"
#include "router/service/Processor.h"
#include "router/service/Service.h"
#include "router/service/TopicRoute.h"
#include "qel/routing/RoutingService.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qel::recording::testing {

class RecordRouteFixture : public ::testing::Test {
protected:
    void TearDown() override;

    // Starts the service with the route's `reader_qos` (a datareader_qos element or nothing) and
    // `route_extra` (e.g. a periodic_action); the route runs and the publisher matched it.
    void start(const processors::AbstractProcessorProperty &property,
               const std::string &reader_qos = "", const std::string &route_extra = "");
    ROUTERTopicRoute *route() const;
    processors::PeriodicProcessor &processor() const;
    // Writes and waits until the route's reader acknowledged.
    void publish(const std::string &color, int x);
    long long stored() { return adapter_.writer("Square")->writtenCount(); }

    qel::testing::LogCapture log_{0x07};
    router::testing::MemoryAdapter adapter_;
    std::unique_ptr<qel::dds::testing::Node> publisher_;
    DDS_DataWriter *writer_ = nullptr;
    QEL_RoutingService *service_ = nullptr;

private:
    std::string xml_;
    const char *strings_[1] = {nullptr};
};

bool waitFor(const std::function<bool()> &condition);

} // namespace qel::recording::testing
