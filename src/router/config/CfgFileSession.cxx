/*
 * Turns a session element of the XML configuration into a record of thread pool, QoS, properties
 * and periodic action, and applies later changes to it. The functions gathered in kSession are the
 * stages: prepare sets defaults, copy and adoptLive carry over a live session if there is one,
 * parse reads the element on top, and setUp links the session to the connections of its domain
 * route. The adapter records made there point into the session's two property sets, so they must
 * not outlive it. An update swaps new values into the live record, and finalize releases what the
 * record owns. Parents and siblings are found by walking the XML tree, which needs xmlObject to be
 * set first.
 */
#include "router/config/CfgFileSession.h"

#include "osapi/ObjectLifeCycle.hpp"
#include "router/common/Concurrency.h"
#include "router/config/CfgFileDomainRoute.h"
#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileKinds.h"
#include "router/config/CfgFileMonitoring.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileParticipant.h"
#include "router/config/CfgFileService.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"
#include "xml/Utils.h"

#include <cstdio>
#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

extern "C" {

// The order matters: ROUTERCfgFileSession_update sorts the children of the merged element by this
// list. Keep the number of entries equal to ROUTER_XML_SESSION_TAG_COUNT, since with fewer entries
// the array would end in null pointers.
const char *const ROUTER_XML_SESSION_TAGS[ROUTER_XML_SESSION_TAG_COUNT] = {
    "entity_monitoring",
    "thread_pool",
    "auto_configure_publisher_qos",
    "auto_configure_subscriber_qos",
    "periodic_action",
    "property",
    "publisher_qos",
    "subscriber_qos"};

} // extern "C"

namespace {

// The predicate lets the search pass over children of the domain route that are not sessions, such
// as its participants and connections.
struct ROUTERCfgFileSession *sessionFrom(const QELXMLUTILSObject *child) {
    return firstRecordFrom<struct ROUTERCfgFileSession>(child,
                                                        ROUTERCfgFileSession_isXmlSessionObject);
}

// Writes straight into the session's wait set property, so a failure halfway leaves the earlier
// settings changed and the record has to be given up. Settings missing from the element keep what
// prepare or copy put there, at least for the size, the mask and the CPU list.
bool parseThreadPool(struct ROUTERCfgFileSession *self, const QELXMLUTILSObject *pool) {
    struct DDS_AsyncWaitSetProperty_t *property = &self->asyncWaitSetProperty;
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChildWithTag(pool, "size");
    if (child != nullptr) {
        DDS_Long size = 0;
        if (!ROUTERXmlInt_getValue(child, &size)) {
            logParseFailure(child);
            return false;
        }
        // DDS_LENGTH_UNLIMITED is -1, so this test has to come before the one for negative numbers
        // or its message would never appear. A size of -1 is reported as unlimited, -5 as
        // negative, and 0 passes both tests and is stored.
        if (size == DDS_LENGTH_UNLIMITED) {
            logParseFailure(pool, "thread pool size cannot be set to unlimited");
            return false;
        }
        if (size < 0) {
            logParseFailure(pool, "thread pool size cannot be negative");
            return false;
        }
        property->thread_pool_size = size;
    }
    child = QELXMLUTILSObject_getFirstChildWithTag(pool, "mask");
    if (child != nullptr) {
        // The mask is read into a local first, so text that cannot be parsed leaves the property's
        // mask as it was.
        DDS_UnsignedLong mask = 0;
        if (!ROUTERXmlUtils_getThreadSettingsKindMaskElement(&mask,
                                                             QELXMLUTILSObject_getText(child))) {
            logParseFailure(child);
            return false;
        }
        property->thread_settings.mask = static_cast<DDS_Long>(mask);
    }
    if (!parseChildInt(&property->thread_settings.priority, pool, "priority") ||
        !parseChildInt(&property->thread_settings.stack_size, pool, "stack_size")) {
        return false;
    }
    const QELXMLUTILSObject *cpus = QELXMLUTILSObject_getFirstChildWithTag(pool, "cpu_list");
    if (cpus != nullptr) {
        // This counts the children whatever their tag, so it is an upper bound for the number of
        // CPUs. The loop further down takes only those tagged "element".
        DDS_Long count = 0;
        for (const QELXMLUTILSObject *item = QELXMLUTILSObject_getFirstChild(cpus); item != nullptr;
             item = QELXMLUTILSObject_getNextSibling(item)) {
            ++count;
        }
        // The list may already hold CPUs copied from the live session. Emptying it first makes the
        // new list replace the old one instead of being appended to it, and an empty cpu_list
        // element therefore clears it. Reserving the maximum up front leaves room for the growth
        // below.
        if (!DDS_LongSeq_set_length(&property->thread_settings.cpu_list, 0) ||
            !DDS_LongSeq_set_maximum(&property->thread_settings.cpu_list, count)) {
            ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, count,
                                static_cast<int>(sizeof(DDS_Long)));
            return false;
        }
        for (const QELXMLUTILSObject *item =
                 QELXMLUTILSObject_getFirstChildWithTag(cpus, "element");
             item != nullptr; item = QELXMLUTILSObject_getNextSiblingWithTag(item, "element")) {
            DDS_Long cpu = 0;
            // The current length is the index of the next free place. With the elements 0 and 3
            // the maximum becomes 2, the length goes from 0 to 1 to 2, and the list ends as 0, 3.
            const DDS_Long length = DDS_LongSeq_get_length(&property->thread_settings.cpu_list);
            if (!ROUTERXmlInt_getValue(item, &cpu)) {
                logParseFailure(item);
                return false;
            }
            // The sequence must be lengthened before the reference is taken, because the place at
            // `length` is not part of it until then.
            if (!DDS_LongSeq_set_length(&property->thread_settings.cpu_list, length + 1)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set length of cpu_list");
                return false;
            }
            *DDS_LongSeq_get_reference(&property->thread_settings.cpu_list, length) = cpu;
        }
    }
    return parseChildInt(&property->thread_settings.cpu_rotation, pool, "cpu_rotation");
}

// The session is changed only once the duration has been accepted. Nothing here switches the
// action off, so an element without periodic_action leaves the setting that the record already
// had.
bool parsePeriodicAction(struct ROUTERCfgFileSession *self, const QELXMLUTILSObject *action) {
    const QELXMLUTILSObject *period = QELXMLUTILSObject_getFirstChildWithTag(action, "period");
    if (period == nullptr) {
        // Without a period child the duration is read from the periodic_action element itself, so
        // both ways of writing it are accepted.
        period = action;
    }
    DDS_Duration_t value = {0, 0};
    if (!parseFinitePositiveDuration(&value, period, "period")) {
        return false;
    }
    self->periodicActionPeriod = value;
    self->periodicActionEnabled = DDS_BOOLEAN_TRUE;
    return true;
}

// An absent tag is not an error: `value` stays as it was and the result is true. Only a tag that
// is present but does not hold a boolean fails.
bool parseAutoConfigure(DDS_Boolean *value, const QELXMLUTILSObject *element, const char *tag) {
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChildWithTag(element, tag);
    if (child != nullptr && !ROUTERXmlBoolean_getValue(child, value)) {
        // The longer of the two tags passed in has 29 characters. With a line number of up to 11
        // characters the text takes at most 5 + 11 + 9 + 29 + 1 = 55 characters, well within the
        // buffer.
        char text[128];
        std::snprintf(text, sizeof text, "line=%d for tag=%s\n",
                      QELXMLUTILSObject_getLineNumber(child), tag);
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_PARSE_TEMPLATE, text);
        return false;
    }
    return true;
}

// Creates the record that ties a connection name to one of the session's property sets and appends
// it to the list. The list owns the record from then on, and deleteAdapterInfos releases it. The
// name is not duplicated, so its storage must last as long as the record.
struct ROUTERCfgFileSessionAdapterInfo *addAdapterInfo(struct ROUTERCfgFileSession *self,
                                                       const char *connectionName, bool participant,
                                                       QELXMLUTILSObject *connectionElement) {
    for (REDAInlineListNode *node = REDAInlineList_getFirst(&self->_sessionAdapterInfoList);
         node != nullptr; node = REDAInlineListNode_getNext(node)) {
        // The list hands out nodes, and the cast turns a node into its record. This works only
        // while _node is the first member of ROUTERCfgFileSessionAdapterInfo.
        auto *info = reinterpret_cast<struct ROUTERCfgFileSessionAdapterInfo *>(node);
        if (info->connectionName != nullptr && connectionName != nullptr &&
            std::strcmp(info->connectionName, connectionName) == 0) {
            const char *fullName = QELXMLUTILSObject_getFullyQualifiedName(connectionElement);
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss,
                                "session adapter information already exists for connection: ",
                                fullName != nullptr ? fullName : connectionName);
            break;
        }
    }
    // A participant gets dds_properties, which hold the entry leading back to this session, and
    // any other connection gets adapter_properties, filled from the property element. The record
    // stores the address of the set. Since update exchanges the contents of adapter_properties in
    // place, that address stays good and leads to the new values.
    struct ROUTERCfgFileSessionAdapterInfo *info = ROUTERCfgFileSessionAdapterInfo_new(
        connectionName, participant ? &self->dds_properties : &self->adapter_properties);
    if (info == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "CfgFileSessionAdapterInfo");
        return nullptr;
    }
    REDAInlineList_addNodeToBackEA(&self->_sessionAdapterInfoList, &info->_node);
    return info;
}

void deleteAdapterInfos(struct ROUTERCfgFileSession *self) {
    REDAInlineListNode *node = REDAInlineList_getFirst(&self->_sessionAdapterInfoList);
    while (node != nullptr) {
        // The successor has to be read before the node is unlinked and its record deleted, because
        // afterwards the link can no longer be followed.
        REDAInlineListNode *next = REDAInlineListNode_getNext(node);
        REDAInlineList_removeNodeEA(&self->_sessionAdapterInfoList, node);
        ROUTERCfgFileSessionAdapterInfo_delete(
            reinterpret_cast<struct ROUTERCfgFileSessionAdapterInfo *>(node));
        node = next;
    }
}

// The single entry through which the DDS adapter's session finds this very record.
bool assertSelfReference(struct ROUTERCfgFileSession *self) {
    if (!QEL_RoutingServiceProperties_assert(&self->dds_properties,
                                             ROUTER_CFG_FILE_SESSION_PROPERTY_NAME, self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "assert properties for DDS session adapter");
        return false;
    }
    return true;
}

// Gives the record its defaults before anything is read from the element. xmlObject is set ahead
// of the parent check, which starts from it, and a session that is not inside a domain route is
// refused before the QoS and property members are initialised.
int prepare(struct ROUTERCfgFileSession *self, struct ROUTERCfgFileParser *,
            QELXMLUTILSObject *element) {
    // Both finalize and the adapter look-up walk this list, so it is made a valid empty list
    // before the first step that can fail.
    REDAInlineList_init(&self->_sessionAdapterInfoList);
    self->xmlObject = element;
    self->name = QELXMLUTILSObject_getName(element);
    // Sessions are enabled by default; parse then hands this field to the reader of the enabled
    // attribute.
    self->enabled = DDS_BOOLEAN_TRUE;
    if (ROUTERCfgFileSession_getParentXmlDomainRoute(self) == nullptr) {
        logParseFailure(element, "invalid parent");
        return 0;
    }
    // The defaults are copied over the whole property, so the thread name prefix and the level
    // have to be set after this step or they would be overwritten. A session without a name keeps
    // the default prefix.
    if (DDS_AsyncWaitSetProperty_t_initialize(&self->asyncWaitSetProperty) != DDS_RETCODE_OK ||
        DDS_AsyncWaitSetProperty_t_copy(&self->asyncWaitSetProperty,
                                        &DDS_ASYNC_WAITSET_PROPERTY_DEFAULT) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set default AsyncWaitSetProperty");
        return 0;
    }
    // Pool threads are named after the session.
    if (self->name != nullptr &&
        DDS_String_replace(&self->asyncWaitSetProperty.thread_name_prefix, self->name) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                            static_cast<int>(std::strlen(self->name)));
        return 0;
    }
    self->asyncWaitSetProperty.level = ROUTERConcurrency_SESSION_WSR_EA_LEVEL;
    if (DDS_SubscriberQos_initialize(&self->subscriberQos) != DDS_RETCODE_OK ||
        DDS_PublisherQos_initialize(&self->publisherQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_GET_TEMPLATE, "default QoS");
        return 0;
    }
    if (!ROUTERCfgFileEntityMonitoring_initialize(&self->entityMonitoring)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "entity monitoring");
        return 0;
    }
    if (!QEL_RoutingServiceProperties_initialize(&self->adapter_properties)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "adapter_properties");
        return 0;
    }
    if (!QEL_RoutingServiceProperties_initialize(&self->dds_properties)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "dds_properties");
        return 0;
    }
    // The values in this set are raw pointers rather than strings, because the entry added next is
    // the address of the session. The flag has to be cleared before that entry is asserted.
    self->dds_properties.string_values = DDS_BOOLEAN_FALSE;
    return assertSelfReference(self) ? 1 : 0;
}

// The copy's own entry again, and the update's QoS apply on top of the live QoS.
bool adoptLive(struct ROUTERCfgFileSession *self, const struct ROUTERCfgFileSession *live,
               QELXMLUTILSObject *element) {
    // ROUTERCfgFileSession_copy has replaced dds_properties with those of the live session,
    // including the entry that stands for the live record. Asserting it again makes the entry name
    // this record, so adoptLive must run after copy.
    if (!assertSelfReference(self)) {
        return false;
    }
    QELXMLUTILSObject *subscriberQos =
        QELXMLUTILSObject_getFirstChildWithTag(element, "subscriber_qos");
    QELXMLUTILSObject *publisherQos =
        QELXMLUTILSObject_getFirstChildWithTag(element, "publisher_qos");
    // The live QoS is attached to the QoS elements before parse reads them. An element that is
    // absent needs nothing attached. Only a pointer into the live session is passed, so the live
    // session must still exist when the QoS is read, and the cast merely fits the parameter type.
    return (subscriberQos == nullptr ||
            attachUserData(subscriberQos,
                           const_cast<struct DDS_SubscriberQos *>(&live->subscriberQos))) &&
           (publisherQos == nullptr ||
            attachUserData(publisherQos,
                           const_cast<struct DDS_PublisherQos *>(&live->publisherQos)));
}

// Runs once the record is parsed, because it needs values from outside the element: the service's
// monitoring settings and the connections of the domain route. It returns 0 if either parent is
// missing or an adapter record cannot be created.
int setUp(struct ROUTERCfgFileSession *self, struct ROUTERCfgFileSession *live,
          struct ROUTERCfgFileParser *) {
    // In an update the parents are looked up from the live session, so the domain route and its
    // connections are those of the live tree rather than of the tree that brings the change.
    const struct ROUTERCfgFileSession *reference = live != nullptr ? live : self;
    const struct ROUTERCfgFileDomainRoute *domainRoute =
        ROUTERCfgFileSession_getParentXmlDomainRoute(reference);
    ROUTERLog_preconditionNull(SUBMODULE, domainRoute, return 0);
    const struct ROUTERCfgFileService *service =
        ROUTERCfgFileDomainRoute_getParentXmlService(domainRoute);
    ROUTERLog_preconditionNull(SUBMODULE, service, return 0);
    ROUTERCfgFileMonitoring_configureEntityMonitoring(&service->monitoring,
                                                      &self->entityMonitoring);
    // One record per participant and connection of the domain route, also for those that
    // follow the session in the document and have no object yet: the record needs only the
    // name and the kind.
    for (QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(domainRoute->xmlObject);
         child != nullptr; child = QELXMLUTILSObject_getNextSibling(child)) {
        // Sessions, routes and other children of the domain route get no adapter record.
        if (!ROUTERCfgFileAbstractConnection_isXmlAbstractConnectionObject(child)) {
            continue;
        }
        // The XML element answers both questions asked here, its name and whether it is a
        // participant. An element without a name makes this fail, since the record's initializer
        // refuses a null name.
        if (addAdapterInfo(self, QELXMLUTILSObject_getName(child),
                           ROUTERCfgFileParticipant_isXmlParticipantObject(child),
                           child) == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s,
                                "CfgFileAdapterSessionInfo to list");
            return 0;
        }
    }
    if (self->periodicActionEnabled) {
        ROUTERCfgFileSession_lendPeriodicAction(self, reference);
    }
    return 1;
}

// Binds the steps above and the public functions into one table, from which the two macros below
// take them. A new stage-specific step belongs in one of these functions, placed with the order
// between copy, adoptLive and parse in mind.
const ConfigurationClass<struct ROUTERCfgFileSession> kSession = {
    .prepare = prepare,
    .copy = ROUTERCfgFileSession_copy,
    .copyFailure = &QEL_LOG_ANY_FAILURE_s,
    .adoptLive = adoptLive,
    .parse = ROUTERCfgFileSession_parse,
    .finalize = ROUTERCfgFileSession_finalize,
    .elementOf = [](const struct ROUTERCfgFileSession *self) { return self->xmlObject; },
    .setUp = setUp,
};

} // namespace

extern "C" {

// prepare, adoptLive and setUp are local to this source and are reached through the table given to
// these macros.
ROUTER_CFG_FILE_DEFINE_LIFE_CYCLE(ROUTERCfgFileSession, kSession)
ROUTER_CFG_FILE_DEFINE_SET_UP(ROUTERCfgFileSession, kSession)

int ROUTERCfgFileSession_parse(struct ROUTERCfgFileSession *self,
                               const QELXMLUTILSObject *element) {
    // Reads the element over whatever the record holds, either the defaults or the values of a
    // live session. It stops at the first error and returns 0 with the earlier fields already
    // changed, so a record that failed here should not be used as a configuration.
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    if (!ROUTERXmlObject_getEnabledAttribute(element, &self->enabled)) {
        return 0;
    }
    if (!parseEntityMonitoring(&self->entityMonitoring, element)) {
        return 0;
    }
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChildWithTag(element, "property");
    if (child != nullptr && !ROUTERXmlProperty_parse(child, &self->adapter_properties)) {
        logParseFailure(child);
        return 0;
    }
    // Remembers whether the element had a QoS of its own. ROUTERCfgFileSession_update relies on
    // this flag to tell a QoS that was asked for from one that was merely filled in.
    self->_isDefaultSubscriberQos =
        QELXMLUTILSObject_getFirstChildWithTag(element, "subscriber_qos") == nullptr;
    if (!ROUTERCfgFileParser_getSubscriberQos(&self->subscriberQos, element)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "subscriber QoS");
        return 0;
    }
    self->_isDefaultPublisherQos =
        QELXMLUTILSObject_getFirstChildWithTag(element, "publisher_qos") == nullptr;
    if (!ROUTERCfgFileParser_getPublisherQos(&self->publisherQos, element)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "publisher QoS");
        return 0;
    }
    // Both thread_pool and thread are accepted with the same content. If an element has both,
    // thread_pool wins and thread is not read.
    child = QELXMLUTILSObject_getFirstChildWithTag(element, "thread_pool");
    if (child == nullptr) {
        child = QELXMLUTILSObject_getFirstChildWithTag(element, "thread");
    }
    if (child != nullptr && !parseThreadPool(self, child)) {
        return 0;
    }
    child = QELXMLUTILSObject_getFirstChildWithTag(element, "periodic_action");
    if (child != nullptr && !parsePeriodicAction(self, child)) {
        return 0;
    }
    child = QELXMLUTILSObject_getFirstChildWithTag(element, "active_route_action");
    if (child != nullptr) {
        // The limits on active routes become event limits of the wait set. A min_active_routes of
        // 5 is stored as max_event_count 5, and max_active_routes_delay goes to max_event_delay.
        // Either may be given alone.
        if (!parseChildInt(&self->asyncWaitSetProperty.max_event_count, child,
                           "min_active_routes")) {
            return 0;
        }
        const QELXMLUTILSObject *delay =
            QELXMLUTILSObject_getFirstChildWithTag(child, "max_active_routes_delay");
        if (delay != nullptr &&
            !ROUTERXmlDuration_getValue(delay, &self->asyncWaitSetProperty.max_event_delay)) {
            logParseFailure(delay);
            return 0;
        }
    }
    if (!parseAutoConfigure(&self->autoConfigurePublisherQos, element,
                            "auto_configure_publisher_qos") ||
        !parseAutoConfigure(&self->autoConfigureSubscriberQos, element,
                            "auto_configure_subscriber_qos")) {
        return 0;
    }
    return 1;
}

// Carries over the settings but not the identity: name, xmlObject and the list of adapter records
// stay those of `self`. The two default-QoS flags are not copied either, since parse works them
// out from the new element. On a null result some members have already been replaced.
struct ROUTERCfgFileSession *ROUTERCfgFileSession_copy(struct ROUTERCfgFileSession *self,
                                                       const struct ROUTERCfgFileSession *source) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, source, return nullptr);
    self->enabled = source->enabled;
    ROUTERCfgFileEntityMonitoring_copy(&self->entityMonitoring, &source->entityMonitoring);
    self->periodicActionEnabled = source->periodicActionEnabled;
    self->periodicActionPeriod = source->periodicActionPeriod;
    // This also brings along the entry that points to the source session, which is why adoptLive
    // asserts the entry again.
    if (QEL_RoutingServiceProperties_copy(&self->dds_properties, &source->dds_properties) ==
        nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "dds_properties");
        return nullptr;
    }
    if (QEL_RoutingServiceProperties_copy(&self->adapter_properties, &source->adapter_properties) ==
        nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "adapter_properties");
        return nullptr;
    }
    if (DDS_AsyncWaitSetProperty_t_copy(&self->asyncWaitSetProperty,
                                        &source->asyncWaitSetProperty) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "AsyncWaitSetProperty");
        return nullptr;
    }
    if (DDS_SubscriberQos_copy(&self->subscriberQos, &source->subscriberQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "subscriber QoS");
        return nullptr;
    }
    if (DDS_PublisherQos_copy(&self->publisherQos, &source->publisherQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_COPY_TEMPLATE, "publisher QoS");
        return nullptr;
    }
    self->autoConfigurePublisherQos = source->autoConfigurePublisherQos;
    self->autoConfigureSubscriberQos = source->autoConfigureSubscriberQos;
    return self;
}

// `newCfg` is only read, so the caller still owns it afterwards. `updated` is set to 1 when a QoS
// or the adapter properties change and is otherwise left alone, so it can collect the outcome of
// several calls if the caller clears it first. It is no success flag; that is the return value.
int ROUTERCfgFileSession_update(struct ROUTERCfgFileSession *self,
                                const struct ROUTERCfgFileSession *newCfg, DDS_Long *updated) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, updated, return 0);
    // Everything is copied aside first, so that a refused update leaves the live object as it
    // was; nothing below the merge can fail.
    int ok = 0;
    // An update without a subscriber_qos element does not count as a change, even if the two QoS
    // differ, so the live QoS stays. With such an element, the QoS is replaced only when it is not
    // equal to the live one. The publisher QoS follows the same rule.
    const bool subscriberChanged =
        !newCfg->_isDefaultSubscriberQos &&
        !DDS_SubscriberQos_equals(&self->subscriberQos, &newCfg->subscriberQos);
    const bool publisherChanged =
        !newCfg->_isDefaultPublisherQos &&
        !DDS_PublisherQos_equals(&self->publisherQos, &newCfg->publisherQos);
    const bool propertiesChanged = !QEL_RoutingServiceProperties_equals(
        &self->adapter_properties, &newCfg->adapter_properties);
    struct DDS_AsyncWaitSetProperty_t waitSet;
    struct DDS_SubscriberQos subscriberQos;
    struct DDS_PublisherQos publisherQos;
    struct QEL_RoutingServiceProperties properties;
    // The four locals are initialised before the first jump to `done`, because the clean-up there
    // finalizes them on every path, including those where nothing was copied into them.
    DDS_AsyncWaitSetProperty_t_initialize(&waitSet);
    DDS_SubscriberQos_initialize(&subscriberQos);
    DDS_PublisherQos_initialize(&publisherQos);
    QEL_RoutingServiceProperties_initialize(&properties);
    if (DDS_AsyncWaitSetProperty_t_copy(&waitSet, &newCfg->asyncWaitSetProperty) !=
        DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy thread pool settings");
        goto done;
    }
    if (subscriberChanged &&
        DDS_SubscriberQos_copy(&subscriberQos, &newCfg->subscriberQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy subscriber qos");
        goto done;
    }
    if (publisherChanged &&
        DDS_PublisherQos_copy(&publisherQos, &newCfg->publisherQos) != DDS_RETCODE_OK) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy publisher qos");
        goto done;
    }
    if (propertiesChanged &&
        QEL_RoutingServiceProperties_copy(&properties, &newCfg->adapter_properties) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "replace properties");
        goto done;
    }
    // The merge changes the live element, so it comes after the copies, which may run out of
    // memory. Up to this point a failure has touched only the locals.
    if (!ROUTERXmlObject_mergeUpdate(self->xmlObject, newCfg->xmlObject)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update xml object");
        goto done;
    }
    // The merge may leave the children in a different order, so they are put back into the order
    // of ROUTER_XML_SESSION_TAGS.
    QELXMLUTILSUtils_sortChildren(self->xmlObject, ROUTER_XML_SESSION_TAGS,
                                  ROUTER_XML_SESSION_TAG_COUNT);
    // Commit: each swap hands the previous value to the clean-up below.
    {
        // These are plain structure assignments that move the inner pointers without duplicating
        // what they point to. After the three steps the live record owns the new data and the
        // local owns the old, so each is released once. The enclosing block is needed because C++
        // does not let the jumps to `done` pass an initialised variable in the same scope.
        struct DDS_AsyncWaitSetProperty_t previous = self->asyncWaitSetProperty;
        self->asyncWaitSetProperty = waitSet;
        waitSet = previous;
    }
    // The period goes with the switch: a session that gains a periodic action runs it with the
    // period it was given.
    self->periodicActionEnabled = newCfg->periodicActionEnabled;
    self->periodicActionPeriod = newCfg->periodicActionPeriod;
    // The same condition guarded the copy above. Without it an unchanged QoS would be swapped for
    // the freshly initialised local.
    if (subscriberChanged) {
        struct DDS_SubscriberQos previous = self->subscriberQos;
        self->subscriberQos = subscriberQos;
        subscriberQos = previous;
        *updated = 1;
    }
    if (publisherChanged) {
        struct DDS_PublisherQos previous = self->publisherQos;
        self->publisherQos = publisherQos;
        publisherQos = previous;
        *updated = 1;
    }
    // Only the contents move, so adapter records that point to adapter_properties need no change.
    if (propertiesChanged) {
        struct QEL_RoutingServiceProperties previous = self->adapter_properties;
        self->adapter_properties = properties;
        properties = previous;
        *updated = 1;
    }
    ok = 1;
done:
    // After a commit the locals hold the previous values, and after a failure they hold the unused
    // copies. In both cases this is the place where they are released.
    DDS_AsyncWaitSetProperty_t_finalize(&waitSet);
    DDS_SubscriberQos_finalize(&subscriberQos);
    DDS_PublisherQos_finalize(&publisherQos);
    QEL_RoutingServiceProperties_finalize(&properties);
    return ok;
}

// Releases what the members own but not the record itself. xmlObject and name are left alone
// because they belong to the XML element. The adapter records can go last, after the property sets
// they point to, since deleting a record only clears its pointers and does not follow them.
void ROUTERCfgFileSession_finalize(struct ROUTERCfgFileSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERCfgFileEntityMonitoring_finalize(&self->entityMonitoring);
    QEL_RoutingServiceProperties_finalize(&self->dds_properties);
    QEL_RoutingServiceProperties_finalize(&self->adapter_properties);
    DDS_AsyncWaitSetProperty_t_finalize(&self->asyncWaitSetProperty);
    DDS_SubscriberQos_finalize(&self->subscriberQos);
    DDS_PublisherQos_finalize(&self->publisherQos);
    deleteAdapterInfos(self);
}

// Depends on xmlObject alone, so it already works in prepare, before the record is complete. It
// gives null for an element without a parent.
struct ROUTERCfgFileDomainRoute *
ROUTERCfgFileSession_getParentXmlDomainRoute(const struct ROUTERCfgFileSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(self->xmlObject);
    return parent != nullptr ? ROUTERCfgFileDomainRoute_narrow(parent) : nullptr;
}

// The service is two levels up, above the domain route. Both steps are checked, so a session
// element that is detached or sits too high in the tree gives null.
struct ROUTERCfgFileService *
ROUTERCfgFileSession_getParentXmlService(const struct ROUTERCfgFileSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(self->xmlObject);
    const QELXMLUTILSObject *grandparent =
        parent != nullptr ? QELXMLUTILSObject_getParent(parent) : nullptr;
    return grandparent != nullptr ? ROUTERCfgFileService_narrow(grandparent) : nullptr;
}

// Returns the session's own QoS and not a copy: the caller must not finalize it, and a change made
// through the pointer changes the configuration. The address stays the same across updates, but
// the contents may be replaced.
struct DDS_PublisherQos *ROUTERCfgFileSession_getPublisherQos(struct ROUTERCfgFileSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return &self->publisherQos;
}

struct DDS_SubscriberQos *ROUTERCfgFileSession_getSubscriberQos(struct ROUTERCfgFileSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return &self->subscriberQos;
}

// Compares names and not addresses, because the records are created from the XML elements,
// possibly before the connection objects exist. The first record with the name is returned, and
// null if there is none or the connection has no name. The list keeps ownership of the result.
struct ROUTERCfgFileSessionAdapterInfo *ROUTERCfgFileSession_findSessionAdapterInfo(
    const struct ROUTERCfgFileSession *self,
    const struct ROUTERCfgFileAbstractConnection *connection) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, connection, return nullptr);
    if (connection->name == nullptr) {
        return nullptr;
    }
    for (REDAInlineListNode *node = REDAInlineList_getFirst(&self->_sessionAdapterInfoList);
         node != nullptr; node = REDAInlineListNode_getNext(node)) {
        auto *info = reinterpret_cast<struct ROUTERCfgFileSessionAdapterInfo *>(node);
        if (info->connectionName != nullptr &&
            std::strcmp(info->connectionName, connection->name) == 0) {
            return info;
        }
    }
    return nullptr;
}

// Does for one connection object what setUp does for the elements of the domain route, deciding on
// the property set by the same participant test.
struct ROUTERCfgFileSessionAdapterInfo *ROUTERCfgFileSession_addSessionAdapterInfo(
    struct ROUTERCfgFileSession *self, const struct ROUTERCfgFileAbstractConnection *connection) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, connection, return nullptr);
    return addAdapterInfo(self, connection->name,
                          ROUTERCfgFileParticipant_isXmlParticipantObject(connection->xmlObject),
                          connection->xmlObject);
}

struct ROUTERCfgFileSessionAdapterInfo *
ROUTERCfgFileSessionAdapterInfo_new(const char *connectionName,
                                    struct QEL_RoutingServiceProperties *properties) {
    return qel::osapi::newObject(
        ROUTERLog_path(SUBMODULE), "ROUTERCfgFileSessionAdapterInfo object",
        ROUTERCfgFileSessionAdapterInfo_initialize, connectionName, properties);
}

// Both pointers are borrowed and must stay valid for the life of the record. The node is
// initialised here so that the record can be put into a list afterwards.
int ROUTERCfgFileSessionAdapterInfo_initialize(struct ROUTERCfgFileSessionAdapterInfo *self,
                                               const char *connectionName,
                                               struct QEL_RoutingServiceProperties *properties) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, connectionName, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, properties, return 0);
    REDAInlineListNode_init(&self->_node);
    self->connectionName = connectionName;
    self->properties = properties;
    return 1;
}

// Forgets the borrowed name and properties without freeing them, as the record never owned them.
void ROUTERCfgFileSessionAdapterInfo_finalize(struct ROUTERCfgFileSessionAdapterInfo *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    self->connectionName = nullptr;
    self->properties = nullptr;
}

// The record must already be out of its list, as deleteAdapterInfos arranges, or the list would
// keep a link to freed memory.
void ROUTERCfgFileSessionAdapterInfo_delete(struct ROUTERCfgFileSessionAdapterInfo *self) {
    qel::osapi::deleteObject(ROUTERLog_path(SUBMODULE), self,
                             ROUTERCfgFileSessionAdapterInfo_finalize);
}

// Continues a walk begun with ROUTERCfgFileDomainRoute_getFirstSession. The search starts at the
// sibling after `current`, as starting at `current` would find the same session again. The
// position is taken from the XML tree, so the order is that of the document.
struct ROUTERCfgFileSession *
ROUTERCfgFileDomainRoute_getNextSession(const struct ROUTERCfgFileDomainRoute *self,
                                        const struct ROUTERCfgFileSession *current) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, current, return nullptr);
    return sessionFrom(QELXMLUTILSObject_getNextSibling(current->xmlObject));
}

struct ROUTERCfgFileSession *
ROUTERCfgFileDomainRoute_getFirstSession(const struct ROUTERCfgFileDomainRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // The first child need not be a session; sessionFrom moves on from there to the first one that
    // is.
    return sessionFrom(QELXMLUTILSObject_getFirstChild(self->xmlObject));
}

} // extern "C"
