/* Configuration of an auto route (`auto_route`, `auto_topic_route`): a template that generates a
 * route configuration for each discovered stream its filters accept. */
#ifndef router_config_CfgFileAutoTopicRoute_h
#define router_config_CfgFileAutoTopicRoute_h

#include "router/config/CfgFileAbstractRoute.h"
#include "router/config/CfgFileKinds.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileTopicRoute;
struct ROUTERCfgFileAutoRouteStreamPort;

/* Separator between the auto route's name and the stream name in a generated route's name. */
#define ROUTER_XML_AUTOROUTE_ROUTE_NAME_SEPARATOR "@"
/* Instruction of a generated route holding its auto route's name relative to the service. */
#define QEL_ROUTING_SERVICE_XML_AUTOROUTE_FQN_PI_NAME "qel-router-ar-fqn"

struct ROUTERCfgFileAutoTopicRoute {
    struct ROUTERCfgFileAbstractRoute _parent;
};

void *ROUTERCfgFileAutoTopicRoute_new(struct ROUTERCfgFileParser *parser,
                                      QELXMLUTILSObject *element);
int ROUTERCfgFileAutoTopicRoute_setUp(struct ROUTERCfgFileParser *parser, void *object);
void ROUTERCfgFileAutoTopicRoute_delete(void *object);

int ROUTERCfgFileAutoTopicRoute_initialize(struct ROUTERCfgFileAutoTopicRoute *self,
                                           struct ROUTERCfgFileParser *parser,
                                           QELXMLUTILSObject *element);
int ROUTERCfgFileAutoTopicRoute_parse(struct ROUTERCfgFileAutoTopicRoute *self,
                                      const QELXMLUTILSObject *element);
struct ROUTERCfgFileAutoTopicRoute *
ROUTERCfgFileAutoTopicRoute_copy(struct ROUTERCfgFileAutoTopicRoute *self,
                                 const struct ROUTERCfgFileAutoTopicRoute *source);
int ROUTERCfgFileAutoTopicRoute_update(DDS_Long *updated, struct ROUTERCfgFileAutoTopicRoute *self,
                                       const struct ROUTERCfgFileAutoTopicRoute *newCfg);
void ROUTERCfgFileAutoTopicRoute_finalize(struct ROUTERCfgFileAutoTopicRoute *self);

struct ROUTERCfgFileAutoRouteStreamPort *
ROUTERCfgFileAutoTopicRoute_getInputStreamPort(const struct ROUTERCfgFileAutoTopicRoute *self);
struct ROUTERCfgFileAutoRouteStreamPort *
ROUTERCfgFileAutoTopicRoute_getOutputStreamPort(const struct ROUTERCfgFileAutoTopicRoute *self);

/* Generates the route configuration of one matched stream under the auto route's session. The
 * caller holds the parser's DOM lock where other threads use the DOM. */
struct ROUTERCfgFileTopicRoute *
ROUTERCfgFileAutoTopicRoute_createTopicRouteConfiguration(struct ROUTERCfgFileAutoTopicRoute *self,
                                                          const char *streamName,
                                                          const char *registeredTypeName);
int ROUTERCfgFileAutoTopicRoute_deleteTopicRouteConfiguration(
    struct ROUTERCfgFileTopicRoute *route);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileAutoTopicRoute_h */
