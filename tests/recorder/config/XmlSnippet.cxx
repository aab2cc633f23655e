/*
 * Parses a test's XML text into a tree that lives as long as the XmlSnippet, and finds elements in
 * it by tag.
 */
#include "XmlSnippet.hpp"

#include "xml/Parser.h"

#include <cstring>
#include <stdexcept>

namespace qel::recording::testing {

namespace {
QELXMLUTILSObject *find_below(QELXMLUTILSObject *element, const std::string &tag) {
    // The element is tested before its children, so the root itself can be the match.
    if (tag == QELXMLUTILSObject_getTagName(element)) {
        return element;
    }
    for (QELXMLUTILSObject *c = QELXMLUTILSObject_getFirstChild(element); c != nullptr;
         c = QELXMLUTILSObject_getNextSibling(c)) {
        if (QELXMLUTILSObject *found = find_below(c, tag)) {
            return found;
        }
    }
    return nullptr;
}
} // namespace

XmlSnippet::XmlSnippet(const std::string &text) : root_(QELXMLUTILSParser_parseString(text.c_str())) {
    // The destructor does not run after this throw; with a null root there is no tree to free.
    if (root_ == nullptr) {
        throw std::runtime_error("malformed test XML: " + text);
    }
}

XmlSnippet::~XmlSnippet() {
    QELXMLUTILSParser_freeDom(root_);
}

QELXMLUTILSObject *XmlSnippet::find(const std::string &tag) const {
    return find_below(root_, tag);
}

} // namespace qel::recording::testing
