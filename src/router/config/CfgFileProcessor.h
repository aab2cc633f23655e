/* Configuration of a route's processor: the plug-in it names and the properties it gets. */
#ifndef router_config_CfgFileProcessor_h
#define router_config_CfgFileProcessor_h

#include "qel/routing/Infrastructure.h"
#include "router/config/CfgFileKinds.h"
#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileParser;
struct ROUTERCfgFileAbstractRoute;

#define ROUTER_BUILTIN_ROUTING_PROCESSOR_NAME "qel.routingservice.RoutingProcessor"

struct ROUTERCfgFileProcessor {
    QELXMLUTILSObject *xmlObject;
    /* Handed to the plug-in. For the built-in routing processor it holds object references, the
     * first being the processor record the processor reads its route through. */
    struct QEL_RoutingServiceProperties properties;
    char *pluginName;
    struct ROUTERCfgFileAbstractRoute *_xmlParentRoute; /* borrowed */
    void *object;
    /* The string properties of the built-in routing processor, kept apart from its references. */
    struct QEL_RoutingServiceProperties stringProperties;
};

struct ROUTERCfgFileAbstractRoute *
ROUTERCfgFileProcessor_getParentXmlTopicRoute(const struct ROUTERCfgFileProcessor *self);
DDS_Boolean ROUTERCfgFileProcessor_isBuiltin(const struct ROUTERCfgFileProcessor *self);

void *ROUTERCfgFileProcessor_new(struct ROUTERCfgFileParser *parser, QELXMLUTILSObject *element);
int ROUTERCfgFileProcessor_setUp(struct ROUTERCfgFileParser *parser, void *object);
void ROUTERCfgFileProcessor_delete(void *object);

int ROUTERCfgFileProcessor_initialize(struct ROUTERCfgFileProcessor *self,
                                      struct ROUTERCfgFileParser *parser,
                                      QELXMLUTILSObject *element);
int ROUTERCfgFileProcessor_parse(struct ROUTERCfgFileProcessor *self,
                                 const QELXMLUTILSObject *element);
struct ROUTERCfgFileProcessor *
ROUTERCfgFileProcessor_copy(struct ROUTERCfgFileProcessor *self,
                            const struct ROUTERCfgFileProcessor *source);
int ROUTERCfgFileProcessor_update(DDS_Long *updated, struct ROUTERCfgFileProcessor *self,
                                  const struct ROUTERCfgFileProcessor *newCfg);
void ROUTERCfgFileProcessor_finalize(struct ROUTERCfgFileProcessor *self);

/* A processor record of its own standalone element, owned by the route. */
struct ROUTERCfgFileProcessor *
ROUTERCfgFileProcessor_newFromParameters(struct ROUTERCfgFileParser *parser,
                                         struct ROUTERCfgFileAbstractRoute *route,
                                         const char *pluginName);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileProcessor_h */
