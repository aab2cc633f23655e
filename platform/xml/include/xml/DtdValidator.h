/* Validation of documents against a document type (DTD).
 *
 * The document type is compiled from text; a document is checked against it whatever DOCTYPE it
 * declares, from its root element. Errors are logged with the file and line of the element that
 * is wrong; documents built from several files or merged keep each element's own file. */
#ifndef xml_DtdValidator_h
#define xml_DtdValidator_h

#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QELXMLUTILSDtdValidator QELXMLUTILSDtdValidator;

/* Compiles the document type whose text is the concatenation of `count` pieces; NULL (logged)
 * when the text is no valid document type. */
QELXMLUTILSDtdValidator *QELXMLUTILSDtdValidator_newFromStringArray(const char *const *pieces,
                                                                    int count);
/* 1 when the document whose root element is `root` is valid, else 0 with every error logged.
 * `root` must be the root element of its document; the document is never changed. */
int QELXMLUTILSDtdValidator_validate(QELXMLUTILSDtdValidator *self, const QELXMLUTILSObject *root);
void QELXMLUTILSDtdValidator_delete(QELXMLUTILSDtdValidator *self);

#ifdef __cplusplus
}
#endif

#endif /* xml_DtdValidator_h */
