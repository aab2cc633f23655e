// The generated types come before the engine's public headers.
#include "ServiceCommon.h"

#include "recorder/monitoring/ObservableTopic.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Messages.h"
#include "qel/routing/RoutingServiceAdmin.h"
#include "recorder/config/XmlEntities.hpp"
#include "recorder/config/XmlRouterAdapter.hpp"
#include "recorder/monitoring/TopicAggregate.hpp"
#include "recorder/processors/AbstractProcessor.hpp"
#include "recorder/service/Service.hpp"
#include "router/config/CfgFileAutoTopicRoute.h"
#include "router/service/Processor.h"
#include "xml/Object.h"

namespace qel::recording::monitoring {

namespace {

using config::XmlRouterAdapter;

// Describes one topic and turns its processor's counters into statistics. The names come from the
// topic's XML element or, for a route made by a topic group, from the engine's route
// configuration. The constructor enlists the topic with its session, and with its group if it has
// one, so that they can sum its figures; the destructor withdraws it. Starting finds the route's
// processor and builds the calculators, update_periodic feeds them the counters, and
// collect_periodic takes the snapshots to publish. The calculators are kept only while collection
// runs, and are used under the router's access guard.
const QELXMLUTILSObject *required(const QELXMLUTILSObject *element, const char *what) {
    if (element == nullptr) {
        throw apputils::ServiceException("ObservableTopic", &QEL_LOG_GET_FAILURE_s, what);
    }
    return element;
}

// A missing child gives an empty string and no error, so a route that leaves out the tag can still
// be described.
std::string child_text(const QELXMLUTILSObject *parent, const char *tag) {
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChildWithTag(parent, tag);
    return child != nullptr ? QELXMLUTILSObject_getText(child) : "";
}

// Widens before it multiplies, as a 32-bit product would overflow from about 4.3 million seconds
// on. The rest is cut, not rounded: 12 s and 345678901 ns give 12000 + 345 = 12345.
uint64_t milliseconds(const dds::core::Duration &time) {
    return static_cast<uint64_t>(time.sec()) * 1000u + time.nanosec() / 1000000u;
}

} // namespace

ObservableTopic::ObservableTopic(const RecorderEntityId &entity_id, MonitoringService &service,
                                 Observable &parent)
    : TypedObservable(entity_id, service, parent) {
    Mon::TopicConfig &config = entity_config();
    const QELXMLUTILSObject *element = service.recorder_xml(entity_id);
    // An element in the recorder's XML means the topic was configured by itself. Without one it is
    // taken to come from a topic group, and the route is asked instead.
    if (element != nullptr) {
        // Any other tag ends in an exception before the topic readers below see the element.
        if (std::string(QELXMLUTILSObject_getTagName(element)) != "topic") {
            throw apputils::ServiceException("ObservableTopic",
                                             &QEL_LOG_NOT_SUPPORTED_CONTACT_SUPPORT_s,
                                             "monitoring of user adapters");
        }
        config.topic_name(config::XmlTopic::get_topic_name(element));
        config.registered_type_name(config::XmlTopic::get_registered_type_name(element));
        config.participant_name(config::XmlTopic::get_participant_ref(element));
    } else {
        init_from_group_route();
    }
    // Set to defaults because collect_periodic() dereferences network_performance() without a
    // test.
    entity_periodic().network_performance(QEL::Service::Monitoring::NetworkPerformance(
        QEL::Service::Monitoring::StatisticVariable(),
        QEL::Service::Monitoring::StatisticVariable(),
        QEL::Service::Monitoring::StatisticVariable()));
    entity_periodic().matched_status(QEL::Service::Monitoring::CountStatus());
    routing::monitoring::MonitorableAccessGuard access(service_.router());
    // Comes last, so that the session gets a topic whose configuration is complete, and under the
    // guard, as the publication thread may be summing the session's topics.
    session_topics().add_topic(*this);
}

// A route that a topic group's auto route made: the group, the participant and the topic come
// from the engine's configuration of the route.
void ObservableTopic::init_from_group_route() {
    const std::string route_name = engine_entity_name(entity_id_);
    const auto *route = static_cast<const QELXMLUTILSObject *>(QEL_RoutingService_lookup_xml_entity(
        service_.router()->native(), QEL_ROUTING_SERVICE_ENTITY_KIND_TOPIC_ROUTE,
        route_name.c_str()));
    required(route, "route configuration");
    // The route carries the name of the auto route that made it as a processing instruction; this
    // is the way back from the route to its group.
    const char *auto_route = QELXMLUTILSObject_lookUpProcessingInstruction(
        route, QEL_ROUTING_SERVICE_XML_AUTOROUTE_FQN_PI_NAME);
    if (auto_route == nullptr) {
        throw apputils::ServiceException("ObservableTopic", &QEL_LOG_GET_FAILURE_s,
                                         "topic group of the route");
    }
    // The name is completed with the service's before it is translated: service name svc and
    // instruction text x give svc::x.
    const RecorderEntityId group_id = XmlRouterAdapter::instance().to_recorder_entity(
        routing::EntityKind::AUTO_TOPIC_ROUTE,
        service_.service().property().service_name() + "::" + auto_route);
    Observable *group = parent_->lookup_child(config::EntityKind::TOPIC_GROUP, group_id.name());
    // The group is looked for under the same parent, so its observable has to exist before its
    // topics. A cast of null gives null, so one test covers both a missing group and one that
    // can't take topics.
    auto *topics = dynamic_cast<TopicAggregate *>(group);
    if (topics == nullptr) {
        throw apputils::ServiceException("ObservableTopic", &QEL_LOG_GET_FAILURE_s,
                                         "topic group observable");
    }
    Mon::TopicConfig &config = entity_config();
    config.participant_name(config::XmlTopicGroup::get_participant_ref(
        required(service_.recorder_xml(group_id), "topic group configuration")));
    // The port that names the topic: a recorder's DDS input, a replay's DDS output, and the
    // storage input of a converter, whose routes join two storages.
    const bool converter = service_.role() == ApplicationRoleKind::CONVERTER_APPLICATION;
    const char *port_tag = service_.role() == ApplicationRoleKind::RECORD_APPLICATION ? "dds_input"
                           : converter                                                ? "input"
                                       : "dds_output";
    const QELXMLUTILSObject *port =
        required(QELXMLUTILSObject_getFirstChildWithTag(route, port_tag), port_tag);
    // A converter's port is a storage stream and names it in stream_name; the DDS ports of the
    // other roles use topic_name. The tag of the type is the same for both.
    config.topic_name(child_text(port, converter ? "stream_name" : "topic_name"));
    config.registered_type_name(child_text(port, "registered_type_name"));
    // Links the topic to its group by GUID. The owner GUID remains that of the session, the
    // topic's parent in the tree.
    config.topic_group(group->guid());
    routing::monitoring::MonitorableAccessGuard access(service_.router());
    topics->add_topic(*this);
    // Kept for the destructor, which has to withdraw the topic from this group.
    topic_group_ = group;
}

ObservableTopic::~ObservableTopic() {
    // The engine's calls end first, then both aggregates drop the topic. Without the removals a
    // later sum on the publication thread would reach a destroyed topic.
    stop_collection();
    routing::monitoring::MonitorableAccessGuard access(service_.router());
    if (topic_group_ != nullptr) {
        dynamic_cast<TopicAggregate &>(*topic_group_).remove_topic(*this);
    }
    session_topics().remove_topic(*this);
}

// A cast by reference: a parent that isn't a TopicAggregate raises std::bad_cast here and never
// yields a null to test for.
TopicAggregate &ObservableTopic::session_topics() const {
    return dynamic_cast<TopicAggregate &>(*parent_);
}

void ObservableTopic::start_collection(const dds::core::Duration &sampling_period,
                                       const dds::core::Duration &publication_period) {
    // A converter's routes run the engine's routing processor, which keeps no figures of its
    // own: its topics tell their configuration and events, the service its statistics.
    if (collection_started() || service_.role() == ApplicationRoleKind::CONVERTER_APPLICATION) {
        return;
    }
    const std::string route_name = engine_entity_name(entity_id_);
    auto *host = static_cast<ROUTERProcessor *>(
        QEL_RoutingService_lookup_processor(service_.router()->native(), route_name.c_str()));
    // Two things can be missing: the host for this route, or the processor inside it.
    if (host == nullptr || host->_processor == nullptr) {
        throw apputils::ServiceException("start_collection", &QEL_LOG_GET_FAILURE_s,
                                         "route processor");
    }
    // static_cast checks nothing, so the route's processor data has to be an AbstractProcessor. It
    // also has to outlive the collection, as both periodic hooks read through this pointer.
    processor_ = static_cast<processors::AbstractProcessor *>(host->_processor->processor_data);

    QEL_RoutingServiceStatsCalculatorProperty property{};
    property.sampling_period = routing::monitoring::detail::to_native(sampling_period);
    // The counters are passed on as running totals, not as increments since the last update.
    property.use_accumulated_values = DDS_BOOLEAN_TRUE;
    property.start_time = routing::monitoring::detail::to_native(service_.time());
    // Built in a local array, so a failure halfway through throws with the members untouched and
    // frees what was made.
    std::array<Calculator, CALCULATOR_KIND_COUNT> calculators;
    for (std::size_t kind = 0; kind < CALCULATOR_KIND_COUNT; ++kind) {
        // The starting point is on the scale that update_periodic() uses later: samples for
        // latency, beginning at 0, and milliseconds for throughput, so a service time of 5.25 s
        // gives 5250.
        property.initial_unit = kind == LATENCY_CALCULATOR ? 0 : milliseconds(service_.time());
        calculators[kind].reset(QEL_RoutingServiceStatsCalculator_new(&property));
        if (calculators[kind] == nullptr) {
            throw apputils::ServiceException("start_collection", &QEL_LOG_CREATION_FAILURE_s,
                                             "QEL_RoutingServiceStatsCalculator");
        }
    }
    NativeVariables variables = new_native_variables();
    {
        routing::monitoring::MonitorableAccessGuard access(service_.router());
        // In place before registration, since the first sampling call may come at once.
        calculators_ = std::move(calculators);
        variables_ = std::move(variables);
    }
    try {
        Observable::start_collection(sampling_period, publication_period);
    } catch (...) {
        routing::monitoring::MonitorableAccessGuard access(service_.router());
        // Cleared here because stop_collection() returns early while the flag is false and would
        // leave them behind.
        calculators_ = {};
        variables_ = {};
        throw;
    }
}

void ObservableTopic::stop_collection() {
    if (!collection_started()) {
        return;
    }
    // Has to come before the clearing: collect_periodic() reads variables_ after it has given up
    // the guard, so the guard alone wouldn't protect them.
    Observable::stop_collection();
    // A topic group or session may be summing this topic on the publication thread.
    routing::monitoring::MonitorableAccessGuard access(service_.router());
    calculators_ = {};
    variables_ = {};
}

void ObservableTopic::update_periodic(const dds::core::Duration &now) {
    routing::monitoring::MonitorableAccessGuard access(service_.router());
    // The calculators are set and cleared together, so the first one stands for all.
    if (calculators_[0] == nullptr) {
        return;
    }
    const processors::NetworkPerformanceCounters &counters = processor_->performance_metrics();
    const uint64_t now_ms = milliseconds(now);
    QEL_RoutingServiceStatsCalculator_update(calculators_[THROUGHPUT_BYTES_CALCULATOR].get(),
                                             counters.received_bytes, now_ms);
    QEL_RoutingServiceStatsCalculator_update(calculators_[THROUGHPUT_SAMPLES_CALCULATOR].get(),
                                             counters.received_samples, now_ms);
    // Latency is measured against the number of samples, not against time: if 200 more samples add
    // 600 ms, the growth is 3 ms a sample.
    QEL_RoutingServiceStatsCalculator_update(calculators_[LATENCY_CALCULATOR].get(),
                                             counters.latency_ms,
                                             static_cast<uint64_t>(counters.received_samples));
}

void ObservableTopic::collect_periodic(const dds::core::Duration &) {
    const DDS_Duration_t period =
        routing::monitoring::detail::to_native(service_.property().publication_period());
    routing::monitoring::MonitorableAccessGuard access(service_.router());
    if (calculators_[0] == nullptr) {
        return;
    }
    entity_periodic().matched_status(processor_->matched_status());
    for (std::size_t kind = 0; kind < CALCULATOR_KIND_COUNT; ++kind) {
        // The topic takes its snapshots under its own period id, while its session sums under
        // another.
        QEL_RoutingServiceStatsCalculator_take_snapshot(
            calculators_[kind].get(), variables_[kind].get(), TOPIC_CALCULATOR_PERIOD_ID, &period);
        // Throughput was measured per millisecond and is published per second: 4 bytes per
        // millisecond become 4000.
        scale_by_1000(*variables_[kind]);
    }
    // The conversion needs no guard: variables_ is filled before registration and cleared after
    // the engine's calls have ended.
    access.end();
    from_native(*entity_periodic().network_performance(), variables_);
}

} // namespace qel::recording::monitoring
