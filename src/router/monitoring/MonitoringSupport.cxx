/*
 * Helpers for filling monitoring samples: they derive resource GUIDs, convert times, copy strings
 * within bounds, build qualified entity names and extract the built-in topic key of a DDS entity.
 * They keep no state between calls; results go to the caller's memory. Pointer arguments are
 * checked through the router's precondition macros, except the text of a string copy, which may be
 * null. The functions that can fail return 1 or 0, and several log the failure themselves, so
 * callers need not log it again.
 */
#include "router/monitoring/MonitoringSupport.h"

#include "apputils/MonitoringSupport.h"
#include "apputils/ResourceIdentifier.h"
#include "osapi/Heap.h"
#include "router/config/Utils.h"
#include "router/log/RouterLog.h"

#include <cstdio>
#include <cstring>
#include <string>

#define SUBMODULE ROUTER_SUBMODULE_MASK_MONITORING

// The GUID functions below hand `value` to the platform as a bare octet array, so a different size
// in the generated type has to stop the build.
static_assert(sizeof(QEL_Service_Monitoring_ResourceGuid::value) == APPUTILS_MONITORING_GUID_LENGTH,
              "a resource GUID is the platform's monitoring GUID");

extern "C" {

int ROUTERMonitoringSupport_computeApplicationGuid(QEL_Service_Monitoring_ResourceGuid *guid,
                                                   const char *applicationName) {
    ROUTERLog_preconditionNull(SUBMODULE, guid, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, applicationName, return 0);
    return APPUTILSMonitoringSupport_compute_application_guid(guid->value, applicationName);
}

int ROUTERMonitoringSupport_computeResourceGuid(QEL_Service_Monitoring_ResourceGuid *guid,
                                                const unsigned char *applicationGuid,
                                                const char *resourceId) {
    ROUTERLog_preconditionNull(SUBMODULE, guid, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, applicationGuid, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, resourceId, return 0);
    return APPUTILSMonitoringSupport_compute_resource_guid(guid->value, applicationGuid,
                                                           resourceId);
}

uint64_t ROUTERMonitoringSupport_toMillisec(const QELNtpTime *time) {
    ROUTERLog_preconditionNull(SUBMODULE, time, return 0);
    const int64_t ms = QELNtpTime_toMillisec(time);
    // A negative time becomes 0. Cast directly to unsigned, -1 ms would turn into
    // 18446744073709551615.
    return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

int ROUTERMonitoringSupport_copyString(char **member, const char *text, size_t bound,
                                       const char *what) {
    ROUTERLog_preconditionNull(SUBMODULE, member, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, what, return 0);
    // Null text is copied as an empty string, so the member ends up as a real string.
    const char *source = text != nullptr ? text : "";
    const size_t length = std::strlen(source);
    // The length is tested first, so text over the bound never reaches the replacement and the
    // member keeps its old value. With a bound of 255, 255 characters are accepted and 256
    // refused; the terminator is not counted.
    if ((bound == 0 || length <= bound) && DDS_String_replace(member, source) != nullptr) {
        return 1;
    }
    char description[256];
    // `what` is itself the format and must consume exactly one size_t. A message longer than the
    // buffer is cut, not overrun.
    std::snprintf(description, sizeof(description), what, length);
    ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, description);
    return 0;
}

int ROUTERMonitoringSupport_resourceIdToFullName(char *out, size_t capacity,
                                                 const APPUTILSResourceIdentifier *resourceId) {
    ROUTERLog_preconditionNull(SUBMODULE, out, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, resourceId, return 0);
    /* The first element names the service: the names below it make the qualified name. */
    std::string name;
    const APPUTILSRelativeResource *element = APPUTILSResourceIdentifier_getFirst(resourceId);
    for (element = element != nullptr ? APPUTILSRelativeResource_getNext(element) : nullptr;
         element != nullptr; element = APPUTILSRelativeResource_getNext(element)) {
        if (!name.empty()) {
            name += "::";
        }
        name += APPUTILSRelativeResource_getName(element);
    }
    // The terminator counts: "D::X" has 4 characters and needs a capacity of 5. When the name does
    // not fit, `out` is left unwritten.
    if (name.size() + 1 > capacity) {
        return 0;
    }
    std::memcpy(out, name.c_str(), name.size() + 1);
    return 1;
}

void ROUTERMonitoringSupport_logCopyFailure(const char *format, const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, format, return );
    ROUTERLog_preconditionNull(SUBMODULE, element, return );
    const char *name = QELXMLUTILSObject_getName(element);
    char description[512];
    // An element without a name is reported by its tag name, since a null pointer must not reach
    // %s.
    std::snprintf(description, sizeof(description), format,
                  name != nullptr ? name : QELXMLUTILSObject_getTagName(element));
    ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, description);
}

int ROUTERMonitoringSupport_copyEntityKey(QEL_Service_BuiltinTopicKey *key, DDS_Entity *entity) {
    ROUTERLog_preconditionNull(SUBMODULE, key, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, entity, return 0);
    const DDS_InstanceHandle_t handle = DDS_Entity_get_instance_handle(entity);
    // An invalid handle carries no usable GUID, so the key is left as it was.
    if (!handle.isValid) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "invalid handle");
        return 0;
    }
    DDS_GUID_t guid;
    DDS_GUID_from_instance_handle(&guid, &handle);
    DDS_BuiltinTopicKey_t builtinKey = {};
    // The octets go from handle to GUID to the DDS key type, and from there into the generated key
    // type, which is distinct but must have the same size for the copy.
    ROUTERUtils_guidToBuiltinTopicKey(&builtinKey, &guid);
    static_assert(sizeof(builtinKey.value) == sizeof(key->value), "same key layout");
    std::memcpy(key->value, builtinKey.value, sizeof(key->value));
    return 1;
}

} /* extern "C" */
