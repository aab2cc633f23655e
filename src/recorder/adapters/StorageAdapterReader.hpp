// The engine's stream reader of one stored stream. In a replay it keeps the stream's next sample
// read ahead and hands it out, with every further stored sample up to the replay clock, once the
// clock has reached it; it follows jumps, stands at breakpoints and starts over when the replay
// loops. In a conversion each take is the next batch of stored samples.
#pragma once

#include "dds/SampleInfo.h"
#include "qel/recording/storage/StoragePlugin.hpp"
#include "qel/routing/AdapterPlugin.h"
#include "recorder/config/StorageProperty.hpp"
#include "recorder/replay/ReplayTimerFactory.hpp"
#include "recorder/storage/StorageProperties.hpp"
#include "recorder/storage/StoredSerializedSample.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct DDS_DynamicData;
struct DDS_TypeCode;

namespace qel::recording::adapters {

class StorageAdapterInputConnection;

enum class StorageReaderState {
    RUNNING = 0,
    JUMPING = 1,
    BREAKPOINT = 2,
    BREAKPOINT_JUMPING = 3,
    NONE = 4
};

// A stored sample kept past the storage's loan: dynamic data of the stream's type, or the
// bytes of a sample the storage handed out serialized.
class StoredSampleCopy {
public:
    explicit StoredSampleCopy(const DDS_TypeCode *type) : type_(type) {}
    ~StoredSampleCopy();
    StoredSampleCopy(const StoredSampleCopy &) = delete;
    StoredSampleCopy &operator=(const StoredSampleCopy &) = delete;

    // Copies `sample`, on a loan about to be given back: the bytes of a serialized one are taken
    // from it instead. Throws naming `context` when it cannot. The copy, as the engine takes it.
    QEL_RoutingServiceSample assign(QEL_RoutingServiceSample sample, const char *context);
    // The last copy made.
    QEL_RoutingServiceSample get() const { return current_; }
    // The data representation of the last copy's bytes; none for a decoded sample.
    std::optional<DDS_DataRepresentationId_t> representation() const;

private:
    const DDS_TypeCode *type_;
    DDS_DynamicData *dynamic_ = nullptr; // made on first use
    storage::StoredSerializedSample serialized_;
    QEL_RoutingServiceSample current_ = nullptr;
};

class StorageAdapterReader {
public:
    typedef std::shared_ptr<QEL_RecordingServiceStorageStreamReader> StreamReaderPtr;

    StorageAdapterReader(const QEL_RoutingServiceStreamReaderListenerExt *listener,
                         const StreamReaderPtr &stream_reader,
                         const StorageReaderSharedPtr &storage_reader,
                         const std::shared_ptr<storage::ReplayTimer> &timer,
                         ApplicationRoleKind role, config::SampleOrder sample_order,
                         const QEL_RoutingServiceStreamInfo &stream_info,
                         StorageAdapterInputConnection &parent_connection);
    // A reader without storage, for readers that only pace (the built-in stream's).
    StorageAdapterReader(const std::shared_ptr<storage::ReplayTimer> &timer,
                         ApplicationRoleKind role,
                         StorageAdapterInputConnection &parent_connection);
    virtual ~StorageAdapterReader();
    StorageAdapterReader(const StorageAdapterReader &) = delete;
    StorageAdapterReader &operator=(const StorageAdapterReader &) = delete;

    // Engine table entries; nothing they meet reaches the engine as an exception.
    static void take(void *stream_reader_data, QEL_RoutingServiceSample **sample_list,
                     QEL_RoutingServiceSampleInfo **info_list, int *count,
                     QEL_RoutingServiceEnvironment *env);
    static void return_loan(void *stream_reader_data, QEL_RoutingServiceSample *sample_list,
                            QEL_RoutingServiceSampleInfo *info_list, int count,
                            QEL_RoutingServiceEnvironment *env);

    // The data representation of the first sample a replay hands out, known once the reader is
    // made (it reads that sample ahead); none when there is none or it is handed out decoded.
    std::optional<DDS_DataRepresentationId_t> first_sample_representation() const;
    // Starts the stream over for a looping replay.
    void reset();
    bool finished() const { return finished_.load(); }

    QEL_RoutingServiceStreamReaderExt *base() { return &base_; }
    const std::string &stream_name() const { return stream_name_; }
    const std::string &topic_fqn() const { return topic_fqn_; }
    void topic_fqn(const std::string &fqn) { topic_fqn_ = fqn; }
    const StreamReaderPtr &stream_reader() const { return stream_reader_; }
    void stream_reader(const StreamReaderPtr &reader);
    const StorageReaderSharedPtr &storage_reader() const { return storage_reader_; }
    const std::shared_ptr<storage::ReplayTimer> &timer() const { return timer_; }
    void timer(const std::shared_ptr<storage::ReplayTimer> &timer) { timer_ = timer; }
    StorageReaderState state() const { return current_state_.load(); }
    void state(StorageReaderState value) { current_state_ = value; }

protected:
    QEL_RoutingServiceStreamReaderExt base_;
    StorageAdapterInputConnection &parent_connection_;

private:
    void take(QEL_RoutingServiceSample **sample_list, QEL_RoutingServiceSampleInfo **info_list,
              int *count);
    void return_loan(QEL_RoutingServiceSample *sample_list, QEL_RoutingServiceSampleInfo *info_list,
                     int count);
    void replay_take();
    void replay_return_loan();
    void converter_take(QEL_RoutingServiceSample **sample_list,
                        QEL_RoutingServiceSampleInfo **info_list, int *count);
    void converter_return_loan(QEL_RoutingServiceSample *sample_list,
                               QEL_RoutingServiceSampleInfo *info_list, int count);
    void get_next_sample();
    // Asks to be woken shortly before the next sample falls due, so that its route takes it
    // then.
    void request_wakeup();
    // Woken for the next sample, waits until it falls due.
    void wait_for_next_sample();
    // The wall time at which the next sample falls due; 0 when it cannot be told or no wake-up
    // would be asked for it.
    int64_t next_sample_wall_time() const;
    void get_instance_history(int64_t timestamp);
    void return_storage_loan();
    int64_t timestamp_of(const DDS_SampleInfo &info) const;

    std::string stream_name_;
    std::string topic_fqn_;
    QEL_RoutingServiceStreamReaderListenerExt listener_{};
    StreamReaderPtr stream_reader_;
    StorageReaderSharedPtr storage_reader_;
    ApplicationRoleKind role_;
    config::SampleOrder sample_order_ = config::SampleOrder::RECEPTION_TIMESTAMP;
    bool reverse_mode_ = false;
    bool looping_enabled_ = false;
    bool instance_history_enabled_ = false;
    int max_samples_per_read_ = 1024;
    // Set by the administration thread, read by the session thread.
    std::atomic<StorageReaderState> current_state_{StorageReaderState::RUNNING};
    std::shared_ptr<storage::ReplayTimer> timer_;
    // Read by the discovery thread's end-of-data check.
    std::atomic<bool> finished_{false};

    std::unique_ptr<StoredSampleCopy> next_sample_;
    DDS_SampleInfo next_sample_info_{};
    bool next_sample_info_valid_ = false;
    const DDS_TypeCode *type_code_ = nullptr;

    std::vector<QEL_RoutingServiceSample> loaned_samples_;
    std::vector<QEL_RoutingServiceSampleInfo> loaned_sample_infos_;
    QEL_RoutingServiceSample *local_sample_array_ = nullptr;
    QEL_RoutingServiceSampleInfo *local_sample_info_array_ = nullptr;
    int local_sample_count_ = 0;

    std::vector<std::unique_ptr<StoredSampleCopy>> historic_samples_;
    std::vector<DDS_SampleInfo> historic_sample_infos_;
    bool history_published_ = true;
    bool on_breakpoint_ = false;
};

} // namespace qel::recording::adapters
