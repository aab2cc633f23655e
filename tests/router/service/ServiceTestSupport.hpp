// Shared pieces of the engine-core tests: configurations that use the test plug-in module, an
// entity listener that records what it is told, and a service built from a configuration text.
#pragma once

#include "LogCapture.hpp"
#include "TestPlugin.h"
#include "WaitFor.hpp"
#include "router/service/Service.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qel::router::testing {

// <plugin_library name="Lib"> with Adapter, Legacy, IncompleteLegacy, Bad, OtherMinor, Processor,
// Failing.
std::string pluginLibraryXml();
// A document with the plug-in library and `services` as the routing_service elements.
std::string configXml(const std::string &services);
// A route's input or output (`tag`) on connection "C", named after its stream.
std::string portXml(const char *tag, const char *name, const char *type = "Sample");
// The test plug-in module's record (the module is loaded for it when needed).
TestPluginState *pluginState();
TestPluginTable *newPluginTable(int classValue);
// Waits (generously, polling) until `condition` holds; false when it never did.
using qel::testing::waitFor;

struct ListenerEvent {
    std::string call; // "before_create", "after_state_change", ...
    int kind;
    std::string name;
    int state;
    int ok;
};

class EventRecorder {
public:
    EventRecorder();
    const QEL_RoutingServiceEntityListener *listener() const { return &listener_; }
    // The events of entity kind SERVICE, as "call:state:ok" ("before_create:0:0", ...).
    std::vector<std::string> serviceCalls() const;
    // What the entities reported so far; session threads report too, so it is a copy.
    std::vector<ListenerEvent> events() const;
    void clear();
    void recordEvent(ListenerEvent event);

    // Stream events arrive on the discovery thread: "discovered Square", "disposed Square".
    std::vector<std::string> streamEvents() const;
    // Waits (generously) until `count` stream events were seen.
    bool waitForStreamEvents(size_t count) const;
    // Called on the discovery thread after each stream event.
    std::function<void(const QEL_RoutingServiceStreamInfo *)> afterStreamEvent;
    void recordStreamEvent(const QEL_RoutingServiceStreamInfo *info);

private:
    QEL_RoutingServiceEntityListener listener_{};
    mutable std::mutex eventMutex_;
    std::vector<ListenerEvent> events_;
    mutable std::mutex streamMutex_;
    std::vector<std::string> streamEvents_;
};

class ServiceTest : public ::testing::Test {
protected:
    void TearDown() override;
    // Creates a service from `xml` selecting `serviceName` (NULL: none); nullptr on failure.
    ROUTERService *create(const std::string &xml, const char *serviceName,
                          bool withListener = true);
    QEL_RoutingServiceProperty &property();
    // Starts service "S" with one route "R" (in session "S1" of domain route "D") over connection
    // "C" of the adapter table `adapter`, attached as "test.adapter": `registeredTypes` are the
    // connection's register_type elements of type "T" (one int32), `route` the route's content.
    // Waits until the route runs when `running`; nullptr, with a test failure, otherwise.
    ROUTERTopicRoute *startRoute(void *adapter, const std::vector<std::string> &registeredTypes,
                                 const std::string &route, bool running = true);

    qel::testing::LogCapture log_{0xFF};
    EventRecorder recorder_;
    std::vector<ROUTERService *> services_;

private:
    QEL_RoutingServiceProperty property_{};
    std::string xml_;
    const char *strings_[1] = {nullptr};
    bool propertyInitialized_ = false;
};

} // namespace qel::router::testing
