/* Process-wide state of the XML utilities: library set-up and the registered string resources.
 *
 * A string resource is a text registered under a name, such as "definitions/common.xsd". Every
 * document the XML utilities load by URI (schemas included or imported by a schema, stylesheets
 * imported or included by a stylesheet) is first looked for among the registered names, so that
 * schemas compiled into a program resolve their includes in memory. A relative reference is
 * resolved against the name of the resource that makes it ("b.xsd" inside "definitions/a.xsd"
 * names "definitions/b.xsd"); the main schema or stylesheet text has no base, so its references
 * are the names themselves. Names not registered are read from the file system. */
#ifndef xml_Globals_h
#define xml_Globals_h

#ifdef __cplusplus
extern "C" {
#endif

/* Reference-counted: every successful call must be matched by one QELXMLUTILSGlobals_finalize.
 * 1 on success, 0 on failure. */
int QELXMLUTILSGlobals_initialize(void);
/* The last finalize forgets every registered resource. 0 when the globals were not
 * initialized. */
int QELXMLUTILSGlobals_finalize(void);
/* Registers (or replaces) the resource `name` whose text is the concatenation of `count`
 * pieces. Requires initialized globals. 1 on success, 0 on failure. */
int QELXMLUTILSGlobals_registerStringResource(const char *name, const char *const *pieces,
                                              int count);

#ifdef __cplusplus
}
#endif

#endif /* xml_Globals_h */
