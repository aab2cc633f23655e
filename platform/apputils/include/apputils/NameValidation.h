/* Near misses: which valid name a misspelt one was meant to be. */
#ifndef apputils_NameValidation_h
#define apputils_NameValidation_h

#ifdef __cplusplus
extern "C" {
#endif

/* The index of the reference closest to the text by edit distance (the first of equals), with the
 * distance in *distance (may be NULL), negative when the text is shorter than that reference; -1
 * without text or references. */
int APPUTILSNameValidation_findClosest(const char *text, const char *const *references,
                                       int referenceCount, int *distance);

#ifdef __cplusplus
}
#endif

#endif /* apputils_NameValidation_h */
