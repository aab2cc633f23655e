/* Logging: message templates printed by module, level and sub-module masks.
 *
 * Every message is a template of a catalogue printed with the id of the module that logs it, a
 * level bit, the source location and the function. A message is printed only when the
 * instrumentation mask of the module's facility holds the level's bit and the module's sub-module
 * mask holds one of the message's sub-module bits. */
#ifndef log_Log_h
#define log_Log_h

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Level bits of an instrumentation mask. */
#define QEL_LOG_BIT_FATAL_ERROR 0x01u /* precondition failures */
#define QEL_LOG_BIT_EXCEPTION 0x02u   /* errors */
#define QEL_LOG_BIT_WARN 0x04u
#define QEL_LOG_BIT_LOCAL 0x08u
#define QEL_LOG_BIT_REMOTE 0x10u
#define QEL_LOG_BIT_PERIODIC 0x20u
#define QEL_LOG_BIT_CONTENT 0x40u /* thread and lock trace */
#define QEL_LOG_BIT_DEBUG 0x80u

/* Verbosities: the masks a user selects. */
#define QEL_LOG_VERBOSITY_SILENT 0x00u
#define QEL_LOG_VERBOSITY_ERROR 0x03u
#define QEL_LOG_VERBOSITY_WARNING 0x07u
#define QEL_LOG_VERBOSITY_STATUS_LOCAL 0x0Fu
#define QEL_LOG_VERBOSITY_STATUS_REMOTE 0x1Fu
#define QEL_LOG_VERBOSITY_STATUS_ALL 0x3Fu
#define QEL_LOG_VERBOSITY_DEBUG 0xBFu

/* Facilities: each has its own verbosity. */
typedef enum {
    QEL_LOG_FACILITY_MIDDLEWARE = 0,
    QEL_LOG_FACILITY_ROUTING_SERVICE = 3,
    QEL_LOG_FACILITY_PERSISTENCE_SERVICE = 6
} QELLogFacility;
#define QEL_LOG_FACILITY_COUNT 8

/* Module ids. */
#define QEL_LOG_MODULE_OSAPI 0x020000
#define QEL_LOG_MODULE_REDA 0x040000
#define QEL_LOG_MODULE_EVENT 0x050000
#define QEL_LOG_MODULE_DDS 0x0A0000
#define QEL_LOG_MODULE_XMLUTILS 0x0B0000
#define QEL_LOG_MODULE_XML 0x0C0000
#define QEL_LOG_MODULE_XTYPES 0x0D0000
#define QEL_LOG_MODULE_APPUTILS 0x0F0000
#define QEL_LOG_MODULE_PERSISTENCE 0x170000
#define QEL_LOG_MODULE_ROUTER 0x1C0000
#define QEL_LOG_MODULE_RECORDER 0x290000

/* A message template: the printf format defines the arguments and their order. `id` is the
 * numeric message id of catalogues that give their messages one, else 0. */
struct QELLogMessage {
    const char *name;
    const char *format;
    unsigned int id;
};

/* Where a module's failures are logged: its module id, the sub-module bits of the code that logs
 * and, for a module that keeps its failures quiet on a thread at times, the test of that (NULL:
 * never quiet). The pieces the services share (osapi/ObjectLifeCycle.hpp, osapi/ScopedLock.hpp,
 * event/EventThread.h) log through the path of the module that uses them. */
struct QELLogPath {
    int module;
    unsigned int submodule;
    int (*isQuiet)(void);
};

/* A failure as a module names it: a template of one string and its text (e.g.
 * QEL_LOG_FAILED_TO_LOCK_TEMPLATE and "Service EA."). */
struct QELLogFailure {
    const struct QELLogMessage *message;
    const char *text;
};

/* The facility whose verbosity governs a module. */
QELLogFacility QELLog_getModuleFacility(int module);

void QELLog_setVerbosity(QELLogFacility facility, unsigned int mask);
unsigned int QELLog_getVerbosity(QELLogFacility facility);

/* Sub-module masks, per module; all bits are on until set. */
void QELLog_setSubmoduleMask(int module, unsigned int mask);
unsigned int QELLog_getSubmoduleMask(int module);

/* Level (0 fatal, 1 error, 2 warning, 3 local, 4 remote, 5 debug) to level bit; above 5: 0x1E0. */
unsigned int QELLog_levelToBit(int level);

/* Whether a message of that module, sub-module bits and level bit would be printed. */
int QELLog_isEnabled(int module, unsigned int submodule, unsigned int levelBit);

/* Failures already told: once a thread in a quiet scope calls QELLog_quietFailures, QELLog_isQuiet
 * is 1 on that thread until its outermost scope ends, and the modules that ask it (the engine's
 * and the persistence service's logging) print no errors and warnings. Used where the user has
 * been told what is wrong in one line and the failures reported on the way up would only bury
 * it; without a scope QELLog_quietFailures does nothing. Other threads are never silenced. */
int QELLog_isQuiet(void);
void QELLog_quietFailures(void);
void QELLog_enterQuietScope(void);
void QELLog_exitQuietScope(void);

/* Prints a message when enabled. file may be NULL: the message is then printed without location. */
void QELLog_printMessage(int module, unsigned int submodule, unsigned int levelBit,
                         const char *file, int line, const char *function,
                         const struct QELLogMessage *message, ...);
void QELLog_vprintMessage(int module, unsigned int submodule, unsigned int levelBit,
                          const char *file, int line, const char *function,
                          const struct QELLogMessage *message, va_list args);

/* Prints a message whatever the masks say (used when a worker's logging category asks for it). */
void QELLog_vprintMessageUnconditionally(int module, unsigned int levelBit, const char *file,
                                         int line, const char *function,
                                         const struct QELLogMessage *message, va_list args);

/* Output device. The default writes every line to standard error. */
typedef void (*QELLogDeviceWriteFnc)(void *param, unsigned int levelBit, const char *line);
void QELLog_setDevice(QELLogDeviceWriteFnc write, void *param);
/* 1 when a device other than standard error receives the lines. */
int QELLog_hasCustomDevice(void);

/* A second receiver of every printed line, beside the device: the module that logged it, its
 * level bit and the text. It runs on the logging thread and must not log. NULL removes it; once
 * the call returns, the previous tap is no longer running nor called. */
typedef void (*QELLogTapFnc)(void *param, int module, unsigned int levelBit, const char *line);
void QELLog_setTap(QELLogTapFnc tap, void *param);

/* The name printed for a level bit: PRECONDITION, ERROR, WARNING, INFO or DEBUG. */
const char *QELLog_getLevelName(unsigned int levelBit);

/* Preconditions. A failed precondition is printed at level bit 0x01 with the failed test's text,
 * raises the precondition flag and calls the assertion hook. */
typedef void (*QELLogAssertHook)(const char *file, int line, const char *text);
void QELLog_setAssertHook(QELLogAssertHook hook);
void QELLog_reportPrecondition(int module, unsigned int submodule, const char *file, int line,
                               const char *function, const char *text);
int QELLog_getPreconditionFlag(void);
void QELLog_clearPreconditionFlag(void);

/* The last error messages printed by the calling thread (newest last, separated by newlines):
 * the messages alone, without level, source location or activity context. */
#define QEL_LOG_LAST_ERROR_MESSAGES_MAX 8
int QELLog_getLastErrorMessages(char *buffer, int capacity);
void QELLog_clearLastErrorMessages(void);

#ifdef __cplusplus
}
#endif

/* Stringify after macro expansion. */
#define QELLog_STR_(x) #x
#define QELLog_STR(x) QELLog_STR_(x)

/* The macro family every C-style function uses: preconditions first, then failures logged with
 * the step that failed. `action` is what the function does on a failed precondition, typically
 * `return 0` or `goto done`. */
#define QELLog_precondition(module, submodule, cond, action)                                       \
    do {                                                                                           \
        if (cond) {                                                                                \
            QELLog_reportPrecondition((module), (submodule), __FILE__, __LINE__, __func__,         \
                                      "\"" #cond "\"");                                            \
            action;                                                                                \
        }                                                                                          \
    } while (0)

/* Null-pointer preconditions print the test as the C preprocessor expands NULL. */
#define QELLog_preconditionNull(module, submodule, ptr, action)                                    \
    do {                                                                                           \
        if ((ptr) == 0) {                                                                          \
            QELLog_reportPrecondition((module), (submodule), __FILE__, __LINE__, __func__,         \
                                      "\"" #ptr " == ((void *)0)\"");                              \
            action;                                                                                \
        }                                                                                          \
    } while (0)

#ifdef __cplusplus
/* A quiet scope for the lifetime of the object. */
class QELLogQuietScope {
public:
    QELLogQuietScope() { QELLog_enterQuietScope(); }
    ~QELLogQuietScope() { QELLog_exitQuietScope(); }
    QELLogQuietScope(const QELLogQuietScope &) = delete;
    QELLogQuietScope &operator=(const QELLogQuietScope &) = delete;
};
#endif

#define QELLog_log(module, submodule, levelBit, message, ...)                                      \
    QELLog_printMessage((module), (submodule), (levelBit), __FILE__, __LINE__, __func__,           \
                        &(message), ##__VA_ARGS__)

#define QELLog_exception(module, submodule, message, ...)                                          \
    QELLog_log(module, submodule, QEL_LOG_BIT_EXCEPTION, message, ##__VA_ARGS__)
#define QELLog_warn(module, submodule, message, ...)                                               \
    QELLog_log(module, submodule, QEL_LOG_BIT_WARN, message, ##__VA_ARGS__)
#define QELLog_local(module, submodule, message, ...)                                              \
    QELLog_log(module, submodule, QEL_LOG_BIT_LOCAL, message, ##__VA_ARGS__)
#define QELLog_remote(module, submodule, message, ...)                                             \
    QELLog_log(module, submodule, QEL_LOG_BIT_REMOTE, message, ##__VA_ARGS__)
#define QELLog_debug(module, submodule, message, ...)                                              \
    QELLog_log(module, submodule, QEL_LOG_BIT_DEBUG, message, ##__VA_ARGS__)

/* The same through a module's log path (a `const struct QELLogPath *`); errors and warnings are
 * not printed while the path is quiet. */
#define QELLogPath_isQuiet(path) ((path)->isQuiet != 0 && (path)->isQuiet())
#define QELLogPath_preconditionNull(path, ptr, action)                                             \
    QELLog_preconditionNull((path)->module, (path)->submodule, ptr, action)
#define QELLogPath_exception(path, message, ...)                                                   \
    do {                                                                                           \
        if (!QELLogPath_isQuiet(path)) {                                                           \
            QELLog_exception((path)->module, (path)->submodule, message, ##__VA_ARGS__);           \
        }                                                                                          \
    } while (0)
#define QELLogPath_failure(path, failure)                                                          \
    QELLogPath_exception(path, *(failure).message, (failure).text)

#endif /* log_Log_h */
