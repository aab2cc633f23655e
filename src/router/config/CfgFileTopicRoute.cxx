/*
 * Fills, updates and completes the configuration record of a route, and rejects settings that do
 * not fit together. Reading and copying are handed to the base record `_parent`; the work
 * particular to a route lies in `setUp`, which runs its steps in order and stops at the first that
 * fails. Default processor, simple routing, transformations and stream query proxy come first, and
 * the type check last, because it compares types that the transformations have been given by then.
 * Some steps also take a `context` route: the route itself on a first set-up, the live route when
 * the record is an update's copy.
 */
#include "router/config/CfgFileTopicRoute.h"

#include "router/config/CfgFileAutoTopicRoute.h"
#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileProcessor.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/CfgFileTransformation.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "xml/Messages.h"
#include "xml/Utils.h"

#include <cstdio>
#include <cstring>

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

namespace {

// Follows the quoted type name in a type error, so that a type supplied by a transformation can be
// told from one declared on the port itself. Ports without a transformation use an empty mark.
const char *const kFromTransformation = " (from transformation)";

// Lets a name that may be null go to `strcmp`, to `%s` and to the setters that refuse null. A null
// name therefore compares equal to an empty one.
const char *textOr(const char *text) {
    return text != nullptr ? text : "";
}

// A processor counts as custom only when it names a plugin other than the built-in one. No
// processor, or one without a plugin name, is treated like the default: the type check still
// applies and simple routing is not refused on its account.
bool isCustomProcessor(const struct ROUTERCfgFileProcessor *processor) {
    return processor != nullptr && processor->pluginName != nullptr &&
           std::strcmp(processor->pluginName, ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME) != 0;
}

// The caller picks the level, since a refusal matters more when the configuration asked for the
// optimisation than when it was merely on. The route's element supplies the line and tag that
// locate the message.
void optimizationWarning(const struct ROUTERCfgFileTopicRoute *self, unsigned int levelBit,
                         const char *text) {
    const QELXMLUTILSObject *element = self->_parent.xmlObject;
    QELLog_log(ROUTER_LOG_MODULE_ID, SUBMODULE, levelBit, QELXMLUTILS_LOG_PARSER_PARSE_WARNING_dss,
               lineOf(element), tagOf(element), text);
}

// The cast relies on `_parent` being the first member of the route port record, and on the port
// really belonging to a route. Null stays null, so the results of the first and next functions can
// be passed straight through.
struct ROUTERCfgFileRouteStreamPort *asRoutePort(struct ROUTERCfgFileStreamPort *port) {
    return reinterpret_cast<struct ROUTERCfgFileRouteStreamPort *>(port);
}

/* The type a port contributes to the check: its transformation's far side when it has one. */
struct PortType {
    // Borrowed from the port or its transformation and not null, because `typeOfPort` turns a
    // missing name into an empty string.
    const char *name;
    // May be null when the type is not known; the equivalence test is then left out for that pair.
    const DDS_TypeCode *code;
    const char *mark;
};

// Gives the type as seen from inside the route. An input's transformation hands its output to the
// route, and an output's transformation receives its input from the route, so the side that faces
// the route is opposite to the port's direction. For example, an input port of type A with a
// transformation from A to B contributes B.
PortType typeOfPort(const struct ROUTERCfgFileRouteStreamPort *port) {
    const struct ROUTERCfgFileTransformation *transformation =
        ROUTERCfgFileStreamPort_getXmlTransformation(&port->_parent);
    if (transformation != nullptr) {
        if (port->_parent.isInput) {
            return {textOr(transformation->outputRegisteredTypeName),
                    transformation->outputTypeCode, kFromTransformation};
        }
        return {textOr(transformation->inputRegisteredTypeName), transformation->inputTypeCode,
                kFromTransformation};
    }
    return {textOr(ROUTERCfgFileRouteStreamPort_getRegisteredTypeName(port)),
            ROUTERCfgFileRouteStreamPort_getTypeCode(port), ""};
}

// Compares each input with each output and stops at the first pair that does not match: 2 inputs
// and 3 outputs give up to 6 comparisons. A route with no inputs or no outputs passes, as there is
// no pair to compare. Run it only after the transformations have their types.
bool checkTypes(const struct ROUTERCfgFileTopicRoute *self, const char *routeName) {
    const struct ROUTERCfgFileAbstractRoute *route = &self->_parent;
    for (struct ROUTERCfgFileStreamPort *input =
             ROUTERCfgFileAbstractRoute_getFirstInputStreamPort(route);
         input != nullptr;
         input = ROUTERCfgFileAbstractRoute_getNextInputStreamPort(route, input)) {
        const PortType in = typeOfPort(asRoutePort(input));
        for (struct ROUTERCfgFileStreamPort *output =
                 ROUTERCfgFileAbstractRoute_getFirstOutputStreamPort(route);
             output != nullptr;
             output = ROUTERCfgFileAbstractRoute_getNextOutputStreamPort(route, output)) {
            const PortType out = typeOfPort(asRoutePort(output));
            // Built-in types are recognised by registered name alone, so this works even for ports
            // without a type code.
            const bool inBuiltin = ROUTERCfgFileRouteStreamPort_isBuiltinType(in.name) != 0;
            const bool outBuiltin = ROUTERCfgFileRouteStreamPort_isBuiltinType(out.name) != 0;
            const char *format = nullptr;
            if (inBuiltin != outBuiltin) {
                format = "Mixing built-in and regular types for Topic Route (name='%s') and no "
                         "custom processor has been specified. Input type: '%s'%s; Output type: "
                         "'%s'%s.";
            } else if (inBuiltin && outBuiltin) {
                // Two built-in types are compared by name, and their type codes are not consulted.
                if (std::strcmp(in.name, out.name) != 0) {
                    format = "Different built-in types found for Topic Route (name='%s') and no "
                             "custom processor has been specified. Input type: '%s'%s; Output "
                             "type: '%s'%s.";
                }
            } else if (in.code != nullptr && out.code != nullptr) {
                // The exception code separates a comparison that could not be made from one that
                // answered no. Both fail the check, but with different messages.
                DDS_ExceptionCode_t ex = DDS_NO_EXCEPTION_CODE;
                const DDS_Boolean equivalent = DDS_TypeCode_equivalent(out.code, in.code, &ex);
                if (ex != DDS_NO_EXCEPTION_CODE) {
                    ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILURE_TEMPLATE,
                                        "error while checking type equivalence");
                    return false;
                }
                if (!equivalent) {
                    format = "Non-equivalent types found for Topic Route (name='%s') and no "
                             "custom processor has been specified. Input type: '%s'%s; Output "
                             "type: '%s'%s.";
                }
            }
            // All three formats take the same five arguments in the same order: route name, input
            // type and mark, output type and mark. A new format must keep to that, and `snprintf`
            // cuts a message that is too long for the buffer.
            if (format != nullptr) {
                char text[2048];
                std::snprintf(text, sizeof text, format, textOr(routeName), in.name, in.mark,
                              out.name, out.mark);
                ROUTERLog_exception(SUBMODULE, QEL_LOG_CONFIG_FAILURE_TEMPLATE, text);
                return false;
            }
        }
    }
    return true;
}

// Only the base record is initialised from the element; the auto-route link is not touched here.
int prepare(struct ROUTERCfgFileTopicRoute *self, struct ROUTERCfgFileParser *parser,
            QELXMLUTILSObject *element) {
    if (!ROUTERCfgFileAbstractRoute_initialize(&self->_parent, parser, element)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "ROUTERCfgFileAbstractRoute");
        return 0;
    }
    return 1;
}

// One side of the route's transformation: its registered type name and type code are those of
// the route's first port on that side.
struct TransformationSide {
    // Names the step in the log when setting the type name fails.
    const char *step;
    // May return null for a route without a port on this side; the side is then skipped.
    struct ROUTERCfgFileRouteStreamPort *(*firstPort)(const struct ROUTERCfgFileTopicRoute *);
    int (*setTypeName)(struct ROUTERCfgFileTransformation *, const char *);
    // Pointer to the member that receives the type code, so that one loop can serve both the input
    // and the output side.
    const DDS_TypeCode *ROUTERCfgFileTransformation::*typeCode;
};

const TransformationSide kTransformationSides[] = {
    {"set Transformation input registered type name",
     ROUTERCfgFileTopicRoute_getFirstInputStreamPort,
     ROUTERCfgFileTransformation_setInputRegisteredTypeName,
     &ROUTERCfgFileTransformation::inputTypeCode},
    {"set Transformation output registered type name",
     ROUTERCfgFileTopicRoute_getFirstOutputStreamPort,
     ROUTERCfgFileTransformation_setOutputRegisteredTypeName,
     &ROUTERCfgFileTransformation::outputTypeCode},
};

// A route without a processor of its own gets the default one, made once for the route's first
// set-up (an update's copy and the routes of an auto route's update keep the live one's).
int setUpDefaultProcessor(struct ROUTERCfgFileAbstractRoute *route,
                          const struct ROUTERCfgFileTopicRoute *context, bool isUpdateCopy) {
    // The routes of an auto route do not carry the update mark themselves. It is looked up on the
    // auto route's element, which has an update target only while it describes an update of
    // another one.
    const bool partOfAutoRouteUpdate =
        context->_fromAutoRoute && context->_xmlAutoRoute != nullptr &&
        ROUTERXmlObject_getUpdateTarget(context->_xmlAutoRoute->_parent.xmlObject) != nullptr;
    // The processor is looked for on `context`. This test must come before the creation call,
    // which returns null for a route that already has a processor and would then be reported as a
    // failure.
    if (isUpdateCopy || partOfAutoRouteUpdate ||
        ROUTERCfgFileAbstractRoute_getXmlProcessor(&context->_parent) != nullptr) {
        return 1;
    }
    // Past the test above the record is no update copy, so `route` is the base of `context` and
    // the processor lands on the live record.
    route->_xmlDefaultProcessor =
        ROUTERCfgFileAbstractRoute_createDefaultProcessorConfiguration(route);
    if (route->_xmlDefaultProcessor == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s,
                            "default processor configuration");
        return 0;
    }
    return 1;
}

// Simple routing optimisation stays on only where the route allows it; asked for explicitly, it
// must be allowed.
int setUpSimpleRouting(struct ROUTERCfgFileTopicRoute *self) {
    // The support check runs only while the optimisation is on, so a route that has it off logs no
    // refusal.
    struct ROUTERCfgFileAbstractRoute *route = &self->_parent;
    if (!route->optimizeSimpleRouting ||
        ROUTERCfgFileTopicRoute_canSupportSimpleRouteOptimization(self)) {
        return 1;
    }
    // The same refusal has two outcomes. With the setting present in the configuration the set-up
    // fails; without it the optimisation is quietly turned off below and the set-up goes on.
    if (route->_isOptimizeSimpleRoutingPresent) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "simple route optimization cannot be enabled with current route "
                            "settings");
        return 0;
    }
    route->optimizeSimpleRouting = DDS_BOOLEAN_FALSE;
    return 1;
}

// The route's own transformation takes its types from the route's first input and output.
int setUpRouteTransformation(struct ROUTERCfgFileAbstractRoute *route,
                             struct ROUTERCfgFileTopicRoute *context) {
    // The element is looked up under the record's own XML object, so an update's copy gets its own
    // transformation filled in, while the port types come from `context`, the live route.
    const QELXMLUTILSObject *element =
        QELXMLUTILSObject_getFirstChildWithTag(route->xmlObject, "transformation");
    struct ROUTERCfgFileTransformation *transformation =
        element != nullptr ? ROUTERCfgFileTransformation_narrow(element) : nullptr;
    if (transformation == nullptr) {
        return 1;
    }
    // Taking the types from the first port of each side is right only if the other ports of that
    // side have the same type name, which this check ensures beforehand.
    if (!ROUTERCfgFileTopicRoute_canSupportTransformation(context)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "TopicRoute configuration cannot support a Transformation");
        return 0;
    }
    for (const TransformationSide &side : kTransformationSides) {
        const struct ROUTERCfgFileRouteStreamPort *port = side.firstPort(context);
        if (port == nullptr) {
            continue;
        }
        // The setters refuse null, so a port without a type name passes an empty string.
        if (!side.setTypeName(transformation, textOr(port->registeredTypeName))) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, side.step);
            return 0;
        }
        // Without a type code on the port, the one already stored in the transformation is left as
        // it is. The pointer is shared with the port, not copied.
        if (ROUTERCfgFileRouteStreamPort_hasTypeCode(port)) {
            transformation->*side.typeCode = port->typeCode;
        }
    }
    return 1;
}

// The transformations of the route's ports, set up with the route's first set-up.
int setUpPortTransformations(struct ROUTERCfgFileTopicRoute *self) {
    // Goes through inputs and outputs alike, and ports without a transformation are passed over.
    // `setUp` skips this step for an update's copy.
    struct ROUTERCfgFileAbstractRoute *route = &self->_parent;
    for (struct ROUTERCfgFileStreamPort *port =
             ROUTERCfgFileAbstractRoute_getFirstStreamPort(route);
         port != nullptr; port = ROUTERCfgFileAbstractRoute_getNextStreamPort(route, port)) {
        struct ROUTERCfgFileTransformation *transformation =
            ROUTERCfgFileStreamPort_getXmlTransformation(port);
        if (transformation != nullptr &&
            !ROUTERCfgFileTopicRoute_setupTransformation(self, transformation)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                "setup Transformation configuration");
            return 0;
        }
    }
    return 1;
}

// A stream query proxy answers queries from the route's DDS outputs, with the QoS its mode needs.
int setUpStreamQueryProxy(struct ROUTERCfgFileAbstractRoute *route) {
    if (!route->streamQueryProxy.isEnabled) {
        return 1;
    }
    // Transformations rule out the proxy only when its enabled setting is present in the
    // configuration.
    if (route->streamQueryProxy._isEnabledPresent && route->_containsTransformations) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "stream query proxy cannot be enabled if transformations are present");
        return 0;
    }
    for (struct ROUTERCfgFileStreamPort *port =
             ROUTERCfgFileAbstractRoute_getFirstOutputStreamPort(route);
         port != nullptr; port = ROUTERCfgFileAbstractRoute_getNextOutputStreamPort(route, port)) {
        if (!port->isDdsPort) {
            continue;
        }
        // These assignments override whatever writer QoS the port was configured with. The default
        // flag is cleared with them, so that the port no longer counts as having default writer
        // QoS.
        port->writerQos.topic_query_dispatch.enable = DDS_BOOLEAN_TRUE;
        port->_isDefaultWriterQos = DDS_BOOLEAN_FALSE;
        // Propagation makes the writer volatile and leaves its reliability alone. Dispatch needs
        // samples to be kept and delivered on request, hence reliable and transient local
        // together.
        switch (route->streamQueryProxy.mode) {
        case ROUTER_STREAM_QUERY_PROXY_MODE_PROPAGATION:
            port->writerQos.durability.kind = DDS_VOLATILE_DURABILITY_QOS;
            break;
        case ROUTER_STREAM_QUERY_PROXY_MODE_DISPATCH:
            port->writerQos.reliability.kind = DDS_RELIABLE_RELIABILITY_QOS;
            port->writerQos.durability.kind = DDS_TRANSIENT_LOCAL_DURABILITY_QOS;
            break;
        default:
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "invalid stream query proxy mode");
            return 0;
        }
    }
    return 1;
}

// An update's copy (`live` set) is checked against the live route it updates.
int setUp(struct ROUTERCfgFileTopicRoute *self, struct ROUTERCfgFileTopicRoute *live,
          struct ROUTERCfgFileParser *) {
    struct ROUTERCfgFileAbstractRoute *route = &self->_parent;
    const bool isUpdateCopy = live != nullptr;
    // Holds the route whose processor, ports and name are consulted where the update's copy cannot
    // answer for itself. On a first set-up it is the same record as `self`.
    struct ROUTERCfgFileTopicRoute *context = isUpdateCopy ? live : self;

    if (!ROUTERCfgFileAbstractRoute_setUp(route, &context->_parent)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "setup parent");
        return 0;
    }
    // The order matters. The route's transformation and those of the ports must have their types
    // before `checkTypes` reads them, and short-circuit evaluation keeps a later step from running
    // after a failed one. Port transformations are completed on a first set-up only.
    if (!setUpDefaultProcessor(route, context, isUpdateCopy) || !setUpSimpleRouting(self) ||
        !setUpRouteTransformation(route, context) ||
        (!isUpdateCopy && !setUpPortTransformations(self)) || !setUpStreamQueryProxy(route)) {
        return 0;
    }
    // A custom processor decides itself what it writes.
    if (isCustomProcessor(ROUTERCfgFileAbstractRoute_getXmlProcessor(&context->_parent))) {
        return 1;
    }
    // The ports checked are those of `self`, while the name in the messages is that of `context`.
    return checkTypes(self, context->_parent.name) ? 1 : 0;
}

// Binds the route's own functions to the shared life-cycle code. `prepare` and `setUp` have no
// external linkage and are reached through this table.
const ConfigurationClass<struct ROUTERCfgFileTopicRoute> kTopicRoute = {
    .prepare = prepare,
    .copy = ROUTERCfgFileTopicRoute_copy,
    .parse = ROUTERCfgFileTopicRoute_parse,
    .finalize = ROUTERCfgFileTopicRoute_finalize,
    .elementOf = [](const struct ROUTERCfgFileTopicRoute *self) { return self->_parent.xmlObject; },
    .setUp = setUp,
};

} // namespace

extern "C" {

// Both macros work from the table above, so a change in how a route is prepared, copied, parsed or
// finalized belongs in the functions listed there.
ROUTER_CFG_FILE_DEFINE_LIFE_CYCLE(ROUTERCfgFileTopicRoute, kTopicRoute)
ROUTER_CFG_FILE_DEFINE_SET_UP(ROUTERCfgFileTopicRoute, kTopicRoute)

int ROUTERCfgFileTopicRoute_parse(struct ROUTERCfgFileTopicRoute *self,
                                  const QELXMLUTILSObject *element) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, element, return 0);
    if (!ROUTERCfgFileAbstractRoute_parse(&self->_parent, element)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parse parent");
        return 0;
    }
    return 1;
}

// Copies the base record only. `_fromAutoRoute` and `_xmlAutoRoute` keep the values they have in
// `self`; `setUpDefaultProcessor` reads them from the live route, so an update's copy can do
// without them.
struct ROUTERCfgFileTopicRoute *
ROUTERCfgFileTopicRoute_copy(struct ROUTERCfgFileTopicRoute *self,
                             const struct ROUTERCfgFileTopicRoute *source) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, source, return nullptr);
    if (ROUTERCfgFileAbstractRoute_copy(&self->_parent, &source->_parent) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "parent copy");
        return nullptr;
    }
    return self;
}

// Brings the live record `self` in line with `newCfg`. `updated` is set to 1 when the route types
// differ and is not cleared here, so the caller has to initialise it and can gather several
// updates in one flag.
int ROUTERCfgFileTopicRoute_update(DDS_Long *updated, struct ROUTERCfgFileTopicRoute *self,
                                   const struct ROUTERCfgFileTopicRoute *newCfg) {
    ROUTERLog_preconditionNull(SUBMODULE, updated, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, newCfg, return 0);
    ROUTERCfgFileAbstractRoute_update(updated, &self->_parent, &newCfg->_parent);
    if (self->_parent.routeTypes != newCfg->_parent.routeTypes) {
        self->_parent.routeTypes = newCfg->_parent.routeTypes;
        *updated = 1;
    }
    // The XML tree is merged after the record, so a failure here returns 0 with the record's
    // fields already changed.
    if (!ROUTERXmlObject_mergeUpdate(self->_parent.xmlObject, newCfg->_parent.xmlObject)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update xml object");
        return 0;
    }
    // Puts the merged children back into the order of the route tag list, whatever order the merge
    // left them in.
    QELXMLUTILSUtils_sortChildren(self->_parent.xmlObject, ROUTER_XML_ROUTE_TAGS,
                                  ROUTER_XML_ROUTE_TAG_COUNT);
    return 1;
}

// The auto route is borrowed, so only the base record is released.
void ROUTERCfgFileTopicRoute_finalize(struct ROUTERCfgFileTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERCfgFileAbstractRoute_finalize(&self->_parent);
}

// The input and output iterators wrap those of the base record and return the route port type.
// Iteration starts with the first function, passes the previous port to the next function, and
// ends at null.
struct ROUTERCfgFileRouteStreamPort *
ROUTERCfgFileTopicRoute_getFirstInputStreamPort(const struct ROUTERCfgFileTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return asRoutePort(ROUTERCfgFileAbstractRoute_getFirstInputStreamPort(&self->_parent));
}

struct ROUTERCfgFileRouteStreamPort *
ROUTERCfgFileTopicRoute_getNextInputStreamPort(const struct ROUTERCfgFileTopicRoute *self,
                                               const struct ROUTERCfgFileRouteStreamPort *port) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, port, return nullptr);
    return asRoutePort(
        ROUTERCfgFileAbstractRoute_getNextInputStreamPort(&self->_parent, &port->_parent));
}

struct ROUTERCfgFileRouteStreamPort *
ROUTERCfgFileTopicRoute_getFirstOutputStreamPort(const struct ROUTERCfgFileTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return asRoutePort(ROUTERCfgFileAbstractRoute_getFirstOutputStreamPort(&self->_parent));
}

struct ROUTERCfgFileRouteStreamPort *
ROUTERCfgFileTopicRoute_getNextOutputStreamPort(const struct ROUTERCfgFileTopicRoute *self,
                                                const struct ROUTERCfgFileRouteStreamPort *port) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, port, return nullptr);
    return asRoutePort(
        ROUTERCfgFileAbstractRoute_getNextOutputStreamPort(&self->_parent, &port->_parent));
}

// Reads a flag of the base record; a null route is reported and answers false.
DDS_Boolean
ROUTERCfgFileTopicRoute_containsTransformations(const struct ROUTERCfgFileTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return DDS_BOOLEAN_FALSE);
    return self->_parent._containsTransformations;
}

/* ---- Set-up -------------------------------------------------------------------------------- */

struct ROUTERCfgFileProcessor *ROUTERCfgFileAbstractRoute_createDefaultProcessorConfiguration(
    struct ROUTERCfgFileAbstractRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // An existing processor gives null without a log entry, so null does not always mean that
    // creation failed. Callers that treat it as an error must check for a processor first.
    if (ROUTERCfgFileAbstractRoute_getXmlProcessor(self) != nullptr) {
        return nullptr;
    }
    // The parser is obtained through the route's XML object, so the route must already be tied to
    // its element.
    struct ROUTERCfgFileParser *parser = ROUTERXmlObject_getXmlSupport(self->xmlObject);
    struct ROUTERCfgFileProcessor *processor = ROUTERCfgFileProcessor_newFromParameters(
        parser, self, ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME);
    if (processor == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s,
                            "ROUTERCfgFileProcessor from parameters");
    }
    return processor;
}

// Answers whether the settings allow the optimisation and logs the reason if not; it changes
// nothing itself. `setUpSimpleRouting` decides whether a refusal is an error.
DDS_Boolean ROUTERCfgFileTopicRoute_canSupportSimpleRouteOptimization(
    const struct ROUTERCfgFileTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return DDS_BOOLEAN_FALSE);
    const struct ROUTERCfgFileAbstractRoute *route = &self->_parent;
    // Forcing the optimisation skips the tests for transformations and custom processors, but not
    // the writer QoS tests further down.
    if (route->_optimizeSimpleRoutingAssignmentMode != ROUTERValueAssignmentMode_FORCE) {
        if (route->_containsTransformations) {
            optimizationWarning(self, QEL_LOG_BIT_DEBUG,
                                "simple route optimization cannot be enabled when transformations "
                                "are present");
            return DDS_BOOLEAN_FALSE;
        }
        if (isCustomProcessor(ROUTERCfgFileAbstractRoute_getXmlProcessor(route))) {
            optimizationWarning(
                self, QEL_LOG_BIT_DEBUG,
                "simple route optimization cannot be enabled with custom processors");
            return DDS_BOOLEAN_FALSE;
        }
    }
    // A QoS conflict is worth a warning only when the setting is present in the configuration;
    // otherwise it is logged at the local level.
    const unsigned int level =
        route->_isOptimizeSimpleRoutingPresent ? QEL_LOG_BIT_WARN : QEL_LOG_BIT_LOCAL;
    for (const struct ROUTERCfgFileStreamPort *port =
             ROUTERCfgFileAbstractRoute_getFirstOutputStreamPort(route);
         port != nullptr; port = ROUTERCfgFileAbstractRoute_getNextOutputStreamPort(route, port)) {
        if (!port->isDdsPort) {
            continue;
        }
        const char *reason = nullptr;
        // The first matching setting gives the reason. With batching on and the in-line key hash
        // off, only batching is reported, so the second shows up once the first has been changed.
        if (port->writerQos.batch.enable) {
            reason = "output writer is enabling batching";
        } else if (port->writerQos.protocol.disable_inline_keyhash) {
            reason = "output writer is disabling in-line key hash";
        } else if (port->writerQos.protocol.serialize_key_with_dispose) {
            reason = "output writer is enabling serialize key with dispose";
        }
        if (reason != nullptr) {
            optimizationWarning(self, level, reason);
            return DDS_BOOLEAN_FALSE;
        }
    }
    return DDS_BOOLEAN_TRUE;
}

// A transformation has one input and one output type, so the ports of each side must share a
// registered type name. Inputs are not compared with outputs. Input names A, A, B fail at the
// third port; a side with no ports passes.
DDS_Boolean
ROUTERCfgFileTopicRoute_canSupportTransformation(const struct ROUTERCfgFileTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return DDS_BOOLEAN_FALSE);
    // Direction 0 walks the inputs and 1 the outputs, so one loop body serves both.
    for (int direction = 0; direction < 2; ++direction) {
        const bool inputs = direction == 0;
        const struct ROUTERCfgFileRouteStreamPort *first =
            inputs ? ROUTERCfgFileTopicRoute_getFirstInputStreamPort(self)
                   : ROUTERCfgFileTopicRoute_getFirstOutputStreamPort(self);
        for (const struct ROUTERCfgFileRouteStreamPort *port = first; port != nullptr;
             port = inputs ? ROUTERCfgFileTopicRoute_getNextInputStreamPort(self, port)
                           : ROUTERCfgFileTopicRoute_getNextOutputStreamPort(self, port)) {
            if (std::strcmp(textOr(port->registeredTypeName), textOr(first->registeredTypeName)) !=
                0) {
                ROUTERLog_exception(
                    SUBMODULE, QEL_LOG_ANY_ss,
                    inputs ? "Registered type name is different on input: "
                           : "Registered type name is different on output: ",
                    textOr(QELXMLUTILSObject_getFullyQualifiedName(port->_parent.xmlObject)));
                return DDS_BOOLEAN_FALSE;
            }
        }
    }
    return DDS_BOOLEAN_TRUE;
}

// Completes the transformation of a port with the type on its route-facing side, when the
// configuration left that type name out. The type is borrowed from a port on the opposite side of
// the route. A transformation placed directly under the route has no owning port and is refused.
int ROUTERCfgFileTopicRoute_setupTransformation(
    struct ROUTERCfgFileTopicRoute *self, struct ROUTERCfgFileTransformation *transformation) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, transformation, return 0);
    const struct ROUTERCfgFileStreamPort *owner =
        ROUTERCfgFileTransformation_getParentXmlStreamPort(transformation);
    ROUTERLog_preconditionNull(SUBMODULE, owner, return 0);
    const bool ofInput = owner->isInput != 0;
    // An input's transformation feeds the route with its output, so the output name is the one
    // needed; for an output's transformation it is the input name.
    const bool ready = ofInput ? transformation->outputRegisteredTypeName != nullptr
                               : transformation->inputRegisteredTypeName != nullptr;
    if (!ready) {
        const struct ROUTERCfgFileAbstractRoute *route = &self->_parent;
        const struct ROUTERCfgFileRouteStreamPort *other = nullptr;
        for (struct ROUTERCfgFileStreamPort *port =
                 ROUTERCfgFileAbstractRoute_getFirstStreamPort(route);
             port != nullptr; port = ROUTERCfgFileAbstractRoute_getNextStreamPort(route, port)) {
            // Only a port without a transformation of its own shows the type that travels through
            // the route. For an input, with a transformed output first and a plain output of type
            // T second, the first is passed over and T becomes the output type name.
            const bool otherSide = ofInput ? port->isOutput != 0 : port->isInput != 0;
            if (otherSide && ROUTERCfgFileStreamPort_getXmlTransformation(port) == nullptr) {
                other = asRoutePort(port);
                break;
            }
        }
        if (other == nullptr) {
            logParseFailure(transformation->xmlObject,
                            ofInput ? "output_type_name is not specified and cannot be "
                                      "obtained from other outputs"
                                    : "input_type_name is not specified and cannot be obtained "
                                      "from other inputs");
            return 0;
        }
        const char *typeName = textOr(other->registeredTypeName);
        if (ofInput) {
            if (!ROUTERCfgFileTransformation_setOutputRegisteredTypeName(transformation,
                                                                         typeName)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set output type name");
                return 0;
            }
            // A connection given in the configuration is kept. Connection name and type code are
            // taken over together, and only from a port whose type code is known.
            if (transformation->outputTypeConnection == nullptr && other->typeCode != nullptr) {
                if (!ROUTERCfgFileTransformation_setOutputTypeConnection(
                        transformation, other->_parent.xmlConnectionName)) {
                    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                        "set output type connection");
                    return 0;
                }
                // The transformation stores the port's pointer and does not own the type code.
                transformation->outputTypeCode = other->typeCode;
            }
        } else {
            if (!ROUTERCfgFileTransformation_setInputRegisteredTypeName(transformation, typeName)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "set input type name");
                return 0;
            }
            if (transformation->inputTypeConnection == nullptr && other->typeCode != nullptr) {
                if (!ROUTERCfgFileTransformation_setInputTypeConnection(
                        transformation, other->_parent.xmlConnectionName)) {
                    ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                        "set input type connection");
                    return 0;
                }
                transformation->inputTypeCode = other->typeCode;
            }
        }
    }
    // Also reached when the type name was already there; the side that faces away from the route
    // may still be missing, and is then logged as empty.
    ROUTERLog_local(SUBMODULE, ROUTER_LOG_XML_TRANSF_CONFIGURED_WITH_TYPES_dss,
                    lineOf(transformation->xmlObject),
                    textOr(transformation->inputRegisteredTypeName),
                    textOr(transformation->outputRegisteredTypeName));
    return 1;
}

} // extern "C"
