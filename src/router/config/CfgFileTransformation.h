/* Configuration of a transformation: its plug-in, properties and the types of both sides. */
#ifndef router_config_CfgFileTransformation_h
#define router_config_CfgFileTransformation_h

#include "qel/routing/Infrastructure.h"
#include "router/config/CfgFileKinds.h"
#include "xml/Object.h"
#include "xtypes/TypeCode.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Forward declarations are enough here because the prototypes below use these types through
   pointers, so including this header does not pull in the parser, port, route or connection
   definitions. */
struct ROUTERCfgFileParser;
struct ROUTERCfgFileStreamPort;
struct ROUTERCfgFileDomainRoute;
struct ROUTERCfgFileAbstractConnection;

/* The input and output sides mirror each other: a registered type name, a connection name and a
   type code. The struct holds raw pointers, so a plain assignment would leave two instances
   sharing the same text buffers; use ROUTERCfgFileTransformation_copy to duplicate one. */
struct ROUTERCfgFileTransformation {
    QELXMLUTILSObject *xmlObject;
    const char *name;
    struct QEL_RoutingServiceProperties properties;
    char *pluginName;
    DDS_Boolean enabled;
    char *inputRegisteredTypeName;
    char *inputTypeConnection;
    /* Being borrowed, the type code must stay alive for as long as this struct points to it, and
       it must not be released together with the struct. */
    const DDS_TypeCode *inputTypeCode; /* borrowed */
    char *outputRegisteredTypeName;
    char *outputTypeConnection;
    const DDS_TypeCode *outputTypeCode; /* borrowed */
    void *object;
};

/* This function and the next two pass the configuration as void *, so code that holds it needs no
   knowledge of the struct; the pointer has to be cast back before its fields can be read. */
void *ROUTERCfgFileTransformation_new(struct ROUTERCfgFileParser *parser,
                                      QELXMLUTILSObject *element);
int ROUTERCfgFileTransformation_setUp(struct ROUTERCfgFileParser *parser, void *object);
void ROUTERCfgFileTransformation_delete(void *object);

int ROUTERCfgFileTransformation_initialize(struct ROUTERCfgFileTransformation *self,
                                           struct ROUTERCfgFileParser *parser,
                                           QELXMLUTILSObject *element);
int ROUTERCfgFileTransformation_parse(struct ROUTERCfgFileTransformation *self,
                                      const QELXMLUTILSObject *element);
struct ROUTERCfgFileTransformation *
ROUTERCfgFileTransformation_copy(struct ROUTERCfgFileTransformation *self,
                                 const struct ROUTERCfgFileTransformation *source);
/* Two results come back: the int return value, and the separate flag written through `updated`.
   `newCfg` is const, so changes go into `self`. */
int ROUTERCfgFileTransformation_update(DDS_Long *updated, struct ROUTERCfgFileTransformation *self,
                                       const struct ROUTERCfgFileTransformation *newCfg);
void ROUTERCfgFileTransformation_finalize(struct ROUTERCfgFileTransformation *self);

int ROUTERCfgFileTransformation_isValid(const struct ROUTERCfgFileTransformation *self);
struct ROUTERCfgFileStreamPort *
ROUTERCfgFileTransformation_getParentXmlStreamPort(const struct ROUTERCfgFileTransformation *self);
struct ROUTERCfgFileDomainRoute *
ROUTERCfgFileTransformation_getParentXmlDomainRoute(const struct ROUTERCfgFileTransformation *self);
/* The connection name is an argument, not taken from a fixed side, so one function can serve the
   input as well as the output connection name. */
struct ROUTERCfgFileAbstractConnection *
ROUTERCfgFileTransformation_getReferencedConnection(const struct ROUTERCfgFileTransformation *self,
                                                    const char *connectionName);

int ROUTERCfgFileTransformation_setInputRegisteredTypeName(struct ROUTERCfgFileTransformation *self,
                                                           const char *text);
int ROUTERCfgFileTransformation_setOutputRegisteredTypeName(
    struct ROUTERCfgFileTransformation *self, const char *text);
int ROUTERCfgFileTransformation_setInputTypeConnection(struct ROUTERCfgFileTransformation *self,
                                                       const char *text);
int ROUTERCfgFileTransformation_setOutputTypeConnection(struct ROUTERCfgFileTransformation *self,
                                                        const char *text);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileTransformation_h */
