// The generated types come before the engine's public headers.
#include "ServiceCommon.h"

#include "recorder/monitoring/MonitoringService.hpp"

#include "apputils/EngineBoundary.hpp"
#include "apputils/EntityFullNameIterator.hpp"
#include "apputils/ServiceException.hpp"
#include "apputils/monitoring/MonitoringSupport.hpp"
#include "log/Messages.h"
#include "recorder/config/XmlRouterAdapter.hpp"
#include "recorder/monitoring/ObservableService.hpp"
#include "recorder/monitoring/ObservableSession.hpp"
#include "recorder/monitoring/ObservableTopic.hpp"
#include "recorder/monitoring/ObservableTopicGroup.hpp"
#include "recorder/service/Service.hpp"

#include "RecordingServiceMonitoring_TypeCode.h"

#include <cstring>

namespace qel::recording::monitoring {

namespace {

using routing::monitoring::MonitorableAccessGuard;

// How the engine writes a sample of our class mapping: its XCDR2 bytes. Nothing is thrown
// back into the engine.
template <typename T>
DDS_Long serialize(char *buffer, DDS_UnsignedLong *length, const void *sample) {
    // Starts as an error so that an exception caught at the boundary and a buffer that is too
    // small both report failure without further code.
    DDS_Long result = DDS_RETCODE_ERROR;
    apputils::run_at_engine_boundary({}, [&] {
        const std::vector<uint8_t> bytes = to_cdr(*static_cast<const T *>(sample));
        // A null buffer is a request for the size only. With a 40-byte sample, a null buffer
        // yields length 40 and OK, a 64-byte buffer receives the bytes and length 40, and a
        // 32-byte buffer returns the error with length still 32.
        if (buffer != nullptr) {
            if (*length < bytes.size()) {
                return;
            }
            std::memcpy(buffer, bytes.data(), bytes.size());
        }
        *length = static_cast<DDS_UnsignedLong>(bytes.size());
        result = DDS_RETCODE_OK;
    });
    return result;
}

// This table and the two name tables below are indexed by distribution_kind<T>::kind(): 0 CONFIG,
// 1 EVENT, 2 PERIODIC. The order must stay the same in all of them, because serialize casts the
// untyped sample to the type of its slot.
const QEL_RoutingServiceMonitoringTypePlugin TYPE_PLUGINS[DISTRIBUTION_KIND_COUNT] = {
    {QEL_RecordingService_Monitoring_Config_get_typecode, serialize<Mon::Config>},
    {QEL_RecordingService_Monitoring_Event_get_typecode, serialize<Mon::Event>},
    {QEL_RecordingService_Monitoring_Periodic_get_typecode, serialize<Mon::Periodic>},
};

// Addresses rather than copies, so the strings are read only when start registers the topics and
// not while static objects are being initialized.
const std::string *const TOPIC_NAMES[DISTRIBUTION_KIND_COUNT] = {
    &QEL::Service::Monitoring::CONFIG_TOPIC_NAME, &QEL::Service::Monitoring::EVENT_TOPIC_NAME,
    &QEL::Service::Monitoring::PERIODIC_TOPIC_NAME};
const std::string *const TYPE_NAMES[DISTRIBUTION_KIND_COUNT] = {
    &QEL::Service::Monitoring::CONFIG_REGISTERED_TYPE_NAME,
    &QEL::Service::Monitoring::EVENT_REGISTERED_TYPE_NAME,
    &QEL::Service::Monitoring::PERIODIC_REGISTERED_TYPE_NAME};

// The components after the first, joined again.
std::string without_first_component(const std::string &full_name) {
    std::string rest;
    apputils::EntityFullNameIterator it(full_name);
    // Skips the first component before the loop starts: "A::B::C" gives "B::C", and a name of a
    // single component gives an empty string. The components are joined in their escaped form, so
    // the result is still written as a full name.
    for (++it; !it.is_end(); ++it) {
        if (!rest.empty()) {
            rest += "::";
        }
        rest += it.escaped();
    }
    return rest;
}

bool is_monitored(config::EntityKind kind) {
    // release_all walks the same four kinds and create_observable treats whatever is not a
    // service, session or topic group as a topic. A kind added here has to be added in both.
    return kind == config::EntityKind::SERVICE || kind == config::EntityKind::SESSION ||
           kind == config::EntityKind::TOPIC_GROUP || kind == config::EntityKind::TOPIC;
}

} // namespace

apputils::ResourceIdentifier to_resource_id(const RecorderEntityId &entity_id,
                                            ApplicationRoleKind role,
                                            const apputils::ResourceIdentifier &parent) {
    // The map depends on the role, so the same entity kind can have another resource kind in a
    // record service than in a replay or converter service.
    const auto &resources = config::XmlSupport::entity_kind_to_resource_map(role);
    const auto kind = resources.find(entity_id.kind());
    if (kind == resources.end()) {
        throw apputils::ServiceException("to_resource_id", &QEL_LOG_GET_FAILURE_s,
                                         "resource kind of the entity");
    }
    // A copy is extended, so the parent's identifier stays as it is for its other children.
    apputils::ResourceIdentifier id(parent);
    id.add(kind->second, entity_id.name());
    return id;
}

std::string engine_entity_name(const RecorderEntityId &entity_id) {
    // The adapter returns the engine's full name, whose first component is dropped to make it
    // relative.
    return without_first_component(
        config::XmlRouterAdapter::instance()
            .from_recorder_entity(entity_id.kind(), entity_id.full_name())
            .full_name());
}

MonitoringService::MonitoringService(service::Service &owner)
    : property_(property_default()), owner_(owner) {}

MonitoringService::~MonitoringService() = default;

MonitoringProperty MonitoringService::property_default() {
    // Off unless configured. With these periods, about five samples of one second each fall into
    // one publication.
    return MonitoringProperty()
        .is_enabled(false)
        .sampling_period(dds::core::Duration(1, 0))
        .publication_period(dds::core::Duration(5, 0));
}

routing::Service &MonitoringService::router() {
    // Asked of the owner on each call instead of being stored, because this object already exists
    // while the service is under construction, before there is an engine.
    return owner_.router();
}

ApplicationRoleKind MonitoringService::role() const {
    return owner_.property().application_role();
}

dds::core::Duration MonitoringService::time() {
    QEL_RoutingServiceNtpTime now{};
    QEL_RoutingService_get_time(router()->native(), &now);
    return routing::monitoring::detail::from_ntp(now);
}

const QELXMLUTILSObject *MonitoringService::recorder_xml(const RecorderEntityId &entity_id) const {
    // The lookup starts at the service's own element, so the service name in front is removed
    // first.
    const std::string relative = without_first_component(entity_id.full_name());
    return QELXMLUTILSObject_lookUp(owner_.xml_service(), relative.c_str());
}

void MonitoringService::start() {
    if (is_started_) {
        return;
    }
    // Held through the whole start, while add_observable and release_all take it again inside. The
    // access therefore has to be re-entrant on one thread.
    MonitorableAccessGuard access(router());
    try {
        for (std::size_t kind = 0; kind < DISTRIBUTION_KIND_COUNT; ++kind) {
            // Each handle is stored at once, so that a later failure can be undone: if the second
            // registration fails, release_all finds the first handle set, the others null, and
            // unregisters just that one.
            topic_handles_[kind] = QEL_RoutingService_register_monitoring_topic(
                router()->native(), TOPIC_NAMES[kind]->c_str(), TYPE_NAMES[kind]->c_str(),
                &TYPE_PLUGINS[kind]);
            if (topic_handles_[kind] == nullptr) {
                throw apputils::ServiceException("start", &QEL_LOG_CREATION_FAILURE_s,
                                                 "monitoring topic");
            }
        }
        // Set before the service observable is added, because add_observable returns at once while
        // the monitoring is not started.
        is_started_ = true;
        // Computed before the first observable, which is published as soon as it is added.
        apputils::monitoring::compute_application_guid(guid_, owner_.property().application_name());
        add_observable(
            RecorderEntityId(owner_.property().service_name(), config::EntityKind::SERVICE));
        if (owner_.storage_adapter() != nullptr) {
            // Only now is there a listener to pass on: create_observable set the pointer while the
            // service observable was being added. A service without a storage adapter skips this.
            owner_.storage_adapter()->external_rollover_listener(rollover_listener_);
        }
    } catch (...) {
        // Nothing half-started stays: a later start begins afresh.
        release_all();
        throw;
    }
}

void MonitoringService::stop() {
    if (!is_started_) {
        return;
    }
    // Outside the access: the engine's threads may be waiting for it in an observable.
    std::vector<std::shared_ptr<Observable>> observables;
    {
        MonitorableAccessGuard access(router());
        for (const auto &entry : observables_) {
            observables.push_back(entry.second);
        }
    }
    for (const std::shared_ptr<Observable> &observable : observables) {
        observable->stop_collection();
    }
    // Drops the extra references. Otherwise they would outlive the ordered release in release_all
    // and decide the order of destruction themselves.
    observables.clear();
    MonitorableAccessGuard access(router());
    // The service's instances go; what remains of its tree is released, leaves first.
    try {
        // The topics are still registered at this point, which disposing needs, since send goes
        // through their handles.
        const auto service = observables_.find(owner_.property().service_name());
        if (service != observables_.end()) {
            service->second->dispose();
        }
    } catch (...) {
        // A failed disposal must not keep the topics registered, so everything is released before
        // the exception goes on to the caller.
        release_all();
        throw;
    }
    release_all();
}

void MonitoringService::release_all() {
    MonitorableAccessGuard access(router());
    // Leaves first: a topic lets go of its group and session, a child of its parent.
    std::vector<std::shared_ptr<Observable>> roots_first;
    // Pushed from the service down to the topics and popped from the back, so the topics go first,
    // then the groups, the sessions and at last the service. The map itself is sorted by name and
    // could not give this order.
    for (const config::EntityKind kind :
         {config::EntityKind::SERVICE, config::EntityKind::SESSION, config::EntityKind::TOPIC_GROUP,
          config::EntityKind::TOPIC}) {
        for (const auto &entry : observables_) {
            if (entry.second->kind() == kind) {
                roots_first.push_back(entry.second);
            }
        }
    }
    // Destroys no observable yet, since roots_first still holds a reference to each.
    observables_.clear();
    while (!roots_first.empty()) {
        roots_first.pop_back();
    }
    // The pointer is not an owner; the service observable it refers to has just been released.
    rollover_listener_ = nullptr;
    // After the observables, because these handles are what they publish through. Nulling a handle
    // keeps a repeated release from unregistering it twice.
    for (QEL_RoutingServiceMonitoringTopicHandle *&handle : topic_handles_) {
        if (handle != nullptr) {
            QEL_RoutingService_unregister_monitoring_topic(router()->native(), handle);
            handle = nullptr;
        }
    }
    is_started_ = false;
}

std::shared_ptr<Observable>
MonitoringService::create_observable(const RecorderEntityId &entity_id) {
    if (entity_id.kind() == config::EntityKind::SERVICE) {
        // Built from the configured service name, not from the reported entity, to match the key
        // that add_observable and stop use for the service.
        auto created = std::make_shared<ObservableService>(
            RecorderEntityId(owner_.property().service_name(), config::EntityKind::SERVICE), *this);
        rollover_listener_ = created.get();
        return created;
    }
    // Parents have to be added before their children, since a child is constructed with a
    // reference to its parent's observable. Without the parent this throws before anything is
    // registered.
    const auto parent = observables_.find(entity_id.parent_name());
    if (parent == observables_.end()) {
        throw apputils::ServiceException("add_observable", &QEL_LOG_GET_FAILURE_s,
                                         "parent observable");
    }
    switch (entity_id.kind()) {
    case config::EntityKind::SESSION:
        return std::make_shared<ObservableSession>(entity_id, *this, *parent->second);
    case config::EntityKind::TOPIC_GROUP:
        return std::make_shared<ObservableTopicGroup>(entity_id, *this, *parent->second);
    default:
        return std::make_shared<ObservableTopic>(entity_id, *this, *parent->second);
    }
}

void MonitoringService::add_observable(const RecorderEntityId &entity_id) {
    if (!is_started_ || !is_monitored(entity_id.kind())) {
        return;
    }
    MonitorableAccessGuard access(router());
    const std::string key = entity_id.kind() == config::EntityKind::SERVICE
                                ? owner_.property().service_name()
                                : entity_id.full_name();
    // A second report of one entity keeps the first observable.
    if (observables_.count(key) != 0) {
        return;
    }
    const std::shared_ptr<Observable> observable = create_observable(entity_id);
    observables_.emplace(key, observable);
    // This method's access ends before publishing. The local shared pointer keeps the observable
    // alive even if another thread removes it from the registry meanwhile.
    access.end();
    observable->publish_config();
    observable->publish_event();
}

void MonitoringService::remove_observable(const RecorderEntityId &entity_id) {
    if (!is_started_) {
        return;
    }
    const std::string key = entity_id.kind() == config::EntityKind::SERVICE
                                ? owner_.property().service_name()
                                : entity_id.full_name();
    // Null for the kinds that are not monitored, as well as for an entity already removed, so both
    // end quietly below.
    const std::shared_ptr<Observable> observable = lookup_observable(key);
    if (observable == nullptr) {
        return;
    }
    // Outside the access: the engine's threads may be waiting for it in this observable.
    observable->stop_collection();
    MonitorableAccessGuard access(router());
    // Erased by key and not through an iterator, because the registry may have changed while the
    // access was released. The local reference keeps the observable alive for the disposal that
    // follows.
    observables_.erase(key);
    observable->dispose();
}

std::shared_ptr<Observable> MonitoringService::lookup_observable(const std::string &full_name) {
    MonitorableAccessGuard access(router());
    const auto found = observables_.find(full_name);
    // A shared pointer is returned, so the caller can go on using the observable after the access
    // ends.
    return found != observables_.end() ? found->second : nullptr;
}

void MonitoringService::on_before_observable_state_change(const RecorderEntityId &entity_id,
                                                          routing::EntityStateKind state) {
    // Only STOPPED matters beforehand: the collection has to end while the entity is still
    // running. Other states are handled after the change.
    if (!is_started_ || !property_.is_enabled() || state != routing::EntityStateKind::STOPPED) {
        return;
    }
    if (const std::shared_ptr<Observable> observable = lookup_observable(entity_id.full_name())) {
        observable->stop_collection();
    }
}

void MonitoringService::on_after_observable_state_change(const RecorderEntityId &entity_id,
                                                         routing::EntityStateKind state) {
    if (!is_started_ || !property_.is_enabled()) {
        return;
    }
    const std::shared_ptr<Observable> observable = lookup_observable(entity_id.full_name());
    if (observable == nullptr) {
        return;
    }
    // The state is published even when its statistics cannot be collected.
    const auto publish_state = [&] {
        observable->state(state);
        observable->publish_event();
    };
    // Collection starts only once the engine has started the entity, the counterpart of stopping
    // it before the entity stops.
    if (state == routing::EntityStateKind::STARTED) {
        try {
            observable->start_collection(property_.sampling_period(),
                                         property_.publication_period());
        } catch (...) {
            // Published here as well, because the rethrow skips the call at the end of the method.
            publish_state();
            throw;
        }
    }
    publish_state();
}

void MonitoringService::send(std::size_t kind, const void *sample, bool dispose,
                             const char *type_name) {
    // The kind comes from distribution_kind<T> in publish and dispose, so the sample has the type
    // that the plug-in of this topic serializes. The type name serves only the error text.
    QEL_RoutingServiceMonitoringTopicHandle *handle = topic_handles_[kind];
    const int result =
        dispose ? QEL_RoutingService_dispose_monitoring_data(router()->native(), handle, sample)
                : QEL_RoutingService_publish_monitoring_data(router()->native(), handle, sample);
    if (result != 0) {
        throw apputils::ServiceException(dispose ? "dispose" : "publish", &QEL_LOG_ANY_FAILURE_ss,
                                         dispose ? "dispose monitoring data for topic: "
                                                 : "publish monitoring data for topic: ",
                                         type_name);
    }
}

} // namespace qel::recording::monitoring
