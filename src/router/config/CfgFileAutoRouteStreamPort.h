/* Configuration of the input or output of an auto route: the common port record and its name
 * filters; turned into a route port for each matched stream. */
#ifndef router_config_CfgFileAutoRouteStreamPort_h
#define router_config_CfgFileAutoRouteStreamPort_h

#include "router/config/CfgFileStreamPort.h"

#ifdef __cplusplus
extern "C" {
#endif

/* These types are only declared, since the functions below use them through pointers; the route
   headers need not be included. */
struct ROUTERCfgFileAutoTopicRoute;
struct ROUTERCfgFileTopicRoute;
struct ROUTERCfgFileRouteStreamPort;

/* The port owns its four filter strings: copy duplicates them and finalize frees them. Plain
   struct assignment would leave two ports freeing the same text. */
struct ROUTERCfgFileAutoRouteStreamPort {
    struct ROUTERCfgFileStreamPort _parent;
    /* Set to "*" when the port is prepared and replaced only by a filter from the XML, a copy or
       an update, so it is not NULL in a usable port. */
    char *allowStreamNameFilter;
    char *allowRegisteredTypeNameFilter;
    /* NULL while no deny filter is configured, unlike the allow filters. */
    char *denyStreamNameFilter;
    char *denyRegisteredTypeNameFilter;
};

void *ROUTERCfgFileAutoRouteStreamPort_new(struct ROUTERCfgFileParser *parser,
                                           QELXMLUTILSObject *element);
void ROUTERCfgFileAutoRouteStreamPort_delete(void *object);
int ROUTERCfgFileAutoRouteStreamPort_initialize(struct ROUTERCfgFileAutoRouteStreamPort *self,
                                                struct ROUTERCfgFileParser *parser,
                                                QELXMLUTILSObject *element);
/* Needs an initialized port. A filter whose tag is absent keeps its value. */
int ROUTERCfgFileAutoRouteStreamPort_parse(struct ROUTERCfgFileAutoRouteStreamPort *self,
                                           const QELXMLUTILSObject *element);
int ROUTERCfgFileAutoRouteStreamPort_setUp(struct ROUTERCfgFileParser *parser, void *object);
struct ROUTERCfgFileAutoRouteStreamPort *
ROUTERCfgFileAutoRouteStreamPort_copy(struct ROUTERCfgFileAutoRouteStreamPort *self,
                                      const struct ROUTERCfgFileAutoRouteStreamPort *source);
/* Sets *updated to 1 when a filter changes. A filter that is NULL in newCfg leaves the live one in
   place. */
int ROUTERCfgFileAutoRouteStreamPort_update(DDS_Long *updated,
                                            struct ROUTERCfgFileAutoRouteStreamPort *self,
                                            const struct ROUTERCfgFileAutoRouteStreamPort *newCfg);
void ROUTERCfgFileAutoRouteStreamPort_finalize(struct ROUTERCfgFileAutoRouteStreamPort *self);

/* NULL when the port's element has no parent. */
struct ROUTERCfgFileAutoTopicRoute *ROUTERCfgFileAutoRouteStreamPort_getParentXmlAutoTopicRoute(
    const struct ROUTERCfgFileAutoRouteStreamPort *self);
/* The pointer is borrowed: it is good until the filter is replaced by a parse, copy or update, or
   the port is finalized. */
const char *ROUTERCfgFileAutoRouteStreamPort_getAllowStreamNameFilter(
    const struct ROUTERCfgFileAutoRouteStreamPort *self);
const char *ROUTERCfgFileAutoRouteStreamPort_getAllowRegisteredTypeNameFilter(
    const struct ROUTERCfgFileAutoRouteStreamPort *self);
const char *ROUTERCfgFileAutoRouteStreamPort_getDenyStreamNameFilter(
    const struct ROUTERCfgFileAutoRouteStreamPort *self);
const char *ROUTERCfgFileAutoRouteStreamPort_getDenyRegisteredTypeNameFilter(
    const struct ROUTERCfgFileAutoRouteStreamPort *self);

/* A route port of `route` for one stream; its element becomes the route element's last child. */
struct ROUTERCfgFileRouteStreamPort *ROUTERCfgFileAutoRouteStreamPort_toRouteStreamPort(
    struct ROUTERCfgFileAutoRouteStreamPort *self, struct ROUTERCfgFileTopicRoute *route,
    const char *streamName, const char *registeredTypeName);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileAutoRouteStreamPort_h */
