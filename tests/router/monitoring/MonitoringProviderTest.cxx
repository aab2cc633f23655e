// The generated types come before the engine's headers (see RoutingService.h).
#include "router/monitoring/MonitoringProviderImpl.h"

#include "LogCapture.hpp"
#include "MonitoringTestSupport.hpp"
#include "TestDomain.hpp"
#include "router/common/ServiceParticipantFactory.h"
#include "router/config/CfgFileEntityMonitoring.h"
#include "router/config/CfgFileMonitoring.h"
#include "router/service/Service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cstring>
#include <memory>

namespace {

using qel::monitoring::testing::kConfigOps;
using qel::monitoring::testing::kEventOps;
using qel::monitoring::testing::kPeriodicOps;
using qel::monitoring::testing::MonitoringReader;
using qel::monitoring::testing::waitFor;

// A route-like entity: its counter is what the observable's operations read.
struct Entity {
    // Both the sampling and the publishing callback increment this, so a callback that runs after
    // the entity is freed touches freed memory.
    std::atomic<int> reads{0};
};

// An observable kind of the tests: counts its operations, and reads its entity when sampled.
struct TestObservable {
    // Must stay the first member: the callbacks get a pointer to the base, or to its
    // _asObservable, and cast it straight to TestObservable.
    ROUTERObservableBase base;
    Entity *entity = nullptr;
    std::atomic<int> samples{0};
    std::atomic<int> publications{0};
    std::atomic<int> resets{0};
    // Points to a counter outside the observable, so the count can still be read after _delete has
    // freed the object.
    std::atomic<int> *deletions = nullptr;

    // Builds an observable without registering it; the fixture's create() does that. The entity,
    // settings and deletions pointers are stored as they are, so their targets must outlive their
    // use by the observable. Returns null if the resource id cannot be parsed or the base cannot
    // be initialized.
    static TestObservable *create(ROUTERMonitoringProviderImpl *provider, ROUTERObservableBase *owner,
                                  const char *resourceId, Entity *entity,
                                  const ROUTERCfgFileEntityMonitoring *settings,
                                  std::atomic<int> *deletions) {
        auto *self = new TestObservable();
        APPUTILSResourceIdentifier identifier = APPUTILS_RESOURCE_IDENTIFIER_INITIALIZER;
        APPUTILSResourceIdentifier_initialize(&identifier);
        // The && keeps the base from being initialized with an identifier that failed to parse.
        // The identifier is finalized on both outcomes.
        const bool ok = APPUTILSResourceIdentifier_parse(&identifier, resourceId) &&
                        ROUTERObservableBase_initialize(&self->base, provider, owner,
                                                        QEL_Service_Monitoring_ROUTING_ROUTE,
                                                        &identifier);
        APPUTILSResourceIdentifier_finalize(&identifier);
        if (!ok) {
            delete self;
            return nullptr;
        }
        self->entity = entity;
        self->deletions = deletions;
        // The callbacks are lambdas without captures, as plain function pointers require, so all
        // their state comes through the argument.
        self->base._sampleStatus = [](void *data, const QELNtpTime *) {
            auto *o = static_cast<TestObservable *>(data);
            ++o->entity->reads;
            ++o->samples;
        };
        // Counts the call and writes no Periodic sample, so tests see publications through the
        // counter and not through a reader.
        self->base._publishStatus = [](void *data, const QELNtpTime *) {
            auto *o = static_cast<TestObservable *>(data);
            ++o->entity->reads;
            ++o->publications;
        };
        // The base is part of the object, so it is finalized before the memory goes. The count
        // goes up first, while the deletions pointer can still be read.
        self->base._delete = [](ROUTERObservableBase *b) {
            auto *o = reinterpret_cast<TestObservable *>(b);
            ++*o->deletions;
            ROUTERObservableBase_finalize(b);
            delete o;
        };
        ROUTERObservable &observable = self->base._asObservable;
        observable.publishConfig = [](ROUTERObservable *o) {
            ROUTERObservableBase_publishConfig(reinterpret_cast<ROUTERObservableBase *>(o));
        };
        observable.publishEvent = [](ROUTERObservable *o) {
            auto *b = reinterpret_cast<ROUTERObservableBase *>(o);
            // The state is copied into the event just before publishing, so each event carries the
            // state at that moment. The routing_route branch matches the ROUTING_ROUTE kind given
            // to the base in create().
            b->_event.value._u.routing_route.parent.state = o->state;
            ROUTERObservableBase_publishEvent(b);
        };
        observable.resetPeriodic = [](ROUTERObservable *o) {
            ++reinterpret_cast<TestObservable *>(o)->resets;
        };
        observable.entityMonitoring = settings;
        return self;
    }
};

// Runs a real monitoring service, status publisher and provider for each test, with periods short
// enough to watch several cycles within a fraction of a second.
class MonitoringProvider : public ::testing::Test {
protected:
    void SetUp() override {
        domainId_ = qel::testing::reserveDomainId();
        ROUTERServiceContext *context = &service_.context;
        ASSERT_TRUE(ROUTERServiceContext_initialize(context, 0, nullptr));
        QEL_RoutingServiceProperty property = QEL_ROUTING_SERVICE_PROPERTY_DEFAULT;
        property.internal_clock = const_cast<char *>("monotonic");
        ASSERT_TRUE(ROUTERServiceContext_initializeClock(context, &property, nullptr));
        ASSERT_TRUE(ROUTERServiceContext_initializeMonitoring(context, "Router1"));
        ASSERT_TRUE(ROUTERMonitoringService_start(&context->statusMonitoringService));

        ASSERT_TRUE(ROUTERCfgFileMonitoring_initialize(&cfg_));
        // The readers in the tests join this same domain id, which is how they receive what the
        // publisher writes.
        cfg_.domainId = domainId_;
        ASSERT_TRUE(ROUTERServiceParticipantFactory_initialize(&factory_, DDS_TheParticipantFactory));
        ASSERT_TRUE(ROUTERStatusPublisher_initialize(&publisher_, &cfg_, &factory_, "Router1",
                                                     DDS_ROUTING_SERVICE_QOS));
        // The provider is given only the service, so the publisher has to be in the service's
        // context before the provider is created.
        context->statusPublisher = &publisher_;
        ASSERT_NE(provider_ = ROUTERMonitoringProviderImpl_new(&service_), nullptr);

        ASSERT_TRUE(ROUTERCfgFileEntityMonitoring_initialize(&settings_));
        // Periods are seconds and nanoseconds: sampling every 20 ms, publication every 50 ms. The
        // 200 ms sleeps in the tests therefore span about ten samplings and four publications.
        settings_.statsSamplingPeriod = {0, 20000000};
        settings_.publishStatusPeriod = {0, 50000000};
    }
    // Undoes SetUp from the last step back: the provider goes first, while the publisher and the
    // monitoring service it works with still exist.
    void TearDown() override {
        ROUTERMonitoringProviderImpl_delete(provider_);
        service_.context.statusPublisher = nullptr; // the test's own, not the context's
        ROUTERStatusPublisher_finalize(&publisher_);
        ROUTERServiceParticipantFactory_finalize(&factory_);
        ROUTERCfgFileMonitoring_finalize(&cfg_);
        ROUTERServiceContext_finalizeMonitoring(&service_.context);
        ROUTERServiceContext_finalize(&service_.context);
    }

    // Registers the new observable and then publishes its configuration and an event, so each one
    // starts with one Config and one Event sample. Returns null, with nothing registered, if the
    // observable could not be built.
    TestObservable *create(const char *resourceId, Entity *entity,
                           ROUTERObservableBase *owner = nullptr) {
        TestObservable *o = TestObservable::create(provider_, owner, resourceId, entity,
                                                   &settings_, &deletions_);
        if (o != nullptr) {
            ROUTERMonitoringProviderImpl_addObservable(provider_, &o->base);
            o->base._asObservable.publishConfig(&o->base._asObservable);
            o->base._asObservable.publishEvent(&o->base._asObservable);
        }
        return o;
    }
    // Goes through the provider's function table, the way an entity would report, and not by
    // calling the observable directly.
    void report(TestObservable *o, QEL_Service_EntityStateKind state) {
        provider_->_asMonitoringProvider.onStateChange(provider_, state, o);
    }
    // When removal succeeds the observable is freed through _delete, so the pointer must not be
    // used afterwards.
    void remove(TestObservable *o) { provider_->_asMonitoringProvider.onDelete(provider_, o); }

    int domainId_ = 0;
    ROUTERService service_{};
    ROUTERCfgFileMonitoring cfg_{};
    ROUTERServiceParticipantFactory factory_{};
    ROUTERStatusPublisher publisher_{};
    ROUTERMonitoringProviderImpl *provider_ = nullptr;
    // Shared by pointer with the observables made by create(), so a change here reaches them all.
    ROUTERCfgFileEntityMonitoring settings_{};
    std::atomic<int> deletions_{0};
};

TEST_F(MonitoringProvider, ObservableIsScheduledWhileStartedAndDisposedWhenDeleted) {
    // The readers exist before the observable, so the counts below start from its very first
    // samples.
    MonitoringReader<QEL_RoutingService_Monitoring_Config> configs(
        domainId_, "qel/service/monitoring/config", "QEL::Service::Monitoring::Config", kConfigOps);
    MonitoringReader<QEL_RoutingService_Monitoring_Event> events(
        domainId_, "qel/service/monitoring/event", "QEL::Service::Monitoring::Event", kEventOps);
    MonitoringReader<QEL_RoutingService_Monitoring_Periodic> periodics(
        domainId_, "qel/service/monitoring/periodic", "QEL::Service::Monitoring::Periodic",
        kPeriodicOps);

    Entity entity;
    TestObservable *route = create("/routing_services/Router1/domain_routes/d/sessions/s/routes/r",
                                   &entity);
    ASSERT_NE(route, nullptr);
    ASSERT_TRUE(configs.waitForCount(1));
    ASSERT_TRUE(events.waitForCount(1));
    EXPECT_EQ(events.take()[0].sample.value._u.routing_route.parent.state, QEL_Service_DISABLED);
    EXPECT_EQ(configs.take()[0].sample.value._d, QEL_Service_Monitoring_ROUTING_ROUTE);

    report(route, QEL_Service_STARTED);
    // Checked without waiting: the reset has to happen inside the state change call.
    EXPECT_EQ(route->resets, 1);
    ASSERT_TRUE(waitFor([&] { return route->publications >= 2 && route->samples >= 2; }));
    report(route, QEL_Service_RUNNING); // already sampling: the statistics go on
    EXPECT_EQ(route->resets, 1);
    report(route, QEL_Service_PAUSED); // still scheduled
    // Taken after the pause, so a higher count later proves a publication made while paused.
    const int published = route->publications;
    ASSERT_TRUE(waitFor([&] { return route->publications > published; }));

    report(route, QEL_Service_STOPPED);
    // Read as soon as the report returns, so the test also demands that no publication is still
    // under way by then.
    const int stopped = route->publications;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(route->publications, stopped);
    report(route, QEL_Service_RUNNING); // sampling again, from fresh statistics
    EXPECT_EQ(route->resets, 2);
    ASSERT_TRUE(waitFor([&] { return route->publications > stopped; }));

    // One event from create() and one for each of the five reports make six. The DISABLED event
    // read earlier is expected in this list again.
    ASSERT_TRUE(events.waitForCount(6));
    std::vector<int> states;
    for (const auto &e : events.take()) {
        states.push_back(e.sample.value._u.routing_route.parent.state);
    }
    EXPECT_EQ(states, (std::vector<int>{QEL_Service_DISABLED, QEL_Service_STARTED,
                                        QEL_Service_RUNNING, QEL_Service_PAUSED,
                                        QEL_Service_STOPPED, QEL_Service_RUNNING}));

    // Deleting disposes the three instances, the Periodic one although never written here.
    remove(route);
    EXPECT_EQ(deletions_, 1);
    // The counts go up by one for the disposal: Config from 1 to 2, Event from 6 to 7.
    ASSERT_TRUE(configs.waitForCount(2));
    ASSERT_TRUE(events.waitForCount(7));
    // The test's _publishStatus writes nothing, so the disposal is the one sample this reader
    // gets.
    ASSERT_TRUE(periodics.waitForCount(1));
    EXPECT_EQ(configs.take().back().state, DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE);
    EXPECT_EQ(events.take().back().state, DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE);
    EXPECT_EQ(periodics.take().back().state, DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE);
}

TEST_F(MonitoringProvider, ChildrenCreatedFirstAreAdoptedAndOrphansKeepTheirOwnerGuid) {
    Entity entity;
    const char *routeId = "/routing_services/Router1/domain_routes/d/sessions/s/routes/r";
    // The port's id is the route's id plus "inputs/i", and no owner is passed. The provider has to
    // find the relation from the resource ids.
    TestObservable *port = create("/routing_services/Router1/domain_routes/d/sessions/s/routes/r/"
                                  "inputs/i",
                                  &entity);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->base._owner, nullptr);

    TestObservable *route = create(routeId, &entity);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(port->base._owner, &route->base);
    // Compares the 16 bytes of the GUIDs: the owner the port publishes must be the route's own
    // object.
    EXPECT_EQ(std::memcmp(port->base._config.parent.owner_guid.value,
                          route->base._config.parent.object_guid.value, 16),
              0);
    EXPECT_EQ(ROUTERObservableBase_getFirstChild(&route->base), &port->base);

    remove(route);
    // Removing the route only detaches the port, which stays registered and can be adopted again.
    EXPECT_EQ(port->base._owner, nullptr);
    TestObservable *again = create(routeId, &entity); // same resource, same GUID: adopted again
    EXPECT_EQ(port->base._owner, &again->base);
    remove(port);
    remove(again);
    // Three observables were freed: the first route, the port and the second route.
    EXPECT_EQ(deletions_, 3);
}

TEST_F(MonitoringProvider, AnObservableThatCannotBeUnscheduledNeverReachesItsDeletedEntity) {
    // Held by a unique_ptr so that it can be destroyed in mid-test, before the observable that
    // points to it.
    auto entity = std::make_unique<Entity>();
    TestObservable *route = create("/routing_services/Router1/domain_routes/d", entity.get());
    ASSERT_NE(route, nullptr);
    report(route, QEL_Service_STARTED);
    ASSERT_TRUE(waitFor([&] { return route->samples >= 1; }));

    // Removal fails (the monitoring service says it is stopped) while the threads go on.
    ROUTERMonitoringService *monitoring = &service_.context.statusMonitoringService;
    {
        qel::testing::LogCapture log;
        // Only the flag changes, so the threads keep running while the service refuses the
        // removal. It is set back so that the provider can unschedule the observable later.
        monitoring->_isStarted = 0;
        remove(route);
        monitoring->_isStarted = 1;
        EXPECT_TRUE(log.contains("remove from status monitoring service failure")) << log.text();
    }
    EXPECT_EQ(deletions_, 0); // still scheduled: it cannot be freed yet
    entity.reset();           // the entity goes: a call reading it would be a use after free
    // The route itself is still allocated, so its counter can be read. An unchanged count after
    // some ten sampling periods shows that the callbacks were cut off from the entity.
    const int samples = route->samples;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(route->samples, samples);

    // The provider takes it off the schedule and frees it when it goes.
    const ROUTERMonitorable monitorable = route->base._asObservable.asMonitorable;
    ROUTERMonitoringProviderImpl_delete(provider_);
    provider_ = nullptr;
    EXPECT_EQ(deletions_, 1);
    EXPECT_FALSE(ROUTERMonitoringService_isMonitoredEntity(monitoring, &monitorable));
    // TearDown deletes provider_, so it is given a new one.
    ASSERT_NE(provider_ = ROUTERMonitoringProviderImpl_new(&service_), nullptr);
}

TEST_F(MonitoringProvider, ResetVariablesCarryThePublicationPeriod) {
    // Starts zeroed, so the period and the two limits checked below can only come from the reset.
    QEL_Service_Monitoring_StatisticVariable variable{};
    settings_.publishStatusPeriod = {1, 500000000};
    ROUTERMonitoringProviderImpl_resetVariable(&variable, &settings_);
    // 1 s and 500000000 ns give 1000 + 500 = 1500 ms.
    EXPECT_EQ(variable.publication_period_metrics.period_ms, 1500u);
    EXPECT_EQ(variable.publication_period_metrics.count, 0);
    // The limits start at opposite extremes, so the first ordinary value, say 5, is below the
    // minimum and above the maximum and replaces both.
    EXPECT_EQ(variable.publication_period_metrics.minimum, FLT_MAX);
    EXPECT_EQ(variable.publication_period_metrics.maximum, -FLT_MAX);
}

} // namespace
