// The input connection's discovery reader: turns the stream informations stored in a recording
// into the engine's discovered streams, first the built-in stream and the streams that existed
// before the replay's begin, then on every round those the replay clock has reached (a
// converter: the next batch). The built-in stream's reader only wakes the engine's discovery, so
// discovery follows the clock, one round per period of the built-in route.
#pragma once

#include "recorder/adapters/StorageAdapterReader.hpp"
#include "recorder/config/PlaybackProperty.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace qel::recording::adapters {

class StorageAdapterInputConnection;
class StorageAdapterProperty;

class StorageAdapterDiscoveryReader {
public:
    typedef std::shared_ptr<QEL_RecordingServiceStorageStreamInfoReader> StreamInfoReaderPtr;

    StorageAdapterDiscoveryReader(const StreamInfoReaderPtr &stream_info_reader,
                                  const std::string &builtin_stream_name,
                                  const config::TimeRangeProperty &time_range,
                                  const std::shared_ptr<storage::ReplayTimer> &timer,
                                  const StorageAdapterProperty &adapter_property,
                                  int64_t service_start_time,
                                  StorageAdapterInputConnection &parent_connection);
    virtual ~StorageAdapterDiscoveryReader();
    StorageAdapterDiscoveryReader(const StorageAdapterDiscoveryReader &) = delete;
    StorageAdapterDiscoveryReader &operator=(const StorageAdapterDiscoveryReader &) = delete;

    static void take(void *stream_reader_data, QEL_RoutingServiceSample **sample_list,
                     QEL_RoutingServiceSampleInfo **info_list, int *count,
                     QEL_RoutingServiceEnvironment *env);
    static void return_loan(void *stream_reader_data, QEL_RoutingServiceSample *sample_list,
                            QEL_RoutingServiceSampleInfo *info_list, int count,
                            QEL_RoutingServiceEnvironment *env);

    void get_builtin_stream_info(QEL_RoutingServiceStreamInfo &stream_info) const;
    // Makes the stored stream informations unread again (looping replay).
    void reset();
    StorageReaderState state() const { return state_.load(); }
    void state(StorageReaderState value) { state_ = value; }
    const std::shared_ptr<storage::ReplayTimer> &timer() const { return timer_; }
    void timer(const std::shared_ptr<storage::ReplayTimer> &timer) { timer_ = timer; }
    const StreamInfoReaderPtr &stream_info_reader() const { return stream_info_reader_; }
    void stream_info_reader(const StreamInfoReaderPtr &reader) { stream_info_reader_ = reader; }
    QEL_RoutingServiceStreamReaderExt *base() { return &base_; }

private:
    void take(QEL_RoutingServiceSample **sample_list, int *count);
    void return_loan();
    void read(const storage::SelectorState &selector);
    // Copies the stored, not disposed stream informations of the current read into the list.
    void copy_alive_stream_infos();
    void breakpoint_step();
    bool stream_info_reader_finished();
    void clear_loaned_stream_infos();

    QEL_RoutingServiceStreamReaderExt base_;
    StorageAdapterInputConnection &parent_connection_;
    StreamInfoReaderPtr stream_info_reader_;
    std::string builtin_stream_name_;
    bool discovery_bootstrapped_ = false;
    // Set by the administration thread, read by the discovery thread.
    std::atomic<StorageReaderState> state_{StorageReaderState::RUNNING};
    std::shared_ptr<storage::ReplayTimer> timer_;
    ApplicationRoleKind role_;
    int max_samples_per_read_;
    // Handed out first by the bootstrap round.
    QEL_RoutingServiceStreamInfo builtin_stream_info_{};
    // Shallow copies: their strings and types belong to the storage's loan.
    std::vector<QEL_RoutingServiceStreamInfo> loaned_stream_infos_;
    std::vector<QEL_RoutingServiceStreamInfo *> loaned_stream_info_ptrs_;
    QEL_RoutingServiceStreamInfo **stream_info_array_ = nullptr;
    int stream_info_count_ = 0;
    int64_t service_start_time_;
    config::TimeRangeProperty time_range_property_;
    bool on_breakpoint_ = false;
    bool reverse_mode_;
    bool instance_history_enabled_;
    int64_t previous_timestamp_;
};

// The reader of the built-in stream: each take (one per period of the built-in route) wakes the
// engine's discovery, which then takes from the discovery reader.
class DiscoveryBootstrapperStreamReader : public StorageAdapterReader {
public:
    DiscoveryBootstrapperStreamReader(const QEL_RoutingServiceStreamReaderListenerExt *discovery_listener,
                                      StorageAdapterDiscoveryReader &discovery_reader,
                                      const std::shared_ptr<storage::ReplayTimer> &bootstrap_timer,
                                      ApplicationRoleKind role,
                                      StorageAdapterInputConnection &parent_connection);

    static void take(void *stream_reader_data, QEL_RoutingServiceSample **sample_list,
                     QEL_RoutingServiceSampleInfo **info_list, int *count,
                     QEL_RoutingServiceEnvironment *env);
    static void return_loan(void *stream_reader_data, QEL_RoutingServiceSample *sample_list,
                            QEL_RoutingServiceSampleInfo *info_list, int count,
                            QEL_RoutingServiceEnvironment *env);

private:
    const QEL_RoutingServiceStreamReaderListenerExt *discovery_listener_;
    StorageAdapterDiscoveryReader &storage_disc_reader_;
};

} // namespace qel::recording::adapters
