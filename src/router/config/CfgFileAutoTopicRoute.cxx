#include "router/config/CfgFileAutoTopicRoute.h"

#include "osapi/Heap.h"
#include "router/config/CfgFileAutoRouteStreamPort.h"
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

struct ROUTERCfgFileAutoRouteStreamPort *asAutoPort(struct ROUTERCfgFileStreamPort *port) {
    return reinterpret_cast<struct ROUTERCfgFileAutoRouteStreamPort *>(port);
}

/* The generated route element under the session: the name is set as a value, so a stream name
 * with markup characters names the route and nothing else. */
QELXMLUTILSObject *addRouteElement(const struct ROUTERCfgFileAutoTopicRoute *self,
                                   const char *streamName) {
    const QELXMLUTILSObject *autoElement = self->_parent.xmlObject;
    QELXMLUTILSObject *session = QELXMLUTILSObject_getParent(autoElement);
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

DDS_Boolean
ROUTERCfgFileAutoTopicRoute_isXmlAutoTopicRouteObject(const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return DDS_BOOLEAN_FALSE);
    return tagIs(element, "auto_topic_route") || tagIs(element, "auto_route");
}

struct ROUTERCfgFileAutoTopicRoute *
ROUTERCfgFileAutoTopicRoute_narrow(const QELXMLUTILSObject *element) {
    return router::config::narrowElement<struct ROUTERCfgFileAutoTopicRoute>(
        element, ROUTERCfgFileAutoTopicRoute_isXmlAutoTopicRouteObject);
}

ROUTER_CFG_FILE_DEFINE_NEW_DELETE(ROUTERCfgFileAutoTopicRoute)

int ROUTERCfgFileAutoTopicRoute_initialize(struct ROUTERCfgFileAutoTopicRoute *self,
                                           struct ROUTERCfgFileParser *parser,
                                           QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    std::memset(self, 0, sizeof *self);
    if (!ROUTERCfgFileAbstractRoute_initialize(&self->_parent, parser, element)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "ROUTERCfgFileAbstractRoute");
        return 0;
    }
    if (!copyUpdateTargetAndParse(self, element, QEL_LOG_ANY_s, ROUTERCfgFileAutoTopicRoute_copy,
                                  ROUTERCfgFileAutoTopicRoute_parse)) {
        goto done;
    }
    return 1;

done:
    ROUTERCfgFileAutoTopicRoute_finalize(self);
    return 0;
}

int ROUTERCfgFileAutoTopicRoute_parse(struct ROUTERCfgFileAutoTopicRoute *self,
                                      const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    if (!ROUTERCfgFileAbstractRoute_parse(&self->_parent, element)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parse parent");
        return 0;
    }
    return 1;
}

struct ROUTERCfgFileAutoTopicRoute *
ROUTERCfgFileAutoTopicRoute_copy(struct ROUTERCfgFileAutoTopicRoute *self,
                                 const struct ROUTERCfgFileAutoTopicRoute *source) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, source, return nullptr);
    return ROUTERCfgFileAbstractRoute_copy(&self->_parent, &source->_parent) != nullptr ? self
                                                                                        : nullptr;
}

int ROUTERCfgFileAutoTopicRoute_setUp(struct ROUTERCfgFileParser *parser, void *object) {
    (void)parser;
    ROUTERLog_preconditionNull(SUBMODULE, object, return 0);
    auto *self = static_cast<struct ROUTERCfgFileAutoTopicRoute *>(object);
    auto *target = static_cast<struct ROUTERCfgFileAutoTopicRoute *>(
        ROUTERXmlObject_getUpdateTargetExtensionObject(self->_parent.xmlObject));
    struct ROUTERCfgFileAutoTopicRoute *context = target != nullptr ? target : self;
    if (!ROUTERCfgFileAbstractRoute_setUp(&self->_parent, &context->_parent)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "setup parent");
        return 0;
    }
    return 1;
}

int ROUTERCfgFileAutoTopicRoute_update(DDS_Long *updated, struct ROUTERCfgFileAutoTopicRoute *self,
                                       const struct ROUTERCfgFileAutoTopicRoute *newCfg) {
    ROUTERLog_preconditionNull(SUBMODULE, updated, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    const struct {
        struct ROUTERCfgFileAutoRouteStreamPort *live;
        const struct ROUTERCfgFileAutoRouteStreamPort *value;
        const char *what;
    } ports[] = {
        {ROUTERCfgFileAutoTopicRoute_getInputStreamPort(self),
         ROUTERCfgFileAutoTopicRoute_getInputStreamPort(newCfg), "update input configuration"},
        {ROUTERCfgFileAutoTopicRoute_getOutputStreamPort(self),
         ROUTERCfgFileAutoTopicRoute_getOutputStreamPort(newCfg), "update output configuration"},
    };
    // Every port of the update must be this route's port of the same name and kind; all are
    // checked before anything changes, and the route's own settings change last.
    for (const auto &port : ports) {
        if (port.value == nullptr) {
            continue;
        }
        if (port.live == nullptr ||
            ROUTERXmlObject_getUpdateTarget(port.value->_parent.xmlObject) !=
                port.live->_parent.xmlObject ||
            !ROUTERCfgFileStreamPort_checkUpdate(&port.live->_parent, &port.value->_parent)) {
            logParseFailure(port.value->_parent.xmlObject, "no such port to update");
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, port.what);
            return 0;
        }
    }
    for (const auto &port : ports) {
        if (port.value != nullptr &&
            !ROUTERCfgFileAutoRouteStreamPort_update(updated, port.live, port.value)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, port.what);
            return 0;
        }
    }
    ROUTERCfgFileAbstractRoute_update(updated, &self->_parent, &newCfg->_parent);
    if (!ROUTERXmlObject_mergeUpdate(self->_parent.xmlObject, newCfg->_parent.xmlObject)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update xml object");
        return 0;
    }
    QELXMLUTILSUtils_sortChildren(self->_parent.xmlObject, ROUTER_XML_ROUTE_TAGS,
                                  ROUTER_XML_ROUTE_TAG_COUNT);
    return 1;
}

void ROUTERCfgFileAutoTopicRoute_finalize(struct ROUTERCfgFileAutoTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERCfgFileAbstractRoute_finalize(&self->_parent);
}

struct ROUTERCfgFileAutoRouteStreamPort *
ROUTERCfgFileAutoTopicRoute_getInputStreamPort(const struct ROUTERCfgFileAutoTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return asAutoPort(ROUTERCfgFileAbstractRoute_getFirstInputStreamPort(&self->_parent));
}

struct ROUTERCfgFileAutoRouteStreamPort *
ROUTERCfgFileAutoTopicRoute_getOutputStreamPort(const struct ROUTERCfgFileAutoTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return asAutoPort(ROUTERCfgFileAbstractRoute_getFirstOutputStreamPort(&self->_parent));
}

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
    const auto *target = static_cast<const struct ROUTERCfgFileAutoTopicRoute *>(
        ROUTERXmlObject_getUpdateTargetExtensionObject(self->_parent.xmlObject));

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
    if (QELOsapiHeap_allocateStructT(&route, struct ROUTERCfgFileTopicRoute) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                            static_cast<int>(sizeof(struct ROUTERCfgFileTopicRoute)));
        goto done;
    }
    route->_parent.xmlObject = element;
    route->_parent.name = QELXMLUTILSObject_getName(element);
    route->_parent.fullName = fullNameOf(element);
    route->_fromAutoRoute = 1;
    route->_xmlAutoRoute = self;
    route->_parent.routeTypes = DDS_BOOLEAN_TRUE;
    // From here on the parser's deletion of the element releases the record and its ports.
    if (route->_parent.fullName == nullptr || !attachUserData(element, route)) {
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
        if (ROUTERCfgFileProcessor_copy(route->_parent._xmlDefaultProcessor, autoProcessor) ==
            nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "copy processor configuration");
            goto done;
        }
    }

    {
        struct ROUTERCfgFileAutoRouteStreamPort *input =
            ROUTERCfgFileAutoTopicRoute_getInputStreamPort(self);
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
    if (!ROUTERCfgFileTopicRoute_setUp(parser, route)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "setup TopicRoute");
        goto done;
    }
    return route;

done:
    if (route == nullptr) {
        QELXMLUTILSParser_freeDom(element);
    } else {
        ROUTERCfgFileParser_deleteEntity(parser, element);
    }
    return nullptr;
}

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
