// The monitoring of one record, replay or converter service: the three monitoring topics, the
// registry of observables (the service, its sessions, topic groups and topics) and the
// translation of the entity reports into their creation, statistics collection, events and
// disposal.
#pragma once

#include "apputils/ResourceIdentifier.hpp"
#include "dds/core/Duration.hpp"
#include "qel/recording/ServiceProperty.hpp"
#include "qel/recording/monitoring/MonitoringProperty.hpp"
#include "qel/routing/Monitoring.h"
#include "qel/routing/RoutingService.hpp"
#include "qel/service/ServiceCommon.hpp"
#include "recorder/config/EntityKind.hpp"
#include "xml/Object.h"

#include <array>
#include <map>
#include <memory>
#include <string>

namespace QEL::RecordingService::Monitoring {
class Config;
class Event;
class Periodic;
} // namespace QEL::RecordingService::Monitoring

namespace qel::recording::service {
class Service;
}
namespace qel::recording::sqlite {
class IRolloverListener;
}

namespace qel::recording::monitoring {

class Observable;
class ObservableService;

using RecorderEntityId = config::EntityId;

// The index of the monitoring topics: CONFIG, EVENT, PERIODIC.
constexpr std::size_t DISTRIBUTION_KIND_COUNT = 3;

// The topic, registered type and IDL names of one sample type.
template <typename T> struct distribution_kind;
template <> struct distribution_kind<QEL::RecordingService::Monitoring::Config> {
    static constexpr std::size_t kind() { return 0; }
    static const char *type_idl_name() { return "QEL::RecordingService::Monitoring::Config"; }
};
template <> struct distribution_kind<QEL::RecordingService::Monitoring::Event> {
    static constexpr std::size_t kind() { return 1; }
    static const char *type_idl_name() { return "QEL::RecordingService::Monitoring::Event"; }
};
template <> struct distribution_kind<QEL::RecordingService::Monitoring::Periodic> {
    static constexpr std::size_t kind() { return 2; }
    static const char *type_idl_name() { return "QEL::RecordingService::Monitoring::Periodic"; }
};

// The parent's identifier extended by (the role's resource kind of the entity, its name).
apputils::ResourceIdentifier to_resource_id(const RecorderEntityId &entity_id,
                                            ApplicationRoleKind role,
                                            const apputils::ResourceIdentifier &parent);

// The engine-relative name ("DomainRoute::Session::Route") of a recorder entity.
std::string engine_entity_name(const RecorderEntityId &entity_id);

class MonitoringService {
public:
    explicit MonitoringService(service::Service &owner);
    ~MonitoringService();
    MonitoringService(const MonitoringService &) = delete;
    MonitoringService &operator=(const MonitoringService &) = delete;

    static MonitoringProperty property_default();
    const MonitoringProperty &property() const { return property_; }
    MonitoringService &property(const MonitoringProperty &value) {
        property_ = value;
        return *this;
    }

    // Registers the topics and publishes the service observable; a failure leaves nothing
    // registered and the monitoring not started.
    void start();
    // Disposes the service's instances, releases every observable and unregisters the topics.
    void stop();
    bool is_started() const { return is_started_; }

    void add_observable(const RecorderEntityId &entity_id);
    void remove_observable(const RecorderEntityId &entity_id);
    void on_before_observable_state_change(const RecorderEntityId &entity_id,
                                           routing::EntityStateKind state);
    void on_after_observable_state_change(const RecorderEntityId &entity_id,
                                          routing::EntityStateKind state);

    template <typename T> void publish(const T &sample) {
        send(distribution_kind<T>::kind(), &sample, false, distribution_kind<T>::type_idl_name());
    }
    template <typename T> void dispose(const T &sample) {
        send(distribution_kind<T>::kind(), &sample, true, distribution_kind<T>::type_idl_name());
    }

    // Null when no observable has that full name.
    std::shared_ptr<Observable> lookup_observable(const std::string &full_name);

    routing::Service &router();
    service::Service &service() { return owner_; }
    ApplicationRoleKind role() const;
    const QEL::Service::Monitoring::ResourceGuid &guid() const { return guid_; }
    // The engine's clock.
    dds::core::Duration time();
    sqlite::IRolloverListener *rollover_listener() const { return rollover_listener_; }
    // The element of the entity in the service's recorder configuration, or null.
    const QELXMLUTILSObject *recorder_xml(const RecorderEntityId &entity_id) const;

private:
    void send(std::size_t kind, const void *sample, bool dispose, const char *type_name);
    std::shared_ptr<Observable> create_observable(const RecorderEntityId &entity_id);
    // Stops statistics, disposes what is left and unregisters the topics; never throws.
    void release_all();

    MonitoringProperty property_;
    QEL::Service::Monitoring::ResourceGuid guid_;
    service::Service &owner_;
    bool is_started_ = false;
    std::map<std::string, std::shared_ptr<Observable>> observables_;
    std::array<QEL_RoutingServiceMonitoringTopicHandle *, DISTRIBUTION_KIND_COUNT> topic_handles_{};
    sqlite::IRolloverListener *rollover_listener_ = nullptr;
};

} // namespace qel::recording::monitoring
