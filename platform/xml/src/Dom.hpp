// Internal helpers over the libxml2 tree: the per-element record behind `_private`, freeing,
// copying with source paths, and element iteration.
#ifndef xml_src_Dom_hpp
#define xml_src_Dom_hpp

#include "log/Boundary.hpp"
#include "log/Log.h"
#include "xml/Object.h"

#include <libxml/tree.h>

#include <string>

#define QELXML_SUBMODULE 0x1u
#define QELXML_PRECONDITION_NULL(ptr, action)                                                      \
    QELLog_preconditionNull(QEL_LOG_MODULE_XMLUTILS, QELXML_SUBMODULE, ptr, action)
#define QELXML_PRECONDITION(cond, action)                                                          \
    QELLog_precondition(QEL_LOG_MODULE_XMLUTILS, QELXML_SUBMODULE, cond, action)
#define QELXML_ERROR(message, ...)                                                                 \
    QELLog_exception(QEL_LOG_MODULE_XMLUTILS, QELXML_SUBMODULE, message, ##__VA_ARGS__)
// Ends the function-try-block of an extern "C" function of the module (see log/Boundary.hpp).
#define QEL_XML_C_BOUNDARY(...)                                                                    \
    QEL_LOG_C_BOUNDARY(QEL_LOG_MODULE_XMLUTILS, QELXML_SUBMODULE, __VA_ARGS__)

namespace qel::xml {

inline xmlNodePtr toNode(const QELXMLUTILSObject *object) {
    return reinterpret_cast<xmlNodePtr>(const_cast<QELXMLUTILSObject *>(object));
}

inline QELXMLUTILSObject *toObject(xmlNodePtr node) {
    return reinterpret_cast<QELXMLUTILSObject *>(node);
}

inline const char *str(const xmlChar *text) {
    return reinterpret_cast<const char *>(text);
}

inline const xmlChar *xstr(const char *text) {
    return reinterpret_cast<const xmlChar *>(text);
}

// What we keep per element, reached through the element's `_private`; created on first need.
struct NodeInfo {
    void *userData = nullptr;
    bool hasSourcePath = false; // the element came from another source than its parent
    std::string sourcePath;
    int line = 0; // the line of a copy whose original line libxml2 cannot store
    std::string fullyQualifiedName;
    std::string documentation;
};

NodeInfo *findInfo(const xmlNode *node);
NodeInfo *getOrCreateInfo(xmlNodePtr node);
// Deletes the records of every element of a subtree (before libxml2 frees it).
void releaseInfos(xmlNodePtr subtree);

// Unlinks and frees an element with its subtree; the root element frees its whole document.
void freeElement(xmlNodePtr element);
void freeDocument(xmlDocPtr doc);

// Source of an element: the nearest ancestor-or-self that records one, else the document URL.
const char *sourcePath(const xmlNode *node);
int lineNumber(const xmlNode *node);
// "path" or "(string)" for messages.
std::string sourceForMessage(const xmlNode *node);

// Deep copy of `element` appended to `parent` (any document); keeps source paths and lines.
xmlNodePtr copyAsChild(xmlNodePtr parent, const xmlNode *element);
// Deep copy of `element` as the root of a new document (origins kept, user data not); for
// validation and transformation of one element. Free it with freeDocument.
xmlDocPtr copyToNewDocument(const xmlNode *element);

bool isElement(const xmlNode *node);
xmlNodePtr firstElementChild(const xmlNode *node);
xmlNodePtr nextElementSibling(const xmlNode *node);
const char *nameAttribute(const xmlNode *node);

// Value of an attribute node as one string, and replacement of its value without any entity
// interpretation.
std::string attributeValue(const xmlAttr *attr);
bool setAttributeValue(xmlAttrPtr attr, const char *value);

// Merges the direct text children of every element of a subtree into one text node, drops
// white-space-only text between child elements and collapses attribute values to one text node,
// so that texts can be handed out as pointers into the DOM. Internal entity references become
// their text; false, logged, when all references of the subtree would expand to more than
// `sourceSize` + QELXMLUTILS_ENTITY_EXPANSION_MAX bytes (any reader that expands them would).
bool normalize(xmlNodePtr subtree, std::size_t sourceSize);

// UTF-8 that XML 1.0 can carry (no control characters other than tab, newline, return).
bool isValidXmlText(const char *text);
bool isValidXmlName(const char *name);

} // namespace qel::xml

#endif // xml_src_Dom_hpp
