/* XML Schema (XSD 1.0) validation of documents and of single elements.
 *
 * A validator is compiled from schema text. `xs:include` and `xs:import` of the schema are
 * resolved from the registered string resources first (xml/Globals.h), then from files.
 *
 * Validation roots let one element be validated by itself against a named complex type of the
 * schema: a pair (tag, type) says that an element whose tag is `tag` conforms when its content
 * is valid for the type `type`. Errors are logged with the file and line of the element that is
 * wrong in the original document. */
#ifndef xml_Validator_h
#define xml_Validator_h

#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QELXMLUTILSValidator QELXMLUTILSValidator;

struct QELXMLUTILSValidationRoot {
    const char *tagName;
    const char *typeName; /* a global complex or simple type of the schema */
};

/* Compiles the schema whose text is the concatenation of `count` pieces; NULL (logged) when the
 * text is no valid schema. */
QELXMLUTILSValidator *QELXMLUTILSValidator_newFromStringArray(const char *const *pieces, int count);
/* Adds validation roots; a tag registered again gets the new type. 0 (and the validator is left
 * as it was) when a type does not exist in the schema or a tag is no XML name. */
int QELXMLUTILSValidator_addValidationRootElements(QELXMLUTILSValidator *self,
                                                   const struct QELXMLUTILSValidationRoot *roots,
                                                   int count);
/* 1 when the element is valid, else 0 with every error logged:
 * - an element whose tag is a validation root is validated against the root's type;
 * - otherwise a document's root element validates the whole document against the schema's
 *   global elements, and any other element is validated as if it were a document's root.
 * The element and its document are never changed. */
int QELXMLUTILSValidator_validate(QELXMLUTILSValidator *self, const QELXMLUTILSObject *element);
void QELXMLUTILSValidator_delete(QELXMLUTILSValidator *self);

#ifdef __cplusplus
}
#endif

#endif /* xml_Validator_h */
