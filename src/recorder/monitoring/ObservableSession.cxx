// The generated types come before the engine's public headers.
#include "ServiceCommon.h"

#include "recorder/monitoring/ObservableSession.hpp"

#include "apputils/ServiceException.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "recorder/config/XmlEntities.hpp"
#include "recorder/config/XmlRouterAdapter.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/monitoring/ObservableTopic.hpp"

namespace qel::recording::monitoring {

// Publishes the figures of one session: the CPU usage of each engine thread and the network
// performance summed over its topics. The constructor reads the session's XML and prepares the
// samples. Starting creates the engine's session monitorable and the aggregates before it
// registers the observable, and stopping undoes these steps in reverse. In between,
// update_periodic samples the monitorable, and collect_periodic turns its thread statistics and
// the aggregates into the periodic sample. Both hold the router's access guard while they work
// with the engine.
ObservableSession::ObservableSession(const RecorderEntityId &entity_id, MonitoringService &service,
                                     Observable &parent)
    : TypedObservable(entity_id, service, parent) {
    const QELXMLUTILSObject *element = service.recorder_xml(entity_id);
    // There is no second source for a session's configuration, so a missing element ends the
    // construction.
    if (element == nullptr) {
        throw apputils::ServiceException("ObservableSession", &QEL_LOG_GET_FAILURE_s,
                                         "session configuration");
    }
    std::string participant;
    config::XmlSession::get_default_participant_ref(participant, element);
    entity_config().default_participant_name(participant);
    // network_performance and thread_pool are optional members. Both are set here because
    // collect_periodic() dereferences them without a test.
    entity_periodic().network_performance(QEL::Service::Monitoring::NetworkPerformance(
        QEL::Service::Monitoring::StatisticVariable(),
        QEL::Service::Monitoring::StatisticVariable(),
        QEL::Service::Monitoring::StatisticVariable()));
    entity_periodic().thread_pool(QEL::Service::Monitoring::ThreadPoolPeriodic(
        std::vector<QEL::Service::Monitoring::ThreadPeriodic>()));
    const DDS_TypeAllocationParams_t params = {DDS_BOOLEAN_TRUE, DDS_BOOLEAN_TRUE,
                                               DDS_BOOLEAN_TRUE};
    native_thread_pool_periodic_.reset(
        QEL_Service_Monitoring_ThreadPoolPeriodicPluginSupport_create_data_w_params(&params));
    if (native_thread_pool_periodic_ == nullptr) {
        throw apputils::ServiceException("ObservableSession", &QEL_LOG_CREATION_FAILURE_s,
                                         "QEL_Service_Monitoring_ThreadPoolPeriodic");
    }
}

ObservableSession::~ObservableSession() {
    // Called here and not left to the base class: the engine's threads have to be done before the
    // overrides and the native session go away.
    stop_collection();
}

void ObservableSession::start_collection(const dds::core::Duration &sampling_period,
                                         const dds::core::Duration &publication_period) {
    // Tested before anything is created, or a second start would overwrite the pointer to the
    // native session in use.
    if (collection_started()) {
        return;
    }
    const std::string session_name = engine_entity_name(entity_id_);
    QEL_RoutingServiceMonitorable *session = QEL_RoutingService_create_monitorable_session(
        service_.router()->native(), session_name.c_str());
    if (session == nullptr) {
        throw apputils::ServiceException("start_collection", &QEL_LOG_CREATION_FAILURE_s,
                                         "MonitorableSession");
    }
    monitorable_session_.native(session);
    // Until the base class has registered the observable the flag is false and stop_collection()
    // returns early, so a failure in between has to delete the native session here.
    try {
        create_aggregates();
        Observable::start_collection(sampling_period, publication_period);
    } catch (...) {
        delete_monitorable_session();
        throw;
    }
}

void ObservableSession::stop_collection() {
    if (!collection_started()) {
        return;
    }
    // Unregistering comes first, as update_periodic() and collect_periodic() use the aggregates
    // and the native session without testing for them.
    Observable::stop_collection();
    release_aggregates();
    delete_monitorable_session();
}

void ObservableSession::delete_monitorable_session() {
    if (monitorable_session_.native() != nullptr) {
        QEL_RoutingService_delete_monitorable_session(service_.router()->native(),
                                                      monitorable_session_.native());
        // Cleared so that a second call does nothing and a later start begins afresh.
        monitorable_session_.native(nullptr);
    }
}

void ObservableSession::update_periodic(const dds::core::Duration &now) {
    routing::monitoring::MonitorableAccessGuard access(service_.router());
    monitorable_session_.sample_status(now);
}

void ObservableSession::collect_periodic(const dds::core::Duration &now) {
    const dds::core::Duration &period = service_.property().publication_period();
    const DDS_Duration_t native_period = routing::monitoring::detail::to_native(period);
    const DDS_Duration_t native_now = routing::monitoring::detail::to_native(now);
    routing::monitoring::MonitorableAccessGuard access(service_.router());
    QEL_RoutingService_collect_monitorable_session_stats(
        monitorable_session_.native()->monitorable_data, native_thread_pool_periodic_.get(),
        &native_period, &native_now);
    std::vector<QEL::Service::Monitoring::ThreadPeriodic> threads;
    const QEL_Service_Monitoring_ThreadPeriodicSeq *native_threads =
        native_thread_pool_periodic_->threads;
    // A missing sequence counts as empty: the loop is skipped and the published thread list is
    // empty, not the one of the last period.
    const DDS_Long length =
        native_threads != nullptr
            ? QEL_Service_Monitoring_ThreadPeriodicSeq_get_length(native_threads)
            : 0;
    for (DDS_Long i = 0; i < length; ++i) {
        const QEL_Service_Monitoring_ThreadPeriodic *native =
            QEL_Service_Monitoring_ThreadPeriodicSeq_get_reference(native_threads, i);
        // An incomplete entry costs one thread's figure, not the whole sample: of four entries
        // with one lacking its CPU usage, three are published and a warning is logged.
        if (native == nullptr || native->cpu_usage_percentage == nullptr) {
            RECORDERLog_warn(RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_ANY_s,
                             "Native thread periodic was not initialized correctly");
            continue;
        }
        QEL::Service::Monitoring::StatisticVariable usage;
        from_native(usage, *native->cpu_usage_percentage);
        threads.emplace_back(native->id, usage);
    }
    // Uses a period id of its own, apart from the one topics use for their snapshots. It has to
    // run under the guard, since a topic that stops clears its calculators under the same guard.
    aggregate(ObservableTopic::SESSION_CALCULATOR_PERIOD_ID, period);
    access.end();
    entity_periodic().thread_pool()->threads(threads);
    from_native(*entity_periodic().network_performance(), aggregates());
}

} // namespace qel::recording::monitoring
