// The observable of one topic group (an engine auto route): the sums of the statistics of the
// topics it made.
#pragma once

#include "recorder/monitoring/Observable.hpp"
#include "recorder/monitoring/TopicAggregate.hpp"

namespace qel::recording::monitoring {

class ObservableTopicGroup : public TypedObservable<config::EntityKind::TOPIC_GROUP>,
                             public TopicAggregate {
public:
    // `parent` is the session's observable.
    ObservableTopicGroup(const RecorderEntityId &entity_id, MonitoringService &service,
                         Observable &parent);
    // Its topics stay, detached from it.
    ~ObservableTopicGroup() override;

    void start_collection(const dds::core::Duration &sampling_period,
                          const dds::core::Duration &publication_period) override;
    void stop_collection() override;

protected:
    void collect_periodic(const dds::core::Duration &now) override;
};

} // namespace qel::recording::monitoring
