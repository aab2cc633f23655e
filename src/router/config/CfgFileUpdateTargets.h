/* The parser's record of update copies: which live element each copy updates. Kept by the
 * parser, never read from the XML. */
#ifndef router_config_CfgFileUpdateTargets_h
#define router_config_CfgFileUpdateTargets_h

#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileParser;

/* Records `copy` as the update copy of `target`; 0 when they are the same element or there is
 * no memory for the record. */
int ROUTERCfgFileParser_setUpdateTarget(struct ROUTERCfgFileParser *self, QELXMLUTILSObject *copy,
                                        QELXMLUTILSObject *target);
QELXMLUTILSObject *ROUTERCfgFileParser_getUpdateTarget(const struct ROUTERCfgFileParser *self,
                                                       const QELXMLUTILSObject *copy);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileUpdateTargets_h */
