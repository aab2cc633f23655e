/* The route as processors see it: the handle behind QEL_RoutingServiceRoute and the port handles
 * embedded in each input and output. All ports of a route share the handle's environment, which
 * the route functions clear before every call into a port and check after it. */
#ifndef router_service_RoutingServiceRoute_h
#define router_service_RoutingServiceRoute_h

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
