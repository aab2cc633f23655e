// A storage read by a replay or a conversion: the storage reader and its stream-information
// reader, the replay clock, the discovery reader that announces the stored streams, the streams
// still waiting for their readers, and the stream readers, among which it coordinates
// breakpoints and which it starts over when the replay loops.
#pragma once

#include "recorder/adapters/StorageAdapterConnection.hpp"
#include "recorder/adapters/StorageAdapterDiscoveryReader.hpp"
#include "recorder/adapters/StreamFilter.hpp"
#include "recorder/replay/BreakpointBarrier.hpp"
#include "recorder/replay/ReplayTimerFactory.hpp"
#include "recorder/replay/ReplayWakeups.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qel::recording::adapters {

struct PendingStreamInfo {
    std::vector<std::string> topic_vector;
    int64_t timestamp = 0;
};

class StorageAdapterInputConnection : public StorageAdapterConnection {
public:
    // A pending stream whose readers were not all created within this time is forgotten.
    static constexpr int64_t STREAM_DISCOVERY_TIMEOUT = 5000000000LL;
    // Rounds without a stream reader after the stored streams ran out before a conversion or
    // replay that matched nothing ends (about 10 s of the built-in route's 1 ms period).
    static constexpr uint32_t EMPTY_CONVERSION_ROUNDS = 10001;

    StorageAdapterInputConnection(
        const QEL_RoutingServiceProperties &properties, StorageAdapter &adapter,
        const QEL_RoutingServiceStreamReaderListenerExt *discovery_listener);
    ~StorageAdapterInputConnection() override;

    StorageAdapterReader *
    create_stream_reader(const QEL_RoutingServiceStreamInfo &stream_info,
                         const QEL_RoutingServiceProperties &properties,
                         const QEL_RoutingServiceStreamReaderListenerExt *listener) override;
    void delete_stream_reader(StorageAdapterReader *reader) override;
    StorageAdapterDiscoveryReader *input_discovery_reader() override {
        return discovery_reader_.get();
    }

    // Starts the replay over from the beginning of the time range.
    void reset();
    // The breakpoint barrier of the stream readers and the discovery reader.
    void hit_breakpoint();
    void release_breakpoint();
    bool is_on_reset() const { return on_reset_.load(); }
    void is_on_reset(bool value) { on_reset_ = value; }

    // Stream bookkeeping, on the engine's discovery thread.
    void notify_discovered_streams(const std::vector<QEL_RoutingServiceStreamInfo *> &streams);
    void notify_no_more_discovery();
    void validate_alive_discovered_streams();
    void remove_fqn_from_pending_streams(const std::string &stream_name,
                                         const std::string &topic_fqn);
    std::string pending_streams_text() const;
    std::size_t pending_stream_count() const;

    const StorageAdapterDiscoveryReader::StreamInfoReaderPtr &stream_info_reader() const {
        return stream_info_reader_;
    }
    void stream_info_reader(const StorageAdapterDiscoveryReader::StreamInfoReaderPtr &reader);
    StorageAdapterDiscoveryReader *discovery_reader() const { return discovery_reader_.get(); }
    // A copy: the engine may create and delete readers meanwhile.
    std::vector<StorageAdapterReader *> stream_readers() const;
    storage::ReplayTimerFactory &timer_factory() { return *timer_factory_; }
    std::shared_ptr<storage::ReplayTimer> bootstrap_timer() const { return bootstrap_timer_; }
    // The wake-ups of the stream readers; null outside the replay role.
    storage::ReplayWakeups *wakeups() const { return wakeups_.get(); }
    int64_t current_jump_timestamp() const { return current_jump_timestamp_.load(); }
    void current_jump_timestamp(int64_t value) { current_jump_timestamp_ = value; }
    int64_t service_start_time() const { return service_start_time_; }
    int64_t service_stop_time() const { return service_stop_time_; }

private:
    void validate_alive_discovered_streams_locked();
    // Whether a reader of the stream exists for the topic; under connection_mutex_.
    bool has_reader(const std::string &stream_name, const std::string &topic_fqn) const;

    QEL_RoutingServiceStreamReaderListenerExt discovery_listener_{};
    StorageReaderSharedPtr storage_reader_;
    const config::TimeRangeProperty &time_range_property_;
    std::atomic<int64_t> current_jump_timestamp_;
    StorageAdapterDiscoveryReader::StreamInfoReaderPtr stream_info_reader_;
    int64_t service_start_time_ = 0;
    int64_t service_stop_time_ = 0;
    std::unique_ptr<storage::ReplayTimerFactory> timer_factory_;
    std::shared_ptr<storage::ReplayTimer> bootstrap_timer_;
    // Reads the clock: goes before it.
    std::unique_ptr<storage::ReplayWakeups> wakeups_;
    std::unique_ptr<storage::BreakpointBarrier> breakpoint_barrier_;
    StreamFilterCollection filter_collection_;
    std::unique_ptr<StorageAdapterDiscoveryReader> discovery_reader_;
    std::atomic<bool> on_reset_{false};

    // Engine threads create and delete readers while the discovery thread reads the list and the
    // bookkeeping; never held while calling into the engine.
    mutable std::mutex connection_mutex_;
    std::map<std::string, PendingStreamInfo> pending_discovered_streams_;
    bool has_been_reset_ = false;
    std::vector<StorageAdapterReader *> child_readers_;
    uint32_t num_times_no_child_readers_ = 0;
};

} // namespace qel::recording::adapters
