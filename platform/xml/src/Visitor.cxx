#include "xml/Visitor.h"

#include "Dom.hpp"

namespace {

using namespace qel::xml;

int visitTree(QELXMLUTILSVisitor *visitor, xmlNodePtr element) {
    if (visitor->visit(visitor->visitorData, toObject(element)) == 0) {
        return 0;
    }
    // The next sibling is taken after the child's walk: the visit may remove earlier siblings.
    for (xmlNodePtr child = firstElementChild(element); child != nullptr;
         child = nextElementSibling(child)) {
        if (visitTree(visitor, child) == 0) {
            return 0;
        }
    }
    return 1;
}

} // namespace

extern "C" {

int QELXMLUTILSVisitor_visit(struct QELXMLUTILSVisitor *visitor, QELXMLUTILSObject *element) try {
    QELXML_PRECONDITION_NULL(visitor, return 0);
    QELXML_PRECONDITION_NULL(visitor->visit, return 0);
    QELXML_PRECONDITION_NULL(element, return 0);
    return visitTree(visitor, toNode(element));
}
QEL_XML_C_BOUNDARY(0)

} // extern "C"
