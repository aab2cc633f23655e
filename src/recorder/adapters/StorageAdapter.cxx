/*
 * Plugs the recorder's storage into the routing engine as an adapter, with the application role
 * deciding whether a connection writes, reads or idles. The engine calls static functions through
 * a plugin structure, and these find the adapter again through the data pointer stored there. The
 * current input connection is shared through an atomic pointer: looping playback resets it, the
 * periodic monitoring reads its clock, and its deletion clears it. Failures from opening storage
 * or copying discovery data are gathered under a mutex and reported with the losses when the
 * service ends.
 */
#include "recorder/adapters/StorageAdapter.hpp"

#include "apputils/EngineBoundary.hpp"
#include "apputils/SQLiteConnection.hpp"
#include "apputils/ServiceException.hpp"
#include "dds/ProductVersion.h"
#include "dds/core/Exception.hpp"
#include "osapi/Utility.h"
#include "qel/recording/RecordingServiceMonitoring.hpp"
#include "recorder/adapters/StorageAdapterConnection.hpp"
#include "recorder/adapters/StorageAdapterInputConnection.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/storage/StorageKind.hpp"
#include "recorder/storage/filesets/InputFileSet.hpp"

#include <chrono>
#include <thread>

namespace qel::recording::adapters {

using apputils::ServiceException;

// Both factories are built from property_, and members are initialized in declaration order, so
// property_ must be declared ahead of them. The reader factory also gets losses_, whose summary
// termination_failure() reports.
StorageAdapter::StorageAdapter(const StorageAdapterProperty &property,
                               const QEL_RoutingServiceRemoteShutdownHook &service_shutdown_hook,
                               const dds::core::Duration &recorder_start_time)
    : property_(property), service_shutdown_hook_(service_shutdown_hook),
      writer_factory_(property_.storage_property(StorageAdapterConnectionKind::OUTPUT)),
      reader_factory_(property_.storage_property(StorageAdapterConnectionKind::INPUT),
                      property_.time_range_property(), property_.playback_property(), losses_),
      recorder_start_time_(recorder_start_time) {
    initialize();
    // Only a converter has a progress object; notify_termination() uses it without a null test in
    // its converter branch and relies on this call.
    if (property_.role() == ApplicationRoleKind::CONVERTER_APPLICATION) {
        start_conversion_progress();
    }
}

StorageAdapter::~StorageAdapter() = default;

// A conversion tells how far it is: of the samples of the input recording when it is one of
// ours (an older recorder's, or a storage plug-in's, has no count to read).
void StorageAdapter::start_conversion_progress() {
    // Made before the checks below, so it exists even when no total can be given.
    conversion_progress_ = std::make_unique<log::Progress>("converted", "samples");
    const config::StorageProperty input =
        property_.storage_property(StorageAdapterConnectionKind::INPUT);
    if (!storage::storage_kind(input.kind()).file_set) {
        return;
    }
    // Counting is a convenience: if it throws, the conversion goes on with a progress that has no
    // total.
    try {
        conversion_progress_->add_total(
            storage::filesets::count_recorded_samples(input.sqlite_input_storage().database_dir()));
    } catch (const std::exception &error) {
        // The conversion itself says what is wrong with the recording.
        RECORDERLog_local(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, QEL_LOG_ANY_ss,
                          "samples of the input recording not counted: ", error.what());
    }
}

// Fills the C structure the engine works with. It is cleared and initialized first, because doing
// so later would wipe the version and callbacks set below.
void StorageAdapter::initialize() {
    plugin_base_ = QEL_RoutingServiceAdapterPluginExt();
    QEL_RoutingServiceAdapter_initialize(&plugin_base_);
    const DDS_ProductVersion_t version = VOXA_Config_Version_get_product_version();
    plugin_base_.plugin_version.major = version.major;
    plugin_base_.plugin_version.minor = version.minor;
    plugin_base_.plugin_version.release = version.release;
    plugin_base_.plugin_version.revision = version.revision;
    plugin_base_.plugin_delete = &StorageAdapter::plugin_delete;
    plugin_base_.create_connection = &StorageAdapter::create_connection;
    plugin_base_.delete_connection = &StorageAdapter::delete_connection;
    // The callbacks get this pointer back as adapter_data, so the adapter must stay at the same
    // address and outlive the engine's use of the plugin.
    plugin_base_.adapter_plugin_data = this;
}

// Entry point for the engine. The work runs inside the boundary helper, and the connection stays
// null when the body does not complete. Of the two listeners only the one for input discovery is
// passed on.
QEL_RoutingServiceConnectionExt *StorageAdapter::create_connection(
    void *adapter_data, const char *, const char *,
    const QEL_RoutingServiceStreamReaderListenerExt *,
    const QEL_RoutingServiceStreamReaderListenerExt *input_discovery_listener,
    const QEL_RoutingServiceTypeInfo **, int, const QEL_RoutingServiceProperties *properties,
    QEL_RoutingServiceEnvironment *env) {
    QEL_RoutingServiceConnectionExt *connection = nullptr;
    apputils::run_at_engine_boundary({"create_connection", env}, [&] {
        QEL_DDSCPP_EXPECTS(adapter_data != NULL);
        QEL_DDSCPP_EXPECTS(properties != NULL);
        connection = static_cast<StorageAdapter *>(adapter_data)
                         ->create_connection(input_discovery_listener, *properties);
    });
    return connection;
}

QEL_RoutingServiceConnectionExt *
StorageAdapter::create_connection(const QEL_RoutingServiceStreamReaderListenerExt *input_listener,
                                  const QEL_RoutingServiceProperties &properties) {
    // May be null. A replay then falls through to an input connection, a recorder ignores the
    // kind, and a converter refuses to go on.
    const char *kind_text = QEL_RoutingServiceProperties_lookup_property(
        &properties, StorageAdapterProperty::connection_kind_property_name.c_str());
    // The engine's start fails on a connection with a reason of its own: the host says this one
    // too.
    const auto opened = [this](const char *what, auto make) {
        try {
            return make();
        } catch (const std::exception &error) {
            // Records the reason for termination_failure() and rethrows, so the engine still sees
            // the connection fail.
            fail(std::string(what) + apputils::failure_reason(error));
            throw;
        }
    };
    const auto output = [&] {
        return opened("the output storage could not be opened: ", [&] {
            // The raw object passes to the engine through its base structure and is destroyed in
            // delete_connection().
            return (new StorageAdapterOutputConnection(properties, *this))->base();
        });
    };
    switch (property_.role()) {
    case ApplicationRoleKind::RECORD_APPLICATION:
        return output();
    case ApplicationRoleKind::REPLAY_APPLICATION:
        if (kind_text != nullptr &&
            connection_kind_from_string(kind_text) == StorageAdapterConnectionKind::OUTPUT) {
            // A replay has no storage to write, so its output side gets a connection that idles.
            return (new StorageAdapterIdleOutputConnection(*this))->base();
        }
        break;
    case ApplicationRoleKind::CONVERTER_APPLICATION:
        // A converter has storage on both sides, so without the kind there is no telling which one
        // is meant.
        if (kind_text == nullptr) {
            throw ServiceException("create_connection", &QEL_LOG_GET_FAILURE_s,
                                   "connection kind: configuration property is missing");
        }
        if (connection_kind_from_string(kind_text) == StorageAdapterConnectionKind::OUTPUT) {
            return output();
        }
        break;
    default:
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER,
                              RECORDER_LOG_SQLITE_UNSUPPORTED_APP_ROLE);
        return nullptr;
    }
    auto *connection = opened("the recording could not be opened: ", [&] {
        return new StorageAdapterInputConnection(properties, *this, input_listener);
    });
    // Kept so that playback can be restarted and its position read. It holds the latest input
    // connection and does not own it.
    input_connection_ = connection;
    return connection->base();
}

void StorageAdapter::delete_connection(void *adapter_data,
                                       QEL_RoutingServiceConnectionExt *connection,
                                       QEL_RoutingServiceEnvironment *env) {
    // A destructor that throws must not take the engine's stop down with it.
    apputils::run_at_engine_boundary({"delete_connection", env}, [&] {
        QEL_DDSCPP_EXPECTS(adapter_data != NULL);
        QEL_DDSCPP_EXPECTS(connection != NULL);
        auto *self = static_cast<StorageAdapter *>(adapter_data);
        auto *object = static_cast<StorageAdapterConnection *>(connection->connection_data);
        // The stored pointer is of the derived type, so it is converted to the base before
        // comparing, as the two addresses need not be equal. Output connections do not match and
        // leave it alone.
        if (object != nullptr &&
            object == static_cast<StorageAdapterConnection *>(self->input_connection_.load())) {
            // Cleared before the delete, so that a later load finds null and not a destroyed
            // object.
            self->input_connection_ = nullptr;
        }
        delete object;
    });
}

// The plugin structure is part of the adapter itself, so there is nothing for the engine's delete
// call to free.
void StorageAdapter::plugin_delete(QEL_RoutingServiceAdapterPluginExt *,
                                   QEL_RoutingServiceEnvironment *) {}

std::tm StorageAdapter::local_time_now() {
    const std::time_t now = std::time(nullptr);
    // std::time reports failure as -1, which would otherwise be converted into a real date.
    if (now == static_cast<std::time_t>(-1)) {
        throw ServiceException("wait_for_playback_time", &QEL_LOG_GET_FAILURE_s, "std::time");
    }
    std::tm local = {};
    if (QELOsapiUtility_localtime(&now, &local) == nullptr) {
        throw ServiceException("wait_for_playback_time", &QEL_LOG_GET_FAILURE_s,
                               "QELOsapiUtility_localtime");
    }
    return local;
}

// Blocks until the configured local start time or a stop request. It returns at once when there is
// no playback setting or no start time in it.
void StorageAdapter::wait_for_playback_time(const std::atomic<bool> &stop_requested) {
    const config::PlaybackProperty &playback = property_.playback_property();
    if (!playback.is_present()) {
        return;
    }
    std::tm now = local_time_now();
    const config::TimeProperty &start = playback.time_property();
    if (!start.is_present()) {
        return;
    }
    // The notice is given only when there is something to wait for.
    if (!start.check_is_time_now(now)) {
        RECORDERLog_warn(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER,
                         RECORDER_LOG_REPLAY_STARTING_TIME_ddd, start.hour(), start.minute(),
                         start.second());
    }
    // Polling every 500 ms bounds how late a stop request or the start time is noticed. The clock
    // is read again after each sleep, so a change of the system time is followed.
    while (!stop_requested.load() && !start.check_is_time_now(now)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        now = local_time_now();
    }
}

// Called when the data has run out. Looping playback starts over, a replay or conversion ends the
// service once, and a recorder ignores it.
void StorageAdapter::notify_termination() {
    // exchange returns the old value: the first caller gets false and goes on, while one arriving
    // during its work gets true and leaves. terminated_ turns away everything after the final
    // round.
    if (terminated_ || terminating_.exchange(true)) {
        return;
    }
    // Every way out lets the next notification in.
    struct Reset {
        // Built only after the test above, so a call that was turned away does not clear the flag
        // of the one still running.
        std::atomic<bool> &flag;
        ~Reset() { flag = false; }
    } reset{terminating_};
    switch (property_.role()) {
    case ApplicationRoleKind::REPLAY_APPLICATION:
        // Returns without setting terminated_, so the next end of the data can start another loop.
        // The connection may already be gone, hence the null test.
        if (property_.playback_property().looping()) {
            if (input_connection_ != nullptr) {
                input_connection_.load()->reset();
            }
            return;
        }
        break;
    case ApplicationRoleKind::CONVERTER_APPLICATION:
        conversion_progress_->finish();
        // A conversion whose discovery copy fails still ends, and says it failed.
        try {
            copy_discovery_file();
        } catch (const std::exception &error) {
            const std::string text =
                std::string("Conversion failed: copying the discovery database: ") + error.what();
            RECORDERLog_exception(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, QEL_LOG_ANY_s,
                                  text.c_str());
            // The failure is recorded and not rethrown, so the shutdown below still takes place.
            fail(text);
        }
        break;
    case ApplicationRoleKind::RECORD_APPLICATION:
        return;
    default:
        RECORDERLog_exception(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER,
                              RECORDER_LOG_SQLITE_UNSUPPORTED_APP_ROLE);
        return;
    }
    // The shutdown takes a while to come: later rounds must not end the service again.
    terminated_ = true;
    // The hook is optional; without one the adapter is merely marked as terminated.
    if (service_shutdown_hook_.on_shutdown != nullptr) {
        RECORDERLog_local(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, QEL_LOG_ANY_s,
                          "Calling shutdown hook...");
        service_shutdown_hook_.on_shutdown(service_shutdown_hook_.shutdown_hook_data);
    }
}

// Keeps only the first reason, so later failures do not hide the one that came first.
void StorageAdapter::fail(const std::string &why) {
    std::lock_guard<std::mutex> lock(termination_mutex_);
    if (termination_failure_.empty()) {
        termination_failure_ = why;
    }
}

// Joins the recorded failure and the summary of losses. "A" and "B" give "A; B", one alone is
// returned without a separator, and an empty string means neither was recorded.
std::string StorageAdapter::termination_failure() const {
    // Read before the lock is taken, so termination_mutex_ is not held while the summary is made.
    const std::string lost = losses_.summary();
    std::lock_guard<std::mutex> lock(termination_mutex_);
    if (termination_failure_.empty() || lost.empty()) {
        return termination_failure_ + lost;
    }
    return termination_failure_ + "; " + lost;
}

void StorageAdapter::copy_discovery_file() {
    QEL_DDSCPP_EXPECTS(property_.role() ==
                       qel::recording::ApplicationRoleKind::CONVERTER_APPLICATION);
    RECORDERLog_local(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, QEL_LOG_ANY_s,
                      "Copying discovery files...\n");
    const config::StorageProperty input =
        property_.storage_property(StorageAdapterConnectionKind::INPUT);
    const config::StorageProperty output =
        property_.storage_property(StorageAdapterConnectionKind::OUTPUT);
    const storage::StorageKindDescriptor &source = storage::storage_kind(input.kind());
    // Copying needs a source kind that knows how and an output that is a file set with a workspace
    // directory; other combinations are skipped without an error.
    if (source.copy_discovery != nullptr && storage::storage_kind(output.kind()).file_set) {
        source.copy_discovery(input, output.sqlite_fileset_storage().workspace_dir());
    }
    RECORDERLog_local(RECORDER_SUBMODULE_MASK_STORAGE_ADAPTER, QEL_LOG_ANY_s,
                      "Discovery files copying done\n");
}

void StorageAdapter::update_event_info(QEL::RecordingService::Monitoring::ServiceEvent &event) {
    sqlite::SQLiteStorageWriter *writer = writer_factory_.default_storage_writer();
    // The event is left untouched unless a recorder has a default writer to describe.
    if (property_.role() != ApplicationRoleKind::RECORD_APPLICATION || writer == nullptr) {
        return;
    }
    QEL::RecordingService::Monitoring::SqliteDatabaseEvent info;
    info.current_db_directory(writer->current_db_directory().str());
    info.current_file(writer->current_user_data_file().str());
    info.rollover_count(static_cast<int32_t>(writer->rollover_count()));
    event.builtin_sqlite(info);
}

void StorageAdapter::update_periodic_info(
    QEL::RecordingService::Monitoring::ServicePeriodic &periodic, const dds::core::Duration &now) {
    switch (property_.role()) {
    case ApplicationRoleKind::RECORD_APPLICATION: {
        sqlite::SQLiteStorageWriter *writer = writer_factory_.default_storage_writer();
        // The optional part must already be present in the sample; it is not created here.
        if (writer == nullptr || !periodic.builtin_sqlite().has_value()) {
            return;
        }
        // The path is taken once, so the name and the size describe the same file even if a
        // rollover comes between them.
        const apputils::util::Path file = writer->current_user_data_file();
        periodic.builtin_sqlite()->current_file(file.str());
        periodic.builtin_sqlite()->current_file_size(file.file_size());
        const dds::core::Duration elapsed = current_elapsed_time(now);
        // Widened before multiplying, since a 32-bit product would overflow after 2 seconds. 5 s
        // and 250 ns give 5000000250.
        periodic.current_timestamp_nanos(static_cast<int64_t>(elapsed.sec()) * 1000000000 +
                                         elapsed.nanosec());
        return;
    }
    case ApplicationRoleKind::REPLAY_APPLICATION: {
        // Before the engine has made the input connection there is no clock: the position
        // stays what the sample holds.
        StorageAdapterInputConnection *input = input_connection_;
        // The atomic was loaded once into a local, so the test and the uses below see the same
        // pointer.
        if (input == nullptr) {
            return;
        }
        // While a bootstrap timer exists it gives the position; otherwise the timer factory does.
        const auto bootstrap = input->bootstrap_timer();
        periodic.current_timestamp_nanos(bootstrap
                                             ? bootstrap->current_recorded_timestamp()
                                             : input->timer_factory().current_recorded_timestamp());
        return;
    }
    // Other roles, the converter among them, have no periodic figures and get an exception.
    default:
        throw ServiceException("update_periodic_info", &RECORDER_LOG_SQLITE_UNSUPPORTED_APP_ROLE);
    }
}

dds::core::Duration StorageAdapter::current_elapsed_time(const dds::core::Duration &now) const {
    const int64_t elapsed =
        config::to_nanoseconds(now) - config::to_nanoseconds(recorder_start_time_);
    int64_t sec = elapsed / 1000000000;
    int64_t nanosec = elapsed % 1000000000;
    // Division truncates toward zero, so a negative difference leaves a negative remainder, which
    // Duration's unsigned part cannot hold. -300000000 gives 0 and -300000000, corrected to -1 and
    // 700000000. A positive 2700000000 stays 2 and 700000000.
    if (nanosec < 0) {
        --sec;
        nanosec += 1000000000;
    }
    return dds::core::Duration(static_cast<int32_t>(sec), static_cast<uint32_t>(nanosec));
}

// Replaces the one outside listener; null removes it. The pointer is not owned, so whoever
// registered it should replace it or pass null before destroying the listener.
void StorageAdapter::external_rollover_listener(sqlite::IRolloverListener *listener) {
    sqlite::SQLiteStorageWriter *writer = writer_factory_.default_storage_writer();
    // A listener that goes away must not be called by the next rollover.
    if (writer != nullptr && external_rollover_listener_ != nullptr &&
        external_rollover_listener_ != listener) {
        writer->remove_rollover_listener(*external_rollover_listener_);
    }
    // The last test keeps a listener that is set twice from being added twice and then called
    // twice per rollover.
    if (writer != nullptr && listener != nullptr && listener != external_rollover_listener_) {
        writer->add_rollover_listener(*listener);
    }
    // Remembered even when there is no writer, in which case nothing is registered by this call.
    external_rollover_listener_ = listener;
}

} // namespace qel::recording::adapters
