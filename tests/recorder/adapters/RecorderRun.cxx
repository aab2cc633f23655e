/*
 * Builds a routing engine out of a recorder configuration and ties its lifetime to one object. The
 * constructor loads the XML, turns it into router XML, creates the engine from that text, and
 * attaches the storage adapter and processors before anything starts. The engine keeps using the
 * adapter and the shutdown hook held here, so it is deleted before those members go away.
 */
#include "RecorderRun.hpp"

#include "recorder/processors/PeriodicProcessor.hpp"
#include "recorder/processors/ReplayProcessor.hpp"
#include "qel/routing/Property.h"
#include "recorder/adapters/StorageAdapterInputConnection.hpp"

#include <stdexcept>

namespace qel::recording::testing {

using processors::AbstractProcessorPlugin;
using processors::AbstractProcessorProperty;
using processors::PeriodicProcessor;
using processors::ReplayProcessor;

namespace {

template <class Processor>
void attach_processor(QEL_RoutingService *engine, const AbstractProcessorProperty &property) {
    // The unique_ptr keeps the plug-in until the attach succeeds, so the throw below still frees
    // it. Releasing it earlier would leak it on failure, and not releasing it would delete it
    // twice.
    auto plugin = std::make_unique<AbstractProcessorPlugin<Processor>>(property);
    if (!QEL_RoutingService_attach_processor_plugin(
            engine, plugin->native(),
            processors::registered_plugin_name<Processor>::get().c_str())) {
        throw std::runtime_error("attach processor plug-in");
    }
    plugin.release(); // the engine owns it now
}

} // namespace

RecorderXml::RecorderXml(ApplicationRoleKind role, const std::string &config_file,
                         const std::string &service_name) {
    // The property has to be complete before XmlSupport is built from it. It stays a member
    // because adapter_property() later reads the role and service name back from it.
    property_.application_role(role).ignore_default_files(true).cfg_file(config_file).service_name(
        service_name);
    xml_ = std::make_unique<config::XmlSupport>(property_);
    xml_->parse_and_process_config_files(property_);
}

adapters::StorageAdapterProperty RecorderXml::adapter_property() const {
    return adapters::StorageAdapterProperty(property_.application_role(), xml_->xml_root(),
                                            property_.service_name());
}

RecorderRun::RecorderRun(ApplicationRoleKind role, const std::string &config_file,
                         const std::string &service_name, bool start_engine)
    : xml_(role, config_file, service_name) {
    const std::shared_ptr<QELXMLUTILSObject> router = xml_.support().transform_to_router_xml();
    const std::shared_ptr<char> text = config::XmlSupport::convert_xml_to_string(router.get());

    QEL_RoutingServiceProperty engine_property;
    QEL_RoutingServiceProperty_initialize(&engine_property);
    // The array points into the buffer owned by text, so both must outlive the creation of the
    // engine.
    const char *strings[] = {text.get()};
    engine_property.cfg_strings = strings;
    engine_property.cfg_strings_count = 1;
    engine_property.service_name = const_cast<char *>(service_name.c_str());
    engine_property.skip_default_files = DDS_BOOLEAN_TRUE;
    engine_property.enforce_xsd_validation = DDS_BOOLEAN_FALSE;
    engine_ = QEL_RoutingService_new(&engine_property);
    // These fields borrow memory from the local array and the caller's string. Clearing them first
    // keeps finalize from releasing what the property does not own. This happens ahead of the null
    // check so that a failed creation cleans up as well.
    engine_property.cfg_strings = nullptr;
    engine_property.cfg_strings_count = 0;
    engine_property.service_name = nullptr;
    QEL_RoutingServiceProperty_finalize(&engine_property);
    if (engine_ == nullptr) {
        throw std::runtime_error("create the engine");
    }
    // The hook carries the address of this object, which therefore has to stay in place while the
    // engine lives; the deleted copy operations help to ensure that.
    shutdown_hook_.shutdown_hook_data = this;
    shutdown_hook_.on_shutdown = &RecorderRun::on_shutdown;
    adapter_ = std::make_unique<adapters::StorageAdapter>(xml_.adapter_property(), shutdown_hook_,
                                                          dds::core::Duration(0, 0));
    if (!QEL_RoutingService_attach_adapter_plugin(
            engine_, adapter_->base(), adapters::StorageAdapterProperty::adapter_name.c_str())) {
        throw std::runtime_error("attach the storage adapter");
    }
    // Both processors in every role, as the recording service attaches them; a run not started
    // here leaves the replay processor to its caller, which may want it with other settings.
    attach_processor<PeriodicProcessor>(engine_, AbstractProcessorProperty());
    if (start_engine) {
        attach_processor<ReplayProcessor>(engine_, AbstractProcessorProperty());
        start();
    }
}

// The body runs before the members are destroyed, so adapter_ and shutdown_hook_ are still there
// while the engine stops and is deleted.
RecorderRun::~RecorderRun() {
    if (engine_ != nullptr) {
        QEL_RoutingService_stop(engine_);
        QEL_RoutingService_delete(engine_);
    }
}

void RecorderRun::start() {
    if (!QEL_RoutingService_start(engine_)) {
        throw std::runtime_error("start the engine");
    }
    // The replay clock counts from the engine's start.
    if (adapter_->input_connection() != nullptr) {
        // Marked only after a successful start, and skipped when the adapter has no input
        // connection.
        adapter_->input_connection()->timer_factory().mark_start();
    }
}

void RecorderRun::stop() {
    // The engine is stopped but kept, so the adapter and the shutdown count can still be
    // inspected; deletion is left to the destructor.
    QEL_RoutingService_stop(engine_);
}

void RecorderRun::on_shutdown(void *data) {
    // Static to fit the hook's plain function pointer, it gets the object back from
    // shutdown_hook_data. The counter is atomic, so a call on another thread can overlap with
    // shutdown_calls().
    ++static_cast<RecorderRun *>(data)->shutdown_calls_;
}

} // namespace qel::recording::testing
