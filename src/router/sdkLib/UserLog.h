/* Messages that hosts and plug-ins log through the engine's public logging calls. */
#ifndef router_sdkLib_UserLog_h
#define router_sdkLib_UserLog_h

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Length a user message keeps before "..." and the newline are appended. */
#define ROUTER_LOG_USER_MESSAGE_MAX 506

/* Prints the message when the bit of `level` (0 fatal .. 5 debug) is in `instrumentationMask`. */
void ROUTERLog_vLogFromLevelWithMask(unsigned int instrumentationMask, int level,
                                     const char *format, va_list args);
void ROUTERLog_logFromLevelWithMask(unsigned int instrumentationMask, int level, const char *format,
                                    ...) __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif

#endif /* router_sdkLib_UserLog_h */
