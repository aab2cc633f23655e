/*
 * Holds the configuration of a whole routing service: it reads the service element, fills gaps
 * from defaults and library properties, applies later updates, and finds routes, sessions and
 * connections by name. Preparing a record sets the defaults that parse then overrides, and setUp
 * afterwards passes monitoring settings down to entity monitoring and the group name to the
 * participants' QoS. An update touches just the XML and a few administration settings of the live
 * record. The searches go through the XML tree, whose elements carry their configuration objects
 * as user data.
 */
#include "router/config/CfgFileService.h"

#include "osapi/Host.h"
#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileKinds.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"
#include "xml/Utils.h"

#include <cstdio>
#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

extern "C" {

// The order in which an update sorts the children of the service element. The array size comes
// from the count constant, so a new tag needs both changed; a count larger than the list would
// leave null entries at its end.
const char *const ROUTER_XML_SERVICE_TAGS[ROUTER_XML_SERVICE_TAG_COUNT] = {
    "administration", "monitoring", "internal_clock", "entity_monitoring", "jvm", "domain_route"};

} // extern "C"

namespace {

const char *const kDefaultServiceNameBase = "QEL_RoutingService_";
const char *const kGroupNameProperty = "qel.routing_service.group_name";

// The reason is appended directly after the tag, so it brings its own separator: ": invalid
// parent" follows the tag name, while "" gives just "Error at line=12 for tag=internal_clock".
// Text beyond 511 characters is cut off.
void logFailedToParse(const QELXMLUTILSObject *element, const char *reason) {
    char text[512];
    std::snprintf(text, sizeof text, "Error at line=%d for tag=%s%s",
                  QELXMLUTILSObject_getLineNumber(element), QELXMLUTILSObject_getTagName(element),
                  reason);
    ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_PARSE_TEMPLATE, text);
}

// Appends `text` when the whole of it fits within `maxLength` characters.
bool append(char *buffer, DDS_Long maxLength, const char *text) {
    // maxLength leaves out the terminator, so the buffer needs maxLength + 1 bytes. With a maximum
    // of 30 and 28 characters used, "_" fits and makes 29; "123" would then make 32 and is
    // refused, leaving the buffer unchanged.
    const size_t used = std::strlen(buffer);
    if (used + std::strlen(text) > static_cast<size_t>(maxLength)) {
        return false;
    }
    std::strcpy(buffer + used, text);
    return true;
}

// A group name already present in the QoS is kept, even if it differs from the service's. This
// lets the configured QoS take precedence and makes a repeated setup harmless.
int addGroupName(struct DDS_DomainParticipantQos *qos, const char *groupName, const char *what) {
    if (DDS_PropertyQosPolicyHelper_lookup_property(&qos->property, kGroupNameProperty) !=
        nullptr) {
        return 1;
    }
    if (DDS_PropertyQosPolicyHelper_add_property(&qos->property, kGroupNameProperty, groupName,
                                                 DDS_BOOLEAN_TRUE) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ASSERT_FAILURE_s, what);
        return 0;
    }
    return 1;
}

// The configuration object of the element the name finds, when it has one of the tags.
void *find(const struct ROUTERCfgFileService *self, const char *name, const char *tag1,
           const char *tag2) {
    if (self == nullptr || name == nullptr) {
        return nullptr;
    }
    // The tag is tested before the user data is returned because callers cast the untyped pointer
    // by it; an element of another kind with the same name must give null, not an object of the
    // wrong type.
    const QELXMLUTILSObject *found = QELXMLUTILSObject_lookUp(self->xmlObject, name);
    if (found == nullptr || !hasTag(found, tag1, tag2)) {
        return nullptr;
    }
    return QELXMLUTILSObject_getUserData(found);
}

int prepare(struct ROUTERCfgFileService *self, struct ROUTERCfgFileParser *parser,
            QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, parser, return 0);
    // Only the root's tag is tested: a service belongs to a document rooted in dds.
    if (std::strcmp(QELXMLUTILSObject_getTagName(QELXMLUTILSObject_getRoot(element)), "dds") != 0) {
        logFailedToParse(element, ": invalid parent");
        return 0;
    }
    // Defaults come before any parsing: the service is enabled unless its element says otherwise.
    self->enabled = DDS_BOOLEAN_TRUE;
    self->xmlObject = element;
    // Borrowed from the parser and read again during parse, so it has to stay valid until then.
    self->libraryProperty = parser->property;
    if (!ROUTERCfgFileAdministration_initialize(&self->administration)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "administration");
        return 0;
    }
    if (!ROUTERCfgFileMonitoring_initialize(&self->monitoring)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "monitoring");
        return 0;
    }
    if (!ROUTERCfgFileEntityMonitoring_initialize(&self->entityMonitoring)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "entity monitoring");
        return 0;
    }
    if (!ROUTERCfgFileJvm_initialize(&self->jvm)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "jvm");
        return 0;
    }
    // One more than the maximum leaves room for the terminator, as the name function takes a
    // length that excludes it.
    self->groupName = DDS_String_alloc(ROUTER_CFG_FILE_SERVICE_GROUP_NAME_MAX + 1);
    if (self->groupName == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_CREATE_TEMPLATE, "Group name buffer");
        return 0;
    }
    // A generated name stands in until parse finds a group_name attribute.
    ROUTERCfgFileService_getDefaultServiceName(self->groupName,
                                               ROUTER_CFG_FILE_SERVICE_GROUP_NAME_MAX);
    return 1;
}

// Runs after parse, once it is known which entity monitoring settings were given. Each setting
// that was not given takes the service's monitoring value; if monitoring publishes every 5 seconds
// and entity monitoring names no period, it also gets 5 seconds.
int setUp(struct ROUTERCfgFileService *self, struct ROUTERCfgFileService *,
          struct ROUTERCfgFileParser *) {
    struct ROUTERCfgFileEntityMonitoring *entity = &self->entityMonitoring;
    const struct ROUTERCfgFileMonitoring *monitoring = &self->monitoring;
    if (!entity->pubPeriodPresent) {
        entity->publishStatusPeriod = monitoring->publishStatusPeriod;
    }
    if (!entity->statsSamplingPeriodPresent) {
        entity->statsSamplingPeriod = monitoring->statsSamplingPeriod;
    }
    if (!entity->statistics.present) {
        // The service's own windows follow the monitoring setting without counting as given.
        entity->statistics = monitoring->statistics;
        entity->statistics.present = DDS_BOOLEAN_FALSE;
    }
    if (!entity->enabledPresent) {
        entity->enabled = monitoring->enabled;
    }
    // This one has no presence flag and follows the monitoring setting in all cases.
    entity->ignoreInitializationFailure = monitoring->ignoreInitializationFailure;
    // The monitoring QoS is tried only if the administration QoS succeeded, and either failure
    // fails the setup.
    if (!addGroupName(&self->administration.participantQos, self->groupName,
                      "group_name property for administration participant QoS") ||
        !addGroupName(&self->monitoring.participantQos, self->groupName,
                      "group_name property for monitoring participant QoS")) {
        return 0;
    }
    return 1;
}

// The element type is not const here because parse hands mutable child elements to the
// administration and monitoring parsers.
const ConfigurationClass<struct ROUTERCfgFileService, QELXMLUTILSObject> kService = {
    .prepare = prepare,
    .copy = ROUTERCfgFileService_copy,
    .copyFailure = &QEL_LOG_FAILED_TO_COPY_TEMPLATE,
    .copyStep = "update target",
    .parse = ROUTERCfgFileService_parse,
    .reportParseFailure = [](const QELXMLUTILSObject *element) { logFailedToParse(element, ""); },
    .finalize = ROUTERCfgFileService_finalize,
    .elementOf = [](const struct ROUTERCfgFileService *self) { return self->xmlObject; },
    .setUp = setUp,
};

} // namespace

extern "C" {

// Creation, initialization, deletion and setup are generated from the table, so service-specific
// steps belong in prepare and setUp above.
ROUTER_CFG_FILE_DEFINE_LIFE_CYCLE(ROUTERCfgFileService, kService)
ROUTER_CFG_FILE_DEFINE_SET_UP(ROUTERCfgFileService, kService)

int ROUTERCfgFileService_parse(struct ROUTERCfgFileService *self, QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    const QELXMLUTILSObject *child = nullptr;
    const char *groupName = QELXMLUTILSObject_getAttribute(element, "group_name");
    // Without the attribute the generated default, or a name copied earlier, stays in place.
    if (groupName != nullptr && DDS_String_replace(&self->groupName, groupName) == nullptr) {
        logParseFailure(element);
        return 0;
    }
    if (!ROUTERXmlObject_getEnabledAttribute(element, &self->enabled)) {
        logParseFailure(element);
        return 0;
    }
    QELXMLUTILSObject *administration =
        QELXMLUTILSObject_getFirstChildWithTag(element, "administration");
    if (administration != nullptr) {
        // The element enables administration unless its own enabled child says otherwise.
        self->administration.enabled = DDS_BOOLEAN_TRUE;
        if (!ROUTERCfgFileAdministration_parse(&self->administration, administration)) {
            logParseFailure(administration);
            return 0;
        }
    }
    QELXMLUTILSObject *monitoring = QELXMLUTILSObject_getFirstChildWithTag(element, "monitoring");
    if (monitoring != nullptr) {
        self->monitoring.enabled = DDS_BOOLEAN_TRUE;
        if (!ROUTERCfgFileMonitoring_parse(&self->monitoring, monitoring)) {
            logParseFailure(monitoring);
            return 0;
        }
    }
    child = QELXMLUTILSObject_getFirstChildWithTag(element, "internal_clock");
    // Cleared first so that an element without internal_clock does not keep the text of an earlier
    // document.
    self->internalClock = nullptr;
    if (child != nullptr) {
        // The text belongs to the XML tree and is not copied, so the pointer is valid only while
        // that element keeps its text. An element without text is a parse failure.
        self->internalClock = QELXMLUTILSObject_getText(child);
        if (self->internalClock == nullptr) {
            logFailedToParse(child, "");
            return 0;
        }
    }
    // Library properties apply only when the element is not an update of an existing one. The step
    // follows the administration and monitoring elements because it overrides or completes what
    // they set.
    if (ROUTERXmlObject_getUpdateTarget(element) == nullptr && self->libraryProperty != nullptr) {
        const struct QEL_RoutingServiceProperty *property = self->libraryProperty;
        // The library property wins over the document here: it turns monitoring on and replaces
        // the domain the document gave.
        if (property->enable_monitoring) {
            self->monitoring.enabled = DDS_BOOLEAN_TRUE;
            self->monitoring.domainId = property->monitoring_domain_id;
        } else if (!self->monitoring.enabled && !self->monitoring._enabledPresent) {
            if (property->enable_administration) {
                self->monitoring.enabled = DDS_BOOLEAN_TRUE;
                self->monitoring.domainId = property->administration_domain_id;
            } else if (self->administration.enabled) {
                self->monitoring.enabled = DDS_BOOLEAN_TRUE;
                self->monitoring.domainId = self->administration.domainId;
            }
        }
    }
    // Receives the service element itself, not a child, as the parser of entity monitoring finds
    // its own element.
    if (!parseEntityMonitoring(&self->entityMonitoring, element)) {
        return 0;
    }
    child = QELXMLUTILSObject_getFirstChildWithTag(element, "jvm");
    if (child != nullptr && !ROUTERCfgFileJvm_parse(&self->jvm, child)) {
        logParseFailure(child);
        return 0;
    }
    return 1;
}

struct ROUTERCfgFileService *ROUTERCfgFileService_copy(struct ROUTERCfgFileService *self,
                                                       const struct ROUTERCfgFileService *source) {
    // The element, library properties and internal clock are not copied: the first two come from
    // prepare, and the clock is read again by parse. A failure returns null with the settings
    // before it already copied.
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, source, return nullptr);
    self->enabled = source->enabled;
    // Null from the replacement is an error only if the source had a group name.
    if (DDS_String_replace(&self->groupName, source->groupName) == nullptr &&
        source->groupName != nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "group name");
        return nullptr;
    }
    if (ROUTERCfgFileJvm_copy(&self->jvm, &source->jvm) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "jvm");
        return nullptr;
    }
    if (ROUTERCfgFileAdministration_copy(&self->administration, &source->administration) ==
        nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "administration");
        return nullptr;
    }
    if (ROUTERCfgFileMonitoring_copy(&self->monitoring, &source->monitoring) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "monitoring");
        return nullptr;
    }
    ROUTERCfgFileEntityMonitoring_copy(&self->entityMonitoring, &source->entityMonitoring);
    return self;
}

int ROUTERCfgFileService_update(DDS_Long *updated, struct ROUTERCfgFileService *self,
                                const struct ROUTERCfgFileService *newCfg) {
    // Of the settings held in the record, only the save path, autosave and internal clock can
    // change on a live service. The caller's updated flag is raised on a change of save path or
    // autosave and never cleared here, so the caller must start it at 0.
    ROUTERLog_preconditionNull(SUBMODULE, updated, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    // Everything that can fail is done before the live object changes.
    const char *newPath = newCfg->administration.savePath;
    char *savePath = nullptr;
    // A new configuration without a save path keeps the live one; it does not clear it.
    if (newPath != nullptr) {
        savePath = DDS_String_dup(newPath);
        if (savePath == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                                static_cast<int>(std::strlen(newPath)));
            return 0;
        }
    }
    // Both outcomes of the merge must account for the duplicated path: it is freed on failure and
    // handed to the live record on success.
    if (!ROUTERXmlObject_mergeUpdate(self->xmlObject, newCfg->xmlObject)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update xml object");
        DDS_String_free(savePath);
        return 0;
    }
    // Sorting comes after the merge, which may have added children out of order.
    QELXMLUTILSUtils_sortChildren(self->xmlObject, ROUTER_XML_SERVICE_TAGS,
                                  ROUTER_XML_SERVICE_TAG_COUNT);
    // Keep the settings elements in their own orders too, as a save writes them.
    if (QELXMLUTILSObject *administration =
            QELXMLUTILSObject_getFirstChildWithTag(self->xmlObject, "administration")) {
        QELXMLUTILSUtils_sortChildren(administration, ROUTER_XML_ADMINISTRATION_TAGS,
                                      ROUTER_XML_ADMINISTRATION_TAG_COUNT);
    }
    if (QELXMLUTILSObject *monitoring =
            QELXMLUTILSObject_getFirstChildWithTag(self->xmlObject, "monitoring")) {
        QELXMLUTILSUtils_sortChildren(monitoring, ROUTER_XML_MONITORING_TAGS,
                                      ROUTER_XML_MONITORING_TAG_COUNT);
    }
    // The clock is read from the DOM, whose text the merge may have replaced.
    const QELXMLUTILSObject *clock =
        QELXMLUTILSObject_getFirstChildWithTag(self->xmlObject, "internal_clock");
    self->internalClock = clock != nullptr ? QELXMLUTILSObject_getText(clock) : nullptr;
    if (savePath != nullptr) {
        // The live path is compared before it is freed, and replacing "/a.xml" with an equal
        // "/a.xml" does not count as a change. Ownership of the duplicate passes to the live
        // record either way.
        const char *livePath = self->administration.savePath;
        if (livePath == nullptr || std::strcmp(livePath, savePath) != 0) {
            *updated = 1;
        }
        DDS_String_free(self->administration.savePath);
        self->administration.savePath = savePath;
    }
    if (self->administration.autosaveOnUpdate != newCfg->administration.autosaveOnUpdate) {
        self->administration.autosaveOnUpdate = newCfg->administration.autosaveOnUpdate;
        *updated = 1;
    }
    return 1;
}

void ROUTERCfgFileService_finalize(struct ROUTERCfgFileService *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // Frees what the record owns. The element, the library properties and the internal clock text
    // are borrowed and are left alone.
    DDS_String_free(self->groupName);
    self->groupName = nullptr;
    ROUTERCfgFileJvm_finalize(&self->jvm);
    ROUTERCfgFileAdministration_finalize(&self->administration);
    ROUTERCfgFileMonitoring_finalize(&self->monitoring);
    ROUTERCfgFileEntityMonitoring_finalize(&self->entityMonitoring);
}

// Builds a name from the fixed base, the host and the process id, so that services on different
// hosts or in different processes get different defaults. Problems are reported only through the
// log, as there is no return value.
void ROUTERCfgFileService_getDefaultServiceName(char *buffer, DDS_Long maxLength) {
    ROUTERLog_preconditionNull(SUBMODULE, buffer, return );
    // The largest 64-bit number has 20 digits, and the terminator makes 21.
    char pid[21];
    const int pidLength = std::snprintf(pid, sizeof pid, "%llu",
                                        static_cast<unsigned long long>(QELOsapiProcess_getId()));
    if (pidLength < 0 || pidLength >= static_cast<int>(sizeof pid)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "process ID as string");
        return;
    }
    const DDS_Long baseLength = static_cast<DDS_Long>(std::strlen(kDefaultServiceNameBase));
    // Checked before anything is written, so a buffer too short for the base and the process id is
    // left untouched.
    ROUTERLog_precondition(SUBMODULE, maxLength < baseLength + pidLength, return );
    std::strcpy(buffer, kDefaultServiceNameBase);
    char host[QEL_OSAPI_HOST_NAME_MAX];
    // With a maximum of 40 and process id "1234", the base takes 19 and the id 4, leaving 17. A
    // host "node7" then gives "QEL_RoutingService_node7_1234", while a name longer than 17
    // characters is treated like an unreadable one and gives way to the numeric host id.
    const DDS_Long room = maxLength - baseLength - pidLength;
    const bool hostRead = QELOsapiHost_getHostName(host, sizeof host) &&
                          static_cast<DDS_Long>(std::strlen(host)) <= room;
    if (hostRead && std::strcmp(host, "localhost") != 0 && std::strcmp(host, "127.0.0.1") != 0) {
        append(buffer, maxLength, host);
        if (!append(buffer, maxLength, "_")) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE,
                                "'_' character to default service name");
        }
        if (!append(buffer, maxLength, pid)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE,
                                "app ID to default service name");
        }
        return;
    }
    // A loopback name says nothing about the host: its numeric id does.
    const int written = std::snprintf(buffer, static_cast<size_t>(maxLength) + 1, "%s_%u_%s",
                                      kDefaultServiceNameBase,
                                      static_cast<unsigned int>(QELOsapiHost_getId()), pid);
    // snprintf returns the length the full text would have had, so a value above maxLength means
    // the name was cut short.
    if (written < 0 || written > maxLength) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "default service name");
    }
}

struct ROUTERCfgFileDomainRoute *
ROUTERCfgFileService_findDomainRoute(const struct ROUTERCfgFileService *self, const char *name) {
    // Gives null when the name is missing, finds nothing, or finds an element of another kind; the
    // other searches below behave alike.
    return static_cast<struct ROUTERCfgFileDomainRoute *>(
        find(self, name, "domain_route", nullptr));
}

struct ROUTERCfgFileAbstractConnection *
ROUTERCfgFileService_findAbstractConnection(const struct ROUTERCfgFileService *self,
                                            const char *name) {
    // Participants and connections share the abstract connection record, so both tags lead to the
    // same cast.
    return static_cast<struct ROUTERCfgFileAbstractConnection *>(
        find(self, name, "participant", "connection"));
}

struct ROUTERCfgFileSession *
ROUTERCfgFileService_findSession(const struct ROUTERCfgFileService *self, const char *name) {
    return static_cast<struct ROUTERCfgFileSession *>(find(self, name, "session", nullptr));
}

struct ROUTERCfgFileTopicRoute *
ROUTERCfgFileService_findTopicRoute(const struct ROUTERCfgFileService *self, const char *name) {
    // Either tag is accepted for a topic route, and both are expected to carry the same record
    // type, as the cast does not check it.
    return static_cast<struct ROUTERCfgFileTopicRoute *>(find(self, name, "route", "topic_route"));
}

struct ROUTERCfgFileAutoTopicRoute *
ROUTERCfgFileService_findAutoTopicRoute(const struct ROUTERCfgFileService *self, const char *name) {
    // The automatic routes have tags and a record type of their own, so the topic route search
    // does not find them.
    return static_cast<struct ROUTERCfgFileAutoTopicRoute *>(
        find(self, name, "auto_route", "auto_topic_route"));
}

} // extern "C"
