// The routes of a session: kept apart from the session, which its routes read.
#include "router/config/CfgFileAbstractRoute.h"
#include "router/config/CfgFileHelpers.h"
#include "router/config/CfgFileSession.h"
#include "router/log/RouterLog.h"

#define SUBMODULE ROUTER_SUBMODULE_MASK_CONFIG

using namespace router::config;

namespace {

// The first and next lookups both take this test, so the two halves of a walk pick the same
// children and skip the auto routes standing between them.
bool isRoute(const QELXMLUTILSObject *element) {
    return hasTag(element, "route", "topic_route");
}

bool isAutoRoute(const QELXMLUTILSObject *element) {
    return hasTag(element, "auto_route", "auto_topic_route");
}

// Serves both route types through a void pointer. The cast holds only while each of those records
// begins with its ROUTERCfgFileAbstractRoute part; a member placed ahead of it would make
// xmlObject be read from the wrong address.
QELXMLUTILSObject *routeElement(const void *route) {
    return static_cast<const struct ROUTERCfgFileAbstractRoute *>(route)->xmlObject;
}

} // namespace

extern "C" {

struct ROUTERCfgFileTopicRoute *
ROUTERCfgFileSession_getFirstTopicRoute(const struct ROUTERCfgFileSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return firstRecordFrom<struct ROUTERCfgFileTopicRoute>(
        QELXMLUTILSObject_getFirstChild(self->xmlObject), isRoute);
}

struct ROUTERCfgFileTopicRoute *
ROUTERCfgFileSession_getNextTopicRoute(const struct ROUTERCfgFileSession *self,
                                       const struct ROUTERCfgFileTopicRoute *current) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, current, return nullptr);
    // The walk resumes from the sibling after the current route's element and keeps no cursor, so
    // the current route and its element must still exist when this is called.
    return firstRecordFrom<struct ROUTERCfgFileTopicRoute>(
        QELXMLUTILSObject_getNextSibling(routeElement(current)), isRoute);
}

struct ROUTERCfgFileAutoTopicRoute *
ROUTERCfgFileSession_getFirstAutoTopicRoute(const struct ROUTERCfgFileSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    return firstRecordFrom<struct ROUTERCfgFileAutoTopicRoute>(
        QELXMLUTILSObject_getFirstChild(self->xmlObject), isAutoRoute);
}

struct ROUTERCfgFileAutoTopicRoute *
ROUTERCfgFileSession_getNextAutoTopicRoute(const struct ROUTERCfgFileSession *self,
                                           const struct ROUTERCfgFileAutoTopicRoute *current) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return nullptr);
    ROUTERLog_preconditionNull(SUBMODULE, current, return nullptr);
    return firstRecordFrom<struct ROUTERCfgFileAutoTopicRoute>(
        QELXMLUTILSObject_getNextSibling(routeElement(current)), isAutoRoute);
}

// Walks the list again on each call. The count ends where the iteration ends: with three routes of
// which the second has no object yet, the result is 1, not 3.
DDS_Long ROUTERCfgFileSession_getCfgFileTopicRouteCount(const struct ROUTERCfgFileSession *self) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return 0);
    DDS_Long count = 0;
    for (const struct ROUTERCfgFileTopicRoute *route =
             ROUTERCfgFileSession_getFirstTopicRoute(self);
         route != nullptr; route = ROUTERCfgFileSession_getNextTopicRoute(self, route)) {
        ++count;
    }
    return count;
}

// Both kinds of route are served in one pass over the elements. The two sessions may differ: the
// period comes from self, the routes from owner. The flag of self is not consulted, so the caller
// decides whether there is an action to lend.
void ROUTERCfgFileSession_lendPeriodicAction(const struct ROUTERCfgFileSession *self,
                                             const struct ROUTERCfgFileSession *owner) {
    ROUTERLog_preconditionNull(SUBMODULE, self, return );
    ROUTERLog_preconditionNull(SUBMODULE, owner, return );
    for (QELXMLUTILSObject *child = QELXMLUTILSObject_getFirstChild(owner->xmlObject);
         child != nullptr; child = QELXMLUTILSObject_getNextSibling(child)) {
        if (!isRoute(child) && !isAutoRoute(child)) {
            continue;
        }
        auto *route =
            static_cast<struct ROUTERCfgFileAbstractRoute *>(QELXMLUTILSObject_getUserData(child));
        // A child without an object is passed over and the walk goes on, unlike in the iterators
        // above. A route that has its own action keeps its own period. Once lent, the action looks
        // like the route's own, so a second call changes nothing for that route.
        if (route != nullptr && !route->periodicActionEnabled) {
            route->periodicActionEnabled = DDS_BOOLEAN_TRUE;
            route->periodicActionPeriod = self->periodicActionPeriod;
        }
    }
}

} // extern "C"
