// A port's type: offers from the configuration and from discovery, and whether an offered type
// fits the ports on the other side of the route (data flows from inputs to outputs).
#include "router/service/StreamPort.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "router/config/CfgFileAbstractRoute.h"
#include "router/config/CfgFileProcessor.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/ddsAdapter/DdsAdapter.h"
#include "router/log/RouterLog.h"
#include "router/service/EntityReport.h"
#include "router/service/Processor.h"
#include "router/service/TopicRoute.h"
#include "router/service/Transformation.h"
#include "xtypes/TypeObject.h"

namespace {

// Decides whether a type offered to a port is taken, by comparing it with the types already known
// across the route. An offer enters through ROUTERStreamPort_provideTypeInformation, which may
// record it as the port's stream type, pass it to the transformation, or both. Each of these has
// its own compatibility test, and both tests walk the peer ports and compare type codes pair by
// pair. The walk also clears `can_be_optimized` in the offered structure, so the test has to run
// before that flag is copied into the port.
constexpr unsigned SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;
constexpr const char *UNKNOWN = "<unknown>";

// The attribute lets the compiler check callers' arguments against the format, which is parameter
// 2 because `warning` comes first.
__attribute__((format(printf, 2, 3))) void logText(int warning, const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut off and still terminated, so long names shorten the
    // message and do not overrun the buffer.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (warning) {
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_s, text);
    } else {
        ROUTERLog_local(SUBMODULE, QEL_LOG_ANY_s, text);
    }
}

// Passing a null pointer for %s is undefined in the printf family, so names that may be missing go
// through here before they are logged.
const char *nameOf(const char *text) { return text != nullptr ? text : UNKNOWN; }

// The type a port on the other side contributes, or NULL while it has none.
const void *otherSideType(const ROUTERStreamPort *port) {
    // With a transformation the port's own stream type is not considered, even when it is known,
    // because the processor sees only the transformation's side.
    if (port->_transformation != nullptr) {
        // What the transformation hands the processor (input) or takes from it (output).
        const ROUTERTransformation *host = port->_transformation;
        if (port->_isInput) {
            return host->_isOutputTypeAvailable ? host->_outputTypeInfo.type_representation
                                                : nullptr;
        }
        return host->_isInputTypeAvailable ? host->_inputTypeInfo.type_representation : nullptr;
    }
    return port->_isStreamTypeAvailable ? port->streamInfo.type_info.type_representation : nullptr;
}

// The route and a verdict for routes whose custom processor skips the check: 1 skip, 0 check,
// -1 failure.
int routeOf(ROUTERStreamPort *self, ROUTERTopicRoute **route) {
    ROUTERTopicRoute *topicRoute = ROUTERStreamPort_getTopicRoute(self);
    ROUTERLog_precondition(SUBMODULE, topicRoute == ((void *)0), return -1);
    ROUTERProcessor *processor = topicRoute->_processor;
    ROUTERLog_precondition(SUBMODULE, processor == ((void *)0), return -1);
    *route = topicRoute;
    const char *processorName = ROUTERProcessor_getName(processor);
    // A processor without a name is treated as custom too, so the check is skipped for it.
    if (processorName == nullptr ||
        std::strcmp(processorName, ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME) != 0) {
        ROUTERCfgFileTopicRoute *routeCfg =
            ROUTERCfgFileRouteStreamPort_getParentXmlTopicRoute(self->cfgFileRouteStreamPort);
        logText(0,
                "Using a custom processor; skipping type compatibility check; topic route='%s', "
                "stream name='%s'",
                routeCfg != nullptr ? nameOf(routeCfg->_parent.name) : UNKNOWN,
                nameOf(self->streamInfo.stream_name));
        return 1;
    }
    return 0;
}

// Both the route and this port must ask for simple routing, and the route's assignment mode must
// not be FORCE. A result of 0 does not stop the type comparison; it makes the first compatible
// typed peer clear `can_be_optimized`.
int checkFastForwardOf(const ROUTERStreamPort *self) {
    ROUTERCfgFileTopicRoute *routeCfg =
        ROUTERCfgFileRouteStreamPort_getParentXmlTopicRoute(self->cfgFileRouteStreamPort);
    return routeCfg != nullptr && routeCfg->_parent.optimizeSimpleRouting &&
           self->cfgFileRouteStreamPort->_parent.optimizeSimpleRouting &&
           routeCfg->_parent._optimizeSimpleRoutingAssignmentMode !=
               ROUTERValueAssignmentMode_FORCE;
}

// Compares the offered type with every typed port on the other side until one does not fit.
// 1 all fit (or none is typed), 0 one does not, -1 the check itself failed.
int walkOtherSide(ROUTERStreamPort *self, QEL_RoutingServiceTypeInfo *typeInfo,
                  int checkFastForward) {
    // Say there are three outputs: the first has no type and is passed over, the second fits but
    // cannot be fast-forwarded, so the flag is cleared, and the third does not fit, so the walk
    // ends with 0. The cleared flag stays in the caller's structure.
    for (ROUTERStreamPort *other = ROUTERStreamPort_getFirstPeer(self); other != nullptr;
         other = ROUTERStreamPort_getNext(other)) {
        const void *otherType = otherSideType(other);
        // An untyped peer is no obstacle. When its own type is offered with checking, the same
        // walk runs from its side and meets this port's type then.
        if (otherType == nullptr) {
            continue;
        }
        int compatible = 0;
        int canFastForward = 0;
        if (!ROUTERStreamPort_checkTypeCodeCompatibility(&compatible, &canFastForward,
                                                         typeInfo->type_representation, otherType,
                                                         self->_isInput, self->_useXcdr2,
                                                         checkFastForward)) {
            return -1;
        }
        // The flag is only lowered, so one peer that cannot be fast-forwarded decides for the
        // whole port; with no typed peer it keeps the value it was offered with.
        if (!canFastForward) {
            typeInfo->can_be_optimized = DDS_BOOLEAN_FALSE;
        }
        if (!compatible) {
            return 0;
        }
    }
    return 1;
}

} // namespace

extern "C" {

// Offers may come repeatedly and in any order. Once the port's type is available, later offers are
// ignored with success. An offer that does not match the stream still goes to a transformation if
// there is one, since it may describe one of the transformation's types.
int ROUTERStreamPort_provideTypeInformation(struct ROUTERStreamPort *self,
                                            struct QEL_RoutingServiceTypeInfo *typeInfo,
                                            const char *sourceConnection, int ignoreConnection,
                                            int shouldCheckCompatibility) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, typeInfo, return 0);
    if (ROUTERStreamPort_isTypeAvailable(self)) {
        return 1;
    }
    const char *source = nameOf(sourceConnection);
    // Worked out before the representation is looked at, because a missing representation is an
    // error only for an offer that concerns this port or a port with a transformation.
    const int matched = ROUTERStreamPort_matchesStreamTypeInformation(self, typeInfo);
    if (typeInfo->type_representation == nullptr) {
        // Another type is none of this port's business, with or without its representation.
        if (!matched && self->_transformation == nullptr) {
            return 1;
        }
        // The route warns, once for the port.
        logText(0,
                "Type information does not provide a type representation; registered type='%s', "
                "source connection='%s'",
                nameOf(typeInfo->type_name), source);
        return 0;
    }
    // Lives until the method returns, so it spans both the stream part and the transformation
    // part; the early returns above happen without it.
    qel::router::EntityActivity scope(self->_context, self->_resourceId,
                                      self->_entityListenerContext.entity_name, nullptr);
    if (matched) {
        // When checking is off the walk does not run, so nothing lowers `can_be_optimized` and the
        // offered value is stored as it came.
        if (!shouldCheckCompatibility || ROUTERStreamPort_isCompatibleWithType(self, typeInfo)) {
            // Read after the compatibility test, which may just have cleared it.
            self->streamInfo.type_info.can_be_optimized = typeInfo->can_be_optimized;
            self->streamInfo.type_info.type_representation_kind =
                typeInfo->type_representation_kind;
            // Only the pointer is stored, so the representation must stay valid for as long as the
            // port uses it.
            self->streamInfo.type_info.type_representation = typeInfo->type_representation;
            // This flag is what makes the type visible to the other side: otherSideType hands out
            // the representation only when it is set. A rejected offer leaves it alone, so a later
            // offer can still succeed.
            self->_isStreamTypeAvailable = 1;
            logText(0,
                    "Type information for stream port; registered type='%s', stream name='%s', "
                    "source connection = '%s'",
                    nameOf(typeInfo->type_name), nameOf(self->streamInfo.stream_name), source);
        } else {
            logText(1,
                    "Provided type is not compatible with matching stream port(s); registered "
                    "type='%s', source connection='%s'",
                    nameOf(typeInfo->type_name), source);
        }
    }
    // Independent of the stream part above: one offer can serve both. Failures in this block are
    // only logged and do not set the return value directly.
    if (self->_transformation != nullptr) {
        if (!shouldCheckCompatibility ||
            ROUTERStreamPort_isTransformationCompatibleWithType(self, typeInfo)) {
            if (ROUTERTransformation_provideTypeInformation(self->_transformation, typeInfo,
                                                            sourceConnection, ignoreConnection)) {
                logText(0,
                        "Type information for transformation; registered type='%s', source "
                        "connection='%s'",
                        nameOf(typeInfo->type_name), source);
            } else {
                logText(1,
                        "Failed to provide all type information for transformation; registered "
                        "type='%s', source connection='%s'",
                        nameOf(typeInfo->type_name), source);
            }
        } else {
            logText(1,
                    "Type provided for transformation is not compatible with matching ports; "
                    "registered type='%s', source connection='%s'",
                    nameOf(typeInfo->type_name), source);
        }
    }
    // A matched offer reports whether the port is now complete, which a rejected type or a
    // transformation may prevent; an unmatched one is reported as handled.
    return matched ? ROUTERStreamPort_isTypeAvailable(self) : 1;
}

// Returns 0 both for a type that does not fit and for a check that could not be made; only the log
// tells them apart. May clear `can_be_optimized` in the structure passed in.
int ROUTERStreamPort_isCompatibleWithType(struct ROUTERStreamPort *self,
                                          struct QEL_RoutingServiceTypeInfo *typeInformation) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, self->cfgFileRouteStreamPort, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, typeInformation, return 0);
    ROUTERLog_precondition(SUBMODULE, typeInformation->type_representation == ((void *)0), return 0);
    // The representation is later cast to DDS_TypeCode, so an offer of another kind is turned away
    // before the walk.
    ROUTERLog_precondition(SUBMODULE, typeInformation->type_representation_kind != 0, return 0);
    ROUTERTopicRoute *route = nullptr;
    const int skip = routeOf(self, &route);
    if (skip != 0) {
        // Folds the three-way verdict into the result: a skipped check (1) accepts the type, a
        // failure (-1) becomes 0.
        return skip > 0 ? 1 : 0;
    }
    if (self->_transformation != nullptr) {
        return 1; // its types are checked when offered to the transformation
    }
    const int verdict = walkOtherSide(self, typeInformation, checkFastForwardOf(self));
    if (verdict < 0) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "check type compatibility between stream ports");
        return 0;
    }
    if (verdict == 0) {
        logText(1,
                "Provided type is not compatible with matching stream port(s); registered "
                "type='%s'",
                nameOf(typeInformation->type_name));
    }
    return verdict;
}

// Only one of the transformation's two types meets the other side of the route, so this first
// finds out whether the offer is that type and accepts anything else without comparing it.
int ROUTERStreamPort_isTransformationCompatibleWithType(
    struct ROUTERStreamPort *self, struct QEL_RoutingServiceTypeInfo *typeInfo) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_precondition(SUBMODULE, self->_transformation == ((void *)0), return 0);
    ROUTERLog_preconditionNull(SUBMODULE, typeInfo, return 0);
    ROUTERLog_precondition(SUBMODULE, typeInfo->type_representation == ((void *)0), return 0);
    ROUTERTopicRoute *route = nullptr;
    const int skip = routeOf(self, &route);
    if (skip != 0) {
        return skip > 0 ? 1 : 0;
    }
    // The offered type matters only as the side of the transformation that faces the processor.
    const ROUTERTransformation *host = self->_transformation;
    const QEL_RoutingServiceTypeInfo *facing =
        self->_isInput ? &host->_outputTypeInfo : &host->_inputTypeInfo;
    const int facingAvailable =
        self->_isInput ? host->_isOutputTypeAvailable : host->_isInputTypeAvailable;
    // Take an input whose transformation turns type A into type B. An offer of A returns 1 here,
    // as it faces the adapter; an offer of B goes on to be compared with the outputs. Once B is
    // known, or when a name is missing, there is nothing to compare either.
    if (facingAvailable || facing->type_name == nullptr || typeInfo->type_name == nullptr ||
        std::strcmp(facing->type_name, typeInfo->type_name) != 0) {
        return 1;
    }
    int verdict = walkOtherSide(self, typeInfo, checkFastForwardOf(self));
    if (verdict < 0) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            "type compatibility check operation");
        // A failed check becomes a refusal, so callers see only 0 or 1; the warning below is then
        // logged as well as the exception.
        verdict = 0;
    }
    if (verdict == 0) {
        logText(1,
                "Provided type is not compatible with matching stream port(s); registered "
                "type='%s', source connection='%s'",
                nameOf(typeInfo->type_name), nameOf(self->_connectionName));
    }
    return verdict;
}

// The return value says only whether the check could be carried out; the answers are in the two
// out parameters. For types that do not fit, `canFastForward` keeps its initial 1, so it means
// something only when `compatibleTypes` is 1.
int ROUTERStreamPort_checkTypeCodeCompatibility(int *compatibleTypes, int *canFastForward,
                                                const void *selfTypeCode,
                                                const void *otherSideTypeCode, int selfIsInput,
                                                int useXcdr2, int checkFastForward) {
    ROUTERLog_preconditionNull(SUBMODULE, compatibleTypes, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, canFastForward, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, selfTypeCode, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, otherSideTypeCode, return 0);
    *compatibleTypes = 0;
    *canFastForward = 1;
    // Names of members and enumeration literals may differ; bounds are compared; widening is
    // allowed.
    const DDS_TypeObjectAssignabilityProperty property = {
        DDS_BOOLEAN_TRUE,  DDS_BOOLEAN_TRUE,
        DDS_BOOLEAN_FALSE, DDS_BOOLEAN_FALSE,
        DDS_BOOLEAN_FALSE, useXcdr2 ? DDS_BOOLEAN_TRUE : DDS_BOOLEAN_FALSE,
        DDS_BOOLEAN_FALSE, DDS_BOOLEAN_TRUE,
        DDS_BOOLEAN_FALSE};
    const DDS_TypeCode *self_ = static_cast<const DDS_TypeCode *>(selfTypeCode);
    const DDS_TypeCode *other = static_cast<const DDS_TypeCode *>(otherSideTypeCode);
    // Assignability has a direction, and data flows from input to output, so the input's type is
    // the source whichever port asks. If the asking port is an output (`selfIsInput` is 0), the
    // other port's type becomes the source and its own the target.
    const DDS_TypeCode *sourceType = selfIsInput ? self_ : other;
    const DDS_TypeCode *targetType = selfIsInput ? other : self_;
    DDS_TypeObject *source = DDS_TypeObject_create_from_typecode(sourceType);
    DDS_TypeObject *target = DDS_TypeObject_create_from_typecode(targetType);
    int ok = 0;
    // One of the two may have been created when the other failed, so this path goes through the
    // shared cleanup as well.
    if (source == nullptr || target == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "type object from type code");
        goto done;
    }
    // The target comes first: the question is whether an output of the target type can take data
    // of the source type.
    if (DDS_TypeObject_is_assignable_w_property(target, source, &property)) {
        *compatibleTypes = 1;
        // With the check switched off the types still count as compatible, but fast-forwarding is
        // reported as impossible.
        if (!checkFastForward) {
            *canFastForward = 0;
        } else {
            DDS_Boolean fastForward = DDS_BOOLEAN_FALSE;
            // An error here costs only the optimization: the types have already been found
            // compatible, so the method still succeeds and samples can take the ordinary path.
            if (!ROUTERDdsAdapter_canFastForwardTypes(&fastForward, sourceType, targetType,
                                                      useXcdr2 ? DDS_XCDR2_DATA_REPRESENTATION
                                                               : DDS_XCDR_DATA_REPRESENTATION)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                    "error checking type fast-forward compatibility; disabling "
                                    "simple route optimization");
                fastForward = DDS_BOOLEAN_FALSE;
            }
            *canFastForward = fastForward ? 1 : 0;
        }
    }
    ok = 1;
// Reached on success and on failure alike. The type objects were created by this call and are
// deleted here, while the type codes still belong to the caller.
done:
    if (source != nullptr) {
        DDS_TypeObject_delete(source);
    }
    if (target != nullptr) {
        DDS_TypeObject_delete(target);
    }
    return ok;
}

} // extern "C"
