/* Operations on element trees: merging an update into a live element, sorting children, property
 * lists, trimming. */
#ifndef xml_Utils_h
#define xml_Utils_h

#include "xml/Object.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Merges `update` into `target` (typically a new configuration of a live element):
 * - the attributes of `update` itself are not taken over (the target keeps its identity); the
 *   attributes of elements below it are, except those named in `ignoredAttributes`;
 * - a named child of `update` is merged into the target's child with the same tag and name, or
 *   appended as a copy when the target has none;
 * - an unnamed child whose tag occurs once in both is merged into the target's child of that
 *   tag, or appended when the target has none; an unnamed tag that occurs more than once in
 *   either (a list, such as repeated "element" items) replaces all the target's unnamed
 *   children of that tag, in place;
 * - an element of `update` without child elements gives its text to the target's element;
 * - children of the target that `update` does not mention stay.
 * Nothing is changed, and 0 returned, when the merge would remove an element that carries user
 * data (a configuration object). 1 on success. */
int QELXMLUTILSUtils_updateObject(QELXMLUTILSObject *target, const QELXMLUTILSObject *update,
                                  const char *const *ignoredAttributes, int ignoredCount);
/* Reorders the child elements of `element`: those whose tag is in `tags` first, in the order of
 * the list, then the others; elements keep their relative order within a tag (stable). Comments
 * and processing instructions move with the element that follows them. */
int QELXMLUTILSUtils_sortChildren(QELXMLUTILSObject *element, const char *const *tags,
                                  int tagCount);
/* In a property list (a "property" element whose items are "element" children, directly or
 * inside a "value" child, each with "name" and "value" children), the first item whose "name"
 * text is `name`; NULL when none. */
QELXMLUTILSObject *QELXMLUTILSUtils_lookUpProperty(const QELXMLUTILSObject *property,
                                                   const char *name);
/* Removes leading and trailing white space of `text` in place. 0 when text is NULL. */
int QELXMLUTILSUtils_trim(char *text);

#ifdef __cplusplus
}
#endif

#endif /* xml_Utils_h */
