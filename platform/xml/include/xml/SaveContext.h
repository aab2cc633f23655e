/* Writing XML text to a file or to a growing string.
 *
 * A save context is a plain record: callers may read `depth`, `error` and the string fields, and
 * change `depth` to indent. Every write raises `error` when it fails (file error, out of
 * memory); later writes then do nothing. Texts written with the escaping functions and by
 * QELXMLSaveContext_saveElement always re-parse to the same values. */
#ifndef xml_SaveContext_h
#define xml_SaveContext_h

#include <stdio.h>

#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Spaces written per depth level by QELXMLSaveContext_indent. */
#define QELXML_SAVE_CONTEXT_INDENT 4

struct QELXMLSaveContext {
    FILE *fout;    /* output file, when writing to a file (not owned) */
    char *sout;    /* output string, when writing to a string (owned, NUL-terminated) */
    int ssize;     /* capacity of sout */
    int soutIndex; /* length of the text in sout */
    int depth;     /* indentation depth */
    int error;     /* non-zero once a write failed */
    void *userData;
};

/* Writes to an open file. */
void QELXMLSaveContext_initializeFile(struct QELXMLSaveContext *self, FILE *file);
/* Writes to a string that grows as needed; read it with `sout` (never NULL after a successful
 * initialize). 0 when out of memory. */
int QELXMLSaveContext_initializeString(struct QELXMLSaveContext *self);
/* Frees the string of a string context. */
void QELXMLSaveContext_finalize(struct QELXMLSaveContext *self);
/* Hands the string over to the caller (free it with DDS_String_free) and empties the context;
 * NULL for a file context or after an error. */
char *QELXMLSaveContext_takeString(struct QELXMLSaveContext *self);

/* Writes text as it is (markup). */
void QELXMLSaveContext_write(struct QELXMLSaveContext *self, const char *text);
/* Writes QELXML_SAVE_CONTEXT_INDENT spaces per depth level. */
void QELXMLSaveContext_indent(struct QELXMLSaveContext *self);
/* Writes character data: '&', '<' and '>' become references. */
void QELXMLSaveContext_writeEscapedText(struct QELXMLSaveContext *self, const char *text);
/* Writes an attribute value for double quotes: also '"', tab, newline and return become
 * references, so that they survive attribute-value normalisation. */
void QELXMLSaveContext_writeEscapedAttributeValue(struct QELXMLSaveContext *self,
                                                  const char *value);
/* Writes an element with its attributes, text, children, processing instructions and comments,
 * indented from the current depth, each element on its own line (an element with text keeps it
 * on its line). */
void QELXMLSaveContext_saveElement(struct QELXMLSaveContext *self,
                                   const QELXMLUTILSObject *element);

/* The element as an XML text ending with a newline, without XML declaration; free it with
 * DDS_String_free. NULL on failure. */
char *QELXMLUTILSObject_toString(const QELXMLUTILSObject *element);

#ifdef __cplusplus
}
#endif

#endif /* xml_SaveContext_h */
