// The processor of every record route: moves samples from the route's DDS input to the storage
// output on data arrival, on each periodic action when a flush period is configured, or, in
// buffering mode, only on a flush, in chunks of the reader's max_samples_per_read, one chunk per
// wake-up, at most the reader's history depth per flush.
#pragma once

#include "recorder/processors/AbstractProcessor.hpp"

#include <cstdint>

namespace qel::recording::processors {

enum class BufferingModeState { STANDBY = 0, READING = 1 };

class PeriodicProcessor : public AbstractProcessor {
public:
    PeriodicProcessor(const AbstractProcessorProperty &property, QELClock *clock,
                      QEL_RoutingServiceRoute *route);

    NetworkPerformanceCounters performance_metrics() override;
    QEL::Service::Monitoring::CountStatus &matched_status() override;
    void on_route_event(QEL_RoutingServiceRouteEvent *event) override;
    // A flush updates every route: each record route is woken up.
    void on_update(const QEL_RoutingServiceProperties *properties) override;

    using AbstractProcessor::route;
    // Moves at most `max_count` samples, uncounted; returns how many it took.
    int route(int max_count);

    BufferingModeState state() const { return state_; }

private:
    void read_buffering_limits();
    void drop_available_samples();
    void store_held_samples();
    void flush_step();

    bool was_paused_ = false;
    BufferingModeState state_ = BufferingModeState::STANDBY;
    int32_t max_samples_per_read_ = 0;
    int32_t max_samples_ = 0;
    int32_t num_samples_read_ = 0;
};

} // namespace qel::recording::processors
