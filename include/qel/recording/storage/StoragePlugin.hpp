// The storage plug-in interface as C++ classes. A storage written against these classes reaches
// the recording service through the forwarders of StorageForwarders.hpp, which present it as
// the C structures of StoragePlugin.h: a plug-in library's create function returns
// `new detail::StorageWriterForwarder(new MyStorageWriter(properties))` (or the reader's), and
// links with the recording library.
//
// Contract of every class below:
// - Failures are exceptions. The forwarders catch whatever a storage throws, log it (a standard
//   exception by its text, anything else as "unexpected exception") and turn it into the C
//   result: no object from a create, nothing read, 0 from finished and the time getters,
//   nothing done otherwise. Only the delete operations must not throw.
// - Ownership: an object a create returns belongs to the storage and comes back, once, to the
//   matching delete of the object that made it; a parent outlives its children. The vectors
//   and the records they point to are the caller's and valid during the call, except loans,
//   which stay valid until their return_loan.
// - Threads: each stream writer and stream reader is driven by the engine's session thread of
//   its route; different streams of one storage may be driven at the same time.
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
    // The default selector above, or a copy of the C record's values.
    SelectorState() : native_() {
        native_.max_samples = 1024;
        native_.sample_state = DDS_ANY_SAMPLE_STATE;
        // The middleware's largest time.
        native_.time_range_end.sec = 0x7fffffff;
        native_.time_range_end.nanosec = 999999999u;
    }
    explicit SelectorState(const QEL_RecordingServiceSelectorState &native) : native_(native) {}

    // The C record, and a getter and a setter (which returns the selector) of each field; no
    // value is checked. The times are the middleware's (seconds and nanoseconds).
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

    // Equal when every field is.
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
    // Stores one batch. For user data the samples are DDS_DynamicData and the informations
    // DDS_SampleInfo, element i of one belonging to element i of the other; `info_seq` is empty
    // when the batch came without informations. Throws when the batch is not stored.
    virtual void store(const std::vector<void *> &sample_seq,
                       const std::vector<void *> &info_seq) = 0;
};

// A stream writer of typed records (the discovery streams): the untyped store hands the typed
// one the same pointers as T and I.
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
    // As the untyped store, with the built-in topic records T and their informations I.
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

// The properties of the constructors are the plug-in's configured ones; they are not kept.
class StorageWriter {
public:
    // Takes the plug-in's configured properties, which this base does not keep.
    explicit StorageWriter(const PropertySet &) {}
    virtual ~StorageWriter() = default;
    // A writer of a user-data stream (never one of the discovery streams), with the stream's
    // properties. Throws when none can be made; a null result also fails the stream's output.
    virtual StorageStreamWriter *create_stream_writer(const qel::routing::StreamInfo &stream_info,
                                                      const PropertySet &properties) = 0;
    // The writers of the three discovery streams; a null one (the default) means that stream is
    // not stored.
    virtual ParticipantStorageWriter *create_participant_writer() { return nullptr; }
    virtual PublicationStorageWriter *create_publication_writer() { return nullptr; }
    virtual SubscriptionStorageWriter *create_subscription_writer() { return nullptr; }
    // Receives every writer the creates above returned, discovery ones included, once; must not
    // throw.
    virtual void delete_stream_writer(StorageStreamWriter *writer) = 0;
};

// ---- Reading ---------------------------------------------------------------------------------

class StorageStreamReader {
public:
    StorageStreamReader() = default;
    virtual ~StorageStreamReader() = default;
    // Fills the empty lists with the next samples the selector selects (sample state, time
    // range, at most max_samples), element i of each belonging together: DDS_DynamicData
    // samples (the built-in storage may hand out its stored bytes instead) and DDS_SampleInfo
    // informations. What they point to is on loan until `return_loan`; no second read comes
    // before it. Empty lists: nothing now.
    virtual void read(std::vector<void *> &sample_seq, std::vector<void *> &info_seq,
                      const SelectorState &selector) = 0;
    // Takes back the loan of the last read, in the lists that read filled; the caller empties
    // them afterwards.
    virtual void return_loan(std::vector<void *> &sample_seq, std::vector<void *> &info_seq) = 0;
    // True once every sample this reader will deliver has been read: the stream's replay or
    // conversion is over (until a reset).
    virtual bool finished() = 0;
    // The next read starts again from the beginning (a replay that loops or starts over).
    virtual void reset() = 0;
};

// The recorded discovery: which streams appeared (and went) when, and the recording's bounds.
class StorageStreamInfoReader {
public:
    StorageStreamInfoReader() = default;
    virtual ~StorageStreamInfoReader() = default;
    // Fills the empty list with the next stream descriptions the selector's time range selects,
    // a disposed one for a stream that went; on loan until `return_loan`, as a stream reader's.
    virtual void read(std::vector<qel::routing::StreamInfo *> &sample_seq,
                      const SelectorState &selector) = 0;
    virtual void return_loan(std::vector<qel::routing::StreamInfo *> &sample_seq) = 0;
    // The time of the recording's first sample or discovery record, in nanoseconds; the replay
    // starts there (or at the configured time range's beginning, when later). Throws when the
    // recording holds none.
    virtual int64_t service_start_time() = 0;
    // The time of its last sample in nanoseconds (INT64_MAX when unknown); the replay ends there
    // (or at the time range's end, when earlier).
    virtual int64_t service_stop_time() = 0;
    // As a stream reader's.
    virtual bool finished() = 0;
    virtual void reset() = 0;
};

// Its create operations throw on failure and never return null; each created reader comes back
// to the matching delete, which must not throw.
class StorageReader {
public:
    // Takes the plug-in's configured properties, which this base does not keep.
    explicit StorageReader(const PropertySet &) {}
    virtual ~StorageReader() = default;
    // The reader of the recorded discovery (StorageStreamInfoReader), with the plug-in's
    // properties.
    virtual StorageStreamInfoReader *create_stream_info_reader(const PropertySet &properties) = 0;
    virtual void delete_stream_info_reader(StorageStreamInfoReader *reader) = 0;
    // A reader of one recorded user-data stream, with the stream's properties.
    virtual StorageStreamReader *create_stream_reader(const qel::routing::StreamInfo &stream_info,
                                                      const PropertySet &properties) = 0;
    virtual void delete_stream_reader(StorageStreamReader *reader) = 0;
};

} // namespace storage
} // namespace qel::recording

#endif /* qel_recording_storage_StoragePlugin_hpp */
