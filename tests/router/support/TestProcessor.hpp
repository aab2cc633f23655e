// A scriptable processor plug-in for engine tests: records every call it gets and fails the
// calls it is told to.
#pragma once

#include "qel/routing/ProcessorPlugin.h"

#include <mutex>
#include <string>
#include <vector>

namespace qel::router::testing {

struct TestProcessorEvent {
    QEL_RoutingServiceRouteEventKind kind;
    void *affectedEntity;
    int index; // the port index for port events, else -1
};

struct TestProcessorScript {
    int failOnKindMask = 0;      // bit per event kind: report an error
    int fatalOnKindMask = 0;     // bit per event kind: report a fatal error
    bool createFailsButReturns = false; // create reports an error and still returns a processor
    bool createReturnsNull = false;
    bool withoutUpdate = false;
    bool updateFails = false;
    bool deleteFails = false; // delete_processor reports an error (the processor goes anyway)
};

// One plug-in table; the state it records is its own.
class TestProcessorPlugin {
public:
    TestProcessorPlugin();
    QEL_RoutingServiceProcessorPlugin *table() { return &table_; }

    TestProcessorScript script;
    std::vector<TestProcessorEvent> events() const;
    void clearEvents();
    int createCount = 0;
    int deleteCount = 0;
    QEL_RoutingServiceRoute *createRoute = nullptr;
    QEL_RoutingServiceRoute *deleteRoute = reinterpret_cast<QEL_RoutingServiceRoute *>(1);
    std::vector<std::string> updates; // "name=value;" of each update's properties
    // Called from on_route_event, on the session thread, after recording.
    void (*onEvent)(void *data, QEL_RoutingServiceRouteEvent *event,
                    QEL_RoutingServiceEnvironment *env) = nullptr;
    void *onEventData = nullptr;

private:
    friend struct TestProcessorCalls;
    QEL_RoutingServiceProcessorPlugin table_{};
    QEL_RoutingServiceProcessor processor_{};
    mutable std::mutex mutex_;
    std::vector<TestProcessorEvent> events_;
};

} // namespace qel::router::testing
