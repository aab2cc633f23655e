/*
 * Receives administration commands for one persistence service, runs the callback registered for
 * the command's kind and writes an answer. Starting builds the participant, the endpoints and the
 * wait set, then a thread that takes requests, filters them by target name and serves them one
 * after another. Stopping goes the other way: the thread is joined before the entities it uses are
 * deleted, with the status field and a guard condition carrying the signal. Callbacks run on that
 * thread, so they cannot stop or delete the server. Its name and configuration are kept as
 * pointers and must outlive it.
 */
#include "persistence/remoteConfig/RemoteConfigServer.h"

#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Publisher.h"
#include "dds/RequestReply.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"
#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "osapi/Thread.h"
#include "persistence/cfgManager/CfgFileAdministration.h"
#include "persistence/common/Holders.h"
#include "persistence/common/PersistenceLog.h"
#include "persistence/common/ServiceMessages.h"
#include "persistence/common/Utils.h"
#include "persistence/remoteConfig/RemoteConfigSupport.h"

#include <cstdio>
#include <cstring>
#include <fnmatch.h>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

namespace {

using Request = QEL_PersistenceService_Administration_CommandRequest;
using Response = QEL_PersistenceService_Administration_CommandResponse;

// Twenty seconds, longer than the ten that one answer may spend waiting for its requester's
// reader, so a thread caught in one such wait can still be joined.
constexpr int kJoinTimeoutMillis = 20000;
/* How long an answer waits for the requester's response reader to be discovered: as long as the
 * administration client waits for it by default. */
constexpr DDS_Long kRequesterReaderWaitSec = 10;

/* The record a node of the request list belongs to (the node is its first member). */
PERSISTENCERemoteConfigServerRequest *requestOf(REDAInlineListNode *node) {
    // The cast holds just as long as the node stays the first member of the record; a member
    // placed before it would shift the address.
    return reinterpret_cast<PERSISTENCERemoteConfigServerRequest *>(node);
}

// The status is a plain int that the server's thread and the stopping thread both use. This
// acquire load pairs with the release store below, so a thread that sees a new status also sees
// what was written before it.
int loadStatus(const PERSISTENCERemoteConfigServer *self) {
    return __atomic_load_n(&self->_status, __ATOMIC_ACQUIRE);
}
void storeStatus(PERSISTENCERemoteConfigServer *self, int status) {
    __atomic_store_n(&self->_status, status, __ATOMIC_RELEASE);
}

void failed(const char *step) {
    PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, step);
}

// Logs two entries, the step and then the numeric return code, for DDS calls whose code helps to
// find the cause.
void failedWithCode(const char *step, DDS_ReturnCode_t rc) {
    failed(step);
    PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_RETURN_CODE_d,
                             static_cast<int>(rc));
}

/* The QoS of an administration endpoint: the configuration's (`configured`) when it has one,
 * else the participant's default (`getDefault`) with a keep-all history of 32 samples; reliable
 * in any case. `copyStep` and `defaultStep` name the step that failed. */
template <typename Qos, typename GetDefault>
bool endpointQos(Qos *qos, const Qos *configured, DDS_ReturnCode_t (*copy)(Qos *, const Qos *),
                 GetDefault getDefault, const char *copyStep, const char *defaultStep) {
    DDS_ReturnCode_t rc;
    if (configured != nullptr) {
        // A configured QoS is copied rather than used in place, because the lines below change it
        // and the configuration is const.
        if ((rc = copy(qos, configured)) != DDS_RETCODE_OK) {
            failedWithCode(copyStep, rc);
            return false;
        }
    } else {
        if ((rc = getDefault(qos)) != DDS_RETCODE_OK) {
            failedWithCode(defaultStep, rc);
            return false;
        }
        PERSISTENCERemoteConfig_keepAllSamples(qos);
    }
    // This overrides a best-effort setting in the configuration; the history of a configured QoS,
    // by contrast, is left as it is.
    qos->reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    qos->service.kind = DDS_PERSISTENCE_SERVICE_QOS;
    return true;
}

/* The request reader also tells administration tools the name of the service it serves, so that
 * a tool can name the services there are instead of waiting for a response none will send. */
bool readerQos(PERSISTENCERemoteConfigServer *self, DDS_DataReaderQos *qos) {
    if (!endpointQos(
            qos, PERSISTENCECfgFileAdministration_getDdsDataReaderQos(self->_cfg),
            DDS_DataReaderQos_copy,
            [self](DDS_DataReaderQos *q) {
                return DDS_DomainParticipant_get_default_datareader_qos(self->participant, q);
            },
            "copy dataReader qos", "get default dataReader qos")) {
        return false;
    }
    // The last argument marks the property as propagated, so it travels with discovery and remote
    // tools can read it. Unlike the version property of the participant, a failure here stops the
    // start.
    if (DDS_PropertyQosPolicyHelper_assert_property(
            &qos->property, PERSISTENCE_REMOTE_CONFIG_SERVICE_NAME_PROPERTY, self->routerName,
            DDS_BOOLEAN_TRUE) != DDS_RETCODE_OK) {
        failed("service name property");
        return false;
    }
    return true;
}

bool writerQos(PERSISTENCERemoteConfigServer *self, DDS_DataWriterQos *qos) {
    return endpointQos(
        qos, PERSISTENCECfgFileAdministration_getDdsDataWriterQos(self->_cfg),
        DDS_DataWriterQos_copy,
        [self](DDS_DataWriterQos *q) {
            return DDS_DomainParticipant_get_default_datawriter_qos(self->participant, q);
        },
        "copy dataWriter qos", "get default dataWriter qos");
}

bool createParticipant(PERSISTENCERemoteConfigServer *self, DDS_DomainParticipantQos *qos) {
    DDS_DomainParticipantFactory *factory = DDS_DomainParticipantFactory_get_instance();
    const DDS_DomainParticipantQos *configured =
        PERSISTENCECfgFileAdministration_getDdsParticipantQos(self->_cfg);
    DDS_ReturnCode_t rc =
        configured != nullptr
            ? DDS_DomainParticipantQos_copy(qos, configured)
            : DDS_DomainParticipantFactory_get_default_participant_qos(factory, qos);
    if (rc != DDS_RETCODE_OK) {
        failedWithCode(
            configured != nullptr ? "copy participant qos" : "get default participant qos", rc);
        return false;
    }
    // The name is set after the copy and so replaces one from the configuration. Failing to set it
    // ends the creation, whereas a missing version or service kind is just logged.
    if (!PERSISTENCEUtils_setParticipantName(qos, self->routerName, "Administration")) {
        failed("set participant name");
        return false;
    }
    if (!PERSISTENCEUtils_setServiceVersion(qos)) {
        failed("set service version");
    }
    if (!PERSISTENCEUtils_setServiceKind(qos)) {
        failed("set service kind");
    }
    self->participant = DDS_DomainParticipantFactory_create_participant(
        factory, self->_cfg->domainId, qos, nullptr, DDS_STATUS_MASK_NONE);
    if (self->participant == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "participant");
        return false;
    }
    // The participant is enabled before it has endpoints, while the client does so last. Requests
    // that arrive early stay in the reader until the thread takes them.
    if ((rc = DDS_Entity_enable(DDS_DomainParticipant_as_entity(self->participant))) !=
        DDS_RETCODE_OK) {
        failedWithCode("enable participant", rc);
        return false;
    }
    return true;
}

bool createEndpoints(PERSISTENCERemoteConfigServer *self, const DDS_DataReaderQos *readerQos,
                     const DDS_DataWriterQos *writerQos) {
    if (!PERSISTENCERemoteConfig_createContainers(
            self, PERSISTENCECfgFileAdministration_getDdsPublisherQos(self->_cfg),
            PERSISTENCECfgFileAdministration_getDdsSubscriberQos(self->_cfg))) {
        return false;
    }
    /* A client whose QoS cannot match would otherwise wait for answers without a word. */
    DDS_DataWriterListener writerListener = {};
    writerListener.listener_data = self;
    writerListener.on_offered_incompatible_qos =
        PERSISTENCERemoteConfigServer_onOfferedIncompatibleQos;
    // The mask holds the one status the listener handles. The writer is made before the reader, so
    // an answer can be written by the time requests are accepted.
    self->writer =
        DDS_Publisher_create_datawriter(self->publisher, self->topicResponse, writerQos,
                                        &writerListener, DDS_OFFERED_INCOMPATIBLE_QOS_STATUS);
    if (self->writer == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "writer");
        return false;
    }
    DDS_DataReaderListener readerListener = {};
    readerListener.listener_data = self;
    readerListener.on_requested_incompatible_qos =
        PERSISTENCERemoteConfigServer_onRequestedIncompatibleQos;
    // This listener just reports QoS mismatches. Requests are not taken in a callback but by the
    // server's own thread through the wait set, so a slow command does not hold up a middleware
    // thread.
    self->reader = DDS_Subscriber_create_datareader(
        self->subscriber, DDS_Topic_as_topicdescription(self->topicCommand), readerQos,
        &readerListener, DDS_REQUESTED_INCOMPATIBLE_QOS_STATUS);
    if (self->reader == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "reader");
        return false;
    }
    return true;
}

bool createWaitSet(PERSISTENCERemoteConfigServer *self) {
    self->_waitSet = DDS_WaitSet_new();
    if (self->_waitSet == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "data waitset");
        return false;
    }
    self->_exitCondition = DDS_GuardCondition_new();
    if (self->_exitCondition == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "guard condition");
        return false;
    }
    // The guard condition has no data behind it; stopThread triggers it to end a wait early. Both
    // conditions hang on the same wait set, so one wait covers requests and the stop signal.
    DDS_ReturnCode_t rc = DDS_WaitSet_attach_condition(
        self->_waitSet, DDS_GuardCondition_as_condition(self->_exitCondition));
    if (rc != DDS_RETCODE_OK) {
        failedWithCode("attach condition", rc);
        return false;
    }
    // With these masks the condition is true while the reader holds a sample in whatever state. It
    // becomes false again because takeRequests removes the samples; if they were just read, the
    // loop would wake again at once.
    self->_readCondition = DDS_DataReader_create_readcondition(
        self->reader, DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE);
    if (self->_readCondition == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "statuscondition");
        return false;
    }
    rc = DDS_WaitSet_attach_condition(self->_waitSet,
                                      DDS_ReadCondition_as_condition(self->_readCondition));
    if (rc != DDS_RETCODE_OK) {
        failedWithCode("attach condition", rc);
        return false;
    }
    return true;
}

bool execute(PERSISTENCERemoteConfigServer *self, const Request *command,
             const DDS_GUID_t *requester);

/* Takes every waiting request and executes those with data, in order. */
void takeRequests(PERSISTENCERemoteConfigServer *self, Request *request) {
    PERSISTENCERemoteConfigTaken taken(self->reader);
    for (DDS_Long i = 0; i < taken.count(); ++i) {
        const DDS_DynamicData *data = taken.data(i);
        if (data == nullptr) {
            continue;
        }
        // One request sample is reused for the whole batch, so what a command needs from it must
        // be used before execute returns. A request that cannot be converted has no usable id and
        // gets no answer.
        if (QEL_PersistenceService_Administration_CommandRequest_from_dynamic_data(request, data) !=
            DDS_RETCODE_OK) {
            failed("read request");
            continue;
        }
        // The writer's GUID identifies the requester's participant, which answer needs to find the
        // matching response reader. The result of execute is not used: a failed answer has been
        // logged, and the next request is served.
        const DDS_GUID_t requester = taken.writer(i);
        execute(self, request, &requester);
    }
}

void *run(void *param) try {
    auto *self = static_cast<PERSISTENCERemoteConfigServer *>(param);
    // Stored before a callback can run, so that stopThread can recognise a stop asked for from
    // this thread.
    __atomic_store_n(&self->_threadOsId, QELOsapiThread_getCurrentThreadID(), __ATOMIC_RELEASE);
    Request *request =
        QEL_PersistenceService_Administration_CommandRequestPluginSupport_create_data();
    if (request == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "request sample");
        return nullptr;
    }
    DDS_ConditionSeq active;
    DDS_ConditionSeq_initialize(&active);
    const DDS_Duration_t oneSecond = {1, 0};
    // The status is tested before and after the wait. The second test keeps requests that came in
    // with the stop signal from being executed. The one-second limit makes the thread look at the
    // status again even without a trigger.
    while (loadStatus(self) == PERSISTENCE_REMOTE_CONFIG_SERVER_STATUS_RUNNING) {
        const DDS_ReturnCode_t rc = DDS_WaitSet_wait(self->_waitSet, &active, &oneSecond);
        if (loadStatus(self) != PERSISTENCE_REMOTE_CONFIG_SERVER_STATUS_RUNNING) {
            storeStatus(self, PERSISTENCE_REMOTE_CONFIG_SERVER_STATUS_STOPPED);
            break;
        }
        if (rc == DDS_RETCODE_TIMEOUT) {
            continue;
        }
        if (rc != DDS_RETCODE_OK) {
            failed("wait for data");
            break;
        }
        takeRequests(self, request);
    }
    DDS_ConditionSeq_finalize(&active);
    QEL_PersistenceService_Administration_CommandRequestPluginSupport_destroy_data(request);
    return nullptr;
}
// An exception that left the thread function would end the process, so this handler closes the
// function's try block.
PERSISTENCE_C_BOUNDARY(nullptr)

const char *commandName(QEL_PersistenceService_Administration_CommandKind kind) {
    // The kind comes from a received sample and may hold a value outside the enumeration. Null
    // then leads runCommand to answer "Unknown command". A new command needs a case here and in
    // callbackOf.
    switch (kind) {
    case QEL_PersistenceService_Administration_QEL_PERSISTENCE_SERVICE_COMMAND_SHUTDOWN:
        return "SHUTDOWN";
    case QEL_PersistenceService_Administration_QEL_PERSISTENCE_SERVICE_COMMAND_START:
        return "START";
    case QEL_PersistenceService_Administration_QEL_PERSISTENCE_SERVICE_COMMAND_STOP:
        return "STOP";
    case QEL_PersistenceService_Administration_QEL_PERSISTENCE_SERVICE_COMMAND_STATUS:
        return "STATUS";
    }
    return nullptr;
}

PERSISTENCERemoteConfigListener_Callback
callbackOf(const PERSISTENCERemoteConfigListener &listener,
           QEL_PersistenceService_Administration_CommandKind kind) {
    switch (kind) {
    case QEL_PersistenceService_Administration_QEL_PERSISTENCE_SERVICE_COMMAND_SHUTDOWN:
        return listener.onShutdown;
    case QEL_PersistenceService_Administration_QEL_PERSISTENCE_SERVICE_COMMAND_START:
        return listener.onStart;
    case QEL_PersistenceService_Administration_QEL_PERSISTENCE_SERVICE_COMMAND_STOP:
        return listener.onStop;
    case QEL_PersistenceService_Administration_QEL_PERSISTENCE_SERVICE_COMMAND_STATUS:
        return listener.onStatus;
    }
    return nullptr;
}

/* The participant, its endpoints and the wait set of the requests. */
bool createEntities(PERSISTENCERemoteConfigServer *self) {
    PERSISTENCEQosRecord<DDS_DomainParticipantQos> participantQos;
    PERSISTENCEQosRecord<DDS_DataReaderQos> drQos;
    PERSISTENCEQosRecord<DDS_DataWriterQos> dwQos;
    // Each step uses the one before: default endpoint QoS comes from the participant, the
    // endpoints need the QoS, and the read condition needs the reader. The chain ends at the first
    // failure, and start undoes the rest through stop.
    return createParticipant(self, participantQos.get()) && readerQos(self, drQos.get()) &&
           writerQos(self, dwQos.get()) && createEndpoints(self, drQos.get(), dwQos.get()) &&
           createWaitSet(self);
}

bool startThread(PERSISTENCERemoteConfigServer *self) {
    // Set before the thread exists, because run leaves its loop at once if it does not find
    // RUNNING.
    storeStatus(self, PERSISTENCE_REMOTE_CONFIG_SERVER_STATUS_RUNNING);
    char role[10];
    // snprintf cuts names that do not fit instead of writing past the buffer; the role keeps at
    // most nine characters.
    std::snprintf(role, sizeof(role), PERSISTENCE_THREAD_ROLE_ADMINISTRATION,
                  static_cast<int>(DDS_DomainParticipant_get_domain_id(self->participant)));
    char threadName[QEL_OSAPI_THREAD_NAME_MAX];
    std::snprintf(threadName, sizeof(threadName), "%s%s%s", PERSISTENCE_THREAD_NAME_PREFIX, role,
                  PERSISTENCE_THREAD_SUFFIX_ADMINISTRATION);
    self->_threadId = QELOsapiJoinableThread_new(threadName, QEL_OSAPI_THREAD_PRIORITY_DEFAULT, 0,
                                                 QEL_OSAPI_THREAD_STACK_SIZE_DEFAULT, run, self);
    if (self->_threadId == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_START_FAILURE);
        return false;
    }
    return true;
}

/* Wakes the server's thread and joins it. */
bool stopThread(PERSISTENCERemoteConfigServer *self) {
    /* A command's callback runs on the server's thread, which cannot wait for itself. */
    if (self->_threadId != nullptr && __atomic_load_n(&self->_threadOsId, __ATOMIC_ACQUIRE) ==
                                          QELOsapiThread_getCurrentThreadID()) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                                 "stop the administration server from its own thread");
        return false;
    }
    // The status changes before the trigger, so the woken thread finds STOPPING and leaves. In the
    // reverse order it could look too early and go back to serving requests. With no thread and no
    // guard condition, as after a start that failed early, this runs straight through to STOPPED.
    storeStatus(self, PERSISTENCE_REMOTE_CONFIG_SERVER_STATUS_STOPPING);
    if (self->_exitCondition != nullptr &&
        DDS_GuardCondition_set_trigger_value(self->_exitCondition, DDS_BOOLEAN_TRUE) !=
            DDS_RETCODE_OK) {
        failed("set guard condition trigger value");
        return false;
    }
    if (self->_threadId != nullptr) {
        // On a failed join the function returns before the status becomes STOPPED, and stop then
        // keeps the entities the thread may still be using.
        if (!QELOsapiJoinableThread_stopAndDelete(self->_threadId, kJoinTimeoutMillis)) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s,
                                     "Receive Administration Command Request thread");
            return false;
        }
        self->_threadId = nullptr;
        self->_threadOsId = 0;
    }
    storeStatus(self, PERSISTENCE_REMOTE_CONFIG_SERVER_STATUS_STOPPED);
    return true;
}

/* Deletes the participant with its endpoints, then the wait set and its guard condition; each
 * is forgotten even when its deletion fails. */
bool deleteEntities(PERSISTENCERemoteConfigServer *self) {
    bool ok = true;
    // The read condition belongs to the reader and goes with it, so it is taken off the wait set
    // first and its pointer is dropped afterwards.
    if (self->_waitSet != nullptr && self->_readCondition != nullptr) {
        DDS_WaitSet_detach_condition(self->_waitSet,
                                     DDS_ReadCondition_as_condition(self->_readCondition));
    }
    if (self->participant != nullptr) {
        ok = PERSISTENCERemoteConfig_deleteEntities(self) != 0;
        self->_readCondition = nullptr;
    }
    if (self->_waitSet != nullptr) {
        // The guard condition is still attached here, which is why the wait set that refers to it
        // is deleted before it.
        if (DDS_WaitSet_delete(self->_waitSet) != DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "waitset");
            ok = false;
        }
        self->_waitSet = nullptr;
    }
    if (self->_exitCondition != nullptr) {
        if (DDS_GuardCondition_delete(self->_exitCondition) != DDS_RETCODE_OK) {
            PERSISTENCELog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "guard condition");
            ok = false;
        }
        self->_exitCondition = nullptr;
    }
    return ok;
}

/* Runs the command's callback; false for an unknown command or one whose callback failed. */
bool runCommand(PERSISTENCERemoteConfigServer *self,
                QEL_PersistenceService_Administration_CommandKind kind,
                PERSISTENCERemoteConfigResult *result) {
    const char *name = commandName(kind);
    if (name == nullptr) {
        std::snprintf(result->message, sizeof(result->message), "Unknown command");
        return false;
    }
    PERSISTENCELog_local(SUBMODULE, PERSISTENCE_SERVICE_LOG_REMOTE_COMMAND_s, name);
    const PERSISTENCERemoteConfigListener_Callback callback = callbackOf(self->listener, kind);
    // A command without a callback succeeds: execute passes a zeroed result, retCode stays 0 and
    // the answer is OK with an empty message. A callback reports failure by setting retCode to
    // another value, and its text goes out with the answer.
    if (callback != nullptr) {
        callback(self->listener.listener_data, result);
    }
    return result->retCode == 0;
}

/* Writes the answer to `command`, with the message the command left in `result`. The request may
 * have come before the requester's response reader was discovered (a participant's readers and
 * writers are announced apart), and the volatile answer would then go to nobody: it waits,
 * bounded, for a reader of the participant of the request's writer (`requester`, when known). */
bool answer(PERSISTENCERemoteConfigServer *self, const Request *command, bool ok,
            PERSISTENCERemoteConfigResult *result, const DDS_GUID_t *requester) {
    const DDS_Duration_t wait = {kRequesterReaderWaitSec, 0};
    // The wait holds the server's thread for up to ten seconds, and later requests queue up
    // meanwhile. If the reader does not appear, the answer is written all the same. A command
    // passed to executeAction has no requester and skips the wait.
    if (requester != nullptr &&
        DDS_RequestReply_wait_for_requester_readerI(self->writer, self->reader, requester, &wait) !=
            DDS_RETCODE_OK) {
        PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s,
                            "the requester's response reader is not known: answered anyway");
    }
    Response *response = self->response;
    response->kind =
        ok ? QEL_PersistenceService_Administration_QEL_PERSISTENCE_SERVICE_COMMAND_RESPONSE_OK
           : QEL_PersistenceService_Administration_QEL_PERSISTENCE_SERVICE_COMMAND_RESPONSE_ERROR;
    // The id goes back unchanged, since the client accepts a response just when host, app and
    // invocation equal those of its request.
    response->id = command->id;
    // The callback had the whole buffer to fill and may have left no terminator; the copy below
    // reads up to one.
    result->message[sizeof(result->message) - 1] = '\0';
    DDS_String_replace(&response->message, result->message);
    if (response->message == nullptr ||
        QEL_PersistenceService_Administration_CommandResponse_to_dynamic_data(
            response, self->_responseData) != DDS_RETCODE_OK ||
        DDS_DataWriter_write_untypedI(self->writer, self->_responseData, nullptr) !=
            DDS_RETCODE_OK) {
        failed("write");
        return false;
    }
    return true;
}

/* Runs a command addressed to this service and answers it. */
bool execute(PERSISTENCERemoteConfigServer *self, const Request *command,
             const DDS_GUID_t *requester) {
    const char *target = command->target_ps != nullptr ? command->target_ps : "";
    // The target may be a shell pattern: "ps?" reaches "ps1" but not "ps10", and "*" reaches every
    // service. The plain comparison comes first because a name can contain pattern characters:
    // "ps[1]" as a pattern matches "ps1" and not itself. A command for another service returns
    // true without an answer, as there is nothing to report.
    if (std::strcmp(target, self->routerName) != 0 && fnmatch(target, self->routerName, 0) != 0) {
        return true;
    }
    PERSISTENCERemoteConfigResult result = {};
    const bool ok = runCommand(self, command->command._d, &result);
    return answer(self, command, ok, &result, requester);
}

} // namespace

extern "C" {

int PERSISTENCERemoteConfigServer_start(PERSISTENCERemoteConfigServer *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    // On failure stop removes what was built, whether the thread was started or not; it checks the
    // pointers for what exists.
    if (!createEntities(self) || !startThread(self)) {
        PERSISTENCERemoteConfigServer_stop(self);
        return 0;
    }
    return 1;
}

int PERSISTENCERemoteConfigServer_stop(PERSISTENCERemoteConfigServer *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    // When the thread cannot be stopped the entities stay, and the caller may call again later.
    if (!stopThread(self)) {
        return 0;
    }
    return deleteEntities(self) ? 1 : 0;
}

int PERSISTENCERemoteConfigServer_executeAction(PERSISTENCERemoteConfigServer *self,
                                                const Request *command) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, command, return 0);
    // Runs on the caller's thread and uses the same response sample as the server's thread,
    // without a lock. The result is 1 also when the target names another service and nothing was
    // run.
    return execute(self, command, nullptr) ? 1 : 0;
}

int PERSISTENCERemoteConfigServer_initialize(PERSISTENCERemoteConfigServer *self,
                                             const char *routerName,
                                             const PERSISTENCECfgFileAdministration *cfg,
                                             const PERSISTENCERemoteConfigListener *listener) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, routerName, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, cfg, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, listener, return 0);
    // Zeroing comes first because finalize, called on the failures below, decides by null pointers
    // what to release.
    std::memset(self, 0, sizeof(*self));
    self->_cfg = cfg;
    self->routerName = routerName;
    // The callbacks are copied, so the caller's structure may go away after this call; what
    // listener_data points to must remain while the server runs.
    self->listener = *listener;
    self->_status = PERSISTENCE_REMOTE_CONFIG_SERVER_STATUS_STOPPED;
    REDAInlineList_init(&self->_requestList);
    self->response =
        QEL_PersistenceService_Administration_CommandResponsePluginSupport_create_data();
    self->_responseData = DDS_DynamicData_new(
        QEL_PersistenceService_Administration_CommandResponseTypeSupport_get_typecode(), nullptr);
    if (self->response == nullptr || self->_responseData == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "response instance");
        PERSISTENCERemoteConfigServer_finalize(self);
        return 0;
    }
    // The response samples are made before the start because the thread may have to answer a
    // request as soon as it runs.
    if (!PERSISTENCERemoteConfigServer_start(self)) {
        failed("create connection");
        PERSISTENCERemoteConfigServer_finalize(self);
        return 0;
    }
    return 1;
}

int PERSISTENCERemoteConfigServer_finalize(PERSISTENCERemoteConfigServer *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    // The samples below are used by the thread, so they are released just after it has ended; if
    // stopping fails, everything is kept for another attempt.
    if (!PERSISTENCERemoteConfigServer_stop(self)) {
        failed("close connection");
        return 0;
    }
    if (self->response != nullptr) {
        QEL_PersistenceService_Administration_CommandResponsePluginSupport_destroy_data(
            self->response);
        self->response = nullptr;
    }
    if (self->_responseData != nullptr) {
        DDS_DynamicData_delete(self->_responseData);
        self->_responseData = nullptr;
    }
    while (REDAInlineListNode *node = REDAInlineList_getFirst(&self->_requestList)) {
        // The node lies inside the record, so it is unlinked before the record is freed. Taking
        // the first node anew on each pass avoids reading a link from freed memory.
        REDAInlineList_removeNodeEA(&self->_requestList, node);
        PERSISTENCERemoteConfigServer_destroyRequest(self, requestOf(node));
    }
    return 1;
}

PERSISTENCERemoteConfigServerRequest *
PERSISTENCERemoteConfigServer_createRequest(PERSISTENCERemoteConfigServer *self,
                                            const Request *command) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    (void)command;
    PERSISTENCERemoteConfigServerRequest *record = nullptr;
    if ((record = qel::osapi::allocateObject<PERSISTENCERemoteConfigServerRequest>(
             PERSISTENCELog_path(SUBMODULE))) == nullptr) {
        return nullptr;
    }
    REDAInlineListNode_init(&record->node);
    if (!QEL_PersistenceService_Administration_CommandRequest_initialize(&record->request)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "request");
        // The record is freed directly, as destroyRequest would finalize a request whose
        // initialization failed.
        QELOsapiHeap_free(record);
        return nullptr;
    }
    // The record is not yet in the request list; until it is linked there, finalize does not know
    // of it and the caller has to destroy it.
    return record;
}

void PERSISTENCERemoteConfigServer_destroyRequest(PERSISTENCERemoteConfigServer *self,
                                                  PERSISTENCERemoteConfigServerRequest *request) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, request, return );
    // Frees the request's contents, then the record. It does not unlink the node, so a record in
    // the list must be removed from it first, as finalize does.
    QEL_PersistenceService_Administration_CommandRequest_finalize(&request->request);
    QELOsapiHeap_free(request);
}

PERSISTENCERemoteConfigServerRequest *PERSISTENCERemoteConfigServer_getPendingRequest(
    PERSISTENCERemoteConfigServer *self,
    const QEL_PersistenceService_Administration_CommandId *id) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    PERSISTENCELog_preconditionNull(SUBMODULE, id, return nullptr);
    for (REDAInlineListNode *node = REDAInlineList_getFirst(&self->_requestList); node != nullptr;
         node = REDAInlineListNode_getNext(node)) {
        PERSISTENCERemoteConfigServerRequest *record = requestOf(node);
        const QEL_PersistenceService_Administration_CommandId &held = record->request.id;
        // The three parts are needed together: two clients can both be at invocation 1 and differ
        // just in host or app. The record found stays in the list, so the caller must not free it
        // without removing it.
        if (held.host == id->host && held.app == id->app && held.invocation == id->invocation) {
            return record;
        }
    }
    return nullptr;
}

PERSISTENCERemoteConfigServer *
PERSISTENCERemoteConfigServer_new(const char *routerName,
                                  const PERSISTENCECfgFileAdministration *cfg,
                                  const PERSISTENCERemoteConfigListener *listener) {
    return qel::osapi::newObject(
        PERSISTENCELog_path(SUBMODULE), "PERSISTENCERemoteConfigServer object",
        PERSISTENCERemoteConfigServer_initialize, routerName, cfg, listener);
}

int PERSISTENCERemoteConfigServer_delete(PERSISTENCERemoteConfigServer *self) {
    if (self == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_BAD_PARAMETER_s, "self");
        return 0;
    }
    /* Freeing a server whose thread still runs would leave the thread on freed memory. */
    if (!PERSISTENCERemoteConfigServer_finalize(self)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "remote config server");
        return 0;
    }
    qel::osapi::freeObject(self);
    return 1;
}

DDS_DomainParticipant *
PERSISTENCERemoteConfigServer_getParticipant(PERSISTENCERemoteConfigServer *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return nullptr);
    // The participant remains the server's property, and the pointer is of no use after stop,
    // which deletes it.
    return self->participant;
}

int PERSISTENCERemoteConfigServer_getMatchedSubscriptionCount(PERSISTENCERemoteConfigServer *self) {
    return PERSISTENCERemoteConfig_getWriterMatchCount(self != nullptr ? self->writer : nullptr);
}

int PERSISTENCERemoteConfigServer_getMatchedPublicationCount(PERSISTENCERemoteConfigServer *self) {
    return PERSISTENCERemoteConfig_getReaderMatchCount(self != nullptr ? self->reader : nullptr);
}

void PERSISTENCERemoteConfigServer_onOfferedIncompatibleQos(
    void *listener_data, DDS_DataWriter *writer,
    const struct DDS_OfferedIncompatibleQosStatus *status) try {
    PERSISTENCELog_preconditionNull(SUBMODULE, listener_data, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, writer, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, status, return );
    const DDS_Topic *topic = DDS_DataWriter_get_topic(writer);
    // The status names the last policy that did not match, so with several mismatches just that
    // one is logged. A missing topic is shown as an empty name, because the message expects a
    // string.
    PERSISTENCELog_local(
        SUBMODULE, PERSISTENCE_SERVICE_LOG_ADMIN_OFFERED_INCOMPATIBLE_QOS_ssds, __func__,
        topic != nullptr ? DDS_TopicDescription_get_name(
                               DDS_Topic_as_topicdescription(const_cast<DDS_Topic *>(topic)))
                         : "",
        static_cast<int>(status->last_policy_id),
        DDS_QosPolicyId_to_string(status->last_policy_id));
}
PERSISTENCE_C_BOUNDARY()

void PERSISTENCERemoteConfigServer_onRequestedIncompatibleQos(
    void *listener_data, DDS_DataReader *reader,
    const struct DDS_RequestedIncompatibleQosStatus *status) try {
    PERSISTENCELog_preconditionNull(SUBMODULE, listener_data, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, reader, return );
    PERSISTENCELog_preconditionNull(SUBMODULE, status, return );
    const DDS_TopicDescription *topic = DDS_DataReader_get_topicdescription(reader);
    // The counterpart for the request reader: it reports a client writer whose offered QoS falls
    // short of what this reader asks for, in which case its commands do not arrive.
    PERSISTENCELog_local(SUBMODULE, PERSISTENCE_SERVICE_LOG_ADMIN_REQUESTED_INCOMPATIBLE_QOS_ssds,
                         __func__, topic != nullptr ? DDS_TopicDescription_get_name(topic) : "",
                         static_cast<int>(status->last_policy_id),
                         DDS_QosPolicyId_to_string(status->last_policy_id));
}
PERSISTENCE_C_BOUNDARY()

} // extern "C"
