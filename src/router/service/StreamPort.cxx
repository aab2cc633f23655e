/*
 * Sets up and tears down the state that a route's inputs and outputs share, and answers queries on
 * it. Initialization binds a zero-filled port to its configuration record, copies the names and
 * fills in the stream information; a type code in the configuration is handed over at once. A
 * transformation is loaded after that and receives the stream type on loading if the type is
 * already known. The port counts as ready for its type only when both the stream type and the
 * transformation, if there is one, are ready. Finalization undoes the setup and is also the error
 * path of initialization.
 */
#include "router/service/StreamPort.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "router/config/CfgFileAbstractConnection.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/log/RouterLog.h"
#include "router/service/Connection.h"
#include "router/service/TopicRoute.h"
#include "router/service/Transformation.h"

namespace {

constexpr unsigned SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;
constexpr const char *RESOURCE_NAME_PROPERTY = "qel.routing_service.entity.resource_name";

// Stores a heap copy of the text in *target, with null copied as an empty string, so success
// leaves a non-null pointer for finalize to free. The old value of *target is overwritten without
// being freed, so it must not own anything. On failure *target is null and the log gets the length
// of the text, for example 5 for "hello" and 0 for null.
int copyText(char **target, const char *text) {
    *target = strdup(text != nullptr ? text : "");
    if (*target == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d,
                            static_cast<int>(text != nullptr ? std::strlen(text) : 0));
        return 0;
    }
    return 1;
}

// The record carries QoS for both directions, so the port's own side decides: the reader's
// representation list for an input, the writer's for an output. The DDS boolean is turned into a
// plain 0 or 1.
int usesXcdr2(ROUTERCfgFileStreamPort *cfg, int isInput) {
    const DDS_DataRepresentationQosPolicy *representation =
        isInput ? &cfg->readerQos.representation : &cfg->writerQos.representation;
    return DDS_DataRepresentationQosPolicy_contains(representation, DDS_XCDR2_DATA_REPRESENTATION)
               ? 1
               : 0;
}

} // namespace

extern "C" {

// Expects zero-filled storage in which the caller has set only its own fields, such as
// _resourceId: a failure past the null checks goes to done, where finalize frees the names and the
// transformation whether or not they were reached. When 0 comes from there, the port is already
// finalized, but _resourceId still belongs to the caller.
int ROUTERStreamPort_initialize(struct ROUTERStreamPort *self,
                                struct ROUTERCfgFileRouteStreamPort *cfgFileRouteStreamPort,
                                struct ROUTERSession *session,
                                struct ROUTERServiceContext *context) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, cfgFileRouteStreamPort, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, session, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, context, return 0);
    REDAInlineListNode_init(&self->_node);
    self->_context = context;
    self->session = session;
    self->cfgFileRouteStreamPort = cfgFileRouteStreamPort;
    // Link back from the record: configuration updates find the port through it.
    cfgFileRouteStreamPort->object = self;

    int ok = 0;
    ROUTERCfgFileStreamPort *cfg = &cfgFileRouteStreamPort->_parent;
    ROUTERCfgFileAbstractConnection *xmlConnection =
        ROUTERCfgFileStreamPort_getReferencedConnection(cfg);
    // The condition given to the macro is the failing case: a null connection record is logged and
    // control goes to done.
    ROUTERLog_precondition(SUBMODULE, xmlConnection == ((void *)0), goto done);
    // Borrowed, not owned: finalize clears the pointer without deleting the connection.
    self->connection = static_cast<ROUTERConnection *>(xmlConnection->object);
    self->_useXcdr2 = 0;
    self->_isInput = cfg->isInput ? 1 : 0;
    self->_isDdsPort = cfg->isDdsPort ? 1 : 0;
    self->_creationMode = cfg->creationMode;
    // The port's own copies: a configuration update may replace the record's texts.
    if (!copyText(&self->_name, QELXMLUTILSObject_getName(cfg->xmlObject)) ||
        !copyText(&self->_connectionName, xmlConnection->name)) {
        goto done;
    }
    // A DDS port takes its data representation from the QoS. A port of another adapter keeps
    // _useXcdr2 at 0 and has its resource identifier written into the properties of its
    // configuration record, as an empty string when it is null.
    if (self->_isDdsPort) {
        self->_useXcdr2 = usesXcdr2(cfg, self->_isInput);
    } else if (!QEL_RoutingServiceProperties_assert(&cfg->properties, RESOURCE_NAME_PROPERTY,
                                                    self->_resourceId != nullptr ? self->_resourceId
                                                                                 : "")) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss,
                            "assert built-in property with name=", RESOURCE_NAME_PROPERTY);
        goto done;
    }
    // Only the two names go in here, without a type code; a configured type code is passed through
    // provideTypeInformation below.
    if (!QEL_RoutingServiceStreamInfo_initialize(
            &self->streamInfo, DDS_BOOLEAN_FALSE, cfgFileRouteStreamPort->streamName,
            cfgFileRouteStreamPort->registeredTypeName, 0, nullptr)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "QEL_RoutingServiceStreamInfo");
        goto done;
    }
    self->streamInfo.type_info.can_be_optimized = DDS_BOOLEAN_TRUE;
    if (cfgFileRouteStreamPort->typeCode != nullptr) {
        // Name and type code are borrowed from the record for the length of the call.
        QEL_RoutingServiceTypeInfo typeInfo = {
            cfgFileRouteStreamPort->registeredTypeName, DDS_BOOLEAN_TRUE, 0,
            const_cast<DDS_TypeCode *>(cfgFileRouteStreamPort->typeCode)};
        // The type comes from the configuration and not from a connection, hence the null source
        // with ignoreConnection at 1; the last 0 turns the compatibility check off. A refusal is
        // only a warning and setup goes on. Acceptance that leaves the type unavailable breaks an
        // invariant and fails the initialization.
        if (!ROUTERStreamPort_provideTypeInformation(self, &typeInfo, nullptr, 1, 0)) {
            char text[1024];
            std::snprintf(text, sizeof(text),
                          "Could not provide all type information for stream port; stream name = "
                          "'%s', registered type='%s'",
                          self->streamInfo.stream_name, self->streamInfo.type_info.type_name);
            ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_s, text);
        } else {
            ROUTERLog_precondition(SUBMODULE, !self->_isStreamTypeAvailable, goto done);
        }
    }
    // Comes last, so that monitoring is enabled on a port whose names and stream information are
    // complete.
    if (!ROUTERStreamPort_enableMonitoring(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "enable monitoring");
        goto done;
    }
    ok = 1;
done:
    if (!ok) {
        ROUTERStreamPort_finalize(self);
    }
    return ok;
}

// Can run twice on the same port: after a failed initialize, which has already called it,
// initializeStreamPort goes through finalizeStreamPort and gets here again. That is why what is
// released is also set to null or zero. _resourceId and _context are left alone, because
// finalizeStreamPort still needs them.
void ROUTERStreamPort_finalize(struct ROUTERStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERStreamPort_disableMonitoring(self);
    // A record that has meanwhile been bound to another port keeps that link.
    if (self->cfgFileRouteStreamPort != nullptr && self->cfgFileRouteStreamPort->object == self) {
        self->cfgFileRouteStreamPort->object = nullptr;
    }
    self->connection = nullptr;
    self->sessionAdapter = nullptr;
    QEL_RoutingServiceStreamInfo_finalize(&self->streamInfo);
    // Leaves the stream and type names null, which the match functions below treat as no match.
    std::memset(&self->streamInfo, 0, sizeof(self->streamInfo));
    self->_isStreamTypeAvailable = 0;
    ROUTERTransformation_delete(self->_transformation);
    self->_transformation = nullptr;
    std::free(self->_name);
    self->_name = nullptr;
    std::free(self->_connectionName);
    self->_connectionName = nullptr;
}

const char *ROUTERStreamPort_getName(const struct ROUTERStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_name != nullptr ? self->_name : "";
}

// Drops the first component: "::Lib::Router::In" gives "Router::In", while "::Lib" has no further
// separator and comes back whole. The length test keeps name + 2 inside the string for very short
// names. The result points into the configuration object's name and must not be freed.
const char *ROUTERStreamPort_getFullyQualifiedName(const struct ROUTERStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, self->cfgFileRouteStreamPort, return nullptr);
    const char *name =
        QELXMLUTILSObject_getFullyQualifiedName(self->cfgFileRouteStreamPort->_parent.xmlObject);
    if (name == nullptr) {
        return "";
    }
    // Without the first component: the text after the first "::" past the leading one.
    const char *separator = std::strlen(name) > 2 ? std::strstr(name + 2, "::") : nullptr;
    return separator != nullptr ? separator + 2 : name;
}

// Hands out the structure inside the port, not a copy, so changes made through it affect the port
// and finalize empties it.
struct QEL_RoutingServiceStreamInfo *ROUTERStreamPort_getStreamInfo(struct ROUTERStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return &self->streamInfo;
}

struct ROUTERCfgFileRouteStreamPort *
ROUTERStreamPort_getConfiguration(const struct ROUTERStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->cfgFileRouteStreamPort;
}

// Reads the port's own copy, which updateStreamPort refreshes after the record has changed. A null
// port gives the ANOTHER_TAG value, since the return type has no null.
ROUTERCfgFileStreamPortCreationModeKind
ROUTERStreamPort_getCreationMode(const struct ROUTERStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self,
                               return ROUTER_XML_STREAM_PORT_CREATION_MODE_ANOTHER_TAG);
    return static_cast<ROUTERCfgFileStreamPortCreationModeKind>(self->_creationMode);
}

struct ROUTERConnection *ROUTERStreamPort_getConnection(const struct ROUTERStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->connection;
}

struct ROUTERTopicRoute *ROUTERStreamPort_getTopicRoute(const struct ROUTERStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_route;
}

struct ROUTERStreamPortStatistics *ROUTERStreamPort_getStatistics(struct ROUTERStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return &self->_statisticsValues;
}

// The cast from list node to port holds only while _node is the first member of the structure.
struct ROUTERStreamPort *ROUTERStreamPort_getNext(const struct ROUTERStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return reinterpret_cast<ROUTERStreamPort *>(REDAInlineListNode_getNext(&self->_node));
}

// Peers are the ports on the opposite side of the same route: an input gets the first output, an
// output the first input. A null port is caught by getTopicRoute, so _isInput is not read through
// a null pointer.
struct ROUTERStreamPort *ROUTERStreamPort_getFirstPeer(const struct ROUTERStreamPort *self) {
    ROUTERTopicRoute *route = ROUTERStreamPort_getTopicRoute(self);
    if (route == nullptr) {
        return nullptr;
    }
    return ROUTERTopicRoute_getFirstStreamPort(self->_isInput ? &route->_outputList
                                                              : &route->_inputList);
}

QEL_RoutingServiceConnectionExt *
ROUTERStreamPort_getAdapterConnection(const struct ROUTERStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->connection != nullptr ? self->connection->connectionAdapter : nullptr;
}

int ROUTERStreamPort_hasTransformation(const struct ROUTERStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->_transformation != nullptr;
}

// With a transformation, a known stream type is not enough: the transformation has to be ready as
// well. enableStreamPort refuses to go on while this is 0.
int ROUTERStreamPort_isTypeAvailable(const struct ROUTERStreamPort *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (self->_transformation == nullptr) {
        return self->_isStreamTypeAvailable;
    }
    return self->_isStreamTypeAvailable && ROUTERTransformation_isReady(self->_transformation);
}

// Compares registered type names only, not type codes. A missing name on either side is no match,
// even when both are missing.
int ROUTERStreamPort_matchesStreamTypeInformation(
    const struct ROUTERStreamPort *self, const struct QEL_RoutingServiceTypeInfo *typeInfo) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, typeInfo, return 0);
    const char *own = self->streamInfo.type_info.type_name;
    return own != nullptr && typeInfo->type_name != nullptr &&
           std::strcmp(own, typeInfo->type_name) == 0;
}

// Connection and stream name must both be equal; the type plays no part. The same stream name seen
// on another connection is therefore a different stream.
int ROUTERStreamPort_matchesStream(const struct ROUTERStreamPort *self,
                                   const struct QEL_RoutingServiceStreamInfo *streamInfo,
                                   const char *sourceConnection) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, streamInfo, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, sourceConnection, return 0);
    return self->_connectionName != nullptr &&
           std::strcmp(self->_connectionName, sourceConnection) == 0 &&
           self->streamInfo.stream_name != nullptr && streamInfo->stream_name != nullptr &&
           std::strcmp(self->streamInfo.stream_name, streamInfo->stream_name) == 0;
}

// A port takes one transformation in its life between initialize and finalize; a second call fails
// and leaves the first in place. The port owns the new object and finalize deletes it.
int ROUTERStreamPort_loadTransformation(struct ROUTERStreamPort *self,
                                        struct ROUTERCfgFileTransformation *cfg,
                                        struct ROUTERPluginManager *transformationLoader) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, transformationLoader, return 0);
    if (self->_transformation != nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "StreamPort already has a Transformation");
        return 0;
    }
    self->_transformation = ROUTERTransformation_new(cfg, transformationLoader, self->_context);
    if (self->_transformation == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "transformation");
        return 0;
    }
    // A type from the configuration was accepted before the transformation existed, so it is
    // passed on here. Failure is only a warning and the load still succeeds:
    // ROUTERStreamPort_isTypeAvailable goes on to ask the transformation whether it is ready.
    if (self->_isStreamTypeAvailable &&
        !ROUTERTransformation_provideTypeInformation(
            self->_transformation, &self->streamInfo.type_info, self->_connectionName, 0)) {
        char text[1024];
        std::snprintf(text, sizeof(text),
                      "Failed to provide all type information for transformation; registered "
                      "type='%s', source connection='%s'",
                      self->streamInfo.type_info.type_name, self->_connectionName);
        ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_s, text);
    }
    return 1;
}

} // extern "C"
