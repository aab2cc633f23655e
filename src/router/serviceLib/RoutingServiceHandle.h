/* The public handle of a routing engine: the service object it wraps. */
#ifndef router_serviceLib_RoutingServiceHandle_h
#define router_serviceLib_RoutingServiceHandle_h

struct ROUTERService;

struct QEL_RoutingService {
    struct ROUTERService *_impl;
};

#endif /* router_serviceLib_RoutingServiceHandle_h */
