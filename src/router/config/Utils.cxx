/*
 * Gathers the stateless helpers that the configuration code shares: they fill participant QoS,
 * derive entity names from fully qualified ones, compare and copy partition lists, locate default
 * files and hand heap snapshots to the platform layer. Most check their pointer arguments first,
 * log a violation and return a failure value. Functions that build a name return a new DDS string
 * or store it in the QoS, whereas the text-splitting helpers return pointers into the caller's
 * text. The product name and version come from the process-wide product record, so that record has
 * to be set before participants are named.
 */
#include "router/config/Utils.h"

#include "dds/Builtin.h"
#include "dds/DataReader.h"
#include "dds/DomainParticipant.h"
#include "dds/Qos.h"
#include "dds/Subscriber.h"
#include "osapi/Heap.h"
#include "osapi/HeapSnapshot.h"
#include "osapi/Host.h"
#include "osapi/Utility.h"
#include "reda/FastBufferPool.h"
#include "reda/String.h"
#include "router/config/ProductInfo.h"
#include "router/log/RouterLog.h"
#include "router/sdkLib/StringSeqCopy.h"
#include "xml/Object.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

namespace {

char *g_defaultPartitionNames[] = {const_cast<char *>("")};

// The router's property is the platform's, field for field.
QELOsapiHeapSnapshotProperty heapSnapshotProperty(const QEL_RoutingServiceHeapMonitorProperty &p) {
    // Filled by position, so the directory, name and period must stay in the order of the platform
    // struct.
    return {p.output_dir, p.snapshot_name, p.snapshot_period_millis};
}

// An empty list counts as all patterns; ROUTERUtils_hasMatchingPartition therefore puts the
// default list in place of an empty one before it asks.
bool allPatterns(const QEL_RoutingServiceStringSeq *list) {
    for (DDS_Long i = 0; i < list->element_count; ++i) {
        if (!REDAString_isPattern(list->element_array[i])) {
            return false;
        }
    }
    return true;
}

bool matches(const char *left, const char *right) {
    return REDAString_hasMatchingElement(left, right, ',') != 0;
}

} // namespace

extern "C" {

// Stands in for an empty partition list. Its one element lives in static storage and not on the
// heap, so it must not be modified or released like a copied sequence.
const QEL_RoutingServiceStringSeq ROUTER_XML_STREAM_PORT_PARTITION_DEFAULT = {
    g_defaultPartitionNames, 1, 1};

// Builds "product: service.suffix1<separator>suffix2" and makes the QoS own it. The suffixes
// appear only if both are non-empty, and a null separator is left out. With the default product
// name, service "gw", suffixes "domain" and "1" and separator "::", the result is "QEL Routing
// Service: gw.domain::1".
int ROUTERUtils_setParticipantNameWithSeparator(DDS_DomainParticipantQos *qos,
                                                const char *serviceName, const char *suffix1,
                                                const char *suffix2, const char *separator) {
    ROUTERLog_preconditionNull(SUBMODULE, qos, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, serviceName, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, suffix1, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, suffix2, return 0);

    const char *productName = ROUTERProductInfo_get()->productName;
    // The 3 covers the colon, the space and the dot. Suffixes are counted even when they end up
    // left out, so this is an upper bound; the example above needs 2 + 6 + 19 + 1 + 3 + 2 = 33
    // characters.
    const size_t length = std::strlen(serviceName) + std::strlen(suffix1) +
                          std::strlen(productName) + std::strlen(suffix2) + 3 +
                          (separator != nullptr ? std::strlen(separator) : 0);
    char *name = nullptr;
    // A name that could pass 254 characters is not truncated: the product name alone is used, and
    // the call still succeeds.
    if (length > 254) {
        name = DDS_String_dup(productName);
    } else {
        name = DDS_String_alloc(length);
        if (name != nullptr) {
            const bool withSuffixes = suffix1[0] != '\0' && suffix2[0] != '\0';
            std::snprintf(name, length + 1, "%s: %s%s%s%s%s", productName, serviceName,
                          withSuffixes ? "." : "", withSuffixes ? suffix1 : "",
                          withSuffixes && separator != nullptr ? separator : "",
                          withSuffixes ? suffix2 : "");
        }
    }
    if (name == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                            static_cast<int>(length));
        return 0;
    }
    // The old name is freed only once the new one exists, so a failed allocation leaves the QoS as
    // it was. The old name has to be one that DDS_String_free accepts.
    DDS_String_free(qos->participant_name.name);
    qos->participant_name.name = name;
    return 1;
}

// Without a separator the two suffixes run together: "domain" and "1" give "gw.domain1" after the
// product name.
int ROUTERUtils_setParticipantName(DDS_DomainParticipantQos *qos, const char *serviceName,
                                   const char *suffix1, const char *suffix2) {
    return ROUTERUtils_setParticipantNameWithSeparator(qos, serviceName, suffix1, suffix2, nullptr);
}

int ROUTERUtils_setServiceVersion(DDS_DomainParticipantQos *qos) {
    ROUTERLog_preconditionNull(SUBMODULE, qos, return 0);
    // Asserting adds the property or replaces its value, so a repeated call does no harm. The
    // final argument marks it for propagation, which lets remote participants see the version
    // through discovery.
    if (DDS_PropertyQosPolicyHelper_assert_property(&qos->property, "qel.service.version",
                                                    ROUTERProductInfo_getVersion(),
                                                    DDS_BOOLEAN_TRUE) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "qel.service.version property");
        return 0;
    }
    return 1;
}

// Compares element by element, so order counts: {"A", "B"} differs from {"B", "A"}. A null element
// equals only another null element.
int ROUTERUtils_StringSeq_equals(const DDS_StringSeq *left, const DDS_StringSeq *right) {
    ROUTERLog_preconditionNull(SUBMODULE, left, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, right, return 0);
    const DDS_Long length = DDS_StringSeq_get_length(left);
    if (length != DDS_StringSeq_get_length(right)) {
        return 0;
    }
    for (DDS_Long i = 0; i < length; ++i) {
        const char *l = *DDS_StringSeq_get_reference(left, i);
        const char *r = *DDS_StringSeq_get_reference(right, i);
        if (l != r && (l == nullptr || r == nullptr || std::strcmp(l, r) != 0)) {
            return 0;
        }
    }
    return 1;
}

// Linear search; 0 means either that the handle is absent or that an argument was null.
int ROUTERUtils_isHandleInSequence(const DDS_InstanceHandleSeq *handles,
                                   const DDS_InstanceHandle_t *handle) {
    ROUTERLog_preconditionNull(SUBMODULE, handles, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, handle, return 0);
    for (DDS_Long i = 0; i < DDS_InstanceHandleSeq_get_length(handles); ++i) {
        if (DDS_InstanceHandle_equals(DDS_InstanceHandleSeq_get_reference(handles, i), handle)) {
            return 1;
        }
    }
    return 0;
}

void ROUTERUtils_guidToBuiltinTopicKey(DDS_BuiltinTopicKey_t *key, const DDS_GUID_t *guid) {
    ROUTERLog_preconditionNull(SUBMODULE, key, return );
    ROUTERLog_preconditionNull(SUBMODULE, guid, return );
    // Each group of four bytes becomes one key word with its first byte most significant, whatever
    // the host's byte order: 01 02 03 04 gives 0x01020304. The bytes go through memcpy because the
    // GUID array need not be aligned for a 32-bit read.
    for (int i = 0; i < 4; ++i) {
        uint32_t word;
        std::memcpy(&word, guid->value + 4 * i, sizeof(word));
        key->value[i] = static_cast<DDS_Long>(htonl(word));
    }
}

void ROUTERUtils_allocationSettingsToGrowthProperty(REDAFastBufferPoolGrowthProperty *property,
                                                    const DDS_AllocationSettings_t *settings) {
    ROUTERLog_preconditionNull(SUBMODULE, property, return );
    ROUTERLog_preconditionNull(SUBMODULE, settings, return );
    property->initial = settings->initial_count;
    // DDS_LENGTH_UNLIMITED is translated to the pool's -1 for the maximum and the increment; the
    // initial count is passed on unchanged.
    property->maximal = settings->max_count == DDS_LENGTH_UNLIMITED ? -1 : settings->max_count;
    property->increment =
        settings->incremental_count == DDS_LENGTH_UNLIMITED ? -1 : settings->incremental_count;
}

// A missing subscriber and a missing reader end in the same logged failure. A null listener is
// rejected, so this call cannot be used to remove one.
int ROUTERUtils_setParticipantBuiltinTopicListener(DDS_DomainParticipant *participant,
                                                   const DDS_DataReaderListener *listener,
                                                   unsigned int mask) {
    ROUTERLog_preconditionNull(SUBMODULE, participant, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, listener, return 0);
    DDS_Subscriber *subscriber = DDS_DomainParticipant_get_builtin_subscriber(participant);
    DDS_DataReader *reader =
        subscriber != nullptr
            ? DDS_Subscriber_lookup_datareader(subscriber, DDS_PARTICIPANT_TOPIC_NAME)
            : nullptr;
    if (reader == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "lookup participants datareader");
        return 0;
    }
    if (DDS_DataReader_set_listener(reader, listener, mask) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set reader listener");
        return 0;
    }
    return 1;
}

// Replaces the service part of a fully qualified name and keeps the given number of levels below
// it. With service "gw", name "::old::dr::s::r" and 2 segments, the fourth colon precedes "dr" and
// the seventh follows "s", giving "::gw::dr::s". The name must reach at least one level deeper
// than asked, as the end is found by the next colon; otherwise the result is null without a log
// message. The caller frees the result with DDS_String_free.
char *ROUTERUtils_makeNameI(const char *serviceName, const char *fullName, unsigned int segments) {
    ROUTERLog_preconditionNull(SUBMODULE, serviceName, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, fullName, return nullptr);
    // The condition states the violation. With zero segments the end would be the third colon,
    // which comes before the start of the kept part.
    ROUTERLog_precondition(SUBMODULE, segments == 0, return nullptr);

    /* Colons are counted from the second character: the fourth opens the level after the
     * service, the (2 * segments + 3)th closes the last level asked for. */
    const unsigned long long endCount = 2ull * segments + 3ull;
    // Starts at 1 because the loop skips the first character, which is taken to be a colon; the
    // two wrappers below check that it is one.
    unsigned long long count = 1;
    const char *keptBegin = nullptr;
    const char *keptEnd = nullptr;
    for (const char *p = fullName[0] != '\0' ? fullName + 1 : fullName; *p != '\0'; ++p) {
        if (*p != ':') {
            continue;
        }
        ++count;
        if (count == 4) {
            keptBegin = p + 1;
        }
        if (count == endCount) {
            keptEnd = p;
            break;
        }
    }
    if (keptBegin == nullptr || keptEnd == nullptr || keptEnd < keptBegin) {
        return nullptr;
    }

    const size_t keptLength = static_cast<size_t>(keptEnd - keptBegin);
    // The 4 stands for the two "::" around the service name; the terminator is extra, hence length
    // + 1 in the snprintf call.
    const size_t length = std::strlen(serviceName) + 4 + keptLength;
    char *result = DDS_String_alloc(length);
    if (result == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "allocate result string");
        return nullptr;
    }
    if (std::snprintf(result, length + 1, "::%s::", serviceName) < 0) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "snprintf() of service name failed");
        DDS_String_free(result);
        return nullptr;
    }
    // The kept part is not terminated inside fullName, so the copy is bounded by keptLength;
    // strncat adds the terminator itself.
    std::strncat(result, keptBegin, keptLength);
    return result;
}

// Keeps the domain route and session levels: "::old::dr::s::r" becomes "::gw::dr::s" for service
// "gw".
char *ROUTERUtils_makeSessionName(const char *serviceName, const char *routeFullName) {
    ROUTERLog_preconditionNull(SUBMODULE, routeFullName, return nullptr);
    ROUTERLog_precondition(SUBMODULE, routeFullName[0] != ':', return nullptr);
    return ROUTERUtils_makeNameI(serviceName, routeFullName, 2);
}

// Keeps only the domain route level: "::old::dr::s" becomes "::gw::dr" for service "gw".
char *ROUTERUtils_makeDomainRouteName(const char *serviceName, const char *sessionFullName) {
    ROUTERLog_preconditionNull(SUBMODULE, sessionFullName, return nullptr);
    ROUTERLog_precondition(SUBMODULE, sessionFullName[0] != ':', return nullptr);
    return ROUTERUtils_makeNameI(serviceName, sessionFullName, 1);
}

// Tries every left entry against every right entry first, and falls back to the pattern rules only
// if no pair matches. Two lists made up solely of patterns count as matching even then: {"A*"} and
// {"B*"} give 1.
int ROUTERUtils_hasMatchingPartition(const QEL_RoutingServiceStringSeq *left,
                                     const QEL_RoutingServiceStringSeq *right) {
    ROUTERLog_preconditionNull(SUBMODULE, left, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, right, return 0);

    // Remembered before the default may replace it, because the last loop needs the list as the
    // caller passed it.
    const QEL_RoutingServiceStringSeq *givenRight = right;
    if (left->element_count == 0) {
        left = &ROUTER_XML_STREAM_PORT_PARTITION_DEFAULT;
    }
    if (right->element_count == 0) {
        right = &ROUTER_XML_STREAM_PORT_PARTITION_DEFAULT;
    }
    const bool rightPatternsOnly = allPatterns(right);

    for (DDS_Long i = 0; i < left->element_count; ++i) {
        const char *name = left->element_array[i];
        for (DDS_Long j = 0; j < right->element_count; ++j) {
            if (matches(name, right->element_array[j])) {
                return 1;
            }
        }
        if (rightPatternsOnly && matches(name, "")) {
            return 1;
        }
    }
    // From here on a match is possible only if the left list holds nothing but patterns.
    if (!allPatterns(left)) {
        return 0;
    }
    if (rightPatternsOnly) {
        return 1;
    }
    // Runs over the caller's own list, so an empty right list adds no candidate here and the
    // result is 0.
    for (DDS_Long j = 0; j < givenRight->element_count; ++j) {
        if (matches(givenRight->element_array[j], "")) {
            return 1;
        }
    }
    return 0;
}

QEL_RoutingServiceStringSeq *
ROUTERUtils_copyStreamInfoPartition(QEL_RoutingServiceStringSeq *dest,
                                    const QEL_RoutingServiceStringSeq *source) {
    ROUTERLog_preconditionNull(SUBMODULE, dest, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, source, return nullptr);

    size_t failedLength = 0;
    // The copy reports its failures as codes and this function turns them into log messages. There
    // is no default case, so a new failure code needs its own case, or dest would be returned as
    // if the copy had succeeded.
    switch (ROUTERStringSeq_copyI(dest, source, &failedLength)) {
    case ROUTER_STRING_SEQ_COPY_OK:
        break;
    case ROUTER_STRING_SEQ_COPY_NO_ARRAY:
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd,
                            static_cast<int>(source->element_count),
                            static_cast<int>(sizeof(char *)));
        return nullptr;
    case ROUTER_STRING_SEQ_COPY_NO_STRING:
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                            static_cast<int>(failedLength));
        return nullptr;
    case ROUTER_STRING_SEQ_COPY_NULL_ELEMENT:
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "NULL element in partition list");
        return nullptr;
    }
    return dest;
}

// Returns a pointer into the given text and allocates nothing, so it lives only as long as that
// text. One leading "::" is skipped: "::gw::dr" gives "gw::dr", while ":gw" stays as it is.
const char *ROUTERUtils_removeScopeChars(const char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    return std::strncmp(text, "::", 2) == 0 ? text + 2 : text;
}

// Unlike std::isspace this ignores the locale, accepts negative char values and does not count the
// vertical tab.
int ROUTERUtils_isSpace(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Tests the most detailed level first, so a mask with several bits is named after that level: 0x0E
// gives "INFO" and 0x06 gives "WARN". A non-zero mask with none of the tested bits, such as 0x01,
// is "CUSTOM".
const char *ROUTERUtils_verbosityToString(unsigned int verbosity) {
    if (verbosity & 0x80u) {
        return "DEBUG";
    }
    if (verbosity & 0x08u) {
        return "INFO";
    }
    if (verbosity & 0x04u) {
        return "WARN";
    }
    if (verbosity & 0x02u) {
        return "EXCEPTION";
    }
    return verbosity != 0 ? "CUSTOM" : "NONE";
}

// Cuts the text in place, so it must be writable. "A|B|C" leaves "A" in text and returns "B|C";
// null means no bar was found and text itself is the last element. "A|" returns an empty text, not
// null.
char *ROUTERUtils_separateFirstElementFromMask(char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    char *bar = std::strchr(text, '|');
    if (bar == nullptr) {
        return nullptr;
    }
    *bar = '\0';
    return bar + 1;
}

// Failure shows in the content of out, not in the return value: out is returned empty if the path
// is too long or cannot be normalised, and null comes back only for a null argument. The buffer
// must hold ROUTER_UTILS_DEFAULT_FILE_PATH_MAX bytes.
char *ROUTERUtils_getDefaultFileAbsolutePath(char *out, const char *exeDir,
                                             const char *intermediatePath, const char *fileName) {
    ROUTERLog_preconditionNull(SUBMODULE, out, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, exeDir, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, intermediatePath, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, fileName, return nullptr);

    out[0] = '\0';
    char composed[512];
    const int written =
        std::snprintf(composed, sizeof(composed), "%s/%s/%s", exeDir, intermediatePath, fileName);
    // snprintf returns the length it wanted to write, so 512 or more means the path was cut; a cut
    // path could name a different file and is dropped.
    if (written < 0 || static_cast<size_t>(written) >= sizeof(composed)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s,
                            "defafult file path (path too long?)");
        return out;
    }
    if (!QELOsapiUtility_normalizePath(out, ROUTER_UTILS_DEFAULT_FILE_PATH_MAX, composed)) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_UTILITY_LOG_NORMALIZE_PATH_FAILURE_s, composed);
        out[0] = '\0';
    }
    return out;
}

// Tries three directories relative to the executable in a fixed order and stops at the first
// existing file. Finding none is no error: the result is still 1 and out is empty, so callers must
// look at out[0]. 0 is returned only for a null argument.
int ROUTERUtils_findDefaultFile(char *out, const char *exeDir, const char *fileName) {
    ROUTERLog_preconditionNull(SUBMODULE, out, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, exeDir, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, fileName, return 0);
    for (const char *directory : {"../../../xml", "../../resource/xml", "../resource/xml"}) {
        ROUTERUtils_getDefaultFileAbsolutePath(out, exeDir, directory, fileName);
        if (out[0] != '\0' && QELOsapiFile_exists(out)) {
            return 1;
        }
    }
    out[0] = '\0';
    return 1;
}

int ROUTERUtils_getHeapSnapshotName(char *out, DDS_Long capacity,
                                    const QEL_RoutingServiceHeapMonitorProperty *property) {
    ROUTERLog_preconditionNull(SUBMODULE, property, return 0);
    const QELOsapiHeapSnapshotProperty snapshot = heapSnapshotProperty(*property);
    // The log path makes messages from the platform layer appear under the router's configuration
    // submodule.
    const QELLogPath log = ROUTERLog_path(SUBMODULE);
    return QELOsapiHeapSnapshot_getName(out, capacity, &snapshot, &log);
}

int ROUTERUtils_takeHeapSnapshot(const char *fileName) {
    const QELLogPath log = ROUTERLog_path(SUBMODULE);
    return QELOsapiHeapSnapshot_take(fileName, &log);
}

void ROUTERUtils_executeHeapSnapshotLoop(
    const struct QEL_RoutingServiceHeapMonitorProperty *property, DDS_Long stopAfterSec,
    const volatile DDS_Boolean *exitFlag) {
    // The flag's address goes straight to the platform loop, so the build stops if DDS_Boolean
    // ever becomes a type other than unsigned char.
    static_assert(std::is_same_v<DDS_Boolean, unsigned char>, "the loop's exit flag");
    ROUTERLog_preconditionNull(SUBMODULE, property, return );
    const QELOsapiHeapSnapshotProperty snapshot = heapSnapshotProperty(*property);
    const QELLogPath log = ROUTERLog_path(SUBMODULE);
    QELOsapiHeapSnapshot_executeLoop(&snapshot, stopAfterSec, exitFlag, &log);
}

} // extern "C"

// Lists the matching children as "main (a.xml), test (string)", where "string" stands for a child
// with an empty source path. A null root or no matching child gives "none". It stands outside the
// extern "C" block because it returns a std::string.
std::string ROUTERUtils_describeConfigurations(const QELXMLUTILSObject *root, const char *tag) {
    std::string text;
    for (const QELXMLUTILSObject *child =
             root != nullptr ? QELXMLUTILSObject_getFirstChildWithTag(root, tag) : nullptr;
         child != nullptr; child = QELXMLUTILSObject_getNextSiblingWithTag(child, tag)) {
        const char *source = QELXMLUTILSObject_getSourcePath(child);
        text += (text.empty() ? "" : ", ") + std::string(QELXMLUTILSObject_getName(child)) + " (" +
                (source[0] != '\0' ? source : "string") + ")";
    }
    return text.empty() ? "none" : text;
}
