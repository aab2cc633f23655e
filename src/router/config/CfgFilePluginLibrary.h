/* The configuration object of a plug-in library (plugin_library, or the older adapter_library
 * and transformation_library). */
#ifndef router_config_CfgFilePluginLibrary_h
#define router_config_CfgFilePluginLibrary_h

#include "dds/Infrastructure.h"
#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileParser;
struct ROUTERCfgFilePlugin;

struct ROUTERCfgFilePluginLibrary {
    QELXMLUTILSObject *xmlObject;
    const char *name;
};

void *ROUTERCfgFilePluginLibrary_new(struct ROUTERCfgFileParser *parser,
                                     QELXMLUTILSObject *element);
int ROUTERCfgFilePluginLibrary_initialize(struct ROUTERCfgFilePluginLibrary *self,
                                          struct ROUTERCfgFileParser *parser,
                                          QELXMLUTILSObject *element);
void ROUTERCfgFilePluginLibrary_finalize(struct ROUTERCfgFilePluginLibrary *self);
void ROUTERCfgFilePluginLibrary_delete(void *object);
DDS_Boolean ROUTERCfgFilePluginLibrary_isXmlPluginLibraryObject(const QELXMLUTILSObject *element);
struct ROUTERCfgFilePluginLibrary *
ROUTERCfgFilePluginLibrary_narrow(const QELXMLUTILSObject *element);

/* The library's plug-ins in document order; children that are no plug-in are skipped. */
struct ROUTERCfgFilePlugin *
ROUTERCfgFilePluginLibrary_getFirstPlugin(const struct ROUTERCfgFilePluginLibrary *self);
struct ROUTERCfgFilePlugin *
ROUTERCfgFilePluginLibrary_getNextPlugin(const struct ROUTERCfgFilePluginLibrary *self,
                                         const struct ROUTERCfgFilePlugin *plugin);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFilePluginLibrary_h */
