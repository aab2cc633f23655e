/* Remote administration settings of a persistence service: the administration domain and the
 * optional QoS of the administration participant and its endpoints. Read from an
 * `administration` element, or made stand-alone by the service when its command line names an
 * administration domain. */
#ifndef persistence_cfgManager_CfgFileAdministration_h
#define persistence_cfgManager_CfgFileAdministration_h

#include "dds/Infrastructure.h"
#include "dds/Qos.h"
#include "ddsxml/XmlParser.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCECfgFileAdministration {
    /* The element's object in the parsed tree; NULL when stand-alone. */
    DDS_XMLObject *_xmlObject;
    int _init;
    int _inDom;
    /* -1 until set. */
    DDS_DomainId_t domainId;
};

void *PERSISTENCECfgFileAdministration_new_dom(void *classData, DDS_XMLObject *xmlObject,
                                               struct DDS_XMLContext *context);
/* A stand-alone object, domain -1; NULL on failure. */
struct PERSISTENCECfgFileAdministration *PERSISTENCECfgFileAdministration_new(void);
int PERSISTENCECfgFileAdministration_initialize(struct PERSISTENCECfgFileAdministration *self,
                                                DDS_XMLObject *xmlObject);
void PERSISTENCECfgFileAdministration_onEndElement(void *self, const char *tagName,
                                                   const char *elementText,
                                                   struct DDS_XMLContext *context);

/* The first child (in document order) whose tag is `qosTag`; always NULL when stand-alone. */
DDS_XMLObject *
PERSISTENCECfgFileAdministration_getQos(const struct PERSISTENCECfgFileAdministration *self,
                                        const char *qosTag);
/* The resolved QoS of the first `domain_participant_qos` or `participant_qos` child, of the
 * `publisher_qos` and `subscriber_qos` child, of `datareader_qos` else `reader_qos`, of
 * `datawriter_qos` else `writer_qos`; NULL when there is none. They belong to the configuration
 * tree: callers copy them. */
const struct DDS_DomainParticipantQos *PERSISTENCECfgFileAdministration_getDdsParticipantQos(
    const struct PERSISTENCECfgFileAdministration *self);
const struct DDS_PublisherQos *PERSISTENCECfgFileAdministration_getDdsPublisherQos(
    const struct PERSISTENCECfgFileAdministration *self);
const struct DDS_SubscriberQos *PERSISTENCECfgFileAdministration_getDdsSubscriberQos(
    const struct PERSISTENCECfgFileAdministration *self);
const struct DDS_DataReaderQos *PERSISTENCECfgFileAdministration_getDdsDataReaderQos(
    const struct PERSISTENCECfgFileAdministration *self);
const struct DDS_DataWriterQos *PERSISTENCECfgFileAdministration_getDdsDataWriterQos(
    const struct PERSISTENCECfgFileAdministration *self);

void PERSISTENCECfgFileAdministration_finalize(struct PERSISTENCECfgFileAdministration *self);
void PERSISTENCECfgFileAdministration_delete(struct PERSISTENCECfgFileAdministration *dp);

#ifdef __cplusplus
}
#endif

#endif /* persistence_cfgManager_CfgFileAdministration_h */
