/* The configuration parser's record, apart from its functions, for the code that keeps the
 * parser's bookkeeping below the parser itself. */
#ifndef router_config_CfgFileParserTypes_h
#define router_config_CfgFileParserTypes_h

#include "ddsxml/XmlParser.h"
#include "qel/routing/Property.h"
#include "reda/InlineList.h"
#include "xml/Transformer.h"
#include "xml/Validator.h"
#include "xml/VariableExpansor.h"
#include "xml/Visitor.h"

#ifdef __cplusplus
extern "C" {
#endif

struct QELOsapiSemaphore;

typedef enum {
    ROUTER_XML_SUPPORT_ALL_SERVICE_EXCEPT_DEFAULT_SAVE_MODE = 0,
    ROUTER_XML_SUPPORT_LOADED_SERVICE_ONLY_SAVE_MODE = 1,
    ROUTER_XML_SUPPORT_ALL_SERVICES_SAVE_MODE = 2,
    ROUTER_XML_SUPPORT_EXCLUDE_CHILDREN_RESOURCES = 3
} ROUTERCfgFileParserSaveMode;

struct ROUTERXMLSupportInfrastructure {
    QELXMLUTILSValidator *_xsdValidator;
    QELXMLUTILSTransformer *_toQosLibraryTransformer;
};

struct ROUTERXmlVariableExpansor {
    struct QELXMLUTILSVariableExpansor _expansor; /* first: the look-up function finds us */
    struct QELXMLUTILSVisitor _visitor;
    struct QEL_RoutingServiceProperties _xmlUserEnv;
};

struct ROUTERCfgFileParser {
    DDS_XMLParser *_xmlDdsParser;
    QELXMLUTILSObject *_xmlRoot;
    struct QELOsapiSemaphore *_xmlMutex;
    DDS_XMLObject *_xmlDdsQosRoot;
    struct DDS_XMLExtensionClass *_distLogExtensionClass;
    struct REDAInlineList _registeredExtensions;
    const struct QEL_RoutingServiceProperty *property;
    const char *executablePath;
    DDS_Long _isVersionDetected;
    ROUTERCfgFileParserSaveMode saveMode;
    struct ROUTERXmlVariableExpansor _variableExpansor;
    struct ROUTERXMLSupportInfrastructure _xmlInfrastructure;
    /* Bookkeeping of the implementation: update copies and the live elements they update (kept
     * here, never read from the XML), and the root children a load added. */
    void *_private;
    unsigned int _serviceKind;
};

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileParserTypes_h */
