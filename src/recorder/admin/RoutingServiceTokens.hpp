// Scope guards around changes of the replay clock: while the update token is held the engine's
// discovery thread leaves the domain routes alone, while the suspend-sessions token is held no
// session thread dispatches route events. Take the update token first; both are released in
// reverse order.
#pragma once

#include "qel/routing/RoutingServiceAdmin.h"

namespace qel::recording::service {

class RoutingServiceUpdateToken {
public:
    // Throws a ServiceException when the domain routes cannot be detached.
    explicit RoutingServiceUpdateToken(QEL_RoutingService *router);
    ~RoutingServiceUpdateToken();
    RoutingServiceUpdateToken(const RoutingServiceUpdateToken &) = delete;
    RoutingServiceUpdateToken &operator=(const RoutingServiceUpdateToken &) = delete;

private:
    QEL_RoutingService *router_;
};

class RoutingServiceSuspendSessionsToken {
public:
    // Throws a ServiceException when the sessions cannot all be suspended (an engine that is
    // not started, say), resuming those that were.
    explicit RoutingServiceSuspendSessionsToken(QEL_RoutingService *router);
    ~RoutingServiceSuspendSessionsToken();
    RoutingServiceSuspendSessionsToken(const RoutingServiceSuspendSessionsToken &) = delete;
    RoutingServiceSuspendSessionsToken &
    operator=(const RoutingServiceSuspendSessionsToken &) = delete;

private:
    QEL_RoutingService *router_;
};

} // namespace qel::recording::service
