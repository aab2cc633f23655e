/* Parsing XML into documents, merging documents and freeing them.
 *
 * Every parse returns the root element of a new document. Elements keep their line numbers
 * (beyond 65,535 too) and the path of their file. Parse errors are logged with the file (or
 * "(string)") and line. External entities are never loaded and nothing is fetched from the
 * network. White space between elements is dropped; the character data of an element is kept as
 * written. References to internal entities may add at most the document's own size and
 * QELXMLUTILS_ENTITY_EXPANSION_MAX bytes more to it; a document whose references expand further
 * is refused. */
#ifndef xml_Parser_h
#define xml_Parser_h

#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The largest configuration file read (a device, a FIFO or anything but a regular file is
 * refused too). */
#define QELXMLUTILS_FILE_SIZE_MAX (64 * 1024 * 1024)
/* What entity references may add to a document beyond its own size. */
#define QELXMLUTILS_ENTITY_EXPANSION_MAX (1024 * 1024)

/* Parses a URL group: one file path, or several separated by ';' (white space around a path is
 * ignored, empty entries are skipped). All files make ONE document: the root element of the
 * first file, followed by the children of every file's root in order. Every element keeps the
 * path of its own file. NULL when a file is missing or malformed (logged with the file). */
QELXMLUTILSObject *QELXMLUTILSParser_parseUrlGroupList(const char *urlGroupList);
/* Parses one text. */
QELXMLUTILSObject *QELXMLUTILSParser_parseString(const char *text);
/* Parses one text that may not carry a document type declaration, so defines no entity: for
 * texts from the network, where entities have no use. */
QELXMLUTILSObject *QELXMLUTILSParser_parseStringWithoutDtd(const char *text);
/* Parses the concatenation of `count` texts, in order, as one document. */
QELXMLUTILSObject *QELXMLUTILSParser_parseStringArray(const char *const *texts, int count);
/* Appends copies of the child elements of `newRoot` to `root` (of another document), in order.
 * The copies keep their lines and source paths; `newRoot` is left unchanged and stays owned by
 * the caller. 1 on success, 0 on failure (nothing is appended then). */
int QELXMLUTILSParser_mergeRoot(QELXMLUTILSObject *root, const QELXMLUTILSObject *newRoot);
/* Frees an element with its subtree after removing it from its parent; the root element of a
 * document frees the whole document. NULL is ignored. */
void QELXMLUTILSParser_freeDom(QELXMLUTILSObject *element);

#ifdef __cplusplus
}
#endif

#endif /* xml_Parser_h */
