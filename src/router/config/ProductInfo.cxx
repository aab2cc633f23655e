/*
 * Keeps one mutable product record for the process, which supplies the names used in messages and
 * participant names, and turns version numbers into text. The record starts as a copy of the
 * built-in default; a host may replace its first five fields, and a reset copies the whole default
 * back. Readers look at the shared record on each call, so a replacement shows from the next read
 * on. The engine's version text is built on first request and then served from a static buffer.
 * Set the record before other threads read it, because access takes no lock.
 */
#include "router/config/ProductInfo.h"

#include "dds/ProductVersion.h"
#include "qel/routing/PluginClass.h"
#include "router/log/RouterLog.h"

#include <cstdio>

#define SUBMODULE ROUTER_SUBMODULE_MASK_INFRASTRUCTURE

extern "C" {

// Initialised by position: the values must keep the field order of ROUTERProductInfo, with each
// type name directly before its topic name. Swapping two lines still compiles, since every field
// is a const char pointer.
const ROUTERProductInfo ROUTER_PRODUCT_INFO_DEFAULT = {
    "qelroutingservice",
    "qelrssh",
    "QEL Routing Service",
    "routing service",
    "QEL_Routing_Service",
    "routing_service",
    "../../../xml/QEL_ROUTING_SERVICE.xml",
    "../../resource/xml/QEL_ROUTING_SERVICE.xml",
    "USER_ROUTING_SERVICE.xml",
    "QEL::RoutingService::Administration::CommandRequest",
    "qel/routing_service/administration/command_request",
    "QEL::RoutingService::Administration::CommandResponse",
    "qel/routing_service/administration/command_response",
    "QEL::RoutingService::Monitoring::RouteStatusSet",
    "qel/routing_service/monitoring/route_status_set",
    "QEL::RoutingService::Monitoring::DomainRouteStatusSet",
    "qel/routing_service/monitoring/domain_route_status_set",
    "QEL::RoutingService::Monitoring::AutoRouteStatusSet",
    "qel/routing_service/monitoring/auto_route_status_set",
    "QEL::RoutingService::Monitoring::RoutingServiceStatusSet",
    "qel/routing_service/monitoring/routing_service_status_set",
    "QEL::RoutingService::Monitoring::SessionStatusSet",
    "qel/routing_service/monitoring/session_status_set",
    "QEL::RoutingService::Monitoring::RouteData",
    "qel/routing_service/monitoring/route_data",
    "QEL::RoutingService::Monitoring::DomainRouteData",
    "qel/routing_service/monitoring/domain_route_data",
    "QEL::RoutingService::Monitoring::AutoRouteData",
    "qel/routing_service/monitoring/auto_route_data",
    "QEL::RoutingService::Monitoring::RoutingServiceData",
    "qel/routing_service/monitoring/routing_service_data",
    "QEL::RoutingService::Monitoring::SessionData",
    "qel/routing_service/monitoring/session_data",
};

const QEL_RoutingServiceVersion ROUTER_VERSION = {
    QEL_ROUTING_SERVICE_VERSION_MAJOR, QEL_ROUTING_SERVICE_VERSION_MINOR,
    QEL_ROUTING_SERVICE_VERSION_RELEASE, QEL_ROUTING_SERVICE_VERSION_REVISION};

} // extern "C"

namespace {

ROUTERProductInfo g_productInfo = ROUTER_PRODUCT_INFO_DEFAULT;
// An empty first character means "not formatted yet"; static storage starts zeroed, so this holds
// before the first call of ROUTERProductInfo_getVersion.
char g_versionText[ROUTER_VERSION_TEXT_MAX];

} // namespace

extern "C" {

ROUTERProductInfo *ROUTERProductInfo_get(void) {
    return &g_productInfo;
}

// Replaces five pointers and leaves the tag, file, type and topic names alone; a null info changes
// nothing. product_name must not be null, because ROUTERUtils_setParticipantNameWithSeparator
// measures it unchecked, while a null log_product_name is covered by the fallback in
// ROUTERProductInfo_getLogProductName.
void ROUTERProductInfo_set(const QEL_RoutingServiceProductInfo *info) {
    if (info == nullptr) {
        return;
    }
    g_productInfo.executableName = info->executable_name;
    g_productInfo.shellExecutableName = info->shell_executable_name;
    g_productInfo.productName = info->product_name;
    g_productInfo.logProductName = info->log_product_name;
    g_productInfo.defaultAppName = info->default_app_name;
}

const char *ROUTERProductInfo_getLogProductName(void) {
    return g_productInfo.logProductName != nullptr ? g_productInfo.logProductName : "service";
}

void ROUTERProductInfo_reset(void) {
    g_productInfo = ROUTER_PRODUCT_INFO_DEFAULT;
}

void ROUTER_versionToString(const QEL_RoutingServiceVersion *version, char *out) {
    ROUTERLog_preconditionNull(SUBMODULE, version, return );
    ROUTERLog_preconditionNull(SUBMODULE, out, return );
    // Each part is narrowed to a signed char, so it must not exceed 127 to come through unchanged.
    const DDS_ProductVersion_t productVersion = {
        static_cast<signed char>(version->major), static_cast<signed char>(version->minor),
        static_cast<signed char>(version->release), static_cast<signed char>(version->revision)};
    DDS_UnsignedLong length = ROUTER_VERSION_TEXT_MAX;
    // A failure leaves empty text, which ROUTERProductInfo_getVersion takes as not formatted yet,
    // so its next call tries again.
    if (DDS_ProductVersion_to_string(&productVersion, out, &length) != DDS_RETCODE_OK) {
        out[0] = '\0';
    }
}

const char *ROUTERProductInfo_getVersion(void) {
    if (g_versionText[0] == '\0') {
        ROUTER_versionToString(&ROUTER_VERSION, g_versionText);
    }
    return g_versionText;
}

void ROUTERParameterManager_printVersion(void) {
    const DDS_ProductVersion_t version = VOXA_Config_Version_get_product_version();
    // The revision is printed only when positive: 1.2.3 with revision 4 gives "1.2.3 (rev 4)",
    // with revision 0 just "1.2.3".
    if (version.revision > 0) {
        std::printf("%s %d.%d.%d (rev %d)\n", g_productInfo.productName, version.major,
                    version.minor, version.release, version.revision);
    } else {
        std::printf("%s %d.%d.%d\n", g_productInfo.productName, version.major, version.minor,
                    version.release);
    }
}

} // extern "C"
