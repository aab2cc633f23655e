/* The object of a `distributed_logger` element for a build that cannot run the distributed
 * logger: it keeps the element and says, once made, that the element is not supported. The
 * configuration manager registers the distributed logger's own element class under that tag
 * instead, so this class is exported for embedders without one. */
#ifndef persistence_cfgManager_CfgFileDistributedLog_h
#define persistence_cfgManager_CfgFileDistributedLog_h

#include "ddsxml/XmlParser.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCECfgFileDistributedLog {
    DDS_XMLObject *_xmlObject;
    int _init;
};

/* Logs the warning "<distributed_logger> not supported on this architecture"; NULL when out of
 * memory (logged). */
void *PERSISTENCECfgFileDistributedLog_new(void *classData, DDS_XMLObject *xmlObject,
                                           struct DDS_XMLContext *context);
void PERSISTENCECfgFileDistributedLog_onStartElement(void *self, const char *tagName,
                                                     const QELXMLUTILSObject *element,
                                                     struct DDS_XMLContext *context);
void PERSISTENCECfgFileDistributedLog_onEndElement(void *self, const char *tagName,
                                                   const char *elementText,
                                                   struct DDS_XMLContext *context);
void PERSISTENCECfgFileDistributedLog_delete(struct PERSISTENCECfgFileDistributedLog *self);

#ifdef __cplusplus
}
#endif

#endif /* persistence_cfgManager_CfgFileDistributedLog_h */
