/*
 * Turns discovered streams into routes, at most one per stream name, and keeps an ordered index of
 * them. A stream passes through matchStream, which tests state, connection, filters and
 * duplicates, then through createTopicRoute, which generates a configuration, builds the route
 * from it and files it in the skip list. The index borrows both the route and its key text, so
 * removeTopicRoute has to run while the route's configuration still exists. Configuration updates
 * start from the configuration object and reach the running auto route through its back-pointer.
 * State changes are reported to the entity listener and, when monitoring has started, to the
 * observable.
 */
#include "router/service/AutoTopicRoute.h"

#include <cstring>
#include <new>

#include "osapi/Heap.h"
#include "osapi/ObjectLifeCycle.hpp"
#include "reda/String.h"
#include "router/config/CfgFileAutoRouteStreamPort.h"
#include "router/config/CfgFileAutoTopicRoute.h"
#include "router/config/CfgFileEntityMonitoring.h"
#include "router/config/CfgFileParser.h"
#include "router/config/CfgFileRouteStreamPort.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/config/CfgFileXml.h"
#include "router/log/RouterLog.h"
#include "router/service/Connection.h"
#include "router/service/DomainRouteAsParent.h"
#include "router/service/EntityReport.h"
#include "router/service/ServiceContext.h"
#include "router/service/ServiceResourceId.h"
#include "router/service/SessionAsParent.h"
#include "router/service/TopicRoute.h"

namespace {

using qel::router::EntityActivity;
constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;
constexpr char FILTER_SEPARATOR = ',';

// One route of the auto route under its key: the stream name it was created for.
struct RouteEntry {
    const char *streamName; // borrowed from the route's configuration
    // Freeing an entry leaves the route alone; only the failure path of createTopicRoute deletes a
    // route in this code.
    ROUTERTopicRoute *route;
};

// The result marks an activity for as long as the caller's local lives, so the enclosing block
// decides when it ends. It is given the resource id, which therefore has to be set before the
// first call.
EntityActivity activity(ROUTERAutoTopicRoute *self, const char *what) {
    return EntityActivity(self->_context, self->_resourceId,
                          self->_entityListenerContext.entity_name, what);
}

// The stream name a route is known by: that of its first input, or of its first output when it
// has none. Configured ports carry the name; the route's ports are made from them.
const char *routeKey(const ROUTERTopicRoute *route) {
    // A route without a configuration has no key and is treated like one without ports.
    const ROUTERCfgFileTopicRoute *cfg = route->_topicRouteCfg;
    if (cfg == nullptr) {
        return nullptr;
    }
    const ROUTERCfgFileRouteStreamPort *port = ROUTERCfgFileTopicRoute_getFirstInputStreamPort(cfg);
    if (port == nullptr) {
        port = ROUTERCfgFileTopicRoute_getFirstOutputStreamPort(cfg);
    }
    return port != nullptr ? ROUTERCfgFileRouteStreamPort_getStreamName(port) : nullptr;
}

int compareKeys(const char *left, const char *right) {
    // A route without any port sorts first; two such routes are equal.
    if (left == nullptr || right == nullptr) {
        // The subtraction covers the null cases: null against "Square" gives 0 - 1 = -1, the
        // reverse gives 1, and two nulls give 0.
        return (left != nullptr) - (right != nullptr);
    }
    return std::strcmp(left, right);
}

// Reads the stream name alone, so a search key may leave its route null.
int compareEntries(const void *left, const void *right) {
    return compareKeys(static_cast<const RouteEntry *>(left)->streamName,
                       static_cast<const RouteEntry *>(right)->streamName);
}

// The search can return a node that is not a match, so the entry counts only when `exact` is set
// as well.
RouteEntry *findEntry(const ROUTERAutoTopicRoute *self, const char *streamName) {
    RouteEntry key{streamName, nullptr};
    int exact = 0;
    REDASkiplistNode *node = REDASkiplist_findNode(&self->topicRouteList, &key, &exact);
    return node != nullptr && exact ? static_cast<RouteEntry *>(REDASkiplistNode_getUserData(node))
                                    : nullptr;
}

// The input template takes stream sources, the output template stream destinations.
const ROUTERCfgFileAutoRouteStreamPort *templateOf(const ROUTERAutoTopicRoute *self,
                                                   int isPublicationStream) {
    // Either template may be missing, in which case the result is null; callers have to test it.
    return isPublicationStream
               ? ROUTERCfgFileAutoTopicRoute_getInputStreamPort(self->_autoTopicRouteCfg)
               : ROUTERCfgFileAutoTopicRoute_getOutputStreamPort(self->_autoTopicRouteCfg);
}

// An absent list admits every name (the allow filters default to "*").
bool allows(const char *filter, const char *name) {
    return filter == nullptr || REDAString_hasMatchingElement(filter, name, FILTER_SEPARATOR);
}

// The mirror of allows(): an absent deny list rejects nothing, whereas an absent allow list admits
// everything.
bool denies(const char *filter, const char *name) {
    return filter != nullptr && REDAString_hasMatchingElement(filter, name, FILTER_SEPARATOR);
}

// Both allow lists have to admit the stream and neither deny list may match, so a denial outweighs
// an admission. With stream names allowed by "*" and denied by "Circle", the stream "Circle" is
// admitted by the first list and still rejected by the second.
bool passesFilters(const ROUTERCfgFileAutoRouteStreamPort *port, const char *streamName,
                   const char *typeName) {
    return allows(ROUTERCfgFileAutoRouteStreamPort_getAllowRegisteredTypeNameFilter(port),
                  typeName) &&
           allows(ROUTERCfgFileAutoRouteStreamPort_getAllowStreamNameFilter(port), streamName) &&
           !denies(ROUTERCfgFileAutoRouteStreamPort_getDenyRegisteredTypeNameFilter(port),
                   typeName) &&
           !denies(ROUTERCfgFileAutoRouteStreamPort_getDenyStreamNameFilter(port), streamName);
}

// Absent in the update, the same text object or equal text: not a change.
bool unchanged(const char *current, const char *next) {
    // With "A" in force, a next value of null or "A" is unchanged and "B" is a change. With
    // nothing in force, any text given is a change, even an empty one.
    return next == nullptr || next == current ||
           (current != nullptr && std::strcmp(current, next) == 0);
}

} // namespace

extern "C" {

struct ROUTERAutoTopicRoute *ROUTERAutoTopicRoute_new(struct ROUTERSession *session,
                                                      struct ROUTERCfgFileAutoTopicRoute *cfg,
                                                      struct ROUTERServiceContext *context) {
    return qel::osapi::newObject(ROUTERLog_path(SUBMODULE), "auto route",
                                 ROUTERAutoTopicRoute_initialize, session, cfg, context);
}

void ROUTERAutoTopicRoute_delete(struct ROUTERAutoTopicRoute *self) {
    qel::osapi::deleteObject(ROUTERLog_path(SUBMODULE), self, ROUTERAutoTopicRoute_finalize);
}

int ROUTERAutoTopicRoute_initialize(struct ROUTERAutoTopicRoute *self,
                                    struct ROUTERSession *session,
                                    struct ROUTERCfgFileAutoTopicRoute *cfg,
                                    struct ROUTERServiceContext *context) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || session == nullptr || cfg == nullptr,
                           return 0);
    // Zeroing makes the object start disabled and unmonitored. The finalize call after a failed
    // start relies on it: disable then returns at once without reporting states that were never
    // entered.
    std::memset(self, 0, sizeof(*self));
    // Failing here returns without finalize, because nothing has been announced to the listener
    // and the configuration does not point to this object yet.
    if (!ROUTERService_initializeResourceId(
            &self->_resourceId, ROUTERSession_getResourceId(session),
            QEL_ROUTING_SERVICE_ENTITY_KIND_AUTO_TOPIC_ROUTE, cfg->_parent.name)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "resource identifier");
        return 0;
    }
    self->_context = context;
    self->_entityListenerContext.entity_kind = QEL_ROUTING_SERVICE_ENTITY_KIND_AUTO_TOPIC_ROUTE;
    self->_entityListenerContext.entity_name = qel::router::entityFullName(cfg->_parent.xmlObject);
    int ok = 0;
    {
        // The inner block ends the creation activity before finalize, which opens a deletion
        // activity of its own, can run.
        EntityActivity scope = activity(self, QEL_ADVLOG_CONTEXT_TEMPLATE_CREATE);
        ROUTERServiceContext_onBeforeCreateEntity(context, &self->_entityListenerContext);
        self->_session = session;
        self->_autoTopicRouteCfg = cfg;
        // This back-pointer is how update and updateMonitoringCfg, which receive only a
        // configuration, find the running object. While it is null they treat the configuration as
        // having no engine object.
        cfg->_parent.object = self;
        REDAInlineListNode_init(&self->_node);
        // The steps depend on each other: the list is initialized from the description, and
        // monitoring starts last, once the configuration it reads is attached. A failing step
        // skips the ones after it.
        if (!REDASkiplist_newDefaultAllocator(&self->topicRouteListDesc, 0, 0)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "skip list description");
        } else if (!REDASkiplist_init(&self->topicRouteList, &self->topicRouteListDesc,
                                      compareEntries)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_INIT_FAILURE_s, "skip list");
        } else if (!ROUTERAutoTopicRoute_enableMonitoring(self)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "enable monitoring");
        } else {
            ok = 1;
        }
        // The outcome is stored before the callback, which runs on success and failure alike, so
        // each "before create" is paired with an "after create" carrying the result.
        self->_entityListenerContext.ok = ok;
        ROUTERServiceContext_onAfterCreateEntity(context, &self->_entityListenerContext);
    }
    // Cleanup waits until the creation has been reported, so the listener sees a failed creation
    // first and the deletion after it.
    if (!ok) {
        ROUTERAutoTopicRoute_finalize(self);
    }
    return ok;
}

void ROUTERAutoTopicRoute_finalize(struct ROUTERAutoTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    // Disabling comes first because it reports the stopped and disabled states, which need the
    // listener context, the resource id and, if monitoring is on, the observable. All of these are
    // still in place here.
    if (!ROUTERAutoTopicRoute_disable(self)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable auto route");
        return;
    }
    {
        EntityActivity scope = activity(self, QEL_ADVLOG_CONTEXT_TEMPLATE_DELETE);
        self->_entityListenerContext.ok = 1;
        ROUTERServiceContext_onBeforeDeleteEntity(self->_context, &self->_entityListenerContext);
        ROUTERAutoTopicRoute_disableMonitoring(self);
        // The back-pointer is cleared only if it still leads here; a configuration already
        // attached to another object keeps its link.
        if (self->_autoTopicRouteCfg != nullptr &&
            self->_autoTopicRouteCfg->_parent.object == self) {
            self->_autoTopicRouteCfg->_parent.object = nullptr;
        }
        // The routes were deleted by the session; entries left behind are only the keys.
        while (REDASkiplistNode *node = REDASkiplist_getFirstNode(&self->topicRouteList)) {
            // Each pass asks for the first node again instead of stepping on, since the node just
            // read is removed. The entry is unlinked before it is freed because the removal still
            // needs it.
            auto *entry = static_cast<RouteEntry *>(REDASkiplistNode_getUserData(node));
            REDASkiplist_removeNodeEA(&self->topicRouteList, entry);
            qel::osapi::freeObject(entry);
        }
        // Reverse order of initialize: the list goes before the description it was set up with.
        REDASkiplist_finalize(&self->topicRouteList);
        REDASkiplist_deleteDefaultAllocator(&self->topicRouteListDesc);
        ROUTERServiceContext_onAfterDeleteEntity(self->_context, &self->_entityListenerContext);
    }
    // Freed only after the block above has closed, because the deletion activity was given this
    // id.
    DDS_String_free(self->_resourceId);
    self->_resourceId = nullptr;
}

int ROUTERAutoTopicRoute_enable(struct ROUTERAutoTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Enabling twice succeeds without repeating any report; disable treats a second call the same
    // way.
    if (self->enabled) {
        return 1;
    }
    EntityActivity scope = activity(self, "ENABLE");
    qel::router::reportBefore(self->_context, &self->_entityListenerContext,
                              QEL_Service_ENABLED_ENTITY_STATE);
    qel::router::monitorState(self->_context, self->_monitoringStarted, self->_observable,
                              QEL_Service_ENABLED_ENTITY_STATE);
    // From here on matchStream accepts streams. The enabled state has been announced by now, while
    // the started state follows only once the flag is set.
    self->enabled = 1;
    qel::router::reportAfter(self->_context, &self->_entityListenerContext, 1);
    qel::router::reportState(self->_context, &self->_entityListenerContext,
                             QEL_Service_STARTED_ENTITY_STATE);
    qel::router::monitorState(self->_context, self->_monitoringStarted, self->_observable,
                              QEL_Service_STARTED_ENTITY_STATE);
    return 1;
}

int ROUTERAutoTopicRoute_disable(struct ROUTERAutoTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    if (!self->enabled) {
        return 1;
    }
    // Enable in reverse: stopped is announced before disabled, to the listener as well as to the
    // monitoring side.
    EntityActivity scope = activity(self, "DISABLE");
    qel::router::reportState(self->_context, &self->_entityListenerContext,
                             QEL_Service_STOPPED_ENTITY_STATE);
    qel::router::reportBefore(self->_context, &self->_entityListenerContext,
                              QEL_Service_DISABLED_ENTITY_STATE);
    qel::router::monitorState(self->_context, self->_monitoringStarted, self->_observable,
                              QEL_Service_STOPPED_ENTITY_STATE);
    qel::router::monitorState(self->_context, self->_monitoringStarted, self->_observable,
                              QEL_Service_DISABLED_ENTITY_STATE);
    // The flag drops after the announcements, so isEnabled still answers 1 while they are being
    // made. Once it is 0, matchStream turns every stream away, but the routes in the list are
    // untouched.
    self->enabled = 0;
    qel::router::reportAfter(self->_context, &self->_entityListenerContext, 1);
    return 1;
}

int ROUTERAutoTopicRoute_isEnabled(const struct ROUTERAutoTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return self->enabled;
}

struct ROUTERAutoTopicRoute *ROUTERAutoTopicRoute_getNext(const struct ROUTERAutoTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // The cast from node to auto route holds only while `_node` is the first member of the
    // structure.
    return reinterpret_cast<ROUTERAutoTopicRoute *>(REDAInlineListNode_getNext(&self->_node));
}

struct ROUTERSession *ROUTERAutoTopicRoute_getSession(const struct ROUTERAutoTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return self->_session;
}

int ROUTERAutoTopicRoute_getTopicRouteCount(const struct ROUTERAutoTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return REDASkiplist_getNodeCount(&self->topicRouteList);
}

struct ROUTERTopicRoute *
ROUTERAutoTopicRoute_getFirstTopicRoute(const struct ROUTERAutoTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // The first node holds the smallest key, so the walk begins with a route without ports, if
    // there is one, and then follows strcmp order.
    REDASkiplistNode *node = REDASkiplist_getFirstNode(&self->topicRouteList);
    return node != nullptr ? static_cast<RouteEntry *>(REDASkiplistNode_getUserData(node))->route
                           : nullptr;
}

struct ROUTERTopicRoute *
ROUTERAutoTopicRoute_getNextTopicRoute(const struct ROUTERAutoTopicRoute *self,
                                       const struct ROUTERTopicRoute *topicRoute) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || topicRoute == nullptr, return nullptr);
    // The position is found by stream name, not by address, so `topicRoute` must still have its
    // configuration when it is passed in.
    RouteEntry key{routeKey(topicRoute), nullptr};
    int exact = 0;
    REDASkiplistNode *node = REDASkiplist_findNode(&self->topicRouteList, &key, &exact);
    // `exact` is not consulted: the walk goes on behind whichever node the search returns, or from
    // the start when it returns none. With "Circle" and "Square" listed, the route after "Circle"
    // is "Square" and the one after "Square" is null.
    node = node != nullptr ? REDASkiplistNode_getNext(node)
                           : REDASkiplist_getFirstNode(&self->topicRouteList);
    return node != nullptr ? static_cast<RouteEntry *>(REDASkiplistNode_getUserData(node))->route
                           : nullptr;
}

int ROUTERAutoTopicRoute_isMonitoringEnabled(const struct ROUTERAutoTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    // Two conditions have to hold: the service has a status publisher, and this auto route's own
    // settings enable monitoring. The answer comes from the configuration, not from whether
    // monitoring has actually started.
    return self->_context->statusPublisher != nullptr &&
           self->_autoTopicRouteCfg->_parent.entityMonitoring.enabled;
}

struct ROUTERTopicRoute *
ROUTERAutoTopicRoute_matchStream(struct ROUTERAutoTopicRoute *self, const char *connectionName,
                                 const struct QEL_RoutingServiceStreamInfo *streamInfo,
                                 int isPublicationStream) {
    ROUTERLog_precondition(SUBMODULE,
                           self == nullptr || connectionName == nullptr || streamInfo == nullptr,
                           return nullptr);
    // The stream name becomes the key of the route, so a stream without one cannot be matched.
    if (!self->enabled || streamInfo->stream_name == nullptr) {
        return nullptr;
    }
    EntityActivity scope = activity(self, "MATCH STREAM");
    const ROUTERCfgFileAutoRouteStreamPort *port = templateOf(self, isPublicationStream);
    if (port == nullptr) {
        return nullptr;
    }
    const char *portConnection = ROUTERCfgFileStreamPort_getConnectionName(&port->_parent);
    // Connection names have to be equal character for character; no pattern applies here, unlike
    // in the name filters.
    if (portConnection == nullptr || std::strcmp(portConnection, connectionName) != 0) {
        return nullptr;
    }
    // A stream announced without a type is matched, and routed, under the empty type name.
    const char *typeName =
        streamInfo->type_info.type_name != nullptr ? streamInfo->type_info.type_name : "";
    if (!passesFilters(port, streamInfo->stream_name, typeName)) {
        return nullptr;
    }
    ROUTERLog_local(SUBMODULE, QEL_LOG_ANY_ss, "stream=", streamInfo->stream_name);
    // The name alone decides, whatever the direction or type. If a source "Square" has already led
    // to a route, a destination "Square" discovered later passes the filters of the output
    // template but gets null here, so a pair of matching streams shares one route.
    if (findEntry(self, streamInfo->stream_name) != nullptr) {
        return nullptr;
    }
    ROUTERTopicRoute *route =
        ROUTERAutoTopicRoute_createTopicRoute(self, streamInfo->stream_name, typeName);
    if (route == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "route");
    }
    return route;
}

// Works in three stages: generate the route's configuration while holding the XML DOM, build the
// route from it after the DOM is released, then file the route under its stream name. A route is
// returned only when all three succeed.
struct ROUTERTopicRoute *ROUTERAutoTopicRoute_createTopicRoute(struct ROUTERAutoTopicRoute *self,
                                                               const char *topicName,
                                                               const char *typeName) {
    ROUTERLog_precondition(
        SUBMODULE, self == nullptr || topicName == nullptr || typeName == nullptr, return nullptr);
    ROUTERCfgFileParser *parser =
        ROUTERXmlObject_getXmlSupport(self->_autoTopicRouteCfg->_parent.xmlObject);
    // The guard covers the DOM from here on; generating the configuration changes it, so without
    // the guard being held nothing is attempted.
    ROUTERXmlDomGuard dom(parser, SUBMODULE);
    if (!dom.held()) {
        return nullptr;
    }
    ROUTERCfgFileTopicRoute *routeCfg = ROUTERCfgFileAutoTopicRoute_createTopicRouteConfiguration(
        self->_autoTopicRouteCfg, topicName, typeName);
    if (routeCfg == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "topic route configuration ");
        return nullptr;
    }
    // Only the configuration needs the DOM, so it is released before the route is built. If that
    // fails, no route is made.
    if (!dom.leave()) {
        // The DOM is taken again to remove what was added to it.
        if (dom.take()) {
            ROUTERCfgFileAutoTopicRoute_deleteTopicRouteConfiguration(routeCfg);
        }
        return nullptr;
    }
    ROUTERTopicRoute *route = ROUTERTopicRoute_new(self->_session, routeCfg, self->_context);
    if (route == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "topic route");
        return nullptr;
    }
    int exists = 0;
    // The entry can be filled in only now, because its key is text that belongs to the new route's
    // configuration.
    RouteEntry *entry = qel::osapi::allocateObject<RouteEntry>(ROUTERLog_path(SUBMODULE));
    if (entry != nullptr) {
        *entry = {routeKey(route), route};
    }
    // The insertion reports two things: a null result means that it failed, while `exists` means
    // that the name was already filed. Either way the new entry is not in the list and can be
    // freed below.
    if (entry == nullptr ||
        REDASkiplist_assertNodeEA(&self->topicRouteList, &exists, entry) == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "assert skip list node");
    } else if (exists) {
        // matchStream has looked the name up before calling, so this guards callers that come here
        // directly. The route already listed stays and the new one is discarded.
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_ss,
                            "unexpected duplicate TopicRoute for stream=", topicName);
    } else {
        return route;
    }
    // The entry goes before the route, since its key points into the configuration that is deleted
    // along with the route.
    qel::osapi::freeObject(entry);
    // Deleting the route also deletes its generated configuration.
    if (!ROUTERTopicRoute_delete(route)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "topic route");
    }
    return nullptr;
}

struct ROUTERTopicRoute *
ROUTERAutoTopicRoute_findOrphanTopicRoute(struct ROUTERAutoTopicRoute *self,
                                          const char *streamName) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || streamName == nullptr, return nullptr);
    RouteEntry *entry = findEntry(self, streamName);
    if (entry == nullptr) {
        return nullptr;
    }
    ROUTERDomainRoute *domainRoute = ROUTERSession_getDomainRoute(self->_session);
    // Looks at the input side first, for sources, then at the output side, for destinations.
    for (int isPublicationStream : {1, 0}) {
        const ROUTERCfgFileAutoRouteStreamPort *port = templateOf(self, isPublicationStream);
        // A missing template, a template without a connection name and a connection that the
        // domain route does not find all count as a side with no stream left.
        const char *connectionName =
            port != nullptr ? ROUTERCfgFileStreamPort_getConnectionName(&port->_parent) : nullptr;
        ROUTERConnection *connection =
            connectionName != nullptr
                ? ROUTERDomainRoute_findConnection(domainRoute, connectionName)
                : nullptr;
        // One remaining stream is enough to keep the route: if the source "Square" is gone but a
        // destination "Square" is still known, the result is null.
        if (connection != nullptr &&
            (isPublicationStream
                 ? ROUTERConnection_lookupStreamSource(connection, streamName)
                 : ROUTERConnection_lookupStreamDestination(connection, streamName)) != nullptr) {
            return nullptr;
        }
    }
    return entry->route;
}

void ROUTERAutoTopicRoute_removeTopicRoute(struct ROUTERAutoTopicRoute *self,
                                           struct ROUTERTopicRoute *topicRoute) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || topicRoute == nullptr, return );
    // The key is read from the route's configuration, so this has to be called before that
    // configuration is deleted; otherwise the entry would not be found and would keep pointing to
    // a deleted route.
    RouteEntry *entry = findEntry(self, routeKey(topicRoute));
    // Comparing the pointer as well protects a listed route from being dropped on behalf of a
    // different one with the same stream name.
    if (entry == nullptr || entry->route != topicRoute) {
        return;
    }
    REDASkiplist_removeNodeEA(&self->topicRouteList, entry);
    qel::osapi::freeObject(entry);
    if (topicRoute->_topicRouteCfg != nullptr) {
        topicRoute->_topicRouteCfg->_xmlAutoRoute = nullptr;
    }
}

// Uses the same key and comparison as the skip list, so both orders agree. A null route gives -1
// whichever side it is on, so the result is an ordering only for two real routes.
int ROUTERAutoTopicRoute_compareTopicRoute(const struct ROUTERTopicRoute *left,
                                           const struct ROUTERTopicRoute *right) {
    ROUTERLog_precondition(SUBMODULE, left == nullptr || right == nullptr, return -1);
    return compareKeys(routeKey(left), routeKey(right));
}

// Called from initialize, where the auto route is still disabled, and again when an update turns
// monitoring on, possibly while it runs. The initial state is therefore taken from the flag:
// disabled in the first case, started if it is running.
int ROUTERAutoTopicRoute_enableMonitoring(struct ROUTERAutoTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    return qel::router::enableMonitoring(
        self->_context, &self->_monitoringStarted, &self->_observable, self->_resourceId,
        &self->_autoTopicRouteCfg->_parent.entityMonitoring,
        self->enabled ? QEL_Service_STARTED_ENTITY_STATE : QEL_Service_DISABLED_ENTITY_STATE);
}

int ROUTERAutoTopicRoute_disableMonitoring(struct ROUTERAutoTopicRoute *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    qel::router::disableMonitoring(self->_context, &self->_monitoringStarted, &self->_observable);
    return 1;
}

// Serves both as a check and as the actual change, chosen by `checkCorrect` and `applyChanges`;
// update calls it once for each. `cfg` may have no engine object, and then no monitoring counts as
// started.
int ROUTERAutoTopicRoute_updateMonitoringCfg(int *statusPubStarted,
                                             struct ROUTERCfgFileAutoTopicRoute *cfg,
                                             const struct ROUTERCfgFileEntityMonitoring *newCfg,
                                             int checkCorrect, int applyChanges) {
    ROUTERLog_precondition(SUBMODULE, cfg == nullptr || newCfg == nullptr, return 0);
    auto *self = static_cast<ROUTERAutoTopicRoute *>(cfg->_parent.object);
    // While monitoring runs and stays as enabled as it was, a period that is present and differs
    // is refused: going from 1 s to 5 s returns 0, while repeating 1 s or leaving the period out
    // passes on to the general check. The test applies only when `checkCorrect` is set.
    const ROUTERCfgFileEntityMonitoring *current = &cfg->_parent.entityMonitoring;
    // The sampling period of a running auto route is fixed as well.
    if (checkCorrect && self != nullptr && self->_monitoringStarted &&
        newCfg->enabled == current->enabled && newCfg->statsSamplingPeriodPresent &&
        (newCfg->statsSamplingPeriod.sec != current->statsSamplingPeriod.sec ||
         newCfg->statsSamplingPeriod.nanosec != current->statsSamplingPeriod.nanosec)) {
        if (statusPubStarted != nullptr) {
            *statusPubStarted = 0;
        }
        return 0;
    }
    // The shared routine decides whether monitoring has to start or stop and uses the callback to
    // do it on this object.
    return qel::router::updateMonitoringSettings(
        statusPubStarted, &cfg->_parent.entityMonitoring, newCfg,
        self != nullptr ? &self->_monitoringStarted : nullptr, checkCorrect, applyChanges,
        [self](int enable) {
            return enable ? ROUTERAutoTopicRoute_enableMonitoring(self)
                          : ROUTERAutoTopicRoute_disableMonitoring(self);
        });
}

int ROUTERAutoTopicRoute_checkValidAutoRouteStreamPortConfigurationUpdate(
    const struct ROUTERCfgFileAutoRouteStreamPort *cfg,
    const struct ROUTERCfgFileAutoRouteStreamPort *newCfg) {
    ROUTERLog_precondition(SUBMODULE, cfg == nullptr || newCfg == nullptr, return 0);
    // Filters are read only when a stream is matched, and routes already created are not tested
    // again, so a change while enabled would leave routes that the new filters might reject.
    if (!unchanged(cfg->_parent.contentFilter.expression,
                   newCfg->_parent.contentFilter.expression)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "content filter cannot be updated while enabled");
        return 0;
    }
    if (!unchanged(cfg->allowStreamNameFilter, newCfg->allowStreamNameFilter) ||
        !unchanged(cfg->allowRegisteredTypeNameFilter, newCfg->allowRegisteredTypeNameFilter) ||
        !unchanged(cfg->denyStreamNameFilter, newCfg->denyStreamNameFilter) ||
        !unchanged(cfg->denyRegisteredTypeNameFilter, newCfg->denyRegisteredTypeNameFilter)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "Filters can only be changed when disabled");
        return 0;
    }
    // Compared directly, as this value has no "absent" form: an update has to repeat the current
    // mode to pass.
    if (cfg->_parent.creationMode != newCfg->_parent.creationMode) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s,
                            "creation mode cannot be updated while enabled");
        return 0;
    }
    return 1;
}

// Goes from checks to changes: port settings, monitoring check, the existing routes, monitoring
// itself, and the stored configuration last. Without an engine object only the stored
// configuration is updated.
int ROUTERAutoTopicRoute_update(struct ROUTERCfgFileAutoTopicRoute *cfg,
                                const struct ROUTERCfgFileAutoTopicRoute *newCfg) {
    ROUTERLog_precondition(SUBMODULE, cfg == nullptr || newCfg == nullptr, return 0);
    auto *self = static_cast<ROUTERAutoTopicRoute *>(cfg->_parent.object);
    const struct {
        const ROUTERCfgFileAutoRouteStreamPort *current;
        const ROUTERCfgFileAutoRouteStreamPort *next;
        const char *what;
    } templates[] = {
        {ROUTERCfgFileAutoTopicRoute_getInputStreamPort(cfg),
         ROUTERCfgFileAutoTopicRoute_getInputStreamPort(newCfg),
         "AutoRoute input configuration update"},
        {ROUTERCfgFileAutoTopicRoute_getOutputStreamPort(cfg),
         ROUTERCfgFileAutoTopicRoute_getOutputStreamPort(newCfg),
         "AutoRoute output configuration update"},
    };
    DDS_Long updated = 0;
    int ok = 0;
    ROUTERCfgFileTopicRoute *temporary = nullptr;
    if (self != nullptr) {
        if (cfg->_parent.enabled) {
            // A template present on just one side is not compared here. The direct return is fine
            // at this point because the temporary configuration has not been created.
            for (const auto &port : templates) {
                if (port.current != nullptr && port.next != nullptr &&
                    !ROUTERAutoTopicRoute_checkValidAutoRouteStreamPortConfigurationUpdate(
                        port.current, port.next)) {
                    ROUTERLog_exception(SUBMODULE, QEL_LOG_INVALID_s, port.what);
                    return 0;
                }
            }
        }
        int statusPubStarted = 0;
        // A trial run: it checks the new monitoring settings without applying them, so that a
        // refusal comes before any route has been touched. The checks are strict only if the auto
        // route is configured as enabled.
        if (!ROUTERAutoTopicRoute_updateMonitoringCfg(
                nullptr, cfg, &newCfg->_parent.entityMonitoring, cfg->_parent.enabled, 0)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "!update monitoring configuration");
            goto done;
        }
        // One throwaway route configuration, generated from the new settings with empty names,
        // serves as the update for each existing route. Generating it adds to `newCfg`, hence the
        // cast, and it is removed again under `done`.
        temporary = ROUTERCfgFileAutoTopicRoute_createTopicRouteConfiguration(
            const_cast<ROUTERCfgFileAutoTopicRoute *>(newCfg), "", "");
        if (temporary == nullptr) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "topic route configuration");
            goto done;
        }
        for (REDASkiplistNode *node = REDASkiplist_getFirstNode(&self->topicRouteList);
             node != nullptr; node = REDASkiplistNode_getNext(node)) {
            ROUTERTopicRoute *route =
                static_cast<RouteEntry *>(REDASkiplistNode_getUserData(node))->route;
            if (!ROUTERTopicRoute_update(route->_topicRouteCfg, temporary)) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update route");
                goto done;
            }
        }
        // Now the change is applied, without checking again, since the trial run above has
        // accepted the same settings.
        if (!ROUTERAutoTopicRoute_updateMonitoringCfg(&statusPubStarted, cfg,
                                                      &newCfg->_parent.entityMonitoring, 0, 1)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "!update monitoring configuration");
            goto done;
        }
        if (statusPubStarted) {
            updated = 1;
        }
    }
    // Comes last because the steps above compare `cfg` with `newCfg`; updating `cfg` earlier would
    // make the old and new settings look equal. It can also set `updated`.
    if (!ROUTERCfgFileAutoTopicRoute_update(&updated, cfg, newCfg)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update AutoRoute configuration");
        goto done;
    }
    ok = 1;

done:
    // Reached on success and on failure, so the temporary configuration never stays behind in
    // `newCfg`.
    if (temporary != nullptr) {
        ROUTERCfgFileAutoTopicRoute_deleteTopicRouteConfiguration(temporary);
    }
    // Depends on `updated`, not on `ok`: if monitoring was changed and a later step failed, the
    // change is still announced. Without running monitoring there is no one to tell.
    if (self != nullptr && self->_monitoringStarted && updated) {
        ROUTERMonitoringProvider_onUpdateResource(self->_context, self->_observable);
    }
    return ok;
}

} // extern "C"
