/* The storage settings of a persistence service: where the SQLite databases go, how they are
 * named, the SQLite ODBC connection options, restore at start and the bound on stored type
 * objects. Read from a `persistent_storage` element, or filled by the service from its command
 * line (a stand-alone object). The end of `filesystem` completes them into the two ODBC
 * connection-string prefixes to which ";Database=" and a file name are appended. */
#ifndef persistence_cfgManager_CfgFileDatabaseCx_h
#define persistence_cfgManager_CfgFileDatabaseCx_h

#include "ddsxml/XmlParser.h"
#include "xtypes/DdsBasicTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Capacity of each connection-string prefix, terminating zero included. */
#define PERSISTENCE_CFG_DSN_MAX 512
#define PERSISTENCE_CFG_TYPE_OBJECT_MAX_SERIALIZED_LENGTH_DEFAULT 1048576
/* The largest type object a group-information row can hold: SQLite's default bound on a value,
 * which also keeps the column's declared size and the buffer's size within an int. */
#define PERSISTENCE_CFG_TYPE_OBJECT_MAX_SERIALIZED_LENGTH_MAX 1000000000

struct PERSISTENCECfgFileDatabaseCx {
    /* The element's object in the parsed tree; NULL when stand-alone. */
    DDS_XMLObject *_xmlObject;
    int _init;
    int _inDom;
    char *dsn;
    char *dsnJournalOFF;
    char *directory;
    char *filePrefix;
    /* Each of the three always points to one of the fixed upper-case texts. */
    const char *synchronization;
    const char *journalMode;
    char *traceFile;
    char *username;
    char *password;
    const char *vacuum;
    DDS_Boolean restore;
    DDS_UnsignedLong typeObjectMaxSerializedLength;
    DDS_Boolean enableDatabaseLocking;
};

/* Element constructor (the parser's): a child of the enclosing element's object. */
void *PERSISTENCECfgFileDatabaseCx_new_dom(void *classData, DDS_XMLObject *xmlObject,
                                           struct DDS_XMLContext *context);
/* A stand-alone object with the defaults; NULL on failure. */
struct PERSISTENCECfgFileDatabaseCx *PERSISTENCECfgFileDatabaseCx_new(void);
/* `xmlObject` NULL makes a stand-alone object. An initialized object is left unchanged. */
int PERSISTENCECfgFileDatabaseCx_initialize(struct PERSISTENCECfgFileDatabaseCx *self,
                                            DDS_XMLObject *xmlObject);
void PERSISTENCECfgFileDatabaseCx_onStartElement(void *self, const char *tagName,
                                                 const QELXMLUTILSObject *element,
                                                 struct DDS_XMLContext *context);
/* `context` may be NULL when the service calls it for settings it filled itself. */
void PERSISTENCECfgFileDatabaseCx_onEndElement(void *self, const char *tagName,
                                               const char *elementText,
                                               struct DDS_XMLContext *context);
void PERSISTENCECfgFileDatabaseCx_finalize(struct PERSISTENCECfgFileDatabaseCx *self);
void PERSISTENCECfgFileDatabaseCx_delete(struct PERSISTENCECfgFileDatabaseCx *dbCx);

#ifdef __cplusplus
}
#endif

#endif /* persistence_cfgManager_CfgFileDatabaseCx_h */
