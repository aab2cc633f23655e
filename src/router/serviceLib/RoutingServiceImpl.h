/* What the public service handle holds. */
#ifndef router_serviceLib_RoutingServiceImpl_h
#define router_serviceLib_RoutingServiceImpl_h

#include "router/service/Service.h"

struct QEL_RoutingService {
    struct ROUTERService *_impl;
};

#endif /* router_serviceLib_RoutingServiceImpl_h */
