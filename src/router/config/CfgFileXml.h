/* XML value helpers of the configuration: numbers, booleans, durations, thread-settings masks,
 * the enabled attribute, names relative to the service, update targets, referenced plug-ins,
 * DDS XML objects, the save instruction and element serialisation, property lists, the child
 * iterator, automatic names and the configuration version. */
#ifndef router_config_CfgFileXml_h
#define router_config_CfgFileXml_h

#include "dds/Infrastructure.h"
#include "ddsxml/XmlParser.h"
#include "qel/routing/Infrastructure.h"
#include "xml/Object.h"
#include "xml/SaveContext.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ROUTERCfgFileParser;

/* Attribute that marks an update copy in the XML the administration exchanges. It is never
 * trusted: the parser strips it from every document it loads and keeps the copy-to-live mapping
 * itself. */
extern const char *const ROUTER_XML_SUPPORT_UPDATE_TARGET_ATTR_NAME;
/* Processing instruction that says whether an element is saved ("1") or not ("0"). */
extern const char *const ROUTER_XML_SUPPORT_SAVE_PI_TARGET;

#define ROUTER_XML_THREAD_PRIORITY_SYMBOLIC (-9999999)

/* Flags of ROUTERXmlObject_saveElementTag. */
#define ROUTER_XML_SAVE_OPEN 0x01
#define ROUTER_XML_SAVE_CLOSE 0x04
#define ROUTER_XML_SAVE_EMPTY 0x08
#define ROUTER_XML_SAVE_CHILDREN 0x10
#define ROUTER_XML_SAVE_INDENT_CLOSE 0x20

/* Whole-text integers: decimal, or hexadecimal after a leading "0x"/"0X", or one of the
 * symbolic names; 0 ("integer expected") for anything else, trailing characters and values
 * beyond 32 bits included. The output is written only on success. */
int ROUTERXmlUtils_strToInt(DDS_Long *out, const char *text);
char *ROUTERXmlUtils_separateFirstElementFromMask(char *text);
int ROUTERXmlUtils_getThreadSettingsKindMaskElement(DDS_UnsignedLong *mask, const char *text);

int ROUTERXmlBoolean_getValue(const QELXMLUTILSObject *element, DDS_Boolean *value);
int ROUTERXmlInt_getValue(const QELXMLUTILSObject *element, DDS_Long *value);
int ROUTERXmlDuration_getValue(const QELXMLUTILSObject *element, DDS_Duration_t *value);

QELXMLUTILSObject *ROUTERXmlObject_getDomainId(const QELXMLUTILSObject *element);
QELXMLUTILSObject *ROUTERXmlObject_getEnabled(const QELXMLUTILSObject *element);
int ROUTERXmlObject_getEnabledAttribute(const QELXMLUTILSObject *element, DDS_Boolean *enabled);
const char *ROUTERXmlObject_getFullyQualifiedNameRelativeToService(QELXMLUTILSObject *element);
struct ROUTERCfgFileParser *ROUTERXmlObject_getXmlSupport(const QELXMLUTILSObject *element);

/* Marks `element` as the update copy of `target`, an element of the same document. */
int ROUTERXmlObject_setUpdateTarget(QELXMLUTILSObject *element, QELXMLUTILSObject *target);
QELXMLUTILSObject *ROUTERXmlObject_getUpdateTarget(const QELXMLUTILSObject *element);
void *ROUTERXmlObject_getUpdateTargetExtensionObject(const QELXMLUTILSObject *element);

/* Merges an update element into the live one it targets. The names of the children it matches
 * are left as they are: configuration objects point to those texts. */
int ROUTERXmlObject_mergeUpdate(QELXMLUTILSObject *live, const QELXMLUTILSObject *update);

int ROUTERXmlObject_checkReferencedObject(const QELXMLUTILSObject *element,
                                          const char *referencedName, const char *expectedTag);

void ROUTERXmlUtils_removeDdsXmlObject(DDS_XMLObject *parent, DDS_XMLObject *child);
void ROUTERXmlUtils_deleteDdsXmlObject(DDS_XMLParser *parser, DDS_XMLObject *object);

int ROUTERXmlUtils_addSavePI(QELXMLUTILSObject *element, int save);
int ROUTERXmlUtils_canSave(const QELXMLUTILSObject *element);
/* Writes an opening or closing tag (flags above); attribute values are escaped. */
void ROUTERXmlObject_saveElementTag(const QELXMLUTILSObject *element,
                                    struct QELXMLSaveContext *context, int flags);
/* Writes the element and its subtree, leaving out what the save instruction excludes; text is
 * escaped, so the output re-parses to the same values. */
void ROUTERXmlObject_save(const QELXMLUTILSObject *element, struct QELXMLSaveContext *context);

QELXMLUTILSObject *ROUTERXmlProperty_lookUpElement(const QELXMLUTILSObject *property,
                                                   const char *name);
int ROUTERXmlProperty_parseWithOverride(const QELXMLUTILSObject *property,
                                        struct QEL_RoutingServiceProperties *properties,
                                        int override);
int ROUTERXmlProperty_parse(const QELXMLUTILSObject *property,
                            struct QEL_RoutingServiceProperties *properties);
int ROUTERXmlProperty_parseNoOverride(const QELXMLUTILSObject *property,
                                      struct QEL_RoutingServiceProperties *properties);

/* Children of `parent` in order, then those of `base` that `parent` does not override (by name
 * or by tag). */
struct ROUTERXmlObjectChildIterator {
    const QELXMLUTILSObject *parent;
    QELXMLUTILSObject *baseNextChild;
    QELXMLUTILSObject *nextChild;
};
void ROUTERXmlObjectChildIterator_begin(struct ROUTERXmlObjectChildIterator *self,
                                        const QELXMLUTILSObject *base,
                                        const QELXMLUTILSObject *parent);
QELXMLUTILSObject *ROUTERXmlObjectChildIterator_next(struct ROUTERXmlObjectChildIterator *self);

void ROUTERXmlUtils_setAutoName(QELXMLUTILSObject *element);
void ROUTERXmlUtils_getVersion(const QELXMLUTILSObject *element,
                               struct QEL_RoutingServiceVersion *version);

#ifdef __cplusplus
}
#endif

#endif /* router_config_CfgFileXml_h */
