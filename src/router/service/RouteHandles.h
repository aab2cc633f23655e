/* The route as processors see it: the handle behind QEL_RoutingServiceRoute and the port handles
 * embedded in each input and output. All ports of a route share the handle's environment, which
 * the route functions clear before every call into a port and check after it. */
#ifndef router_service_RouteHandles_h
#define router_service_RouteHandles_h

#include "qel/routing/ProcessorPlugin.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERStreamReader;
struct ROUTERStreamWriter;
struct ROUTERTopicRoute;

struct QEL_RoutingServiceRoute {
    struct QEL_RoutingServiceEnvironment _env;
    struct ROUTERTopicRoute *_topicRoute;
    struct ROUTERStreamReader **_inputArray; /* configuration order, enabled or not */
    int _inputArrayLength;
    struct ROUTERStreamWriter **_outputArray;
    int _outputArrayLength;
};
typedef struct QEL_RoutingServiceRoute QEL_RoutingServiceRouteImpl;

struct QEL_RoutingServiceInput {
    struct ROUTERStreamReader *_impl;
    struct QEL_RoutingServiceEnvironment *_env; /* the route handle's */
};
typedef struct QEL_RoutingServiceInput QEL_RoutingServiceInputImpl;

struct QEL_RoutingServiceOutput {
    struct ROUTERStreamWriter *_impl;
    struct QEL_RoutingServiceEnvironment *_env;
};
typedef struct QEL_RoutingServiceOutput QEL_RoutingServiceOutputImpl;

#ifdef __cplusplus
}
#endif

#endif /* router_service_RouteHandles_h */
