/*
 * Keeps a side record for elements of a libxml2 tree, hung on `_private`, and rewrites parsed
 * trees so that texts can be read as plain pointers. libxml2 does not free these records, so the
 * free functions here delete them before the nodes go. A copy starts without records: both copy
 * functions attach it to its new tree first, then walk original and copy side by side to note the
 * paths and lines that would otherwise be lost. Normalization goes element by element, charging
 * entity references to one shared budget before it replaces references, collapses attributes and
 * merges texts.
 */
#include "Dom.hpp"

#include "xml/Messages.h"
#include "xml/Parser.h"

#include <libxml/entities.h>
#include <libxml/xmlstring.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace qel::xml {

// Only elements carry a NodeInfo in `_private`, so the type test has to come before the cast. NULL
// for an element means that nothing is recorded yet, and the readers below then fall back to what
// libxml2 knows.
NodeInfo *findInfo(const xmlNode *node) {
    if (node == nullptr || node->type != XML_ELEMENT_NODE) {
        return nullptr;
    }
    return static_cast<NodeInfo *>(node->_private);
}

// Gives NULL both for a node that is no element and when memory runs out, so the result must be
// tested before it is written to. A record, once made, stays with the element until releaseInfos
// deletes it.
NodeInfo *getOrCreateInfo(xmlNodePtr node) {
    if (node == nullptr || node->type != XML_ELEMENT_NODE) {
        return nullptr;
    }
    if (node->_private == nullptr) {
        node->_private = new (std::nothrow) NodeInfo();
    }
    return static_cast<NodeInfo *>(node->_private);
}

void releaseInfos(xmlNodePtr subtree) {
    // Iterative walk: documents can be deep and this runs on every free.
    xmlNodePtr node = subtree;
    while (node != nullptr) {
        // Only elements are descended into. The children of an entity reference belong to the
        // entity's declaration, and following them would lead the climb by `parent` out of this
        // subtree.
        if (node->type == XML_ELEMENT_NODE) {
            delete static_cast<NodeInfo *>(node->_private);
            node->_private = nullptr;
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
        }
        // Climbs until a node has a next sibling, but not past `subtree`, whose own siblings must
        // stay untouched. With a holding b and d, and b holding c, the walk goes a, b, c, climbs
        // to b, moves on to d, then climbs to a and ends.
        while (node != nullptr && node != subtree && node->next == nullptr) {
            node = node->parent;
        }
        if (node == nullptr || node == subtree) {
            break;
        }
        node = node->next;
    }
}

void freeDocument(xmlDocPtr doc) {
    if (doc == nullptr) {
        return;
    }
    for (xmlNodePtr child = doc->children; child != nullptr; child = child->next) {
        releaseInfos(child);
    }
    xmlFreeDoc(doc);
}

void freeElement(xmlNodePtr element) {
    if (element == nullptr) {
        return;
    }
    // The root takes its document with it, so any pointer into that tree is invalid afterwards,
    // not just those below the element.
    if (element->doc != nullptr && xmlDocGetRootElement(element->doc) == element) {
        freeDocument(element->doc);
        return;
    }
    xmlUnlinkNode(element);
    // The records go while the subtree can still be walked; after xmlFreeNode nothing would lead
    // to them.
    releaseInfos(element);
    xmlFreeNode(element);
}

// The nearest record wins, even one with an empty path, which is why the flag is tested and not
// the string: an element copied from a document without a path must not take on the path of its
// new ancestors. The pointer belongs to the record or the document and lasts no longer than they
// do.
const char *sourcePath(const xmlNode *node) {
    for (const xmlNode *current = node; current != nullptr; current = current->parent) {
        const NodeInfo *info = findInfo(current);
        if (info != nullptr && info->hasSourcePath) {
            return info->sourcePath.c_str();
        }
    }
    if (node != nullptr && node->doc != nullptr && node->doc->URL != nullptr) {
        return str(node->doc->URL);
    }
    return "";
}

int lineNumber(const xmlNode *node) {
    if (node == nullptr) {
        return 0;
    }
    const NodeInfo *info = findInfo(node);
    // A recorded line comes first, because libxml2 cannot give the right one for such a copy.
    // Without a record, its -1 for an unknown line becomes 0.
    if (info != nullptr && info->line > 0) {
        return info->line;
    }
    const long line = xmlGetLineNo(node);
    return line < 0 ? 0 : static_cast<int>(line);
}

std::string sourceForMessage(const xmlNode *node) {
    const char *path = sourcePath(node);
    return *path == '\0' ? std::string("(string)") : std::string(path);
}

namespace {

// libxml2 stores at most this line in an element; beyond it the line is found through the
// element's first text, which a copy does not keep.
constexpr unsigned short kLibxmlLineCap = 65535;

// Gives every element of the copy the source of its original wherever it would otherwise
// inherit a different one from its new ancestors, and its line when libxml2 cannot hold it.
// False when there is no memory for that: the copy would name the wrong source.
bool keepOrigins(const xmlNode *original, xmlNodePtr copy) {
    // Compares with what the copy inherits at this moment, so a parent must be handled before its
    // children. Say an element from a.xml with a child from b.xml is copied below an element from
    // b.xml: the element records a.xml, and the child, which would now inherit a.xml, records
    // b.xml.
    const char *originalPath = sourcePath(original);
    if (std::strcmp(originalPath, sourcePath(copy)) != 0) {
        NodeInfo *info = getOrCreateInfo(copy);
        if (info == nullptr) {
            return false;
        }
        info->hasSourcePath = true;
        info->sourcePath = originalPath;
    }
    // A stored 65535 can mean that line or any later one. The line is therefore worked out on the
    // original, and one such as 70000 is kept in the copy's record.
    if (original->line == kLibxmlLineCap) {
        NodeInfo *info = getOrCreateInfo(copy);
        if (info == nullptr) {
            return false;
        }
        info->line = lineNumber(original);
    }
    const xmlNode *o = firstElementChild(original);
    xmlNodePtr c = firstElementChild(copy);
    // A deep copy has the same elements in the same order, so stepping both lists together pairs
    // each element with its original.
    while (o != nullptr && c != nullptr) {
        if (!keepOrigins(o, c)) {
            return false;
        }
        o = nextElementSibling(o);
        c = nextElementSibling(c);
    }
    return true;
}

// keepOrigins, with the copy of a string that cannot be made reported the same way.
bool keptOrigins(const xmlNode *original, xmlNodePtr copy) {
    try {
        return keepOrigins(original, copy);
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // namespace

xmlNodePtr copyAsChild(xmlNodePtr parent, const xmlNode *element) {
    xmlNodePtr copy = xmlDocCopyNode(const_cast<xmlNodePtr>(element), parent->doc, 1);
    if (copy == nullptr) {
        return nullptr;
    }
    // The copy is attached before its origins are compared, since sourcePath(copy) has to see the
    // new ancestors. Up to here it has no records and xmlFreeNode is enough; after keptOrigins it
    // may have some, so freeElement is needed.
    if (xmlAddChild(parent, copy) == nullptr) {
        xmlFreeNode(copy);
        return nullptr;
    }
    if (!keptOrigins(element, copy)) {
        freeElement(copy);
        return nullptr;
    }
    return copy;
}

xmlDocPtr copyToNewDocument(const xmlNode *element) {
    xmlDocPtr doc = xmlNewDoc(xstr("1.0"));
    if (doc == nullptr) {
        return nullptr;
    }
    xmlNodePtr copy = xmlDocCopyNode(const_cast<xmlNodePtr>(element), doc, 1);
    if (copy == nullptr) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    xmlDocSetRootElement(doc, copy);
    // The URL is set before the comparison, so that elements sharing the root's path inherit it
    // from the document and need no record.
    const char *path = sourcePath(element);
    if (*path != '\0') {
        doc->URL = xmlStrdup(xstr(path));
    }
    if (!keptOrigins(element, copy)) {
        freeDocument(doc);
        return nullptr;
    }
    return doc;
}

bool isElement(const xmlNode *node) {
    return node != nullptr && node->type == XML_ELEMENT_NODE;
}

xmlNodePtr firstElementChild(const xmlNode *node) {
    if (node == nullptr) {
        return nullptr;
    }
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            return child;
        }
    }
    return nullptr;
}

xmlNodePtr nextElementSibling(const xmlNode *node) {
    if (node == nullptr) {
        return nullptr;
    }
    for (xmlNodePtr next = node->next; next != nullptr; next = next->next) {
        if (next->type == XML_ELEMENT_NODE) {
            return next;
        }
    }
    return nullptr;
}

const char *nameAttribute(const xmlNode *node) {
    if (!isElement(node)) {
        return nullptr;
    }
    // Only an attribute without a namespace counts. The result is the content of its first child
    // node, which is the whole value once normalize has collapsed the attribute, and it is valid
    // until the attribute is changed or freed. An empty value has no child node and gives "",
    // unlike a missing attribute, which gives NULL.
    for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) {
        if (attr->ns == nullptr && xmlStrEqual(attr->name, xstr("name"))) {
            if (attr->children == nullptr) {
                return "";
            }
            return str(attr->children->content != nullptr ? attr->children->content : xstr(""));
        }
    }
    return nullptr;
}

std::string attributeValue(const xmlAttr *attr) {
    if (attr->children == nullptr) {
        return std::string();
    }
    // A single text node is copied directly. Several nodes, or a reference, go through
    // xmlNodeListGetString, which puts in the text of entities and returns a buffer that must be
    // freed here.
    if (attr->children->next == nullptr && attr->children->type == XML_TEXT_NODE) {
        return attr->children->content != nullptr ? str(attr->children->content) : "";
    }
    xmlChar *value = xmlNodeListGetString(attr->doc, attr->children, 1);
    std::string result = value != nullptr ? str(value) : "";
    xmlFree(value);
    return result;
}

bool setAttributeValue(xmlAttrPtr attr, const char *value) {
    // A text child is stored as given: xmlNodeSetContent would interpret '&' as an entity.
    xmlNodePtr text = xmlNewDocText(attr->doc, xstr(value));
    // The new node is made before the old list is freed, so a failure keeps the old value and
    // `value` may point into the old text.
    if (text == nullptr) {
        return false;
    }
    xmlFreeNodeList(attr->children);
    text->parent = reinterpret_cast<xmlNodePtr>(attr);
    attr->children = text;
    attr->last = text;
    return true;
}

namespace {

bool isBlank(const xmlChar *text) {
    if (text == nullptr) {
        return true;
    }
    for (; *text != 0; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') {
            return false;
        }
    }
    return true;
}

bool isText(const xmlNode *node) {
    return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// True unless the list is plain text (a nested reference counts as more than text).
bool holdsMoreThanText(const xmlNode *list) {
    for (const xmlNode *node = list; node != nullptr; node = node->next) {
        if (node->type == XML_ELEMENT_NODE || node->type == XML_ENTITY_REF_NODE) {
            return true;
        }
    }
    return false;
}

// What entity references may still add to a document's text.
struct ExpansionBudget {
    std::size_t left;
    bool spend(std::size_t bytes) {
        // Tested before the subtraction, because `left` is unsigned and would wrap round to a huge
        // allowance.
        if (bytes > left) {
            return false;
        }
        left -= bytes;
        return true;
    }
};

// Charges what a list of nodes expands to, nested references included. Every node costs at least
// one byte, so that references to empty entities cannot multiply work without bound either.
bool chargeExpansion(const xmlDoc *doc, const xmlNode *list, ExpansionBudget &budget) {
    // With an entity a of 10 bytes of text and an entity b made of two references to a, a list of
    // one reference to b costs 1 for itself and 1 + (10 + 1) for each a, 25 in all.
    for (const xmlNode *node = list; node != nullptr; node = node->next) {
        const std::size_t text =
            isText(node) && node->content != nullptr ? std::strlen(str(node->content)) : 0;
        if (!budget.spend(text + 1)) {
            return false;
        }
        if (node->type == XML_ENTITY_REF_NODE) {
            const xmlEntity *entity = xmlGetDocEntity(const_cast<xmlDoc *>(doc), node->name);
            if (entity == nullptr) {
                continue;
            }
            // Without child nodes there is nothing to walk, so the entity's length is charged
            // instead. The max keeps a negative length from turning into a huge unsigned number.
            if (entity->children == nullptr) {
                if (!budget.spend(static_cast<std::size_t>(std::max(entity->length, 0)))) {
                    return false;
                }
            } else if (!chargeExpansion(doc, entity->children, budget)) {
                return false;
            }
        } else if (node->type == XML_ELEMENT_NODE &&
                   !chargeExpansion(doc, node->children, budget)) {
            return false;
        }
    }
    return true;
}

bool holdsReference(const xmlNode *list) {
    for (const xmlNode *node = list; node != nullptr; node = node->next) {
        if (node->type == XML_ENTITY_REF_NODE) {
            return true;
        }
    }
    return false;
}

// Charges the references among an element's children and in its attributes.
bool chargeReferences(const xmlNode *element, ExpansionBudget &budget) {
    for (const xmlNode *child = element->children; child != nullptr; child = child->next) {
        if (child->type == XML_ENTITY_REF_NODE && !chargeExpansion(element->doc, child, budget)) {
            return false;
        }
    }
    for (const xmlAttr *attr = element->properties; attr != nullptr; attr = attr->next) {
        if (holdsReference(attr->children) &&
            !chargeExpansion(element->doc, attr->children, budget)) {
            return false;
        }
    }
    return true;
}

// Entities are not substituted while parsing (that could read files), so a reference to an
// internal entity stays a node of its own that readers of the text would skip: it becomes its
// text, unless the entity holds more than text.
void inlineTextEntities(xmlNodePtr element) {
    for (xmlNodePtr child = element->children; child != nullptr;) {
        xmlNodePtr next = child->next;
        if (child->type == XML_ENTITY_REF_NODE) {
            xmlEntityPtr entity = xmlGetDocEntity(element->doc, child->name);
            // An entity that has a length but no child nodes cannot be judged, so its reference
            // stays. So does a reference to an entity that itself contains one, because
            // holdsMoreThanText counts that as more than text.
            if (entity != nullptr && entity->etype == XML_INTERNAL_GENERAL_ENTITY &&
                (entity->children != nullptr || entity->length == 0) &&
                !holdsMoreThanText(entity->children)) {
                xmlChar *content = xmlNodeGetContent(child);
                xmlNodePtr text =
                    content != nullptr ? xmlNewDocText(element->doc, content) : nullptr;
                xmlFree(content);
                if (text != nullptr) {
                    // xmlReplaceNode only unlinks the reference, which then has to be freed here;
                    // `next` was read beforehand for that reason.
                    xmlReplaceNode(child, text);
                    xmlFreeNode(child);
                }
            }
        }
        child = next;
    }
}

bool normalizeElement(xmlNodePtr element, ExpansionBudget &budget) {
    // Has to come before the steps that expand references, or the memory would be used before the
    // limit is applied.
    if (!chargeReferences(element, budget)) {
        QELXML_ERROR(QELXMLUTILS_LOG_PARSER_ERROR_sds, sourceForMessage(element).c_str(),
                     lineNumber(element), "entity references expand beyond the limit");
        return false;
    }
    inlineTextEntities(element);
    for (xmlAttrPtr attr = element->properties; attr != nullptr; attr = attr->next) {
        // An empty attribute has no child node and a plain one has a single text node; both are
        // left as they are.
        if (attr->children != nullptr &&
            (attr->children->next != nullptr || attr->children->type != XML_TEXT_NODE)) {
            const std::string value = attributeValue(attr);
            setAttributeValue(attr, value.c_str());
        }
    }
    // Decides what happens to blank text: beside child elements it is dropped as layout, while in
    // an element without them it may be the value and is kept.
    const bool hasElements = firstElementChild(element) != nullptr;
    // Texts are merged within each run between child elements (comments do not end a run), so
    // that mixed content keeps its order.
    xmlNodePtr runFirst = nullptr;
    std::string merged;
    int runCount = 0;
    // Take text x, a comment, text y, an element b and text z: x and y become one node xy where x
    // stood, the comment now follows it, and z starts a run of its own after b. A run of one text
    // is not rewritten.
    auto endRun = [&] {
        if (runCount > 1) {
            // On a text node, unlike on an attribute, xmlNodeSetContent stores the string as
            // given, so '&' needs no escaping.
            xmlNodeSetContent(runFirst, xstr(merged.c_str()));
        }
        runFirst = nullptr;
        merged.clear();
        runCount = 0;
    };
    for (xmlNodePtr child = element->children; child != nullptr;) {
        xmlNodePtr next = child->next;
        if (child->type == XML_ELEMENT_NODE) {
            endRun();
        } else if (isText(child)) {
            if (hasElements && isBlank(child->content)) {
                xmlUnlinkNode(child);
                xmlFreeNode(child);
            } else {
                merged += child->content != nullptr ? str(child->content) : "";
                ++runCount;
                if (runFirst == nullptr) {
                    runFirst = child;
                } else {
                    xmlUnlinkNode(child);
                    xmlFreeNode(child);
                }
            }
        }
        child = next;
    }
    // The last run has no element after it to end it.
    endRun();
    return true;
}

// The same budget is passed all the way down, so small references add up over the whole subtree.
// The walk stops at the first failure with earlier elements already rewritten, so false means a
// partly normalized tree.
bool normalizeSubtree(xmlNodePtr subtree, ExpansionBudget &budget) {
    if (!normalizeElement(subtree, budget)) {
        return false;
    }
    for (xmlNodePtr child = firstElementChild(subtree); child != nullptr;
         child = nextElementSibling(child)) {
        if (!normalizeSubtree(child, budget)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool normalize(xmlNodePtr subtree, std::size_t sourceSize) {
    if (!isElement(subtree)) {
        return true;
    }
    // The allowance grows with the source: 1000 bytes of source permit 1000 bytes more than the
    // fixed limit.
    ExpansionBudget budget{sourceSize + QELXMLUTILS_ENTITY_EXPANSION_MAX};
    return normalizeSubtree(subtree, budget);
}

bool isValidXmlText(const char *text) {
    if (text == nullptr) {
        return true;
    }
    // With the encoding checked first, the loop can look at single bytes: those of multi-byte
    // characters are all 0x80 or more and cannot be mistaken for control characters.
    if (xmlCheckUTF8(xstr(text)) == 0) {
        return false;
    }
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p) {
        if (*p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r') {
            return false;
        }
    }
    return true;
}

// The 0 forbids blanks around the name. A colon is allowed, so a prefixed name passes.
bool isValidXmlName(const char *name) {
    return name != nullptr && *name != '\0' && xmlValidateName(xstr(name), 0) == 0;
}

} // namespace qel::xml
