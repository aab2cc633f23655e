/*
 * Opens a storage for replay or conversion and gives the routing engine its stream readers. The
 * constructor builds the clock and the discovery reader, then signals the engine that discovery
 * data is ready. Announced streams that pass the filters wait in pending_discovered_streams_;
 * create_stream_reader takes them off that list and adds their readers to child_readers_, and
 * notify_no_more_discovery looks at both to decide when to end. connection_mutex_ guards both,
 * with the reset flag and the count of empty rounds.
 */
#include "recorder/adapters/StorageAdapterInputConnection.hpp"

#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "ddsxml/XmlParser.h"
#include "qel/routing/RoutingService.hpp"
#include "recorder/adapters/StorageAdapter.hpp"
#include "recorder/config/XmlEntities.hpp"
#include "recorder/log/RecorderLog.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qel::recording::adapters {

using apputils::ServiceException;

namespace {

// create_stream_reader looks both up in the route's properties and throws if either is missing,
// except for the built-in stream, which needs neither.
const char *const REPLAY_DOMAIN_ID_PROPERTY = "qel.replay.topic.domain_id";
const char *const REPLAY_TOPIC_FQN_PROPERTY = "qel.replay.topic.fqn";

// Whether the route of a replayed topic or topic group writes its samples to DDS as the storage
// hands them out, with no transformation between: it can then publish the stored bytes as they
// are. A stream goes to another adapter, which expects them decoded.
bool publishes_as_stored(const QELXMLUTILSObject *topic) {
    // A name that matched no element gives a null topic, and the answer is then false.
    const char *tag = topic != nullptr ? QELXMLUTILSObject_getTagName(topic) : nullptr;
    if (tag == nullptr ||
        (std::strcmp(tag, "topic") != 0 && std::strcmp(tag, "topic_group") != 0)) {
        return false;
    }
    return QELXMLUTILSObject_getFirstChildWithTag(topic, "transformation") == nullptr;
}

// For tests only: "0" makes each replayed stream's rows on its route's session thread, so that
// the tests run both ways.
const char *const READ_AHEAD_SWITCH = "QEL_REPLAY_READ_AHEAD";

// Reading ahead is the default: unset, "1" or "false" leave it on, and only the exact text "0"
// turns it off.
bool reads_ahead() {
    const char *value = std::getenv(READ_AHEAD_SWITCH);
    return value == nullptr || std::strcmp(value, "0") != 0;
}

void log_local(const std::string &text) {
    RECORDERLog_local(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, QEL_LOG_ANY_s, text.c_str());
}

} // namespace

// The order of the steps matters: the info reader gives the recording's start and stop times,
// these bound the clock, and the discovery reader needs the info reader and a timer. A null info
// reader, listener or listener data throws. The destructor body does not run then, but the members
// go in reverse order of declaration, so the discovery reader still goes before the info reader,
// and that before the storage reader.
StorageAdapterInputConnection::StorageAdapterInputConnection(
    const QEL_RoutingServiceProperties &properties, StorageAdapter &adapter,
    const QEL_RoutingServiceStreamReaderListenerExt *discovery_listener)
    : StorageAdapterConnection(adapter),
      storage_reader_(adapter.reader_factory().create_storage_reader(properties)),
      time_range_property_(adapter.time_range_property()),
      current_jump_timestamp_(time_range_property_.begin_timestamp()) {
    const config::PlaybackProperty &playback = adapter.property().playback_property();
    // The stream readers get these same four settings later, so discovery and samples work on the
    // same range, order and direction.
    PropertySet info_properties;
    add_to_properties(info_properties, start_timestamp_property_name(),
                      static_cast<long>(time_range_property_.begin_timestamp()));
    add_to_properties(info_properties, end_timestamp_property_name(),
                      static_cast<long>(time_range_property_.end_timestamp()));
    add_to_properties(info_properties, sample_order_property_name(),
                      config::to_string(playback.sample_order()));
    add_to_properties(info_properties, reverse_mode_property_name(),
                      std::string(playback.reverse_mode() ? "1" : "0"));
    const NativeProperties native(info_properties);
    QEL_RecordingServiceStorageStreamInfoReader *info_reader =
        storage_reader_->create_stream_info_reader(storage_reader_->storage_reader_data,
                                                   native.get());
    if (info_reader == nullptr) {
        throw ServiceException("valid_ptr_filter", &QEL_LOG_ANY_FAILURE_s,
                               "received invalid StorageStreamInfoReader pointer");
    }
    // The deleter is given a bare pointer, which keeps nothing alive: the storage reader has to
    // outlive the last copy of this shared pointer.
    stream_info_reader_.reset(info_reader,
                              NativeStorageStreamInfoReaderDeleter(storage_reader_.get()));
    service_start_time_ =
        stream_info_reader_->get_service_start_time(info_reader->stream_reader_data);
    service_stop_time_ =
        stream_info_reader_->get_service_stop_time(info_reader->stream_reader_data);

    // The clock covers the overlap of the recording and the configured range: a recording from 100
    // to 200 with a range of 150 to 500 gives 150 to 200.
    const int64_t initial = std::max(service_start_time_, time_range_property_.begin_timestamp());
    const int64_t end = std::min(service_stop_time_, time_range_property_.end_timestamp());
    timer_factory_ = std::make_unique<storage::ReplayTimerFactory>(
        adapter.property().role(), initial, end, playback.rate(), playback.reverse_mode());
    bootstrap_timer_ = timer_factory_->create_timer();
    // A conversion has no wake-ups, so users of wakeups() have to check for null.
    if (adapter.property().role() == ApplicationRoleKind::REPLAY_APPLICATION) {
        wakeups_ = std::make_unique<storage::ReplayWakeups>(*timer_factory_);
    }
    breakpoint_barrier_ = std::make_unique<storage::BreakpointBarrier>(*timer_factory_);

    const QELXMLUTILSObject *service = adapter.property().service_element();
    if (service != nullptr) {
        filter_collection_.add_all_filters(service);
    }
    const config::DebugProperty &debug = playback.debug_property();
    if (debug.is_enabled()) {
        // A debug-mode replay starts held at its first breakpoint.
        timer_factory_->debug_mode(true);
        timer_factory_->state(storage::ReplayTimerState::BREAKPOINT);
        // Reverse playback begins at the end of the interval: for 150 to 200 the first breakpoint
        // is 200 in reverse and 150 forwards.
        timer_factory_->breakpoint_manager().initial_breakpoint(playback.reverse_mode() ? end
                                                                                        : initial);
        timer_factory_->breakpoint_manager().add(debug.initial_breakpoints());
    }
    // Receives this connection while it is still being constructed, so the clock and the info
    // reader have to be in place first.
    discovery_reader_ = std::make_unique<StorageAdapterDiscoveryReader>(
        stream_info_reader_, StorageAdapterProperty::builtin_stream_name, time_range_property_,
        timer_factory_->create_timer(), adapter.property(), service_start_time_, *this);
    discovery_reader_->timer()->start();
    if (discovery_listener == nullptr) {
        throw ServiceException("StorageAdapterInputConnection", &QEL_LOG_INIT_FAILURE_s,
                               "discovery reader");
    }
    // create_stream_reader hands out the address of this copy for the built-in stream, so it must
    // stay in place while that reader uses it.
    discovery_listener_ = *discovery_listener;
    if (discovery_listener_.listener_data == nullptr) {
        throw ServiceException("StorageAdapterInputConnection", &QEL_LOG_INIT_FAILURE_s,
                               "discovery reader listener data");
    }
    // The callback may be null, unlike the listener data checked above.
    if (discovery_listener_.on_data_available != nullptr) {
        discovery_listener_.on_data_available(discovery_reader_->base(),
                                              discovery_listener_.listener_data);
    }
    set_connection_data();
}

// The discovery reader was given the info reader, so it goes first; the info reader is released
// while storage_reader_ still exists, as its deleter needs. The readers in child_readers_ are not
// deleted here: delete_stream_reader does that.
StorageAdapterInputConnection::~StorageAdapterInputConnection() {
    adapter().reader_factory().notify_connection_deleted();
    discovery_reader_.reset();
    stream_info_reader_.reset();
}

// The built-in stream gets the discovery bootstrapper; any other stream gets a reader over the
// storage, which is listed in child_readers_. Missing properties or an unreadable domain ID throw,
// while a storage that gives no reader for the stream leads to a null result.
StorageAdapterReader *StorageAdapterInputConnection::create_stream_reader(
    const QEL_RoutingServiceStreamInfo &stream_info, const QEL_RoutingServiceProperties &properties,
    const QEL_RoutingServiceStreamReaderListenerExt *listener) {
    const std::string stream_name =
        stream_info.stream_name != nullptr ? stream_info.stream_name : "";
    const ApplicationRoleKind role = adapter().property().role();
    // This reader is not listed in child_readers_, so notify_no_more_discovery does not wait for
    // it to finish.
    if (stream_name == StorageAdapterProperty::builtin_stream_name) {
        return new DiscoveryBootstrapperStreamReader(&discovery_listener_, *discovery_reader_,
                                                     bootstrap_timer_, role, *this);
    }
    const char *domain_text =
        QEL_RoutingServiceProperties_lookup_property(&properties, REPLAY_DOMAIN_ID_PROPERTY);
    const char *fqn_text =
        QEL_RoutingServiceProperties_lookup_property(&properties, REPLAY_TOPIC_FQN_PROPERTY);
    QELXMLUTILSObject *xml_root = adapter().property().xml_root();
    if (domain_text == nullptr || fqn_text == nullptr || xml_root == nullptr) {
        throw ServiceException("create_stream_reader", &QEL_LOG_ANY_FAILURE_ss,
                               "create a stream reader without topic domain, topic name or "
                               "configuration for stream: ",
                               stream_name.c_str());
    }
    // The parse reports failure through the context, so the flag is checked before the number is
    // used.
    DDS_XMLContext context = DDS_XML_CONTEXT_INITIALIZER;
    const DDS_Long domain_id = DDS_XMLHelper_str_to_int(domain_text, &context);
    if (context.error) {
        throw ServiceException("create_stream_reader", &QEL_LOG_ANY_FAILURE_ss,
                               "Failed to parse domain ID from string: ", domain_text);
    }
    // This name must equal the one the filters put in the pending list, or
    // remove_fqn_from_pending_streams will not find it. Without a matching element the property's
    // text is used as it stands.
    const QELXMLUTILSObject *topic = QELXMLUTILSObject_lookUp(xml_root, fqn_text);
    const std::string topic_fqn =
        topic != nullptr ? config::XmlTopic::get_topic_fqn(topic) : fqn_text;

    const config::PlaybackProperty &playback = adapter().property().playback_property();
    PropertySet storage_properties;
    add_to_properties(storage_properties, domain_id_property_name(), static_cast<int>(domain_id));
    add_to_properties(storage_properties, reverse_mode_property_name(),
                      std::string(playback.reverse_mode() ? "1" : "0"));
    add_to_properties(storage_properties, start_timestamp_property_name(),
                      static_cast<long>(time_range_property_.begin_timestamp()));
    add_to_properties(storage_properties, end_timestamp_property_name(),
                      static_cast<long>(time_range_property_.end_timestamp()));
    // A reader created after a jump starts from the current position. Until a jump is set, and
    // again after reset(), that is the start of the range.
    add_to_properties(storage_properties, jump_timestamp_property_name(),
                      static_cast<long>(current_jump_timestamp_.load()));
    add_to_properties(storage_properties, sample_order_property_name(),
                      config::to_string(playback.sample_order()));
    // A replayed topic with no transformation gives "1"; the same topic in a conversion gives "0".
    const bool as_stored =
        role == ApplicationRoleKind::REPLAY_APPLICATION && publishes_as_stored(topic);
    add_to_properties(storage_properties, serialized_samples_property_name(),
                      std::string(as_stored ? "1" : "0"));
    add_to_properties(storage_properties, instance_keys_property_name(),
                      std::string(role == ApplicationRoleKind::REPLAY_APPLICATION ? "1" : "0"));
    // A conversion gets "0" whatever the environment variable says.
    add_to_properties(
        storage_properties, read_ahead_property_name(),
        std::string(role == ApplicationRoleKind::REPLAY_APPLICATION && reads_ahead() ? "1" : "0"));
    const NativeProperties native(storage_properties);
    QEL_RecordingServiceStorageStreamReader *stream_reader = storage_reader_->create_stream_reader(
        storage_reader_->storage_reader_data, &stream_info, native.get());
    // The topic leaves the pending list even though it has no reader; otherwise the end would be
    // held until STREAM_DISCOVERY_TIMEOUT had passed.
    if (stream_reader == nullptr) {
        remove_fqn_from_pending_streams(stream_name, topic_fqn);
        return nullptr;
    }
    const StorageAdapterReader::StreamReaderPtr stream_reader_ptr(
        stream_reader, NativeStorageStreamReaderDeleter(storage_reader_.get()));
    // Built outside the lock: a converter's reader signals the engine as it is made.
    auto *reader = new StorageAdapterReader(listener, stream_reader_ptr, storage_reader_,
                                            timer_factory_->create_timer(), role,
                                            playback.sample_order(), stream_info, *this);
    // Set before the reader is listed, because has_reader compares it as soon as the reader can be
    // found there.
    reader->topic_fqn(topic_fqn);
    {
        std::lock_guard<std::mutex> lock(connection_mutex_);
        child_readers_.push_back(reader);
    }
    // Comes after the reader is listed: the other way round, notify_no_more_discovery could run in
    // between, find neither a pending stream nor a reader, and count an empty round or end the
    // run.
    remove_fqn_from_pending_streams(stream_name, topic_fqn);
    return reader;
}

// The reader is taken off the list first, so that other threads no longer find it there, and
// deleted with the lock released. One that was never listed, such as the built-in stream's, is
// deleted all the same.
void StorageAdapterInputConnection::delete_stream_reader(StorageAdapterReader *reader) {
    {
        std::lock_guard<std::mutex> lock(connection_mutex_);
        child_readers_.erase(std::remove(child_readers_.begin(), child_readers_.end(), reader),
                             child_readers_.end());
    }
    delete reader;
}

std::vector<StorageAdapterReader *> StorageAdapterInputConnection::stream_readers() const {
    std::lock_guard<std::mutex> lock(connection_mutex_);
    return child_readers_;
}

// Replaces the info reader here and in the discovery reader, so that both go on with the same one.
void StorageAdapterInputConnection::stream_info_reader(
    const StorageAdapterDiscoveryReader::StreamInfoReaderPtr &reader) {
    stream_info_reader_ = reader;
    discovery_reader_->stream_info_reader(reader);
}

// The barrier counts the stream readers plus one for the discovery reader: with two stream readers
// it is given 3. It is called after the lock is released, so that readers can be created or
// deleted meanwhile.
void StorageAdapterInputConnection::hit_breakpoint() {
    std::size_t readers = 0;
    {
        std::lock_guard<std::mutex> lock(connection_mutex_);
        readers = child_readers_.size();
    }
    breakpoint_barrier_->hit(readers + 1);
}

// Counts the readers anew, so one created or deleted since the breakpoint was hit changes the
// number.
void StorageAdapterInputConnection::release_breakpoint() {
    std::size_t readers = 0;
    {
        std::lock_guard<std::mutex> lock(connection_mutex_);
        readers = child_readers_.size();
    }
    breakpoint_barrier_->release(readers + 1);
}

// is_on_reset() is true from the first step to the last, so that others can tell the positions and
// the clock are changing. The readers go back first, then the jump position, then the clock, which
// is marked as started once it has been reset.
void StorageAdapterInputConnection::reset() {
    is_on_reset(true);
    const config::PlaybackProperty &playback = adapter().property().playback_property();
    if (playback.debug_property().is_enabled()) {
        timer_factory_->breakpoint_manager().reset();
    }
    {
        // Held so that no reader is deleted while it starts over.
        std::lock_guard<std::mutex> lock(connection_mutex_);
        // The mutex is not recursive: a reader's reset must not call a method of this connection
        // that takes connection_mutex_, such as stream_readers or hit_breakpoint.
        for (StorageAdapterReader *reader : child_readers_) {
            reader->reset();
        }
    }
    // In reverse mode the discovery reader is not started over.
    if (!playback.reverse_mode()) {
        discovery_reader_->reset();
    }
    // Otherwise a reader created from now on would begin at the position of an old jump.
    current_jump_timestamp_ = time_range_property_.begin_timestamp();
    timer_factory_->current_initial_timestamp(timer_factory_->recorded_initial_timestamp());
    timer_factory_->reset();
    timer_factory_->mark_start();
    {
        std::lock_guard<std::mutex> lock(connection_mutex_);
        // From now on notify_discovered_streams returns at once, so streams announced again on a
        // later pass are not waited for.
        has_been_reset_ = true;
    }
    is_on_reset(false);
}

// Makes pending those topics of a stream that pass the filters and have no reader yet. A stream
// that matches A and B, with a reader for A, waits for B alone.
void StorageAdapterInputConnection::notify_discovered_streams(
    const std::vector<QEL_RoutingServiceStreamInfo *> &streams) {
    std::lock_guard<std::mutex> lock(connection_mutex_);
    if (has_been_reset_) {
        return;
    }
    for (const QEL_RoutingServiceStreamInfo *stream : streams) {
        const std::string name = stream->stream_name != nullptr ? stream->stream_name : "";
        std::vector<std::string> fqns = filter_collection_.passes_filters(*stream);
        // A topic's next publication announces its stream again: the engine makes no second
        // reader for a route that has one, and waiting for it would hold the end.
        fqns.erase(std::remove_if(fqns.begin(), fqns.end(),
                                  [&](const std::string &fqn) { return has_reader(name, fqn); }),
                   fqns.end());
        // A stream already pending keeps its first entry and timestamp, so repeated announcements
        // do not put off its timeout.
        if (fqns.empty() || pending_discovered_streams_.count(name) != 0) {
            continue;
        }
        pending_discovered_streams_[name] = PendingStreamInfo{fqns, timer_factory_->time_now()};
        timer_factory_->hold_for_first_stream();
        std::string text = "Inserted stream '" + name +
                           "' into discovered streams map\n    Matching topic FQNs: \n";
        for (const std::string &fqn : fqns) {
            text += "        " + fqn + "\n";
        }
        log_local(text);
    }
}

// Both names must match, since one stream can feed readers of several topics.
bool StorageAdapterInputConnection::has_reader(const std::string &stream_name,
                                               const std::string &topic_fqn) const {
    return std::any_of(
        child_readers_.begin(), child_readers_.end(), [&](const StorageAdapterReader *reader) {
            return reader->stream_name() == stream_name && reader->topic_fqn() == topic_fqn;
        });
}

// A stream that is not pending is no error here: it may have timed out before its reader came.
// With A and B pending, removing A keeps the entry, and removing B then drops it.
void StorageAdapterInputConnection::remove_fqn_from_pending_streams(const std::string &stream_name,
                                                                    const std::string &topic_fqn) {
    std::lock_guard<std::mutex> lock(connection_mutex_);
    const auto pending = pending_discovered_streams_.find(stream_name);
    if (pending == pending_discovered_streams_.end()) {
        return;
    }
    std::vector<std::string> &fqns = pending->second.topic_vector;
    const auto fqn = std::find(fqns.begin(), fqns.end(), topic_fqn);
    if (fqn == fqns.end()) {
        const std::string text = "Topic/Topic group FQN not found in pending list for stream\n"
                                 "    Stream name: " +
                                 stream_name + "\n    Topic FQN: " + topic_fqn;
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, QEL_LOG_ANY_s, text.c_str());
        return;
    }
    fqns.erase(fqn);
    if (fqns.empty()) {
        pending_discovered_streams_.erase(pending);
        log_local("Removed stream from discovered pending map: " + stream_name);
    }
}

void StorageAdapterInputConnection::validate_alive_discovered_streams() {
    std::lock_guard<std::mutex> lock(connection_mutex_);
    validate_alive_discovered_streams_locked();
}

// The limit itself counts as too late: a stream announced at 2000000000 is dropped once time_now()
// gives 7000000000. The caller holds connection_mutex_, as notify_no_more_discovery already does
// when it comes here.
void StorageAdapterInputConnection::validate_alive_discovered_streams_locked() {
    const int64_t now = timer_factory_->time_now();
    for (auto entry = pending_discovered_streams_.begin();
         entry != pending_discovered_streams_.end();) {
        if (now - entry->second.timestamp >= STREAM_DISCOVERY_TIMEOUT) {
            log_local("Removed stream '" + entry->first +
                      "' from discovered streams map.\nIt wasn't created after " +
                      std::to_string(STREAM_DISCOVERY_TIMEOUT / 1000000000) + " seconds.\n");
            // erase returns the next entry, so the loop advances in either branch. The name is
            // logged before this, while the entry still exists.
            entry = pending_discovered_streams_.erase(entry);
        } else {
            ++entry;
        }
    }
}

// Called in rounds once the stored streams have run out. While streams are pending it just drops
// the ones that are too old. With none pending, the end comes when the readers have all finished
// or, if there are none, at once after a loss or else after EMPTY_CONVERSION_ROUNDS.
void StorageAdapterInputConnection::notify_no_more_discovery() {
    bool terminate = false;
    {
        std::lock_guard<std::mutex> lock(connection_mutex_);
        if (child_readers_.empty()) {
            // Every stream found has failed its reader already, or the recording names none:
            // waiting for more gains nothing.
            if (pending_discovered_streams_.empty() && !adapter().losses().empty()) {
                terminate = true;
            } else if (!pending_discovered_streams_.empty()) {
                // A stream that matched is getting its reader (slowly on a loaded machine): the
                // rounds count once none is on its way.
                validate_alive_discovered_streams_locked();
            } else if (++num_times_no_child_readers_ == EMPTY_CONVERSION_ROUNDS) {
                // The test for equality gives the message and the failure on round 10001 and not
                // again on the next. Rounds that take another branch do not set the count back.
                RECORDERLog_exception(
                    RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, QEL_LOG_ANY_s,
                    "[Empty conversion] Stream Info Reader finished but no Stream Readers have "
                    "been created after 10 seconds.\nThis can be caused by the topic names or "
                    "topic "
                    "group filters of the configuration not matching any streams, or "
                    "that no type information was found for the matching streams in the "
                    "discovery tables. In that case, you should provide the TypeObject for the "
                    "topics via XML types in the configuration. \n\nApplication will now exit.\n");
                // A publication whose table is missing (dropped, or its file emptied) is taken
                // for one the recorder did not record, and is no stream either.
                adapter().fail("nothing read: no stream of the recording matches the "
                               "configuration with a table and a type to read it by");
                terminate = true;
            }
        } else if (!pending_discovered_streams_.empty()) {
            validate_alive_discovered_streams_locked();
        } else {
            // all_of is true for an empty list, so the case without readers has to be handled
            // before this one.
            terminate =
                std::all_of(child_readers_.begin(), child_readers_.end(),
                            [](const StorageAdapterReader *reader) { return reader->finished(); });
        }
    }
    // Told after the lock is released, so that what the adapter does in response may take
    // connection_mutex_.
    if (terminate) {
        adapter().notify_termination();
    }
}

std::size_t StorageAdapterInputConnection::pending_stream_count() const {
    std::lock_guard<std::mutex> lock(connection_mutex_);
    return pending_discovered_streams_.size();
}

// Built under the lock, so the text shows the list as it was at one moment.
std::string StorageAdapterInputConnection::pending_streams_text() const {
    std::lock_guard<std::mutex> lock(connection_mutex_);
    std::string text = "Pending streams map = [\n";
    for (const auto &[name, pending] : pending_discovered_streams_) {
        text += "    " + name + " [\n";
        for (const std::string &fqn : pending.topic_vector) {
            text += "        " + fqn + "\n";
        }
        text += "    ]\n";
    }
    return text + "]\n";
}

} // namespace qel::recording::adapters
