// The engine's entity listener of a recording service: it names every engine entity as the
// recorder knows it, keeps the resource identifier of each, feeds the monitoring service with
// creations, state changes and deletions, and enters the recorder's resource and activity in
// the activity context of the engine's work on the entity.
#pragma once

#include "apputils/ResourceIdentifier.hpp"
#include "qel/routing/RoutingService.hpp"
#include "recorder/config/EntityKind.hpp"

#include <map>
#include <mutex>
#include <string>

namespace qel::recording::monitoring {
class MonitoringService;
}

namespace qel::recording::service {

class Service;

class EntityListener : public routing::EntityListener {
public:
    // Runs inside the service's constructor, before the engine exists.
    explicit EntityListener(Service &service);

    void on_before_create(Context &context) override;
    void on_after_create(Context &context) override;
    void on_before_state_change(Context &context) override;
    void on_after_state_change(Context &context) override;
    void on_before_delete(Context &context) override;
    void on_after_delete(Context &context) override;
    void on_before_stream_event(Context &context, const routing::StreamInfo &info) override;
    void on_after_stream_event(Context &context, const routing::StreamInfo &info) override;

private:
    // Enters the entity's resource and the activity until the matching after-callback.
    void enter(const std::string &full_name, const apputils::ResourceIdentifier &resource,
               const char *activity, const std::string &param = "");
    void leave(const std::string &full_name);
    using Entry = std::map<std::string, apputils::ResourceIdentifier>::iterator;
    // Under the lock, `action(entry)` with the entry of the entity `id` when the listener has one.
    template <typename Action> void with_entry(const config::EntityId &id, Action action);

    Service &service_;
    monitoring::MonitoringService &monitoring_service_;
    std::mutex mutex_;
    std::map<std::string, apputils::ResourceIdentifier> entity_to_resource_id_;
};

} // namespace qel::recording::service
