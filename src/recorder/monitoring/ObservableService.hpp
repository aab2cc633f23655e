// The observable of the service itself, the root of the observable tree: its configuration,
// its state with the built-in storage's current file, and the process, host and storage
// figures. It is the rollover listener of the built-in storage.
#pragma once

#include "recorder/monitoring/Observable.hpp"
#include "recorder/sqlite/IRolloverListener.hpp"

namespace qel::recording::monitoring {

class ObservableService : public TypedObservable<config::EntityKind::SERVICE>,
                          public sqlite::IRolloverListener {
public:
    // Throws when the engine refuses its application statistics.
    ObservableService(const RecorderEntityId &entity_id, MonitoringService &service);
    ~ObservableService() override;

    void update_config(const QELXMLUTILSObject *service_element);
    void start_collection(const dds::core::Duration &sampling_period,
                          const dds::core::Duration &publication_period) override;
    // Runs on the storage's rollover thread: it never throws, as a failure there would stop the
    // recording.
    void on_rollover(const std::string &new_file_name) override;

protected:
    void fill_event() override;
    void update_periodic(const dds::core::Duration &now) override;
    void collect_periodic(const dds::core::Duration &now) override;

private:
    struct ProcessDeleter {
        void operator()(QEL_Service_Monitoring_ProcessPeriodic *periodic) const;
    };
    struct HostDeleter {
        void operator()(QEL_Service_Monitoring_HostPeriodic *periodic) const;
    };

    routing::monitoring::MonitorableWrapper monitorable_application_;
    std::unique_ptr<QEL_Service_Monitoring_ProcessPeriodic, ProcessDeleter>
        native_process_periodic_;
    std::unique_ptr<QEL_Service_Monitoring_HostPeriodic, HostDeleter> native_host_periodic_;
};

} // namespace qel::recording::monitoring
