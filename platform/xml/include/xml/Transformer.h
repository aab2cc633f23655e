/* XSLT 1.0 transformations.
 *
 * Stylesheets may use the EXSLT functions (exsl:node-set among them, namespace
 * "http://exslt.org/common") and the function line-number() of the namespace
 * QELXMLUTILS_TRANSFORMER_EXTENSION_NAMESPACE: with no argument it returns the source line of the
 * context node, with a node-set the line of its first node (0 when unknown or empty). `xsl:import`
 * and `xsl:include` resolve registered string resources first (xml/Globals.h). Stylesheets cannot
 * write files or use the network. A transformation that an `xsl:message terminate="yes"` stops,
 * or that fails, logs its messages and yields NULL. */
#ifndef xml_Transformer_h
#define xml_Transformer_h

#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QELXMLUTILS_TRANSFORMER_EXTENSION_NAMESPACE "urn:qel:xmlutils:extensions"

typedef struct QELXMLUTILSTransformer QELXMLUTILSTransformer;

/* A string parameter of the stylesheet (a top-level xsl:param). The value is passed as a string,
 * never evaluated as an XPath expression. */
struct QELXMLUTILSTransformerParam {
    const char *name;
    const char *value;
};

/* Compiles the stylesheet whose text is the concatenation of `count` pieces. */
QELXMLUTILSTransformer *QELXMLUTILSTransformer_newFromStringArray(const char *const *pieces,
                                                                  int count);
/* Compiles the stylesheet in a file; its relative imports resolve against the file's path. */
QELXMLUTILSTransformer *QELXMLUTILSTransformer_newFromFile(const char *path);
/* Transforms `element`: a document's root element transforms its document in place (a stylesheet
 * that strips white space removes white-space-only text from it); any other element is
 * transformed as the root of a copy of its own, lines kept. The result is the root element of a
 * new document, freed with QELXMLUTILSParser_freeDom; its source path is that of `element`.
 * NULL on failure, also when the result has no root element. */
QELXMLUTILSObject *QELXMLUTILSTransformer_transform(QELXMLUTILSTransformer *self,
                                                    const QELXMLUTILSObject *element);
QELXMLUTILSObject *QELXMLUTILSTransformer_transformWithParams(
    QELXMLUTILSTransformer *self, const QELXMLUTILSObject *element,
    const struct QELXMLUTILSTransformerParam *params, int paramCount);
void QELXMLUTILSTransformer_delete(QELXMLUTILSTransformer *self);

#ifdef __cplusplus
}
#endif

#endif /* xml_Transformer_h */
