// The topic routes an auto route generates for the streams it matches, with their ports: kept
// apart from both classes, since they build one another's records.
#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "router/config/CfgFileAutoRouteStreamPort.h"
#include "router/config/CfgFileAutoTopicRoute.h"
#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileProcessor.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"
#include "xml/Parser.h"
#include "xml/Utils.h"

#include <cstring>
#include <string>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

namespace {

/* The generated port element: the auto-route port's tag and name, its connection and the
 * stream's names, all set as values so that any name gives a well-formed element. */
QELXMLUTILSObject *buildPortElement(const struct ROUTERCfgFileStreamPort *port,
                                    const char *streamName, const char *registeredTypeName) {
    // The skeleton is a fixed literal, so parsing never sees a caller's name. Its tags are
    // placeholders, and the setters below replace the outer tag and the first child's tag.
    QELXMLUTILSObject *element =
        QELXMLUTILSParser_parseString("<port><stream_name/><registered_type_name/></port>");
    if (element == nullptr) {
        return nullptr;
    }
    // The children are found by position, so the order in the literal matters: the stream name
    // comes first and the registered type name second.
    QELXMLUTILSObject *streamChild = QELXMLUTILSObject_getFirstChild(element);
    QELXMLUTILSObject *typeChild = QELXMLUTILSObject_getNextSibling(streamChild);
    const char *name = QELXMLUTILSObject_getName(port->xmlObject);
    // The chain stops at the first setter that fails. A DDS port gets a "participant" attribute
    // and a "topic_name" child, any other port a "connection" attribute and a "stream_name" child.
    // A port without a name simply yields an element without one.
    const bool ok =
        QELXMLUTILSObject_setTagName(element, tagOf(port->xmlObject)) &&
        (name == nullptr || QELXMLUTILSObject_setName(element, name)) &&
        QELXMLUTILSObject_setAttribute(element, port->isDdsPort ? "participant" : "connection",
                                       port->xmlConnectionName) &&
        QELXMLUTILSObject_setTagName(streamChild, port->isDdsPort ? "topic_name" : "stream_name") &&
        QELXMLUTILSObject_setText(streamChild, streamName) &&
        QELXMLUTILSObject_setText(typeChild, registeredTypeName);
    if (!ok) {
        QELXMLUTILSParser_freeDom(element);
        return nullptr;
    }
    return element;
}

/* The generated route element under the session: the name is set as a value, so a stream name
 * with markup characters names the route and nothing else. */
QELXMLUTILSObject *addRouteElement(const struct ROUTERCfgFileAutoTopicRoute *self,
                                   const char *streamName) {
    const QELXMLUTILSObject *autoElement = self->_parent.xmlObject;
    QELXMLUTILSObject *session = QELXMLUTILSObject_getParent(autoElement);
    // The route name is the auto route's name, the separator and the stream name, so auto route
    // "A" and stream "S" give "A", separator, "S". An unnamed auto route gives a name that starts
    // with the separator.
    std::string name = QELXMLUTILSObject_getName(autoElement) != nullptr
                           ? QELXMLUTILSObject_getName(autoElement)
                           : "";
    name += ROUTER_XML_AUTOROUTE_ROUTE_NAME_SEPARATOR;
    name += streamName;
    QELXMLUTILSObject *standalone = QELXMLUTILSParser_parseString("<route/>");
    if (standalone == nullptr ||
        (self->_parent._isTopicKind && !QELXMLUTILSObject_setTagName(standalone, "topic_route")) ||
        !QELXMLUTILSObject_setName(standalone, name.c_str())) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s,
                            "TopicRoute configuration from string");
        QELXMLUTILSParser_freeDom(standalone);
        return nullptr;
    }
    // The session receives a copy, so the standalone element is freed whether or not this
    // succeeds, and the element returned belongs to the session's tree. An auto route without a
    // parent ends as an add failure.
    QELXMLUTILSObject *element =
        session != nullptr ? QELXMLUTILSObject_copyAsChild(session, standalone) : nullptr;
    QELXMLUTILSParser_freeDom(standalone);
    if (element == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s,
                            "TopicRoute configuration to Session");
    }
    return element;
}

} // namespace

extern "C" {

// Builds the port of one generated route from the auto route's port: the QoS is resolved for the
// stream, a record is copied from the port, and a new element under the route is tied to that
// record. The route's element must already exist, because the port element is added beneath it.
// The record stays reachable through its element's user data, so a caller may ignore the pointer
// apart from testing it for NULL.
struct ROUTERCfgFileRouteStreamPort *ROUTERCfgFileAutoRouteStreamPort_toRouteStreamPort(
    struct ROUTERCfgFileAutoRouteStreamPort *self, struct ROUTERCfgFileTopicRoute *route,
    const char *streamName, const char *registeredTypeName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, route, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, streamName, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, registeredTypeName, return nullptr);
    struct ROUTERCfgFileStreamPort *port = &self->_parent;
    struct ROUTERCfgFileRouteStreamPort *result = nullptr;
    QELXMLUTILSObject *child = nullptr;
    QELXMLUTILSObject *standalone = nullptr;

    // Profiles with topic filters apply per stream.
    if (!ROUTERCfgFileStreamPort_getAndConfigureQos(port, streamName)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_GET_FAILURE_s, "QoS from profile");
        return nullptr;
    }
    standalone = buildPortElement(port, streamName, registeredTypeName);
    if (standalone == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s,
                            "StreamPort configuration from string");
        return nullptr;
    }
    if ((result = qel::osapi::allocateObject<ROUTERCfgFileRouteStreamPort>(
             ROUTERLog_path(SUBMODULE))) == nullptr) {
        goto done;
    }
    // The properties, both QoS values and the filter parameters are initialized before the copy
    // below, which needs valid destinations to write into.
    if (!QEL_RoutingServiceProperties_initialize(&result->_parent.properties)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "QEL_RoutingServiceProperties");
        goto done;
    }
    // A DDS port stores a pointer to its record as a property value further down, so its property
    // set must not be treated as holding strings.
    result->_parent.properties.string_values =
        port->isDdsPort ? DDS_BOOLEAN_FALSE : DDS_BOOLEAN_TRUE;
    DDS_DataReaderQos_initialize(&result->_parent.readerQos);
    DDS_DataWriterQos_initialize(&result->_parent.writerQos);
    DDS_StringSeq_initialize(&result->_parent.contentFilter.parameterSeq);
    // This has to follow the QoS step at the top, which works on the auto route's port itself; the
    // copy then takes the port as configured for this stream.
    if (ROUTERCfgFileStreamPort_copy(&result->_parent, port) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy parent object");
        goto done;
    }
    // Asserted after the copy, so that the property refers to this new record and not to anything
    // taken over from the auto route's port.
    if (port->isDdsPort &&
        !QEL_RoutingServiceProperties_assert(
            &result->_parent.properties, ROUTER_BUILTIN_DDS_ADAPTER_PORT_PROPERTY_NAME, result)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ASSERT_FAILURE_s, "dds StreamPort property");
        goto done;
    }
    result->_parent._cfgFileParser = port->_cfgFileParser;
    result->_parent.optimizeSimpleRouting = port->optimizeSimpleRouting;
    // The record gets duplicates of both names, so it does not depend on the caller's strings
    // after the return.
    result->streamName = DDS_String_dup(streamName);
    result->registeredTypeName = DDS_String_dup(registeredTypeName);
    if (result->streamName == nullptr || result->registeredTypeName == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy stream names");
        goto done;
    }
    child = QELXMLUTILSObject_copyAsChild(route->_parent.xmlObject, standalone);
    if (child == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "add StreamPort to parent Route");
        goto done;
    }
    // The record must point to its own element under the route, not to the auto route's port
    // element, before set-up runs.
    result->_parent.xmlObject = child;
    if (!attachUserData(child, result)) {
        goto done;
    }
    // Set-up comes last because it works on a record that already has its names, its element and
    // the link back from that element.
    if (!ROUTERCfgFileRouteStreamPort_setUp(ROUTERXmlObject_getXmlSupport(port->xmlObject),
                                            result)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "setup StreamPort");
        goto done;
    }
    QELXMLUTILSParser_freeDom(standalone);
    return result;

done:
    // Shared failure exit. `result` is NULL when the allocation itself failed; otherwise the
    // record's parts are finalized before its memory is returned to the heap.
    if (result != nullptr) {
        ROUTERCfgFileRouteStreamPort_finalize(result);
        QELOsapiHeap_free(result);
    }
    QELXMLUTILSParser_freeDom(child);
    QELXMLUTILSParser_freeDom(standalone);
    return nullptr;
}

// Generates the concrete route for one matched stream. The element goes into the session first,
// then the record is attached to it, filled from the auto route, given a processor and its ports,
// and set up last. A failure at any step takes the element out again, so the caller gets either a
// complete route or NULL.
struct ROUTERCfgFileTopicRoute *
ROUTERCfgFileAutoTopicRoute_createTopicRouteConfiguration(struct ROUTERCfgFileAutoTopicRoute *self,
                                                          const char *streamName,
                                                          const char *registeredTypeName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, streamName, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, registeredTypeName, return nullptr);
    struct ROUTERCfgFileParser *parser = ROUTERXmlObject_getXmlSupport(self->_parent.xmlObject);
    ROUTERLog_preconditionNull(SUBMODULE, parser, return nullptr);
    struct ROUTERCfgFileTopicRoute *route = nullptr;
    const struct ROUTERCfgFileProcessor *autoProcessor = nullptr;
    // The live auto route that this one updates, or NULL when it is no update. It serves below as
    // the fallback source of ports.
    const auto *target = static_cast<const struct ROUTERCfgFileAutoTopicRoute *>(
        ROUTERXmlObject_getUpdateTargetExtensionObject(self->_parent.xmlObject));

    // From this point the element is already part of the session, so every later failure has to
    // leave through `done` to remove it.
    QELXMLUTILSObject *element = addRouteElement(self, streamName);
    if (element == nullptr) {
        return nullptr;
    }
    if (!ROUTERXmlUtils_addSavePI(element, 0)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "save processing instruction");
        goto done;
    }
    if (!QELXMLUTILSObject_addProcessingInstruction(
            element, QEL_ROUTING_SERVICE_XML_AUTOROUTE_FQN_PI_NAME,
            self->_parent.fullName != nullptr ? self->_parent.fullName : "")) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s,
                            "AutoRoute full name processing instruction");
        goto done;
    }
    if ((route = qel::osapi::allocateObject<ROUTERCfgFileTopicRoute>(ROUTERLog_path(SUBMODULE))) ==
        nullptr) {
        goto done;
    }
    route->_parent.xmlObject = element;
    route->_parent.name = QELXMLUTILSObject_getName(element);
    route->_parent.fullName = fullNameOf(element);
    // These two fields mark the route as generated and lead back to the auto route it came from.
    // The record keeps a plain pointer, so it relies on that auto route staying in place.
    route->_fromAutoRoute = 1;
    route->_xmlAutoRoute = self;
    route->_parent.routeTypes = DDS_BOOLEAN_TRUE;
    // From here on the parser's deletion of the element releases the record and its ports.
    if (route->_parent.fullName == nullptr || !attachUserData(element, route)) {
        // The element does not carry the record yet, so deleting the element would not release it.
        // The record is freed here, and the NULL tells the exit below to free just the element.
        QELOsapiHeap_free(route);
        route = nullptr;
        goto done;
    }
    if (ROUTERCfgFileAbstractRoute_copy(&route->_parent, &self->_parent) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy parent object");
        goto done;
    }

    autoProcessor = ROUTERCfgFileAbstractRoute_getXmlProcessor(&self->_parent);
    if (autoProcessor != nullptr) {
        // The route gets a processor record of its own: one that leads to this route.
        route->_parent._xmlDefaultProcessor = ROUTERCfgFileProcessor_newFromParameters(
            parser, &route->_parent, autoProcessor->pluginName);
        if (route->_parent._xmlDefaultProcessor == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "processor configuration");
            goto done;
        }
        // Creation was given only the parser, the owning route and the plugin name; the
        // processor's remaining settings come from this copy.
        if (ROUTERCfgFileProcessor_copy(route->_parent._xmlDefaultProcessor, autoProcessor) ==
            nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy processor configuration");
            goto done;
        }
    }

    {
        // The enclosing braces are needed: C++ forbids a goto that jumps past an initialized
        // variable into its scope, and the earlier jumps to `done` would do that with `input` and
        // `output`.
        struct ROUTERCfgFileAutoRouteStreamPort *input =
            ROUTERCfgFileAutoTopicRoute_getInputStreamPort(self);
        // An update may leave out a port it does not change, in which case the live auto route's
        // port is used. If neither has one, the route is generated without an input, which is not
        // treated as a failure.
        if (input == nullptr && target != nullptr) {
            input = ROUTERCfgFileAutoTopicRoute_getInputStreamPort(target);
        }
        if (input != nullptr && ROUTERCfgFileAutoRouteStreamPort_toRouteStreamPort(
                                    input, route, streamName, registeredTypeName) == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "add input StreamPort to TopicRoute configuration");
            goto done;
        }
        struct ROUTERCfgFileAutoRouteStreamPort *output =
            ROUTERCfgFileAutoTopicRoute_getOutputStreamPort(self);
        // The output follows the same rule independently, so an update that gives only an input
        // combines its own input with the live output.
        if (output == nullptr && target != nullptr) {
            output = ROUTERCfgFileAutoTopicRoute_getOutputStreamPort(target);
        }
        if (output != nullptr && ROUTERCfgFileAutoRouteStreamPort_toRouteStreamPort(
                                     output, route, streamName, registeredTypeName) == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "add output StreamPort to TopicRoute configuration");
            goto done;
        }
    }
    // Runs after both ports have been added, since a route's set-up expects its children to have
    // their records.
    if (!ROUTERCfgFileTopicRoute_setUp(parser, route)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "setup TopicRoute");
        goto done;
    }
    return route;

done:
    // Without an attached record, the bare element is all there is to free. With one, the parser
    // must delete the entity so that the record and any ports already added go too.
    if (route == nullptr) {
        QELXMLUTILSParser_freeDom(element);
    } else {
        ROUTERCfgFileParser_deleteEntity(parser, element);
    }
    return nullptr;
}

// Undoes createTopicRouteConfiguration by having the parser delete the route's element, which
// releases the record with it. The `route` pointer is dangling after a successful return and must
// not be used again.
int ROUTERCfgFileAutoTopicRoute_deleteTopicRouteConfiguration(
    struct ROUTERCfgFileTopicRoute *route) {
    ROUTERLog_preconditionNull(SUBMODULE, route, return 0);
    QELXMLUTILSObject *element = route->_parent.xmlObject;
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    struct ROUTERCfgFileParser *parser = ROUTERXmlObject_getXmlSupport(element);
    ROUTERLog_preconditionNull(SUBMODULE, parser, return 0);
    ROUTERCfgFileParser_deleteEntity(parser, element);
    return 1;
}

} // extern "C"
