/* The configuration parser: one merged configuration DOM with its QoS tree, the registry of
 * element extensions that builds one configuration object per registered element, entity
 * look-up, QoS reads and the DOM mutex. */
#ifndef router_config_CfgFileParser_h
#define router_config_CfgFileParser_h

#include "dds/Qos.h"
#include "router/config/CfgFileParserTypes.h"

#ifdef __cplusplus
#include "osapi/ScopedLock.hpp"
#include "router/log/RouterLog.h"

extern "C" {
#endif

/* Resource names of the definition schemas and the default file names. */
extern const char *const ROUTER_QEL_TOPIC_TYPES_DEFINITIONS_XSD_FILE_NAME;
extern const char *const ROUTER_QEL_DDS_QOS_PROFILES_DEFINITIONS_XSD_FILE_NAME;
extern const char *const ROUTER_QEL_DDS_PROFILES_DEFINITIONS_XSD_FILE_NAME;
extern const char *const ROUTER_QEL_DIST_LOGGER_DEFINITIONS_XSD_FILE_NAME;
extern const char *const ROUTER_SERVICE_COMMON_DEFINITIONS_XSD_FILE_NAME;
extern const char *const ROUTER_XML_SUPPORT_DEFAULT_CONFIGURATION_FILE_NAME;
extern const char *const ROUTER_XML_SUPPORT_USER_CONFIGURATION_FILE_NAME;
/* The QoS library that QoS read from configuration elements is generated into. */
extern const char *const ROUTER_XML_ENTITIES_QOS_LIBRARY_NAME;

#define ROUTER_XML_SUPPORT_VALIDATION_ROOT_COUNT 40
extern const struct QELXMLUTILSValidationRoot
    ROUTER_XML_SUPPORT_VALIDATION_ROOTS[ROUTER_XML_SUPPORT_VALIDATION_ROOT_COUNT];

/* Entity kinds by tag; 8 for every other element. */
#define ROUTER_CFG_ENTITY_KIND_SERVICE 0
#define ROUTER_CFG_ENTITY_KIND_DOMAIN_ROUTE 1
#define ROUTER_CFG_ENTITY_KIND_CONNECTION 2
#define ROUTER_CFG_ENTITY_KIND_SESSION 3
#define ROUTER_CFG_ENTITY_KIND_AUTO_ROUTE 4
#define ROUTER_CFG_ENTITY_KIND_ROUTE 5
#define ROUTER_CFG_ENTITY_KIND_INPUT 6
#define ROUTER_CFG_ENTITY_KIND_OUTPUT 7
#define ROUTER_CFG_ENTITY_KIND_OTHER 8

/* ---- Element extensions -------------------------------------------------------------------- */

typedef void *(*ROUTERXmlObjectExtension_NewObjectFcn)(struct ROUTERCfgFileParser *parser,
                                                       QELXMLUTILSObject *element);
typedef int (*ROUTERXmlObjectExtension_SetUpObjectFcn)(struct ROUTERCfgFileParser *parser,
                                                       void *object);
typedef void (*ROUTERXmlObjectExtension_DeleteObjectFcn)(void *object);

struct ROUTERXmlObjectExtension {
    struct REDAInlineListNode _node;
    char *tagName;
    ROUTERXmlObjectExtension_NewObjectFcn newObject;
    ROUTERXmlObjectExtension_SetUpObjectFcn setUpObject;
    ROUTERXmlObjectExtension_DeleteObjectFcn deleteObject;
};

/* One built-in registry entry; entries without a create function are not registered yet. */
struct ROUTERXmlObjectExtensionDescription {
    const char *tagName;
    ROUTERXmlObjectExtension_NewObjectFcn newObject;
    ROUTERXmlObjectExtension_SetUpObjectFcn setUpObject;
    ROUTERXmlObjectExtension_DeleteObjectFcn deleteObject;
};
#define ROUTER_CFG_FILE_BUILTIN_EXTENSION_COUNT 22
extern const struct ROUTERXmlObjectExtensionDescription
    ROUTER_CFG_FILE_BUILTIN_EXTENSIONS[ROUTER_CFG_FILE_BUILTIN_EXTENSION_COUNT];

/* ---- Parser -------------------------------------------------------------------------------- */

int ROUTERCfgFileParser_initializeGlobals(void);
void ROUTERCfgFileParser_finalizeGlobals(void);

struct ROUTERCfgFileParser *
ROUTERCfgFileParser_newWithParams(const struct QEL_RoutingServiceProperty *property,
                                  unsigned int serviceKind, const char *executablePath);
struct ROUTERCfgFileParser *
ROUTERCfgFileParser_new(const struct QEL_RoutingServiceProperty *property);
int ROUTERCfgFileParser_initialize(struct ROUTERCfgFileParser *self,
                                   const struct QEL_RoutingServiceProperty *property,
                                   unsigned int serviceKind, const char *executablePath);
void ROUTERCfgFileParser_finalize(struct ROUTERCfgFileParser *self);
void ROUTERCfgFileParser_delete(struct ROUTERCfgFileParser *self);

int ROUTERCfgFileParser_loadUrlGroup(struct ROUTERCfgFileParser *self, const char *urlGroup);
int ROUTERCfgFileParser_loadString(struct ROUTERCfgFileParser *self, const char **strings,
                                   DDS_Long count);
int ROUTERCfgFileParser_processDom(struct ROUTERCfgFileParser *self, QELXMLUTILSObject *document);
int ROUTERCfgFileParser_loadStandardQosFiles(struct ROUTERCfgFileParser *self);
int ROUTERCfgFileParser_loadDefaultFiles(struct ROUTERCfgFileParser *self,
                                         const char *executablePath);
void ROUTERCfgFileParser_parserLogError(const char *message, const char *function, int line);

int ROUTERXMLSupportInfrastructure_initialize(struct ROUTERXMLSupportInfrastructure *self);
void ROUTERXMLSupportInfrastructure_finalize(struct ROUTERXMLSupportInfrastructure *self);

int ROUTERXmlVariableExpansor_initialize(struct ROUTERXmlVariableExpansor *self,
                                         const struct QEL_RoutingServiceProperties *userEnvironment,
                                         QELXMLUTILSObject *existingRoot);
void ROUTERXmlVariableExpansor_finalize(struct ROUTERXmlVariableExpansor *self);
const char *ROUTERXmlVariableExpansor_getVarValue(struct QELXMLUTILSVariableExpansor *self,
                                                  const char *name);
int ROUTERXmlVariableExpansor_visit(void *self, QELXMLUTILSObject *element);

/* The process-wide type provider (not locked). */
typedef DDS_TypeCode *(*ROUTERXmlSupport_TypeProviderFnc)(const char *name);
void ROUTERXmlSupport_setTypeProviderFnc(ROUTERXmlSupport_TypeProviderFnc provider);
ROUTERXmlSupport_TypeProviderFnc ROUTERXmlSupport_getTypeProviderFnc(void);

/* ---- Registry, walk, look-up --------------------------------------------------------------- */

struct ROUTERXmlObjectExtension *
ROUTERCfgFileParser_registerExtension(struct ROUTERCfgFileParser *self, const char *tagName,
                                      ROUTERXmlObjectExtension_NewObjectFcn newObject,
                                      ROUTERXmlObjectExtension_SetUpObjectFcn setUpObject,
                                      ROUTERXmlObjectExtension_DeleteObjectFcn deleteObject);
void ROUTERCfgFileParser_unregisterExtension(struct ROUTERCfgFileParser *self, const char *tagName);
struct ROUTERXmlObjectExtension *
ROUTERCfgFileParser_lookUpExtension(const struct ROUTERCfgFileParser *self, const char *tagName);
int ROUTERCfgFileParser_registerBuiltinExtensions(struct ROUTERCfgFileParser *self);

int ROUTERCfgFileParser_initializeExtensionsExt(struct ROUTERCfgFileParser *self,
                                                QELXMLUTILSObject *element);
int ROUTERCfgFileParser_initializeExtensionsI(struct ROUTERCfgFileParser *self,
                                              QELXMLUTILSObject *element);
int ROUTERCfgFileParser_visitXmlObject(void *self, QELXMLUTILSObject *element);
void ROUTERCfgFileParser_finalizeExtensions(struct ROUTERCfgFileParser *self,
                                            QELXMLUTILSObject *element);
int ROUTERCfgFileParser_deleteExtensionObject(void *self, QELXMLUTILSObject *element);

DDS_UnsignedLong ROUTERCfgFileParser_getEntityKindFromTag(const char *tag);
DDS_UnsignedLong ROUTERCfgFileParser_getEntityKind(const QELXMLUTILSObject *element);
QELXMLUTILSObject *ROUTERCfgFileParser_findEntity(QELXMLUTILSObject *start, DDS_UnsignedLong *kind,
                                                  const char *namePath);

/* ---- QoS and types ------------------------------------------------------------------------- */

typedef void *(*ROUTERCfgFileParser_QosGetterFnc)(DDS_XMLObject *qosObject);
typedef DDS_ReturnCode_t (*ROUTERCfgFileParser_QosCopyFnc)(void *destination, const void *source);

int ROUTERCfgFileParser_generateNativeExtensionObject(struct ROUTERCfgFileParser *self,
                                                      QELXMLUTILSObject *element,
                                                      const char *topicFilter);
DDS_XMLObject *ROUTERCfgFileParser_lookUpLibraryNativeObject(const QELXMLUTILSObject *element);
struct QEL_DL_Options;
/* Fills the options from a `distributed_logger` element of the parser's DOM; 1 or 0. */
int ROUTERCfgFileParser_getDistLogOptions(struct QEL_DL_Options *options,
                                          QELXMLUTILSObject *element);
int ROUTERCfgFileParser_getEntityQos(void *qos, QELXMLUTILSObject *qosElement,
                                     const char *topicFilter,
                                     ROUTERCfgFileParser_QosGetterFnc getter,
                                     ROUTERCfgFileParser_QosCopyFnc copy);
int ROUTERCfgFileParser_getParticipantQos(struct DDS_DomainParticipantQos *qos,
                                          const QELXMLUTILSObject *element);
int ROUTERCfgFileParser_getSubscriberQos(struct DDS_SubscriberQos *qos,
                                         const QELXMLUTILSObject *element);
int ROUTERCfgFileParser_getPublisherQos(struct DDS_PublisherQos *qos,
                                        const QELXMLUTILSObject *element);
int ROUTERCfgFileParser_getDataReaderQos(struct DDS_DataReaderQos *qos,
                                         const QELXMLUTILSObject *element, const char *topicFilter);
int ROUTERCfgFileParser_getDataWriterQos(struct DDS_DataWriterQos *qos,
                                         const QELXMLUTILSObject *element, const char *topicFilter);
/* The DataWriter QoS of a route's output: as above, except that its DataWriter disposes when it
 * unregisters (also when it goes) only where the configuration states so. */
int ROUTERCfgFileParser_getOutputDataWriterQos(struct DDS_DataWriterQos *qos,
                                               const QELXMLUTILSObject *element,
                                               const char *topicFilter);
/* The type code is owned by the parser's QoS tree. */
const DDS_TypeCode *ROUTERCfgFileParser_lookUpTypeCode(struct ROUTERCfgFileParser *self,
                                                       const char *typeName);

QELXMLUTILSValidator *ROUTERCfgFileParser_getDefaultValidator(struct ROUTERCfgFileParser *self);
QELXMLUTILSValidator *ROUTERCfgFileParser_getValidator(struct ROUTERCfgFileParser *self);

/* ---- Services ------------------------------------------------------------------------------ */

/* The configuration object of the named routing_service, its objects created; NULL on failure. */
void *ROUTERCfgFileParser_loadService(struct ROUTERCfgFileParser *self, const char *serviceName);
const char *ROUTERCfgFileParser_findValidationRootTag(const char *entityTag, const char *parentTag,
                                                      int update);
const char *ROUTERCfgFileParser_findValidationRootTagForEntity(const QELXMLUTILSObject *element,
                                                               int update);
/* Deletes the configuration objects of the element's subtree and frees the subtree. */
void ROUTERCfgFileParser_deleteEntity(struct ROUTERCfgFileParser *self, QELXMLUTILSObject *element);

/* Adds the snippet's element under `parent` with its configuration objects (validated against
 * its validation root when the property asks for it); NULL on failure, the DOM as it was. The
 * caller holds the XML DOM mutex. */
QELXMLUTILSObject *ROUTERCfgFileParser_loadEntity(struct ROUTERCfgFileParser *self,
                                                  QELXMLUTILSObject *parent, const char *snippet);
/* The update copy of the live element `target`, built from the snippet beside it with its
 * configuration objects (which start as copies of the live ones); NULL on failure, the DOM as it
 * was. The caller deletes the copy with ROUTERCfgFileParser_deleteEntity, and holds the XML DOM
 * mutex while building and deleting it. */
QELXMLUTILSObject *ROUTERCfgFileParser_parseUpdate(struct ROUTERCfgFileParser *self,
                                                   QELXMLUTILSObject *target, const char *snippet);

struct QELXMLSaveContext;
/* The XML declaration, then the root written in the mode. */
void ROUTERCfgFileParser_saveDocument(const QELXMLUTILSObject *root,
                                      struct QELXMLSaveContext *context,
                                      ROUTERCfgFileParserSaveMode mode);
/* The element and its children; the mode filters the element's direct children. */
void ROUTERCfgFileParser_saveObject(const QELXMLUTILSObject *element,
                                    struct QELXMLSaveContext *context,
                                    ROUTERCfgFileParserSaveMode mode);
/* ROUTERCfgFileParser_saveDocument into the file at `path`, replaced as a whole: the text is
 * written to a temporary file beside it, then renamed over it. 1 or 0 (the file as it was). */
int ROUTERCfgFileParser_saveDocumentToFile(const QELXMLUTILSObject *root, const char *path,
                                           ROUTERCfgFileParserSaveMode mode);
/* Prints the services that can be run to standard output. */
void ROUTERCfgFileParser_printAvailableConfig(const struct ROUTERCfgFileParser *self);

#ifdef __cplusplus
}

/* The DOM mutex of a parser: what ROUTERXmlDomGuard holds. Without a parser there is no DOM to
 * read, and taking it fails. */
struct ROUTERXmlDomLock {
    struct ROUTERCfgFileParser *parser;
    bool take() const;
    bool give() const;
};

/* Holds a parser's DOM for a scope: whoever reads or changes the merged configuration holds it. */
class ROUTERXmlDomGuard : public qel::osapi::ScopedLock<ROUTERXmlDomLock> {
public:
    ROUTERXmlDomGuard(struct ROUTERCfgFileParser *parser, unsigned int submodule)
        : ScopedLock({parser}, logOf(submodule)) {}
    ROUTERXmlDomGuard(struct ROUTERCfgFileParser *parser, unsigned int submodule,
                      qel::osapi::DeferTake)
        : ScopedLock({parser}, logOf(submodule), qel::osapi::deferTake) {}

private:
    static qel::osapi::LockLog logOf(unsigned int submodule) {
        return {ROUTERLog_path(submodule),
                {&QEL_LOG_ANY_FAILURE_s, "lock XML DOM"},
                {&QEL_LOG_ANY_FAILURE_s, "unlock XML DOM"}};
    }
};
#endif

#endif /* router_config_CfgFileParser_h */
