// The monitoring image of one recorder entity: its config, event and periodic samples, published
// through the monitoring service, and, while the entity is started, a monitorable that the
// engine's sampling and publication threads call.
#pragma once

#include "qel/recording/RecordingServiceMonitoring.hpp"
#include "qel/routing/Monitoring.hpp"
#include "recorder/monitoring/MonitoringService.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace qel::recording::monitoring {

namespace Mon = QEL::RecordingService::Monitoring;

// Gives a recorder entity its place in the monitoring tree and its three samples. The base class
// handles the tree and the registration with the engine; TypedObservable adds the samples, with
// distribution_value choosing the union branch of the entity kind at compile time. Config and
// event are sent on request, under a mutex, while the periodic sample is filled and sent by
// publish_status. A derived class has to stop the collection in its own destructor, since the
// engine's threads reach its overrides until then. A parent has to outlive its children, which use
// it in their destructors.
class Observable : public routing::monitoring::Monitorable {
public:
    ~Observable() override;
    Observable(const Observable &) = delete;
    Observable &operator=(const Observable &) = delete;

    void publish_status(const dds::core::Duration &now) override;
    void sample_status(const dds::core::Duration &now) override;

    virtual const QEL::Service::Monitoring::ResourceGuid &guid() const = 0;
    virtual void publish_event() = 0;
    virtual void publish_config() = 0;
    virtual void dispose() = 0;
    virtual void state(routing::EntityStateKind state) = 0;
    // Registers with the engine's monitoring; once only.
    virtual void start_collection(const dds::core::Duration &sampling_period,
                                  const dds::core::Duration &publication_period);
    // Returns once the engine's threads no longer call this observable.
    virtual void stop_collection();

    bool collection_started() const { return is_collection_started_; }
    const apputils::ResourceIdentifier &resource_id() const { return resource_id_; }
    config::EntityKind kind() const { return kind_; }
    // The child of that kind and name, or null.
    Observable *lookup_child(config::EntityKind kind, const std::string &name) const;

protected:
    // The root: its own parent.
    Observable(config::EntityKind kind, const apputils::ResourceIdentifier &resource_id,
               MonitoringService &service);
    Observable(config::EntityKind kind, const apputils::ResourceIdentifier &resource_id,
               MonitoringService &service, Observable &parent);

    // Hooks of the engine's threads.
    virtual void update_periodic(const dds::core::Duration &) {}
    // Empty by default, so a kind without statistics overrides neither hook and still publishes
    // its periodic sample once started.
    virtual void collect_periodic(const dds::core::Duration &) {}
    virtual void publish_periodic() = 0;

    void add_child(Observable &child);
    void remove_child(Observable &child);

    apputils::ResourceIdentifier resource_id_;
    MonitoringService &service_;
    // Points to the object itself at the root, so it is never null; the destructor compares it
    // with its own address to tell whether there is a parent to leave.
    Observable *parent_;

private:
    // A topic and a topic group of one session may share a name: children are told apart by
    // kind too.
    std::map<std::pair<config::EntityKind, std::string>, Observable *> children_observables_;
    config::EntityKind kind_;
    // Atomic, so that collection_started() can read it without a lock.
    std::atomic<bool> is_collection_started_{false};
};

// The union branches of one entity kind.
template <config::EntityKind E> struct distribution_value;
// The template has no general definition, so a TypedObservable of a kind without a specialisation
// doesn't compile. In each one, init selects the branch by assigning a whole value, and get refers
// to that branch in place, which expects init to have run.
template <> struct distribution_value<config::EntityKind::SERVICE> {
    using ConfigType = Mon::ServiceConfig;
    using EventType = Mon::ServiceEvent;
    using PeriodicType = Mon::ServicePeriodic;
    template <typename Union> static auto &get(Union &u) { return u.recording_service(); }
    template <typename Union, typename V> static void init(Union &u, const V &v) {
        u.recording_service(v);
    }
};
template <> struct distribution_value<config::EntityKind::SESSION> {
    using ConfigType = Mon::SessionConfig;
    using EventType = Mon::SessionEvent;
    using PeriodicType = Mon::SessionPeriodic;
    template <typename Union> static auto &get(Union &u) { return u.recording_session(); }
    template <typename Union, typename V> static void init(Union &u, const V &v) {
        u.recording_session(v);
    }
};
template <> struct distribution_value<config::EntityKind::TOPIC_GROUP> {
    using ConfigType = Mon::TopicGroupConfig;
    using EventType = Mon::TopicGroupEvent;
    using PeriodicType = Mon::TopicGroupPeriodic;
    template <typename Union> static auto &get(Union &u) { return u.recording_topic_group(); }
    template <typename Union, typename V> static void init(Union &u, const V &v) {
        u.recording_topic_group(v);
    }
};
template <> struct distribution_value<config::EntityKind::TOPIC> {
    using ConfigType = Mon::TopicConfig;
    using EventType = Mon::TopicEvent;
    using PeriodicType = Mon::TopicPeriodic;
    template <typename Union> static auto &get(Union &u) { return u.recording_topic(); }
    template <typename Union, typename V> static void init(Union &u, const V &v) {
        u.recording_topic(v);
    }
};

// Computes the object and owner GUIDs shared by the three samples.
void init_keyed_resource(QEL::Service::Monitoring::KeyedResource &config,
                         const MonitoringService &service,
                         const apputils::ResourceIdentifier &resource_id,
                         const Observable *parent);

template <config::EntityKind E> class TypedObservable : public Observable {
public:
    using Value = distribution_value<E>;

    // The config sample holds the GUID that the other two samples copy. Children read it while
    // they are built, so the parent has to be complete by then.
    const QEL::Service::Monitoring::ResourceGuid &guid() const override {
        return config_.object_guid();
    }
    void publish_config() override {
        std::lock_guard<std::mutex> guard(sample_mutex_);
        service_.publish(config_);
    }
    // Fills and sends under one lock, so a state set by another thread falls wholly before or
    // after this sample. The mutex isn't recursive: a fill_event() override that called state() or
    // publish_event() would deadlock.
    void publish_event() override {
        std::lock_guard<std::mutex> guard(sample_mutex_);
        fill_event();
        service_.publish(event_);
    }
    // Disposes the three samples one by one, as they are published apart.
    void dispose() override {
        std::lock_guard<std::mutex> guard(sample_mutex_);
        service_.dispose(config_);
        service_.dispose(event_);
        service_.dispose(periodic_);
    }
    void state(routing::EntityStateKind state) override {
        std::lock_guard<std::mutex> guard(sample_mutex_);
        // Changes the sample only; readers see the new state with the next publish_event(). The
        // cast carries the number over, so the two enumerations have to keep equal values.
        entity_event().state(static_cast<QEL::Service::EntityStateKind>(state));
    }
    const RecorderEntityId &entity_id() const { return entity_id_; }

protected:
    // The root (the service).
    TypedObservable(const RecorderEntityId &entity_id, MonitoringService &service)
        : Observable(E, to_resource_id(entity_id, service.role(), {}), service),
          entity_id_(entity_id) {
        init_samples(nullptr);
    }
    // The base class is built before entity_id_, so the resource id is made from the parameter and
    // not from the member.
    TypedObservable(const RecorderEntityId &entity_id, MonitoringService &service,
                    Observable &parent)
        : Observable(E, to_resource_id(entity_id, service.role(), parent.resource_id()), service,
                     parent),
          entity_id_(entity_id) {
        init_samples(&parent);
    }

    // Sends what collect_periodic() has written earlier in the same publish_status() call.
    void publish_periodic() override { service_.publish(periodic_); }
    // Refreshes what the event carries beyond the state, under the sample lock.
    virtual void fill_event() {}

    // This accessor and the two below return references into the samples, not copies: a write
    // through them changes what is published next.
    auto &entity_config() { return Value::get(config_.value()); }
    auto &entity_event() { return Value::get(event_.value()); }
    auto &entity_periodic() { return Value::get(periodic_.value()); }

    Mon::Config config_;
    Mon::Event event_;
    Mon::Periodic periodic_;
    RecorderEntityId entity_id_;
    std::mutex sample_mutex_;

private:
    // The branches are selected first, as the accessors used at the end need them. The GUIDs are
    // computed once, in the config, and copied, so that the three samples of an entity can be
    // matched.
    void init_samples(const Observable *parent) {
        Value::init(config_.value(), typename Value::ConfigType());
        Value::init(event_.value(), typename Value::EventType());
        Value::init(periodic_.value(), typename Value::PeriodicType());
        init_keyed_resource(config_, service_, resource_id_, parent);
        event_.object_guid(config_.object_guid());
        event_.owner_guid(config_.owner_guid());
        periodic_.object_guid(config_.object_guid());
        periodic_.owner_guid(config_.owner_guid());
        entity_config().resource_id(apputils::to_string(resource_id_));
        // A new entity counts as disabled until a derived constructor or state() says otherwise.
        entity_event().state(QEL::Service::EntityStateKind::DISABLED);
    }
};

} // namespace qel::recording::monitoring
