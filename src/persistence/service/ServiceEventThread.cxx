/*
 * Wraps the generic event thread for the persistence service: it supplies the DDS worker factory,
 * the log path and the failure messages, and leaves starting, stopping and posting to
 * QELEventThread. A mark in the object ties the calls together. A successful start sets it, a post
 * needs it, and a successful stop replaces it, so the order is new or initialize, then posts, then
 * finalize or delete. Failures come back as 0 or NULL.
 */
#include "persistence/service/ServiceEventThread.h"

#include "dds/DomainParticipantFactory.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "persistence/common/PersistenceLog.h"

#include <cstring>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_EVENT

namespace {

// Passed on by address and filled by position: the order must follow the fields of
// QELEventThreadFailures.
const QELEventThreadFailures kFailures = {
    {&QEL_LOG_CREATION_FAILURE_s, "binary semaphore"},
    {&QEL_LOG_FAILED_TO_DESTROY_TEMPLATE, "event generator"},
    {&QEL_LOG_SEMAPHORE_TAKE_FAILURE, nullptr},
    {&QEL_LOG_FAILED_TO_DELETE_TEMPLATE, "event generator"},
};

} // namespace

extern "C" {

int PERSISTENCEServiceEventThread_initialize(PERSISTENCEServiceEventThread *self,
                                             const char *threadName) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, threadName, return 0);
    // A repeated call on a started object succeeds without touching it; going on to the memset
    // would wipe the running thread's state.
    if (self->_init == PERSISTENCE_INIT_MARK) {
        return 1;
    }
    std::memset(self, 0, sizeof(*self));
    QELEventThreadProperty property = {};
    property.workerFactory = DDS_DomainParticipantFactory_get_worker_factoryI(
        DDS_DomainParticipantFactory_get_instance());
    if (property.workerFactory == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "worker factory");
        return 0;
    }
    property.log = PERSISTENCELog_path(SUBMODULE);
    property.failures = &kFailures;
    if (!QELEventThread_start(&self->_thread, threadName, &property)) {
        return 0;
    }
    self->_init = PERSISTENCE_INIT_MARK;
    return 1;
}

int PERSISTENCEServiceEventThread_finalize(PERSISTENCEServiceEventThread *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    if (self->_init != PERSISTENCE_INIT_MARK) {
        return 1;
    }
    // When the stop fails the mark stays, so finalize can be tried again and delete keeps the
    // memory the thread may still use.
    if (!QELEventThread_stop(&self->_thread)) {
        return 0;
    }
    self->_init = PERSISTENCE_FINALIZED_MARK;
    return 1;
}

PERSISTENCEServiceEventThread *PERSISTENCEServiceEventThread_new(const char *threadName) {
    return qel::osapi::newObject(PERSISTENCELog_path(SUBMODULE), "service event thread",
                                 PERSISTENCEServiceEventThread_initialize, threadName);
}

int PERSISTENCEServiceEventThread_delete(PERSISTENCEServiceEventThread *self) {
    return qel::osapi::deleteObjectIfFinalized(PERSISTENCELog_path(SUBMODULE), self,
                                               PERSISTENCEServiceEventThread_finalize);
}

int PERSISTENCEServiceEventThread_postEvent(
    PERSISTENCEServiceEventThread *self, const QELNtpTime *deltaTime,
    QELEventGeneratorListener *eventListener,
    const QELEventGeneratorListenerStorage *eventListenerStorage, int bytesToCompare,
    const struct QELEventActivityContext *activityContext) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, deltaTime, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, eventListener, return 0);
    // The macro takes the violated condition: it returns 0 when the mark is not set, that is
    // before a start or after a finalize.
    PERSISTENCELog_precondition(SUBMODULE, self->_init != PERSISTENCE_INIT_MARK, return 0);
    return QELEventThread_postEvent(&self->_thread, deltaTime, eventListener, eventListenerStorage,
                                    bytesToCompare, activityContext);
}

} // extern "C"
