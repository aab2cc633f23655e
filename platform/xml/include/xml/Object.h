/* Elements of a parsed XML document.
 *
 * A QELXMLUTILSObject is one element of a document built by the parser (xml/Parser.h). Every
 * element keeps the line it started on and the path of the file it came from, also after it was
 * merged or copied into another document. Child and sibling functions see elements only; text,
 * comments and processing instructions are reached through the text and instruction functions.
 *
 * Texts returned as `const char *` belong to the DOM: they stay valid until the element is freed
 * or the same property of the element is changed. No function here frees an element; elements
 * are freed with QELXMLUTILSParser_freeDom. NULL arguments are reported as precondition failures
 * and give NULL or 0. */
#ifndef xml_Object_h
#define xml_Object_h

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QELXMLUTILSObject QELXMLUTILSObject;

/* ---- Navigation ---------------------------------------------------------------------------- */

/* The parent element; NULL for the root element of a document. */
QELXMLUTILSObject *QELXMLUTILSObject_getParent(const QELXMLUTILSObject *self);
/* The root element of the element's document. */
QELXMLUTILSObject *QELXMLUTILSObject_getRoot(const QELXMLUTILSObject *self);
QELXMLUTILSObject *QELXMLUTILSObject_getFirstChild(const QELXMLUTILSObject *self);
QELXMLUTILSObject *QELXMLUTILSObject_getNextSibling(const QELXMLUTILSObject *self);
/* The first child element whose tag is `tag`, or NULL. */
QELXMLUTILSObject *QELXMLUTILSObject_getFirstChildWithTag(const QELXMLUTILSObject *self,
                                                          const char *tag);
/* The next sibling element whose tag is `tag`, or NULL. */
QELXMLUTILSObject *QELXMLUTILSObject_getNextSiblingWithTag(const QELXMLUTILSObject *self,
                                                           const char *tag);
/* The first child element whose "name" attribute is `name`, or NULL. */
QELXMLUTILSObject *QELXMLUTILSObject_getChildWithName(const QELXMLUTILSObject *self,
                                                      const char *name);

/* Names.
 *
 * The "name" attribute names an element. The fully qualified name of a named element is "::"
 * followed by the names of its named ancestors and its own name, joined by "::" (unnamed
 * ancestors such as the document root add nothing): "::S::D::X". */

/* Looks a qualified name ("A::B::C") up relative to `self`: each part is looked for among the
 * named elements directly below the previous one, first among the children, then below unnamed
 * children (in document order). A name that starts with "::" is looked up from the document
 * root. Hence QELXMLUTILSObject_lookUp(any, QELXMLUTILSObject_getFullyQualifiedName(e)) == e
 * when names are unique. NULL when nothing has that name. */
QELXMLUTILSObject *QELXMLUTILSObject_lookUp(const QELXMLUTILSObject *self,
                                            const char *qualifiedName);
/* The fully qualified name, or NULL for an element without a name. The text is kept with the
 * element; it is recomputed (and the previous text released) when a name on its path changed. */
const char *QELXMLUTILSObject_getFullyQualifiedName(QELXMLUTILSObject *self);

const char *QELXMLUTILSObject_getTagName(const QELXMLUTILSObject *self);
/* Renames the element; 0 when `tag` is no XML name. */
int QELXMLUTILSObject_setTagName(QELXMLUTILSObject *self, const char *tag);
/* The "name" attribute, or NULL. */
const char *QELXMLUTILSObject_getName(const QELXMLUTILSObject *self);
int QELXMLUTILSObject_setName(QELXMLUTILSObject *self, const char *name);

/* ---- Attributes ---------------------------------------------------------------------------- */

/* The value of the attribute, or NULL when the element has none of that name. A name may carry
 * a prefix ("xsi:noNamespaceSchemaLocation"); without one it names an attribute without
 * namespace. */
const char *QELXMLUTILSObject_getAttribute(const QELXMLUTILSObject *self, const char *name);
/* Sets or replaces an attribute. The value is stored as given (it is escaped when saved); 0 when
 * the name is no XML name or the value holds characters XML cannot carry. */
int QELXMLUTILSObject_setAttribute(QELXMLUTILSObject *self, const char *name, const char *value);
/* Removes the attribute; 1 also when there was none. */
int QELXMLUTILSObject_removeAttribute(QELXMLUTILSObject *self, const char *name);
/* Attributes by position, in document order. The name is the local name; the prefix of a
 * namespaced attribute (such as "xsi") is given apart, NULL for the others. */
int QELXMLUTILSObject_getAttributeCount(const QELXMLUTILSObject *self);
const char *QELXMLUTILSObject_getAttributeNameAt(const QELXMLUTILSObject *self, int index);
const char *QELXMLUTILSObject_getAttributePrefixAt(const QELXMLUTILSObject *self, int index);
const char *QELXMLUTILSObject_getAttributeValueAt(const QELXMLUTILSObject *self, int index);

/* ---- Text ---------------------------------------------------------------------------------- */

/* The element's own character data (CDATA included, child elements' text excluded), as written;
 * "" when it has none. Of mixed content (text between child elements) only the text before the
 * first child element. */
const char *QELXMLUTILSObject_getText(const QELXMLUTILSObject *self);
/* Replaces the element's character data (child elements stay). "" or NULL removes it. */
int QELXMLUTILSObject_setText(QELXMLUTILSObject *self, const char *text);

/* ---- Source -------------------------------------------------------------------------------- */

/* The line the element starts on in its source; 0 when unknown (e.g. built by a stylesheet). */
int QELXMLUTILSObject_getLineNumber(const QELXMLUTILSObject *self);
/* The path of the file the element was read from as it was given to the parser; "" for
 * elements parsed from strings. Never NULL for a valid element. */
const char *QELXMLUTILSObject_getSourcePath(const QELXMLUTILSObject *self);
/* Makes `path` the source of the element and of its descendants that have none of their own,
 * for a document assembled from elements of that file. 1, or 0 without memory. */
int QELXMLUTILSObject_setSourcePath(QELXMLUTILSObject *self, const char *path);

/* ---- User data ----------------------------------------------------------------------------- */

/* The result of a call that can fail for want of memory, which the caller must look at. */
#ifdef __cplusplus
#define QELXMLUTILS_MUST_CHECK [[nodiscard]]
#else
#define QELXMLUTILS_MUST_CHECK __attribute__((warn_unused_result))
#endif

/* One pointer per element that the XML utilities never interpret. Copies start with NULL.
 * Setting a pointer other than NULL needs memory the first time: 0 when there is none, the
 * element's data as it was. Setting NULL always succeeds, as clearing does. */
void *QELXMLUTILSObject_getUserData(const QELXMLUTILSObject *self);
QELXMLUTILS_MUST_CHECK int QELXMLUTILSObject_setUserData(QELXMLUTILSObject *self, void *userData);
void QELXMLUTILSObject_clearUserData(QELXMLUTILSObject *self);

/* ---- Annotation and processing instructions ------------------------------------------------ */

/* The text of the element's child "annotation" > "documentation", trimmed of surrounding white
 * space; NULL when there is none or it is empty. */
const char *QELXMLUTILSObject_getDocumentation(const QELXMLUTILSObject *self);
/* Attaches the processing instruction <?target text?> to the element (as its child); an
 * instruction with the same target is replaced. 0 when the target is no XML name or the text
 * contains "?>". */
int QELXMLUTILSObject_addProcessingInstruction(QELXMLUTILSObject *self, const char *target,
                                               const char *text);
/* The text of the element's instruction with that target, or NULL. */
const char *QELXMLUTILSObject_lookUpProcessingInstruction(const QELXMLUTILSObject *self,
                                                          const char *target);

/* ---- Structure ----------------------------------------------------------------------------- */

/* Appends a deep copy of `element` (which may belong to another document) as the last child of
 * `parent` and returns the copy. The copy keeps line numbers and source paths; its user data is
 * NULL. */
QELXMLUTILSObject *QELXMLUTILSObject_copyAsChild(QELXMLUTILSObject *parent,
                                                 const QELXMLUTILSObject *element);

#ifdef __cplusplus
}
#endif

#endif /* xml_Object_h */
