// One run of the routing engine driven as the recording service drives it: the recorder XML of
// a role transformed into the engine's configuration, the storage adapter and the recorder
// processors attached through the engine's public calls, then started.
#pragma once

#include "qel/recording/ServiceProperty.hpp"
#include "qel/routing/RoutingService.h"
#include "recorder/adapters/StorageAdapter.hpp"
#include "recorder/config/XmlSupport.hpp"

#include <atomic>
#include <memory>
#include <string>

namespace qel::recording::testing {

// A recorder configuration loaded as the recording service loads it.
class RecorderXml {
public:
    RecorderXml(ApplicationRoleKind role, const std::string &config_file,
                const std::string &service_name);
    adapters::StorageAdapterProperty adapter_property() const;
    config::XmlSupport &support() { return *xml_; }

private:
    ServiceProperty property_;
    std::unique_ptr<config::XmlSupport> xml_;
};

class RecorderRun {
public:
    // Throws when the configuration cannot be loaded or the engine cannot start. Without
    // `start`, the caller attaches the replay processor and then starts the run.
    RecorderRun(ApplicationRoleKind role, const std::string &config_file,
                const std::string &service_name, bool start = true);
    ~RecorderRun();
    RecorderRun(const RecorderRun &) = delete;
    RecorderRun &operator=(const RecorderRun &) = delete;

    void start();
    void stop();
    adapters::StorageAdapter &adapter() { return *adapter_; }
    QEL_RoutingService *engine() { return engine_; }
    int shutdown_calls() const { return shutdown_calls_.load(); }

private:
    static void on_shutdown(void *data);

    RecorderXml xml_;
    std::atomic<int> shutdown_calls_{0};
    QEL_RoutingServiceRemoteShutdownHook shutdown_hook_{};
    std::unique_ptr<adapters::StorageAdapter> adapter_;
    QEL_RoutingService *engine_ = nullptr;
};

} // namespace qel::recording::testing
