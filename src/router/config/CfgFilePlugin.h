/* The configuration object of a plug-in declared in a plug-in library: adapter_plugin,
 * java_adapter_plugin, transformation_plugin or processor_plugin. */
#ifndef router_config_CfgFilePlugin_h
#define router_config_CfgFilePlugin_h

#include "dds/Infrastructure.h"
#include "qel/routing/Infrastructure.h"
#include "router/config/CfgFileKinds.h"
#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileParser;

struct ROUTERCfgFilePlugin {
    QELXMLUTILSObject *xmlObject;
    /* Points at the name the XML element returned; the record does not free it. */
    const char *name;
    /* An owned copy, as are the texts below. Parsing requires this one and the create function
       except for a Java adapter. */
    char *dll;
    char *createFunction;
    /* Optional for every kind of plug-in. */
    char *deleteFunction;
    /* With '/' in place of '.', as the Java native interface names classes. */
    char *javaClassName;
    struct QEL_RoutingServiceProperties properties;
};

void *ROUTERCfgFilePlugin_new(struct ROUTERCfgFileParser *parser, QELXMLUTILSObject *element);
int ROUTERCfgFilePlugin_initialize(struct ROUTERCfgFilePlugin *self,
                                   struct ROUTERCfgFileParser *parser, QELXMLUTILSObject *element);
/* Returns 1 on success and 0 on failure. xmlObject has to be set beforehand, since the children
   that are required depend on its tag. */
int ROUTERCfgFilePlugin_parse(struct ROUTERCfgFilePlugin *self, const QELXMLUTILSObject *element);
void ROUTERCfgFilePlugin_finalize(struct ROUTERCfgFilePlugin *self);
void ROUTERCfgFilePlugin_delete(void *object);

/* Also true for a Java adapter. */
DDS_Boolean ROUTERCfgFilePlugin_isAdapter(const struct ROUTERCfgFilePlugin *self);
DDS_Boolean ROUTERCfgFilePlugin_isJava(const struct ROUTERCfgFilePlugin *self);
DDS_Boolean ROUTERCfgFilePlugin_isProcessor(const struct ROUTERCfgFilePlugin *self);
DDS_Boolean ROUTERCfgFilePlugin_isTransformation(const struct ROUTERCfgFilePlugin *self);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFilePlugin_h */
