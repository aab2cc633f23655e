// The entity state an Event sample of the routing monitoring types carries, whatever its kind.
#pragma once

#include "RoutingServiceMonitoring.h"

namespace qel::testing {

// -1 for a kind that is no routing entity.
inline int eventState(const QEL_RoutingService_Monitoring_EventUnion &u) {
    switch (u._d) {
    case QEL_Service_Monitoring_ROUTING_SERVICE:
        return u._u.routing_service.parent.state;
    case QEL_Service_Monitoring_ROUTING_DOMAIN_ROUTE:
        return u._u.routing_domain_route.parent.state;
    case QEL_Service_Monitoring_ROUTING_SESSION:
        return u._u.routing_session.parent.state;
    case QEL_Service_Monitoring_ROUTING_AUTO_ROUTE:
        return u._u.routing_auto_route.parent.state;
    case QEL_Service_Monitoring_ROUTING_ROUTE:
        return u._u.routing_route.parent.state;
    case QEL_Service_Monitoring_ROUTING_INPUT:
        return u._u.routing_input.parent.parent.state;
    case QEL_Service_Monitoring_ROUTING_OUTPUT:
        return u._u.routing_output.parent.parent.state;
    default:
        return -1;
    }
}

} // namespace qel::testing
