/* The configuration of one `persistence_service` element: the service-wide settings its own
 * children carry (synchronisation, durable-subscription synchronisation, documentation, purge
 * after acknowledgment) and access to its participants, storage and administration. */
#ifndef persistence_cfgManager_CfgFileApplication_h
#define persistence_cfgManager_CfgFileApplication_h

#include "ddsxml/XmlParser.h"
#include "xtypes/DdsBasicTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCECfgFileDatabaseCx;
struct PERSISTENCECfgFileParticipant;
struct PERSISTENCECfgFileAdministration;

struct PERSISTENCECfgFileApplication {
    DDS_XMLObject *_xmlObject;
    int _init;
    DDS_Boolean jmsMode;
    /* Storage configured from the command line; not owned. */
    struct PERSISTENCECfgFileDatabaseCx *_dbCx;
    DDS_Boolean syncDurSub;
    DDS_Long durSubSyncPeriod;
    char *documentation;
    /* The file the element was read from, normalized; "string" for XML strings. */
    char *sourceFile;
    DDS_Boolean sync;
    DDS_Boolean useLegacySync;
    DDS_UnsignedLong remoteProviderSelectionPeriod;
    DDS_UnsignedLong maxRemoteProviderChangePeriodCount;
    DDS_UnsignedLong stableProviderPeriodCount;
    DDS_UnsignedLong providerDistanceThreshold;
    int enableSyncBuiltinFilter;
};

/* Element constructor; `classData` is the configuration manager, whose file being parsed
 * becomes the source file. */
void *PERSISTENCECfgFileApplication_new(void *classData, DDS_XMLObject *xmlObject,
                                        struct DDS_XMLContext *context);
int PERSISTENCECfgFileApplication_initialize(struct PERSISTENCECfgFileApplication *self,
                                             DDS_XMLObject *xmlObject, const char *sourceFile);
void PERSISTENCECfgFileApplication_onEndElement(void *self, const char *tagName,
                                                const char *elementText,
                                                struct DDS_XMLContext *context);
void PERSISTENCECfgFileApplication_finalize(struct PERSISTENCECfgFileApplication *self);
void PERSISTENCECfgFileApplication_delete(struct PERSISTENCECfgFileApplication *self);

const char *PERSISTENCECfgFileApplication_getName(const struct PERSISTENCECfgFileApplication *self);
/* The storage set from the command line, else the first `persistent_storage`, else NULL. */
struct PERSISTENCECfgFileDatabaseCx *
PERSISTENCECfgFileApplication_getDbCx(const struct PERSISTENCECfgFileApplication *self);
/* The caller keeps ownership of `dbCx`. */
int PERSISTENCECfgFileApplication_setDbCx(struct PERSISTENCECfgFileApplication *self,
                                          struct PERSISTENCECfgFileDatabaseCx *dbCx);
struct PERSISTENCECfgFileParticipant *
PERSISTENCECfgFileApplication_getFirstParticipant(const struct PERSISTENCECfgFileApplication *self);
struct PERSISTENCECfgFileParticipant *
PERSISTENCECfgFileApplication_getNextParticipant(const struct PERSISTENCECfgFileParticipant *p);
/* The first participant of that name, in document order. */
struct PERSISTENCECfgFileParticipant *PERSISTENCECfgFileApplication_getCfgFileParticipantByName(
    const struct PERSISTENCECfgFileApplication *self, const char *name);
struct PERSISTENCECfgFileAdministration *PERSISTENCECfgFileApplication_getAdministrationConfig(
    const struct PERSISTENCECfgFileApplication *self);

#ifdef __cplusplus
}
#endif

#endif /* persistence_cfgManager_CfgFileApplication_h */
