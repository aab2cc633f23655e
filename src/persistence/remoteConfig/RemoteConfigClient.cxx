/*
 * Sends shutdown, start, stop and status commands to a persistence service and hands the answer
 * back to the caller. Setup makes the semaphores, the participant, the endpoints and the request
 * sample, then enables the participant; teardown deletes the entities first, because the listener
 * uses the rest. A command fills the one request sample, numbers it, resets the shared flags,
 * writes it and sleeps until the listener, a time-out or an abort ends the wait. The flags under
 * the mutex, not the semaphore, tell how it ended, so a command must return before the next one
 * starts.
 */
#include "persistence/remoteConfig/RemoteConfigClient.h"

#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "dds/Publisher.h"
#include "dds/Subscriber.h"
#include "dds/Topic.h"
#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "osapi/ScopedLock.hpp"
#include "osapi/Sync.h"
#include "osapi/Time.h"
#include "persistence/common/Holders.h"
#include "persistence/common/PersistenceLog.h"
#include "persistence/common/ServiceMessages.h"
#include "persistence/common/Utils.h"
#include "persistence/remoteConfig/RemoteConfigSupport.h"

#include <climits>
#include <cstdio>
#include <cstring>

#define SUBMODULE PERSISTENCE_SUBMODULE_MASK_SERVICE

namespace {

using Response = QEL_PersistenceService_Administration_CommandResponse;
using CommandKind = QEL_PersistenceService_Administration_CommandKind;

// The length test in sendCommand uses >=, so a name of 254 characters is sent and one of 255 is
// refused.
constexpr size_t kTargetMax = 255;

void failed(const char *step) {
    PERSISTENCELog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, step);
}

/* Holds the client's mutex for a scope. */
/* The request and response state is read and changed under the client's mutex; where a call has
 * no failure to report, a mutex that cannot be taken is logged and the call goes on. */
qel::osapi::LockLog stateLock() {
    // This builds what a failed lock is logged with; the lock itself is the ScopedSemaphore each
    // caller declares, and it lasts until that scope ends.
    return qel::osapi::lockLog(PERSISTENCELog_path(SUBMODULE), "client mutex");
}

/* Hands a response to the current request over to the waiting sender, copied under the mutex:
 * nothing the listener lends outlives the listener's call, and an answer to an earlier request
 * is never taken for the current one. False when the response is not the awaited one. */
bool handOver(PERSISTENCERemoteConfigClient *self, const Response *response) {
    qel::osapi::ScopedSemaphore lock({self->_mutex}, stateLock());
    // The id is compared last, so it is read just while a sender waits. That lets sendCommand
    // raise the invocation number without the mutex, since no wait is open at that point. When a
    // target pattern reaches two services, the second answer stops at _responseReceived and cannot
    // overwrite the first.
    if (!lock.held() || !self->_waitingForResponse || self->_responseReceived ||
        !PERSISTENCERemoteConfigClient_isResponseDestination(self, response)) {
        return false;
    }
    // A kind other than ERROR counts as success, so retCode is 0 or 1 and carries no finer code.
    self->_response.retCode =
        response->kind ==
                QEL_PersistenceService_Administration_QEL_PERSISTENCE_SERVICE_COMMAND_RESPONSE_ERROR
            ? 1
            : 0;
    // A null message becomes an empty one, as "%s" must not be given null; a long one is cut to
    // the buffer.
    std::snprintf(self->_response.message, sizeof(self->_response.message), "%s",
                  response->message != nullptr ? response->message : "");
    self->_responseReceived = 1;
    // The flag is set before the wake-up, so the sender finds it when it gets the mutex. If the
    // give fails, the answer is late but not lost: the sender sleeps until its time-out, then
    // still sees _responseReceived and returns the answer.
    if (QELOsapiSemaphore_give(self->_responseWaitSemaphore) != QEL_OSAPI_SEMAPHORE_STATUS_OK) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_SEMAPHORE_GIVE_FAILURE);
    }
    return true;
}

/* Takes the responses and hands the first one to the current request over. */
void onDataAvailable(void *listenerData, DDS_DataReader *reader) try {
    auto *self = static_cast<PERSISTENCERemoteConfigClient *>(listenerData);
    PERSISTENCERemoteConfigTaken taken(reader);
    if (taken.count() == 0) {
        return;
    }
    Response *response =
        QEL_PersistenceService_Administration_CommandResponsePluginSupport_create_data();
    if (response == nullptr) {
        return;
    }
    for (DDS_Long i = 0; i < taken.count(); ++i) {
        const DDS_DynamicData *data = taken.data(i);
        // A sample without data, one that cannot be converted and one that answers another request
        // are passed over in the same way, and the search goes on with the next sample.
        if (data != nullptr &&
            QEL_PersistenceService_Administration_CommandResponse_from_dynamic_data(
                response, data) == DDS_RETCODE_OK &&
            handOver(self, response)) {
            break;
        }
    }
    QEL_PersistenceService_Administration_CommandResponsePluginSupport_destroy_data(response);
}
// A function try block needs a handler, which this macro supplies; the callback is called by C
// code, which an exception must not unwind through.
PERSISTENCE_C_BOUNDARY()

int sendCommand(PERSISTENCERemoteConfigClient *self, const char *dstPs,
                PERSISTENCERemoteConfigResult *result, CommandKind kind) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, dstPs, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, result, return 0);
    if (std::strlen(dstPs) >= kTargetMax) {
        static const char kTooLong[] = "target persistence service name too long";
        PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s, kTooLong);
        std::snprintf(result->message, sizeof(result->message), "%s", kTooLong);
        return 0;
    }
    if (DDS_String_replace(&self->command->target_ps, dstPs) == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                                 static_cast<int>(std::strlen(dstPs)));
        return 0;
    }
    self->command->command._d = kind;
    // Raising INT_MAX would overflow, and a number used twice could let a late answer pass for the
    // current one. The client therefore refuses further commands; closing and creating the
    // connection again restarts the count.
    if (self->command->id.invocation == INT_MAX) {
        PERSISTENCELog_exception(SUBMODULE, PERSISTENCE_SERVICE_LOG_MAX_IDS_d, INT_MAX);
        return 0;
    }
    // createCommand sets 0, so the first command goes out as 1. The number is used up even when
    // the write then fails.
    ++self->command->id.invocation;
    return PERSISTENCERemoteConfigClient_sendCommandRequest(self, result, 1);
}

int fillQos(DDS_DomainParticipant *participant, DDS_DataReaderQos *readerQos,
            DDS_DataWriterQos *writerQos, int timeoutSec) {
    if (DDS_DomainParticipant_get_default_datareader_qos(participant, readerQos) !=
        DDS_RETCODE_OK) {
        failed("get default dataReader qos");
        return 0;
    }
    PERSISTENCERemoteConfig_keepAllSamples(readerQos);
    readerQos->reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    if (DDS_DomainParticipant_get_default_datawriter_qos(participant, writerQos) !=
        DDS_RETCODE_OK) {
        failed("get default dataWriter qos");
        return 0;
    }
    PERSISTENCERemoteConfig_keepAllSamples(writerQos);
    writerQos->reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    // A write that finds the queue full may block this long, and the wait for the answer comes on
    // top: with a time-out of 10 seconds a command can take about 20 before it gives up.
    writerQos->reliability.max_blocking_time = DDS_Duration_t{timeoutSec, 0};
    return 1;
}

/* The disabled participant that the client's entities are made in. */
bool createParticipant(PERSISTENCERemoteConfigClient *self) {
    DDS_DomainParticipantFactory *factory = DDS_DomainParticipantFactory_get_instance();
    PERSISTENCEQosRecord<DDS_DomainParticipantQos> qos;
    if (DDS_DomainParticipantFactory_get_default_participant_qos(factory, qos.get()) !=
        DDS_RETCODE_OK) {
        failed("get default participant qos");
        return false;
    }
    if (!PERSISTENCEUtils_setParticipantName(qos.get(), "Shell", "")) {
        failed("set participant name");
        return false;
    }
    // A missing version is logged and creation goes on, while a missing name above ends it.
    if (!PERSISTENCEUtils_setServiceVersion(qos.get())) {
        failed("set service version");
    }
    PERSISTENCEUtils_setServiceKind(qos.get());
    /* In a domain the process has joined before with other transports, creation fails. */
    qos->transport_builtin.mask = DDS_TRANSPORTBUILTIN_UDPv4;
    self->participant = DDS_DomainParticipantFactory_create_participant(
        factory, self->domainId, qos.get(), nullptr, DDS_STATUS_MASK_NONE);
    if (self->participant == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "participant");
        return false;
    }
    return true;
}

bool createEndpoints(PERSISTENCERemoteConfigClient *self, const DDS_DataReaderQos *readerQos,
                     const DDS_DataWriterQos *writerQos) {
    if (!PERSISTENCERemoteConfig_createContainers(self, nullptr, nullptr)) {
        return false;
    }
    self->writer = DDS_Publisher_create_datawriter(self->publisher, self->topicCommand, writerQos,
                                                   nullptr, DDS_STATUS_MASK_NONE);
    if (self->writer == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "writer");
        return false;
    }
    DDS_DataReaderListener listener = {};
    listener.listener_data = self;
    listener.on_data_available = onDataAvailable;
    self->reader = DDS_Subscriber_create_datareader(
        self->subscriber, DDS_Topic_as_topicdescription(self->topicResponse), readerQos, &listener,
        DDS_STATUS_MASK_ALL);
    if (self->reader == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "reader");
        return false;
    }
    return true;
}

bool createEntities(PERSISTENCERemoteConfigClient *self) {
    PERSISTENCEQosRecord<DDS_DataReaderQos> readerQos;
    PERSISTENCEQosRecord<DDS_DataWriterQos> writerQos;
    // The order is fixed by need: the default endpoint QoS is read from the participant, and the
    // endpoints are created with that QoS. The first failure ends the chain, and createConnection
    // clears up what was made.
    return createParticipant(self) &&
           fillQos(self->participant, readerQos.get(), writerQos.get(),
                   self->_responseWaitTimeout) &&
           createEndpoints(self, readerQos.get(), writerQos.get());
}

/* The request sample, whose id starts with the participant's RTPS host and application ids
 * (the first two words of its GUID prefix). */
bool createCommand(PERSISTENCERemoteConfigClient *self) {
    self->command = QEL_PersistenceService_Administration_CommandRequestPluginSupport_create_data();
    self->_commandData = DDS_DynamicData_new(
        QEL_PersistenceService_Administration_CommandRequestTypeSupport_get_typecode(), nullptr);
    if (self->command == nullptr || self->_commandData == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "data sample");
        return false;
    }
    DDS_GUID_t guid;
    DDS_Entity_get_guid(DDS_DomainParticipant_as_entity(self->participant), &guid);
    // The four bytes are joined with the first as the highest: 10, 1, 2, 3 give 0x0A010203. The
    // widening to uint32_t comes before the shift because a byte of 128 or more, shifted by 24 as
    // an int, would not fit. The result may be negative as a DDS_Long, which does no harm, since
    // ids are just compared for equality.
    self->command->id.host =
        static_cast<DDS_Long>((uint32_t(guid.value[0]) << 24) | (uint32_t(guid.value[1]) << 16) |
                              (uint32_t(guid.value[2]) << 8) | guid.value[3]);
    self->command->id.app =
        static_cast<DDS_Long>((uint32_t(guid.value[4]) << 24) | (uint32_t(guid.value[5]) << 16) |
                              (uint32_t(guid.value[6]) << 8) | guid.value[7]);
    self->command->id.invocation = 0;
    return true;
}

// Called last by createConnection, when the reader's listener already has the request sample and
// the mutex it works with.
bool enable(PERSISTENCERemoteConfigClient *self) {
    if (DDS_Entity_enable(DDS_DomainParticipant_as_entity(self->participant)) != DDS_RETCODE_OK) {
        failed("enable participant");
        return false;
    }
    return true;
}

/* Clears what an earlier request left before this one is written. */
void beginRequest(PERSISTENCERemoteConfigClient *self, bool wait) {
    qel::osapi::ScopedSemaphore lock({self->_mutex}, stateLock());
    self->_waitingForResponse = wait ? 1 : 0;
    self->_responseReceived = 0;
    self->_aborted = 0;
    /* A wake-up left by an earlier command must not end this one's wait. */
    const QELNtpTime noWait = QEL_NTP_TIME_ZERO;
    // Such a wake-up remains when an answer or an abort comes just after the sender timed out but
    // before it cleared _waitingForResponse. The zero time-out makes each take return at once, and
    // the loop ends when nothing is left to take.
    while (QELOsapiSemaphore_take(self->_responseWaitSemaphore, &noWait) ==
           QEL_OSAPI_SEMAPHORE_STATUS_OK) {
    }
}

bool writeRequest(PERSISTENCERemoteConfigClient *self) {
    if (QEL_PersistenceService_Administration_CommandRequest_to_dynamic_data(
            self->command, self->_commandData) == DDS_RETCODE_OK &&
        DDS_DataWriter_write_untypedI(self->writer, self->_commandData, nullptr) ==
            DDS_RETCODE_OK) {
        return true;
    }
    failed("write");
    // No answer is due for a request that was not written. With the flag cleared, handOver drops
    // what comes in and an abort does nothing.
    qel::osapi::ScopedSemaphore lock({self->_mutex}, stateLock());
    self->_waitingForResponse = 0;
    return false;
}

/* Waits for the listener's answer, the time-out or an abort; true with the answer in `result`. */
bool awaitResponse(PERSISTENCERemoteConfigClient *self, PERSISTENCERemoteConfigResult *result) {
    const QELNtpTime timeout = {self->_responseWaitTimeout, 0};
    const QELOsapiSemaphoreStatus status =
        QELOsapiSemaphore_take(self->_responseWaitSemaphore, &timeout);
    bool received;
    bool aborted;
    {
        qel::osapi::ScopedSemaphore lock({self->_mutex}, stateLock());
        // The flags are read whatever the take returned, because an answer may arrive between the
        // time-out and this lock; it is then still used. Clearing _waitingForResponse under the
        // same lock makes handOver reject later ones.
        received = self->_responseReceived != 0;
        aborted = self->_aborted != 0;
        self->_waitingForResponse = 0;
        if (received) {
            *result = self->_response;
        }
    }
    if (received) {
        return true;
    }
    // An abort and a time-out both return false with retCode 1, but just the abort leaves a text
    // in the message; after a time-out it stays empty.
    if (aborted) {
        std::snprintf(result->message, sizeof(result->message), "Response not received");
        return false;
    }
    if (status == QEL_OSAPI_SEMAPHORE_STATUS_TIMEOUT) {
        PERSISTENCELog_warn(SUBMODULE, QEL_LOG_ANY_s, "No response received");
    } else {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_SEMAPHORE_TAKE_FAILURE);
    }
    return false;
}

} // namespace

extern "C" {

int PERSISTENCERemoteConfigClient_createConnection(PERSISTENCERemoteConfigClient *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    // The request sample needs the participant, whose GUID gives its id. On failure the parts made
    // so far are released here, so a caller can try again on the same object.
    if (!createEntities(self) || !createCommand(self) || !enable(self)) {
        PERSISTENCERemoteConfigClient_closeConnection(self);
        return 0;
    }
    return 1;
}

int PERSISTENCERemoteConfigClient_closeConnection(PERSISTENCERemoteConfigClient *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    /* Deleting the reader waits for a running listener, which may need the mutex. */
    const int ok = PERSISTENCERemoteConfig_deleteEntities(self);
    // The sample outlives the reader because the listener compares ids with it. Setting the
    // pointers to null allows a second call: after a failed initialize, both createConnection and
    // finalize close the connection.
    if (self->command != nullptr) {
        QEL_PersistenceService_Administration_CommandRequestPluginSupport_destroy_data(
            self->command);
        self->command = nullptr;
    }
    if (self->_commandData != nullptr) {
        DDS_DynamicData_delete(self->_commandData);
        self->_commandData = nullptr;
    }
    return ok;
}

int PERSISTENCERemoteConfigClient_initialize(PERSISTENCERemoteConfigClient *self, int domainId,
                                             int responseTimeoutSec) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    // Zeroed fields let finalize and closeConnection tell what exists when a later step fails and
    // they run on a half-built client.
    std::memset(self, 0, sizeof(*self));
    self->domainId = domainId;
    self->_responseWaitTimeout = responseTimeoutSec;
    self->_responseWaitSemaphore = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_BINARY);
    if (self->_responseWaitSemaphore == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "semaphore 1");
        return 0;
    }
    self->_mutex = QELOsapiSemaphore_new(QEL_OSAPI_SEMAPHORE_KIND_MUTEX);
    if (self->_mutex == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "semaphore 2");
        PERSISTENCERemoteConfigClient_finalize(self);
        return 0;
    }
    if (!PERSISTENCERemoteConfigClient_createConnection(self)) {
        failed("create connection");
        PERSISTENCERemoteConfigClient_finalize(self);
        return 0;
    }
    return 1;
}

int PERSISTENCERemoteConfigClient_finalize(PERSISTENCERemoteConfigClient *self) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    // The semaphores go last, since a listener still running during the close may take the mutex
    // or give the wake-up. If the close fails they are kept.
    if (!PERSISTENCERemoteConfigClient_closeConnection(self)) {
        failed("close connection");
        return 0;
    }
    if (self->_responseWaitSemaphore != nullptr) {
        QELOsapiSemaphore_delete(self->_responseWaitSemaphore);
        self->_responseWaitSemaphore = nullptr;
    }
    if (self->_mutex != nullptr) {
        QELOsapiSemaphore_delete(self->_mutex);
        self->_mutex = nullptr;
    }
    return 1;
}

PERSISTENCERemoteConfigClient *PERSISTENCERemoteConfigClient_new(int domainId,
                                                                 int responseTimeoutSec) try {
    return qel::osapi::newObject(
        PERSISTENCELog_path(SUBMODULE), "PERSISTENCERemoteConfigClient object",
        PERSISTENCERemoteConfigClient_initialize, domainId, responseTimeoutSec);
}
PERSISTENCE_C_BOUNDARY(nullptr)

void PERSISTENCERemoteConfigClient_delete(PERSISTENCERemoteConfigClient *self) try {
    if (self == nullptr) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_BAD_PARAMETER_s, "self");
        return;
    }
    if (!PERSISTENCERemoteConfigClient_finalize(self)) {
        PERSISTENCELog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "remote config client");
    }
    qel::osapi::freeObject(self);
}
PERSISTENCE_C_BOUNDARY()

int PERSISTENCERemoteConfigClient_sendCommandRequest(PERSISTENCERemoteConfigClient *self,
                                                     PERSISTENCERemoteConfigResult *result,
                                                     int final) {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 0);
    PERSISTENCELog_preconditionNull(SUBMODULE, result, return 0);
    // Failure is assumed from the start, so a write error, a time-out or an abort leaves retCode
    // at 1 without setting it.
    result->retCode = 1;
    result->message[0] = '\0';
    const bool wait = final && !self->ignoreResponse;
    beginRequest(self, wait);
    if (!writeRequest(self)) {
        return 0;
    }
    // The return value says whether the exchange worked, not the command: a service that answers
    // ERROR gives 1 here with retCode 1 and its message in the result. Without a wait, 1 means the
    // request was written and the result holds just the defaults set above.
    return !wait || awaitResponse(self, result) ? 1 : 0;
}

int PERSISTENCERemoteConfigClient_isResponseDestination(PERSISTENCERemoteConfigClient *self,
                                                        const Response *response) {
    const QEL_PersistenceService_Administration_CommandId &mine = self->command->id;
    return response->id.host == mine.host && response->id.app == mine.app &&
                   response->id.invocation == mine.invocation
               ? 1
               : 0;
}

int PERSISTENCERemoteConfigClient_abortResponseWait(PERSISTENCERemoteConfigClient *self) try {
    PERSISTENCELog_preconditionNull(SUBMODULE, self, return 1);
    qel::osapi::ScopedSemaphore lock({self->_mutex}, stateLock());
    // An answer that is already in wins over the abort. Outside a wait the call has no effect and
    // is not remembered, as beginRequest clears _aborted for the next command. It is meant for
    // another thread, because the sender itself is asleep.
    if (self->_waitingForResponse && !self->_responseReceived) {
        self->_aborted = 1;
        QELOsapiSemaphore_give(self->_responseWaitSemaphore);
    }
    return 1;
}
PERSISTENCE_C_BOUNDARY(1)

int PERSISTENCERemoteConfigClient_sendCommandShutdown(PERSISTENCERemoteConfigClient *self,
                                                      const char *dstPs,
                                                      PERSISTENCERemoteConfigResult *result) try {
    // The four command functions differ in this kind alone; numbering, writing and waiting are the
    // same for them.
    return sendCommand(
        self, dstPs, result,
        QEL_PersistenceService_Administration_QEL_PERSISTENCE_SERVICE_COMMAND_SHUTDOWN);
}
PERSISTENCE_C_BOUNDARY(0)

int PERSISTENCERemoteConfigClient_sendCommandStart(PERSISTENCERemoteConfigClient *self,
                                                   const char *dstPs,
                                                   PERSISTENCERemoteConfigResult *result) try {
    return sendCommand(self, dstPs, result,
                       QEL_PersistenceService_Administration_QEL_PERSISTENCE_SERVICE_COMMAND_START);
}
PERSISTENCE_C_BOUNDARY(0)

int PERSISTENCERemoteConfigClient_sendCommandStop(PERSISTENCERemoteConfigClient *self,
                                                  const char *dstPs,
                                                  PERSISTENCERemoteConfigResult *result) try {
    return sendCommand(self, dstPs, result,
                       QEL_PersistenceService_Administration_QEL_PERSISTENCE_SERVICE_COMMAND_STOP);
}
PERSISTENCE_C_BOUNDARY(0)

int PERSISTENCERemoteConfigClient_sendCommandStatus(PERSISTENCERemoteConfigClient *self,
                                                    const char *dstPs,
                                                    PERSISTENCERemoteConfigResult *result) try {
    return sendCommand(
        self, dstPs, result,
        QEL_PersistenceService_Administration_QEL_PERSISTENCE_SERVICE_COMMAND_STATUS);
}
PERSISTENCE_C_BOUNDARY(0)

int PERSISTENCERemoteConfigClient_getMatchedSubscriptionCount(
    PERSISTENCERemoteConfigClient *self) try {
    // Without a client a null writer is passed on, so the helper decides what the count is then.
    return PERSISTENCERemoteConfig_getWriterMatchCount(self != nullptr ? self->writer : nullptr);
}
PERSISTENCE_C_BOUNDARY(-1)

int PERSISTENCERemoteConfigClient_getMatchedPublicationCount(
    PERSISTENCERemoteConfigClient *self) try {
    return PERSISTENCERemoteConfig_getReaderMatchCount(self != nullptr ? self->reader : nullptr);
}
PERSISTENCE_C_BOUNDARY(-1)

} // extern "C"
