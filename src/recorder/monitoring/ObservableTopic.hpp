// The observable of one recorded or replayed topic (one engine route): the route's throughput in
// samples and bytes and its processing latency, from the counters of its recorder processor,
// with the matched status of its DDS reader or writer.
#pragma once

#include "recorder/monitoring/NativeStatistics.hpp"
#include "recorder/monitoring/Observable.hpp"

namespace qel::recording::processors {
class AbstractProcessor;
}

namespace qel::recording::monitoring {

class TopicAggregate;

class ObservableTopic : public TypedObservable<config::EntityKind::TOPIC> {
public:
    enum CalculatorKind {
        THROUGHPUT_SAMPLES_CALCULATOR = 0,
        THROUGHPUT_BYTES_CALCULATOR = 1,
        LATENCY_CALCULATOR = 2,
    };
    // Each level of aggregation takes its own snapshots of the same calculators.
    enum CalculatorPeriodId {
        TOPIC_CALCULATOR_PERIOD_ID = 0,
        TOPIC_GROUP_CALCULATOR_PERIOD_ID = 1,
        SESSION_CALCULATOR_PERIOD_ID = 2,
    };

    // `parent` is the session's observable. Throws for a route of a user adapter.
    ObservableTopic(const RecorderEntityId &entity_id, MonitoringService &service,
                    Observable &parent);
    ~ObservableTopic() override;

    void start_collection(const dds::core::Duration &sampling_period,
                          const dds::core::Duration &publication_period) override;
    void stop_collection() override;

    // Under the monitorable access, while collection runs.
    QEL_RoutingServiceStatsCalculator *calculator(CalculatorKind kind) const {
        return calculators_[kind].get();
    }
    // The topic group that made this topic forgets it.
    void clear_group() { topic_group_ = nullptr; }

protected:
    void update_periodic(const dds::core::Duration &now) override;
    void collect_periodic(const dds::core::Duration &now) override;

private:
    TopicAggregate &session_topics() const;
    void init_from_group_route();

    std::array<Calculator, CALCULATOR_KIND_COUNT> calculators_;
    NativeVariables variables_;
    processors::AbstractProcessor *processor_ = nullptr;
    Observable *topic_group_ = nullptr;
};

} // namespace qel::recording::monitoring
