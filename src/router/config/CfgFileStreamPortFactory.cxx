/*
 * Chooses between the route port and the auto-route port by the parent of the XML element, then
 * passes creation, set-up and deletion to the matching class. The object stores no class tag, so
 * set-up and deletion look the parent up again through the port's xmlObject.
 */
#include "router/config/CfgFileStreamPortFactory.h"

#include "router/config/CfgFileAutoRouteStreamPort.h"
#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileKinds.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

namespace {

bool underRoute(const QELXMLUTILSObject *element) {
    const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(element);
    return parent != nullptr && ROUTERCfgFileTopicRoute_isXmlTopicRouteObject(parent);
}

} // namespace

extern "C" {

void *ROUTERCfgFileStreamPortFactory_new(struct ROUTERCfgFileParser *parser,
                                         QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, element, return nullptr);
    const QELXMLUTILSObject *parent = QELXMLUTILSObject_getParent(element);
    if (parent != nullptr && ROUTERCfgFileTopicRoute_isXmlTopicRouteObject(parent)) {
        return ROUTERCfgFileRouteStreamPort_new(parser, element);
    }
    if (parent != nullptr && ROUTERCfgFileAutoTopicRoute_isXmlAutoTopicRouteObject(parent)) {
        return ROUTERCfgFileAutoRouteStreamPort_new(parser, element);
    }
    // A missing or unsuitable parent yields no object, so later calls need to tell only two
    // classes apart.
    logParseFailure(element, "invalid parent");
    return nullptr;
}

int ROUTERCfgFileStreamPortFactory_setUp(struct ROUTERCfgFileParser *parser, void *object) {
    ROUTERLog_preconditionNull(SUBMODULE, object, return 0);
    const auto *port = static_cast<const struct ROUTERCfgFileStreamPort *>(object);
    if (underRoute(port->xmlObject)) {
        return ROUTERCfgFileRouteStreamPort_setUp(parser, object);
    }
    // Whatever is not under a route counts as an auto-route port, since creation accepts no third
    // parent.
    return ROUTERCfgFileAutoRouteStreamPort_setUp(parser, object);
}

void ROUTERCfgFileStreamPortFactory_delete(void *object) {
    ROUTERLog_preconditionNull(SUBMODULE, object, return );
    const auto *port = static_cast<const struct ROUTERCfgFileStreamPort *>(object);
    // The class is read before the port is released, so its XML element and parent must still
    // exist here.
    if (underRoute(port->xmlObject)) {
        ROUTERCfgFileRouteStreamPort_delete(object);
    } else {
        ROUTERCfgFileAutoRouteStreamPort_delete(object);
    }
}

} // extern "C"
