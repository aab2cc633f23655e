// The public C interface: argument checks, then the service object does the work.
#include "qel/routing/RoutingService.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "log/Log.h"
#include "osapi/Heap.h"
#include "router/log/RouterLog.h"
#include "router/sdkLib/UserLog.h"
#include "router/service/PluginManager.h"
#include "router/service/Service.h"
#include "router/serviceLib/RoutingServiceHandle.h"

namespace {

// Exposes a routing engine to C callers through a handle that wraps the service object in `_impl`.
// A host creates the handle, attaches its plugins while the service is not started, then starts,
// stops and deletes it. The functions check their arguments, log what is wrong and report failure
// as null or 0, leaving the work to the ROUTERService functions. The logging and globals functions
// take no handle and work without an engine. Public functions are closed by ROUTER_C_BOUNDARY, so
// that a C++ exception does not travel into C code.
constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

void logFailure(const char *text) {
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, text);
}

} // namespace

extern "C" {

QEL_RoutingService *QEL_RoutingService_new(const struct QEL_RoutingServiceProperty *property) try {
    if (property == nullptr) {
        logFailure("bad parameter property");
        return nullptr;
    }
    // Fields not set below stay zero or null. The description lives on this stack frame, so it is
    // valid only until the call returns.
    QEL_RoutingServiceDescription description = {};
    description.property = property;
    description.enable_entity_advlog_context = 1;
    description.service_kind = QEL_ROUTING_SERVICE_KIND_ROUTING;
    return QEL_RoutingService_new_from_description(&description);
}
ROUTER_C_BOUNDARY(nullptr)

QEL_RoutingService *QEL_RoutingService_new_from_description(
    const struct QEL_RoutingServiceDescription *description) try {
    if (description == nullptr) {
        logFailure("bad parameter description");
        return nullptr;
    }
    if (description->property == nullptr) {
        logFailure("bad parameter description::property");
        return nullptr;
    }
    QEL_RoutingService *self = nullptr;
    // The handle is allocated first, so the only thing to undo when the service cannot be created
    // is the handle itself.
    if ((self = qel::osapi::allocateObject<QEL_RoutingService>(ROUTERLog_path(SUBMODULE))) ==
        nullptr) {
        return nullptr;
    }
    {
        // A creation that told its user what is wrong in one line says nothing more.
        const QELLogQuietScope quiet;
        // The quiet scope is still open when the failure is logged below, so that message falls
        // under it too.
        self->_impl = ROUTERService_newWithDescription(description);
        if (self->_impl == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "routing service");
            qel::osapi::freeObject(self);
            return nullptr;
        }
    }
    return self;
}
ROUTER_C_BOUNDARY(nullptr)

void QEL_RoutingService_delete(QEL_RoutingService *self) try {
    if (self == nullptr) {
        logFailure("bad parameter self");
        return;
    }
    // The service goes first because the handle holds the only pointer to it used here. The handle
    // must not be used after this call.
    ROUTERService_delete(self->_impl);
    qel::osapi::freeObject(self);
}
ROUTER_C_BOUNDARY()

DDS_Boolean QEL_RoutingService_start(QEL_RoutingService *self) try {
    if (self == nullptr) {
        logFailure("bad parameter self");
        return 0;
    }
    if (!ROUTERService_start(self->_impl)) {
        logFailure("start routing service");
        return 0;
    }
    return 1;
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingService_stop(QEL_RoutingService *self) try {
    if (self == nullptr) {
        logFailure("bad parameter self");
        return 0;
    }
    if (!ROUTERService_stop(self->_impl)) {
        logFailure("stop routing service");
        return 0;
    }
    return 1;
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingService_is_started(QEL_RoutingService *self) try {
    if (self == nullptr) {
        logFailure("bad parameter self");
        return 0;
    }
    return ROUTERService_isStarted(self->_impl) ? 1 : 0;
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingService_attach_adapter_plugin(QEL_RoutingService *self, void *adapter,
                                                     const char *plugin_name) try {
    if (self == nullptr) {
        logFailure("bad parameter self");
        return 0;
    }
    if (adapter == nullptr) {
        logFailure("bad parameter adapter");
        return 0;
    }
    // An empty name is refused just like a null one.
    if (plugin_name == nullptr || plugin_name[0] == '\0') {
        logFailure("bad parameter plugin_name");
        return 0;
    }
    // Plugins can be attached only while the service is not started; a running service has to be
    // stopped first.
    if (ROUTERService_isStarted(self->_impl)) {
        logFailure("service not in stopped state");
        return 0;
    }
    // The void pointer carries no type, so nothing here can detect a wrong one: the caller must
    // pass a pointer to a ROUTERPluginInstance.
    return ROUTERService_attachAdapterPlugin(
               self->_impl, static_cast<ROUTERPluginInstance *>(adapter), plugin_name)
               ? 1
               : 0;
}
ROUTER_C_BOUNDARY(0)

static DDS_Boolean attachProcessorI(QEL_RoutingService *self, void *plugin, const char *pluginText,
                                    const char *plugin_name) {
    // Shared by the processor and transformation functions. They name their plugin parameter
    // differently, so each passes the complete message for a null plugin in pluginText. There is
    // no exception boundary here; the one of the calling public function applies.
    if (self == nullptr) {
        logFailure("bad parameter self");
        return 0;
    }
    if (plugin == nullptr) {
        logFailure(pluginText);
        return 0;
    }
    if (plugin_name == nullptr || plugin_name[0] == '\0') {
        logFailure("bad parameter plugin_name");
        return 0;
    }
    if (ROUTERService_isStarted(self->_impl)) {
        logFailure("service not in stopped state");
        return 0;
    }
    // Transformations take this path too, so the service receives them as processor plugins.
    return ROUTERService_attachProcessorPlugin(
               self->_impl, static_cast<ROUTERPluginInstance *>(plugin), plugin_name)
               ? 1
               : 0;
}

DDS_Boolean QEL_RoutingService_attach_processor_plugin(QEL_RoutingService *self,
                                                       void *processor_plugin,
                                                       const char *plugin_name) try {
    return attachProcessorI(self, processor_plugin, "bad parameter processor_plugin", plugin_name);
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingService_attach_transformation_plugin(QEL_RoutingService *self, void *plugin,
                                                            const char *plugin_name) try {
    return attachProcessorI(self, plugin, "bad parameter plugin", plugin_name);
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingService_initialize_globalsI(void) try {
    return ROUTERService_initializeGlobals(nullptr) ? 1 : 0;
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingService_finalize_globalsI(void) try {
    return ROUTERService_finalizeGlobals(nullptr) ? 1 : 0;
}
ROUTER_C_BOUNDARY(0)

DDS_UnsignedLong QEL_RoutingService_get_globals_reference_countI(void) try {
    return static_cast<DDS_UnsignedLong>(ROUTERService_getGlobalsReferenceCount());
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingService_initialize_globals(void) try {
    // Nothing is initialized here. The result is still 1, so a host that checks it carries on as
    // before.
    ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_s,
                   "Calling 'QEL_RoutingService_initialize_globals()' is no longer necessary and "
                   "the function will be removed in future versions");
    return 1;
}
ROUTER_C_BOUNDARY(0)

DDS_Boolean QEL_RoutingService_finalize_globals(void) try {
    ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_s,
                   "Calling 'QEL_RoutingService_finalize_globals()' is no longer necessary and "
                   "the function will be removed in future versions");
    return 1;
}
ROUTER_C_BOUNDARY(0)

void QEL_RoutingServiceLogger_vlog_with_mask(DDS_UnsignedLong instrumentation_mask, int log_level,
                                             const char *format, va_list args) try {
    // The argument list belongs to the caller, who started it and must also end it.
    ROUTERLog_vLogFromLevelWithMask(instrumentation_mask, log_level, format, args);
}
ROUTER_C_BOUNDARY()

void QEL_RoutingServiceLogger_log_with_mask(DDS_UnsignedLong instrumentation_mask, int log_level,
                                            const char *format, ...) try {
    va_list args;
    // The variadic functions cannot call each other with their arguments, so each one opens its
    // own list and hands it to the va_list form of the log. It must be ended in the same function.
    va_start(args, format);
    ROUTERLog_vLogFromLevelWithMask(instrumentation_mask, log_level, format, args);
    va_end(args);
}
ROUTER_C_BOUNDARY()

void QEL_RoutingServiceLogger_log(int log_level, const char *format, ...) try {
    va_list args;
    va_start(args, format);
    // The caller gives no mask here, so the facility's current verbosity is used in its place,
    // read anew on each call.
    ROUTERLog_vLogFromLevelWithMask(QELLog_getVerbosity(QEL_LOG_FACILITY_ROUTING_SERVICE),
                                    log_level, format, args);
    va_end(args);
}
ROUTER_C_BOUNDARY()

void QEL_RoutingServiceLogger_set_verbosity(DDS_Long verbosity) try {
    ROUTERService_setVerbosity(verbosity);
}
ROUTER_C_BOUNDARY()

DDS_UnsignedLong QEL_RoutingServiceLogger_get_verbosity(void) try {
    // This is read from the log facility and is not the number last given to set_verbosity, so
    // callers should not expect the two to be equal.
    return QELLog_getVerbosity(QEL_LOG_FACILITY_ROUTING_SERVICE);
}
ROUTER_C_BOUNDARY(0)

void QEL_RoutingService_free_string(char *text) try { DDS_String_free(text); }
ROUTER_C_BOUNDARY()

const char *QEL_RoutingService_get_build_number_string(void) try {
    // The text is the engine's own constant and must not be passed to
    // QEL_RoutingService_free_string.
    return ROUTER_SERVICE_BUILD_NUMBER_STRING;
}
ROUTER_C_BOUNDARY(nullptr)

} // extern "C"
