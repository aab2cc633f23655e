/* Files, paths, environment and string utilities of the OS layer. */
#ifndef osapi_Utility_h
#define osapi_Utility_h

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_OSAPI_PATH_MAX 1024
#define QEL_OSAPI_ENV_VALUE_MAX 4096

/* Directory of the running executable into `out` (capacity bytes); 0 on failure. */
int QELOsapiUtility_getSelfDirectoryPath(char *out, int capacity);
int QELOsapiUtility_getCurrentDirectory(char *out, int capacity);
/* Resolves ".", ".." and repeated separators lexically (the path need not exist); an absolute
 * path stays absolute, a relative one relative ("." when nothing is left). 0 when the result
 * does not fit or the path is empty. */
int QELOsapiUtility_normalizePath(char *out, int capacity, const char *path);

/* 1 when `path` names something that is not a directory. */
int QELOsapiFile_exists(const char *path);
/* 1 when removed; otherwise 0 with errno telling why. */
int QELOsapiFile_remove(const char *path);

/* Value of an environment variable; when `isFile` is true, `name` is a file whose whole content
 * is the value. Returns `out`, or NULL when unset, unreadable or longer than capacity-1 bytes
 * (a value is never cut). */
char *QELOsapi_envVarOrFileGet(char *out, int capacity, const char *name, int isFile);
/* The environment variable's value, or NULL. */
const char *QELOsapi_envVarGet(const char *name);

/* Bounded string helpers: 1 on success, 0 when the result would not fit. On failure `out` is
 * left terminated: empty after strcpy and snprintf, unchanged after strcat. */
int QELOsapiUtility_strcpy(char *out, int capacity, const char *source);
int QELOsapiUtility_strcat(char *out, int capacity, const char *source);
int QELOsapiUtility_snprintf(char *out, int capacity, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

/* Whole-text numeric conversions (base 10; no surrounding blanks): 1 when the text is a number
 * that fits, else 0. strtod refuses infinities and NaN; strtoptr reads what "%p" prints. */
int QELOsapiUtility_strtol(const char *text, long *value);
int QELOsapiUtility_strtoll(const char *text, long long *value);
int QELOsapiUtility_strtod(const char *text, double *value);
int QELOsapiUtility_strtoptr(const char *text, void **value);

/* Thread-safe local time of *time into *result; returns result, or NULL on failure. */
struct tm *QELOsapiUtility_localtime(const time_t *time, struct tm *result);
/* A pseudo-random integer in [low, high] (the bounds in either order); thread-safe. */
int QELOsapiUtility_randRange(int low, int high);
/* value + n, saturated to the range of int32_t. */
int32_t QELOsapiUtility_int32PlusN(int32_t value, int32_t n);

#ifdef __cplusplus
}
#endif

#endif /* osapi_Utility_h */
