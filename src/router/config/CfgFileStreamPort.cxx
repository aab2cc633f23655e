/*
 * Turns the XML element of one route input or output into a configuration record, completes it
 * from the surrounding session and participant, and carries later changes into it. A record passes
 * through initialize, which sets defaults and derives direction and kind from the tags, then
 * parse, which reads attributes and child elements, then setUp, which resolves the named
 * connection and copies the session's partition names. For an update, a second record is built
 * from the new element and its values are taken into the live one once checkUpdate accepts them.
 * The records share one piece of mutable state, the default connection name, which parsing an
 * input changes for ports initialised afterwards.
 */
#include "router/config/CfgFileStreamPort.h"

#include "ddsxml/Messages.h"
#include "osapi/Heap.h"
#include "router/config/CfgFileDomainRoute.h"
#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileKinds.h"
#include "router/config/CfgFileMonitoring.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileParticipant.h"
#include "router/config/CfgFileService.h"
#include "router/config/CfgFileSession.h"
#include "router/config/CfgFileTransformation.h"
#include "router/config/CfgFileXml.h"
#include "router/config/Utils.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

extern "C" {

// Process-wide and writable: one digit plus the terminator. Initialize duplicates it into the port
// and parse of an input rewrites the digit, so what a port without a connection attribute gets
// depends on the order in which ports are initialised and parsed.
char ROUTERCfgFileStreamPort_g_connectionNameDefault[2] = "1";

// The array size comes from the header. A name added here without raising
// ROUTER_XML_STREAM_PORT_TAG_COUNT does not compile, and a name removed without lowering it leaves
// a null pointer at the end.
const char *const ROUTER_XML_STREAM_PORT_TAGS[ROUTER_XML_STREAM_PORT_TAG_COUNT] = {
    "entity_monitoring",
    "topic_name",
    "stream_name",
    "registered_type_name",
    "allow_topic_name_filter",
    "allow_stream_name_filter",
    "allow_registered_type_name_filter",
    "deny_topic_name_filter",
    "deny_stream_name_filter",
    "deny_registered_type_name_filter",
    "creation_mode",
    "property",
    "datawriter_qos",
    "datareader_qos",
    "content_filter",
    "on_delete_wait_for_ack_timeout",
    "transformation",
    "auto_configure_qos",
};

} // extern "C"

namespace {

// The position of a name is its enumerator value, since both conversions cast between index and
// enum: "ON_ROUTE_MATCH" at index 2 becomes the value 2. The order must follow the enum, and the
// bound 5 in both conversions must follow the length.
const char *const kCreationModeNames[] = {"IMMEDIATE", "ON_DOMAIN_MATCH", "ON_ROUTE_MATCH",
                                          "ON_DOMAIN_OR_ROUTE_MATCH", "ON_DOMAIN_AND_ROUTE_MATCH"};

// Supplies the wording of log messages. It does not restrict the attribute a port may use: parse
// accepts either one for both kinds of port.
const char *connectionKind(const struct ROUTERCfgFileStreamPort *self) {
    return self->isDdsPort ? "participant" : "connection";
}

// Runs to element_count_max rather than element_count because an assignment that failed midway
// leaves the count short. With three names and a failure on the second, the count is 1 and the
// maximum 3; the unfilled slots are null from calloc, and free ignores null.
void partitionClear(struct QEL_RoutingServiceStringSeq *partition) {
    for (DDS_Long i = 0; i < partition->element_count_max; ++i) {
        std::free(partition->element_array[i]);
    }
    std::free(partition->element_array);
    partition->element_array = nullptr;
    partition->element_count = 0;
    partition->element_count_max = 0;
}

// The port's own copy of a partition list; the previous copy is released first.
bool partitionAssign(struct QEL_RoutingServiceStringSeq *partition, char *const *names,
                     DDS_Long count) {
    // The old strings are gone before the new ones are read, so names must not point into this
    // same partition. The port copy avoids that by returning early when source and destination are
    // the same record.
    partitionClear(partition);
    // An empty list is a valid result: the array stays null, both counts stay 0 and the call
    // succeeds. A false return therefore means that memory ran out.
    if (count <= 0) {
        return true;
    }
    auto **array = static_cast<char **>(std::calloc(static_cast<size_t>(count), sizeof(char *)));
    if (array == nullptr) {
        return false;
    }
    // The array is attached before its strings are made, so that after a failed strdup the next
    // partitionClear still finds and frees what was allocated.
    partition->element_array = array;
    partition->element_count_max = count;
    for (DDS_Long i = 0; i < count; ++i) {
        // A null name is stored as an empty string, which leaves no null entry among the counted
        // elements.
        array[i] = strdup(names[i] != nullptr ? names[i] : "");
        if (array[i] == nullptr) {
            return false;
        }
        partition->element_count = i + 1;
    }
    return true;
}

// Reads the expression and then its parameters from one of three layouts, tried in order: element
// items under expression_parameters, param items under parameter_list, or parameter items directly
// under the filter. The first layout whose container exists wins and the others are not looked at.
// False is returned after the failing element has been logged, and whatever was stored up to then
// stays in the record.
bool parseContentFilter(struct ROUTERCfgFileStreamPort *self, const QELXMLUTILSObject *filter) {
    const QELXMLUTILSObject *expression =
        QELXMLUTILSObject_getFirstChildWithTag(filter, "expression");
    // Without an expression element the record keeps the expression it already holds.
    if (expression != nullptr &&
        DDS_String_replace(&self->contentFilter.expression,
                           QELXMLUTILSObject_getText(expression)) == nullptr) {
        logParseFailure(expression, "copy filter expression");
        return false;
    }
    const QELXMLUTILSObject *list =
        QELXMLUTILSObject_getFirstChildWithTag(filter, "expression_parameters");
    const char *itemTag = "element";
    bool directItems = false;
    if (list == nullptr) {
        list = QELXMLUTILSObject_getFirstChildWithTag(filter, "parameter_list");
        if (list != nullptr) {
            ROUTERLog_warn(SUBMODULE, QELXMLUTILS_LOG_PARSER_DEPRECATED_TAG_ss, "parameter_list",
                           "expression_parameters");
            itemTag = "param";
        } else {
            // With neither container present the filter element itself serves as the list. Whether
            // this older layout is really in use is not known until a parameter is found, so its
            // warning waits for the loop; a filter with just an expression gives no warning.
            list = filter;
            itemTag = "parameter";
            directItems = true;
        }
    }
    struct DDS_StringSeq *seq = &self->contentFilter.parameterSeq;
    for (const QELXMLUTILSObject *item = QELXMLUTILSObject_getFirstChildWithTag(list, itemTag);
         item != nullptr; item = QELXMLUTILSObject_getNextSiblingWithTag(item, itemTag)) {
        // The counter starts at 0 from initialize and is not reset here. Take an inherited list of
        // two values and one new parameter: the old two are dropped and the length ends at 1. With
        // no new parameter the block is not entered and the inherited list stays. Parsing the same
        // record twice would append, as the counter is then above 0.
        if (self->contentFilter._parsedParameterCount == 0) {
            // The first parameter of this parse replaces a list inherited from the live port.
            if (DDS_StringSeq_get_length(seq) != 0) {
                DDS_StringSeq_finalize(seq);
                DDS_StringSeq_initialize(seq);
            }
            if (directItems) {
                ROUTERLog_warn(SUBMODULE, QELXMLUTILS_LOG_PARSER_DEPRECATED_TAG_ss, "parameter",
                               "expression_parameters");
            }
        }
        ++self->contentFilter._parsedParameterCount;
        const DDS_Long length = DDS_StringSeq_get_length(seq);
        // The list grows by one slot per parameter. The test against the largest 32-bit value
        // comes first because length + 1 would overflow there.
        if (length == 0x7fffffff || !DDS_StringSeq_ensure_length(seq, length + 1, length + 1)) {
            logParseFailure(item, "reserve space for expression parameter");
            return false;
        }
        char **slot = DDS_StringSeq_get_reference(seq, length);
        if (slot == nullptr ||
            DDS_String_replace(slot, QELXMLUTILSObject_getText(item)) == nullptr) {
            logParseFailure(item, "copy parameter");
            return false;
        }
    }
    return true;
}

// An element that has an update target describes a change to a live port rather than a new port.
bool isUpdateCopy(const QELXMLUTILSObject *element) {
    return ROUTERXmlObject_getUpdateTarget(element) != nullptr;
}

} // namespace

extern "C" {

// The comparison is exact and case-sensitive. Null and unknown text both give ANOTHER_TAG, which
// parse treats as a failure, so that value does not reach a record through parsing.
ROUTERCfgFileStreamPortCreationModeKind
ROUTERCfgFileStreamPortCreationMode_getFromString(const char *text) {
    if (text == nullptr) {
        return ROUTER_XML_STREAM_PORT_CREATION_MODE_ANOTHER_TAG;
    }
    for (int i = 0; i < 5; ++i) {
        if (std::strcmp(text, kCreationModeNames[i]) == 0) {
            return static_cast<ROUTERCfgFileStreamPortCreationModeKind>(i);
        }
    }
    return ROUTER_XML_STREAM_PORT_CREATION_MODE_ANOTHER_TAG;
}

// A value outside 0 to 4 gives null, so a caller that prints the name has to handle null first.
const char *
ROUTERCfgFileStreamPortCreationMode_toString(ROUTERCfgFileStreamPortCreationModeKind mode) {
    const int index = static_cast<int>(mode);
    return index >= 0 && index < 5 ? kCreationModeNames[index] : nullptr;
}

DDS_Long ROUTERCfgFileStreamPort_isInput(const struct ROUTERCfgFileStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->isInput;
}

DDS_Long ROUTERCfgFileStreamPort_isOutput(const struct ROUTERCfgFileStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->isOutput;
}

DDS_Long ROUTERCfgFileStreamPort_isDds(const struct ROUTERCfgFileStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->isDdsPort;
}

const char *ROUTERCfgFileStreamPort_getConnectionName(const struct ROUTERCfgFileStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->xmlConnectionName;
}

ROUTERCfgFileStreamPortCreationModeKind
ROUTERCfgFileStreamPort_getCreationMode(const struct ROUTERCfgFileStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self,
                               return ROUTER_XML_STREAM_PORT_CREATION_MODE_ANOTHER_TAG);
    return self->creationMode;
}

// Hands out the address of the record's own member, not a copy. Changes made through it alter this
// port's configuration, and the pointer must not be used after the port is finalized.
struct DDS_DataReaderQos *
ROUTERCfgFileStreamPort_getDataReaderQos(struct ROUTERCfgFileStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return &self->readerQos;
}

struct DDS_DataWriterQos *
ROUTERCfgFileStreamPort_getDataWriterQos(struct ROUTERCfgFileStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return &self->writerQos;
}

// Returns whichever of the two tags comes first in document order; the order of the arguments
// gives no preference.
static QELXMLUTILSObject *firstChildOfTags(const QELXMLUTILSObject *element, const char *first,
                                           const char *second) {
    for (QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(element); child != nullptr;
         child = QELXMLUTILSObject_getNextSibling(child)) {
        if (tagIs(child, first) || tagIs(child, second)) {
            return child;
        }
    }
    return nullptr;
}

// Tells whether the XML gives reader QoS at all, under either spelling. Update relies on the null
// result to leave the live QoS as it is.
QELXMLUTILSObject *
ROUTERCfgFileStreamPort_getXmlDataReaderQos(const struct ROUTERCfgFileStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return firstChildOfTags(self->xmlObject, "datareader_qos", "reader_qos");
}

QELXMLUTILSObject *
ROUTERCfgFileStreamPort_getXmlDataWriterQos(const struct ROUTERCfgFileStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return firstChildOfTags(self->xmlObject, "datawriter_qos", "writer_qos");
}

// For a live port, initialize reads a null result as "no transformation to update" and rejects an
// element that brings one.
struct ROUTERCfgFileTransformation *
ROUTERCfgFileStreamPort_getXmlTransformation(const struct ROUTERCfgFileStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    const QELXMLUTILSObject *child =
        QELXMLUTILSObject_getFirstChildWithTag(self->xmlObject, "transformation");
    return child != nullptr ? ROUTERCfgFileTransformation_narrow(child) : nullptr;
}

// Climbs from the parent element and stops at the nearest session, so it works however many levels
// lie between the port and its session. Null means that no ancestor is a session.
struct ROUTERCfgFileSession *
ROUTERCfgFileStreamPort_getParentXmlSession(const struct ROUTERCfgFileStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    for (const QELXMLUTILSObject *element = QELXMLUTILSObject_getParent(self->xmlObject);
         element != nullptr; element = QELXMLUTILSObject_getParent(element)) {
        if (tagIs(element, "session")) {
            return ROUTERCfgFileSession_narrow(const_cast<QELXMLUTILSObject *>(element));
        }
    }
    return nullptr;
}

struct ROUTERCfgFileDomainRoute *
ROUTERCfgFileStreamPort_getParentXmlDomainRoute(const struct ROUTERCfgFileStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return ROUTERCfgFileDomainRoute_getEnclosing(self->xmlObject);
}

// A port that is not DDS accepts whatever connection it names, while a DDS port needs one whose
// element is a participant. SetUp depends on this when it narrows the connection to a participant.
DDS_Boolean ROUTERCfgFileStreamPort_isConsistentWithConnection(
    const struct ROUTERCfgFileStreamPort *self,
    const struct ROUTERCfgFileAbstractConnection *connection) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return DDS_BOOLEAN_FALSE);
    ROUTERLog_preconditionNull(SUBMODULE, connection, return DDS_BOOLEAN_FALSE);
    if (!self->isDdsPort) {
        return DDS_BOOLEAN_TRUE;
    }
    return ROUTERCfgFileParticipant_isXmlParticipantObject(connection->xmlObject)
               ? DDS_BOOLEAN_TRUE
               : DDS_BOOLEAN_FALSE;
}

// Looks the name up within the enclosing domain route, so equal names in other domain routes do
// not interfere. A name that is not found and a name of the wrong kind are logged with different
// messages, but both return null. The name must be final by then, which means after parse.
struct ROUTERCfgFileAbstractConnection *
ROUTERCfgFileStreamPort_getReferencedConnection(const struct ROUTERCfgFileStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    struct ROUTERCfgFileDomainRoute *xmlDomainRoute =
        ROUTERCfgFileStreamPort_getParentXmlDomainRoute(self);
    ROUTERLog_preconditionNull(SUBMODULE, xmlDomainRoute, return nullptr);
    struct ROUTERCfgFileAbstractConnection *connection =
        ROUTERCfgFileDomainRoute_lookUpAbstractConnection(xmlDomainRoute, self->xmlConnectionName);
    if (connection == nullptr) {
        ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_ENTITY_REFERENCE_NOT_FOUND_dss,
                            lineOf(self->xmlObject), self->xmlConnectionName, connectionKind(self));
        return nullptr;
    }
    if (!ROUTERCfgFileStreamPort_isConsistentWithConnection(self, connection)) {
        ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_ENTITY_WITH_TAG_NOT_PRESENT_ss,
                            self->xmlConnectionName, "participant");
        return nullptr;
    }
    return connection;
}

// Fetches reader and writer QoS alike, whatever the direction of the port. A port that is not DDS
// has no QoS to fetch and succeeds at once. If the writer step fails, the reader QoS already
// fetched stays in the record.
int ROUTERCfgFileStreamPort_getAndConfigureQos(struct ROUTERCfgFileStreamPort *self,
                                               const char *streamName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!self->isDdsPort) {
        return 1;
    }
    if (!ROUTERCfgFileParser_getDataReaderQos(&self->readerQos, self->xmlObject, streamName)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "reader QoS");
        return 0;
    }
    if (!ROUTERCfgFileParser_getOutputDataWriterQos(&self->writerQos, self->xmlObject,
                                                    streamName)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "writer QoS");
        return 0;
    }
    // Set after the fetch, since the fetch fills the same structure and could overwrite it.
    self->writerQos.writer_resource_limits.autoregister_instances = DDS_BOOLEAN_TRUE;
    return 1;
}

// The choice travels as an entry in the port's property list, next to the reserved entry that
// initialize adds. It is accepted for DDS ports alone; another port fails the precondition and
// returns 0.
int ROUTERCfgFileStreamPort_setPublishWithOriginalTimestampValue(
    struct ROUTERCfgFileStreamPort *self, DDS_Boolean value) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_precondition(SUBMODULE, self->isDdsPort, return 0);
    if (!QEL_RoutingServiceProperties_assert(
            &self->properties, ROUTER_PUBLISH_WITH_ORIGINAL_TIMESTAMP_PROPERTY_NAME,
            value ? ROUTER_PUBLISH_WITH_ORIGINAL_TIMESTAMP_PROPERTY_YES
                  : ROUTER_PUBLISH_WITH_ORIGINAL_TIMESTAMP_PROPERTY_NO)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "property");
        return 0;
    }
    return 1;
}

// Passes the participant's buffer size on to the reader QoS. An unlimited size means there is
// nothing to configure, and it counts as success, as does a port that is not DDS.
int ROUTERCfgFileStreamPort_configureMemoryManagement(struct ROUTERCfgFileStreamPort *self,
                                                      DDS_Long sampleBufferMinSize) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (sampleBufferMinSize == DDS_LENGTH_UNLIMITED || !self->isDdsPort) {
        return 1;
    }
    // The longest 32-bit value, -2147483648, takes 11 characters and the terminator, so 16 bytes
    // hold every possible size.
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(sampleBufferMinSize));
    if (DDS_PropertyQosPolicyHelper_assert_property(&self->readerQos.property,
                                                    ROUTER_FAST_POOL_BUFFER_MAX_SIZE_PROPERTY_NAME,
                                                    text, DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ASSERT_FAILURE_s,
                            "Memory manager fast pool property");
        return 0;
    }
    self->readerQos.reader_resource_limits.dynamically_allocate_fragmented_samples =
        DDS_BOOLEAN_TRUE;
    return 1;
}

// Builds a record that parse can work on: defaults, direction and kind, and for an update the
// links to the live port. Returns 0 after releasing what it had built. Memory that already holds
// an initialised port must be finalized first, because the memset would drop its pointers without
// freeing them.
int ROUTERCfgFileStreamPort_initialize(struct ROUTERCfgFileStreamPort *self,
                                       struct ROUTERCfgFileParser *parser,
                                       QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);

    // Comes before everything that can fail. The cleanup at the end finalizes the whole record,
    // including members not reached yet, and these must then hold zeros instead of leftover
    // memory.
    std::memset(self, 0, sizeof *self);
    self->xmlObject = element;
    self->_cfgFileParser = parser;
    self->creationMode = ROUTER_XML_STREAM_PORT_CREATION_MODE_IMMEDIATE;
    DDS_DataReaderQos_initialize(&self->readerQos);
    DDS_DataWriterQos_initialize(&self->writerQos);
    DDS_StringSeq_initialize(&self->contentFilter.parameterSeq);

    const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(element);
    const char *tag = tagOf(element);
    self->isInput = tagIs(element, "input") || tagIs(element, "dds_input");
    self->isOutput = tagIs(element, "output") || tagIs(element, "dds_output");
    // A port is DDS by its own tag or by its parent's. A dds_input under a route qualifies by
    // itself, a plain input under a topic_route or auto_topic_route qualifies through the parent,
    // and a plain input under a route does not qualify.
    self->isDdsPort = std::strstr(tag, "dds") != nullptr ||
                      (parent != nullptr && std::strstr(tagOf(parent), "topic") != nullptr);

    struct ROUTERCfgFileStreamPort *live = nullptr;
    // The port gets its own copy of the current default, so later changes to the shared digit do
    // not reach it. Parse replaces the copy when the element names a connection.
    self->xmlConnectionName = DDS_String_dup(ROUTERCfgFileStreamPort_g_connectionNameDefault);
    if (self->xmlConnectionName == nullptr) {
        goto done;
    }
    if (!ROUTERCfgFileEntityMonitoring_initialize(&self->entityMonitoring)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "entity monitoring");
        goto done;
    }
    if (!QEL_RoutingServiceProperties_initialize(&self->properties)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s,
                            "initialize properties for dds input/output");
        goto done;
    }
    if (self->isDdsPort) {
        // The value added next is the address of this record, not text, so the list is switched
        // away from string values first. Parse later reads this flag to refuse a property element.
        // Because the address is stored, the record must not be moved in memory.
        self->properties.string_values = DDS_BOOLEAN_FALSE;
        if (!QEL_RoutingServiceProperties_assert(
                &self->properties, ROUTER_BUILTIN_DDS_ADAPTER_PORT_PROPERTY_NAME, self)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "assert properties for dds input/output");
            goto done;
        }
        // These are defaults for DDS ports; for other ports the memset leaves them false. Parse
        // changes the two propagate flags only when their elements are present.
        self->propagateDispose = DDS_BOOLEAN_TRUE;
        self->propagateUnregister = DDS_BOOLEAN_TRUE;
        self->optimizeSimpleRouting = DDS_BOOLEAN_TRUE;
    }

    // Null for an ordinary load. It is looked up after the record has its defaults, so both cases
    // share the setup above.
    live = static_cast<struct ROUTERCfgFileStreamPort *>(
        ROUTERXmlObject_getUpdateTargetExtensionObject(element));
    if (live != nullptr) {
        // The QoS an update gives is applied on top of the live port's QoS.
        QELXMLUTILSObject *readerQos =
            QELXMLUTILSObject_getFirstChildWithTag(element, "datareader_qos");
        if (readerQos != nullptr && !attachUserData(readerQos, &live->readerQos)) {
            goto done;
        }
        QELXMLUTILSObject *writerQos =
            QELXMLUTILSObject_getFirstChildWithTag(element, "datawriter_qos");
        if (writerQos != nullptr && !attachUserData(writerQos, &live->writerQos)) {
            goto done;
        }
        QELXMLUTILSObject *transformation =
            QELXMLUTILSObject_getFirstChildWithTag(element, "transformation");
        if (transformation != nullptr) {
            struct ROUTERCfgFileTransformation *liveTransformation =
                ROUTERCfgFileStreamPort_getXmlTransformation(live);
            // An update may change a transformation that the live port has but may not introduce
            // one, so the whole element is refused here, before parsing starts.
            if (liveTransformation == nullptr) {
                ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_PARSE_FAILURE_dss,
                                    lineOf(element), tag,
                                    "transformation cannot be added in an update operation");
                goto done;
            }
            // Pairs the new transformation element with the live one, in the same way as this
            // port's element is paired with the live port.
            if (!ROUTERXmlObject_setUpdateTarget(transformation, liveTransformation->xmlObject)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set update target");
                goto done;
            }
        }
    }
    return 1;

done:
    ROUTERCfgFileStreamPort_finalize(self);
    return 0;
}

// Fills the record from attributes and child elements, leaving a member as it was when its element
// is absent, apart from the two default-QoS flags. Needs an initialised record. It stops at the
// first bad element and returns 0 without undoing values already stored, so a record that failed
// to parse should be discarded.
int ROUTERCfgFileStreamPort_parse(struct ROUTERCfgFileStreamPort *self,
                                  const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    const QELXMLUTILSObject *child = nullptr;

    // The participant attribute wins when both are given. Neither is matched against the kind of
    // port here; a DDS port naming something other than a participant is rejected in setUp.
    const char *connection = QELXMLUTILSObject_getAttribute(element, "participant");
    if (connection == nullptr) {
        connection = QELXMLUTILSObject_getAttribute(element, "connection");
    }
    if (connection != nullptr) {
        if (DDS_String_replace(&self->xmlConnectionName, connection) == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy connection name");
            return 0;
        }
        // Chooses the default for ports initialised next, so that an output without an attribute
        // lands on the other connection. Input "1" makes the default "2"; input "2", or a name
        // such as "abc", makes it "1". An input without the attribute leaves the digit alone.
        if (self->isInput) {
            ROUTERCfgFileStreamPort_g_connectionNameDefault[0] =
                std::strcmp(connection, "1") == 0 ? '2' : '1';
        }
    } else if (!isUpdateCopy(element)) {
        // An ordinary port is told which default it received. An update copy skips the warning, as
        // an update element may leave the attribute out.
        ROUTERLog_warn(SUBMODULE, QELXMLUTILS_LOG_PARSER_ATTR_DEFAULT_VALUE_dss, lineOf(element),
                       connectionKind(self), self->xmlConnectionName);
    }

    if (!parseEntityMonitoring(&self->entityMonitoring, element)) {
        return 0;
    }
    if ((child = QELXMLUTILSObject_getFirstChildWithTag(element, "property")) != nullptr) {
        if (!self->properties.string_values) {
            // DDS ports hand the adapter their own record, never string properties.
            logParseFailure(child, "a DDS input or output takes no property");
            return 0;
        }
        if (!ROUTERXmlProperty_parse(child, &self->properties)) {
            logParseFailure(child);
            return 0;
        }
    }
    if ((child = QELXMLUTILSObject_getFirstChildWithTag(element, "creation_mode")) != nullptr) {
        ROUTERCfgFileStreamPortCreationModeKind mode =
            ROUTERCfgFileStreamPortCreationMode_getFromString(QELXMLUTILSObject_getText(child));
        // The mode is tested before it is stored, so an unknown name leaves the record's previous
        // mode in place.
        if (mode == ROUTER_XML_STREAM_PORT_CREATION_MODE_ANOTHER_TAG) {
            logParseFailure(child);
            return 0;
        }
        self->creationMode = mode;
    }
    if ((child = QELXMLUTILSObject_getFirstChildWithTag(element, "content_filter")) != nullptr &&
        !parseContentFilter(self, child)) {
        logParseFailure(child);
        return 0;
    }
    if ((child = QELXMLUTILSObject_getFirstChildWithTag(
             element, "on_delete_wait_for_ack_timeout")) != nullptr) {
        if (!parseFinitePositiveDuration(&self->waitForAcknowledgements, child,
                                         "wait for acknowledgement")) {
            return 0;
        }
        // Raised after the duration has been accepted. Without the element the flag keeps the
        // false set by initialize, and the zero duration beside it means nothing.
        self->waitForAckEnabled = DDS_BOOLEAN_TRUE;
    }
    if ((child = QELXMLUTILSObject_getFirstChildWithTag(element, "auto_configure_qos")) !=
            nullptr &&
        !ROUTERXmlBoolean_getValue(child, &self->autoConfigureQos)) {
        char text[128];
        std::snprintf(text, sizeof text, "line=%d for tag=%s\n", lineOf(child), tagOf(child));
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_PARSE_TEMPLATE, text);
        return 0;
    }
    // Recorded from the XML alone: a flag is true when the element has no QoS child of that tag,
    // whatever values the QoS structure holds.
    self->_isDefaultReaderQos =
        QELXMLUTILSObject_getFirstChildWithTag(element, "datareader_qos") == nullptr;
    self->_isDefaultWriterQos =
        QELXMLUTILSObject_getFirstChildWithTag(element, "datawriter_qos") == nullptr;
    if ((child = QELXMLUTILSObject_getFirstChildWithTag(element, "propagate_dispose")) != nullptr &&
        !ROUTERXmlBoolean_getValue(child, &self->propagateDispose)) {
        logParseFailure(child);
        return 0;
    }
    if ((child = QELXMLUTILSObject_getFirstChildWithTag(element, "propagate_unregister")) !=
            nullptr &&
        !ROUTERXmlBoolean_getValue(child, &self->propagateUnregister)) {
        logParseFailure(child);
        return 0;
    }
    return 1;
}

// Completes a parsed record with what lies outside its own element: the service's monitoring
// settings, the named connection and the session's partitions. The connection and the session must
// therefore have been parsed before. When liveCfg is given, self is an update copy.
int ROUTERCfgFileStreamPort_setUp(struct ROUTERCfgFileStreamPort *self,
                                  struct ROUTERCfgFileStreamPort *liveCfg) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // The service and the session are found by climbing from the live port when there is one, so
    // an update works with the session that is in force.
    struct ROUTERCfgFileStreamPort *reference = liveCfg != nullptr ? liveCfg : self;

    struct ROUTERCfgFileDomainRoute *domainRoute =
        ROUTERCfgFileStreamPort_getParentXmlDomainRoute(reference);
    struct ROUTERCfgFileService *xmlService =
        domainRoute != nullptr ? ROUTERCfgFileDomainRoute_getParentXmlService(domainRoute)
                               : nullptr;
    // A missing domain route leaves the service null as well, so this one check covers both.
    ROUTERLog_preconditionNull(SUBMODULE, xmlService, return 0);
    ROUTERCfgFileMonitoring_configureEntityMonitoring(&xmlService->monitoring,
                                                      &self->entityMonitoring);

    struct ROUTERCfgFileAbstractConnection *connection =
        ROUTERCfgFileStreamPort_getReferencedConnection(self);
    // The connection is tested against the reference as well as against self. A live DDS port
    // therefore cannot be given an update that names an ordinary connection, even if the update
    // copy itself would accept it.
    if (connection == nullptr ||
        !ROUTERCfgFileStreamPort_isConsistentWithConnection(reference, connection)) {
        ROUTERLog_exception(SUBMODULE, QELXMLUTILS_LOG_PARSER_ENTITY_REFERENCE_NOT_FOUND_dss,
                            lineOf(self->xmlObject), self->xmlConnectionName, connectionKind(self));
        return 0;
    }
    // The remaining steps concern QoS, participant and partitions, which apply to DDS ports; other
    // ports are complete here and keep an empty partition.
    if (!self->isDdsPort) {
        return 1;
    }
    // The property list may have been copied from another record.
    if (!QEL_RoutingServiceProperties_assert(&self->properties,
                                             ROUTER_BUILTIN_DDS_ADAPTER_PORT_PROPERTY_NAME, self)) {
        logParseFailure(self->xmlObject, "initialize internal properties");
        return 0;
    }
    // Repeated from the QoS fetch so that it holds for a record whose writer QoS was filled in
    // another way, such as by a copy.
    self->writerQos.writer_resource_limits.autoregister_instances = DDS_BOOLEAN_TRUE;
    const struct ROUTERCfgFileParticipant *participant =
        ROUTERCfgFileParticipant_narrow(connection->xmlObject);
    ROUTERLog_preconditionNull(SUBMODULE, participant, return 0);
    if (!ROUTERCfgFileStreamPort_configureMemoryManagement(self,
                                                           participant->sampleBufferMinSize)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "configure memory management");
        return 0;
    }

    struct ROUTERCfgFileSession *xmlSession =
        ROUTERCfgFileStreamPort_getParentXmlSession(reference);
    ROUTERLog_preconditionNull(SUBMODULE, xmlSession, return 0);
    // An input reads data and so follows the session's subscriber, while an output follows its
    // publisher. The automatic setting is picked by the same rule, so one direction can be
    // automatic while the other is not.
    struct DDS_PartitionQosPolicy *partition =
        self->isInput ? &xmlSession->subscriberQos.partition : &xmlSession->publisherQos.partition;
    const bool autoConfigure = self->isInput ? xmlSession->autoConfigureSubscriberQos != 0
                                             : xmlSession->autoConfigurePublisherQos != 0;
    // Partition names given explicitly are left alone. An empty list becomes the two names "*" and
    // "", length 2, and a later port of the same direction finds that length and skips this block.
    // With the automatic setting off, an empty list stays empty.
    if (autoConfigure && DDS_StringSeq_get_length(&partition->name) == 0) {
        // The session's list is completed in place: its own publisher or subscriber and every
        // port set up later see the same names.
        if (!DDS_StringSeq_ensure_length(&partition->name, 2, 2)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                "name of partitionQos");
            return 0;
        }
        if (DDS_String_replace(DDS_StringSeq_get_reference(&partition->name, 0), "*") == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                "wildcardPartition");
            return 0;
        }
        if (DDS_String_replace(DDS_StringSeq_get_reference(&partition->name, 1), "") == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "emptyPartition");
            return 0;
        }
    }
    // Copied after the list has been completed, so the port gets the two names as well. From here
    // on the port does not follow changes to the session's list; another setUp is needed to pick
    // them up.
    if (!partitionAssign(&self->partition, DDS_StringSeq_get_contiguous_buffer(&partition->name),
                         DDS_StringSeq_get_length(&partition->name))) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "partition");
        return 0;
    }
    return 1;
}

// Copies the configuration values but not the identity of the record: xmlObject, the parser and
// the count of parsed parameters stay those of self. The destination must be initialised, since
// its old strings and sequences are released or reused. A null return can leave it partly copied.
struct ROUTERCfgFileStreamPort *
ROUTERCfgFileStreamPort_copy(struct ROUTERCfgFileStreamPort *self,
                             const struct ROUTERCfgFileStreamPort *source) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, source, return nullptr);
    if (self == source) {
        return self;
    }
    // A null result is an error only when there was something to copy: a null source also gives
    // null, and then simply clears the destination. The filter expression below follows the same
    // rule.
    if (DDS_String_replace(&self->xmlConnectionName, source->xmlConnectionName) == nullptr &&
        source->xmlConnectionName != nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy connection name");
        return nullptr;
    }
    if (ROUTERCfgFileEntityMonitoring_copy(&self->entityMonitoring, &source->entityMonitoring) ==
        nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy entity monitoring");
        return nullptr;
    }
    if (DDS_String_replace(&self->contentFilter.expression, source->contentFilter.expression) ==
            nullptr &&
        source->contentFilter.expression != nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy filter expression");
        return nullptr;
    }
    if (DDS_StringSeq_copy(&self->contentFilter.parameterSeq,
                           &source->contentFilter.parameterSeq) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy filter expression parameters");
        return nullptr;
    }
    self->creationMode = source->creationMode;
    self->propagateDispose = source->propagateDispose;
    self->propagateUnregister = source->propagateUnregister;
    self->isDdsPort = source->isDdsPort;
    self->isInput = source->isInput;
    self->isOutput = source->isOutput;
    // For a DDS port the reserved entry in this list stands for the source record. SetUp must run
    // on the copy afterwards to make the entry refer to the copy itself.
    if (QEL_RoutingServiceProperties_copy(&self->properties, &source->properties) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy properties");
        return nullptr;
    }
    if (DDS_DataReaderQos_copy(&self->readerQos, &source->readerQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "DataReader QoS");
        return nullptr;
    }
    self->_isDefaultReaderQos = source->_isDefaultReaderQos;
    if (DDS_DataWriterQos_copy(&self->writerQos, &source->writerQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "DataWriter QoS");
        return nullptr;
    }
    self->_isDefaultWriterQos = source->_isDefaultWriterQos;
    self->waitForAcknowledgements = source->waitForAcknowledgements;
    self->waitForAckEnabled = source->waitForAckEnabled;
    // Takes the source's element_count, the number of strings really stored, rather than its
    // maximum.
    if (!partitionAssign(&self->partition, source->partition.element_array,
                         source->partition.element_count)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "partition");
        return nullptr;
    }
    self->optimizeSimpleRouting = source->optimizeSimpleRouting;
    self->autoConfigureQos = source->autoConfigureQos;
    return self;
}

// Guards what an update may not change, and runs before update touches the live port. Neither
// record is modified.
int ROUTERCfgFileStreamPort_checkUpdate(const struct ROUTERCfgFileStreamPort *self,
                                        const struct ROUTERCfgFileStreamPort *newCfg) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    // Both flags are reduced to true or false first, so two different nonzero values do not count
    // as a change.
    if ((self->isDdsPort != 0) != (newCfg->isDdsPort != 0)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "changing StreamPort class is not allowed");
        return 0;
    }
    // A direction that the live port has must also be in the new record. An input updated by
    // another input passes; an input updated by an output is refused.
    if ((self->isInput && !newCfg->isInput) || (self->isOutput && !newCfg->isOutput)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "changing communication direction is not allowed");
        return 0;
    }
    return 1;
}

// Compares the live port with the new record and takes over what differs. The updated flag is
// raised on a change and not cleared otherwise, so the caller sets it to 0 first and can collect
// the result of several ports in it. On failure, members replaced earlier in the call keep their
// new values.
int ROUTERCfgFileStreamPort_update(DDS_Long *updated, struct ROUTERCfgFileStreamPort *self,
                                   const struct ROUTERCfgFileStreamPort *newCfg) {
    ROUTERLog_preconditionNull(SUBMODULE, updated, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    if (!ROUTERCfgFileStreamPort_checkUpdate(self, newCfg)) {
        return 0;
    }
    // Each kind of port updates just the part it uses: filter and reader QoS for a DDS input,
    // writer QoS for a DDS output, and the property list for the rest. The lists of DDS inputs and
    // outputs are not compared, since each holds the address of its own record and would always
    // differ.
    if (self->isDdsPort && self->isInput) {
        const char *left = self->contentFilter.expression;
        const char *right = newCfg->contentFilter.expression;
        // Null and text count as different, two nulls as equal. The order of the tests keeps
        // strcmp away from null: once the first test has failed, either both are null or both are
        // set.
        if ((left == nullptr) != (right == nullptr) ||
            (left != nullptr && std::strcmp(left, right) != 0)) {
            if (DDS_String_replace(&self->contentFilter.expression, right) == nullptr &&
                right != nullptr) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "replace filter expression");
                return 0;
            }
            *updated = 1;
        }
        if (!ROUTERUtils_StringSeq_equals(&self->contentFilter.parameterSeq,
                                          &newCfg->contentFilter.parameterSeq)) {
            if (DDS_StringSeq_copy(&self->contentFilter.parameterSeq,
                                   &newCfg->contentFilter.parameterSeq) == nullptr) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                    "replace filter expression parameters");
                return 0;
            }
            *updated = 1;
        }
        // Decided by the presence of the element and not by comparing values, so an update that
        // repeats the same reader QoS still reports a change. Without the element the live QoS
        // stays. The writer QoS of an output is treated the same way.
        if (ROUTERCfgFileStreamPort_getXmlDataReaderQos(newCfg) != nullptr) {
            if (DDS_DataReaderQos_copy(&self->readerQos, &newCfg->readerQos) != DDS_RETCODE_OK) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "replace DataReaderQoS");
                return 0;
            }
            *updated = 1;
        }
    } else if (self->isDdsPort && self->isOutput) {
        if (ROUTERCfgFileStreamPort_getXmlDataWriterQos(newCfg) != nullptr) {
            if (DDS_DataWriterQos_copy(&self->writerQos, &newCfg->writerQos) != DDS_RETCODE_OK) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "replace DataWriterQoS");
                return 0;
            }
            *updated = 1;
        }
    } else if (!QEL_RoutingServiceProperties_equals(&self->properties, &newCfg->properties)) {
        if (QEL_RoutingServiceProperties_copy(&self->properties, &newCfg->properties) == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "replace properties");
            return 0;
        }
        *updated = 1;
    }
    // The mode and the two propagate flags are compared for ports of every kind, after the part
    // specific to the kind has succeeded.
    if (self->creationMode != newCfg->creationMode) {
        self->creationMode = newCfg->creationMode;
        *updated = 1;
    }
    if (self->propagateDispose != newCfg->propagateDispose) {
        self->propagateDispose = newCfg->propagateDispose;
        *updated = 1;
    }
    if (self->propagateUnregister != newCfg->propagateUnregister) {
        self->propagateUnregister = newCfg->propagateUnregister;
        *updated = 1;
    }
    return 1;
}

// Releases what the record owns but not the record itself, whose memory belongs to the caller.
// Initialize also calls it on a record that is only partly built. The XML element and the parser
// are borrowed and left untouched.
void ROUTERCfgFileStreamPort_finalize(struct ROUTERCfgFileStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    QEL_RoutingServiceProperties_finalize(&self->properties);
    DDS_String_free(self->xmlConnectionName);
    self->xmlConnectionName = nullptr;
    DDS_String_free(self->contentFilter.expression);
    self->contentFilter.expression = nullptr;
    ROUTERCfgFileEntityMonitoring_finalize(&self->entityMonitoring);
    DDS_StringSeq_finalize(&self->contentFilter.parameterSeq);
    DDS_DataReaderQos_finalize(&self->readerQos);
    DDS_DataWriterQos_finalize(&self->writerQos);
    // Partition strings come from strdup and calloc and go back through free, whereas the name and
    // the expression above are DDS strings and need DDS_String_free. The two kinds must not be
    // mixed.
    partitionClear(&self->partition);
}

} // extern "C"
