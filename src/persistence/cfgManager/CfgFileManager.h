/* The configuration manager: loads the QoS profile files, the shipped default file, the user
 * file and the host's file or XML strings, in that order, into one document validated against
 * the service's document type, and selects the `persistence_service` the host named. It also
 * owns the configuration mutex, which guards the QoS caches of the configuration objects and
 * the run-time lists the service keeps beside them; it is held for a scope by a
 * PERSISTENCECfgMutexGuard (common/Holders.h). */
#ifndef persistence_cfgManager_CfgFileManager_h
#define persistence_cfgManager_CfgFileManager_h

#include "ddsxml/XmlParser.h"
#include "xml/DtdValidator.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PERSISTENCECfgFileApplication;
struct QELOsapiSemaphore;

/* The service's own element classes, in registration order. */
#define PERSISTENCE_CFG_CLASS_COUNT 5

struct PERSISTENCECfgFileManager {
    int _init;
    DDS_XMLParser *_parser;
    QELXMLUTILSDtdValidator *_validator;
    /* Root of everything loaded so far; owned, freed through the parser. */
    DDS_XMLObject *_xmlRoot;
    struct DDS_XMLExtensionClass *_extensionClasses[PERSISTENCE_CFG_CLASS_COUNT];
    struct DDS_XMLExtensionClass *_distLogExtensionClass;
    /* The selected service; it lives in the document. */
    struct PERSISTENCECfgFileApplication *serviceApp;
    /* The file being parsed, or "string" while XML strings are; owned. */
    char *currentFileBeingParsed;
    struct QELOsapiSemaphore *mutex;
};

/* The document type, compiled in. */
extern const char *const PERSISTENCE_DTD[];
extern const int PERSISTENCE_DTD_COUNT;

/* `serviceAppName`: the service to select (NULL: none given, which lists the configurations
 * and fails). `fileName`: the host's file, or NULL. `executablePath`: the prefix under which
 * the shipped default file is looked for (a directory ending in a separator, "" for the working
 * directory), or NULL for none. `cfg_strings`: XML strings parsed as one document when no file
 * is given. NULL on failure. When the service is missing, the available ones are listed on
 * standard output and the failures logged after it on this thread stay quiet until the
 * outermost PERSISTENCELogQuietScope ends: a caller that reports the failure on the way up opens
 * one around its own creation. */
struct PERSISTENCECfgFileManager *PERSISTENCECfgFileManager_new(const char *serviceAppName,
                                                                const char *fileName,
                                                                const char *executablePath,
                                                                const char **cfg_strings,
                                                                unsigned int cfg_strings_count);
void PERSISTENCECfgFileManager_delete(struct PERSISTENCECfgFileManager *self);

/* Error callback of the distributed logger's element class. */
void PERSISTENCECfgFileManager_parserLogError(const char *logMessage, const char *methodName,
                                              int lineNumber);

#ifdef __cplusplus
}
#endif

#endif /* persistence_cfgManager_CfgFileManager_h */
