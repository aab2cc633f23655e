/* Shared libraries. */
#ifndef osapi_Library_h
#define osapi_Library_h

#ifdef __cplusplus
extern "C" {
#endif

struct QELOsapiLibrary;

#define QEL_OSAPI_LIBRARY_RTLD_NOW 2 /* the open mode the engine uses */

/* "name" -> "libname.so" (and "dir/name" -> "dir/libname.so") into `out` (capacity bytes); 0
 * when it does not fit. */
int QELOsapiLibrary_getFullSharedLibraryName(char *out, int capacity, const char *name);
/* Opens the library at `path` (QEL_OSAPI_LIBRARY_RTLD_NOW: every symbol resolved now, and made
 * visible to libraries loaded later); NULL (and the loader's reason logged) when it cannot. */
struct QELOsapiLibrary *QELOsapiLibrary_open(const char *path, int mode);
void *QELOsapiLibrary_getSymbolAddress(struct QELOsapiLibrary *self, const char *symbol);
int QELOsapiLibrary_close(struct QELOsapiLibrary *self);

#ifdef __cplusplus
}
#endif

#endif /* osapi_Library_h */
