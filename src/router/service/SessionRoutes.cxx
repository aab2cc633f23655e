// The session's routes and auto routes: their lists, their life cycle inside the session, the
// replay of known streams and the dispatch of discovered and disposed streams.
#include "router/service/Session.h"

#include <cstring>
#include <string>

#include "router/common/Concurrency.h"
#include "router/config/CfgFileAutoTopicRoute.h"
#include "router/config/CfgFileSession.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/log/RouterLog.h"
#include "router/service/AutoTopicRoute.h"
#include "router/service/Connection.h"
#include "router/service/DomainRoute.h"
#include "router/service/EntityReport.h"
#include "router/service/ServiceContext.h"
#include "router/service/TopicRoute.h"

namespace {

using qel::router::EntityActivity;
constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

// Membership is tested on the node embedded in the route, so it answers for this session's list
// and reads nothing else of the route. Remove and detach use it to treat an unlisted route as
// already done, where the macro below treats one as a caller's error.
bool isListed(const ROUTERSession *self, const ROUTERTopicRoute *route) {
    return REDAInlineList_isNodeInList(&self->_topicRouteList, &route->_sessionListNode);
}

// ROUTERLog_precondition is given the violation, not the requirement, which is why the membership
// test is negated here. The action is a whole statement, such as return 0, and runs in the calling
// function, so this has to be a macro.
#define ROUTERSession_preconditionListed(self, route, action)                                      \
    ROUTERLog_precondition(                                                                        \
        SUBMODULE,                                                                                 \
        !REDAInlineList_isNodeInList(&(self)->_topicRouteList, &(route)->_sessionListNode),        \
        action)

// The route list changes inside the monitorable area, which monitoring holds while sampling;
// 0 (and the list unchanged when the area cannot be entered) on a lock failure.
template <typename Change>
int changeRouteList(ROUTERSession *self, QELLogFailure onEnter, QELLogFailure onLeave,
                    Change change) {
    ROUTERServiceContext *context = self->_context;
    // The area is entered by constructing the guard, so held() has to be asked before the list is
    // touched. onEnter and onLeave are the messages for the two ways it can fail.
    ROUTERAreaGuard area(context->_concurrency, context->_monitorableEA, SUBMODULE, onEnter,
                         onLeave);
    if (!area.held()) {
        return 0;
    }
    // The change runs while the area is held, so it should be no more than the link or unlink
    // itself. Slow work such as disabling or deleting a route is done by the callers outside it.
    change();
    return area.leave() ? 1 : 0;
}

// Shared by linking and plain removal. Deletion passes its own pair of messages, so a log line
// tells which of the paths met the lock failure.
const QELLogFailure kLockFailure{&QEL_LOG_FAILED_TO_LOCK_TEMPLATE, "Monitorable EA."};
const QELLogFailure kUnlockFailure{&QEL_LOG_FAILED_TO_UNLOCK_TEMPLATE, "Monitorable EA."};

// Appends, so the list keeps the order in which routes were added, and the discovery loops visit
// them in that order. It does not look for an existing entry: the caller must pass a route that is
// not listed yet.
int linkRoute(ROUTERSession *self, ROUTERTopicRoute *route) {
    return changeRouteList(self, kLockFailure, kUnlockFailure, [&] {
        REDAInlineList_addNodeToBackEA(&self->_topicRouteList, &route->_sessionListNode);
    });
}

// Offers every stream of one direction of a connection's registry to `offer`.
template <typename Offer>
void forEachKnownStream(ROUTERConnection *connection, int isPublicationStream, Offer offer) {
    // The count is read once, before the first offer. A stream that joins the registry during the
    // walk is not visited, and the indices presume that none leaves it meanwhile.
    const int count = ROUTERConnection_getDiscoveredStreamCount(connection, isPublicationStream);
    for (int i = 0; i < count; ++i) {
        offer(ROUTERConnection_getDiscoveredStream(connection, isPublicationStream, i));
    }
}

// A published stream is something a route can read, so it goes to the route's inputs; a subscribed
// one goes to its outputs. Discovery and disposal both come through here, so the route can tell
// them apart only by what streamInfo carries.
int notifyRoute(ROUTERTopicRoute *route, const QEL_RoutingServiceStreamInfo *streamInfo,
                const char *connectionName, int isPublicationStream) {
    return isPublicationStream
               ? ROUTERTopicRoute_onInputStreamUpdate(route, streamInfo, connectionName)
               : ROUTERTopicRoute_onOutputStreamUpdate(route, streamInfo, connectionName);
}

// Pause (1) or resume (0) one route.
int changeRunI(ROUTERSession *self, ROUTERTopicRoute *route, int pause) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || route == nullptr, return 0);
    // A session that is not started is a failure here, whereas stop, state update and attach
    // answer 1 in the same case because they have nothing to do.
    if (!self->_isStarted) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "Session is disabled");
        return 0;
    }
    ROUTERSession_preconditionListed(self, route, return 0);
    if (!(pause ? ROUTERTopicRoute_pause(route) : ROUTERTopicRoute_run(route))) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                            pause ? "pause TopicRoute" : "resume TopicRoute");
        return 0;
    }
    return 1;
}

// Pause (1) or resume (0) every route an auto route created.
int changeAutoRunI(ROUTERSession *self, ROUTERAutoTopicRoute *autoRoute, int pause) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || autoRoute == nullptr, return 0);
    // Auto routes are tied to their session by the _session pointer rather than by a search of the
    // list, so this comparison plays the part that the listing check plays for plain routes.
    ROUTERLog_precondition(SUBMODULE, autoRoute->_session != self, return 0);
    if (!self->_isStarted) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "Session is disabled");
        return 0;
    }
    if (!ROUTERAutoTopicRoute_isEnabled(autoRoute)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "AutoTopicRoute is disabled");
        return 0;
    }
    // The walk stops at the first failure and does not roll back. With three routes where the
    // second cannot be paused, the first stays paused, the third is left running and the result is
    // 0. An auto route that has created no routes gives 1.
    for (ROUTERTopicRoute *route = ROUTERAutoTopicRoute_getFirstTopicRoute(autoRoute);
         route != nullptr; route = ROUTERAutoTopicRoute_getNextTopicRoute(autoRoute, route)) {
        if (!changeRunI(self, route, pause)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s,
                                pause ? "pause topic route" : "resume topic route");
            return 0;
        }
    }
    return 1;
}

} // namespace

extern "C" {

struct ROUTERTopicRoute *ROUTERSession_getFirstTopicRoute(const struct ROUTERSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // The list hands back the address of the embedded node, so the cast is right only while
    // _sessionListNode is the first member of ROUTERTopicRoute. The walks in this code take null
    // as the end of the list, which also covers an empty one.
    return reinterpret_cast<ROUTERTopicRoute *>(REDAInlineList_getFirst(&self->_topicRouteList));
}

// Linear search by configuration name. Routes without a name are passed over, and if two share a
// name the one nearer the front of the list, normally the one added earlier, is returned. Null
// means no match or a refused argument.
struct ROUTERTopicRoute *ROUTERSession_findTopicRoute(const struct ROUTERSession *self,
                                                      const char *name) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || name == nullptr, return nullptr);
    for (ROUTERTopicRoute *route = ROUTERSession_getFirstTopicRoute(self); route != nullptr;
         route = ROUTERTopicRoute_getNext(route)) {
        const char *routeName = route->_topicRouteCfg->_parent.name;
        if (routeName != nullptr && std::strcmp(routeName, name) == 0) {
            return route;
        }
    }
    return nullptr;
}

struct ROUTERAutoTopicRoute *
ROUTERSession_getFirstAutoTopicRoute(const struct ROUTERSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    // As with plain routes, the cast depends on _node being the first member of
    // ROUTERAutoTopicRoute.
    return reinterpret_cast<ROUTERAutoTopicRoute *>(
        REDAInlineList_getFirst(&self->autoTopicRouteList));
}

// Searches the session's configuration, not the list of live auto routes, and returns the object
// that the matching entry points to. The first entry with the name decides, so the result is null
// when that entry has no object, even if a later entry has the same name.
struct ROUTERAutoTopicRoute *ROUTERSession_findAutoTopicRoute(const struct ROUTERSession *self,
                                                              const char *name) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || name == nullptr, return nullptr);
    const ROUTERCfgFileSession *cfg = self->_sessionCfg;
    for (ROUTERCfgFileAutoTopicRoute *autoCfg = ROUTERCfgFileSession_getFirstAutoTopicRoute(cfg);
         autoCfg != nullptr; autoCfg = ROUTERCfgFileSession_getNextAutoTopicRoute(cfg, autoCfg)) {
        if (autoCfg->_parent.name != nullptr && std::strcmp(autoCfg->_parent.name, name) == 0) {
            return static_cast<ROUTERAutoTopicRoute *>(autoCfg->_parent.object);
        }
    }
    return nullptr;
}

// Builds the route, lists it and, if its configuration is enabled, tells it of the streams already
// known. It does not enable the route: that is left to ROUTERSession_enableTopicRoute. A route
// that cannot be listed is deleted here, so the caller gets either a listed route or null.
struct ROUTERTopicRoute *ROUTERSession_createTopicRoute(struct ROUTERSession *self,
                                                        struct ROUTERCfgFileTopicRoute *cfg) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || cfg == nullptr, return nullptr);
    ROUTERTopicRoute *route = ROUTERTopicRoute_new(self, cfg, self->_context);
    if (route == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "topic route");
        return nullptr;
    }
    if (!ROUTERSession_addTopicRoute(self, route)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "TopicRoute");
        if (!ROUTERTopicRoute_delete(route)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "topic route");
        }
        return nullptr;
    }
    // A route configured as disabled loses nothing by missing this replay, because
    // ROUTERSession_enableTopicRoute makes one of its own before it enables the route.
    if (cfg->_parent.enabled) {
        ROUTERSession_updateStreamInformation(self, route);
    }
    return route;
}

int ROUTERSession_addTopicRoute(struct ROUTERSession *self, struct ROUTERTopicRoute *topicRoute) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || topicRoute == nullptr, return 0);
    // Changing the list reads the concurrency object and the monitorable area from the context, so
    // a session without a context cannot take routes.
    ROUTERLog_precondition(SUBMODULE, self->_context == nullptr, return 0);
    return linkRoute(self, topicRoute);
}

// Only unlinks: the route is neither disabled nor deleted, and remains for the caller to deal
// with. Removing a route that is not listed succeeds, so the call can be repeated.
int ROUTERSession_removeTopicRoute(struct ROUTERSession *self,
                                   struct ROUTERTopicRoute *topicRoute) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || topicRoute == nullptr, return 0);
    if (!isListed(self, topicRoute)) {
        return 1;
    }
    return changeRouteList(self, kLockFailure, kUnlockFailure, [&] {
        REDAInlineList_removeNodeEA(&self->_topicRouteList, &topicRoute->_sessionListNode);
    });
}

// Takes a route out of service in a fixed order: disable, unlink, have its auto route forget it,
// delete. After a result of 1 the pointer must not be used again, so a caller walking the list has
// to fetch the next route beforehand.
int ROUTERSession_deleteTopicRoute(struct ROUTERSession *self,
                                   struct ROUTERTopicRoute *topicRoute) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || topicRoute == nullptr, return 0);
    ROUTERSession_preconditionListed(self, topicRoute, return 0);
    // Disabling comes before unlinking because ROUTERSession_disableTopicRoute insists on a listed
    // route. If it fails, nothing has been unlinked and the deletion can be tried again. A session
    // that is not started skips this step.
    if (self->_isStarted && !ROUTERSession_disableTopicRoute(self, topicRoute)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable TopicRoute");
        return 0;
    }
    // Unlinked before it is destroyed, and inside the area, so that monitoring, which holds the
    // area while sampling, does not come upon a deleted route in the list.
    if (!changeRouteList(
            self, {&QEL_LOG_ANY_FAILURE_s, "enter worker (monitorable EA)'s exclusive area"},
            {&QEL_LOG_ANY_FAILURE_s, "leave worker (monitorable EA)'s exclusive area"}, [&] {
                REDAInlineList_removeNodeEA(&self->_topicRouteList, &topicRoute->_sessionListNode);
            })) {
        return 0;
    }
    ROUTERCfgFileTopicRoute *cfg = topicRoute->_topicRouteCfg;
    // A generated route is also known to the auto route that made it, and that reference has to go
    // before the route does. The way back leads through the configuration: the route's entry names
    // the auto route's entry, whose object is the live auto route.
    if (cfg->_fromAutoRoute) {
        auto *autoRoute =
            cfg->_xmlAutoRoute != nullptr
                ? static_cast<ROUTERAutoTopicRoute *>(cfg->_xmlAutoRoute->_parent.object)
                : nullptr;
        if (autoRoute != nullptr) {
            ROUTERAutoTopicRoute_removeTopicRoute(autoRoute, topicRoute);
        } else {
            // With no auto route to inform, there is no reference to drop, so this is only a
            // warning and the deletion goes on.
            const std::string what = std::string("AutoTopicRoute from TopicRoute, name=\"") +
                                     ROUTERTopicRoute_getName(topicRoute) + "\"";
            ROUTERLog_warn(SUBMODULE, QEL_LOG_GET_FAILURE_s, what.c_str());
        }
    }
    if (!ROUTERTopicRoute_delete(topicRoute)) {
        // The route could not be disabled: it stays the session's, to be deleted later.
        ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "topic route");
        // Relinking appends, so the route may now stand further back in the list than before the
        // attempt.
        linkRoute(self, topicRoute);
        return 0;
    }
    return 1;
}

int ROUTERSession_enableTopicRoute(struct ROUTERSession *self,
                                   struct ROUTERTopicRoute *topicRoute) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || topicRoute == nullptr, return 0);
    if (!self->_isStarted) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "session not enabled");
        return 0;
    }
    ROUTERSession_preconditionListed(self, topicRoute, return 0);
    // The replay comes first, so that the route already knows the existing streams when it is
    // enabled or its state is worked out again. Streams found while it was disabled, or whose
    // types were reset by the last disable, reach it this way.
    ROUTERSession_updateStreamInformation(self, topicRoute);
    // Enabling an enabled route is allowed: it comes down to the replay and a fresh evaluation of
    // its state.
    if (ROUTERTopicRoute_isEnabled(topicRoute)) {
        if (!ROUTERTopicRoute_updateState(topicRoute)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update TopicRoute state");
            return 0;
        }
    } else if (!ROUTERTopicRoute_enable(topicRoute)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_FAILED_TO_ENABLE_TEMPLATE, "TopicRoute");
        return 0;
    }
    return 1;
}

int ROUTERSession_disableTopicRoute(struct ROUTERSession *self,
                                    struct ROUTERTopicRoute *topicRoute) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || topicRoute == nullptr, return 0);
    // Checked before the session's state, unlike in most of its neighbours: an unlisted route
    // gives 0 even when the session is not started, while a listed one then gives 1.
    ROUTERSession_preconditionListed(self, topicRoute, return 0);
    if (!self->_isStarted) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "session is disabled");
        // The goal already holds when the session is not running, so this counts as success
        // although a message is logged. The type reset below is not reached in that case.
        return 1;
    }
    if (!ROUTERTopicRoute_disable(topicRoute)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable route");
        return 0;
    }
    // Types learnt from discovery are learnt again by the replay of the next enable.
    ROUTERTopicRoute_resetStreamPortTypeInfo(topicRoute);
    return 1;
}

int ROUTERSession_pauseTopicRoute(struct ROUTERSession *self, struct ROUTERTopicRoute *topicRoute) {
    return changeRunI(self, topicRoute, 1);
}

int ROUTERSession_resumeTopicRoute(struct ROUTERSession *self,
                                   struct ROUTERTopicRoute *topicRoute) {
    return changeRunI(self, topicRoute, 0);
}

// Stops the route without disabling it, and does not itself reset the types learnt from discovery.
// A session that is not started and a route already stopped both count as success.
int ROUTERSession_stopTopicRoute(struct ROUTERSession *self, struct ROUTERTopicRoute *topicRoute) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || topicRoute == nullptr, return 0);
    if (!self->_isStarted) {
        return 1;
    }
    ROUTERSession_preconditionListed(self, topicRoute, return 0);
    if (!ROUTERTopicRoute_isStarted(topicRoute)) {
        ROUTERLog_debug(SUBMODULE, QEL_LOG_ANY_s, "TopicRoute already stopped");
        return 1;
    }
    if (!ROUTERTopicRoute_stop(topicRoute)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_STOP_s, "TopicRoute");
        return 0;
    }
    return 1;
}

// Has the route work out its state again after its streams have changed. It answers 1 without
// doing so while the session is not started, so streams reported then are recorded by the route
// but do not make the discovery loop disable it.
int ROUTERSession_updateTopicRouteState(struct ROUTERSession *self,
                                        struct ROUTERTopicRoute *topicRoute) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || topicRoute == nullptr, return 0);
    if (!self->_isStarted) {
        return 1;
    }
    ROUTERSession_preconditionListed(self, topicRoute, return 0);
    if (!ROUTERTopicRoute_updateState(topicRoute)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "update TopicRoute state");
        return 0;
    }
    return 1;
}

int ROUTERSession_attachTopicRoute(struct ROUTERSession *self,
                                   struct ROUTERTopicRoute *topicRoute) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || topicRoute == nullptr, return 0);
    if (!self->_isStarted) {
        return 1;
    }
    ROUTERSession_preconditionListed(self, topicRoute, return 0);
    // The flag makes attaching idempotent, so the route's event condition is not handed to the
    // thread pool twice.
    if (topicRoute->_isAttached) {
        return 1;
    }
    if (!ROUTERSessionProcessingThread_attachTopicRoute(&self->_sessionProcessingThread,
                                                        topicRoute)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "attach TopicRoute");
        return 0;
    }
    // Set only once the pool has accepted the route, so after a failure the flag still says
    // detached and a later call tries again.
    topicRoute->_isAttached = 1;
    // Forwarding on receive follows the state of the pool: with _threadsSuspended at 0 the route
    // is given 1, and with the threads suspended it is given 0.
    ROUTERTopicRoute_setForwardingOnReceive(topicRoute, !self->_threadsSuspended);
    return 1;
}

int ROUTERSession_detachTopicRoute(struct ROUTERSession *self,
                                   struct ROUTERTopicRoute *topicRoute) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || topicRoute == nullptr, return 0);
    // There is no test of _isStarted here, unlike in attach, so a route that is still attached can
    // be detached whether or not the session counts as started.
    if (!isListed(self, topicRoute) || !topicRoute->_isAttached) {
        return 1;
    }
    if (!ROUTERSessionProcessingThread_detachTopicRoute(&self->_sessionProcessingThread,
                                                        topicRoute)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "detach TopicRoute");
        return 0;
    }
    // Cleared only after the pool has let go of the route. If detaching fails, the route still
    // counts as attached and the next call makes another attempt.
    topicRoute->_isAttached = 0;
    ROUTERTopicRoute_setForwardingOnReceive(topicRoute, 0);
    return 1;
}

// Replays every stream known to each connection of the domain route, the published ones first and
// then the subscribed ones. A stream the route refuses is only warned about and the rest are still
// offered; callers get no result, so they cannot tell that one was refused.
void ROUTERSession_updateStreamInformation(struct ROUTERSession *self,
                                           struct ROUTERTopicRoute *topicRoute) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || topicRoute == nullptr, return );
    for (ROUTERConnection *connection = ROUTERDomainRoute_getFirstConnection(self->_domainRoute);
         connection != nullptr; connection = ROUTERConnection_getNext(connection)) {
        const char *name = ROUTERConnection_getName(connection);
        forEachKnownStream(connection, 1, [&](QEL_RoutingServiceStreamInfo *info) {
            if (!ROUTERTopicRoute_onInputStreamUpdate(topicRoute, info, name)) {
                ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "onPubTopicDiscovered");
            }
        });
        forEachKnownStream(connection, 0, [&](QEL_RoutingServiceStreamInfo *info) {
            if (!ROUTERTopicRoute_onOutputStreamUpdate(topicRoute, info, name)) {
                ROUTERLog_warn(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "onSubTopicDiscovered");
            }
        });
    }
}

struct ROUTERAutoTopicRoute *
ROUTERSession_createAutoTopicRoute(struct ROUTERSession *self,
                                   struct ROUTERCfgFileAutoTopicRoute *cfg) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || cfg == nullptr, return nullptr);
    ROUTERAutoTopicRoute *autoRoute = ROUTERAutoTopicRoute_new(self, cfg, self->_context);
    if (autoRoute == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_CREATION_FAILURE_s, "auto topic route");
        return nullptr;
    }
    // Has to be set before the auto route is added, because ROUTERSession_addAutoTopicRoute
    // refuses one whose _session is not this session.
    autoRoute->_session = self;
    if (!ROUTERSession_addAutoTopicRoute(self, autoRoute)) {
        ROUTERLog_exception(SUBMODULE, ROUTER_LOG_DOMAINROUTE_ATTACH_ROUTE_TO_SESSION_FAILURE);
        ROUTERAutoTopicRoute_delete(autoRoute);
        return nullptr;
    }
    return autoRoute;
}

int ROUTERSession_addAutoTopicRoute(struct ROUTERSession *self,
                                    struct ROUTERAutoTopicRoute *autoTopicRoute) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || autoTopicRoute == nullptr, return 0);
    // The caller must have set the owner already. This keeps an auto route that belongs to another
    // session out of the list.
    ROUTERLog_precondition(SUBMODULE, autoTopicRoute->_session != self, return 0);
    REDAInlineList_addNodeToBackEA(&self->autoTopicRouteList, &autoTopicRoute->_node);
    return 1;
}

int ROUTERSession_deleteAutoTopicRoute(struct ROUTERSession *self,
                                       struct ROUTERAutoTopicRoute *autoTopicRoute) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || autoTopicRoute == nullptr, return 0);
    ROUTERLog_precondition(SUBMODULE, autoTopicRoute->_session != self, return 0);
    // Disabled while still listed: one that cannot be disabled stays the session's.
    if (self->_isStarted && !ROUTERSession_disableAutoTopicRoute(self, autoTopicRoute)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable AutoTopicRoute");
        return 0;
    }
    // The list node lies inside the auto route, so it has to be unlinked before the object goes.
    // In a started session the disable above has by now deleted the routes that the auto route
    // generated.
    REDAInlineList_removeNodeEA(&self->autoTopicRouteList, &autoTopicRoute->_node);
    ROUTERAutoTopicRoute_delete(autoTopicRoute);
    return 1;
}

int ROUTERSession_enableAutoTopicRoute(struct ROUTERSession *self,
                                       struct ROUTERAutoTopicRoute *autoTopicRoute) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || autoTopicRoute == nullptr, return 0);
    if (!self->_isStarted) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "session not started");
        return 0;
    }
    // Enabled first and then offered the streams already known, so streams discovered before this
    // moment can still produce routes.
    if (!ROUTERAutoTopicRoute_enable(autoTopicRoute)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "enable AutoTopicRoute");
        return 0;
    }
    ROUTERLog_preconditionNull(SUBMODULE, self->_domainRoute, return 0);
    for (ROUTERConnection *connection = ROUTERDomainRoute_getFirstConnection(self->_domainRoute);
         connection != nullptr; connection = ROUTERConnection_getNext(connection)) {
        const char *name = ROUTERConnection_getName(connection);
        for (int isPublicationStream : {1, 0}) {
            forEachKnownStream(
                connection, isPublicationStream, [&](QEL_RoutingServiceStreamInfo *info) {
                    // A null route is not an error in itself: with matched at 0 the stream simply
                    // did not fit. Null with matched at 1 means that a route was made but could
                    // not be listed or enabled. That is logged, the remaining streams are still
                    // offered, and the function returns 1 all the same.
                    int matched = 0;
                    if (ROUTERSession_matchTopicRoute(self, autoTopicRoute, name, info,
                                                      isPublicationStream, &matched) == nullptr &&
                        matched) {
                        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "match TopicRoute");
                    }
                });
        }
    }
    return 1;
}

int ROUTERSession_disableAutoTopicRoute(struct ROUTERSession *self,
                                        struct ROUTERAutoTopicRoute *autoTopicRoute) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || autoTopicRoute == nullptr, return 0);
    if (!self->_isStarted) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "session is disabled");
        return 1;
    }
    if (!ROUTERAutoTopicRoute_disable(autoTopicRoute)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable AutoRoute");
        return 0;
    }
    // Takes the first route afresh each time instead of stepping to the next, because each pass
    // deletes the one it holds. The loop moves on because ROUTERSession_deleteTopicRoute has the
    // auto route drop the route. With no generated routes the body does not run.
    while (ROUTERTopicRoute *route = ROUTERAutoTopicRoute_getFirstTopicRoute(autoTopicRoute)) {
        if (!ROUTERSession_disableTopicRoute(self, route)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "disable topic route");
            return 0;
        }
        // The session is still started, so deletion calls disable a second time on the same route;
        // ROUTERTopicRoute_disable therefore has to accept a route that is already disabled.
        if (!ROUTERSession_deleteTopicRoute(self, route)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "delete topic route");
            return 0;
        }
    }
    return 1;
}

int ROUTERSession_pauseAutoTopicRoute(struct ROUTERSession *self,
                                      struct ROUTERAutoTopicRoute *autoTopicRoute) {
    return changeAutoRunI(self, autoTopicRoute, 1);
}

int ROUTERSession_resumeAutoTopicRoute(struct ROUTERSession *self,
                                       struct ROUTERAutoTopicRoute *autoTopicRoute) {
    return changeAutoRunI(self, autoTopicRoute, 0);
}

// Has three outcomes: null with *matched 0 when the stream does not fit, null with *matched 1 when
// a route was produced but could not be brought into service, and the enabled route with *matched
// 1. The matched pointer may be null for callers that do not need to tell the first two apart.
struct ROUTERTopicRoute *ROUTERSession_matchTopicRoute(
    struct ROUTERSession *self, struct ROUTERAutoTopicRoute *autoTopicRoute,
    const char *connectionName, const struct QEL_RoutingServiceStreamInfo *streamInfo,
    int isPublicationStream, int *matched) {
    // Cleared ahead of the argument check, so the caller reads a defined value even when the call
    // is refused.
    if (matched != nullptr) {
        *matched = 0;
    }
    ROUTERLog_precondition(SUBMODULE, self == nullptr || autoTopicRoute == nullptr, return nullptr);
    ROUTERTopicRoute *route = ROUTERAutoTopicRoute_matchStream(autoTopicRoute, connectionName,
                                                               streamInfo, isPublicationStream);
    if (route == nullptr) {
        return nullptr;
    }
    if (matched != nullptr) {
        *matched = 1;
    }
    if (!ROUTERSession_addTopicRoute(self, route)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ADD_FAILURE_s, "TopicRoute");
        // Not listed: the auto route forgets it and it goes with its generated configuration.
        ROUTERAutoTopicRoute_removeTopicRoute(autoTopicRoute, route);
        // Deleted directly because ROUTERSession_deleteTopicRoute accepts only listed routes, and
        // this one never made it into the list.
        if (!ROUTERTopicRoute_delete(route)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_DESTRUCTION_FAILURE_s, "topic route");
        }
        return nullptr;
    }
    if (!ROUTERSession_enableTopicRoute(self, route)) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "enable TopicRoute");
        // By now the route is listed, so the full deletion applies: it disables and unlinks the
        // route and has the auto route forget it.
        ROUTERSession_deleteTopicRoute(self, route);
        return nullptr;
    }
    return route;
}

// Works in two passes: the auto routes may first generate routes for the new stream, then every
// listed route is notified and its state updated. New routes are appended to the same list, so the
// second pass reaches them too.
void ROUTERSession_onStreamDiscovered(struct ROUTERSession *self, const char *connectionName,
                                      struct QEL_RoutingServiceStreamInfo *discoveredStreamInfo,
                                      int isPublicationStream) {
    ROUTERLog_precondition(
        SUBMODULE, self == nullptr || connectionName == nullptr || discoveredStreamInfo == nullptr,
        return );
    EntityActivity scope(self->_context, self->_resourceId,
                         self->_entityListenerContext.entity_name, nullptr);
    // Matching ends in ROUTERSession_enableTopicRoute, which refuses a session that is not
    // started, so no routes are generated before then. Streams already in a connection's registry
    // are offered again when the auto route is enabled.
    if (self->_isStarted) {
        for (ROUTERAutoTopicRoute *autoRoute = ROUTERSession_getFirstAutoTopicRoute(self);
             autoRoute != nullptr; autoRoute = ROUTERAutoTopicRoute_getNext(autoRoute)) {
            int matched = 0;
            if (ROUTERSession_matchTopicRoute(self, autoRoute, connectionName, discoveredStreamInfo,
                                              isPublicationStream, &matched) == nullptr &&
                matched) {
                ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "match TopicRoute");
            }
        }
    }
    ROUTERTopicRoute *next = nullptr;
    for (ROUTERTopicRoute *route = ROUTERSession_getFirstTopicRoute(self); route != nullptr;
         route = next) {
        next = ROUTERTopicRoute_getNext(route);
        // A route that fails either step is disabled and the walk goes on, so one bad route does
        // not keep the others from hearing of the stream. It stays listed and can be enabled again
        // later.
        if (!notifyRoute(route, discoveredStreamInfo, connectionName, isPublicationStream)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "notify stream update");
            ROUTERSession_disableTopicRoute(self, route);
        } else if (!ROUTERSession_updateTopicRouteState(self, route)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "attempt to start TopicRoute");
            ROUTERSession_disableTopicRoute(self, route);
        }
    }
}

// Notifies every route of the lost stream first, and only then looks for generated routes left
// without one, so the search sees the routes after they have taken the disposal into account.
void ROUTERSession_onStreamDisposed(struct ROUTERSession *self, const char *connectionName,
                                    struct QEL_RoutingServiceStreamInfo *disposedStreamInfo,
                                    int isPublicationStream) {
    ROUTERLog_precondition(
        SUBMODULE, self == nullptr || connectionName == nullptr || disposedStreamInfo == nullptr,
        return );
    EntityActivity scope(self->_context, self->_resourceId,
                         self->_entityListenerContext.entity_name, nullptr);
    ROUTERTopicRoute *next = nullptr;
    for (ROUTERTopicRoute *route = ROUTERSession_getFirstTopicRoute(self); route != nullptr;
         route = next) {
        // Read before anything else is done with the route, because the failure branch may delete
        // it and its link with it.
        next = ROUTERTopicRoute_getNext(route);
        // ok stays 1 only if both the notification and the state update succeed; the update is not
        // attempted after a failed notification. Either failure leads to the handling below.
        int ok = notifyRoute(route, disposedStreamInfo, connectionName, isPublicationStream);
        if (!ok) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "notify stream update");
        } else if (!(ok = ROUTERSession_updateTopicRouteState(self, route))) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "attempt to stop TopicRoute");
        }
        if (ok) {
            continue;
        }
        // A route that cannot take the disposal goes out of service: a generated one for good
        // (its auto route makes it again on the next discovery), a configured one only
        // disabled, so that a remote enable or the next start brings it back.
        if (route->_topicRouteCfg->_fromAutoRoute) {
            ROUTERSession_deleteTopicRoute(self, route);
        } else {
            ROUTERSession_disableTopicRoute(self, route);
        }
    }
    // A generated route lives as long as a stream it was made for.
    for (ROUTERAutoTopicRoute *autoRoute = ROUTERSession_getFirstAutoTopicRoute(self);
         autoRoute != nullptr && disposedStreamInfo->stream_name != nullptr;
         autoRoute = ROUTERAutoTopicRoute_getNext(autoRoute)) {
        // At most one orphan for each auto route is deleted per disposal. Deleting it changes the
        // route list but not the auto route list being walked, so the loop can step on afterwards.
        // A disposed stream without a name cannot be looked up, and the loop is then skipped.
        ROUTERTopicRoute *orphan =
            ROUTERAutoTopicRoute_findOrphanTopicRoute(autoRoute, disposedStreamInfo->stream_name);
        if (orphan != nullptr && !ROUTERSession_deleteTopicRoute(self, orphan)) {
            ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_FAILURE_s, "delete topic route");
        }
    }
}

} // extern "C"
