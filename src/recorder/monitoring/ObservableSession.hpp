// The observable of one session: the CPU usage of the engine session's threads and the sums of
// the statistics of all its topics.
#pragma once

#include "recorder/monitoring/Observable.hpp"
#include "recorder/monitoring/TopicAggregate.hpp"

namespace qel::recording::monitoring {

class ObservableSession : public TypedObservable<config::EntityKind::SESSION>,
                          public TopicAggregate {
public:
    // `parent` is the service's observable.
    ObservableSession(const RecorderEntityId &entity_id, MonitoringService &service,
                      Observable &parent);
    ~ObservableSession() override;

    void start_collection(const dds::core::Duration &sampling_period,
                          const dds::core::Duration &publication_period) override;
    void stop_collection() override;

protected:
    void update_periodic(const dds::core::Duration &now) override;
    void collect_periodic(const dds::core::Duration &now) override;

private:
    struct ThreadPoolDeleter {
        void operator()(QEL_Service_Monitoring_ThreadPoolPeriodic *periodic) const {
            QEL_Service_Monitoring_ThreadPoolPeriodicPluginSupport_destroy_data(periodic);
        }
    };
    void delete_monitorable_session();

    std::unique_ptr<QEL_Service_Monitoring_ThreadPoolPeriodic, ThreadPoolDeleter>
        native_thread_pool_periodic_;
    routing::monitoring::MonitorableWrapper monitorable_session_;
};

} // namespace qel::recording::monitoring
