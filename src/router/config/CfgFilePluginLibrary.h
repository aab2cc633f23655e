/* The configuration object of a plug-in library (plugin_library, or the older adapter_library
 * and transformation_library). */
#ifndef router_config_CfgFilePluginLibrary_h
#define router_config_CfgFilePluginLibrary_h

#include "dds/Infrastructure.h"
#include "router/config/CfgFileKinds.h"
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

/* The library's plug-ins in document order; children that are no plug-in are skipped. */
struct ROUTERCfgFilePlugin *
ROUTERCfgFilePluginLibrary_getFirstPlugin(const struct ROUTERCfgFilePluginLibrary *self);
struct ROUTERCfgFilePlugin *
ROUTERCfgFilePluginLibrary_getNextPlugin(const struct ROUTERCfgFilePluginLibrary *self,
                                         const struct ROUTERCfgFilePlugin *plugin);

/* The library object of the root's first child with the tag ("adapter_library",
 * "transformation_library" or "plugin_library"), and of the next sibling with the same tag. */
struct ROUTERCfgFilePluginLibrary *
ROUTERCfgFileParser_getFirstPluginLibrary(const struct ROUTERCfgFileParser *self,
                                          const char *libraryTag);
struct ROUTERCfgFilePluginLibrary *
ROUTERCfgFileParser_getNextPluginLibrary(const struct ROUTERCfgFileParser *self,
                                         const struct ROUTERCfgFilePluginLibrary *library);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFilePluginLibrary_h */
