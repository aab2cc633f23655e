// What a topic group and a session share: the list of their topics and the sums of those
// topics' statistics.
#pragma once

#include "recorder/monitoring/NativeStatistics.hpp"

#include <vector>

namespace qel::recording::monitoring {

class ObservableTopic;

class TopicAggregate {
public:
    virtual ~TopicAggregate() = default;

    // Under the monitorable access.
    void add_topic(ObservableTopic &topic);
    void remove_topic(ObservableTopic &topic);
    std::size_t topic_count() const { return children_topics_.size(); }

protected:
    void create_aggregates();
    void release_aggregates();
    // Under the monitorable access: the sums over the started topics of one snapshot each.
    void aggregate(unsigned int period_id, const dds::core::Duration &publication_period);
    const NativeVariables &aggregates() const { return aggregated_; }
    const std::vector<ObservableTopic *> &topics() const { return children_topics_; }

private:
    std::vector<ObservableTopic *> children_topics_;
    NativeVariables variables_;
    NativeVariables aggregated_;
};

} // namespace qel::recording::monitoring
