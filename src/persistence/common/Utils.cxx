/*
 * Fills in the parts of a domain participant's QoS that identify it as belonging to the
 * persistence service: its name, a version property and the service kind. The three functions
 * share no state and can be called in any order, each before the QoS is used to create the
 * participant. Each returns 1 on success and 0, logged, on failure.
 */
#include "persistence/common/Utils.h"

#include "dds/ProductVersion.h"
#include "osapi/Heap.h"
#include "persistence/common/Holders.h"
#include "persistence/common/PersistenceLog.h"

#include <climits>
#include <cstdio>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

namespace {

const char *const kParticipantNameFormat = PERSISTENCE_PRODUCT_NAME ": %s: %s";

} // namespace

extern "C" {

int PERSISTENCEUtils_setParticipantName(struct DDS_DomainParticipantQos *qos, const char *appName,
                                        const char *participantName) {
    PERSISTENCELog_preconditionNull(SUBMODULE, qos, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, appName, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, participantName, return 0);
    // A first pass with no buffer only measures: the result excludes the terminating null. With
    // "app" and "p1" it is the product name's length plus 9, four of them for the separators.
    const int length = std::snprintf(nullptr, 0, kParticipantNameFormat, appName, participantName);
    if (length < 0 || length == INT_MAX) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                 "internal participant name length is too long");
        return 0;
    }
    char *name = DDS_String_alloc(static_cast<size_t>(length));
    if (name == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, length);
        return 0;
    }
    // Runs on success as well as on the failures below, so the QoS must hold its own copy of the
    // name and not this pointer.
    PERSISTENCEUnwind freeName([name] { DDS_String_free(name); });
    if (std::snprintf(name, static_cast<size_t>(length) + 1, kParticipantNameFormat, appName,
                      participantName) != length) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                 "constructing the participant name");
        return 0;
    }
    if (DDS_String_replace(&qos->participant_name.name, name) == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                 "assigning the participant name");
        return 0;
    }
    return 1;
}

int PERSISTENCEUtils_setServiceVersion(struct DDS_DomainParticipantQos *qos) {
    PERSISTENCELog_preconditionNull(SUBMODULE, qos, return 0);
    const DDS_ProductVersion_t version = VOXA_Config_Version_get_product_version();
    char text[DDS_PRODUCTVERSION_STRING_MAX];
    // Passed by address: it goes in as the buffer's capacity.
    DDS_UnsignedLong length = sizeof(text);
    // The property is asserted only once the text was formed; either failure ends in the same
    // message.
    if (DDS_ProductVersion_to_string(&version, text, &length) != DDS_RETCODE_OK ||
        DDS_PropertyQosPolicyHelper_assert_property(&qos->property,
                                                    PERSISTENCE_SERVICE_VERSION_PROPERTY, text,
                                                    DDS_BOOLEAN_TRUE) != DDS_RETCODE_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s,
                                 PERSISTENCE_SERVICE_VERSION_PROPERTY "property");
        return 0;
    }
    return 1;
}

// Requires a non-null qos, which is dereferenced directly; no step here can fail, so the result is
// 1.
int PERSISTENCEUtils_setServiceKind(struct DDS_DomainParticipantQos *qos) {
    qos->service.kind = DDS_PERSISTENCE_SERVICE_QOS;
    return 1;
}

} // extern "C"
