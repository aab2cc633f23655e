/* Configuration of one route (`route`, `topic_route`), and the set-up that completes and checks
 * it: default processor, simple-route optimisation, transformations and type checks. */
#ifndef router_config_CfgFileTopicRoute_h
#define router_config_CfgFileTopicRoute_h

#include "router/config/CfgFileAbstractRoute.h"
#include "router/config/CfgFileKinds.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Forward declarations are enough, since these types are used through pointers only. */
struct ROUTERCfgFileAutoTopicRoute;
struct ROUTERCfgFileRouteStreamPort;

/* Adds to the base record the link to the auto route that a route may have been made from. */
struct ROUTERCfgFileTopicRoute {
    struct ROUTERCfgFileAbstractRoute _parent; /* first: a route record is also a base record */
    /* Non-zero for a route that stems from an auto route. Set-up reads it together with
       `_xmlAutoRoute`, and tests that pointer as well. */
    DDS_Long _fromAutoRoute;
    struct ROUTERCfgFileAutoTopicRoute *_xmlAutoRoute; /* borrowed */
};

/* Tag-table functions. */
void *ROUTERCfgFileTopicRoute_new(struct ROUTERCfgFileParser *parser, QELXMLUTILSObject *element);
/* `object` must be a route record; the `void *` lets the tag table hold functions for different
   record types. */
int ROUTERCfgFileTopicRoute_setUp(struct ROUTERCfgFileParser *parser, void *object);
void ROUTERCfgFileTopicRoute_delete(void *object);

int ROUTERCfgFileTopicRoute_initialize(struct ROUTERCfgFileTopicRoute *self,
                                       struct ROUTERCfgFileParser *parser,
                                       QELXMLUTILSObject *element);
/* Returns 0 on failure, after logging it. */
int ROUTERCfgFileTopicRoute_parse(struct ROUTERCfgFileTopicRoute *self,
                                  const QELXMLUTILSObject *element);
/* Returns `self`, or null on failure. */
struct ROUTERCfgFileTopicRoute *
ROUTERCfgFileTopicRoute_copy(struct ROUTERCfgFileTopicRoute *self,
                             const struct ROUTERCfgFileTopicRoute *source);
/* Sets `*updated` to 1 on a change of route types and does not reset it, so initialise it before
   the call. */
int ROUTERCfgFileTopicRoute_update(DDS_Long *updated, struct ROUTERCfgFileTopicRoute *self,
                                   const struct ROUTERCfgFileTopicRoute *newCfg);
/* Releases what the record holds; the borrowed auto route is left alone. */
void ROUTERCfgFileTopicRoute_finalize(struct ROUTERCfgFileTopicRoute *self);

/* Returns null when the route has no input. */
struct ROUTERCfgFileRouteStreamPort *
ROUTERCfgFileTopicRoute_getFirstInputStreamPort(const struct ROUTERCfgFileTopicRoute *self);
struct ROUTERCfgFileRouteStreamPort *
ROUTERCfgFileTopicRoute_getNextInputStreamPort(const struct ROUTERCfgFileTopicRoute *self,
                                               const struct ROUTERCfgFileRouteStreamPort *port);
struct ROUTERCfgFileRouteStreamPort *
ROUTERCfgFileTopicRoute_getFirstOutputStreamPort(const struct ROUTERCfgFileTopicRoute *self);
struct ROUTERCfgFileRouteStreamPort *
ROUTERCfgFileTopicRoute_getNextOutputStreamPort(const struct ROUTERCfgFileTopicRoute *self,
                                                const struct ROUTERCfgFileRouteStreamPort *port);
DDS_Boolean
ROUTERCfgFileTopicRoute_containsTransformations(const struct ROUTERCfgFileTopicRoute *self);

/* Set-up helpers. */
struct ROUTERCfgFileProcessor *ROUTERCfgFileAbstractRoute_createDefaultProcessorConfiguration(
    struct ROUTERCfgFileAbstractRoute *self);
/* Logs the reason for a refusal. A null route answers false. */
DDS_Boolean ROUTERCfgFileTopicRoute_canSupportSimpleRouteOptimization(
    const struct ROUTERCfgFileTopicRoute *self);
/* True when the registered type names agree within the inputs and within the outputs. */
DDS_Boolean
ROUTERCfgFileTopicRoute_canSupportTransformation(const struct ROUTERCfgFileTopicRoute *self);
/* Call it for a transformation under a port; one directly under a route makes it return 0. */
int ROUTERCfgFileTopicRoute_setupTransformation(struct ROUTERCfgFileTopicRoute *self,
                                                struct ROUTERCfgFileTransformation *transformation);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileTopicRoute_h */
