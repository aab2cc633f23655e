/* The OS layer's message catalogue. The suffix of a name lists the arguments of its template
 * (s: string, d: int). */
#ifndef osapi_Messages_h
#define osapi_Messages_h

#include "log/Messages.h"

#define QEL_OSAPI_MESSAGES(X)                                                                      \
    X(QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, "out of heap: structure of %d bytes")             \
    X(QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, "out of heap: string of %d characters")           \
    X(QEL_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, "out of heap: array of %d elements of %d bytes")  \
    X(QEL_OSAPI_UTILITY_LOG_NORMALIZE_PATH_FAILURE_s, "cannot normalize path \"%s\"")              \
    X(QEL_OSAPI_UTILITY_LOG_FILE_NOT_FOUND_s, "file not found: \"%s\"")                            \
    X(QEL_OSAPI_LIBRARY_LOG_FAILURE_OPEN_LIBRARY_s, "cannot open library: %s")                     \
    X(QEL_OSAPI_LIBRARY_LOG_SYMBOL_NOT_FOUND_ss, "symbol \"%s\" not found in library %s")

#ifdef __cplusplus
extern "C" {
#endif

QEL_OSAPI_MESSAGES(QEL_LOG_DECLARE_MESSAGE)

#ifdef __cplusplus
}
#endif

#endif /* osapi_Messages_h */
