// The processor of every replay and converter route: copies what the storage input releases to
// the output, and ties the replay clock to the route's life: the route's start and stop start
// and stop its reader's timer, its pause and resume pause and resume the whole clock; its stop
// waits for the subscribers to acknowledge what it published.
#pragma once

#include "recorder/processors/AbstractProcessor.hpp"
#include "recorder/replay/ReplayTimerFactory.hpp"

namespace qel::recording::adapters {
class StorageAdapterReader;
}

namespace qel::recording::processors {

class ReplayProcessor : public AbstractProcessor {
public:
    ReplayProcessor(const AbstractProcessorProperty &property, QELClock *clock,
                    QEL_RoutingServiceRoute *route);

    NetworkPerformanceCounters performance_metrics() override;
    QEL::Service::Monitoring::CountStatus &matched_status() override;
    void on_route_event(QEL_RoutingServiceRouteEvent *event) override;
    void on_update(const QEL_RoutingServiceProperties *properties) override;

    using AbstractProcessor::route;
    // The storage adapter's reader behind the input.
    adapters::StorageAdapterReader &stream_reader_impl();

private:
    storage::ReplayTimer &timer();
    void offer_recorded_representation();
    // The writer goes with the route once it has stopped: what it published but a reliable
    // subscriber has not acknowledged yet would be lost. Waits for that, bounded, and says when
    // it did not come.
    void wait_for_acknowledgments();
};

} // namespace qel::recording::processors
