// The plug-ins the recording service attaches to its engine at every start: the storage adapter
// ("StorageAdapterPlugin") and the recording and playback processors. The storage adapter and
// the processors are not part of the library yet; until they are, these stand-ins take their
// place with the least the engine needs: storage connections that offer no streams and refuse
// to create stream readers and writers, saying so, and processor plug-ins that create no
// processor. The replay start-time wait belongs to the adapter.
#pragma once

#include "qel/recording/ServiceProperty.hpp"
#include "qel/routing/AdapterPlugin.h"
#include "qel/routing/ProcessorPlugin.h"
#include "recorder/config/PlaybackProperty.hpp"

#include <atomic>
#include <chrono>

namespace qel::recording::service {

// The three flags a recorder processor plug-in is built with.
struct ProcessorFlags {
    bool process_on_periodic = false;
    bool enable_statistics_collection = false;
    bool buffering_mode_enabled = false;
};

class StorageAdapterStandIn {
public:
    static constexpr const char *adapter_name = "StorageAdapterPlugin";

    StorageAdapterStandIn(ApplicationRoleKind role, const config::PlaybackProperty &playback);
    StorageAdapterStandIn(const StorageAdapterStandIn &) = delete;
    StorageAdapterStandIn &operator=(const StorageAdapterStandIn &) = delete;

    // The table to attach; the engine never deletes the adapter object itself.
    QEL_RoutingServiceAdapterPluginExt *base() { return &plugin_base_; }

    // Replay: returns once the configured local start time is reached (at once when none is
    // configured or it has passed today) or `stop_requested` is set; polls every `poll_period`.
    void wait_for_playback_time(const std::atomic<bool> &stop_requested,
                                std::chrono::milliseconds poll_period =
                                    std::chrono::milliseconds(500)) const;

private:
    QEL_RoutingServiceAdapterPluginExt plugin_base_{};
    ApplicationRoleKind role_;
    config::PlaybackProperty playback_;
};

// A new processor plug-in table; the engine deletes it through its delete operation.
QEL_RoutingServiceProcessorPlugin *new_processor_plugin_stand_in(const ProcessorFlags &flags);
void delete_processor_plugin_stand_in(QEL_RoutingServiceProcessorPlugin *plugin);

constexpr const char *PERIODIC_PROCESSOR_NAME = "qel.recording.processors.periodic_processor";
constexpr const char *PLAYBACK_PROCESSOR_NAME = "qel.replay.processors.playback_processor";

} // namespace qel::recording::service
