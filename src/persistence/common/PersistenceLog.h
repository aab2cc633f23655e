/* Logging of the persistence service: module id, sub-module bits, its message catalogue and the
 * macro family every function uses (preconditions first, then each failure logged with the step
 * that failed). */
#ifndef persistence_common_PersistenceLog_h
#define persistence_common_PersistenceLog_h

#include "log/Boundary.hpp"
#include "log/Log.h"
#include "log/Messages.h"
#include "osapi/Messages.h"

#define PERSISTENCE_LOG_MODULE_ID QEL_LOG_MODULE_PERSISTENCE

/* Sub-module bits; a message is printed when the module's sub-module mask holds any of them. */
#define PERSISTENCE_SUBMODULE_MASK_SERVICE 0x2000u
#define PERSISTENCE_SUBMODULE_MASK_CONFIG 0x3000u
#define PERSISTENCE_SUBMODULE_MASK_EVENT 0x6000u

/* Initialization marks of the service's objects (`_init`). */
#define PERSISTENCE_INIT_MARK 0x7344L
#define PERSISTENCE_FINALIZED_MARK 0x7345L

/* The product name the service prints. */
#define PERSISTENCE_PRODUCT_NAME "QEL Persistence Service"

/* Thread names: the prefix, then a role (the application name, a group counter, the
 * administration domain), then a suffix. */
#define PERSISTENCE_THREAD_NAME_PREFIX "qPs"
#define PERSISTENCE_THREAD_SUFFIX_DISCOVERY "Dis"
#define PERSISTENCE_THREAD_SUFFIX_EVENT "Evt"
#define PERSISTENCE_THREAD_SUFFIX_RECEIVE "Rcv"
#define PERSISTENCE_THREAD_SUFFIX_PUBLISH "Pub"
#define PERSISTENCE_THREAD_SUFFIX_ADMINISTRATION "RAC"
#define PERSISTENCE_THREAD_ROLE_TOPIC_SET "TopSt%.04x"
#define PERSISTENCE_THREAD_ROLE_ADMINISTRATION "%.03d######"
#define PERSISTENCE_THREAD_NAME_HEALTH_CHECK "PS_Health"

#define PERSISTENCE_LOG_MESSAGES(X)                                                                \
    X(PERSISTENCE_LOG_PARSE_ERROR_ds, "Parse error at line %d: %s\n")                              \
    X(PERSISTENCE_LOG_STARTING_s, "Starting %s ...\n")                                             \
    X(PERSISTENCE_LOG_STARTED_s, "%s started\n")                                                   \
    X(PERSISTENCE_LOG_STOPPING_s, "Stopping %s ...\n")                                             \
    X(PERSISTENCE_LOG_STOPPED_s, "%s stopped\n")                                                   \
    X(PERSISTENCE_LOG_LOADING_s, "Loading %s\n")                                                   \
    X(PERSISTENCE_LOG_ODBC_ERROR_s, "ODBC error: %s\n")                                            \
    X(PERSISTENCE_LOG_BAD_COMMAND_LINE_PARAMETER_s, "bad command-line parameter '%s'")             \
    X(PERSISTENCE_LOG_DOUBLE_DASH_PARAMETER_ss, "bad command-line parameter '%s': options "        \
                                                "begin with one dash, as '%s'")                    \
    X(PERSISTENCE_LOG_REQUIRED_COMMAND_LINE_PARAMETER_s, "command-line parameter '%s' is "         \
                                                         "required\n")                             \
    X(PERSISTENCE_LOG_DEPRECATED_s, "%s")                                                          \
    X(PERSISTENCE_LOG_FAILED_TO_ALLOCATE_BYTES_sz, "Failed to allocate %s (%zu bytes)")            \
    X(PERSISTENCE_LOG_FAILED_TO_UPDATE_s, "Failed to update %s")                                   \
    X(PERSISTENCE_LOG_SERVICE_INCOMPATIBLE_WRITER_DEPTH_REQ_SUB_dd,                                \
      "Support for durable subscriptions is disabled because DurabilityQosPolicy.writer_depth "    \
      "(%d) is different from HistoryQosPolicy.depth (%d). Set <allow_durable_subscriptions> to "  \
      "false to remove this warning.\n")                                                           \
    X(PERSISTENCE_LOG_CONFIGURATION_NOT_FOUND_s, "The configuration name '%s' was not found\n")    \
    X(PERSISTENCE_LOG_CONFIGURATION_NAME_REQUIRED,                                                 \
      "The configuration name is required. Use -cfgName <name>\n")

#ifdef __cplusplus
extern "C" {
#endif

PERSISTENCE_LOG_MESSAGES(QEL_LOG_DECLARE_MESSAGE)

/* 1 while the calling thread keeps the service's failure messages to itself (see below). */
int PERSISTENCELog_isQuiet(void);
/* Silences the service's own errors and warnings on the calling thread until the outermost
 * PERSISTENCELogQuietScope of the thread ends; without such a scope it does nothing. Used when
 * the service has already told the user what is wrong and the failures reported on the way up
 * would only bury it. Nothing else is silenced: other modules, other threads, other hosts' use
 * of the logger. */
void PERSISTENCELog_quietFailures(void);
void PERSISTENCELog_enterQuietScope(void);
void PERSISTENCELog_exitQuietScope(void);

/* Prints one of the four start and stop lines, which the masks never hide. */
void PERSISTENCELog_printUnmasked(const char *function, const struct QELLogMessage *message, ...);

#ifdef __cplusplus
}

/* The service's log path for code of `submodule`, for the pieces it shares with the other services
 * (object life cycle, scoped lock, event thread): quiet where the service's own failures are. */
inline QELLogPath PERSISTENCELog_path(unsigned int submodule) {
    return {PERSISTENCE_LOG_MODULE_ID, submodule, PERSISTENCELog_isQuiet};
}

/* Opens a quiet scope for the lifetime of the object. */
using PERSISTENCELogQuietScope = QELLogQuietScope;

/* Ends the function-try-block of a C entry point of the service, so that no C++ exception (in
 * practice an allocation failure of a standard container or string) crosses into C: `T f(...)
 * try { ... } PERSISTENCE_C_BOUNDARY(value)` logs "<f>: out of resources failure" and returns
 * value, what f returns on failure (nothing for void). */
#define PERSISTENCE_C_BOUNDARY(...)                                                                \
    QEL_LOG_C_BOUNDARY(PERSISTENCE_LOG_MODULE_ID, PERSISTENCE_SUBMODULE_MASK_SERVICE, __VA_ARGS__)
#endif

#define PERSISTENCELog_precondition(submodule, cond, action)                                       \
    QELLog_precondition(PERSISTENCE_LOG_MODULE_ID, submodule, cond, action)
#define PERSISTENCELog_preconditionNull(submodule, ptr, action)                                    \
    QELLog_preconditionNull(PERSISTENCE_LOG_MODULE_ID, submodule, ptr, action)

#define PERSISTENCELog_exception(submodule, message, ...)                                          \
    do {                                                                                           \
        if (!PERSISTENCELog_isQuiet()) {                                                           \
            QELLog_exception(PERSISTENCE_LOG_MODULE_ID, submodule, message, ##__VA_ARGS__);        \
        }                                                                                          \
    } while (0)
#define PERSISTENCELog_warn(submodule, message, ...)                                               \
    do {                                                                                           \
        if (!PERSISTENCELog_isQuiet()) {                                                           \
            QELLog_warn(PERSISTENCE_LOG_MODULE_ID, submodule, message, ##__VA_ARGS__);             \
        }                                                                                          \
    } while (0)
#define PERSISTENCELog_local(submodule, message, ...)                                              \
    QELLog_local(PERSISTENCE_LOG_MODULE_ID, submodule, message, ##__VA_ARGS__)
#define PERSISTENCELog_debug(submodule, message, ...)                                              \
    QELLog_debug(PERSISTENCE_LOG_MODULE_ID, submodule, message, ##__VA_ARGS__)
#define PERSISTENCELog_isEnabled(submodule, levelBit)                                              \
    QELLog_isEnabled(PERSISTENCE_LOG_MODULE_ID, submodule, levelBit)

#endif /* persistence_common_PersistenceLog_h */
