// One record, replay or converter service: its configuration turned into a routing engine that
// carries the storage adapter and the recorder processors, and its run control.
#pragma once

#include "apputils/ResourceIdentifier.hpp"
#include "qel/recording/ServiceProperty.hpp"
#include "qel/recording/monitoring/MonitoringProperty.hpp"
#include "qel/routing/RoutingService.hpp"
#include "recorder/adapters/StorageAdapter.hpp"
#include "recorder/config/StorageProperty.hpp"
#include "recorder/config/XmlSupport.hpp"
#include "recorder/monitoring/EntityListener.hpp"
#include "recorder/monitoring/MonitoringService.hpp"
#include "recorder/service/RemoteService.hpp"

#include <atomic>
#include <cstdint>
#include <memory>

namespace qel::recording::service {

// The product identity every role reports.
extern const QEL_RoutingServiceProductInfo RECORDER_PRODUCT_INFO;

class Service {
public:
    // Builds the engine, stopped, from the property's configuration; `shutdown_hook` may be null.
    // Nothing is started.
    Service(const ServiceProperty &property,
            const QEL_RoutingServiceRemoteShutdownHook *shutdown_hook);
    // Stops, then releases everything; never throws.
    ~Service();
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    // Attaches the plug-ins and starts the engine; does nothing while it runs. In the replay role
    // it first waits for the configured start time, and returns without starting when stop is
    // called meanwhile.
    void start();
    // Ends a pending start-time wait and stops the engine.
    void stop();
    void pause();
    void run();
    bool is_started() const;
    bool is_paused() const { return is_paused_; }

    config::XmlSupport &xml_support() { return xml_support_; }
    RemoteService &remote_service() { return remote_service_; }
    monitoring::MonitoringService &monitoring_service() { return monitoring_service_; }
    const monitoring::MonitoringProperty &monitoring_property() const {
        return monitoring_property_;
    }
    QELXMLUTILSObject *xml_service() const { return xml_service_; }
    routing::Service &router() { return router_; }
    const ServiceProperty &property() const { return property_; }
    const apputils::ResourceIdentifier &resource_id() const { return resource_id_; }
    const config::StorageProperty &storage_property() const { return storage_property_; }
    adapters::StorageAdapter *storage_adapter() const { return storage_adapter_.get(); }
    // What the service could not do or lost, or empty (see StorageAdapter::termination_failure).
    std::string termination_failure() const;

    static void initialize_globals();
    static void finalize_globals();
    static uint32_t get_globals_reference_count();

    void initialize_router_property(QEL_RoutingServiceProperty *router_property) const;

private:
    struct ServiceGlobalsGuard {
        ServiceGlobalsGuard() { initialize_globals(); }
        ~ServiceGlobalsGuard() { finalize_globals(); }
    };

    // The steps of construction, in order.
    void load_configuration();
    adapters::StorageAdapterProperty read_adapter_property();
    void decide_administration();
    void decide_monitoring(const ServiceProperty &host_property);
    // Makes the stopped engine, held by router_.
    QEL_RoutingService *create_engine();
    void attach_plugins();
    void change_state(const char *state);

    ServiceGlobalsGuard globals_guard_;
    const apputils::ResourceIdentifier resource_id_;
    ServiceProperty property_;
    config::StorageProperty storage_property_;
    std::atomic<bool> is_paused_{false};
    config::XmlSupport xml_support_;
    QELXMLUTILSObject *xml_service_ = nullptr;
    monitoring::MonitoringProperty monitoring_property_ =
        monitoring::MonitoringService::property_default();
    RemoteService remote_service_;
    // Stopped in the destructor, after the engine, and released after it.
    monitoring::MonitoringService monitoring_service_;
    EntityListener entity_listener_;
    // The adapter holds the hook by reference.
    QEL_RoutingServiceRemoteShutdownHook shutdown_hook_{nullptr, nullptr};
    // The engine holds the adapter's table until it is deleted: the adapter goes after it.
    std::shared_ptr<adapters::StorageAdapter> storage_adapter_;
    routing::Service router_;
    // Set by stop from any thread, read by the start-time wait on the starting thread.
    std::atomic<bool> stop_requested_{false};
};

apputils::ResourceIdentifier get_resource_id(const ServiceProperty &property);
// Whether the recording side's log mask holds the level's bit.
bool log_enabled(unsigned int level_bit);
void log_runtime_property(const ServiceProperty &property);

} // namespace qel::recording::service
