/* Resource identifiers: the hierarchical names under which administration and monitoring address
 * the entities of a service, a list of (kind, name) pairs and an optional custom method.
 *
 * Text form: every element is "/" kind "/" name, outermost first; the last element may leave its
 * name out ("/recording_services/rec1/state" is the same as "/recording_services/rec1/state/").
 * A custom method follows the last element after a ':' ("/storage/sqlite:rollover"). A kind or
 * name that holds '/', ':' or '"' is written in double quotes, a '"' inside them doubled. The
 * empty text is the empty identifier. The formatter writes the shortest of the equal forms. */
#ifndef apputils_ResourceIdentifier_h
#define apputils_ResourceIdentifier_h

#ifdef __cplusplus
extern "C" {
#endif

#define APPUTILS_RESOURCE_IDENTIFIER_SEPARATOR "/"
#define APPUTILS_RESOURCE_IDENTIFIER_METHOD_SEPARATOR ":"

/* One element; the list is linked from the first to the last. */
struct APPUTILSRelativeResource {
    char *kind;
    char *name;
    struct APPUTILSRelativeResource *next;
};

/* Owns its elements and texts; initialize before use, finalize after. */
struct APPUTILSResourceIdentifier {
    struct APPUTILSRelativeResource *first;
    struct APPUTILSRelativeResource *last;
    char *customMethod;       /* NULL when none */
    char *text;               /* the text form, kept up to date; NULL when empty */
    char *fullyQualifiedKind; /* "/" before every kind; NULL when empty */
};

#define APPUTILS_RESOURCE_IDENTIFIER_INITIALIZER                                                   \
    { NULL, NULL, NULL, NULL, NULL }

/* 1, or 0 when self is NULL. The identifier starts empty. */
int APPUTILSResourceIdentifier_initialize(struct APPUTILSResourceIdentifier *self);
void APPUTILSResourceIdentifier_finalize(struct APPUTILSResourceIdentifier *self);

/* Appends one element. 0 (and the identifier unchanged) on NULL arguments or exhausted heap. */
int APPUTILSResourceIdentifier_add(struct APPUTILSResourceIdentifier *self, const char *kind,
                                   const char *name);
/* Replaces self by the parsed text. 0 (and self unchanged) when the text is malformed. */
int APPUTILSResourceIdentifier_parse(struct APPUTILSResourceIdentifier *self, const char *text);
/* Replaces self by a copy of other, custom method included. 0 (self unchanged) on failure. */
int APPUTILSResourceIdentifier_copy(struct APPUTILSResourceIdentifier *self,
                                    const struct APPUTILSResourceIdentifier *other);

/* NULL when the identifier is empty. */
const struct APPUTILSRelativeResource *
APPUTILSResourceIdentifier_getFirst(const struct APPUTILSResourceIdentifier *self);
const struct APPUTILSRelativeResource *
APPUTILSResourceIdentifier_getLast(const struct APPUTILSResourceIdentifier *self);
/* NULL after the last element. */
const struct APPUTILSRelativeResource *
APPUTILSRelativeResource_getNext(const struct APPUTILSRelativeResource *self);
const char *APPUTILSRelativeResource_getKind(const struct APPUTILSRelativeResource *self);
const char *APPUTILSRelativeResource_getName(const struct APPUTILSRelativeResource *self);

/* NULL when there is none. */
const char *
APPUTILSResourceIdentifier_getCustomMethod(const struct APPUTILSResourceIdentifier *self);
const char *
APPUTILSResourceIdentifier_getFullyQualifiedKind(const struct APPUTILSResourceIdentifier *self);
/* The text form; "" for the empty identifier, NULL only when self is NULL. */
const char *APPUTILSResourceIdentifier_to_string(const struct APPUTILSResourceIdentifier *self);

#ifdef __cplusplus
}
#endif

#endif /* apputils_ResourceIdentifier_h */
