/* What the route's own files share: the activity scope of a route operation and the walks over
 * its port-information lists. Internal to the route (C++ only). */
#ifndef router_service_TopicRouteInternal_h
#define router_service_TopicRouteInternal_h

#include "router/log/RouterLog.h"
#include "router/service/EntityReport.h"
#include "router/service/TopicRoute.h"

namespace qel::router::route {

constexpr unsigned int SUBMODULE = ROUTER_SUBMODULE_MASK_SERVICE;

// The route's resource and `what` as activity context (only the resource when `what` is NULL).
inline EntityActivity activity(const ROUTERTopicRoute *self, const char *what) {
    return EntityActivity(self->_context, self->_resourceId,
                          self->_entityListenerContext.entity_name, what);
}

inline ROUTERTopicRouteStreamPortInfo *firstInfo(const REDAInlineList *list) {
    return ROUTERTopicRoute_getFirstStreamPortInfo(list);
}

inline ROUTERTopicRouteStreamPortInfo *nextInfo(const ROUTERTopicRouteStreamPortInfo *info) {
    return ROUTERTopicRouteStreamInfo_getNext(info);
}

// Holds the route's processing lock for a scope (waiting for it, or only when free) and marks the
// thread as processing a route, so that listeners it calls back queue their events.
class ProcessingScope {
public:
    ProcessingScope(ROUTERTopicRoute *route, bool wait);
    ~ProcessingScope();
    bool held() const { return held_; }
    // Whether this thread processes a route's events now.
    static bool inside();
    ProcessingScope(const ProcessingScope &) = delete;
    ProcessingScope &operator=(const ProcessingScope &) = delete;

private:
    ROUTERTopicRoute *route_;
    bool held_ = false;
};

// Takes over what the route runs with from its configuration (creation and update).
void copySettings(ROUTERTopicRoute *self, const ROUTERCfgFileTopicRoute *cfg);

} // namespace qel::router::route

#endif /* router_service_TopicRouteInternal_h */
