/* The DDS XML parser: reads "dds" documents of QoS libraries, type definitions, configuration
 * variables and registered extension elements into a tree of DDS XML objects.
 *
 * The tree has a "dds" root object. Its children are `qos_library` objects (named; a library
 * parsed again under the same name gains the new profiles), `types` objects (one per parsed
 * `types` element, holding `module`, `struct`, `union`, `enum`, `typedef`/`alias`, `valuetype`
 * and `const` objects), `configuration_variables` objects and the objects of extension classes.
 * A `qos_library` holds `qos_profile` objects and may hold extension objects; a profile holds
 * one object per QoS element (`domain_participant_qos`/`participant_qos`, `topic_qos`,
 * `publisher_qos`, `subscriber_qos`, `datawriter_qos`, `datareader_qos`). Other elements of a
 * document (domain libraries and the like) are not kept.
 *
 * Every object keeps a copy of the element it was read from (with its line and source path).
 * A parse either adds everything it read or, on any error, nothing: errors are logged with the
 * file and line of the offending element. */
#ifndef ddsxml_XmlParser_h
#define ddsxml_XmlParser_h

#include "xml/Object.h"
#include "xtypes/DdsBasicTypes.h"
#include "xtypes/TypeCode.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DDS_XMLObject DDS_XMLObject;
typedef struct DDS_XMLParser DDS_XMLParser;

/* State of one conversion: the line being read and a sticky error flag. */
struct DDS_XMLContext {
    int currentLineNumber;
    int error;
};
#define DDS_XML_CONTEXT_INITIALIZER                                                                \
    { 0, 0 }

/* ---- Objects ------------------------------------------------------------------------------- */

DDS_XMLObject *DDS_XMLObject_get_parent(const DDS_XMLObject *self);
DDS_XMLObject *DDS_XMLObject_get_root(const DDS_XMLObject *self);
DDS_XMLObject *DDS_XMLObject_get_first_child(const DDS_XMLObject *self);
DDS_XMLObject *DDS_XMLObject_get_next_sibling(const DDS_XMLObject *self);
DDS_XMLObject *DDS_XMLObject_get_first_child_with_tag(const DDS_XMLObject *self, const char *tag);
/* A named child, through the parent's name index. */
DDS_XMLObject *DDS_XMLObject_get_child(const DDS_XMLObject *self, const char *name);
const char *DDS_XMLObject_get_tag_name(const DDS_XMLObject *self);
/* The "name" attribute; NULL for unnamed objects. */
const char *DDS_XMLObject_get_name(const DDS_XMLObject *self);
/* "::"-joined names of the named ancestors and the object ("Lib::Profile", "M::S"), without the
 * leading "::"; "" for the root. */
const char *DDS_XMLObject_get_fully_qualified_name(const DDS_XMLObject *self);
/* Looks "A::B::C" up: each part among the named children of the previous object (an unnamed
 * `types` object is searched through). A leading "::" starts at the root. NULL when missing. */
DDS_XMLObject *DDS_XMLObject_lookup(const DDS_XMLObject *self, const char *name);
/* The copy of the source element (belongs to the object). */
const QELXMLUTILSObject *DDS_XMLObject_get_element(const DDS_XMLObject *self);
int DDS_XMLObject_get_line_number(const DDS_XMLObject *self);
/* The object an extension class made for this element, or NULL. */
void *DDS_XMLObject_get_user_object(const DDS_XMLObject *self);
/* Unlinks `child` from `parent` (name index and child list). 1 when it was linked there, else 0
 * (nothing changes). The child is then free-standing: free it with DDS_XMLParser_free_dom. */
int DDS_XMLObject_remove_child(DDS_XMLObject *parent, DDS_XMLObject *child);

/* ---- Extension classes --------------------------------------------------------------------- */

/* Called for each element with the class's tag, as a child of the root or of a `qos_library`;
 * returns the user object (kept with the DDS XML object), or NULL when the element is invalid
 * (the parse then fails). */
typedef void *(*DDS_XMLExtensionClass_NewObjectFnc)(void *classData, DDS_XMLObject *object,
                                                    struct DDS_XMLContext *context);
typedef void (*DDS_XMLExtensionClass_DeleteObjectFnc)(void *classData, void *userObject);

struct DDS_XMLExtensionClass;
/* Either function may be NULL (the element is then only kept). */
struct DDS_XMLExtensionClass *
DDS_XMLExtensionClass_new(const char *tagName, DDS_XMLExtensionClass_NewObjectFnc newObject,
                          DDS_XMLExtensionClass_DeleteObjectFnc deleteObject, void *classData);

/* Element handlers, for classes whose element holds a tree of settings.
 *
 * A class with element handlers reads its element element by element, once its object is made:
 * - a child element (at any depth) whose tag has a registered class becomes an object of that
 *   class, a child of the nearest enclosing object (this object for its own children);
 * - a QoS element (`domain_participant_qos`/`participant_qos`, `topic_qos`, `publisher_qos`,
 *   `subscriber_qos`, `datawriter_qos`/`writer_qos`, `datareader_qos`/`reader_qos`) becomes a
 *   QoS object, a child of the enclosing object, resolved like the QoS of a profile;
 * - every other element belongs to the enclosing object: `onStart` is called with its tag and
 *   element (for its attributes) when it opens, then its children are read the same way, then
 *   `onEnd` is called with its tag and its own text, trimmed of surrounding white space;
 * - last, `onEnd` is called with the class's own tag and text.
 * The context holds the line of the element handled. A handler that sets the context's error
 * fails the parse. Objects of such a class may share a name with a sibling; look-ups by name
 * find the first. Either handler may be NULL. */
typedef void (*DDS_XMLExtensionClass_OnStartElementFnc)(void *userObject, const char *tagName,
                                                        const QELXMLUTILSObject *element,
                                                        struct DDS_XMLContext *context);
typedef void (*DDS_XMLExtensionClass_OnEndElementFnc)(void *userObject, const char *tagName,
                                                      const char *elementText,
                                                      struct DDS_XMLContext *context);
void DDS_XMLExtensionClass_set_element_handlers(struct DDS_XMLExtensionClass *self,
                                                DDS_XMLExtensionClass_OnStartElementFnc onStart,
                                                DDS_XMLExtensionClass_OnEndElementFnc onEnd);
void DDS_XMLExtensionClass_delete(struct DDS_XMLExtensionClass *self);
const char *DDS_XMLExtensionClass_get_tag_name(const struct DDS_XMLExtensionClass *self);

/* ---- Parser -------------------------------------------------------------------------------- */

DDS_XMLParser *DDS_XMLParser_new(void);
/* Classes stay owned by the caller and must be unregistered before they are deleted. */
void DDS_XMLParser_delete(DDS_XMLParser *self);
/* PRECONDITION_NOT_MET when a class for the same tag is registered. */
DDS_ReturnCode_t DDS_XMLParser_register_extension_class(DDS_XMLParser *self,
                                                        struct DDS_XMLExtensionClass *extension);
/* PRECONDITION_NOT_MET when the class is not registered. */
DDS_ReturnCode_t DDS_XMLParser_unregister_extension_class(DDS_XMLParser *self,
                                                          struct DDS_XMLExtensionClass *extension);
/* The class registered for exactly that tag, or NULL. */
struct DDS_XMLExtensionClass *DDS_XMLParser_find_extension_class(const DDS_XMLParser *self,
                                                                 const char *tag);
/* Adds the content of the "dds" element `element` to the tree `*root` (a new tree when *root is
 * NULL, returned through it). OK, BAD_PARAMETER, or ERROR (logged; the tree is as before). */
DDS_ReturnCode_t DDS_XMLParser_parse_dom(DDS_XMLParser *self, DDS_XMLObject **root,
                                         const QELXMLUTILSObject *element);
DDS_ReturnCode_t DDS_XMLParser_parse_string(DDS_XMLParser *self, DDS_XMLObject **root,
                                            const char *text);
/* Frees an object with its subtree, unlinking it from its parent first. NULL is ignored. Only
 * objects of trees this parser built may be given. */
void DDS_XMLParser_free_dom(DDS_XMLParser *self, DDS_XMLObject *object);

/* ---- Types --------------------------------------------------------------------------------- */

/* 1 for `struct`, `union`, `enum` and `valuetype` objects. */
int DDS_XMLObject_is_type_definition(const DDS_XMLObject *self);
/* The type code of a type object (`struct`, `union`, `enum`, `valuetype`, `typedef`/`alias`),
 * built on first use and owned by the object. NULL when the definition is bad (logged, and the
 * context's error raised; `context` may be NULL). */
const DDS_TypeCode *DDS_XMLTypeCode_get_dds_typecode(DDS_XMLObject *self,
                                                     struct DDS_XMLContext *context);

/* ---- Number texts -------------------------------------------------------------------------- */

/* Whole-text integers (blanks around allowed): decimal, "0x" hexadecimal, or the symbolic names
 * DURATION_INFINITE_SEC, DURATION_INFINITE_NSEC, DURATION_ZERO_SEC, DURATION_ZERO_NSEC,
 * LENGTH_UNLIMITED, LENGTH_AUTO, AUTO_MAX_TOTAL_INSTANCES (with or without "DDS_", any case).
 * A text that is no such number, or does not fit, raises the context's error and gives 0. */
DDS_Long DDS_XMLHelper_str_to_int(const char *text, struct DDS_XMLContext *context);
DDS_UnsignedLong DDS_XMLHelper_str_to_unsigned_int(const char *text,
                                                   struct DDS_XMLContext *context);
/* Boolean texts as REDAString_strToBoolean reads them ("true", "1", "yes", ... in any case). */
DDS_Boolean DDS_XMLHelper_str_to_boolean(const char *text, struct DDS_XMLContext *context);
/* Whole-text floating-point numbers as strtod reads them (blanks around allowed); "inf" and
 * "nan" convert, so callers that need a finite value check it. */
DDS_Double DDS_XMLHelper_str_to_double(const char *text, struct DDS_XMLContext *context);

#ifdef __cplusplus
}
#endif

#endif /* ddsxml_XmlParser_h */
