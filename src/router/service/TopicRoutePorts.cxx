// A route's inputs and outputs: the per-port information entries, the creation modes deciding when
// a port may be enabled and when it must go, the port lists, and discovered streams and types
// reaching the ports.
#include "osapi/ObjectLifeCycle.hpp"
#include "router/service/TopicRouteInternal.h"

#include <cstring>

#include "osapi/Heap.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/config/Utils.h"
#include "router/service/Connection.h"
#include "router/service/ServiceContext.h"
#include "router/service/StreamReader.h"
#include "router/service/StreamWriter.h"

using qel::router::EntityActivity;
using namespace qel::router::route;

namespace {

/* What differs between the input and the output side of a route. */
struct PortSide {
    // Pointers to members rather than to lists, so one constant table serves every route:
    // self->*side.list picks the list out of the route at hand.
    REDAInlineList ROUTERTopicRoute::*list;
    // The entries belonging to the ports of the list above. Each port in the one has an entry in
    // the other, and addPort and removePort keep the two in step.
    REDAInlineList ROUTERTopicRoute::*infoList;
    // Logged when a port is not found in this side's list, for example because it belongs to
    // another route.
    const char *notMember;
    const char *enableText;
    const char *disableText;
    const char *disablePortText;
    const char *removePortText;
    // These four take the common port type and cast it to the reader or the writer, so a port must
    // only ever be used with the table of its own side.
    int (*isEnabled)(ROUTERStreamPort *port);
    int (*enable)(ROUTERStreamPort *port);
    int (*disable)(ROUTERStreamPort *port);
    void (*destroy)(ROUTERStreamPort *port);
};

// Valid only for a port that really is the base of a reader. The cast depends on the port being
// the reader's first member.
ROUTERStreamReader *asInput(ROUTERStreamPort *port) {
    return reinterpret_cast<ROUTERStreamReader *>(port);
}

// The same condition as for asInput, with the writer in place of the reader.
ROUTERStreamWriter *asOutput(ROUTERStreamPort *port) {
    return reinterpret_cast<ROUTERStreamWriter *>(port);
}

// The values are matched to the fields by position. Three of the callbacks share one signature, so
// swapping two of them would still compile.
const PortSide INPUT_SIDE = {
    &ROUTERTopicRoute::_inputList,
    &ROUTERTopicRoute::_inputInformationList,
    "input does not belong to this TopicRoute",
    "enable stream reader",
    "disable stream reader",
    "disable input",
    "ROUTERStreamReader",
    [](ROUTERStreamPort *port) { return ROUTERStreamReader_isEnabled(asInput(port)); },
    [](ROUTERStreamPort *port) { return ROUTERStreamReader_enable(asInput(port)); },
    [](ROUTERStreamPort *port) { return ROUTERStreamReader_disable(asInput(port)); },
    [](ROUTERStreamPort *port) { ROUTERStreamReader_delete(asInput(port)); },
};

// Must stay parallel to INPUT_SIDE, entry by entry, since the shared functions below treat both
// tables alike.
const PortSide OUTPUT_SIDE = {
    &ROUTERTopicRoute::_outputList,
    &ROUTERTopicRoute::_outputInformationList,
    "output does not belong to this TopicRoute",
    "enable stream writer",
    "disable stream writer",
    "disable output",
    "ROUTERStreamWriter",
    [](ROUTERStreamPort *port) { return ROUTERStreamWriter_isEnabled(asOutput(port)); },
    [](ROUTERStreamPort *port) { return ROUTERStreamWriter_enable(asOutput(port)); },
    [](ROUTERStreamPort *port) { return ROUTERStreamWriter_disable(asOutput(port)); },
    [](ROUTERStreamPort *port) { ROUTERStreamWriter_delete(asOutput(port)); },
};

// Puts the port into the port list and creates its entry, or does neither. A 0 leaves the port
// with the caller, which is why the create functions delete it in that case.
int addPort(ROUTERTopicRoute *self, const PortSide &side, ROUTERStreamPort *port) {
    REDAInlineList *list = &(self->*side.list);
    // A node can be linked only once, and adding it again would corrupt the list, so a second add
    // is refused.
    if (REDAInlineList_isNodeInList(list, &port->_node)) {
        return 0;
    }
    REDAInlineList_addNodeToBackEA(list, &port->_node);
    if (!ROUTERTopicRoute_addTopicRouteStreamPortInfo(&(self->*side.infoList), port)) {
        // Without its entry the port would be counted by the route but never judged by the state
        // evaluation, so the route could not reach its total and start.
        REDAInlineList_removeNodeEA(list, &port->_node);
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "ROUTERTopicRouteStreamPortInfo");
        return 0;
    }
    return 1;
}

// Does not check that the port is in the list, so the caller must know that it is. deletePort
// does, because disablePort has checked it first.
int removePort(ROUTERTopicRoute *self, const PortSide &side, ROUTERStreamPort *port) {
    REDAInlineList_removeNodeEA(&(self->*side.list), &port->_node);
    if (!ROUTERTopicRoute_removeTopicRouteStreamPortInfo(&(self->*side.infoList), port)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_REMOVE_FAILURE_s, "ROUTERTopicRouteStreamPortInfo");
        return 0;
    }
    return 1;
}

// Acts at once on the reader or writer, unlike the state evaluation, which only queues a request.
// The flags in the port's entry are not touched here.
int enablePort(ROUTERTopicRoute *self, const PortSide &side, ROUTERStreamPort *port) {
    if (!REDAInlineList_isNodeInList(&(self->*side.list), &port->_node)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, side.notMember);
        return 0;
    }
    // Asking twice is harmless: a port that is already enabled counts as success and its enable
    // function is not called again.
    if (side.isEnabled(port)) {
        return 1;
    }
    if (!side.enable(port)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, side.enableText);
        return 0;
    }
    return 1;
}

// Mirrors enablePort. An already disabled port gives 1, which lets deletePort call this without
// looking at the port's state.
int disablePort(ROUTERTopicRoute *self, const PortSide &side, ROUTERStreamPort *port) {
    if (!REDAInlineList_isNodeInList(&(self->*side.list), &port->_node)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, side.notMember);
        return 0;
    }
    if (!side.isEnabled(port)) {
        return 1;
    }
    if (!side.disable(port)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, side.disableText);
        return 0;
    }
    return 1;
}

// The order is fixed: disable while the port is still a member, then unlink it and drop its entry,
// and destroy it last, because the steps before still use it. A port that cannot be disabled stays
// in the route untouched.
int deletePort(ROUTERTopicRoute *self, const PortSide &side, ROUTERStreamPort *port) {
    if (!disablePort(self, side, port)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, side.disablePortText);
        return 0;
    }
    if (!removePort(self, side, port)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_REMOVE_FAILURE_s, side.removePortText);
        return 0;
    }
    side.destroy(port);
    return 1;
}

// Asks each reader or writer itself and not the flags in the entries, so the count shows what is
// really enabled, even when requests are still queued.
int countEnabled(const REDAInlineList *list, const PortSide &side) {
    int count = 0;
    for (ROUTERStreamPort *port = ROUTERTopicRoute_getFirstStreamPort(list); port != nullptr;
         port = ROUTERStreamPort_getNext(port)) {
        count += side.isEnabled(port) ? 1 : 0;
    }
    return count;
}

/* ---- Creation modes ----------------------------------------------------------------------------
 */

bool typeAvailable(const ROUTERTopicRouteStreamPortInfo *info) {
    return ROUTERStreamPort_isTypeAvailable(info->streamPort) != 0;
}

ROUTERCfgFileStreamPortCreationModeKind modeOf(const ROUTERTopicRouteStreamPortInfo *info) {
    return ROUTERStreamPort_getCreationMode(info->streamPort);
}

// A peer judged alone takes its own route condition as met.
bool readyAlone(const ROUTERTopicRouteStreamPortInfo *info) {
    // The type comes before any mode: a port without a type is not ready, not even in the
    // immediate mode.
    if (!typeAvailable(info)) {
        return false;
    }
    // Looking at the peer's own peers would lead straight back to the port being judged. With an
    // input and an output both in the route match mode and both typed, each finds the other ready
    // here, so both can be enabled and neither waits for the other.
    switch (modeOf(info)) {
    case ROUTER_XML_STREAM_PORT_CREATION_MODE_IMMEDIATE:
    case ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_ROUTE_MATCH:
    case ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_DOMAIN_OR_ROUTE_MATCH:
        return true;
    // Of the combined mode only the domain half is left to test, so both cases depend on the
    // stream match alone.
    case ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_DOMAIN_MATCH:
    case ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_DOMAIN_AND_ROUTE_MATCH:
        return info->streamMatch != 0;
    default:
        return false;
    }
}

// A peer judged alone takes its own route condition as not requiring disabling.
bool mustDisableAlone(const ROUTERTopicRouteStreamPortInfo *info) {
    // The exact opposite of readyAlone for the five modes named there. A mode that is not listed
    // gives false in both, so such a port is neither ready nor a reason to disable others. A new
    // mode needs a case in both functions.
    if (!typeAvailable(info)) {
        return true;
    }
    switch (modeOf(info)) {
    case ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_DOMAIN_MATCH:
    case ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_DOMAIN_AND_ROUTE_MATCH:
        return info->streamMatch == 0;
    default:
        return false;
    }
}

// True when every peer is ready on its own. A null or empty list has no peer that could object, so
// it counts as a match.
bool routeMatch(const REDAInlineList *peers) {
    if (peers == nullptr) {
        return true;
    }
    for (ROUTERTopicRouteStreamPortInfo *peer = firstInfo(peers); peer != nullptr;
         peer = nextInfo(peer)) {
        if (!readyAlone(peer)) {
            return false;
        }
    }
    return true;
}

// One peer that has to go is enough. A null or empty list gives false, which fits routeMatch
// giving true for it.
bool aPeerMustBeDisabled(const REDAInlineList *peers) {
    if (peers == nullptr) {
        return false;
    }
    for (ROUTERTopicRouteStreamPortInfo *peer = firstInfo(peers); peer != nullptr;
         peer = nextInfo(peer)) {
        if (mustDisableAlone(peer)) {
            return true;
        }
    }
    return false;
}

/* ---- Discovered streams
 * -------------------------------------------------------------------------- */

// A stream announced again while matched changed what automatic QoS follows.
int refreshQos(ROUTERTopicRoute *self, ROUTERStreamPort *port, const REDAInlineList *infoList) {
    // The side is told by the address of the list, so the caller has to pass one of this route's
    // two entry lists and not a copy.
    return infoList == &self->_inputInformationList ? ROUTERStreamReader_refreshQos(asInput(port))
                                                    : ROUTERStreamWriter_refreshQos(asOutput(port));
}

// Records what a discovered stream means for the ports of one side: it offers the type, then sets
// or clears streamMatch. No port is enabled or disabled here. That follows from the next state
// evaluation, which reads these flags.
int streamUpdate(ROUTERTopicRoute *self, const REDAInlineList *infoList,
                 const QEL_RoutingServiceStreamInfo *streamInfo, const char *connectionName,
                 const char *kind) {
    EntityActivity scope = activity(self, nullptr);
    // The type goes to the ports of both sides, not only to those in infoList, since a type
    // learned from a publication may be what an output is waiting for. The cast is needed because
    // the receiving functions take a pointer that is not const.
    ROUTERTopicRoute_provideTypeToPorts(
        self, const_cast<QEL_RoutingServiceTypeInfo *>(&streamInfo->type_info), connectionName);
    for (ROUTERTopicRouteStreamPortInfo *info = firstInfo(infoList); info != nullptr;
         info = nextInfo(info)) {
        ROUTERStreamPort *port = info->streamPort;
        // A stream of another name or connection says nothing about this port, so its flag is left
        // alone. This differs from a match of 0 below, which clears the flag.
        if (!ROUTERStreamPort_matchesStream(port, streamInfo, connectionName)) {
            continue;
        }
        const ROUTERCfgFileRouteStreamPort *cfg = ROUTERStreamPort_getConfiguration(port);
        // Three things turn a stream that fits the port into a non-match: it was disposed, the
        // port has no configuration, or the partitions do not meet. A live stream that moves to a
        // partition the port does not share is therefore lost just like one that went away.
        const int match =
            !streamInfo->disposed && cfg != nullptr &&
            ROUTERUtils_hasMatchingPartition(&cfg->_parent.partition, &streamInfo->partition);
        // A port that stayed while its stream was away (an output kept for its history) follows
        // the endpoints that come back, as one re-announced would.
        const bool refresh = match && (info->streamMatch || info->_enabledState);
        // Whether to refresh was decided before this changes the flag. A first match on a port
        // that is not enabled gives no refresh, while one on an output kept enabled with
        // streamMatch 0 does. Deciding later would make every first match look like a repeated
        // one.
        if (match && !info->streamMatch) {
            info->streamMatch = 1;
            ROUTERLog_local(SUBMODULE, ROUTER_LOG_STREAM_MATCH_sss, ROUTERStreamPort_getName(port),
                            kind, streamInfo->stream_name);
        } else if (!match && info->streamMatch) {
            info->streamMatch = 0;
            ROUTERLog_local(SUBMODULE, ROUTER_LOG_STREAM_LOST_sss, ROUTERStreamPort_getName(port),
                            kind, streamInfo->stream_name);
        }
        // A port that cannot follow the new QoS is logged and the walk goes on, so the result of
        // this function is 1 regardless.
        if (refresh && !refreshQos(self, port, infoList)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "follow the discovered QoS");
        }
    }
    return 1;
}

// Offers a type to the ports of one list. A port that does not take it does not stop the others,
// and the caller is not told.
void provideType(ROUTERTopicRoute *self, const REDAInlineList *ports,
                 QEL_RoutingServiceTypeInfo *typeInfo, const char *connectionName, int routeTypes,
                 const QELLogMessage &warning) {
    for (ROUTERStreamPort *port = ROUTERTopicRoute_getFirstStreamPort(ports); port != nullptr;
         port = ROUTERStreamPort_getNext(port)) {
        const char *portConnection =
            port->connection != nullptr ? ROUTERConnection_getName(port->connection) : nullptr;
        // Without type routing only ports on the connection that announced the type are offered
        // it, and a missing name on either side counts as different. With an input on connection
        // "A" and an output on "B", a type from "A" reaches just the input; with routeTypes set it
        // reaches both.
        if (!routeTypes && (portConnection == nullptr || connectionName == nullptr ||
                            std::strcmp(portConnection, connectionName) != 0)) {
            continue;
        }
        if (!ROUTERStreamPort_provideTypeInformation(port, typeInfo, connectionName, routeTypes,
                                                     1) &&
            !port->_typeFailureSaid) {
            // Every endpoint of the topic that announces no type offers it again: said once.
            port->_typeFailureSaid = 1;
            // The connection and type names may be null and are replaced by empty strings, since
            // both are printed as text.
            ROUTERLog_warn(SUBMODULE, warning, ROUTERTopicRoute_getName(self),
                           connectionName != nullptr ? connectionName : "",
                           typeInfo->type_name != nullptr ? typeInfo->type_name : "");
        }
    }
}

// Makes ports forget types they learned from discovery, so that the next announcement can provide
// them anew. The flag for the warning is cleared too, so a new failure is logged again.
void resetTypes(const REDAInlineList *ports) {
    for (ROUTERStreamPort *port = ROUTERTopicRoute_getFirstStreamPort(ports); port != nullptr;
         port = ROUTERStreamPort_getNext(port)) {
        const ROUTERCfgFileRouteStreamPort *cfg = ROUTERStreamPort_getConfiguration(port);
        const void *own = cfg != nullptr ? ROUTERCfgFileRouteStreamPort_getTypeCode(cfg) : nullptr;
        // Compares pointers, not contents: a port still holding the type code of its own
        // configuration keeps it and stays available. If the configuration has none, own is null
        // and any type the port holds is dropped.
        if (port->streamInfo.type_info.type_representation != own) {
            port->streamInfo.type_info.type_representation = nullptr;
            port->_isStreamTypeAvailable = 0;
            port->_typeFailureSaid = 0;
        }
    }
}

} // namespace

extern "C" {

/* ---- Information entries -------------------------------------------------------------------- */

} // extern "C"

namespace {

// Cannot fail, but returns int because newObject takes an initializer that reports success.
int initializePortInfo(ROUTERTopicRouteStreamPortInfo *self, ROUTERStreamPort *streamPort) {
    REDAInlineListNode_init(&self->_node);
    self->streamPort = streamPort;
    return 1;
}

} // namespace

extern "C" {

// The entry only refers to the port and does not own it. Port and entry are released separately,
// by deletePort and removeTopicRouteStreamPortInfo.
struct ROUTERTopicRouteStreamPortInfo *
ROUTERTopicRouteStreamPortInfo_new(struct ROUTERStreamPort *streamPort) {
    ROUTERLog_preconditionNull(SUBMODULE, streamPort, return nullptr);
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), nullptr, initializePortInfo,
                                 streamPort);
}

// Frees just the entry. It must be out of its list by then, since the node is part of the freed
// memory.
void ROUTERTopicRouteStreamPortInfo_delete(struct ROUTERTopicRouteStreamPortInfo *self) {
    qel::osapi::freeObject(self);
}

struct ROUTERTopicRouteStreamPortInfo *
ROUTERTopicRouteStreamInfo_getNext(const struct ROUTERTopicRouteStreamPortInfo *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // Works because the node is the first member of the entry, so both share one address. At the
    // end of the list the null goes through the cast unchanged.
    return reinterpret_cast<ROUTERTopicRouteStreamPortInfo *>(
        REDAInlineListNode_getNext(&self->_node));
}

struct ROUTERTopicRouteStreamPortInfo *
ROUTERTopicRoute_getFirstStreamPortInfo(const struct REDAInlineList *infoList) {
    ROUTERLog_preconditionNull(SUBMODULE, infoList, return nullptr);
    // Depends on the node being the entry's first member, just as the step to the next entry does.
    return reinterpret_cast<ROUTERTopicRouteStreamPortInfo *>(REDAInlineList_getFirst(infoList));
}

// Compares port addresses one after another, and null means that no entry was found. At most one
// entry can fit, because adding refuses a port that has one already.
struct ROUTERTopicRouteStreamPortInfo *
ROUTERTopicRoute_findTopicRouteStreamPortInfo(const struct REDAInlineList *infoList,
                                              const struct ROUTERStreamPort *streamPort) {
    ROUTERLog_preconditionNull(SUBMODULE, infoList, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, streamPort, return nullptr);
    for (ROUTERTopicRouteStreamPortInfo *info = firstInfo(infoList); info != nullptr;
         info = nextInfo(info)) {
        if (info->streamPort == streamPort) {
            return info;
        }
    }
    return nullptr;
}

int ROUTERTopicRoute_addTopicRouteStreamPortInfo(struct REDAInlineList *infoList,
                                                 struct ROUTERStreamPort *streamPort) {
    ROUTERLog_preconditionNull(SUBMODULE, infoList, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, streamPort, return 0);
    // A second entry would have the port judged and counted twice, so the number of ready ports
    // could no longer agree with the number of ports.
    if (ROUTERTopicRoute_findTopicRouteStreamPortInfo(infoList, streamPort) != nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "StreamPort already in list");
        return 0;
    }
    ROUTERTopicRouteStreamPortInfo *info = ROUTERTopicRouteStreamPortInfo_new(streamPort);
    if (info == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s,
                            "ROUTERTopicRouteStreamPortInfo");
        return 0;
    }
    // Never renumbered: the processor keeps knowing a port by the index it was first given.
    info->_index = REDAInlineList_getSize(infoList);
    // The size was read before this adds the entry, so the first port gets index 0 and the second
    // index 1, in the order the ports were created.
    REDAInlineList_addNodeToBackEA(infoList, &info->_node);
    return 1;
}

int ROUTERTopicRoute_removeTopicRouteStreamPortInfo(struct REDAInlineList *infoList,
                                                    struct ROUTERStreamPort *streamPort) {
    ROUTERLog_preconditionNull(SUBMODULE, infoList, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, streamPort, return 0);
    ROUTERTopicRouteStreamPortInfo *info =
        ROUTERTopicRoute_findTopicRouteStreamPortInfo(infoList, streamPort);
    if (info == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "StreamPort does not belong to this route");
        return 0;
    }
    // Unlinked first and freed afterwards, since the list still points at the entry until then.
    REDAInlineList_removeNodeEA(infoList, &info->_node);
    ROUTERTopicRouteStreamPortInfo_delete(info);
    return 1;
}

// Decides whether a port may be enabled now. It combines the port's type, its own stream match
// and, in the route match modes, the state of the peers, each judged alone. It changes nothing, so
// it can be asked at every evaluation.
int ROUTERTopicRouteStreamPortInfo_isReadyToEnableStreamPort(
    const struct ROUTERTopicRouteStreamPortInfo *self, const struct REDAInlineList *peers) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!typeAvailable(self)) {
        return 0;
    }
    switch (modeOf(self)) {
    case ROUTER_XML_STREAM_PORT_CREATION_MODE_IMMEDIATE:
        return 1;
    case ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_DOMAIN_MATCH:
        return self->streamMatch != 0;
    case ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_ROUTE_MATCH:
        return routeMatch(peers);
    // Either condition will do: an output without a subscriber is ready as soon as every input is
    // ready on its own.
    case ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_DOMAIN_OR_ROUTE_MATCH:
        return self->streamMatch || routeMatch(peers);
    // Both conditions must hold. With streamMatch 1 and two peers in the domain match mode, of
    // which one has no stream, routeMatch is false and the port has to wait.
    case ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_DOMAIN_AND_ROUTE_MATCH:
        return self->streamMatch && routeMatch(peers);
    default:
        return 0;
    }
}

// The counterpart of isReadyToEnableStreamPort: for the five modes, exactly one of the two holds
// for the same port and peers. Both must be changed together, or a port could be asked to go at
// one evaluation and to come back at the next.
int ROUTERTopicRouteStreamPortInfo_needToDisableStreamPort(
    const struct ROUTERTopicRouteStreamPortInfo *self, const struct REDAInlineList *peers) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!typeAvailable(self)) {
        return 1;
    }
    switch (modeOf(self)) {
    case ROUTER_XML_STREAM_PORT_CREATION_MODE_IMMEDIATE:
        return 0;
    case ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_DOMAIN_MATCH:
        return !self->streamMatch;
    // The port's own stream match plays no part here: only a peer that has to go takes this port
    // with it.
    case ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_ROUTE_MATCH:
        return aPeerMustBeDisabled(peers);
    // The negated form of "stream or route match": the port goes only when both are missing. With
    // streamMatch 1 it stays, even though a peer must be disabled.
    case ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_DOMAIN_OR_ROUTE_MATCH:
        return aPeerMustBeDisabled(peers) && !self->streamMatch;
    // The negated form of "stream and route match": losing either one is enough.
    case ROUTER_XML_STREAM_PORT_CREATION_MODE_ON_DOMAIN_AND_ROUTE_MATCH:
        return aPeerMustBeDisabled(peers) || !self->streamMatch;
    default:
        // An unknown mode never forces a port off, just as it never makes one ready.
        return 0;
    }
}

/* ---- Port lists --------------------------------------------------------------------------------
 */

struct ROUTERStreamPort *
ROUTERTopicRoute_getFirstStreamPort(const struct REDAInlineList *portList) {
    ROUTERLog_preconditionNull(SUBMODULE, portList, return nullptr);
    // Relies on the list node being the first member of the port. An empty list gives null, which
    // ends the walks at once.
    return reinterpret_cast<ROUTERStreamPort *>(REDAInlineList_getFirst(portList));
}

struct ROUTERStreamPort *
ROUTERTopicRoute_getFirstInputStreamPort(const struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return ROUTERTopicRoute_getFirstStreamPort(&self->_inputList);
}

struct ROUTERStreamPort *
ROUTERTopicRoute_getFirstOutputStreamPort(const struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return ROUTERTopicRoute_getFirstStreamPort(&self->_outputList);
}

int ROUTERTopicRoute_getInputCount(const struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Counts every input, enabled or not. The state evaluation adds this to the number of outputs
    // to learn how many ports must be ready before the route starts.
    return REDAInlineList_getSize(&self->_inputList);
}

int ROUTERTopicRoute_getOutputCount(const struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return REDAInlineList_getSize(&self->_outputList);
}

int ROUTERTopicRoute_getEnabledInputCount(const struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Must reach 0 before a disable can complete. While it is above 0, disableEnabled attaches the
    // route to its session again.
    return countEnabled(&self->_inputList, INPUT_SIDE);
}

int ROUTERTopicRoute_getEnabledOutputCount(const struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return countEnabled(&self->_outputList, OUTPUT_SIDE);
}

void ROUTERTopicRoute_interruptWrites(struct ROUTERTopicRoute *self, int interrupted) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // Only outputs are visited, because only writers can be blocked by full readers. A call with 1
    // has to be followed by one with 0, as ROUTERTopicRoute_disable does, or the writers stay
    // interrupted.
    for (ROUTERStreamPort *port = ROUTERTopicRoute_getFirstStreamPort(&self->_outputList);
         port != nullptr; port = ROUTERStreamPort_getNext(port)) {
        ROUTERStreamWriter_interrupt(reinterpret_cast<ROUTERStreamWriter *>(port), interrupted);
    }
}

struct ROUTERStreamReader *ROUTERTopicRoute_createInput(struct ROUTERTopicRoute *self,
                                                        struct ROUTERCfgFileRouteStreamPort *cfg) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return nullptr);
    // Ties the new reader to this route: when it has data it calls onDataAvailable with the route
    // as its argument.
    const ROUTERStreamReaderListener listener = {self, ROUTERTopicRoute_onDataAvailable};
    ROUTERStreamReader *input =
        ROUTERStreamReader_new(cfg, self, self->_context, &listener, self->_context->pluginLoader);
    if (input == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "input");
        return nullptr;
    }
    // Until the add succeeds the route does not know the reader and would never delete it, so the
    // failure path has to do that here.
    if (!ROUTERTopicRoute_addInput(self, input)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "input");
        ROUTERStreamReader_delete(input);
        return nullptr;
    }
    return input;
}

struct ROUTERStreamWriter *ROUTERTopicRoute_createOutput(struct ROUTERTopicRoute *self,
                                                         struct ROUTERCfgFileRouteStreamPort *cfg) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, cfg, return nullptr);
    // Requests reported by the output reach the route through this listener, and each is queued
    // with its own copy of the status.
    const ROUTERStreamWriterListener listener = {self,
                                                 ROUTERTopicRoute_onOutputStreamRequestReceived};
    ROUTERStreamWriter *output =
        ROUTERStreamWriter_new(cfg, self, self->_context, &listener, self->_context->pluginLoader);
    if (output == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "output");
        return nullptr;
    }
    // As with inputs, the writer belongs to the route only once it is in the list, and is deleted
    // here if it does not get there.
    if (!ROUTERTopicRoute_addOutput(self, output)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "output");
        ROUTERStreamWriter_delete(output);
        return nullptr;
    }
    return output;
}

int ROUTERTopicRoute_addInput(struct ROUTERTopicRoute *self, struct ROUTERStreamReader *input) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, input, return 0);
    // The shared functions work on the common port part, so the reader's parent is passed along
    // with the table that knows how to cast it back.
    return addPort(self, INPUT_SIDE, &input->parent);
}

int ROUTERTopicRoute_addOutput(struct ROUTERTopicRoute *self, struct ROUTERStreamWriter *output) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, output, return 0);
    return addPort(self, OUTPUT_SIDE, &output->parent);
}

int ROUTERTopicRoute_removeInput(struct ROUTERTopicRoute *self, struct ROUTERStreamReader *input) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, input, return 0);
    // Only takes the input out of the route. It is neither disabled nor destroyed, and from here
    // on the caller is responsible for it.
    return removePort(self, INPUT_SIDE, &input->parent);
}

int ROUTERTopicRoute_removeOutput(struct ROUTERTopicRoute *self,
                                  struct ROUTERStreamWriter *output) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, output, return 0);
    // Leaves the writer alive and in whatever state it was, as removeInput does for a reader.
    return removePort(self, OUTPUT_SIDE, &output->parent);
}

int ROUTERTopicRoute_enableInput(struct ROUTERTopicRoute *self, struct ROUTERStreamReader *input) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, input, return 0);
    // Fails for an input of another route and succeeds at once for one that is already enabled.
    return enablePort(self, INPUT_SIDE, &input->parent);
}

int ROUTERTopicRoute_enableOutput(struct ROUTERTopicRoute *self,
                                  struct ROUTERStreamWriter *output) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, output, return 0);
    return enablePort(self, OUTPUT_SIDE, &output->parent);
}

int ROUTERTopicRoute_disableInput(struct ROUTERTopicRoute *self, struct ROUTERStreamReader *input) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, input, return 0);
    // Leaves the input in the route's list, so it can be enabled again later.
    return disablePort(self, INPUT_SIDE, &input->parent);
}

int ROUTERTopicRoute_disableOutput(struct ROUTERTopicRoute *self,
                                   struct ROUTERStreamWriter *output) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, output, return 0);
    return disablePort(self, OUTPUT_SIDE, &output->parent);
}

int ROUTERTopicRoute_deleteInput(struct ROUTERTopicRoute *self, struct ROUTERStreamReader *input) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, input, return 0);
    // The pointer is no longer valid after a 1, since the reader has been destroyed. When
    // disabling fails the input is still there and still belongs to the route.
    return deletePort(self, INPUT_SIDE, &input->parent);
}

int ROUTERTopicRoute_deleteOutput(struct ROUTERTopicRoute *self,
                                  struct ROUTERStreamWriter *output) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, output, return 0);
    // Follows the same steps and the same ownership rule as deleteInput. deletePorts calls it for
    // each output when the route is finalized.
    return deletePort(self, OUTPUT_SIDE, &output->parent);
}

/* ---- Discovered streams and types ------------------------------------------------------------ */

int ROUTERTopicRoute_onInputStreamUpdate(struct ROUTERTopicRoute *self,
                                         const struct QEL_RoutingServiceStreamInfo *streamInfo,
                                         const char *connectionName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, streamInfo, return 0);
    // A publication feeds the route, so it is matched against the inputs. Its type is offered to
    // the outputs as well.
    return streamUpdate(self, &self->_inputInformationList, streamInfo, connectionName,
                        "publication");
}

int ROUTERTopicRoute_onOutputStreamUpdate(struct ROUTERTopicRoute *self,
                                          const struct QEL_RoutingServiceStreamInfo *streamInfo,
                                          const char *connectionName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    ROUTERLog_preconditionNull(SUBMODULE, streamInfo, return 0);
    // A subscription takes what the route writes, so it is matched against the outputs.
    return streamUpdate(self, &self->_outputInformationList, streamInfo, connectionName,
                        "subscription");
}

void ROUTERTopicRoute_provideTypeToPorts(struct ROUTERTopicRoute *self,
                                         struct QEL_RoutingServiceTypeInfo *typeInfo,
                                         const char *connectionName) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, typeInfo, return );
    // Read once, so that both sides are treated by the same rule: either every port is offered the
    // type, or only those on the announcing connection.
    const int routeTypes = self->_settings.routeTypes;
    provideType(self, &self->_inputList, typeInfo, connectionName, routeTypes,
                ROUTER_LOG_INPUT_TYPE_PROVISION_sss);
    provideType(self, &self->_outputList, typeInfo, connectionName, routeTypes,
                ROUTER_LOG_OUTPUT_TYPE_PROVISION_sss);
}

void ROUTERTopicRoute_resetStreamPortTypeInfo(struct ROUTERTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // Both sides are reset together, because with type routing a port may hold a type that was
    // announced on the other side's connection.
    resetTypes(&self->_inputList);
    resetTypes(&self->_outputList);
}

} // extern "C"
