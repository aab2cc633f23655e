// A routing service with monitoring on, seen from a monitoring tool: a reader of the monitoring
// topics on the monitoring domain sees the configuration, events and statistics of the service,
// its domain route and its session, and the instances of what is deleted go.
#include "MonitoringTestSupport.hpp"

#include "LogCapture.hpp"
#include "MonitoringEventState.hpp"
#include "TestDomain.hpp"
#include "qel/routing/Monitoring.h"
#include "router/serviceLib/RoutingServiceHandle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

using qel::monitoring::testing::kConfigOps;
using qel::monitoring::testing::kEventOps;
using qel::monitoring::testing::kPeriodicOps;
using qel::monitoring::testing::MonitoringReader;
using qel::monitoring::testing::Received;
using qel::monitoring::testing::waitFor;

using ConfigReader = MonitoringReader<QEL_RoutingService_Monitoring_Config>;
using EventReader = MonitoringReader<QEL_RoutingService_Monitoring_Event>;
using PeriodicReader = MonitoringReader<QEL_RoutingService_Monitoring_Periodic>;

// Takes the raw bytes with an explicit length, so zero bytes inside the GUID do not cut it short.
// The result serves for comparing and as a set key, not for printing.
std::string guidText(const QEL_Service_Monitoring_ResourceGuid &guid) {
    return std::string(reinterpret_cast<const char *>(guid.value), sizeof(guid.value));
}

// The last valid sample of each resource kind.
template <typename Sample>
std::map<int, const Sample *> lastByKind(const std::vector<Received<Sample>> &received) {
    // Keyed by the union's discriminator, so several instances of one kind share an entry and the
    // latest wins. The pointers lead into received and hold only while that vector is unchanged.
    std::map<int, const Sample *> last;
    for (const Received<Sample> &r : received) {
        if (r.valid) {
            last[r.sample.value._d] = &r.sample;
        }
    }
    return last;
}

// Instances seen disposed: a dispose shows on the instance's unread samples, or as a sample
// without data when all were read.
template <typename Sample> size_t countDisposed(const std::vector<Received<Sample>> &received) {
    // Several disposed samples with the same object GUID count once through the set. Samples
    // without data carry no GUID to compare, so each counts for itself: two valid samples of one
    // instance and one without data give 2.
    std::set<std::string> instances;
    size_t withoutData = 0;
    for (const Received<Sample> &r : received) {
        if (r.state != DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE) {
            continue;
        }
        if (r.valid) {
            instances.insert(guidText(r.sample.parent.object_guid));
        } else {
            ++withoutData;
        }
    }
    return instances.size() + withoutData;
}

// Prepares the configuration and properties but does not create the service, so each test can edit
// xml_ first and decide whether to start it.
class EngineMonitoring : public ::testing::Test {
protected:
    void SetUp() override {
        // Three separate domain ids keep the monitoring topics apart from both participants of the
        // domain route.
        monitoringDomain_ = qel::testing::reserveDomainId();
        const int domainA = qel::testing::reserveDomainId();
        const int domainB = qel::testing::reserveDomainId();
        // Publication every 200 ms and sampling every 100 ms keep the waits short, with about two
        // samples in each published period. The names Mon, D, A, B and S come back in the resource
        // ids and session names the tests expect.
        xml_ = "<dds><routing_service name=\"Mon\">"
               "<monitoring><enabled>true</enabled><domain_id>" +
               std::to_string(monitoringDomain_) +
               "</domain_id>"
               "<status_publication_period><sec>0</sec><nanosec>200000000</nanosec>"
               "</status_publication_period>"
               "<statistics_sampling_period><sec>0</sec><nanosec>100000000</nanosec>"
               "</statistics_sampling_period></monitoring>"
               "<domain_route name=\"D\">"
               "<participant name=\"A\"><domain_id>" +
               std::to_string(domainA) +
               "</domain_id></participant>"
               "<participant name=\"B\"><domain_id>" +
               std::to_string(domainB) +
               "</domain_id></participant>"
               "<session name=\"S\"/>"
               "</domain_route></routing_service></dds>";
        // Points into the buffer of xml_. Editing the string may move that buffer, so a test that
        // changes xml_ has to set this pointer again before creating the service.
        strings_[0] = xml_.c_str();
        property_ = QEL_ROUTING_SERVICE_PROPERTY_DEFAULT;
        property_.cfg_strings = strings_;
        property_.cfg_strings_count = 1;
        property_.skip_default_files = 1;
        property_.service_name = const_cast<char *>("Mon");
        property_.application_name = const_cast<char *>("MonApp");
    }
    // Runs even after a failed ASSERT and so cleans up a service the test left behind. A test that
    // deletes the service itself must reset service_ to null, or it would be deleted twice.
    void TearDown() override {
        if (service_ != nullptr) {
            QEL_RoutingService_delete(service_);
        }
    }

    int monitoringDomain_ = 0;
    std::string xml_;
    // property_ refers to this array, and the array to the text of xml_, so all three are members
    // and live through the whole test.
    const char *strings_[1] = {nullptr};
    QEL_RoutingServiceProperty property_{};
    QEL_RoutingService *service_ = nullptr;
    qel::testing::LogCapture log_{0x03};
};

TEST_F(EngineMonitoring, ToolSeesTheTreeItsStatesAndStatisticsAndLateJoinersGetTheLastConfig) {
    // The three readers exist before the service does, so they can follow it from its first
    // samples on.
    ConfigReader configs(monitoringDomain_, "qel/service/monitoring/config",
                         "QEL::Service::Monitoring::Config", kConfigOps);
    EventReader events(monitoringDomain_, "qel/service/monitoring/event",
                       "QEL::Service::Monitoring::Event", kEventOps);
    PeriodicReader periodics(monitoringDomain_, "qel/service/monitoring/periodic",
                             "QEL::Service::Monitoring::Periodic", kPeriodicOps);
    service_ = QEL_RoutingService_new(&property_);
    ASSERT_NE(service_, nullptr) << log_.text();
    ASSERT_TRUE(QEL_RoutingService_start(service_)) << log_.text();

    const int service = QEL_Service_Monitoring_ROUTING_SERVICE;
    const int domainRoute = QEL_Service_Monitoring_ROUTING_DOMAIN_ROUTE;
    const int session = QEL_Service_Monitoring_ROUTING_SESSION;
    // Three kinds means service, domain route and session have all arrived. The assertion also
    // protects the lookups below: operator[] on an absent kind would insert a null pointer, which
    // would then be dereferenced.
    ASSERT_TRUE(waitFor([&] { return lastByKind(configs.take()).size() >= 3; }))
        << lastByKind(configs.take()).size();
    auto config = lastByKind(configs.take());
    // The kind used for the lookup is the union's discriminator, so it also decides which member
    // of _u may be read.
    const QEL_RoutingService_Monitoring_ServiceConfig &serviceConfig =
        config[service]->value._u.routing_service;
    EXPECT_STREQ(serviceConfig.parent.resource_id, "/routing_services/Mon");
    EXPECT_STREQ(serviceConfig.application_name, "MonApp");
    EXPECT_NE(std::strstr(serviceConfig.parent.configuration, "<routing_service"), nullptr);
    // The configuration of the service leaves out its child resources.
    EXPECT_EQ(std::strstr(serviceConfig.parent.configuration, "domain_route"), nullptr);
    EXPECT_GT(serviceConfig.process->id, 0u);
    EXPECT_GT(serviceConfig.host->total_memory_kb, 0);
    // guidText returns the full array whatever it holds, so this pins the GUID's length of 16
    // bytes, not its content.
    EXPECT_EQ(guidText(serviceConfig.application_guid).size(), 16u);

    // The owner chain: session -> domain route -> service.
    EXPECT_EQ(guidText(config[domainRoute]->parent.owner_guid),
              guidText(config[service]->parent.object_guid));
    EXPECT_EQ(guidText(config[session]->parent.owner_guid),
              guidText(config[domainRoute]->parent.object_guid));
    const QEL_RoutingService_Monitoring_DomainRouteConfig &routeConfig =
        config[domainRoute]->value._u.routing_domain_route;
    EXPECT_STREQ(routeConfig.parent.resource_id, "/routing_services/Mon/domain_routes/D");
    // Has to stop the test on failure, since the element at index 0 is dereferenced next. The two
    // connections are participants A and B.
    ASSERT_EQ(
        QEL_RoutingService_Monitoring_ConnectionConfigInfoSeq_get_length(routeConfig.connections),
        2);
    const QEL_RoutingService_Monitoring_ConnectionConfigInfo *first =
        QEL_RoutingService_Monitoring_ConnectionConfigInfoSeq_get_reference(routeConfig.connections,
                                                                            0);
    EXPECT_STREQ(first->name, "A");
    EXPECT_EQ(first->_cxx_class, QEL_RoutingService_Monitoring_DDS);
    EXPECT_NE(std::strstr(first->configuration, "<participant"), nullptr);
    EXPECT_STREQ(config[session]->value._u.routing_session.parent.resource_id,
                 "/routing_services/Mon/domain_routes/D/sessions/S");

    // Every entity reports STARTED; the started domain route names its participants' keys.
    ASSERT_TRUE(waitFor([&] {
        // The size test comes first so that the && chain does not look up a kind that has not
        // arrived. Only the latest state of each kind is kept, so earlier states are passed over
        // here.
        auto last = lastByKind(events.take());
        return last.size() >= 3 &&
               last[service]->value._u.routing_service.parent.state == QEL_Service_STARTED &&
               last[domainRoute]->value._u.routing_domain_route.parent.state ==
                   QEL_Service_STARTED &&
               last[session]->value._u.routing_session.parent.state == QEL_Service_STARTED;
    }));
    auto event = lastByKind(events.take());
    const QEL_RoutingService_Monitoring_DomainRouteEvent &routeEvent =
        event[domainRoute]->value._u.routing_domain_route;
    // As with the configuration, the length is asserted before an element is fetched. Index 1 is
    // the second participant in the XML, B.
    ASSERT_EQ(
        QEL_RoutingService_Monitoring_ConnectionEventInfoSeq_get_length(routeEvent.connections), 2);
    const QEL_RoutingService_Monitoring_ConnectionEventInfo *keyed =
        QEL_RoutingService_Monitoring_ConnectionEventInfoSeq_get_reference(routeEvent.connections,
                                                                           1);
    EXPECT_STREQ(keyed->name, "B");
    // The key is an optional member reached through a pointer, so a null must end the test before
    // the words are read.
    ASSERT_NE(keyed->participant_key, nullptr);
    // Joining the words with a bitwise OR gives zero only if all three are zero, so one nonzero
    // word is enough.
    EXPECT_NE(keyed->participant_key->value[0] | keyed->participant_key->value[1] |
                  keyed->participant_key->value[2],
              0u);

    // Periodic samples of all three, the service's with the process and host figures.
    ASSERT_TRUE(waitFor([&] {
        // Waits for CPU figures as well as for the sample itself. A count of 0 means the variable
        // holds no data, while a level such as memory or CPU use reports -1, so the test is for
        // anything but 0 and not for a positive count.
        auto last = lastByKind(periodics.take());
        return last.size() >= 3 &&
               last[service]->value._u.routing_service.process->uptime_sec >= 0 &&
               last[service]
                       ->value._u.routing_service.host->cpu_usage_percentage
                       ->publication_period_metrics.count != 0;
    }));
    auto periodic = lastByKind(periodics.take());
    const QEL_RoutingService_Monitoring_ServicePeriodic &servicePeriodic =
        periodic[service]->value._u.routing_service;
    EXPECT_GT(servicePeriodic.host->uptime_sec, 0);
    // The period is the configured publication period: 200000000 ns is 200 ms.
    EXPECT_EQ(servicePeriodic.process->physical_memory_kb->publication_period_metrics.period_ms,
              200u);
    EXPECT_GT(servicePeriodic.process->physical_memory_kb->publication_period_metrics.mean, 0.0f);
    // Without routes the session's and the domain route's sums hold no data.
    EXPECT_EQ(
        periodic[domainRoute]
            ->value._u.routing_domain_route.in_samples_per_sec->publication_period_metrics.count,
        0);

    // A tool that joins late gets the last Config of every entity.
    ConfigReader late(monitoringDomain_, "qel/service/monitoring/config",
                      "QEL::Service::Monitoring::Config", kConfigOps);
    // This reader has its own set of received samples, so what configs saw earlier cannot satisfy
    // the wait.
    ASSERT_TRUE(waitFor([&] { return lastByKind(late.take()).size() >= 3; }));

    // Stopping deletes the domain route and its session: their instances are disposed.
    ASSERT_TRUE(QEL_RoutingService_stop(service_));
    // Two, not three: the service outlives the stop, and its instance goes only when it is deleted
    // below.
    EXPECT_TRUE(waitFor([&] { return countDisposed(configs.take()) >= 2; }));
    EXPECT_TRUE(waitFor([&] { return countDisposed(periodics.take()) >= 2; }));
    // The service's event stays available after the stop because its instance is not disposed yet;
    // the latest one must now say STOPPED.
    EXPECT_TRUE(waitFor([&] {
        auto last = lastByKind(events.take());
        return last[service]->value._u.routing_service.parent.state == QEL_Service_STOPPED;
    }));
    // Deleting the service disposes its own instance too.
    QEL_RoutingService_delete(service_);
    // Keeps TearDown from deleting the service a second time.
    service_ = nullptr;
    // The two disposals from the stop are still counted, so the service's own brings the total to
    // 3.
    EXPECT_TRUE(waitFor([&] { return countDisposed(configs.take()) >= 3; }));
}

} // namespace

namespace {

TEST_F(EngineMonitoring, PublicInterfaceRefusesBadArgumentsAndMonitorablesWhileStopped) {
    // Without monitoring the engine's monitoring threads do not run.
    const std::string off = "<monitoring><enabled>true</enabled>";
    // The search text starts at the monitoring tag and must be present: if find returned npos,
    // replace would throw out_of_range.
    xml_.replace(xml_.find(off), off.size(), "<monitoring><enabled>false</enabled>");
    // The edit may have moved the string's buffer, so the pointer is taken again before the
    // service reads it.
    strings_[0] = xml_.c_str();
    service_ = QEL_RoutingService_new(&property_);
    ASSERT_NE(service_, nullptr) << log_.text();

    // Lambdas without captures convert to the plain function pointers the C struct holds. Their
    // bodies are empty because registration is refused here and the data pointer is null.
    QEL_RoutingServiceMonitorable monitorable = {[](void *, const QEL_RoutingServiceNtpTime *) {},
                                                 [](void *, const QEL_RoutingServiceNtpTime *) {},
                                                 nullptr};
    const DDS_Duration_t period = {1, 0};
    // The service has been created but not started, which counts as stopped. The failure shows
    // both as -1 and as two log entries, the reason and the operation that failed.
    EXPECT_EQ(QEL_RoutingService_register_monitorable(service_, &monitorable, &period, &period),
              -1);
    EXPECT_TRUE(log_.contains("monitorables cannot be added while stopped"));
    EXPECT_TRUE(log_.contains("adding monitored entity"));
    // The service is still stopped, yet the log names the argument, so a null monitorable is
    // reported as such in this state too.
    EXPECT_EQ(QEL_RoutingService_register_monitorable(service_, nullptr, &period, &period), -1);
    EXPECT_TRUE(log_.contains("bad parameter monitorable"));

    // A host's own topic on the engine's monitoring participant.
    const QEL_RoutingServiceMonitoringTypePlugin plugin = {
        reinterpret_cast<const DDS_TypeCode *(*)(void)>(
            QEL_RoutingService_Monitoring_Config_get_typecode),
        reinterpret_cast<DDS_Long (*)(char *, DDS_UnsignedLong *, const void *)>(
            QEL_RoutingService_Monitoring_ConfigPlugin_serialize_to_cdr_buffer)};
    // Registration succeeds although the service is not started and monitoring is disabled in its
    // configuration.
    QEL_RoutingServiceMonitoringTopicHandle *handle = QEL_RoutingService_register_monitoring_topic(
        service_, "HostTopic", "QEL::Service::Monitoring::Config", &plugin);
    ASSERT_NE(handle, nullptr) << log_.text();
    // Empties the captured log so that the message looked for next can only come from the call
    // that follows.
    log_.clear();
    EXPECT_EQ(QEL_RoutingService_publish_monitoring_data(service_, handle, nullptr), -1);
    EXPECT_TRUE(log_.contains("bad parameter data"));
    QEL_RoutingService_unregister_monitoring_topic(service_, handle);

    QEL_RoutingServiceMonitorable *application =
        QEL_RoutingService_initialize_monitorable_application(service_, nullptr, nullptr);
    ASSERT_NE(application, nullptr);
    // Asking again returns the same object instead of a second one, and the single finalize below
    // is all this test uses to end it.
    EXPECT_EQ(QEL_RoutingService_initialize_monitorable_application(service_, nullptr, nullptr),
              application);
    QEL_RoutingService_finalize_monitorable_application(service_);

    // Only a session has a session monitor, and only while it exists.
    ASSERT_TRUE(QEL_RoutingService_start(service_)) << log_.text();
    // D names the domain route, which is not a session. A session is addressed with its parent's
    // name, as in D::S below.
    EXPECT_EQ(QEL_RoutingService_create_monitorable_session(service_, "D"), nullptr);
    EXPECT_TRUE(log_.contains("session not found with fully qualified name=D"));
    QEL_RoutingServiceMonitorable *session =
        QEL_RoutingService_create_monitorable_session(service_, "D::S");
    ASSERT_NE(session, nullptr) << log_.text();
    // The session monitor is given back while the session still exists, before TearDown deletes
    // the service.
    QEL_RoutingService_delete_monitorable_session(service_, session);

    // After a reset the range is inverted: the minimum is the largest float and the maximum its
    // negative. The first value compared with them then becomes both, so a first value of 10 would
    // give minimum 10 and maximum 10.
    QEL_Service_Monitoring_StatisticVariable variable{};
    QEL_RoutingServiceStatsCalculator_reset_variable(&variable);
    EXPECT_EQ(variable.publication_period_metrics.count, 0);
    EXPECT_EQ(variable.publication_period_metrics.minimum, 3.4028235e38f);
    EXPECT_EQ(variable.publication_period_metrics.maximum, -3.4028235e38f);

    QEL_RoutingServiceNtpTime first{}, second{};
    ASSERT_EQ(QEL_RoutingService_get_time(service_, &first), 0);
    ASSERT_EQ(QEL_RoutingService_get_time(service_, &second), 0);
    // Both readings usually fall within the same second, so equality must pass. The fractions are
    // not compared.
    EXPECT_GE(second.sec, first.sec);
}

} // namespace

namespace {

// A null pointer and a key whose four words are all zero both count as no key.
bool hasKey(const QEL_Service_BuiltinTopicKey *key) {
    return key != nullptr && (key->value[0] | key->value[1] | key->value[2] | key->value[3]) != 0;
}

// Inputs and outputs keep their shared part in different union members; this picks the right one.
// Any kind other than input is read as output, so pass only those two. The reference leads into
// the event and lives as long as it does.
const QEL_RoutingService_Monitoring_StreamPortEvent &
portEvent(const QEL_RoutingService_Monitoring_Event &event) {
    return event.value._d == QEL_Service_Monitoring_ROUTING_INPUT
               ? event.value._u.routing_input.parent
               : event.value._u.routing_output.parent;
}

// Turns a sequence into one string, so a failed comparison prints both sequences in full. States 1
// and 2 give "1 2 "; the trailing space appears on both sides and does not matter.
std::string statesText(const std::vector<int> &states) {
    std::string text;
    for (int state : states) {
        text += std::to_string(state) + " ";
    }
    return text;
}

// Every kind of entity (one of each) publishes the states it passes through in order, from its
// creation through the service's start, stop and deletion; a DDS input and output publish the key
// of their DataReader and DataWriter while they are enabled.
TEST_F(EngineMonitoring, EachEntityPublishesItsStatesInLifeCycleOrder) {
    // Replaces every occurrence and resumes after the inserted text. Without that step the first
    // edit would never end, because its replacement for "<dds>" begins with "<dds>" itself. Text
    // that is not found leaves xml_ as it was.
    auto replace = [this](const std::string &from, const std::string &to) {
        for (size_t at = xml_.find(from); at != std::string::npos;
             at = xml_.find(from, at + to.size())) {
            xml_.replace(at, from.size(), to);
        }
    };
    // Shared by the route's input and output. No other application uses the topic in this test, so
    // the ports have to be enabled without waiting for one, as the wait for their second event
    // below shows.
    const std::string head = "<creation_mode>IMMEDIATE</creation_mode><registered_type_name>"
                             "ShapeType</registered_type_name><topic_name>Square</topic_name>";
    replace("<dds>", "<dds><types><struct name=\"ShapeType\"><member name=\"x\" type=\"int32\"/>"
                     "</struct></types>");
    // Matches the end of both participants, so the type is registered on A and on B. The
    // monitoring section's domain_id is followed by a different tag and stays untouched.
    replace("</domain_id></participant>",
            "</domain_id><register_type name=\"ShapeType\" type_ref=\"ShapeType\"/></participant>");
    // Every Event sample stays in the writer's history, so a reader that matches late still sees
    // each state.
    replace("</monitoring>",
            "<datawriter_qos><durability><kind>TRANSIENT_LOCAL_DURABILITY_QOS</kind></durability>"
            "<history><kind>KEEP_ALL_HISTORY_QOS</kind></history></datawriter_qos></monitoring>");
    // Adds one auto route and one route, so each kind has a single entity and its events form one
    // sequence. The auto route's filter names a topic other than Square, which keeps it from
    // adding routes of its own.
    replace(
        "<session name=\"S\"/>",
        "<session name=\"S\"><auto_topic_route name=\"AR\"><input participant=\"A\">"
        "<allow_topic_name_filter>Unused</allow_topic_name_filter></input>"
        "<output participant=\"B\"><allow_topic_name_filter>Unused</allow_topic_name_filter>"
        "</output></auto_topic_route><route name=\"R\"><dds_input name=\"in\" participant=\"A\">" +
            head + "</dds_input><dds_output name=\"out\" participant=\"B\">" + head +
            "</dds_output></route></session>");
    // Set only after the last edit, since each replacement may move the text.
    strings_[0] = xml_.c_str();
    EventReader events(monitoringDomain_, "qel/service/monitoring/event",
                       "QEL::Service::Monitoring::Event", kEventOps);
    service_ = QEL_RoutingService_new(&property_);
    ASSERT_NE(service_, nullptr) << log_.text();
    ASSERT_TRUE(QEL_RoutingService_start(service_)) << log_.text();

    // The Event samples of one kind, in arrival order.
    auto eventsOf = [&](int kind) {
        std::vector<const QEL_RoutingService_Monitoring_Event *> found;
        for (const Received<QEL_RoutingService_Monitoring_Event> &r : events.take()) {
            if (r.valid && r.sample.value._d == kind) {
                found.push_back(&r.sample);
            }
        }
        return found;
    };
    // Maps the events of a kind to their state numbers, keeping arrival order. Each call takes
    // again, so a wait built on it sees new samples.
    auto statesOf = [&](int kind) {
        std::vector<int> states;
        for (const QEL_RoutingService_Monitoring_Event *e : eventsOf(kind)) {
            states.push_back(qel::testing::eventState(e->value));
        }
        return states;
    };
    const int ports[] = {QEL_Service_Monitoring_ROUTING_INPUT,
                         QEL_Service_Monitoring_ROUTING_OUTPUT};
    // Both ports must have reported their creation and enabling before the service is stopped, or
    // the test would race the start it wants to observe.
    for (int kind : ports) {
        ASSERT_TRUE(waitFor([&] { return eventsOf(kind).size() >= 2; })) << kind;
    }
    ASSERT_TRUE(QEL_RoutingService_stop(service_));
    QEL_RoutingService_delete(service_);
    // The service is gone before anything is compared, because the last DISABLED belongs to its
    // shutdown. The reader is a local of this test and outlives it.
    service_ = nullptr;

    constexpr int DISABLED = QEL_Service_DISABLED;
    constexpr int ENABLED = QEL_Service_ENABLED;
    constexpr int STARTED = QEL_Service_STARTED;
    constexpr int STOPPED = QEL_Service_STOPPED;
    // One row per kind with the complete sequence expected. Only the route passes through RUNNING
    // and PAUSED, between its start and its stop.
    const struct {
        int kind;
        std::vector<int> states;
    } cases[] = {
        {QEL_Service_Monitoring_ROUTING_SERVICE, {DISABLED, ENABLED, STARTED, STOPPED, DISABLED}},
        {QEL_Service_Monitoring_ROUTING_DOMAIN_ROUTE,
         {DISABLED, ENABLED, STARTED, STOPPED, DISABLED}},
        {QEL_Service_Monitoring_ROUTING_SESSION, {DISABLED, ENABLED, STARTED, STOPPED, DISABLED}},
        {QEL_Service_Monitoring_ROUTING_AUTO_ROUTE,
         {DISABLED, ENABLED, STARTED, STOPPED, DISABLED}},
        {QEL_Service_Monitoring_ROUTING_ROUTE,
         {DISABLED, ENABLED, STARTED, QEL_Service_RUNNING, QEL_Service_PAUSED, STOPPED, DISABLED}},
        // A DDS port publishes nothing when it starts or stops.
        {QEL_Service_Monitoring_ROUTING_INPUT, {DISABLED, ENABLED, DISABLED}},
        {QEL_Service_Monitoring_ROUTING_OUTPUT, {DISABLED, ENABLED, DISABLED}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        // The result is left unused on purpose: after a timeout the comparison below still runs
        // and prints the states that did arrive. It also catches surplus states, which the >= lets
        // through.
        waitFor([&] { return statesOf(c.kind).size() >= c.states.size(); });
        EXPECT_EQ(statesText(statesOf(c.kind)), statesText(c.states));
    }

    for (int kind : ports) {
        SCOPED_TRACE(kind);
        const auto found = eventsOf(kind);
        // Ends the test on any other number, since the three elements are indexed directly below.
        ASSERT_EQ(found.size(), 3u) << "created, enabled, disabled";
        EXPECT_EQ(portEvent(*found[0]).endpoint_key, nullptr);
        // Index 1 is the ENABLED event, the only one of the three that may carry a key; the
        // DISABLED events on either side must have a null pointer.
        EXPECT_TRUE(hasKey(portEvent(*found[1]).endpoint_key));
        EXPECT_EQ(portEvent(*found[2]).endpoint_key, nullptr);
    }
    const QEL_Service_BuiltinTopicKey *inputKey =
        portEvent(*eventsOf(QEL_Service_Monitoring_ROUTING_INPUT)[1]).endpoint_key;
    const QEL_Service_BuiltinTopicKey *outputKey =
        portEvent(*eventsOf(QEL_Service_Monitoring_ROUTING_OUTPUT)[1]).endpoint_key;
    // The DataReader and the DataWriter are separate entities, so equal keys would mean one port
    // had published the other's.
    EXPECT_NE(std::memcmp(inputKey->value, outputKey->value, sizeof(outputKey->value)), 0);
}

} // namespace

namespace {

// Reuses the generated Config type for a host's topic. The casts fit its typed functions to the
// generic signatures of the C table, so the data published through this plugin must be a Config
// sample.
const QEL_RoutingServiceMonitoringTypePlugin kConfigPlugin = {
    reinterpret_cast<const DDS_TypeCode *(*)(void)>(
        QEL_RoutingService_Monitoring_Config_get_typecode),
    reinterpret_cast<DDS_Long (*)(char *, DDS_UnsignedLong *, const void *)>(
        QEL_RoutingService_Monitoring_ConfigPlugin_serialize_to_cdr_buffer)};

// The service is created but never started: with monitoring enabled, a host can publish and
// dispose through it in that state.
TEST_F(EngineMonitoring, HostPublishesAndDisposesItsOwnSamplesOnTheMonitoringDomain) {
    ConfigReader tool(monitoringDomain_, "HostTopic", "QEL::Service::Monitoring::Config",
                      kConfigOps);
    service_ = QEL_RoutingService_new(&property_);
    ASSERT_NE(service_, nullptr) << log_.text();
    QEL_RoutingServiceMonitoringTopicHandle *handle = QEL_RoutingService_register_monitoring_topic(
        service_, "HostTopic", "QEL::Service::Monitoring::Config", &kConfigPlugin);
    ASSERT_NE(handle, nullptr) << log_.text();

    QEL_RoutingService_Monitoring_Config sample;
    // Prepares the members of the sample before use; the finalize near the end of the test is its
    // counterpart and comes after the last call that reads the sample.
    ASSERT_TRUE(QEL_RoutingService_Monitoring_Config_initialize(&sample));
    // An arbitrary mark, read back at the other end. It also gives the instance its GUID, which
    // the dispose below passes again.
    sample.parent.object_guid.value[0] = 7;
    EXPECT_EQ(QEL_RoutingService_publish_monitoring_data(service_, handle, &sample), 0);
    ASSERT_TRUE(waitFor([&] { return !tool.take().empty(); }));
    // The reference leads into the reader's received samples, so it is used up before take is
    // called again.
    const Received<QEL_RoutingService_Monitoring_Config> &published = tool.take().front();
    ASSERT_TRUE(published.valid);
    EXPECT_EQ(published.sample.parent.object_guid.value[0], 7);

    EXPECT_EQ(QEL_RoutingService_dispose_monitoring_data(service_, handle, &sample), 0);
    // Exactly 1, because one instance was published. countDisposed covers both ways the dispose
    // may show: on the sample already received or as one without data.
    EXPECT_TRUE(waitFor([&] { return countDisposed(tool.take()) == 1; }));
    EXPECT_EQ(QEL_RoutingService_dispose_monitoring_data(service_, handle, nullptr), -1);
    EXPECT_TRUE(log_.contains("bad parameter data"));
    QEL_RoutingService_Monitoring_Config_finalize(&sample);
    QEL_RoutingService_unregister_monitoring_topic(service_, handle);
}

// Periodic records of the common monitoring types, with their (optional) statistic variables.
template <typename Record> struct Allocated {
    // The generated types come with their own C functions, so the matching pair is passed in, and
    // the destructor calls the one kept here.
    Allocated(DDS_Boolean (*initialize)(Record *, const DDS_TypeAllocationParams_t *),
              void (*finalize)(Record *, DDS_Boolean))
        : finalize_(finalize) {
        // All allocation flags are set so that the optional members get memory too; the tests
        // dereference pointers such as cpu_usage_percentage without checking them.
        const DDS_TypeAllocationParams_t all = {DDS_BOOLEAN_TRUE, DDS_BOOLEAN_TRUE,
                                                DDS_BOOLEAN_TRUE};
        // An EXPECT because GoogleTest's ASSERT macros return from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE(initialize(&record, &all));
    }
    // The flag matches the allocation above: the members reached through pointers are released as
    // well.
    ~Allocated() { finalize_(&record, DDS_BOOLEAN_TRUE); }
    // A copy would share the record's pointers, and both destructors would finalize them.
    Allocated(const Allocated &) = delete;
    Allocated &operator=(const Allocated &) = delete;

    Record record{};
    void (*finalize_)(Record *, DDS_Boolean);
};

// The fraction counts in units of 1/2^32 second, so it is multiplied by 10^9 and shifted right by
// 32: 2147483648 becomes 500000000 ns. Widening to 64 bits first keeps the product from
// overflowing, and the result stays below one second.
DDS_Duration_t durationOf(const QEL_RoutingServiceNtpTime &time) {
    return {static_cast<DDS_Long>(time.sec),
            static_cast<DDS_UnsignedLong>((static_cast<uint64_t>(time.frac) * 1000000000u) >> 32)};
}

TEST_F(EngineMonitoring, HostCollectsApplicationSessionAndCalculatorStatistics) {
    const std::string session = "<session name=\"S\"/>";
    // A pool of two threads, so the session's statistics below must list exactly two elements.
    xml_.replace(xml_.find(session), session.size(),
                 "<session name=\"S\"><thread_pool><size>2</size></thread_pool></session>");
    strings_[0] = xml_.c_str();
    service_ = QEL_RoutingService_new(&property_);
    ASSERT_NE(service_, nullptr) << log_.text();
    ASSERT_TRUE(QEL_RoutingService_start(service_)) << log_.text();
    const DDS_Duration_t second = {1, 0};
    QEL_RoutingServiceNtpTime now{};

    // The process and host figures: sampled by the application monitorable, summed up per
    // publication period.
    QEL_RoutingServiceMonitorable *application =
        QEL_RoutingService_initialize_monitorable_application(service_, nullptr, nullptr);
    ASSERT_NE(application, nullptr) << log_.text();
    // Sets the one-second period before any sample is taken; the same period is passed when the
    // figures are collected.
    ASSERT_TRUE(QEL_RoutingService_reset_monitorable_application_statistics(service_, &second));
    // The test drives the sampling itself through the callback. After the loop now holds the time
    // of the last sample, which is then the time of the collection.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(QEL_RoutingService_get_time(service_, &now), 0);
        application->sample_status(application->monitorable_data, &now);
    }
    Allocated<QEL_Service_Monitoring_ProcessPeriodic> process(
        QEL_Service_Monitoring_ProcessPeriodic_initialize_w_params,
        QEL_Service_Monitoring_ProcessPeriodic_finalize_ex);
    Allocated<QEL_Service_Monitoring_HostPeriodic> host(
        QEL_Service_Monitoring_HostPeriodic_initialize_w_params,
        QEL_Service_Monitoring_HostPeriodic_finalize_ex);
    const DDS_Duration_t at = durationOf(now);
    QEL_RoutingService_begin_monitorable_access(service_);
    QEL_RoutingService_collect_application_stats(service_, &process.record, &host.record, &second,
                                                 &at);
    QEL_RoutingService_end_monitorable_access(service_);
    for (const QEL_Service_Monitoring_StatisticVariable *variable :
         {process.record.cpu_usage_percentage, process.record.physical_memory_kb,
          process.record.total_memory_kb, host.record.cpu_usage_percentage,
          host.record.free_memory_kb, host.record.free_swap_memory_kb}) {
        // The one-second period expressed in milliseconds.
        EXPECT_EQ(variable->publication_period_metrics.period_ms, 1000u);
    }
    // Levels, not counters: no total count.
    EXPECT_EQ(process.record.physical_memory_kb->publication_period_metrics.count, -1);
    EXPECT_GT(process.record.physical_memory_kb->publication_period_metrics.mean, 0.0f);
    // A process that has just started may report 0 whole seconds, so only the host's uptime has to
    // be positive.
    EXPECT_GE(process.record.uptime_sec, 0);
    EXPECT_GT(host.record.uptime_sec, 0);
    // Leaving out the host record is refused. The log quotes the failed condition after macro
    // expansion, which is why NULL appears as ((void *)0).
    QEL_RoutingService_collect_application_stats(service_, &process.record, nullptr, &second, &at);
    EXPECT_TRUE(log_.contains("hostPeriodic == ((void *)0)"));

    // One element per thread of the session's pool.
    QEL_RoutingServiceMonitorable *monitor =
        QEL_RoutingService_create_monitorable_session(service_, "D::S");
    ASSERT_NE(monitor, nullptr) << log_.text();
    Allocated<QEL_Service_Monitoring_ThreadPoolPeriodic> pool(
        QEL_Service_Monitoring_ThreadPoolPeriodic_initialize_w_params,
        QEL_Service_Monitoring_ThreadPoolPeriodic_finalize_ex);
    // The pool's threads are listed once they have started.
    EXPECT_TRUE(waitFor([&] {
        // Samples and collects again on every try, since a single collection could come before
        // both threads are listed. The callbacks take the monitorable's data pointer, not the
        // monitorable.
        monitor->sample_status(monitor->monitorable_data, &now);
        QEL_RoutingService_collect_monitorable_session_stats(monitor->monitorable_data,
                                                             &pool.record, &second, &at);
        return QEL_Service_Monitoring_ThreadPeriodicSeq_get_length(pool.record.threads) == 2;
    }));
    // The EXPECT above does not end the test on a timeout. This does, because elements 0 and 1 are
    // dereferenced next.
    ASSERT_EQ(QEL_Service_Monitoring_ThreadPeriodicSeq_get_length(pool.record.threads), 2);
    for (int i = 0; i < 2; ++i) {
        const QEL_Service_Monitoring_ThreadPeriodic *thread =
            QEL_Service_Monitoring_ThreadPeriodicSeq_get_reference(pool.record.threads, i);
        EXPECT_NE(thread->id, 0u);
        EXPECT_EQ(thread->cpu_usage_percentage->publication_period_metrics.period_ms, 1000u);
    }
    QEL_RoutingService_delete_monitorable_session(service_, monitor);

    // A host's own calculator: increments of 10, 20 and 30 over one unit each; the count is
    // their total.
    const QEL_RoutingServiceStatsCalculatorProperty property = {second, 0, DDS_BOOLEAN_FALSE,
                                                                {0, 0}};
    QEL_RoutingServiceStatsCalculator *calculator =
        QEL_RoutingServiceStatsCalculator_new(&property);
    ASSERT_NE(calculator, nullptr) << log_.text();
    // The total is 10 + 20 + 30 = 60 over 3 units, so the mean is 20. With one unit per update the
    // rates equal the values, which makes the minimum 10 and the maximum 30.
    for (DDS_LongLong value : {10, 20, 30}) {
        QEL_RoutingServiceStatsCalculator_update(calculator, value, 1);
    }
    QEL_Service_Monitoring_StatisticVariable variable{};
    QEL_RoutingServiceStatsCalculator_take_snapshot(calculator, &variable, 0, &second);
    const QEL_Service_Monitoring_StatisticMetrics &metrics = variable.publication_period_metrics;
    EXPECT_EQ(metrics.period_ms, 1000u);
    EXPECT_EQ(metrics.count, 60);
    EXPECT_FLOAT_EQ(metrics.mean, 20.0f);
    EXPECT_FLOAT_EQ(metrics.minimum, 10.0f);
    EXPECT_FLOAT_EQ(metrics.maximum, 30.0f);
    // Aggregating into a reset variable takes the input's figures.
    QEL_Service_Monitoring_StatisticVariable sum{};
    // Starts from the empty range instead of the zeros left by the braces, where 0 would stand as
    // a minimum below 10. After the reset, the input's 10 and 30 take the place of both limits and
    // its count of 60 is added to 0.
    QEL_RoutingServiceStatsCalculator_reset_variable(&sum);
    QEL_RoutingServiceStatsCalculator_aggregate(&sum, &variable);
    EXPECT_EQ(sum.publication_period_metrics.count, 60);
    EXPECT_FLOAT_EQ(sum.publication_period_metrics.minimum, 10.0f);
    EXPECT_FLOAT_EQ(sum.publication_period_metrics.maximum, 30.0f);
    // The snapshot and the sum are the test's own structs, so they do not depend on the calculator
    // once it is deleted.
    QEL_RoutingServiceStatsCalculator_delete(calculator);
}

} // namespace
