/*
 * Builds a recording or replay service around an engine that it configures itself. Construction
 * loads the XML, settles the storage, administration and monitoring settings, creates the engine
 * from them, and then adds what needs a running engine: the shutdown hook, the storage adapter and
 * monitoring. The steps hand their results on through property_, xml_service_, storage_property_
 * and monitoring_property_, so their order matters. A step that fails throws, and no service comes
 * into being. The process-wide state is set up and torn down apart from this, by the two static
 * globals functions.
 */
#include "recorder/service/Service.hpp"

#include "advlog/ContextScope.hpp"
#include "apputils/ServiceException.hpp"
#include "log/ActivityContext.h"
#include "log/Log.h"
#include "log/Messages.h"
#include "qel/Version.h"
#include "qel/routing/Monitoring.hpp"
#include "qel/routing/RoutingServiceAdmin.h"
#include "recorder/adapters/StorageAdapterProperty.hpp"
#include "recorder/config/StorageUtilsXmlSupport.hpp"
#include "recorder/config/XmlEntities.hpp"
#include "recorder/config/XmlService.hpp"
#include "recorder/log/RecorderLog.hpp"
#include "recorder/serviceLib/ApplicationProperty.hpp"
#include "router/config/Utils.h"
#include "xml/Messages.h"

#include <cstdio>
#include <iterator>
#include <optional>
#include <unistd.h>

namespace qel::recording::service {

const QEL_RoutingServiceProductInfo RECORDER_PRODUCT_INFO = {
    PROGRAM_NAME, nullptr, "QEL Recording Service", "recording service", "QEL_Recording_Service"};

namespace {

// The engine's property record, released however construction ends.
struct RouterProperty {
    RouterProperty() { QEL_RoutingServiceProperty_initialize(&value); }
    ~RouterProperty() {
        // The configuration string is the caller's, not the record's.
        value.cfg_strings = nullptr;
        value.cfg_strings_count = 0;
        QEL_RoutingServiceProperty_finalize(&value);
    }
    QEL_RoutingServiceProperty value;
};

// The field must be null or hold a string from the DDS allocator: the old text is freed here, and
// the new one later with the record.
void replace(char *&field, const std::string &text) {
    DDS_String_free(field);
    field = DDS_String_dup(text.c_str());
}

// What the engine is told each role is, and the storage whose settings the service keeps.
struct RoleDescriptor {
    int service_kind;
    std::optional<adapters::StorageAdapterConnectionKind> storage;
};

const RoleDescriptor &role_of(ApplicationRoleKind role) {
    using adapters::StorageAdapterConnectionKind;
    // Indexed by ApplicationRoleKind.
    static const RoleDescriptor ROLES[] = {
        {QEL_ROUTING_SERVICE_KIND_RECORDING, StorageAdapterConnectionKind::OUTPUT}, // record
        {QEL_ROUTING_SERVICE_KIND_REPLAY, StorageAdapterConnectionKind::INPUT},     // replay
        {QEL_ROUTING_SERVICE_KIND_NONE, std::nullopt},                              // convert
        {QEL_ROUTING_SERVICE_KIND_NONE, std::nullopt},                              // xmlconvert
        {QEL_ROUTING_SERVICE_KIND_NONE, std::nullopt},                              // index
    };
    // A role added without a row stops the build. A mere change in the order of the roles does
    // not, so the rows must be moved along with it.
    static_assert(std::size(ROLES) == static_cast<std::size_t>(ApplicationRoleKind::COUNT));
    return ROLES[static_cast<std::size_t>(role)];
}

// Logs and does not throw, because initialize_globals calls it while handling an exception that it
// then passes on.
void finalize_engine_globals() {
    if (!QEL_RoutingService_finalize_globalsI()) {
        RECORDERLog_logFrom("finalize_globals", RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_BIT_EXCEPTION,
                            QEL_LOG_FAILED_TO_DESTROY_TEMPLATE, "routing service globals");
    }
}

} // namespace

bool log_enabled(unsigned int level_bit) {
    return (routing::log::LogConfig::instance().instrumentation_mask() & level_bit) != 0;
}

void Service::initialize_globals() {
    if (!QEL_RoutingService_initialize_globalsI()) {
        throw apputils::ServiceException("initialize_globals", &QEL_LOG_INIT_FAILURE_s,
                                         "routing service globals");
    }
    QEL_RoutingService_reset_product_info();
    QEL_RoutingService_set_product_info(&RECORDER_PRODUCT_INFO);
    try {
        config::XmlSupport::initialize_globals();
    } catch (...) {
        // The engine's globals are already up at this point, so they are taken down again before
        // the exception goes on; a failed call leaves no half that the caller would have to
        // finalize.
        finalize_engine_globals();
        throw;
    }
}

void Service::finalize_globals() {
    // Runs in the reverse order of initialize_globals.
    config::XmlSupport::finalize_globals();
    finalize_engine_globals();
}

uint32_t Service::get_globals_reference_count() {
    return QEL_RoutingService_get_globals_reference_countI();
}

apputils::ResourceIdentifier get_resource_id(const ServiceProperty &property) {
    const auto &resources =
        config::XmlSupport::entity_kind_to_resource_map(property.application_role());
    const auto kind = resources.find(config::EntityKind::SERVICE);
    // A role without a service resource gets an empty kind here, not an exception.
    return apputils::ResourceIdentifier(kind != resources.end() ? kind->second : "",
                                        property.service_name());
}

void log_runtime_property(const ServiceProperty &property) {
    if (!log_enabled(QEL_LOG_BIT_LOCAL)) {
        return;
    }
    char user[257] = "";
    char host[256] = "";
    getlogin_r(user, sizeof user);
    // The last byte is left out of the size and is zero from the initialization, so a host name
    // cut short still ends properly. If the call fails, the name is printed empty.
    gethostname(host, sizeof host - 1);
    log::print_plain(QEL_LOG_BIT_LOCAL, log::RUNTIME_PROPERTY, RECORDER_PRODUCT_INFO.product_name,
                     QEL_VERSION_TEXT, property.service_name().c_str(),
                     property.application_name().c_str(), "x64Linux",
                     QEL_RoutingService_get_build_number_string(), user, host,
                     static_cast<unsigned long long>(getpid()));
}

Service::Service(const ServiceProperty &property,
                 const QEL_RoutingServiceRemoteShutdownHook *shutdown_hook)
    : resource_id_(get_resource_id(property)), property_(property), xml_support_(property_),
      remote_service_(*this), monitoring_service_(*this), entity_listener_(*this) {
    // Declared before the scope so that it outlives it, since the scope is given a pointer to this
    // text.
    const std::string resource_text = apputils::to_string(resource_id_);
    advlog::ContextScope scope;
    scope.enter(resource_text.c_str());
    scope.enter(QEL_ADVLOG_CONTEXT_TEMPLATE_CREATE, nullptr);
    log::print_activity();
    if (log_enabled(QEL_LOG_BIT_WARN)) {
        log_runtime_property(property);
    }

    // The order of these calls counts. read_adapter_property fills the storage settings whose
    // buffering mode decide_administration looks at, decide_monitoring starts from the
    // administration domain just settled, and create_engine copies the outcome of both into the
    // engine's property.
    load_configuration();
    const adapters::StorageAdapterProperty adapter_property = read_adapter_property();
    decide_administration();
    decide_monitoring(property);
    QEL_RoutingService *engine = create_engine();

    if (shutdown_hook != nullptr) {
        // The engine is given the address of the member, not of the caller's structure, so the
        // caller's need not outlive this constructor.
        shutdown_hook_ = *shutdown_hook;
        if (!QEL_RoutingService_set_remote_shutdown_hook(engine, &shutdown_hook_)) {
            throw apputils::ServiceException("Service", &QEL_LOG_ANY_FAILURE_s,
                                             "install shutdown hook");
        }
    }
    QEL_RoutingServiceNtpTime now{};
    // The adapter's starting time comes from the engine's own clock, which is why the adapter
    // cannot be made before the engine.
    QEL_RoutingService_get_time(engine, &now);
    storage_adapter_ = std::make_shared<adapters::StorageAdapter>(
        adapter_property, shutdown_hook_, routing::monitoring::detail::from_ntp(now));
    if (monitoring_property_.is_enabled()) {
        // The property has to be in place before start(). Monitoring comes last, when both the
        // engine and the storage adapter exist.
        monitoring_service_.property(monitoring_property_);
        monitoring_service_.start();
    }
}

void Service::load_configuration() {
    xml_support_.parse_and_process_config_files(property_);
    if (xml_support_.xml_root() == nullptr) {
        throw apputils::ServiceException(
            "Service", &QEL_LOG_ANY_s,
            "No configurations loaded. See section 'How to Load the XML Configuration' in the "
            "User's Manual");
    }
    xml_service_ =
        config::XmlSupport::look_up_service(xml_support_.xml_root(), property_.service_name());
    if (xml_service_ == nullptr) {
        // Told with the names a user can select instead.
        const std::string tag = config::XmlSupport::entity_tag_name(config::EntityKind::SERVICE,
                                                                    property_.application_role());
        const std::string text =
            "no " + tag + " \"" + property_.service_name() +
            "\" in the configuration; the configurations are: " +
            ROUTERUtils_describeConfigurations(xml_support_.xml_root(), tag.c_str());
        throw apputils::ServiceException("Service", &QEL_LOG_ANY_s, text.c_str());
    }
    xml_support_.check_qos(xml_service_);
    // Has to come before read_adapter_property and create_engine, which work from the same XML
    // tree.
    config::StorageUtilsXmlSupport::convert_user_tags_to_plugin(xml_service_);
    // Without a name of its own the application takes the service's: for a service "demo" both
    // names the engine gets are "demo".
    if (property_.application_name().empty()) {
        property_.application_name(property_.service_name());
    }
}

adapters::StorageAdapterProperty Service::read_adapter_property() {
    // The playback settings and the time range, refusing one that would select nothing.
    adapters::StorageAdapterProperty adapter_property(
        property_.application_role(), xml_support_.xml_root(), property_.service_name());
    config::PlaybackProperty &playback = adapter_property.playback_property();
    // The host's flags can switch these two modes on but not off; a false flag leaves the
    // configuration's setting alone.
    if (property_.debug_mode()) {
        playback.debug_property().is_enabled(true);
    }
    if (property_.reverse_mode()) {
        playback.reverse_mode(true);
    }
    // Checked after the host's flags are merged in, so the clash is also caught when reverse mode
    // comes from the host and history replay from the configuration.
    if (playback.reverse_mode() && playback.instance_history_replay()) {
        throw apputils::ServiceException(
            "Service", &QEL_LOG_CREATION_FAILURE_s,
            "Instance History Replay is not available when reverse mode is enabled");
    }
    // For a role without storage, storage_property_ keeps its initial values, and those are what
    // decide_administration then sees.
    if (const auto storage = role_of(property_.application_role()).storage) {
        storage_property_ = adapter_property.storage_property(*storage);
    }
    return adapter_property;
}

QEL_RoutingService *Service::create_engine() {
    // Declared first and so destroyed last, after cfg_strings is gone. That is harmless because
    // its destructor overwrites the pointer without following it.
    RouterProperty router_property;
    initialize_router_property(&router_property.value);
    router_property.value.skip_default_files = property_.ignore_default_files();
    // The transformed tree is a temporary that lasts to the end of this statement; its text is
    // what is kept, and router_xml must live until the engine has been created.
    const std::shared_ptr<char> router_xml =
        config::XmlSupport::convert_xml_to_string(xml_support_.transform_to_router_xml().get());
    const char *cfg_strings[] = {router_xml.get()};
    router_property.value.cfg_strings = cfg_strings;
    router_property.value.cfg_strings_count = 1;

    // This forwarder and the next are made from the addresses of members, so the service must stay
    // where it is for as long as the engine can call them.
    const QEL_RoutingServiceEntityListener listener =
        routing::EntityListenerForwarder::create(&entity_listener_);
    const QEL_RoutingServiceConfigInterceptor interceptor =
        qel::service::admin::RequestInterceptorForwarder::create(&remote_service_);
    QEL_RoutingServiceDescription description{};
    description.property = &router_property.value;
    description.entity_listener = &listener;
    description.config_interceptor = &interceptor;
    description.enable_entity_advlog_context = false;
    description.service_kind = role_of(property_.application_role()).service_kind;
    QEL_RoutingService *engine = QEL_RoutingService_new_from_description(&description);
    if (engine == nullptr) {
        throw apputils::ServiceException("Service", &QEL_LOG_CREATION_FAILURE_s, "native router");
    }
    // Set only once the engine exists. Until then RemoteService::on_command finds no router and
    // drops what arrives.
    router_ = routing::Service(new routing::RoutingServiceImpl(engine));
    return engine;
}

void Service::initialize_router_property(QEL_RoutingServiceProperty *router_property) const {
    // The configuration is passed as a string, so a file name in the record is freed. It is then
    // set to null so that finalizing the record does not free it a second time.
    DDS_String_free(router_property->cfg_file);
    router_property->cfg_file = nullptr;
    replace(router_property->service_name, property_.service_name());
    replace(router_property->application_name, property_.application_name());
    router_property->enforce_xsd_validation = false;
    router_property->service_verbosity = -1;
    router_property->dds_verbosity = -1;
    router_property->domain_id_base = property_.domain_id_base();
    // These are the settled values, not the host's first ones, so decide_administration and
    // decide_monitoring must both have run.
    router_property->enable_administration = property_.enable_administration();
    router_property->administration_domain_id = property_.administration_domain_id();
    router_property->enable_monitoring = property_.enable_monitoring();
    router_property->monitoring_domain_id = property_.monitoring_domain_id();
}

void Service::decide_administration() {
    bool enabled = property_.enable_administration();
    int32_t domain_id = property_.administration_domain_id();
    const QELXMLUTILSObject *administration = config::XmlService::xml_administration(xml_service_);
    // The configuration is asked only when the host has not enabled administration. A host that
    // enables it on domain 5 keeps 5 even if the configuration says 7; with the host's flag off,
    // an enabled entry with 7 gives 7.
    if (!enabled && administration != nullptr) {
        config::XmlAdministration::is_enabled(enabled, administration);
        config::XmlAdministration::domain_id(domain_id, administration);
    }
    // Buffering mode switches administration on even against an explicit setting in the
    // configuration, and uses whichever domain was found above.
    if (!enabled && storage_property_.buffering_mode_enabled()) {
        enabled = true;
        RECORDERLog_logFrom("Service", RECORDER_SUBMODULE_MASK_ALL, QEL_LOG_BIT_WARN, QEL_LOG_ANY_s,
                            "automatically enabled remote administration of the tool. It was "
                            "disabled but <enable_buffering_mode> was set to true.");
    }
    property_.enable_administration(enabled).administration_domain_id(domain_id);
}

void Service::decide_monitoring(const ServiceProperty &host_property) {
    // Monitoring falls back on the administration domain: if that is 5 and the configuration names
    // none for monitoring, monitoring uses 5 as well.
    int32_t domain_id = property_.administration_domain_id();
    const QELXMLUTILSObject *monitoring = config::XmlService::xml_monitoring(xml_service_);
    if (monitoring != nullptr) {
        config::XmlMonitoring::property(monitoring_property_, monitoring);
        config::XmlMonitoring::domain_id(domain_id, monitoring);
    }
    // Returns before property_ is touched, so the host's own monitoring domain reaches the engine,
    // while monitoring_property_ keeps the other settings read from the configuration.
    if (host_property.enable_monitoring()) {
        monitoring_property_.is_enabled(true);
        return;
    }
    property_.monitoring_domain_id(domain_id).enable_monitoring(monitoring_property_.is_enabled());
    if (property_.enable_administration() && !monitoring_property_.is_enabled()) {
        // An explicit <enabled>false</enabled> in the configuration still wins.
        monitoring_property_.is_enabled(true);
        config::XmlService::get_monitoring_property(monitoring_property_, xml_service_);
        if (monitoring_property_.is_enabled()) {
            log::print_plain(
                QEL_LOG_BIT_WARN, QEL_LOG_ANY_s,
                "auto-enable Monitoring for enhanced remote Administration; you can still "
                "explicitly disable Monitoring in configuration");
            // The flag was stored as false a few lines above, so it is stored again; otherwise the
            // engine would be created with monitoring off while the service's own was on.
            property_.enable_monitoring(true);
        }
    }
}

} // namespace qel::recording::service
