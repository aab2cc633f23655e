/*
 * Moves administration requests from the replier's reader into a bounded queue in memory, from
 * which another thread picks them up. Each taken request is either queued, answered with an error,
 * or dropped because it names another service. One mutex guards the list, its byte total and the
 * flags, and the guard condition is switched under it so that its trigger matches whether requests
 * wait. Closing stops further takes but leaves queued requests available; deletion releases those
 * that remain.
 */
#include "router/remoteConfig/AdminRequestQueue.h"
#include "osapi/ObjectLifeCycle.hpp"

#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>

#include "osapi/Heap.h"
#include "router/remoteConfig/RemoteConfigLog.h"

namespace {

constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_ADMINISTRATION;
constexpr const char *QUEUE_FULL_TEXT =
    "too many administration requests are waiting: send the request again later";
constexpr const char *UNDECODABLE_TEXT =
    "the request could not be decoded as an administration request";

// Estimates the memory a request holds: the structure plus its variable parts, with a null text
// counting as 0. A 4-character identifier, a 10-character body and 100 octets add 114 to the
// structure size.
size_t requestBytes(const QEL_Service_Admin_CommandRequest &request) {
    const auto length = [](const char *text) { return text != nullptr ? std::strlen(text) : 0; };
    return sizeof(request) + length(request.resource_identifier) + length(request.string_body) +
           static_cast<size_t>(DDS_OctetSeq_get_length(&request.octet_body));
}

} // namespace

// The mutex is a leaf: nothing else is taken while it is held, and the delivery thread holds it
// for a whole take so that closing waits for that take to end.
struct ROUTERAdminRequestQueue {
    // Borrowed from the caller: the queue takes requests and sends replies through it but does not
    // delete it.
    ROUTERAdminReplier *replier = nullptr;
    std::string serviceName;
    // Owned by the queue, created with it and deleted with it.
    DDS_GuardCondition *condition = nullptr;
    std::mutex mutex;
    // Oldest at the front. The queue owns these requests until they are popped or the queue is
    // deleted.
    std::deque<ROUTERAdminQueuedRequest *> requests;
    // Sum of the sizes recorded in the waiting requests; adding and removing must use the same
    // recorded value or the limit drifts.
    size_t bytes = 0;
    // Goes from false to true once and is not reset.
    bool closed = false;
    // True from the first refusal until a request is queued again, so that a run of refusals logs
    // one warning.
    bool refusing = false;
};

namespace {

ROUTERAdminQueuedRequest *newQueuedRequest() {
    auto *queued = qel::osapi::allocateObject<ROUTERAdminQueuedRequest>(ROUTERLog_path(SUBMODULE));
    if (queued == nullptr) {
        return nullptr;
    }
    if (!QEL_Service_Admin_CommandRequest_initialize(&queued->request)) {
        // Freed directly and not through the release function, which would finalize a request that
        // was never initialized.
        qel::osapi::freeObject(queued);
        return nullptr;
    }
    return queued;
}

// Answers a request at once with an error, rather than leaving it to time out.
void answerError(ROUTERAdminRequestQueue *self, const ROUTERAdminQueuedRequest *queued,
                 const char *text) {
    QEL_Service_Admin_CommandReply reply;
    if (!QEL_Service_Admin_CommandReply_initialize(&reply)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "reply");
        return;
    }
    reply.retcode = QEL_Service_Admin_ERROR_RETCODE;
    // If the text cannot be copied, the reply is not sent; one log message covers both failures.
    if (DDS_String_replace(&reply.string_body, text) == nullptr ||
        ROUTERAdminReplier_send_reply(self->replier, &reply, &queued->identity) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "send reply");
    }
    QEL_Service_Admin_CommandReply_finalize(&reply);
}

// A request the queue cannot hold is answered now.
void refuse(ROUTERAdminRequestQueue *self, const ROUTERAdminQueuedRequest *queued) {
    // Three refusals in a row give one warning but three replies, since each sender needs its own
    // answer.
    if (!self->refusing) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_s, QUEUE_FULL_TEXT);
        self->refusing = true;
    }
    answerError(self, queued, QUEUE_FULL_TEXT);
}

// A request that does not decode is answered when its sender can be told, and logged either way
// (at the default verbosity: it is a peer's fault nobody would see otherwise).
void refuseUndecodable(ROUTERAdminRequestQueue *self, const ROUTERAdminQueuedRequest *queued) {
    // With an unknown writer there is nobody to address a reply to, so the log is the only trace
    // of the request.
    if (DDS_GUID_equals(&queued->identity.writer_guid, &DDS_GUID_UNKNOWN)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "dropped an administration request that could not be decoded, not even "
                            "its sender");
        return;
    }
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                        "an administration request could not be decoded: answered with an error");
    answerError(self, queued, UNDECODABLE_TEXT);
}

// A request names its service, or none for every service.
bool addressedTo(const QEL_Service_Admin_CommandRequest &request, const std::string &service) {
    return request.application_name == nullptr || service == request.application_name;
}

// An empty queue accepts any size, or a request above the byte limit could never be handled. With
// 60 MiB waiting, a further 5 MiB makes 65 and is refused, as the limit is 64; with 1024 requests
// waiting, even a tiny one is refused.
bool fits(const ROUTERAdminRequestQueue *self, size_t bytes) {
    return self->requests.empty() ||
           (self->requests.size() < ROUTER_ADMIN_REQUEST_QUEUE_LENGTH_MAX &&
            self->bytes + bytes <= ROUTER_ADMIN_REQUEST_QUEUE_BYTES_MAX);
}

// Turns a failed allocation into false, so no exception escapes. The byte total grows only after
// the insertion, and on failure the request still belongs to the caller.
bool enqueue(ROUTERAdminRequestQueue *self, ROUTERAdminQueuedRequest *queued) noexcept {
    try {
        self->requests.push_back(queued);
    } catch (const std::bad_alloc &) {
        return false;
    }
    self->bytes += queued->bytes;
    return true;
}

// 0 when nothing more is to be taken now.
int takeOne(ROUTERAdminRequestQueue *self, ROUTERAdminQueuedRequest *queued) {
    const DDS_ReturnCode_t rc = ROUTERAdminReplier_take_request(self->replier, &queued->request,
                                                                &queued->identity, &queued->info);
    // An empty reader is the normal end of a take, so unlike the other failures it is not logged.
    if (rc == DDS_RETCODE_NO_DATA) {
        return 0;
    }
    if (rc != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "take request");
        return 0;
    }
    return 1;
}

int initializeQueue(ROUTERAdminRequestQueue *self, ROUTERAdminReplier *replier,
                    const char *serviceName) {
    self->replier = replier;
    self->serviceName = serviceName;
    self->condition = DDS_GuardCondition_new();
    if (self->condition == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "request guard condition");
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

// The handler surrounds the whole function because copying the service name may run out of memory,
// and an exception must not pass into C callers.
struct ROUTERAdminRequestQueue *ROUTERAdminRequestQueue_new(ROUTERAdminReplier *replier,
                                                            const char *serviceName) try {
    ROUTERLog_preconditionNull(SUBMODULE, replier, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, serviceName, return nullptr);
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), nullptr, initializeQueue, replier,
                                 serviceName);
} catch (const std::bad_alloc &) {
    ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "request queue");
    return nullptr;
}

void ROUTERAdminRequestQueue_delete(struct ROUTERAdminRequestQueue *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // Waits for a running take to finish, after which the list is walked without the lock. Closing
    // does not stop pops, so the thread that pops must be done with the queue and its condition
    // before this call.
    ROUTERAdminRequestQueue_close(self);
    for (ROUTERAdminQueuedRequest *queued : self->requests) {
        ROUTERAdminQueuedRequest_release(queued);
    }
    DDS_GuardCondition_delete(self->condition);
    qel::osapi::freeObject(self);
}

void ROUTERAdminRequestQueue_close(struct ROUTERAdminRequestQueue *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    std::lock_guard<std::mutex> lock(self->mutex);
    self->closed = true;
}

void ROUTERAdminRequestQueue_takeArrived(struct ROUTERAdminRequestQueue *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    std::lock_guard<std::mutex> lock(self->mutex);
    while (!self->closed) {
        // Allocated before the take, so that running out of memory does not lose a request already
        // removed from the reader.
        ROUTERAdminQueuedRequest *queued = newQueuedRequest();
        if (queued == nullptr) {
            // Left in the reader: the next arrival tries again.
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "queued request");
            return;
        }
        if (!takeOne(self, queued)) {
            ROUTERAdminQueuedRequest_release(queued);
            return;
        }
        // Recorded once, so that popping subtracts exactly what queueing added.
        queued->bytes = requestBytes(queued->request);
        // Checked before the service name, which cannot be relied on in a request that did not
        // decode.
        if (!queued->info.valid_data) {
            refuseUndecodable(self, queued);
            ROUTERAdminQueuedRequest_release(queued);
        } else if (!addressedTo(queued->request, self->serviceName)) {
            ROUTERAdminQueuedRequest_release(queued);
        } else if (!fits(self, queued->bytes) || !enqueue(self, queued)) {
            // Covers both a full queue and a failed insertion, so the sender gets the same advice
            // to try again later.
            refuse(self, queued);
            ROUTERAdminQueuedRequest_release(queued);
        } else {
            self->refusing = false;
            // Done under the mutex, as is the reset when popping; otherwise a pop in between could
            // leave the trigger off with a request waiting.
            DDS_GuardCondition_set_trigger_value(self->condition, DDS_BOOLEAN_TRUE);
        }
    }
}

struct ROUTERAdminQueuedRequest *ROUTERAdminRequestQueue_pop(struct ROUTERAdminRequestQueue *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    std::lock_guard<std::mutex> lock(self->mutex);
    if (self->requests.empty()) {
        return nullptr;
    }
    ROUTERAdminQueuedRequest *queued = self->requests.front();
    self->requests.pop_front();
    self->bytes -= queued->bytes;
    // The trigger stays on until the last request leaves. With two waiting, the first pop keeps it
    // on and the second turns it off.
    if (self->requests.empty()) {
        DDS_GuardCondition_set_trigger_value(self->condition, DDS_BOOLEAN_FALSE);
    }
    return queued;
}

// Takes no lock, since a popped request belongs to its caller alone. Null is accepted and ignored.
void ROUTERAdminQueuedRequest_release(struct ROUTERAdminQueuedRequest *request) {
    if (request == nullptr) {
        return;
    }
    QEL_Service_Admin_CommandRequest_finalize(&request->request);
    qel::osapi::freeObject(request);
}

// The queue keeps ownership, so the pointer is valid only until the queue is deleted.
DDS_GuardCondition *ROUTERAdminRequestQueue_getCondition(struct ROUTERAdminRequestQueue *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->condition;
}

} // extern "C"
