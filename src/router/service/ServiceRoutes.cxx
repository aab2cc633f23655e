// The service's operations on single routes and auto routes: look-ups by names and state changes
// made with the owning domain route's discovery blocked.
#include "router/service/Service.h"

#include "router/config/CfgFileAutoTopicRoute.h"
#include "router/config/CfgFileTopicRoute.h"
#include "router/log/RouterLog.h"
#include "router/service/AutoTopicRoute.h"
#include "router/service/Session.h"
#include "router/service/TopicRoute.h"

namespace {

constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

// Runs `change` on the session of a route or auto route with its domain route blocked.
template <typename Change>
int changeInSession(ROUTERService *self, ROUTERSession *session, const char *blockText,
                    const char *failureText, Change change) {
    // Callers pass the result of a getSession call straight in, so a route without a session ends
    // here, before anything is blocked.
    ROUTERLog_preconditionNull(SUBMODULE, session, return 0);
    ROUTERDomainRoute *domainRoute = ROUTERSession_getDomainRoute(session);
    ROUTERLog_preconditionNull(SUBMODULE, domainRoute, return 0);
    // The lambdas down the chain capture by reference, so they are valid only until this call
    // returns; change must not be kept for later.
    return ROUTERService_changeBlockedI(self, domainRoute, blockText, failureText,
                                        [&] { return change(session); });
}

// Goes from the configuration to the live route through the object pointer stored in it, then
// enables or disables that route through its session. Returns 0 when the route does not exist,
// when it belongs to another configuration or when the change fails.
int changeTopicRouteCfg(ROUTERService *self, ROUTERCfgFileTopicRoute *cfg, int enable) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || cfg == nullptr, return 0);
    auto *route = static_cast<ROUTERTopicRoute *>(cfg->_parent.object);
    // A configuration can exist without an entity. That is reported as an ordinary failure, not as
    // a broken precondition.
    if (route == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "entity not created");
        return 0;
    }
    // The link must hold both ways: the flag raised below is that of cfg, while the route reads
    // its own configuration, so a mismatch would split one change over two routes.
    ROUTERLog_precondition(SUBMODULE, route->_topicRouteCfg != cfg, return 0);
    return changeInSession(
        self, ROUTERTopicRoute_getSession(route), "block DomainRoute",
        enable ? "enable topic route" : "disable topic route", [&](ROUTERSession *session) {
            // Enabling hands the configuration's enabled flag to the helper together with the
            // session call, so flag and result are handled in one place. Disabling calls the
            // session directly and does not touch the flag here.
            return enable ? ROUTERService_withEnabledRaisedI(
                                &cfg->_parent.enabled,
                                [&] { return ROUTERSession_enableTopicRoute(session, route); })
                          : ROUTERSession_disableTopicRoute(session, route);
        });
}

// Same path as changeTopicRouteCfg, for auto routes: object pointer, check of the link back, then
// the change in the owning session while the domain route is blocked.
int changeAutoTopicRouteCfg(ROUTERService *self, ROUTERCfgFileAutoTopicRoute *cfg, int enable) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || cfg == nullptr, return 0);
    auto *autoRoute = static_cast<ROUTERAutoTopicRoute *>(cfg->_parent.object);
    if (autoRoute == nullptr) {
        ROUTERLog_exception(SUBMODULE, QEL_LOG_ANY_s, "entity not created");
        return 0;
    }
    // Guards against a configuration whose object pointer leads to an auto route made from a
    // different configuration.
    ROUTERLog_precondition(SUBMODULE, autoRoute->_autoTopicRouteCfg != cfg, return 0);
    return changeInSession(
        self, ROUTERAutoTopicRoute_getSession(autoRoute), "block DomainRoute",
        enable ? "enable auto topic route" : "disable auto topic route",
        [&](ROUTERSession *session) {
            return enable
                       ? ROUTERService_withEnabledRaisedI(
                             &cfg->_parent.enabled,
                             [&] { return ROUTERSession_enableAutoTopicRoute(session, autoRoute); })
                       : ROUTERSession_disableAutoTopicRoute(session, autoRoute);
        });
}

// Takes the live route instead of its configuration, so there is no object pointer to follow and
// no link to check. The enabled flag plays no part: pausing leaves the configuration as it is.
int pauseTopicRoute(ROUTERService *self, ROUTERTopicRoute *route, int pause) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || route == nullptr, return 0);
    return changeInSession(self, ROUTERTopicRoute_getSession(route), "detach DomainRoute",
                           pause ? "pause TopicRoute" : "resume TopicRoute",
                           [&](ROUTERSession *session) {
                               return pause ? ROUTERSession_pauseTopicRoute(session, route)
                                            : ROUTERSession_resumeTopicRoute(session, route);
                           });
}

// The auto route counterpart of pauseTopicRoute; the session call decides what happens to the
// routes the auto route has created.
int pauseAutoTopicRoute(ROUTERService *self, ROUTERAutoTopicRoute *autoRoute, int pause) {
    ROUTERLog_precondition(SUBMODULE, self == nullptr || autoRoute == nullptr, return 0);
    return changeInSession(self, ROUTERAutoTopicRoute_getSession(autoRoute), "detach DomainRoute",
                           pause ? "pause AutoTopicRoute" : "resume AutoTopicRoute",
                           [&](ROUTERSession *session) {
                               return pause
                                          ? ROUTERSession_pauseAutoTopicRoute(session, autoRoute)
                                          : ROUTERSession_resumeAutoTopicRoute(session, autoRoute);
                           });
}

} // namespace

extern "C" {

// Resolves the names from the outside in: the session by domain route and session name, then the
// route within it. A null result does not tell which of the names was unknown. Only routeName is
// checked here; the other arguments go to ROUTERService_findSession as they are.
struct ROUTERTopicRoute *ROUTERService_findTopicRoute(struct ROUTERService *self,
                                                      const char *domainRouteName,
                                                      const char *sessionName,
                                                      const char *routeName) {
    ROUTERLog_preconditionNull(SUBMODULE, routeName, return nullptr);
    ROUTERSession *session = ROUTERService_findSession(self, domainRouteName, sessionName);
    return session != nullptr ? ROUTERSession_findTopicRoute(session, routeName) : nullptr;
}

// Works like ROUTERService_findTopicRoute but searches the session's auto routes, so the same name
// can be looked up in both without one hiding the other.
struct ROUTERAutoTopicRoute *ROUTERService_findAutoTopicRoute(struct ROUTERService *self,
                                                              const char *domainRouteName,
                                                              const char *sessionName,
                                                              const char *autoRouteName) {
    ROUTERLog_preconditionNull(SUBMODULE, autoRouteName, return nullptr);
    ROUTERSession *session = ROUTERService_findSession(self, domainRouteName, sessionName);
    return session != nullptr ? ROUTERSession_findAutoTopicRoute(session, autoRouteName) : nullptr;
}

// Null means that the route was not found, or that the route itself gave no status. Unlike the
// changes below, this look-up does not block the domain route.
const struct ROUTERTopicRouteStatus *ROUTERService_getTopicRouteStatus(struct ROUTERService *self,
                                                                       const char *domainRouteName,
                                                                       const char *sessionName,
                                                                       const char *routeName) {
    ROUTERTopicRoute *route =
        ROUTERService_findTopicRoute(self, domainRouteName, sessionName, routeName);
    return route != nullptr ? ROUTERTopicRoute_getStatus(route) : nullptr;
}

// Needs a configuration whose route has been created already; enabling does not create it.
int ROUTERService_enableTopicRoute(struct ROUTERService *self,
                                   struct ROUTERCfgFileTopicRoute *topicRouteCfg) {
    return changeTopicRouteCfg(self, topicRouteCfg, 1);
}

// The route object stays in place after this, so the same configuration can be enabled again
// later.
int ROUTERService_disableTopicRoute(struct ROUTERService *self,
                                    struct ROUTERCfgFileTopicRoute *topicRouteCfg) {
    return changeTopicRouteCfg(self, topicRouteCfg, 0);
}

int ROUTERService_enableAutoTopicRoute(struct ROUTERService *self,
                                       struct ROUTERCfgFileAutoTopicRoute *autoTopicRouteCfg) {
    return changeAutoTopicRouteCfg(self, autoTopicRouteCfg, 1);
}

int ROUTERService_disableAutoTopicRoute(struct ROUTERService *self,
                                        struct ROUTERCfgFileAutoTopicRoute *autoTopicRouteCfg) {
    return changeAutoTopicRouteCfg(self, autoTopicRouteCfg, 0);
}

// Expects a route obtained beforehand, for example from ROUTERService_findTopicRoute.
int ROUTERService_pauseTopicRoute(struct ROUTERService *self, struct ROUTERTopicRoute *topicRoute) {
    return pauseTopicRoute(self, topicRoute, 1);
}

int ROUTERService_resumeTopicRoute(struct ROUTERService *self,
                                   struct ROUTERTopicRoute *topicRoute) {
    return pauseTopicRoute(self, topicRoute, 0);
}

// As with single routes, 1 selects pause and 0 resume in the shared helper.
int ROUTERService_pauseAutoTopicRoute(struct ROUTERService *self,
                                      struct ROUTERAutoTopicRoute *autoTopicRoute) {
    return pauseAutoTopicRoute(self, autoTopicRoute, 1);
}

int ROUTERService_resumeAutoTopicRoute(struct ROUTERService *self,
                                       struct ROUTERAutoTopicRoute *autoTopicRoute) {
    return pauseAutoTopicRoute(self, autoTopicRoute, 0);
}

} // extern "C"
