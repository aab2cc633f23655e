// The generated types come before the engine's public headers.
#include "ServiceCommon.h"

#include "recorder/monitoring/ObservableTopicGroup.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Messages.h"
#include "recorder/config/XmlEntities.hpp"
#include "recorder/monitoring/ObservableTopic.hpp"

namespace qel::recording::monitoring {

ObservableTopicGroup::ObservableTopicGroup(const RecorderEntityId &entity_id,
                                           MonitoringService &service, Observable &parent)
    : TypedObservable(entity_id, service, parent) {
    // The lookup comes first because everything below reads this element: a group without a
    // configuration throws here and is never built.
    const QELXMLUTILSObject *element = service.recorder_xml(entity_id);
    if (element == nullptr) {
        throw apputils::ServiceException("ObservableTopicGroup", &QEL_LOG_GET_FAILURE_s,
                                         "topic group configuration");
    }
    entity_config().participant_name(config::XmlTopicGroup::get_participant_ref(element));
    // The structure is put in place empty because collect_periodic dereferences it to fill in the
    // sums.
    entity_periodic().network_performance(QEL::Service::Monitoring::NetworkPerformance(
        QEL::Service::Monitoring::StatisticVariable(), QEL::Service::Monitoring::StatisticVariable(),
        QEL::Service::Monitoring::StatisticVariable()));
}

ObservableTopicGroup::~ObservableTopicGroup() {
    // Collection ends before the access is taken, and the topics are detached under it. Each topic
    // holds a plain pointer back to this group, which would dangle after destruction.
    stop_collection();
    routing::monitoring::MonitorableAccessGuard access(service_.router());
    for (ObservableTopic *topic : topics()) {
        topic->clear_group();
    }
}

void ObservableTopicGroup::start_collection(const dds::core::Duration &sampling_period,
                                            const dds::core::Duration &publication_period) {
    if (collection_started()) {
        return;
    }
    // The sums must exist before the base class starts collecting, since collect_periodic fills
    // them; stop_collection therefore releases them only after the base has stopped. The early
    // return above keeps a second start from replacing sums in use.
    create_aggregates();
    Observable::start_collection(sampling_period, publication_period);
}

void ObservableTopicGroup::stop_collection() {
    if (!collection_started()) {
        return;
    }
    Observable::stop_collection();
    release_aggregates();
}

void ObservableTopicGroup::collect_periodic(const dds::core::Duration &) {
    routing::monitoring::MonitorableAccessGuard access(service_.router());
    aggregate(ObservableTopic::TOPIC_GROUP_CALCULATOR_PERIOD_ID,
              service_.property().publication_period());
    entity_periodic().topic_count(static_cast<int64_t>(topic_count()));
    // Only the snapshots and the topic count need the access. The conversion reads sums this group
    // owns, so the access is given up first.
    access.end();
    from_native(*entity_periodic().network_performance(), aggregates());
}

} // namespace qel::recording::monitoring
