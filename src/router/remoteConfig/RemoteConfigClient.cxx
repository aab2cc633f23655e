/*
 * Sends administration commands to a routing service over DDS request-reply and waits for the
 * reply that belongs to each. A client owns a requester, which has a domain participant of its
 * own, and one request sample that is refilled for every send. Commands given as text go through
 * sendCommandWithUriOrAssignment, which turns shorthand assignments into XML and passes a request
 * on to sendCommandRequest for sending, waiting and taking the reply. As the sample is shared by
 * all sends of a client and has no lock here, commands on one client must follow one another.
 * Matching can be queried beforehand to learn whether a service has been discovered.
 */
#include "osapi/ObjectLifeCycle.hpp"
#include "router/remoteConfig/AdminSupport.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dds/DataReader.h"
#include "dds/DataWriter.h"
#include "dds/DomainParticipant.h"
#include "dds/DomainParticipantFactory.h"
#include "osapi/Heap.h"
#include "qel/routing/RemoteConfigClient.h"
#include "router/config/CfgFileAdministration.h"
#include "router/config/ProductInfo.h"
#include "router/config/Utils.h"
#include "router/remoteConfig/RemoteConfigLog.h"
#include "router/remoteConfig/RequestFile.h"

namespace {

constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_ADMINISTRATION;
// Counted without the terminator: a name of 254 characters is accepted, one of 255 refused.
constexpr size_t TARGET_NAME_MAX = 254;
// Limits the nesting of the XML made from an assignment; "a.b.c" counts as 3 elements.
constexpr size_t ASSIGNMENT_ELEMENTS_MAX = 31;

// First words by which a body is recognised as an assignment. They are compared as prefixes, so
// what follows, such as a dot or a bracket, does not matter. The product's top-level tag is
// accepted in addition, in the conversion itself.
const char *const ASSIGNMENT_KEYWORDS[] = {
    "domain_route",     "connection", "session",    "polling_session", "topic_route",
    "auto_topic_route", "route",      "auto_route", "input",           "output"};

bool startsWith(const char *text, const char *keyword) {
    return std::strncmp(text, keyword, std::strlen(keyword)) == 0;
}

// Accepts null so that createRequester can call it from its common exit before a participant
// exists.
void deleteParticipant(DDS_DomainParticipant *participant) {
    if (participant == nullptr) {
        return;
    }
    // The contained entities go first, because the factory refuses to delete a participant that
    // still has some. If that step fails, the deletion of the participant is not tried.
    if (DDS_DomainParticipant_delete_contained_entities(participant) != DDS_RETCODE_OK ||
        DDS_DomainParticipantFactory_delete_participant(DDS_DomainParticipantFactory_get_instance(),
                                                        participant) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "delete connection");
    }
}

// The local file a body names, within the limits the service applies to the files it reads.
bool readLocalFile(const char *path, std::string &content) {
    if (!qel::router::readRequestFile(path, content)) {
        char text[600];
        // The text is bounded: a long path is cut to fit the 600 bytes, terminator included, and
        // affects only the message.
        std::snprintf(text, sizeof(text), "%s: Can't open local file %s", __func__, path);
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, text);
        return false;
    }
    return true;
}

} // namespace

// State of one client, made by ROUTERRemoteConfigClient_new and released by
// ROUTERRemoteConfigClient_delete.
struct ROUTERRemoteConfigClient {
    DDS_Long domainId;
    // Owned by the client; getRequester lends it out, so its users must not delete it.
    struct QEL_RoutingServiceAdminRequester *_requester;
    DDS_Duration_t _replyWaitTimeout;
    // When nonzero, a send returns as soon as the request is written, without waiting.
    DDS_Long _ignoreReply;
    // Refilled by each send, so its strings and octet buffer belong to the sample and not to the
    // caller's request.
    QEL_Service_Admin_CommandRequest _request; /* instance_id stays 0 */
};

extern "C" {

struct QEL_RoutingServiceAdminRequester *
ROUTERRemoteConfigClient_createRequester(DDS_Long domainId, DDS_Long replyTimeoutSec) try {
    // The variables are declared and initialized before the first goto, since C++ does not allow a
    // jump past an initialization. With self and participant starting as null, the common exit
    // works from any step.
    QEL_RoutingServiceAdminRequester *self = nullptr;
    struct DDS_DomainParticipantQos participantQos;
    struct DDS_DataReaderQos readerQos;
    struct DDS_DataWriterQos writerQos;
    struct DDS_RequestReplyParams params = {};
    DDS_DomainParticipantQos_initialize(&participantQos);
    DDS_DataReaderQos_initialize(&readerQos);
    DDS_DataWriterQos_initialize(&writerQos);
    DDS_DomainParticipant *participant = nullptr;
    if ((self = qel::osapi::allocateObject<QEL_RoutingServiceAdminRequester>(
             ROUTERLog_path(SUBMODULE))) == nullptr) {
        goto done;
    }
    if (DDS_DomainParticipantFactory_get_default_participant_qos(
            DDS_DomainParticipantFactory_get_instance(), &participantQos) != DDS_RETCODE_OK ||
        !ROUTERUtils_setParticipantName(&participantQos, "Shell", "", "")) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set participant name");
        goto done;
    }
    // Unlike the name, a missing version is only logged and creation goes on.
    if (!ROUTERUtils_setServiceVersion(&participantQos)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set service version");
    }
    participant = DDS_DomainParticipantFactory_create_participant(
        DDS_DomainParticipantFactory_get_instance(), domainId, &participantQos, nullptr, 0);
    if (participant == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "participant");
        goto done;
    }
    // Replies are kept in full and delivered reliably, so that one reply does not push out another
    // before it is taken.
    DDS_DomainParticipant_get_default_datareader_qos(participant, &readerQos);
    readerQos.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    readerQos.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    // Large replies arrive in fragments; memory for them is then allocated as they come instead of
    // being reserved up front.
    readerQos.reader_resource_limits.dynamically_allocate_fragmented_samples = DDS_BOOLEAN_TRUE;
    // Samples up to 32768 bytes use pooled buffers and larger ones are allocated when needed, so
    // the reader does not reserve the largest possible reply for each sample. The last argument
    // keeps the property from being sent to other participants.
    if (DDS_PropertyQosPolicyHelper_assert_property(
            &readerQos.property,
            "dds.data_reader.history.memory_manager.fast_pool.pool_buffer_max_size", "32768",
            DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ASSERT_TEMPLATE,
                            "Memory manager fast pool property");
        goto done;
    }
    DDS_DomainParticipant_get_default_datawriter_qos(participant, &writerQos);
    writerQos.history.kind = DDS_KEEP_ALL_HISTORY_QOS;
    writerQos.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
    // A reliable write may block while its queue is full; it waits no longer than the time allowed
    // for a reply. The reply wait is counted separately, so one command can take up to both
    // together.
    writerQos.reliability.max_blocking_time = {replyTimeoutSec, 0};
    // The parameters hold pointers to the local QoS values, which must therefore stay valid until
    // the requester has been made.
    params.participant = participant;
    params.request_topic_name = ROUTER_ADMINISTRATION_REQUEST_TOPIC_NAME;
    params.reply_topic_name = ROUTER_ADMINISTRATION_REPLY_TOPIC_NAME;
    params.datawriter_qos = &writerQos;
    params.datareader_qos = &readerQos;
    self->_requester = ROUTERAdminRequester_new(&params);
    if (self->_requester == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s,
                            "QEL_RoutingServiceAdminRequester");
        goto done;
    }
    // Set last: from here on deleteRequester is responsible for the participant, while on the
    // failure path the local variable is what gets cleaned up.
    self->_participant = participant;
    DDS_DomainParticipantQos_finalize(&participantQos);
    DDS_DataReaderQos_finalize(&readerQos);
    DDS_DataWriterQos_finalize(&writerQos);
    return self;
// Failure exit only. Creating the requester is the last step that can fail, so there is never one
// to delete here, just the participant and the object.
done:
    deleteParticipant(participant);
    qel::osapi::freeObject(self);
    DDS_DomainParticipantQos_finalize(&participantQos);
    DDS_DataReaderQos_finalize(&readerQos);
    DDS_DataWriterQos_finalize(&writerQos);
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "create requester");
    return nullptr;
}
ROUTER_C_BOUNDARY(nullptr)

void ROUTERRemoteConfigClient_deleteRequester(
    struct QEL_RoutingServiceAdminRequester *requester) try {
    ROUTERLog_preconditionNull(SUBMODULE, requester, return );
    // The requester goes before the participant that holds its reader and writer. A failure is
    // logged and the cleanup continues.
    if (requester->_requester != nullptr &&
        DDS_Requester_delete(requester->_requester) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s,
                            "QEL_RoutingServiceAdminRequester");
    }
    deleteParticipant(requester->_participant);
    QELOsapiHeap_free(requester);
}
ROUTER_C_BOUNDARY()

} // extern "C"

namespace {

// Called by newObject on a fresh client; returns 1 on success and 0 on failure.
int initializeClient(ROUTERRemoteConfigClient *self, DDS_Long domainId, DDS_Long replyTimeoutSec) {
    self->domainId = domainId;
    self->_replyWaitTimeout = {replyTimeoutSec, 0};
    if (!QEL_Service_Admin_CommandRequest_initialize(&self->_request)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "request buffer");
        return 0;
    }
    self->_requester = ROUTERRemoteConfigClient_createRequester(domainId, replyTimeoutSec);
    if (self->_requester == nullptr) {
        // Undoes the step that had succeeded, so that a failed initialization leaves no strings or
        // buffers behind.
        QEL_Service_Admin_CommandRequest_finalize(&self->_request);
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

struct ROUTERRemoteConfigClient *ROUTERRemoteConfigClient_new(DDS_Long domainId,
                                                              DDS_Long replyTimeoutSec) try {
    // Passes both numbers on to initializeClient. The timeout is in whole seconds and serves for
    // the blocking time of the writer as well as the wait for replies.
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "ROUTERRemoteConfigClient object",
                                 initializeClient, domainId, replyTimeoutSec);
}
ROUTER_C_BOUNDARY(nullptr)

void ROUTERRemoteConfigClient_delete(struct ROUTERRemoteConfigClient *self) try {
    if (self == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "bad parameter self");
        return;
    }
    // A client made by ROUTERRemoteConfigClient_new has a requester, since its initialization
    // fails without one.
    ROUTERRemoteConfigClient_deleteRequester(self->_requester);
    QEL_Service_Admin_CommandRequest_finalize(&self->_request);
    qel::osapi::freeObject(self);
}
ROUTER_C_BOUNDARY()

void ROUTERRemoteConfigClient_setIgnoreReply(struct ROUTERRemoteConfigClient *self,
                                             int ignoreReply) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // Stays in force for all later sends until it is changed again.
    self->_ignoreReply = ignoreReply;
}
ROUTER_C_BOUNDARY()

int ROUTERRemoteConfigClient_sendCommandRequest(
    struct ROUTERRemoteConfigClient *self, struct QEL_Service_Admin_CommandReply *reply,
    const char *targetServiceName, const struct QEL_Service_Admin_CommandRequest *request,
    int remote) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, reply, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, request, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, targetServiceName, return 0);
    // The checks up to here and the reading of a local file come before the shared sample is
    // touched, so they can return directly without the cleanup at the end.
    if (std::strlen(targetServiceName) > TARGET_NAME_MAX) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "target service name too long");
        return 0;
    }
    const char *identifier =
        request->resource_identifier != nullptr ? request->resource_identifier : "";
    if (std::strlen(identifier) >
        static_cast<size_t>(QEL_Service_Admin_RESOURCE_IDENTIFIER_LENGTH_MAX)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "resource identifier too long");
        return 0;
    }
    QEL_Service_Admin_CommandRequest *sample = &self->_request;
    // A copy, so that replacing a file reference by its contents leaves the caller's request as it
    // was.
    std::string body = request->string_body != nullptr ? request->string_body : "";
    if (!remote && QEL_RoutingServiceAdminSupport_getSchemeKind(body.c_str()) ==
                       QEL_SERVICE_ADMIN_SCHEME_FILE) {
        std::string content;
        if (!readLocalFile(QEL_RoutingServiceAdminSupport_getBodyContent(body.c_str()), content)) {
            return 0;
        }
        body = std::string(QEL_SERVICE_ADMIN_SCHEME_STRING_NAME) + "\"" + content + "\"";
    }
    int ok = 0;
    DDS_SampleIdentity_t identity;
    // Carried over as a number, so a value outside the enumeration is also sent unchanged.
    QEL_RoutingServiceAdminSupport_setAction(sample,
                                             QEL_RoutingServiceAdminSupport_getAction(request));
    // Everything is copied into the sample, so the caller may release its request as soon as this
    // function returns. The first failed copy stops the chain and nothing is sent.
    if (DDS_String_replace(&sample->application_name, targetServiceName) == nullptr ||
        DDS_String_replace(&sample->resource_identifier, identifier) == nullptr ||
        DDS_String_replace(&sample->string_body, body.c_str()) == nullptr ||
        DDS_OctetSeq_copy(&sample->octet_body, &request->octet_body) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "allocate string body buffer");
        goto done;
    }
    // Fills in the identity of this request, by which its reply is picked out below.
    if (ROUTERAdminRequester_send_request(self->_requester->_requester, sample, &identity) !=
        DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "send request");
        goto done;
    }
    // Success then means only that the request was written; the reply argument is left untouched.
    if (self->_ignoreReply) {
        ok = 1;
        goto done;
    }
    // Waits for one reply related to this identity, so a late reply to an earlier command that
    // timed out does not end the wait.
    if (DDS_Requester_wait_for_replies(self->_requester->_requester, 1, &self->_replyWaitTimeout,
                                       &identity) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "wait for reply");
        goto done;
    }
    if (ROUTERAdminRequester_take_reply(self->_requester->_requester, reply, &identity) !=
        DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "receive reply");
        goto done;
    }
    ok = 1;
// Success and failure both pass through here once the sample has been filled, so the bodies are
// cleared in either case.
done:
    if (!ok) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "send command request and wait for reply");
    }
    // The sample keeps no body between sends.
    DDS_String_replace(&sample->string_body, "");
    // Only the length goes to zero; the sequence keeps its buffer for the next send.
    DDS_OctetSeq_set_length(&sample->octet_body, 0);
    return ok;
}
ROUTER_C_BOUNDARY(0)

int ROUTERRemoteConfigClient_sendCommandWithUriOrAssignment(
    struct ROUTERRemoteConfigClient *self, struct QEL_Service_Admin_CommandReply *reply,
    const char *targetServiceName, int action, const char *resourceIdentifier, const char *body,
    int remote) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    char *snippet =
        body != nullptr ? ROUTERRemoteConfigClient_convertAssignmentToXmlSnippet(body) : nullptr;
    QEL_Service_Admin_CommandRequest request;
    if (!QEL_Service_Admin_CommandRequest_initialize(&request)) {
        DDS_String_free(snippet);
        return 0;
    }
    QEL_RoutingServiceAdminSupport_setAction(&request, action);
    // Missing arguments become empty strings. A failed copy leaves ok at 0, which keeps the
    // request from being sent below.
    int ok =
        DDS_String_replace(&request.resource_identifier,
                           resourceIdentifier != nullptr ? resourceIdentifier : "") != nullptr &&
        DDS_String_replace(&request.string_body,
                           snippet != nullptr ? snippet : (body != nullptr ? body : "")) != nullptr;
    ok = ok && ROUTERRemoteConfigClient_sendCommandRequest(self, reply, targetServiceName, &request,
                                                           remote);
    // sendCommandRequest has copied what it needed, so the request and the snippet can be released
    // whatever the outcome.
    QEL_Service_Admin_CommandRequest_finalize(&request);
    DDS_String_free(snippet);
    return ok;
}
ROUTER_C_BOUNDARY(0)

char *ROUTERRemoteConfigClient_convertAssignmentToXmlSnippet(const char *assignment) try {
    ROUTERLog_preconditionNull(SUBMODULE, assignment, return nullptr);
    // Only the beginning of the text is tested, and leading blanks are not skipped: an assignment
    // has to start with its keyword.
    bool known = startsWith(assignment, ROUTERProductInfo_get()->topLevelTag);
    for (const char *keyword : ASSIGNMENT_KEYWORDS) {
        known = known || startsWith(assignment, keyword);
    }
    // The first equals sign divides the text, so the value may contain more of them.
    const char *equals = std::strchr(assignment, '=');
    if (!known || equals == nullptr) {
        // Returned without a log entry, because it is an ordinary answer: the caller takes it to
        // mean that the body is not shorthand.
        return nullptr;
    }
    std::string left(assignment, static_cast<size_t>(equals - assignment));
    // Allows blanks before the equals sign, which would otherwise end up in the name of the last
    // element.
    while (!left.empty() && ROUTERUtils_isSpace(left.back())) {
        left.pop_back();
    }
    std::string value(equals + 1);
    // One enclosing quote at either end is overwritten with a blank, not removed, so the length
    // stays the same and "5" in quotes becomes 5 with a blank on both sides.
    const size_t first = value.find_first_not_of(" \t\n\f\r");
    if (first != std::string::npos && value[first] == '"') {
        value[first] = ' ';
    }
    // Searched after the opening quote has been replaced, so a value of a single quote is not
    // handled twice: only blanks are left and nothing is found.
    const size_t last = value.find_last_not_of(" \t\n\f\r");
    if (last != std::string::npos && value[last] == '"') {
        value[last] = ' ';
    }
    std::vector<std::string> elements;
    // Splits at the dots: "session.property" gives "session" and "property". The last piece runs
    // to the end of the text, and a text without dots gives one element.
    for (size_t begin = 0;;) {
        const size_t dot = left.find('.', begin);
        elements.push_back(left.substr(begin, dot == std::string::npos ? dot : dot - begin));
        if (dot == std::string::npos) {
            break;
        }
        begin = dot + 1;
    }
    if (elements.size() > ASSIGNMENT_ELEMENTS_MAX) {
        return nullptr;
    }
    std::string name;
    std::string &tail = elements.back();
    // Only the last element may carry an index: in "session.property[k]" the name is "k" and the
    // element becomes "property". Without a closing bracket the rest of the text is the name.
    const size_t open = tail.find('[');
    if (open != std::string::npos) {
        const size_t close = tail.find(']', open);
        name = tail.substr(open + 1, close == std::string::npos ? close : close - open - 1);
        tail.erase(open);
    }
    std::string xml = std::string(QEL_SERVICE_ADMIN_SCHEME_STRING_NAME) + "\"";
    // Opens the elements from the outside in. For "session.property[k]=5" that is session, then
    // property, then the wrapper that holds the name k and the value 5.
    for (const std::string &element : elements) {
        xml += "<" + element + ">";
    }
    // An indexed assignment addresses an entry of a name and value list, hence the additional
    // levels around the value.
    if (!name.empty()) {
        xml += "<value><element><name>" + name + "</name><value>";
    }
    // The value is plain text and must not be read as XML, so the five characters with a meaning
    // there are replaced by their entities. Quotes within the value are covered too; the enclosing
    // ones are already blanks.
    for (const char c : value) {
        switch (c) {
        case '"':
            xml += "&quot;";
            break;
        case '&':
            xml += "&amp;";
            break;
        case '\'':
            xml += "&apos;";
            break;
        case '<':
            xml += "&lt;";
            break;
        case '>':
            xml += "&gt;";
            break;
        default:
            xml += c;
        }
    }
    if (!name.empty()) {
        xml += "</value></element></value>";
    }
    // Closes in reverse order, so that the innermost element ends first and the nesting is well
    // formed.
    for (auto element = elements.rbegin(); element != elements.rend(); ++element) {
        xml += "</" + *element + ">";
    }
    xml += "\"";
    // A DDS string that the caller owns and releases with DDS_String_free.
    return DDS_String_dup(xml.c_str());
}
ROUTER_C_BOUNDARY(nullptr)

struct QEL_RoutingServiceAdminRequester *
ROUTERRemoteConfigClient_getRequester(struct ROUTERRemoteConfigClient *self) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_requester;
}
ROUTER_C_BOUNDARY(nullptr)

int ROUTERRemoteConfigClient_hasMatchingServer(struct ROUTERRemoteConfigClient *self) try {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // One matched service is enough for a client.
    return ROUTERRemoteConfigClient_hasMatchingServerI(self->_requester, 1);
}
ROUTER_C_BOUNDARY(0)

int ROUTERRemoteConfigClient_hasMatchingServerI(struct QEL_RoutingServiceAdminRequester *requester,
                                                DDS_Long serverCount) try {
    ROUTERLog_preconditionNull(SUBMODULE, requester, return 0);
    struct DDS_SubscriptionMatchedStatus subscription = {};
    struct DDS_PublicationMatchedStatus publication = {};
    // A status that cannot be read counts as no match and gives 0.
    if (DDS_DataReader_get_subscription_matched_status(
            DDS_Requester_get_reply_datareader(requester->_requester), &subscription) !=
            DDS_RETCODE_OK ||
        DDS_DataWriter_get_publication_matched_status(
            DDS_Requester_get_request_datawriter(requester->_requester), &publication) !=
            DDS_RETCODE_OK) {
        return 0;
    }
    // The two directions are discovered independently, so both must have reached the count: with
    // serverCount 2, two matched reply writers but one matched request reader still give 0.
    // Sending earlier could lose the request or its reply.
    return subscription.current_count >= serverCount && publication.current_count >= serverCount;
}
ROUTER_C_BOUNDARY(0)

} // extern "C"
