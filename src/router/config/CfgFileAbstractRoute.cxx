/*
 * Fills, checks, merges and navigates the settings shared by XML route elements. Initialization
 * sets defaults and takes the periodic action and order index from the session; parsing then
 * overwrites those defaults with what the element holds, and set-up pushes explicit settings down
 * to the ports and refuses filter propagation where the route cannot support it. For an update
 * element, initialization first links its ports, transformation and processor to those of the
 * target route, so an update changes existing children instead of adding new ones. Ports and
 * transformations are looked up among the DOM children on demand rather than stored in the record.
 */
#include "router/config/CfgFileAbstractRoute.h"

#include "router/config/CfgFileDomainRoute.h"
#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileMonitoring.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileProcessor.h"
#include "router/config/CfgFileService.h"
#include "router/config/CfgFileSession.h"
#include "router/config/CfgFileStreamPort.h"
#include "router/config/CfgFileTransformation.h"
#include "router/config/CfgFileUpdateTargets.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"
#include "xml/Parser.h"

#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

extern "C" {

// The extern "C" declaration in the header gives this table external linkage; a const array at
// namespace scope would otherwise be private to this translation unit. Order matters here, and the
// eleven entries must stay in step with ROUTER_XML_ROUTE_TAG_COUNT: a larger count would leave
// NULL entries at the end, a smaller one would not compile.
const char *const ROUTER_XML_ROUTE_TAGS[ROUTER_XML_ROUTE_TAG_COUNT] = {
    "entity_monitoring",          "route_types",
    "publish_with_original_info", "publish_with_original_timestamp",
    "propagate_dispose",          "propagate_unregister",
    "topic_query_proxy",          "stream_query_proxy",
    "filter_propagation",         "periodic_action",
    "enable_data_on_inputs",
};

} // extern "C"

namespace {

// Both fields must hold their infinite constants. A duration with the infinite sec but nanosec 0
// counts as finite.
bool isInfinite(const DDS_Duration_t &duration) {
    return duration.sec == DDS_DURATION_INFINITE_SEC &&
           duration.nanosec == DDS_DURATION_INFINITE_NSEC;
}

// An absent tag is a success and leaves `value` alone, so the caller sets the default beforehand.
// False means the element exists but its text is no boolean, and the failure has been logged by
// then.
bool parseBoolean(const QELXMLUTILSObject *element, const char *tag, DDS_Boolean *value,
                  DDS_Boolean *present = nullptr) {
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChildWithTag(element, tag);
    if (child == nullptr) {
        return true;
    }
    // Records that the element was given, whatever its value, so that an explicit false can be
    // told from a setting left out.
    if (present != nullptr) {
        *present = DDS_BOOLEAN_TRUE;
    }
    if (!ROUTERXmlBoolean_getValue(child, value)) {
        logParseFailure(child);
        return false;
    }
    return true;
}

// Relies on a proxy zeroed beforehand with its mode set to PROPAGATION, as initialize leaves it: a
// missing mode element keeps that mode, and the presence flag is trusted to start out false.
bool parseStreamQueryProxy(struct ROUTERCfgFileStreamQueryProxy *proxy,
                           const QELXMLUTILSObject *element) {
    const QELXMLUTILSObject *enabled = QELXMLUTILSObject_getFirstChildWithTag(element, "enabled");
    if (enabled != nullptr) {
        if (!ROUTERXmlBoolean_getValue(enabled, &proxy->isEnabled)) {
            logParseFailure(enabled);
            return false;
        }
        proxy->_isEnabledPresent = DDS_BOOLEAN_TRUE;
    }
    const QELXMLUTILSObject *mode = QELXMLUTILSObject_getFirstChildWithTag(element, "mode");
    if (mode != nullptr) {
        proxy->mode = ROUTERStreamQueryProxyModeKind_getFromString(QELXMLUTILSObject_getText(mode));
        // An unknown mode text is reported here and fails the whole route, so INVALID does not
        // survive a successful parse.
        if (proxy->mode == ROUTER_STREAM_QUERY_PROXY_MODE_INVALID) {
            logParseFailure(mode);
            return false;
        }
    }
    // Having the proxy element at all switches the proxy on unless `enabled` says otherwise. An
    // element holding just mode DISPATCH ends up enabled; one with enabled set to false stays off,
    // because the presence flag is set. A route without the element does not get here and keeps 0.
    if (!proxy->_isEnabledPresent) {
        proxy->isEnabled = DDS_BOOLEAN_TRUE;
    }
    return true;
}

// Works on top of the defaults from initialize, a count of 1 and an infinite delay, so the checks
// below see the combined result and not just the elements given.
bool parseFilterPropagation(struct ROUTERCfgFileFilterPropagation *propagation,
                            const QELXMLUTILSObject *element) {
    const QELXMLUTILSObject *enabled = QELXMLUTILSObject_getFirstChildWithTag(element, "enabled");
    if (enabled != nullptr) {
        propagation->_isEnabledPresent = DDS_BOOLEAN_TRUE;
        if (!ROUTERXmlBoolean_getValue(enabled, &propagation->enabled)) {
            logParseFailure(enabled);
            return false;
        }
    }
    const QELXMLUTILSObject *delay =
        QELXMLUTILSObject_getFirstChildWithTag(element, "max_event_delay");
    if (delay != nullptr) {
        if (!ROUTERXmlDuration_getValue(delay, &propagation->maxEventDelay)) {
            logParseFailure(delay);
            return false;
        }
        // Tested only when the element is present; the default delay is infinite and could not
        // fail this.
        if (propagation->maxEventDelay.sec == 0 && propagation->maxEventDelay.nanosec == 0) {
            logParseFailure(delay, "value cannot be zero");
            return false;
        }
    }
    const QELXMLUTILSObject *count =
        QELXMLUTILSObject_getFirstChildWithTag(element, "max_event_count");
    if (count != nullptr) {
        if (!ROUTERXmlInt_getValue(count, &propagation->maxEventCount)) {
            logParseFailure(count);
            return false;
        }
        // DDS_LENGTH_UNLIMITED is a negative marker, so it has to be let through apart from the
        // range test: 0 is refused, 1 is accepted, and unlimited is left to the combined check
        // below.
        if (propagation->maxEventCount < 1 && propagation->maxEventCount != DDS_LENGTH_UNLIMITED) {
            logParseFailure(count, "max_event_count must be greater than 0");
            return false;
        }
    }
    // With neither limit finite, nothing would bound the wait for propagating a filter change. A
    // route giving only an unlimited count fails, because its delay is still the infinite default;
    // adding a delay of 5 seconds makes the same count valid. This runs even if `enabled` is
    // false.
    if (isInfinite(propagation->maxEventDelay) &&
        propagation->maxEventCount == DDS_LENGTH_UNLIMITED) {
        logParseFailure(element, "max_event_count max_event_delay cannot be both infinite");
        return false;
    }
    // A count given without an `enabled` element switches the feature on. A delay alone does not,
    // and an explicit `enabled` wins over both.
    if (enabled == nullptr && count != nullptr) {
        propagation->enabled = DDS_BOOLEAN_TRUE;
    }
    return true;
}

/* The first port element of the direction among `element`'s children, the number of them and
 * the last one. */
int countPorts(const QELXMLUTILSObject *element, bool inputs, QELXMLUTILSObject **last) {
    // Matches on tag names, not on port records, so it also works for children that have not been
    // turned into ports. Both spellings count: one input and one dds_input give 2, with `last` at
    // the later of them. `last` is NULL exactly when the result is 0.
    int count = 0;
    *last = nullptr;
    for (QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(element); child != nullptr;
         child = QELXMLUTILSObject_getNextSibling(child)) {
        const bool match = inputs ? (tagIs(child, "input") || tagIs(child, "dds_input"))
                                  : (tagIs(child, "output") || tagIs(child, "dds_output"));
        if (match) {
            ++count;
            *last = child;
        }
    }
    return count;
}

// Declared ahead of its definition because namedPort walks the ports with it.
struct ROUTERCfgFileStreamPort *nextPort(const QELXMLUTILSObject *from, int direction);

/* The target's port of the direction with that name, or NULL. */
const struct ROUTERCfgFileStreamPort *namedPort(const struct ROUTERCfgFileAbstractRoute *target,
                                                bool inputs, const char *name) {
    // Steps from one matching port to the next by restarting at the sibling after it; restarting
    // at the port itself would return the same one forever.
    for (const struct ROUTERCfgFileStreamPort *port =
             nextPort(QELXMLUTILSObject_getFirstChild(target->xmlObject), inputs ? 1 : 2);
         port != nullptr;
         port = nextPort(QELXMLUTILSObject_getNextSibling(port->xmlObject), inputs ? 1 : 2)) {
        const char *portName = QELXMLUTILSObject_getName(port->xmlObject);
        // An unnamed port on either side matches nothing, so a NULL `name` runs through the list
        // and yields NULL.
        if (name != nullptr && portName != nullptr && std::strcmp(name, portName) == 0) {
            return port;
        }
    }
    return nullptr;
}

/* Maps the update copy's port of one direction onto the target's port of the same name; a copy
 * without one stands for the target's first port of the direction. A port the target does not
 * have would be added, which an update cannot do. */
bool mapUpdatePort(struct ROUTERCfgFileAbstractRoute *self, struct ROUTERCfgFileParser *parser,
                   const struct ROUTERCfgFileAbstractRoute *target, bool inputs) {
    QELXMLUTILSObject *child = nullptr;
    // `child` gets the last port element of the direction. Since more than one is refused below,
    // past that check it is the only one or NULL.
    const int count = countPorts(self->xmlObject, inputs, &child);
    // A port in the update is searched for by its name; without one the target's first port is
    // taken. If the update names an input "b" and the target has "a" and "b", the update is tied
    // to "b"; if it has no input, it is tied to "a".
    const struct ROUTERCfgFileStreamPort *targetPort =
        child != nullptr ? namedPort(target, inputs, QELXMLUTILSObject_getName(child))
        : inputs         ? ROUTERCfgFileAbstractRoute_getFirstInputStreamPort(target)
                         : ROUTERCfgFileAbstractRoute_getFirstOutputStreamPort(target);
    // Refuses a port whose name the target lacks, and more than one port per direction. With
    // neither side having a port of this direction, count is 0 and targetPort NULL, which passes
    // and falls through to success with nothing linked.
    if ((targetPort == nullptr && count > 0) || count > 1) {
        logParseFailure(self->xmlObject, inputs ? "inputs cannot be added in an update operation"
                                                : "outputs cannot be added in an update operation");
        return false;
    }
    if (child != nullptr) {
        // targetPort cannot be NULL here: a non-NULL child means count is at least 1, and the
        // check above has returned for that case.
        if (!ROUTERCfgFileParser_setUpdateTarget(parser, child, targetPort->xmlObject)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set update target");
            return false;
        }
    } else if (targetPort != nullptr &&
               !ROUTERCfgFileAbstractRoute_addUpdateStreamPort(self, targetPort)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "update StreamPort");
        return false;
    }
    return true;
}

// Shared walker behind the port getters. The search includes `from` itself, and `direction`
// selects 0 for both kinds, 1 for inputs and 2 for outputs. A NULL `from`, as for a route without
// children or past the last sibling, gives NULL.
struct ROUTERCfgFileStreamPort *nextPort(const QELXMLUTILSObject *from, int direction) {
    for (const QELXMLUTILSObject *child = from; child != nullptr;
         child = QELXMLUTILSObject_getNextSibling(child)) {
        struct ROUTERCfgFileStreamPort *port = ROUTERCfgFileStreamPort_narrow(child);
        // Port elements share their parent with settings such as route_types, which do not narrow
        // to a port and are passed over.
        if (port == nullptr) {
            continue;
        }
        if (direction == 0 || (direction == 1 && port->isInput) ||
            (direction == 2 && port->isOutput)) {
            return port;
        }
    }
    return nullptr;
}

} // namespace

extern "C" {

// The comparison is case-sensitive, so "dispatch" gives INVALID. NULL text stands for the default
// mode and is no error.
ROUTERStreamQueryProxyModeKind ROUTERStreamQueryProxyModeKind_getFromString(const char *text) {
    if (text == nullptr) {
        return ROUTER_STREAM_QUERY_PROXY_MODE_PROPAGATION;
    }
    if (std::strcmp(text, "DISPATCH") == 0) {
        return ROUTER_STREAM_QUERY_PROXY_MODE_DISPATCH;
    }
    if (std::strcmp(text, "PROPAGATION") == 0) {
        return ROUTER_STREAM_QUERY_PROXY_MODE_PROPAGATION;
    }
    return ROUTER_STREAM_QUERY_PROXY_MODE_INVALID;
}

// Leaves a record ready for parse: zeroed, with defaults, and for an update element with its
// children linked to the target's. Returns 0 on failure, after which the record must not be
// parsed.
int ROUTERCfgFileAbstractRoute_initialize(struct ROUTERCfgFileAbstractRoute *self,
                                          struct ROUTERCfgFileParser *parser,
                                          QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);

    // Much below depends on this zeroing: presence flags start false, slot starts at 0, and
    // _xmlDefaultProcessor is NULL, so finalize has no processor to delete if a later step fails.
    std::memset(self, 0, sizeof *self);
    self->xmlObject = element;
    self->name = QELXMLUTILSObject_getName(element);
    self->fullName = fullNameOf(element);
    if (self->fullName == nullptr) {
        return 0;
    }
    // Navigation to the domain route and service goes through the session, so a route placed
    // elsewhere is rejected at once.
    if (!tagIs(QELXMLUTILSObject_getParent(element), "session")) {
        logParseFailure(element, "invalid parent");
        return 0;
    }
    self->enabled = DDS_BOOLEAN_TRUE;
    if (!ROUTERCfgFileEntityMonitoring_initialize(&self->entityMonitoring)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "entity monitoring");
        return 0;
    }
    // These two stay true until parse meets the matching element; setUp uses them to decide
    // whether the route's value may override the ports' own.
    self->_isDefaultPropagateDispose = DDS_BOOLEAN_TRUE;
    self->_isDefaultPropagateUnregister = DDS_BOOLEAN_TRUE;
    // A pair that passes the check in parseFilterPropagation, since the count is finite: with no
    // elements given, each single event is enough, and the delay sets no limit.
    self->filterPropagation.maxEventCount = 1;
    self->filterPropagation.maxEventDelay.sec = DDS_DURATION_INFINITE_SEC;
    self->filterPropagation.maxEventDelay.nanosec = DDS_DURATION_INFINITE_NSEC;
    self->_optimizeSimpleRoutingAssignmentMode = ROUTERValueAssignmentMode_AUTO;
    self->streamQueryProxy.mode = ROUTER_STREAM_QUERY_PROXY_MODE_PROPAGATION;
    self->dataAvailableEventEnabled = DDS_BOOLEAN_TRUE;

    // NULL for an ordinary route element. A non-NULL target means this element describes a change
    // to a route that already exists.
    const auto *target = static_cast<const struct ROUTERCfgFileAbstractRoute *>(
        ROUTERXmlObject_getUpdateTargetExtensionObject(element));
    if (target != nullptr) {
        // Callers may pass no parser; the element's own support object then takes its place.
        struct ROUTERCfgFileParser *xmlSupport =
            parser != nullptr ? parser : ROUTERXmlObject_getXmlSupport(element);
        // Inputs go first, then outputs. Either one can add a port element to this route, so the
        // links exist before the settings are parsed.
        if (!mapUpdatePort(self, xmlSupport, target, true) ||
            !mapUpdatePort(self, xmlSupport, target, false)) {
            goto done;
        }
        QELXMLUTILSObject *child =
            QELXMLUTILSObject_getFirstChildWithTag(element, "transformation");
        if (child != nullptr) {
            const struct ROUTERCfgFileTransformation *transformation =
                ROUTERCfgFileAbstractRoute_getXmlTransformation(target);
            if (transformation == nullptr) {
                logParseFailure(element, "transformation cannot be added in an update operation");
                goto done;
            }
            if (!ROUTERCfgFileParser_setUpdateTarget(xmlSupport, child,
                                                     transformation->xmlObject)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set update target");
                goto done;
            }
        }
        child = QELXMLUTILSObject_getFirstChildWithTag(element, "processor");
        if (child != nullptr) {
            // The target's processor may be its default one, whose element is not in the DOM.
            const struct ROUTERCfgFileProcessor *processor =
                ROUTERCfgFileAbstractRoute_getXmlProcessor(target);
            // The getter covers both a default processor and one written in the XML, so NULL means
            // the target has neither.
            if (processor == nullptr) {
                logParseFailure(element, "processor cannot be added in an update operation");
                goto done;
            }
            if (!ROUTERCfgFileParser_setUpdateTarget(xmlSupport, child, processor->xmlObject)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set update target");
                goto done;
            }
        }
    }
    {
        // For an update the session comes from the target's element, so the values inherited are
        // those of the session the existing route belongs to. The enclosing block keeps these
        // variables out of the scope of `done`, since C++ forbids a goto past their
        // initialization.
        const QELXMLUTILSObject *routeElement = target != nullptr ? target->xmlObject : element;
        const struct ROUTERCfgFileSession *session =
            ROUTERCfgFileSession_narrow(QELXMLUTILSObject_getParent(routeElement));
        if (session != nullptr) {
            // Takes the count the session reports at this moment, so the value depends on when the
            // route is initialized: a reported count of 3 gives index 3.
            self->processingOrder.configurationIndex =
                ROUTERCfgFileSession_getCfgFileTopicRouteCount(session);
            // The session's periodic action acts as a default. A periodic_action element in the
            // route replaces the period when parse runs later; without one the session's period
            // stays.
            if (session->periodicActionEnabled) {
                self->periodicActionEnabled = DDS_BOOLEAN_TRUE;
                self->periodicActionPeriod = session->periodicActionPeriod;
            }
        }
    }
    return 1;

done:
    // The failures that jump here come after entity monitoring was initialized, so it has to be
    // released. The earlier ones return directly.
    ROUTERCfgFileAbstractRoute_finalize(self);
    return 0;
}

// Must follow initialize on the same record, because absent elements keep the values found there.
// It stops at the first bad element and returns 0, leaving the settings read up to then in the
// record.
int ROUTERCfgFileAbstractRoute_parse(struct ROUTERCfgFileAbstractRoute *self,
                                     const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    const QELXMLUTILSObject *child = nullptr;

    // The kind comes from the tag itself: "topic_route" contains "topic", "auto_route" does not.
    // For the topic kind these three settings start out on, for the others they stay 0. This must
    // come before the elements are read, or it would overwrite explicit values.
    if (std::strstr(tagOf(element), "topic") != nullptr) {
        self->_isTopicKind = DDS_BOOLEAN_TRUE;
        self->optimizeSimpleRouting = DDS_BOOLEAN_TRUE;
        self->propagateDispose = DDS_BOOLEAN_TRUE;
        self->propagateUnregister = DDS_BOOLEAN_TRUE;
    }
    if (!ROUTERXmlObject_getEnabledAttribute(element, &self->enabled)) {
        logParseFailure(element);
        return 0;
    }
    if (!parseEntityMonitoring(&self->entityMonitoring, element)) {
        return 0;
    }
    // Set before the read so that a missing route_types element means true. The other settings in
    // this chain default to false from the zeroed record.
    self->routeTypes = DDS_BOOLEAN_TRUE;
    // The chain stops at the first failure. Only the timestamp setting tracks presence, because
    // setUp passes it on to ports just when it was written out.
    if (!parseBoolean(element, "route_types", &self->routeTypes) ||
        !parseBoolean(element, "publish_with_original_info", &self->publishWithOriginalInfo) ||
        !parseBoolean(element, "publish_with_original_timestamp",
                      &self->publishWithOriginalTimestamp,
                      &self->_isPublishWithOriginalTimestampPresent)) {
        return 0;
    }
    if ((child = QELXMLUTILSObject_getFirstChildWithTag(element, "propagate_dispose")) != nullptr) {
        // Cleared because the element is there, whatever it says. A topic route with
        // propagate_dispose set to true has the same value as the default, yet setUp now forces it
        // onto its ports.
        self->_isDefaultPropagateDispose = DDS_BOOLEAN_FALSE;
        if (!ROUTERXmlBoolean_getValue(child, &self->propagateDispose)) {
            logParseFailure(child);
            return 0;
        }
    }
    if ((child = QELXMLUTILSObject_getFirstChildWithTag(element, "propagate_unregister")) !=
        nullptr) {
        self->_isDefaultPropagateUnregister = DDS_BOOLEAN_FALSE;
        if (!ROUTERXmlBoolean_getValue(child, &self->propagateUnregister)) {
            logParseFailure(child);
            return 0;
        }
    }
    child = QELXMLUTILSObject_getFirstChildWithTag(element, "topic_query_proxy");
    // Two tags lead to the same settings. If both are present, topic_query_proxy is used and the
    // other is not read.
    if (child == nullptr) {
        child = QELXMLUTILSObject_getFirstChildWithTag(element, "stream_query_proxy");
    }
    if (child != nullptr && !parseStreamQueryProxy(&self->streamQueryProxy, child)) {
        return 0;
    }
    if ((child = QELXMLUTILSObject_getFirstChildWithTag(element, "filter_propagation")) !=
            nullptr &&
        !parseFilterPropagation(&self->filterPropagation, child)) {
        return 0;
    }
    if ((child = QELXMLUTILSObject_getFirstChildWithTag(element, "periodic_action")) != nullptr) {
        // The duration has to be finite and above zero. The flag is set after that check, so a bad
        // period does not enable the action.
        if (!parseFinitePositiveDuration(&self->periodicActionPeriod, child, "period")) {
            return 0;
        }
        self->periodicActionEnabled = DDS_BOOLEAN_TRUE;
    }
    if (!parseBoolean(element, "enable_data_on_inputs", &self->dataAvailableEventEnabled)) {
        return 0;
    }
    if ((child = QELXMLUTILSObject_getFirstChildWithTag(element, "simple_route_optimization")) !=
        nullptr) {
        self->_isOptimizeSimpleRoutingPresent = DDS_BOOLEAN_TRUE;
        const char *text = QELXMLUTILSObject_getText(child);
        // The forced form is no boolean, so it has to be recognized before the boolean parser sees
        // the text and rejects it. It switches the optimization on and changes the mode to FORCE;
        // ordinary true or false leaves the mode at AUTO.
        if (std::strcmp(text, "2") == 0 || std::strcmp(text, "FORCE_ENABLED") == 0) {
            self->_optimizeSimpleRoutingAssignmentMode = ROUTERValueAssignmentMode_FORCE;
            self->optimizeSimpleRouting = DDS_BOOLEAN_TRUE;
        } else if (!ROUTERXmlBoolean_getValue(child, &self->optimizeSimpleRouting)) {
            logParseFailure(child);
            return 0;
        }
    }
    // Without the element, slot keeps the 0 from initialize.
    if ((child = QELXMLUTILSObject_getFirstChildWithTag(element, "slot")) != nullptr &&
        !ROUTERXmlInt_getValue(child, &self->processingOrder.slot)) {
        logParseFailure(child);
        return 0;
    }
    return 1;
}

// Copies the settings but not what ties a record to its place: xmlObject, name, fullName, object
// and the default processor stay those of `self`. The processor is owned, so sharing the pointer
// would have both finalize calls delete it. `self` must be initialized already. Returns NULL on
// failure.
struct ROUTERCfgFileAbstractRoute *
ROUTERCfgFileAbstractRoute_copy(struct ROUTERCfgFileAbstractRoute *self,
                                const struct ROUTERCfgFileAbstractRoute *source) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, source, return nullptr);
    if (self == source) {
        return self;
    }
    self->enabled = source->enabled;
    self->_containsTransformations = source->_containsTransformations;
    self->_isOptimizeSimpleRoutingPresent = source->_isOptimizeSimpleRoutingPresent;
    self->_isPublishWithOriginalTimestampPresent = source->_isPublishWithOriginalTimestampPresent;
    self->_isTopicKind = source->_isTopicKind;
    self->_optimizeSimpleRoutingAssignmentMode = source->_optimizeSimpleRoutingAssignmentMode;
    // The one step that can fail. By then the flags above have been overwritten, so after a NULL
    // result `self` is a mix of both records.
    if (ROUTERCfgFileEntityMonitoring_copy(&self->entityMonitoring, &source->entityMonitoring) ==
        nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy entity monitoring");
        return nullptr;
    }
    self->routeTypes = source->routeTypes;
    self->filterPropagation = source->filterPropagation;
    self->optimizeSimpleRouting = source->optimizeSimpleRouting;
    // Takes slot and configurationIndex together, so the copy keeps the source's position and not
    // the one initialize gave it.
    self->processingOrder = source->processingOrder;
    self->propagateDispose = source->propagateDispose;
    self->_isDefaultPropagateDispose = source->_isDefaultPropagateDispose;
    self->propagateUnregister = source->propagateUnregister;
    self->_isDefaultPropagateUnregister = source->_isDefaultPropagateUnregister;
    self->publishWithOriginalInfo = source->publishWithOriginalInfo;
    self->publishWithOriginalTimestamp = source->publishWithOriginalTimestamp;
    self->streamQueryProxy = source->streamQueryProxy;
    self->periodicActionEnabled = source->periodicActionEnabled;
    self->periodicActionPeriod = source->periodicActionPeriod;
    self->dataAvailableEventEnabled = source->dataAvailableEventEnabled;
    return self;
}

// Merges into a live record just the settings handled below; others, such as enabled, routeTypes
// or streamQueryProxy, keep their live values even if newCfg differs. `updated` is set to 1 on a
// change and not reset otherwise, so the caller clears it first and can gather several merges in
// one flag.
void ROUTERCfgFileAbstractRoute_update(DDS_Long *updated, struct ROUTERCfgFileAbstractRoute *self,
                                       const struct ROUTERCfgFileAbstractRoute *newCfg) {
    ROUTERLog_preconditionNull(SUBMODULE, updated, return );
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return );
    // Writes and flags only on a real difference, so applying the same configuration twice reports
    // no change the second time.
    const auto take = [updated](DDS_Boolean *live, DDS_Boolean value) {
        if (*live != value) {
            *live = value;
            *updated = 1;
        }
    };
    take(&self->publishWithOriginalInfo, newCfg->publishWithOriginalInfo);
    take(&self->publishWithOriginalTimestamp, newCfg->publishWithOriginalTimestamp);
    take(&self->propagateDispose, newCfg->propagateDispose);
    take(&self->propagateUnregister, newCfg->propagateUnregister);
    const struct ROUTERCfgFileFilterPropagation &left = self->filterPropagation;
    const struct ROUTERCfgFileFilterPropagation &right = newCfg->filterPropagation;
    // Compared field by field, as a byte comparison could trip over padding. _isEnabledPresent is
    // left out: a difference in it alone is no change, but it is copied along when another field
    // differs.
    if (left.enabled != right.enabled || left.maxEventCount != right.maxEventCount ||
        left.maxEventDelay.sec != right.maxEventDelay.sec ||
        left.maxEventDelay.nanosec != right.maxEventDelay.nanosec) {
        self->filterPropagation = newCfg->filterPropagation;
        *updated = 1;
    }
    // Flag and period move as a pair, so a changed period counts as an update even while the
    // action is off on both sides.
    if (self->periodicActionEnabled != newCfg->periodicActionEnabled ||
        self->periodicActionPeriod.sec != newCfg->periodicActionPeriod.sec ||
        self->periodicActionPeriod.nanosec != newCfg->periodicActionPeriod.nanosec) {
        self->periodicActionEnabled = newCfg->periodicActionEnabled;
        self->periodicActionPeriod = newCfg->periodicActionPeriod;
        *updated = 1;
    }
    take(&self->dataAvailableEventEnabled, newCfg->dataAvailableEventEnabled);
}

// Runs after parse, once the route's ports can be found as children. `context` supplies the
// enclosing service and the route-level transformation, while the settings and ports are those of
// `self`; the ancestors of `self` are not consulted.
int ROUTERCfgFileAbstractRoute_setUp(struct ROUTERCfgFileAbstractRoute *self,
                                     struct ROUTERCfgFileAbstractRoute *context) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, context, return 0);

    struct ROUTERCfgFileService *service = ROUTERCfgFileAbstractRoute_getParentXmlService(context);
    if (service == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE, "get parent XML service");
        return 0;
    }
    ROUTERCfgFileMonitoring_configureEntityMonitoring(&service->monitoring,
                                                      &self->entityMonitoring);

    for (struct ROUTERCfgFileStreamPort *port = ROUTERCfgFileAbstractRoute_getFirstStreamPort(self);
         port != nullptr; port = ROUTERCfgFileAbstractRoute_getNextStreamPort(self, port)) {
        // Restricted to ports that are not DDS ports and to an explicit setting. If the route says
        // nothing about the timestamp, the port's own property is left untouched.
        if (!port->isDdsPort && self->_isPublishWithOriginalTimestampPresent &&
            !ROUTERCfgFileStreamPort_setPublishWithOriginalTimestampValue(
                port, self->publishWithOriginalTimestamp)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                                "set publish with original timestamp property");
            return 0;
        }
        // An explicit value on the route overrides what the port holds; a default does not. With
        // propagate_dispose false on the route, its ports end up false, while without the element
        // a port keeps its own value.
        if (!self->_isDefaultPropagateDispose) {
            port->propagateDispose = self->propagateDispose;
        }
        if (!self->_isDefaultPropagateUnregister) {
            port->propagateUnregister = self->propagateUnregister;
        }
    }
    // A transformation on the route settles the question, so the ports are searched only if there
    // is none. The flag is raised here but not lowered, so one taken over by copy remains.
    if (ROUTERCfgFileAbstractRoute_getXmlTransformation(context) != nullptr) {
        self->_containsTransformations = DDS_BOOLEAN_TRUE;
    } else {
        for (const struct ROUTERCfgFileStreamPort *port =
                 ROUTERCfgFileAbstractRoute_getFirstStreamPort(self);
             port != nullptr; port = ROUTERCfgFileAbstractRoute_getNextStreamPort(self, port)) {
            if (ROUTERCfgFileStreamPort_getXmlTransformation(port) != nullptr) {
                self->_containsTransformations = DDS_BOOLEAN_TRUE;
                break;
            }
        }
    }
    // Has to come after the search above, because the test reads _containsTransformations and
    // would otherwise pass a route whose ports have transformations.
    if (self->filterPropagation.enabled &&
        !ROUTERCfgFileAbstractRoute_canSupportFilterPropagation(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                            "filter propagation cannot be enabled");
        return 0;
    }
    return 1;
}

// Releases what the record owns and leaves the DOM element alone. Setting the processor pointer to
// NULL keeps a second call from deleting it again.
void ROUTERCfgFileAbstractRoute_finalize(struct ROUTERCfgFileAbstractRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERCfgFileEntityMonitoring_finalize(&self->entityMonitoring);
    if (self->_xmlDefaultProcessor != nullptr) {
        ROUTERCfgFileProcessor_delete(self->_xmlDefaultProcessor);
        self->_xmlDefaultProcessor = nullptr;
    }
}

// Logs the reason whenever it refuses. The transformation part reads a flag that setUp or copy
// fills in; asked after initialize and parse alone, the answer rests on the route kind.
DDS_Boolean ROUTERCfgFileAbstractRoute_canSupportFilterPropagation(
    const struct ROUTERCfgFileAbstractRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return DDS_BOOLEAN_FALSE);
    // _isTopicKind is set by parse, so a record that was merely initialized is refused here too.
    if (!self->_isTopicKind) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "filter propagation cannot be enabled in AutoRoute or Route");
        return DDS_BOOLEAN_FALSE;
    }
    if (self->_containsTransformations) {
        ROUTERLog_exception(
            SUBMODULE, QEL_LOG_ANY_s,
            "filter propagation cannot be enabled when transformations are present");
        return DDS_BOOLEAN_FALSE;
    }
    return DDS_BOOLEAN_TRUE;
}

// Adds an element with the tag and name of `targetPort` and no settings, then links the two, so
// that an update silent about a direction still has a port there. `self` must have its xmlObject
// set, because the parser is fetched through it.
int ROUTERCfgFileAbstractRoute_addUpdateStreamPort(
    struct ROUTERCfgFileAbstractRoute *self, const struct ROUTERCfgFileStreamPort *targetPort) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, targetPort, return 0);
    struct ROUTERCfgFileParser *parser = ROUTERXmlObject_getXmlSupport(self->xmlObject);
    ROUTERLog_preconditionNull(SUBMODULE, parser, return 0);

    // Built as a DOM element: the name is an attribute value, never spliced into markup.
    QELXMLUTILSObject *stub = QELXMLUTILSParser_parseString("<port/>");
    const char *name = QELXMLUTILSObject_getName(targetPort->xmlObject);
    // A port without a name is allowed and gives a stub without one. The placeholder tag "port" is
    // replaced by the target's own, for instance dds_input, so that the copy is recognized as a
    // port of the same direction.
    if (stub == nullptr ||
        !QELXMLUTILSObject_setTagName(stub, QELXMLUTILSObject_getTagName(targetPort->xmlObject)) ||
        (name != nullptr && !QELXMLUTILSObject_setName(stub, name))) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s,
                            "StreamPort configuration from string");
        QELXMLUTILSParser_freeDom(stub);
        return 0;
    }
    // What goes into the route is a copy, so the detached stub is freed right after, whether or
    // not the copy worked.
    QELXMLUTILSObject *child = QELXMLUTILSObject_copyAsChild(self->xmlObject, stub);
    QELXMLUTILSParser_freeDom(stub);
    if (child == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "add StreamPort to parent Route");
        return 0;
    }
    if (!ROUTERCfgFileParser_setUpdateTarget(parser, child, targetPort->xmlObject)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set update target");
        // The child already sits in the route at this point; removing it keeps a port without an
        // update target from staying behind.
        QELXMLUTILSParser_freeDom(child);
        return 0;
    }
    return 1;
}

// Starts from the record's own xmlObject. The tag is tested before narrowing, so a parent other
// than a session gives NULL.
struct ROUTERCfgFileSession *
ROUTERCfgFileAbstractRoute_getParentXmlSession(const struct ROUTERCfgFileAbstractRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(self->xmlObject);
    return tagIs(parent, "session") ? ROUTERCfgFileSession_narrow(parent) : nullptr;
}

// One step of the climb from route to session to domain route to service. A missing link yields
// NULL instead of being followed, and callers have to check for it, as setUp does.
struct ROUTERCfgFileDomainRoute *
ROUTERCfgFileAbstractRoute_getParentXmlDomainRoute(const struct ROUTERCfgFileAbstractRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    const struct ROUTERCfgFileSession *session =
        ROUTERCfgFileAbstractRoute_getParentXmlSession(self);
    return session != nullptr ? ROUTERCfgFileSession_getParentXmlDomainRoute(session) : nullptr;
}

struct ROUTERCfgFileService *
ROUTERCfgFileAbstractRoute_getParentXmlService(const struct ROUTERCfgFileAbstractRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    const struct ROUTERCfgFileDomainRoute *domainRoute =
        ROUTERCfgFileAbstractRoute_getParentXmlDomainRoute(self);
    return domainRoute != nullptr ? ROUTERCfgFileDomainRoute_getParentXmlService(domainRoute)
                                  : nullptr;
}

// The default processor has priority over a processor child in the DOM. The caller must not delete
// the result: a default one belongs to the record and goes away in finalize.
struct ROUTERCfgFileProcessor *
ROUTERCfgFileAbstractRoute_getXmlProcessor(const struct ROUTERCfgFileAbstractRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    if (self->_xmlDefaultProcessor != nullptr) {
        return self->_xmlDefaultProcessor;
    }
    const QELXMLUTILSObject *child =
        QELXMLUTILSObject_getFirstChildWithTag(self->xmlObject, "processor");
    return child != nullptr ? ROUTERCfgFileProcessor_narrow(child) : nullptr;
}

// Looks at the route's direct child only. Transformations placed on ports are asked for port by
// port, as setUp does.
struct ROUTERCfgFileTransformation *
ROUTERCfgFileAbstractRoute_getXmlTransformation(const struct ROUTERCfgFileAbstractRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    const QELXMLUTILSObject *child =
        QELXMLUTILSObject_getFirstChildWithTag(self->xmlObject, "transformation");
    return child != nullptr ? ROUTERCfgFileTransformation_narrow(child) : nullptr;
}

// Follows document order with inputs and outputs mixed, where the direction getters below filter
// the same sequence.
struct ROUTERCfgFileStreamPort *
ROUTERCfgFileAbstractRoute_getFirstStreamPort(const struct ROUTERCfgFileAbstractRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return nextPort(QELXMLUTILSObject_getFirstChild(self->xmlObject), 0);
}

// Moves on from the port's element, so that element must still be in the DOM; a loop that removes
// ports has to fetch the next one first. `self` is checked for NULL but not used to confirm that
// the port is one of its own.
struct ROUTERCfgFileStreamPort *
ROUTERCfgFileAbstractRoute_getNextStreamPort(const struct ROUTERCfgFileAbstractRoute *self,
                                             const struct ROUTERCfgFileStreamPort *port) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, port, return nullptr);
    return nextPort(QELXMLUTILSObject_getNextSibling(port->xmlObject), 0);
}

struct ROUTERCfgFileStreamPort *
ROUTERCfgFileAbstractRoute_getFirstInputStreamPort(const struct ROUTERCfgFileAbstractRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return nextPort(QELXMLUTILSObject_getFirstChild(self->xmlObject), 1);
}

// Skips outputs in between: with children input a, output x, input b, the port after a is b.
struct ROUTERCfgFileStreamPort *
ROUTERCfgFileAbstractRoute_getNextInputStreamPort(const struct ROUTERCfgFileAbstractRoute *self,
                                                  const struct ROUTERCfgFileStreamPort *port) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, port, return nullptr);
    return nextPort(QELXMLUTILSObject_getNextSibling(port->xmlObject), 1);
}

struct ROUTERCfgFileStreamPort *
ROUTERCfgFileAbstractRoute_getFirstOutputStreamPort(const struct ROUTERCfgFileAbstractRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return nextPort(QELXMLUTILSObject_getFirstChild(self->xmlObject), 2);
}

// `port` need not be an output itself, since the search just starts at the sibling behind it.
struct ROUTERCfgFileStreamPort *
ROUTERCfgFileAbstractRoute_getNextOutputStreamPort(const struct ROUTERCfgFileAbstractRoute *self,
                                                   const struct ROUTERCfgFileStreamPort *port) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, port, return nullptr);
    return nextPort(QELXMLUTILSObject_getNextSibling(port->xmlObject), 2);
}

// Walks the children on each call and stores nothing, so the result follows changes such as a port
// added for an update. Callers in a loop may prefer to keep the value. A NULL `self` gives 0, the
// same as a route without inputs.
DDS_Long ROUTERCfgFileAbstractRoute_getInputCount(const struct ROUTERCfgFileAbstractRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    DDS_Long count = 0;
    for (const struct ROUTERCfgFileStreamPort *port =
             ROUTERCfgFileAbstractRoute_getFirstInputStreamPort(self);
         port != nullptr; port = ROUTERCfgFileAbstractRoute_getNextInputStreamPort(self, port)) {
        ++count;
    }
    return count;
}

DDS_Long ROUTERCfgFileAbstractRoute_getOutputCount(const struct ROUTERCfgFileAbstractRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    DDS_Long count = 0;
    for (const struct ROUTERCfgFileStreamPort *port =
             ROUTERCfgFileAbstractRoute_getFirstOutputStreamPort(self);
         port != nullptr; port = ROUTERCfgFileAbstractRoute_getNextOutputStreamPort(self, port)) {
        ++count;
    }
    return count;
}

// Searches by name without regard to direction, unlike namedPort, so the caller checks isInput or
// isOutput if that matters. NULL means no child of that name or one that does not narrow to a
// port.
struct ROUTERCfgFileStreamPort *
ROUTERCfgFileAbstractRoute_lookUpStreamPort(const struct ROUTERCfgFileAbstractRoute *self,
                                            const char *name) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, name, return nullptr);
    const QELXMLUTILSObject *child = QELXMLUTILSObject_getChildWithName(self->xmlObject, name);
    return child != nullptr ? ROUTERCfgFileStreamPort_narrow(child) : nullptr;
}

} // extern "C"
