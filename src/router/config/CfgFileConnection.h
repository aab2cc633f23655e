/* The configuration object of a connection element: an adapter connection of a domain route. */
#ifndef router_config_CfgFileConnection_h
#define router_config_CfgFileConnection_h

#include "router/config/CfgFileAbstractConnection.h"
#include "router/config/CfgFileKinds.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The abstract part is the first member, so a pointer to a connection and one to its `parent` hold
   the same address. A member placed before it would break code that converts between the two. */
struct ROUTERCfgFileConnection {
    struct ROUTERCfgFileAbstractConnection parent;
};

void *ROUTERCfgFileConnection_new(struct ROUTERCfgFileParser *parser, QELXMLUTILSObject *element);
int ROUTERCfgFileConnection_initialize(struct ROUTERCfgFileConnection *self,
                                       struct ROUTERCfgFileParser *parser,
                                       QELXMLUTILSObject *element);
int ROUTERCfgFileConnection_parse(struct ROUTERCfgFileConnection *self,
                                  const QELXMLUTILSObject *element);
/* Takes an untyped object because the parser's registry keeps one function signature for all kinds
   of element; the object must be one that the matching `new` function returned. */
int ROUTERCfgFileConnection_setUp(struct ROUTERCfgFileParser *parser, void *object);
struct ROUTERCfgFileConnection *
ROUTERCfgFileConnection_copy(struct ROUTERCfgFileConnection *self,
                             const struct ROUTERCfgFileConnection *source);
/* Both arguments must be the abstract part of a connection: the live one first, then the new
   configuration, which is read and not changed. */
int ROUTERCfgFileConnection_update(DDS_Long *updated, struct ROUTERCfgFileAbstractConnection *self,
                                   const struct ROUTERCfgFileAbstractConnection *newCfg);
void ROUTERCfgFileConnection_finalize(struct ROUTERCfgFileConnection *self);
void ROUTERCfgFileConnection_delete(void *object);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileConnection_h */
