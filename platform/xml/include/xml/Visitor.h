/* A walk over the elements of a subtree in document order (an element before its children). */
#ifndef xml_Visitor_h
#define xml_Visitor_h

#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Returns 1 to go on, 0 to stop the walk. The function may change the element's attributes and
 * text, add children to it and remove earlier siblings of it, but must not free the element. */
typedef int (*QELXMLUTILSVisitor_VisitFnc)(void *visitorData, QELXMLUTILSObject *element);

struct QELXMLUTILSVisitor {
    void *visitorData;
    QELXMLUTILSVisitor_VisitFnc visit;
};

/* Calls the visitor for `element` and then every element below it, in document order. 1 when
 * every call returned non-zero; 0 at the first call that returned 0 (no element after it is
 * visited). */
int QELXMLUTILSVisitor_visit(struct QELXMLUTILSVisitor *visitor, QELXMLUTILSObject *element);

#ifdef __cplusplus
}
#endif

#endif /* xml_Visitor_h */
