/*
 * Merges one XML element tree into another, reorders an element's children by tag, looks up a
 * named item in a property element and trims a string in place. The merge sends the same two trees
 * through Merger twice, first as a dry run that writes nothing and then for real. Merger walks the
 * update recursively, pairs its children with the target's by tag and name attribute, and treats
 * repeated unnamed children as one list.
 */
#include "xml/Utils.h"

#include "Dom.hpp"
#include "xml/Messages.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace qel::xml;

// Compares local names only; namespaces play no part in the matching.
bool sameTag(const xmlNode *a, const xmlNode *b) {
    return xmlStrEqual(a->name, b->name);
}

// The walk starts at the node itself, so a node counts as lying within itself.
bool isWithin(const xmlNode *node, const xmlNode *ancestor) {
    for (; node != nullptr; node = node->parent) {
        if (node == ancestor) {
            return true;
        }
    }
    return false;
}

bool carriesUserData(const xmlNode *element) {
    const NodeInfo *info = findInfo(element);
    if (info != nullptr && info->userData != nullptr) {
        return true;
    }
    for (xmlNodePtr child = firstElementChild(element); child != nullptr;
         child = nextElementSibling(child)) {
        if (carriesUserData(child)) {
            return true;
        }
    }
    return false;
}

// Applies an update element to a target element. The dry run takes the same decisions as the real
// one, so a new check that can refuse an update belongs before the points where the dry run leaves
// off. The ignored set is held by reference and must outlive the merger.
class Merger {
public:
    Merger(const std::set<std::string> &ignored, bool dryRun)
        : ignored_(ignored), dryRun_(dryRun) {}

    bool merge(xmlNodePtr target, const xmlNode *update, bool top) {
        // The top element's attributes are not merged; from the next level down they are.
        if (!top && !mergeAttributes(target, update)) {
            return false;
        }
        const bool updateHasChildren = firstElementChild(update) != nullptr;
        const char *text = QELXMLUTILSObject_getText(toObject(const_cast<xmlNodePtr>(update)));
        // An update without child elements writes its text even when that is empty. One with child
        // elements and no text leaves the target's text alone.
        if (!dryRun_ && (!updateHasChildren || *text != '\0') &&
            QELXMLUTILSObject_setText(toObject(target), text) == 0) {
            return false;
        }
        // Tags already handled as a list at this level. Of two unnamed item children in the
        // update, the first replaces the whole list and the second is skipped because its tag is
        // found here.
        std::set<std::string> listsDone;
        for (xmlNodePtr child = firstElementChild(update); child != nullptr;
             child = nextElementSibling(child)) {
            const char *name = nameAttribute(child);
            if (name != nullptr) {
                if (!mergeNamed(target, child, name)) {
                    return false;
                }
                continue;
            }
            // One unnamed child against at most one in the target is a clear pair: merge it, or
            // append it if the target has none. Otherwise the tag is a list; one in the update
            // against two in the target replaces both.
            if (countUnnamed(update, child) == 1 && countUnnamed(target, child) <= 1) {
                xmlNodePtr match = firstUnnamed(target, child);
                if (match != nullptr ? !merge(match, child, false) : !append(target, child)) {
                    return false;
                }
                continue;
            }
            const std::string tag = str(child->name);
            if (listsDone.insert(tag).second && !replaceList(target, update, child)) {
                return false;
            }
        }
        return true;
    }

private:
    // Overwrites attributes with the same name and namespace, adds missing ones and keeps those
    // that only the target has. Ignored names are compared without prefix, so the entry id also
    // skips a prefixed id.
    bool mergeAttributes(xmlNodePtr target, const xmlNode *update) {
        for (xmlAttrPtr attr = update->properties; attr != nullptr; attr = attr->next) {
            if (ignored_.count(str(attr->name)) != 0) {
                continue;
            }
            const xmlChar *href = attr->ns != nullptr ? attr->ns->href : nullptr;
            xmlNsPtr ns = nullptr;
            if (href != nullptr) {
                // A namespace is identified by its URI, so a declaration in scope is reused even
                // if its prefix differs from the update's.
                ns = xmlSearchNsByHref(target->doc, target, href);
                // xmlNewNs refuses a prefix the element declares itself: found in the dry run,
                // so that the update is refused before anything changed.
                if (ns == nullptr && declaresPrefix(target, attr->ns->prefix)) {
                    QELXML_ERROR(QEL_LOG_ANY_FAILURE_ss, "bind namespace prefix ",
                                 attr->ns->prefix != nullptr ? str(attr->ns->prefix) : "");
                    return false;
                }
                if (dryRun_) {
                    continue;
                }
                if (ns == nullptr) {
                    ns = xmlNewNs(target, href, attr->ns->prefix);
                }
                if (ns == nullptr) {
                    return false;
                }
            } else if (dryRun_) {
                continue;
            }
            xmlAttrPtr own = xmlHasNsProp(target, attr->name, href);
            if (own == nullptr) {
                own = xmlNewNsProp(target, ns, attr->name, nullptr);
            }
            if (own == nullptr || !setAttributeValue(own, attributeValue(attr).c_str())) {
                return false;
            }
        }
        return true;
    }

    // Merges into the first target child with the same tag and name, or appends a copy if there is
    // none.
    bool mergeNamed(xmlNodePtr target, const xmlNode *child, const char *name) {
        for (xmlNodePtr own = firstElementChild(target); own != nullptr;
             own = nextElementSibling(own)) {
            const char *ownName = nameAttribute(own);
            if (sameTag(own, child) && ownName != nullptr && std::strcmp(ownName, name) == 0) {
                return merge(own, child, false);
            }
        }
        return append(target, child);
    }

    // Looks at the element's own declarations only, since a prefix inherited from an ancestor may
    // be declared anew here. Two null prefixes, meaning the default namespace, compare as equal.
    static bool declaresPrefix(const xmlNode *element, const xmlChar *prefix) {
        for (const xmlNs *ns = element->nsDef; ns != nullptr; ns = ns->next) {
            if (xmlStrEqual(ns->prefix, prefix)) {
                return true;
            }
        }
        return false;
    }

    // Uses the same test as firstUnnamed and replaceList; the three must agree on what belongs to
    // a list.
    static int countUnnamed(const xmlNode *parent, const xmlNode *like) {
        int count = 0;
        for (xmlNodePtr child = firstElementChild(parent); child != nullptr;
             child = nextElementSibling(child)) {
            if (sameTag(child, like) && nameAttribute(child) == nullptr) {
                ++count;
            }
        }
        return count;
    }

    static xmlNodePtr firstUnnamed(const xmlNode *parent, const xmlNode *like) {
        for (xmlNodePtr child = firstElementChild(parent); child != nullptr;
             child = nextElementSibling(child)) {
            if (sameTag(child, like) && nameAttribute(child) == nullptr) {
                return child;
            }
        }
        return nullptr;
    }

    // The dry run need not look into the child: a new subtree is copied whole and meets nothing in
    // the target that could refuse it.
    bool append(xmlNodePtr target, const xmlNode *child) {
        return dryRun_ || copyAsChild(target, child) != nullptr;
    }

    // A list replaces the target's list of that tag where it stood.
    bool replaceList(xmlNodePtr target, const xmlNode *update, const xmlNode *like) {
        // Collected before the copies are inserted, so that new items are not taken for old ones.
        std::vector<xmlNodePtr> old;
        for (xmlNodePtr child = firstElementChild(target); child != nullptr;
             child = nextElementSibling(child)) {
            if (sameTag(child, like) && nameAttribute(child) == nullptr) {
                // An item with user data on it or anywhere below it must not be removed, so the
                // whole update is refused.
                if (carriesUserData(child)) {
                    QELXML_ERROR(QELXMLUTILS_LOG_UPDATE_REMOVES_OBJECT_ds, lineNumber(child),
                                 str(child->name));
                    return false;
                }
                old.push_back(child);
            }
        }
        if (dryRun_) {
            return true;
        }
        for (xmlNodePtr item = firstElementChild(update); item != nullptr;
             item = nextElementSibling(item)) {
            if (!sameTag(item, like) || nameAttribute(item) != nullptr) {
                continue;
            }
            xmlNodePtr copy = copyAsChild(target, item);
            if (copy == nullptr) {
                return false;
            }
            // Inserting each copy directly before the first old item keeps the update's order:
            // with old items x and y, adding a and then b gives a, x, y and then a, b, x, y.
            // Without old items the copies stay where they were added.
            if (!old.empty()) {
                xmlUnlinkNode(copy);
                xmlAddPrevSibling(old.front(), copy);
            }
        }
        // Freed last, because the first old item marks the place for the copies until then.
        for (xmlNodePtr element : old) {
            freeElement(element);
        }
        return true;
    }

    const std::set<std::string> &ignored_;
    bool dryRun_;
};

} // namespace

extern "C" {

// Returns 1 on success and 0 on failure. Null entries in ignoredAttributes are skipped, and the
// array itself may be null when ignoredCount is 0.
int QELXMLUTILSUtils_updateObject(QELXMLUTILSObject *target, const QELXMLUTILSObject *update,
                                  const char *const *ignoredAttributes, int ignoredCount) try {
    QELXML_PRECONDITION_NULL(target, return 0);
    QELXML_PRECONDITION_NULL(update, return 0);
    QELXML_PRECONDITION(target == update, return 0);
    QELXML_PRECONDITION(ignoredCount < 0 || (ignoredCount > 0 && ignoredAttributes == nullptr),
                        return 0);
    // One inside the other: the merge would free or grow the elements it is reading.
    if (isWithin(toNode(update), toNode(target)) || isWithin(toNode(target), toNode(update))) {
        QELXML_ERROR(QEL_LOG_BAD_PARAMETER_s, "update");
        return 0;
    }
    try {
        std::set<std::string> ignored;
        for (int i = 0; i < ignoredCount; ++i) {
            if (ignoredAttributes[i] != nullptr) {
                ignored.insert(ignoredAttributes[i]);
            }
        }
        // A dry run first, so that a refused merge leaves the target untouched.
        if (!Merger(ignored, true).merge(toNode(target), toNode(update), true)) {
            // Nothing is logged here because each refusal in the dry run has already logged its
            // cause.
            return 0;
        }
        if (!Merger(ignored, false).merge(toNode(target), toNode(update), true)) {
            QELXML_ERROR(QEL_LOG_ANY_FAILURE_s, "update xml object");
            return 0;
        }
        return 1;
    } catch (...) {
        QELXML_ERROR(QEL_LOG_ANY_FAILURE_s, "update xml object");
        return 0;
    }
}
// Supplies the handlers for the function-level try, which also covers the code outside the inner
// try. The argument follows the function's failure value.
QEL_XML_C_BOUNDARY(0)

int QELXMLUTILSUtils_sortChildren(QELXMLUTILSObject *element, const char *const *tags,
                                  int tagCount) try {
    QELXML_PRECONDITION_NULL(element, return 0);
    QELXML_PRECONDITION(tagCount < 0 || (tagCount > 0 && tags == nullptr), return 0);
    try {
        xmlNodePtr parent = toNode(element);
        // The rank is the index of the first equal tag, or tagCount for an unlisted tag, which
        // therefore sorts last. With tags b, a and children c, a, b the ranks are 2, 1, 0 and the
        // result is b, a, c.
        auto rank = [&](const xmlNode *node) {
            for (int i = 0; i < tagCount; ++i) {
                if (tags[i] != nullptr && xmlStrEqual(node->name, xstr(tags[i]))) {
                    return i;
                }
            }
            return tagCount;
        };
        // Each group is an element with the other nodes that precede it.
        std::vector<std::vector<xmlNodePtr>> groups;
        // After the loop this holds the nodes behind the last element, which go back to the end.
        std::vector<xmlNodePtr> pending;
        for (xmlNodePtr child = parent->children; child != nullptr; child = child->next) {
            pending.push_back(child);
            if (child->type == XML_ELEMENT_NODE) {
                groups.push_back(std::move(pending));
                pending.clear();
            }
        }
        // Stable, so elements of equal rank keep their document order. Nothing is unlinked until
        // the sort is done, so an exception up to here leaves the children in place.
        std::stable_sort(groups.begin(), groups.end(), [&](const auto &a, const auto &b) {
            return rank(a.back()) < rank(b.back());
        });
        for (const auto &group : groups) {
            for (xmlNodePtr node : group) {
                xmlUnlinkNode(node);
            }
        }
        for (xmlNodePtr node : pending) {
            xmlUnlinkNode(node);
        }
        // xmlAddChild merges a text node into a preceding text node and frees it. Each group ends
        // with an element, so text of different groups never becomes adjacent.
        for (const auto &group : groups) {
            for (xmlNodePtr node : group) {
                xmlAddChild(parent, node);
            }
        }
        for (xmlNodePtr node : pending) {
            xmlAddChild(parent, node);
        }
        return 1;
    } catch (...) {
        QELXML_ERROR(QEL_LOG_ANY_FAILURE_s, "sort children");
        return 0;
    }
}
QEL_XML_C_BOUNDARY(0)

QELXMLUTILSObject *QELXMLUTILSUtils_lookUpProperty(const QELXMLUTILSObject *property,
                                                   const char *name) try {
    QELXML_PRECONDITION_NULL(property, return nullptr);
    QELXML_PRECONDITION_NULL(name, return nullptr);
    QELXMLUTILSObject *item = QELXMLUTILSObject_getFirstChild(property);
    // The items may sit directly under the property or inside a value element that is its first
    // child.
    if (item != nullptr && std::strcmp(QELXMLUTILSObject_getTagName(item), "value") == 0) {
        item = QELXMLUTILSObject_getFirstChild(item);
    }
    for (; item != nullptr; item = QELXMLUTILSObject_getNextSibling(item)) {
        QELXMLUTILSObject *itemName = QELXMLUTILSObject_getFirstChildWithTag(item, "name");
        // The result is the item that contains the matching name element, not the name element
        // itself.
        if (itemName != nullptr && std::strcmp(QELXMLUTILSObject_getText(itemName), name) == 0) {
            return item;
        }
    }
    return nullptr;
}
QEL_XML_C_BOUNDARY(nullptr)

int QELXMLUTILSUtils_trim(char *text) try {
    QELXML_PRECONDITION_NULL(text, return 0);
    const char *blanks = " \t\r\n\v\f";
    const std::size_t length = std::strlen(text);
    std::size_t begin = 0;
    // The bound is needed because strchr also finds the terminating zero and would let the loop
    // run past the end.
    while (begin < length && std::strchr(blanks, text[begin]) != nullptr) {
        ++begin;
    }
    std::size_t end = length;
    while (end > begin && std::strchr(blanks, text[end - 1]) != nullptr) {
        --end;
    }
    // The ranges may overlap, hence memmove. For two blanks, ab and one blank, begin is 2 and end
    // is 4, so two characters move to the front. A string of blanks gives begin equal to end and
    // becomes empty.
    std::memmove(text, text + begin, end - begin);
    text[end - begin] = '\0';
    return 1;
}
QEL_XML_C_BOUNDARY(0)

} // extern "C"
