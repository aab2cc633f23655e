/* Tag-table functions of the port elements: a route port under a route, an auto-route port
 * under an auto route. */
#ifndef router_config_CfgFileStreamPortFactory_h
#define router_config_CfgFileStreamPortFactory_h

#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileParser;

void *ROUTERCfgFileStreamPortFactory_new(struct ROUTERCfgFileParser *parser,
                                         QELXMLUTILSObject *element);
int ROUTERCfgFileStreamPortFactory_setUp(struct ROUTERCfgFileParser *parser, void *object);
void ROUTERCfgFileStreamPortFactory_delete(void *object);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileStreamPortFactory_h */
