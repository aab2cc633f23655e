/*
 * Lends stored stream informations to the engine in a strict take and return cycle. A take reads
 * an array from the storage, copies the entries that are not disposed, and hands out pointers to
 * those copies; `return_loan` gives the array back and drops the copies. The first take is a
 * bootstrap round that lasts until its loan is returned, and later rounds ask only for what is
 * still unread. The parent connection hears of new streams, breakpoints and the end of discovery
 * along the way. `DiscoveryBootstrapperStreamReader` has no data of its own and merely triggers
 * these takes through the engine's listener.
 */
#include "recorder/adapters/StorageAdapterDiscoveryReader.hpp"

#include "apputils/EngineBoundary.hpp"
#include "dds/core/Exception.hpp"
#include "recorder/adapters/StorageAdapter.hpp"
#include "recorder/adapters/StorageAdapterInputConnection.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "xtypes/TypeCode.h"

namespace qel::recording::adapters {

StorageAdapterDiscoveryReader::StorageAdapterDiscoveryReader(
    const StreamInfoReaderPtr &stream_info_reader, const std::string &builtin_stream_name,
    const config::TimeRangeProperty &time_range, const std::shared_ptr<storage::ReplayTimer> &timer,
    const StorageAdapterProperty &adapter_property, int64_t service_start_time,
    StorageAdapterInputConnection &parent_connection)
    : base_(), parent_connection_(parent_connection), stream_info_reader_(stream_info_reader),
      builtin_stream_name_(builtin_stream_name), timer_(timer), role_(adapter_property.role()),
      max_samples_per_read_(adapter_property.storage_property(StorageAdapterConnectionKind::INPUT)
                                .max_samples_per_read()),
      service_start_time_(service_start_time), time_range_property_(time_range),
      reverse_mode_(adapter_property.playback_property().reverse_mode()),
      instance_history_enabled_(adapter_property.playback_property().instance_history_replay()),
      previous_timestamp_(service_start_time) {
    base_.take = &StorageAdapterDiscoveryReader::take;
    base_.return_loan = &StorageAdapterDiscoveryReader::return_loan;
    base_.stream_reader_data = this;
    // Built once and kept until the destructor finalizes it, because the bootstrap round hands out
    // a shallow copy that shares its strings.
    get_builtin_stream_info(builtin_stream_info_);
}

StorageAdapterDiscoveryReader::~StorageAdapterDiscoveryReader() {
    // A loan the engine has not returned goes back to the storage first. That also drops the
    // shallow copies before the built-in information they may share strings with is finalized.
    if (stream_info_array_ != nullptr || stream_info_count_ > 0) {
        return_loan();
    }
    QEL_RoutingServiceStreamInfo_finalize(&builtin_stream_info_);
}

// The pointers refer to elements of the first vector, so the two must be emptied together.
void StorageAdapterDiscoveryReader::clear_loaned_stream_infos() {
    loaned_stream_infos_.clear();
    loaned_stream_info_ptrs_.clear();
}

void StorageAdapterDiscoveryReader::get_builtin_stream_info(
    QEL_RoutingServiceStreamInfo &stream_info) const {
    if (!QEL_RoutingServiceStreamInfo_initialize(
            &stream_info, DDS_BOOLEAN_FALSE, builtin_stream_name_.c_str(),
            builtin_stream_name_.c_str(), 0, const_cast<DDS_TypeCode *>(&DDS_g_tc_null))) {
        throw apputils::ServiceException("get_builtin_stream_info", &QEL_LOG_INIT_FAILURE_s,
                                         "built-in stream information");
    }
}

void StorageAdapterDiscoveryReader::take(void *stream_reader_data,
                                         QEL_RoutingServiceSample **sample_list,
                                         QEL_RoutingServiceSampleInfo **, int *count,
                                         QEL_RoutingServiceEnvironment *env) {
    apputils::run_at_engine_boundary({"take", env}, [&] {
        QEL_DDSCPP_EXPECTS(stream_reader_data != NULL);
        QEL_DDSCPP_EXPECTS(count != NULL);
        *count = 0;
        static_cast<StorageAdapterDiscoveryReader *>(stream_reader_data)->take(sample_list, count);
    });
    // The inner take can fail after it has set the count, for instance while announcing the end of
    // discovery. Zeroing it again keeps the engine from using a list from a failed round.
    if (env != nullptr && QEL_RoutingServiceEnvironment_error_occurred(env) && count != nullptr) {
        *count = 0;
    }
}

void StorageAdapterDiscoveryReader::return_loan(void *stream_reader_data,
                                                QEL_RoutingServiceSample *,
                                                QEL_RoutingServiceSampleInfo *, int,
                                                QEL_RoutingServiceEnvironment *env) {
    apputils::run_at_engine_boundary({"return_loan", env}, [&] {
        QEL_DDSCPP_EXPECTS(stream_reader_data != NULL);
        static_cast<StorageAdapterDiscoveryReader *>(stream_reader_data)->return_loan();
    });
}

bool StorageAdapterDiscoveryReader::stream_info_reader_finished() {
    return stream_info_reader_->finished(stream_info_reader_->stream_reader_data) != 0;
}

// The storage's array and count stay in the members because `return_loan` must give back the same
// pair.
void StorageAdapterDiscoveryReader::read(const storage::SelectorState &selector) {
    stream_info_reader_->read(stream_info_reader_->stream_reader_data, &stream_info_array_,
                              &stream_info_count_, &selector.native());
}

// Skipped entries remain part of the storage's loan: of three stored informations with one
// disposed, two are copied but all three are returned later.
void StorageAdapterDiscoveryReader::copy_alive_stream_infos() {
    for (int i = 0; i < stream_info_count_; ++i) {
        if (stream_info_array_[i] != nullptr && !stream_info_array_[i]->disposed) {
            loaned_stream_infos_.push_back(*stream_info_array_[i]);
        }
    }
}

// Acts on changes only. `on_breakpoint_` remembers the last round, so staying on a breakpoint for
// many rounds reports it to the parent once, and leaving it releases it once.
void StorageAdapterDiscoveryReader::breakpoint_step() {
    if (timer_->state() == storage::ReplayTimerState::BREAKPOINT) {
        if (!on_breakpoint_) {
            on_breakpoint_ = true;
            parent_connection_.hit_breakpoint();
        }
    } else if (on_breakpoint_) {
        on_breakpoint_ = false;
        parent_connection_.release_breakpoint();
    }
}

void StorageAdapterDiscoveryReader::take(QEL_RoutingServiceSample **sample_list, int *count) {
    // The previous loan must be back, or its array would be overwritten and never returned.
    QEL_DDSCPP_EXPECTS(stream_info_array_ == NULL);
    // A reverse replay with nothing left to read skips the storage but still asks the timer before
    // `breakpoint_step`, in the same order as a reading round, so breakpoints keep being noticed.
    // The count stays 0.
    if (discovery_bootstrapped_ && reverse_mode_ && stream_info_reader_finished()) {
        parent_connection_.notify_no_more_discovery();
        if (role_ == ApplicationRoleKind::REPLAY_APPLICATION) {
            timer_->current_recorded_timestamp();
            breakpoint_step();
        }
        return;
    }
    clear_loaned_stream_infos();
    std::size_t first_stored = 0;
    if (!discovery_bootstrapped_) {
        // Bootstrap reads up to just before the replay's first moment. Forward with begin 1000 and
        // service start 400, it reads 400 to 999; in reverse with end 5000, it reads 0 to 4999.
        // With service start and begin both 1000, the limit is 999, nothing is read and only the
        // built-in stream is handed out.
        const int64_t limit = (reverse_mode_ ? time_range_property_.end_timestamp()
                                             : time_range_property_.begin_timestamp()) -
                              1;
        if (service_start_time_ < limit) {
            read(storage::SelectorState()
                     .timestamp_range_start(reverse_mode_ ? 0 : service_start_time_)
                     .timestamp_range_end(limit)
                     .max_samples(DDS_LENGTH_UNLIMITED));
        }
        loaned_stream_infos_.push_back(builtin_stream_info_);
        // Keeps the built-in stream out of the parent's notification: with two stored streams the
        // engine gets three entries and the parent two.
        first_stored = 1;
    } else {
        storage::SelectorState selector = storage::SelectorState()
                                              .sample_state(DDS_NOT_READ_SAMPLE_STATE)
                                              .timestamp_range_start(0);
        if (role_ == ApplicationRoleKind::REPLAY_APPLICATION) {
            // The clock is read once per round, so the upper bound of the read and the next
            // round's `previous_timestamp_` are the same moment.
            const int64_t now = timer_->current_recorded_timestamp();
            breakpoint_step();
            selector.timestamp_range_end(now).max_samples(DDS_LENGTH_UNLIMITED);
            // After a forward jump from 2000 to 9000 with instance history on, the read covers
            // 2000 to 9000 with a history depth of 1. A backward jump, or history off, keeps the
            // start at 0. The state returns to running, so this applies to one round per jump.
            if (state_.load() == StorageReaderState::JUMPING) {
                if (instance_history_enabled_ && previous_timestamp_ < now) {
                    selector.timestamp_range_start(previous_timestamp_).instance_history_depth(1);
                }
                state_ = StorageReaderState::RUNNING;
            }
            previous_timestamp_ = now;
        } else {
            // Without a replay clock there is no upper time bound; the batch size alone limits the
            // round.
            selector.max_samples(max_samples_per_read_);
        }
        read(selector);
    }
    copy_alive_stream_infos();
    // Pointers are collected only after the last `push_back`, since a growing vector may move its
    // elements and leave earlier pointers dangling.
    for (QEL_RoutingServiceStreamInfo &info : loaned_stream_infos_) {
        loaned_stream_info_ptrs_.push_back(&info);
    }
    parent_connection_.notify_discovered_streams(std::vector<QEL_RoutingServiceStreamInfo *>(
        loaned_stream_info_ptrs_.begin() + static_cast<std::ptrdiff_t>(first_stored),
        loaned_stream_info_ptrs_.end()));
    if (loaned_stream_info_ptrs_.empty()) {
        // The engine returns a loan only when it got something: a round whose stored stream
        // informations were all disposed gives the storage its loan back here, or the next
        // round could not read.
        return_loan();
    } else {
        *sample_list =
            reinterpret_cast<QEL_RoutingServiceSample *>(loaned_stream_info_ptrs_.data());
        *count = static_cast<int>(loaned_stream_info_ptrs_.size());
    }
    // Checked again after the read, so the round that takes the last information also announces
    // the end. Later rounds can announce it again, which the parent has to accept.
    if (stream_info_reader_finished()) {
        parent_connection_.notify_no_more_discovery();
    }
}

// Pointers given to the engine are invalid from here on. Clearing the array lets the next take
// pass its precondition, and setting `discovery_bootstrapped_` here ends the bootstrap phase. The
// array may be null with a count of 0 when the bootstrap round read nothing.
void StorageAdapterDiscoveryReader::return_loan() {
    stream_info_reader_->return_loan(stream_info_reader_->stream_reader_data, stream_info_array_,
                                     stream_info_count_);
    stream_info_array_ = nullptr;
    stream_info_count_ = 0;
    clear_loaned_stream_infos();
    discovery_bootstrapped_ = true;
}

// `discovery_bootstrapped_` stays as it is, so once bootstrapped, a looping replay does not hand
// out the built-in stream again.
void StorageAdapterDiscoveryReader::reset() {
    stream_info_reader_->reset(stream_info_reader_->stream_reader_data);
}

DiscoveryBootstrapperStreamReader::DiscoveryBootstrapperStreamReader(
    const QEL_RoutingServiceStreamReaderListenerExt *discovery_listener,
    StorageAdapterDiscoveryReader &discovery_reader,
    const std::shared_ptr<storage::ReplayTimer> &bootstrap_timer, ApplicationRoleKind role,
    StorageAdapterInputConnection &parent_connection)
    : StorageAdapterReader(bootstrap_timer, role, parent_connection),
      discovery_listener_(discovery_listener), storage_disc_reader_(discovery_reader) {
    // Set after the `StorageAdapterReader` constructor has run, so these entries are the ones that
    // remain in the table.
    base_.take = &DiscoveryBootstrapperStreamReader::take;
    base_.return_loan = &DiscoveryBootstrapperStreamReader::return_loan;
    base_.stream_reader_data = this;
}

// The sample list and count are left untouched. The listener receives the discovery reader's
// table, not this one, so the engine takes from there.
void DiscoveryBootstrapperStreamReader::take(void *stream_reader_data, QEL_RoutingServiceSample **,
                                             QEL_RoutingServiceSampleInfo **, int *,
                                             QEL_RoutingServiceEnvironment *env) {
    apputils::run_at_engine_boundary({"take", env}, [&] {
        QEL_DDSCPP_EXPECTS(stream_reader_data != NULL);
        auto *self = static_cast<DiscoveryBootstrapperStreamReader *>(stream_reader_data);
        if (self->discovery_listener_->on_data_available != nullptr) {
            self->discovery_listener_->on_data_available(self->storage_disc_reader_.base(),
                                                         self->discovery_listener_->listener_data);
        }
    });
}

// Nothing is lent by this reader's take, so there is nothing to give back.
void DiscoveryBootstrapperStreamReader::return_loan(void *, QEL_RoutingServiceSample *,
                                                    QEL_RoutingServiceSampleInfo *, int,
                                                    QEL_RoutingServiceEnvironment *) {}

} // namespace qel::recording::adapters
