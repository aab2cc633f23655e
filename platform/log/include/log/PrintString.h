/* Lines a user reads as a program's output, printed through the logging library's masks and
 * device. */
#ifndef log_PrintString_h
#define log_PrintString_h

#ifdef __cplusplus
extern "C" {
#endif

/* Prints `text` as it stands (no level, location or context, and not kept among the last error
 * messages) when the level is enabled for the module and sub-module: for progress, say. */
void QELLog_printString(int module, unsigned int submodule, unsigned int levelBit,
                        const char *text);

#ifdef __cplusplus
}
#endif

#endif /* log_PrintString_h */
