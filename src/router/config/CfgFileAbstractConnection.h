/* What participants and connections have in common: the adapter plug-in, the property list the
 * adapter connection is created with, and the types registered on it. */
#ifndef router_config_CfgFileAbstractConnection_h
#define router_config_CfgFileAbstractConnection_h

#include "qel/routing/Infrastructure.h"
#include "router/config/CfgFileKinds.h"
#include "xml/Object.h"
#include "xtypes/TypeCode.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileParser;
struct ROUTERCfgFileDomainRoute;
struct ROUTERCfgFileAbstractConnection;

/* Child tags of participants and connections in schema order. */
#define ROUTER_XML_CONNECTION_TAG_COUNT 6
extern const char *const ROUTER_XML_CONNECTION_TAGS[ROUTER_XML_CONNECTION_TAG_COUNT];

typedef int (*ROUTERCfgFileAbstractConnection_UpdateFcn)(
    DDS_Long *updated, struct ROUTERCfgFileAbstractConnection *self,
    const struct ROUTERCfgFileAbstractConnection *newCfg);

struct ROUTERCfgFileAbstractConnection {
    QELXMLUTILSObject *xmlObject;
    const char *name;
    struct QEL_RoutingServiceProperties properties;
    char *pluginName;
    ROUTERCfgFileAbstractConnection_UpdateFcn _updateFcn;
    void *object;
};

int ROUTERCfgFileAbstractConnection_initialize(struct ROUTERCfgFileAbstractConnection *self,
                                               struct ROUTERCfgFileParser *parser,
                                               QELXMLUTILSObject *element,
                                               ROUTERCfgFileAbstractConnection_UpdateFcn updateFcn);
void ROUTERCfgFileAbstractConnection_finalize(struct ROUTERCfgFileAbstractConnection *self);
int ROUTERCfgFileAbstractConnection_parse(struct ROUTERCfgFileAbstractConnection *self,
                                          const QELXMLUTILSObject *element);
struct ROUTERCfgFileAbstractConnection *
ROUTERCfgFileAbstractConnection_copy(struct ROUTERCfgFileAbstractConnection *self,
                                     const struct ROUTERCfgFileAbstractConnection *source);
/* The kind's own update, when both are of the same kind. */
int ROUTERCfgFileAbstractConnection_update(DDS_Long *updated,
                                           struct ROUTERCfgFileAbstractConnection *self,
                                           const struct ROUTERCfgFileAbstractConnection *newCfg);
struct ROUTERCfgFileDomainRoute *ROUTERCfgFileAbstractConnection_getParentXmlDomainRoute(
    const struct ROUTERCfgFileAbstractConnection *self);

/* register_type elements, then (deprecated) registered_type elements. */
QELXMLUTILSObject *ROUTERCfgFileAbstractConnection_getFirstRegisterType(
    const struct ROUTERCfgFileAbstractConnection *self);
QELXMLUTILSObject *ROUTERCfgFileAbstractConnection_getNextRegisterType(
    const struct ROUTERCfgFileAbstractConnection *self, const QELXMLUTILSObject *current);
/* Type codes are owned by the parser's QoS tree. */
const DDS_TypeCode *
ROUTERCfgFileAbstractConnection_lookUpTypeCode(const struct ROUTERCfgFileAbstractConnection *self,
                                               const QELXMLUTILSObject *registerType);
const DDS_TypeCode *ROUTERCfgFileAbstractConnection_lookUpTypeCodeByRegisteredName(
    const struct ROUTERCfgFileAbstractConnection *self, const char *registeredName);

/* Children in document order; a matching child without an object yet ends the iteration. */
struct ROUTERCfgFileAbstractConnection *
ROUTERCfgFileDomainRoute_getFirstAbstractConnection(const struct ROUTERCfgFileDomainRoute *self);
struct ROUTERCfgFileAbstractConnection *ROUTERCfgFileDomainRoute_getNextAbstractConnection(
    const struct ROUTERCfgFileDomainRoute *self,
    const struct ROUTERCfgFileAbstractConnection *current);
struct ROUTERCfgFileAbstractConnection *
ROUTERCfgFileDomainRoute_lookUpAbstractConnection(const struct ROUTERCfgFileDomainRoute *self,
                                                  const char *name);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileAbstractConnection_h */
