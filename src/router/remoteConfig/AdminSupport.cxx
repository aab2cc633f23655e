/*
 * Reads and writes the bodies of administration requests and replies: scheme prefixes of string
 * bodies, entity states as text or CDR, actions as plain numbers, and buffers for reply bodies.
 * The lookups work by position in the name tables, which therefore follow the order of their
 * enumerations. A state is written into the octet body; when read back, a filled octet body comes
 * before the string body. Buffer handling tries the reply's current buffer first and turns to a
 * growable one that the caller keeps between replies. Functions report failure by their return
 * value after logging, and the helpers build on one another, so one failure may be logged at
 * several levels.
 */
#include "router/remoteConfig/AdminSupport.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "router/config/Utils.h"
#include "router/remoteConfig/RemoteConfigLog.h"

namespace {

constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_COMMAND_HANDLER;

// Indexed by scheme kind: getSchemeKind casts the matching position to the enumeration, so both
// must keep the same order. The resource scheme is not in this table, so a string body beginning
// with it counts as QEL_SERVICE_ADMIN_SCHEME_OTHER.
const char *const SCHEME_NAMES[] = {"file://", "str://", "service://", ""};

// The comparison is case-sensitive and stops at the terminator of a shorter text, so a text
// shorter than the prefix simply does not match.
bool startsWith(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Returns a position inside the given text, not a copy. A text of blanks alone yields its
// terminator.
const char *skipBlanks(const char *text) {
    while (*text != '\0' && ROUTERUtils_isSpace(*text)) {
        ++text;
    }
    return text;
}

// A missing sequence counts as an empty one, so callers can test the length before they touch the
// buffer.
int lengthOf(const DDS_OctetSeq *body) {
    return body != nullptr ? DDS_OctetSeq_get_length(body) : 0;
}

} // namespace

extern "C" {

// The public names point at the table entries, so the scheme recognised and the scheme written by
// other code cannot differ in spelling.
const char *const QEL_SERVICE_ADMIN_SCHEME_FILE_NAME = SCHEME_NAMES[0];
const char *const QEL_SERVICE_ADMIN_SCHEME_STRING_NAME = SCHEME_NAMES[1];
const char *const QEL_SERVICE_ADMIN_SCHEME_SERVICE_NAME = SCHEME_NAMES[2];
const char *const QEL_SERVICE_ADMIN_SCHEME_OTHER_NAME = SCHEME_NAMES[3];
// Kept apart from the table because it marks octet bodies; isResourceOctetBody looks for it.
const char *const QEL_SERVICE_ADMIN_SCHEME_RESOURCE_NAME = "resource://";

// The position of a name is its QEL_ServiceWellKnownResourceKind, as fromString casts the index. A
// name added here needs its enumerator at the same place.
const char *const QEL_SERVICE_WELL_KNOWN_RESOURCE_KIND_NAMES[4] = {"", "config", "state",
                                                                   "message"};
// Same rule as above, for QEL_ServiceCustomMethodKind: "save" at position 2 is returned as the
// kind with value 2.
const char *const QEL_SERVICE_CUSTOM_METHOD_NAMES[5] = {"", "announce", "save", "add_peer",
                                                        "remove_peer"};
// Entries come in pairs: a collection at an even position and its state resource right after it,
// such as "sessions" at 4 and "sessions/state" at 5. Insert new ones as a pair to keep this.
const char *const REMOTE_SERVICE_REMOTE_RESOURCE_KIND[REMOTE_SERVICE_REMOTE_RESOURCE_KIND_COUNT] = {
    "routing_services",  "routing_services/state",  "domain_routes", "domain_routes/state",
    "sessions",          "sessions/state",          "routes",        "routes/state",
    "auto_routes",       "auto_routes/state",       "topic_routes",  "topic_routes/state",
    "auto_topic_routes", "auto_topic_routes/state", "inputs",        "inputs/state",
    "outputs",           "outputs/state",           "dds_inputs",    "dds_inputs/state",
    "dds_outputs",       "dds_outputs/state"};
// The position is the numeric value of the state, used for both directions of the conversion.
// Position 0 also serves as the name of a value outside the table.
const char *const QEL_SERVICE_ENTITY_STATE_NAMES[QEL_SERVICE_ENTITY_STATE_NAME_COUNT] = {
    "INVALID", "ENABLED", "DISABLED", "STARTED", "STOPPED", "RUNNING", "PAUSED"};

// Matches the whole name with its case, so "Config" is not "config". Null and unmatched names both
// give the unknown kind, without a log entry.
QEL_ServiceWellKnownResourceKind QEL_ServiceWellKnownResourceKind_fromString(const char *name) try {
    if (name != nullptr) {
        for (int i = 0; i < QEL_SERVICE_UNKNOWN_WELL_KNOWN_RESOURCE; ++i) {
            if (std::strcmp(name, QEL_SERVICE_WELL_KNOWN_RESOURCE_KIND_NAMES[i]) == 0) {
                return static_cast<QEL_ServiceWellKnownResourceKind>(i);
            }
        }
    }
    return QEL_SERVICE_UNKNOWN_WELL_KNOWN_RESOURCE;
}
// Supplies the handler that the function's try block needs, so that a C++ exception does not
// travel into C callers. The argument is the result for that case, here the same as for an unknown
// name.
ROUTER_C_BOUNDARY(QEL_SERVICE_UNKNOWN_WELL_KNOWN_RESOURCE)

QEL_ServiceCustomMethodKind QEL_ServiceCustomMethodKind_fromString(const char *name) try {
    if (name != nullptr) {
        for (int i = 0; i < QEL_SERVICE_UNKNOWN_CUSTOM_METHOD; ++i) {
            if (std::strcmp(name, QEL_SERVICE_CUSTOM_METHOD_NAMES[i]) == 0) {
                return static_cast<QEL_ServiceCustomMethodKind>(i);
            }
        }
    }
    return QEL_SERVICE_UNKNOWN_CUSTOM_METHOD;
}
ROUTER_C_BOUNDARY(QEL_SERVICE_UNKNOWN_CUSTOM_METHOD)

QEL_RoutingServiceAdminSchemeKind
QEL_RoutingServiceAdminSupport_getSchemeKind(const char *body) try {
    ROUTERLog_preconditionNull(SUBMODULE, body, return QEL_SERVICE_ADMIN_SCHEME_OTHER);
    const char *text = skipBlanks(body);
    // The last kind is left out of the loop because it has no prefix of its own to find; it is the
    // result when nothing matched.
    for (int kind = QEL_SERVICE_ADMIN_SCHEME_FILE; kind < QEL_SERVICE_ADMIN_SCHEME_OTHER; ++kind) {
        if (startsWith(text, SCHEME_NAMES[kind])) {
            return static_cast<QEL_RoutingServiceAdminSchemeKind>(kind);
        }
    }
    return QEL_SERVICE_ADMIN_SCHEME_OTHER;
}
ROUTER_C_BOUNDARY(QEL_SERVICE_ADMIN_SCHEME_OTHER)

const char *
QEL_RoutingServiceAdminSupport_getSchemeName(QEL_RoutingServiceAdminSchemeKind kind) try {
    // The kind comes from C callers and may hold any number, so the range is checked before it is
    // used as an index.
    return kind >= QEL_SERVICE_ADMIN_SCHEME_FILE && kind < QEL_SERVICE_ADMIN_SCHEME_OTHER
               ? SCHEME_NAMES[kind]
               : "";
}
ROUTER_C_BOUNDARY(nullptr)

const char *QEL_RoutingServiceAdminSupport_getBodyContent(const char *body) try {
    ROUTERLog_preconditionNull(SUBMODULE, body, return nullptr);
    const char *text = skipBlanks(body);
    return text + std::strlen(QEL_RoutingServiceAdminSupport_getSchemeName(
                      QEL_RoutingServiceAdminSupport_getSchemeKind(text)));
}
ROUTER_C_BOUNDARY(nullptr)

char *QEL_RoutingServiceAdminSupport_getXmlCodeFromStringBodyContent(char *content) try {
    ROUTERLog_preconditionNull(SUBMODULE, content, return nullptr);
    // Only a content that is itself quoted is unquoted: XML such as <a x="1"/> keeps its first
    // character and its attribute quotes.
    if (content[0] != '"') {
        return content;
    }
    // The search begins after the opening quote, so a content of one lone quote finds no closing
    // one and is returned unchanged. Taking the last quote keeps those inside the XML. The content
    // is cut in place, which drops anything after that quote, and the result points into the
    // caller's buffer, so it must not be freed separately.
    char *last = std::strrchr(content + 1, '"');
    if (last == nullptr) {
        return content;
    }
    *last = '\0';
    return content + 1;
}
ROUTER_C_BOUNDARY(nullptr)

const char *
QEL_RoutingServiceAdminSupport_entityStateToString(QEL_Service_EntityStateKind state) try {
    // Compared as a number because a received state may lie outside the enumeration; such a value
    // is shown as "INVALID" instead of reading past the table.
    const int index = static_cast<int>(state);
    return index >= 0 && index < QEL_SERVICE_ENTITY_STATE_NAME_COUNT
               ? QEL_SERVICE_ENTITY_STATE_NAMES[index]
               : QEL_SERVICE_ENTITY_STATE_NAMES[0];
}
ROUTER_C_BOUNDARY(nullptr)

int QEL_RoutingServiceAdminSupport_setStateInOctetBody(struct DDS_OctetSeq *body,
                                                       QEL_Service_EntityStateKind state) try {
    ROUTERLog_preconditionNull(SUBMODULE, body, return 0);
    QEL_Service_EntityState sample = {state};
    // Serializing takes two passes: with a null buffer the plugin only reports the size needed,
    // then the sequence is given that length, and the second pass writes into it.
    DDS_UnsignedLong length = 0;
    if (QEL_Service_EntityStatePlugin_serialize_to_cdr_buffer(nullptr, &length, &sample) !=
        DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "CDR buffer size for state");
        return 0;
    }
    // Sets the length as well as the room, so the sequence already has its final size when the
    // bytes are written into its contiguous buffer.
    if (!DDS_OctetSeq_ensure_length(body, static_cast<DDS_Long>(length),
                                    static_cast<DDS_Long>(length))) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "CDR buffer for state");
        return 0;
    }
    if (QEL_Service_EntityStatePlugin_serialize_to_cdr_buffer(
            reinterpret_cast<char *>(DDS_OctetSeq_get_contiguous_buffer(body)), &length, &sample) !=
        DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ENCODE_TEMPLATE, "state in octet body");
        return 0;
    }
    return 1;
}
ROUTER_C_BOUNDARY(0)

int QEL_RoutingServiceAdminSupport_getStateFromOctetBody(const struct DDS_OctetSeq *body,
                                                         QEL_Service_EntityStateKind *state) try {
    ROUTERLog_preconditionNull(SUBMODULE, body, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, state, return 0);
    // An empty body counts as success and leaves *state as the caller set it, so the caller must
    // give it a value beforehand. The request and reply readers below test for an empty body
    // themselves and use the string body instead.
    if (DDS_OctetSeq_get_length(body) == 0) {
        return 1;
    }
    // The sample starts as invalid and *state is assigned only after decoding, so a partly decoded
    // value does not reach the caller.
    QEL_Service_EntityState sample = {QEL_Service_INVALID};
    if (QEL_Service_EntityStatePlugin_deserialize_from_cdr_buffer(
            &sample, reinterpret_cast<const char *>(DDS_OctetSeq_get_contiguous_buffer(body)),
            static_cast<DDS_UnsignedLong>(DDS_OctetSeq_get_length(body))) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "state from octet body");
        *state = QEL_Service_INVALID;
        return 0;
    }
    *state = sample.state;
    return 1;
}
ROUTER_C_BOUNDARY(0)

int QEL_RoutingServiceAdminSupport_getStateFromStringBody(const char *body,
                                                          QEL_Service_EntityStateKind *state) try {
    ROUTERLog_preconditionNull(SUBMODULE, body, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, state, return 0);
    // Letter case is ignored: "enabled" matches position 1. "INVALID" is matched too, and then the
    // call succeeds with QEL_Service_INVALID, so the return value and not the state tells whether
    // the body was understood.
    for (int i = 0; i < QEL_SERVICE_ENTITY_STATE_NAME_COUNT; ++i) {
        if (strcasecmp(body, QEL_SERVICE_ENTITY_STATE_NAMES[i]) == 0) {
            *state = static_cast<QEL_Service_EntityStateKind>(i);
            return 1;
        }
    }
    // Said with the value and the names a body may give instead.
    std::string text = std::string("the body '") + body + "' is no state: a state is";
    // Starts after INVALID, which is not offered as a choice. The separators give a readable list:
    // "a state is ENABLED, DISABLED, STARTED, STOPPED, RUNNING or PAUSED".
    for (int i = QEL_Service_INVALID + 1; i < QEL_SERVICE_ENTITY_STATE_NAME_COUNT; ++i) {
        text += std::string(i == QEL_Service_INVALID + 1                   ? " "
                            : i == QEL_SERVICE_ENTITY_STATE_NAME_COUNT - 1 ? " or "
                                                                           : ", ") +
                QEL_SERVICE_ENTITY_STATE_NAMES[i];
    }
    // The case meant in the appended words is letter case, in line with the comparison above.
    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, (text + ", in any case").c_str());
    *state = QEL_Service_INVALID;
    return 0;
}
ROUTER_C_BOUNDARY(0)

int QEL_RoutingServiceAdminSupport_setStateInReply(QEL_Service_Admin_CommandReply *reply,
                                                   QEL_Service_EntityStateKind state) try {
    ROUTERLog_preconditionNull(SUBMODULE, reply, return 0);
    // Only the octet body is written. A string body already in the reply does not matter to
    // getStateFromReply, which looks at it only when the octet body is empty.
    if (!QEL_RoutingServiceAdminSupport_setStateInOctetBody(&reply->octet_body, state)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "state in reply octet body");
        return 0;
    }
    return 1;
}
ROUTER_C_BOUNDARY(0)

QEL_Service_EntityStateKind
QEL_RoutingServiceAdminSupport_getStateFromReply(const QEL_Service_Admin_CommandReply *reply) try {
    ROUTERLog_preconditionNull(SUBMODULE, reply, return QEL_Service_INVALID);
    QEL_Service_EntityStateKind state = QEL_Service_INVALID;
    // The octet body decides when it has any content; a string body is then not consulted, not
    // even if decoding fails.
    if (lengthOf(&reply->octet_body) == 0) {
        if (reply->string_body == nullptr ||
            !QEL_RoutingServiceAdminSupport_getStateFromStringBody(reply->string_body, &state)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "state from reply string body");
            return QEL_Service_INVALID;
        }
    } else if (!QEL_RoutingServiceAdminSupport_getStateFromOctetBody(&reply->octet_body, &state)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "state from reply octet body");
        return QEL_Service_INVALID;
    }
    // The result alone does not separate a failure from a string body that says "INVALID": both
    // give QEL_Service_INVALID.
    return state;
}
ROUTER_C_BOUNDARY(QEL_Service_INVALID)

int QEL_RoutingServiceAdminSupport_setStateInRequest(QEL_Service_Admin_CommandRequest *request,
                                                     QEL_Service_EntityStateKind state) try {
    ROUTERLog_preconditionNull(SUBMODULE, request, return 0);
    if (!QEL_RoutingServiceAdminSupport_setStateInOctetBody(&request->octet_body, state)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "state in request octet body");
        return 0;
    }
    return 1;
}
ROUTER_C_BOUNDARY(0)

int QEL_RoutingServiceAdminSupport_getAction(const QEL_Service_Admin_CommandRequest *request) try {
    // The assertion ties the size of the enumeration field to that of the int, so the copy below
    // neither overruns the number nor leaves part of it unset. setAction depends on it too.
    static_assert(sizeof(request->action) == sizeof(int), "actions travel as 32-bit numbers");
    int action = 0;
    std::memcpy(&action, &request->action, sizeof(action));
    return action;
}
ROUTER_C_BOUNDARY(0)

void QEL_RoutingServiceAdminSupport_setAction(QEL_Service_Admin_CommandRequest *request,
                                              int action) try {
    // Stores the bytes of the number without converting it to the enumeration first, so that a
    // value outside it comes back unchanged from getAction.
    std::memcpy(&request->action, &action, sizeof(action));
}
ROUTER_C_BOUNDARY()

const char *QEL_RoutingServiceAdminSupport_getActionActivity(int action) try {
    // The results are string literals, so a caller may keep the pointer and must not free it.
    switch (action) {
    case QEL_Service_Admin_CREATE_ACTION:
        return "REMOTE CREATE";
    case QEL_Service_Admin_GET_ACTION:
        return "REMOTE GET";
    case QEL_Service_Admin_UPDATE_ACTION:
        return "REMOTE UPDATE";
    case QEL_Service_Admin_DELETE_ACTION:
        return "REMOTE DELETE";
    default:
        return "REMOTE COMMAND";
    }
}
ROUTER_C_BOUNDARY("REMOTE COMMAND")

int QEL_RoutingServiceAdminSupport_isResourceOctetBody(const struct DDS_OctetSeq *body) try {
    // The scheme has 11 characters. A shorter or missing body fails the length test first, so its
    // buffer is not read.
    const size_t prefix = std::strlen(QEL_SERVICE_ADMIN_SCHEME_RESOURCE_NAME);
    // Compared within the octets received: the body carries no terminator.
    return static_cast<size_t>(lengthOf(body)) >= prefix &&
           std::memcmp(DDS_OctetSeq_get_contiguous_buffer(body),
                       QEL_SERVICE_ADMIN_SCHEME_RESOURCE_NAME, prefix) == 0;
}
ROUTER_C_BOUNDARY(0)

QEL_Service_EntityStateKind QEL_RoutingServiceAdminSupport_getStateFromRequest(
    const QEL_Service_Admin_CommandRequest *request) try {
    ROUTERLog_preconditionNull(SUBMODULE, request, return QEL_Service_INVALID);
    QEL_Service_EntityStateKind state = QEL_Service_INVALID;
    // Unlike a reply, a request may carry a resource reference in its octet body. Those octets are
    // no CDR state, so the state is then looked for in the string body, as it is for an empty
    // octet body.
    if (lengthOf(&request->octet_body) == 0 ||
        QEL_RoutingServiceAdminSupport_isResourceOctetBody(&request->octet_body)) {
        if (request->string_body == nullptr ||
            !QEL_RoutingServiceAdminSupport_getStateFromStringBody(request->string_body, &state)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "state from request string body");
            return QEL_Service_INVALID;
        }
    } else if (!QEL_RoutingServiceAdminSupport_getStateFromOctetBody(&request->octet_body,
                                                                     &state)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "state from request octet body");
        return QEL_Service_INVALID;
    }
    return state;
}
ROUTER_C_BOUNDARY(QEL_Service_INVALID)

char *QEL_RoutingServiceAdminSupport_getBufferForContent(char *preallocatedBuffer,
                                                         DDS_Long preallocatedLength,
                                                         int *reallocated, char **dynamicBuffer,
                                                         DDS_Long *dynamicLength,
                                                         DDS_Long requiredLength) try {
    ROUTERLog_preconditionNull(SUBMODULE, reallocated, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, dynamicBuffer, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, dynamicLength, return nullptr);
    // Together with this check, a preallocated length of -1 can never satisfy the comparison
    // below, even when nothing is required.
    ROUTERLog_precondition(SUBMODULE, requiredLength < 0, return nullptr);
    *reallocated = 0;
    if (preallocatedBuffer != nullptr && requiredLength <= preallocatedLength) {
        return preallocatedBuffer;
    }
    // The dynamic buffer is reused as it is when large enough; *reallocated stays 0 because its
    // address has not changed.
    if (*dynamicBuffer != nullptr && requiredLength <= *dynamicLength) {
        return *dynamicBuffer;
    }
    // At least one byte is asked for, since realloc with size 0 may free the block and return
    // null, which would look like a lack of memory. The buffer grows to just the length required
    // and is not shrunk for later, smaller bodies.
    char *grown = static_cast<char *>(
        std::realloc(*dynamicBuffer, static_cast<size_t>(requiredLength > 0 ? requiredLength : 1)));
    // A failed realloc leaves the old block alive, and *dynamicBuffer still points to it with its
    // length unchanged, so the caller can go on using it and free it later.
    if (grown == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                            static_cast<int>(requiredLength));
        return nullptr;
    }
    *dynamicBuffer = grown;
    *dynamicLength = requiredLength;
    *reallocated = 1;
    return grown;
}
ROUTER_C_BOUNDARY(nullptr)

int QEL_RoutingServiceAdminSupport_setStringBodyBuffer(QEL_Service_Admin_CommandReply *reply,
                                                       DDS_Long preallocatedLength,
                                                       char **dynamicBuffer,
                                                       DDS_Long *dynamicLength,
                                                       DDS_Long requiredTextLength) try {
    ROUTERLog_preconditionNull(SUBMODULE, reply, return 0);
    // One byte is added for the terminator below; the largest 32-bit number would overflow there,
    // so it is refused along with negative lengths.
    ROUTERLog_precondition(SUBMODULE, requiredTextLength < 0 || requiredTextLength == 0x7fffffff,
                           return 0);
    int reallocated = 0;
    char *buffer = QEL_RoutingServiceAdminSupport_getBufferForContent(
        reply->string_body, preallocatedLength, &reallocated, dynamicBuffer, dynamicLength,
        requiredTextLength + 1);
    if (buffer == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "string body buffer for reply");
        return 0;
    }
    // The reply may now point at the dynamic buffer, which belongs to whoever holds
    // *dynamicBuffer. Text in the former buffer is not copied over.
    reply->string_body = buffer;
    return 1;
}
ROUTER_C_BOUNDARY(0)

int QEL_RoutingServiceAdminSupport_setOctetBodyContiguousBuffer(
    QEL_Service_Admin_CommandReply *reply, char **dynamicBuffer, DDS_Long *dynamicLength,
    DDS_Long requiredLength) try {
    ROUTERLog_preconditionNull(SUBMODULE, reply, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, dynamicBuffer, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, dynamicLength, return 0);
    // Remembered before the request for room, to tell afterwards whether the sequence's present
    // buffer was chosen.
    char *current =
        reinterpret_cast<char *>(DDS_OctetSeq_get_contiguous_buffer(&reply->octet_body));
    int reallocated = 0;
    char *buffer = QEL_RoutingServiceAdminSupport_getBufferForContent(
        current, DDS_OctetSeq_get_maximum(&reply->octet_body), &reallocated, dynamicBuffer,
        dynamicLength, requiredLength);
    if (buffer == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s,
                            "octet body contiguous buffer for reply");
        return 0;
    }
    if (buffer == current) {
        return 1;
    }
    // The sequence's own buffer is given up only once the loan can be made.
    if (DDS_OctetSeq_has_ownership(&reply->octet_body)) {
        // Finalizing frees the memory the sequence owns, and initializing brings it back to the
        // empty state in which it can take a loan.
        DDS_OctetSeq_finalize(&reply->octet_body);
        DDS_OctetSeq_initialize(&reply->octet_body);
    } else {
        // A buffer lent earlier is only detached, not freed, because the sequence does not own it.
        DDS_OctetSeq_unloan(&reply->octet_body);
    }
    // The loan starts with length 0 and the whole dynamic buffer as its maximum; the caller sets
    // the length once the body is written. The dynamic buffer must outlive the loan.
    if (!DDS_OctetSeq_loan_contiguous(&reply->octet_body, reinterpret_cast<DDS_Octet *>(buffer), 0,
                                      *dynamicLength)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "loan reply's octet body contiguous buffer");
        return 0;
    }
    return 1;
}
ROUTER_C_BOUNDARY(0)

int QEL_RoutingServiceDataPlugin_serializeSampleIntoOctetSequence(
    struct DDS_OctetSeq *sequence, const struct QEL_RoutingServiceDataPlugin *plugin,
    const void *sample) try {
    ROUTERLog_preconditionNull(SUBMODULE, sequence, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, plugin, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, plugin->serialize_to_buffer, return 0);
    // The same two passes as for a state, through the plugin's own function: the null buffer asks
    // for the size, the second call writes.
    DDS_UnsignedLong length = 0;
    if (!plugin->serialize_to_buffer(plugin->plugin_data, nullptr, &length, sample)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "get size of CDR-serialized sample");
        return 0;
    }
    // The plugin reports an unsigned length while sequences use signed ones; a size above
    // 0x7fffffff would turn negative in the cast, so it is refused first.
    if (length > 0x7fffffffu || !DDS_OctetSeq_ensure_length(sequence, static_cast<DDS_Long>(length),
                                                            static_cast<DDS_Long>(length))) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "DDS_OctetSeq_ensure_length");
        return 0;
    }
    // Any nonzero result of the plugin becomes 1, in keeping with the other functions here.
    return plugin->serialize_to_buffer(
               plugin->plugin_data,
               reinterpret_cast<char *>(DDS_OctetSeq_get_contiguous_buffer(sequence)), &length,
               sample)
               ? 1
               : 0;
}
ROUTER_C_BOUNDARY(0)

} // extern "C"
