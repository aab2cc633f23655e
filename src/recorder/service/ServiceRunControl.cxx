// The engine's generated administration types come before its public headers.
#include "ServiceAdmin.h"

#include "recorder/service/Service.hpp"

#include "advlog/ContextScope.hpp"
#include "apputils/EngineBoundary.hpp"
#include "apputils/ServiceException.hpp"
#include "dds/core/Exception.hpp"
#include "log/ActivityContext.h"
#include "log/Log.h"
#include "log/Messages.h"
#include "qel/routing/RoutingServiceAdmin.h"
#include "recorder/adapters/StorageAdapterInputConnection.hpp"
#include "recorder/admin/AdminMessages.hpp"
#include "recorder/admin/EngineRequest.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/processors/PeriodicProcessor.hpp"
#include "recorder/processors/ReplayProcessor.hpp"

#include <ctime>
#include <functional>
#include <memory>

namespace qel::recording::service {

namespace {

// The activity of one run-control call, entered for its length.
class ActivityScope {
public:
    ActivityScope(const apputils::ResourceIdentifier &resource, const char *activity)
        : resource_(apputils::to_string(resource)) {
        scope_.enter(resource_.c_str());
        scope_.enter(activity, nullptr);
        log::print_activity();
    }

private:
    std::string resource_;
    advlog::ContextScope scope_;
};

} // namespace

bool Service::is_started() const {
    return QEL_RoutingService_is_started(router_->native());
}

void Service::start() {
    if (xml_service_ == nullptr) {
        throw dds::core::PreconditionNotMetError("xml_service_ != nullptr");
    }
    if (is_started()) {
        return;
    }
    ActivityScope activity(resource_id_, QEL_ADVLOG_CONTEXT_TEMPLATE_START);
    // Everything that may fail or be cut short by a stop comes before the plug-ins are attached:
    // the engine keeps what was attached until it has run and stopped, so an attachment left
    // behind would make every later start fail.
    if (property_.application_role() == ApplicationRoleKind::REPLAY_APPLICATION) {
        stop_requested_ = false;
        storage_adapter_->wait_for_playback_time(stop_requested_);
        if (stop_requested_) {
            return;
        }
    }
    if (log_enabled(QEL_LOG_BIT_LOCAL)) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        if (localtime_r(&now, &local) == nullptr) {
            throw apputils::ServiceException("start", &QEL_LOG_ANY_FAILURE_s,
                                             "QELOsapiUtility_localtime");
        }
        log::print_plain(QEL_LOG_BIT_LOCAL, RECORDER_LOG_REPLAY_STARTED_TIME_ddd, local.tm_hour,
                         local.tm_min, local.tm_sec);
    }
    const auto commands = remote_service_.hold_commands();
    attach_plugins();
    // A failed engine start stops the engine again, which releases the plug-ins.
    router_.start();
    if (property_.application_role() == ApplicationRoleKind::REPLAY_APPLICATION &&
        storage_adapter_->input_connection() != nullptr) {
        storage_adapter_->input_connection()->timer_factory().mark_start();
    }
}

namespace {

// Attaches a new processor plug-in, which the engine owns once attached.
template <class Processor>
void attach_processor(QEL_RoutingService *engine,
                      const processors::AbstractProcessorProperty &property, const char *failure) {
    auto plugin = std::make_unique<processors::AbstractProcessorPlugin<Processor>>(property);
    if (!QEL_RoutingService_attach_processor_plugin(
            engine, plugin->native(),
            processors::registered_plugin_name<Processor>::get().c_str())) {
        throw apputils::ServiceException("start", &QEL_LOG_ANY_FAILURE_s, failure);
    }
    plugin.release();
}

} // namespace

void Service::attach_plugins() {
    QEL_RoutingService *engine = router_->native();
    if (!QEL_RoutingService_attach_adapter_plugin(
            engine, storage_adapter_->base(),
            adapters::StorageAdapterProperty::adapter_name.c_str())) {
        throw apputils::ServiceException("start", &log::ATTACH_ADAPTER_FAILURE, "StorageAdapter");
    }
    const char *unwritten = "not converted";
    if (property_.application_role() == ApplicationRoleKind::RECORD_APPLICATION) {
        unwritten = "not stored";
    } else if (property_.application_role() == ApplicationRoleKind::REPLAY_APPLICATION) {
        unwritten = "not published";
    }
    processors::AbstractProcessorProperty property;
    property.process_on_periodic(storage_property_.has_flush_period())
        .enable_statistics_collection(monitoring_property_.is_enabled())
        .buffering_mode_enabled(storage_property_.buffering_mode_enabled())
        .losses(&storage_adapter_->losses(), unwritten);
    attach_processor<processors::PeriodicProcessor>(engine, property,
                                                    "attach PeriodicProcessor plugin");
    property.process_on_periodic(false);
    attach_processor<processors::ReplayProcessor>(
        engine, property, "attach ReplayProcessor plugin to Router instance");
}

void Service::stop() {
    ActivityScope activity(resource_id_, QEL_ADVLOG_CONTEXT_TEMPLATE_STOP);
    // Set before waiting for the commands: a command's start may be waiting for the playback
    // time, and only this ends that wait.
    stop_requested_ = true;
    const auto commands = remote_service_.hold_commands();
    router_.stop();
    // A stopped service is not paused: the next start runs.
    is_paused_ = false;
}

std::string Service::termination_failure() const {
    return storage_adapter_ != nullptr ? storage_adapter_->termination_failure() : std::string();
}

void Service::change_state(const char *state) {
    admin::EngineRequest request(QEL_Service_Admin_UPDATE_ACTION);
    request.resource_identifier("/routing_services//state/");
    request.string_body(state);
    std::string failure;
    if (!admin::execute_on_engine(router_->native(), request.value, failure)) {
        admin::command_failure("change_state", failure);
    }
}

void Service::pause() {
    change_state("paused");
    is_paused_ = true;
}

void Service::run() {
    change_state("running");
    is_paused_ = false;
}

Service::~Service() {
    ActivityScope activity(resource_id_, QEL_ADVLOG_CONTEXT_TEMPLATE_DELETE);
    // The monitoring goes while the engine it publishes through is still there.
    for (const auto &step : {std::function<void()>([this] { stop(); }),
                             std::function<void()>([this] { monitoring_service_.stop(); })}) {
        apputils::run_at_engine_boundary({"~Service"}, step);
    }
}

} // namespace qel::recording::service
