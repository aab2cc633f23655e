/* STAND-IN: reads the few settings of a routing_service and of plug-in elements that the engine
 * core needs straight from the configuration DOM, until the service, plug-in and domain-route
 * configuration objects are built. Replace with ROUTERCfgFileService, ROUTERCfgFilePlugin and
 * ROUTERCfgFileDomainRoute when they exist. */
#ifndef router_service_CfgStandIn_h
#define router_service_CfgStandIn_h

#include "qel/routing/Infrastructure.h"
#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileParser;

struct ROUTERCfgPluginStandIn {
    QELXMLUTILSObject *xmlObject;
    const char *name;
    char *dll;
    char *createFunction;
    char *deleteFunction;
    char *javaClassName;
    struct QEL_RoutingServiceProperties properties;
};

/* NULL (logged) when the element lacks what its kind requires. */
struct ROUTERCfgPluginStandIn *ROUTERCfgPluginStandIn_new(QELXMLUTILSObject *element);
void ROUTERCfgPluginStandIn_delete(struct ROUTERCfgPluginStandIn *self);
int ROUTERCfgPluginStandIn_isJava(const struct ROUTERCfgPluginStandIn *self);
int ROUTERCfgPluginStandIn_isAdapter(const struct ROUTERCfgPluginStandIn *self);

struct ROUTERCfgServiceStandIn {
    QELXMLUTILSObject *xmlObject;
    char *groupName;
    int enabled;
    const char *internalClock; /* borrowed from the DOM; NULL when not set */
    void *object;              /* the engine's service */
};

/* The routing_service of that name in the parser's document, or NULL (logged). */
struct ROUTERCfgServiceStandIn *ROUTERCfgServiceStandIn_new(struct ROUTERCfgFileParser *parser,
                                                            const char *serviceName);
void ROUTERCfgServiceStandIn_delete(struct ROUTERCfgServiceStandIn *self);

/* Domain-route elements of the service, in document order. */
QELXMLUTILSObject *
ROUTERCfgServiceStandIn_getFirstDomainRoute(struct ROUTERCfgServiceStandIn *self);
QELXMLUTILSObject *ROUTERCfgServiceStandIn_getNextDomainRoute(QELXMLUTILSObject *domainRoute);

/* The "enabled" attribute of an element; TRUE when absent. */
int ROUTERCfgStandIn_isEnabled(const QELXMLUTILSObject *element);

#ifdef __cplusplus
}
#endif

#endif /* router_service_CfgStandIn_h */
