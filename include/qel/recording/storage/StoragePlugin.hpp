// The storage plug-in interface as C++ classes. A storage written against these classes reaches
// the recording service through the forwarders that present it as the C structures of
// StoragePlugin.h.
#ifndef qel_recording_storage_StoragePlugin_hpp
#define qel_recording_storage_StoragePlugin_hpp

#include "qel/recording/storage/StoragePlugin.h"
#include "qel/routing/RoutingService.hpp"

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

struct DDS_SampleInfo;

namespace qel::recording {

typedef std::map<std::string, std::string> PropertySet;

namespace storage {

// What a read selects; a default selector takes every sample from time 0 to the largest time,
// 1024 at a time, with no instance history.
class SelectorState {
public:
    SelectorState() : native_() {
        native_.max_samples = 1024;
        native_.sample_state = DDS_ANY_SAMPLE_STATE;
        // The middleware's largest time.
        native_.time_range_end.sec = 0x7fffffff;
        native_.time_range_end.nanosec = 999999999u;
    }
    explicit SelectorState(const QEL_RecordingServiceSelectorState &native) : native_(native) {}

    const QEL_RecordingServiceSelectorState &native() const { return native_; }
    DDS_SampleStateMask sample_state() const { return native_.sample_state; }
    SelectorState &sample_state(DDS_SampleStateMask mask) {
        native_.sample_state = mask;
        return *this;
    }
    const DDS_Time_t &time_range_start() const { return native_.time_range_start; }
    SelectorState &time_range_start(const DDS_Time_t &time) {
        native_.time_range_start = time;
        return *this;
    }
    const DDS_Time_t &time_range_end() const { return native_.time_range_end; }
    SelectorState &time_range_end(const DDS_Time_t &time) {
        native_.time_range_end = time;
        return *this;
    }
    // In nanoseconds; a time beyond the signed 64-bit range gives INT64_MAX.
    int64_t timestamp_range_start() const { return to_nanoseconds(native_.time_range_start); }
    SelectorState &timestamp_range_start(int64_t nanoseconds) {
        native_.time_range_start = from_nanoseconds(nanoseconds);
        return *this;
    }
    int64_t timestamp_range_end() const { return to_nanoseconds(native_.time_range_end); }
    SelectorState &timestamp_range_end(int64_t nanoseconds) {
        native_.time_range_end = from_nanoseconds(nanoseconds);
        return *this;
    }
    int max_samples() const { return native_.max_samples; }
    SelectorState &max_samples(int count) {
        native_.max_samples = count;
        return *this;
    }
    int instance_history_depth() const { return native_.instance_history.depth; }
    SelectorState &instance_history_depth(int depth) {
        native_.instance_history.depth = depth;
        return *this;
    }

    friend bool operator==(const SelectorState &left, const SelectorState &right) {
        const QEL_RecordingServiceSelectorState &a = left.native_;
        const QEL_RecordingServiceSelectorState &b = right.native_;
        return a.sample_state == b.sample_state &&
               a.time_range_start.sec == b.time_range_start.sec &&
               a.time_range_start.nanosec == b.time_range_start.nanosec &&
               a.time_range_end.sec == b.time_range_end.sec &&
               a.time_range_end.nanosec == b.time_range_end.nanosec &&
               a.max_samples == b.max_samples &&
               a.instance_history.depth == b.instance_history.depth;
    }

private:
    static int64_t to_nanoseconds(const DDS_Time_t &time) {
        // The seconds are signed and the nanoseconds may exceed a second (the largest time):
        // computed in 128 bits so that no sum wraps.
        const __int128 value = static_cast<__int128>(time.sec) * 1000000000 + time.nanosec;
        return value > std::numeric_limits<int64_t>::max() ? std::numeric_limits<int64_t>::max()
                                                           : static_cast<int64_t>(value);
    }
    // Times beyond the seconds' 32-bit range saturate (an infinite time range ends after the
    // largest time, not before time 0).
    static DDS_Time_t from_nanoseconds(int64_t nanoseconds) {
        DDS_Time_t time;
        int64_t seconds = nanoseconds / 1000000000;
        int64_t rest = nanoseconds % 1000000000;
        if (rest < 0) {
            --seconds;
            rest += 1000000000;
        }
        if (seconds > std::numeric_limits<DDS_Long>::max()) {
            seconds = std::numeric_limits<DDS_Long>::max();
            rest = 999999999;
        } else if (seconds < std::numeric_limits<DDS_Long>::min()) {
            seconds = std::numeric_limits<DDS_Long>::min();
            rest = 0;
        }
        time.sec = static_cast<DDS_Long>(seconds);
        time.nanosec = static_cast<DDS_UnsignedLong>(rest);
        return time;
    }

    QEL_RecordingServiceSelectorState native_;
};

// ---- Writing ---------------------------------------------------------------------------------

class StorageStreamWriter {
public:
    StorageStreamWriter() = default;
    virtual ~StorageStreamWriter() = default;
    // One batch: for user data, DDS_DynamicData samples and DDS_SampleInfo informations.
    virtual void store(const std::vector<void *> &sample_seq,
                       const std::vector<void *> &info_seq) = 0;
};

// A stream writer of typed records (the discovery streams).
template <typename T, typename I> class TStorageStreamWriter : public StorageStreamWriter {
public:
    void store(const std::vector<void *> &sample_seq,
               const std::vector<void *> &info_seq) override {
        sample_seq_.resize(sample_seq.size());
        info_seq_.resize(info_seq.size());
        for (std::size_t i = 0; i < sample_seq.size(); ++i) {
            sample_seq_[i] = static_cast<T *>(sample_seq[i]);
        }
        for (std::size_t i = 0; i < info_seq.size(); ++i) {
            info_seq_[i] = static_cast<I *>(info_seq[i]);
        }
        store(sample_seq_, info_seq_);
    }
    virtual void store(const std::vector<T *> &sample_seq, const std::vector<I *> &info_seq) = 0;

private:
    std::vector<T *> sample_seq_;
    std::vector<I *> info_seq_;
};

typedef TStorageStreamWriter<DDS_ParticipantBuiltinTopicData, DDS_SampleInfo>
    ParticipantStorageWriter;
typedef TStorageStreamWriter<DDS_PublicationBuiltinTopicData, DDS_SampleInfo>
    PublicationStorageWriter;
typedef TStorageStreamWriter<DDS_SubscriptionBuiltinTopicData, DDS_SampleInfo>
    SubscriptionStorageWriter;

class StorageWriter {
public:
    explicit StorageWriter(const PropertySet &) {}
    virtual ~StorageWriter() = default;
    virtual StorageStreamWriter *create_stream_writer(const qel::routing::StreamInfo &stream_info,
                                                      const PropertySet &properties) = 0;
    // A discovery stream without a writer is not stored.
    virtual ParticipantStorageWriter *create_participant_writer() { return nullptr; }
    virtual PublicationStorageWriter *create_publication_writer() { return nullptr; }
    virtual SubscriptionStorageWriter *create_subscription_writer() { return nullptr; }
    // Also receives the discovery writers; must not throw.
    virtual void delete_stream_writer(StorageStreamWriter *writer) = 0;
};

// ---- Reading ---------------------------------------------------------------------------------

class StorageStreamReader {
public:
    StorageStreamReader() = default;
    virtual ~StorageStreamReader() = default;
    // Fills the lists with the selected samples, on loan until `return_loan`.
    virtual void read(std::vector<void *> &sample_seq, std::vector<void *> &info_seq,
                      const SelectorState &selector) = 0;
    virtual void return_loan(std::vector<void *> &sample_seq, std::vector<void *> &info_seq) = 0;
    virtual bool finished() = 0;
    virtual void reset() = 0;
};

class StorageStreamInfoReader {
public:
    StorageStreamInfoReader() = default;
    virtual ~StorageStreamInfoReader() = default;
    virtual void read(std::vector<qel::routing::StreamInfo *> &sample_seq,
                      const SelectorState &selector) = 0;
    virtual void return_loan(std::vector<qel::routing::StreamInfo *> &sample_seq) = 0;
    virtual int64_t service_start_time() = 0;
    virtual int64_t service_stop_time() = 0;
    virtual bool finished() = 0;
    virtual void reset() = 0;
};

// Its create operations throw on failure and never return null.
class StorageReader {
public:
    explicit StorageReader(const PropertySet &) {}
    virtual ~StorageReader() = default;
    virtual StorageStreamInfoReader *create_stream_info_reader(const PropertySet &properties) = 0;
    virtual void delete_stream_info_reader(StorageStreamInfoReader *reader) = 0;
    virtual StorageStreamReader *create_stream_reader(const qel::routing::StreamInfo &stream_info,
                                                      const PropertySet &properties) = 0;
    virtual void delete_stream_reader(StorageStreamReader *reader) = 0;
};

} // namespace storage
} // namespace qel::recording

#endif /* qel_recording_storage_StoragePlugin_hpp */
