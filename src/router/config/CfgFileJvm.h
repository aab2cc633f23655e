/* The Java VM settings of a routing service: the class path and options of the VM that hosts
 * Java adapter plug-ins. */
#ifndef router_config_CfgFileJvm_h
#define router_config_CfgFileJvm_h

#include "dds/Infrastructure.h"
#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileJvm {
    char *dll;
    struct DDS_StringSeq classPath;
    struct DDS_StringSeq options;
};

int ROUTERCfgFileJvm_initialize(struct ROUTERCfgFileJvm *self);
int ROUTERCfgFileJvm_parse(struct ROUTERCfgFileJvm *self, const QELXMLUTILSObject *element);
/* The destination, or NULL when a copy fails. */
struct ROUTERCfgFileJvm *ROUTERCfgFileJvm_copy(struct ROUTERCfgFileJvm *self,
                                               const struct ROUTERCfgFileJvm *source);
void ROUTERCfgFileJvm_finalize(struct ROUTERCfgFileJvm *self);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileJvm_h */
