/* The application utilities' message catalogue. The suffix of a name lists the arguments of its
 * template (s: string). */
#ifndef apputils_Messages_h
#define apputils_Messages_h

#include "log/Messages.h"

#define QEL_APPUTILS_MESSAGES(X)                                                                   \
    X(QEL_SERVICE_LOG_MALFORMED_RESOURCE_IDENTIFIER_s, "malformed resource identifier '%s'\n")

#ifdef __cplusplus
extern "C" {
#endif

QEL_APPUTILS_MESSAGES(QEL_LOG_DECLARE_MESSAGE)

#ifdef __cplusplus
}
#endif

#endif /* apputils_Messages_h */
