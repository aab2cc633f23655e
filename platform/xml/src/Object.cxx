/*
 * Implements the C interface for reading and changing XML elements, with toNode and toObject
 * converting between the public handle and the libxml2 node. Attribute access goes through
 * findAttribute or attributeAt and then valueInDom, which hands out pointers into the tree itself.
 * Strings that exist nowhere in the tree, such as qualified names, are kept in a NodeInfo record
 * of the node so that the returned pointer has an owner. Functions that set names, attributes or
 * text check their input before they touch the tree, so a rejected value changes nothing. Failure
 * is reported as null or 0.
 */
#include "xml/Object.h"

#include "Dom.hpp"
#include "xml/Messages.h"

#include <cstring>
#include <string>
#include <vector>

namespace qel::xml {

namespace {

// libxml2 keeps a namespace prefix apart from the node name, so the tag "item" also matches an
// element written as x:item.
bool tagIs(const xmlNode *node, const char *tag) {
    return isElement(node) && xmlStrEqual(node->name, xstr(tag));
}

// An element without a name matches nothing, not even an empty name.
bool nameIs(const xmlNode *node, const std::string &name) {
    const char *own = nameAttribute(node);
    return own != nullptr && name == own;
}

// The named elements "directly below" `parent` are its named children and, through unnamed
// children, their named descendants; the children are preferred.
xmlNodePtr findNamedBelow(const xmlNode *parent, const std::string &name) {
    // All direct children are tried before any descent. If an unnamed group containing an element
    // "A" comes first and a direct child "A" follows, the direct child is found.
    for (xmlNodePtr child = firstElementChild(parent); child != nullptr;
         child = nextElementSibling(child)) {
        if (nameIs(child, name)) {
            return child;
        }
    }
    for (xmlNodePtr child = firstElementChild(parent); child != nullptr;
         child = nextElementSibling(child)) {
        // Only unnamed children are entered. A named child is a scope of its own, so an "A" inside
        // "B" has to be asked for as "B::A".
        if (nameAttribute(child) == nullptr) {
            xmlNodePtr found = findNamedBelow(child, name);
            if (found != nullptr) {
                return found;
            }
        }
    }
    return nullptr;
}

// Splits "A::B::C"; false when a part is empty.
bool splitQualifiedName(const std::string &text, std::vector<std::string> &parts) {
    // For "A::B" the first separator is at 1, which gives "A" and moves begin to 3; no further
    // separator is found, so "B" is the last part. A single colon does not split.
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = text.find("::", begin);
        const std::string part = text.substr(begin, end == std::string::npos ? end : end - begin);
        // This rejects an empty text, "A::::B" and also "A::", where begin equals the length and
        // substr yields an empty string. Parts found before the failure stay in the vector.
        if (part.empty()) {
            return false;
        }
        parts.push_back(part);
        if (end == std::string::npos) {
            return true;
        }
        begin = end + 2;
    }
}

// A name without a colon matches only attributes that have no namespace. With a colon, the text
// before it is compared with the prefix, not with the namespace address. For "x:id" one character
// is compared, and the test for a zero at position 1 keeps the prefix "xy" from matching.
xmlAttrPtr findAttribute(const xmlNode *node, const char *qualifiedName) {
    const char *colon = std::strchr(qualifiedName, ':');
    for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) {
        if (colon == nullptr) {
            if (attr->ns == nullptr && xmlStrEqual(attr->name, xstr(qualifiedName))) {
                return attr;
            }
        } else if (attr->ns != nullptr && attr->ns->prefix != nullptr &&
                   xmlStrncmp(attr->ns->prefix, xstr(qualifiedName),
                              static_cast<int>(colon - qualifiedName)) == 0 &&
                   attr->ns->prefix[colon - qualifiedName] == 0 &&
                   xmlStrEqual(attr->name, xstr(colon + 1))) {
            return attr;
        }
    }
    return nullptr;
}

// Index 0 is the first attribute, and an index past the end gives null. Each call walks the list
// from its start, and removing an attribute shifts the indexes of those after it. Namespace
// declarations are not in this list.
xmlAttrPtr attributeAt(const xmlNode *node, int index) {
    if (index < 0) {
        return nullptr;
    }
    xmlAttrPtr attr = node->properties;
    for (int i = 0; attr != nullptr && i < index; ++i) {
        attr = attr->next;
    }
    return attr;
}

// The returned pointer belongs to the tree and lasts only until the attribute is changed or
// removed. An attribute without child nodes has an empty value.
const char *valueInDom(xmlAttrPtr attr) {
    if (attr->children == nullptr) {
        return "";
    }
    // A value with an entity reference can be stored as several nodes, none of which holds the
    // whole string. Reading such a value rewrites the attribute, so even a getter with a const
    // handle can change the tree.
    if (attr->children->next != nullptr || attr->children->type != XML_TEXT_NODE) {
        // Collapse once so that the value can be handed out from the DOM.
        const std::string value = attributeValue(attr);
        if (!setAttributeValue(attr, value.c_str())) {
            return nullptr;
        }
    }
    return attr->children->content != nullptr ? str(attr->children->content) : "";
}

bool isTextNode(const xmlNode *node) {
    return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// An empty parent has no first child to insert before, hence the two cases. libxml2 may merge a
// text node into a neighbouring text node and free it, so a text node must not be used after this
// call.
void insertFirst(xmlNodePtr parent, xmlNodePtr node) {
    if (parent->children != nullptr) {
        xmlAddPrevSibling(parent->children, node);
    } else {
        xmlAddChild(parent, node);
    }
}

} // namespace

} // namespace qel::xml

using namespace qel::xml;

extern "C" {

QELXMLUTILSObject *QELXMLUTILSObject_getParent(const QELXMLUTILSObject *self) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    xmlNodePtr parent = toNode(self)->parent;
    // The parent of the root element is the document node, which is not an element, so the root
    // gives null.
    return isElement(parent) ? toObject(parent) : nullptr;
}
// The macro completes the function try block with its handler and must stay directly behind the
// body.
QEL_XML_C_BOUNDARY(nullptr)

QELXMLUTILSObject *QELXMLUTILSObject_getRoot(const QELXMLUTILSObject *self) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    xmlNodePtr node = toNode(self);
    // The walk ends below the document node, so the root element returns itself.
    while (isElement(node->parent)) {
        node = node->parent;
    }
    return toObject(node);
}
QEL_XML_C_BOUNDARY(nullptr)

QELXMLUTILSObject *QELXMLUTILSObject_getFirstChild(const QELXMLUTILSObject *self) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    return toObject(firstElementChild(toNode(self)));
}
QEL_XML_C_BOUNDARY(nullptr)

QELXMLUTILSObject *QELXMLUTILSObject_getNextSibling(const QELXMLUTILSObject *self) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    return toObject(nextElementSibling(toNode(self)));
}
QEL_XML_C_BOUNDARY(nullptr)

QELXMLUTILSObject *QELXMLUTILSObject_getFirstChildWithTag(const QELXMLUTILSObject *self,
                                                          const char *tag) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    QELXML_PRECONDITION_NULL(tag, return nullptr);
    // Only direct children are searched, and the first match in document order is returned.
    for (xmlNodePtr child = firstElementChild(toNode(self)); child != nullptr;
         child = nextElementSibling(child)) {
        if (tagIs(child, tag)) {
            return toObject(child);
        }
    }
    return nullptr;
}
QEL_XML_C_BOUNDARY(nullptr)

QELXMLUTILSObject *QELXMLUTILSObject_getNextSiblingWithTag(const QELXMLUTILSObject *self,
                                                           const char *tag) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    QELXML_PRECONDITION_NULL(tag, return nullptr);
    // The search starts after the given element, so passing in each result in turn visits all
    // siblings with the tag.
    for (xmlNodePtr next = nextElementSibling(toNode(self)); next != nullptr;
         next = nextElementSibling(next)) {
        if (tagIs(next, tag)) {
            return toObject(next);
        }
    }
    return nullptr;
}
QEL_XML_C_BOUNDARY(nullptr)

QELXMLUTILSObject *QELXMLUTILSObject_getChildWithName(const QELXMLUTILSObject *self,
                                                      const char *name) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    QELXML_PRECONDITION_NULL(name, return nullptr);
    // Unlike lookUp, this does not look inside unnamed children.
    for (xmlNodePtr child = firstElementChild(toNode(self)); child != nullptr;
         child = nextElementSibling(child)) {
        const char *own = nameAttribute(child);
        if (own != nullptr && std::strcmp(own, name) == 0) {
            return toObject(child);
        }
    }
    return nullptr;
}
QEL_XML_C_BOUNDARY(nullptr)

QELXMLUTILSObject *QELXMLUTILSObject_lookUp(const QELXMLUTILSObject *self,
                                            const char *qualifiedName) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    QELXML_PRECONDITION_NULL(qualifiedName, return nullptr);
    try {
        std::string text = qualifiedName;
        const xmlNode *current = toNode(self);
        // A leading "::" makes the name absolute. "::A::B" is searched from the document, first
        // "A" and then "B" below it, while "A::B" starts below the given element. The text "::"
        // alone becomes empty and is rejected by the split.
        if (text.rfind("::", 0) == 0) {
            text.erase(0, 2);
            // The document node, so that a named root element is found too.
            current = reinterpret_cast<const xmlNode *>(current->doc);
        }
        std::vector<std::string> parts;
        if (current == nullptr || !splitQualifiedName(text, parts)) {
            return nullptr;
        }
        for (const std::string &part : parts) {
            // Each part settles on its first match with no way back: if two elements are named "A"
            // and only the second contains "B", "A::B" gives null.
            current = findNamedBelow(current, part);
            if (current == nullptr) {
                return nullptr;
            }
        }
        return toObject(const_cast<xmlNodePtr>(current));
    } catch (...) {
        QELXML_ERROR(QEL_LOG_ANY_FAILURE_s, "look up");
        return nullptr;
    }
}
QEL_XML_C_BOUNDARY(nullptr)

const char *QELXMLUTILSObject_getFullyQualifiedName(QELXMLUTILSObject *self) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    xmlNodePtr node = toNode(self);
    // An element without a name has no qualified name, which is an ordinary result and is not
    // logged.
    if (nameAttribute(node) == nullptr) {
        return nullptr;
    }
    try {
        std::vector<const char *> names;
        // Names are collected from the element outwards, and unnamed ancestors add nothing, just
        // as lookUp passes through them.
        for (const xmlNode *current = node; isElement(current); current = current->parent) {
            const char *name = nameAttribute(current);
            if (name != nullptr) {
                names.push_back(name);
            }
        }
        std::string fqn;
        // Reversing puts the outermost name first: "B" inside "A" was collected as B, A and
        // becomes "::A::B", the absolute form that lookUp accepts.
        for (auto it = names.rbegin(); it != names.rend(); ++it) {
            fqn += "::";
            fqn += *it;
        }
        NodeInfo *info = getOrCreateInfo(node);
        if (info == nullptr) {
            return nullptr;
        }
        // Keep the text (and the pointers handed out) while the names stay the same.
        if (info->fullyQualifiedName != fqn) {
            info->fullyQualifiedName = std::move(fqn);
        }
        return info->fullyQualifiedName.c_str();
    } catch (...) {
        QELXML_ERROR(QEL_LOG_GET_FAILURE_s, "fully qualified name");
        return nullptr;
    }
}
QEL_XML_C_BOUNDARY(nullptr)

const char *QELXMLUTILSObject_getTagName(const QELXMLUTILSObject *self) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    return str(toNode(self)->name);
}
QEL_XML_C_BOUNDARY(nullptr)

int QELXMLUTILSObject_setTagName(QELXMLUTILSObject *self, const char *tag) try {
    QELXML_PRECONDITION_NULL(self, return 0);
    QELXML_PRECONDITION_NULL(tag, return 0);
    if (!isValidXmlName(tag)) {
        QELXML_ERROR(QELXMLUTILS_LOG_INVALID_NAME_s, tag);
        return 0;
    }
    xmlNodeSetName(toNode(self), xstr(tag));
    // xmlNodeSetName returns nothing, so comparing the name afterwards is how a failed change is
    // noticed.
    return xmlStrEqual(toNode(self)->name, xstr(tag)) ? 1 : 0;
}
QEL_XML_C_BOUNDARY(0)

const char *QELXMLUTILSObject_getName(const QELXMLUTILSObject *self) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    return QELXMLUTILSObject_getAttribute(self, "name");
}
QEL_XML_C_BOUNDARY(nullptr)

int QELXMLUTILSObject_setName(QELXMLUTILSObject *self, const char *name) try {
    QELXML_PRECONDITION_NULL(self, return 0);
    QELXML_PRECONDITION_NULL(name, return 0);
    // Going through setAttribute applies the same text check and error messages as for other
    // attributes.
    return QELXMLUTILSObject_setAttribute(self, "name", name);
}
QEL_XML_C_BOUNDARY(0)

const char *QELXMLUTILSObject_getAttribute(const QELXMLUTILSObject *self, const char *name) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    QELXML_PRECONDITION_NULL(name, return nullptr);
    xmlAttrPtr attr = findAttribute(toNode(self), name);
    // Null means that the attribute is absent, while an attribute with an empty value gives "".
    return attr != nullptr ? valueInDom(attr) : nullptr;
}
QEL_XML_C_BOUNDARY(nullptr)

int QELXMLUTILSObject_setAttribute(QELXMLUTILSObject *self, const char *name,
                                   const char *value) try {
    QELXML_PRECONDITION_NULL(self, return 0);
    QELXML_PRECONDITION_NULL(name, return 0);
    QELXML_PRECONDITION_NULL(value, return 0);
    // libxml2 stores namespace declarations separately from attributes, so they cannot be set
    // here. The comparison covers five characters and therefore refuses every name starting with
    // "xmlns".
    if (!isValidXmlName(name) || std::strncmp(name, "xmlns", 5) == 0) {
        QELXML_ERROR(QELXMLUTILS_LOG_INVALID_NAME_s, name);
        return 0;
    }
    if (!isValidXmlText(value)) {
        QELXML_ERROR(QELXMLUTILS_LOG_INVALID_TEXT_s, value);
        return 0;
    }
    xmlNodePtr node = toNode(self);
    // An existing attribute is reused and so keeps its position in the list.
    xmlAttrPtr attr = findAttribute(node, name);
    if (attr == nullptr) {
        const char *colon = std::strchr(name, ':');
        if (colon == nullptr) {
            attr = xmlNewProp(node, xstr(name), nullptr);
        } else {
            const std::string prefix(name, colon);
            // The prefix must already be declared on this element or an ancestor, since no
            // declaration is added here. For "x:id" the prefix is "x" and the attribute is created
            // as "id" in that namespace.
            xmlNsPtr ns = xmlSearchNs(node->doc, node, xstr(prefix.c_str()));
            if (ns == nullptr) {
                QELXML_ERROR(QELXMLUTILS_LOG_INVALID_NAME_s, name);
                return 0;
            }
            attr = xmlNewNsProp(node, ns, xstr(colon + 1), nullptr);
        }
        if (attr == nullptr) {
            QELXML_ERROR(QEL_LOG_ADD_FAILURE_s, name);
            return 0;
        }
    }
    // New attributes were created without a value, so new and existing ones both receive it here.
    if (!setAttributeValue(attr, value)) {
        QELXML_ERROR(QEL_LOG_ADD_FAILURE_s, name);
        return 0;
    }
    return 1;
}
QEL_XML_C_BOUNDARY(0)

int QELXMLUTILSObject_removeAttribute(QELXMLUTILSObject *self, const char *name) try {
    QELXML_PRECONDITION_NULL(self, return 0);
    QELXML_PRECONDITION_NULL(name, return 0);
    xmlAttrPtr attr = findAttribute(toNode(self), name);
    // Removing an absent attribute counts as success. xmlRemoveProp also frees the attribute, so
    // value pointers obtained from it earlier become invalid.
    if (attr != nullptr && xmlRemoveProp(attr) != 0) {
        QELXML_ERROR(QEL_LOG_REMOVE_FAILURE_s, name);
        return 0;
    }
    return 1;
}
QEL_XML_C_BOUNDARY(0)

int QELXMLUTILSObject_getAttributeCount(const QELXMLUTILSObject *self) try {
    QELXML_PRECONDITION_NULL(self, return 0);
    int count = 0;
    // This counts the same list that attributeAt walks, so valid indexes run from 0 to the count
    // minus 1.
    for (xmlAttrPtr attr = toNode(self)->properties; attr != nullptr; attr = attr->next) {
        ++count;
    }
    return count;
}
QEL_XML_C_BOUNDARY(0)

const char *QELXMLUTILSObject_getAttributeNameAt(const QELXMLUTILSObject *self, int index) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    xmlAttrPtr attr = attributeAt(toNode(self), index);
    // This is the local name only; the prefix has to be fetched with getAttributePrefixAt.
    return attr != nullptr ? str(attr->name) : nullptr;
}
QEL_XML_C_BOUNDARY(nullptr)

const char *QELXMLUTILSObject_getAttributePrefixAt(const QELXMLUTILSObject *self, int index) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    xmlAttrPtr attr = attributeAt(toNode(self), index);
    // Null can mean an index out of range as well as an attribute without a prefix.
    return attr != nullptr && attr->ns != nullptr ? str(attr->ns->prefix) : nullptr;
}
QEL_XML_C_BOUNDARY(nullptr)

const char *QELXMLUTILSObject_getAttributeValueAt(const QELXMLUTILSObject *self, int index) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    xmlAttrPtr attr = attributeAt(toNode(self), index);
    return attr != nullptr ? valueInDom(attr) : nullptr;
}
QEL_XML_C_BOUNDARY(nullptr)

const char *QELXMLUTILSObject_getText(const QELXMLUTILSObject *self) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    // Only the first text or CDATA child is returned, not a concatenation: for a<b/>c the result
    // is "a". Without such a child the result is an empty string.
    for (xmlNodePtr child = toNode(self)->children; child != nullptr; child = child->next) {
        if (isTextNode(child) && child->content != nullptr) {
            return str(child->content);
        }
    }
    return "";
}
QEL_XML_C_BOUNDARY(nullptr)

int QELXMLUTILSObject_setText(QELXMLUTILSObject *self, const char *text) try {
    QELXML_PRECONDITION_NULL(self, return 0);
    if (!isValidXmlText(text)) {
        QELXML_ERROR(QELXMLUTILS_LOG_INVALID_TEXT_s, text);
        return 0;
    }
    xmlNodePtr node = toNode(self);
    xmlNodePtr textNode = nullptr;
    if (text != nullptr && *text != '\0') {
        // The new node is created before the old text is removed, so a failed allocation leaves
        // the element as it was. Empty text creates no node, and the call then only removes.
        textNode = xmlNewDocText(node->doc, xstr(text));
        if (textNode == nullptr) {
            QELXML_ERROR(QEL_LOG_ANY_FAILURE_s, "set text");
            return 0;
        }
    }
    for (xmlNodePtr child = node->children; child != nullptr;) {
        // The successor must be read before the child is freed.
        xmlNodePtr next = child->next;
        if (isTextNode(child)) {
            // xmlFreeNode does not detach the node, so it has to be unlinked first or the parent
            // would keep a dangling pointer.
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        }
        child = next;
    }
    if (textNode != nullptr) {
        // Element children stay, so setting "x" on a<b/>c gives x<b/>. The old text has to be gone
        // by now, or libxml2 could merge the new node into it.
        insertFirst(node, textNode);
    }
    return 1;
}
QEL_XML_C_BOUNDARY(0)

int QELXMLUTILSObject_getLineNumber(const QELXMLUTILSObject *self) try {
    QELXML_PRECONDITION_NULL(self, return 0);
    return lineNumber(toNode(self));
}
QEL_XML_C_BOUNDARY(0)

const char *QELXMLUTILSObject_getSourcePath(const QELXMLUTILSObject *self) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    return sourcePath(toNode(self));
}
QEL_XML_C_BOUNDARY(nullptr)

int QELXMLUTILSObject_setSourcePath(QELXMLUTILSObject *self, const char *path) try {
    QELXML_PRECONDITION_NULL(self, return 0);
    QELXML_PRECONDITION_NULL(path, return 0);
    NodeInfo *info = getOrCreateInfo(toNode(self));
    if (info == nullptr) {
        QELXML_ERROR(QEL_LOG_ANY_FAILURE_s, "set source path");
        return 0;
    }
    // A separate flag is raised, so an empty path still counts as set.
    info->hasSourcePath = true;
    info->sourcePath = path;
    return 1;
}
QEL_XML_C_BOUNDARY(0)

void *QELXMLUTILSObject_getUserData(const QELXMLUTILSObject *self) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    // findInfo is used rather than getOrCreateInfo, so reading adds no record. Null means either
    // no record or no data.
    const NodeInfo *info = findInfo(toNode(self));
    return info != nullptr ? info->userData : nullptr;
}
QEL_XML_C_BOUNDARY(nullptr)

int QELXMLUTILSObject_setUserData(QELXMLUTILSObject *self, void *userData) try {
    QELXML_PRECONDITION_NULL(self, return 0);
    // Clearing needs no record where there is none, so it cannot fail.
    NodeInfo *info = userData == nullptr ? findInfo(toNode(self)) : getOrCreateInfo(toNode(self));
    if (userData == nullptr && info == nullptr) {
        return 1;
    }
    if (info == nullptr) {
        QELXML_ERROR(QEL_LOG_ANY_FAILURE_s, "set user data");
        return 0;
    }
    // Only the pointer is stored; a previous one is overwritten without being freed, so its owner
    // must release it.
    info->userData = userData;
    return 1;
}
QEL_XML_C_BOUNDARY(0)

void QELXMLUTILSObject_clearUserData(QELXMLUTILSObject *self) try {
    QELXML_PRECONDITION_NULL(self, return );
    NodeInfo *info = findInfo(toNode(self));
    if (info != nullptr) {
        info->userData = nullptr;
    }
}
QEL_XML_C_BOUNDARY()

const char *QELXMLUTILSObject_getDocumentation(const QELXMLUTILSObject *self) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    // Only the first annotation child and its first documentation child are considered, whatever
    // their namespace prefix.
    QELXMLUTILSObject *annotation = QELXMLUTILSObject_getFirstChildWithTag(self, "annotation");
    QELXMLUTILSObject *documentation =
        annotation != nullptr ? QELXMLUTILSObject_getFirstChildWithTag(annotation, "documentation")
                              : nullptr;
    if (documentation == nullptr) {
        return nullptr;
    }
    try {
        std::string text = QELXMLUTILSObject_getText(documentation);
        const auto begin = text.find_first_not_of(" \t\r\n");
        // Documentation of nothing but white space is treated like missing documentation.
        if (begin == std::string::npos) {
            return nullptr;
        }
        // For " ab \n" begin is 1 and the last kept position is 2, so the length is 2 - 1 + 1 = 2
        // and "ab" remains.
        text = text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
        NodeInfo *info = getOrCreateInfo(toNode(self));
        if (info == nullptr) {
            return nullptr;
        }
        // Unchanged text is not assigned again, so pointers returned by earlier calls stay valid.
        if (info->documentation != text) {
            info->documentation = std::move(text);
        }
        return info->documentation.c_str();
    } catch (...) {
        QELXML_ERROR(QEL_LOG_GET_FAILURE_s, "documentation");
        return nullptr;
    }
}
QEL_XML_C_BOUNDARY(nullptr)

int QELXMLUTILSObject_addProcessingInstruction(QELXMLUTILSObject *self, const char *target,
                                               const char *text) try {
    QELXML_PRECONDITION_NULL(self, return 0);
    QELXML_PRECONDITION_NULL(target, return 0);
    QELXML_PRECONDITION_NULL(text, return 0);
    // XML reserves the target "xml" in any letter case, and namespace rules allow no colon in a
    // target.
    if (!isValidXmlName(target) || std::strchr(target, ':') != nullptr ||
        xmlStrcasecmp(xstr(target), xstr("xml")) == 0) {
        QELXML_ERROR(QELXMLUTILS_LOG_INVALID_NAME_s, target);
        return 0;
    }
    // The characters "?>" would end the instruction early once the document is written out.
    if (!isValidXmlText(text) || std::strstr(text, "?>") != nullptr) {
        QELXML_ERROR(QELXMLUTILS_LOG_INVALID_TEXT_s, text);
        return 0;
    }
    xmlNodePtr node = toNode(self);
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_PI_NODE && xmlStrEqual(child->name, xstr(target))) {
            // An existing instruction with this target gets the new text in place, which
            // invalidates pointers that lookUpProcessingInstruction returned for it.
            xmlNodeSetContent(child, xstr(text));
            return 1;
        }
    }
    xmlNodePtr pi = xmlNewDocPI(node->doc, xstr(target), xstr(text));
    if (pi == nullptr) {
        QELXML_ERROR(QEL_LOG_ADD_FAILURE_s, target);
        return 0;
    }
    // A new instruction goes before all other children, so the one added last comes first.
    insertFirst(node, pi);
    return 1;
}
QEL_XML_C_BOUNDARY(0)

const char *QELXMLUTILSObject_lookUpProcessingInstruction(const QELXMLUTILSObject *self,
                                                          const char *target) try {
    QELXML_PRECONDITION_NULL(self, return nullptr);
    QELXML_PRECONDITION_NULL(target, return nullptr);
    for (xmlNodePtr child = toNode(self)->children; child != nullptr; child = child->next) {
        if (child->type == XML_PI_NODE && xmlStrEqual(child->name, xstr(target))) {
            // An instruction without text gives "", which keeps it distinct from null for no such
            // target.
            return child->content != nullptr ? str(child->content) : "";
        }
    }
    return nullptr;
}
QEL_XML_C_BOUNDARY(nullptr)

QELXMLUTILSObject *QELXMLUTILSObject_copyAsChild(QELXMLUTILSObject *parent,
                                                 const QELXMLUTILSObject *element) try {
    QELXML_PRECONDITION_NULL(parent, return nullptr);
    QELXML_PRECONDITION_NULL(element, return nullptr);
    // This call picks the overload that takes nodes, which makes the copy; this function adds only
    // the checks, the logging and the conversion.
    xmlNodePtr copy = copyAsChild(toNode(parent), toNode(element));
    if (copy == nullptr) {
        QELXML_ERROR(QEL_LOG_ADD_FAILURE_s, "element copy");
    }
    return toObject(copy);
}
QEL_XML_C_BOUNDARY(nullptr)

} // extern "C"
