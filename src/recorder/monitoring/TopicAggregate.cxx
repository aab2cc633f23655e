// The generated types come before the engine's public headers.
#include "ServiceCommon.h"

#include "recorder/monitoring/TopicAggregate.hpp"

#include "recorder/monitoring/ObservableTopic.hpp"

#include <algorithm>

namespace qel::recording::monitoring {

void TopicAggregate::add_topic(ObservableTopic &topic) {
    children_topics_.push_back(&topic);
}

// Every entry equal to the topic's address goes, and a topic not in the list changes nothing. The
// topic itself is not deleted.
void TopicAggregate::remove_topic(ObservableTopic &topic) {
    children_topics_.erase(std::remove(children_topics_.begin(), children_topics_.end(), &topic),
                           children_topics_.end());
}

void TopicAggregate::create_aggregates() {
    // Both sets are built in locals first, so if the second creation throws, the members keep what
    // they had.
    NativeVariables variables = new_native_variables();
    NativeVariables aggregated = new_native_variables();
    variables_ = std::move(variables);
    aggregated_ = std::move(aggregated);
}

void TopicAggregate::release_aggregates() {
    variables_ = NativeVariables();
    aggregated_ = NativeVariables();
}

void TopicAggregate::aggregate(unsigned int period_id,
                               const dds::core::Duration &publication_period) {
    const DDS_Duration_t period = routing::monitoring::detail::to_native(publication_period);
    // Each round starts from cleared sums, or the previous round would be added again. The period
    // is cut to whole milliseconds: 5 s and 250900000 ns give 5250.
    for (NativeVariable &sum : aggregated_) {
        QEL_RoutingServiceStatsCalculator_reset_variable(sum.get());
        sum->publication_period_metrics.period_ms =
            static_cast<DDS_UnsignedLongLong>(publication_period.sec()) * 1000u +
            publication_period.nanosec() / 1000000u;
    }
    for (ObservableTopic *topic : children_topics_) {
        // Calculators may be used only while their topic collects, so a topic not started adds
        // nothing here, though topic_count() still includes it.
        if (!topic->collection_started()) {
            continue;
        }
        for (std::size_t kind = 0; kind < CALCULATOR_KIND_COUNT; ++kind) {
            // One scratch variable per kind serves all topics, so each snapshot must be added to
            // its sum before the next topic overwrites it.
            QEL_RoutingServiceStatsCalculator_take_snapshot(
                topic->calculator(static_cast<ObservableTopic::CalculatorKind>(kind)),
                variables_[kind].get(), period_id, &period);
            QEL_RoutingServiceStatsCalculator_aggregate(aggregated_[kind].get(),
                                                        variables_[kind].get());
        }
    }
    // Scaling waits until every topic is in; inside the loop it would scale the earlier topics
    // again.
    for (NativeVariable &sum : aggregated_) {
        scale_by_1000(*sum);
    }
}

} // namespace qel::recording::monitoring
