/*
 * Holds the configuration record of an auto route, which is a thin layer over the abstract route
 * in its `_parent` member. Preparing, setting up, parsing, copying and finalizing pass through to
 * that parent, and the kAutoTopicRoute table joins these steps into the life cycle that the two
 * macros generate. Updating is the part with logic of its own: it matches the input and output
 * ports of the new configuration with those of the live route, applies them, and then merges the
 * route's settings and XML element.
 */
#include "router/config/CfgFileAutoTopicRoute.h"

#include "router/config/CfgFileAutoRouteStreamPort.h"
#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileProcessor.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"
#include "xml/Parser.h"
#include "xml/Utils.h"

#include <string>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

namespace {

// Valid just for ports that were created as auto route ports, since the cast checks nothing. A
// null port stays null, and the update relies on that to recognise a port the new configuration
// leaves out.
struct ROUTERCfgFileAutoRouteStreamPort *asAutoPort(struct ROUTERCfgFileStreamPort *port) {
    return reinterpret_cast<struct ROUTERCfgFileAutoRouteStreamPort *>(port);
}

int prepare(struct ROUTERCfgFileAutoTopicRoute *self, struct ROUTERCfgFileParser *parser,
            QELXMLUTILSObject *element) {
    if (!ROUTERCfgFileAbstractRoute_initialize(&self->_parent, parser, element)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "ROUTERCfgFileAbstractRoute");
        return 0;
    }
    return 1;
}

// With a live route, self is the copy that carries an update, and the live route becomes the
// context given to the parent's set-up. On a first load there is no live route and self is its own
// context.
int setUp(struct ROUTERCfgFileAutoTopicRoute *self, struct ROUTERCfgFileAutoTopicRoute *live,
          struct ROUTERCfgFileParser *) {
    struct ROUTERCfgFileAutoTopicRoute *context = live != nullptr ? live : self;
    if (!ROUTERCfgFileAbstractRoute_setUp(&self->_parent, &context->_parent)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "setup parent");
        return 0;
    }
    return 1;
}

const ConfigurationClass<struct ROUTERCfgFileAutoTopicRoute> kAutoTopicRoute = {
    .prepare = prepare,
    .copy = ROUTERCfgFileAutoTopicRoute_copy,
    .parse = ROUTERCfgFileAutoTopicRoute_parse,
    .finalize = ROUTERCfgFileAutoTopicRoute_finalize,
    .elementOf =
        [](const struct ROUTERCfgFileAutoTopicRoute *self) { return self->_parent.xmlObject; },
    .setUp = setUp,
};

} // namespace

extern "C" {

ROUTER_CFG_FILE_DEFINE_LIFE_CYCLE(ROUTERCfgFileAutoTopicRoute, kAutoTopicRoute)
ROUTER_CFG_FILE_DEFINE_SET_UP(ROUTERCfgFileAutoTopicRoute, kAutoTopicRoute)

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
    // The parent's copy returns a pointer to the parent part, so its result serves as a success
    // test and the caller gets back self, or null on failure.
    return ROUTERCfgFileAbstractRoute_copy(&self->_parent, &source->_parent) != nullptr ? self
                                                                                        : nullptr;
}

int ROUTERCfgFileAutoTopicRoute_update(DDS_Long *updated, struct ROUTERCfgFileAutoTopicRoute *self,
                                       const struct ROUTERCfgFileAutoTopicRoute *newCfg) {
    ROUTERLog_preconditionNull(SUBMODULE, updated, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    // Pairs the live port with the new one for each direction, input first. Both loops below walk
    // this same table, so the checks and the changes cover the same ports in the same order, and a
    // failure in either is logged with the same text.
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
        // A direction that the update does not mention keeps its live settings. An update with
        // just an output therefore skips the first row and goes on to check the second.
        if (port.value == nullptr) {
            continue;
        }
        // The order of the tests matters: the live port must be known to exist before its element
        // is compared and its parent passed on. The element test compares pointers, so the update
        // has to resolve to this very port and not to one that merely looks the same.
        if (port.live == nullptr ||
            ROUTERXmlObject_getUpdateTarget(port.value->_parent.xmlObject) !=
                port.live->_parent.xmlObject ||
            !ROUTERCfgFileStreamPort_checkUpdate(&port.live->_parent, &port.value->_parent)) {
            logParseFailure(port.value->_parent.xmlObject, "no such port to update");
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, port.what);
            return 0;
        }
    }
    // Needs no null test on the live port, because the loop above has already returned if a new
    // port had no live counterpart.
    for (const auto &port : ports) {
        if (port.value != nullptr &&
            !ROUTERCfgFileAutoRouteStreamPort_update(updated, port.live, port.value)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, port.what);
            return 0;
        }
    }
    // The same `updated` pointer goes to the ports and to the parent, so the caller reads one flag
    // for the whole route.
    ROUTERCfgFileAbstractRoute_update(updated, &self->_parent, &newCfg->_parent);
    // Merges the route's own element after the port updates, so that later reads of the live XML
    // agree with the settings held in the records.
    if (!ROUTERXmlObject_mergeUpdate(self->_parent.xmlObject, newCfg->_parent.xmlObject)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update xml object");
        return 0;
    }
    // Runs after the merge because the merge works on the live element's children; sorting them by
    // the route tag list beforehand would not cover what the merge brings in.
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

} // extern "C"
