/* The public C interface: a handle around the service object. */
#include "qel/persistence/PersistenceService.h"
#include "osapi/ObjectLifeCycle.hpp"

#include "osapi/Heap.h"
#include "persistence/common/PersistenceLog.h"
#include "persistence/service/Service.h"
#include "persistence/service/ServiceMutex.h"
#include "qel/Version.h"

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

extern "C" {

// The values are matched to the structure's fields by position. A field added, removed or moved in
// the structure must be matched here, or the values after it land in the wrong fields.
const QEL_PersistenceServiceProperty QEL_PersistenceServiceProperty_INITIALIZER = {
    nullptr, nullptr, 0, nullptr, nullptr, 0, -1, 0, 0, -1, nullptr, -1, 3, 3, 0, 1};

} // extern "C"

namespace {

// Fills in a new handle for newObject by creating the service behind it. It reads `property`
// without a check, as QEL_PersistenceService_new has already refused a null one.
int initialize(QEL_PersistenceService *self, const QEL_PersistenceServiceProperty *property) {
    self->_impl =
        PERSISTENCEService_new(-1, nullptr, property, nullptr, property->initialize_dp_factory);
    if (self->_impl == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "Persistence Service");
        // The 0 reports to newObject that the handle has no service.
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

QEL_PersistenceService *
QEL_PersistenceService_new(const QEL_PersistenceServiceProperty *property) try {
    // Tested before anything is allocated, because the initializer passed below reads a field of
    // the property structure.
    if (property == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_BAD_PARAMETER_s, "property");
        return nullptr;
    }
    // The initializer runs as part of making the handle, so creating the service and creating the
    // handle succeed or fail together from the caller's point of view.
    return qel::osapi::newObject(PERSISTENCELog_path(SUBMODULE), nullptr, initialize, property);
}
PERSISTENCE_C_BOUNDARY(nullptr)

int QEL_PersistenceService_start(QEL_PersistenceService *self) try {
    if (self == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_BAD_PARAMETER_s, "self");
        return 0;
    }
    // The service reports only success or failure here; the line logged on top of it says which
    // public call failed.
    if (!PERSISTENCEService_start(self->_impl)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "start Persistence Service");
        return 0;
    }
    return 1;
}
PERSISTENCE_C_BOUNDARY(0)

int QEL_PersistenceService_stop(QEL_PersistenceService *self) try {
    if (self == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_BAD_PARAMETER_s, "self");
        return 0;
    }
    if (!PERSISTENCEService_stop(self->_impl)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "stop Persistence Service");
        return 0;
    }
    return 1;
}
PERSISTENCE_C_BOUNDARY(0)

void QEL_PersistenceService_delete(QEL_PersistenceService *self) try {
    if (self == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_BAD_PARAMETER_s, "self");
        return;
    }
    // The service goes first, since its pointer is read from the handle. Freeing the handle before
    // it would leave no valid way to reach the service.
    PERSISTENCEService_delete(self->_impl);
    qel::osapi::freeObject(self);
}
PERSISTENCE_C_BOUNDARY()

int QEL_PersistenceService_is_started(QEL_PersistenceService *self) try {
    // Only the running status counts, so any other state of the service gives 0, and so does a
    // null handle, without a log message. A 0 thus does not tell the two apart.
    return self != nullptr &&
           PERSISTENCEService_getStatus(self->_impl) == PERSISTENCE_SERVICE_STATUS_RUNNING;
}
PERSISTENCE_C_BOUNDARY(0)

int QEL_PersistenceService_get_participant_qos(QEL_PersistenceService *self,
                                               DDS_DomainParticipantQos *qos,
                                               const char *participant_name) try {
    // The handle is tested first and a null one gives 0 without logging; the same holds for the
    // other QoS calls below. The QoS and the name are handed on unchecked, and && reduces the
    // service's answer to 0 or 1.
    return self != nullptr &&
           PERSISTENCEService_getParticipantQos(self->_impl, qos, participant_name);
}
PERSISTENCE_C_BOUNDARY(0)

int QEL_PersistenceService_set_participant_qos(QEL_PersistenceService *self,
                                               const char *participant_name,
                                               const DDS_DomainParticipantQos *qos) try {
    // Getters take the QoS before the names and setters take it after them, so the arguments
    // cannot simply be copied from one kind of call to the other.
    return self != nullptr &&
           PERSISTENCEService_setParticipantQos(self->_impl, participant_name, qos);
}
PERSISTENCE_C_BOUNDARY(0)

int QEL_PersistenceService_get_publisher_qos(QEL_PersistenceService *self, DDS_PublisherQos *qos,
                                             const char *participant_name,
                                             const char *persistence_group_name) try {
    // Publisher and subscriber QoS are found by two names, the participant's and then the
    // persistence group's. Both are plain strings, so swapping them would still compile.
    return self != nullptr && PERSISTENCEService_getPublisherQos(self->_impl, qos, participant_name,
                                                                 persistence_group_name);
}
PERSISTENCE_C_BOUNDARY(0)

int QEL_PersistenceService_set_publisher_qos(QEL_PersistenceService *self,
                                             const char *participant_name,
                                             const char *persistence_group_name,
                                             const DDS_PublisherQos *qos) try {
    return self != nullptr && PERSISTENCEService_setPublisherQos(self->_impl, participant_name,
                                                                 persistence_group_name, qos);
}
PERSISTENCE_C_BOUNDARY(0)

int QEL_PersistenceService_get_subscriber_qos(QEL_PersistenceService *self, DDS_SubscriberQos *qos,
                                              const char *participant_name,
                                              const char *persistence_group_name) try {
    return self != nullptr && PERSISTENCEService_getSubscriberQos(
                                  self->_impl, qos, participant_name, persistence_group_name);
}
PERSISTENCE_C_BOUNDARY(0)

int QEL_PersistenceService_set_subscriber_qos(QEL_PersistenceService *self,
                                              const char *participant_name,
                                              const char *persistence_group_name,
                                              const DDS_SubscriberQos *qos) try {
    return self != nullptr && PERSISTENCEService_setSubscriberQos(self->_impl, participant_name,
                                                                  persistence_group_name, qos);
}
PERSISTENCE_C_BOUNDARY(0)

int QEL_PersistenceService_initialize_globals(void) try { return PERSISTENCE_initializeGlobals(); }
PERSISTENCE_C_BOUNDARY(0)

void QEL_PersistenceService_finalize_globals(void) try { PERSISTENCE_finalizeGlobals(); }
PERSISTENCE_C_BOUNDARY()

const QEL_PersistenceServiceLibraryVersion_t *QEL_PersistenceService_get_library_version(void) try {
    // Points at a constant with static lifetime, so the caller must not free it and may keep the
    // pointer.
    return &QEL_PersistenceServiceLibraryVersion_g_version;
}
PERSISTENCE_C_BOUNDARY(nullptr)

const char *QEL_PersistenceService_get_build_version_string(void) try {
    // The pieces are joined at compile time, which requires QEL_VERSION_FULL_TEXT to be a string
    // literal. The date and time are those at which this source was compiled, so they stay the
    // same when only other sources are rebuilt.
    return "QEL Persistence Service library " QEL_VERSION_FULL_TEXT " built " __DATE__ " " __TIME__;
}
PERSISTENCE_C_BOUNDARY(nullptr)

} // extern "C"
