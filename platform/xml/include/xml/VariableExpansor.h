/* Expansion of variable references "$(NAME)" in the attribute values and the character data of
 * elements.
 *
 * A name is looked up in this order, the first source that defines it giving its value: the
 * process environment, the dictionary, the look-up function. Values are inserted as they are
 * (a value is not expanded again). A reference to a name no source defines, and a malformed
 * reference ("$(" without ")" or an empty name), fail the element: it is left unchanged and the
 * failure is logged with the name, the file and the line. A "$" that is not followed by "(" is
 * kept as it is. */
#ifndef xml_VariableExpansor_h
#define xml_VariableExpansor_h

#include "xml/Object.h"
#include "xml/Visitor.h"

#ifdef __cplusplus
extern "C" {
#endif

struct QELXMLUTILSVariableExpansor;

/* The value of `name` in a dictionary, or NULL. */
typedef const char *(*QELXMLUTILSDictionary_LookUpFnc)(const void *dictionary, const char *name);
/* The value of `name` from the expander's last source, or NULL. */
typedef const char *(*QELXMLUTILSVariableExpansor_GetVarValueFnc)(
    struct QELXMLUTILSVariableExpansor *self, const char *name);

/* Also a visitor: QELXMLUTILSVisitor_visit(&expansor._parent, element) expands a subtree. */
struct QELXMLUTILSVariableExpansor {
    struct QELXMLUTILSVisitor _parent;
    const void *_dictionary;
    QELXMLUTILSDictionary_LookUpFnc _dictionaryLookUp;
    QELXMLUTILSVariableExpansor_GetVarValueFnc _getVarValue;
};

/* Any source may be NULL. `getVarValue` receives the expander itself, so a structure that starts
 * with the expander can reach its own data. 1, or 0 on a NULL expander. */
int QELXMLUTILSVariableExpansor_initialize(struct QELXMLUTILSVariableExpansor *self,
                                           const void *dictionary,
                                           QELXMLUTILSDictionary_LookUpFnc dictionaryLookUp,
                                           QELXMLUTILSVariableExpansor_GetVarValueFnc getVarValue);
void QELXMLUTILSVariableExpansor_finalize(struct QELXMLUTILSVariableExpansor *self);
/* Expands the references of one element (its attributes and its own text, not its children's).
 * 1 on success, 0 on failure (the element is then unchanged). This is the visitor's function. */
int QELXMLUTILSVariableExpansor_expand(void *self, QELXMLUTILSObject *element);

#ifdef __cplusplus
}
#endif

#endif /* xml_VariableExpansor_h */
