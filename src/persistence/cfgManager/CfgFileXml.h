/* What the configuration objects share: parse errors with their line, copies of element texts,
 * and the objects of child elements. */
#ifndef persistence_cfgManager_CfgFileXml_h
#define persistence_cfgManager_CfgFileXml_h

#include "ddsxml/XmlParser.h"
#include "persistence/common/PersistenceLog.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Logs "Parse error at line %d: %s" with the context's line and marks the parse failed. Without
 * a context (settings the service fills itself) the error is only logged, with line 0. */
void PERSISTENCECfgFileXml_parseError(struct DDS_XMLContext *context, const char *text);

/* Replaces *field by a copy of `text`; on exhaustion logs the allocation of `what` with the
 * text's length, marks the parse failed and returns 0 (the field is left as it was). */
int PERSISTENCECfgFileXml_copyText(char **field, const char *text, const char *what,
                                   struct DDS_XMLContext *context);

/* The configuration object of the first child of `xmlObject` whose tag is `tag` (or `otherTag`
 * when it is not NULL), in document order; NULL when there is none. */
void *PERSISTENCECfgFileXml_getChildObject(const DDS_XMLObject *xmlObject, const char *tag,
                                           const char *otherTag);
/* The first child object (a QoS object included) whose tag is `tag` or `otherTag`. */
DDS_XMLObject *PERSISTENCECfgFileXml_getChild(const DDS_XMLObject *xmlObject, const char *tag,
                                              const char *otherTag);
/* The next sibling after `xmlObject` whose tag is `tag`, or NULL. */
DDS_XMLObject *PERSISTENCECfgFileXml_getNextSibling(const DDS_XMLObject *xmlObject,
                                                    const char *tag);
/* The name of the configuration element, or NULL for an object made outside a document. */
const char *PERSISTENCECfgFileXml_getName(const DDS_XMLObject *xmlObject);

#ifdef __cplusplus
}
#endif

#endif /* persistence_cfgManager_CfgFileXml_h */
