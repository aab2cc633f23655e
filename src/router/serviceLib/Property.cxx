/* The property record of a routing engine: initialize, deep copy, finalize. */
#include "qel/routing/Property.h"

#include "osapi/Heap.h"
#include "router/log/RouterLog.h"

#include <cstring>

// Manages the strings and arrays that a property record owns. A record starts out from the
// defaults, is filled by the host or by a deep copy, and is released by finalize. Ownership is
// what ties the functions together: the plain strings and transport aliases belong to the record,
// while the configuration string array may be borrowed, which `_cfg_strings_owned` tells apart.
// Copy releases what the target held before, so the target has to be an initialized record and not
// raw memory. Each public function ends in ROUTER_C_BOUNDARY, whose argument is a failure value of
// its return type.
#define SUBMODULE ROUTER_SUBMODULE_MASK_SERVICE

namespace {

/* Replaces *target by a copy of source; false when source was set and no copy could be made. */
bool replaceString(char **target, const char *source) {
    return DDS_String_replace(target, source) != nullptr || source == nullptr;
}

// Frees only an array that copyCfgStrings made. A borrowed array stays as it is, pointer and count
// included, because it belongs to the host.
void freeOwnedCfgStrings(QEL_RoutingServiceProperty *self) {
    if (!self->_cfg_strings_owned) {
        return;
    }
    for (DDS_Long i = 0; i < self->cfg_strings_count; ++i) {
        DDS_String_free(const_cast<char *>(self->cfg_strings[i]));
    }
    QELOsapiHeap_free(self->cfg_strings);
    self->cfg_strings = nullptr;
    self->cfg_strings_count = 0;
    self->_cfg_strings_owned = DDS_BOOLEAN_FALSE;
}

/* The engine keeps its own copy of the configuration strings: the host may release its record,
 * and the strings with it, as soon as the engine is created. */
bool copyCfgStrings(QEL_RoutingServiceProperty *dest, const QEL_RoutingServiceProperty *source) {
    // The helper leaves a borrowed array in place, so pointer and count are cleared here as well;
    // otherwise a failed allocation below would leave dest pointing at the host's strings.
    freeOwnedCfgStrings(dest);
    dest->cfg_strings = nullptr;
    dest->cfg_strings_count = 0;
    // With nothing to copy, pointer and count are taken over unchanged. The owned flag is already
    // false at this point, so finalize will not free them.
    if (source->cfg_strings == nullptr || source->cfg_strings_count <= 0) {
        dest->cfg_strings = source->cfg_strings;
        dest->cfg_strings_count = source->cfg_strings_count;
        return true;
    }
    auto **strings = static_cast<const char **>(
        QELOsapiHeap_allocateArray(static_cast<size_t>(source->cfg_strings_count), sizeof(char *)));
    if (strings == nullptr) {
        return false;
    }
    // The array is attached and marked as owned before any string is copied, and the count rises
    // only after each entry is done. A failure therefore leaves a record that can be released: if
    // the second of three copies fails, the count is 1, and finalize frees the first string and
    // the array.
    dest->cfg_strings = strings;
    dest->_cfg_strings_owned = DDS_BOOLEAN_TRUE;
    for (DDS_Long i = 0; i < source->cfg_strings_count; ++i) {
        if (source->cfg_strings[i] != nullptr) {
            strings[i] = DDS_String_dup(source->cfg_strings[i]);
            if (strings[i] == nullptr) {
                return false;
            }
        }
        dest->cfg_strings_count = i + 1;
    }
    return true;
}

// The index is also limited by the array's size, since finalize calls this without having checked
// the count. The count itself is left alone; copy resets it.
void finalizeTransports(QEL_RoutingServiceProperty *self) {
    for (DDS_Long i = 0;
         i < self->registered_transports_count && i < QEL_ROUTING_SERVICE_MAX_REGISTERED_TRANSPORTS;
         ++i) {
        DDS_String_free(self->registered_transports[i].alias);
        self->registered_transports[i].alias = nullptr;
    }
}

QEL_RoutingServiceProperty makeDefault() {
    QEL_RoutingServiceProperty property;
    // Zeroing the whole record makes every pointer null and the owned flag false, which copy and
    // finalize rely on. Only defaults that differ from zero are set after it.
    std::memset(&property, 0, sizeof(property));
    property.enforce_xsd_validation = DDS_BOOLEAN_TRUE;
    property.service_verbosity = QEL_ROUTING_SERVICE_LOG_VERBOSITY_EXCEPTIONS;
    property.dds_verbosity = QEL_ROUTING_SERVICE_LOG_VERBOSITY_EXCEPTIONS;
    property.user_environment.string_values = DDS_BOOLEAN_TRUE;
    return property;
}

} // namespace

extern "C" {

const QEL_RoutingServiceProperty QEL_ROUTING_SERVICE_PROPERTY_DEFAULT = makeDefault();

DDS_Boolean QEL_RoutingServiceProperty_initialize(QEL_RoutingServiceProperty *self) try {
    // The old contents are overwritten without being freed, so a record that already holds strings
    // must be finalized first.
    if (self == nullptr) {
        return DDS_BOOLEAN_FALSE;
    }
    *self = makeDefault();
    return DDS_BOOLEAN_TRUE;
}
ROUTER_C_BOUNDARY(0)

QEL_RoutingServiceProperty *
QEL_RoutingServiceProperty_copy(QEL_RoutingServiceProperty *dest,
                                const QEL_RoutingServiceProperty *source) try {
    if (dest == nullptr || source == nullptr) {
        return nullptr;
    }
    // Checked before dest is touched, so a bad count leaves the target unchanged. Failures further
    // down return null with dest partly updated, and the caller still has to finalize it.
    if (source->registered_transports_count < 0 ||
        source->registered_transports_count > QEL_ROUTING_SERVICE_MAX_REGISTERED_TRANSPORTS) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INVALID_s, "registered_transports_count");
        return nullptr;
    }
    if (!replaceString(&dest->cfg_file, source->cfg_file)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy cfg_file");
        return nullptr;
    }
    if (!copyCfgStrings(dest, source)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy cfg_strings");
        return nullptr;
    }
    if (!replaceString(&dest->service_name, source->service_name)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy service_name");
        return nullptr;
    }
    if (!replaceString(&dest->application_name, source->application_name)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy application_name");
        return nullptr;
    }
    // An engine without an application name takes its service name: service_name "A" with a null
    // application_name gives a copy with "A" for both. The source record keeps its null.
    if (source->application_name == nullptr && dest->service_name != nullptr) {
        dest->application_name = DDS_String_dup(dest->service_name);
        if (dest->application_name == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                                static_cast<int>(std::strlen(dest->service_name)));
            return nullptr;
        }
    }
    if (!replaceString(&dest->plugin_search_path, source->plugin_search_path)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy transformation_search_path");
        return nullptr;
    }
    if (!replaceString(&dest->internal_clock, source->internal_clock)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "copy internal_clock");
        return nullptr;
    }

    /* The target's own transports are released first: a copy never appends to them. */
    finalizeTransports(dest);
    dest->registered_transports_count = 0;
    for (DDS_Long i = 0; i < source->registered_transports_count; ++i) {
        const QEL_RoutingServiceTransportConfig *from = &source->registered_transports[i];
        QEL_RoutingServiceTransportConfig *to = &dest->registered_transports[i];
        // A null alias counts as success in replaceString, so the strlen below only ever sees an
        // alias that is set.
        if (!replaceString(&to->alias, from->alias)) {
            ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                                static_cast<int>(std::strlen(from->alias)));
            return nullptr;
        }
        to->create_function = from->create_function;
        // Raised one slot at a time so that the count covers finished entries only.
        ++dest->registered_transports_count;
    }

    dest->enforce_xsd_validation = source->enforce_xsd_validation;
    dest->service_verbosity = source->service_verbosity;
    dest->dds_verbosity = source->dds_verbosity;
    dest->domain_id_base = source->domain_id_base;
    dest->dont_start_service = source->dont_start_service;
    dest->skip_default_files = source->skip_default_files;
    dest->enable_administration = source->enable_administration;
    dest->administration_domain_id = source->administration_domain_id;
    dest->enable_monitoring = source->enable_monitoring;
    dest->monitoring_domain_id = source->monitoring_domain_id;
    dest->identify_execution = source->identify_execution;

    if (QEL_RoutingServiceProperties_copy(&dest->user_environment, &source->user_environment) ==
        nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy variable dictionary");
        return nullptr;
    }
    return dest;
}
ROUTER_C_BOUNDARY(nullptr)

void QEL_RoutingServiceProperty_finalize(QEL_RoutingServiceProperty *self) try {
    if (self == nullptr) {
        return;
    }
    // Going through the addresses of the fields lets the loop null each one after freeing it, so a
    // repeated finalize finds no stale pointers. A new string field must be added here and in
    // copy.
    char **strings[] = {&self->cfg_file, &self->service_name, &self->application_name,
                        &self->plugin_search_path, &self->internal_clock};
    for (char **string : strings) {
        DDS_String_free(*string);
        *string = nullptr;
    }
    freeOwnedCfgStrings(self);
    finalizeTransports(self);
    QEL_RoutingServiceProperties_finalize(&self->user_environment);
}
ROUTER_C_BOUNDARY()

} // extern "C"
