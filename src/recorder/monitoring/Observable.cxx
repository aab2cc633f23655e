// The generated types come before the engine's public headers.
#include "ServiceCommon.h"

#include "recorder/monitoring/Observable.hpp"

#include "apputils/monitoring/MonitoringSupport.hpp"

namespace qel::recording::monitoring {

namespace {

// Links the nodes of the observable tree and hooks them to the engine's monitoring. A node with a
// parent enters the parent's map while it is built and leaves it in its destructor, under the
// router's access guard; the map holds bare pointers and owns nothing. Between start and stop the
// router knows the node as a monitorable, and its calls arrive in sample_status and
// publish_status, which pass them on to the hooks of the derived classes.
std::pair<config::EntityKind, std::string> child_key(const Observable &child) {
    return {child.kind(), child.resource_id().last().name()};
}

} // namespace

Observable::Observable(config::EntityKind kind, const apputils::ResourceIdentifier &resource_id,
                       MonitoringService &service)
    : resource_id_(resource_id), service_(service), parent_(this), kind_(kind) {}

Observable::Observable(config::EntityKind kind, const apputils::ResourceIdentifier &resource_id,
                       MonitoringService &service, Observable &parent)
    : resource_id_(resource_id), service_(service), parent_(&parent), kind_(kind) {
    // The key needs kind_ and resource_id_, which the initialisers have just set. The derived
    // parts don't exist yet, so nothing on this path may call a pure virtual of the child.
    parent_->add_child(*this);
}

Observable::~Observable() {
    if (parent_ != this) {
        parent_->remove_child(*this);
    }
}

void Observable::publish_status(const dds::core::Duration &now) {
    // Collecting comes first, so that the sample sent holds the figures of this period and not of
    // the last.
    collect_periodic(now);
    publish_periodic();
}

void Observable::sample_status(const dds::core::Duration &now) {
    update_periodic(now);
}

void Observable::start_collection(const dds::core::Duration &sampling_period,
                                  const dds::core::Duration &publication_period) {
    if (is_collection_started_) {
        return;
    }
    routing::monitoring::register_monitorable(service_.router(), this, sampling_period,
                                              publication_period);
    // Set after the registration: if that throws, the flag stays false and a later start can try
    // again.
    is_collection_started_ = true;
}

void Observable::stop_collection() {
    if (!is_collection_started_) {
        return;
    }
    is_collection_started_ = false;
    routing::monitoring::unregister_monitorable(service_.router(), this);
}

Observable *Observable::lookup_child(config::EntityKind kind, const std::string &name) const {
    const auto found = children_observables_.find({kind, name});
    return found != children_observables_.end() ? found->second : nullptr;
}

void Observable::add_child(Observable &child) {
    routing::monitoring::MonitorableAccessGuard access(service_.router());
    children_observables_.emplace(child_key(child), &child);
}

void Observable::remove_child(Observable &child) {
    routing::monitoring::MonitorableAccessGuard access(service_.router());
    const auto found = children_observables_.find(child_key(child));
    // A second child of the same key was never recorded: only the recorded one goes.
    if (found != children_observables_.end() && found->second == &child) {
        children_observables_.erase(found);
    }
}

void init_keyed_resource(QEL::Service::Monitoring::KeyedResource &config,
                         const MonitoringService &service,
                         const apputils::ResourceIdentifier &resource_id,
                         const Observable *parent) {
    // Fills the object GUID in place. The comparison with the parent's GUID below needs this done
    // first.
    apputils::monitoring::compute_object_id(config.object_guid(), service.guid(), resource_id);
    // The root keeps the automatic owner: all zeros.
    config.owner_guid(QEL::Service::Monitoring::ResourceGuid());
    if (parent != nullptr && parent->guid() != config.object_guid()) {
        config.owner_guid(parent->guid());
    }
}

} // namespace qel::recording::monitoring
