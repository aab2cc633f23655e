/*
 * Turns a participant element of the configuration into a record holding its domain id, discovery
 * and stream flags, sample buffer settings and DomainParticipant QoS. prepare fills in defaults,
 * ROUTERCfgFileParticipant_parse overwrites them with what the element states, and setUp then
 * derives the values that depend on the service property: memory and transport properties, the
 * participant name and the biased domain id. The derived settings are written into participantQos
 * itself, so parsing has to come before setUp. An update is built as a second record that starts
 * from the live one, and ROUTERCfgFileParticipant_update later moves its QoS into the live record.
 */
#include "router/config/CfgFileParticipant.h"

#include "router/config/CfgFileDomainRoute.h"
#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileXml.h"
#include "router/config/Utils.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"
#include "xml/Utils.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

namespace {

// Holds a comma-separated list of property prefixes, one per transport plugin; configureTransports
// reads it and never changes it.
const char *const kLoadPluginsProperty = "dds.transport.load_plugins";
// This property and the next carry the `memory_management` settings into the participant QoS.
const char *const kMinBufferSizeProperty =
    "dds.content_filter.sql.deserialized_sample.min_buffer_size";
const char *const kTrimToSizeProperty = "dds.content_filter.sql.deserialized_sample.trim_to_size";
const DDS_Long kMinPropertyStringLength = 4096;

// Returns the first child, in document order, that has either of the two accepted QoS tags. A null
// result means the element states no QoS of its own, which parse records and adoptLive uses to
// skip attaching the live QoS.
QELXMLUTILSObject *participantQosElement(const QELXMLUTILSObject *element) {
    for (QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(element); child != nullptr;
         child = QELXMLUTILSObject_getNextSibling(child)) {
        const char *tag = QELXMLUTILSObject_getTagName(child);
        if (std::strcmp(tag, "domain_participant_qos") == 0 ||
            std::strcmp(tag, "participant_qos") == 0) {
            return child;
        }
    }
    return nullptr;
}

// Splits at commas without trimming blanks or dropping empty items. For "a,b" the first pass takes
// one character from 0 and moves start to 2, and the second finds no comma and returns "a" and
// "b". An empty text gives one empty item, so the result is never empty.
std::vector<std::string> split(const std::string &text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // Without a further comma the length is npos minus start, which substr cuts at the end of
        // the text, so the last item needs no special case.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

// Aliases name whole transports: "tcp" must not bind a transport registered as "tcpv4".
bool aliasListMatches(const char *aliases, const char *alias) {
    // Items are compared exactly, blanks included: in "x, y" the second item is " y" and does not
    // match "y".
    for (const std::string &item : split(aliases)) {
        if (item == alias) {
            return true;
        }
    }
    return false;
}

// The single entry through which the DDS adapter finds this very record.
bool assertSelfReference(struct ROUTERCfgFileParticipant *self) {
    if (!QEL_RoutingServiceProperties_assert(&self->parent.properties,
                                             ROUTER_CFG_FILE_PARTICIPANT_PROPERTY_NAME, self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "assert properties for participant");
        return false;
    }
    return true;
}

// Brings a new record to a state that can be parsed into or copied over. The parent is initialized
// first because pluginName and properties live in it, and the QoS must be initialized before parse
// or copy writes to it.
int prepare(struct ROUTERCfgFileParticipant *self, struct ROUTERCfgFileParser *parser,
            QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, parser, return 0);
    self->_xmlSupport = parser;
    if (!ROUTERCfgFileAbstractConnection_initialize(&self->parent, parser, element,
                                                    ROUTERCfgFileParticipant_update)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "ROUTERCfgFileAbstractConnection");
        return 0;
    }
    self->parent.pluginName = DDS_String_dup(ROUTER_CFG_FILE_DDS_ADAPTER_PLUGIN_NAME);
    if (self->parent.pluginName == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                            static_cast<int>(std::strlen(ROUTER_CFG_FILE_DDS_ADAPTER_PLUGIN_NAME)));
        return 0;
    }
    if (DDS_DomainParticipantQos_initialize(&self->participantQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "Default Participant QoS");
        return 0;
    }
    if (!QEL_RoutingServiceProperties_initialize(&self->parent.properties)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "QEL_RoutingServiceProperties");
        return 0;
    }
    // The property values are pointers here, not text, as the entry asserted next is the address
    // of this record. The flag therefore has to be cleared before that entry is added.
    self->parent.properties.string_values = DDS_BOOLEAN_FALSE;
    if (!assertSelfReference(self)) {
        return 0;
    }
    // With this default the minimum buffer size property is written even when the element has no
    // `memory_management`; only an explicit unlimited size suppresses it.
    self->sampleBufferMinSize = 65536;
    self->sampleBufferTrimToSize = DDS_BOOLEAN_FALSE;
    self->enableStreamPartitions = DDS_BOOLEAN_TRUE;
    self->processDiscoveryEvents = DDS_BOOLEAN_TRUE;
    return 1;
}

// The update's QoS applies on top of the live QoS, and the copy takes its own entry again.
bool adoptLive(struct ROUTERCfgFileParticipant *self, const struct ROUTERCfgFileParticipant *live,
               QELXMLUTILSObject *element) {
    // Without a QoS element there is nothing to apply, and the QoS copied from the live record
    // stays as it is.
    QELXMLUTILSObject *qos = participantQosElement(element);
    if (qos != nullptr && !attachUserData(qos, const_cast<struct DDS_DomainParticipantQos *>(
                                                   &live->participantQos))) {
        return false;
    }
    // The entry's value is a record's address, so one taken over from the live record would lead
    // the adapter to the live record instead of this copy.
    return assertSelfReference(self);
}

// Completes a parsed record; live is the record being updated, or null for a new one. Each step
// reads or extends participantQos as parse left it, and a failure stops the remaining steps,
// leaving earlier changes in the record.
int setUp(struct ROUTERCfgFileParticipant *self, struct ROUTERCfgFileParticipant *live,
          struct ROUTERCfgFileParser *parser) {
    ROUTERLog_preconditionNull(SUBMODULE, parser, return 0);
    const struct QEL_RoutingServiceProperty *property = parser->property;
    ROUTERLog_preconditionNull(SUBMODULE, property, return 0);
    struct DDS_DomainParticipantQos *qos = &self->participantQos;
    const char *name = self->parent.name != nullptr ? self->parent.name : "";
    // Room for the engine's own participant properties.
    if (qos->resource_limits.participant_property_string_max_length < kMinPropertyStringLength) {
        qos->resource_limits.participant_property_string_max_length = kMinPropertyStringLength;
    }
    if (!ROUTERCfgFileParticipant_configureMemoryManagement(self)) {
        ROUTERLog_exception(
            SUBMODULE, QEL_LOG_ANY_FAILURE_ss,
            "configure participant memory management for participant with name=", name);
        return 0;
    }
    // An update copy finds its domain route through the live record, so a generated name uses the
    // same route as the live participant.
    const struct ROUTERCfgFileParticipant *reference = live != nullptr ? live : self;
    const struct ROUTERCfgFileDomainRoute *domainRoute =
        ROUTERCfgFileAbstractConnection_getParentXmlDomainRoute(&reference->parent);
    ROUTERLog_preconditionNull(SUBMODULE, domainRoute, return 0);
    const char *participantName = qos->participant_name.name;
    // A name from the QoS is kept. Only a missing or empty one, or the placeholder "[ENTITY]", is
    // replaced by one made from the application name, the domain route's name and this
    // participant's name.
    if (participantName == nullptr || participantName[0] == '\0' ||
        std::strcmp(participantName, "[ENTITY]") == 0) {
        const char *domainRouteName = QELXMLUTILSObject_getName(domainRoute->xmlObject);
        if (!ROUTERUtils_setParticipantNameWithSeparator(
                qos, property->application_name != nullptr ? property->application_name : "",
                domainRouteName != nullptr ? domainRouteName : "", name, "#")) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_ss, "set participant name: ", name);
            return 0;
        }
    }
    if (!ROUTERCfgFileParticipant_configureTransports(self, property)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "configure registered transports");
        return 0;
    }
    // The sum is formed in 64 bits so that overflow can be detected before narrowing. A base of 10
    // and a domain id of 5 give 15; a base of 2147483647 and an id of 1 give 2147483648, which is
    // rejected.
    const long long biased = static_cast<long long>(property->domain_id_base) + self->domainId;
    if (biased < INT32_MIN || biased > INT32_MAX) {
        logParseFailure(self->parent.xmlObject, "domain_id out of range with the domain id base");
        return 0;
    }
    self->_domainIdBiased = static_cast<DDS_Long>(biased);
    return 1;
}

// Hooks through which the shared life cycle and set-up code handles this record type; elementOf
// tells it where the record keeps its XML element.
const ConfigurationClass<struct ROUTERCfgFileParticipant> kParticipant = {
    .prepare = prepare,
    .copy = ROUTERCfgFileParticipant_copy,
    .copyFailure = &QEL_LOG_ANY_FAILURE_s,
    .adoptLive = adoptLive,
    .parse = ROUTERCfgFileParticipant_parse,
    .finalize = ROUTERCfgFileParticipant_finalize,
    .elementOf = [](const struct ROUTERCfgFileParticipant *self) { return self->parent.xmlObject; },
    .setUp = setUp,
};

} // namespace

extern "C" {

ROUTER_CFG_FILE_DEFINE_LIFE_CYCLE(ROUTERCfgFileParticipant, kParticipant)
ROUTER_CFG_FILE_DEFINE_SET_UP(ROUTERCfgFileParticipant, kParticipant)

int ROUTERCfgFileParticipant_parse(struct ROUTERCfgFileParticipant *self,
                                   const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    if (!ROUTERCfgFileAbstractConnection_parse(&self->parent, element)) {
        return 0;
    }
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChildWithTag(element, "domain_id");
    // An absent `domain_id` leaves the field untouched, so a new record keeps its initial value
    // and an update copy keeps the live one.
    if (child != nullptr && !ROUTERXmlInt_getValue(child, &self->domainId)) {
        logParseFailure(child);
        return 0;
    }
    const QELXMLUTILSObject *memory =
        QELXMLUTILSObject_getFirstChildWithTag(element, "memory_management");
    if (memory != nullptr) {
        child = QELXMLUTILSObject_getFirstChildWithTag(memory, "sample_buffer_min_size");
        if (child != nullptr) {
            // Read into a local first, so a rejected value never reaches the record.
            // DDS_LENGTH_UNLIMITED is -1, so -1 and 0 are accepted and -2 fails.
            DDS_Long size = 0;
            if (!ROUTERXmlInt_getValue(child, &size) || size < DDS_LENGTH_UNLIMITED) {
                logParseFailure(child);
                return 0;
            }
            self->sampleBufferMinSize = size;
        }
        if (!parseChildBoolean(&self->sampleBufferTrimToSize, memory,
                               "sample_buffer_trim_to_size")) {
            return 0;
        }
    }
    // Remembers whether the element itself states a QoS, because participantQos holds a full value
    // either way. The update function relies on this to leave the live QoS alone when the update
    // says nothing about it.
    self->_isDefaultParticipantQos = participantQosElement(element) == nullptr;
    if (!ROUTERCfgFileParser_getParticipantQos(&self->participantQos, element)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "participant QoS");
        return 0;
    }
    if (!parseChildBoolean(&self->processDiscoveryEvents, element, "process_discovery_events") ||
        !parseChildBoolean(&self->enableStreamPartitions, element, "enable_stream_partitions") ||
        !parseChildBoolean(&self->enableBuiltinStreamReaders, element,
                           "enable_builtin_stream_readers")) {
        return 0;
    }
    return 1;
}

// Copies the settings into a record that is already prepared, since the DDS copy needs an
// initialized destination. On failure it returns null and self may be partly overwritten.
// _isDefaultParticipantQos is left out, as parse sets it from the record's own element.
struct ROUTERCfgFileParticipant *
ROUTERCfgFileParticipant_copy(struct ROUTERCfgFileParticipant *self,
                              const struct ROUTERCfgFileParticipant *source) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, source, return nullptr);
    if (ROUTERCfgFileAbstractConnection_copy(&self->parent, &source->parent) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parent copy");
        return nullptr;
    }
    self->_domainIdBiased = source->_domainIdBiased;
    self->domainId = source->domainId;
    self->sampleBufferMinSize = source->sampleBufferMinSize;
    self->sampleBufferTrimToSize = source->sampleBufferTrimToSize;
    self->processDiscoveryEvents = source->processDiscoveryEvents;
    self->enableStreamPartitions = source->enableStreamPartitions;
    self->enableBuiltinStreamReaders = source->enableBuiltinStreamReaders;
    if (DDS_DomainParticipantQos_copy(&self->participantQos, &source->participantQos) !=
        DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "participant QoS");
        return nullptr;
    }
    return self;
}

// Applies an update copy to the live record. Of the fields declared by the participant record
// itself, only participantQos is replaced here. `*updated` is set to 1 when the QoS changed and is
// otherwise not written, so the caller must initialize it.
int ROUTERCfgFileParticipant_update(DDS_Long *updated, struct ROUTERCfgFileAbstractConnection *self,
                                    const struct ROUTERCfgFileAbstractConnection *newCfg) {
    ROUTERLog_preconditionNull(SUBMODULE, updated, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    ROUTERLog_precondition(
        SUBMODULE, !ROUTERCfgFileParticipant_isXmlParticipantObject(self->xmlObject), return 0);
    ROUTERLog_precondition(
        SUBMODULE, !ROUTERCfgFileParticipant_isXmlParticipantObject(newCfg->xmlObject), return 0);
    // The casts rely on the element checks above, which establish that both connections are
    // participants, and on parent lying at the start of the record.
    auto *live = reinterpret_cast<struct ROUTERCfgFileParticipant *>(self);
    const auto *update = reinterpret_cast<const struct ROUTERCfgFileParticipant *>(newCfg);
    // Counts as a change only if the update states a QoS and it differs from the live one.
    const bool changed =
        !update->_isDefaultParticipantQos &&
        !DDS_DomainParticipantQos_equals(&live->participantQos, &update->participantQos);
    // Copied aside first so that a refused update leaves the live object as it was.
    struct DDS_DomainParticipantQos qos;
    DDS_DomainParticipantQos_initialize(&qos);
    if (changed && DDS_DomainParticipantQos_copy(&qos, &update->participantQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy participant qos");
        DDS_DomainParticipantQos_finalize(&qos);
        return 0;
    }
    // This is the last step that can fail. The QoS copy is made before it and installed after it,
    // so the DOM and the live QoS cannot end up disagreeing.
    if (!ROUTERXmlObject_mergeUpdate(self->xmlObject, newCfg->xmlObject)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update xml object");
        DDS_DomainParticipantQos_finalize(&qos);
        return 0;
    }
    // Merging can leave children out of sequence; sorting restores the order given by the
    // connection tag table.
    QELXMLUTILSUtils_sortChildren(self->xmlObject, ROUTER_XML_CONNECTION_TAGS,
                                  ROUTER_XML_CONNECTION_TAG_COUNT);
    if (changed) {
        // The structs are assigned, not deep-copied, so ownership of the inner storage moves
        // along: previous takes the old storage and is finalized, while qos has given its storage
        // to the live record and must not be finalized on this path.
        struct DDS_DomainParticipantQos previous = live->participantQos;
        live->participantQos = qos;
        DDS_DomainParticipantQos_finalize(&previous);
        *updated = 1;
    } else {
        DDS_DomainParticipantQos_finalize(&qos);
    }
    return 1;
}

void ROUTERCfgFileParticipant_finalize(struct ROUTERCfgFileParticipant *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // Releases what this record adds first, then the parent, which holds the plugin name and the
    // properties.
    DDS_DomainParticipantQos_finalize(&self->participantQos);
    ROUTERCfgFileAbstractConnection_finalize(&self->parent);
}

struct DDS_DomainParticipantQos *
ROUTERCfgFileParticipant_getParticipantQos(struct ROUTERCfgFileParticipant *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return &self->participantQos;
}

// Returns the id with the domain id base added, as computed by setUp, and not the configured
// domainId. It is meaningful only after setUp, or after a copy from a record that was set up.
DDS_Long ROUTERCfgFileParticipant_getDomainId(const struct ROUTERCfgFileParticipant *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->_domainIdBiased;
}

// Writes the buffer settings as properties of the participant QoS, replacing earlier values of the
// same names. The final false argument keeps them out of discovery traffic.
int ROUTERCfgFileParticipant_configureMemoryManagement(struct ROUTERCfgFileParticipant *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // An unlimited size writes neither property, so the trim setting has no effect in that case.
    if (self->sampleBufferMinSize == DDS_LENGTH_UNLIMITED) {
        return 1;
    }
    // Large enough for any 32-bit value: "-2147483648" takes 11 characters plus the terminator.
    char size[16];
    std::snprintf(size, sizeof size, "%d", static_cast<int>(self->sampleBufferMinSize));
    struct DDS_PropertyQosPolicy *policy = &self->participantQos.property;
    if (DDS_PropertyQosPolicyHelper_assert_property(policy, kMinBufferSizeProperty, size,
                                                    DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK ||
        (self->sampleBufferTrimToSize &&
         DDS_PropertyQosPolicyHelper_assert_property(policy, kTrimToSizeProperty, "1",
                                                     DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ASSERT_FAILURE_s, "property");
        return 0;
    }
    return 1;
}

// Connects transports registered by the application to the plugins named in the QoS. For a listed
// prefix P it reads P.aliases and, on a match, stores the address of the create function as text
// in P.create_function_ptr. Without a plugin list there is nothing to do, and that counts as
// success.
int ROUTERCfgFileParticipant_configureTransports(
    struct ROUTERCfgFileParticipant *self, const struct QEL_RoutingServiceProperty *property) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, property, return 0);
    struct DDS_PropertyQosPolicy *policy = &self->participantQos.property;
    const DDS_Property_t *plugins =
        DDS_PropertyQosPolicyHelper_lookup_property(policy, kLoadPluginsProperty);
    if (plugins == nullptr || plugins->value == nullptr) {
        return 1;
    }
    DDS_Long count = property->registered_transports_count;
    // Limits the loop to the array's capacity even if the property states a larger count.
    if (count > QEL_ROUTING_SERVICE_MAX_REGISTERED_TRANSPORTS) {
        count = QEL_ROUTING_SERVICE_MAX_REGISTERED_TRANSPORTS;
    }
    // The list is copied: setting properties below may move the policy's storage.
    const std::vector<std::string> prefixes = split(plugins->value);
    for (const std::string &prefix : prefixes) {
        const std::string aliasesName = prefix + ".aliases";
        const std::string functionName = prefix + ".create_function_ptr";
        for (DDS_Long i = 0; i < count; ++i) {
            const struct QEL_RoutingServiceTransportConfig &transport =
                property->registered_transports[i];
            if (transport.alias == nullptr) {
                continue;
            }
            // Looked up again on every pass, because an assert in an earlier pass may have moved
            // the property storage and left an older pointer dangling.
            const DDS_Property_t *aliases =
                DDS_PropertyQosPolicyHelper_lookup_property(policy, aliasesName.c_str());
            bool match = aliases != nullptr && aliases->value != nullptr &&
                         aliasListMatches(aliases->value, transport.alias);
            if (!match) {
                // A transport also matches when its alias is the whole prefix, which covers
                // plugins that have no aliases property.
                match = prefix == transport.alias;
            }
            if (!match) {
                continue;
            }
            char pointer[32];
            if (std::snprintf(pointer, sizeof pointer, "%p",
                              reinterpret_cast<void *>(transport.create_function)) < 0) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                    "stringify create_function pointer");
                return 0;
            }
            // The loop goes on after a match, so if several registered transports match one
            // prefix, the last one in the array supplies the create function.
            if (DDS_PropertyQosPolicyHelper_assert_property(policy, functionName.c_str(), pointer,
                                                            DDS_BOOLEAN_FALSE) != DDS_RETCODE_OK) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "assert property");
                return 0;
            }
        }
    }
    return 1;
}

} // extern "C"
