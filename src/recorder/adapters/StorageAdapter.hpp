// The storage adapter: the engine's adapter plug-in through which record, replay and converter
// routes reach storage. It owns what its connections share (settings, the storage factories,
// the service's shutdown hook and start time) and ends or loops a replay or a conversion once
// every stored sample has been read.
#pragma once

#include "dds/core/Duration.hpp"
#include "qel/routing/AdapterPlugin.h"
#include "qel/routing/RoutingService.h"
#include "recorder/adapters/StorageAdapterProperty.hpp"
#include "recorder/log/Progress.hpp"
#include "recorder/sqlite/IRolloverListener.hpp"
#include "recorder/storage/DataLosses.hpp"
#include "recorder/storage/StorageFactories.hpp"

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

namespace QEL::RecordingService::Monitoring {
class ServiceEvent;
class ServicePeriodic;
} // namespace QEL::RecordingService::Monitoring

namespace qel::recording::adapters {

class StorageAdapterInputConnection;

class StorageAdapter {
public:
    // The hook must outlive the adapter. Factory failures are thrown.
    StorageAdapter(const StorageAdapterProperty &property,
                   const QEL_RoutingServiceRemoteShutdownHook &service_shutdown_hook,
                   const dds::core::Duration &recorder_start_time);
    virtual ~StorageAdapter();
    StorageAdapter(const StorageAdapter &) = delete;
    StorageAdapter &operator=(const StorageAdapter &) = delete;

    QEL_RoutingServiceAdapterPluginExt *base() { return &plugin_base_; }
    const StorageAdapterProperty &property() const { return property_; }
    storage::StorageWriterFactory &writer_factory() { return writer_factory_; }
    storage::StorageReaderFactory &reader_factory() { return reader_factory_; }
    // What the service lost so far; its routes and storages add to it.
    storage::DataLosses &losses() { return losses_; }
    StorageAdapterInputConnection *input_connection() const { return input_connection_; }
    const config::TimeRangeProperty &time_range_property() const {
        return property_.time_range_property();
    }

    // Returns once the configured start time of day has come, or soon after `stop_requested`.
    void wait_for_playback_time(const std::atomic<bool> &stop_requested);
    // Every stored sample has been read: loop the replay, or end the service once (a conversion
    // copies the discovery database first).
    void notify_termination();
    // The service did not do its work: `why` is kept (the first reason given) for the host.
    void fail(const std::string &why);
    // Why the service's work is incomplete, or empty: what it could not do (a conversion whose
    // output could not be completed, a recording of which nothing could be read) and the data it
    // lost.
    std::string termination_failure() const;
    // Copies the input recording's discovery database into the output recording (converter).
    void copy_discovery_file();
    // What a conversion has stored of the input recording; NULL in the other roles.
    log::Progress *conversion_progress() const { return conversion_progress_.get(); }
    void update_event_info(QEL::RecordingService::Monitoring::ServiceEvent &event);
    void update_periodic_info(QEL::RecordingService::Monitoring::ServicePeriodic &periodic,
                              const dds::core::Duration &now);
    dds::core::Duration current_elapsed_time(const dds::core::Duration &now) const;
    sqlite::IRolloverListener *external_rollover_listener() const {
        return external_rollover_listener_;
    }
    void external_rollover_listener(sqlite::IRolloverListener *listener);

    // Engine table entries.
    static QEL_RoutingServiceConnectionExt *
    create_connection(void *adapter_data, const char *service_name, const char *group_name,
                      const QEL_RoutingServiceStreamReaderListenerExt *output_discovery_listener,
                      const QEL_RoutingServiceStreamReaderListenerExt *input_discovery_listener,
                      const QEL_RoutingServiceTypeInfo **registered_types, int type_count,
                      const QEL_RoutingServiceProperties *properties,
                      QEL_RoutingServiceEnvironment *env);
    static void delete_connection(void *adapter_data, QEL_RoutingServiceConnectionExt *connection,
                                  QEL_RoutingServiceEnvironment *env);
    static void plugin_delete(QEL_RoutingServiceAdapterPluginExt *plugin,
                              QEL_RoutingServiceEnvironment *env);

private:
    void initialize();
    void start_conversion_progress();
    QEL_RoutingServiceConnectionExt *
    create_connection(const QEL_RoutingServiceStreamReaderListenerExt *input_discovery_listener,
                      const QEL_RoutingServiceProperties &properties);
    static std::tm local_time_now();

    QEL_RoutingServiceAdapterPluginExt plugin_base_;
    StorageAdapterProperty property_;
    const QEL_RoutingServiceRemoteShutdownHook &service_shutdown_hook_;
    storage::DataLosses losses_;
    storage::StorageWriterFactory writer_factory_;
    // Engine threads set and clear it while the monitoring thread reads it.
    std::atomic<StorageAdapterInputConnection *> input_connection_{nullptr};
    storage::StorageReaderFactory reader_factory_;
    sqlite::IRolloverListener *external_rollover_listener_ = nullptr;
    dds::core::Duration recorder_start_time_;
    std::atomic<bool> terminating_{false};
    // A replay that does not loop, or a conversion, ends once.
    std::atomic<bool> terminated_{false};
    mutable std::mutex termination_mutex_;
    std::string termination_failure_;
    std::unique_ptr<log::Progress> conversion_progress_;
};

} // namespace qel::recording::adapters
