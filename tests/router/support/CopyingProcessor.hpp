// A processor plug-in for engine tests and benchmarks: on DATA_ON_INPUTS it takes every enabled
// input until it is empty and writes each batch to every enabled output, returning every loan.
// Register the object's table with ROUTERService_attachProcessorPlugin, or let the plug-in
// manager make one through QEL_TestCopyingProcessor_create.
#pragma once

#include "qel/routing/ProcessorPlugin.h"

#include <atomic>

extern "C" QEL_RoutingServiceProcessorPlugin *
QEL_TestCopyingProcessor_create(const struct QEL_RoutingServiceProperties *properties,
                                struct QEL_RoutingServiceEnvironment *env);

namespace qel::router::testing {

class CopyingProcessorPlugin {
public:
    CopyingProcessorPlugin();
    QEL_RoutingServiceProcessorPlugin *table() { return &table_; }
    long long taken() const { return taken_.load(); }     // samples taken from inputs
    long long written() const { return written_.load(); } // samples the outputs took
    long long failures() const { return failures_.load(); }

private:
    friend struct CopyingProcessorCalls;
    friend QEL_RoutingServiceProcessorPlugin *(::QEL_TestCopyingProcessor_create)(
        const struct QEL_RoutingServiceProperties *, struct QEL_RoutingServiceEnvironment *);
    QEL_RoutingServiceProcessorPlugin table_{};
    bool owned_ = false; // made by the create function: the plug-in's delete frees it
    std::atomic<long long> taken_{0};
    std::atomic<long long> written_{0};
    std::atomic<long long> failures_{0};
};

} // namespace qel::router::testing
