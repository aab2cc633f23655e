/*
 * Fills in the function tables through which the engine creates connections and processors, and
 * makes a replay wait for its start time. The adapter's table leads to create_connection, whose
 * connections carry their own table of stream operations; the processor table has one create
 * operation that fails. Each refusal puts its reason in the engine's environment and returns null.
 * Tables made with new here are freed by the delete operation stored beside them, while the
 * adapter's table lives inside its object.
 */
#include "recorder/service/RecorderPlugins.hpp"

#include "log/Log.h"
#include "log/Messages.h"
#include "recorder/log/LogMsg.hpp"

#include <ctime>
#include <thread>

namespace qel::recording::service {

namespace {

const char *const NO_STORAGE_STREAMS =
    "storage streams are not available: this build has no storage adapter";

QEL_RoutingServiceStreamReaderExt *refuse_reader(void *, void *,
                                                 const QEL_RoutingServiceStreamInfo *,
                                                 const QEL_RoutingServiceProperties *,
                                                 const QEL_RoutingServiceStreamReaderListenerExt *,
                                                 QEL_RoutingServiceEnvironment *env) {
    // The null result carries no reason of its own, so the text has to be set before returning.
    QEL_RoutingServiceEnvironment_set_error(env, "%s", NO_STORAGE_STREAMS);
    return nullptr;
}

QEL_RoutingServiceStreamWriterExt *refuse_writer(void *, void *,
                                                 const QEL_RoutingServiceStreamInfo *,
                                                 const QEL_RoutingServiceProperties *,
                                                 const QEL_RoutingServiceStreamWriterListenerExt *,
                                                 QEL_RoutingServiceEnvironment *env) {
    QEL_RoutingServiceEnvironment_set_error(env, "%s", NO_STORAGE_STREAMS);
    return nullptr;
}

// refuse_reader hands out no reader, so there is nothing to free; the operation exists so that the
// connection's slot is filled.
void delete_nothing_read(void *, QEL_RoutingServiceStreamReaderExt *,
                         QEL_RoutingServiceEnvironment *) {}

void delete_nothing_written(void *, QEL_RoutingServiceStreamWriterExt *,
                            QEL_RoutingServiceEnvironment *) {}

QEL_RoutingServiceConnectionExt *create_connection(
    void *, const char *, const char *, const QEL_RoutingServiceStreamReaderListenerExt *,
    const QEL_RoutingServiceStreamReaderListenerExt *, const QEL_RoutingServiceTypeInfo **, int,
    const QEL_RoutingServiceProperties *, QEL_RoutingServiceEnvironment *) {
    // The braces zero the table, so an operation not assigned below stays null and not
    // indeterminate. delete_connection frees it.
    auto *connection = new QEL_RoutingServiceConnectionExt{};
    connection->create_stream_reader = &refuse_reader;
    connection->create_stream_writer = &refuse_writer;
    connection->delete_stream_reader = &delete_nothing_read;
    connection->delete_stream_writer = &delete_nothing_written;
    return connection;
}

void delete_connection(void *, QEL_RoutingServiceConnectionExt *connection,
                       QEL_RoutingServiceEnvironment *) {
    delete connection;
}

// The service owns the adapter object; the engine's delete leaves it alone.
void delete_adapter(QEL_RoutingServiceAdapterPluginExt *, QEL_RoutingServiceEnvironment *) {}

QEL_RoutingServiceProcessor *create_no_processor(void *, QEL_RoutingServiceRoute *,
                                                 const QEL_RoutingServiceProperties *,
                                                 QEL_RoutingServiceEnvironment *env) {
    QEL_RoutingServiceEnvironment_set_error(env, "%s",
                                            "recorder processors are not available in this build");
    return nullptr;
}

void delete_no_processor(void *, QEL_RoutingServiceProcessor *, QEL_RoutingServiceRoute *,
                         QEL_RoutingServiceEnvironment *) {}

void delete_processor_plugin(QEL_RoutingServiceProcessorPlugin *plugin,
                             QEL_RoutingServiceEnvironment *) {
    delete_processor_plugin_stand_in(plugin);
}

// Uses localtime_r, which writes into the caller's structure and so shares no static buffer with
// other threads. False means that `now` must not be relied on.
bool local_time_now(std::tm &now) {
    const std::time_t seconds = std::time(nullptr);
    return seconds != static_cast<std::time_t>(-1) && localtime_r(&seconds, &now) != nullptr;
}

} // namespace

StorageAdapterStandIn::StorageAdapterStandIn(ApplicationRoleKind role,
                                             const config::PlaybackProperty &playback)
    : role_(role), playback_(playback) {
    // The initialization comes before the assignments, so that it cannot overwrite the operations
    // set after it.
    QEL_RoutingServiceAdapter_initialize(&plugin_base_);
    plugin_base_.plugin_delete = &delete_adapter;
    plugin_base_.create_connection = &create_connection;
    plugin_base_.delete_connection = &delete_connection;
    // The table holds this object's own address; a copied object would carry a table that still
    // points at the first one, hence the deleted copy operations.
    plugin_base_.adapter_plugin_data = this;
}

void StorageAdapterStandIn::wait_for_playback_time(const std::atomic<bool> &stop_requested,
                                                   std::chrono::milliseconds poll_period) const {
    const config::TimeProperty &start = playback_.time_property();
    if (role_ != ApplicationRoleKind::REPLAY_APPLICATION || !playback_.is_present() ||
        !start.is_present()) {
        return;
    }
    std::tm now{};
    // An unreadable clock ends the wait at once, so the replay starts early and does not hang.
    // Returning here also keeps the waiting message out of the log when there is nothing to wait
    // for.
    if (!local_time_now(now) || start.check_is_time_now(now)) {
        return;
    }
    QELLog_printMessage(QEL_LOG_MODULE_RECORDER, 0xFFFFFFFFu, QEL_LOG_BIT_WARN, nullptr, 0,
                        "wait_for_playback_time", &RECORDER_LOG_REPLAY_STARTING_TIME_ddd,
                        start.hour(), start.minute(), start.second());
    // The stop flag is tested before the clock, and the clock is read again each round, so a
    // change of the system time counts. Both are noticed up to one period late: with 500 ms, a
    // stop requested 100 ms into a sleep is seen about 400 ms later.
    while (!stop_requested.load() && local_time_now(now) && !start.check_is_time_now(now)) {
        std::this_thread::sleep_for(poll_period);
    }
}

QEL_RoutingServiceProcessorPlugin *new_processor_plugin_stand_in(const ProcessorFlags &) {
    auto *plugin = new QEL_RoutingServiceProcessorPlugin{};
    QEL_RoutingServiceProcessor_initialize(plugin);
    // The engine frees the table through this operation, which ends in
    // delete_processor_plugin_stand_in, the match of the new above.
    plugin->plugin_delete = &delete_processor_plugin;
    plugin->create_processor = &create_no_processor;
    plugin->delete_processor = &delete_no_processor;
    return plugin;
}

void delete_processor_plugin_stand_in(QEL_RoutingServiceProcessorPlugin *plugin) {
    delete plugin;
}

} // namespace qel::recording::service
