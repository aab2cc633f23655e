/* The route handle's life: made for a topic route, its port arrays rebuilt from the route's
 * ports. */
#ifndef router_service_RoutingServiceRoute_h
#define router_service_RoutingServiceRoute_h

#include "router/service/RouteHandles.h"

#ifdef __cplusplus
extern "C" {
#endif

QEL_RoutingServiceRoute *QEL_RoutingServiceRoute_new(struct ROUTERTopicRoute *topicRoute);
int QEL_RoutingServiceRoute_initialize(QEL_RoutingServiceRoute *self,
                                       struct ROUTERTopicRoute *topicRoute);
/* (Re)builds the port arrays from the route's port lists; called after the ports exist and
 * before the processor is created. */
int QEL_RoutingServiceRoute_setUpStreamPorts(QEL_RoutingServiceRoute *self);
void QEL_RoutingServiceRoute_finalize(QEL_RoutingServiceRoute *self);
void QEL_RoutingServiceRoute_delete(QEL_RoutingServiceRoute *self);

#ifdef __cplusplus
}
#endif

#endif /* router_service_RoutingServiceRoute_h */
