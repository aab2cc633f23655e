// The generated types come before the engine's public headers.
#include "ServiceCommon.h"

#include "recorder/monitoring/ObservableService.hpp"

#include "recorder/monitoring/NativeStatistics.hpp"

#include "apputils/EngineBoundary.hpp"
#include "apputils/ServiceException.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "recorder/service/Service.hpp"
#include "recorder/storage/StorageKind.hpp"

namespace qel::recording::monitoring {

namespace {

// Fills and publishes the monitoring samples of the service as a whole. The constructor writes the
// configuration and turns on the engine's application statistics; start_collection resets the
// engine's calculators and then registers the observable. From then on update_periodic samples the
// process and host, and collect_periodic has the engine fill two native samples, copies them into
// the C++ sample and adds the storage figures of a recorder or replay. A rollover of the storage
// file publishes an event. The destructor stops the periodic calls before it takes the engine's
// statistics down.
const DDS_TypeAllocationParams_t ALLOCATE_ALL = {DDS_BOOLEAN_TRUE, DDS_BOOLEAN_TRUE,
                                                 DDS_BOOLEAN_TRUE};

// The destroy function is a template argument, so the deleter has no state and can't be built with
// a missing function.
template <typename T, void (*Destroy)(T *)> struct NativeDeleter {
    void operator()(T *sample) const { Destroy(sample); }
};

// Ties a native sample to its destroy function at once, so that an exception later in the caller
// frees it too. The name only goes into the exception thrown when creation gives null.
template <typename T, T *(*Create)(const DDS_TypeAllocationParams_t *), void (*Destroy)(T *)>
std::unique_ptr<T, NativeDeleter<T, Destroy>> create_native(const char *name) {
    std::unique_ptr<T, NativeDeleter<T, Destroy>> native(Create(&ALLOCATE_ALL));
    if (native == nullptr) {
        throw apputils::ServiceException("ObservableService", &QEL_LOG_INIT_FAILURE_s, name);
    }
    return native;
}

// A null pointer, an optional member that isn't there, gives a default statistic instead of being
// followed.
QEL::Service::Monitoring::StatisticVariable
variable_of(const QEL_Service_Monitoring_StatisticVariable *native) {
    QEL::Service::Monitoring::StatisticVariable variable;
    if (native != nullptr) {
        from_native(variable, *native);
    }
    return variable;
}

bool has_storage_figures(ApplicationRoleKind role) {
    return role == ApplicationRoleKind::RECORD_APPLICATION ||
           role == ApplicationRoleKind::REPLAY_APPLICATION;
}

} // namespace

void ObservableService::ProcessDeleter::operator()(
    QEL_Service_Monitoring_ProcessPeriodic *periodic) const {
    QEL_Service_Monitoring_ProcessPeriodicPluginSupport_destroy_data(periodic);
}

void ObservableService::HostDeleter::operator()(
    QEL_Service_Monitoring_HostPeriodic *periodic) const {
    QEL_Service_Monitoring_HostPeriodicPluginSupport_destroy_data(periodic);
}

ObservableService::ObservableService(const RecorderEntityId &entity_id, MonitoringService &service)
    : TypedObservable(entity_id, service) {
    // Both native samples live as long as the observable and are refilled by collect_periodic(),
    // which spares creating them in each period.
    native_process_periodic_.reset(
        QEL_Service_Monitoring_ProcessPeriodicPluginSupport_create_data_w_params(&ALLOCATE_ALL));
    native_host_periodic_.reset(
        QEL_Service_Monitoring_HostPeriodicPluginSupport_create_data_w_params(&ALLOCATE_ALL));
    if (native_process_periodic_ == nullptr || native_host_periodic_ == nullptr) {
        throw apputils::ServiceException("ObservableService", &QEL_LOG_INIT_FAILURE_s,
                                         "QEL_Service_Monitoring_ProcessPeriodic");
    }
    service::Service &owner = service.service();
    update_config(owner.xml_service());

    Mon::ServiceConfig &config = entity_config();
    config.application_name(owner.property().application_name());
    config.application_guid(service.guid());
    const config::StorageProperty &storage = owner.storage_property();
    // Decides whether the SQLite parts of the config and periodic samples exist. For a storage
    // kind without a file set both stay unset, so a reader can tell this from a file set that has
    // no figures yet.
    const bool file_set = storage::storage_kind(storage.kind()).file_set;
    if (file_set) {
        Mon::SqliteDatabaseConfig sqlite;
        // A recorder describes the file set it writes, with the expressions that form its
        // directory and file names. The other roles take the directory from their storage input
        // and have no such expressions to give.
        if (service.role() == ApplicationRoleKind::RECORD_APPLICATION) {
            const config::SqliteOutputFileSetProperty &output = storage.sqlite_fileset_storage();
            sqlite.db_directory(output.workspace_dir());
            sqlite.execution_directory_expression(output.exec_dir_expression());
            sqlite.user_data_file_expression(output.filename_expression());
        } else {
            sqlite.db_directory(storage.sqlite_input_storage().database_dir());
        }
        config.builtin_sqlite(sqlite);
    }
    entity_event().builtin_sqlite(Mon::SqliteDatabaseEvent());

    // The optional statistics are given default values, so they are present before the first
    // collection. collect_periodic() dereferences process() and host() without a test and relies
    // on both being set here.
    QEL::Service::Monitoring::ProcessPeriodic process;
    process.cpu_usage_percentage(QEL::Service::Monitoring::StatisticVariable());
    process.physical_memory_kb(QEL::Service::Monitoring::StatisticVariable());
    process.total_memory_kb(QEL::Service::Monitoring::StatisticVariable());
    entity_periodic().process(process);
    QEL::Service::Monitoring::HostPeriodic host;
    host.cpu_usage_percentage(QEL::Service::Monitoring::StatisticVariable());
    host.free_memory_kb(QEL::Service::Monitoring::StatisticVariable());
    host.free_swap_memory_kb(QEL::Service::Monitoring::StatisticVariable());
    entity_periodic().host(host);
    if (file_set) {
        entity_periodic().builtin_sqlite(Mon::SqliteDatabasePeriodic());
    }

    // The two native configs just carry the engine's answer to the config sample and are freed
    // when the constructor ends.
    auto host_config =
        create_native<QEL_Service_Monitoring_HostConfig,
                      QEL_Service_Monitoring_HostConfigPluginSupport_create_data_w_params,
                      QEL_Service_Monitoring_HostConfigPluginSupport_destroy_data>(
            "QEL_Service_Monitoring_HostConfig");
    auto process_config =
        create_native<QEL_Service_Monitoring_ProcessConfig,
                      QEL_Service_Monitoring_ProcessConfigPluginSupport_create_data_w_params,
                      QEL_Service_Monitoring_ProcessConfigPluginSupport_destroy_data>(
            "QEL_Service_Monitoring_ProcessConfig");
    // Starts the application statistics and fills both native configs in the same call, so they
    // are read only after the result has been checked.
    QEL_RoutingServiceMonitorable *application =
        QEL_RoutingService_initialize_monitorable_application(
            service.router()->native(), host_config.get(), process_config.get());
    if (application == nullptr) {
        throw apputils::ServiceException("ObservableService", &QEL_LOG_INIT_FAILURE_s,
                                         "built-in MonitorableApplication");
    }
    monitorable_application_.native(application);
    QEL::Service::Monitoring::HostConfig host_out;
    host_out.id(host_config->id);
    // A std::string can't be built from a null pointer, so a missing name or target becomes empty
    // text.
    host_out.name(host_config->name != nullptr ? host_config->name : "");
    host_out.target(host_config->target != nullptr ? host_config->target : "");
    host_out.total_memory_kb(host_config->total_memory_kb);
    host_out.total_swap_memory_kb(host_config->total_swap_memory_kb);
    config.host(host_out);
    config.process(QEL::Service::Monitoring::ProcessConfig(process_config->id));

    // init_samples() left the state DISABLED; it changes once the engine has accepted the
    // application statistics.
    entity_event().state(QEL::Service::EntityStateKind::ENABLED);
}

ObservableService::~ObservableService() {
    // Comes first: while registered, the engine's threads call the overrides of this class and use
    // the statistics finalized below. The base destructor would be too late, with the overrides
    // already gone.
    stop_collection();
    service::Service &owner = service_.service();
    adapters::StorageAdapter *adapter = owner.storage_adapter();
    // Withdraws the listener only if it is this object, so one set by other code stays. Left in
    // place, it would have the storage call a destroyed observable.
    if (adapter != nullptr && adapter->external_rollover_listener() == this) {
        adapter->external_rollover_listener(nullptr);
    }
    QEL_RoutingService_finalize_monitorable_application(service_.router()->native());
}

// Replaces the text in the sample only; publish_config() has to follow for readers to see it. A
// null conversion result gives an empty configuration.
void ObservableService::update_config(const QELXMLUTILSObject *service_element) {
    const std::shared_ptr<char> text = config::XmlSupport::convert_xml_to_string(service_element);
    entity_config().configuration(text != nullptr ? text.get() : "");
}

void ObservableService::start_collection(const dds::core::Duration &sampling_period,
                                         const dds::core::Duration &publication_period) {
    // The base class has the same test, but by then a second start would already have reset the
    // running statistics.
    if (collection_started()) {
        return;
    }
    const DDS_Duration_t sampling = routing::monitoring::detail::to_native(sampling_period);
    // Reset before registration, as sampling calls may begin as soon as the engine knows the
    // observable. A failure throws while the flag is still false, so the start can be repeated.
    if (!QEL_RoutingService_reset_monitorable_application_statistics(service_.router()->native(),
                                                                     &sampling)) {
        throw apputils::ServiceException("start_collection", &QEL_LOG_ANY_FAILURE_s,
                                         "reset built-in MonitorableApplication calculators");
    }
    Observable::start_collection(sampling_period, publication_period);
}

// Runs under the sample lock that publish_event() holds. Without an adapter the event goes out
// with the storage part it already had.
void ObservableService::fill_event() {
    adapters::StorageAdapter *adapter = service_.service().storage_adapter();
    if (adapter != nullptr && entity_event().builtin_sqlite().has_value()) {
        adapter->update_event_info(entity_event());
    }
}

// The file name passed in isn't needed: publish_event() gets the file's details from the adapter
// through fill_event().
void ObservableService::on_rollover(const std::string &) {
    apputils::run_at_engine_boundary({"on_rollover"}, [this] { publish_event(); });
}

void ObservableService::update_periodic(const dds::core::Duration &now) {
    routing::monitoring::MonitorableAccessGuard access(service_.router());
    monitorable_application_.sample_status(now);
}

void ObservableService::collect_periodic(const dds::core::Duration &now) {
    const DDS_Duration_t native_now = routing::monitoring::detail::to_native(now);
    const DDS_Duration_t period =
        routing::monitoring::detail::to_native(service_.property().publication_period());
    routing::monitoring::MonitorableAccessGuard access(service_.router());
    QEL_RoutingService_collect_application_stats(service_.router()->native(),
                                                 native_process_periodic_.get(),
                                                 native_host_periodic_.get(), &period, &native_now);
    // The guard ends once the engine has filled the native samples. The copying below works on
    // this object's own samples, so other threads needn't wait for it.
    access.end();

    const QEL_Service_Monitoring_ProcessPeriodic &process_in = *native_process_periodic_;
    QEL::Service::Monitoring::ProcessPeriodic &process = *entity_periodic().process();
    // The statistics are pointers in the native sample and go through variable_of() for its null
    // test; the uptimes are plain members and are copied directly.
    process.cpu_usage_percentage(variable_of(process_in.cpu_usage_percentage));
    process.physical_memory_kb(variable_of(process_in.physical_memory_kb));
    process.total_memory_kb(variable_of(process_in.total_memory_kb));
    process.uptime_sec(process_in.uptime_sec);
    const QEL_Service_Monitoring_HostPeriodic &host_in = *native_host_periodic_;
    QEL::Service::Monitoring::HostPeriodic &host = *entity_periodic().host();
    host.cpu_usage_percentage(variable_of(host_in.cpu_usage_percentage));
    host.free_memory_kb(variable_of(host_in.free_memory_kb));
    host.free_swap_memory_kb(variable_of(host_in.free_swap_memory_kb));
    host.uptime_sec(host_in.uptime_sec);

    // The converter has no storage figures to give.
    adapters::StorageAdapter *adapter = service_.service().storage_adapter();
    if (adapter != nullptr && has_storage_figures(service_.role())) {
        adapter->update_periodic_info(entity_periodic(), now);
    }
}

} // namespace qel::recording::monitoring
