/*
 * Serves one stored stream to the routing engine through the function table in base_, whose static
 * entries forward to the reader itself. In a replay, a take hands out pending history, then the
 * sample read ahead if the clock has reached it, then a storage loan of what follows up to the
 * clock; the matching return_loan gives that loan back and reads the next sample ahead. In a
 * conversion both calls go straight to the storage, and each return announces more data until the
 * storage is finished. One storage loan is tracked at a time, and the lists handed out point into
 * members, so a take must be returned before the next.
 */
#include "recorder/adapters/StorageAdapterReader.hpp"

#include "apputils/EngineBoundary.hpp"
#include "apputils/ServiceException.hpp"
#include "dds/Infrastructure.h"
#include "dds/core/Exception.hpp"
#include "recorder/adapters/StorageAdapter.hpp"
#include "recorder/adapters/StorageAdapterInputConnection.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "router/ddsAdapter/DdsSerializedSample.h"
#include "xtypes/DynamicData.h"
#include "xtypes/TypeCode.h"

#include <cstdio>
#include <limits>

namespace qel::recording::adapters {

using apputils::ServiceException;

namespace {

// Seconds, a colon and the nanoseconds padded to nine digits: 2000000005 gives "2:000000005",
// where without the padding it would read as "2:5".
std::string timestamp_text(int64_t timestamp) {
    char text[48];
    std::snprintf(text, sizeof(text), "%lld:%09lld", static_cast<long long>(timestamp / 1000000000),
                  static_cast<long long>(timestamp % 1000000000));
    return text;
}

void log_debug(const std::string &text) {
    RECORDERLog_debug(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, QEL_LOG_ANY_s, text.c_str());
}

} // namespace

StoredSampleCopy::~StoredSampleCopy() {
    if (dynamic_ != nullptr) {
        DDS_DynamicData_delete(dynamic_);
    }
}

QEL_RoutingServiceSample StoredSampleCopy::assign(QEL_RoutingServiceSample sample,
                                                  const char *context) {
    // The storage hands out a sample as its bytes in a StoredSerializedSample, on a loan given
    // back right after this: its bytes are taken rather than copied, so that a large sample is
    // not held twice.
    if (ROUTERDdsSerializedSample_is(sample)) {
        // After the swap the loaned sample no longer holds the bytes it came with, so a caller
        // must not read it again and can just give the loan back.
        serialized_.swap(storage::StoredSerializedSample::of(sample));
        current_ = serialized_.sample();
        return current_;
    }
    // The dynamic data object is made once and overwritten by each later decoded sample, so a
    // pointer from an earlier assign shows the new content.
    if (dynamic_ == nullptr) {
        dynamic_ = DDS_DynamicData_new(type_, &DDS_DYNAMIC_DATA_PROPERTY_DEFAULT);
        if (dynamic_ == nullptr) {
            throw ServiceException(context, &QEL_LOG_CREATION_FAILURE_s, "DynamicData sample");
        }
    }
    // On failure current_ is left as it was, so get() does not move to the new sample unless the
    // copy succeeded.
    if (DDS_DynamicData_copy(dynamic_, static_cast<const DDS_DynamicData *>(sample)) !=
        DDS_RETCODE_OK) {
        throw ServiceException(context, &QEL_LOG_ANY_FAILURE_s, "copy DynamicData sample");
    }
    current_ = dynamic_;
    return current_;
}

// The serialized check has to come first: the cast that follows is valid for a serialized sample
// and not for dynamic data.
std::optional<DDS_DataRepresentationId_t> StoredSampleCopy::representation() const {
    DDS_DataRepresentationId_t representation = DDS_XCDR_DATA_REPRESENTATION;
    if (!ROUTERDdsSerializedSample_is(current_) ||
        !ROUTERDdsSerializedSample_getRepresentation(
            &static_cast<const ROUTERDdsSerializedSample *>(current_)->sample, &representation)) {
        return std::nullopt;
    }
    return representation;
}

// The role decides how far construction goes: a converter announces data and stops, a replay
// prepares its history and read-ahead sample, and other roles stop once the settings and the table
// are in place. In the replay part the type code must be set before any sample is copied, because
// the copies are created from it.
StorageAdapterReader::StorageAdapterReader(
    const QEL_RoutingServiceStreamReaderListenerExt *listener, const StreamReaderPtr &stream_reader,
    const StorageReaderSharedPtr &storage_reader,
    const std::shared_ptr<storage::ReplayTimer> &timer, ApplicationRoleKind role,
    config::SampleOrder sample_order, const QEL_RoutingServiceStreamInfo &stream_info,
    StorageAdapterInputConnection &parent_connection)
    : base_(), parent_connection_(parent_connection),
      stream_name_(stream_info.stream_name != nullptr ? stream_info.stream_name : ""),
      stream_reader_(stream_reader), storage_reader_(storage_reader), role_(role),
      sample_order_(sample_order), timer_(timer) {
    QEL_DDSCPP_EXPECTS(stream_reader_.get() != NULL);
    StorageAdapter &adapter = parent_connection_.adapter();
    const config::PlaybackProperty &playback = adapter.property().playback_property();
    reverse_mode_ = playback.reverse_mode();
    looping_enabled_ = playback.looping();
    instance_history_enabled_ = playback.instance_history_replay();
    max_samples_per_read_ = adapter.property()
                                .storage_property(StorageAdapterConnectionKind::INPUT)
                                .max_samples_per_read();
    // The engine hands stream_reader_data back on each call, which is how the static entries find
    // this object; its address must therefore stay the same for as long as the engine holds base_.
    base_.take = &StorageAdapterReader::take;
    base_.return_loan = &StorageAdapterReader::return_loan;
    base_.stream_reader_data = this;
    if (listener != nullptr) {
        listener_ = *listener;
    }
    // A conversion follows no clock, so this first notification starts the cycle of take,
    // return_loan and next notification. It can run engine code before the constructor ends, so
    // base_ and listener_ have to be complete by now.
    if (role_ == ApplicationRoleKind::CONVERTER_APPLICATION) {
        if (listener_.on_data_available != nullptr) {
            listener_.on_data_available(&base_, listener_.listener_data);
        }
        return;
    }
    if (role_ != ApplicationRoleKind::REPLAY_APPLICATION) {
        return;
    }
    if (stream_info.type_info.type_representation_kind != 0 ||
        stream_info.type_info.type_representation == nullptr) {
        throw ServiceException("StorageAdapterReader", &QEL_LOG_ANY_FAILURE_ss,
                               "find a DDS type for stream: ", stream_name_.c_str());
    }
    type_code_ = static_cast<const DDS_TypeCode *>(stream_info.type_info.type_representation);
    DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
    const bool keyed = DDS_TypeCode_is_keyed(type_code_, &ex);
    // A bad-kind answer is tolerated: such a type is treated as having no keys, and the replay
    // goes on without instance history.
    if (ex != DDS_NO_EXCEPTION_CODE && ex != DDS_BADKIND_USER_EXCEPTION_CODE) {
        throw ServiceException("StorageAdapterReader", &QEL_LOG_ANY_FAILURE_ss,
                               "get keyed type status for topic: ", stream_name_.c_str());
    }
    instance_history_enabled_ = instance_history_enabled_ && keyed && ex == DDS_NO_EXCEPTION_CODE;
    const int64_t begin = adapter.time_range_property().begin_timestamp();
    // With a begin timestamp of 0 no history is read, and history_published_ keeps its initial
    // true, so the first take starts with the read-ahead sample.
    if (instance_history_enabled_ && begin != 0) {
        get_instance_history(begin);
    }
    // get_next_sample assigns into this object, so it has to exist before the first read ahead.
    next_sample_ = std::make_unique<StoredSampleCopy>(type_code_);
    get_next_sample();
    loaned_samples_.reserve(10);
    loaned_sample_infos_.reserve(10);
}

// stream_reader_ stays empty here, and the take and return_loan of this class require one, so a
// pacing reader needs its own entries in base_. The listener is empty as well, which makes
// next_sample_wall_time return 0 and keeps this reader from requesting wake-ups.
StorageAdapterReader::StorageAdapterReader(const std::shared_ptr<storage::ReplayTimer> &timer,
                                           ApplicationRoleKind role,
                                           StorageAdapterInputConnection &parent_connection)
    : base_(), parent_connection_(parent_connection), role_(role), timer_(timer) {
    base_.take = &StorageAdapterReader::take;
    base_.return_loan = &StorageAdapterReader::return_loan;
    base_.stream_reader_data = this;
}

StorageAdapterReader::~StorageAdapterReader() {
    // The wake-up callback captures this object, so a pending one is cancelled before any member
    // goes away.
    if (storage::ReplayWakeups *wakeups = parent_connection_.wakeups()) {
        wakeups->cancel(this);
    }
    // A loan can still be open if the engine took samples and did not return them. For a reader
    // without storage both values are unset, so the empty stream_reader_ is not touched.
    if (local_sample_array_ != nullptr || local_sample_count_ > 0) {
        return_storage_loan();
    }
}

// In a replay the sample cached from the previous reader is dropped at once and replaced by the
// first one the new reader gives.
void StorageAdapterReader::stream_reader(const StreamReaderPtr &reader) {
    stream_reader_ = reader;
    if (role_ == ApplicationRoleKind::REPLAY_APPLICATION) {
        get_next_sample();
    }
}

// Both the due check and the wake-up time go through this choice, so they agree on which of the
// two timestamps paces the stream.
int64_t StorageAdapterReader::timestamp_of(const DDS_SampleInfo &info) const {
    return sample_order_ == config::SampleOrder::SOURCE_TIMESTAMP
               ? DDS_Time_to_nanosecs(&info.source_timestamp)
               : DDS_Time_to_nanosecs(&info.reception_timestamp);
}

void StorageAdapterReader::return_storage_loan() {
    stream_reader_->return_loan(stream_reader_->stream_reader_data, local_sample_array_,
                                local_sample_info_array_, local_sample_count_);
    // Clearing the fields marks the loan as closed; the return path and the destructor test them,
    // and would otherwise give the same loan back twice.
    local_sample_array_ = nullptr;
    local_sample_info_array_ = nullptr;
    local_sample_count_ = 0;
}

// The cached sample is marked invalid before the read, so an empty or failed read leaves nothing
// old to hand out. The sample and its info are both copied, because the loan they come from ends
// with this method.
void StorageAdapterReader::get_next_sample() {
    DDS_SampleInfo_initialize(&next_sample_info_);
    next_sample_info_valid_ = false;
    const storage::SelectorState selector = storage::SelectorState().max_samples(1);
    QEL_RoutingServiceSample *samples = nullptr;
    QEL_RoutingServiceSampleInfo *infos = nullptr;
    int count = 0;
    stream_reader_->read(stream_reader_->stream_reader_data, &samples, &infos, &count,
                         &selector.native());
    if (count == 1) {
        try {
            next_sample_->assign(samples[0], "get_next_sample");
        } catch (...) {
            // A failed copy must still give the loan back; the error then goes on to the caller
            // with the cache left invalid.
            stream_reader_->return_loan(stream_reader_->stream_reader_data, samples, infos, count);
            throw;
        }
        next_sample_info_ = *static_cast<const DDS_SampleInfo *>(infos[0]);
        next_sample_info_valid_ = true;
        log_debug("Next sample cached for Storage Reader:\n    Stream name = " + stream_name_ +
                  "\n    Next sample timestamp = " +
                  timestamp_text(DDS_Time_to_nanosecs(&next_sample_info_.reception_timestamp)));
    } else {
        log_debug("No next sample available for Storage Reader:\n    Stream name = " +
                  stream_name_);
    }
    // The loan goes back even when the read gave no sample.
    stream_reader_->return_loan(stream_reader_->stream_reader_data, samples, infos, count);
}

std::optional<DDS_DataRepresentationId_t>
StorageAdapterReader::first_sample_representation() const {
    // Checked in the order in which replay_take hands samples out: history goes before the cached
    // sample. An unpublished history has at least one entry, since the flag is set from whether
    // the list is empty, so front() is valid.
    if (!history_published_) {
        return historic_samples_.front()->representation();
    }
    if (next_sample_info_valid_) {
        return next_sample_->representation();
    }
    return std::nullopt;
}

int64_t StorageAdapterReader::next_sample_wall_time() const {
    if (parent_connection_.wakeups() == nullptr || !next_sample_info_valid_ ||
        listener_.on_data_available == nullptr) {
        return 0;
    }
    return timer_->parent().wall_time_of(*timer_, timestamp_of(next_sample_info_));
}

// The callback notifies the engine LEAD ahead of the due time, and the take that follows waits out
// the rest in wait_for_next_sample. If LEAD were 2 ms, a sample due at 100 ms would cause the
// notification at 98 ms and the take would wait 2 ms.
void StorageAdapterReader::request_wakeup() {
    const int64_t wall_time = next_sample_wall_time();
    if (wall_time != 0) {
        parent_connection_.wakeups()->request(
            this, wall_time - storage::ReplayWakeups::LEAD,
            [this] { listener_.on_data_available(&base_, listener_.listener_data); });
    }
}

void StorageAdapterReader::wait_for_next_sample() {
    const int64_t wall_time = next_sample_wall_time();
    if (wall_time != 0) {
        parent_connection_.wakeups()->wait_until(wall_time);
    }
}

// Depth 1 with an end but no start asks for the latest sample of each instance up to the
// timestamp, so that subscribers see the state the stream had there. At most 1024 samples come
// back.
void StorageAdapterReader::get_instance_history(int64_t timestamp) {
    const storage::SelectorState selector = storage::SelectorState()
                                                .timestamp_range_end(timestamp)
                                                .max_samples(1024)
                                                .instance_history_depth(1);
    QEL_RoutingServiceSample *samples = nullptr;
    QEL_RoutingServiceSampleInfo *infos = nullptr;
    int count = 0;
    stream_reader_->read(stream_reader_->stream_reader_data, &samples, &infos, &count,
                         &selector.native());
    // Copying can throw in the middle of the loop; the guard gives the loan back on that path as
    // well as on the normal one, after the last copy is made.
    struct LoanGuard {
        QEL_RecordingServiceStorageStreamReader &reader;
        QEL_RoutingServiceSample *samples;
        QEL_RoutingServiceSampleInfo *infos;
        int count;
        ~LoanGuard() { reader.return_loan(reader.stream_reader_data, samples, infos, count); }
    } guard{*stream_reader_, samples, infos, count};
    historic_samples_.clear();
    historic_sample_infos_.clear();
    for (int i = 0; i < count; ++i) {
        historic_samples_.push_back(std::make_unique<StoredSampleCopy>(type_code_));
        historic_samples_.back()->assign(samples[i], "get_instance_history");
        historic_sample_infos_.push_back(*static_cast<const DDS_SampleInfo *>(infos[i]));
    }
    // False means there is history waiting for the next take; an empty result counts as already
    // published, so the next take does not look for any.
    history_published_ = historic_samples_.empty();
}

void StorageAdapterReader::take(void *stream_reader_data, QEL_RoutingServiceSample **sample_list,
                                QEL_RoutingServiceSampleInfo **info_list, int *count,
                                QEL_RoutingServiceEnvironment *env) {
    apputils::run_at_engine_boundary({"take", env}, [&] {
        QEL_DDSCPP_EXPECTS(stream_reader_data != NULL);
        QEL_DDSCPP_EXPECTS(count != NULL);
        *count = 0;
        // The count is already 0 here because a replay take may end early without touching the
        // lists; the engine then sees no samples and has no reason to read them.
        static_cast<StorageAdapterReader *>(stream_reader_data)
            ->take(sample_list, info_list, count);
    });
    // A failed take hands out nothing, so the engine returns nothing either.
    if (env != nullptr && QEL_RoutingServiceEnvironment_error_occurred(env) && count != nullptr) {
        *count = 0;
    }
}

void StorageAdapterReader::return_loan(void *stream_reader_data,
                                       QEL_RoutingServiceSample *sample_list,
                                       QEL_RoutingServiceSampleInfo *info_list, int count,
                                       QEL_RoutingServiceEnvironment *env) {
    apputils::run_at_engine_boundary({"return_loan", env}, [&] {
        QEL_DDSCPP_EXPECTS(stream_reader_data != NULL);
        static_cast<StorageAdapterReader *>(stream_reader_data)
            ->return_loan(sample_list, info_list, count);
    });
}

void StorageAdapterReader::take(QEL_RoutingServiceSample **sample_list,
                                QEL_RoutingServiceSampleInfo **info_list, int *count) {
    QEL_DDSCPP_EXPECTS(stream_reader_.get() != NULL);
    if (role_ == ApplicationRoleKind::CONVERTER_APPLICATION) {
        converter_take(sample_list, info_list, count);
        return;
    }
    // The lists given to the engine are the storage of these two vectors, so they must not change
    // between this take and its return_loan.
    loaned_samples_.clear();
    loaned_sample_infos_.clear();
    replay_take();
    if (!loaned_samples_.empty()) {
        *sample_list = loaned_samples_.data();
        *info_list = loaned_sample_infos_.data();
        *count = static_cast<int>(loaned_samples_.size());
    }
}

void StorageAdapterReader::return_loan(QEL_RoutingServiceSample *sample_list,
                                       QEL_RoutingServiceSampleInfo *info_list, int count) {
    QEL_DDSCPP_EXPECTS(stream_reader_.get() != NULL);
    if (role_ == ApplicationRoleKind::CONVERTER_APPLICATION) {
        converter_return_loan(sample_list, info_list, count);
    } else {
        // The engine's lists are not passed on: they mix copies owned by this reader with the
        // storage's loan, and only the latter, kept in the local_sample fields, goes back to the
        // storage.
        replay_return_loan();
    }
}

void StorageAdapterReader::replay_take() {
    // The engine takes only from a running route: the replay can publish.
    timer_->parent().first_stream_ready();
    // A finished stream of a looping replay hands out nothing until reset() clears finished_.
    if ((finished_ && looping_enabled_) || parent_connection_.is_on_reset()) {
        return;
    }
    // The state is read once, so the whole take acts on one value even if the administration
    // thread changes it meanwhile.
    const StorageReaderState state = current_state_.load();
    if (state == StorageReaderState::RUNNING) {
        // A jump makes the cached sample obsolete, so only a running reader waits for it. The
        // clock is read after the wait; read before, it would still be short of the sample's
        // timestamp and the sample would not count as due.
        wait_for_next_sample();
    }
    const int64_t now = timer_->current_recorded_timestamp();
    if (timer_->state() == storage::ReplayTimerState::BREAKPOINT) {
        // The connection is told once on arriving at a breakpoint and once on leaving it, however
        // many takes happen in between. A jump requested meanwhile stays in current_state_,
        // because this return comes before it is handled.
        if (!on_breakpoint_) {
            on_breakpoint_ = true;
            parent_connection_.hit_breakpoint();
        }
        return;
    }
    if (on_breakpoint_) {
        on_breakpoint_ = false;
        parent_connection_.release_breakpoint();
    }
    const bool jumping =
        state == StorageReaderState::JUMPING || state == StorageReaderState::BREAKPOINT_JUMPING;
    int64_t start = 0;
    // The cached sample belongs to the old position and is dropped. A stream that had run out may
    // have data again at the new one, so it no longer counts as finished, and the history is read
    // anew up to the jump's start.
    if (jumping) {
        start = timer_->current_initial_timestamp();
        next_sample_info_valid_ = false;
        finished_ = false;
        if (instance_history_enabled_) {
            get_instance_history(start);
        }
    }
    if (!history_published_) {
        for (std::size_t i = 0; i < historic_samples_.size(); ++i) {
            // These are pointers into the history lists, which are kept until replay_return_loan
            // clears them.
            loaned_samples_.push_back(historic_samples_[i]->get());
            loaned_sample_infos_.push_back(&historic_sample_infos_[i]);
        }
    }
    if (next_sample_info_valid_) {
        const int64_t cached = timestamp_of(next_sample_info_);
        // In reverse the clock runs down, so the comparison flips: with the clock at 500, a sample
        // at 480 is due going forward and one at 520 is due in reverse.
        const bool due = reverse_mode_ ? cached >= now : cached <= now;
        if (due) {
            loaned_samples_.push_back(next_sample_->get());
            loaned_sample_infos_.push_back(&next_sample_info_);
            // Only the flag is cleared. The content stays in place for the engine until
            // replay_return_loan sees the flag and reads the next sample over it.
            next_sample_info_valid_ = false;
            log_debug("Cached sample within timestamp limit:\n    Stream name = " + stream_name_ +
                      "\n    Current cache timestamp = " + timestamp_text(cached) +
                      "\n    Timestamp limit         = " + timestamp_text(now));
        } else {
            request_wakeup();
        }
    }
    // The cached sample comes before those still in the storage, so if it is not due nothing
    // behind it is either, and the read can be skipped. A jump reads regardless, since that read
    // moves the storage to the new position.
    if (loaned_samples_.empty() && !jumping) {
        return;
    }
    // In a forward replay with the clock at 510, a cached sample at 480 and stored ones at 490,
    // 505 and 520, this read adds 490 and 505 to the 480; the one at 520 is then read ahead on
    // return. Without a jump the start stays 0 and does not narrow the range.
    storage::SelectorState selector = storage::SelectorState()
                                          .sample_state(DDS_NOT_READ_SAMPLE_STATE)
                                          .timestamp_range_start(start)
                                          .timestamp_range_end(now)
                                          .max_samples(DDS_LENGTH_UNLIMITED);
    if (state == StorageReaderState::BREAKPOINT_JUMPING) {
        // The jump only repositions the storage; the clock releases the samples later.
        selector.max_samples(0);
    }
    if (jumping) {
        // The jump is used up here, so the next take runs normally instead of repositioning again.
        current_state_ = StorageReaderState::RUNNING;
    }
    stream_reader_->read(stream_reader_->stream_reader_data, &local_sample_array_,
                         &local_sample_info_array_, &local_sample_count_, &selector.native());
    // The storage's samples are passed on without a copy and remain its property until
    // return_storage_loan.
    for (int i = 0; i < local_sample_count_; ++i) {
        loaned_samples_.push_back(local_sample_array_[i]);
        loaned_sample_infos_.push_back(local_sample_info_array_[i]);
    }
}

void StorageAdapterReader::replay_return_loan() {
    // Nothing is held at this point: finished_ is set after the loan has gone back, and takes hand
    // out nothing from then on.
    if (finished_ && looping_enabled_) {
        return;
    }
    // History is handed out once. Its copies can be freed now that the engine is done with them,
    // and the flag keeps later takes from looking for them until a jump reads new ones.
    if (!history_published_) {
        history_published_ = true;
        historic_samples_.clear();
        historic_sample_infos_.clear();
    }
    if (local_sample_array_ != nullptr || local_sample_count_ > 0) {
        return_storage_loan();
    }
    loaned_samples_.clear();
    loaned_sample_infos_.clear();
    // A cached sample that was not yet due is kept. Otherwise the next one is read first, as the
    // wake-up time is derived from its timestamp.
    if (!next_sample_info_valid_) {
        get_next_sample();
        request_wakeup();
    }
    // The storage may be exhausted while its last sample is still cached. If that sample is at 900
    // and the clock at 700, the stream must not count as finished until the sample at 900 has been
    // handed out and returned.
    if (!finished_ && !next_sample_info_valid_ &&
        stream_reader_->finished(stream_reader_->stream_reader_data)) {
        finished_ = true;
    }
}

// The engine's lists point directly at the storage's loan, one batch at a time: with a limit of
// 1000, a stream of 2500 samples comes as 1000, 1000 and 500.
void StorageAdapterReader::converter_take(QEL_RoutingServiceSample **sample_list,
                                          QEL_RoutingServiceSampleInfo **info_list, int *count) {
    const storage::SelectorState selector =
        storage::SelectorState().max_samples(max_samples_per_read_);
    stream_reader_->read(stream_reader_->stream_reader_data, sample_list, info_list, count,
                         &selector.native());
    // A batch with samples leaves the end check to converter_return_loan; an empty one may not be
    // returned, so the check is made here.
    if (*count == 0 && !finished_ && stream_reader_->finished(stream_reader_->stream_reader_data)) {
        finished_ = true;
    }
}

void StorageAdapterReader::converter_return_loan(QEL_RoutingServiceSample *sample_list,
                                                 QEL_RoutingServiceSampleInfo *info_list,
                                                 int count) {
    // The loan goes back before the notification below, which may lead straight to another take on
    // the same storage reader.
    stream_reader_->return_loan(stream_reader_->stream_reader_data, sample_list, info_list, count);
    if (finished_) {
        return;
    }
    if (!stream_reader_->finished(stream_reader_->stream_reader_data)) {
        if (listener_.on_data_available != nullptr) {
            listener_.on_data_available(&base_, listener_.listener_data);
        }
    } else {
        // With no further notification the cycle of takes ends here.
        finished_ = true;
    }
}

// The storage is rewound before the read ahead, so the sample cached is the first of the new
// round. finished_ is cleared last, because takes of a looping replay stay empty while it is set
// and the sample must be in place before they resume.
void StorageAdapterReader::reset() {
    stream_reader_->reset(stream_reader_->stream_reader_data);
    // This resets the replay timer itself; the shared pointer keeps holding it.
    timer_->reset();
    get_next_sample();
    history_published_ = historic_samples_.empty();
    finished_ = false;
}

} // namespace qel::recording::adapters
